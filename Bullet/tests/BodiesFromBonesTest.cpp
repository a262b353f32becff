/*
 * Tests the step that puts physics bodies onto their bones, using a small scene of two bones, four
 * body records and one joint record. The fixture poses the bones without running the step. Each
 * test then disturbs bodies or settings, calls BodiesFromBones and compares the result with the
 * place OnBone works out independently. Collision kinds, flags and joint tags are checked too,
 * since the same step refreshes them.
 */
#include "Bullet/BulletMath.h"
#include "PhysicsRig.h"

namespace PhysicsUtil {
namespace {

using Platform::Matrix;

// Where a body that follows the bone goes: X = S·M·P.
btTransform OnBone(CPhysicsScene& scene, const btDefaultMotionState& motion, uint32_t bone) {
    const Matrix boneInWorld =
        Platform::MatrixMultiply(scene.Model().GetBones().GetBoneMatrix(bone), scene.Model().GetPlacement());
    // Platform matrices apply from left to right, Bullet transforms from right to left. The body's
    // start transform S therefore stands last here, though it comes first in the formula.
    return TransformFromMatrix(boneInWorld) * motion.m_startWorldTrans;
}

// The body must already carry a kind, as a null user pointer is not caught here.
uint32_t KindOf(const btRigidBody& body) {
    return CUserCollisionType::Of(body.getUserPointer())->GetType();
}

class BodiesFromBonesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Bone 0 is the root; bone 1 hangs from it and carries a simulated body and a following one.
        ASSERT_TRUE(m_scene.Build({{.tail = {0, 1, 0}}, {{0, 1, 0}, 0, {0, 1, 0}, 0x0002}},
                                  {{.bone = 1, .position = {0, 1.5f, 0}, .mode = 1},
                                   {.bone = 1, .position = {0, 1.5f, 0}, .mode = 0, .group = 1},
                                   {.bone = 1, .position = {0, 1.5f, 0}, .mode = 2, .group = 2},
                                   {.bone = NoBone, .position = {9, 0, 0}, .mode = 1}},
                                  {{.bodyA = 1, .bodyB = 0, .position = {0, 1.5f, 0}}}));
        // The shift and the turn keep the expected places away from the rest pose, so a step that
        // skipped the placement or the bone matrix would miss them. UpdatePose comes last because
        // it works from the pose set here.
        m_scene.Model().GetPlacement() = Platform::MatrixTranslation(0, 0, 2);
        *m_scene.Pose(0).GetPoseRotation() = Platform::QuaternionRotationRollPitchYaw(0, 0, 0.5f);
        m_scene.UpdatePose();
    }
    CPhysicsScene m_scene;
};

TEST_F(BodiesFromBonesTest, BoneBodiesAreSnappedOntoTheirBonesAtRest) {
    // The speeds start nonzero so that the zeros expected below can only come from the snap.
    m_scene.BoneBody(1).setLinearVelocity(btVector3(1, 2, 3));
    m_scene.BoneBody(1).setAngularVelocity(btVector3(1, 2, 3));
    m_scene.BodiesFromBones();
    for (uint32_t bone = 0; bone < 2; ++bone) {
        const btTransform expected = OnBone(m_scene, m_scene.BoneMotion(bone), bone);
        EXPECT_LT((m_scene.BoneBody(bone).getCenterOfMassPosition() - expected.getOrigin()).length(), 1e-5f);
        EXPECT_LT((m_scene.BoneMotion(bone).m_graphicsWorldTrans.getOrigin() - expected.getOrigin()).length(),
                  1e-5f);
    }
    EXPECT_EQ(m_scene.BoneBody(1).getLinearVelocity(), btVector3(0, 0, 0));
    EXPECT_EQ(m_scene.BoneBody(1).getAngularVelocity(), btVector3(0, 0, 0));
    // The bone's turn about Z took the body along.
    EXPECT_GT(std::fabs(m_scene.BoneBody(1).getCenterOfMassPosition().x()), 0.2f);
    EXPECT_NEAR(m_scene.BoneBody(1).getCenterOfMassPosition().z(), 2.0f, 1e-5f);
    EXPECT_EQ(KindOf(m_scene.BoneBody(1)), CollisionKindBone);
    EXPECT_EQ(CUserCollisionType::Of(m_scene.BoneBody(1).getUserPointer())->GetFlags(), 0u);
}

