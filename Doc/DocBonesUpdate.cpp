// The pose update of a model's bones: inheritance of rotation and translation, the composition of the
// local transforms into global matrices, and the walk over the update order with its IK steps. It runs
// every frame for every model, so it looks nothing up by name and, once a chain buffer has grown to the
// deepest chain, allocates nothing (a parent cycle in a broken file aside).
#include "Doc/DocBone.h"
#include "Doc/DocBonesSteps.h"

#include <algorithm>
#include <vector>

namespace DocData {

using namespace Platform;

namespace {

using MMDFileUtil::CFilePMX;

// The PMX bone flag of local inheritance: the inherited translation leaves out what the source inherited.
constexpr uint16_t BoneLocalInherit = 0x0080;

Float3 Sum(const Float3& a, const Float3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Float3 Scaled(const Float3& a, float factor) {
    return {a.x * factor, a.y * factor, a.z * factor};
}

Matrix AboutRest(const CDocBones::BoneMatrices& poses, const CDocBones::PMXBones& bones, uint32_t j) {
    return AboutRestPosition(*poses.GetAt(j), bones.GetAt(j)->GetPosition());
}

// The bones both the PMX link and the pose records hold: only these are posed.
uint32_t PosedCount(const CDocBones& bones) {
    return std::min(bones.GetBoneCount(), bones.GetBoneMatrices().GetCount());
}

// Visits bone i and then each of its ancestors up to the root. The loader lets a parent cycle through,
// so a walk that would come back to a bone it has passed stops before it, as if that bone were the root.
template <class Visit> void WalkToRoot(const CDocBones& bones, uint32_t i, Visit visit) {
    const uint32_t count = PosedCount(bones);
    uint32_t j = i;
    // Without a cycle the root lies within count steps.
    for (uint32_t steps = 0; j < count && steps < count; ++steps)
        j = bones.GetParentIndex(j);
    if (j >= count) {
        for (j = i; j < count; j = bones.GetParentIndex(j))
            visit(j);
        return;
    }
    std::vector<bool> passed(count); // only for a broken file
    for (j = i; j < count && !passed[j]; j = bones.GetParentIndex(j)) {
        passed[j] = true;
        visit(j);
    }
}

} // namespace

void AppendChainToRoot(const CDocBones& bones, uint32_t i, std::vector<uint32_t>* pChain) {
    WalkToRoot(bones, i, [pChain](uint32_t j) { pChain->push_back(j); });
}

uint64_t IKIterationWork(const CDocBones& bones, uint32_t target, uint32_t links) {
    uint64_t chain = 0;
    WalkToRoot(bones, target, [&chain](uint32_t) { ++chain; });
    // Per link: the link placed before and after its turn, its parent, and the effector's chain.
    return uint64_t(links) * (3 + chain);
}

void CDocBones::ComputeBoneMatrixRecursive(Matrix* pMatrix, uint32_t i) const {
    // G = M_i · M_parent · … · M_root, gathered as the walk goes up.
    Matrix global = MatrixIdentity();
    WalkToRoot(*this, i, [&](uint32_t j) {
        global = MatrixMultiply(global, AboutRest(m_boneMatrices, *m_pSourceBones, j));
    });
    *pMatrix = global;
}

void CDocBones::ComputeBoneMatrix(Matrix* pMatrix, uint32_t i, BOOL recurse, BOOL store) {
    const uint32_t count = PosedCount(*this);
    if (i >= count) {
        *pMatrix = MatrixIdentity();
        return;
    }
    if (recurse && store) {
        // The whole chain is stored, root first: gather it, then compose downwards. The buffer is kept
        // between calls, as the IK solver asks for chains many times a frame.
        thread_local std::vector<uint32_t> chain;
        chain.clear();
        WalkToRoot(*this, i, [](uint32_t j) { chain.push_back(j); });
        Matrix parent = MatrixIdentity();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            parent = MatrixMultiply(AboutRest(m_boneMatrices, *m_pSourceBones, *it), parent);
            *m_boneMatrices.GetAt(*it)->GetBoneMatrix() = parent;
        }
        *pMatrix = parent;
        return;
    }
    // A bone that is its own parent would otherwise build on its last matrix, frame after frame.
    const uint32_t parentIndex = GetParentIndex(i);
    Matrix parent = MatrixIdentity();
    if (parentIndex != i) {
        if (recurse)
            ComputeBoneMatrix(&parent, parentIndex, 0, 1);
        else
            parent = GetBoneMatrix(parentIndex);
    }
    const Matrix global = MatrixMultiply(AboutRest(m_boneMatrices, *m_pSourceBones, i), parent);
    if (store)
        *m_boneMatrices.GetAt(i)->GetBoneMatrix() = global;
    *pMatrix = global;
}

void CDocBones::ApplyInherit(uint32_t i) {
    const uint32_t count = PosedCount(*this);
    if (i >= count)
        return;
    const PMXBone& bone = *m_pSourceBones->GetAt(i);
    const uint16_t flags = bone.GetFlags();
    const uint32_t source = LinkedIndex(bone.GetInheritParent());
    if (!(flags & (CFilePMX::BoneInheritRotation | CFilePMX::BoneInheritTranslation)) || source >= count)
        return;
    const CBoneMatrix& from = *m_boneMatrices.GetAt(source);
    CBoneMatrix& to = *m_boneMatrices.GetAt(i);
    const float ratio = bone.GetInheritRatio();
    const bool local = (flags & BoneLocalInherit) != 0;
    if (flags & CFilePMX::BoneInheritRotation) {
        // The source's whole rotation passes on, what it inherited included, in the local form and the
        // other alike: players hand a chain of inheriting bones on this way.
        Vector rotation = LocalRotation(from);
        if (ratio != 1.0f)
            rotation = QuaternionSlerp(QuaternionIdentity(), rotation, ratio);
        *to.GetInheritRotation() = rotation;
    }
    if (flags & CFilePMX::BoneInheritTranslation) {
        Float3 translation = Sum(*from.GetSecondTranslation(), *from.GetPoseTranslation());
        if (!local)
            translation = Sum(translation, *from.GetInheritTranslation());
        if (ratio != 1.0f)
            translation = Scaled(translation, ratio);
        *to.GetInheritTranslation() = translation;
    }
}

void CDocBones::UpdateBone(uint32_t i, const Matrix& placement) {
    Matrix global;
    ComputeBoneMatrix(&global, i, 0, 1);
    if (m_pBoneMarkers && i < m_pBoneMarkers->GetCount() && i < m_boneMatrices.GetCount()) {
        PlaceMarker(*m_pBoneMarkers->GetAt(i), global, placement,
                    m_displayMode != 0 && *m_boneMatrices.GetAt(i)->GetDisplayFlag() == 0);
    }
    if (i < m_palette.GetCount())
        StoreFloat4x4(m_palette.GetAt(i), MatrixTranspose(global));
}

BOOL CDocBones::UpdatePose(BOOL afterPhysics, const Matrix& placement, BOOL doIK, BOOL snapIKBones,
                           CStatus* pStatus) {
    const uint32_t count = GetBoneCount();
    if (m_updateOrder.GetCount() != count)
        return ErrorReturn(pStatus, StatusWrongState);
    m_ikWork = 0;
    m_ikWorkLimit = IKWorkPerPose;
    if (!UpdatePhaseByPlayback(afterPhysics ? 1 : 0, placement, doIK, snapIKBones))
        UpdatePhase(afterPhysics, placement, doIK, snapIKBones);
    m_ikWorkLimit = UINT64_MAX;
    return SuccessReturn(pStatus);
}

void CDocBones::UpdatePhase(BOOL afterPhysics, const Matrix& placement, BOOL doIK, BOOL snapIKBones) {
    const uint32_t count = GetBoneCount();
    const uint16_t phase = afterPhysics ? BoneAfterPhysics : 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = *m_updateOrder.GetAt(k);
        if (i >= count || (FlagsOf(i) & BoneAfterPhysics) != phase)
            continue;
        ApplyInherit(i);
        UpdateBone(i, placement);
        // Only IK bones can be snapped or solved; a failure of either leaves the pose as it is (the
        // local status still hands a fatal code on).
        if (!(FlagsOf(i) & CFilePMX::BoneIK))
            continue;
        if (snapIKBones) {
            CStatus ignored;
            MoveIKBoneToTarget(i, LinkedIndex(m_pSourceBones->GetAt(i)->GetIKTarget()), &ignored);
        }
        CStatus solveStatus;
        if (doIK && SolveBoneIK(i, &solveStatus)) {
            ChargeWalkAfterSolve();
            UpdatePoseNoIK(afterPhysics, placement);
        }
    }
}

void CDocBones::UpdatePoseNoIK(BOOL afterPhysics, const Matrix& placement) {
    const uint32_t count = GetBoneCount();
    // An order shorter than the bones (never built) updates only the bones it lists.
    const uint32_t entries = std::min(count, m_updateOrder.GetCount());
    const uint16_t phase = afterPhysics ? BoneAfterPhysics : 0;
    for (uint32_t k = 0; k < entries; ++k) {
        const uint32_t i = *m_updateOrder.GetAt(k);
        if (i >= count || (FlagsOf(i) & BoneAfterPhysics) != phase)
            continue;
        ApplyInherit(i);
        UpdateBone(i, placement);
    }
}

} // namespace DocData
