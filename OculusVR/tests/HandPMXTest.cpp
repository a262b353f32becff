// The PMX hands on the generated hand model: Touch mode on the simulated headset runtime (finger
// times, grab signal, physical hand boxes, a drawn frame), Leap mode on the simulated hand source (the
// mirrored right hand, the target model's fingers) and the moved hands object.
#include "Direct3DUtil/HandPMX.h"

#include "Direct3DUtil/Device3DWorld11.h"
#include "Direct3DUtil/Device3DWorldSteps.h"
#include "Direct3DUtil/SceneTarget.h"
#include "Doc/DocData.h"
#include "OculusVR/BasicVRService.h"
#include "OculusVR/tests/BarScene.h"
#include "Platform/TextCodec.h"
#include "Platform/VR/SimulatedRuntime.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace Direct3DUtil {
namespace {

using namespace Platform;
using DocData::CDocModel;
using DocData::CDocModelHandle;

// Found through the running executable's own link, so the folder is looked up beside the test
// binary whatever the working directory is. It needs a Linux style /proc, and read_symlink throws
// when the link cannot be read.
std::filesystem::path HandFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Hand";
}

// The generated hand model with its finger motion, as the command manager loads it.
CDocModel LoadHandModel() {
    CDocModel model;
    CStatus status;
    // The chain stops at the first step that fails, so the status printed belongs to that step. A
    // function that returns a value cannot use the ASSERT macros, so a failed load is reported and
    // the half loaded model is still returned.
    EXPECT_TRUE(
        model.GetModelFile().LoadFile(CString(Utf8ToUtf16((HandFolder() / "Hand.pmx").string())), &status) &&
        model.GetMotionFile().LoadFile(CString(Utf8ToUtf16((HandFolder() / "Hand.vmd").string())), &status) &&
        model.InitElements(&status))
        << std::hex << status.GetStatus();
    return model;
}

// Moves the model into the document and prepares it there. AttachElements and InitMotions run on
// the stored model reached through the handle, because the argument has been moved from by then.
CDocModelHandle Store(DocData::CDocData& data, CDocModel&& model) {
    CStatus status;
    CDocModelHandle handle;
    EXPECT_TRUE(data.AddModel(std::move(model), &handle, &status) &&
                data.AddModelHandle(handle, nullptr, &status));
    CDocModel& stored = *handle.Get(&status);
    stored.AttachElements();
    EXPECT_TRUE(stored.InitMotions(&status)) << std::hex << status.GetStatus();
    return handle;
}

// Matrices here act on row vectors, so the translation sits in the fourth row.
Float3 Position(const Matrix& m) {
    return {VectorGetX(m.r[3]), VectorGetY(m.r[3]), VectorGetZ(m.r[3])};
}

// Measures the distance over all four components. Positions must therefore carry the same w on
// both sides, and two quaternions must agree in sign as well: q and -q would be 2 apart.
void ExpectNear(Vector actual, Vector expected, float tolerance, const char* what) {
    const Vector gap = VectorSubtract(actual, expected);
    EXPECT_LT(std::sqrt(VectorGetX(gap) * VectorGetX(gap) + VectorGetY(gap) * VectorGetY(gap) +
                        VectorGetZ(gap) * VectorGetZ(gap) + VectorGetW(gap) * VectorGetW(gap)),
              tolerance)
        << what;
}

// The same rotation, whichever of its two quaternions.
void ExpectSameRotation(Vector a, Vector b, const char* what) {
    // Unit quaternions q and -q describe one rotation, so the sign of the dot product is dropped.
    // The dot is the cosine of half the angle between the rotations, so 0.9999 still accepts about
    // 1.6 degrees.
    const float dot = std::fabs(Vector4Dot(a, b));
    EXPECT_NEAR(dot, 1.0f, 1e-4f) << what;
}

// A comparison of bytes without tolerance: it holds for a matrix that was set to identity, while
// one computed to be nearly identity, or holding a negative zero, fails.
bool IsIdentity(const Matrix& m) {
    const Matrix identity = MatrixIdentity();
    return std::memcmp(&m, &identity, sizeof(Matrix)) == 0;
}

// Two hand models, the simulated headset with its session open, and the pass of a view whose camera
// stands at the origin.
class HandsPMXTest : public ::testing::Test {
protected:
    // The runtime is installed before vr.Create so that the session opens on the simulated
    // headset. The parameters keep pointers to fixture members, and a test takes the view or the
    // session away by setting a null pointer.
    void SetUp() override {
        VR::SetRuntime(&runtime);
        CStatus status;
        ASSERT_TRUE(target.Create(128, 128, &status)) << std::hex << status.GetStatus();
        LUID luid{};
        ASSERT_TRUE(vr.Create(&luid));
        // The file is loaded twice because each hand is posed on its own. Both models have the
        // same bones and tracks, and both are shaped as a left hand.
        left = Store(handModels, LoadHandModel());
        right = Store(handModels, LoadHandModel());
        params.SetState(&state);
        params.SetDevice(&target.GetDevice());
        params.SetVR(&vr);
        params.SetRenderParam(&view);
    }
    void TearDown() override {
        // The session is closed while its runtime is still installed. The global pointer is then
        // cleared, since the runtime is a member that goes away with the fixture.
        vr.GetBasicVR().Destroy();
        VR::SetRuntime(nullptr);
    }

