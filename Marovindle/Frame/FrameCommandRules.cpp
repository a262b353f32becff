/*
 * Decides for each menu command whether its item is enabled and checked, and carries the command
 * out. CollectFrameCommandState reads the window into a record, FrameCommandItemState turns that
 * record and the manager's answers into an item state, and RunFrameCommand performs the command.
 * Two tables pair a command id with one manager operation that serves both sides: asked with a
 * query flag or a menu item it reports, otherwise it acts. The remaining ids go through switches
 * that end at the motion view, the camera or the mode switches. Running a command reads the
 * selections afresh from the view and doesn't use the record.
 */
#include "Marovindle/Frame/FrameCommandRules.h"

#include "Direct3DUtil/Camera.h"
#include "Direct3DUtil/Device3DManagerState.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/UpdateItem.h"
#include "Marovindle/Frame/FrameCommands.h"

namespace Application {

using Direct3DUtil::CDevice3DManagerState;

namespace {

// The commands that are one operation of the manager with a query flag and nothing else.
struct SQueryCommand {
    uint32_t id;
    // With bQueryOnly 1 the call answers whether the command is possible, which
    // FrameCommandItemState shows as the enabled state; with 0, from RunFrameCommand, it does the
    // work. An entry must pass the flag on, or merely updating the menu would carry out the
    // command.
    BOOL (*run)(CMarovindleMan& manager, BOOL bQueryOnly, CStatus* pStatus);
};

// One entry gives a command both its update rule and its execution. Both public functions search
// this table first, so an id listed here never reaches their later cases.
const SQueryCommand QueryCommands[] = {
    {CommandImportModel,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.OnImportModel(q, s);
     }},
    {CommandImportMotion,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.ImportMotion(q, s);
     }},
    {CommandExportMotion,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.ExportMotion(q, s);
     }},
    {CommandEditUndo,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         // The first argument picks the direction: 0 undoes here, 1 redoes in the next entry.
         return m.UndoRedo(0, q, s);
     }},
    {CommandEditRedo,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.UndoRedo(1, q, s);
     }},
    {CommandEditPaste,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.PasteKeyFrames(q, s);
     }},
    {CommandWorldCenterAndModelHere,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         // Three commands share this operation and differ in its first two flags: 1, 1 here, 0, 1
         // for CommandWorldCenterHere and 1, 0 for CommandModelToWorldCenter.
         return m.MoveModelToWorldCenter(1, 1, q, s);
     }},
    {CommandWorldCenterHere,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.MoveModelToWorldCenter(0, 1, q, s);
     }},
    {CommandWorldCenterToModel,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.MoveWorldCenterToModel(q, s);
     }},
    {CommandModelToWorldCenter,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.MoveModelToWorldCenter(1, 0, q, s);
     }},
    {CommandModelToHere,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.MoveModelHere(q, s);
     }},
    {CommandPoseAsMotion,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.PoseAsMotion(q, s);
     }},
    {CommandPoseAsInitialState,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.PoseAsInitialState(q, s);
     }},
    {CommandResetMaterialDisplay,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.ResetMaterialDisplay(q, s);
     }},
    {CommandResetBoneTransform,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.ResetBoneTransform(q, s);
     }},
    {CommandResetMorfWeight,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.ResetMorfWeight(q, s);
     }},
    {CommandMotionCommit,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.EnterMotion(q, s);
     }},
    {CommandCreateInitialMotion,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.CreateInitialMotion(q, s);
     }},
    {CommandDeleteAllMotion,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.DeleteAllMotion(q, s);
     }},
    {CommandConvertMotionToModel,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.FitMotionToModel(q, s);
     }},
    {CommandPhysicsReset,
     [](CMarovindleMan& m, BOOL q, CStatus* s) {
         return m.ResetPhysics(q, s);
     }},
};

// The check-mark commands: their operation takes the menu item in place of a query flag.
struct SItemCommand {
    uint32_t id;
    // A null pItem means carry the command out; a non-null one means report the state through it.
    // RunFrameCommand passes null and ItemCommandState passes a recorder.
    BOOL (*run)(CMarovindleMan& manager, IUpdateItem* pItem, CStatus* pStatus);
};

