/*
 * Checks that undo and redo bring a document back to exactly the state it had on either side of a
 * step. State() flattens the scene into plain values, and the main test compares such copies
 * around one step at a time: before it, after it, after Undo() and after Redo(). The steps come
 * from manager commands, or from PushByHand() where a change is made directly and its undo action
 * built from two snapshots. Two shorter tests cover refusals: an undo whose model is gone, and
 * materials that do not belong to the model.
 */
#include "Marovindle/Core/tests/PoseFixture.h"

#include <array>
#include <functional>
#include <string>

namespace Application {
namespace {

using DocData::CDocUndoAction;
using DocData::CMaterialEditable;

// Everything a replay puts back, for every model of the document: placement, visibility, each bone's
// pose, lock and IK switch, the morph weights, the material modes and the motion's size; and the
// automatic-IK-to-target mode.
struct SModelState {
    // The sixteen matrix elements in storage order, copied as one run from m[0][0].
    std::array<float, 16> placement;
    uint32_t visible;
    // Nine floats a bone: rotation quaternion x, y, z, w, then translation x, y, z, then display
    // flag and IK switch as 0 or 1 when those are the stored values.
    std::vector<std::array<float, 9>> bones;
    std::vector<float> weights;
    std::vector<uint32_t> materials;
    uint32_t boneTracks, lastFrame;
    // Floats are compared exactly, with no tolerance, so a replay has to put stored values back; a
    // pose recomputed with a rounding difference would count as another state.
    bool operator==(const SModelState&) const = default;
};
struct SSceneState {
    std::vector<SModelState> models;
    // Held once for the scene because it is read from the device's shared state, not from a model.
    uint32_t autoIkToTarget;
    bool operator==(const SSceneState&) const = default;
};

class Replays : public test::PoseTest {
protected:
    SSceneState State() {
        SSceneState scene;
        for (uint32_t i = 0; i < core.document->GetDocData().GetModelOrder().GetCount(); ++i) {
            DocData::CDocModel& model = Model(i);
            SModelState state;
            const Platform::Float4x4 placement = test::Stored(model.GetPlacement());
            std::copy_n(&placement.m[0][0], 16, state.placement.begin());
            state.visible = model.GetVisible();
            for (uint32_t b = 0; b < model.GetBones().GetBoneMatrices().GetCount(); ++b) {
                DocData::CBoneMatrix& pose = *model.GetBones().GetBoneMatrices().GetAt(b);
                Platform::Float4 q;
                Platform::StoreFloat4(&q, *pose.GetPoseRotation());
                const Platform::Float3& t = *pose.GetPoseTranslation();
                // The flags are converted explicitly, since a braced list does not accept a
                // narrowing conversion from integer to float.
                state.bones.push_back({q.x, q.y, q.z, q.w, t.x, t.y, t.z, float(*pose.GetDisplayFlag()),
                                       float(*pose.GetIKEnabled())});
            }
            for (uint32_t m = 0; m < model.GetMorfs().GetWeights().GetCount(); ++m)
                state.weights.push_back(model.GetMorfs().GetWeight(m));
            for (uint32_t m = 0; m < model.GetMaterials().GetModes().GetCount(); ++m)
                state.materials.push_back(model.GetMaterials().GetModes().GetAt(m)->GetMode());
            // Only the number of bone tracks and the last frame are taken, so a difference in key
            // values alone does not make two states unequal.
            state.boneTracks = model.GetMotions().GetBoneTracks().GetCount();
            state.lastFrame = model.GetMotions().GetLastFrame();
            scene.models.push_back(state);
        }
        scene.autoIkToTarget = Device().GetSharedState().GetAutoAdjustIKBoneToTarget();
        return scene;
    }

