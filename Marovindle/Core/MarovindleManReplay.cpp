// The undo history's replays of the pose, material, visibility, placement and IK-mode steps: each
// puts the recorded state back through the document and refreshes the panes that show it. A replay
// records nothing and asks nothing; one whose document operation fails reports that failure.
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"

namespace Application {

using Direct3DUtil::PCDevice3DManagerWithLock;

namespace {

// What a model replay works on: the active document, the main window, the model and its position
// in the model list.
struct SReplayTarget {
    // These are plain pointers that own nothing. They are complete only after FindReplayTarget has
    // succeeded, and are meant to last for one replay.
    CMarovindleDoc* pDocument = nullptr;
    IMainFrame* pFrame = nullptr;
    DocData::CDocModel* pModel = nullptr;
    uint32_t index = 0;
};

// Stops at the first part that cannot be found, so after a failure pTarget may be partly filled
// and must not be used. The handle has to be found in the active document's model list before it
// is resolved to a model.
BOOL FindReplayTarget(CMarovindleMan& manager, DocData::CDocModelHandle handle, SReplayTarget* pTarget,
                      CStatus* pStatus) {
    pTarget->pDocument = manager.GetActiveDocument(pStatus);
    if (!pTarget->pDocument)
        return PassThrough(pStatus);
    pTarget->pFrame = manager.GetMainFrame(pStatus);
    if (!pTarget->pFrame)
        return PassThrough(pStatus);
    if (!pTarget->pDocument->FindModelIndex(&pTarget->index, handle, pStatus))
        return PassThrough(pStatus);
    pTarget->pModel = handle.Get(pStatus);
    if (!pTarget->pModel)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace

// A null pointer means that part was not recorded: the document is passed the null and the
// matching pane is not refreshed. Visibility comes by pointer for this reason, so that a recorded
// 0 differs from no record. The document is restored first, because the panes are then filled from
// the model's new contents.
BOOL CMarovindleMan::RestoreModelState(DocData::CDocModelHandle handle, const DocData::CDocBones* pBones,
                                       const DocData::CDocMorfs* pMorfs, const uint32_t* pVisible,
                                       const DocData::CDocMotions* pMotions, uint32_t frame,
                                       CStatus* pStatus) {
    SReplayTarget target;
    if (!FindReplayTarget(*this, handle, &target, pStatus))
        return PassThrough(pStatus);
    if (!target.pDocument->RestoreModelState(handle, pBones, pMorfs, pVisible, pMotions, frame, pStatus))
        return PassThrough(pStatus);
    IMainFrame& frameWindow = *target.pFrame;
    // Refresh failures stay in this local status; once the document holds the old state, the
    // replay counts as done.
    CStatus refreshed;
    if (pBones)
        frameWindow.RefreshBoneView(&target.pModel->GetBones(), &refreshed);
    if (pMorfs)
        frameWindow.RefreshMorfView(&target.pModel->GetMorfs(), &refreshed);
    if (pVisible) {
        // Visibility appears in two places, the model view and the model's row in the motion view,
        // so both are refreshed, as in RestoreVisible.
        frameWindow.RefreshModelView(&target.pDocument->GetDocData(), target.index, &refreshed);
        frameWindow.RefreshMotionViewModelRow(target.pModel, &refreshed);
    }
    // Replaced motions need the motion view rebuilt for this model, at the replayed frame, before
    // the general refresh below.
    if (pMotions)
        frameWindow.RebuildMotionView(target.pModel, frame, &refreshed);
    CStatus current;
    // This refresh is for the active model, which need not be the model just restored.
    frameWindow.RefreshMotionView(target.pDocument->GetActiveModelConst(&current), &refreshed);
    return SuccessReturn(pStatus);
}

// Copies the carried file over the one the model holds. It refreshes no pane and leaves bones,
// morphs and motions alone.
BOOL CMarovindleMan::RestoreMotionFile(DocData::CDocModelHandle handle, const MMDFileUtil::CFileVMD& carried,
                                       CStatus* pStatus) {
    SReplayTarget target;
    if (!FindReplayTarget(*this, handle, &target, pStatus))
        return PassThrough(pStatus);
    if (!DocData::CopyCarriedMotionFile(carried, target.pModel->GetMotionFile(), pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Passes null for visibility and motions, so both stay as they are. The unnamed argument is
// ignored.
BOOL CMarovindleMan::RestoreBonesAndMorfs(DocData::CDocModelHandle handle, const DocData::CDocBones* pBones,
                                          const DocData::CDocMorfs* pMorfs, uint32_t, uint32_t frame,
                                          CStatus* pStatus) {
    return RestoreModelState(handle, pBones, pMorfs, nullptr, nullptr, frame, pStatus);
}

BOOL CMarovindleMan::RestoreMaterials(DocData::CDocModelHandle handle,
                                      const DocData::CDocMaterials& materials, CStatus* pStatus) {
    SReplayTarget target;
    if (!FindReplayTarget(*this, handle, &target, pStatus))
        return PassThrough(pStatus);
    // The mode counts are compared before anything is written: a record with 12 modes for a model
    // with 10 ends in StatusBadData and the model keeps its materials.
    DocData::CDocModel& model = *target.pModel;
    // A copy of another model's materials (or a damaged one) does not go in.
    if (materials.GetModes().GetCount() != model.GetMaterials().GetModes().GetCount())
        return ErrorReturn(pStatus, StatusBadData);
    {
        // The mesh reads the display modes every frame.
        PCDevice3DManagerWithLock lock(target.pFrame->GetDevice3DManager());
        model.GetMaterials() = materials;
        // Follows the assignment within the same lock, so no other holder of the device lock can
        // come between the two steps. The lock is released before the pane is refreshed.
        model.AttachElements();
    }
    CStatus refreshed;
    target.pFrame->RefreshMaterialView(&model.GetMaterials(), &refreshed);
    return SuccessReturn(pStatus);
}

// Needs the list position as well as the model: the document and the model view go by index, the
// motion view row by model pointer.
BOOL CMarovindleMan::RestoreVisible(DocData::CDocModelHandle handle, uint32_t visible, CStatus* pStatus) {
    SReplayTarget target;
    if (!FindReplayTarget(*this, handle, &target, pStatus))
        return PassThrough(pStatus);
    if (!target.pDocument->SetModelVisible(target.index, visible, pStatus))
        return PassThrough(pStatus);
    CStatus refreshed;
    target.pFrame->RefreshModelView(&target.pDocument->GetDocData(), target.index, &refreshed);
    target.pFrame->RefreshMotionViewModelRow(target.pModel, &refreshed);
    return SuccessReturn(pStatus);
}

// Does its own lookup instead of using FindReplayTarget, since it needs neither the main window
// nor the model pointer. It refreshes nothing, and MoveModelToWorldCenter also calls it once per
// recorded model to roll back a failed command.
BOOL CMarovindleMan::RestoreModelPlacement(DocData::CDocModelHandle handle, const Platform::Matrix& placement,
                                           CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    if (!pDocument)
        return PassThrough(pStatus);
    uint32_t index = 0;
    if (!pDocument->FindModelIndex(&index, handle, pStatus))
        return PassThrough(pStatus);
    if (!pDocument->SetModelPlacement(index, placement, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::SetAutoAdjustIKBoneToTarget(uint32_t on, CStatus* pStatus) {
    IMainFrame* pFrame = GetMainFrame(pStatus);
    if (!pFrame)
        return PassThrough(pStatus);
    // The device is tested before the lock is built on it, so a window without one gives
    // StatusWrongState.
    Direct3DUtil::CDevice3DManager11* pDevice = pFrame->GetDevice3DManager();
    if (!pDevice)
        return ErrorReturn(pStatus, StatusWrongState);
    // The render thread takes the mode over with its next copy of the shared state.
    PCDevice3DManagerWithLock lock(pDevice);
    // Any nonzero value is stored as 1; for example, 4 becomes 1. The lock is held until the
    // function returns, which covers this write.
    pDevice->GetSharedState().GetAutoAdjustIKBoneToTarget() = on ? 1 : 0;
    return SuccessReturn(pStatus);
}

} // namespace Application