    // Builds the hands on the fixture's two models and session. The caller owns the result and
    // must drop it before the fixture ends, because it works with the fixture's device and models.
    std::unique_ptr<CHandsPMX> MakeHands() {
        auto hands = std::make_unique<CHandsPMX>(&target.GetDevice(), left, right, &vr);
        CStatus status;
        EXPECT_TRUE(hands->CreateDeviceObjects(&target.GetDevice(), nullptr, &status))
            << std::hex << status.GetStatus();
        return hands;
    }

    // Drops the status; a test that checks the reason for a failure calls CHandsPMX::Update
    // itself.
    BOOL Update(CHandsPMX& hands) {
        CStatus status;
        return hands.Update(&params, &status);
    }

    // The handle finds its own document, so this serves the hand models and the Leap tests' target
    // models alike. The reference points at the stored model, which is how a test sees the pose an
    // update has just written.
    CDocModel& Model(CDocModelHandle handle) {
        CStatus status;
        return *handle.Get(&status);
    }

    // Replaces the whole input state: touches set before are gone and the other hand's trigger and
    // grip return to zero. The hand is an array index, 0 for left and 1 for right.
    void SetInput(uint32_t touches, uint32_t hand, float trigger, float grip) {
        VR::ovrInputState input{};
        input.Touches = touches;
        input.IndexTriggerNoDeadzone[hand] = trigger;
        input.HandTriggerNoDeadzone[hand] = grip;
        runtime.SetInputState(input);
    }

    // Members are destroyed in reverse order, so the runtime, declared first, outlives the service
    // and everything else that may use it.
    VR::CSimulatedRuntime runtime;
    CSceneTarget target;
    OculusVRUtil::CBasicVRService vr;
    DocData::CDocData handModels;
    CDocModelHandle left, right;
    CDevice3DManagerState state;
    CDevice3DRenderParam11 view;
    CDevice3DManagerParam11 params;
};

// Sets the controls, updates the hands and compares every finger bone with a second copy of the
// model, posed straight from the motion track at the expected time.
TEST_F(HandsPMXTest, TouchControlsHoldTheFingersAtTheHandMotionsTimes) {
    // The times are hundredths of a frame, so 500 is frame 5. The ring of other fingers follows
    // the grip alone: 0.5 gives 500 and 0.2 gives 200. A touching thumb starts at 500 and rises
    // with the grip: 0.2 gives 600 and 1 gives 1000. The index finger stays at 0 while it does not
    // touch, even with the trigger at 0.7, and starts at 200 once it does.
    struct SCase {
        const char* name;
        uint32_t hand, touches;
        float trigger, grip;
        uint32_t thumb, index, others; // hundredths of a frame of Hand.vmd
    } cases[] = {
        {"left thumb resting, grip released", 0, 0x800, 0, 0, 500, 0, 0},
        {"left thumb resting, grip pressed", 0, 0x800, 0, 1, 1000, 0, 1000},
        {"left index touching, trigger and grip released", 0, 0x1000, 0, 0, 0, 200, 0},
        {"left index touching, both pressed", 0, 0x1000, 1, 1, 0, 1000, 1000},
        {"half grip, nothing touched", 1, 0, 0.7f, 0.5f, 0, 0, 500},
        {"right thumb and index touching", 1, 0x8 | 0x10, 0.5f, 0.2f, 600, 450, 200},
    };
    std::unique_ptr<CHandsPMX> hands = MakeHands();
    // Prepared like a stored hand model but kept out of the document, so the expected rotations do
    // not pass through CHandsPMX.
    CDocModel reference = LoadHandModel();
    reference.AttachElements();
    CStatus status;
    ASSERT_TRUE(reference.InitMotions(&status));
    // The left hand's map serves for the right hand and for the reference too, because all three
    // models come from the same files and number their bones and tracks alike.
    const CHandsPMX::CModelMapInfo& map = hands->GetHandMap(0);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetInput(c.touches, c.hand, c.trigger, c.grip);
        ASSERT_EQ(Update(*hands), 1);
        const CDocModel& posed = Model(c.hand == 0 ? left : right);
        for (uint32_t bone = 2; bone < HandBoneCount; ++bone) {
            // Slots 2 to 4 are the thumb, 5 to 7 the index finger, and 8 upwards the remaining
            // fingers. Slots 0 and 1 are left out, as they belong to no finger. Slot 6, for
            // example, is checked at the index time.
            const uint32_t time = bone < 5 ? c.thumb : bone < 8 ? c.index : c.others;
            const uint32_t index = map.GetBoneIndices()[bone];
            // Checked before use: NoHandBone marks a slot without a track and must not reach
            // ApplyBoneTrack.
            ASSERT_NE(map.GetTrackIndices()[bone], NoHandBone) << bone;
            reference.ApplyBoneTrack(map.GetTrackIndices()[bone], time);
            const Vector expected = *reference.GetBones().GetBoneMatrices().GetAt(index)->GetPoseRotation();
            const Vector actual = *posed.GetBones().GetBoneMatrices().GetAt(index)->GetPoseRotation();
            // A comparison that minds the sign is fine here, since both sides evaluate the same
            // track at the same time.
            ExpectNear(actual, expected, 1e-6f, ("bone " + std::to_string(bone)).c_str());
            // Past frame 0 the finger is bent, so the comparison sees the time.
            EXPECT_EQ(std::fabs(VectorGetW(actual)) < 0.99999f, time > 0) << bone;
        }
    }
}

