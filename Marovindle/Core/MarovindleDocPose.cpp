// The document's placement, pose, reset and visibility edits and the undo replays of pose snapshots.
// Each resolves everything it touches under the device-manager lock before its first change.
#include "Marovindle/Core/DocumentEdit.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"

#include <deque>

namespace Application {

BOOL CMarovindleDoc::ResetMaterialDisplay(CStatus* pStatus) {
    // The display modes are saved with the document.
    return EditPose(
        *this, AllFrames, EPoseChange::Document,
        [&](CDocumentEdit& edit, CStatus* s) {
            edit.Model().GetMaterials().ResetAll();
            CStatus refreshed;
            if (IMainFrame* pFrame = m_manager.GetMainFrameOrNull())
                pFrame->RefreshMaterialView(&edit.Model().GetMaterials(), &refreshed);
            return SuccessReturn(s);
        },
        pStatus);
}

BOOL CMarovindleDoc::ResetBoneTransform(BOOL bPhysicsOnly, CStatus* pStatus) {
    return EditPose(
        *this, AllFrames, EPoseChange::Pose,
        [&](CDocumentEdit& edit, CStatus* s) {
            edit.Model().GetBones().ResetBones(bPhysicsOnly);
            if (bPhysicsOnly) {
                // The bodies start again from the bones they follow; the rebuild re-poses every mesh.
                CStatus rebuilt;
                edit.Device().ResetWorldPhysics(m_world, &rebuilt);
            } else {
                edit.RefreshMesh();
            }
            return SuccessReturn(s);
        },
        pStatus);
}

BOOL CMarovindleDoc::ResetMorfWeight(CStatus* pStatus) {
    return EditPose(
        *this, AllFrames, EPoseChange::Pose,
        [](CDocumentEdit& edit, CStatus* s) {
            // The mesh reads the weights in its next frame.
            edit.Model().GetMorfs().ResetWeights();
            return SuccessReturn(s);
        },
        pStatus);
}

BOOL CMarovindleDoc::MoveWorldCenter(const Platform::Matrix& m, CStatus* pStatus) {
    CDocumentEdit locked;
    if (!locked.Begin(*this, CDocumentEdit::EReach::Lock, pStatus))
        return PassThrough(pStatus);
    // Every model and mesh is resolved before the first one moves: all move, or none.
    std::deque<CDocumentEdit> edits;
    for (uint32_t i = 0; i < m_docData.GetModelOrder().GetCount(); ++i) {
        if (!edits.emplace_back().Begin(*this, i, pStatus))
            return PassThrough(pStatus);
    }
    for (const CDocumentEdit& edit : edits) {
        const Platform::Matrix placement =
            Platform::MatrixMultiply(Platform::LoadFloat4x4(&edit.Mesh().GetWorldMatrix()), m);
        edit.Model().GetPlacement() = placement;
        Platform::StoreFloat4x4(&edit.Mesh().GetWorldMatrix(), placement);
        edit.RefreshMesh();
    }
    SetModifiedFlag(1);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::SetModelPlacement(uint32_t model, const Platform::Matrix& placement, CStatus* pStatus) {
    // The placement is no part of the motion: the marks have nothing to follow.
    return EditPose(
        *this, model, EPoseChange::Document,
        [&](CDocumentEdit& edit, CStatus* s) {
            edit.Model().GetPlacement() = placement;
            Platform::StoreFloat4x4(&edit.Mesh().GetWorldMatrix(), placement);
            edit.RefreshMesh();
            return SuccessReturn(s);
        },
        pStatus);
}

BOOL CMarovindleDoc::PoseAsMotion(CStatus* pStatus) {
    if (m_motionState.IsPlayingOrRecording())
        return ErrorReturn(pStatus, StatusWrongState);
    if (!MainFrame(pStatus))
        return PassThrough(pStatus);
    // The seek applies the motion again, refreshes the marks and clears the uncommitted flag.
    uint32_t frame = 0;
    CStatus seek;
    SetCurrentFrame(*GetCurrentFrame(frame), 0, &seek);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::PoseAsInitialState(CStatus* pStatus) {
    return EditPose(
        *this, AllFrames, EPoseChange::Bones,
        [&](CDocumentEdit& edit, CStatus* s) {
            DocData::CDocModel& model = edit.Model();
            model.GetBones().ResetBones(0);
            model.GetMorfs().ResetWeights();
            model.GetVisible() = 1;
            CStatus ik;
            model.GetBones().SetIKEnabledAll(m_manager.GetAutoIkOff() ? 0 : 1, &ik);
            return SuccessReturn(s);
        },
        pStatus);
}

BOOL CMarovindleDoc::RestoreModelPose(DocData::CDocModelHandle handle, const DocData::CDocBones* pBones,
                                      const DocData::CDocMorfs* pMorfs, const uint32_t* pVisible,
                                      uint32_t frame, CStatus* pStatus) {
    return RestoreModelState(handle, pBones, pMorfs, pVisible, nullptr, frame, pStatus);
}

namespace {

// A snapshot of another model (or a damaged one) must not replace the model's bones or weights.
BOOL CheckSnapshotFits(const DocData::CDocModel& model, const DocData::CDocBones* pBones,
                       const DocData::CDocMorfs* pMorfs, CStatus* pStatus) {
    if (pBones && pBones->GetBoneMatrices().GetCount() != model.GetBones().GetBoneMatrices().GetCount())
        return ErrorReturn(pStatus, StatusBadData);
    if (pMorfs && pMorfs->GetWeights().GetCount() != model.GetMorfs().GetWeights().GetCount())
        return ErrorReturn(pStatus, StatusBadData);
    return SuccessReturn(pStatus);
}

} // namespace

BOOL CMarovindleDoc::RestoreModelState(DocData::CDocModelHandle handle, const DocData::CDocBones* pBones,
                                       const DocData::CDocMorfs* pMorfs, const uint32_t* pVisible,
                                       const DocData::CDocMotions* pMotions, uint32_t frame,
                                       CStatus* pStatus) {
    uint32_t index = 0;
    if (!FindModelIndex(&index, handle, pStatus))
        return PassThrough(pStatus);
    CDocumentEdit edit;
    if (!edit.Begin(*this, index, pStatus))
        return PassThrough(pStatus);
    DocData::CDocModel& model = edit.Model();
    if (!CheckSnapshotFits(model, pBones, pMorfs, pStatus))
        return PassThrough(pStatus);
    CStatus seek;
    SetCurrentFrame(frame, 0, &seek);
    if (pBones)
        model.GetBones() = *pBones;
    if (pMorfs)
        model.GetMorfs() = *pMorfs;
    if (pMotions)
        model.GetMotions() = *pMotions;
    // The copies link to the file objects the model had when they were taken; the model's store may
    // have moved it since.
    model.AttachElements();
    if (pBones)
        edit.RefreshMesh();
    if (pVisible)
        model.GetVisible() = *pVisible;
    if (pMotions) {
        CStatus moved;
        SetWorldFrame(&edit.Device(), frame, &moved);
    }
    const BOOL differs = model.GetMotions().MarkChangesAtFrame(frame, model, nullptr);
    SetMotionModified(differs ? 1 : 0);
    SetModifiedFlag(1);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::SetModelVisible(uint32_t model, uint32_t visible, CStatus* pStatus) {
    return EditPose(
        *this, model, EPoseChange::Pose,
        [&](CDocumentEdit& edit, CStatus* s) {
            edit.Model().GetVisible() = visible;
            return SuccessReturn(s);
        },
        pStatus);
}

BOOL CMarovindleDoc::GetModelVisible(uint32_t model, uint32_t* pVisible, CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, model, pStatus))
        return PassThrough(pStatus);
    *pVisible = edit.Model().GetVisible();
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::UpdateModelMeshAt(uint32_t model, CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, model, pStatus))
        return PassThrough(pStatus);
    edit.RefreshMesh();
    return SuccessReturn(pStatus);
}

} // namespace Application
