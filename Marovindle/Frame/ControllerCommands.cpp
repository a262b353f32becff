/*
 * Runs one posted controller function against the frame host. RunControllerCommand first lets an
 * open settings dialog take the function, then requires a current view, and then offers the
 * function to the motion view group, the camera group and the manager group in turn. The first two
 * groups return 1 to claim a function and 0 to pass it on; the manager group comes last and
 * ignores what it does not know. No state is kept here between calls.
 */
#include "Marovindle/Frame/ControllerCommands.h"

#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Frame/FrameCommands.h"

namespace Application {

namespace {

// The dialog functions are consecutive, so the offset from ControllerDialogOk indexes the table:
// function 3 gives index 2, button 6 (Yes). The range check keeps other functions from indexing
// outside it.
void AnswerSettingsDialog(uint32_t function, IFrameCommandHost& host) {
    static constexpr uint32_t buttons[] = {1, 2, 6, 7}; // OK, Cancel, Yes, No
    if (function >= ControllerDialogOk && function <= ControllerDialogNo)
        host.PressActiveWindowButton(buttons[function - ControllerDialogOk]);
}

// Whole frames only: a push of the stick below one frame moves nothing.
void StepFrames(float value, IFrameMotionView& view) {
    if (value >= 1.0f)
        view.StepFrameForward(static_cast<uint32_t>(value));
    else if (value <= -1.0f)
        view.StepFrameBackward(static_cast<uint32_t>(-value));
}

// A function of this group returns 1 even when there is no motion view, so the later groups are
// not tried for it; only an id from outside the group returns 0.
BOOL RunMotionViewFunction(uint32_t function, float value, IFrameCommandHost& host) {
    IFrameMotionView* pView = host.GetMotionView();
    switch (function) {
    case ControllerMoveFrameUD:
        if (pView)
            StepFrames(value, *pView);
        return 1;
    // Up means the next key frame here, but the previous row for the motion items below.
    case ControllerMoveKeyFrameU:
        if (pView)
            pView->MoveToNextKeyFrame();
        return 1;
    case ControllerMoveKeyFrameD:
        if (pView)
            pView->MoveToPreviousKeyFrame();
        return 1;
    case ControllerMoveMotionItemU:
        if (pView)
            pView->SelectPreviousRow();
        return 1;
    case ControllerMoveMotionItemD:
        if (pView)
            pView->SelectNextRow();
        return 1;
    case ControllerEditUnselect:
        // The menu's deselect: what was copied goes too.
        if (pView) {
            pView->ClearAllSelection();
            host.GetManager().ClearClipboard();
        }
        return 1;
    default:
        return 0;
    }
}

BOOL RunCameraFunction(uint32_t function, float value, IFrameCommandHost& host) {
    CStatus status;
    switch (function) {
    case ControllerViewRotationYaw:
        host.RotateViewCamera(0.0f, value, &status);
        return 1;
    case ControllerViewRotationPitch:
        // Pitch is the first angle and is negated: a posted 500 arrives as 0.5 and turns the
        // camera by -0.5.
        host.RotateViewCamera(-value, 0.0f, &status);
        return 1;
    case ControllerViewLocationX:
        host.MoveViewCamera(value, 0.0f, 0.0f, &status);
        return 1;
    case ControllerViewLocationY:
        host.MoveViewCamera(0.0f, value, 0.0f, &status);
        return 1;
    case ControllerViewLocationZ:
        host.MoveViewCamera(0.0f, 0.0f, value, &status);
        return 1;
    default:
        return 0;
    }
}

void RunManagerFunction(uint32_t function, IFrameCommandHost& host) {
    CMarovindleMan& manager = host.GetManager();
    CStatus status;
    switch (function) {
    case ControllerEnterMotion:
        manager.EnterMotion(0, &status);
        break;
    case ControllerMotionPlay:
        manager.PlayMotion(nullptr, &status);
        break;
    case ControllerMotionRec:
        manager.RecordMotion(nullptr, &status);
        break;
    case ControllerRedo:
        // The first argument picks the direction: 1 redoes, 0 undoes.
        manager.UndoRedo(1, 0, &status);
        break;
    case ControllerUndo:
        manager.UndoRedo(0, 0, &status);
        break;
    case ControllerPoseAsMotion:
        manager.PoseAsMotion(0, &status);
        break;
    case ControllerPoseAsInitialState:
        manager.PoseAsInitialState(0, &status);
        break;
    case ControllerEditCut:
        RunFrameCommand(CommandEditCut, host);
        break;
    case ControllerEditDelete:
        RunFrameCommand(CommandEditDeleteVerticalRange, host);
        break;
    case ControllerSubjectiveMode:
        // Flips the lowest bit, so each call switches the mode between 0 and 1.
        host.GetFrameState().subjectiveMode ^= 1;
        break;
    default:
        break;
    }
}

} // namespace

void RunControllerCommand(uint32_t function, int64_t value, IFrameCommandHost& host) {
    // Tested before the view check, so the dialog can be answered with no view open. While it is
    // open, functions other than its four buttons do nothing.
    if (SettingsDialogActive == 1) {
        AnswerSettingsDialog(function, host);
        return;
    }
    // Every function acts on what a 3D view shows: without one, none has any effect.
    if (!host.HasCurrentView())
        return;
    // Undoes the posted scaling: 2700 becomes 2.7, which StepFrames cuts to 2 frames.
    const float scaled = static_cast<float>(value) / 1000.0f;
    if (function == ControllerSyncMorf) {
        host.RefreshMorfViewOfCurrentModel();
        return;
    }
    // The second group is asked only when the first returned 0, so a function runs in one group at
    // most.
    if (RunMotionViewFunction(function, scaled, host) || RunCameraFunction(function, scaled, host))
        return;
    RunManagerFunction(function, host);
}

} // namespace Application
