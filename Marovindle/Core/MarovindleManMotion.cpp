// The commands on the active model's motion as a whole and on time: motion files, playback and
// recording, the frame move with its question about an uncommitted pose, the commit, initial motion
// data, deleting the motion or its unmatched tracks, fitting it to the model, and the replay of a
// key-frame undo step.
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Core/FileChooser.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/MarovindlePoseSteps.h"
#include "Marovindle/Core/MotionCopy.h"
#include "Marovindle/Core/UpdateItem.h"

#include <algorithm>
#include <functional>

namespace Application {

using Direct3DUtil::CMotionState;
using DocData::CDocModel;
using DocData::CDocUndoAction;

namespace {

constexpr const char16_t* OpenFilter = u"VMD Files(*.vmd)|*.vmd|All Files(*.*)|*.*||";
constexpr const char16_t* SaveFilter = u"VMD Files(*.vmd)|*.vmd||";

// Whether the file name's extension is "vmd" in any case.
bool HasMotionExtension(const CString& path) {
    const int dot = path.ReverseFind(u'.');
    if (dot < 0 || path.Find(u'/', dot) >= 0 || path.Find(u'\\', dot) >= 0)
        return false;
    const CString extension = path.Mid(dot + 1);
    const std::u16string_view expected = u"vmd";
    if (extension.GetLength() != int(expected.size()))
        return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        const char16_t c = extension[int(i)];
        if ((c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c) != expected[i])
            return false;
    }
    return true;
}

// The payload of a key-frame step: a copy of the motion alone, with the motion file's model name.
CUnqP<DocData::CDocElement> MotionCopySnapshot(SCommandContext& c, CStatus* pStatus) {
    return CMotionCopy::Of(*c.pModel, pStatus);
}

// A motion command recorded as one step of the given kind with the current frame before and after.
SCommandSteps MotionSteps(uint32_t kind) {
    SCommandSteps steps;
    steps.kind = kind;
    steps.snapshot = kind == CDocUndoAction::KindKeyFramesChanged ? MotionCopySnapshot : SnapshotWithMotion;
    steps.recordsFrame = 1;
    return steps;
}

// The model's motion must have key frames (StatusWrongState otherwise).
BOOL RequireKeyFrames(const CDocModel& model, CStatus* pStatus) {
    if (!model.GetMotions().HasKeyFrames())
        return ErrorReturn(pStatus, StatusWrongState);
    return SuccessReturn(pStatus);
}

// Every item names a bone or morph track that is still there once the items before it are removed,
// so that the removals cannot stop half-way.
BOOL CheckUnmatchedItems(const MotionItems& items, const DocData::CDocMotions& motion, CStatus* pStatus) {
    uint32_t remaining[2] = {motion.GetBoneTracks().GetCount(), motion.GetMorfTracks().GetCount()};
    for (uint32_t i = 0; i < items.GetCount(); ++i) {
        const CMotionItem& item = *items.GetAt(i);
        if (item.elementKind != MotionRowBone && item.elementKind != MotionRowMorf)
            return ErrorReturn(pStatus, StatusBadArgument);
        if (item.trackIndex >= remaining[item.elementKind])
            return ErrorReturn(pStatus, StatusOutOfRange);
        --remaining[item.elementKind];
    }
    return SuccessReturn(pStatus);
}

// The command's checks, then the user's choice (a question, a file), then the command.
BOOL RunAfterChoice(CMarovindleMan& manager, const SCommandSteps& steps, BOOL bQueryOnly,
                    const std::function<BOOL(CStatus*)>& choose, CStatus* pStatus) {
    if (!manager.RunCommand(steps, 1, pStatus))
        return PassThrough(pStatus);
    if (bQueryOnly)
        return SuccessReturn(pStatus);
    if (!choose(pStatus) || !manager.RunCommand(steps, 0, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// The open or save dialog, in the active scene's folder; a saved file must be a VMD file by its name.
BOOL ChooseMotionFile(CMarovindleMan& manager, BOOL bSave, CString* pPath, CStatus* pStatus) {
    IFileChooser* pChooser = manager.GetServices().fileChooser;
    const CMarovindleDoc* pDocument = manager.GetActiveDocumentOrNull();
    const CString folder = pDocument ? SceneFolder(pDocument->GetPathName()) : CString();
    BOOL chosen = 0;
    if (pChooser && bSave)
        chosen =
            pChooser->ChooseFileToSave({SaveFilter, u".vmd", CString(), 1, EFileKind::Motion, folder}, pPath);
    else if (pChooser)
        chosen = pChooser->ChooseFileToOpen({OpenFilter, u".vmd", 1, EFileKind::Motion, folder}, pPath);
    if (!chosen)
        return ErrorReturn(pStatus, StatusCancelled);
    if (bSave && !HasMotionExtension(*pPath)) {
        manager.ShowMessage(u"サポートしていない拡張子です。", EPromptButtons::OK, EPromptIcon::None);
        return ErrorReturn(pStatus, StatusNotSupported);
    }
    return SuccessReturn(pStatus);
}

// Playback starts at the current frame only inside the vertical selection (its end excluded), or
// anywhere before the end without one; otherwise play only rewinds to *pRewindTo.
BOOL IsInsidePlayRange(CMarovindleDoc& document, IMainFrame& frame, uint32_t* pRewindTo) {
    uint32_t from = 0, to = 0;
    CStatus selection;
    if (!frame.GetVerticalSelectionRange(&from, &to, &selection))
        return 1;
    uint32_t current = 0, last = 0;
    document.GetCurrentFrame(current);
    document.GetLastFrame(last);
    const BOOL hasSelection = from <= to;
    *pRewindTo = hasSelection ? from : 0;
    if (!hasSelection)
        return current < last;
    return from <= current && current < to && current < last;
}

// The selection marks the range being recorded: it starts at the current frame unless that lies
// inside the present selection.
void MarkRecordingStart(CMarovindleDoc& document, IMainFrame& frame) {
    uint32_t from = 0, to = 0;
    CStatus selection;
    if (!frame.GetVerticalSelectionRange(&from, &to, &selection))
        return;
    uint32_t current = 0;
    document.GetCurrentFrame(current);
    if (from <= to && from <= current && current < to)
        return;
    frame.SetVerticalSelectionFrom(current, &selection);
    frame.SetVerticalSelectionTo(current, &selection);
}

// Recording stopped: the selection ends where the recording did, at most at the model's last key.
void MarkRecordedRange(SCommandContext& c) {
    CStatus views;
    c.pFrame->ReloadMotionViewKeys(c.pModel, &views);
    uint32_t current = 0, last = 0;
    c.pDocument->GetCurrentFrame(current);
    c.pDocument->GetModelLastFrame(last);
    c.pFrame->SetVerticalSelectionTo(std::min(current, last), &views);
}

} // namespace

EPromptAnswer CMarovindleMan::AskToCommitMotion() {
    // No playback step or pose push may run while the question is open.
    IMainFrame* pFrame = GetMainFrameOrNull();
    if (pFrame)
        pFrame->StopFrameTimer();
    const EPromptAnswer answer =
        ShowMessage(u"モーションの変更を確定しますか？", EPromptButtons::YesNoCancel, EPromptIcon::None);
    if (pFrame)
        pFrame->StartFrameTimer(-1);
    return answer;
}

BOOL CMarovindleMan::ImportMotion(BOOL bQueryOnly, CStatus* pStatus) {
    CString path;
    SCommandSteps steps = MotionSteps(CDocUndoAction::KindMotionAndPoseChanged);
    // The document shows its own failure; the step is recorded either way.
    steps.operation = [&](SCommandContext& c, CStatus* s) {
        c.pFrame->SetMessageText(u"モーションファイルインポート中...");
        CStatus imported;
        c.pDocument->ImportMotion(path, &imported);
        c.pFrame->SetIdleMessageText();
        c.pFrame->ClearMotionSelection();
        return SuccessReturn(s);
    };
    return RunAfterChoice(
        *this, steps, bQueryOnly, [&](CStatus* s) { return ChooseMotionFile(*this, 0, &path, s); }, pStatus);
}

BOOL CMarovindleMan::ExportMotion(BOOL bQueryOnly, CStatus* pStatus) {
    CString path;
    SCommandSteps steps;
    steps.needsModel = 0;
    steps.registersDeformation = 0;
    steps.check = [](SCommandContext& c, CStatus* s) {
        if (!c.pDocument->HasActiveModel())
            return ErrorReturn(s, StatusWrongState);
        return SuccessReturn(s);
    };
    steps.operation = [&](SCommandContext& c, CStatus* s) {
        c.pFrame->SetMessageText(u"モーションファイルエクスポート中...");
        CStatus exported;
        c.pDocument->ExportMotion(path, &exported);
        c.pFrame->SetIdleMessageText();
        return SuccessReturn(s);
    };
    return RunAfterChoice(
        *this, steps, bQueryOnly, [&](CStatus* s) { return ChooseMotionFile(*this, 1, &path, s); }, pStatus);
}

BOOL CMarovindleMan::ConfirmCommitMotion(CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    if (!pDocument || !GetMainFrame(pStatus))
        return PassThrough(pStatus);
    CStatus modelStatus;
    const CDocModel* pModel = pDocument->HasActiveModel() ? pDocument->GetActiveModel(&modelStatus) : nullptr;
    if (!pModel || !pModel->GetMotions().HasKeyFrames() || !pDocument->GetMotionModified())
        return SpecialSuccess(pStatus, StatusNop);
    switch (AskToCommitMotion()) {
    case EPromptAnswer::Yes:
        // A commit that failed must not let the caller move the frame over the pose.
        if (!CommitMotion(0, pStatus))
            return PassThrough(pStatus);
        return SuccessReturn(pStatus);
    case EPromptAnswer::No:
        return SpecialSuccess(pStatus, StatusDeclined);
    default:
        return ErrorReturn(pStatus, StatusCancelled);
    }
}

BOOL CMarovindleMan::PlayMotion(IUpdateItem* pItem, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    IMainFrame* pFrame = pDocument ? GetMainFrame(pStatus) : nullptr;
    if (!pFrame)
        return PassThrough(pStatus);
    const CMotionState& state = pDocument->GetMotionState();
    const BOOL playing = state.IsPlaying();
    if (pItem)
        pItem->SetCheck(playing ? 1 : 0);
    // The progress dialog lets the controller's play through while its procedure walks the motion.
    if ((!playing && state.IsRecording()) || m_procedureRunning)
        return ErrorReturn(pStatus, StatusWrongState);
    if (pItem) {
        pItem->Enable(1);
        return SuccessReturn(pStatus);
    }
    if (!playing) {
        CStatus pending;
        RegisterBoneDeformUndo(0, 0, &pending);
        if (!ConfirmCommitMotion(pStatus))
            return PassThrough(pStatus);
        uint32_t rewindTo = 0;
        if (!IsInsidePlayRange(*pDocument, *pFrame, &rewindTo)) {
            CStatus seek;
            pDocument->SetCurrentFrame(rewindTo, 0, &seek);
            return SuccessReturn(pStatus);
        }
    }
    uint32_t last = 0;
    if (*pDocument->GetLastFrame(last) == 0)
        return SpecialSuccess(pStatus, StatusNop);
    CStatus changed;
    pDocument->SetMotionState(playing ? CMotionState::Stopped : CMotionState::Playing, &changed);
    pFrame->UpdateCurrentFrameViews(AllFrames, &changed);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::RecordMotion(IUpdateItem* pItem, CStatus* pStatus) {
    SCommandContext c;
    SCommandSteps steps;
    steps.playbackGuard = 0;
    if (!BeginCommand(steps, &c, pStatus) || !RequireKeyFrames(*c.pModel, pStatus))
        return PassThrough(pStatus);
    const CMotionState& state = c.pDocument->GetMotionState();
    const BOOL recording = state.IsRecording();
    if (pItem)
        pItem->SetCheck(recording ? 1 : 0);
    if (!recording && state.IsPlaying())
        return ErrorReturn(pStatus, StatusWrongState);
    if (pItem) {
        pItem->Enable(1);
        return SuccessReturn(pStatus);
    }
    if (!recording) {
        CStatus pending;
        RegisterBoneDeformUndo(0, 0, &pending);
        if (!ConfirmCommitMotion(pStatus))
            return PassThrough(pStatus);
    }
    if (!c.pDocument->SetMotionState(recording ? CMotionState::Stopped : CMotionState::Recording, pStatus))
        return PassThrough(pStatus);
    *c.pFrame->GetRecordTickCount() = 0;
    *c.pFrame->GetFrameTimerBacklog() = 0;
    if (recording)
        MarkRecordedRange(c);
    else
        MarkRecordingStart(*c.pDocument, *c.pFrame);
    CStatus views;
    c.pFrame->UpdateCurrentFrameViews(AllFrames, &views);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::SetCurrentFrame(uint32_t frame, CStatus* pStatus) {
    SCommandContext c;
    SCommandSteps steps;
    steps.playbackGuard = 0;
    if (!BeginCommand(steps, &c, pStatus))
        return PassThrough(pStatus);
    CStatus local;
    RegisterBoneDeformUndo(0, 0, &local);
    // The pose snapshot brings back a pose the move drops; the one with the motion a committed pose.
    CUnqP<DocData::CDocElement> withMotion = ModelSnapshot(c, 1, &local);
    CUnqP<DocData::CDocElement> pose = ModelSnapshot(c, 0, &local);
    const BOOL modifiedBefore = c.pDocument->IsModified();
    uint32_t frameBefore = 0;
    c.pDocument->GetCurrentFrame(frameBefore);
    CStatus answer;
    if (!ConfirmCommitMotion(&answer)) {
        *pStatus = std::move(answer);
        return PassThrough(pStatus);
    }
    if (!c.pDocument->SetCurrentFrame(frame, 0, pStatus))
        return PassThrough(pStatus);
    const uint32_t outcome = answer.GetStatus();
    if (outcome == StatusSuccess || outcome == StatusDeclined) {
        const BOOL committed = outcome == StatusSuccess;
        CUnqP<DocData::CDocElement> after = ModelSnapshot(c, committed, &local);
        CUnqP<DocData::CDocElement>& before = committed ? withMotion : pose;
        uint32_t frameAfter = 0;
        c.pDocument->GetCurrentFrame(frameAfter);
        CDocUndoAction action(committed ? CDocUndoAction::KindMotionAndPoseChanged
                                        : CDocUndoAction::KindPoseChanged,
                              c.model, std::move(before), std::move(after), modifiedBefore,
                              c.pDocument->IsModified(), frameBefore, frameAfter);
        if (action.GetBefore() && action.GetAfter())
            c.pDocument->PushUndoAction(action, &local);
    }
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::EnterMotion(BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps = MotionSteps(CDocUndoAction::KindMotionAndPoseChanged);
    steps.operation = [](SCommandContext& c, CStatus* s) {
        return c.pDocument->EnterMotion(s);
    };
    steps.refresh = [](SCommandContext& c) {
        CStatus views;
        c.pFrame->ReloadMotionViewKeys(c.pModel, &views);
        c.pFrame->RefreshMotionView(c.pModel, &views);
    };
    SCommandContext c;
    if (!RunCommand(steps, 1, pStatus) || !BeginCommand(steps, &c, pStatus))
        return PassThrough(pStatus);
    if (bQueryOnly)
        return SuccessReturn(pStatus);
    // Enter on a motion without keys starts one; Enter in the frame edit moves to the typed frame,
    // also after starting the motion (which shows frame 0), so the frame is read first, and on text
    // that is no number it stays where it is. Each shows or traces its own failure.
    CStatus local;
    uint32_t typed = 0;
    const BOOL frameTyped = c.pFrame->ApplyFrameEditText(&typed, &local);
    const BOOL enteredInEdit = frameTyped || local.GetStatus() == StatusBadData;
    const BOOL startsMotion = !c.pModel->GetMotions().HasKeyFrames();
    if (startsMotion)
        CreateInitialMotion(0, &local);
    if (frameTyped && SetCurrentFrame(typed, &local))
        c.pFrame->UpdateCurrentFrameViews(typed, &local);
    if (startsMotion || enteredInEdit)
        return SuccessReturn(pStatus);
    if (!RunCommand(steps, 0, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::CommitMotion(BOOL, CStatus* pStatus) {
    SCommandContext c;
    SCommandSteps steps;
    steps.playbackGuard = 0; // recording commits its poses here
    if (!BeginCommand(steps, &c, pStatus))
        return PassThrough(pStatus);
    if (c.pDocument->GetMotionState().IsPlaying())
        return ErrorReturn(pStatus, StatusWrongState);
    if (!c.pDocument->EnterMotion(pStatus))
        return PassThrough(pStatus);
    CStatus views;
    c.pFrame->ReloadMotionViewKeys(c.pModel, &views);
    c.pFrame->RefreshMotionView(c.pModel, &views);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::RestoreMotions(DocData::CDocModelHandle handle, const DocData::CDocMotions& motions,
                                    uint32_t frame, uint32_t makeCurrent, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    IMainFrame* pFrame = pDocument ? GetMainFrame(pStatus) : nullptr;
    if (!pFrame)
        return PassThrough(pStatus);
    uint32_t position = 0, active = 0;
    const CDocModel* pModel = handle.GetConst(pStatus);
    if (!pModel || !pDocument->FindModelIndex(&position, handle, pStatus))
        return PassThrough(pStatus);
    CStatus activeStatus;
    if ((!pDocument->GetActiveModelIndex(&active, &activeStatus) || active != position) &&
        !pDocument->SetActiveModel(position, pStatus))
        return PassThrough(pStatus);
    if (!pDocument->RestoreMotion(position, &motions, frame, makeCurrent, pStatus))
        return PassThrough(pStatus);
    CStatus views;
    pFrame->RebuildMotionView(pModel, frame, &views);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::CreateInitialMotion(BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps = MotionSteps(CDocUndoAction::KindMotionAndPoseChanged);
    steps.operation = [](SCommandContext& c, CStatus* s) {
        return c.pDocument->CreateInitialMotion(s);
    };
    steps.refresh = [](SCommandContext& c) {
        CStatus views;
        c.pFrame->RebuildMotionView(c.pModel, 0, &views);
    };
    const auto ask = [&](CStatus* s) {
        CStatus modelStatus;
        CMarovindleDoc* pDocument = GetActiveDocumentOrNull();
        const CDocModel* pModel = pDocument ? pDocument->GetActiveModel(&modelStatus) : nullptr;
        const CString question =
            pModel && pModel->GetMotions().HasKeyFrames()
                ? u"現在のモーションデータを破棄して、初期モーションデータを作成します。\r\nよろしいですか？"
                : u"初期モーションデータを作成します。\r\nよろしいですか？";
        if (ShowMessage(question, EPromptButtons::OKCancel, EPromptIcon::Question) != EPromptAnswer::OK)
            return ErrorReturn(s, StatusCancelled);
        return SuccessReturn(s);
    };
    return RunAfterChoice(*this, steps, bQueryOnly, ask, pStatus);
}

BOOL CMarovindleMan::DeleteAllMotion(BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps = MotionSteps(CDocUndoAction::KindMotionAndPoseChanged);
    steps.check = [](SCommandContext& c, CStatus* s) {
        uint32_t hasKeys = 0;
        if (!c.pDocument->ActiveModelHasKeyFrames(&hasKeys, s))
            return PassThrough(s);
        if (!hasKeys)
            return ErrorReturn(s, StatusWrongState);
        return SuccessReturn(s);
    };
    steps.confirmation = u"モデルの全モーションデータを削除します。";
    steps.operation = [](SCommandContext& c, CStatus* s) {
        return c.pDocument->DeleteAllMotion(s);
    };
    steps.refresh = [](SCommandContext& c) {
        CStatus views;
        c.pFrame->RebuildMotionView(c.pModel, 0, &views);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

BOOL CMarovindleMan::DeleteSelectedUnmatchedMotion(MotionItems items, BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps = MotionSteps(CDocUndoAction::KindMotionAndPoseChanged);
    // Without a selected row there is nothing to delete.
    steps.check = [&](SCommandContext&, CStatus* s) {
        return items.GetCount() == 0 ? ErrorReturn(s, StatusWrongState) : SuccessReturn(s);
    };
    steps.operation = [&](SCommandContext& c, CStatus* s) {
        if (!CheckUnmatchedItems(items, c.pModel->GetMotions(), s))
            return PassThrough(s);
        for (uint32_t i = 0; i < items.GetCount(); ++i) {
            const CMotionItem& removed = *items.GetAt(i);
            if (!c.pDocument->DeleteMotionTrack(removed.elementKind, removed.trackIndex, s))
                return PassThrough(s);
            // The later rows of the kind go on naming the same tracks.
            for (uint32_t j = i + 1; j < items.GetCount(); ++j) {
                CMotionItem& later = *items.GetAt(j);
                if (later.elementKind == removed.elementKind && later.trackIndex > removed.trackIndex)
                    --later.trackIndex;
            }
        }
        return SuccessReturn(s);
    };
    steps.refresh = [](SCommandContext& c) {
        CStatus views;
        c.pFrame->RebuildMotionView(c.pModel, AllFrames, &views);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

BOOL CMarovindleMan::FitMotionToModel(BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps = MotionSteps(CDocUndoAction::KindKeyFramesChanged);
    steps.check = [](SCommandContext& c, CStatus* s) {
        if (!RequireKeyFrames(*c.pModel, s))
            return PassThrough(s);
        if (c.pDocument->GetMotionModified())
            return ErrorReturn(s, StatusWrongState);
        return SuccessReturn(s);
    };
    steps.operation = [](SCommandContext& c, CStatus* s) {
        return c.pDocument->FitMotionToModel(s);
    };
    steps.refresh = [](SCommandContext& c) {
        CStatus views;
        c.pFrame->RebuildMotionView(c.pModel, AllFrames, &views);
    };
    const auto ask = [&](CStatus* s) {
        CStatus modelStatus;
        CString name;
        if (CDocModel* pModel = GetActiveDocumentOrNull()->GetActiveModel(&modelStatus))
            pModel->GetModelFile().GetModelNameText(name);
        const CString question = CString::Formatted(u"ボーン・モーフの名称が不一致のモーションを削除し、\r\n"
                                                    u"モーションのモデル名を\"%s\"に変更します。",
                                                    name);
        return Confirm(question, s);
    };
    return RunAfterChoice(*this, steps, bQueryOnly, ask, pStatus);
}

} // namespace Application
