// The per-frame exchange between bones and bodies allocates nothing: every operator new is counted
// while it runs. The allocator is replaced for this whole program, which is why it is a program of
// its own.
#include "Bullet/tests/PhysicsRig.h"
#include "Platform/tests/ReplacedAllocator.h"
#include "Platform/tests/TestData.h"

namespace {

bool g_counting = false;
long g_allocations = 0;

} // namespace

void* ReplacedAllocate(std::size_t size, std::size_t alignment) {
    if (g_counting)
        ++g_allocations;
    return AllocateUnreplaced(size, alignment);
}

namespace PhysicsUtil {
namespace {

// Both directions of the exchange counted over a second of swinging, with every setting that moves
// bones on; the motion, the bone update and the step in between are not counted.
long GlueAllocations(CPhysicsScene& scene) {
    CStatus status;
    EXPECT_TRUE(AddSwing(scene.Model(), SwingBone(scene.Model()), 60, &status));
    DocData::CDocModel& model = scene.Model();
    *scene.World().GetSettings()->GetFixedTimeStep() = 1.0f / 60;
    g_allocations = 0;
    for (uint32_t frame = 0; frame < 60; ++frame) {
        g_counting = true;
        scene.Physics().UpdateBonesFromBodies(model, frame, &status);
        g_counting = false;
        model.ApplyMotion(DocData::TimeOfFrame(frame));
        model.GetBones().UpdatePose(0, model.GetPlacement(), 1, 0, &status);
        g_counting = true;
        scene.Physics().UpdateBodiesFromBones(model, &status);
        g_counting = false;
        scene.World().Step(Platform::MatrixIdentity());
        model.GetBones().UpdatePose(1, model.GetPlacement(), 1, 0, &status);
    }
    return g_allocations;
}

TEST(GlueAllocationTest, TheGeneratedChainsExchangeWithoutAllocating) {
    CPhysicsScene scene;
    CStatus status;
    ASSERT_TRUE(BuildChainModel(scene.Model(), &status));
    ASSERT_TRUE(scene.Attach());
    EXPECT_EQ(GlueAllocations(scene), 0);
}

TEST(GlueAllocationTest, TheHairModelExchangesWithoutAllocating) {
    MV_REQUIRE_TESTDATA();
    CPhysicsScene scene;
    CStatus status;
    ASSERT_TRUE(LoadModelFile(scene.Model(),
                              MvTest::TestDataDir() / "unity-mmd-loader" / "test_hair_physics.pmx", &status));
    ASSERT_TRUE(scene.Attach());
    EXPECT_EQ(GlueAllocations(scene), 0);
}

} // namespace
} // namespace PhysicsUtil
