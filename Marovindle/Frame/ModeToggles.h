// The display, physics and output switches of the main window, the frame-rate and bone-restore
// choices, the subjective viewpoint and the settings command. The switches live in the device
// manager's shared state (the render thread picks a change up at its next frame), two of them in the
// frame's own state. Nothing here needs a window: the frame hands in its state, view and dialog.
#pragma once

#include "Common/Status.h"
#include "Marovindle/Frame/MainFrameState.h"
#include "Marovindle/Frame/SettingsDialogHost.h"

#include <atomic>
#include <cstdint>

namespace Direct3DUtil {
class CDevice3DManagerState;
} // namespace Direct3DUtil

namespace Application {

enum : uint32_t {
    CommandViewBone = 32775,
    CommandViewBoneRigidBody = 32776,
    CommandViewRigidBody = 32777,
    CommandDisplayFrameRate = 32778,
    CommandToggleEnablePhysics = 32779,
    CommandPhysicsOperationFlag = 32780,
    CommandToggleUpdateBoneByRigidBody = 32781,
    CommandToggleEnableBoneRigidBodyOperation = 32782,
    CommandToggleEnableRigidBodyPhysics = 32783,
    CommandToggleAuxiliaryFlag = 32785,
    CommandFrameRate60 = 32809,
    CommandFrameRate30 = 32810,
    CommandFrameRateUnlimited = 32811,
    CommandPhysicsEnable = 32847,
    CommandPhysicsOperationEnable = 32848,
    CommandVRMode = 32849,
    CommandNoneVRMode = 32850,
    CommandVRDesktopShow = 32851,
    CommandVRDesktopCloser = 32852,
    CommandBoneRestoreMode1 = 32859,
    CommandBoneRestoreMode2 = 32860,
    CommandBoneRestoreMode3 = 32861,
    CommandPelinoxMode = 32872,
    CommandVRDesktopFacing = 32874,
    CommandViewBoneJoint = 32875,
    CommandViewJoint = 32876,
    CommandSubjectiveMode = 32879,
};

// 1 exactly while the settings dialog runs modally. The controller input reads it on the render
// thread to send the dialog's buttons instead of editing commands.
extern std::atomic<uint32_t> SettingsDialogActive;

// What an update rule makes of a menu item: -1 leaves that side of the item as it is.
struct SCommandItemState {
    int enabled = -1;
    int check = -1;
    bool operator==(const SCommandItemState&) const = default;
};

// TRUE for the switches and choices below, which need the shared state (the settings command and the
// VR mode have their own functions).
BOOL IsModeToggle(uint32_t id);
// Inverts the switch or makes the choice; the caller holds the device-manager lock.
void RunModeToggle(uint32_t id, Direct3DUtil::CDevice3DManagerState& state, SMainFrameState& frame);
// The item's check mark and enabled state, also of the VR mode and the phone stream.
SCommandItemState ModeToggleItemState(uint32_t id, const Direct3DUtil::CDevice3DManagerState& state,
                                      const SMainFrameState& frame);

// What the VR mode and the settings command need of the main window.
class IModeCommandHost {
public:
    // The shared state with the device-manager lock taken (null, and no lock, without a device
    // manager); UnlockState releases it.
    virtual Direct3DUtil::CDevice3DManagerState* LockState() = 0;
    virtual void UnlockState() = 0;
    virtual SMainFrameState& GetFrameState() = 0;
    // The current 3D view: a camera drag in progress, and its mouse capture; FALSE without a view.
    virtual BOOL HasCurrentView() = 0;
    virtual BOOL IsViewDragging() = 0;
    virtual BOOL SetViewMouseCapture(BOOL bOn, CStatus* pStatus) = 0;
    virtual ISettingsDialog& GetSettingsDialog() = 0;
    // Stops the phone-stream server; the caller holds no lock.
    virtual void StopPhoneStream() = 0;

protected:
    ~IModeCommandHost() = default;
};

// Inverts the VR mode unless a camera drag is in progress; the view then captures the mouse (on) or
// gives it back (off).
void RunVRModeCommand(IModeCommandHost& host);
// The settings dialog on a working copy of the settings; OK writes them back and restarts the phone
// stream with the new port and bit rate.
void RunSettingsCommand(IModeCommandHost& host);

} // namespace Application