const SItemCommand ItemCommands[] = {
    {CommandModelShow,
     [](CMarovindleMan& m, IUpdateItem* i, CStatus* s) {
         return m.ShowModel(-1, i, s);
     }},
    {CommandMotionPlay,
     [](CMarovindleMan& m, IUpdateItem* i, CStatus* s) {
         return m.PlayMotion(i, s);
     }},
    {CommandMotionRecord,
     [](CMarovindleMan& m, IUpdateItem* i, CStatus* s) {
         return m.RecordMotion(i, s);
     }},
    {CommandUpdateBonesByIk,
     [](CMarovindleMan& m, IUpdateItem* i, CStatus* s) {
         return m.UpdateBonesWithIk(i, s);
     }},
    {CommandAutoAdjustIkBoneToTarget,
     [](CMarovindleMan& m, IUpdateItem* i, CStatus* s) {
         return m.ToggleAutoIkToTarget(i, s);
     }},
    {CommandAutoIkOff,
     [](CMarovindleMan& m, IUpdateItem* i, CStatus* s) {
         return m.ToggleAutoIkOff(i, s);
     }},
};

// Linear search; the array's length is deduced from the argument, so a table can grow without a
// count to maintain. Should an id appear twice, the first entry wins.
template <typename T, size_t N> const T* Find(const T (&table)[N], uint32_t id) {
    for (const T& entry : table)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

// Collects what an item-kind operation sets on its menu item.
class CItemRecorder final : public IUpdateItem {
public:
    // Any nonzero value is stored as 1, so a recorded field is 0 or 1. A field whose setter isn't
    // called keeps its default, which lets callers tell "not stated" from "off".
    void Enable(BOOL enabled) override { m_state.enabled = enabled ? 1 : 0; }
    void SetCheck(int check) override { m_state.check = check ? 1 : 0; }
    SCommandItemState& State() { return m_state; }

private:
    SCommandItemState m_state;
};

int Enabled(BOOL value) {
    return value ? 1 : 0;
}

// For commands without a check mark: the -1 leaves the check unstated, whereas 0 would state that
// the item is unchecked.
SCommandItemState QueryState(BOOL enabled) {
    return {Enabled(enabled), -1};
}

SCommandItemState ItemCommandState(const SItemCommand& command, CMarovindleMan& manager) {
    CItemRecorder item;
    CStatus status;
    // A failed operation disables the item even if it had called Enable before failing. A check it
    // had already recorded stays, except for CommandModelShow.
    if (!command.run(manager, &item, &status)) {
        item.State().enabled = 0;
        // A model whose visibility cannot be read shows no check.
        if (command.id == CommandModelShow)
            item.State().check = 0;
    }
    return item.State();
}

// The rules of the commands with arguments from the motion view.
SCommandItemState EditCommandState(uint32_t id, const SFrameCommandState& state, CMarovindleMan& manager) {
    CStatus status;
    // Stands in for the selected key frames while querying. The update record doesn't carry the
    // rows themselves; keySelected tells whether there are some, and RunCut fetches the real ones
    // when the command runs.
    const MotionRows noRows;
    switch (id) {
    case CommandEditCut:
        return QueryState(state.keySelected && manager.CutKeyFrames(&noRows, 0, 0, 1, &status));
    case CommandEditCopy:
        return QueryState(state.keySelected && manager.CopyKeyFrames(&noRows, 0, 1, &status));
    case CommandEditInsert:
        // Without a document the state stays unstated, which differs from the disabled state that
        // QueryState(0) would give.
        if (!state.hasDocument)
            return {};
        return QueryState(
            state.verticalRangeRead && state.keySelected &&
            manager.InsertFrames(state.verticalFrom, state.verticalTo, state.currentFrame, 1, &status));
    case CommandEditSelectHorizontal:
        return QueryState(state.rowSelected && !state.playingOrRecording);
    case CommandEditSelectVertical:
        return QueryState(state.canSelectVertical);
    case CommandEditOverwriteCopyHorizontal:
        // Rows and items are meaningful only together: horizontalSelectionRead is set when all
        // four were read.
        return QueryState(state.horizontalSelectionRead &&
                          manager.OverwriteCopyKeyFrames(state.sourceRow, &state.sourceItem, state.targetRow,
                                                         &state.targetItem, 1, &status));
    case CommandEditDeleteVerticalRange:
        return QueryState(state.verticalRangeRead &&
                          manager.DeleteFrameRange(state.verticalFrom, state.verticalTo, 1, &status));
    case CommandEditUnselect:
        return QueryState(state.canUnselect);
    case CommandMotionDeleteSelectedUnmatched:
        if (!state.unmatchedItemsRead)
            return {};
        return QueryState(manager.DeleteSelectedUnmatchedMotion(state.unmatchedItems, 1, &status));
    case CommandApplyIkToKeyFrames:
        return QueryState(state.keyRangeRead &&
                          manager.ApplyIkToKeyFrames(state.keyFirst, state.keyLast, 1, &status));
    default:
        return {};
    }
}

// This list must match the cases of EditCommandState. An id added only there is never routed to
// it, and one added only here falls into its default and gets an unstated state.
BOOL IsEditCommand(uint32_t id) {
    switch (id) {
    case CommandEditCut:
    case CommandEditCopy:
    case CommandEditInsert:
    case CommandEditSelectHorizontal:
    case CommandEditSelectVertical:
    case CommandEditOverwriteCopyHorizontal:
    case CommandEditDeleteVerticalRange:
    case CommandEditUnselect:
    case CommandMotionDeleteSelectedUnmatched:
    case CommandApplyIkToKeyFrames:
        return 1;
    default:
        return 0;
    }
}

} // namespace

