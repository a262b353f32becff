// The document's time: the current frame in the document data and in the world's motion clock, the
// last frames, the frame move with its difference marks, the motion state and the deformation
// baseline; and what a pose that differs from the motion, or no longer does, means for the
// uncommitted-pose flag and the modified mark.
#include "Direct3DUtil/Device3DManager11.h"
#include "Doc/DocElementModel.h"
#include "Doc/KeyFrame.h"
#include "Marovindle/Core/DocumentEdit.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"

#include <algorithm>
#include <vector>

namespace Application {

using Direct3DUtil::CDevice3DManager11;
using Direct3DUtil::CMotionState;
using Direct3DUtil::PCDevice3DManagerWithLock;
using DocData::CDocElementModel;
using DocData::CDocUndoAction;

namespace {

const CDocElementModel* PoseOf(const DocData::CDocElement* pPayload) {
    return dynamic_cast<const CDocElementModel*>(pPayload);
}

// An undo step that changed nothing of the model but what the motion gives again at a frame: bones,
// morph weights, IK switches, visibility. A lock stays through frame moves, so a step that changed
// one is not such a step.
bool IsPoseStepOf(const CDocUndoAction& action, const DocData::CDocModel& model) {
    const CDocElementModel* pBefore = PoseOf(action.GetBefore());
    const CDocElementModel* pAfter = PoseOf(action.GetAfter());
    DocData::CDocModelHandle handle = action.GetHandle();
    CStatus status;
    if (action.GetKind() != CDocUndoAction::KindPoseChanged || !pBefore || !pAfter ||
        handle.GetConst(&status) != &model)
        return false;
    const auto& before = pBefore->GetBones().GetBoneMatrices();
    const auto& after = pAfter->GetBones().GetBoneMatrices();
    if (before.GetCount() != after.GetCount())
        return false;
    for (uint32_t i = 0; i < before.GetCount(); ++i) {
        if (*before.GetAt(i)->GetDisplayFlag() != *after.GetAt(i)->GetDisplayFlag())
            return false;
    }
    return true;
}

// Whether the motion has a track for each index below count.
template <class Tracks, class IndexOf>
std::vector<bool> TrackedIndices(const Tracks& tracks, uint32_t count, IndexOf indexOf) {
    std::vector<bool> tracked(count);
    for (uint32_t t = 0; t < tracks.GetCount(); ++t) {
        const uint32_t index = indexOf(*tracks.GetAt(t));
        if (index < count)
            tracked[index] = true;
    }
    return tracked;
}

// The model now and the snapshot taken at frame: the same wherever the motion gives nothing (bones
// without a track, unless physics moves them; morphs without a track; every lock), and the snapshot
// as the motion gave it at its frame everywhere else. The model itself is compared with the motion
// by the caller.
bool SameBesidesMotion(DocData::CDocModel& model, const CDocElementModel& snapshot, uint32_t frame) {
    // Copies of the model's states, linked to its file as the snapshot's may no longer be.
    DocData::CDocBones bones = model.GetBones();
    DocData::CDocMorfs morfs = model.GetMorfs();
    const DocData::CDocBones::BoneMatrices& poses = snapshot.GetBones().GetBoneMatrices();
    const DocData::CDocMorfs::Weights& weights = snapshot.GetMorfs().GetWeights();
    CStatus status;
    const DocData::CDocBones::PMXBones* pSource = bones.GetSourceBones(&status);
    if (!pSource || poses.GetCount() != bones.GetBoneMatrices().GetCount() ||
        weights.GetCount() != morfs.GetWeights().GetCount())
        return false;
    DocData::CDocMotions& motion = model.GetMotions();
    const std::vector<bool> trackedBones =
        TrackedIndices(motion.GetBoneTracks(), poses.GetCount(),
                       [](const DocData::CDocMotionsBone& track) { return track.GetBoneIndex(); });
    for (uint32_t i = 0; i < poses.GetCount(); ++i) {
        const DocData::CBoneMatrix& then = *poses.GetAt(i);
        const DocData::CBoneMatrix& now = *bones.GetBoneMatrices().GetAt(i);
        if (*then.GetDisplayFlag() != *now.GetDisplayFlag())
            return false;
        const bool physics = i < pSource->GetCount() && pSource->GetAt(i)->GetPhysicsDriven();
        if (!trackedBones[i] && !physics &&
            (!then.IsNearlyEqual(now) || *then.GetIKEnabled() != *now.GetIKEnabled()))
            return false;
    }
    const std::vector<bool> trackedMorfs =
        TrackedIndices(motion.GetMorfTracks(), weights.GetCount(),
                       [](const DocData::CDocMotionsMorf& track) { return track.GetMorfIndex(); });
    for (uint32_t i = 0; i < weights.GetCount(); ++i) {
        if (!trackedMorfs[i] && weights.GetAt(i)->GetWeight() != morfs.GetWeights().GetAt(i)->GetWeight())
            return false;
    }
    bones.GetBoneMatrices() = poses;
    morfs.GetWeights() = weights;
    return !motion.MarkPoseChangesAtFrame(frame, bones, nullptr) &&
           !motion.MarkMorfChangesAtFrame(frame, morfs, DocData::UnmatchedIndex, nullptr) &&
           !motion.MarkIKChangesAtFrame(frame, bones, DocData::UnmatchedIndex, nullptr) &&
           !motion.GetModelTrack().DiffersAtFrame(frame, snapshot.GetVisible());
}

} // namespace

BOOL CMarovindleDoc::SetWorldFrame(Direct3DUtil::CDevice3DManager*, uint32_t frame, CStatus* pStatus) {
    m_docData.GetFrame() = frame;
    uint32_t lastFrame = 0;
    GetLastFrame(lastFrame);
    Direct3DUtil::CDevice3DWorld11* pWorld = GetWorld(pStatus);
    if (!pWorld)
        return PassThrough(pStatus);
    *pWorld->GetMotionControl().GetTime() = frame * 100;
    *pWorld->GetMotionControl().GetLastFrame() = lastFrame;
    return SuccessReturn(pStatus);
}

uint32_t* CMarovindleDoc::GetCurrentFrame(uint32_t& frame) {
    frame = 0;
    CDevice3DManager11* pDevice = DeviceManagerOrNull();
    if (!pDevice)
        return &frame;
    PCDevice3DManagerWithLock lock(pDevice);
    CStatus status;
    if (Direct3DUtil::CDevice3DWorld11* pWorld = GetWorld(&status))
        frame = *pWorld->GetMotionControl().GetTime() / 100;
    status.Clear();
    return &frame;
}

uint32_t* CMarovindleDoc::GetModelLastFrame(uint32_t& frame) const {
    CStatus status;
    const DocData::CDocModel* pModel = HasActiveModel() ? GetActiveModelConst(&status) : nullptr;
    frame = pModel ? pModel->GetMotions().GetLastFrame() : 0;
    return &frame;
}

uint32_t* CMarovindleDoc::GetLastFrame(uint32_t& frame) const {
    frame = 0;
    const DocData::CDocData::ModelOrder& order = m_docData.GetModelOrder();
    for (uint32_t i = 0; i < order.GetCount(); ++i) {
        CStatus status;
        DocData::CDocModelHandle handle = *order.GetAt(i);
        if (const DocData::CDocModel* pModel = handle.GetConst(&status))
            frame = std::max(frame, pModel->GetMotions().GetLastFrame());
    }
    return &frame;
}

// With bCommitIfDifferent (the frame timer while recording) a pose that differs from the motion at
// the frame is committed there.
BOOL CMarovindleDoc::SetCurrentFrame(uint32_t frame, BOOL bCommitIfDifferent, CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::World, pStatus))
        return PassThrough(pStatus);
    CDevice3DManager11& device = edit.Device();
    uint32_t& worldState = *edit.World().GetMotionControl().GetMotionState()->GetState();
    CStatus updated;
    if (frame != AllFrames) {
        SetWorldFrame(&device, frame, &updated);
        worldState = CMotionState::Seek;
        device.UpdateWorlds(&updated);
    }
    worldState = CMotionState::Stopped;
    device.UpdateWorlds(&updated);
    worldState = *m_motionState.GetState();

    CStatus modelStatus;
    DocData::CDocModel* pModel = HasActiveModel() ? GetActiveModel(&modelStatus) : nullptr;
    if (pModel && frame != AllFrames && m_manager.GetAutoIkOff() && !device.GetSharedState().GetEnableIK())
        pModel->GetBones().SetIKEnabledAll(0, &modelStatus);
    if (frame == AllFrames)
        GetCurrentFrame(frame);
    BOOL modelRowChanged = 0;
    BOOL elementsChanged = 0;
    BOOL differs = 0;
    if (pModel) {
        // Each mark once: the model row's own, then the bones', morphs' and IK switches'.
        DocData::CDocMotions& motions = pModel->GetMotions();
        differs = motions.MarkModelChangeAtFrame(frame, *pModel, &modelRowChanged);
        differs |= motions.MarkPoseChangesAtFrame(frame, pModel->GetBones(), &elementsChanged);
        differs |= motions.MarkMorfChangesAtFrame(frame, pModel->GetMorfs(), DocData::UnmatchedIndex,
                                                  &elementsChanged);
        differs |= motions.MarkIKChangesAtFrame(frame, pModel->GetBones(), DocData::UnmatchedIndex,
                                                &elementsChanged);
    }
    // A pose given up for the motion's is a change of the document, unless that brings it back to the
    // state its file holds; the baseline takes the modified mark it leaves.
    if (pModel && m_motionModified && !differs)
        SetModifiedFlag(IsBackAtSavedState(*pModel) ? 0 : 1);
    SetMotionModified(0);
    CStatus baseline;
    StoreDeformBaseline(&baseline);
    if (bCommitIfDifferent && differs) {
        CStatus committed;
        EnterMotion(&committed);
    }
    RefreshFrameViews(pModel, modelRowChanged, elementsChanged);
    return SuccessReturn(pStatus);
}

