// The menu commands' update rules and actions, the mode switches and the settings command, driven
// without a window through a fake command manager and a fake main window.
#include "CommandFakes.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Platform/TextCodec.h"

#include <gtest/gtest.h>

using namespace Application;
using namespace CommandFakes;

namespace {

// Every test gets a new fixture from googletest, so a flag switched in one test is back at its
// default in the next. The tests act on host and manager, then read the result from the fakes'
// fields and from the calls they recorded.
class FrameCommandRulesTest : public testing::Test {
protected:
    // Takes a snapshot of the host at the moment of the call. Passing the state's address stands
    // for a device manager that is there; one test below passes null instead.
    SFrameCommandState Collect() { return CollectFrameCommandState(host, &host.state); }
    // Collects again on each call, so a test may run a command and ask for the item at once. A
    // snapshot kept from before the command would still give the old check.
    SCommandItemState ItemState(uint32_t id) { return FrameCommandItemState(id, Collect(), manager); }
    // Refers to the live settings inside host.state, so a write through it is seen by the next
    // Collect().
    PhysicsUtil::CBulletWorldSettings& Physics() { return host.state.GetPhysicsSettings(); }

    // Must stay declared before host: members are built in the order of declaration, and host is
    // constructed from the manager.
    CFakeManager manager;
    CFakeHost host{manager};
};

// One row of the rule table. The expected pair is the enable value and then the check value: 1 is
// on, 0 is off, and -1 means the rule leaves that half of the item as it is.
struct SRuleCase {
    const char* name;
    uint32_t id;
    std::function<void(CFakeHost&, CFakeManager&)> setUp;
    SCommandItemState expected;
};

TEST_F(FrameCommandRulesTest, UpdateRulesEnableAndCheckAsTheStateSays) {
    // With -1 in both halves the rule says nothing about the item. A half can also stand alone:
    // {-1, 1} for the 60 fps item sets the check and does not touch whether the item is enabled.
    const SCommandItemState unchanged{-1, -1};
    const auto noOutput = [](CFakeHost&, CFakeManager&) {
    };
    // Each row changes only what differs from the fakes' defaults, and neighbouring rows isolate
    // one condition. Cut shows the pattern: no selected key gives 0, a selected key gives 1, and a
    // selected key with a manager that answers 0 gives 0 again. A new rule needs a row for each
    // condition that can disable the item.
    const SRuleCase cases[] = {
        {"cut without a selected key, clipboard full",
         CommandEditCut,
         [](CFakeHost&, CFakeManager&) {},
         {0, -1}},
        {"cut with a selected key",
         CommandEditCut,
         [](CFakeHost& h, CFakeManager&) { h.motionView.keySelected = 1; },
         {1, -1}},
        {"cut refused by the manager",
         CommandEditCut,
         [](CFakeHost& h, CFakeManager& m) {
             // The key is selected here so that the manager's refusal is the only thing left that
             // can disable the item.
             h.motionView.keySelected = 1;
             m.answer = 0;
         },
         {0, -1}},
        {"copy without a selected key", CommandEditCopy, [](CFakeHost&, CFakeManager&) {}, {0, -1}},
        {"insert without a selected key", CommandEditInsert, [](CFakeHost&, CFakeManager&) {}, {0, -1}},
        {"insert without a document is left alone", CommandEditInsert,
         [](CFakeHost& h, CFakeManager&) { h.hasDocument = 0; }, unchanged},
        {"insert when the range cannot be read",
         CommandEditInsert,
         [](CFakeHost& h, CFakeManager&) {
             // Without this selection the item would be disabled anyway, as the row for insert
             // without a selected key shows, and the unreadable range would go untested.
             h.motionView.keySelected = 1;
             h.motionView.verticalRead = 0;
         },
         {0, -1}},
        {"range delete when the range cannot be read",
         CommandEditDeleteVerticalRange,
         [](CFakeHost& h, CFakeManager&) { h.motionView.verticalRead = 0; },
         {0, -1}},
        {"IK range when the key range cannot be read",
         CommandApplyIkToKeyFrames,
         [](CFakeHost& h, CFakeManager&) { h.motionView.keyRangeRead = 0; },
         {0, -1}},
        {"unmatched delete when the view cannot list them", CommandMotionDeleteSelectedUnmatched,
         [](CFakeHost&, CFakeManager&) {}, unchanged},
        {"horizontal select while playing",
         CommandEditSelectHorizontal,
         [](CFakeHost& h, CFakeManager&) {
             // A selected row alone enables the item, as the next case shows, so the 0 expected
             // here can come only from playback.
             h.motionView.rowSelected = 1;
             h.playing = 1;
         },
         {0, -1}},
        {"horizontal select with a row",
         CommandEditSelectHorizontal,
         [](CFakeHost& h, CFakeManager&) { h.motionView.rowSelected = 1; },
         {1, -1}},
        {"paste without a document",
         CommandEditPaste,
         [](CFakeHost& h, CFakeManager&) { h.hasDocument = 0; },
         {0, -1}},
        {"undo asks the manager", CommandEditUndo, [](CFakeHost&, CFakeManager&) {}, {1, -1}},
        {"play sets its own item", CommandMotionPlay, [](CFakeHost&, CFakeManager&) {}, {1, 1}},
        {"a refused play disables its item",
         CommandMotionPlay,
         [](CFakeHost&, CFakeManager& m) { m.answer = 0; },
         {0, 1}},
        {"a model whose visibility is unknown shows no check",
         CommandModelShow,
         [](CFakeHost&, CFakeManager& m) { m.answer = 0; },
         {0, 0}},
        {"settings while playing",
         CommandSettings,
         [](CFakeHost& h, CFakeManager&) { h.playing = 1; },
         {0, -1}},
        {"settings without a document",
         CommandSettings,
         [](CFakeHost& h, CFakeManager&) { h.hasDocument = 0; },
         {1, -1}},
        {"model delete while playing",
         CommandDeleteModel,
         [](CFakeHost& h, CFakeManager&) {
             // An entry with a null model is enough, because the rule needs to know only that
             // something is selected. The same entry without playback gives 1 two cases further
             // down.
             CStatus status;
             h.selectedModels.Add(0, nullptr, &status);
             h.playing = 1;
         },
         {0, -1}},
        {"model delete without a selected model",
         CommandDeleteModel,
         [](CFakeHost&, CFakeManager&) {},
         {0, -1}},
        {"model delete with a selected model",
         CommandDeleteModel,
         [](CFakeHost& h, CFakeManager&) {
             CStatus status;
             h.selectedModels.Add(0, nullptr, &status);
         },
         {1, -1}},
        {"view reset is always possible",
         CommandViewToWorldCenter,
         [](CFakeHost& h, CFakeManager&) { h.hasDocument = 0; },
         {1, -1}},
        {"VR mode without a headset or phone", CommandVRMode, noOutput, {0, 0}},
        {"VR mode with a headset",
         CommandVRMode,
         [](CFakeHost& h, CFakeManager&) { h.state.hmdAvailable = 1; },
         {1, 0}},
        {"VR mode with the phone stream",
         CommandVRMode,
         [](CFakeHost& h, CFakeManager&) {
             // No headset is set here, so the enabled item is owed to the Pelinox mode. The check
             // comes from the VR flag, which is why both flags are set.
             h.state.GetPelinoxMode() = 1;
             h.state.GetVRMode() = 1;
         },
         {1, 1}},
        {"VR mode in the no-VR mode",
         CommandVRMode,
         [](CFakeHost& h, CFakeManager&) {
             // The headset would enable the item on its own, as in the case above. The no-VR flag
             // has to win over it.
             h.state.hmdAvailable = 1;
             h.state.GetNoneVRMode() = 1;
         },
         {0, 0}},
        {"phone stream held on while VR runs without a headset",
         CommandPelinoxMode,
         [](CFakeHost& h, CFakeManager&) {
             // The check stays at 1 while the item is disabled: the stream is on, but cannot be
             // switched off while VR mode runs with no headset to take over. The next two cases
             // lift one of these conditions each, and the item is enabled again.
             h.state.GetPelinoxMode() = 1;
             h.state.GetVRMode() = 1;
         },
         {0, 1}},
        {"phone stream with a headset",
         CommandPelinoxMode,
         [](CFakeHost& h, CFakeManager&) {
             h.state.GetPelinoxMode() = 1;
             h.state.GetVRMode() = 1;
             h.state.hmdAvailable = 1;
         },
         {1, 1}},
        {"phone stream after VR mode went off",
         CommandPelinoxMode,
         [](CFakeHost& h, CFakeManager&) { h.state.GetPelinoxMode() = 1; },
         {1, 1}},
        {"desktop closer while the panel is hidden keeps its value",
         CommandVRDesktopCloser,
         [](CFakeHost& h, CFakeManager&) { *h.state.GetPhysicsSettings().GetRenderImagePanel() = 0; },
         {0, 1}},
        {"desktop facing while the panel is hidden",
         CommandVRDesktopFacing,
         [](CFakeHost& h, CFakeManager&) {
             *h.state.GetPhysicsSettings().GetRenderImagePanel() = 0;
             *h.state.GetPhysicsSettings().GetRenderImagePanelFacing() = 0;
         },
         {0, 0}},
        {"desktop facing while the panel is shown",
         CommandVRDesktopFacing,
         [](CFakeHost&, CFakeManager&) {},
         {1, 1}},
        {"frame rate 60 is the default", CommandFrameRate60, [](CFakeHost&, CFakeManager&) {}, {-1, 1}},
        {"unlimited is not", CommandFrameRateUnlimited, [](CFakeHost&, CFakeManager&) {}, {-1, 0}},
        {"save with a document", CommandFileSave, [](CFakeHost&, CFakeManager&) {}, {1, -1}},
        {"save without a document",
         CommandFileSave,
         [](CFakeHost& h, CFakeManager&) { h.hasDocument = 0; },
         {0, -1}},
        {"close without a document",
         CommandFileClose,
         [](CFakeHost& h, CFakeManager&) { h.hasDocument = 0; },
         {0, -1}},
        {"split without a document",
         CommandWindowSplit,
         [](CFakeHost& h, CFakeManager&) { h.hasDocument = 0; },
         {0, -1}},
        {"new window without a document",
         CommandWindowNew,
         [](CFakeHost& h, CFakeManager&) { h.hasDocument = 0; },
         {0, -1}},
        {"new window with a document", CommandWindowNew, [](CFakeHost&, CFakeManager&) {}, {1, -1}},
        {"the recent files' placeholder while there are none",
         CommandFileMruFirst,
         [](CFakeHost&, CFakeManager&) {},
         {0, -1}},
        {"the second of two recent files",
         CommandFileMruFirst + 1,
         [](CFakeHost& h, CFakeManager&) { h.recentFiles = 2; },
         {1, -1}},
        {"a third of two recent files",
         CommandFileMruFirst + 2,
         [](CFakeHost& h, CFakeManager&) { h.recentFiles = 2; },
         {0, -1}},
        {"new is always possible", CommandFileNew, [](CFakeHost& h, CFakeManager&) { h.hasDocument = 0; },
         unchanged},
    };
    // The cases share nothing, so their order does not matter and rows can be added anywhere.
    for (const SRuleCase& c : cases) {
        // New fakes for each case keep one row's settings and recorded calls out of the next. With
        // shared ones, the check for an empty call list below would depend on the rows before it.
        CFakeManager caseManager;
        CFakeHost caseHost(caseManager);
        c.setUp(caseHost, caseManager);
        // Must come after setUp, since the rules read this snapshot and not the host. Changes made
        // to the host later would go unnoticed.
        const SFrameCommandState state = CollectFrameCommandState(caseHost, &caseHost.state);
        EXPECT_EQ(FrameCommandItemState(c.id, state, caseManager), c.expected) << c.name;
        // Without a document the manager is never asked (it would only trace that there is none).
        if (!caseHost.hasDocument && c.id == CommandEditPaste) {
            EXPECT_TRUE(caseManager.calls.empty()) << c.name;
        }
    }
}

TEST_F(FrameCommandRulesTest, ModeSwitchesLeaveTheirItemsAloneWithoutADeviceManager) {
    // Null stands for the missing device manager. The modes live in its state, so there is nothing
    // to derive a check from, and both halves have to stay at -1.
    const SFrameCommandState state = CollectFrameCommandState(host, nullptr);
    for (uint32_t id :
         {CommandViewBone, CommandVRMode, CommandPelinoxMode, CommandPhysicsEnable, CommandFrameRate30})
        EXPECT_EQ(FrameCommandItemState(id, state, manager), (SCommandItemState{-1, -1})) << id;
    host.hasDevice = 0;
    // True means that the command is one RunFrameCommand handles, not that it changed anything:
    // the flag checked next is still 0. Ids it does not handle return false, as the test of the
    // edit commands shows.
    EXPECT_TRUE(RunFrameCommand(CommandViewBone, host));
    EXPECT_EQ(host.state.GetRenderBone(), 0u);
}

TEST_F(FrameCommandRulesTest, TogglesInvertTheirOneFlagUnderTheLock) {
    PhysicsUtil::CBulletWorldSettings& p = Physics();
    // Pairs each command with the address of the live flag it must invert. The addresses point
    // into host, so host must not be replaced while the table is in use. CommandVRMode is not in
    // the list because it also depends on dragging and captures the mouse; it has a test of its
    // own.
    const struct {
        uint32_t id;
        uint32_t* flag;
    } toggles[] = {
        {CommandViewBone, &host.state.GetRenderBone()},
        {CommandViewBoneRigidBody, p.GetRenderBoneRigidBody()},
        {CommandViewBoneJoint, p.GetRenderBoneJoint()},
        {CommandViewRigidBody, p.GetRenderRigidBodyPMX()},
        {CommandViewJoint, p.GetRenderJointPMX()},
        {CommandDisplayFrameRate, &host.state.GetMeasureFrameRate()},
        {CommandToggleEnablePhysics, &host.state.GetEnablePhysics()},
        {CommandToggleUpdateBoneByRigidBody, p.GetUpdateBoneByRigidBody()},
        {CommandToggleEnableBoneRigidBodyOperation, p.GetUpdateBoneRigidBodyByBone()},
        {CommandToggleEnableRigidBodyPhysics, p.GetUpdateRigidBodyByBone()},
        {CommandToggleAuxiliaryFlag, &host.state.GetBoneSpinTest()},
        {CommandPelinoxMode, &host.state.GetPelinoxMode()},
        {CommandNoneVRMode, &host.state.GetNoneVRMode()},
        {CommandVRDesktopShow, p.GetRenderImagePanel()},
        {CommandVRDesktopCloser, p.GetRenderImagePanelCloser()},
        {CommandVRDesktopFacing, p.GetRenderImagePanelFacing()},
        {CommandSubjectiveMode, &host.frame.subjectiveMode},
    };
    for (const auto& t : toggles) {
        // The flags do not all start at the same value, so the expected result is worked out from
        // what is there: 1 must become 0, and 0 must become 1.
        const uint32_t before = *t.flag;
        const int locks = host.locks;
        EXPECT_TRUE(RunFrameCommand(t.id, host));
        EXPECT_EQ(*t.flag, before ? 0u : 1u) << t.id;
        // One command takes the lock exactly once. The count is compared before ItemState()
        // collects the state again, so only the command itself is measured.
        EXPECT_EQ(host.locks, locks + 1) << t.id;
        // A depth of 0 shows that the lock was given back, which the count of locks taken cannot
        // tell.
        EXPECT_EQ(host.lockDepth, 0) << t.id;
        EXPECT_EQ(ItemState(t.id).check, int(*t.flag)) << t.id;
        // The second run proves that the command inverts and does not merely set, and it puts the
        // flag back so that the following rows start from the defaults.
        RunFrameCommand(t.id, host);
        EXPECT_EQ(*t.flag, before) << t.id;
    }
    // The frame-rate choices set their value.
    RunFrameCommand(CommandFrameRateUnlimited, host);
    // Unlimited is stored as a rate of 0, so code that divides by the rate has to treat 0 apart.
    EXPECT_EQ(host.state.GetFrameRate(), 0u);
    RunFrameCommand(CommandFrameRate30, host);
    EXPECT_EQ(host.state.GetFrameRate(), 30u);
    // The check comes from comparing the stored rate with the item's own, so with 30 stored the 30
    // fps item is checked and the 60 fps item is not.
    EXPECT_EQ(ItemState(CommandFrameRate30).check, 1);
    EXPECT_EQ(ItemState(CommandFrameRate60).check, 0);
}

TEST_F(FrameCommandRulesTest, ChoosingTheRestoreModeInForceSwitchesRestoringOff) {
    // The steps below count on starting from mode 1, so a different default stops the test here
    // instead of failing further down for an unclear reason.
    ASSERT_EQ(*Physics().GetBoneRestoreMode(), 1u);
    RunFrameCommand(CommandBoneRestoreMode2, host);
    // Another mode than the one in force simply replaces it: 1 becomes 2.
    EXPECT_EQ(*Physics().GetBoneRestoreMode(), 2u);
    EXPECT_EQ(ItemState(CommandBoneRestoreMode2).check, 1);
    RunFrameCommand(CommandBoneRestoreMode2, host);
    // The same item chosen again gives 0 and not the earlier mode 1. As 0 matches none of the
    // three items, all of them lose their check.
    EXPECT_EQ(*Physics().GetBoneRestoreMode(), 0u);
    for (uint32_t id : {CommandBoneRestoreMode1, CommandBoneRestoreMode2, CommandBoneRestoreMode3})
        EXPECT_EQ(ItemState(id).check, 0) << id;
}

TEST_F(FrameCommandRulesTest, PhysicsSwitchesInvertEachFlagOnItsOwn) {
    // Makes the two flags behind CommandPhysicsEnable differ before it runs. Had they been equal,
    // inverting each one and setting both to a common value would look the same.
    RunFrameCommand(CommandToggleEnableRigidBodyPhysics, host);
    ASSERT_EQ(*Physics().GetUpdateRigidBodyByBone(), 0u);
    RunFrameCommand(CommandPhysicsEnable, host);
    // From 1 and 0 the pair becomes 0 and 1. The item stays unchecked because one of the two is
    // still off.
    EXPECT_EQ(*Physics().GetUpdateBoneByRigidBody(), 0u);
    EXPECT_EQ(*Physics().GetUpdateRigidBodyByBone(), 1u);
    EXPECT_EQ(ItemState(CommandPhysicsEnable).check, 0);

    // The physics operation: the frame's flag leads, the physics flag follows it.
    *Physics().GetUpdateBoneByBoneRigidBody() = 0;
    // The frame's flag is 1 and the physics flag was just set to 0. The frame's flag goes to 0 and
    // is copied to the physics flag; inverting that one by itself would have given 1.
    RunFrameCommand(CommandPhysicsOperationEnable, host);
    EXPECT_EQ(host.frame.physicsOperationEnabled, 0u);
    EXPECT_EQ(*Physics().GetUpdateBoneByBoneRigidBody(), 0u);
    EXPECT_EQ(ItemState(CommandPhysicsOperationEnable).check, 0);
    // A second id for the same switch: it takes both flags from 0 to 1, and its item shows the
    // same state.
    RunFrameCommand(CommandPhysicsOperationFlag, host);
    EXPECT_EQ(host.frame.physicsOperationEnabled, 1u);
    EXPECT_EQ(*Physics().GetUpdateBoneByBoneRigidBody(), 1u);
    EXPECT_EQ(ItemState(CommandPhysicsOperationFlag).check, 1);
    // Checked only while the bone rigid bodies may also be moved.
    RunFrameCommand(CommandToggleEnableBoneRigidBodyOperation, host);
    // This item was checked until the command above cleared a further flag, so the check needs
    // that flag as well as the operation flag.
    EXPECT_EQ(ItemState(CommandPhysicsOperationEnable).check, 0);
}

TEST_F(FrameCommandRulesTest, VRModeWaitsForTheDragToEndAndThenCapturesTheMouse) {
    host.dragging = 1;
    // During a drag the command is dropped, not put off: the mode stays 0 and no capture is
    // recorded. The single run after the drag then gives 1, so no earlier switch was waiting.
    RunFrameCommand(CommandVRMode, host);
    EXPECT_EQ(host.state.GetVRMode(), 0u);
    EXPECT_TRUE(host.calls.empty());
    host.dragging = 0;
    RunFrameCommand(CommandVRMode, host);
    EXPECT_EQ(host.state.GetVRMode(), 1u);
    RunFrameCommand(CommandVRMode, host);
    EXPECT_EQ(host.state.GetVRMode(), 0u);
    // The capture follows, after the lock is given back.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"Capture 1 locked 0", "Capture 0 locked 0"}));
    // With no view the mode is not switched on either, even though nothing is being dragged.
    host.hasView = 0;
    RunFrameCommand(CommandVRMode, host);
    EXPECT_EQ(host.state.GetVRMode(), 0u);
}

TEST_F(FrameCommandRulesTest, SettingsOkWritesBackAndRestartsThePhoneStreamCancelChangesNothing) {
    *host.frame.settingValues.GetMotionRecInterval() = 5;
    host.state.GetPelinoxPortNo() = 50000;
    // Plays the user's typing in the dialog. It changes all three values in every case, cancel
    // included, so whatever still has its old value afterwards was protected by the answer.
    host.dialog.edit = [](CSettingValues& values) {
        *values.GetMotionRecInterval() = 7;
        *values.GetPelinoxPortNo() = 50001;
        *values.GetPelinoxEncodeBitrate() = 4000;
    };
    // The answer and the phone mode are what goes in; the other columns are what must be found
    // afterwards. Cancel has to leave 5, 50000 and 8000 although the dialog held 7, 50001 and
    // 4000.
    const struct {
        const char* name;
        BOOL answer;
        uint32_t phoneMode;
        int interval;
        uint32_t port, bitRate;
        std::vector<std::string> calls;
    } cases[] = {
        {"cancel", 0, 1, 5, 50000, 8000, {}},
        {"OK, phone stream off", 1, 0, 7, 50001, 4000, {}},
        {"OK, phone stream on", 1, 1, 7, 50001, 4000, {"StopPhoneStream locked 0"}},
    };
    for (const auto& c : cases) {
        // Each case starts with its own host, because an OK in one would leave its port and bit
        // rate to the next.
        CFakeHost caseHost(manager);
        *caseHost.frame.settingValues.GetMotionRecInterval() = 5;
        caseHost.state.GetPelinoxPortNo() = 50000;
        caseHost.state.GetPelinoxMode() = c.phoneMode;
        caseHost.dialog.answer = c.answer;
        caseHost.dialog.edit = host.dialog.edit;
        RunFrameCommand(CommandSettings, caseHost);
        EXPECT_EQ(caseHost.dialog.runs, 1) << c.name;
        // SettingsDialogActive has to be 1 while the dialog is up and 0 once the command returns,
        // whether the answer was OK or Cancel.
        EXPECT_EQ(caseHost.dialog.activeWhileRunning, 1u) << c.name;
        EXPECT_EQ(SettingsDialogActive.load(), 0u) << c.name;
        EXPECT_EQ(*caseHost.frame.settingValues.GetMotionRecInterval(), c.interval) << c.name;
        // OK writes to two places: the interval goes to the frame's setting values, while the port
        // and the bit rate go to the shared state.
        EXPECT_EQ(caseHost.state.GetPelinoxPortNo(), c.port) << c.name;
        EXPECT_EQ(caseHost.state.GetPelinoxBitRate(), c.bitRate) << c.name;
        // The stream is stopped only after an OK with the phone mode on, and the recorded 0 says
        // that the lock was no longer held at that point.
        EXPECT_EQ(caseHost.calls, c.calls) << c.name;
        EXPECT_EQ(caseHost.lockDepth, 0) << c.name;
    }
    // The dialog starts from the live port of the shared state, not the frame's stale copy.
    CFakeHost fresh(manager);
    // The two copies of the port differ on purpose: 51234 in the dialog proves that the shared
    // state was read, while 1 would mean the frame's copy.
    fresh.state.GetPelinoxPortNo() = 51234;
    *fresh.frame.settingValues.GetPelinoxPortNo() = 1;
    int32_t shown = 0;
    fresh.dialog.edit = [&shown](CSettingValues& values) {
        shown = *values.GetPelinoxPortNo();
    };
    RunFrameCommand(CommandSettings, fresh);
    EXPECT_EQ(shown, 51234);
    // Without a device manager there is no dialog.
    fresh.hasDevice = 0;
    RunFrameCommand(CommandSettings, fresh);
    // The count is still 1 from the run before, so the second command never opened the dialog.
    EXPECT_EQ(fresh.dialog.runs, 1);
}

TEST_F(FrameCommandRulesTest, InsertCopiesAVerticalSelectionFirstAndThenClearsTheSelections) {
    // A start that is not above the end means a vertical range is selected, here 100 to 120. The
    // copy has to come before the insert, and the selections are cleared only once the insert has
    // succeeded.
    host.motionView.from = 100;
    host.motionView.to = 120;
    RunFrameCommand(CommandEditInsert, host);
    EXPECT_EQ(manager.calls, (std::vector<std::string>{"Copy 1 10 run", "Insert 100 120 50 run"}));
    EXPECT_EQ(host.motionView.calls, (std::vector<std::string>{"ClearSelection", "ClearVertical"}));

    manager.calls.clear();
    host.motionView.calls.clear();
    // A start of 1 with an end of 0 is an empty range, so no copy is made, and the insert still
    // receives both numbers as they are.
    host.motionView.from = 1;
    host.motionView.to = 0;
    // The refused insert must leave the selections standing, so the view records no clearing call.
    manager.answer = 0;
    RunFrameCommand(CommandEditInsert, host);
    EXPECT_EQ(manager.calls, (std::vector<std::string>{"Insert 1 0 50 run"}));
    EXPECT_TRUE(host.motionView.calls.empty());
}

TEST_F(FrameCommandRulesTest, EditCommandsPassTheMotionViewsSelection) {
    host.motionView.from = 30;
    host.motionView.to = 40;
    // Naming the element type lets ids of different integer types stand in one list, which plain
    // deduction from braces would not allow.
    for (uint32_t id : std::initializer_list<uint32_t>{
             CommandEditCut, CommandEditCopy, CommandEditDeleteVerticalRange, CommandEditUndo,
             CommandEditRedo, CommandMotionPlay, CommandMotionCommit})
        RunFrameCommand(id, host);
    // The range of 30 to 40 reaches the range delete alone. Cut and copy pass the view's other
    // selection, and undo, redo, play and commit pass none.
    EXPECT_EQ(manager.calls,
              (std::vector<std::string>{"Cut 1 10 20 run", "Copy 1 10 run", "DeleteRange 30 40 run",
                                        "Undo run", "Redo run", "Play run", "Enter run"}));
    // Without the motion view the commands that need it do nothing.
    manager.calls.clear();
    host.hasMotionView = 0;
    for (uint32_t id :
         std::initializer_list<uint32_t>{CommandEditCut, CommandEditInsert, CommandEditDeleteVerticalRange})
        EXPECT_TRUE(RunFrameCommand(id, host));
    EXPECT_TRUE(manager.calls.empty());
    // False tells the caller that these ids are not handled here and must be dealt with elsewhere.
    // The edit commands above returned true even though they found no motion view.
    EXPECT_FALSE(RunFrameCommand(CommandFileOpen, host));
    EXPECT_FALSE(RunFrameCommand(CommandEnableIk, host));
}

TEST_F(FrameCommandRulesTest, ModelDeleteWaitsForPlaybackToEnd) {
    CStatus status;
    // The entry is stored under 2 while the recorded call ends in 1, which fits the number of
    // entries and not the key.
    host.selectedModels.Add(2, nullptr, &status);
    host.playing = 1;
    RunFrameCommand(CommandDeleteModel, host);
    EXPECT_TRUE(manager.calls.empty());
    host.playing = 0;
    RunFrameCommand(CommandDeleteModel, host);
    // Exactly one call is recorded, so the attempt made during playback was dropped and not kept
    // for later.
    EXPECT_EQ(manager.calls, (std::vector<std::string>{"DeleteModels 1"}));
}

TEST_F(FrameCommandRulesTest, ViewResetPlacesTheCameraBeforeTheWorldCentre) {
    Direct3DUtil::CCamera turned;
    // This quaternion is a quarter turn about the y axis (0.7071068 is the sine and cosine of 45
    // degrees). Starting from a turned and moved camera shows that the reset replaces the old pose
    // and does not add to it.
    turned.SetRotation(Platform::VectorSet(0.0f, 0.7071068f, 0.0f, 0.7071068f));
    turned.SetPosition(Platform::VectorSet(4.0f, 5.0f, 6.0f, 1.0f));
    host.camera = turned;
    RunFrameCommand(CommandViewToWorldCenter, host);
    const Platform::Float4x4& pose = *host.camera.GetPoseMatrix();
    // The upper rows are the identity, so no rotation is left. The last row holds the position: 10
    // up and 30 back along z from the world centre.
    const float expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 10, -30, 1}};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(pose.m[row][column], expected[row][column], 1e-6f) << row << "," << column;
}