SFrameCommandState CollectFrameCommandState(IFrameCommandHost& host, const CDevice3DManagerState* device) {
    SFrameCommandState state;
    state.hasDocument = host.HasCurrentDoc();
    // The host is asked about playing and the current frame only when there is a document;
    // otherwise both stay 0.
    state.playingOrRecording = state.hasDocument && host.IsMotionPlayingOrRecording();
    state.currentFrame = state.hasDocument ? host.GetCurrentFrame() : 0;
    state.modelSelected = host.GetSelectedModels().GetCount() > 0;
    state.recentFiles = host.GetRecentFileCount();
    state.device = device;
    // The record keeps pointers to the host's frame state and to the device state, not copies, so
    // it must not outlive either.
    state.frame = &host.GetFrameState();
    IFrameMotionView* pView = host.GetMotionView();
    if (!pView)
        return state;
    state.keySelected = pView->HasSelectedKeys();
    state.rowSelected = pView->HasSelectedRow();
    state.canSelectVertical = pView->CanSelectVertical();
    state.canUnselect = pView->CanUnselect();
    state.verticalRangeRead = pView->GetVerticalSelectionRange(&state.verticalFrom, &state.verticalTo);
    state.keyRangeRead = pView->GetSelectedKeysFrameRange(&state.keyFirst, &state.keyLast);
    // The order matters: each GetMotionItem needs the row that the call before it filled in. If a
    // later step fails, the earlier fields may already be filled, so readers must go by the flag
    // and not by the values.
    state.horizontalSelectionRead = pView->GetHorizontalSelectionSource(&state.sourceRow) &&
                                    pView->GetMotionItem(state.sourceRow, &state.sourceItem) &&
                                    pView->GetHorizontalSelectionTarget(&state.targetRow) &&
                                    pView->GetMotionItem(state.targetRow, &state.targetItem);
    state.unmatchedItemsRead = pView->GetSelectedUnmatchedItems(&state.unmatchedItems);
    return state;
}

SCommandItemState FrameCommandItemState(uint32_t id, const SFrameCommandState& state,
                                        CMarovindleMan& manager) {
    if (const SQueryCommand* pCommand = Find(QueryCommands, id)) {
        // Every one of them works on the current document; without one it is not asked (it would
        // only trace that there is none).
        CStatus status;
        return QueryState(state.hasDocument && pCommand->run(manager, 1, &status));
    }
    // Unlike the query table, these operations are called without a document too; an operation
    // that returns 0 then disables its item.
    if (const SItemCommand* pCommand = Find(ItemCommands, id))
        return ItemCommandState(*pCommand, manager);
    if (IsEditCommand(id))
        return EditCommandState(id, state, manager);
    CItemRecorder item;
    switch (id) {
    case CommandEnableIk:
        manager.OnUpdateEnableIk(item);
        return item.State();
    case CommandEnableIkWhileMotionPlay:
        manager.OnUpdateEnableIkWhileMotionPlay(item);
        return item.State();
    // The same condition on playing is tested again in RunDeleteModel, since a command can be run
    // without its item having been updated first.
    case CommandDeleteModel:
        return QueryState(!state.playingOrRecording && state.modelSelected);
    case CommandSettings:
        return QueryState(!state.playingOrRecording);
    case CommandViewToWorldCenter:
    case CommandMotionViewRefresh:
    case CommandDisplayOnlyModified:
        return QueryState(1);
    case CommandFileClose:
    case CommandFileSave:
    case CommandFileSaveAs:
    case CommandWindowNew:
    case CommandWindowSplit:
        return QueryState(state.hasDocument);
    default:
        break;
    }
    if (IsRecentFileCommand(id))
        return QueryState(id - CommandFileMruFirst < state.recentFiles);
    // Both pointers are checked because they are dereferenced here; with either one null the state
    // stays unstated.
    if ((IsModeToggle(id) || id == CommandVRMode) && state.device && state.frame)
        return ModeToggleItemState(id, *state.device, *state.frame);
    return {};
}

