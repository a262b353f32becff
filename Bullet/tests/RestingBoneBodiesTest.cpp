#include "Bullet/BulletMath.h"
#include "PhysicsRig.h"

#include <btBulletDynamicsCommon.h>
#include <cstring>
#include <vector>

namespace PhysicsUtil {
namespace {

// The dancer with hand bodies made (outside the simulation until a hand is tracked) and the hands far
// from it, so that they touch nothing.
class RestingBoneBodiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        CStatus status;
        ASSERT_TRUE(CDancerPhysics::Build(m_scene.Model(), &status));
        ASSERT_TRUE(m_scene.Attach());
        ASSERT_TRUE(m_scene.World().CreateHandBodies(m_hands, &status));
        m_hands.height = 100;
    }

    // One frame of playback as the 3D world runs it: the hands, then the model's exchange with its
    // bodies, the step and the bones after physics. Stops before the step when asked.
    void PlayFrame(uint32_t frame, bool step = true) {
        CStatus status;
        DocData::CDocModel& model = m_scene.Model();
        *m_scene.World().GetSettings()->GetFixedTimeStep() = 1.0f / 60.0f;
        *m_scene.World().GetSettings()->GetUpdateBoneByBoneRigidBody() = 0;
        m_scene.World().UpdateHandBodies(m_hands);
        ASSERT_TRUE(m_scene.Physics().UpdateBonesFromBodies(model, frame, &status));
        model.ApplyMotion(DocData::TimeOfFrame(frame));
        ASSERT_TRUE(model.GetBones().UpdatePose(0, model.GetPlacement(), 1, 0, &status));
        ASSERT_TRUE(m_scene.Physics().UpdateBodiesFromBones(model, &status));
        if (!step)
            return;
        m_scene.World().Step(Platform::MatrixIdentity());
        ASSERT_TRUE(model.GetBones().UpdatePose(1, model.GetPlacement(), 1, 0, &status));
    }

    int BodiesInWorld() { return m_scene.World().GetDynamicsWorld()->getNumCollisionObjects(); }
    int PMXBodies() { return int(m_scene.Physics().GetPMXBodySet().GetCount()); }
    int BoneBodies() { return int(m_scene.Physics().GetBoneBodySet().GetCount()); }

    // Every bone body stands where its bone puts it (X = S·M·P). A body just added to the world has
    // its broadphase box there too; bodies moved in the world get theirs in the step.
    void ExpectBoneBodiesOnTheirBones(bool justAdded) {
        const CRigidBodies& set = m_scene.Physics().GetBoneBodySet();
        for (uint32_t bone = 0; bone < set.GetCount(); ++bone) {
            const btRigidBody& body = *set.GetBody(bone);
            const Platform::Matrix boneInWorld = Platform::MatrixMultiply(
                m_scene.Model().GetBones().GetBoneMatrix(bone), m_scene.Model().GetPlacement());
            const btVector3 start = set.GetMotionState(bone)->m_startWorldTrans.getOrigin();
            const Platform::Vector at = Platform::Vector3Transform(
                Platform::VectorSet(start.x(), start.y(), start.z(), 1), boneInWorld);
            const btVector3 expected(Platform::VectorGetX(at), Platform::VectorGetY(at),
                                     Platform::VectorGetZ(at));
            ASSERT_LT((body.getCenterOfMassPosition() - expected).length(), 1e-4f) << "bone " << bone;
            ASSERT_EQ(body.getLinearVelocity(), btVector3(0, 0, 0)) << "bone " << bone;
            if (!justAdded)
                continue;
            const btBroadphaseProxy* proxy = body.getBroadphaseHandle();
            ASSERT_NE(proxy, nullptr) << "bone " << bone;
            for (int axis = 0; axis < 3; ++axis) {
                ASSERT_LE(proxy->m_aabbMin[axis], expected[axis]) << "bone " << bone;
                ASSERT_GE(proxy->m_aabbMax[axis], expected[axis]) << "bone " << bone;
            }
        }
    }

    CPhysicsScene m_scene;
    CFakeHands m_hands;
};

