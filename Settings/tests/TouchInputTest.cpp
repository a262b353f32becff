/*
 * Runs scripted controller input through the mapping frame by frame and checks the commands it
 * posts, the morph weights and the bone poses it leaves in the model. A test maps functions to
 * inputs on a CTouchRig, sets buttons, triggers, sticks or hand poses in the fakes, and calls
 * Frame or Frames; the input stays as set until the test changes it. The latch and the model live
 * in the rig and carry over between frames, so presses, waits and releases depend on the order of
 * the calls, and a new rig starts afresh.
 */
#include "Settings/SettingsController.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace Settings {
namespace {

using namespace Platform;
using Posts = std::vector<std::pair<uint32_t, int64_t>>;

// Controllers that report what the test script sets.
class CScriptedTouch : public ITouchControllerState {
public:
    void ReadInputState(STouchInputState* pState) override { *pState = m_state; }
    void ReadTrackingState(Matrix* pLeft, Matrix* pRight) override {
        *pLeft = MatrixIdentity();
        *pRight = MatrixIdentity();
    }
    uint32_t GetConnectedControllerTypes() override { return TouchConnectedLeft | TouchConnectedRight; }
    STouchInputState m_state;
};

class CFakeHands : public ITouchHands {
public:
    ITouchControllerState* GetTouch() override { return &m_touch; }
    uint32_t& GetTouchGrabLevel() override { return m_grabLevel; }
    Matrix GetLeftHandPose() const override { return m_left; }
    Matrix GetRightHandPose() const override { return m_right; }
    Vector GetTouchRotation(uint32_t) const override { return QuaternionIdentity(); }
    Float3 GetTouchOffset(uint32_t) const override { return {}; }
    Matrix GetHandModelBonePose(uint32_t, uint32_t) const override { return MatrixIdentity(); }

    CScriptedTouch m_touch;
    uint32_t m_grabLevel = 0;
    Matrix m_left = MatrixIdentity();
    Matrix m_right = MatrixIdentity();
};

class CRecordingPoster : public IControllerCommandPoster {
public:
    void PostControllerCommand(uint32_t wParam, int64_t lParam) override {
        m_posts.emplace_back(wParam, lParam);
    }
    uint32_t GetSettingsDialogOpen() const override { return m_dialogOpen; }
    // What was posted since the last call.
    Posts Take() { return std::exchange(m_posts, {}); }

    // Pairs of wParam and lParam in the order posted; they pile up over frames until Take empties
    // the list.
    Posts m_posts;
    uint32_t m_dialogOpen = 0;
};

struct SModelBone {
    const char16_t* name;
    Float3 position;
    uint32_t parent;
};

// A mapping, a model with bones and morphs, controllers, hands and a main frame, and frames run as
// the mesh update runs them.
class CTouchRig {
public:
    // Fills the bone and morph records before the model goes into the store, then runs
    // InitElements on the stored model through its handle, as the local one has been moved from.
    // The pass keeps pointers to members of this rig, so a rig must not be copied or moved.
    explicit CTouchRig(const std::vector<SModelBone>& bones = {}) {
        CStatus status;
        EXPECT_TRUE(m_mapping.Initialize(&status));
        DocData::CDocModel model;
        auto& records = model.GetModelFile().GetBones();
        EXPECT_TRUE(records.Resize(uint32_t(bones.size()), &status));
        for (uint32_t i = 0; i < bones.size(); ++i) {
            auto& bone = *records.GetAt(i);
            bone.GetName().SetText(bones[i].name);
            std::copy_n(&bones[i].position.x, 3, bone.GetPosition());
            bone.GetParent() = bones[i].parent;
            bone.GetFlags() = DocData::CDocBones::BoneRotatable | DocData::CDocBones::BoneTranslatable;
        }
        auto& morfs = model.GetModelFile().GetMorfs();
        EXPECT_TRUE(morfs.Resize(2, &status));
        morfs.GetAt(0)->GetName().SetText(u"まばたき");
        morfs.GetAt(1)->GetName().SetText(u"あ");
        EXPECT_TRUE(m_models.AddWithHandle(std::move(model), &m_model, &status));
        EXPECT_TRUE(Model().InitElements(&status));
        m_pass.pHands = &m_hands;
        m_pass.pPoster = &m_poster;
        m_pass.pLatch = &m_latch;
    }