namespace {

// Serves cut and copy. Nothing happens unless the view delivers both the rows and their frame
// range. Copying hands on the first frame alone, while cutting also needs the last.
void RunCut(IFrameCommandHost& host, IFrameMotionView& view, BOOL bCopy) {
    MotionRows rows;
    uint32_t first = 0, last = 0;
    if (!view.GetSelectedKeyFrames(&rows) || !view.GetSelectedKeysFrameRange(&first, &last))
        return;
    CStatus status;
    if (bCopy)
        host.GetManager().CopyKeyFrames(&rows, first, 0, &status);
    else
        host.GetManager().CutKeyFrames(&rows, first, last, 0, &status);
}

// Insert and range delete: on success the key and vertical selections go, the rows stay as they are.
void RunRangeEdit(IFrameCommandHost& host, IFrameMotionView& view, BOOL bInsert) {
    if (!host.HasCurrentDoc())
        return;
    const uint32_t current = host.GetCurrentFrame();
    uint32_t from = 0, to = 0;
    if (!view.GetVerticalSelectionRange(&from, &to))
        return;
    CStatus status;
    BOOL done = 0;
    if (bInsert) {
        // With a vertical selection, its keys go to the clipboard first so the inserted frames carry them.
        if (from <= to)
            RunCut(host, view, 1);
        // The range is passed on even when from is greater than to, the case in which nothing was
        // copied above. With from 10 and to 14, the keys go to the clipboard first; with from 1
        // and to 0, that step is skipped.
        done = host.GetManager().InsertFrames(from, to, current, 0, &status);
    } else {
        done = host.GetManager().DeleteFrameRange(from, to, 0, &status);
    }
    // When the manager refuses or fails, the selections stay, so the user can try again with the
    // same range.
    if (!done)
        return;
    view.ClearSelection();
    view.ClearVerticalSelection();
}

void RunOverwriteCopy(IFrameCommandHost& host, IFrameMotionView& view) {
    uint32_t sourceRow = 0, targetRow = 0;
    CMotionItem source, target;
    if (!view.GetHorizontalSelectionSource(&sourceRow) || !view.GetMotionItem(sourceRow, &source) ||
        !view.GetHorizontalSelectionTarget(&targetRow) || !view.GetMotionItem(targetRow, &target))
        return;
    CStatus status;
    if (host.GetManager().OverwriteCopyKeyFrames(sourceRow, &source, targetRow, &target, 0, &status))
        view.SelectHorizontal();
}

void RunUnmatchedDelete(IFrameCommandHost& host, IFrameMotionView& view) {
    MotionItems items;
    if (!view.GetSelectedUnmatchedItems(&items))
        return;
    CStatus status;
    host.GetManager().DeleteSelectedUnmatchedMotion(items, 0, &status);
}

void RunApplyIk(IFrameCommandHost& host, IFrameMotionView& view) {
    uint32_t first = 0, last = 0;
    if (!view.GetSelectedKeysFrameRange(&first, &last))
        return;
    CStatus status;
    host.GetManager().ApplyIkToKeyFrames(first, last, 0, &status);
}

// The commands that need the motion view; nothing happens while it does not exist.
BOOL RunMotionViewCommand(uint32_t id, IFrameCommandHost& host) {
    IFrameMotionView* pView = host.GetMotionView();
    switch (id) {
    case CommandEditCut:
    case CommandEditCopy:
        if (pView)
            RunCut(host, *pView, id == CommandEditCopy);
        return 1;
    case CommandEditInsert:
    case CommandEditDeleteVerticalRange:
        if (pView)
            RunRangeEdit(host, *pView, id == CommandEditInsert);
        return 1;
    case CommandEditOverwriteCopyHorizontal:
        if (pView)
            RunOverwriteCopy(host, *pView);
        return 1;
    case CommandMotionDeleteSelectedUnmatched:
        if (pView)
            RunUnmatchedDelete(host, *pView);
        return 1;
    case CommandApplyIkToKeyFrames:
        if (pView)
            RunApplyIk(host, *pView);
        return 1;
    case CommandEditSelectHorizontal:
        if (pView)
            pView->SelectHorizontal();
        return 1;
    case CommandEditSelectVertical:
        if (pView)
            pView->SelectVertical();
        return 1;
    case CommandMotionViewRefresh:
        if (pView)
            pView->Refresh();
        return 1;
    case CommandDisplayOnlyModified:
        if (pView)
            pView->DisplayOnlyModified();
        return 1;
    default:
        return 0;
    }
}

void RunDeleteModel(IFrameCommandHost& host) {
    // IsMotionPlayingOrRecording is asked only with a document. Without one the deletion goes
    // ahead.
    if (host.HasCurrentDoc() && host.IsMotionPlayingOrRecording())
        return;
    CStatus status;
    host.GetManager().DeleteModels(host.GetSelectedModels(), &status);
}

void RunViewToWorldCenter(IFrameCommandHost& host) {
    Direct3DUtil::CCamera camera;
    CStatus status;
    // The current camera is read first and then changed, so what it holds besides rotation and
    // position is kept.
    if (!host.GetViewCamera(&camera, &status))
        return;
    // 0, 0, 0, 1 is the identity quaternion with w last, meaning no rotation. The camera then
    // stands 10 up and 30 back from the origin along the negative z axis.
    camera.SetRotation(Platform::VectorSet(0.0f, 0.0f, 0.0f, 1.0f));
    camera.SetPosition(Platform::VectorSet(0.0f, 10.0f, -30.0f, 1.0f));
    host.SetViewCamera(camera, &status);
}

void RunModeToggleLocked(uint32_t id, IFrameCommandHost& host) {
    CDevice3DManagerState* pState = host.LockState();
    // A null state means there is nothing to unlock. Past this point every path must reach
    // UnlockState, so an early return added after it would leave the state locked.
    if (!pState)
        return;
    RunModeToggle(id, *pState, host.GetFrameState());
    host.UnlockState();
}

} // namespace

