/*
 * Checks the rules of the physics world: which bodies may collide, how far one call of Step takes
 * them, what a reset and a stop leave behind, and which bones may be turned. The filter is asked
 * directly with bare proxies, while the other tests build a small world or scene, step it and
 * compare with numbers worked out by hand. The step length is set before stepping, since the
 * expected speeds and falls follow from it.
 */
#include "PhysicsRig.h"

#include <btBulletDynamicsCommon.h>

namespace PhysicsUtil {
namespace {

// A broadphase proxy of a body with a kind (none: no user pointer), group and mask.
struct SProxy {
    // The filter finds the kind through the proxy's client object and that object's user pointer,
    // so both links are set here. The proxy points into this same struct, so a copy would still
    // refer to the original's object.
    SProxy(const CUserCollisionType* kind, int group, int mask) {
        object.setUserPointer(const_cast<CUserCollisionType*>(kind));
        proxy.m_clientObject = &object;
        proxy.m_collisionFilterGroup = group;
        proxy.m_collisionFilterMask = mask;
    }
    btCollisionObject object;
    btBroadphaseProxy proxy;
};

// A hand is kind 1, the panel 2, bone bodies 3 and 4, a PMX body 5 and a hidden model's body 0.
// Where no special rule applies, both masks must admit the other's group.
TEST(OverlapFilterTest, HandsTouchEveryBodyButHiddenOnesAndBoneBodiesTouchNothing) {
    const auto kind = [](uint32_t k, uint64_t flags = 0) {
        return CUserCollisionType::GetShared(k, flags);
    };
    struct SCase {
        const char* what;
        const CUserCollisionType* kindA;
        int groupA, maskA;
        const CUserCollisionType* kindB;
        int groupB, maskB;
        bool collide;
    };
    // For the last two rows: groups 1 and 2 with masks 2 and 1 give 1 & 1 and 2 & 2, both set, so
    // they collide. With masks 1 and 1 the second test is 2 & 1 = 0, and one refusal is enough.
    // The two hidden bodies admit each other by their masks and are still refused.
    const SCase cases[] = {
        {"hand and a PMX body whose mask excludes it", kind(1), 0, 0xFFFF, kind(5), 1, 0, true},
        {"PMX body and a hand, the other way round", kind(5), 4, 0, kind(1), 0, 0xFFFF, true},
        {"hand and a bone body (group and mask 0)", kind(1), 0, 0xFFFF, kind(3, 1), 0, 0, true},
        {"hand and the panel", kind(1), 0, 0xFFFF, kind(2), 0, 0, true},
        {"two bone bodies", kind(3), 0, 0, kind(4, 1), 0, 0, false},
        {"two hands follow their masks (none)", kind(1), 0, 0xFFFF, kind(1), 0, 0xFFFF, false},
        {"two hands follow their masks (some)", kind(1), 1, 1, kind(1), 1, 1, true},
        {"hand and a body without kind follow the masks", kind(1), 0, 0xFFFF, nullptr, 1, 1, false},
        {"hand and a hidden model's body", kind(1), 0, 0xFFFF, kind(0), 1, 0xFFFF, false},
        {"two bodies of a hidden model", kind(0), 1, 0xFFFF, kind(0), 1, 0xFFFF, false},
        {"PMX bodies whose masks admit each other", kind(5), 1, 2, kind(5), 2, 1, true},
        {"PMX bodies whose masks do not", kind(5), 1, 1, kind(5), 2, 1, false},
    };
    const CCustomCollisionFilterCallback& filter = CCustomCollisionFilterCallback::GetShared();
    for (const SCase& c : cases) {
        SProxy a(c.kindA, c.groupA, c.maskA), b(c.kindB, c.groupB, c.maskB);
        EXPECT_EQ(filter.needBroadphaseCollision(&a.proxy, &b.proxy), c.collide) << c.what;
    }
}

// The spheres are 100 apart so that they cannot touch, and the fall is free of contacts.
TEST(BulletWorldTest, ASimulatedSphereFallsByTheFixedStepAndAFollowingOneStaysPut) {
    CPhysicsScene scene;
    // Two bodies far apart on two unconnected bones: mode 1 falls, mode 0 follows its bone.
    ASSERT_TRUE(scene.Build({{{0, 0, 0}}, {{100, 0, 0}}},
                            {{.bone = 0, .shape = 0, .mode = 1, .mass = 2.0f},
                             {.bone = 1, .shape = 0, .position = {100, 0, 0}, .mode = 0, .mass = 3.0f}}));
    // A body that follows its bone gets no inverse mass in spite of the 3.0 it was given, so
    // gravity cannot move it.
    EXPECT_EQ(scene.PMXBody(1).getInvMass(), 0.0f);
    *scene.World().GetSettings()->GetFixedTimeStep() = 1.0f / 60;
    for (int step = 0; step < 60; ++step)
        scene.World().Step(Platform::MatrixIdentity());
    // Semi-implicit Euler: after n steps the body has fallen g·dt²·n(n+1)/2; its motion state shows
    // where the last step left it.
    const float dt = 1.0f / 60, fall = -10.0f * dt * dt;
    // With n = 60 this is -10/3600 · 1830, about -5.083. The exact parabola would give -5; the
    // difference comes from updating the speed before the position.
    EXPECT_NEAR(scene.PMXBody(0).getCenterOfMassPosition().y(), fall * 60 * 61 / 2, 1e-3f);
    EXPECT_NEAR(scene.PMXMotion(0).m_graphicsWorldTrans.getOrigin().y(), fall * 60 * 61 / 2, 1e-3f);
    EXPECT_NEAR(scene.PMXBody(0).getLinearVelocity().y(), -10.0f, 1e-3f);
    EXPECT_EQ(scene.PMXMotion(1).m_graphicsWorldTrans.getOrigin(), btVector3(100, 0, 0));
}

// One call covers 1/60 s whatever the fixed step is: the speed is 10/60, about 0.167, and not the
// 0.333 that a full 1/30 s would give.
TEST(BulletWorldTest, ALongerFixedStepStillAdvancesOneSixtiethASecond) {
    CPhysicsScene scene;
    ASSERT_TRUE(scene.Build({{}}, {{.bone = 0, .mode = 1}}));
    *scene.World().GetSettings()->GetFixedTimeStep() = 1.0f / 30;
    scene.World().Step(Platform::MatrixIdentity());
    EXPECT_NEAR(scene.PMXBody(0).getLinearVelocity().y(), -10.0f / 60, 1e-4f);
}

// Ten steps give the body a fall of about 0.153 and a speed of about 1.67, so the reset has a
// place, a drawn place and a velocity to undo. All three are compared exactly.
TEST(BulletWorldTest, ResetSceneReturnsBodiesToTheirStartAtRest) {
    CPhysicsScene scene;
    ASSERT_TRUE(scene.Build({{}}, {{.bone = 0, .position = {0, 3, 0}, .mode = 1}}));
    *scene.World().GetSettings()->GetFixedTimeStep() = 1.0f / 60;
    for (int step = 0; step < 10; ++step)
        scene.World().Step(Platform::MatrixIdentity());
    scene.World().ResetScene();
    EXPECT_EQ(scene.PMXBody(0).getCenterOfMassPosition(), btVector3(0, 3, 0));
    EXPECT_EQ(scene.PMXMotion(0).m_graphicsWorldTrans.getOrigin(), btVector3(0, 3, 0));
    EXPECT_EQ(scene.PMXBody(0).getLinearVelocity(), btVector3(0, 0, 0));
}

TEST(BulletWorldTest, ThePanelHoversWithAThirdOfItsVerticalSpeedPlusALift) {
    CBulletWorld world;
    CStatus status;
    ASSERT_TRUE(world.Create(&status));
    ASSERT_TRUE(world.CreateImagePanelBody(&status));
    *world.GetSettings()->GetRenderImagePanelCloser() = 0;
    *world.GetSettings()->GetRenderImagePanelFacing() = 0;
    // A dynamics world that is never stepped shows the velocity the step was given.
    btRigidBody& panel = *world.GetOwnBodies().GetBody(0);
    // Outside the dynamics world neither gravity nor damping changes the panel, so what is read
    // after Step is just the velocity it was handed.
    world.GetDynamicsWorld()->removeRigidBody(&panel);
    *world.GetSettings()->GetFixedTimeStep() = 1.0f / 60;
    // From rest the panel gets the lift of 0.1 alone; at -0.3 a third of the speed, -0.1, cancels
    // the lift and leaves 0.
    for (const float before : {0.0f, -0.3f}) {
        panel.setLinearVelocity(btVector3(1, before, 2));
        world.Step(Platform::MatrixIdentity());
        EXPECT_NEAR(panel.getLinearVelocity().y(), before / 3 + 0.1f, 1e-6f);
        EXPECT_EQ(panel.getLinearVelocity().x(), 1.0f);
    }
    // The panel goes back into the world it was taken from before that world is destroyed.
    world.GetDynamicsWorld()->addRigidBody(&panel, 0, 0);
}

// A sphere that stops its world's stepping when a step asks for its box, once armed: a close that
// arrives while the step is under way.
class CStoppingSphere final : public btSphereShape {
public:
    CStoppingSphere() : btSphereShape(0.5f) {}
    // Bullet also asks for the box when a body is added, hence the null check: an unarmed sphere
    // behaves like a plain one. The stop comes first and the right box is still returned, so the
    // step goes on with valid bounds.
    void getAabb(const btTransform& transform, btVector3& min, btVector3& max) const override {
        if (stopping)
            stopping->StopStepping();
        btSphereShape::getAabb(transform, min, max);
    }
    // Not owned; null until the test arms the sphere.
    CBulletWorld* stopping = nullptr;
};

// Two spheres that overlap from the start, so a step that runs to its end must both find a contact
// and move them. A missing manifold or an unmoved sphere therefore shows where the step was cut
// short.
TEST(BulletWorldTest, AStoppedWorldStepsNoMoreAndAStepUnderWayLeavesItsContactsUndone) {
    enum EStop { Never, BeforeTheStep, DuringTheStep };
    struct SCase {
        const char* what;
        EStop stop;
        int manifolds;
        bool moved;
    } cases[] = {
        {"never stopped: the overlapping spheres touch and fall", Never, 1, true},
        {"stopped before: no step runs", BeforeTheStep, 0, false},
        {"stopped during: no contact is looked for, nothing is solved", DuringTheStep, 0, false},
    };
    for (const SCase& c : cases) {
        // Declared before the bodies, so the bodies are destroyed first, while their world still
        // exists.
        CBulletWorld world;
        CRigidBodies bodies;
        CStatus status;
        ASSERT_TRUE(world.Create(&status));
        *world.GetSettings()->GetFixedTimeStep() = 1.0f / 60;
        bodies.SetWorld(world.GetDynamicsWorld());
        ASSERT_TRUE(bodies.Resize(2, &status));
        auto* first = new CStoppingSphere();
        // The radii add up to 1.0 and the centres are 0.6 apart, an overlap of 0.4.
        const btTransform apart(btQuaternion::getIdentity(), btVector3(0.6f, 0, 0));
        ASSERT_TRUE(bodies.CreateBody(0, first, 1, btTransform::getIdentity(), 1, 0xFFFF, 1, &status));
        ASSERT_TRUE(bodies.CreateBody(1, new btSphereShape(0.5f), 1, apart, 1, 0xFFFF, 1, &status));
        if (c.stop == BeforeTheStep)
            world.StopStepping();
        // Armed only after both bodies are in the world; earlier, adding them could already have
        // set off the stop.
        if (c.stop == DuringTheStep)
            first->stopping = &world;
        world.Step(Platform::MatrixIdentity());
        EXPECT_EQ(world.GetDynamicsWorld()->getDispatcher()->getNumManifolds(), c.manifolds) << c.what;
        // Compared without tolerance, so even the small fall of a single step counts as moved.
        EXPECT_EQ(bodies.GetBody(1)->getCenterOfMassPosition() != apart.getOrigin(), c.moved) << c.what;
        EXPECT_EQ(world.GetSteppingStopped(), c.stop != Never) << c.what;
    }
}

TEST(BulletWorldTest, AFixedAxisBoneIsNeverRotatable) {
    CPhysicsScene scene;
    ASSERT_TRUE(scene.Build({{.flags = 0x0002}, {.flags = 0x0002 | 0x0400}, {.flags = 0x0004}}, {}));
    CStatus status;
    EXPECT_TRUE(scene.World().IsBoneRotatable(scene.Model().GetBones(), 0, &status));
    EXPECT_FALSE(scene.World().IsBoneRotatable(scene.Model().GetBones(), 1, &status));
    // A fixed axis is reported as a failure, while a bone that merely lacks the rotatable flag is
    // refused with success. The same status object is used throughout, so the last call must also
    // overwrite the failure left by this one.
    EXPECT_EQ(status.GetStatus(), StatusFailed);
    EXPECT_FALSE(scene.World().IsBoneRotatable(scene.Model().GetBones(), 2, &status));
    EXPECT_EQ(status.GetStatus(), StatusSuccess);
    const Platform::Vector turned = Platform::QuaternionRotationRollPitchYaw(0, 0.5f, 0);
    scene.World().SetBoneRotationChecked(scene.Model().GetBones(), 1, turned);
    // The refused rotation leaves the identity in place; for bone 0 the same call stores it, with
    // w = cos(0.25), about 0.969.
    EXPECT_EQ(Platform::VectorGetW(*scene.Pose(1).GetPoseRotation()), 1.0f);
    scene.World().SetBoneRotationChecked(scene.Model().GetBones(), 0, turned);
    EXPECT_EQ(Platform::VectorGetW(*scene.Pose(0).GetPoseRotation()), Platform::VectorGetW(turned));
}

} // namespace
} // namespace PhysicsUtil
