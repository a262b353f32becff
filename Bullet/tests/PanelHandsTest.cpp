/*
 * Checks the bodies that the world itself owns: the two tracked hands and the image panel. A fake
 * hand source supplies tracking flags and grab angles, and UpdateHandBodies must run after each
 * change before the world shows it. From that state the tests follow bodies entering and leaving
 * the world, the grab and grip flags, and contacts with a model's body. The panel tests place the
 * panel by hand and check when it is rebuilt, pulled or turned.
 */
#include "PhysicsRig.h"

#include <btBulletDynamicsCommon.h>

namespace PhysicsUtil {
namespace {

class PanelHandsTest : public ::testing::Test {
protected:
    // The hand bodies are made in the world, so the world has to be created first. They exist from
    // here on but enter the simulation only when their hand is tracked.
    void SetUp() override {
        CStatus status;
        ASSERT_TRUE(m_world.Create(&status));
        ASSERT_TRUE(m_world.CreateHandBodies(m_hands, &status));
    }
    // Counts whatever collision object is in the world, so it equals the number of hand bodies
    // only while no panel or model has been added.
    int BodiesInWorld() { return m_world.GetDynamicsWorld()->getNumCollisionObjects(); }

    CFakeHands m_hands;
    CBulletWorld m_world;
};

TEST_F(PanelHandsTest, EachTrackedHandHasItsSeventeenBodiesInTheWorld) {
    EXPECT_EQ(BodiesInWorld(), 0);
    // Index 16 is the last of the seventeen. The body can be read although no hand is in the world
    // yet.
    const btRigidBody& body = *m_world.GetHandBodies(1).GetBody(16);
    EXPECT_TRUE(body.isKinematicObject());
    EXPECT_EQ(CUserCollisionType::Of(body.getUserPointer())->GetType(), CollisionKindHand);

    struct SFrame {
        BOOL left, right;
        int bodies;
    };
    // The order matters: a hand comes in, the second joins, the first leaves, both are gone, and
    // one returns. A body added twice or not taken out would spoil the next count of 17 per hand.
    for (const SFrame& frame :
         {SFrame{1, 0, 17}, SFrame{1, 1, 34}, SFrame{0, 1, 17}, SFrame{0, 0, 0}, SFrame{0, 1, 17}}) {
        m_hands.valid[0] = frame.left;
        m_hands.valid[1] = frame.right;
        m_world.UpdateHandBodies(m_hands);
        EXPECT_EQ(BodiesInWorld(), frame.bodies);
        EXPECT_EQ(*m_world.GetHandInWorld(0).GetAt(5), frame.left);
        EXPECT_EQ((*m_world.GetHandValid())[1], uint32_t(frame.right));
    }
    // The bodies stand on their bones; a hand that went away keeps its last position.
    EXPECT_NEAR(m_world.GetHandBodies(1).GetBody(3)->getCenterOfMassPosition().x(), 1.3f, 1e-6f);
    // The left hand was last tracked in the second frame and still reports that place after three
    // updates without it.
    EXPECT_EQ((*m_world.GetHandPositions())[0], btVector3(-1, 2, 0));
    EXPECT_EQ((*m_world.GetHandPositions())[1], btVector3(1, 2, 0));
}

TEST_F(PanelHandsTest, GrabAndGripNeedATrackedHandAndStrictlyLargerAngles) {
    struct SCase {
        BOOL valid;
        float grab;
        uint32_t grabbing, gripping;
    };
    // An angle of exactly 2 does not grab, while 2.01 does; the grip begins between 3.1415 and
    // 3.1416. The last angle, 3.5, is beyond both bounds but has no tracked hand, so both flags
    // stay 0.
    for (const SCase& c : {SCase{1, 2.0f, 0, 0}, SCase{1, 2.01f, 1, 0}, SCase{1, 3.1415f, 1, 0},
                           SCase{1, 3.1416f, 1, 1}, SCase{0, 3.5f, 0, 0}}) {
        m_hands.valid[1] = c.valid;
        m_hands.grab[0] = c.grab;
        m_world.UpdateHandBodies(m_hands);
        EXPECT_EQ(*m_world.GetHandGrabbing(), c.grabbing) << c.grab;
        EXPECT_EQ(*m_world.GetHandGripping(), c.gripping) << c.grab;
    }
    m_hands.missing = 1;
    m_world.UpdateHandBodies(m_hands);
    EXPECT_EQ(*m_world.GetHandModelMissing(), 1u);
}

TEST_F(PanelHandsTest, HandBodiesPushModelBodiesWhateverTheirMasks) {
    CPhysicsScene scene;
    CStatus status;
    ASSERT_TRUE(scene.World().CreateHandBodies(m_hands, &status));
    // A ball among the left hand's bones whose mask lets nothing touch it.
    ASSERT_TRUE(scene.Build(
        {{{-0.5f, 2, 0}}},
        {{.bone = 0, .size = {0.3f, 0, 0}, .position = {-0.5f, 2, 0}, .mode = 1, .group = 3, .mask = 0}}));
    *scene.World().GetSettings()->GetFixedTimeStep() = 1.0f / 60;
    m_hands.valid[0] = 1;
    // The update puts the tracked hand's bodies into the world, so it has to come before the step
    // that looks for contacts.
    scene.World().UpdateHandBodies(m_hands);
    scene.World().Step(Platform::MatrixIdentity());
    btDispatcher& dispatcher = *scene.World().GetDynamicsWorld()->getDispatcher();
    int handContacts = 0;
    // A manifold exists only for a pair that passed the collision filter and reached the narrow
    // phase, so one on the ball shows that its mask of 0 was overruled. The ball may be either
    // body of the pair.
    for (int m = 0; m < dispatcher.getNumManifolds(); ++m) {
        const btPersistentManifold& manifold = *dispatcher.getManifoldByIndexInternal(m);
        const btCollisionObject* ball = &scene.PMXBody(0);
        if (manifold.getBody0() == ball || manifold.getBody1() == ball)
            ++handContacts;
    }
    EXPECT_GT(handContacts, 0);
}

TEST_F(PanelHandsTest, ARebuiltPanelKeepsItsPlaceAndIsSizedByTheSettings) {
    CStatus status;
    *m_world.GetSettings()->GetImagePanelSize() = 0.8f;
    ASSERT_TRUE(m_world.CreateImagePanelBody(&status));
    const btRigidBody& first = *m_world.GetOwnBodies().GetBody(0);
    btVector3 low, high;
    first.getCollisionShape()->getAabb(btTransform::getIdentity(), low, high);
    // 6.4·s by 3.6·s by 0.02·s, with Bullet's collision margin of 0.04 around a box.
    EXPECT_NEAR(high.x() - low.x(), 5.12f, 0.1f);
    EXPECT_NEAR(high.y() - low.y(), 2.88f, 0.1f);
    // The new body still stands at the origin; its starting place is held by the motion state,
    // checked below.
    EXPECT_EQ(first.getCenterOfMassPosition(), btVector3(0, 0, 0));
    const auto* motion = static_cast<const btDefaultMotionState*>(first.getMotionState());
    EXPECT_EQ(motion->m_startWorldTrans.getOrigin(), btVector3(-5, 10, -20));
    EXPECT_EQ(CUserCollisionType::Of(first.getUserPointer())->GetType(), CollisionKindPanel);

    btTransform moved(btQuaternion(0.3f, 0, 0), btVector3(1, 2, 3));
    // Moves the body and its motion state together, so that both agree on the place which the
    // rebuild must carry over to the new panel.
    const_cast<btRigidBody&>(first).setCenterOfMassTransform(moved);
    const_cast<btDefaultMotionState*>(motion)->m_graphicsWorldTrans = moved;
    ASSERT_TRUE(m_world.RecreatePanelAndHandBodies(m_hands, &status));
    EXPECT_EQ(m_world.GetOwnBodies().GetBody(0)->getCenterOfMassPosition(), btVector3(1, 2, 3));
    EXPECT_EQ(m_world.GetHandBodies(0).GetCount(), 17u);
}

TEST_F(PanelHandsTest, ThePanelIsPulledOnlyWhenFarFromItsPlaceAndTurnedOnlyAwayFromTheEye) {
    CStatus status;
    ASSERT_TRUE(m_world.CreateImagePanelBody(&status));
    btRigidBody& panel = *const_cast<btRigidBody*>(m_world.GetOwnBodies().GetBody(0));
    auto& motion = *static_cast<btDefaultMotionState*>(panel.getMotionState());
    const Platform::Matrix view = Platform::MatrixIdentity(); // the eye at the origin, looking along +Z
    // Its place in front of the viewer is (-3, 0, 2); 9 away it stays, 11 away it is pulled.
    for (const float x : {6.0f, 8.0f}) {
        // Clears the speed left by the previous distance, so that the check sees only what this
        // pull adds.
        panel.setLinearVelocity(btVector3(0, 0, 0));
        MoveBodyTo(panel, motion, btTransform(btQuaternion::getIdentity(), btVector3(x, 0, 2)));
        m_world.PullImagePanelCloser(view);
        // At x = 8 the panel is 11 from its place, and the expected speed is 4 times the way back:
        // 4 * (-3 - 8) = -44. At x = 6 it is 9 away and stays at rest.
        EXPECT_EQ(panel.getLinearVelocity().x(), x == 6.0f ? 0.0f : 4 * (-3 - x)) << x;
    }
    // Straight ahead of the eye the panel already faces it and must keep its rotation exactly.
    MoveBodyTo(panel, motion, btTransform(btQuaternion::getIdentity(), btVector3(0, 0, 3.9f)));
    m_world.TurnImagePanelToViewer(view);
    EXPECT_EQ(panel.getWorldTransform().getRotation(), btQuaternion::getIdentity());
    // At (5, 0, 0) the panel is at a right angle to the line of sight, so it has to turn.
    MoveBodyTo(panel, motion, btTransform(btQuaternion::getIdentity(), btVector3(5, 0, 0)));
    m_world.TurnImagePanelToViewer(view);
    // Turned a quarter about Y, so that its face looks back at the eye; its place is kept.
    EXPECT_NEAR(std::fabs(panel.getWorldTransform().getRotation().getAngle()), Platform::HalfPi, 1e-4f);
    EXPECT_EQ(panel.getWorldTransform().getOrigin(), btVector3(5, 0, 0));
}

} // namespace
} // namespace PhysicsUtil
