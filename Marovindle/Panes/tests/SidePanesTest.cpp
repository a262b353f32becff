// The side panes offscreen over the real command manager and document with the test model imported:
// what each pane shows, and that what the user does in it ends in one command and one undo step.
#include "Doc/DocModel.h"
#include "Marovindle/Core/tests/PoseFixture.h"
#include "Marovindle/Panes/BoneView.h"
#include "Marovindle/Panes/HostedControls.h"
#include "Marovindle/Panes/MaterialView.h"
#include "Marovindle/Panes/ModelView.h"
#include "Marovindle/Panes/MorfView.h"
#include "Marovindle/Panes/OutputWnd.h"
#include "Marovindle/Panes/PaneNotificationHandler.h"
#include "Marovindle/Panes/PaneRows.h"
#include "Marovindle/Panes/PropertiesWnd.h"
#include "Marovindle/Panes/SliderControl.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QToolButton>
#include <gtest/gtest.h>

namespace Application {
namespace {

using DocData::CMaterialEditable;

QString Q(const CString& text) {
    return ToQString(text);
}

// Fixture with the four list and tree panes shown and attached to one notification handler over
// the manager. The helpers come in two kinds: Row and SelectRows work on what a pane shows, while
// Mode, Weight and ActiveIndex read the document. A test acts on one side and checks both.
class SidePanes : public test::PoseTest {
protected:
    void SetUp() override {
        PoseTest::SetUp();
        // A skip or fatal failure in the base set-up ends just that function, so without this
        // check the panes would be set up over a core that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        for (QWidget* pane :
             std::initializer_list<QWidget*>{&modelView, &materialView, &boneView, &morfView}) {
            pane->resize(400, 300);
            pane->show();
        }
        // The panes are built without the manager and the handler is built with it, so attaching
        // them is what lets a click in a pane end in a command.
        handler.Attach(modelView);
        handler.Attach(materialView);
        handler.Attach(boneView);
        handler.Attach(morfView);
    }

    const DocData::CDocData& Data() { return core.document->GetDocData(); }
    // Signed, so that it can be compared with row numbers and handed to FillModelList, which is
    // given -1 when there is no active model.
    int32_t ActiveIndex() { return static_cast<int32_t>(Data().GetActiveModelIndex()); }
    QTreeWidgetItem* Row(CListViewWithControl& list, int row) {
        return list.GetListHwnd()->topLevelItem(row);
    }
    // Adds to the selection row by row and clears nothing itself, so rows selected earlier are
    // left to the list.
    void SelectRows(CListViewWithControl& list, std::initializer_list<int> rows) {
        for (int row : rows)
            list.GetListHwnd()->SetRowSelected(row, 1);
    }
    // Read from the document and not from the check box, so that a box that changed without its
    // command is noticed.
    uint32_t Mode(uint32_t material) { return Model().GetMaterials().GetModes().GetAt(material)->GetMode(); }
    float Weight(uint32_t morf) { return Model().GetMorfs().GetWeight(morf); }
    // The assertion returns from this helper alone: on failure the test is marked failed but goes
    // on with its next line.
    void FillModelPane() { ASSERT_TRUE(modelView.FillModelList(&Data(), ActiveIndex(), Status())); }