    // Overwrites one slot and returns it, so a test can set an offset or switch translation off in
    // the same statement. State 0 is the one with no face button held. The ids and the slot must
    // exist, as the entry is used without a null check.
    CSettingsControllerFunctionEntry& Map(int32_t input, int32_t function, float weight = 1.0f,
                                          const char16_t* target = u"", int32_t state = 0, int32_t slot = 0) {
        CSettingsControllerFunctionEntry& entry = *m_mapping.GetFunctionEntry(state, input, slot);
        entry.GetFunctionId() = function;
        entry.GetWeight() = weight;
        entry.GetTargetName() = target;
        return entry;
    }

    STouchInputState& Input() { return m_hands.m_touch.m_state; }
    // Sets the value with and without dead zone alike, so the outcome does not hang on which of
    // the two a function reads.
    void SetTrigger(uint32_t hand, float value) {
        Input().indexTrigger[hand] = Input().indexTriggerNoDeadzone[hand] = value;
    }
    void SetStickX(uint32_t hand, float value) {
        Input().thumbstick[hand].x = Input().thumbstickNoDeadzone[hand].x = value;
    }

    // One frame: phase 0, and phase 1 only while the motion is still.
    void Frame(bool playing = false) {
        m_mapping.ProcessTouchInput(m_pass, m_model, playing, 0);
        if (!playing)
            m_mapping.ProcessTouchInput(m_pass, m_model, 0, 1);
    }
    // The frames (from 1) of n on which something was posted, and what.
    std::vector<std::pair<int, Posts>> Frames(int n, bool playing = false) {
        std::vector<std::pair<int, Posts>> posted;
        for (int frame = 1; frame <= n; ++frame) {
            Frame(playing);
            // Emptying the poster on each frame ties the posts to that frame; posts left over from
            // a bare Frame call before would be counted on frame 1.
            if (Posts posts = m_poster.Take(); !posts.empty())
                posted.emplace_back(frame, std::move(posts));
        }
        return posted;
    }

    DocData::CDocModel& Model() {
        CStatus status;
        return *m_model.Get(&status);
    }
    const DocData::CBoneMatrix& Pose(uint32_t bone) {
        return *Model().GetBones().GetBoneMatrices().GetAt(bone);
    }