// Follows a grab level from the hands object through its grab angle to the physics world's
// grabbing and gripping signals.
TEST_F(HandsPMXTest, GrabLevelsPassThePhysicsThresholdsWhileAControllerIsConnected) {
    std::unique_ptr<CHandsPMX> hands = MakeHands();
    CStatus status;
    PhysicsUtil::CBulletWorld physics;
    // The bodies must exist before the loop, which only updates them.
    ASSERT_TRUE(physics.Create(&status) && physics.CreateHandBodies(CPhysicsHandsView(*hands), &status));
    // An angle of 3.0 grabs without gripping and Pi does both, so the gripping threshold lies
    // between them. With one controller both hands still report the angle, yet only the left
    // counts as valid. With no controller, level 2 gives angle 0 and no signal.
    struct SCase {
        uint32_t connected, level;
        float angle;
        uint32_t valid[2], grabbing, gripping;
    } cases[] = {
        {0x3, 0, 0.0f, {1, 1}, 0, 0}, {0x3, 1, 3.0f, {1, 1}, 1, 0}, {0x3, 2, Pi, {1, 1}, 1, 1},
        {0x1, 1, 3.0f, {1, 0}, 1, 0}, {0x0, 2, 0.0f, {0, 0}, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "connected " << c.connected << " level " << c.level);
        // The rows share one hands object. By the time a controller is disconnected its hand has
        // already been placed, so the last two rows also show that an earlier placement does not
        // keep a hand valid.
        runtime.SetConnectedControllerTypes(c.connected);
        hands->GetTouchGrabLevel() = c.level;
        ASSERT_EQ(Update(*hands), 1);
        for (uint32_t hand = 0; hand < 2; ++hand) {
            EXPECT_EQ(hands->IsHandValid(hand), c.valid[hand]);
            EXPECT_FLOAT_EQ(hands->GetGrabAngle(hand), c.angle);
        }
        physics.UpdateHandBodies(CPhysicsHandsView(*hands));
        EXPECT_EQ(*physics.GetHandGrabbing(), c.grabbing);
        EXPECT_EQ(*physics.GetHandGripping(), c.gripping);
        // Stays zero in every row: a disconnected controller is not reported as a missing hand
        // model.
        EXPECT_EQ(*physics.GetHandModelMissing(), 0u);
    }
}

TEST_F(HandsPMXTest, PalmBoxSpansTheWristToTheFirstMiddleFingerBoneOnThePlacedHand) {
    std::unique_ptr<CHandsPMX> hands = MakeHands();
    // The quaternion is a turn of 45 degrees about the y axis (sine and cosine of 22.5 degrees).
    // With the offset added, a box left in model space or only moved would miss the expected
    // place.
    runtime.SetHandPose(VR::ovrHand_Left, {{0, 0.3826834f, 0, 0.9238795f}, {0.2f, 0.1f, -0.4f}});
    SetInput(0, 0, 0, 0);
    ASSERT_EQ(Update(*hands), 1);
    const CDocModel& model = Model(left);
    const auto& bones = hands->GetHandMap(0).GetBoneIndices();
    // Carries rest positions of the model to where the drawn hand stands, so the expected boxes
    // come from the mesh's own placement.
    const Matrix world = LoadFloat4x4(&hands->GetMesh(0).GetWorldMatrix());
    // Box 0 runs from the rest position of slot 0 to that of slot 8, not to its own bone's tail.
    // Box 1 runs from its bone's head to its tail, the ordinary case to compare with.
    struct SCase {
        int32_t bone;
        Vector head, tail;
    } cases[] = {
        {0, RestPosition(model, bones[0]), RestPosition(model, bones[8])},
        {1, RestPosition(model, bones[1]), TailPosition(model, bones[1])},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.bone);
        Matrix box;
        hands->GetBoneMatrix(&box, 0, c.bone);
        const Vector head = Vector3TransformCoord(c.head, world), tail = Vector3TransformCoord(c.tail, world);
        // The box is centred halfway between head and tail. Both sides are given w = 1 so that
        // only the position counts in the distance.
        ExpectNear(VectorSet(Position(box).x, Position(box).y, Position(box).z, 1),
                   VectorScale(VectorAdd(head, tail), 0.5f), 1e-4f, "centre");
        // The box's negative z axis points from head to tail. A dot product of 1 with the unit
        // direction fixes the direction as well as the line, so a box turned back to front gives
        // -1 and fails.
        EXPECT_NEAR(Vector3Dot(VectorNegate(box.r[2]), Vector3Normalize(VectorSubtract(tail, head))), 1.0f,
                    1e-4f);
    }

    // Without hand models the Touch mode has no boxes to place.
    CHandsPMX plain(&target.GetDevice(), CDocModelHandle(), CDocModelHandle(), &vr);
    ASSERT_EQ(plain.UsePlainHands(), 1);
    for (int32_t bone = 0; bone < 17; ++bone) {
        Matrix box;
        EXPECT_TRUE(IsIdentity(*plain.GetBoneMatrix(&box, 0, bone))) << bone;
    }
    CStatus status;
    // Without hand models there is no mesh to build, and the call reports StatusNoData rather than
    // succeeding with nothing.
    EXPECT_EQ(plain.CreateDeviceObjects(&target.GetDevice(), nullptr, &status), 0);
    EXPECT_EQ(status.GetStatus(), StatusNoData);
}

