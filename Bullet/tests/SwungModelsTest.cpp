#include "PhysicsRig.h"
#include "Platform/TextCodec.h"
#include "Platform/tests/TestData.h"

#include <filesystem>
#include <string>

namespace PhysicsUtil {
namespace {

Platform::Vector HeadOf(DocData::CDocModel& model, uint32_t bone) {
    const float* head = model.GetModelFile().GetBones().GetAt(bone)->GetPosition();
    return Platform::Vector3Transform(Platform::VectorSet(head[0], head[1], head[2], 1),
                                      model.GetBones().GetBoneMatrix(bone));
}

// Every bone finite and no further from its parent than twice its rest length.
void ExpectWithinReach(DocData::CDocModel& model, const std::string& what) {
    const auto& bones = model.GetModelFile().GetBones();
    for (uint32_t i = 0; i < bones.GetCount(); ++i) {
        Platform::Float4x4 global;
        Platform::StoreFloat4x4(&global, model.GetBones().GetBoneMatrix(i));
        for (const float value : global.m[0])
            ASSERT_TRUE(std::isfinite(value)) << what << " bone " << i;
        const uint32_t parent = bones.GetAt(i)->GetParent();
        if (parent >= bones.GetCount())
            continue;
        const float* head = bones.GetAt(i)->GetPosition();
        const float* parentHead = bones.GetAt(parent)->GetPosition();
        const float rest = Platform::Vector3Length(Platform::VectorSet(
            head[0] - parentHead[0], head[1] - parentHead[1], head[2] - parentHead[2], 0));
        const float now =
            Platform::Vector3Length(Platform::VectorSubtract(HeadOf(model, i), HeadOf(model, parent)));
        EXPECT_LE(now, 2 * rest + 1e-3f) << what << " bone " << i;
    }
}

TEST(SwungModelsTest, EveryModelWithRigidBodiesBuildsItsPhysicsAndStaysFiniteWhileSwung) {
    MV_REQUIRE_TESTDATA();
    int modelsWithBodies = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(MvTest::TestDataDir())) {
        if (entry.path().extension() != ".pmx")
            continue;
        CPhysicsScene scene;
        CStatus status;
        // Files the reader refuses are its tests' business.
        if (!LoadModelFile(scene.Model(), entry.path(), &status)) {
            status.Clear();
            continue;
        }
        if (scene.Model().GetModelFile().GetRigidBodies().GetCount() == 0)
            continue;
        ++modelsWithBodies;
        const std::string what = entry.path().filename().string();
        ASSERT_TRUE(scene.Attach()) << what;
        ASSERT_TRUE(AddSwing(scene.Model(), SwingBone(scene.Model()), 600, &status));
        for (uint32_t frame = 0; frame < 600; ++frame)
            scene.PlayFrame(frame);
        for (uint32_t k = 0; k < scene.Physics().GetPMXBodySet().GetCount(); ++k) {
            if (const btRigidBody* body = scene.Physics().GetPMXBodySet().GetBody(k)) {
                const btVector3 at = body->getCenterOfMassPosition();
                EXPECT_TRUE(std::isfinite(at.x()) && std::isfinite(at.y()) && std::isfinite(at.z()))
                    << what << " " << k;
            }
        }
        ExpectWithinReach(scene.Model(), what);
    }
    EXPECT_GE(modelsWithBodies, 2);
}

TEST(SwungModelsTest, TheHairChainStaysWithinReachOverAMinuteOfSwinging) {
    MV_REQUIRE_TESTDATA();
    CPhysicsScene scene;
    CStatus status;
    ASSERT_TRUE(LoadModelFile(scene.Model(),
                              MvTest::TestDataDir() / "unity-mmd-loader" / "test_hair_physics.pmx", &status));
    EXPECT_EQ(scene.Model().GetModelFile().GetRigidBodies().GetCount(), 16u);
    EXPECT_EQ(scene.Model().GetModelFile().GetJoints().GetCount(), 19u);
    ASSERT_TRUE(scene.Attach());
    uint32_t joints = 0;
    for (uint32_t k = 0; k < scene.Physics().GetPMXJointSet().GetCount(); ++k)
        joints += scene.Physics().GetPMXJointSet().FindSpring(k) != nullptr;
    // Five of its joints name no body (index 255) and are not built.
    EXPECT_EQ(joints, 14u);
    const uint32_t frames = 60 * 60;
    ASSERT_TRUE(AddSwing(scene.Model(), SwingBone(scene.Model()), frames, &status));
    float mostTurn = 0;
    const auto& bones = scene.Model().GetModelFile().GetBones();
    for (uint32_t frame = 0; frame < frames; ++frame) {
        scene.PlayFrame(frame);
        if (frame % 600 == 599)
            ExpectWithinReach(scene.Model(), "frame " + std::to_string(frame));
        for (uint32_t i = 0; i < bones.GetCount(); ++i) {
            if (bones.GetAt(i)->GetPhysicsDriven())
                mostTurn = std::max(mostTurn, DocData::RotationAngle(*scene.Pose(i).GetPoseRotation()));
        }
    }
    // The swing reaches the hair: its bones turn by what their bodies do.
    EXPECT_GT(mostTurn, 0.1f);
}

TEST(SwungModelsTest, TheGeneratedChainModelBuildsEveryBodyAndJointAndHoldsTogether) {
    CPhysicsScene scene;
    CStatus status;
    ASSERT_TRUE(BuildChainModel(scene.Model(), &status));
    ASSERT_TRUE(scene.Attach());
    uint32_t bodies = 0, joints = 0;
    for (uint32_t k = 0; k < scene.Physics().GetPMXBodySet().GetCount(); ++k)
        bodies += scene.Physics().GetPMXBodySet().GetBody(k) != nullptr;
    for (uint32_t k = 0; k < scene.Physics().GetPMXJointSet().GetCount(); ++k)
        joints += scene.Physics().GetPMXJointSet().FindSpring(k) != nullptr;
    EXPECT_EQ(bodies, 100u);
    EXPECT_EQ(joints, 120u);
    ASSERT_TRUE(AddSwing(scene.Model(), 0, 600, &status));
    for (uint32_t frame = 0; frame < 600; ++frame)
        scene.PlayFrame(frame);
    ExpectWithinReach(scene.Model(), "chains");
}

} // namespace
} // namespace PhysicsUtil