    // Declared before the panes, so it is destroyed after them. The base class is built first, so
    // core.manager exists when the handler takes it.
    CPaneNotificationHandler handler{core.manager};
    CModelView modelView;
    CMaterialView materialView;
    CBoneView boneView;
    CMorfView morfView;
};

// A button shown in a pane does something: none shows that no command stands behind.
TEST_F(SidePanes, EveryButtonAPaneShowsCarriesACommand) {
    CPropertiesWnd properties;
    properties.resize(400, 300);
    properties.show();
    FillModelPane();
    for (QWidget* pane :
         std::initializer_list<QWidget*>{&modelView, &materialView, &boneView, &morfView, &properties}) {
        for (const QToolButton* button : pane->findChildren<QToolButton*>()) {
            // isVisibleTo asks whether the button would show if the pane did, so buttons hidden
            // inside the pane are passed over.
            if (!button->isVisibleTo(pane))
                continue;
            SCOPED_TRACE(pane->metaObject()->className());
            EXPECT_TRUE(button->isEnabled()) << "a button that never does anything";
            // A button without a default action passes here; one that has an action fails if that
            // action is disabled.
            EXPECT_FALSE(button->defaultAction() && !button->defaultAction()->isEnabled());
        }
    }
}

TEST_F(SidePanes, ModelPaneEmptiesForNoModelsAndRenamesRowsInPlaceForTheSameCount) {
    // A null document is a valid call that succeeds and empties both the list and the combo box.
    ASSERT_TRUE(modelView.FillModelList(nullptr, -1, Status()));
    EXPECT_EQ(modelView.GetList().GetListHwnd()->GetItemCount(), 0);
    EXPECT_EQ(modelView.GetCombo().count(), 0);

    // The import adds to the model the fixture already holds, hence two rows below, with the new
    // model in row 1.
    ASSERT_TRUE(core.ImportThroughCommand(test::TestModel("test_hair_physics.pmx"), Status()));
    FillModelPane();
    ASSERT_EQ(modelView.GetList().GetListHwnd()->GetItemCount(), 2);
    const QString first = Row(modelView.GetList(), 0)->text(0);
    const QString second = Row(modelView.GetList(), 1)->text(0);
    EXPECT_EQ(modelView.GetCombo().itemText(1), second);
    EXPECT_EQ(modelView.GetSingleSelectedModel(), 1);

    // The same count after a reorder: the rows stay and take the new names; their check boxes are
    // made again.
    QTreeWidgetItem* row = Row(modelView.GetList(), 0);
    // Moving row 1 up swaps the two names: the old second name is then expected in row 0 and the
    // old first one in row 1.
    uint32_t moved = 0;
    ASSERT_TRUE(core.manager.MoveModelUp(1, &moved, Status()));
    FillModelPane();
    // The item's address is compared, not just its text, because a rebuilt list would show the
    // same names in new items.
    EXPECT_EQ(Row(modelView.GetList(), 0), row);
    EXPECT_EQ(Row(modelView.GetList(), 0)->text(0), second);
    EXPECT_EQ(Row(modelView.GetList(), 1)->text(0), first);
    EXPECT_NE(modelView.GetRowCheckBox(0, Status()), nullptr);

    // A model fewer rebuilds.
    DocData::CDocData empty;
    ASSERT_TRUE(modelView.FillModelList(&empty, -1, Status()));
    EXPECT_EQ(modelView.GetList().GetListHwnd()->GetItemCount(), 0);
}

TEST_F(SidePanes, OnlyTheActiveModelsCheckIsEnabledAndAClickHidesWithOneUndoStepThatShowingTakesBack) {
    ASSERT_TRUE(core.ImportThroughCommand(test::TestModel("test_hair_physics.pmx"), Status()));
    FillModelPane();
    // With two models, 1 - active is the index of the other one: 0 gives 1 and 1 gives 0.
    const int32_t active = ActiveIndex();
    CButtonControl* own = modelView.GetRowCheckBox(active, Status());
    CButtonControl* other = modelView.GetRowCheckBox(1 - active, Status());
    EXPECT_TRUE(own->isEnabled());
    EXPECT_FALSE(other->isEnabled());
    EXPECT_TRUE(own->GetButton().isChecked());

    const uint32_t steps = UndoSteps();
    // Hiding adds a step, giving steps + 1. Showing again takes that step back instead of adding a
    // second one, so the count returns to steps and not to steps + 2.
    own->GetButton().click();
    EXPECT_EQ(Model().GetVisible(), 0u);
    EXPECT_EQ(UndoSteps(), steps + 1);
    own->GetButton().click();
    EXPECT_EQ(Model().GetVisible(), 1u);
    EXPECT_EQ(UndoSteps(), steps);
    // Hidden once more so that there is a step to undo. Undo shows the model, and UndoRedo(1, 0)
    // then redoes the step and hides it.
    own->GetButton().click();
    ASSERT_TRUE(Undo());
    EXPECT_EQ(Model().GetVisible(), 1u);
    ASSERT_TRUE(core.manager.UndoRedo(1, 0, Status()));
    EXPECT_EQ(Model().GetVisible(), 0u);

    // A refresh puts the check back to the model's visibility.
    own->GetButton().setChecked(true);
    // setChecked does not emit clicked as a real click does, so the tick alone leaves the model
    // hidden. The refresh therefore has a wrong check to correct.
    ASSERT_TRUE(modelView.RefreshModelList(&Data(), active, Status()));
    EXPECT_FALSE(own->GetButton().isChecked());
    // There are two models, so index 5 is refused with a status and not clamped to the last row.
    EXPECT_FALSE(modelView.RefreshModelList(&Data(), 5, Status()));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
}

TEST_F(SidePanes, AnotherRowOverAnUncommittedChangeSwitchesOnlyAfterTheQuestion) {
    ASSERT_TRUE(core.ImportThroughCommand(test::TestModel("test_hair_physics.pmx"), Status()));
    FillModelPane();
    const int32_t first = ActiveIndex();
    const int32_t other = 1 - first;
    const struct {
        EPromptAnswer answer;
        bool switches;
    } answers[] = {{EPromptAnswer::Cancel, false}, {EPromptAnswer::No, true}};
    // The question comes only over a motion with keys.
    ASSERT_TRUE(core.manager.CreateInitialMotion(0, Status())) << std::hex << status.GetStatus();
    for (const auto& c : answers) {
        // Each round starts from the same active model. The modified flag is down at this point,
        // so this switch is not the one under test.
        ASSERT_TRUE(core.manager.SetActiveModel(uint32_t(first), Status()));
        FillModelPane();
        // Raised after the pane is filled, so that the selection below is what meets the
        // uncommitted change.
        core.document->SetMotionModified(1);
        core.prompt.shown.clear();
        // One scripted answer per round; the prompts recorded earlier were cleared just above, so
        // the count below covers this round alone.
        core.prompt.answers = {c.answer};
        SelectRows(modelView.GetList(), {other});
        // The click is refused at once; the question comes once the selection has settled.
        EXPECT_FALSE(modelView.GetList().GetListHwnd()->IsRowSelected(other));
        EXPECT_EQ(ActiveIndex(), first);
        // Runs the deferred question. Until the events are handled the active model is unchanged,
        // which is what the check before this line shows.
        QCoreApplication::processEvents();
        ASSERT_EQ(core.prompt.shown.size(), 1u);
        EXPECT_EQ(Q(core.prompt.shown[0].text), QString::fromUtf16(u"モーションの変更を確定しますか？"));
        // Cancel stays on the first model. No declines to commit the change but still goes on to
        // the other model.
        EXPECT_EQ(ActiveIndex(), c.switches ? other : first) << int(c.answer);
        // Lowered again so that the next round can return to the first model without an
        // uncommitted change in the way.
        core.document->SetMotionModified(0);
    }
}

TEST_F(SidePanes, TheComboSelectsTheRowAndActivatesTheModel) {
    ASSERT_TRUE(core.ImportThroughCommand(test::TestModel("test_hair_physics.pmx"), Status()));
    ASSERT_TRUE(core.manager.SetActiveModel(0, Status()));
    FillModelPane();
    // Counted after the switch to model 0, so that only the combo box's own step is measured.
    const uint32_t steps = UndoSteps();
    modelView.GetCombo().setCurrentIndex(1);
    // Qt emits activated for a choice made by the user and not for setCurrentIndex, so the test
    // emits it itself.
    emit modelView.GetCombo().activated(1);
    EXPECT_EQ(ActiveIndex(), 1);
    EXPECT_EQ(UndoSteps(), steps + 1);
    EXPECT_TRUE(modelView.GetList().GetListHwnd()->IsRowSelected(1));
    EXPECT_FALSE(modelView.GetList().GetListHwnd()->IsRowSelected(0));
}

// A pane refilled while the user has a row of it selected (another model made active, a step undone,
// a model imported) tells the main window nothing: the rows it removes are no choice of the user's.
TEST_F(SidePanes, APaneRefilledOverTheUsersSelectionTellsTheMainWindowNothing) {
    ASSERT_TRUE(core.ImportThroughCommand(test::TestModel("test_hair_physics.pmx"), Status()));
    FillModelPane();
    ASSERT_TRUE(materialView.FillRows(&Model().GetMaterials(), Status()));
    ASSERT_TRUE(boneView.FillBoneTree(&Model().GetBones(), Status()));
    ASSERT_TRUE(morfView.FillRows(&Model().GetMorfs(), Status()));
    // For each pane, one function that makes the user's selection and one that fills the pane
    // again. They are kept apart because the notifications are counted during the second alone.
    const struct {
        const char* what;
        CChildWindow& pane;
        std::function<void()> select;
        std::function<BOOL()> refill;
    } panes[] = {
        // A model more, so that the rows are made anew.
        {"models", modelView,
         [&] {
             // The row is selected first and the model imported after it, so the refill has to
             // remove a selected row.
             SelectRows(modelView.GetList(), {0});
             ASSERT_TRUE(core.ImportThroughCommand(test::TestModel("test_1bone_cube.pmx"), Status()));
         },
         [&] {
             return modelView.FillModelList(&Data(), ActiveIndex(), Status());
         }},
        {"materials", materialView, [&] { SelectRows(materialView.GetList(), {0}); },
         [&] {
             return materialView.FillRows(&Model().GetMaterials(), Status());
         }},
        {"morphs", morfView, [&] { SelectRows(morfView.GetList(), {1}); },
         [&] {
             return morfView.FillRows(&Model().GetMorfs(), Status());
         }},
        {"bones", boneView, [&] { boneView.GetTree().setCurrentItem(boneView.GetBoneItem(1)); },
         [&] {
             return boneView.FillBoneTree(&Model().GetBones(), Status());
         }},
    };
    for (const auto& c : panes) {
        SCOPED_TRACE(c.what);
        // An assertion inside the lambda returns from the lambda alone; this wrapper ends the test
        // as well.
        ASSERT_NO_FATAL_FAILURE(c.select());
        // Read after the selection, because choosing a row may itself switch the model and add a
        // step. What counts is that the refill changes neither value.
        const uint32_t steps = UndoSteps();
        const int32_t active = ActiveIndex();
        int told = 0;
        // Connected after the selection, whose own notifications are legitimate and must not be
        // counted.
        const QMetaObject::Connection spy =
            QObject::connect(&c.pane, &CChildWindow::notify, [&told](NMHDR&, qintptr&) { ++told; });
        const BOOL refilled = c.refill();
        // Selection changes may be reported only once they have settled, so pending events are
        // handled while the spy is still connected.
        QCoreApplication::processEvents();
        QObject::disconnect(spy);
        EXPECT_TRUE(refilled);
        EXPECT_EQ(told, 0);
        EXPECT_EQ(UndoSteps(), steps);
        EXPECT_EQ(ActiveIndex(), active);
    }
}

TEST_F(SidePanes, MaterialClicksCycleHiddenShownNormalAndAMenuSetIsOneStep) {
    // A model with several materials.
    ASSERT_TRUE(core.ImportThroughCommand(test::TestModel("mmd-material-order-body-outline-interleave.pmx"),
                                          Status()));
    ASSERT_TRUE(materialView.FillRows(&Model().GetMaterials(), Status()));
    const auto& materials = Model().GetModelFile().GetMaterials();
    ASSERT_EQ(materialView.GetList().GetListHwnd()->GetItemCount(), int(materials.GetCount()));
    // The second column shows the fourth component of the diffuse colour, its alpha, with two
    // decimals.
    for (uint32_t i = 0; i < materials.GetCount(); ++i)
        EXPECT_EQ(Row(materialView.GetList(), int(i))->text(1),
                  Q(FormatHundredths(materials.GetAt(i)->GetDiffuse()[3])));
    EXPECT_EQ(materialView.GetRowCheck(0), 2u); // normal: indeterminate

    const uint32_t steps = UndoSteps();
    CButtonControl* box = materialView.GetRowCheckBox(0, Status());
    std::vector<uint32_t> modes, checks;
    // Starting from normal (2), three clicks give the checks 0, 1, 2 and end where they began. The
    // box and the document's mode are recorded after each click, so they must agree all the way
    // round.
    for (int click = 0; click < 3; ++click) {
        box->GetButton().click();
        modes.push_back(Mode(0));
        checks.push_back(materialView.GetRowCheck(0));
    }
    EXPECT_EQ(modes, (std::vector<uint32_t>{CMaterialEditable::ModeHidden, CMaterialEditable::ModeShown,
                                            CMaterialEditable::ModeNormal}));
    EXPECT_EQ(checks, (std::vector<uint32_t>{0, 1, 2}));
    // Unlike a model's visibility, a full cycle back to the first mode is not taken back: it
    // leaves three steps.
    EXPECT_EQ(UndoSteps(), steps + 3);
    // Undoes the third click alone, so the mode is the one the second click set.
    ASSERT_TRUE(Undo());
    EXPECT_EQ(Mode(0), CMaterialEditable::ModeShown);

    // Clicking a check box selects no row, and without a selected row the command stays disabled.
    EXPECT_FALSE(materialView.IsCommandEnabled(CommandMaterialShown));
    // Every material selected.
    ASSERT_GE(materials.GetCount(), 2u);
    materialView.OnCommand(CommandMaterialSelectAll);
    ASSERT_TRUE(materialView.IsCommandEnabled(CommandMaterialShown));
    const uint32_t before = UndoSteps();
    materialView.OnCommand(CommandMaterialShown);
    // One step however many materials are selected; the model has at least two, so a step for each
    // would show.
    EXPECT_EQ(UndoSteps(), before + 1);
    for (uint32_t i = 0; i < materials.GetCount(); ++i) {
        EXPECT_EQ(Mode(i), CMaterialEditable::ModeShown);
        EXPECT_EQ(materialView.GetRowCheck(int(i)), 1u);
    }

    // No model: an empty list; materials not linked to a file: refused, the list stays empty.
    ASSERT_TRUE(materialView.FillRows(nullptr, Status()));
    EXPECT_EQ(materialView.GetList().GetListHwnd()->GetItemCount(), 0);
    DocData::CDocMaterials unlinked;
    EXPECT_FALSE(materialView.FillRows(&unlinked, Status()));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_EQ(materialView.GetList().GetListHwnd()->GetItemCount(), 0);
}

TEST_F(SidePanes, BoneTreeLocksASubtreeInOneStepAndALockedBoneDisablesItsOwnResets) {
    ASSERT_TRUE(boneView.FillBoneTree(&Model().GetBones(), Status()));
    const auto& bones = Model().GetModelFile().GetBones();
    // GetBoneItem takes the bone's index in the file and not a position in the tree, so the text
    // must carry that same index.
    for (uint32_t i = 0; i < bones.GetCount(); ++i)
        ASSERT_EQ(boneView.GetBoneItem(i)->text(0), Q(BoneItemText(NameText(bones.GetAt(i)->GetName()), i)));

    // A bone with children.
    uint32_t parent = 0;
    // Relies on the model having at least one bone with a child; the search has no other end.
    while (boneView.GetBoneItem(parent)->childCount() == 0)
        ++parent;
    QTreeWidgetItem* item = boneView.GetBoneItem(parent);
    boneView.GetTree().setCurrentItem(item);
    CVecArray<uint32_t> family;
    boneView.CollectTreeItems(family, item, 1);
    // With a single bone, one step for the whole family could not be told from one step for each
    // bone.
    ASSERT_GT(family.GetCount(), 1u);
    const uint32_t steps = UndoSteps();
    boneView.OnCommand(CommandBoneLockWithChildren);
    EXPECT_EQ(UndoSteps(), steps + 1);
    for (uint32_t i = 0; i < family.GetCount(); ++i) {
        const uint32_t bone = *family.GetAt(i);
        EXPECT_EQ(boneView.GetBoneItem(bone)->checkState(0), Qt::Checked) << bone;
        // Whatever its name suggests, this flag is the lock: 1 goes with a ticked box and 0 with a
        // cleared one.
        EXPECT_EQ(*Pose(bone).GetDisplayFlag(), 1u) << bone;
    }
    // These commands follow the current bone's own lock. Unlocking must stay available, or a
    // locked bone could not be released from the menu.
    EXPECT_FALSE(boneView.IsCommandEnabled(CommandBoneResetToMotion));
    EXPECT_FALSE(boneView.IsCommandEnabled(CommandBoneResetToInitialState));
    EXPECT_FALSE(boneView.IsCommandEnabled(CommandBoneAlignIkToTarget));
    EXPECT_TRUE(boneView.IsCommandEnabled(CommandBoneUnlockWithChildren));

    // The user's tick on one box: one step for that bone.
    item->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(*Pose(parent).GetDisplayFlag(), 0u);
    EXPECT_EQ(UndoSteps(), steps + 2);
    EXPECT_TRUE(boneView.IsCommandEnabled(CommandBoneResetToInitialState));
    ASSERT_TRUE(Undo());
    // Undo changes the document; the box is brought back in line by this refresh. The step count
    // below shows that the refresh, which also changes a check state, is not mistaken for the
    // user's tick.
    ASSERT_TRUE(boneView.RefreshBoneChecks(&Model().GetBones(), Status()));
    EXPECT_EQ(item->checkState(0), Qt::Checked);
    EXPECT_EQ(UndoSteps(), steps + 1);
}

TEST_F(SidePanes, BonesWhoseParentsComeLaterOrAreThemselvesStillMakeATree) {
    using PMXBones = DocData::CDocBones::PMXBones;
    // Declared before the states that are linked to it, so it outlives them.
    PMXBones file;
    // Bone 0 names the later bone 2, bone 2 names nothing and bone 3 names itself, so none of
    // these has an earlier bone to hang under. Bones 1 and 4 name the earlier bones 0 and 1.
    const uint32_t parents[] = {2, 0, 0xFFFFFFFF, 3, 1};
    for (uint32_t parent : parents) {
        MMDFileUtil::CFilePMX::CBone bone;
        bone.GetParent() = parent;
        ASSERT_TRUE(file.Add(bone, nullptr, Status()));
    }
    DocData::CDocBones states;
    ASSERT_TRUE(states.SetSourceLink(&file, Status())) << std::hex << status.GetStatus();
    ASSERT_TRUE(boneView.FillBoneTree(&states, Status()));
    // Bones 0, 2 and 3 are roots; 1 hangs under 0, 4 under 1.
    EXPECT_EQ(boneView.GetTree().topLevelItemCount(), 3);
    EXPECT_EQ(boneView.GetBoneItem(1)->parent(), boneView.GetBoneItem(0));
    EXPECT_EQ(boneView.GetBoneItem(4)->parent(), boneView.GetBoneItem(1));
    // The bones were given no name, so the item's text is just the index in brackets.
    EXPECT_EQ(boneView.GetBoneItem(4)->text(0), QStringLiteral("(4)"));

    // No bones is a success that empties the tree; the status tells it apart from a real fill.
    EXPECT_TRUE(boneView.FillBoneTree(nullptr, Status()));
    EXPECT_EQ(status.GetStatus(), StatusNop);
    EXPECT_EQ(boneView.GetTree().topLevelItemCount(), 0);
}

// Adds a model with at least three morphs and fills the morph pane from it, so the tests can use
// rows 0 to 2 directly.
class MorphPane : public SidePanes {
protected:
    void SetUp() override {
        SidePanes::SetUp();
        // The base set-up may have returned early, and its return does not stop this one.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(core.ImportThroughCommand(test::TestModel("test_hair_physics.pmx"), Status()));
        ASSERT_TRUE(morfView.FillRows(&Model().GetMorfs(), Status()));
        ASSERT_GE(morfView.GetList().GetListHwnd()->GetItemCount(), 3);
    }
    // The returned pointer is used unchecked, so the row must exist.
    QSlider& Slider(int row) { return morfView.GetRowSlider(row, Status())->GetSlider(); }
};

TEST_F(MorphPane, AWeightShowsTwoDecimalsAndTheSliderTruncates) {
    // The text rounds 0.999 to 1.00 while the slider cuts 99.9 down to 99, so the two may differ
    // by one hundredth.
    ASSERT_TRUE(morfView.SetRowWeight(0, 0.999f, Status()));
    EXPECT_EQ(Row(morfView.GetList(), 0)->text(1), QStringLiteral("1.00"));
    EXPECT_EQ(Slider(0).value(), 99);
    ASSERT_TRUE(morfView.SetRowWeight(1, 0.5f, Status()));
    EXPECT_EQ(Slider(1).value(), 50);
    // A row past the end is refused, not ignored as a success.
    EXPECT_FALSE(morfView.SetRowWeight(1000, 0.5f, Status()));
}

TEST_F(MorphPane, AMouseDragChangesTheWeightLiveAndLeavesOneStepBack) {
    const uint32_t steps = UndoSteps();
    QSlider& slider = Slider(0);
    // Pressing the slider from code starts a drag as the mouse would; the moves up to the release
    // belong to it.
    slider.setSliderDown(true);
    for (int position = 10; position <= 80; position += 10) {
        slider.setSliderPosition(position);
        EXPECT_FLOAT_EQ(Weight(0), position / 100.0f);
        EXPECT_EQ(Row(morfView.GetList(), 0)->text(1), Q(FormatHundredths(position / 100.0f)));
    }
    // Eight moves have changed the weight by now, yet no step exists: the handler holds the
    // starting state until the release.
    EXPECT_EQ(UndoSteps(), steps);
    EXPECT_TRUE(handler.HoldsMorfDragStart());
    slider.setSliderDown(false);
    EXPECT_FALSE(handler.HoldsMorfDragStart());
    EXPECT_EQ(UndoSteps(), steps + 1);
    EXPECT_FLOAT_EQ(Weight(0), 0.8f);
    // One undo goes from 0.80 straight to the weight before the drag, not to the previous
    // position, 0.70.
    ASSERT_TRUE(Undo());
    EXPECT_EQ(Weight(0), 0.0f);
}

TEST_F(MorphPane, EachKeyboardStepIsOneUndoStep) {
    const uint32_t steps = UndoSteps();
    QSlider& slider = Slider(0);
    for (int press = 0; press < 2; ++press) {
        // Sent straight to the slider, so the test does not depend on keyboard focus. With no
        // press and release around it, a key step is complete in itself and must not wait for the
        // end of a drag.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QCoreApplication::sendEvent(&slider, &key);
    }
    EXPECT_EQ(slider.value(), 2);
    EXPECT_FLOAT_EQ(Weight(0), 0.02f);
    EXPECT_EQ(UndoSteps(), steps + 2);
    // Takes back the second key press alone: 0.02 becomes 0.01, not 0.
    ASSERT_TRUE(Undo());
    EXPECT_FLOAT_EQ(Weight(0), 0.01f);
}

TEST_F(MorphPane, APresetOnThreeRowsIsOneStep) {
    // Presets are numbered from CommandMorfWeight0, and the one at offset 2 sets 0.5. With no row
    // selected there is nothing to set, so it is disabled.
    EXPECT_FALSE(morfView.IsCommandEnabled(CommandMorfWeight0 + 2));
    SelectRows(morfView.GetList(), {0, 1, 2});
    const uint32_t steps = UndoSteps();
    morfView.OnCommand(CommandMorfWeight0 + 2);
    EXPECT_EQ(UndoSteps(), steps + 1);
    for (int row = 0; row < 3; ++row) {
        // Compared exactly, since 0.5 has an exact float value.
        EXPECT_EQ(Weight(uint32_t(row)), 0.5f);
        EXPECT_EQ(Slider(row).value(), 50);
        EXPECT_EQ(Row(morfView.GetList(), row)->text(1), QStringLiteral("0.50"));
    }
    ASSERT_TRUE(Undo());
    // Undo restores the weights in the document; the sliders follow once the pane is refreshed.
    ASSERT_TRUE(morfView.RefreshWeights(&Model().GetMorfs(), Status()));
    EXPECT_EQ(Slider(1).value(), 0);
}

TEST_F(SidePanes, ARealModelFillsEveryPaneWithItsJapaneseNames) {
    FillModelPane();
    ASSERT_TRUE(materialView.FillRows(&Model().GetMaterials(), Status()));
    ASSERT_TRUE(boneView.FillBoneTree(&Model().GetBones(), Status()));
    ASSERT_TRUE(morfView.FillRows(&Model().GetMorfs(), Status()));
    auto& file = Model().GetModelFile();
    const auto isJapanese = [](const QString& text) {
        // Kana and the common kanji lie above 0x3000, so one such character is enough, while a
        // name in Latin letters or garbled into single-byte characters fails.
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3000; });
    };
    const QString modelName = Row(modelView.GetList(), ActiveIndex())->text(0);
    EXPECT_EQ(modelName, Q(NameText(file.GetModelName())));
    EXPECT_TRUE(isJapanese(modelName)) << modelName.toStdString();
    EXPECT_EQ(Row(materialView.GetList(), 0)->text(0), Q(NameText(file.GetMaterials().GetAt(0)->GetName())));
    EXPECT_TRUE(isJapanese(boneView.GetBoneItem(0)->text(0)))
        << boneView.GetBoneItem(0)->text(0).toStdString();
    // A model may have no morphs, and then there is no first row to compare.
    if (file.GetMorfs().GetCount() > 0) {
        EXPECT_EQ(Row(morfView.GetList(), 0)->text(0), Q(NameText(file.GetMorfs().GetAt(0)->GetName())));
    }

    // Selecting a bone gives the properties pane its rows.
    core.frame.ClearCalls();
    // Calls recorded while the panes were filled have just been cleared, so the call found below
    // comes from this selection.
    boneView.GetTree().setCurrentItem(boneView.GetBoneItem(1));
    EXPECT_TRUE(core.frame.WasCalled("UpdatePropertiesWnd"));
}

} // namespace
} // namespace Application