    CSettingsController m_mapping;
    CFakeHands m_hands;
    CRecordingPoster m_poster;
    STouchInputLatch m_latch;
    STouchInputPass m_pass;
    DocData::CDocModelStore m_models;
    // Declared after the store, so the handle is destroyed before the store it points into.
    DocData::CDocModelHandle m_model;
};

using FramePosts = std::vector<std::pair<int, Posts>>;

// A trigger counts as pressed from 0.5 on. Held at 0.5 it posts on frame 1 and stays quiet on
// frames 2 to 5; 0.49 is a release, so the next pull posts again.
TEST(TouchInput, OneShotOnATriggerPostsOncePerPress) {
    CTouchRig rig;
    rig.Map(InputTriggerR, FunctionUndo);
    rig.SetTrigger(HandRight, 0.5f);
    EXPECT_EQ(rig.Frames(5), (FramePosts{{1, {{24, 1}}}}));
    rig.SetTrigger(HandRight, 0.49f);
    EXPECT_EQ(rig.Frames(2), FramePosts{});
    rig.SetTrigger(HandRight, 1.0f);
    EXPECT_EQ(rig.Frames(2), (FramePosts{{1, {{24, 1}}}}));
}

TEST(TouchInput, WhilePlayingOnlyPlayAndTheViewFunctionsAct) {
    CTouchRig rig({{u"腕", {0, 0, 0}, NoIndex}});
    rig.Map(InputTriggerR, FunctionUndo);
    rig.Map(InputGripR, FunctionMotionPlay);
    rig.Map(InputHandTrackingR, FunctionSyncBone, 1.0f, u"腕");
    rig.Map(InputStickRightR, FunctionViewRotationPitch, 0.25f);
    // A turned hand makes a sync visible: had the bone followed it, its w would be about 0.71 and
    // not 1.
    rig.m_hands.m_right = MatrixRotationY(HalfPi);
    rig.SetTrigger(HandRight, 1.0f);
    rig.Input().handTrigger[HandRight] = 1.0f;
    EXPECT_EQ(rig.Frames(3, true), (FramePosts{{1, {{21, 1}}}}));
    EXPECT_EQ(VectorGetW(*rig.Pose(0).GetPoseRotation()), 1.0f);

    CTouchRig view;
    view.Map(InputStickRightR, FunctionViewRotationPitch, 0.25f);
    // The post carries the weight times 1000, here 0.25 as 250; the stick's 0.9 does not scale it.
    view.SetStickX(HandRight, 0.9f);
    EXPECT_EQ(view.Frames(1, true), (FramePosts{{1, {{27, 250}}}}));
}

TEST(TouchInput, ViewFunctionOnAStickPostsWaitsTenFramesThenPostsEveryFrame) {
    CTouchRig rig;
    rig.Map(InputStickRightR, FunctionViewRotationYaw, 0.5f);
    rig.SetStickX(HandRight, 1.0f);
    const Posts yaw = {{26, 500}};
    // Frame 1 posts, frames 2 to 11 are the wait, and from 12 on each frame posts.
    EXPECT_EQ(rig.Frames(14), (FramePosts{{1, yaw}, {12, yaw}, {13, yaw}, {14, yaw}}));
    // Let go, the wait starts again.
    rig.SetStickX(HandRight, 0.0f);
    rig.Frame();
    rig.SetStickX(HandRight, 1.0f);
    // Had the one centred frame not restarted the wait, frame 2 would post too.
    EXPECT_EQ(rig.Frames(2), (FramePosts{{1, yaw}}));
}

TEST(TouchInput, FrameSteppingScalesByTriggerAndWeightEveryFourthFrameWhileHeld) {
    struct SCase {
        float weight, trigger;
        int frames;
        FramePosts posts;
    };
    // The value posted is weight times trigger times 1000, so 3 * 0.8 gives 2400, on frames 1, 5
    // and 9. A pull of 0.05 is too small to post. 1 * 0.2 and -0.5 * 0.3 come to less than one
    // frame and become 1000 and -1000, with the sign kept.
    const SCase cases[] = {
        {3.0f, 0.8f, 9, {{1, {{16, 2400}}}, {5, {{16, 2400}}}, {9, {{16, 2400}}}}},
        {1.0f, 0.05f, 3, {}},
        // Below the pressed threshold the button pass resets the counter, so every frame posts; a
        // step smaller than one frame is one frame.
        {1.0f, 0.2f, 3, {{1, {{16, 1000}}}, {2, {{16, 1000}}}, {3, {{16, 1000}}}}},
        {-0.5f, 0.3f, 3, {{1, {{16, -1000}}}, {2, {{16, -1000}}}, {3, {{16, -1000}}}}},
    };
    for (const SCase& test : cases) {
        CTouchRig rig;
        rig.Map(InputTriggerR, FunctionMoveFrameUD, test.weight);
        rig.SetTrigger(HandRight, test.trigger);
        EXPECT_EQ(rig.Frames(test.frames), test.posts) << test.weight << " " << test.trigger;
    }
}

TEST(TouchInput, HeldFaceButtonsSelectTheStateWhoseMappingActs) {
    for (int32_t s = 0; s < CSettingsControllerStateInfo::GetCount(); ++s) {
        CTouchRig rig;
        // Each state's mapping gets its row plus one as weight, and the undo command posts the
        // weight, so the number posted tells which state acted: row 2 must post 3.
        for (int32_t other = 0; other < CSettingsControllerStateInfo::GetCount(); ++other)
            rig.Map(InputTriggerR, FunctionUndo, float(other + 1), u"",
                    CSettingsControllerStateInfo::Get(other)->GetId());
        rig.Input().buttons = CSettingsControllerStateInfo::Get(s)->GetButtonMask();
        rig.SetTrigger(HandRight, 1.0f);
        EXPECT_EQ(rig.Frames(1), (FramePosts{{1, {{24, s + 1}}}})) << s;
    }
}

TEST(TouchInput, InTheSettingsDialogEachPressAnswersOnce) {
    CTouchRig rig;
    rig.Map(InputTriggerR, FunctionUndo, 1.0f, u"", 4); // state "ButtonA"
    rig.Input().buttons = TouchButtonA;
    rig.Frame();
    rig.m_poster.m_dialogOpen = 1;
    // A held since before the dialog opened: the mapping goes on until no button is held.
    rig.SetTrigger(HandRight, 1.0f);
    // The press posts once through the mapping of state 4 although the dialog is open, because A
    // has not been let go since.
    EXPECT_EQ(rig.Frames(2), (FramePosts{{1, {{24, 1}}}}));
    rig.SetTrigger(HandRight, 0.0f);
    rig.Input().buttons = 0;
    EXPECT_EQ(rig.Frames(1), FramePosts{});

    struct SStep {
        uint32_t buttons;
        Posts posts;
    };
    // Only a button that was up on the step before answers: A held on is silent, and X added to a
    // held A gives Cancel alone. Y and A pressed together give one answer, No, so Y goes before A;
    // B added after that gives Yes.
    const SStep steps[] = {
        {TouchButtonA, {{DialogAnswerOK, 0}}},
        {TouchButtonA, {}},
        {0, {}},
        {TouchButtonA, {{DialogAnswerOK, 0}}},
        {TouchButtonA | TouchButtonX, {{DialogAnswerCancel, 0}}},
        {0, {}},
        {TouchButtonY | TouchButtonA, {{DialogAnswerNo, 0}}},
        {TouchButtonY | TouchButtonA | TouchButtonB, {{DialogAnswerYes, 0}}},
    };
    for (const SStep& step : steps) {
        rig.Input().buttons = step.buttons;
        rig.m_mapping.ProcessTouchInput(rig.m_pass, rig.m_model, 0, 0);
        EXPECT_EQ(rig.m_poster.Take(), step.posts) << step.buttons;
    }
}

TEST(TouchInput, MorphFunctionsClampTheWeightToZeroToOne) {
    CTouchRig rig;
    // The morph weight is trigger times mapping weight plus offset: 0.9 + 0.2 is clamped to 1, and
    // a released trigger leaves the offset 0.2. ない names no morph of the rig and is passed over,
    // and the two names still bring a single post.
    rig.Map(InputTriggerR, FunctionSyncMorf, 1.0f, u"まばたき/ない").GetOffset() = 0.2f;
    rig.SetTrigger(HandRight, 0.9f);
    EXPECT_EQ(rig.Frames(1), (FramePosts{{1, {{7, 0}}}}));
    EXPECT_EQ(rig.Model().GetMorfs().GetWeight(0), 1.0f);
    rig.SetTrigger(HandRight, 0.0f);
    rig.Frame();
    EXPECT_FLOAT_EQ(rig.Model().GetMorfs().GetWeight(0), 0.2f);

    CTouchRig step;
    step.Map(InputStickButtonR, FunctionMorfUD, 0.4f, u"あ");
    step.Input().buttons = TouchButtonRightThumb;
    std::vector<float> weights;
    // The step is added on every frame while the button is down, without a wait: 0.4, 0.8, then
    // 1.2 clamped to 1. The posts are not taken in between, so the last check sees all three.
    for (int frame = 0; frame < 3; ++frame) {
        step.Frame();
        weights.push_back(step.Model().GetMorfs().GetWeight(1));
    }
    EXPECT_FLOAT_EQ(weights[0], 0.4f);
    EXPECT_FLOAT_EQ(weights[1], 0.8f);
    EXPECT_EQ(weights[2], 1.0f);
    EXPECT_EQ(step.m_poster.Take(), (Posts{{8, 0}, {8, 0}, {8, 0}}));
}

TEST(TouchInput, BoneRestoreModesSetTheGrabLevelWhileHeld) {
    CTouchRig rig;
    rig.Map(InputGripL, FunctionBoneRestoreMode2);
    rig.Input().handTrigger[HandLeft] = 0.7f;
    rig.Frame();
    EXPECT_EQ(rig.m_hands.m_grabLevel, 2u);
    rig.Input().handTrigger[HandLeft] = 0.0f;
    rig.Frame();
    EXPECT_EQ(rig.m_hands.m_grabLevel, 0u);
}

void ExpectQuaternionNear(Vector actual, Vector expected) {
    // q and -q are the same rotation.
    const float sign = Vector4Dot(actual, expected) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(sign * VectorGetX(actual), VectorGetX(expected), 1e-5f);
    EXPECT_NEAR(sign * VectorGetY(actual), VectorGetY(expected), 1e-5f);
    EXPECT_NEAR(sign * VectorGetZ(actual), VectorGetZ(expected), 1e-5f);
    EXPECT_NEAR(sign * VectorGetW(actual), VectorGetW(expected), 1e-5f);
}

TEST(TouchInput, SyncedBonesFollowTheControllerAndShareTheWeight) {
    const std::vector<SModelBone> bones = {{u"腕", {0, 0, 0}, NoIndex}, {u"ひじ", {0, 0, 0}, 0}};
    const Vector quarterTurn = QuaternionRotationNormal(VectorSet(0, 1, 0, 0), HalfPi);
    const Vector eighthTurn = QuaternionRotationNormal(VectorSet(0, 1, 0, 0), HalfPi / 2);
    {
        CTouchRig rig(bones);
        rig.Map(InputHandTrackingR, FunctionSyncBone, 1.0f, u"腕");
        rig.m_hands.m_right = MatrixMultiply(MatrixRotationY(HalfPi), MatrixTranslation(1, 2, 3));
        rig.Frame();
        ExpectQuaternionNear(*rig.Pose(0).GetPoseRotation(), quarterTurn);
        const Float3 t = *rig.Pose(0).GetPoseTranslation();
        EXPECT_NEAR(t.x, 1.0f, 1e-5f);
        EXPECT_NEAR(t.y, 2.0f, 1e-5f);
        EXPECT_NEAR(t.z, 3.0f, 1e-5f);
        ExpectQuaternionNear(*rig.Pose(1).GetPoseRotation(), QuaternionIdentity());
    }
    {
        CTouchRig rig(bones);
        // Two names halve the weight: each bone takes 45 of the 90 degrees, and as ひじ is the child
        // of 腕 the two add up to the full turn at the end of the chain.
        rig.Map(InputHandTrackingR, FunctionSyncBone, 1.0f, u"腕/ひじ").GetEnableTranslation() = 0;
        rig.m_hands.m_right = MatrixRotationY(HalfPi);
        rig.Frame();
        ExpectQuaternionNear(*rig.Pose(0).GetPoseRotation(), eighthTurn);
        ExpectQuaternionNear(*rig.Pose(1).GetPoseRotation(), eighthTurn);
        EXPECT_EQ(rig.Pose(0).GetPoseTranslation()->x, 0.0f);
    }
    {
        // Mirrored, the right hand drives the left bone: the Z flip reverses the quarter turn, and the
        // other hand's controller rotation comes with a half turn about Y, which gives a quarter turn.
        CTouchRig rig({{u"右腕", {0, 0, 0}, NoIndex}, {u"左腕", {0, 0, 0}, NoIndex}});
        // The flip makes -90 of the 90 degrees, and the half turn of 180 brings them to 90 again.
        // The swap of sides moves the target from 右腕 to 左腕, so the named bone must stay at rest.
        rig.m_mapping.GetStateEntry(0)->GetMirrorMode() = 1;
        rig.Map(InputHandTrackingR, FunctionSyncBone, 1.0f, u"右腕").GetEnableTranslation() = 0;
        rig.m_hands.m_right = MatrixRotationY(HalfPi);
        rig.Frame();
        ExpectQuaternionNear(*rig.Pose(0).GetPoseRotation(), QuaternionIdentity());
        ExpectQuaternionNear(*rig.Pose(1).GetPoseRotation(), quarterTurn);
    }
}

TEST(TouchInput, RelativeToTheHeadSkipsTheHeadAndItsAncestorsButCountsThemInTheShare) {
    CTouchRig rig({{u"センター", {0, 0, 0}, NoIndex},
                   {u"首", {0, 14, 0}, 0},
                   {u"頭", {0, 15, 0}, 1},
                   {u"腕", {2, 12, 0}, 0}});
    rig.m_mapping.GetInputTypeEntry(0, InputHMDTracking)->GetRelativeCoord() = 1;
    // センター is the parent of 首 and so an ancestor of 頭: it is left alone but still counts as one of
    // two names, which gives 腕 a share of one half.
    rig.Map(InputHMDTracking, FunctionSyncBone, 1.0f, u"センター/腕");
    rig.m_pass.viewMatrix = MatrixMultiply(MatrixRotationY(0.3f), MatrixTranslation(0, -16, 4));
    rig.Frame();
    // Seen from the head, the head is where it is: the arm moves half way to the head bone.
    const Float3 arm = *rig.Pose(3).GetPoseTranslation();
    // The way from 腕 at (2, 12, 0) to 頭 at (0, 15, 0) is (-2, 3, 0), and half of it is (-1, 1.5,
    // 0).
    EXPECT_NEAR(arm.x, -1.0f, 1e-4f);
    EXPECT_NEAR(arm.y, 1.5f, 1e-4f);
    EXPECT_NEAR(arm.z, 0.0f, 1e-4f);
    ExpectQuaternionNear(*rig.Pose(3).GetPoseRotation(), QuaternionIdentity());
    EXPECT_EQ(rig.Pose(0).GetPoseTranslation()->y, 0.0f);
}

} // namespace
} // namespace Settings