// The move carries over the Touch session and the bone maps but starts the poses and the grab
// level afresh, so the new object needs an update before its hands stand anywhere.
TEST_F(HandsPMXTest, AMovedHandsObjectStartsWithIdentityPosesAndNoGrabLevel) {
    std::unique_ptr<CHandsPMX> hands = MakeHands();
    runtime.SetHandPose(VR::ovrHand_Left, {{0, 0, 0, 1}, {0.1f, 0.2f, 0.3f}});
    ASSERT_EQ(Update(*hands), 1);
    hands->GetTouchGrabLevel() = 2;
    // Makes sure there is a pose to lose; otherwise the identity checks after the move would prove
    // nothing.
    ASSERT_FALSE(IsIdentity(hands->GetLeftHandPose()));

    CHandsPMX moved(std::move(*hands));
    EXPECT_TRUE(IsIdentity(moved.GetLeftHandPose()));
    EXPECT_TRUE(IsIdentity(moved.GetRightHandPose()));
    EXPECT_EQ(moved.GetTouchGrabLevel(), 0u);
    EXPECT_EQ(moved.GetTouch(), vr.GetTouch());
    EXPECT_EQ(moved.UsePlainHands(), 0);
    // Reads the source after the move, so this holds only while moving leaves the source's map
    // readable with the same index in it.
    EXPECT_EQ(moved.GetHandMap(1).GetBoneIndices()[16], hands->GetHandMap(1).GetBoneIndices()[16]);
}

