/*
 * Runs a command built from four closures through the command manager and checks what reaches the
 * undo history, the prompt and the frame. The fixture's closures for check, snapshot, operation
 * and refresh read its flags when they are called, so a test can make the same command fail by
 * flipping a flag after SetUp. History is compared with stepsBefore, a baseline taken at the end
 * of SetUp, after the import. The later tests cover bone poses changed outside a command, and when
 * they become undo steps.
 */
#include "Marovindle/Core/tests/Fakes.h"
#include "Platform/tests/TestData.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace Application {
namespace {

using DocData::CDocUndoAction;
using test::CCoreFixture;

// A command over the active model's materials, with every step of the body in use, counting what ran.
class CommandBody : public ::testing::Test {
protected:
    // The refusal test also calls this by hand, which imports again and takes a new baseline. It
    // doesn't reset checks, operations or the two success flags.
    void SetUp() override {
        MV_REQUIRE_TESTDATA();
        CStatus status;
        ASSERT_TRUE(core.ImportThroughCommand(test::TestModel("test_1bone_cube.pmx"), &status));
        // The import may leave the document modified. Starting from 0 lets the step's modified
        // values, 0 before and 1 after, be pinned to the operation.
        core.document->SetModifiedFlag(0);
        steps.kind = CDocUndoAction::KindMaterialsChanged;
        steps.check = [&](SCommandContext& context, CStatus* pStatus) {
            ++checks;
            EXPECT_NE(context.pModel, nullptr);
            return checkPasses ? SuccessReturn(pStatus) : ErrorReturn(pStatus, StatusNotFound);
        };
        // The operation edits the live materials in place, so a snapshot has to be a copy. A
        // pointer to the live element would show the hidden mode in both the before and after
        // states.
        steps.snapshot = [&](SCommandContext& context, CStatus* pStatus) {
            CUnqP<DocData::CDocElement> copy;
            DocData::CloneElement(context.pModel->GetMaterials(), &copy, pStatus);
            return copy;
        };
        steps.operation = [&](SCommandContext& context, CStatus* pStatus) {
            ++operations;
            // Returns before touching the model or the modified flag, so the failing case has no
            // edit of its own to take back.
            if (!operationSucceeds)
                return ErrorReturn(pStatus, StatusFailed);
            context.pModel->GetMaterials().GetModes().GetAt(0)->GetMode() =
                DocData::CMaterialEditable::ModeHidden;
            context.pDocument->SetModifiedFlag(1);
            return SuccessReturn(pStatus);
        };
        steps.refresh = [&](SCommandContext& context) {
            CStatus refreshed;
            context.pFrame->RefreshMaterialView(&context.pModel->GetMaterials(), &refreshed);
        };
        // Forget the calls recorded during the import, so a recorded RefreshMaterialView can come
        // from the command under test.
        core.frame.ClearCalls();
        stepsBefore = Steps();
    }
    // Counts the steps after the undo cursor too, so undoing a step doesn't lower this number.
    uint32_t Steps() { return core.document->GetDocData().GetUndoManager().GetActions().GetCount(); }
    // Needs at least one step: on an empty history the unsigned count minus 1 would wrap round to
    // a huge index.
    const CDocUndoAction& LastStep() {
        const auto& actions = core.document->GetDocData().GetUndoManager().GetActions();
        return *actions.GetAt(actions.GetCount() - 1);
    }
    uint32_t MaterialMode() {
        CStatus status;
        return core.document->GetActiveModel(&status)->GetMaterials().GetModes().GetAt(0)->GetMode();
    }

    CCoreFixture core;
    SCommandSteps steps;
    int checks = 0, operations = 0;
    bool checkPasses = true, operationSucceeds = true;
    uint32_t stepsBefore = 0;
};

TEST_F(CommandBody, TheQueryFormRunsTheChecksOnly) {
    // A question is set on purpose: the empty prompt below shows that the query form doesn't ask
    // it.
    steps.confirmation = u"Sure?";
    CStatus status;
    EXPECT_TRUE(core.manager.RunCommand(steps, 1, &status));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(operations, 0);
    EXPECT_TRUE(core.prompt.shown.empty());
    EXPECT_EQ(Steps(), stepsBefore);
    checkPasses = false;
    EXPECT_FALSE(core.manager.RunCommand(steps, 1, &status));
    EXPECT_EQ(status.GetStatus(), StatusNotFound);
}

TEST_F(CommandBody, ACarriedOutCommandPushesOneStepWithBothSnapshotsAndRefreshes) {
    CStatus status;
    ASSERT_TRUE(core.manager.RunCommand(steps, 0, &status));
    EXPECT_EQ(MaterialMode(), DocData::CMaterialEditable::ModeHidden);
    ASSERT_EQ(Steps(), stepsBefore + 1);
    const CDocUndoAction& step = LastStep();
    EXPECT_EQ(step.GetKind(), CDocUndoAction::KindMaterialsChanged);
    // Snapshots are held as the base element type. The cast gives null for a missing snapshot as
    // well as for one of another type, so the assertion below covers both.
    const auto* before = dynamic_cast<const DocData::CDocMaterials*>(step.GetBefore());
    const auto* after = dynamic_cast<const DocData::CDocMaterials*>(step.GetAfter());
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->GetModes().GetAt(0)->GetMode(), DocData::CMaterialEditable::ModeNormal);
    EXPECT_EQ(after->GetModes().GetAt(0)->GetMode(), DocData::CMaterialEditable::ModeHidden);
    EXPECT_EQ(step.GetModifiedBefore(), 0u);
    EXPECT_EQ(step.GetModifiedAfter(), 1u);
    EXPECT_TRUE(core.frame.WasCalled("RefreshMaterialView"));
}

