/*
 * Drives whole frames of a small physics scene and checks the bone poses read back from the
 * bodies. The tests share one course: build a few bones, let BodiesFromBones or a hand frame set
 * the bodies, move some bodies by hand, call BonesFromBodies and compare poses. The order matters,
 * because a simulation step would itself move the bodies, so the exact pull comes after the step
 * and straight before the bones are read back. The recovery tests leave out the pull: there a
 * grabbing hand and a motion decide where a displaced bone goes.
 */
#include "Bullet/BulletMath.h"
#include "Common/tests/LogCapture.h"
#include "PhysicsRig.h"

#include <cstring>

namespace PhysicsUtil {
namespace {

using DocData::RotationAngle;
using Platform::Vector;

// Bits of a PMX bone's flags. A bone given Rotatable alone can turn but not translate, and
// FixedAxis beside it takes the turning away again for bodies that push it.
constexpr uint16_t Rotatable = 0x0002, FixedAxis = 0x0400;

// The body of a bone where the bone's current pose puts it, then moved by `extra` about the world origin.
void PullBoneBody(CPhysicsScene& scene, uint32_t bone, const btTransform& extra) {
    // Row-vector order: the bone's matrix within the model comes first, the model's placement in
    // the world second.
    const Platform::Matrix boneInWorld =
        Platform::MatrixMultiply(scene.Model().GetBones().GetBoneMatrix(bone), scene.Model().GetPlacement());
    // Bullet transforms apply from right to left, so the order is the reverse of the matrices
    // above: the body's start offset from its bone is applied first, then the bone.
    const btTransform onBone = TransformFromMatrix(boneInWorld) * scene.BoneMotion(bone).m_startWorldTrans;
    // With `extra` on the left the pull is along the world's axes and not the bone's, and a turn
    // in it also shifts a body that lies away from the world origin.
    MoveBodyTo(scene.BoneBody(bone), scene.BoneMotion(bone), extra * onBone);
}

// A frame with a hand on the bone's body, as a user's hand pushes it: the hand, the bone bodies on
// their bones and one step; the bodies may then be pulled further, as that step would have left them.
void TouchWithHand(CPhysicsScene& scene, CFakeHands& hands, uint32_t bone) {
    // The hand bodies are created on the first call only, so a test can call this every frame on
    // one scene. A failed ASSERT leaves just this helper; the calling test goes on.
    CStatus status;
    if (scene.World().GetHandBodies(0).GetCount() == 0)
        ASSERT_TRUE(scene.World().CreateHandBodies(hands, &status));
    // The hand is in the world before the bodies go on their bones, which brings them in too.
    hands.valid[0] = 1;
    // The first update only brings the hand in. Where the bone's body lies is known after
    // BodiesFromBones, so a second update below moves the hand there.
    scene.World().UpdateHandBodies(hands);
    scene.BodiesFromBones();
    // The hand goes to the very centre of the body, so the two overlap and the step is sure to
    // find a contact between them.
    const btVector3 at = scene.BoneBody(bone).getCenterOfMassPosition();
    hands.origin[0] = at.x();
    hands.height = at.y();
    scene.World().UpdateHandBodies(hands);
    *scene.World().GetSettings()->GetFixedTimeStep() = 1.0f / 60.0f;
    // The contact is found in this step, and BonesFromBodies later depends on it to tell which
    // bodies a hand touched.
    scene.World().Step(Platform::MatrixIdentity());
}

// The angle between two rotations, precise also for nearly equal ones (where acos of w is not).
float TurnBetween(Vector from, Vector to) {
    // The vector part of the difference has the length sin(angle/2) and w is cos(angle/2), hence
    // the doubled atan2. Taking w without its sign makes q and -q, which are the same rotation,
    // give the same angle.
    const Vector delta = Platform::QuaternionProduct(to, Platform::QuaternionInverse(from));
    const float sine = Platform::Vector3Length(delta);
    return 2 * std::atan2(sine, std::fabs(Platform::VectorGetW(delta)));
}

// The expected values are what the bone really moves in each frame, while the pull stays the same.
// The first seven moves add up to 2.0: six of 0.3 and then the 0.2 that is left. After that the
// bone stands still for a frame and gets 0.1 in every second one.
TEST(BonesFromBodiesTest, ABoneFollowsItsBodyWithinItsTranslationAndRotationBudgets) {
    // A body that keeps pulling 0.3 (or turning 0.2) beyond its bone every frame.
    const float moves[] = {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.2f, 0, 0.1f, 0, 0.1f};
    // The same course for turning: 0.2 + 0.2 + 0.2 + 0.1853982 = 0.7853982, which is π/4. From
    // then on 0.05 comes back in every second frame.
    const float turns[] = {0.2f, 0.2f, 0.2f, 0.1853982f, 0, 0.05f, 0, 0.05f};
    CFakeHands hands;
    {
        // A scene of its own for the moves, so that the turns below start with budgets that no
        // earlier frame has used.
        CPhysicsScene scene;
        ASSERT_TRUE(scene.Build({{.tail = {0, 1, 0}}}, {}));
        for (size_t frame = 0; frame < std::size(moves); ++frame) {
            // Each frame is measured against the pose it began with, as the pulls add up over the
            // frames.
            const float before = scene.Pose(0).GetPoseTranslation()->x;
            TouchWithHand(scene, hands, 0);
            // Pulled from where the bone is now, not from where it started, so the body is 0.3
            // ahead again however far the bone followed last time.
            PullBoneBody(scene, 0, btTransform(btQuaternion::getIdentity(), btVector3(0.3f, 0, 0)));
            scene.BonesFromBodies();
            // The next frame's pull reads the bone's matrix, which has to show the pose just
            // written.
            scene.UpdatePose();
            EXPECT_NEAR(scene.Pose(0).GetPoseTranslation()->x - before, moves[frame], 1e-4f)
                << "frame " << frame;
        }
    }
    CPhysicsScene scene;
    ASSERT_TRUE(scene.Build({{.tail = {0, 1, 0}}}, {}));
    for (size_t frame = 0; frame < std::size(turns); ++frame) {
        const Vector before = *scene.Pose(0).GetPoseRotation();
        TouchWithHand(scene, hands, 0);
        // The bone's head is at the world origin and stays there, so this turn about the origin
        // asks for no translation.
        PullBoneBody(scene, 0, btTransform(btQuaternion(btVector3(0, 0, 1), 0.2f), btVector3(0, 0, 0)));
        scene.BonesFromBodies();
        scene.UpdatePose();
        EXPECT_NEAR(TurnBetween(before, *scene.Pose(0).GetPoseRotation()), turns[frame], 1e-4f)
            << "frame " << frame;
    }
    // Exactly zero: eight frames of turning must not leak even a rounding error into the
    // translation.
    EXPECT_EQ(scene.Pose(0).GetPoseTranslation()->x, 0.0f);
}

// The end bone of a chain of three is pulled sideways without being turned. It may not translate,
// so a bone above it has to turn to bring it nearer: bone 1 where that can turn, otherwise the
// root.
TEST(BonesFromBodiesTest, ABoneThatCannotMoveTurnsTheNearestParentThatCanTurn) {
    for (const bool fixedMiddle : {false, true}) {
        CPhysicsScene scene;
        const uint16_t middle = fixedMiddle ? Rotatable | FixedAxis : Rotatable;
        ASSERT_TRUE(scene.Build({{.tail = {0, 1, 0}, .flags = Rotatable},
                                 {{0, 1, 0}, 0, {0, 1, 0}, middle},
                                 {{0, 2, 0}, 1, {0, 1, 0}, Rotatable}},
                                {}));
        CFakeHands hands;
        TouchWithHand(scene, hands, 2);
        // The pull has no rotation in it, so any turn found afterwards comes from reaching for the
        // shifted place.
        PullBoneBody(scene, 2, btTransform(btQuaternion::getIdentity(), btVector3(0.3f, 0, 0)));
        scene.BonesFromBodies();
        const float turned0 = RotationAngle(*scene.Pose(0).GetPoseRotation());
        const float turned1 = RotationAngle(*scene.Pose(1).GetPoseRotation());
        // The limit of 0.01 only tells a turn from no turn; exactly one of the two parents may
        // pass it in each round.
        EXPECT_EQ(turned0 > 0.01f, fixedMiddle) << fixedMiddle;
        EXPECT_EQ(turned1 > 0.01f, !fixedMiddle) << fixedMiddle;
        // The pulled bone passes the whole move on to its parent and keeps its own rotation
        // untouched.
        EXPECT_EQ(RotationAngle(*scene.Pose(2).GetPoseRotation()), 0.0f);
    }
}

// The body of a bone of a model at rest turned about the bone's head.
void TurnBoneBodyAboutHead(CPhysicsScene& scene, uint32_t bone, float angle) {
    // The position in the model file is the head's place in the world only while neither a pose
    // nor a placement moves the bone.
    const float* head = scene.Model().GetModelFile().GetBones().GetAt(bone)->GetPosition();
    const btVector3 at(head[0], head[1], head[2]);
    const btQuaternion turn(btVector3(0, 0, 1), angle);
    // Turning about a point p is x -> R·x + (p - R·p), which leaves p where it is. For a head at
    // (0, 1, 0) and an angle of 0.1, R·p is about (-0.0998, 0.995, 0), so the shift is about
    // (0.0998, 0.005, 0).
    PullBoneBody(scene, bone, btTransform(turn, at - btTransform(turn) * at));
}

TEST(BonesFromBodiesTest, OnlyTheBodiesAHandMovedMoveTheirBones) {
    // A chain of three bones, each turning under the one before, and a root of its own beside it. The
    // bodies of bones 1 and 2 turn by 0.1 about their heads, bone 3's body is pulled away: as gravity,
    // the model's own bodies or a hand could have moved them.
    struct SCase {
        const char* what;
        bool hand, boneJoints;
        float turned1, turned2;
    };
    // The turns are those of each bone under its parent. In the second case bone 1 stays although
    // its body turned too, since no hand touched that body, and bone 2 takes the whole 0.1. In the
    // third bone 1 takes 0.1 and leaves 0.1 - 0.1 = 0 for bone 2.
    const SCase cases[] = {
        {"nothing touches them", false, false, 0, 0},
        {"a hand touches bone 2's body", true, false, 0, 0.1f},
        // Linked to bone 1's body, which turned the same, bone 2 keeps its pose under it.
        {"the bone joints link bone 1's body to the touched one", true, true, 0.1f, 0},
    };
    for (const SCase& c : cases) {
        CPhysicsScene scene;
        ASSERT_TRUE(scene.Build({{.tail = {0, 1, 0}},
                                 {{0, 1, 0}, 0, {0, 1, 0}, Rotatable},
                                 {{0, 2, 0}, 1, {0, 1, 0}, Rotatable},
                                 {{3, 0, 0}, NoBone, {0, 1, 0}}},
                                {}));
        *scene.World().GetSettings()->GetEnableBoneJoint() = c.boneJoints ? 1 : 0;
        // Needed for the case without a hand, where TouchWithHand does not run and nothing else
        // would put the bodies on their bones before they are turned.
        scene.BodiesFromBones();
        CFakeHands hands;
        if (c.hand)
            TouchWithHand(scene, hands, 2);
        // Copies taken after the hand's frame, so the comparison covers only what BonesFromBodies
        // does with the turned bodies.
        const DocData::CBoneMatrix before[] = {scene.Pose(0), scene.Pose(1), scene.Pose(2), scene.Pose(3)};
        TurnBoneBodyAboutHead(scene, 1, 0.1f);
        TurnBoneBodyAboutHead(scene, 2, 0.1f);
        PullBoneBody(scene, 3, btTransform(btQuaternion::getIdentity(), btVector3(0.3f, 0, 0)));
        // Bullet keeps a joint's offsets from the last time they were calculated. The bodies were
        // moved by hand after the step, so without this the joints would still report the offsets
        // from before.
        for (uint32_t joint = 1; joint <= 2 && c.boneJoints; ++joint)
            scene.Physics().GetBoneJointSet().FindSpring(joint)->calculateTransforms();
        scene.BonesFromBodies();
        EXPECT_NEAR(TurnBetween(*before[1].GetPoseRotation(), *scene.Pose(1).GetPoseRotation()), c.turned1,
                    1e-3f)
            << c.what;
        EXPECT_NEAR(TurnBetween(*before[2].GetPoseRotation(), *scene.Pose(2).GetPoseRotation()), c.turned2,
                    1e-3f)
            << c.what;
        // The root's body was not moved, and bone 3's body was pulled but has no contact and no
        // joint to a touched one. Both bones must keep their translation byte for byte, with no
        // tolerance.
        for (const uint32_t untouched : {0u, 3u}) {
            EXPECT_EQ(std::memcmp(scene.Pose(untouched).GetPoseTranslation(),
                                  before[untouched].GetPoseTranslation(), sizeof(Platform::Float3)),
                      0)
                << c.what << ", bone " << untouched;
            EXPECT_EQ(
                TurnBetween(*before[untouched].GetPoseRotation(), *scene.Pose(untouched).GetPoseRotation()),
                0.0f)
                << c.what << ", bone " << untouched;
        }
    }
}

// A displaced root bone whose body sits at rest, a hand beside it and a motion that holds the bone
// at another pose.
class RecoveryTest : public ::testing::Test {
protected:
    // Bone 1 is a second root 5 units along X, far from the hand that Recover puts near bone 0. A
    // failed ASSERT in here makes GoogleTest skip the test's body.
    void SetUp() override {
        ASSERT_TRUE(m_scene.Build({{.tail = {0, 1, 0}}, {{5, 0, 0}, NoBone, {0, 1, 0}}}, {}));
        CStatus status;
        ASSERT_TRUE(m_scene.World().CreateHandBodies(m_hands, &status));
        AddTrack(0, {0, 0, 2}, Platform::QuaternionRotationRollPitchYaw(0.6f, 0, 0));
    }
    // Gives the bone a track with a single key, so the motion has just one pose to offer for it.
    void AddTrack(uint32_t bone, Platform::Float3 position, Vector rotation) {
        DocData::CDocMotionsBone track;
        track.GetBoneIndex() = bone;
        DocData::CVMDMotionBone key;
        SetFloats(key.GetPosition(), position);
        Platform::StoreFloat4(reinterpret_cast<Platform::Float4*>(key.GetRotation()), rotation);
        CStatus status;
        ASSERT_TRUE(track.GetBoneKeys().Add(key, nullptr, &status));
        ASSERT_TRUE(m_scene.Model().GetMotions().GetBoneTracks().Add(track, nullptr, &status));
    }
    // One frame of recovery with the bone displaced to (1, 0, 0), turned 0.8 about Z.
    void Recover(uint32_t mode, float grab, float handDistance) {
        *m_scene.World().GetSettings()->GetBoneRestoreMode() = mode;
        *m_scene.Physics().GetBoneBodySet().GetParams().GetAt(0) = CRigidBodyParam();
        *m_scene.Pose(0).GetPoseTranslation() = {1, 0, 0};
        *m_scene.Pose(0).GetPoseRotation() = m_displaced;
        // The body parameters and the pose of bone 0 were overwritten above, so calls of Recover
        // do not build on one another. The matrices must follow the new pose before distances to
        // the bone mean anything.
        m_scene.UpdatePose();
        m_hands.valid[0] = 1;
        m_hands.grab[0] = grab;
        // Measured from the displaced head at x = 1 and not from the rest position: a distance of
        // 0.5 puts the hand at x = 1.5.
        m_hands.origin[0] = 1 + handDistance;
        m_hands.height = 0;
        m_scene.World().UpdateHandBodies(m_hands);
        // No step runs before this, so there is no contact and any change of the pose comes from
        // the recovery alone.
        m_scene.BonesFromBodies();
    }

