/*
 * Runs the command manager's edits of morph weights, material display, bone locks, model
 * visibility and IK switches against an imported test model, checking both the value left in the
 * document and the undo steps it cost. A test reads the undo cursor, runs a command, then compares
 * the cursor with that reading, so steps recorded by the setup do not count. Undo and redo then
 * show that the recorded step holds the old and the new value. The tests share one status that
 * Status() clears on each call, so a status check speaks only for the latest call that was given
 * it.
 */
#include "Marovindle/Core/tests/PoseFixture.h"

namespace Application {
namespace {

using DocData::CMaterialEditable;

class PaneCommands : public test::PoseTest {
protected:
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so cannot stand in
    // a function that returns a list.
    CVecArray<uint32_t> List(std::initializer_list<uint32_t> indices) {
        CVecArray<uint32_t> list;
        for (uint32_t i : indices)
            EXPECT_TRUE(list.Add(i, nullptr, Status()));
        return list;
    }
    float Weight(uint32_t morf) { return Model().GetMorfs().GetWeight(morf); }
    uint32_t Mode(uint32_t material) { return Model().GetMaterials().GetModes().GetAt(material)->GetMode(); }
    // A model with six morphs.
    void ImportMorphModel() {
        ASSERT_TRUE(core.ImportThroughCommand(test::TestModel("test_hair_physics.pmx"), Status()));
        // The tests address morphs 0, 1 and 2 of the active model, which is the one Model()
        // returns by default.
        ASSERT_GE(Model().GetMorfs().GetWeights().GetCount(), 3u);
    }
};

TEST_F(PaneCommands, ASliderDragIsOneUndoStepAndEachKeyboardStepIsOne) {
    ImportMorphModel();
    const uint32_t steps = UndoSteps();
    // The thumb dragged from 0 to 80, then released.
    CUnqP<DocData::CDocElement> holder;
    uint32_t modified = 0;
    // The live changes below overwrite the weight without recording it, so the start state is
    // taken first and handed to the commit. The weight is already 0.8 when the commit runs, so the
    // 0 that the undo returns to has to come from here.
    ASSERT_TRUE(core.manager.TakeMorfDragStart(&holder, &modified, Status()));
    for (int position = 10; position <= 80; position += 10)
        ASSERT_TRUE(core.manager.SetMorfWeightNoUndo(0, position / 100.0f, nullptr, Status()));
    EXPECT_EQ(UndoSteps(), steps);
    ASSERT_TRUE(core.manager.CommitMorfWeight(0, 0.8f, holder, modified, Status()))
        << std::hex << status.GetStatus();
    // The commit empties the holder, so the keyboard steps further down pass an empty one and each
    // records its own start.
    EXPECT_FALSE(holder);
    EXPECT_EQ(UndoSteps(), steps + 1);
    EXPECT_FLOAT_EQ(Weight(0), 0.8f);
    ASSERT_TRUE(Undo());
    EXPECT_EQ(Weight(0), 0.0f);

    // Two arrow-key steps without a drag: one step each.
    ASSERT_TRUE(core.manager.CommitMorfWeight(0, 0.01f, holder, 0, Status()));
    ASSERT_TRUE(core.manager.CommitMorfWeight(0, 0.02f, holder, 0, Status()));
    EXPECT_EQ(UndoSteps(), steps + 2);
    // Takes back only the step from 0.01 to 0.02.
    ASSERT_TRUE(Undo());
    EXPECT_FLOAT_EQ(Weight(0), 0.01f);
}

TEST_F(PaneCommands, APresetOnThreeMorphsIsOneStep) {
    ImportMorphModel();
    const uint32_t steps = UndoSteps();
    ASSERT_TRUE(core.manager.SetMorfWeights(List({0, 1, 2}), 0.5f, Status()))
        << std::hex << status.GetStatus();
    EXPECT_EQ(UndoSteps(), steps + 1);
    // 0.5 has an exact binary form, so plain equality will do, unlike for 0.8 or 0.01.
    for (uint32_t morf : {0u, 1u, 2u})
        EXPECT_EQ(Weight(morf), 0.5f);
    ASSERT_TRUE(Undo());
    for (uint32_t morf : {0u, 1u, 2u})
        EXPECT_EQ(Weight(morf), 0.0f);

    // A bad index among them changes nothing and records nothing.
    EXPECT_FALSE(core.manager.SetMorfWeights(List({0, 1000, 2}), 0.5f, Status()));
    // Index 0 is valid and comes before the bad 1000, so its unchanged weight shows that the list
    // is refused as a whole and not applied up to the bad entry.
    EXPECT_EQ(Weight(0), 0.0f);
    EXPECT_EQ(UndoSteps(), steps);
}

TEST_F(PaneCommands, MaterialCheckBoxClicksCycleHiddenShownNormalWithOneUndoEach) {
    const std::pair<uint32_t, uint32_t> mapping[] = {{0, CMaterialEditable::ModeHidden},
                                                     {1, CMaterialEditable::ModeShown},
                                                     {2, CMaterialEditable::ModeNormal}};
    // Checked in both directions, so that the two conversions are inverses over the three states.
    for (const auto& [check, mode] : mapping) {
        EXPECT_EQ(CMarovindleMan::MaterialModeOfCheck(check), mode);
        EXPECT_EQ(CMarovindleMan::CheckOfMaterialMode(mode), check);
    }
    const uint32_t steps = UndoSteps();
    // A tri-state box goes unchecked, checked, indeterminate from the normal (indeterminate) state.
    uint32_t check = CMarovindleMan::CheckOfMaterialMode(Mode(0));
    std::vector<uint32_t> modes;
    for (int click = 0; click < 3; ++click) {
        // From normal, which is check 2, (2 + 1) % 3 = 0 gives hidden, then 1 gives shown, then 2
        // gives normal again.
        check = (check + 1) % 3;
        ASSERT_TRUE(
            core.manager.SetMaterialDisplayAt(0, CMarovindleMan::MaterialModeOfCheck(check), Status()));
        modes.push_back(Mode(0));
    }
    EXPECT_EQ(modes, (std::vector<uint32_t>{CMaterialEditable::ModeHidden, CMaterialEditable::ModeShown,
                                            CMaterialEditable::ModeNormal}));
    EXPECT_EQ(UndoSteps(), steps + 3);
    ASSERT_TRUE(Undo());
    EXPECT_EQ(Mode(0), CMaterialEditable::ModeShown);
    ASSERT_TRUE(Undo());
    EXPECT_EQ(Mode(0), CMaterialEditable::ModeHidden);

    const uint32_t last = Model().GetMaterials().GetModes().GetCount() - 1;
    ASSERT_TRUE(core.manager.SetMaterialDisplay(List({0, last}), CMaterialEditable::ModeHidden, Status()));
    // The last material is the telling one: the two undos above left material 0 hidden already.
    EXPECT_EQ(Mode(last), CMaterialEditable::ModeHidden);
}

TEST_F(PaneCommands, ALockedBoneWithItsChildrenIsOneStepAndDisablesTheBoneResets) {
    const uint32_t bone = PlainBone();
    const CVecArray<uint32_t> family = List({bone, bone + 1, bone + 2});
    const uint32_t steps = UndoSteps();
    ASSERT_TRUE(core.manager.SetBonesLock(family, 1, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(UndoSteps(), steps + 1);
    ASSERT_TRUE(Undo());
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(*Pose(bone + i).GetDisplayFlag(), 0u);
    // The redo matters beyond its own check: the bone must be locked again for the resets below to
    // be refused.
    ASSERT_TRUE(Redo());
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(*Pose(bone + i).GetDisplayFlag(), 1u);

    // Gives the bone a pose other than rest, so that a reset that went through despite the lock
    // would show in the IsRest check.
    Deform(bone);
    const CVecArray<uint32_t> one = List({bone});
    EXPECT_FALSE(core.manager.ResetBonesToMotion(one, 1, Status()));
    EXPECT_FALSE(core.manager.ResetBonesToInitialState(one, 1, Status()));
    EXPECT_FALSE(core.manager.ResetBonesToInitialState(one, 0, Status()));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_FALSE(IsRest(Pose(bone)));

    // Unlocks this bone alone; the reset then works because its list names no other.
    ASSERT_TRUE(core.manager.SetBoneLock(bone, 0, Status()));
    EXPECT_TRUE(core.manager.ResetBonesToInitialState(one, 1, Status()));
    ASSERT_TRUE(core.manager.ResetBonesToInitialState(one, 0, Status()));
    EXPECT_TRUE(IsRest(Pose(bone)));
}

// Hiding is one step; showing the model again where nothing happened since takes that step back.
TEST_F(PaneCommands, ShowModelTogglesFromTheMenuAndSetsFromTheCheckBox) {
    test::CRecordingUpdateItem item;
    // -1 toggles, while 0 and 1 set the state outright. Given an item, the call reports the check
    // mark, here 1 for a visible model.
    ASSERT_TRUE(core.manager.ShowModel(-1, &item, Status()));
    EXPECT_EQ(item.check, std::optional<int>(1));
    const uint32_t steps = UndoSteps();
    ASSERT_TRUE(core.manager.ShowModel(-1, nullptr, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(Model().GetVisible(), 0u);
    EXPECT_EQ(UndoSteps(), steps + 1);
    ASSERT_TRUE(Undo());
    EXPECT_EQ(Model().GetVisible(), 1u);
    ASSERT_TRUE(core.manager.UndoRedo(1, 0, Status()));
    // Setting the state the model already has succeeds and says so with StatusNop.
    ASSERT_TRUE(core.manager.ShowModel(0, nullptr, Status()));
    EXPECT_EQ(status.GetStatus(), StatusNop) << "hidden already";
    EXPECT_EQ(Model().GetVisible(), 0u);
    EXPECT_EQ(core.document->GetMotionModified(), 1u);
    // Drops the calls recorded so far, so that RefreshModelView can only come from showing the
    // model.
    core.frame.ClearCalls();
    ASSERT_TRUE(core.manager.ShowModel(1, nullptr, Status()));
    EXPECT_EQ(Model().GetVisible(), 1u);
    // The redo left the cursor at steps + 1. Showing moves it back to steps, where a new step
    // would have made it steps + 2, and the modified flag returns to 0 with it.
    EXPECT_EQ(UndoSteps(), steps);
    EXPECT_EQ(core.document->GetMotionModified(), 0u);
    EXPECT_TRUE(core.frame.WasCalled("RefreshModelView"));

    *core.document->GetMotionState().GetState() = Direct3DUtil::CMotionState::Playing;
    // During playback the command is refused in its item form too.
    EXPECT_FALSE(core.manager.ShowModel(-1, &item, Status()));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    // The panes' edits go on during playback.
    EXPECT_TRUE(core.manager.SetMaterialDisplayAt(0, CMaterialEditable::ModeHidden, Status()));
    *core.document->GetMotionState().GetState() = Direct3DUtil::CMotionState::Stopped;
}

TEST_F(PaneCommands, TheIKSwitchOfANonIKBoneRecordsNothing) {
    const uint32_t steps = UndoSteps();
    EXPECT_FALSE(core.manager.SetBoneIkEnabled(PlainBone(), 0, Status()));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    EXPECT_EQ(UndoSteps(), steps);
    ASSERT_TRUE(core.manager.SetBoneIkEnabled(FirstIKBone(), 0, Status()));
    EXPECT_EQ(UndoSteps(), steps + 1);
    ASSERT_TRUE(Undo());
    // The undo brings the switch back to 1, its value before the command.
    EXPECT_EQ(*Pose(FirstIKBone()).GetIKEnabled(), 1u);
}

} // namespace
} // namespace Application