TEST_F(CommandBody, ARefusalAtAnyStepChangesAndPushesNothing) {
    struct SCase {
        const char* what;
        std::function<void()> arrange;
        uint32_t code;
    };
    const SCase cases[] = {
        {"cancelled question",
         [&] {
             steps.confirmation = u"Sure?";
             core.prompt.answers = {EPromptAnswer::Cancel};
         },
         StatusCancelled},
        {"failing check", [&] { checkPasses = false; }, StatusNotFound},
        {"failing operation", [&] { operationSucceeds = false; }, StatusFailed},
        {"playing",
         [&] {
             CStatus s;
             core.document->SetMotionState(Direct3DUtil::CMotionState::Playing, &s);
         },
         StatusWrongState},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already run SetUp once. Running it again gives the case a fresh
        // import, a cleared call record and a stepsBefore that includes that import.
        SetUp();
        c.arrange();
        CStatus status;
        EXPECT_FALSE(core.manager.RunCommand(steps, 0, &status));
        EXPECT_EQ(status.GetStatus(), c.code);
        EXPECT_EQ(Steps(), stepsBefore);
        EXPECT_FALSE(core.frame.WasCalled("RefreshMaterialView"));
        // The fixture lives on through the loop, so the arrangement is undone here. A leftover
        // checkPasses = false, for example, could answer StatusNotFound where the next case
        // expects StatusFailed.
        CStatus stopped;
        core.document->SetMotionState(Direct3DUtil::CMotionState::Stopped, &stopped);
        checkPasses = operationSucceeds = true;
        steps.confirmation = CString();
    }
}

TEST_F(CommandBody, ACommandOnOneModelNeedsOne) {
    std::unique_ptr<CMarovindleDoc> empty = core.NewDocument();
    CStatus status;
    core.manager.ActivateDocument(empty.get(), 1, &status);
    EXPECT_FALSE(core.manager.RunCommand(steps, 1, &status));
    // The check closure never ran, so the missing model was refused before it.
    EXPECT_EQ(checks, 0);
    steps.needsModel = 0;
    // The fixture's check expects a model, so it has to go once the command no longer needs one. A
    // command without a check passes the query.
    steps.check = nullptr;
    EXPECT_TRUE(core.manager.RunCommand(steps, 1, &status));
    core.manager.ActivateDocument(empty.get(), 0, &status);
    empty->OnCloseDocument(&status);
}

TEST_F(CommandBody, TheCheckMarkFormEnablesAndChecksTheItem) {
    test::CRecordingUpdateItem item;
    CStatus status;
    EXPECT_TRUE(core.manager.RunCommand(steps, &item, 1, &status));
    EXPECT_EQ(item.enabled, std::optional<BOOL>(1));
    EXPECT_EQ(item.check, std::optional<int>(1));
    EXPECT_EQ(operations, 0);
    test::CRecordingUpdateItem refused;
    checkPasses = false;
    EXPECT_FALSE(core.manager.RunCommand(steps, &refused, 1, &status));
    // A refused command leaves the item's enabled state unset; it doesn't write 0 into it.
    EXPECT_FALSE(refused.enabled.has_value());
    checkPasses = true;
    // Without an item to update, the same overload carries the command out, and operations goes
    // from 0 to 1.
    EXPECT_TRUE(core.manager.RunCommand(steps, nullptr, 1, &status));
    EXPECT_EQ(operations, 1);
}

