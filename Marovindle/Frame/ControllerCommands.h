// The controller commands: the Touch mapping turns controller input into numbered functions and posts
// each to the main window with its analog value times 1000. They run on the user-interface thread
// through the same operations the menu commands use. While the settings dialog is open, functions 1
// to 4 press its OK, Cancel, Yes and No buttons instead.
#pragma once

#include "Marovindle/Frame/FrameCommandRules.h"

#include <cstdint>

namespace Application {

// The functions the main window acts on (the others are handled on the render side or not at all).
enum : uint32_t {
    ControllerDialogOk = 1,
    ControllerDialogCancel = 2,
    ControllerDialogYes = 3,
    ControllerDialogNo = 4,
    ControllerSyncMorf = 7,
    ControllerEnterMotion = 15,
    ControllerMoveFrameUD = 16,
    ControllerMoveKeyFrameU = 17,
    ControllerMoveKeyFrameD = 18,
    ControllerMoveMotionItemU = 19,
    ControllerMoveMotionItemD = 20,
    ControllerMotionPlay = 21,
    ControllerMotionRec = 22,
    ControllerRedo = 23,
    ControllerUndo = 24,
    ControllerViewRotationYaw = 26,
    ControllerViewRotationPitch = 27,
    ControllerViewLocationX = 28,
    ControllerViewLocationY = 29,
    ControllerViewLocationZ = 30,
    ControllerPoseAsMotion = 33,
    ControllerPoseAsInitialState = 34,
    ControllerEditCut = 35,
    ControllerEditDelete = 36,
    ControllerEditUnselect = 37,
    ControllerSubjectiveMode = 38,
};

// One posted function: its id and its value times 1000.
void RunControllerCommand(uint32_t function, int64_t value, IFrameCommandHost& host);

} // namespace Application