    CPhysicsScene m_scene;
    CFakeHands m_hands;
    // The third angle is the one about Z. The tests use this same value as the start of the
    // rotations they expect.
    const Vector m_displaced = Platform::QuaternionRotationRollPitchYaw(0, 0, 0.8f);
};

// Each case is one frame from the same displaced pose. Modes 1 and 2 aim at the motion and at the
// initial pose; mode 3 aims at the motion for a grab of 2.5 and at the initial pose for 3.5; mode
// 0 does nothing however strong the grab.
TEST_F(RecoveryTest, NearBonesMoveAQuarterOfTheWayAndTurnFifteenPercentTowardTheTarget) {
    // Without a recovery the bone keeps its pose: no hand touches its body.
    enum ETarget { Motion, Initial, Unchanged };
    struct SCase {
        uint32_t mode;
        float grab, handDistance;
        ETarget target;
        uint32_t restoring, toInitial;
    };
    // The distances 1.49 and 1.51 close in on a reach of 1.5. Beyond it the world still reports
    // that it is restoring, and only this bone is left alone. A grab of 1.0 is too weak to start a
    // recovery at all.
    const SCase cases[] = {
        {1, 2.5f, 0.5f, Motion, 1, 0},    {2, 2.5f, 0.5f, Initial, 1, 1},   {3, 2.5f, 0.5f, Motion, 1, 0},
        {3, 3.5f, 0.5f, Initial, 1, 1},   {1, 2.5f, 1.49f, Motion, 1, 0},   {1, 2.5f, 1.51f, Unchanged, 1, 0},
        {0, 3.5f, 0.5f, Unchanged, 0, 0}, {1, 1.0f, 0.5f, Unchanged, 0, 0},
    };
    // Must equal the pose that SetUp gives the track of bone 0.
    const Platform::Float3 motionPosition = {0, 0, 2};
    const Vector motionRotation = Platform::QuaternionRotationRollPitchYaw(0.6f, 0, 0);
    for (const SCase& c : cases) {
        Recover(c.mode, c.grab, c.handDistance);
        const std::string what = "mode " + std::to_string(c.mode) + " grab " + std::to_string(c.grab) +
                                 " hand " + std::to_string(c.handDistance);
        EXPECT_EQ(*m_scene.World().GetRestoringBones(), c.restoring) << what;
        EXPECT_EQ(*m_scene.World().GetRestoringToInitialPose(), c.toInitial) << what;
        const Vector t = Platform::LoadFloat3(m_scene.Pose(0).GetPoseTranslation());
        const Vector q = *m_scene.Pose(0).GetPoseRotation();
        // The displaced pose itself, which is what the Unchanged cases expect.
        Vector expectedT = Platform::VectorSet(1, 0, 0, 0), expectedQ = m_displaced;
        if (c.target == Motion) {
            const Vector goal = Platform::LoadFloat3(&motionPosition);
            // A quarter of the way leaves three quarters of the distance: (1, 0, 0) - (0, 0, 2) =
            // (1, 0, -2), times 0.75 is (0.75, 0, -1.5), and with the goal added (0.75, 0, 0.5).
            expectedT = Platform::VectorAdd(
                goal, Platform::VectorScale(Platform::VectorSubtract(expectedT, goal), 0.75f));
            // The slerp starts at the goal, so 0.85 means that 85 percent of the turn remains.
            expectedQ = Platform::QuaternionSlerp(motionRotation, m_displaced, 0.85f);
        } else if (c.target == Initial) {
            // The initial pose has no translation and no rotation, so scaling is enough: x goes
            // from 1 to 0.75 and the turn from 0.8 to 0.68.
            expectedT = Platform::VectorScale(expectedT, 0.75f);
            expectedQ = Platform::QuaternionSlerp(Platform::QuaternionIdentity(), m_displaced, 0.85f);
        }
        EXPECT_LT(Platform::Vector3Length(Platform::VectorSubtract(t, expectedT)), 1e-4f) << what;
        EXPECT_LT(TurnBetween(q, expectedQ), 1e-3f) << what;
    }
}

// The motion has keys, yet none for the displaced bone, once with another bone's track present and
// once with no bone track at all. Both times the bone must head for the identity.
TEST_F(RecoveryTest, ABoneWithoutATrackOfItsOwnRecoversToTheIdentityWithoutTracing) {
    // Bone 1's track is the first; bone 0 has none. A visibility key alone makes a motion too.
    CTempFolder folder;
    CStatus logStatus;
    ASSERT_TRUE(VSKCommon::CRelTrace::GetInstance().Open(ToCString(folder.Path() / "trace.log"), &logStatus));
    // Drops the track that SetUp made for bone 0.
    m_scene.Model().GetMotions().GetBoneTracks().Clear();
    AddTrack(1, {0, 0, 9}, Platform::QuaternionRotationRollPitchYaw(1.0f, 0, 0));
    DocData::CVMDMotionModel visible;
    visible.GetVisible() = 1;
    CStatus status;
    for (const bool onlyVisibility : {false, true}) {
        if (onlyVisibility) {
            m_scene.Model().GetMotions().GetBoneTracks().Clear();
            ASSERT_TRUE(
                m_scene.Model().GetMotions().GetModelTrack().GetKeys().Add(visible, nullptr, &status));
        }
        // Makes sure that the model counts as having a motion in both rounds; otherwise the round
        // would not test a missing track.
        ASSERT_TRUE(m_scene.Model().GetMotions().HasKeyFrames());
        Recover(1, 2.5f, 0.5f);
        const Platform::Float3& t = *m_scene.Pose(0).GetPoseTranslation();
        EXPECT_NEAR(t.x, 0.75f, 1e-5f) << onlyVisibility;
        // Had bone 1's track been taken by mistake, a quarter of its 9 would show here as z =
        // 2.25.
        EXPECT_NEAR(t.z, 0.0f, 1e-5f) << onlyVisibility;
        EXPECT_LT(TurnBetween(*m_scene.Pose(0).GetPoseRotation(),
                              Platform::QuaternionSlerp(Platform::QuaternionIdentity(), m_displaced, 0.85f)),
                  1e-3f);
    }
    // A missing track is the normal case while a hand grabs: every frame would trace it otherwise.
    EXPECT_EQ(ReadFileBytes(folder.Path() / "trace.log"), "");
}

// The body is pulled far beyond both limits, so the results are the limits themselves: a shift of
// 0.5 and a turn of π/32 in one call. Mode 2 passes on only the turn, and a bone held by IK takes
// neither.
TEST(BonesFromBodiesTest, SimulatedBodiesMoveTheirBonesWithinTheirLimits) {
    struct SCase {
        uint8_t mode;
        bool heldByIK;
        float expectedShift, expectedTurn;
    };
    const float step = 0.09817477f; // π/32
    for (const SCase& c : {SCase{1, false, 0.5f, step}, SCase{2, false, 0, step}, SCase{1, true, 0, 0}}) {
        CPhysicsScene scene;
        ASSERT_TRUE(scene.Build({{.tail = {0, 1, 0}}, {{0, 1, 0}, 0, {0, 1, 0}}},
                                {{.bone = 1, .position = {0, 1.5f, 0}, .mode = c.mode}}));
        // Only the PMX bodies move bones here.
        *scene.World().GetSettings()->GetUpdateBoneByBoneRigidBody() = 0;
        // An IK rotation other than the identity is what marks the bone as held.
        if (c.heldByIK)
            *scene.Pose(1).GetIKRotation() = Platform::QuaternionRotationRollPitchYaw(0.1f, 0, 0);
        btDefaultMotionState& motion = scene.PMXMotion(0);
        // The turn is about the world origin, so it shifts the body in Y and Z besides the 2 along
        // X. The check below therefore compares the length of the bone's shift and not its x.
        const btTransform pulled = btTransform(btQuaternion(btVector3(1, 0, 0), 0.5f), btVector3(2, 0, 0)) *
                                   motion.m_startWorldTrans;
        MoveBodyTo(scene.PMXBody(0), motion, pulled);
        scene.BonesFromBodies();
        const std::string what = "mode " + std::to_string(c.mode) + (c.heldByIK ? " held by IK" : "");
        EXPECT_NEAR(Platform::Vector3Length(Platform::LoadFloat3(scene.Pose(1).GetPoseTranslation())),
                    c.expectedShift, 1e-4f)
            << what;
        EXPECT_NEAR(RotationAngle(*scene.Pose(1).GetPoseRotation()), c.expectedTurn, 1e-4f) << what;
    }
}

} // namespace
} // namespace PhysicsUtil