TEST_F(CommandBody, AHandMadeDeformationBecomesAStepOfItsOwnBeforeTheCommands) {
    CStatus status;
    DocData::CDocModel* model = core.document->GetActiveModel(&status);
    ASSERT_NE(model, nullptr);
    // No deformation has been reported yet, so there is nothing to register.
    EXPECT_FALSE(core.manager.RegisterBoneDeformUndo(1, 0, &status));
    EXPECT_EQ(status.GetStatus(), StatusNoData);
    model->GetBones().GetBoneMatrices().GetAt(0)->GetPoseTranslation()->y += 1.0f;
    // Moving the bone isn't enough: this report is what marks the change as made by hand.
    core.document->MarkDeformedByHand();
    EXPECT_TRUE(core.manager.RegisterBoneDeformUndo(1, 0, &status));

    ASSERT_TRUE(core.manager.RunCommand(steps, 0, &status));
    // Two steps from one command: the pose at index stepsBefore, then the materials at stepsBefore
    // + 1. In this order, undo takes back the command before the deformation.
    ASSERT_EQ(Steps(), stepsBefore + 2);
    const auto& actions = core.document->GetDocData().GetUndoManager().GetActions();
    EXPECT_EQ(actions.GetAt(stepsBefore)->GetKind(), CDocUndoAction::KindPoseChanged);
    EXPECT_EQ(actions.GetAt(stepsBefore + 1)->GetKind(), CDocUndoAction::KindMaterialsChanged);
    // The command used up the report, so nothing waits any longer.
    EXPECT_FALSE(core.manager.RegisterBoneDeformUndo(1, 0, &status));

    // Undo registers a waiting deformation first and says so.
    model->GetBones().GetBoneMatrices().GetAt(0)->GetPoseTranslation()->y += 1.0f;
    core.document->MarkDeformedByHand();
    ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status));
    const auto& lines = core.frame.outputLines;
    EXPECT_NE(std::find(lines.begin(), lines.end(), CString(u"ボーン変形を自動Undo登録しました")),
              lines.end());
    // Undo pushed the pose step as the third and then stepped back over it. It stays in the list
    // for redo, so the count is still 3 above the baseline.
    EXPECT_EQ(Steps(), stepsBefore + 3);
}

// Bones that physics or the devices moved while nobody acted are no deformation: the command and Undo
// record nothing for them, and Undo takes back the last step the user made. A change the render side
// reported as made by hand counts, also while its report still waits for the main window's timer.
TEST_F(CommandBody, APoseNobodyMovedByHandIsNoDeformationAndUndoTakesBackTheLastStep) {
    CStatus status;
    DocData::CDocModel* model = core.document->GetActiveModel(&status);
    ASSERT_NE(model, nullptr);
    // Changes the pose without reporting it. The device lock ends with the lambda, so it is
    // released before the manager is called.
    const auto moveByItself = [&] {
        Direct3DUtil::PCDevice3DManagerWithLock lock(core.frame.GetDevice3DManager());
        model->GetBones().GetBoneMatrices().GetAt(0)->GetPoseTranslation()->y += 1.0f;
    };
    ASSERT_TRUE(core.manager.RunCommand(steps, 0, &status));
    moveByItself();
    ASSERT_TRUE(core.manager.RunCommand(steps, 0, &status));
    ASSERT_EQ(Steps(), stepsBefore + 2);
    EXPECT_EQ(LastStep().GetKind(), CDocUndoAction::KindMaterialsChanged);

    moveByItself();
    EXPECT_FALSE(core.manager.RegisterBoneDeformUndo(1, 0, &status));
    EXPECT_EQ(status.GetStatus(), StatusNoData);
    ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status));
    EXPECT_EQ(Steps(), stepsBefore + 2);
    // Undo moved the cursor from stepsBefore + 2 to stepsBefore + 1 and pushed nothing, so the
    // count above stays the same.
    EXPECT_EQ(core.document->GetDocData().GetUndoManager().GetCursor(), stepsBefore + 1);
    const auto& lines = core.frame.outputLines;
    EXPECT_EQ(std::find(lines.begin(), lines.end(), CString(u"ボーン変形を自動Undo登録しました")),
              lines.end());

    // The render side moved the bones for a hand, and its report waits in the shared state.
    moveByItself();
    {
        Direct3DUtil::PCDevice3DManagerWithLock lock(core.frame.GetDevice3DManager());
        // The second way to report a hand-made change, without MarkDeformedByHand. The flag is
        // shared with the render side, hence the lock around it.
        core.frame.GetDevice3DManager()->GetSharedState().GetPoseChangedByRenderer() = 1;
    }
    EXPECT_TRUE(core.manager.RegisterBoneDeformUndo(1, 0, &status));
    ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status));
    // The cursor stood at stepsBefore + 1 with one undone step behind it. Registering the pose
    // drops that step and adds its own, 2 - 1 + 1 = 2; had the tail stayed, the count would be 3.
    EXPECT_EQ(Steps(), stepsBefore + 2) << "the registered deformation replaces the redo tail";
    EXPECT_NE(std::find(lines.begin(), lines.end(), CString(u"ボーン変形を自動Undo登録しました")),
              lines.end());
}

} // namespace
} // namespace Application