// Returns 1 when the id was handled here, even if the operation itself failed; 0 leaves the
// command to the framework. The tables are tried first, then the motion view, then the single
// cases and last the mode toggles.
BOOL RunFrameCommand(uint32_t id, IFrameCommandHost& host) {
    CStatus status;
    if (const SQueryCommand* pCommand = Find(QueryCommands, id)) {
        pCommand->run(host.GetManager(), 0, &status);
        return 1;
    }
    if (const SItemCommand* pCommand = Find(ItemCommands, id)) {
        pCommand->run(host.GetManager(), nullptr, &status);
        return 1;
    }
    if (RunMotionViewCommand(id, host))
        return 1;
    switch (id) {
    case CommandEditUnselect:
        // The command, unlike the selection's other ends, also empties what was copied.
        host.ClearMotionSelection();
        host.GetManager().ClearClipboard();
        return 1;
    case CommandDeleteModel:
        RunDeleteModel(host);
        return 1;
    case CommandViewToWorldCenter:
        RunViewToWorldCenter(host);
        return 1;
    case CommandVRMode:
        RunVRModeCommand(host);
        return 1;
    case CommandSettings:
        RunSettingsCommand(host);
        return 1;
    default:
        break;
    }
    if (!IsModeToggle(id))
        return 0;
    RunModeToggleLocked(id, host);
    return 1;
}

CString StatusPaneText(uint32_t pane, const CDevice3DManagerState& state, const SMainFrameState& frame) {
    switch (pane) {
    case StatusPaneVRMode:
        // Tested before GetVRMode, so this text wins if both are set. Pelinox is named only while
        // VR mode is on; with neither mode the pane is empty.
        if (state.GetNoneVRMode())
            return u"[ VRなしモード ]";
        if (state.GetVRMode())
            return state.GetPelinoxMode() ? u"[ Pelinox ]" : u"[ VRモード ]";
        return CString();
    case StatusPaneFrameRate:
        if (!state.GetMeasureFrameRate())
            return CString();
        // The cast cuts the fraction instead of rounding: a measured 59.9 reads "59 fps".
        return CString::Formatted(u"%d fps", static_cast<int>(state.GetMeasuredFrameRate()));
    case StatusPaneSubjectiveMode:
        return frame.subjectiveMode ? CString(u"[ 主観モード ]") : CString();
    default:
        return CString();
    }
}

} // namespace Application