// Until a frame with a view has put a hand model where its controller is, the model stands at the world
// origin, where the scene's models stand: the hand is not there, and its bodies stay out of the physics
// world. Once placed it stays where it was last put when a frame has no view.
TEST_F(HandsPMXTest, ATouchHandIsThereOnlyOnceItsControllerPlacedIt) {
    // The first three rows run on this one object and depend on their order: not yet placed,
    // placed, then a frame without a view.
    std::unique_ptr<CHandsPMX> hands = MakeHands();
    CHandsPMX plain(&target.GetDevice(), CDocModelHandle(), CDocModelHandle(), &vr);
    CStatus status;
    PhysicsUtil::CBulletWorld physics;
    ASSERT_TRUE(physics.Create(&status) && physics.CreateHandBodies(CPhysicsHandsView(*hands), &status));
    struct SCase {
        const char* name;
        CHandsPMX* hands;
        bool withView;
        bool there;
    } cases[] = {
        {"no view yet", hands.get(), false, false},
        {"placed", hands.get(), true, true},
        {"no view after", hands.get(), false, true},
        {"without hand models", &plain, true, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        params.SetRenderParam(c.withView ? &view : nullptr);
        // The result is ignored on purpose, because a Touch update without a view returns 0 and
        // those rows look at what is left afterwards.
        Update(*c.hands);
        EXPECT_EQ(c.hands->IsHandValid(0) && c.hands->IsHandValid(1), c.there);
        // The last row passes the plain hands to bodies that the row before left in the world, so
        // it also checks that they are taken out again.
        physics.UpdateHandBodies(CPhysicsHandsView(*c.hands));
        EXPECT_EQ(physics.HasHandBodiesInWorld(), c.there);
    }
}

// Each pass takes away exactly one requirement: first the view is missing while the session is
// there, then the session while the view is there. Either one alone must stop the update with
// StatusWrongState.
TEST_F(HandsPMXTest, TouchModeWithoutACreatedSessionOrAViewPosesNothing) {
    std::unique_ptr<CHandsPMX> hands = MakeHands();
    for (const bool withView : {false, true}) {
        params.SetRenderParam(withView ? &view : nullptr);
        params.SetVR(withView ? nullptr : &vr);
        CStatus status;
        EXPECT_EQ(hands->Update(&params, &status), 0);
        EXPECT_EQ(status.GetStatus(), StatusWrongState);
    }
}

// Leap mode: the simulated hand source shows both hands, fingers bent.
class LeapHandsTest : public HandsPMXTest {
protected:
    // The base class sets up the session and the view first, and both are then taken out of the
    // parameters, so a successful update here can only rest on the hand source.
    void SetUp() override {
        HandsPMXTest::SetUp();
        m_previous = Hands::SetSource(&source);
        source.SetHands({Hands::MakeSimulatedHand(true, {-100, 150, -50}, 1.2f),
                         Hands::MakeSimulatedHand(false, {100, 150, -50}, 1.2f)});
        params.SetVR(nullptr);
        params.SetRenderParam(nullptr);
    }
    void TearDown() override {
        // The earlier source goes back before the fixture is torn down, since the simulated one is
        // a member and the global pointer must not outlive it.
        Hands::SetSource(m_previous);
        HandsPMXTest::TearDown();
    }

    // A scene model holding the hand model's bones turned and moved, renamed to the right hand's
    // names and mirrored when asked, with its bone markers' data.
    CDocModelHandle AddTarget(bool rightHand) {
        CDocModel model = LoadHandModel();
        // One rigid turn and shift for all bones. The fingers keep their relation to the hand
        // while the model's axes differ from the hand model's, so copying rotations unchanged
        // would give a wrong pose.
        const Matrix turn =
            MatrixMultiply(MatrixRotationQuaternion(QuaternionRotationRollPitchYaw(0.3f, 0.8f, -0.2f)),
                           MatrixTranslation(2, 5, -1));
        auto& bones = model.GetModelFile().GetBones();
        for (uint32_t i = 0; i < bones.GetCount(); ++i) {
            auto& bone = *bones.GetAt(i);
            float* p = bone.GetPosition();
            float* t = bone.GetTailOffset();
            const float mirror = rightHand ? -1.0f : 1.0f;
            // The mirror negates x in the model's own axes, before the turn; negating it
            // afterwards would mirror across a different plane.
            Vector position = Vector3TransformCoord(VectorSet(mirror * p[0], p[1], p[2], 1), turn);
            // A tail is an offset from its bone, so it is turned but not shifted. Moving it by (2,
            // 5, -1) as well would lengthen and bend every bone.
            Vector tail = Vector3TransformNormal(VectorSet(mirror * t[0], t[1], t[2], 0), turn);
            StoreFloat3(reinterpret_cast<Float3*>(p), position);
            StoreFloat3(reinterpret_cast<Float3*>(t), tail);
            if (rightHand) {
                std::u16string name(bone.GetName().GetText());
                // Only the first character names the side, so replacing it is enough and the rest
                // of the bone name stays.
                name[0] = u'右';
                bone.GetName().SetText(name.c_str());
            }
        }
        CStatus status;
        // LoadHandModel has already built the elements from the unedited bones, so they are built
        // again from the moved and renamed ones.
        EXPECT_TRUE(model.InitElements(&status));
        CDocModelHandle handle;
        EXPECT_TRUE(targets.AddModel(std::move(model), &handle, &status));
        handle.Get(&status)->AttachElements();
        EXPECT_TRUE(SizeBoneMarkerData(*handle.Get(&status), &status));
        return handle;
    }

    Hands::CSimulatedHandSource source;
    Hands::IHandSource* m_previous = nullptr;
    DocData::CDocData targets;
};

// Checks the placed mesh against the boxes of the tracked hand: palm on palm, fingers pointing the
// same way, and no reflection in the world matrix. A determinant of 1 rules out a mirror, which
// would give -1, and a change of volume.
TEST_F(LeapHandsTest, EachHandModelStandsUnmirroredWithItsPalmOnTheTrackedPalm) {
    std::unique_ptr<CHandsPMX> hands = MakeHands();
    ASSERT_EQ(Update(*hands), 1);
    for (uint32_t hand = 0; hand < 2; ++hand) {
        SCOPED_TRACE(hand);
        ASSERT_EQ(hands->IsHandValid(hand), 1u);
        const Matrix world = LoadFloat4x4(&hands->GetMesh(hand).GetWorldMatrix());
        // The right hand model is a left hand: only its mirrored palm keeps it from being inside out.
        EXPECT_NEAR(MatrixDeterminant(world), 1.0f, 1e-4f);
        const CDocModel& model = Model(hand == 0 ? left : right);
        const auto& bones = hands->GetHandMap(hand).GetBoneIndices();
        const Vector wrist = RestPosition(model, bones[0]), middle = RestPosition(model, bones[8]);
        // The palm centre is taken three quarters of the way from the wrist to the first middle
        // finger bone: with the wrist at 0 and that bone at 4 it lies at 3.
        const Vector palmCentre = VectorAdd(wrist, VectorScale(VectorSubtract(middle, wrist), 0.75f));
        Matrix palm;
        // The qualified call asks the base class for the tracked hand's own box; CHandsPMX's
        // version answers from the hand model, which is the thing being tested.
        hands->CHands::GetBoneMatrix(&palm, int32_t(hand), 0);
        const Float3 tracked = Position(palm);
        ExpectNear(Vector3TransformCoord(palmCentre, world), VectorSet(tracked.x, tracked.y, tracked.z, 1),
                   1e-4f, "palm centre");
        // Its fingers point where the tracked fingers point: away from the wrist.
        const Vector toFingers =
            VectorSubtract(Vector3TransformCoord(middle, world), Vector3TransformCoord(wrist, world));
        Matrix tip;
        hands->CHands::GetBoneMatrix(&tip, int32_t(hand), 8);
        const Float3 root = Position(tip);
        // Only the sign matters: a positive dot product means less than 90 degrees between the
        // directions, which is enough to catch a hand placed back to front.
        EXPECT_GT(Vector3Dot(toFingers, VectorSubtract(VectorSet(root.x, root.y, root.z, 1),
                                                       VectorSet(tracked.x, tracked.y, tracked.z, 1))),
                  0.0f);
    }
}

// The raw quaternions of the two models differ because their axes differ. Each is therefore
// expressed in its own hand frame first, and there the two must be the same turn.
TEST_F(LeapHandsTest, BentFingersTurnHandAndTargetBonesByTheSameLocalRotation) {
    for (const uint32_t hand : {0u, 1u}) {
        SCOPED_TRACE(hand);
        std::unique_ptr<CHandsPMX> hands = MakeHands();
        const CDocModelHandle targetHandle = AddTarget(hand == 1);
        CStatus status;
        ASSERT_EQ(hands->SetTargetModel(targetHandle, &status), 1);
        ASSERT_EQ(Update(*hands), 1);
        const CDocModel& model = Model(hand == 0 ? left : right);
        // Hides the fixture's render target of the same name for the rest of the loop body.
        const CDocModel& target = Model(targetHandle);
        const CHandsPMX::CModelMapInfo& handMap = hands->GetHandMap(hand);
        const CHandsPMX::CModelMapInfo& targetMap = hands->GetTargetMap(hand);
        // The turn each model's hand frame sees.
        const auto inOwnFrame = [](const Matrix& frame, Vector q) {
            // Drops the frame's translation and keeps its rotation. Conjugating q with it leaves
            // the angle as it was and carries the axis from the model's axes to the hand's.
            Matrix turn = frame;
            turn.r[3] = VectorSet(0, 0, 0, 1);
            return QuaternionRotationMatrix(
                MatrixMultiply(MatrixMultiply(MatrixInverse(turn), MatrixRotationQuaternion(q)), turn));
        };
        for (uint32_t bone = 2; bone < HandBoneCount; ++bone) {
            const uint32_t own = handMap.GetBoneIndices()[bone], other = targetMap.GetBoneIndices()[bone];
            // A target bone that was not found must stop the test here, before its index is used
            // to fetch a matrix.
            ASSERT_LT(other, target.GetBones().GetBoneCount()) << bone;
            const Vector q = *model.GetBones().GetBoneMatrices().GetAt(own)->GetPoseRotation();
            const Vector qt = *target.GetBones().GetBoneMatrices().GetAt(other)->GetPoseRotation();
            // Two unbent fingers would agree trivially, so the hand's finger must be turned by
            // more than about 1.6 degrees.
            EXPECT_LT(std::fabs(VectorGetW(q)), 0.9999f) << "bent: bone " << bone;
            ExpectSameRotation(inOwnFrame(handMap.GetHandFrame(), q),
                               inOwnFrame(targetMap.GetHandFrame(), qt),
                               ("bone " + std::to_string(bone)).c_str());
        }
    }
}

// A valid target is set first, so the failing call must also drop it: the update that follows
// bends the hand models but leaves the former target at rest.
TEST_F(LeapHandsTest, AnEmptyTargetFailsAndLeavesEveryTargetFingerAlone) {
    std::unique_ptr<CHandsPMX> hands = MakeHands();
    const CDocModelHandle targetHandle = AddTarget(true);
    CStatus status;
    ASSERT_EQ(hands->SetTargetModel(targetHandle, &status), 1);
    EXPECT_EQ(hands->SetTargetModel(CDocModelHandle(), &status), 0);
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    ASSERT_EQ(Update(*hands), 1);
    const CDocModel& target = Model(targetHandle);
    // A w of exactly 1 is the identity rotation, so no tolerance is needed for bones nobody has
    // touched.
    for (uint32_t i = 0; i < target.GetBones().GetBoneCount(); ++i)
        EXPECT_EQ(VectorGetW(*target.GetBones().GetBoneMatrices().GetAt(i)->GetPoseRotation()), 1.0f) << i;
    // The hand models are still posed.
    const CDocModel& model = Model(right);
    EXPECT_LT(std::fabs(VectorGetW(*model.GetBones()
                                        .GetBoneMatrices()
                                        .GetAt(hands->GetHandMap(1).GetBoneIndices()[9])
                                        ->GetPoseRotation())),
              0.9999f);
}

// A frame of a scene made for the headset, its view on the desktop: the hand model drawn where the
// simulated left controller is, and nowhere else.
TEST_F(HandsPMXTest, ADrawnFrameShowsTheHandModelAtTheControllersPose) {
    // The scene owns a second VR service, on the same simulated runtime as the fixture's, and
    // draws the fixture's hand models.
    CSceneTarget scene(std::make_unique<OculusVRUtil::CBasicVRService>(), &handModels);
    CStatus status;
    ASSERT_TRUE(scene.Create(128, 128, &status)) << std::hex << status.GetStatus();
    ASSERT_TRUE(scene.GetWorld().CreateHandsDeviceObjects(&scene.GetDevice(), nullptr, &status))
        << std::hex << status.GetStatus();
    // With the left controller alone connected, a right hand drawn anywhere away from it would
    // show up as stray pixels.
    runtime.SetConnectedControllerTypes(0x1);
    // Tracked poses are relative to the camera, whose pose carries them into the world.
    const float cameraPose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 10, -10, 1};
    CCamera& camera = scene.GetCamera();
    camera.SetPoseMatrix(cameraPose);
    camera.SetAspectRatio(1);
    scene.GetState().GetClearColor() = {0, 0, 0, 1};

    const SMeshDrawPass pass = scene.Pass();
    const Matrix viewProjection = MatrixMultiply(LoadFloat4x4(&pass.view), LoadFloat4x4(&pass.projection));
    // Two positions on opposite sides, about 60 pixels apart on the screen. The accepted circles
    // of radius 28 do not overlap, so a hand that ignores its controller fails at least one of
    // them.
    for (const float x : {-0.3f, 0.3f}) {
        SCOPED_TRACE(x);
        // One metre below the eye base and 1.5 metres ahead: 15 units in front of the camera.
        const VR::ovrVector3f tracked{x, -1.0f, -1.5f};
        runtime.SetHandPose(VR::ovrHand_Left, {{0, 0, 0, 1}, tracked});
        ASSERT_TRUE(scene.RenderFrame(0, &status)) << std::hex << status.GetStatus();
        const std::vector<uint8_t>& rgba = scene.GetFrame();
        ASSERT_EQ(rgba.size(), size_t(128) * 128 * 4);

        const Vector placed = OculusVRUtil::ToScenePosition(tracked);
        // The converted position is still relative to the camera; the camera's pose takes it into
        // the world, where the view and projection expect it.
        const Vector inWorld =
            Vector3TransformCoord(VectorSet(VectorGetX(placed), VectorGetY(placed), VectorGetZ(placed), 1),
                                  LoadFloat4x4(camera.GetPoseMatrix()));
        const Vector clip = Vector4Transform(inWorld, viewProjection);
        // Maps -1..1 to 0..128 pixels, with y reversed because rows count downwards. For example,
        // 0.5 gives column 96 but row 32.
        const float cx = (VectorGetX(clip) / VectorGetW(clip) + 1) / 2 * 128;
        const float cy = (1 - VectorGetY(clip) / VectorGetW(clip)) / 2 * 128;
        // At 15 units a scene unit is about 10 pixels; the hand reaches about 2 units from the controller.
        int lit = 0, stray = 0;
        for (int py = 0; py < 128; ++py)
            for (int px = 0; px < 128; ++px) {
                const uint8_t* p = &rgba[(size_t(py) * 128 + px) * 4];
                // The background is cleared to black, so anything clearly brighter belongs to the
                // hand; the small margin ignores almost black pixels.
                if (p[0] + p[1] + p[2] < 30)
                    continue;
                ++lit;
                // Measured from the pixel's centre. The hand's reach of about 20 pixels fits
                // within 28 with some room to spare.
                if (std::hypot(px + 0.5f - cx, py + 0.5f - cy) > 28)
                    ++stray;
            }
        // Without a minimum of lit pixels, an empty picture would pass the check for stray ones.
        EXPECT_GT(lit, 40);
        EXPECT_EQ(stray, 0);
    }
}

