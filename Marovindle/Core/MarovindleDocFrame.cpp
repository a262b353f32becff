// The document's time: the current frame in the document data and in the world's motion clock, the
// last frames, the frame move with its difference marks, the motion state and the deformation
// baseline.
#include "Direct3DUtil/Device3DManager11.h"
#include "Doc/KeyFrame.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"

#include <algorithm>

namespace Application {

using Direct3DUtil::CDevice3DManager11;
using Direct3DUtil::CMotionState;
using Direct3DUtil::PCDevice3DManagerWithLock;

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
    CDevice3DManager11* pDevice = DeviceManager(pStatus);
    if (!pDevice)
        return PassThrough(pStatus);
    PCDevice3DManagerWithLock lock(pDevice);
    Direct3DUtil::CDevice3DWorld11* pWorld = GetWorld(pStatus);
    if (!pWorld)
        return PassThrough(pStatus);
    uint32_t& worldState = *pWorld->GetMotionControl().GetMotionState()->GetState();
    CStatus updated;
    if (frame != AllFrames) {
        SetWorldFrame(pDevice, frame, &updated);
        worldState = CMotionState::Seek;
        pDevice->UpdateWorlds(&updated);
    }
    worldState = CMotionState::Stopped;
    pDevice->UpdateWorlds(&updated);
    worldState = *m_motionState.GetState();

    CStatus modelStatus;
    DocData::CDocModel* pModel = HasActiveModel() ? GetActiveModel(&modelStatus) : nullptr;
    if (pModel && frame != AllFrames && m_manager.GetAutoIkOff() && !pDevice->GetSharedState().GetEnableIK())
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
    CDevice3DManager11* pDevice = DeviceManager(pStatus);
    if (!pDevice)
        return PassThrough(pStatus);
    PCDevice3DManagerWithLock lock(pDevice);
    Direct3DUtil::CDevice3DWorld11* pWorld = GetWorld(pStatus);
    if (!pWorld)
        return PassThrough(pStatus);
    *pWorld->GetMotionControl().GetMotionState()->GetState() = state;
    *m_motionState.GetState() = state;
    pDevice->GetSharedState().GetPoseChangedByRenderer() = 0;
    if (!m_motionState.IsPlayingOrRecording()) {
        uint32_t frame = 0;
        CStatus seek;
        SetCurrentFrame(*GetCurrentFrame(frame), 0, &seek);
        CStatus baseline;
        StoreDeformBaseline(&baseline);
    }
    return SuccessReturn(pStatus);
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
    return SuccessReturn(pStatus);
}

} // namespace Application
