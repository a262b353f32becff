// Run-time IK bones: handles built by name over bones of the model, solved once by the pose update,
// baked into the pose rotations of their chains and discarded.
#include "Doc/DocBone.h"

#include <algorithm>
#include <vector>

namespace DocData {

using namespace Platform;

namespace {

// The flags of a run-time IK bone: rotatable, translatable, visible, IK.
constexpr uint16_t VirtualIKBoneFlags = 0x0036;
constexpr int32_t VirtualIKLoopCount = 20;
constexpr float VirtualIKLimitAngle = 1.0f;
constexpr uint32_t NoParent = 0xFFFFFFFF;

// T(−p)·L·T(p) of a bone with rest position p and the given pose.
Matrix AboutRestPosition(const float* p, const CBoneMatrix& pose) {
    Matrix local;
    pose.GetLocalMatrix(&local);
    return MatrixMultiply(MatrixMultiply(MatrixTranslation(-p[0], -p[1], -p[2]), local),
                          MatrixTranslation(p[0], p[1], p[2]));
}

// Runs change on the pose record of every link bone of run-time IK bone v that has one. An index
// outside the run-time IK bones fails without touching the caller's status.
template <class Change>
BOOL ForEachVirtualIKLink(CDocBones& bones, uint32_t v, CStatus* pStatus, Change change) {
    if (v >= bones.GetVirtualIKBones().GetCount())
        return 0;
    const CDocBones::PMXBone& handle = bones.GetVirtualIKBones().GetAt(v)->GetBone();
    if (!(handle.GetFlags() & MMDFileUtil::CFilePMX::BoneIK))
        return ErrorReturn(pStatus, StatusBadArgument);
    CDocBones::BoneMatrices& poses = bones.GetBoneMatrices();
    const auto& links = handle.GetIKLinks();
    for (uint32_t l = 0; l < links.GetCount(); ++l)
        if (const uint32_t j = links.GetAt(l)->GetBone(); j < poses.GetCount())
            change(*poses.GetAt(j));
    return SuccessReturn(pStatus);
}

} // namespace

void CDocBones::ComputeVirtualBoneMatrix(Matrix* pMatrix, const PMXBone& bone, CBoneMatrix& pose) {
    // The run-time parents are earlier handles when built by name; a chain written by hand that comes
    // back on itself ends after as many steps as there are handles, as if the last one had no parent.
    Matrix parent = GetBoneMatrix(0);
    const uint32_t count = m_virtualIKBones.GetCount();
    std::vector<uint32_t> chain; // run-time parents, nearest first; a few at most
    for (uint32_t v = bone.GetParent(); v < count && chain.size() < count;
         v = m_virtualIKBones.GetAt(v)->GetBone().GetParent())
        chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        CVirtualIKBone& ancestor = *m_virtualIKBones.GetAt(*it);
        parent =
            MatrixMultiply(AboutRestPosition(ancestor.GetBone().GetPosition(), ancestor.GetPose()), parent);
        *ancestor.GetPose().GetBoneMatrix() = parent;
    }
    const Matrix global = MatrixMultiply(AboutRestPosition(bone.GetPosition(), pose), parent);
    *pose.GetBoneMatrix() = global;
    *pMatrix = global;
}

BOOL CDocBones::FindVirtualIKBoneByName(std::u16string_view name, uint32_t* pIndex, CStatus* pStatus) const {
    for (uint32_t v = 0; v < m_virtualIKBones.GetCount(); ++v) {
        if (name == std::u16string_view(m_virtualIKBones.GetAt(v)->GetBone().GetName().GetText())) {
            if (pIndex)
                *pIndex = v;
            return SuccessReturn(pStatus);
        }
    }
    return ErrorReturn(pStatus, StatusNotFound);
}

