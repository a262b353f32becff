#include "Marovindle/Core/tests/MotionFixture.h"

#include <algorithm>

namespace Application {
namespace {

using Direct3DUtil::CMotionState;
using DocData::CDocUndoAction;
using test::CMotionFixture;
using test::CRecordingUpdateItem;
using test::MotionText;
using test::SameMotion;

constexpr uint32_t NoStep = 0xFFFFFFFF;

class MotionCommands : public CMotionFixture {
protected:
    uint32_t State() { return *core.document->GetMotionState().GetState(); }
    // The posed bone's key at the frame, if there is one.
    bool HasBoneKeyAt(uint32_t frame) {
        uint32_t track = 0;
        CStatus status;
        if (!Motion().FindBoneTrack(PosedBone(), &track, &status))
            return false;
        const auto& keys = Motion().GetBoneTracks().GetAt(track)->GetBoneKeys();
        for (uint32_t k = 0; k < keys.GetCount(); ++k)
            if (keys.GetAt(k)->GetFrame() == frame)
                return true;
        return false;
    }
    // A motion of initial keys at frame 0 and a turned bone at frame 280.
    void MotionEndingAt280() {
        CStatus status;
        ASSERT_TRUE(core.document->CreateInitialMotion(&status));
        ASSERT_TRUE(core.document->SetCurrentFrame(280, 0, &status));
        TurnBone(0.5f);
        ASSERT_TRUE(core.document->EnterMotion(&status));
        ASSERT_EQ(Motion().GetLastFrame(), 280u);
    }
    void Select(uint32_t from, uint32_t to) {
        core.frame.fromFrame = from;
        core.frame.toFrame = to;
    }
    // The frame timer calls since the last ClearCalls.
    std::vector<std::string> TimerCalls() {
        std::vector<std::string> timer;
        for (const std::string& call : core.frame.calls)
            if (call.find("FrameTimer") != std::string::npos)
                timer.push_back(call);
        return timer;
    }
};

// The question before a frame move over an uncommitted pose: Yes commits (a step with the motion),
// No drops the pose (a pose step that brings it back), Cancel stays; the timer is stopped while the
// question is open and runs again after every answer.
TEST_F(MotionCommands, FrameMoveOverAnUncommittedPoseFollowsTheAnswer) {
    struct SCase {
        EPromptAnswer answer;
        uint32_t kind;
        uint32_t from;
        bool moves;
        bool keyAtOldFrame;
    };
    const SCase cases[] = {
        {EPromptAnswer::Yes, CDocUndoAction::KindMotionAndPoseChanged, 10, true, true},
        {EPromptAnswer::No, CDocUndoAction::KindPoseChanged, 12, true, false},
        {EPromptAnswer::Cancel, NoStep, 14, false, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(int(c.answer));
        CStatus status;
        ASSERT_TRUE(core.manager.SetCurrentFrame(c.from, &status));
        TurnBone(0.3f + float(c.from) * 0.01f);
        const uint32_t steps = UndoCount();
        core.frame.ClearCalls();
        core.prompt.shown.clear();
        core.prompt.answers.push_back(c.answer);

        EXPECT_EQ(core.manager.SetCurrentFrame(40, &status), c.kind != NoStep);
        EXPECT_EQ(core.prompt.shown.size(), 1u);
        EXPECT_EQ(core.prompt.shown.at(0).text, u"モーションの変更を確定しますか？");
        EXPECT_EQ(UndoCount(), steps + (c.kind != NoStep ? 1 : 0));
        if (c.kind != NoStep) {
            EXPECT_EQ(LastUndoKind(), c.kind);
        }
        EXPECT_EQ(CurrentFrame(), c.moves ? 40u : c.from);
        EXPECT_EQ(HasBoneKeyAt(c.from), c.keyAtOldFrame);
        EXPECT_EQ(TimerCalls(), (std::vector<std::string>{"StopFrameTimer", "StartFrameTimer"}));
        if (c.answer == EPromptAnswer::Cancel) {
            EXPECT_EQ(status.GetStatus(), StatusCancelled);
        }
        core.document->SetMotionModified(0);
    }
}

TEST_F(MotionCommands, FrameMoveWithoutAnUncommittedPoseAsksNothingAndRecordsNothing) {
    CStatus status;
    const uint32_t steps = UndoCount();
    ASSERT_TRUE(core.manager.SetCurrentFrame(37, &status));
    EXPECT_EQ(CurrentFrame(), 37u);
    EXPECT_EQ(core.document->GetDocData().GetFrame(), 37u);
    EXPECT_TRUE(core.prompt.shown.empty());
    EXPECT_EQ(UndoCount(), steps);
}

// Play and record decide by the current frame, the vertical selection and the last frame.
TEST_F(MotionCommands, PlayStartsInsideTheRangeAndOtherwiseRewinds) {
    MotionEndingAt280();
    struct SCase {
        uint32_t from, to, current;
        uint32_t state, frame;
    };
    const SCase cases[] = {
        {1, 0, 280, CMotionState::Stopped, 0},   // at the end without a selection: rewind to 0
        {1, 0, 0, CMotionState::Playing, 0},     // then play from 0
        {10, 50, 50, CMotionState::Stopped, 10}, // the selection's end counts as outside
        {10, 50, 30, CMotionState::Playing, 30}, {10, 50, 5, CMotionState::Stopped, 10},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "-" << c.to << " at " << c.current);
        CStatus status;
        ASSERT_TRUE(core.document->SetCurrentFrame(c.current, 0, &status));
        Select(c.from, c.to);
        ASSERT_TRUE(core.manager.PlayMotion(nullptr, &status)) << std::hex << status.GetStatus();
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(CurrentFrame(), c.frame);
        CRecordingUpdateItem item;
        EXPECT_TRUE(core.manager.PlayMotion(&item, &status));
        EXPECT_EQ(item.check, c.state == CMotionState::Playing ? 1 : 0);
        if (c.state == CMotionState::Playing) {
            ASSERT_TRUE(core.manager.PlayMotion(nullptr, &status));
            EXPECT_EQ(State(), CMotionState::Stopped);
            EXPECT_EQ(CurrentFrame(), c.frame);
        }
    }
}

TEST_F(MotionCommands, RecordingMarksItsRangeAndExcludesPlaying) {
    MotionEndingAt280();
    struct SCase {
        uint32_t from, to, start;
        uint32_t fromAfter, toAfter;
    };
    const SCase cases[] = {
        {100, 200, 120, 100, 200},
        {100, 200, 250, 250, 250},
        {1, 0, 60, 60, 60},
    };
    CStatus status;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.start);
        ASSERT_TRUE(core.document->SetCurrentFrame(c.start, 0, &status));
        Select(c.from, c.to);
        core.frame.recordTickCount = 7;
        ASSERT_TRUE(core.manager.RecordMotion(nullptr, &status));
        EXPECT_EQ(State(), CMotionState::Recording);
        EXPECT_EQ(core.frame.fromFrame, c.fromAfter);
        EXPECT_EQ(core.frame.toFrame, c.toAfter);
        EXPECT_EQ(core.frame.recordTickCount, 0u);