    // A step of the kind pushed by hand (no command records it): the active model's snapshot before and
    // after the change.
    void PushByHand(uint32_t kind, const std::function<void()>& change, bool withMotion) {
        DocData::CDocModelHandle handle;
        ASSERT_TRUE(core.document->GetActiveModelHandle(&handle, Status()));
        const auto snapshot = [&] {
            return withMotion ? Model().CreateElementWithMotion(handle, Status())
                              : Model().CreateElement(handle, Status());
        };
        // The order matters: this snapshot must be complete before change() runs, or undo would
        // have only the changed model to put back. Both snapshots are then moved into the action.
        CUnqP<DocData::CDocElement> before = snapshot();
        change();
        CUnqP<DocData::CDocElement> after = snapshot();
        CDocUndoAction action(kind, handle, std::move(before), std::move(after), 0, 1, 0, 0);
        ASSERT_TRUE(core.document->PushUndoAction(action, Status()));
    }
};

TEST_F(Replays, EveryKindUndoesAndRedoesToTheSameState) {
    ASSERT_TRUE(core.ImportThroughCommand(test::TestModel("test_hair_physics.pmx"), Status()));
    const uint32_t bone = PlainBone();
    // The steps run in this order on one document, and each starts from what the redo of the
    // previous one left. The names are also keys: "5 initial state" is compared in two places in
    // the loop, so a new name must be changed there too.
    const std::pair<std::string, std::function<void()>> steps[] = {
        {"5 visibility",
         [&] {
             ASSERT_TRUE(core.manager.ShowModel(0, nullptr, Status()));
         }},
        {"5 morph weights",
         [&] {
             CVecArray<uint32_t> morfs;
             ASSERT_TRUE(morfs.Add(1, nullptr, Status()));
             ASSERT_TRUE(core.manager.SetMorfWeights(morfs, 0.5f, Status()));
         }},
        // The initial state is the pose the model had when the steps began, which the document
        // was unmodified in: it is so again after the redo.
        {"5 initial state",
         [&] {
             ASSERT_TRUE(core.manager.PoseAsInitialState(0, Status()));
         }},
        {"6 motion and pose",
         [&] {
             // The motion is created between the two snapshots, so both are taken with motion; a
             // snapshot of the model alone is asked for in the automatic IK steps.
             PushByHand(
                 CDocUndoAction::KindMotionAndPoseChanged,
                 [&] {
                     ASSERT_TRUE(Model().GetMotions().CreateInitialMotion(Model(), 1, 1, Status()));
                     Deform(bone);
                 },
                 true);
         }},
        {"7 materials",
         [&] {
             CVecArray<uint32_t> materials;
             ASSERT_TRUE(materials.Add(0, nullptr, Status()));
             ASSERT_TRUE(core.manager.SetMaterialDisplay(materials, CMaterialEditable::ModeHidden, Status()));
         }},
        {"12 automatic IK on",
         [&] {
             PushByHand(
                 CDocUndoAction::KindAutoAdjustIKOn,
                 [&] {
                     Device().GetSharedState().GetAutoAdjustIKBoneToTarget() = 1;
                     Deform(bone);
                 },
                 false);
         }},
        {"13 automatic IK off",
         [&] {
             PushByHand(
                 CDocUndoAction::KindAutoAdjustIKOff,
                 [&] {
                     // The step before left the mode at 1 after its redo, so here undo must return
                     // it to 1 and redo set it to 0 again.
                     Device().GetSharedState().GetAutoAdjustIKBoneToTarget() = 0;
                     Deform(bone + 1);
                 },
                 false);
         }},
        {"14 placements",
         [&] {
             ASSERT_TRUE(core.manager.MoveModelToWorldCenter(1, 1, 0, Status()));
         }},
    };
    mainView.camera.SetPosition(Platform::VectorSet(3, 5, -20, 1));
    core.document->SetModifiedFlag(0);
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        // This step needs a deformed pose to reset. The deformation is registered before the first
        // State(), so it belongs to the starting state and the single Undo() below is meant to
        // take back the reset alone.
        if (name == "5 initial state") {
            Deform(bone);
            ASSERT_TRUE(core.manager.RegisterBoneDeformUndo(0, 0, Status()));
        }
        const SSceneState before = State();
        step();
        const SSceneState after = State();
        // A step that changed nothing would let the comparisons below pass without proving
        // anything. This also stops the test when an ASSERT inside a step fails, as that returns
        // only from the function it stands in.
        ASSERT_NE(after, before);
        ASSERT_TRUE(Undo()) << std::hex << status.GetStatus();
        EXPECT_EQ(State(), before);
        EXPECT_FALSE(core.document->IsModified());
        ASSERT_TRUE(Redo()) << std::hex << status.GetStatus();
        EXPECT_EQ(State(), after);
        EXPECT_EQ(bool(core.document->IsModified()), name != "5 initial state");
        // The next step has to start unmodified, because the check after its undo expects the flag
        // to be clear.
        core.document->SetModifiedFlag(0);
    }
}

TEST_F(Replays, AFailingReplayIsReportedAndTheHistoryKeepsItsCursor) {
    ASSERT_TRUE(core.ImportThroughCommand(test::TestModel(kModel), Status()));
    ASSERT_TRUE(core.manager.MoveModelToWorldCenter(0, 1, 0, Status()));
    // Counted before the model is removed, so the last check also shows that the removal added no
    // step.
    const uint32_t cursor = UndoSteps();
    // The first model leaves the scene without a step of its own.
    ASSERT_TRUE(core.document->RemoveModel(0, Status()));
    EXPECT_FALSE(Undo());
    EXPECT_EQ(status.GetStatus(), StatusNotFound);
    // The failed step still counts as one to undo; had the cursor moved, a redo could replay a
    // step that was never undone.
    EXPECT_EQ(UndoSteps(), cursor);
}

TEST_F(Replays, AMaterialCopyOfAnotherModelDoesNotGoIn) {
    DocData::CDocModelHandle handle;
    ASSERT_TRUE(core.document->GetActiveModelHandle(&handle, Status()));
    // Nothing has filled this object from the active model, so it stands for materials that do not
    // match it.
    DocData::CDocMaterials other;
    EXPECT_FALSE(core.manager.RestoreMaterials(handle, other, Status()));
    EXPECT_EQ(status.GetStatus(), StatusBadData);
    // The model still has its material modes, so the unfilled object was not put in their place
    // before the refusal.
    EXPECT_GT(Model().GetMaterials().GetModes().GetCount(), 0u);
}

} // namespace
} // namespace Application