// The simulated user as it starts does nothing: its hands, tracked or held on the controllers, are
// there (valid, their bodies in the physics world) but rest out of sight of the desktop view and of
// the headset's mirror, from the camera the program's views start with.
TEST_F(HandsPMXTest, TheSimulatedUsersRestingHandsAreInNoView) {
    CSceneTarget scene(std::make_unique<OculusVRUtil::CBasicVRService>(), &handModels);
    CStatus status;
    ASSERT_TRUE(scene.Create(160, 120, &status)) << std::hex << status.GetStatus();
    ASSERT_TRUE(scene.GetWorld().CreateHandsDeviceObjects(&scene.GetDevice(), nullptr, &status));
    bar::CRecordingSink mirrorWindow;
    CRenderTargetForWindow11& mirror = scene.GetState().GetRenderTarget();
    // The window and its size are filled in before Create, which builds the mirror target from
    // them.
    mirror.GetParams().window = &mirrorWindow;
    mirror.GetParams().width = scene.GetManager().GetWidth();
    mirror.GetParams().height = scene.GetManager().GetHeight();
    ASSERT_TRUE(mirror.Create(scene.GetDevice(), &status)) << std::hex << status.GetStatus();
    scene.GetCamera().SetPosition(VectorSet(0, 10, -30, 1));
    scene.GetState().GetClearColor() = {0, 0, 1, 1};

    Hands::CSimulatedHandSource tracking;
    for (const bool tracked : {false, true}) {
        // A null source leaves the hands to the controllers; the previous source is put back at
        // the end of each pass.
        Hands::IHandSource* previous = Hands::SetSource(tracked ? &tracking : nullptr);
        for (const uint32_t vrMode : {0u, 1u}) {
            SCOPED_TRACE(testing::Message()
                         << (tracked ? "tracked hands" : "controllers") << ", VR mode " << vrMode);
            scene.GetState().GetVRMode() = vrMode;
            // Cleared so that the count below covers this frame alone and the first entry is its
            // picture.
            mirrorWindow.frames.clear();
            ASSERT_TRUE(scene.RenderFrame(50, &status)) << std::hex << status.GetStatus();
            const CHandsPMX& hands = *scene.GetWorld().GetHandsConst();
            EXPECT_EQ(hands.GetConnected(), tracked ? 1u : 0u);
            // Establishes that the hands exist and are in the physics world, so that an empty
            // picture means out of sight rather than absent.
            EXPECT_TRUE(hands.IsHandValid(0) && hands.IsHandValid(1));
            EXPECT_TRUE(scene.GetWorld().GetPhysicsWorld()->HasHandBodiesInWorld());
            std::vector<uint8_t> shown = scene.GetFrame();
            // In VR mode the picture to judge is the one presented to the mirror window, not the
            // scene's own frame.
            if (vrMode) {
                ASSERT_EQ(mirrorWindow.frames.size(), 1u);
                shown = mirrorWindow.frames[0].pixels;
            }
            size_t drawn = 0;
            // Four bytes a pixel. Any colour other than the exact blue of the background counts as
            // drawn, and alpha is ignored.
            for (size_t i = 0; i < shown.size(); i += 4)
                drawn += shown[i] != 0 || shown[i + 1] != 0 || shown[i + 2] != 255;
            EXPECT_EQ(drawn, 0u) << "of " << shown.size() / 4 << " pixels";
        }
        Hands::SetSource(previous);
    }
}

