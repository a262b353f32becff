/*
 * Carries out the mode commands and works out how their menu items look. For the plain toggles,
 * the frame rates and the restore modes, RunModeToggle and ModeToggleItemState go through the same
 * id lookups, so the action and the check mark use the same field. Those two take no lock
 * themselves and work on the state they are given. RunVRModeCommand and RunSettingsCommand lock
 * the shared state through the host for short blocks, and let it go before they call the view, the
 * dialog or the phone stream.
 */
#include "Marovindle/Frame/ModeToggles.h"

#include "Direct3DUtil/Device3DManagerState.h"

#include <algorithm>

namespace Application {

using Direct3DUtil::CDevice3DManagerState;

// 1 from just before the settings dialog opens until its values are written back and any stream
// stop is requested. Atomic, so it can be read without the shared state's lock.
std::atomic<uint32_t> SettingsDialogActive{0};

namespace {

// The one flag a plain toggle inverts; null for every other command. The physics world names two of
// its flags by the direction they drive: bone rigid bodies moved by the bones are the "bone rigid-body
// operation", bodies moved by the bones the "rigid-body physics" switch.
uint32_t* ToggledFlag(uint32_t id, CDevice3DManagerState& state, SMainFrameState& frame) {
    // The pointers returned lead into the live state and frame, so they are good only as long as
    // both are, and under whatever lock guards the state.
    PhysicsUtil::CBulletWorldSettings& physics = state.GetPhysicsSettings();
    switch (id) {
    case CommandViewBone:
        return &state.GetRenderBone();
    case CommandViewBoneRigidBody:
        return physics.GetRenderBoneRigidBody();
    case CommandViewBoneJoint:
        return physics.GetRenderBoneJoint();
    case CommandViewRigidBody:
        return physics.GetRenderRigidBodyPMX();
    case CommandViewJoint:
        return physics.GetRenderJointPMX();
    case CommandDisplayFrameRate:
        return &state.GetMeasureFrameRate();
    case CommandToggleEnablePhysics:
        return &state.GetEnablePhysics();
    case CommandToggleUpdateBoneByRigidBody:
        return physics.GetUpdateBoneByRigidBody();
    case CommandToggleEnableBoneRigidBodyOperation:
        return physics.GetUpdateBoneRigidBodyByBone();
    case CommandToggleEnableRigidBodyPhysics:
        return physics.GetUpdateRigidBodyByBone();
    case CommandToggleAuxiliaryFlag:
        return &state.GetBoneSpinTest();
    case CommandPelinoxMode:
        return &state.GetPelinoxMode();
    case CommandNoneVRMode:
        return &state.GetNoneVRMode();
    case CommandVRDesktopShow:
        return physics.GetRenderImagePanel();
    case CommandVRDesktopCloser:
        return physics.GetRenderImagePanelCloser();
    case CommandVRDesktopFacing:
        return physics.GetRenderImagePanelFacing();
    case CommandSubjectiveMode:
        return &frame.subjectiveMode;
    default:
        return nullptr;
    }
}

// The frame rate a choice sets, or -1.
int32_t ChosenFrameRate(uint32_t id) {
    // 0 is a real choice here, the unlimited rate, so "no frame rate command" has to be -1 and
    // callers test for >= 0 rather than for nonzero.
    switch (id) {
    case CommandFrameRate60:
        return 60;
    case CommandFrameRate30:
        return 30;
    case CommandFrameRateUnlimited:
        return 0;
    default:
        return -1;
    }
}

// The bone restore mode a choice names (1..3), or 0.
uint32_t ChosenRestoreMode(uint32_t id) {
    // Relies on the three ids being consecutive and in order: the first gives 1, the one two above
    // it gives 3.
    return id >= CommandBoneRestoreMode1 && id <= CommandBoneRestoreMode3 ? id - CommandBoneRestoreMode1 + 1
                                                                          : 0;
}

// Has to name the same ids as the cases of ToggledFlag. An id only in this list would make
// FlagValue dereference null; one only in ToggledFlag would be inverted by RunModeToggle, while
// IsModeToggle denies it and its item gets no check mark.
constexpr uint32_t PlainToggles[] = {
    CommandViewBone,
    CommandViewBoneRigidBody,
    CommandViewBoneJoint,
    CommandViewRigidBody,
    CommandViewJoint,
    CommandDisplayFrameRate,
    CommandToggleEnablePhysics,
    CommandToggleUpdateBoneByRigidBody,
    CommandToggleEnableBoneRigidBodyOperation,
    CommandToggleEnableRigidBodyPhysics,
    CommandToggleAuxiliaryFlag,
    CommandPelinoxMode,
    CommandNoneVRMode,
    CommandVRDesktopShow,
    CommandVRDesktopCloser,
    CommandVRDesktopFacing,
    CommandSubjectiveMode,
};

bool IsPlainToggle(uint32_t id) {
    return std::find(std::begin(PlainToggles), std::end(PlainToggles), id) != std::end(PlainToggles);
}

void Invert(uint32_t& flag) {
    // Any nonzero value counts as on and becomes 0, so the flag holds 0 or 1 afterwards.
    flag = flag ? 0 : 1;
}

// Reads through the writable accessors: the state's const and writable forms name the same fields.
uint32_t FlagValue(uint32_t id, const CDevice3DManagerState& state, const SMainFrameState& frame) {
    // The id must be a plain toggle, as the pointer is not tested. Casting const away is harmless
    // here because the value is only read.
    return *ToggledFlag(id, const_cast<CDevice3DManagerState&>(state), const_cast<SMainFrameState&>(frame));
}

} // namespace

BOOL IsModeToggle(uint32_t id) {
    // CommandVRMode is not among them, although ModeToggleItemState answers for it: it needs the
    // host and runs through RunVRModeCommand.
    return IsPlainToggle(id) || ChosenFrameRate(id) >= 0 || ChosenRestoreMode(id) ||
           id == CommandPhysicsEnable || id == CommandPhysicsOperationEnable ||
           id == CommandPhysicsOperationFlag;
}

// The caller must keep the state from changing meanwhile. An id that matches no branch changes
// nothing.
void RunModeToggle(uint32_t id, CDevice3DManagerState& state, SMainFrameState& frame) {
    PhysicsUtil::CBulletWorldSettings& physics = state.GetPhysicsSettings();
    if (uint32_t* pFlag = ToggledFlag(id, state, frame)) {
        Invert(*pFlag);
    } else if (ChosenFrameRate(id) >= 0) {
        state.GetFrameRate() = static_cast<uint32_t>(ChosenFrameRate(id));
    } else if (const uint32_t mode = ChosenRestoreMode(id)) {
        // Choosing the mode in force switches bone restoring off.
        uint32_t& current = *physics.GetBoneRestoreMode();
        // With mode 2 in force, choosing 2 gives 0 and choosing 3 gives 3.
        current = current == mode ? 0 : mode;
    } else if (id == CommandPhysicsEnable) {
        // Each flag is inverted on its own, so after one was switched alone they stay apart.
        Invert(*physics.GetUpdateBoneByRigidBody());
        // From 1 and 1 the pair goes to 0 and 0; from 1 and 0 it goes to 0 and 1, and the item
        // stays unchecked both times because its check mark needs both flags.
        Invert(*physics.GetUpdateRigidBodyByBone());
    } else if (id == CommandPhysicsOperationEnable || id == CommandPhysicsOperationFlag) {
        // The frame's flag leads and the physics flag is overwritten with it, not inverted. If the
        // frame holds 0 and the physics world 1, one command brings both to 1.
        Invert(frame.physicsOperationEnabled);
        *physics.GetUpdateBoneByBoneRigidBody() = frame.physicsOperationEnabled;
    }
}

SCommandItemState ModeToggleItemState(uint32_t id, const CDevice3DManagerState& state,
                                      const SMainFrameState& frame) {
    const PhysicsUtil::CBulletWorldSettings& physics = state.GetPhysicsSettings();
    // Brings any nonzero value to 1, so that the result never reads as the -1 used below where no
    // enabling rule applies.
    const auto check = [](uint32_t value) {
        return value ? 1 : 0;
    };
    switch (id) {
    // Needs an output, either a headset or the phone mode, and CommandNoneVRMode switched off.
    // With no headset, phone mode 1 and none-VR 0 the item is enabled; with none-VR 1 it is
    // disabled whatever else is set.
    case CommandVRMode:
        return {check((state.GetVRAvailable() || state.GetPelinoxMode()) && !state.GetNoneVRMode()),
                check(state.GetVRMode())};
    // Disabled only for phone mode 1, headset 0 and VR mode 1 together; once VR mode is off or a
    // headset is available, it can be switched again.
    case CommandPelinoxMode:
        // Without a headset the phone is the VR mode's only output: it stays on while VR mode is.
        return {check(!(state.GetPelinoxMode() && !state.GetVRAvailable() && state.GetVRMode())),
                check(state.GetPelinoxMode())};
    case CommandVRDesktopCloser:
    case CommandVRDesktopFacing:
        // Both can be chosen only while the image panel is shown; the check mark keeps showing the
        // stored flag even when the item is disabled.
        return {check(*physics.GetRenderImagePanel()), check(FlagValue(id, state, frame))};
    case CommandPhysicsEnable:
        return {-1, check(*physics.GetUpdateBoneByRigidBody() && *physics.GetUpdateRigidBodyByBone())};
    // Shares its action with CommandPhysicsOperationFlag but not its check mark: this one also
    // needs the flag that CommandToggleEnableBoneRigidBodyOperation switches, so it can stay
    // unchecked after it ran.
    case CommandPhysicsOperationEnable:
        return {-1,
                check(*physics.GetUpdateBoneByBoneRigidBody() && *physics.GetUpdateBoneRigidBodyByBone())};
    case CommandPhysicsOperationFlag:
        return {-1, check(frame.physicsOperationEnabled)};
    default:
        break;
    }
    if (ChosenFrameRate(id) >= 0)
        return {-1, check(state.GetFrameRate() == static_cast<uint32_t>(ChosenFrameRate(id)))};
    // With restoring off the current mode is 0, which equals none of 1 to 3, so no mode is
    // checked.
    if (const uint32_t mode = ChosenRestoreMode(id))
        return {-1, check(*physics.GetBoneRestoreMode() == mode)};
    if (IsPlainToggle(id))
        return {-1, check(FlagValue(id, state, frame))};
    return {};
}

namespace {

// The shared state with the lock held for one block.
class CLockedState {
public:
    // LockState may give null. Then nothing is unlocked at the end of the block, and each user has
    // to test Get() before using the state.
    explicit CLockedState(IModeCommandHost& host) : m_host(host), m_state(host.LockState()) {}
    ~CLockedState() {
        if (m_state)
            m_host.UnlockState();
    }
    // A copy would unlock the same lock a second time.
    CLockedState(const CLockedState&) = delete;
    CLockedState& operator=(const CLockedState&) = delete;
    CDevice3DManagerState* Get() const { return m_state; }

private:
    IModeCommandHost& m_host;
    CDevice3DManagerState* m_state;
};

// The settings whose live home is the shared state.
void CopyStreamAndMapping(const CDevice3DManagerState& state, CSettingValues& values) {
    *values.GetPelinoxPortNo() = static_cast<int32_t>(state.GetPelinoxPortNo());
    *values.GetPelinoxEncodeBitrate() = static_cast<int32_t>(state.GetPelinoxBitRate());
    *values.GetControllerSettings() = state.GetControllerSettings();
}

// The opposite direction of the overload above: the source comes first and the target second. The
// shared state must be locked by the caller.
void CopyStreamAndMapping(const CSettingValues& values, CDevice3DManagerState& state) {
    state.GetPelinoxPortNo() = static_cast<uint32_t>(*values.GetPelinoxPortNo());
    state.GetPelinoxBitRate() = static_cast<uint32_t>(*values.GetPelinoxEncodeBitrate());
    state.GetControllerSettings() = *values.GetControllerSettings();
}

} // namespace

void RunVRModeCommand(IModeCommandHost& host) {
    // Both refusals come before the lock, so a command that arrives without a view or during a
    // drag leaves the mode as it was.
    if (!host.HasCurrentView() || host.IsViewDragging())
        return;
    uint32_t vrMode = 0;
    {
        CLockedState state(host);
        if (!state.Get())
            return;
        Invert(state.Get()->GetVRMode());
        // The new value is copied out so that the mouse capture can be set after the lock is
        // released.
        vrMode = state.Get()->GetVRMode();
    }
    CStatus status;
    host.SetViewMouseCapture(vrMode, &status);
}

void RunSettingsCommand(IModeCommandHost& host) {
    ISettingsDialog& dialog = host.GetSettingsDialog();
    SMainFrameState& frame = host.GetFrameState();
    {
        CLockedState state(host);
        if (!state.Get())
            return;
        // The stored values go in first and the live port, bit rate and controller mapping over
        // them. In the other order the stored ones would hide what is in force now.
        dialog.GetSettingValues() = frame.settingValues;
        CopyStreamAndMapping(*state.Get(), dialog.GetSettingValues());
    }
    SettingsDialogActive = 1;
    // No lock is held while the dialog runs, since the user may leave it open for long and whoever
    // needs the shared state would wait. After a cancel nothing is written back.
    const BOOL accepted = dialog.RunModal();
    BOOL restartStream = 0;
    if (accepted) {
        CLockedState state(host);
        // Kept even if the state cannot be locked; in that case only the live copy is left as it
        // was, and the stream is not restarted.
        frame.settingValues = dialog.GetSettingValues();
        if (state.Get()) {
            CopyStreamAndMapping(frame.settingValues, *state.Get());
            // Decided under the lock, but acted on after it: the stop is needed only while the
            // phone mode is on.
            restartStream = state.Get()->GetPelinoxMode() != 0;
        }
    }
    // While the mode stays on, the render thread starts the server again with the new values.
    if (restartStream)
        host.StopPhoneStream();
    // Lowered last, so the flag also covers the writing back and the stop. The early return above
    // comes before it is raised, so it cannot stay set that way.
    SettingsDialogActive = 0;
}

} // namespace Application