TEST_F(FrameCommandRulesTest, StatusPanesShowTheModes) {
    // Reads the modes anew on each call, so the checks below can switch one flag at a time and ask
    // again.
    const auto text = [this](uint32_t pane) {
        return Platform::Utf16ToUtf8(StatusPaneText(pane, host.state, host.frame));
    };
    EXPECT_EQ(text(StatusPaneVRMode), "");
    host.state.GetPelinoxMode() = 1;
    // The Pelinox mode alone shows nothing; it only chooses the text once VR mode is on.
    EXPECT_EQ(text(StatusPaneVRMode), "");
    host.state.GetVRMode() = 1;
    EXPECT_EQ(text(StatusPaneVRMode), "[ Pelinox ]");
    host.state.GetPelinoxMode() = 0;
    EXPECT_EQ(text(StatusPaneVRMode), "[ VRモード ]");
    host.state.GetNoneVRMode() = 1;
    // The VR flag is still 1 here, so the no-VR text takes precedence over the VR one.
    EXPECT_EQ(text(StatusPaneVRMode), "[ VRなしモード ]");
    host.state.GetMeasuredFrameRate() = 59;
    EXPECT_EQ(text(StatusPaneFrameRate), "59 fps");
    host.state.GetMeasureFrameRate() = 0;
    // The measured 59 is still stored; switching the measuring off is enough to empty the pane.
    EXPECT_EQ(text(StatusPaneFrameRate), "");
    EXPECT_EQ(text(StatusPaneSubjectiveMode), "");
    // Unlike the other modes shown, this flag belongs to the frame and not to the shared state,
    // which is why the pane text needs both.
    host.frame.subjectiveMode = 1;
    EXPECT_EQ(text(StatusPaneSubjectiveMode), "[ 主観モード ]");
}

} // namespace
