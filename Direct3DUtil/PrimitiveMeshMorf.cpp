// Morphs of the model mesh: each morph whose document weight changed since it was last applied is
// applied by its kind. Vertex and UV morphs move the mesh's records of the vertices they name by the
// change of weight, and the GPU buffer takes the moved vertices once all are applied; bone and
// material morphs write their values; a group applies its members at its weight times theirs.
#include "Direct3DUtil/PrimitiveMesh.h"

#include <algorithm>
#include <vector>

namespace Direct3DUtil {

using MMDFileUtil::CFilePMX;

namespace {

constexpr uint8_t KindUV = 3, KindLastUV = 7;

// factor x value + offset: a multiply leaves 1 at weight 0, an add leaves 0.
void WriteMaterialValues(_D3DUMATERIAL& target, const CFilePMX::CMorfMaterial& offset, float weight,
                         BOOL multiply) {
    auto write = [&](float& out, float v) {
        out = multiply ? 1.0f - (1.0f - v) * weight : weight * v;
    };
    for (int i = 0; i < 4; ++i)
        write(target.diffuse[i], offset.GetDiffuse()[i]);
    for (int i = 0; i < 3; ++i) {
        write(target.ambient[i], offset.GetAmbient()[i]);
        write(target.specular[i], offset.GetSpecular()[i]);
    }
    write(target.power, offset.GetSpecularPower());
}

// Adds delta times each offset to the field of its vertex; a vertex the mesh does not have is passed
// over.
template <class Offset, size_t N>
void MoveNamedVertices(CMorfedVertices& morfed, const CVecArray<Offset>& offsets, float delta,
                       float (PMXVertex::*field)[N]) {
    for (uint32_t k = 0; k < offsets.GetCount(); ++k) {
        const Offset& offset = *offsets.GetAt(k);
        if (PMXVertex* vertex = morfed.Move(offset.GetVertex()))
            for (size_t i = 0; i < N; ++i)
                (vertex->*field)[i] += delta * offset.GetOffset()[i];
    }
}

} // namespace

BOOL CPrimitiveMesh11::ApplyMorfWeights(CStatus* pStatus) {
    const DocData::CDocModel* model = LookUpModel(pStatus);
    if (!model)
        return PassThrough(pStatus);
    const DocData::CDocMorfs& morfs = model->GetMorfs();
    const uint32_t count = m_appliedWeights.GetCount();
    if (count != morfs.GetWeights().GetCount())
        return ErrorReturn(pStatus, StatusBadArgument);
    m_vertexChanges.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const float weight = morfs.GetWeight(i);
        if (m_appliedWeights.GetAt(i)->GetWeight() != weight && !ApplyMorf(i, weight, pStatus)) {
            // The morphs applied before this one still reach the GPU.
            CStatus upload;
            UploadVertexChanges(&upload);
            return PassThrough(pStatus);
        }
    }
    if (!UploadVertexChanges(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveMesh11::UploadVertexChanges(CStatus* pStatus) {
    if (m_vertexChanges.empty())
        return SuccessReturn(pStatus);
    if (!UpdateVertexBuffer(pStatus)) {
        UndoVertexChanges();
        return PassThrough(pStatus);
    }
    m_vertexChanges.clear();
    return SuccessReturn(pStatus);
}

// Vertices and applied weights go back to what the GPU holds, so that the next frame applies the same
// changes once, not on top of these.
void CPrimitiveMesh11::UndoVertexChanges() {
    MMDFileUtil::CFilePMX* file = GetModelFile();
    for (auto change = m_vertexChanges.rbegin(); file && change != m_vertexChanges.rend(); ++change) {
        MoveVertices(*file->GetMorfs().GetAt(change->morf), -change->delta);
        m_appliedWeights.GetAt(change->morf)->GetWeight() = change->appliedBefore;
    }
    m_vertexChanges.clear();
    m_morfed.ForgetMoves();
}

void CPrimitiveMesh11::MoveVertices(const CFilePMX::CMorf& record, float delta) {
    if (record.GetKind() == CFilePMX::MorfVertex)
        ApplyVertexMorf(record.GetVertexOffsets(), delta);
    else
        ApplyUVMorf(record.GetKind(), record.GetUVOffsets(), delta);
}

BOOL CPrimitiveMesh11::ApplyMorf(uint32_t morf, float weight, CStatus* pStatus) {
    MMDFileUtil::CFilePMX* file = GetModelFile();
    if (!file)
        return ErrorReturn(pStatus, StatusStaleHandle);
    if (morf >= file->GetMorfs().GetCount() || morf >= m_appliedWeights.GetCount())
        return ErrorReturn(pStatus, StatusBadArgument);
    const CFilePMX::CMorf& record = *file->GetMorfs().GetAt(morf);
    float& applied = m_appliedWeights.GetAt(morf)->GetWeight();
    const uint8_t kind = record.GetKind();
    switch (kind) {
    case CFilePMX::MorfGroup:
        if (!ApplyGroupMorf(morf, record.GetGroupEntries(), weight, pStatus))
            return PassThrough(pStatus);
        break;
    case CFilePMX::MorfVertex:
    case KindUV:
    case KindUV + 1:
    case KindUV + 2:
    case KindUV + 3:
    case KindLastUV:
        // Recorded so that a failed upload can take the change back.
        m_vertexChanges.push_back({morf, weight - applied, applied});
        MoveVertices(record, weight - applied);
        break;
    case CFilePMX::MorfBone:
        if (!ApplyBoneMorf(record.GetBoneOffsets(), weight, pStatus))
            return PassThrough(pStatus);
        break;
    case CFilePMX::MorfMaterial:
        ApplyMaterialMorf(record.GetMaterialOffsets(), weight);
        break;
    default:
        break;
    }
    applied = weight;
    return SuccessReturn(pStatus);
}

void CPrimitiveMesh11::ApplyVertexMorf(const CVecArray<CFilePMX::CMorfVertex>& offsets, float delta) {
    MoveNamedVertices(m_morfed, offsets, delta, &PMXVertex::position);
}

void CPrimitiveMesh11::ApplyUVMorf(uint8_t kind, const CVecArray<CFilePMX::CMorfUV>& offsets, float delta) {
    // The vertex record carries no extra UVs, so only the plain UV morph moves anything.
    if (kind == KindUV)
        MoveNamedVertices(m_morfed, offsets, delta, &PMXVertex::uv);
}

BOOL CPrimitiveMesh11::ApplyBoneMorf(const CVecArray<CFilePMX::CMorfBone>& offsets, float weight,
                                     CStatus* pStatus) {
    DocData::CDocBones* bones = GetBones();
    if (!bones)
        return ErrorReturn(pStatus, StatusStaleHandle);
    DocData::CDocBones::BoneMatrices& poses = bones->GetBoneMatrices();
    for (uint32_t k = 0; k < offsets.GetCount(); ++k) {
        const CFilePMX::CMorfBone& offset = *offsets.GetAt(k);
        // The file's "none" (the bone index size's limit) can be below the bone count.
        const uint32_t bone = bones->LinkedIndex(offset.GetBone());
        if (bone >= poses.GetCount())
            continue;
        DocData::CBoneMatrix& pose = *poses.GetAt(bone);
        const float* t = offset.GetTranslation();
        *pose.GetSecondTranslation() = {weight * t[0], weight * t[1], weight * t[2]};
        const float* q = offset.GetRotation();
        *pose.GetSecondRotation() = Platform::QuaternionSlerp(
            Platform::QuaternionIdentity(), Platform::VectorSet(q[0], q[1], q[2], q[3]), weight);
    }
    return SuccessReturn(pStatus);
}

void CPrimitiveMesh11::ApplyMaterialMorf(const CVecArray<CFilePMX::CMorfMaterial>& offsets, float weight) {
    MMDFileUtil::CFilePMX* file = GetModelFile();
    if (!file)
        return;
    // The reader keeps an index of -1 as the index field's limit; the format reads it as every material.
    const uint32_t everyMaterial = file->GetIndexLimit(file->GetGlobals()[CFilePMX::GlobalMaterialIndexSize]);
    const uint32_t count = std::min(m_factors.GetCount(), m_offsets.GetCount());
    for (uint32_t k = 0; k < offsets.GetCount(); ++k) {
        const CFilePMX::CMorfMaterial& offset = *offsets.GetAt(k);
        const uint8_t operation = offset.GetOperation();
        if (operation > 1)
            continue;
        Materials& targets = operation == 0 ? m_factors : m_offsets;
        const BOOL all = offset.GetMaterial() == everyMaterial;
        if (!all && offset.GetMaterial() >= count)
            continue;
        for (uint32_t m = all ? 0 : offset.GetMaterial(); m < (all ? count : offset.GetMaterial() + 1); ++m)
            WriteMaterialValues(*targets.GetAt(m), offset, weight, operation == 0);
    }
}

BOOL CPrimitiveMesh11::ApplyGroupMorf(uint32_t group, const CVecArray<CFilePMX::CMorfGroup>& entries,
                                      float weight, CStatus* pStatus) {
    DocData::CDocModel* model = m_model.Get(pStatus);
    if (!model)
        return PassThrough(pStatus);
    // An entry holding the morph index size's limit names no morph, even in a model of more morphs.
    const uint32_t noMorf = model->GetModelFile().GetNoIndex(CFilePMX::GlobalMorfIndexSize);
    m_groupsInProgress.push_back(group);
    for (uint32_t k = 0; k < entries.GetCount(); ++k) {
        const CFilePMX::CMorfGroup& entry = *entries.GetAt(k);
        const float memberWeight = weight * entry.GetWeight();
        // A group reached again through its own members is already being applied at its own weight:
        // neither applied again nor given the member's weight.
        const BOOL inProgress = std::find(m_groupsInProgress.begin(), m_groupsInProgress.end(),
                                          entry.GetMorf()) != m_groupsInProgress.end();
        CStatus member;
        if (entry.GetMorf() != noMorf && entry.GetMorf() < m_appliedWeights.GetCount() && !inProgress &&
            ApplyMorf(entry.GetMorf(), memberWeight, &member))
            model->GetMorfs().SetWeight(entry.GetMorf(), memberWeight, &member);
    }
    m_groupsInProgress.pop_back();
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil
