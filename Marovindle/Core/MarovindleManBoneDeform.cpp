// A bone deformation made by hand since the document's baseline becomes an undo step of its own
// before the next command's step; a pose that physics or the devices changed while nobody acted does
// not.
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"

namespace Application {

using Direct3DUtil::PCDevice3DManagerWithLock;

BOOL CMarovindleMan::RegisterBoneDeformUndo(BOOL bQueryOnly, BOOL bNotify, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    if (!pDocument)
        return PassThrough(pStatus);
    if (!pDocument->GetDeformBaseline())
        return ErrorReturn(pStatus, StatusWrongState);
    DocData::CDocModelHandle handle;
    if (!pDocument->GetActiveModelHandle(&handle, pStatus))
        return PassThrough(pStatus);
    DocData::CDocModel* pModel = handle.Get(pStatus);
    if (!pModel)
        return PassThrough(pStatus);
    if (pDocument->GetMotionState().IsPlayingOrRecording())
        return ErrorReturn(pStatus, StatusWrongState);
    const auto* pBaseline = dynamic_cast<const DocData::CDocElementModel*>(
        static_cast<DocData::CDocElement*>(pDocument->GetDeformBaseline()));
    if (!pBaseline)
        return ErrorReturn(pStatus, StatusNoData);
    // A baseline of another model tells nothing of this one's bones.
    DocData::CDocModelHandle baselineModel = pBaseline->GetHandle();
    CStatus resolved;
    if (baselineModel.Get(&resolved) != pModel)
        return ErrorReturn(pStatus, StatusNoData);
    IMainFrame* pFrame = GetMainFrameOrNull();
    // The render thread writes the bones every frame: compare and copy them under its lock.
    PCDevice3DManagerWithLock lock(pFrame ? pFrame->GetDevice3DManager() : nullptr);
    if (!pDocument->HasPendingDeformation())
        return SilentReturn(pStatus, StatusNoData);
    if (bQueryOnly)
        return SuccessReturn(pStatus);
    CUnqP<DocData::CDocElement> after = pModel->CreateElement(handle, pStatus);
    if (!after)
        return PassThrough(pStatus);
    uint32_t frame = 0;
    pDocument->GetCurrentFrame(frame);
    DocData::CDocUndoAction action(
        DocData::CDocUndoAction::KindPoseChanged, handle, std::move(pDocument->GetDeformBaseline()),
        std::move(after), pDocument->GetDeformBaselineModified(), pDocument->IsModified(), frame, frame);
    CStatus pushed;
    pDocument->PushUndoAction(action, &pushed);
    lock.Unlock();
    if (bNotify) {
        if (!pFrame)
            return ErrorReturn(pStatus, StatusWrongState);
        pFrame->AddOutputMessage(u"ボーン変形を自動Undo登録しました\n\n", nullptr);
    }
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::StoreDeformBaseline(CMarovindleDoc* pDocument, CStatus* pStatus) {
    if (!pDocument)
        pDocument = GetActiveDocument(pStatus);
    if (!pDocument || !pDocument->StoreDeformBaseline(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace Application
