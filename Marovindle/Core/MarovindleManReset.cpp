// The reset commands (material display, bone deformation, morph weights, physics) and the IK
// commands (the IK result into the pose, the two IK modes, an IK bone onto its target, IK baked into
// the key frames of a range).
#include "Direct3DUtil/Device3DManager11.h"
#include "Doc/KeyFrame.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/MarovindlePoseSteps.h"
#include "Marovindle/Core/UpdateItem.h"

namespace Application {

using Direct3DUtil::CDevice3DManager11;
using Direct3DUtil::PCDevice3DManagerWithLock;
using DocData::CDocUndoAction;

namespace {

SCommandSteps ResetSteps(uint32_t kind, const char16_t* question) {
    SCommandSteps steps;
    if (question)
        steps.confirmation = question;
    steps.kind = kind;
    if (kind == CDocUndoAction::KindMaterialsChanged) {
        steps.snapshot = MaterialsSnapshot;
    } else {
        steps.snapshot = PoseSnapshot;
        steps.recordsFrame = 1;
    }
    return steps;
}

// The active model into the context, after the mode has been switched.
BOOL ResolveModel(SCommandContext& context, CStatus* pStatus) {
    if (!context.pDocument->GetActiveModelHandle(&context.model, pStatus))
        return PassThrough(pStatus);
    context.pModel = context.model.Get(pStatus);
    if (!context.pModel)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

CDevice3DManager11* DeviceOf(SCommandContext& context, CStatus* pStatus) {
    CDevice3DManager11* pDevice = context.pFrame->GetDevice3DManager();
    if (!pDevice)
        ErrorReturn(pStatus, StatusWrongState);
    return pDevice;
}

BOOL RefuseWhilePlaying(const SCommandContext& context, CStatus* pStatus) {
    if (context.pDocument->GetMotionState().IsPlayingOrRecording())
        return ErrorReturn(pStatus, StatusWrongState);
    return SuccessReturn(pStatus);
}

} // namespace

BOOL CMarovindleMan::ResetMaterialDisplay(BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps =
        ResetSteps(CDocUndoAction::KindMaterialsChanged, u"モデルの材質表示状態を初期状態に戻します。");
    steps.operation = [](SCommandContext& c, CStatus* s) {
        return c.pDocument->ResetMaterialDisplay(s);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

BOOL CMarovindleMan::ResetBoneTransform(BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps =
        ResetSteps(CDocUndoAction::KindPoseChanged, u"モデルのボーン変形を初期状態に戻します。");
    steps.operation = [](SCommandContext& c, CStatus* s) {
        return c.pDocument->ResetBoneTransform(0, s);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

BOOL CMarovindleMan::ResetMorfWeight(BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps =
        ResetSteps(CDocUndoAction::KindPoseChanged, u"モデルのモーフウェイトを初期状態に戻します。");
    steps.operation = [](SCommandContext& c, CStatus* s) {
        return c.pDocument->ResetMorfWeight(s);
    };
    steps.refresh = [](SCommandContext& c) {
        CStatus refreshed;
        c.pFrame->RefreshMorfView(&c.pModel->GetMorfs(), &refreshed);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

BOOL CMarovindleMan::ResetPhysics(BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps = ResetSteps(CDocUndoAction::KindPoseChanged, nullptr);
    steps.operation = [](SCommandContext& c, CStatus* s) {
        return c.pDocument->ResetBoneTransform(1, s);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

BOOL CMarovindleMan::UpdateBonesWithIk(IUpdateItem* pItem, CStatus* pStatus) {
    SCommandSteps steps =
        ResetSteps(CDocUndoAction::KindPoseChanged, u"IKを適用した状態にボーンを更新します。");
    steps.operation = [](SCommandContext& c, CStatus* s) {
        return c.pDocument->UpdateBonesWithIk(s);
    };
    return RunCommand(steps, pItem, 0, pStatus);
}

BOOL CMarovindleMan::ToggleAutoIkToTarget(IUpdateItem* pItem, CStatus* pStatus) {
    SCommandSteps steps;
    steps.needsModel = 0;
    steps.playbackGuard = 0;
    SCommandContext context;
    if (!BeginCommand(steps, &context, pStatus))
        return PassThrough(pStatus);
    CDevice3DManager11* pDevice = DeviceOf(context, pStatus);
    if (!pDevice)
        return PassThrough(pStatus);
    uint32_t& mode = pDevice->GetSharedState().GetAutoAdjustIKBoneToTarget();
    // The check mark follows the mode even while the command is disabled.
    if (pItem)
        pItem->SetCheck(mode ? 1 : 0);
    if (!RefuseWhilePlaying(context, pStatus))
        return PassThrough(pStatus);
    if (pItem) {
        pItem->Enable(1);
        return SuccessReturn(pStatus);
    }
    const char16_t* question = nullptr;
    if (!mode)
        question = u"自動でIKボーン位置がターゲットの位置に更新されるようになります。\r\n("
                   u"IKボーンが常に自動で変更されるので注意)";
    else if (context.pDocument->HasActiveModel())
        question = u"カレントモデルのポーズは元のモーションの状態に戻ります。";
    if (question && !Confirm(question, pStatus))
        return PassThrough(pStatus);
    CStatus pending;
    RegisterBoneDeformUndo(0, 0, &pending);
    {
        // The render thread takes the mode over with its next copy of the shared state.
        PCDevice3DManagerWithLock lock(pDevice);
        mode = mode ? 0 : 1;
    }
    // The mode is not recorded: the step puts the pose back only.
    if (!ResolveModel(context, pStatus))
        return PassThrough(pStatus);
    SPoseState before;
    if (!TakePoseState(context, &before, pStatus))
        return PassThrough(pStatus);
    // The seek applies the motion again: the mode switched on moves the IK bones onto their targets
    // from there, switched off it leaves the motion's pose.
    CStatus seek;
    context.pDocument->SetCurrentFrame(mode ? AllFrames : before.frame, 0, &seek);
    SPoseState after;
    if (!TakePoseState(context, &after, pStatus))
        return PassThrough(pStatus);
    PushPoseStep(context, before, after);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::ToggleAutoIkOff(IUpdateItem* pItem, CStatus* pStatus) {
    if (pItem)
        pItem->SetCheck(m_autoIkOff ? 1 : 0);
    SCommandSteps steps;
    steps.needsModel = 0;
    SCommandContext context;
    if (!BeginCommand(steps, &context, pStatus))
        return PassThrough(pStatus);
    if (pItem) {
        pItem->Enable(1);
        return SuccessReturn(pStatus);
    }
    CDevice3DManager11* pDevice = DeviceOf(context, pStatus);
    if (!pDevice)
        return PassThrough(pStatus);
    CStatus pending;
    RegisterBoneDeformUndo(0, 0, &pending);
    m_autoIkOff = m_autoIkOff ? 0 : 1;
    if (!ResolveModel(context, pStatus))
        return PassThrough(pStatus);
    SPoseState before;
    if (!TakePoseState(context, &before, pStatus))
        return PassThrough(pStatus);
    const uint32_t ikEnabled = pDevice->GetSharedState().GetEnableIK();
    context.pFrame->SetMotionViewIkEnabled(m_autoIkOff ? ikEnabled : 1);
    DocData::CDocModel& model = *context.pModel;
    {
        // With IK on the bones keep their switches; with IK off the mode decides them.
        PCDevice3DManagerWithLock lock(pDevice);
        if (!ikEnabled && m_autoIkOff) {
            CStatus switched;
            model.GetBones().SetIKEnabledAll(0, &switched);
        } else if (!ikEnabled) {
            model.ApplyIKState(before.frame * DocData::TimePerFrame);
        }
    }
    SPoseState after;
    if (!TakePoseState(context, &after, pStatus))
        return PassThrough(pStatus);
    {
        PCDevice3DManagerWithLock lock(pDevice);
        model.GetMotions().MarkChangesAtFrame(before.frame, model, nullptr);
    }
    CStatus refreshed;
    context.pFrame->RefreshMotionViewMarks(&model, &refreshed);
    context.pFrame->RefreshMotionView(&model, &refreshed);
    PushPoseStep(context, before, after);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::AlignIkBoneToTarget(uint32_t bone, BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps = ResetSteps(CDocUndoAction::KindPoseChanged, nullptr);
    // The bone pane's command works while the motion plays too.
    steps.playbackGuard = 0;
    steps.check = [bone](SCommandContext& c, CStatus* s) {
        return c.pDocument->AlignIkBoneToTarget(bone, 1, s);
    };
    steps.operation = [bone](SCommandContext& c, CStatus* s) {
        return c.pDocument->AlignIkBoneToTarget(bone, 0, s);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

BOOL CMarovindleMan::ApplyIkToKeyFrames(uint32_t first, uint32_t last, BOOL bQueryOnly, CStatus* pStatus) {
    // The motion view gives first > last when nothing is selected vertically: the whole motion.
    const bool wholeMotion = first > last;
    if (wholeMotion && m_activeDocument) {
        first = 0;
        m_activeDocument->GetModelLastFrame(last);
    }
    CString question;
    if (wholeMotion)
        question.Format(
            u"モーション全体のキーフレームにIKを適用します。(フレーム範囲：%d-%d)\r\nよろしいですか？",
            static_cast<int>(first), static_cast<int>(last));
    else
        question.Format(
            u"モーション縦選択範囲のキーフレームにIKを適用します。(フレーム範囲：%d-%d)\r\nよろしいですか？",
            static_cast<int>(first), static_cast<int>(last));
    SCommandSteps steps;
    steps.confirmation = question;
    // A pose with uncommitted changes has to be committed or discarded first: nothing is pending.
    steps.registersDeformation = 0;
    // A model without key frames has nothing to bake (the question would name the range 0-0).
    steps.check = [](SCommandContext& c, CStatus* s) {
        if (c.pDocument->GetMotionModified() || !c.pModel->GetMotions().HasKeyFrames())
            return ErrorReturn(s, StatusWrongState);
        return SuccessReturn(s);
    };
    // The bake folds the solved chains into the pose as well as into the keys. A bone the motion does
    // not pose (one without a track of its own) would keep the baked rotation after an undo of the
    // keys alone, so the step keeps the pose with the motion.
    steps.kind = CDocUndoAction::KindMotionAndPoseChanged;
    steps.snapshot = SnapshotWithMotion;
    steps.recordsFrame = 1;
    steps.operation = [first, last](SCommandContext& c, CStatus* s) {
        return c.pDocument->ApplyIkToKeyFrames(first, last, s);
    };
    // The rows show the keys the bake wrote.
    steps.refresh = [](SCommandContext& c) {
        CStatus refreshed;
        c.pFrame->ReloadMotionViewKeys(c.pModel, &refreshed);
        c.pFrame->RefreshMotionView(c.pModel, &refreshed);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

} // namespace Application