namespace PhysicsUtil {
namespace {

// A round trip without hands or steps. Turned parents, a turned and shifted placement and
// inherited parts on bone 2 are all in play, so an error in any conversion would have something to
// show up in.
TEST(BonesFromBodiesTest, BodiesLeftOnTheirBonesGiveEveryBoneItsOwnPoseBack) {
    CPhysicsScene scene;
    ASSERT_TRUE(scene.Build(
        {{.tail = {0, 1, 0}}, {{0.5f, 1, 0.2f}, 0, {0, 1, 0}}, {{0.5f, 2, 0.2f}, 1, {1, 0, 0}}}, {}));
    scene.Model().GetPlacement() =
        Platform::MatrixMultiply(Platform::MatrixRotationY(0.7f), Platform::MatrixTranslation(3, 0, 1));
    *scene.Pose(0).GetPoseRotation() = Platform::QuaternionRotationRollPitchYaw(0.2f, 0.3f, 0.1f);
    *scene.Pose(0).GetPoseTranslation() = {0.1f, 0.2f, 0.3f};
    *scene.Pose(1).GetPoseRotation() = Platform::QuaternionRotationRollPitchYaw(-0.3f, 0.1f, 0.4f);
    *scene.Pose(1).GetPoseTranslation() = {0.02f, 0, 0.01f};
    *scene.Pose(2).GetPoseRotation() = Platform::QuaternionRotationRollPitchYaw(0.1f, -0.5f, 0.2f);
    *scene.Pose(2).GetInheritRotation() = Platform::QuaternionRotationRollPitchYaw(0, 0.3f, 0);
    *scene.Pose(2).GetInheritTranslation() = {0, 0.1f, 0};
    scene.UpdatePose();
    const DocData::CBoneMatrix before[] = {scene.Pose(0), scene.Pose(1), scene.Pose(2)};
    // Nothing runs between the two calls, so the bodies lie exactly where the bones put them.
    scene.BodiesFromBones();
    scene.BonesFromBodies();
    // Only the own poses are compared. If the inherited 0.1 in Y or the inherited turn of 0.3 were
    // counted into bone 2's own pose, it would miss these tolerances by far.
    for (uint32_t bone = 0; bone < 3; ++bone) {
        const Vector t = Platform::LoadFloat3(scene.Pose(bone).GetPoseTranslation());
        EXPECT_LT(Platform::Vector3Length(
                      Platform::VectorSubtract(t, Platform::LoadFloat3(before[bone].GetPoseTranslation()))),
                  1e-5f)
            << bone;
        EXPECT_LT(TurnBetween(*scene.Pose(bone).GetPoseRotation(), *before[bone].GetPoseRotation()), 1e-3f)
            << bone;
    }
}

// The two stretches lie on either side of 0.1. Above it bone 2 must stay too, although its own
// body has no joint and was touched by the hand: one stretched joint holds back the other bones as
// well.
TEST(BonesFromBodiesTest, StretchedBoneJointsKeepTheBonesFromTheirBodiesForAFrame) {
    // Bone 1 turns under the root and has a bone joint; bone 2 translates and has none.
    for (const float stretch : {0.05f, 0.11f}) {
        CPhysicsScene scene;
        ASSERT_TRUE(scene.Build(
            {{.tail = {0, 1, 0}}, {{0, 1, 0}, 0, {0, 1, 0}, Rotatable}, {{2, 0, 0}, 0, {0, 1, 0}}}, {}));
        *scene.World().GetSettings()->GetEnableBoneJoint() = 1;
        scene.BodiesFromBones();
        // One joint only, that of bone 1, so the stretch set below is the only one there is.
        ASSERT_EQ(scene.Physics().GetBoneJointsInWorld(), 1u);
        CFakeHands hands;
        TouchWithHand(scene, hands, 2);
        PullBoneBody(scene, 1, btTransform(btQuaternion::getIdentity(), btVector3(stretch, 0, 0)));
        // Brings the joint's offset up to date with the body just pulled; the step saw it before
        // the pull.
        scene.Physics().GetBoneJointSet().FindSpring(1)->calculateTransforms();
        // 0.08 is small enough to be followed in full, so the result is either all of it or
        // nothing.
        PullBoneBody(scene, 2, btTransform(btQuaternion::getIdentity(), btVector3(0.08f, 0, 0)));
        scene.BonesFromBodies();
        EXPECT_NEAR(scene.Pose(2).GetPoseTranslation()->x, stretch > 0.1f ? 0.0f : 0.08f, 1e-4f) << stretch;
    }
}

// The point lies 0.4 from the posed head of bone 0 and almost 3 from that of bone 1, so only the
// first is near.
TEST(BonesFromBodiesTest, ResettingBonesNearAPointClearsOnlyThoseBones) {
    CPhysicsScene scene;
    ASSERT_TRUE(scene.Build({{.tail = {0, 1, 0}}, {{0, 3, 0}, 0, {0, 1, 0}}}, {}));
    for (uint32_t bone = 0; bone < 2; ++bone) {
        *scene.Pose(bone).GetPoseRotation() = Platform::QuaternionRotationRollPitchYaw(0.2f, 0, 0);
        *scene.Pose(bone).GetPoseTranslation() = {0.1f, 0, 0};
        *scene.Pose(bone).GetInheritTranslation() = {0.1f, 0, 0};
    }
    scene.UpdatePose();
    scene.Physics().ResetBonesNearPoint(scene.Model().GetBones(), Platform::VectorSet(0.5f, 0, 0, 0));
    // A w of exactly 1 is the identity rotation. The inherited translation has to be cleared along
    // with the bone's own.
    EXPECT_EQ(Platform::VectorGetW(*scene.Pose(0).GetPoseRotation()), 1.0f);
    EXPECT_EQ(scene.Pose(0).GetPoseTranslation()->x, 0.0f);
    EXPECT_EQ(scene.Pose(0).GetInheritTranslation()->x, 0.0f);
    // Bone 1 keeps its turn of 0.2, whose w is cos(0.1), about 0.995.
    EXPECT_LT(Platform::VectorGetW(*scene.Pose(1).GetPoseRotation()), 1.0f);
    EXPECT_EQ(scene.Pose(1).GetInheritTranslation()->x, 0.1f);
}

} // namespace
} // namespace PhysicsUtil