// Drives the hands through the world's own update and checks what it derives from the modes and
// the connected devices: mounting, offset and bone restore mode.
TEST_F(HandsPMXTest, TheWorldFrameMountsTheHandsAndLetsTouchControllersRestoreBones) {
    CDevice3DWorld11 world;
    EXPECT_EQ(world.GetHands(), nullptr);
    CStatus status;
    ASSERT_TRUE(world.Create(target.GetDevice(), &handModels, &vr, &status));
    params.SetWorld(&world);
    Hands::CSimulatedHandSource source;
    Hands::IHandSource* previous = Hands::SetSource(&source);
    // The restore mode is set to 1 in the state. It becomes 3 when a controller is connected, one
    // being enough, and no hands are tracked. Without controllers, or with tracked hands beside
    // them, the 1 stays. A set noneVR flag gives hands that are not head mounted.
    struct SCase {
        const char* name;
        uint32_t noneVR, pelinox, controllers;
        bool tracking;
        uint32_t headMounted;
        Float3 offset;
        uint32_t restoreMode;
    } cases[] = {
        {"headset, controllers", 0, 0, 0x3, false, 1, {0, 0, 0}, 3},
        {"phone stream, one controller", 0, 1, 0x2, false, 1, {0, 0.2f, 3.0f}, 3},
        {"desk, no controllers", 1, 0, 0, false, 0, {0, -2.0f, 3.0f}, 1},
        {"tracked hands beside the controllers", 0, 0, 0x3, true, 1, {0, 0, 0}, 1},
    };
    *state.GetPhysicsSettings().GetBoneRestoreMode() = 1;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        state.GetNoneVRMode() = c.noneVR;
        state.GetPelinoxMode() = c.pelinox;
        runtime.SetConnectedControllerTypes(c.controllers);
        source.SetConnected(c.tracking);
        // The restore mode reads the tracking state of the frame before.
        ASSERT_TRUE(world.Update(params, &status));
        ASSERT_TRUE(world.Update(params, &status));
        const CHandsPMX& hands = *world.GetHandsConst();
        EXPECT_EQ(hands.GetHeadMounted(), c.headMounted);
        EXPECT_FLOAT_EQ(hands.GetOffset().x, c.offset.x);
        EXPECT_FLOAT_EQ(hands.GetOffset().y, c.offset.y);
        EXPECT_FLOAT_EQ(hands.GetOffset().z, c.offset.z);
        // Read from the physics world's own settings, where the mode takes effect, not from the
        // state that supplied the 1.
        EXPECT_EQ(*world.GetPhysicsWorld()->GetSettings()->GetBoneRestoreMode(), c.restoreMode);
    }
    // The source is a local object, so the global pointer is restored before it goes out of scope.
    Hands::SetSource(previous);
    world.Clear();
    EXPECT_EQ(world.GetHands(), nullptr);
}

} // namespace
} // namespace Direct3DUtil