        CRecordingUpdateItem play;
        EXPECT_FALSE(core.manager.PlayMotion(&play, &status));
        EXPECT_EQ(status.GetStatus(), StatusWrongState);
        EXPECT_FALSE(play.enabled.has_value());
        EXPECT_FALSE(core.manager.PlayMotion(nullptr, &status));

        ASSERT_TRUE(core.manager.RecordMotion(nullptr, &status));
        EXPECT_EQ(State(), CMotionState::Stopped);
    }
    // Recording stops at 300, past the last key at 280: the selection ends at the last key.
    ASSERT_TRUE(core.manager.RecordMotion(nullptr, &status));
    ASSERT_TRUE(core.document->SetCurrentFrame(300, 0, &status));
    ASSERT_TRUE(core.manager.RecordMotion(nullptr, &status));
    EXPECT_EQ(core.frame.toFrame, 280u);
    EXPECT_TRUE(core.frame.WasCalled("ReloadMotionViewKeys"));

    ASSERT_TRUE(core.manager.PlayMotion(nullptr, &status)); // past the end: back to the selection
    EXPECT_EQ(CurrentFrame(), 60u);
    ASSERT_TRUE(core.manager.PlayMotion(nullptr, &status));
    ASSERT_EQ(State(), CMotionState::Playing);
    CRecordingUpdateItem record;
    EXPECT_FALSE(core.manager.RecordMotion(&record, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_FALSE(core.manager.RecordMotion(nullptr, &status));
    ASSERT_TRUE(core.manager.PlayMotion(nullptr, &status));
}

TEST_F(MotionCommands, RecordAndPlayOnAnEmptyMotionFailWithAFailureStatus) {
    CStatus status;
    core.prompt.answers.push_back(EPromptAnswer::OK);
    ASSERT_TRUE(core.manager.DeleteAllMotion(0, &status)) << std::hex << status.GetStatus();
    CRecordingUpdateItem item;
    EXPECT_FALSE(core.manager.RecordMotion(&item, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_FALSE(item.enabled.has_value());
    EXPECT_FALSE(core.manager.RecordMotion(nullptr, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    // Nothing to play: play only rewinds.
    ASSERT_TRUE(core.document->SetCurrentFrame(30, 0, &status));
    EXPECT_TRUE(core.manager.PlayMotion(nullptr, &status));
    EXPECT_EQ(State(), CMotionState::Stopped);
    EXPECT_EQ(CurrentFrame(), 0u);
}

// Enter commits the turned bone at frame 30, marks the document modified and records a step with
// the motion.
TEST_F(MotionCommands, EnterCommitsThePoseAtTheCurrentFrameWithUndo) {
    CStatus status;
    ASSERT_TRUE(core.manager.SetCurrentFrame(30, &status));
    const std::string before = MotionText(Motion());
    TurnBone(0.4f);
    core.document->SetModifiedFlag(0);
    ASSERT_TRUE(core.manager.EnterMotion(0, &status)) << std::hex << status.GetStatus();
    EXPECT_TRUE(HasBoneKeyAt(30));
    EXPECT_EQ(core.document->GetMotionModified(), 0u);
    EXPECT_TRUE(core.document->IsModified());
    EXPECT_EQ(LastUndoKind(), CDocUndoAction::KindMotionAndPoseChanged);
    EXPECT_TRUE(core.frame.WasCalled("ReloadMotionViewKeys"));
}

TEST_F(MotionCommands, AFailingCommitChangesNothingAndKeepsTheUncommittedFlag) {
    CStatus status;
    ASSERT_TRUE(core.manager.SetCurrentFrame(30, &status));
    TurnBone(0.4f);
    core.document->SetModifiedFlag(0);
    const std::string before = MotionText(Motion());
    const uint32_t steps = UndoCount();
    Model().GetMorfs().SetSourceLink(nullptr, &status); // the morphs can no longer be written

    EXPECT_FALSE(core.manager.EnterMotion(0, &status));
    EXPECT_TRUE(IsFailureCode(status.GetStatus()));
    EXPECT_TRUE(SameMotion(Motion(), before));
    EXPECT_EQ(core.document->GetMotionModified(), 1u);
    EXPECT_FALSE(core.document->IsModified());
    EXPECT_EQ(UndoCount(), steps);

    // The question before a frame move: a failed commit after Yes keeps the frame.
    core.prompt.answers.push_back(EPromptAnswer::Yes);
    EXPECT_FALSE(core.manager.SetCurrentFrame(60, &status));
    EXPECT_EQ(CurrentFrame(), 30u);
    EXPECT_EQ(core.document->GetMotionModified(), 1u);
    Model().AttachElements();
}

// Enter on a motion without keys asks for initial motion data; Enter in the frame edit moves there.
TEST_F(MotionCommands, EnterStartsAMotionOrMovesToTheTypedFrame) {
    CStatus status;
    core.frame.frameEditValue = 120;
    ASSERT_TRUE(core.manager.EnterMotion(0, &status));
    EXPECT_EQ(CurrentFrame(), 120u);
    EXPECT_FALSE(HasBoneKeyAt(120));

    core.frame.frameEditValue.reset();
    core.prompt.answers.push_back(EPromptAnswer::OK);
    ASSERT_TRUE(core.manager.DeleteAllMotion(0, &status));
    core.prompt.shown.clear();
    core.prompt.answers.push_back(EPromptAnswer::OK);
    ASSERT_TRUE(core.manager.EnterMotion(0, &status));
    ASSERT_EQ(core.prompt.shown.size(), 1u);
    EXPECT_EQ(core.prompt.shown.at(0).text, u"初期モーションデータを作成します。\r\nよろしいですか？");
    EXPECT_EQ(core.prompt.shown.at(0).icon, EPromptIcon::Question);
    EXPECT_TRUE(HasBoneKeyAt(0));
    EXPECT_EQ(CurrentFrame(), 0u);
    // One step takes the new motion back.
    ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status)) << std::hex << status.GetStatus();
    EXPECT_FALSE(Motion().HasKeyFrames());
}

// A seek applies the motion without a physics step: the pose at frame 100 is the same whether the
// motion came there from frame 0 or after playing on to frame 500.
TEST_F(MotionCommands, TheSeekPoseDependsOnTheFrameAlone) {
    CStatus status;
    ASSERT_TRUE(core.document->SetCurrentFrame(100, 0, &status));
    const DocData::CDocBones direct = Model().GetBones();

    ASSERT_TRUE(core.document->SetCurrentFrame(0, 0, &status));
    ASSERT_TRUE(core.document->SetMotionState(CMotionState::Playing, &status));
    for (uint32_t frame = 0; frame <= 500; frame += 25) {
        Direct3DUtil::PCDevice3DManagerWithLock lock(&Device());
        core.document->SetWorldFrame(&Device(), frame, &status);
        Device().UpdateWorlds(&status);
    }
    ASSERT_TRUE(core.document->SetMotionState(CMotionState::Stopped, &status));
    EXPECT_EQ(CurrentFrame(), 500u);
    ASSERT_TRUE(core.document->SetCurrentFrame(100, 0, &status));
    EXPECT_TRUE(Model().GetBones().IsSamePose(direct));
    EXPECT_EQ(*core.document->GetMotionState().GetState(), CMotionState::Stopped);
}

// A drag is recorded as a step of its own before the command's step; Undo right after a drag records
// it, says so in the output pane and takes it back.
TEST_F(MotionCommands, HandMadeDeformationBecomesAStepOfItsOwn) {
    CStatus status;
    ASSERT_TRUE(core.manager.SetCurrentFrame(20, &status));
    const uint32_t steps = UndoCount();
    TurnBone(0.6f, false);
    ASSERT_TRUE(core.manager.EnterMotion(0, &status));
    ASSERT_EQ(UndoCount(), steps + 2);
    const auto& actions = core.document->GetDocData().GetUndoManager().GetActions();
    EXPECT_EQ(actions.GetAt(steps)->GetKind(), CDocUndoAction::KindPoseChanged);
    EXPECT_EQ(actions.GetAt(steps + 1)->GetKind(), CDocUndoAction::KindMotionAndPoseChanged);

    TurnBone(0.2f, false);
    core.frame.outputLines.clear();
    ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status));
    EXPECT_EQ(UndoCount(), steps + 3);
    EXPECT_EQ(core.document->GetDocData().GetUndoManager().GetCursor(), steps + 2);
    EXPECT_NE(std::find(core.frame.outputLines.begin(), core.frame.outputLines.end(),
                        CString(u"ボーン変形を自動Undo登録しました")),
              core.frame.outputLines.end());
}

TEST_F(MotionCommands, DeleteAllIsRefusedWhilePlayingAndOtherwiseEmptiesTheMotionWithUndo) {
    CStatus status;
    const std::string before = MotionText(Motion());
    ASSERT_TRUE(core.document->SetMotionState(CMotionState::Playing, &status));
    EXPECT_FALSE(core.manager.DeleteAllMotion(1, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_FALSE(core.document->DeleteAllMotion(&status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_TRUE(SameMotion(Motion(), before));
    ASSERT_TRUE(core.document->SetMotionState(CMotionState::Stopped, &status));

    core.prompt.answers.push_back(EPromptAnswer::Cancel);
    EXPECT_FALSE(core.manager.DeleteAllMotion(0, &status));
    EXPECT_EQ(status.GetStatus(), StatusCancelled);
    EXPECT_TRUE(SameMotion(Motion(), before));

    ASSERT_TRUE(core.manager.SetCurrentFrame(40, &status));
    core.prompt.answers.push_back(EPromptAnswer::OK);
    ASSERT_TRUE(core.manager.DeleteAllMotion(0, &status));
    EXPECT_FALSE(Motion().HasKeyFrames());
    EXPECT_EQ(CurrentFrame(), 0u);
    EXPECT_EQ(core.prompt.shown.back().text, u"モデルの全モーションデータを削除します。");
    EXPECT_FALSE(core.manager.DeleteAllMotion(1, &status)); // nothing left to delete
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
}

// Fit drops the tracks the model lacks and renames the motion; the document is modified, and undo
// brings the tracks and the motion file's model name back.
TEST_F(MotionCommands, FitToModelIsOneUndoableStepWithTheModelName) {
    ASSERT_TRUE(ImportMotion(test::TestModel("physics_toggle_test_yyb10th.vmd")));
    const std::string before = MotionText(Motion());
    const std::string name(reinterpret_cast<const char*>(Model().GetMotionFile().GetHeader() + 30), 20);
    const uint32_t tracks = Motion().GetBoneTracks().GetCount() + Motion().GetMorfTracks().GetCount();
    CStatus status;
    core.document->SetModifiedFlag(0);
    core.prompt.answers.push_back(EPromptAnswer::OK);
    ASSERT_TRUE(core.manager.FitMotionToModel(0, &status)) << std::hex << status.GetStatus();
    EXPECT_LT(Motion().GetBoneTracks().GetCount() + Motion().GetMorfTracks().GetCount(), tracks);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(Model().GetMotionFile().GetHeader() + 30), 20), name);
    EXPECT_TRUE(core.document->IsModified());
    EXPECT_EQ(LastUndoKind(), CDocUndoAction::KindKeyFramesChanged);
    EXPECT_EQ(core.prompt.shown.back().text.Find(u"\r\nモーションのモデル名を\""), 25);

    ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status));
    EXPECT_TRUE(SameMotion(Motion(), before));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Model().GetMotionFile().GetHeader() + 30), 20), name);
    EXPECT_FALSE(core.document->IsModified());
    EXPECT_TRUE(core.frame.WasCalled("RebuildMotionView"));

    TurnBone(0.1f);
    EXPECT_FALSE(core.manager.FitMotionToModel(1, &status)); // refused over an uncommitted pose
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
}

