/*
 * Checks the commands that put a model back to its rest pose, its initial state or its motion,
 * called through the command manager or directly on the document. Most tests deform a bone, run a
 * command, read the pose back and then undo, because a reset has to come back as one step. The
 * fixture's core holds the document, the manager, the recorded questions and the recorded frame
 * calls, and Status() hands a call the object that status.GetStatus() reads afterwards. Cancelled
 * questions, wrong states, locked bones and bad indices are tested for what must stay as it was.
 */
#include "Marovindle/Core/tests/PoseFixture.h"

#include <functional>
#include <string>

namespace Application {
namespace {

using namespace Platform;
using Direct3DUtil::PCDevice3DManagerWithLock;

class PoseReset : public test::PoseTest {
protected:
    // A pending hand-made deformation is one that the Undo command would record first.
    bool DeformationPending() { return core.manager.RegisterBoneDeformUndo(1, 0, Status()) != 0; }

    // A failed Add is reported but does not end the helper, since gtest's ASSERT macros need a
    // function that returns void.
    CVecArray<uint32_t> Bones(std::initializer_list<uint32_t> indices) {
        CVecArray<uint32_t> list;
        for (uint32_t i : indices)
            EXPECT_TRUE(list.Add(i, nullptr, Status()));
        return list;
    }

    // The lock is the value 1 that the tests read back through GetDisplayFlag. A failed assertion
    // leaves this helper only, not the test that called it.
    void Lock(uint32_t bone) { ASSERT_TRUE(core.document->SetBoneLock(bone, 1, Status())); }