void CMarovindleDoc::RefreshFrameViews(const DocData::CDocModel* pModel, BOOL modelRowChanged,
                                       BOOL elementsChanged) {
    IMainFrame* pFrame = m_manager.GetMainFrameOrNull();
    if (!pFrame)
        return;
    CStatus status;
    if (pModel) {
        if (modelRowChanged)
            pFrame->RefreshMotionViewModelRow(pModel, &status);
        if (elementsChanged)
            pFrame->RefreshMotionViewMarks(pModel, &status);
        pFrame->RefreshMotionView(pModel, &status);
    }
    pFrame->UpdateCurrentFrameViews(AllFrames, &status);
}

BOOL CMarovindleDoc::SetMotionState(uint32_t state, CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::World, pStatus))
        return PassThrough(pStatus);
    *edit.World().GetMotionControl().GetMotionState()->GetState() = state;
    *m_motionState.GetState() = state;
    edit.Device().GetSharedState().GetPoseChangedByRenderer() = 0;
    if (!m_motionState.IsPlayingOrRecording()) {
        uint32_t frame = 0;
        CStatus seek;
        SetCurrentFrame(*GetCurrentFrame(frame), 0, &seek);
        CStatus baseline;
        StoreDeformBaseline(&baseline);
    }
    return SuccessReturn(pStatus);
}