// Rows 3 and 5 of the unmatched bone tracks: track 3 goes, then the former track 5, now 4. A row that
// names no track refuses the whole command before anything is removed, and so does an empty list.
TEST_F(MotionCommands, DeleteUnmatchedRemovesTheNamedTracksInOneStep) {
    ASSERT_TRUE(ImportMotion(test::TestModel("physics_toggle_test_yyb10th.vmd")));
    auto& tracks = Motion().GetBoneTracks();
    ASSERT_GT(tracks.GetCount(), 6u);
    std::vector<std::string> names;
    for (uint32_t t = 0; t < tracks.GetCount(); ++t)
        names.emplace_back(tracks.GetAt(t)->GetName());
    const std::string before = MotionText(Motion());

    CStatus status;
    MotionItems wrong;
    CMotionItem beyond;
    beyond.trackIndex = tracks.GetCount();
    wrong.Add(beyond, nullptr, &status);
    EXPECT_FALSE(core.manager.DeleteSelectedUnmatchedMotion(wrong, 0, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_TRUE(SameMotion(Motion(), before));

    // Nothing selected: nothing to delete, so the command is greyed.
    EXPECT_FALSE(core.manager.DeleteSelectedUnmatchedMotion(MotionItems(), 1, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);

    MotionItems items;
    for (uint32_t index : {3u, 5u}) {
        CMotionItem item;
        item.groupKind = 3;
        item.trackIndex = index;
        items.Add(item, nullptr, &status);
    }
    const uint32_t steps = UndoCount();
    ASSERT_TRUE(core.manager.DeleteSelectedUnmatchedMotion(items, 0, &status))
        << std::hex << status.GetStatus();
    names.erase(names.begin() + 5);
    names.erase(names.begin() + 3);
    ASSERT_EQ(tracks.GetCount(), names.size());
    for (uint32_t t = 0; t < tracks.GetCount(); ++t)
        EXPECT_EQ(std::string(tracks.GetAt(t)->GetName()), names[t]);
    EXPECT_EQ(UndoCount(), steps + 1);
}

} // namespace
} // namespace Application
