// The document's bone and IK edits of the active model: bones back to the motion or to the rest pose
// (locked bones keep theirs), deformation locks, the IK switch of one bone, an IK bone moved onto its
// target, the IK result folded into the pose, and IK baked into the key frames of a frame range.
#include "Doc/DocMotionIK.h"
#include "Doc/KeyFrame.h"
#include "Marovindle/Core/DocumentEdit.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/ProgressRunner.h"
#include "Platform/Clock.h"

#include <functional>

namespace Application {

using Direct3DUtil::CDevice3DManager11;
using Direct3DUtil::PCDevice3DManagerWithLock;
using DocData::CBoneMatrix;

namespace {

constexpr uint16_t BoneIK = MMDFileUtil::CFilePMX::BoneIK;

BOOL CheckBones(const CVecArray<uint32_t>& bones, const DocData::CDocBones& states, CStatus* pStatus) {
    for (uint32_t i = 0; i < bones.GetCount(); ++i) {
        if (!states.GetBoneMatrices().IsValidIndex(*bones.GetAt(i), pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// The bone must have a pose record and a PMX record with the IK flag; StatusBadArgument when it is
// another bone.
BOOL CheckIKBone(const DocData::CDocBones& bones, uint32_t bone, CStatus* pStatus) {
    if (!bones.GetBoneMatrices().IsValidIndex(bone, pStatus))
        return PassThrough(pStatus);
    if (bone >= bones.GetBoneCount())
        return ErrorReturn(pStatus, StatusOutOfRange);
    const DocData::CDocBones::PMXBones* pSource = bones.GetSourceBones(pStatus);
    if (!pSource)
        return PassThrough(pStatus);
    if (!(pSource->GetAt(bone)->GetFlags() & BoneIK))
        return ErrorReturn(pStatus, StatusBadArgument);
    return SuccessReturn(pStatus);
}

// The pose record's display flag is the bone's deformation lock (physics leaves a locked bone alone
// too).
bool IsDeformLocked(const CBoneMatrix& pose) {
    return *pose.GetDisplayFlag() != 0;
}

// Every listed bone is checked before the first changes; then each gets its new pose from pose,
// but a bone with its deformation locked keeps the one it has.
BOOL PoseUnlockedBones(const CVecArray<uint32_t>& bones, DocData::CDocBones& states, CStatus* pStatus,
                       const std::function<void(uint32_t, CBoneMatrix&)>& pose) {
    if (!CheckBones(bones, states, pStatus))
        return PassThrough(pStatus);
    for (uint32_t i = 0; i < bones.GetCount(); ++i) {
        CBoneMatrix& matrix = *states.GetBoneMatrices().GetAt(*bones.GetAt(i));
        if (!IsDeformLocked(matrix))
            pose(*bones.GetAt(i), matrix);
    }
    return SuccessReturn(pStatus);
}

void ResetPose(CBoneMatrix& pose) {
    *pose.GetPoseTranslation() = {};
    *pose.GetPoseRotation() = Platform::QuaternionIdentity();
}

// The pose the motion gives the bone at the time: the last track matched to it has the last word,
// as in playback; a bone the motion says nothing about stands in the rest pose.
void PoseFromMotion(const DocData::CDocMotions& motions, uint32_t bone, uint32_t time, CBoneMatrix& pose) {
    ResetPose(pose);
    const DocData::CDocMotions::BoneTracks& tracks = motions.GetBoneTracks();
    for (uint32_t k = 0; k < tracks.GetCount(); ++k) {
        if (tracks.GetAt(k)->GetBoneIndex() == bone)
            tracks.GetAt(k)->Evaluate(time, &pose);
    }
}

// With IK switched off by the user, a bake follows the IK switches the motion gives at the frame.
void FollowMotionIKSwitches(const CDocumentEdit& edit, uint32_t frame) {
    if (!edit.Device().GetSharedState().GetEnableIK())
        edit.Model().ApplyIKState(frame * DocData::TimePerFrame);
}

// The procedure's steps under the device-manager lock, as many at a time as fill a slice of
// IkBakeSliceMilliseconds, so that the render thread and the head-mounted display draw between the
// slices while the progress dialog is up. A step at a time would wait for a whole render frame and
// repaint the dialog for every key frame, which over a long motion adds up to minutes. The dialog
// shows the progress and handles the user's input (Cancel among it) once a slice.
class CLockedSlices final : public DocData::CProgressProcedureBase {
public:
    CLockedSlices(DocData::CProgressProcedureBase& procedure, CDevice3DManager11& device,
                  Platform::IClock& clock)
        : m_procedure(procedure), m_device(device), m_clock(clock) {}

    void GetRange(uint32_t* pFirst, uint32_t* pLast) const override { m_procedure.GetRange(pFirst, pLast); }
    BOOL Begin(CStatus* pStatus) override {
        PCDevice3DManagerWithLock lock(&m_device);
        return m_procedure.Begin(pStatus);
    }
    // Steps until the slice's time is up or the dialog would stop: a step that ends the run, or a
    // current value past the range's last one (compared as the dialog compares them).
    BOOL Step(uint32_t* pCurrent, CStatus* pStatus) override {
        PCDevice3DManagerWithLock lock(&m_device);
        uint32_t first = 0, last = 0;
        m_procedure.GetRange(&first, &last);
        const uint32_t start = m_clock.GetTickCount();
        do {
            if (!m_procedure.Step(pCurrent, pStatus))
                return 0;
        } while (static_cast<int32_t>(*pCurrent) <= static_cast<int32_t>(last) &&
                 m_clock.GetTickCount() - start < CMarovindleDoc::IkBakeSliceMilliseconds);
        return 1;
    }
    BOOL IsFinished() const override { return m_procedure.IsFinished(); }
    void Cancel() override {
        PCDevice3DManagerWithLock lock(&m_device);
        m_procedure.Cancel();
    }

private:
    DocData::CProgressProcedureBase& m_procedure;
    CDevice3DManager11& m_device;
    Platform::IClock& m_clock;
};

} // namespace

BOOL CMarovindleDoc::ResetBonesToMotion(const CVecArray<uint32_t>& bones, CStatus* pStatus) {
    if (m_motionState.IsPlayingOrRecording())
        return ErrorReturn(pStatus, StatusWrongState);
    return EditPose(
        *this, AllFrames, EPoseChange::Bones,
        [&](CDocumentEdit& edit, CStatus* s) {
            uint32_t frame = 0;
            const uint32_t time = *GetCurrentFrame(frame) * DocData::TimePerFrame;
            return PoseUnlockedBones(bones, edit.Model().GetBones(), s,
                                     [&](uint32_t bone, CBoneMatrix& pose) {
                                         PoseFromMotion(edit.Model().GetMotions(), bone, time, pose);
                                     });
        },
        pStatus);
}

BOOL CMarovindleDoc::ResetBonesToInitialState(const CVecArray<uint32_t>& bones, CStatus* pStatus) {
    return EditPose(
        *this, AllFrames, EPoseChange::Bones,
        [&](CDocumentEdit& edit, CStatus* s) {
            return PoseUnlockedBones(bones, edit.Model().GetBones(), s,
                                     [](uint32_t, CBoneMatrix& pose) { pose.Reset(); });
        },
        pStatus);
}

BOOL CMarovindleDoc::SetBoneLock(uint32_t bone, BOOL bLocked, CStatus* pStatus) {
    CVecArray<uint32_t> one;
    if (!one.Add(bone, nullptr, pStatus))
        return PassThrough(pStatus);
    return SetBonesLock(one, bLocked, pStatus);
}

BOOL CMarovindleDoc::SetBonesLock(const CVecArray<uint32_t>& bones, BOOL bLocked, CStatus* pStatus) {
    // The pose stays as it is: the mesh needs no refresh, nor the marks a look.
    return EditPose(
        *this, AllFrames, EPoseChange::Document,
        [&](CDocumentEdit& edit, CStatus* s) {
            DocData::CDocBones& states = edit.Model().GetBones();
            if (!CheckBones(bones, states, s))
                return PassThrough(s);
            for (uint32_t i = 0; i < bones.GetCount(); ++i)
                *states.GetBoneMatrices().GetAt(*bones.GetAt(i))->GetDisplayFlag() = bLocked ? 1 : 0;
            return SuccessReturn(s);
        },
        pStatus);
}

BOOL CMarovindleDoc::SetBoneIkEnabled(uint32_t bone, BOOL bEnabled, CStatus* pStatus) {
    return EditPose(
        *this, AllFrames, EPoseChange::Pose,
        [&](CDocumentEdit& edit, CStatus* s) {
            DocData::CDocBones& states = edit.Model().GetBones();
            if (!CheckIKBone(states, bone, s))
                return PassThrough(s);
            *states.GetBoneMatrices().GetAt(bone)->GetIKEnabled() = bEnabled ? 1 : 0;
            return SuccessReturn(s);
        },
        pStatus);
}

BOOL CMarovindleDoc::AlignIkBoneToTarget(uint32_t bone, BOOL bQueryOnly, CStatus* pStatus) {
    const EPoseChange reach = bQueryOnly ? EPoseChange::Nothing : EPoseChange::Bones;
    return EditPose(
        *this, AllFrames, reach,
        [&](CDocumentEdit& edit, CStatus* s) {
            DocData::CDocBones& states = edit.Model().GetBones();
            if (!CheckIKBone(states, bone, s))
                return PassThrough(s);
            const uint32_t target = states.LinkedIndex(states.GetSourceBones(s)->GetAt(bone)->GetIKTarget());
            if (!states.GetBoneMatrices().IsValidIndex(target, s) || target >= states.GetBoneCount())
                return ErrorReturn(s, StatusOutOfRange);
            if (!bQueryOnly && !states.MoveIKBoneToTarget(bone, target, s))
                return PassThrough(s);
            return SuccessReturn(s);
        },
        pStatus);
}

BOOL CMarovindleDoc::UpdateBonesWithIk(CStatus* pStatus) {
    return EditPose(
        *this, AllFrames, EPoseChange::Bones,
        [&](CDocumentEdit& edit, CStatus* s) {
            uint32_t frame = 0;
            FollowMotionIKSwitches(edit, *GetCurrentFrame(frame));
            edit.Model().GetBones().BakeIKIntoPose();
            return SuccessReturn(s);
        },
        pStatus);
}

BOOL CMarovindleDoc::ApplyIkToKeyFrames(uint32_t first, uint32_t last, CStatus* pStatus) {
    IProgressRunner* pRunner = m_manager.GetServices().progressRunner;
    if (!pRunner)
        return ErrorReturn(pStatus, StatusWrongState);
    uint32_t frame = 0;
    GetCurrentFrame(frame);
    DocData::CDocModel* pModel = nullptr;
    CDevice3DManager11* pDevice = nullptr;
    {
        CDocumentEdit edit;
        if (!edit.Begin(*this, AllFrames, pStatus))
            return PassThrough(pStatus);
        FollowMotionIKSwitches(edit, frame);
        pModel = &edit.Model();
        pDevice = &edit.Device();
    }
    DocData::CProgressProcApplyIKKeyFrameRange procedure(pModel, first, last);
    Platform::IClock* pClock = m_manager.GetServices().clock;
    CLockedSlices locked(procedure, *pDevice, pClock ? *pClock : Platform::GetPlatformClock());
    CString caption;
    caption.Format(u"キーフレームにIKを適用中です・・・ (フレーム範囲：%d-%d)", static_cast<int>(first),
                   static_cast<int>(last));
    // The dialog pumps messages: nothing else may change the motion the procedure walks, and the model
    // it points to must stay where it is. Completion, cancellation (the motion is put back) and a
    // failed step all go on from here.
    m_manager.RunProcedure(locked, caption);
    CStatus seek;
    SetCurrentFrame(frame, 0, &seek);
    SetModifiedFlag(1);
    return SuccessReturn(pStatus);
}

} // namespace Application