TEST_F(BodiesFromBonesTest, ASimulatedBodyIsPutBackOnlyWhenItFlewOffOrIsNotFinite) {
    const float nan = std::nanf("");
    struct SCase {
        const char* what;
        btVector3 offset;
        btQuaternion rotation;
        bool snapped;
    };
    // The first two cases bracket a limit of 5 units, along different axes and in both directions.
    // The others need a check of their own, because any ordered comparison with not-a-number is
    // false and a plain distance test would let them through.
    const SCase cases[] = {
        {"4.99 away", {4.99f, 0, 0}, btQuaternion::getIdentity(), false},
        {"5.01 away", {0, 0, -5.01f}, btQuaternion::getIdentity(), true},
        {"not-a-number y", {0, nan, 0}, btQuaternion::getIdentity(), true},
        {"not-a-number rotation", {0, 0, 0}, btQuaternion(nan, 0, 0, 1), true},
    };
    for (const SCase& c : cases) {
        // Worked out afresh for each case, from the start transform and not from where the
        // previous case left the body.
        const btTransform onBone = OnBone(m_scene, m_scene.PMXMotion(0), 1);
        MoveBodyTo(m_scene.PMXBody(0), m_scene.PMXMotion(0),
                   btTransform(c.rotation, onBone.getOrigin() + c.offset));
        m_scene.PMXBody(0).setLinearVelocity(btVector3(1, 1, 1));
        m_scene.PMXBody(0).setAngularVelocity(btVector3(2, 2, 2));
        m_scene.BodiesFromBones();
        const btVector3 at = m_scene.PMXMotion(0).m_graphicsWorldTrans.getOrigin();
        // Comparing with c.snapped tests both outcomes: the body at 4.99 must stay away from the
        // bone. The rotation case starts with no offset, so its position matches either way and
        // the cleared speeds below are what prove the snap.
        EXPECT_EQ((at - onBone.getOrigin()).length() < 1e-4f, c.snapped) << c.what;
        // A body put back starts still, neither moving nor turning.
        EXPECT_EQ(m_scene.PMXBody(0).getLinearVelocity() == btVector3(0, 0, 0), c.snapped) << c.what;
        EXPECT_EQ(m_scene.PMXBody(0).getAngularVelocity() == btVector3(0, 0, 0), c.snapped) << c.what;
    }
}

TEST_F(BodiesFromBonesTest, FollowingAndPositionKeepingBodiesAlwaysGoToTheirBone) {
    // Body 1 has mode 0 and body 2 has mode 2. Moved to z = 0 while the placement puts the bone at
    // z = 2, they are about 2 units off, a distance at which a simulated body would be left alone.
    for (uint32_t k : {1u, 2u}) {
        MoveBodyTo(m_scene.PMXBody(k), m_scene.PMXMotion(k),
                   btTransform(btQuaternion::getIdentity(), btVector3(0, 1, 0)));
        m_scene.BodiesFromBones();
        const btTransform onBone = OnBone(m_scene, m_scene.PMXMotion(k), 1);
        EXPECT_LT((m_scene.PMXMotion(k).m_graphicsWorldTrans.getOrigin() - onBone.getOrigin()).length(),
                  1e-5f)
            << k;
    }
    // A record on no bone is left where it is but still gets its kind.
    MoveBodyTo(m_scene.PMXBody(3), m_scene.PMXMotion(3),
               btTransform(btQuaternion::getIdentity(), btVector3(50, 0, 0)));
    // At 50 the body is far beyond the 5 unit limit, but without a bone there is no place to put
    // it back to.
    m_scene.BodiesFromBones();
    EXPECT_EQ(m_scene.PMXMotion(3).m_graphicsWorldTrans.getOrigin(), btVector3(50, 0, 0));
    EXPECT_EQ(KindOf(m_scene.PMXBody(3)), CollisionKindPMX);
}

TEST_F(BodiesFromBonesTest, AHiddenModelKeepsFollowingButAllItsKindsAndTagsBecomeZero) {
    m_scene.Model().GetVisible() = 0;
    m_scene.BodiesFromBones();
    for (uint32_t bone = 0; bone < 2; ++bone)
        EXPECT_EQ(KindOf(m_scene.BoneBody(bone)), CollisionKindHidden);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(KindOf(m_scene.PMXBody(k)), CollisionKindHidden);
    // The joint tags live in Bullet's user constraint type: 0 for a hidden model, otherwise 1 for
    // this PMX joint and 2 for this bone joint, as checked after the model is shown again.
    EXPECT_EQ(m_scene.Physics().GetPMXJointSet().FindSpring(0)->getUserConstraintType(), 0);
    EXPECT_EQ(m_scene.Physics().GetBoneJointSet().FindSpring(1)->getUserConstraintType(), 0);
    const btTransform onBone = OnBone(m_scene, m_scene.PMXMotion(1), 1);
    EXPECT_LT((m_scene.PMXMotion(1).m_graphicsWorldTrans.getOrigin() - onBone.getOrigin()).length(), 1e-5f);

    // Showing the model again has to restore kinds and tags on the next call, so hiding must not
    // lose what they are derived from.
    m_scene.Model().GetVisible() = 1;
    m_scene.BodiesFromBones();
    EXPECT_EQ(KindOf(m_scene.PMXBody(0)), CollisionKindPMX);
    EXPECT_EQ(m_scene.Physics().GetPMXJointSet().FindSpring(0)->getUserConstraintType(), 1);
    EXPECT_EQ(m_scene.Physics().GetBoneJointSet().FindSpring(1)->getUserConstraintType(), 2);
}

TEST_F(BodiesFromBonesTest, WithoutBoneBodiesFollowingBonesTheyStayButIgnoreTheirBones) {
    *m_scene.World().GetSettings()->GetUpdateBoneRigidBodyByBone() = 0;
    // The root is already turned by now, so a body that still followed its bone would move in the
    // next call. Exact equality shows that it was not touched.
    const btVector3 before = m_scene.BoneBody(1).getCenterOfMassPosition();
    m_scene.BodiesFromBones();
    EXPECT_EQ(m_scene.BoneBody(1).getCenterOfMassPosition(), before);
    EXPECT_EQ(CUserCollisionType::Of(m_scene.BoneBody(1).getUserPointer())->GetFlags(),
              CollisionFlagBoneIgnoresBody);
    // Tag 3 in place of 2 marks the bone joint while its bodies do not follow their bones.
    EXPECT_EQ(m_scene.Physics().GetBoneJointSet().FindSpring(1)->getUserConstraintType(), 3);
}

} // namespace
} // namespace PhysicsUtil