    // Three plain bones other than the given one.
    std::vector<uint32_t> PlainBones(uint32_t count) {
        // Bone 0 is never offered, and bones driven by physics or flagged as IK are passed over,
        // so the tests work on bones with neither role.
        std::vector<uint32_t> found;
        const auto& bones = Model().GetModelFile().GetBones();
        for (uint32_t i = 1; i < bones.GetCount() && found.size() < count; ++i) {
            if (!bones.GetAt(i)->GetPhysicsDriven() &&
                !(bones.GetAt(i)->GetFlags() & MMDFileUtil::CFilePMX::BoneIK))
                found.push_back(i);
        }
        // Checked here because callers index the result directly, such as bones[2] after asking
        // for three.
        EXPECT_EQ(found.size(), count);
        return found;
    }
};

TEST_F(PoseReset, BoneResetKeepsLocksAndIKSwitchesAndOneUndoBringsThePoseBack) {
    const uint32_t bone = PlainBone();
    const uint32_t ik = FirstIKBone();
    // Deform gives the pose a translation with x 0.5, the number the undo check at the end looks
    // for.
    Deform(bone);
    // The lock does not protect the bone from this command: the pose goes to rest while the flag
    // stays 1. The list resets on the document do pass over locked bones, see
    // LockedBonesKeepTheirPoseThroughBothListResets.
    Lock(bone);
    *Pose(ik).GetIKEnabled() = 0;
    ASSERT_TRUE(core.manager.ResetBoneTransform(0, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(core.prompt.shown.back().text, u"モデルのボーン変形を初期状態に戻します。");
    EXPECT_TRUE(IsRest(Pose(bone)));
    EXPECT_EQ(*Pose(bone).GetDisplayFlag(), 1u);
    EXPECT_EQ(*Pose(ik).GetIKEnabled(), 0u);
    EXPECT_TRUE(core.document->IsModified());

    // A single Undo must be enough, although both the deformation and the reset changed the pose.
    // It takes back the reset alone and leaves the deformed pose.
    ASSERT_TRUE(Undo()) << std::hex << status.GetStatus();
    EXPECT_FALSE(IsRest(Pose(bone)));
    EXPECT_NEAR(Pose(bone).GetPoseTranslation()->x, 0.5f, 1e-6f);
}

TEST_F(PoseReset, PhysicsResetAsksNothingRestsThePhysicsBonesAndRebuildsThePhysicsWorld) {
    // Imported before any bone is picked, so that PhysicsBone has a model with physics bones to
    // search.
    ASSERT_TRUE(core.ImportThroughCommand(test::TestModel("test_hair_physics.pmx"), Status()));
    const uint32_t plain = PlainBone();
    const uint32_t physics = PhysicsBone();
    Deform(plain);
    Deform(physics);
    // The device world stays the same object while the physics world inside it is replaced, so the
    // old pointer is kept only for comparison and never followed.
    Direct3DUtil::CDevice3DWorld11& world = *core.document->GetWorld(Status());
    const PhysicsUtil::CBulletWorld* old = world.GetPhysicsWorld().get();
    // Questions and undo steps are counted after the import and both deformations, so the
    // differences below belong to ResetPhysics alone.
    const size_t questions = core.prompt.shown.size();
    const uint32_t steps = UndoSteps();

    ASSERT_TRUE(core.manager.ResetPhysics(0, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(core.prompt.shown.size(), questions);
    EXPECT_NE(world.GetPhysicsWorld().get(), old);
    EXPECT_TRUE(IsRest(Pose(physics)));
    EXPECT_FALSE(IsRest(Pose(plain)));
    // The hand-made deformation first, then the reset.
    EXPECT_EQ(UndoSteps(), steps + 2);
    // Takes back the reset only. The deformation recorded before it remains, so the physics bone
    // is out of its rest pose again.
    ASSERT_TRUE(Undo());
    EXPECT_FALSE(IsRest(Pose(physics)));
}

TEST_F(PoseReset, InitialStateShowsTheModelRestsItAndSwitchesIKByTheAutomaticIKOffSetting) {
    const uint32_t bone = PlainBone();
    const uint32_t ik = FirstIKBone();
    // Each round starts the IK switch at the opposite of what the command should leave. With the
    // setting 0 it goes from 0 to 1, with the setting 1 from 1 to 0, so a command that left the
    // switch alone would fail both rounds.
    for (const uint32_t autoIkOff : {0u, 1u}) {
        SCOPED_TRACE(autoIkOff);
        core.manager.GetAutoIkOff() = autoIkOff;
        Deform(bone);
        ASSERT_TRUE(core.document->SetModelVisible(AllFrames, 0, Status()));
        *Pose(ik).GetIKEnabled() = autoIkOff;

        ASSERT_TRUE(core.manager.PoseAsInitialState(0, Status())) << std::hex << status.GetStatus();
        EXPECT_EQ(Model().GetVisible(), 1u);
        EXPECT_TRUE(IsRest(Pose(bone)));
        EXPECT_EQ(*Pose(ik).GetIKEnabled(), autoIkOff ? 0u : 1u);
        EXPECT_TRUE(core.frame.WasCalled("RefreshMotionView"));

        // One step has to bring back three things together: the hidden model, the deformed bone
        // and the IK switch.
        ASSERT_TRUE(Undo()) << std::hex << status.GetStatus();
        EXPECT_EQ(Model().GetVisible(), 0u);
        EXPECT_FALSE(IsRest(Pose(bone)));
        EXPECT_EQ(*Pose(ik).GetIKEnabled(), autoIkOff);
    }
    core.manager.GetAutoIkOff() = 0;
}

TEST_F(PoseReset, MorphWeightsGoToZeroThroughTheResetAndTheInitialState) {
    ASSERT_TRUE(core.ImportThroughCommand(test::TestModel("test_vertex_morph.pmx"), Status()));
    ASSERT_GT(Model().GetMorfs().GetWeights().GetCount(), 0u);
    // The wrappers give both commands one signature, so the same loop can run them and pass a
    // status to each.
    const std::function<BOOL(CStatus*)> commands[] = {
        [&](CStatus* s) { return core.manager.ResetMorfWeight(0, s); },
        [&](CStatus* s) { return core.manager.PoseAsInitialState(0, s); },
    };
    for (const auto& command : commands) {
        // 0.5 has an exact binary form, so the weight can be compared with EXPECT_EQ after the
        // undo.
        ASSERT_TRUE(core.document->SetMorfWeightAt(0, 0.5f, nullptr, Status()));
        ASSERT_TRUE(command(Status())) << std::hex << status.GetStatus();
        EXPECT_EQ(Model().GetMorfs().GetWeight(0), 0.0f);
        ASSERT_TRUE(Undo());
        EXPECT_EQ(Model().GetMorfs().GetWeight(0), 0.5f);
    }
    // Looked at once after the loop, so it proves a refresh by at least one of the two commands,
    // not by each.
    EXPECT_TRUE(core.frame.WasCalled("RefreshMorfView"));
}

TEST_F(PoseReset, CancelOnEveryQuestionChangesNothingAndLeavesTheDeformationPending) {
    const std::pair<std::string, std::function<BOOL(CStatus*)>> commands[] = {
        {"PoseAsMotion",
         [&](CStatus* s) {
             return core.manager.PoseAsMotion(0, s);
         }},
        {"PoseAsInitialState",
         [&](CStatus* s) {
             return core.manager.PoseAsInitialState(0, s);
         }},
        {"ResetMaterialDisplay",
         [&](CStatus* s) {
             return core.manager.ResetMaterialDisplay(0, s);
         }},
        {"ResetBoneTransform",
         [&](CStatus* s) {
             return core.manager.ResetBoneTransform(0, s);
         }},
        {"ResetMorfWeight",
         [&](CStatus* s) {
             return core.manager.ResetMorfWeight(0, s);
         }},
        {"UpdateBonesWithIk",
         [&](CStatus* s) {
             return core.manager.UpdateBonesWithIk(nullptr, s);
         }},
        {"ToggleAutoIkToTarget",
         [&](CStatus* s) {
             return core.manager.ToggleAutoIkToTarget(nullptr, s);
         }},
    };
    const uint32_t bone = PlainBone();
    Deform(bone);
    // PoseAsMotion is refused before it asks anything while the motion counts as unmodified, so
    // without this its round would end in StatusWrongState instead of a cancelled question.
    core.document->SetMotionModified(1);
    const uint32_t steps = UndoSteps();
    for (const auto& [name, run] : commands) {
        SCOPED_TRACE(name);
        const size_t questions = core.prompt.shown.size();
        // One answer is queued for each round, and the count below must rise by exactly one, so a
        // command that asked twice or not at all fails.
        core.prompt.answers.push_back(EPromptAnswer::Cancel);
        EXPECT_FALSE(run(Status()));
        EXPECT_EQ(status.GetStatus(), StatusCancelled);
        EXPECT_EQ(core.prompt.shown.size(), questions + 1);
        EXPECT_EQ(UndoSteps(), steps);
        EXPECT_NEAR(Pose(bone).GetPoseTranslation()->x, 0.5f, 1e-6f);
        // Asking must not record the deformation itself: the next round compares the undo count
        // with the same steps value.
        EXPECT_TRUE(DeformationPending());
    }
    EXPECT_EQ(Device().GetSharedState().GetAutoAdjustIKBoneToTarget(), 0u);
}

TEST_F(PoseReset, PoseAsMotionIsDisabledUntilThePoseHasUncommittedChanges) {
    core.document->SetMotionModified(0);
    // With 1 the call only tells whether the command is available, with 0 it runs. The successful
    // call with 1 further down leaves the modified flag set, which the real run after it needs.
    EXPECT_FALSE(core.manager.PoseAsMotion(1, Status()));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_FALSE(core.manager.PoseAsMotion(0, Status()));
    core.document->SetMotionModified(1);
    EXPECT_TRUE(core.manager.PoseAsMotion(1, Status()));
    // The motion is created before Deform, so the keyed pose is the rest pose and the deformation
    // is what PoseAsMotion has to discard.
    ASSERT_TRUE(Model().GetMotions().CreateInitialMotion(Model(), 0, 1, Status()));
    Deform(PlainBone());
    ASSERT_TRUE(core.manager.PoseAsMotion(0, Status())) << std::hex << status.GetStatus();
    // The motion holds the rest pose.
    EXPECT_TRUE(IsRest(Pose(PlainBone())));
    EXPECT_EQ(core.document->GetMotionModified(), 0u);
}

TEST_F(PoseReset, ResetsReportTheirDocumentsFailureAndRecordNothing) {
    const uint32_t steps = UndoSteps();
    // Without the device manager each reset must fail with StatusWrongState. The undo count was
    // taken before this and is compared once after all four.
    core.frame.DropDeviceManager();
    const std::function<BOOL(CStatus*)> resets[] = {
        [&](CStatus* s) { return core.manager.ResetMaterialDisplay(0, s); },
        [&](CStatus* s) { return core.manager.ResetBoneTransform(0, s); },
        [&](CStatus* s) { return core.manager.ResetMorfWeight(0, s); },
        [&](CStatus* s) { return core.manager.ResetPhysics(0, s); },
    };
    for (const auto& reset : resets) {
        EXPECT_FALSE(reset(Status()));
        EXPECT_EQ(status.GetStatus(), StatusWrongState);
    }
    EXPECT_EQ(UndoSteps(), steps);
}

TEST_F(PoseReset, MaterialResetMarksTheDocumentModifiedAndUndoesAsOneStep) {
    ASSERT_TRUE(core.document->SetMaterialDisplayAt(0, DocData::CMaterialEditable::ModeHidden, Status()));
    // Cleared after the material is hidden, so the flag seen later was set by the reset. It also
    // makes 0 the state that Undo has to bring back along with the display mode.
    core.document->SetModifiedFlag(0);
    ASSERT_TRUE(core.manager.ResetMaterialDisplay(0, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(Model().GetMaterials().GetModes().GetAt(0)->GetMode(), DocData::CMaterialEditable::ModeNormal);
    EXPECT_TRUE(core.document->IsModified());
    EXPECT_TRUE(core.frame.WasCalled("RefreshMaterialView"));
    ASSERT_TRUE(Undo());
    EXPECT_EQ(Model().GetMaterials().GetModes().GetAt(0)->GetMode(), DocData::CMaterialEditable::ModeHidden);
    EXPECT_FALSE(core.document->IsModified());
}

TEST_F(PoseReset, LockedBonesKeepTheirPoseThroughBothListResets) {
    const std::vector<uint32_t> bones = PlainBones(3);
    // The motion holds the rest pose at frame 0; the current pose differs from it.
    ASSERT_TRUE(Model().GetMotions().CreateInitialMotion(Model(), 0, 1, Status()));
    for (const bool toMotion : {true, false}) {
        SCOPED_TRACE(toMotion);
        for (uint32_t bone : bones)
            Deform(bone);
        // The locked bone stands in the middle of the list. The last bone coming to rest shows
        // that the reset skips a locked bone and goes on, rather than stopping there.
        Lock(bones[1]);
        core.document->SetModifiedFlag(0);
        const CVecArray<uint32_t> list = Bones({bones[0], bones[1], bones[2]});
        ASSERT_TRUE(toMotion ? core.document->ResetBonesToMotion(list, Status())
                             : core.document->ResetBonesToInitialState(list, Status()))
            << std::hex << status.GetStatus();
        EXPECT_TRUE(IsRest(Pose(bones[0])));
        EXPECT_FALSE(IsRest(Pose(bones[1])));
        EXPECT_TRUE(IsRest(Pose(bones[2])));
        EXPECT_TRUE(core.document->IsModified());
        // Unlocked again so that the second round also begins with three unlocked bones.
        ASSERT_TRUE(core.document->SetBoneLock(bones[1], 0, Status()));
    }
}

TEST_F(PoseReset, ResetToMotionTakesTheKeyedPose) {
    const uint32_t bone = PlainBone();
    Deform(bone);
    // Created after Deform this time, so the motion keys the deformed pose with x 0.5 and y 0.25.
    ASSERT_TRUE(Model().GetMotions().CreateInitialMotion(Model(), 1, 1, Status()));
    {
        // Puts the bone to rest under the device lock, so the values checked below can only have
        // come from the motion. The inner scope releases the lock before the document is called.
        PCDevice3DManagerWithLock lock(&Device());
        DocData::CBoneMatrix& pose = Pose(bone);
        pose.Reset();
    }
    ASSERT_TRUE(core.document->ResetBonesToMotion(Bones({bone}), Status()));
    EXPECT_NEAR(Pose(bone).GetPoseTranslation()->x, 0.5f, 1e-6f);
    EXPECT_NEAR(Pose(bone).GetPoseTranslation()->y, 0.25f, 1e-6f);
}

TEST_F(PoseReset, AnInvalidBoneInTheMiddleOfAListChangesNothing) {
    const std::vector<uint32_t> bones = PlainBones(2);
    // The number of bone matrices is the first index past the last bone.
    const uint32_t beyond = Model().GetBones().GetBoneMatrices().GetCount();
    const std::pair<const char*, std::function<BOOL(const CVecArray<uint32_t>&, CStatus*)>> operations[] = {
        {"to motion",
         [&](const CVecArray<uint32_t>& l, CStatus* s) {
             return core.document->ResetBonesToMotion(l, s);
         }},
        {"to rest",
         [&](const CVecArray<uint32_t>& l, CStatus* s) {
             return core.document->ResetBonesToInitialState(l, s);
         }},
        {"lock",
         [&](const CVecArray<uint32_t>& l, CStatus* s) {
             return core.document->SetBonesLock(l, 1, s);
         }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        for (uint32_t bone : bones)
            Deform(bone);
        core.document->SetModifiedFlag(0);
        // A valid bone comes before the bad index, so an operation that changed bones while still
        // checking the list would be caught by the first one.
        EXPECT_FALSE(operation(Bones({bones[0], beyond, bones[1]}), Status()));
        EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
        for (uint32_t bone : bones) {
            EXPECT_FALSE(IsRest(Pose(bone)));
            // This matters for the lock operation, where a partial run would show in the flag and
            // not in the pose.
            EXPECT_EQ(*Pose(bone).GetDisplayFlag(), 0u);
        }
        EXPECT_FALSE(core.document->IsModified());
    }
}

TEST_F(PoseReset, ResetToMotionIsRefusedDuringPlayback) {
    *core.document->GetMotionState().GetState() = Direct3DUtil::CMotionState::Recording;
    // Both ways to the motion are refused while the motion state is Recording: the reset of listed
    // bones and the reset of the whole pose. The state is set back to Stopped at the end.
    EXPECT_FALSE(core.document->ResetBonesToMotion(Bones({PlainBone()}), Status()));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_FALSE(core.document->PoseAsMotion(Status()));
    *core.document->GetMotionState().GetState() = Direct3DUtil::CMotionState::Stopped;
}

} // namespace
} // namespace Application
