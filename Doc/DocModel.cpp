#include "Doc/DocModel.h"

#include "Doc/ApplyMotion.h"
#include "Doc/DocElementModel.h"

#include <utility>

namespace DocData {

CDocModel::CDocModel() = default;

CDocModel::CDocModel(CDocModel&& source) : CDocModel() {
    *this = std::move(source);
}

// Everything moves, so that a store growing by a model of a long motion moves no key. The moved
// elements still point into the source, so everything is relinked at the end.
CDocModel& CDocModel::operator=(CDocModel&& source) {
    if (&source == this)
        return *this;
    m_modelFile = std::move(source.m_modelFile);
    m_boneMarkers.MoveElementsFrom(source.m_boneMarkers);
    m_motionFile = std::move(source.m_motionFile);
    m_placement = source.m_placement;
    m_visible = source.m_visible;
    m_visibleDiffers = source.m_visibleDiffers;
    m_materials = std::move(source.m_materials);
    m_bones = std::move(source.m_bones);
    m_morfs = std::move(source.m_morfs);
    m_motions = std::move(source.m_motions);
    AttachElements();
    return *this;
}

BOOL CDocModel::InitMaterials(CStatus* pStatus) {
    if (!m_materials.GetModes().Resize(m_modelFile.GetMaterials().GetCount(), pStatus))
        return PassThrough(pStatus);
    if (!m_materials.SetSourceLink(&m_modelFile.GetMaterials(), pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// The update order is built from the linked bones, so the link comes first: a model that was never
// stored (and so never attached) must not build its order from another model's bones or from none.
BOOL CDocModel::InitBones(CStatus* pStatus) {
    if (!m_bones.SetSourceLink(&m_modelFile.GetBones(), pStatus))
        return PassThrough(pStatus);
    m_bones.SetNoIndex(m_modelFile.GetNoIndex(MMDFileUtil::CFilePMX::GlobalBoneIndexSize));
    if (!m_bones.GetBoneMatrices().Resize(m_modelFile.GetBones().GetCount(), pStatus))
        return PassThrough(pStatus);
    if (!m_bones.BuildUpdateOrder(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDocModel::InitMorfs(CStatus* pStatus) {
    if (!m_morfs.GetWeights().Resize(m_modelFile.GetMorfs().GetCount(), pStatus))
        return PassThrough(pStatus);
    if (!m_morfs.SetSourceLink(&m_modelFile.GetMorfs(), pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDocModel::InitElements(CStatus* pStatus) {
    if (!InitMaterials(pStatus) || !InitBones(pStatus) || !InitMorfs(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Each link gets a status of its own: a failure is not the caller's, though a fatal one still reaches
// the application when its status ends.
void CDocModel::AttachElements() {
    {
        CStatus status;
        m_materials.SetSourceLink(&m_modelFile.GetMaterials(), &status);
    }
    {
        CStatus status;
        m_bones.SetSourceLink(&m_modelFile.GetBones(), &status);
        m_bones.SetNoIndex(m_modelFile.GetNoIndex(MMDFileUtil::CFilePMX::GlobalBoneIndexSize));
    }
    {
        CStatus status;
        m_bones.SetBonePrimitives(&m_boneMarkers, &status);
    }
    {
        CStatus status;
        m_morfs.SetSourceLink(&m_modelFile.GetMorfs(), &status);
    }
    {
        CStatus status;
        m_motions.SetSourceLink(&m_motionFile, &status);
    }
}

namespace {

// The snapshot is made on the heap at once: its copies of the model's state (a whole motion among
// them) are made once, not made beside it and then cloned.
template <class... Parts>
CUnqP<CDocElement> NewSnapshot(CStatus* pStatus, CDocModelHandle handle, const Parts&... parts) {
    CUnqP<CDocElement> snapshot;
    if (GuardedStorageStep(pStatus, [&] {
            snapshot = CUnqP<CDocElement>(new CDocElementModel(std::move(handle), parts...));
        }))
        SuccessReturn(pStatus);
    return snapshot;
}

} // namespace

CUnqP<CDocElement> CDocModel::CreateElement(CDocModelHandle handle, CStatus* pStatus) const {
    return NewSnapshot(pStatus, handle, m_bones, m_morfs, m_visible);
}

CUnqP<CDocElement> CDocModel::CreateElementWithMotion(CDocModelHandle handle, CStatus* pStatus) const {
    return NewSnapshot(pStatus, handle, m_bones, m_morfs, m_visible, m_motions, m_motionFile);
}

CUnqP<CDocElement> CDocModel::CreateVisibleElement(CDocModelHandle handle, CStatus* pStatus) const {
    return NewSnapshot(pStatus, handle, m_visible);
}

void CDocModel::ApplyMotion(uint32_t time) {
    ApplyMotionAtTime(*this, time);
}

void CDocModel::ApplyBoneTrack(uint32_t track, uint32_t time) {
    ApplyBoneTrackAtTime(*this, track, time);
}

void CDocModel::ApplyMorfTrack(uint32_t track, uint32_t time) {
    ApplyMorfTrackAtTime(*this, track, time);
}

void CDocModel::ApplyIKState(uint32_t time) {
    ApplyIKStateAtTime(*this, time);
}

} // namespace DocData

MV_INSTANTIATE_VEC_ARRAY_MOVE(DocData::CBoneMarker);

MV_INSTANTIATE_VEC_ARRAY_MOVE(DocData::CDocModel);
MV_INSTANTIATE_VEC_ARRAY(DocData::CDocModelHandle);
