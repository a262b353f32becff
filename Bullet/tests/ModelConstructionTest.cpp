/*
 * Builds small models from a few bone, body and joint records and reads back the Bullet objects
 * made from them: shapes, masses, filter bits, start transforms, joint limits and springs. The
 * tests, up to the last, go through a CPhysicsScene, whose Build must succeed before anything is
 * looked up by bone or record index. Only the test on clamped sizes plays frames; the others check
 * the state right after building, or after a direct call into the model's physics. The last test
 * leaves out the scene to reach the failure of a model that was never linked.
 */
#include "PhysicsRig.h"

namespace PhysicsUtil {
namespace {

// A case that sets its flags from these loses the default 0x0004 of SRigBone, so Rotatable alone
// means a bone that turns but does not translate.
constexpr uint16_t Rotatable = 0x0002, IK = 0x0020, FixedAxis = 0x0400;

// Bullet keeps the inverse mass, which is 0 for a body that forces cannot move. That case returns
// 0 instead of dividing by zero; an inverse mass of 0.25 returns 4.
float MassOf(const btRigidBody& body) {
    return body.getInvMass() == 0 ? 0.0f : 1.0f / body.getInvMass();
}

// Takes the direction of the body's local Y from the transform its motion state started with, so
// later movement does not change the answer. The cast holds only while the body's motion state is
// a btDefaultMotionState.
btVector3 LocalY(const btRigidBody& body) {
    return static_cast<const btDefaultMotionState*>(const_cast<btRigidBody&>(body).getMotionState())
               ->m_startWorldTrans.getBasis() *
           btVector3(0, 1, 0);
}

// A mode-0 body lends the bone its shape, size and place. Without one, the shape comes from the
// bone's tail: a tail of (0, -0.4, 0) gives a half height of 0.2 and a centre at y = -0.2. A
// simulated body on the bone does not count, and a bone of no length still gets a box with a half
// height of 0.1.
TEST(ModelConstructionTest, BoneBodiesTakeTheirShapeAndMassFromTheBoneOrItsFollowingBody) {
    struct SCase {
        const char* what;
        SRigBone bone;
        std::vector<SRigBody> bodies;
        int shapeType;
        btVector3 extents; // box half extents, or (radius, half height, 0) of a capsule or sphere
        float mass;
        // The direction along which the body's local Y must lie; the check below ignores its sign.
        btVector3 localY;
        // Halfway along the tail where the shape comes from the bone, and the record's position
        // where a mode-0 body gives it.
        btVector3 centre;
    };
    // The rig writes the tail into the fixed axis as well, so the fixed-axis case needs only one
    // vector for both.
    const SCase cases[] = {
        {"mode-0 box body",
         {.tail = {0, 1, 0}},
         {{.shape = 1, .size = {1, 2, 3}, .position = {4, 5, 6}}},
         BOX_SHAPE_PROXYTYPE,
         {1, 2, 3},
         5.0f,
         {0, 1, 0},
         {4, 5, 6}},
        {"mode-0 sphere body",
         {},
         {{.shape = 0, .size = {0.2f, 0, 0}}},
         SPHERE_SHAPE_PROXYTYPE,
         {0.2f, 0, 0},
         0.05f,
         {0, 1, 0},
         {0, 0, 0}},
        {"a simulated body is not the bone's shape",
         {.tail = {0, 2, 0}},
         {{.shape = 0, .mode = 1}},
         BOX_SHAPE_PROXYTYPE,
         {0.2f, 1, 0.2f},
         0.05f,
         {0, 1, 0},
         {0, 1, 0}},
        {"zero-length bone",
         {.tail = {0, 0, 0}},
         {},
         BOX_SHAPE_PROXYTYPE,
         {0.11f, 0.1f, 0.11f},
         0.05f,
         {0, 1, 0},
         {0, 0, 0}},
        {"short bone along -Y",
         {.tail = {0, -0.4f, 0}},
         {},
         BOX_SHAPE_PROXYTYPE,
         {0.14f, 0.2f, 0.14f},
         0.05f,
         {0, 1, 0},
         {0, -0.2f, 0}},
        {"IK bone 0.2 long",
         {.tail = {0, 0.2f, 0}, .flags = Rotatable | IK},
         {},
         CAPSULE_SHAPE_PROXYTYPE,
         {0.5f, 0.25f, 0},
         0.125f,
         {0, 1, 0},
         {0, 0.1f, 0}},
        {"bone along +X",
         {.tail = {3, 0, 0}},
         {},
         BOX_SHAPE_PROXYTYPE,
         {0.2f, 1.5f, 0.2f},
         0.06f,
         {1, 0, 0},
         {1.5f, 0, 0}},
        {"bone along +Z",
         {.tail = {0, 0, 3}},
         {},
         BOX_SHAPE_PROXYTYPE,
         {0.2f, 1.5f, 0.2f},
         0.06f,
         {0, 0, 1},
         {0, 0, 1.5f}},
        {"fixed-axis bone points along its axis",
         {.tail = {0, 0, -2}, .flags = Rotatable | FixedAxis},
         {},
         BOX_SHAPE_PROXYTYPE,
         {0.2f, 1, 0.2f},
         0.05f,
         {0, 0, 1},
         {0, 0, -1}},
    };
    // Each case gets a scene of its own with a single bone, so no body of an earlier case can
    // affect it. A failed ASSERT ends the whole test and skips the cases after it, hence the case
    // name in each message.
    for (const SCase& c : cases) {
        CPhysicsScene scene;
        ASSERT_TRUE(scene.Build({c.bone}, c.bodies)) << c.what;
        const btRigidBody& body = scene.BoneBody(0);
        const btCollisionShape& shape = *body.getCollisionShape();
        // This has to be an ASSERT: the casts below pick the shape class from the expected type
        // and would be invalid on any other shape.
        ASSERT_EQ(shape.getShapeType(), c.shapeType) << c.what;
        btVector3 extents;
        // A Bullet box stores its half extents with the collision margin taken off. The getter
        // with the margin gives back the full size, which is what the table lists.
        if (c.shapeType == BOX_SHAPE_PROXYTYPE)
            extents = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
        else if (c.shapeType == CAPSULE_SHAPE_PROXYTYPE)
            extents = btVector3(static_cast<const btCapsuleShape&>(shape).getRadius(),
                                static_cast<const btCapsuleShape&>(shape).getHalfHeight(), 0);
        else
            extents = btVector3(static_cast<const btSphereShape&>(shape).getRadius(), 0, 0);
        EXPECT_LT((extents - c.extents).length(), 1e-5f) << c.what;
        EXPECT_NEAR(MassOf(body), c.mass, 1e-5f) << c.what;
        // The box is symmetric, so a local Y laid along either sense of the bone is the same body.
        EXPECT_NEAR(std::fabs(LocalY(body).dot(c.localY)), 1.0f, 1e-5f) << c.what;
        EXPECT_LT((body.getCenterOfMassPosition() - c.centre).length(), 1e-5f) << c.what;
        // A mask of 0 shares no bit with any group, so by the masks alone a bone body touches
        // nothing.
        EXPECT_EQ(body.getBroadphaseHandle()->m_collisionFilterMask, 0) << c.what;
    }
}

// A turn of -90 degrees about Z takes local Y (0, 1, 0) to (1, 0, 0), the direction of the first
// bone. The second bone already points along Y and needs no turn.
TEST(ModelConstructionTest, ABoneAlongPlusXIsRolledAQuarterTurnBack) {
    CPhysicsScene scene;
    ASSERT_TRUE(scene.Build({{.tail = {1, 0, 0}}, {.tail = {0, 1, 0}}}, {}));
    const btQuaternion roll = static_cast<btDefaultMotionState*>(scene.BoneBody(0).getMotionState())
                                  ->m_startWorldTrans.getRotation();
    // The quaternions are compared by their difference, not by a dot product, so the sign counts
    // too: the negated quaternion is the same rotation but would fail here.
    EXPECT_LT((roll - btQuaternion(btVector3(0, 0, 1), -SIMD_HALF_PI)).length(), 1e-6f);
    EXPECT_EQ(static_cast<btDefaultMotionState*>(scene.BoneBody(1).getMotionState())
                  ->m_startWorldTrans.getRotation(),
              btQuaternion::getIdentity());
    EXPECT_EQ(CUserCollisionType::Of(scene.BoneBody(0).getUserPointer())->GetFlags(),
              CollisionFlagBoneIgnoresBody);
}

// Group g becomes the bit 1 << g: group 0 gives 1 and group 15 gives 0x8000. Group 16 lies past
// the sixteen groups and gives 0, but its body is still built.
TEST(ModelConstructionTest, PMXBodiesTakeTheirRecordsAndGroupsBeyondSixteenGetNoBit) {
    CPhysicsScene scene;
    ASSERT_TRUE(scene.Build({{}}, {{.mode = 0, .mass = 4, .group = 0, .mask = 0x1234},
                                   {.position = {3, 0, 0}, .mode = 1, .mass = 4, .group = 15},
                                   {.position = {6, 0, 0}, .mode = 2, .mass = 4, .group = 16},
                                   {.shape = 7, .mode = 1}}));
    // Mode 0 follows its bone, so the record's mass of 4 is dropped and the body has no inverse
    // mass.
    EXPECT_EQ(MassOf(scene.PMXBody(0)), 0.0f);
    EXPECT_NEAR(MassOf(scene.PMXBody(1)), 4.0f, 1e-5f);
    const auto groupOf = [&](uint32_t k) {
        return scene.PMXBody(k).getBroadphaseHandle()->m_collisionFilterGroup;
    };
    EXPECT_EQ(groupOf(0), 1);
    EXPECT_EQ(groupOf(1), 0x8000);
    EXPECT_EQ(groupOf(2), 0);
    EXPECT_EQ(scene.PMXBody(0).getBroadphaseHandle()->m_collisionFilterMask, 0x1234);
    // Shape 7 is none of sphere, box or capsule. Its record gets no body but keeps its slot, so
    // body indices still match record indices.
    EXPECT_EQ(scene.Physics().GetPMXBodySet().GetBody(3), nullptr);
    EXPECT_EQ(CUserCollisionType::Of(scene.PMXBody(2).getUserPointer())->GetType(), CollisionKindPMX);
}

// Feeds zero, negative and NaN sizes and masses through each of the three shapes. The bodies stand
// 5 apart, so that each is judged without contact with the others.
TEST(ModelConstructionTest, SizesAndMassesThatBulletCannotTakeAreClampedAndStayFinite) {
    CPhysicsScene scene;
    const float nan = std::nanf("");
    ASSERT_TRUE(
        scene.Build({{}}, {{.shape = 0, .size = {0, 0, 0}, .mode = 1, .mass = nan},
                           {.shape = 1, .size = {-1, nan, 0}, .position = {5, 0, 0}, .mode = 1, .mass = -2},
                           {.shape = 2, .size = {nan, -3, 0}, .position = {10, 0, 0}, .mode = 1}}));
    for (uint32_t k = 0; k < 3; ++k) {
        btVector3 low, high;
        scene.PMXBody(k).getAabb(low, high);
        // NaN compares false with everything, so this also fails if a NaN size got through to the
        // bounds.
        EXPECT_GT(high.x() - low.x(), 0.0f) << k;
        // A simulated body needs an inverse mass above 0; at 0 Bullet would treat it as immovable.
        EXPECT_TRUE(std::isfinite(scene.PMXBody(k).getInvMass()) && scene.PMXBody(k).getInvMass() > 0) << k;
    }
    // Sixty frames give a bad inertia or extent time to spread into the positions, which the
    // checks right after building would not show.
    for (uint32_t frame = 0; frame < 60; ++frame)
        scene.PlayFrame(frame);
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_TRUE(std::isfinite(scene.PMXBody(k).getCenterOfMassPosition().y())) << k;
}

// Every axis has a limit and a stiffness of its own, so a swapped axis or a swapped lower and
// upper bound shows up. The second body is itself turned by 0.3 about X, which the joint frame
// stored in that body has to undo.
TEST(ModelConstructionTest, PMXJointsCarryTheirLimitsAndSpringsInTheirOwnTurnedFrame) {
    CPhysicsScene scene;
    SRigJoint joint{.bodyA = 0,
                    .bodyB = 1,
                    .position = {0, 1, 0},
                    .rotation = {0, 0, Platform::HalfPi},
                    .linearLower = {-0.1f, -0.2f, -0.3f},
                    .linearUpper = {0.1f, 0.2f, 0.3f},
                    .angularLower = {-0.5f, -0.6f, -0.7f},
                    .angularUpper = {0.5f, 0.6f, 0.7f},
                    .linearSpring = {1, 2, 3},
                    .angularSpring = {4, 5, 6}};
    ASSERT_TRUE(scene.Build(
        {{}, {{0, 2, 0}, 0}},
        {{.bone = 0, .mode = 0}, {.bone = 1, .position = {0, 2, 0}, .rotation = {0.3f, 0, 0}, .mode = 1}},
        {joint, {.bodyA = 0, .bodyB = 9}, {.bodyA = 255, .bodyB = 1}}));
    CStatus status;
    btGeneric6DofSpringConstraint* spring = scene.Physics().GetPMXJointSet().GetSpringJoint(0, &status);
    ASSERT_NE(spring, nullptr);
    btVector3 lower, upper;
    spring->getLinearLowerLimit(lower);
    spring->getLinearUpperLimit(upper);
    EXPECT_EQ(lower, btVector3(-0.1f, -0.2f, -0.3f));
    EXPECT_EQ(upper, btVector3(0.1f, 0.2f, 0.3f));
    // These angles lie well inside the range from -pi to pi, to which Bullet wraps angular limits,
    // so they come back unchanged and can be compared exactly.
    spring->getAngularLowerLimit(lower);
    spring->getAngularUpperLimit(upper);
    EXPECT_EQ(lower, btVector3(-0.5f, -0.6f, -0.7f));
    EXPECT_EQ(upper, btVector3(0.5f, 0.6f, 0.7f));
    // Axes 0 to 2 are the linear ones and 3 to 5 the angular ones. The record's springs 1, 2, 3
    // and 4, 5, 6 therefore read back as axis + 1.
    for (int axis = 0; axis < 6; ++axis) {
        EXPECT_TRUE(spring->isSpringEnabled(axis));
        EXPECT_EQ(spring->getStiffness(axis), float(axis + 1));
    }
    // PMX joints are marked 1 and bone joints 2, which tells the two kinds apart in the world.
    EXPECT_EQ(spring->getUserConstraintType(), 1);
    // Both bodies see the joint frame where the record puts it, turned as the record turns it.
    spring->calculateTransforms();
    const btQuaternion turned(btVector3(0, 0, 1), Platform::HalfPi);
    for (const btTransform* frame :
         {&spring->getCalculatedTransformA(), &spring->getCalculatedTransformB()}) {
        EXPECT_LT((frame->getOrigin() - btVector3(0, 1, 0)).length(), 1e-5f);
        // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1;
        // the inner fabs accepts both.
        EXPECT_LT(std::fabs(std::fabs(frame->getRotation().dot(turned)) - 1), 1e-5f);
    }
    // The joints that name a body outside the records are not built.
    EXPECT_EQ(*scene.Physics().GetPMXJointSet().GetConstraints().GetAt(1), nullptr);
    // Joints that are not built leave a null in their slot, so the later ones keep the index of
    // their record.
    EXPECT_EQ(*scene.Physics().GetPMXJointSet().GetConstraints().GetAt(2), nullptr);
    EXPECT_EQ(scene.World().GetDynamicsWorld()->getNumConstraints(), 1);
}

TEST(ModelConstructionTest, BoneJointsLinkEachRotatingBoneToItsParentUnlessAPMXJointDoes) {
    CPhysicsScene scene;
    // 0 root; 1 rotates under 0; 2 translates under 1; 3 is linked to 1 by a PMX joint; 4 has a fixed axis.
    ASSERT_TRUE(
        scene.Build({{},
                     {{0, 1, 0}, 0, {0, 1, 0}, Rotatable},
                     {{0, 2, 0}, 1},
                     {{0, 3, 0}, 1, {0, 1, 0}, Rotatable},
                     {{0, 4, 0}, 3, {1, 0, 0}, Rotatable | FixedAxis}},
                    {{.bone = 1, .position = {0, 1, 0}}, {.bone = 3, .position = {0, 3, 0}, .mode = 1}},
                    {{.bodyA = 0, .bodyB = 1}}));
    const CJoints& joints = scene.Physics().GetBoneJointSet();
    const auto present = [&](uint32_t bone) {
        return joints.FindSpring(bone) != nullptr;
    };
    // Bones 1 and 4 turn without the 0x0004 flag and get a joint. Bone 2 has the default flags,
    // which include it, and gets none; bone 3 already hangs on bone 1 through the PMX joint
    // between their bodies.
    EXPECT_FALSE(present(0));
    EXPECT_TRUE(present(1));
    EXPECT_FALSE(present(2));
    EXPECT_FALSE(present(3));
    EXPECT_TRUE(present(4));
    btVector3 lower, upper;
    // The fixed-axis bone has a limit of 0 about X but may turn up to pi about Y, the local
    // direction that bone bodies lay along the bone.
    joints.FindSpring(4)->getAngularLowerLimit(lower);
    joints.FindSpring(4)->getAngularUpperLimit(upper);
    EXPECT_NEAR(lower.x(), 0, 1e-6f);
    EXPECT_NEAR(upper.y(), SIMD_PI, 1e-5f);
    EXPECT_EQ(joints.FindSpring(1)->getUserConstraintType(), 2);

    // Out of the simulation until the setting asks for them, and added only once.
    const int pmxJoints = scene.World().GetDynamicsWorld()->getNumConstraints();
    *scene.World().GetSettings()->GetEnableBoneJoint() = 1;
    // The second call must find the joints already in the world and add nothing: the count rises
    // by 2, for bones 1 and 4, not by 4.
    scene.Physics().UpdateBoneJoints();
    scene.Physics().UpdateBoneJoints();
    EXPECT_EQ(scene.World().GetDynamicsWorld()->getNumConstraints(), pmxJoints + 2);
    *scene.World().GetSettings()->GetEnableBoneJoint() = 0;
    // With the setting cleared, the same call takes the bone joints out again and leaves the PMX
    // joints in.
    scene.Physics().UpdateBoneJoints();
    EXPECT_EQ(scene.World().GetDynamicsWorld()->getNumConstraints(), pmxJoints);
}

// Bones 0 and 1 are each other's parent, so a walk to the root that had no bound would never end
// and Build would hang.
TEST(ModelConstructionTest, AParentCycleEndsEveryWalkAsIfItReachedTheRoot) {
    CPhysicsScene scene;
    ASSERT_TRUE(scene.Build(
        {{{0, 0, 0}, 1, {0, 1, 0}, Rotatable}, {{0, 1, 0}, 0, {0, 1, 0}, Rotatable}, {{0, 2, 0}}},
        {{.bone = 2, .position = {0, 2, 0}}, {.bone = 0, .mode = 1}}, {{.bodyA = 0, .bodyB = 1}}));
    const CJoints& joints = scene.Physics().GetBoneJointSet();
    EXPECT_NE(joints.FindSpring(0), nullptr);
    EXPECT_NE(joints.FindSpring(1), nullptr);
    // Parents that can neither turn nor move hand the offset on up the cycle until every bone was tried.
    for (uint32_t bone = 0; bone < 2; ++bone)
        scene.Model().GetModelFile().GetBones().GetAt(bone)->GetFlags() = 0;
    CStatus status;
    // With all flags cleared on bones 0 and 1, neither can take the offset. The call must still
    // return, and with success.
    EXPECT_TRUE(scene.Physics().MoveBoneByParentRotation(scene.Model().GetBones(), 0,
                                                         Platform::VectorSet(0, 0, 1, 0), &status));
}

// The model never went through InitElements and AttachElements. The world and its link to the
// physics are in order, so the unlinked model is what makes Create fail, with StatusWrongState.
TEST(ModelConstructionTest, UnlinkedBonesFailTheConstruction) {
    CBulletWorld world;
    CStatus status;
    ASSERT_TRUE(world.Create(&status));
    CBulletWorldModelPMX physics;
    physics.SetWorld(&world);
    DocData::CDocModel model;
    EXPECT_FALSE(physics.Create(model, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    status.Clear();
}

} // namespace
} // namespace PhysicsUtil
