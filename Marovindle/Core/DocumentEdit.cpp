/*
 * Opens an operation on a document: it finds the main window's device manager, locks it, then
 * resolves the world, the model and the model's mesh as far as the requested reach needs. The
 * first step that fails ends the attempt and passes its status up. EditPose builds a whole pose
 * edit on this, running the caller's change and then the follow-up work. The lock belongs to the
 * CDocumentEdit object, so it covers all of this until that object is destroyed.
 */
#include "Marovindle/Core/DocumentEdit.h"

#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"

namespace Application {

using Direct3DUtil::CDevice3DManager11;

CDevice3DManager11* DeviceManagerOf(CMarovindleDoc& document, CStatus* pStatus) {
    IMainFrame* pFrame = document.GetManager().GetMainFrame(pStatus);
    if (!pFrame) {
        PassThrough(pStatus);
        return nullptr;
    }
    CDevice3DManager11* pDevice = pFrame->GetDevice3DManager();
    if (!pDevice)
        ErrorReturn(pStatus, StatusWrongState);
    return pDevice;
}

namespace {

bool ReachesWorld(CDocumentEdit::EReach reach) {
    return reach == CDocumentEdit::EReach::World || reach == CDocumentEdit::EReach::ModelInWorld ||
           reach == CDocumentEdit::EReach::ModelWithMesh;
}

bool ReachesModel(CDocumentEdit::EReach reach) {
    return reach == CDocumentEdit::EReach::Model || reach == CDocumentEdit::EReach::ModelInWorld ||
           reach == CDocumentEdit::EReach::ModelWithMesh;
}

} // namespace

BOOL CDocumentEdit::Begin(CMarovindleDoc& document, EReach reach, uint32_t model, CStatus* pStatus) {
    m_device = DeviceManagerOf(document, pStatus);
    if (!m_device)
        return PassThrough(pStatus);
    // Taken before anything is resolved, so the pointers found below are looked up and used under
    // one lock.
    m_lock.emplace(m_device);
    if (ReachesWorld(reach)) {
        m_world = document.GetWorld(pStatus);
        if (!m_world)
            return PassThrough(pStatus);
    }
    if (ReachesModel(reach) && !ResolveModel(document, model, pStatus))
        return PassThrough(pStatus);
    if (reach == EReach::ModelWithMesh && !ResolveMesh(document, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDocumentEdit::ResolveModel(CMarovindleDoc& document, uint32_t model, CStatus* pStatus) {
    // The resolved index is kept because ResolveMesh looks up the mesh at the same position, so
    // the model must be resolved first.
    m_index = model == AllFrames ? document.GetDocData().GetActiveModelIndex() : model;
    m_model = document.GetDocData().GetModelAt(m_index, pStatus);
    if (!m_model)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDocumentEdit::ResolveMesh(CMarovindleDoc& document, CStatus* pStatus) {
    // Checked first because the result of GetAt is dereferenced without a test.
    if (!document.GetMeshes().IsValidIndex(m_index, pStatus))
        return PassThrough(pStatus);
    m_meshHandle = *document.GetMeshes().GetAt(m_index);
    m_mesh = m_meshHandle.Get(pStatus);
    if (!m_mesh)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

void CDocumentEdit::RefreshMesh() const {
    CStatus status;
    Direct3DUtil::CPrimitiveMeshHandle mesh = m_meshHandle;
    m_world->UpdateModel(mesh, m_device->GetSharedState(), &status);
}

BOOL EditPose(CMarovindleDoc& document, uint32_t model, EPoseChange reach,
              const std::function<BOOL(CDocumentEdit&, CStatus*)>& change, CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(document, model, pStatus) || !change(edit, pStatus))
        return PassThrough(pStatus);
    // The comparisons rely on the order of EPoseChange: Pose sets the modified flag and updates
    // the marks but skips the re-posing, while Nothing skips all three.
    if (reach >= EPoseChange::Bones)
        edit.RefreshMesh();
    if (reach >= EPoseChange::Document)
        document.SetModifiedFlag(1);
    if (reach >= EPoseChange::Pose)
        document.FollowPoseChanges(edit.Model());
    return SuccessReturn(pStatus);
}

} // namespace Application
