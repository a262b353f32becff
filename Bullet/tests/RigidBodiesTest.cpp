/*
 * Checks the physics building blocks against a real Bullet world: settings, a slot-based set of
 * rigid bodies, a slot-based set of joints, and the collision kind attached to a body. The fixture
 * gives both sets one dynamics world; tests fill slots and then compare the returned status, the
 * world's object counts and the pointers stored on the bodies. Joints refer to bodies and bodies
 * are registered in the world, so teardown goes joints, then bodies, then world. One test uses its
 * own counting world instead, to tell bodies taken out singly from bodies that go along with the
 * world.
 */
#include "Bullet/BulletWorld.h"
#include "Bullet/BulletWorldSettings.h"

#include <BulletCollision/CollisionShapes/btShapeHull.h>
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>
#include <memory>

namespace PhysicsUtil {
namespace {

TEST(BulletWorldSettingsTest, StartsAtTheDefaultsAndCopiesEveryField) {
    CBulletWorldSettings settings;
    const uint32_t switches[] = {
        *settings.GetRenderImagePanel(),       *settings.GetRenderBoneRigidBody(),
        *settings.GetRenderBoneJoint(),        *settings.GetRenderRigidBodyPMX(),
        *settings.GetRenderJointPMX(),         *settings.GetUpdateBoneByBoneRigidBody(),
        *settings.GetUpdateBoneByRigidBody(),  *settings.GetUpdateBoneRigidBodyByBone(),
        *settings.GetUpdateRigidBodyByBone(),  *settings.GetBoneRestoreMode(),
        *settings.GetRenderImagePanelCloser(), *settings.GetRenderImagePanelFacing(),
        *settings.GetEnableBoneJoint()};
    // Paired by position with the reads above: only the first entry, the run from the sixth to the
    // twelfth, and none of the debug views between them start at 1. The loop takes its length from
    // this array, so a switch added to one list has to be added at the same place in the other.
    const uint32_t expected[] = {1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(switches[i], expected[i]) << "switch " << i;
    EXPECT_EQ(*settings.GetImagePanelSize(), 1.0f);
    EXPECT_EQ(*settings.GetFixedTimeStep(), 0.0f);
    EXPECT_EQ(*settings.GetHandScale(), 1.0f);
    EXPECT_EQ(*settings.GetViewScale(), 1.0f);
    EXPECT_EQ(*settings.GetEffectiveRangeOfBoneRestration(), 1.5f);

    *settings.GetBoneRestoreMode() = 3;
    *settings.GetFixedTimeStep() = 0.25f;
    *settings.GetEffectiveRangeOfBoneRestration() = 7.0f;
    CBulletWorldSettings copy;
    // Assigned after default construction, so this goes through the assignment operator and not
    // the copy constructor. The three values differ from the defaults checked above (1, 0 and
    // 1.5), so an assignment that did nothing would be noticed.
    copy = settings;
    EXPECT_EQ(*copy.GetBoneRestoreMode(), 3u);
    EXPECT_EQ(*copy.GetFixedTimeStep(), 0.25f);
    EXPECT_EQ(*copy.GetEffectiveRangeOfBoneRestration(), 7.0f);
}

class RigidBodiesTest : public ::testing::Test {
protected:
    // Both sets get the same dynamics world, so a joint can connect bodies from the body set. Body
    // slots 0 to 2 exist afterwards; the joint set gets no slots here, so a test that makes joints
    // resizes it first.
    void SetUp() override {
        CStatus status;
        ASSERT_TRUE(m_world.Create(&status));
        m_bodies.SetWorld(m_world.GetDynamicsWorld());
        m_joints.SetWorld(m_world.GetDynamicsWorld());
        ASSERT_TRUE(m_bodies.Resize(3, &status));
    }
    // Joints go first because a Bullet constraint holds references to the two bodies it connects,
    // which must still exist while it is taken out.
    void TearDown() override {
        m_joints.RemoveAll();
        m_bodies.RemoveAll();
    }
    BOOL Make(uint32_t slot, btCollisionShape* shape, float mass, CStatus* pStatus) {
        return m_bodies.CreateBody(slot, shape, mass, btTransform::getIdentity(), 1, 0xFFFF, 1, pStatus);
    }

    // Declared before the sets, so it is destroyed after them.
    CBulletWorld m_world;
    CRigidBodies m_bodies;
    CJoints m_joints;
};

TEST_F(RigidBodiesTest, MassZeroIsStaticAndOtherMassesGetInertia) {
    CStatus status;
    ASSERT_TRUE(Make(0, new btBoxShape(btVector3(1, 1, 1)), 0, &status));
    ASSERT_TRUE(Make(1, new btBoxShape(btVector3(1, 1, 1)), 2, &status));
    EXPECT_TRUE(m_bodies.GetBody(0)->isStaticObject());
    EXPECT_EQ(m_bodies.GetBody(0)->getLocalInertia(), btVector3(0, 0, 0));
    EXPECT_FALSE(m_bodies.GetBody(1)->isStaticObject());
    // For a box with half extents of 1 the edges are 2 long, so mass 2 gives 2 / 12 * (4 + 4),
    // about 1.33 on each axis.
    EXPECT_GT(m_bodies.GetBody(1)->getLocalInertia().x(), 0);
    // The shared defaults: Bullet's own, with the additional damping on.
    EXPECT_EQ(m_bodies.GetBody(1)->getFriction(), 0.5f);
    EXPECT_EQ(m_bodies.GetBody(1)->getLinearSleepingThreshold(), 0.8f);
    // Creating a body also puts it into the world; the third slot is still empty and adds nothing.
    EXPECT_EQ(m_world.GetDynamicsWorld()->getNumCollisionObjects(), 2);
    EXPECT_EQ(m_bodies.GetParams().GetAt(1)->GetTranslationBudgetUsed(), 0.0f);
}

// With three slots, slot 2 is valid but empty, so removal returns true with StatusNop. Slot 3 is
// the first one past the end and fails, as does creating in slot 7.
TEST_F(RigidBodiesTest, RemovingAnEmptySlotIsASuccessNoteAndABadSlotFails) {
    CStatus status;
    EXPECT_TRUE(m_bodies.RemoveBody(2, 1, &status));
    EXPECT_EQ(status.GetStatus(), StatusNop);
    EXPECT_FALSE(m_bodies.RemoveBody(3, 1, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_FALSE(Make(7, new btSphereShape(1), 1, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    status.Clear();
}

// Slots can be made without a world, but a body cannot. RemoveAll drops the slots themselves, not
// just their contents: the count goes from 2 to 0, and the parameter list shrinks with it.
TEST_F(RigidBodiesTest, ASetWithoutWorldCreatesNothingAndEmptiesOnRemoveAll) {
    CRigidBodies loose;
    CStatus status;
    ASSERT_TRUE(loose.Resize(2, &status));
    EXPECT_FALSE(loose.CreateBody(0, new btSphereShape(1), 1, btTransform::getIdentity(), 1, 1, 1, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    loose.RemoveAll();
    EXPECT_EQ(loose.GetCount(), 0u);
    EXPECT_EQ(loose.GetParams().GetCount(), 0u);
    status.Clear();
}

// What was taken out of a world one by one.
struct SRemovals {
    int bodies = 0;
    int constraints = 0;
};

// The parts of a dynamics world, made before it and gone after it.
struct SWorldParts {
    btDefaultCollisionConfiguration configuration;
    // Takes the address of the configuration, which therefore has to be declared above it.
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
};

// The order of the bases matters. SWorldParts comes first, so the parts exist when their addresses
// go to the Bullet constructor, and they outlive the Bullet destructor, which still uses the
// broadphase and dispatcher. As members of this class they would be built too late and destroyed
// too early.
class CCountingWorld final : private SWorldParts, public btDiscreteDynamicsWorld {
public:
    explicit CCountingWorld(SRemovals& removals)
        : btDiscreteDynamicsWorld(&dispatcher, &broadphase, &solver, &configuration), m_removals(removals) {}
    // Counts and then forwards, so the world behaves as usual. Bullet's destructor cleans up
    // leftover bodies without reaching this override, so a world going away adds nothing to the
    // count.
    void removeRigidBody(btRigidBody* body) override {
        ++m_removals.bodies;
        btDiscreteDynamicsWorld::removeRigidBody(body);
    }
    void removeConstraint(btTypedConstraint* constraint) override {
        ++m_removals.constraints;
        btDiscreteDynamicsWorld::removeConstraint(constraint);
    }

private:
    // A reference to the caller's counters, because they are read after the world may have been
    // destroyed; they must outlive it.
    SRemovals& m_removals;
};

// Runs the same scene twice. When the world stays, RemoveAll takes out 3 bodies and 2 constraints
// singly; when the sets are told to forget the world before it is destroyed, both counts stay 0.
// The sets end up empty either way.
TEST(RigidBodiesOfAGoingWorldTest, GoWithTheWorldRatherThanLeaveItOneByOne) {
    for (const bool worldGoes : {false, true}) {
        SRemovals removals;
        auto world = std::make_unique<CCountingWorld>(removals);
        CRigidBodies bodies;
        CJoints joints;
        bodies.SetWorld(world.get());
        joints.SetWorld(world.get());
        CStatus status;
        ASSERT_TRUE(bodies.Resize(3, &status));
        ASSERT_TRUE(joints.GetConstraints().Resize(2, &status));
        for (uint32_t slot = 0; slot < 3; ++slot) {
            // Centres at 0, 0.3 and 0.6 with radius 0.5: even the outer two, which no joint
            // connects, overlap by 0.4.
            const btTransform at(btQuaternion::getIdentity(), btVector3(0.3f * float(slot), 0, 0));
            ASSERT_TRUE(bodies.CreateBody(slot, new btSphereShape(0.5f), 1, at, 1, 0xFFFF, 1, &status));
        }
        const btTransform frame = btTransform::getIdentity();
        ASSERT_TRUE(
            joints.CreateSpringJoint(0, *bodies.GetBody(0), *bodies.GetBody(1), frame, frame, 1, 1, &status));
        ASSERT_TRUE(
            joints.CreateConeTwistJoint(1, *bodies.GetBody(1), *bodies.GetBody(2), frame, frame, 1, &status));
        // Overlapping, so that there are pairs and contacts to go as well.
        world->stepSimulation(1.0f / 60, 1, 1.0f / 60);
        ASSERT_GT(world->getDispatcher()->getNumManifolds(), 0);
        if (worldGoes) {
            // The joints are freed while their bodies still exist. The bodies are only detached
            // from the set's world pointer and kept until the world is gone, because they are
            // still registered there and Bullet's destructor visits its remaining objects.
            joints.ForgetWorld();
            joints.RemoveAll();
            bodies.ForgetWorld();
            world.reset();
        }
        // After the world has gone, the joint set is already empty and this is a repeated call;
        // the bodies are then freed without touching a world.
        joints.RemoveAll();
        bodies.RemoveAll();
        const int expected = worldGoes ? 0 : 1;
        EXPECT_EQ(removals.bodies, 3 * expected) << (worldGoes ? "the world went" : "the world stays");
        EXPECT_EQ(removals.constraints, 2 * expected) << (worldGoes ? "the world went" : "the world stays");
        EXPECT_EQ(bodies.GetCount(), 0u);
        EXPECT_EQ(joints.GetCount(), 0u);
    }
}

TEST_F(RigidBodiesTest, CollisionKindsAreSharedExceptOnCapsulesWhichOwnOneWithAHullOfTheirSize) {
    CStatus status;
    ASSERT_TRUE(Make(0, new btBoxShape(btVector3(1, 1, 1)), 1, &status));
    ASSERT_TRUE(Make(1, new btCapsuleShape(0.5f, 1), 1, &status));
    ASSERT_TRUE(m_bodies.SetCollisionKind(0, CollisionKindBone, 1, &status));
    EXPECT_EQ(m_bodies.GetBody(0)->getUserPointer(), CUserCollisionType::GetShared(CollisionKindBone, 1));
    // Flag value 2 ends up at the shared entry for 0, whereas 1 above has an entry of its own.
    ASSERT_TRUE(m_bodies.SetCollisionKind(0, CollisionKindBone, 2, &status));
    EXPECT_EQ(m_bodies.GetBody(0)->getUserPointer(), CUserCollisionType::GetShared(CollisionKindBone, 0));
    EXPECT_EQ(CUserCollisionType::GetShared(CollisionKindBone, 0)->GetFlags(), 0u);

    ASSERT_TRUE(m_bodies.SetCollisionKind(1, CollisionKindIKBone, 1, &status));
    const void* own = m_bodies.GetBody(1)->getUserPointer();
    // Changing the kind of a capsule rewrites the object it already has: the pointer stays the
    // same while type and flags change.
    ASSERT_TRUE(m_bodies.SetCollisionKind(1, CollisionKindHidden, 0, &status));
    EXPECT_EQ(m_bodies.GetBody(1)->getUserPointer(), own);
    const CUserCollisionType* kind = CUserCollisionType::Of(own);
    EXPECT_EQ(kind->GetType(), CollisionKindHidden);
    EXPECT_EQ(kind->GetFlags(), 0u);
    ASSERT_NE(kind->GetHull(), nullptr);
    EXPECT_GT(kind->GetHull()->numVertices(), 0);

    // Capsules of one size share the hull; another size has its own.
    ASSERT_TRUE(m_bodies.RemoveBody(0, 1, &status));
    ASSERT_TRUE(Make(0, new btCapsuleShape(0.5f, 2), 1, &status));
    // Same radius and height as the capsule in slot 1, while slot 0 now differs in height only.
    // Slots 1 and 2 must then share a hull but still have separate kind objects, since the kind
    // can change per body.
    ASSERT_TRUE(Make(2, new btCapsuleShape(0.5f, 1), 1, &status));
    for (uint32_t slot : {0u, 2u})
        ASSERT_TRUE(m_bodies.SetCollisionKind(slot, CollisionKindPMX, 0, &status));
    const auto hullOf = [&](uint32_t slot) {
        return CUserCollisionType::Of(m_bodies.GetBody(slot)->getUserPointer())->GetHull();
    };
    EXPECT_NE(m_bodies.GetBody(2)->getUserPointer(), own);
    EXPECT_EQ(hullOf(2), hullOf(1));
    EXPECT_NE(hullOf(0), hullOf(1));
    EXPECT_GT(hullOf(0)->numVertices(), 0);
}

TEST_F(RigidBodiesTest, JointsAreFoundOnlyByTheirOwnKind) {
    CStatus status;
    ASSERT_TRUE(Make(0, new btSphereShape(1), 1, &status));
    ASSERT_TRUE(Make(1, new btSphereShape(1), 1, &status));
    ASSERT_TRUE(m_joints.GetConstraints().Resize(3, &status));
    btRigidBody& a = *m_bodies.GetBody(0);
    btRigidBody& b = *m_bodies.GetBody(1);
    const btTransform frame = btTransform::getIdentity();
    ASSERT_TRUE(m_joints.CreateSpringJoint(0, a, b, frame, frame, 0, 1, &status));
    // The last argument is 0 here and 1 for the spring joint. Only the spring joint enters the
    // world, as the constraint counts at the end show: 1, then 0 once slot 0 is removed, with the
    // cone twist joint still in its slot.
    ASSERT_TRUE(m_joints.CreateConeTwistJoint(1, a, b, frame, frame, 0, &status));
    EXPECT_NE(m_joints.GetSpringJoint(0, &status), nullptr);
    EXPECT_NE(m_joints.GetConeTwistJoint(1, &status), nullptr);

    struct SCase {
        uint32_t slot;
        bool coneTwist;
        uint32_t status;
    };
    // In order: a spring asked for as a cone twist, a cone twist asked for as a spring, a slot
    // that was never filled, and the first slot past the end of three. Each lookup gives null, and
    // the status tells the reasons apart.
    for (const SCase& c : {SCase{0, true, StatusWrongState}, SCase{1, false, StatusWrongState},
                           SCase{2, false, StatusNoData}, SCase{3, true, StatusOutOfRange}}) {
        // The casts give both branches of the conditional one type, as the two getters return
        // different joint pointers.
        const void* found = c.coneTwist ? static_cast<void*>(m_joints.GetConeTwistJoint(c.slot, &status))
                                        : static_cast<void*>(m_joints.GetSpringJoint(c.slot, &status));
        EXPECT_EQ(found, nullptr) << "slot " << c.slot;
        EXPECT_EQ(status.GetStatus(), c.status) << "slot " << c.slot;
    }
    EXPECT_EQ(m_world.GetDynamicsWorld()->getNumConstraints(), 1);
    EXPECT_TRUE(m_joints.RemoveJoint(0, &status));
    EXPECT_EQ(m_world.GetDynamicsWorld()->getNumConstraints(), 0);
    status.Clear();
}

} // namespace
} // namespace PhysicsUtil