void CMarovindleDoc::FollowPoseChanges(DocData::CDocModel& model) {
    uint32_t frame = 0;
    GetCurrentFrame(frame);
    // The render thread writes the bones and their marks every frame.
    PCDevice3DManagerWithLock lock(DeviceManagerOrNull());
    BOOL marksChanged = 0;
    const BOOL differs = model.GetMotions().MarkChangesAtFrame(frame, model, &marksChanged);
    IMainFrame* pFrame = m_manager.GetMainFrameOrNull();
    if (marksChanged && pFrame) {
        CStatus refreshed;
        pFrame->RefreshMotionViewMarks(&model, &refreshed);
    }
    CStatus status;
    if (!HasActiveModel() || GetActiveModel(&status) != &model)
        return;
    SetMotionModified(differs ? 1 : 0);
    if (!differs && IsBackAtSavedState(model))
        SetModifiedFlag(0);
}

BOOL CMarovindleDoc::IsBackAtSavedState(DocData::CDocModel& model) {
    const DocData::CDocUndoManager& history = m_docData.GetUndoManager();
    const DocData::CDocUndoManager::Actions& actions = history.GetActions();
    uint32_t state = std::min(history.GetCursor(), actions.GetCount());
    while (state > 0 && IsPoseStepOf(*actions.GetAt(state - 1), model))
        --state;
    // With no step to go back over, the change has no state before it to compare with.
    if (state == history.GetCursor())
        return 0;
    const CDocUndoAction& first = *actions.GetAt(state);
    const CDocElementModel* pThen = PoseOf(first.GetBefore());
    PCDevice3DManagerWithLock lock(DeviceManagerOrNull());
    return !first.GetModifiedBefore() && pThen && SameBesidesMotion(model, *pThen, first.GetFrameBefore());
}

BOOL CMarovindleDoc::StoreDeformBaseline(CStatus* pStatus) {
    DocData::CDocModelHandle handle;
    if (!GetActiveModelHandle(&handle, pStatus))
        return PassThrough(pStatus);
    const DocData::CDocModel* pModel = handle.GetConst(pStatus);
    if (!pModel)
        return PassThrough(pStatus);
    CUnqP<DocData::CDocElement> snapshot;
    {
        // The render thread writes the bones every frame.
        PCDevice3DManagerWithLock lock(DeviceManagerOrNull());
        snapshot = pModel->CreateElement(handle, pStatus);
    }
    if (!snapshot)
        return PassThrough(pStatus);
    m_deformBaseline = std::move(snapshot);
    m_deformBaselineModified = m_modified;
    m_deformedByHand = 0;
    return SuccessReturn(pStatus);
}

} // namespace Application
