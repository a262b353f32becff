// The model list of a document: the model order, the mesh list and the meshes in the world change
// together under the device-manager lock. Once the order has changed, a failure leaves the three out
// of step and is made fatal, so that the application saves what it can.
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Core/DocumentEdit.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"

namespace Application {

using Direct3DUtil::CPrimitiveMeshHandle;

namespace {

// Growing the model store may have moved every model: the baseline's bones link to the file of its
// model where it is now. Only the bones' links are read (the pose comparison); a step made of the
// baseline is attached to its model when replayed.
void FollowStoredModel(CUnqP<DocData::CDocElement>& baseline) {
    auto* pBaseline = dynamic_cast<DocData::CDocElementModel*>(static_cast<DocData::CDocElement*>(baseline));
    CStatus status;
    DocData::CDocModel* pModel = pBaseline ? pBaseline->GetHandle().Get(&status) : nullptr;
    if (pModel)
        pBaseline->GetBones().SetSourceLink(&pModel->GetModelFile().GetBones(), &status);
}

// A model listed again by an undo or a redo holds the pose it had when it left the list, bodies that
// simulation moved included, while its new bodies are made in the rest pose: left there, the first frame
// would pull the bones to them. The bones' matrices are made from the pose and every body is put on
// its bone, so the model goes on from where it stood.
void StartFromStoredPose(CDocumentEdit& edit, CPrimitiveMeshHandle handle,
                         Direct3DUtil::CPrimitiveMesh11& mesh, DocData::CDocModel& model) {
    CStatus updated;
    edit.World().UpdateModel(handle, edit.Device().GetSharedState(), &updated);
    if (mesh.GetPhysicsEnabled())
        mesh.GetPhysicsModel().PlaceBodiesOnPose(model);
}

} // namespace

BOOL CMarovindleDoc::AddModelData(DocData::CDocModel&& model, DocData::CDocModelHandle* pHandle,
                                  CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::Lock, pStatus))
        return PassThrough(pStatus);
    DocData::CDocModelHandle handle;
    const BOOL stored = m_docData.AddModel(std::move(model), &handle, pStatus);
    FollowStoredModel(m_deformBaseline);
    if (!stored)
        return PassThrough(pStatus);
    if (pHandle)
        *pHandle = handle;
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::AddModel(DocData::CDocModelHandle handle, CStatus* pStatus) {
    return ListModel(handle, 0, 1, pStatus);
}

BOOL CMarovindleDoc::InsertModel(DocData::CDocModelHandle handle, uint32_t position, CStatus* pStatus) {
    return ListModel(handle, position, 0, pStatus);
}

BOOL CMarovindleDoc::ListModel(DocData::CDocModelHandle handle, uint32_t position, BOOL append,
                               CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::World, pStatus))
        return PassThrough(pStatus);
    DocData::CDocModel* pModel = handle.Get(pStatus);
    if (!pModel)
        return PassThrough(pStatus);
    DocData::CDocData::ModelOrder& order = m_docData.GetModelOrder();
    if (append) {
        if (!m_docData.AddModelHandle(handle, &position, pStatus))
            return PassThrough(pStatus);
    } else {
        if (position > order.GetCount())
            return ErrorReturn(pStatus, StatusOutOfRange);
        if (!order.Insert(order.GetBegin() + position, handle, nullptr, pStatus))
            return PassThrough(pStatus);
    }
    // From here on the order holds the model: a failure leaves the lists out of step.
    if (!pModel->InitElements(pStatus))
        return Escalate(pStatus);
    CPrimitiveMeshHandle mesh;
    if (!edit.World().AddModel(edit.Device().GetDevice(), handle, &mesh,
                               m_manager.GetSharedToonTexturePath().GetString(), 1, pStatus))
        return Escalate(pStatus);
    if (!m_meshes.Insert(m_meshes.GetBegin() + position, mesh, nullptr, pStatus))
        return Escalate(pStatus);
    Direct3DUtil::CPrimitiveMesh11* pMesh = mesh.Get(pStatus);
    if (!pMesh)
        return Escalate(pStatus);
    Platform::StoreFloat4x4(&pMesh->GetWorldMatrix(), pModel->GetPlacement());
    StartFromStoredPose(edit, mesh, *pMesh, *pModel);
    SetModifiedFlag(1);
    m_docData.GetActiveModelIndex() = position;
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::RemoveModel(uint32_t position, CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::World, pStatus))
        return PassThrough(pStatus);
    if (!m_meshes.IsValidIndex(position, pStatus) ||
        !m_docData.GetModelOrder().IsValidIndex(position, pStatus))
        return PassThrough(pStatus);
    if (!edit.World().RemoveModel(*m_meshes.GetAt(position), pStatus))
        return Escalate(pStatus);
    if (!m_docData.GetModelOrder().RemoveAt(position, nullptr, pStatus))
        return Escalate(pStatus);
    m_meshes.Erase(m_meshes.GetBegin() + position);
    SetModifiedFlag(1);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::MoveModelUp(uint32_t position, uint32_t* pNewPosition, CStatus* pStatus) {
    return MoveModel(position, -1, pNewPosition, pStatus);
}

BOOL CMarovindleDoc::MoveModelDown(uint32_t position, uint32_t* pNewPosition, CStatus* pStatus) {
    return MoveModel(position, 1, pNewPosition, pStatus);
}

BOOL CMarovindleDoc::MoveModel(uint32_t position, int32_t step, uint32_t* pNewPosition, CStatus* pStatus) {
    if (pNewPosition)
        *pNewPosition = position;
    DocData::CDocData::ModelOrder& order = m_docData.GetModelOrder();
    const uint32_t neighbour = position + static_cast<uint32_t>(step);
    if (!order.IsValidIndex(position, pStatus) || !order.IsValidIndex(neighbour, pStatus))
        return PassThrough(pStatus);
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::Lock, pStatus))
        return PassThrough(pStatus);
    if (!order.Swap(order.GetBegin() + position, order.GetBegin() + neighbour, pStatus))
        return PassThrough(pStatus);
    if (!m_meshes.Swap(m_meshes.GetBegin() + position, m_meshes.GetBegin() + neighbour, pStatus)) {
        CStatus back;
        order.Swap(order.GetBegin() + position, order.GetBegin() + neighbour, &back);
        return PassThrough(pStatus);
    }
    CStatus selected;
    SelectModel(neighbour, &selected);
    if (pNewPosition)
        *pNewPosition = neighbour;
    SetModifiedFlag(1);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::SelectModel(uint32_t position, CStatus* pStatus) {
    IMainFrame* pFrame = MainFrame(pStatus);
    if (!pFrame)
        return PassThrough(pStatus);
    CStatus filled;
    if (position < m_docData.GetModelOrder().GetCount()) {
        pFrame->FillModelView(&m_docData, static_cast<int32_t>(position), &filled);
        m_docData.GetActiveModelIndex() = position;
    } else {
        pFrame->FillModelView(&m_docData, -1, &filled);
    }
    CStatus activated;
    m_manager.ActivateDocument(this, 1, &activated);
    return SuccessReturn(pStatus);
}

} // namespace Application