BOOL CDocBones::BuildVirtualIKBones(const NameList& names, uint32_t* pNewIndex, CStatus* pStatus) {
    const uint32_t n = names.GetCount();
    if (n < 3)
        return ErrorReturn(pStatus, StatusBadArgument);
    const std::u16string_view name = *names.GetAt(0);
    CStatus lookup; // a name not found here is no failure
    if (FindVirtualIKBoneByName(name, nullptr, &lookup) || FindBoneByName(name, nullptr, &lookup))
        return ErrorReturn(pStatus, StatusAlreadyExists);
    uint32_t parent = NoParent;
    if (!FindVirtualIKBoneByName(*names.GetAt(1), &parent, &lookup))
        parent = NoParent;
    uint32_t target = 0;
    if (!FindBoneByName(*names.GetAt(2), &target, pStatus))
        return PassThrough(pStatus);
    CVirtualIKBone handle;
    PMXBone& bone = handle.GetBone();
    bone.GetName().SetText(name);
    bone.GetFlags() = VirtualIKBoneFlags;
    std::copy_n(m_pSourceBones->GetAt(target)->GetPosition(), 3, bone.GetPosition());
    bone.GetParent() = parent;
    bone.GetIKTarget() = target;
    bone.GetIKLoopCount() = VirtualIKLoopCount;
    bone.GetIKLimitAngle() = VirtualIKLimitAngle;
    if (!bone.GetIKLinks().Resize(n - 3, pStatus))
        return PassThrough(pStatus);
    for (uint32_t l = 3; l < n; ++l)
        if (!FindBoneByName(*names.GetAt(l), &bone.GetIKLinks().GetAt(l - 3)->GetBone(), pStatus))
            return PassThrough(pStatus);
    CVirtualIKBone* pAdded = nullptr;
    if (!m_virtualIKBones.Add(handle, &pAdded, pStatus))
        return PassThrough(pStatus);
    if (pNewIndex)
        *pNewIndex = m_virtualIKBones.GetCount() - 1;
    return SuccessReturn(pStatus);
}

void CDocBones::ClearVirtualIKBones() {
    m_virtualIKBones.Clear();
}

BOOL CDocBones::SolveVirtualIK(uint32_t v, CStatus* pStatus) {
    if (!m_virtualIKBones.IsValidIndex(v, pStatus))
        return PassThrough(pStatus);
    CVirtualIKBone& handle = *m_virtualIKBones.GetAt(v);
    Matrix global;
    ComputeVirtualBoneMatrix(&global, handle.GetBone(), handle.GetPose());
    return SolveIK(handle.GetBone(), handle.GetPose(), global, pStatus);
}

BOOL CDocBones::ResetVirtualIKChain(uint32_t v, CStatus* pStatus) {
    return ForEachVirtualIKLink(*this, v, pStatus, [](CBoneMatrix& pose) {
        *pose.GetPoseRotation() = QuaternionIdentity();
        *pose.GetIKRotation() = QuaternionIdentity();
    });
}

BOOL CDocBones::BakeVirtualIKChain(uint32_t v, CStatus* pStatus) {
    return ForEachVirtualIKLink(*this, v, pStatus, [](CBoneMatrix& pose) {
        *pose.GetPoseRotation() = QuaternionProduct(*pose.GetIKRotation(), *pose.GetPoseRotation());
        *pose.GetIKRotation() = QuaternionIdentity();
    });
}

BOOL CDocBones::UpdatePoseWithVirtualIK(BOOL afterPhysics, const Matrix& placement, CStatus* pStatus) {
    for (uint32_t v = 0; v < m_virtualIKBones.GetCount(); ++v) {
        CStatus ignored; // a fatal code still reaches the handler when it goes
        ResetVirtualIKChain(v, &ignored);
    }
    UpdatePoseNoIK(afterPhysics, placement);
    for (uint32_t v = 0; v < m_virtualIKBones.GetCount(); ++v) {
        if (!SolveVirtualIK(v, pStatus))
            return PassThrough(pStatus);
        BakeVirtualIKChain(v, pStatus);
    }
    ClearVirtualIKBones();
    return SuccessReturn(pStatus);
}

} // namespace DocData

MV_INSTANTIATE_VEC_ARRAY(DocData::CVirtualIKBone);