TEST_F(RestingBoneBodiesTest, BoneBodiesLeaveTheSimulationWithoutHandsAndComeBackOnTheirBonesWithThem) {
    uint32_t frame = 0;
    for (; frame < 90; ++frame)
        PlayFrame(frame);
    EXPECT_EQ(m_scene.Physics().GetBoneBodiesInWorld(), 0u);
    EXPECT_EQ(BodiesInWorld(), PMXBodies());

    // A hand is tracked: before the next step every bone body is back, on its bone of this frame.
    m_hands.valid[1] = 1;
    PlayFrame(frame++, false);
    EXPECT_EQ(m_scene.Physics().GetBoneBodiesInWorld(), 1u);
    EXPECT_EQ(BodiesInWorld(), PMXBodies() + BoneBodies() + int(IPhysicsHands::BoneCount));
    ExpectBoneBodiesOnTheirBones(true);
    m_scene.World().Step(Platform::MatrixIdentity());
    CStatus status;
    ASSERT_TRUE(m_scene.Model().GetBones().UpdatePose(1, m_scene.Model().GetPlacement(), 1, 0, &status));
    for (; frame < 120; ++frame)
        PlayFrame(frame);
    PlayFrame(frame++, false);
    ExpectBoneBodiesOnTheirBones(false);
    m_scene.World().Step(Platform::MatrixIdentity());

    // The hand goes: the bone bodies rest again from the next exchange on.
    m_hands.valid[1] = 0;
    PlayFrame(frame++);
    EXPECT_EQ(m_scene.Physics().GetBoneBodiesInWorld(), 0u);
    EXPECT_EQ(BodiesInWorld(), PMXBodies());
}

TEST_F(RestingBoneBodiesTest, BonesDoNotFollowBodiesLeftRestingDuringPlaybackWhenItStops) {
    for (uint32_t frame = 0; frame < 30; ++frame)
        PlayFrame(frame);
    // Playback stops: the bones of the current model follow their bone bodies again, which were left
    // where the first frame put them.
    *m_scene.World().GetSettings()->GetUpdateBoneByBoneRigidBody() = 1;
    *m_scene.World().GetSettings()->GetUpdateBoneByRigidBody() = 0;
    std::vector<Platform::Float4> rotations;
    for (uint32_t i = 0; i < m_scene.Model().GetBones().GetBoneCount(); ++i)
        Platform::StoreFloat4(&rotations.emplace_back(), *m_scene.Pose(i).GetPoseRotation());
    CStatus status;
    ASSERT_TRUE(m_scene.Physics().UpdateBonesFromBodies(m_scene.Model(), 30, &status));
    for (uint32_t i = 0; i < rotations.size(); ++i) {
        Platform::Float4 now;
        Platform::StoreFloat4(&now, *m_scene.Pose(i).GetPoseRotation());
        ASSERT_EQ(std::memcmp(&now, &rotations[i], sizeof(now)), 0) << "bone " << i;
    }
    // From the next exchange on they stand on their bones, and the bones take them.
    ASSERT_TRUE(m_scene.Physics().UpdateBodiesFromBones(m_scene.Model(), &status));
    ExpectBoneBodiesOnTheirBones(false);
}

TEST_F(RestingBoneBodiesTest, BoneJointsOrTheirDebugViewKeepTheBoneBodiesInTheSimulationWithoutHands) {
    for (uint32_t* setting : {m_scene.World().GetSettings()->GetEnableBoneJoint(),
                              m_scene.World().GetSettings()->GetRenderBoneRigidBody()}) {
        *setting = 1;
        for (uint32_t frame = 0; frame < 3; ++frame)
            PlayFrame(frame);
        EXPECT_EQ(m_scene.Physics().GetBoneBodiesInWorld(), 1u);
        EXPECT_EQ(BodiesInWorld(), PMXBodies() + BoneBodies());
        *setting = 0;
        PlayFrame(3);
        EXPECT_EQ(m_scene.Physics().GetBoneJointsInWorld(), 0u);
        EXPECT_EQ(BodiesInWorld(), PMXBodies());
    }
}

TEST_F(RestingBoneBodiesTest, ResetAndRemovalLeaveNothingOfRestingBodiesBehind) {
    for (uint32_t frame = 0; frame < 5; ++frame)
        PlayFrame(frame);
    ASSERT_EQ(m_scene.Physics().GetBoneBodiesInWorld(), 0u);
    m_scene.World().ResetScene();
    m_scene.Physics().Destroy();
    EXPECT_EQ(BodiesInWorld(), 0);
    EXPECT_EQ(m_scene.World().GetDynamicsWorld()->getNonStaticRigidBodies().size(), 0);
}

} // namespace
} // namespace PhysicsUtil
