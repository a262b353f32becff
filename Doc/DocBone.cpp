/*
 * Keeps a model's pose records in step with its PMX bones, which are reached through a stored
 * pointer and not copied. The source link comes first, since bone counts, flags and names are read
 * through it; building the update order then sizes the palette and sorts the bones. Once the bone
 * matrices are computed, refreshing the palette copies them out for skinning. The cached plan is
 * dropped whenever the source pointer, the no-index value or the order changes. Records and PMX
 * bones are counted separately, so several loops check an index against both.
 */
#include "Doc/DocBone.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace DocData {

using namespace Platform;

namespace {

Float4x4 IdentityEntry() {
    Float4x4 identity;
    StoreFloat4x4(&identity, MatrixIdentity());
    return identity;
}

} // namespace

CDocBones::CDocBones() = default;

// Until the palette is sized, callers get a shared block of PaletteSize identities, so there is
// always a full palette to read. A pointer to that block does not follow the later switch to the
// real palette and must be fetched again.
const Float4x4* CDocBones::GetPalette() const {
    static const std::vector<Float4x4> identities(PaletteSize, IdentityEntry());
    return m_palette.GetCount() == 0 ? identities.data() : m_palette.GetBegin();
}

// Allocates once, and only when there are pose records; a palette that already exists keeps its
// contents.
BOOL CDocBones::SizePalette(CStatus* pStatus) {
    if (m_palette.GetCount() != 0 || m_boneMatrices.GetCount() == 0)
        return SuccessReturn(pStatus);
    if (!m_palette.Resize(PaletteSize, pStatus))
        return PassThrough(pStatus);
    std::fill(m_palette.GetBegin(), m_palette.GetEnd(), IdentityEntry());
    return SuccessReturn(pStatus);
}

uint32_t CDocBones::GetBoneCount() const {
    return m_pSourceBones ? m_pSourceBones->GetCount() : 0;
}

BOOL CDocBones::Clone(CUnqP<CDocElement>* pClone, CStatus* pStatus) const {
    return CloneElement(*this, pClone, pStatus);
}

// Only a different pointer drops the plan. Edits inside the same bone array go unnoticed here and
// need BuildUpdateOrder, which drops it unconditionally.
BOOL CDocBones::SetSourceLink(const PMXBones* pBones, CStatus* pStatus) {
    if (pBones != m_pSourceBones)
        m_plan.reset();
    m_pSourceBones = pBones;
    return SuccessReturn(pStatus);
}

void CDocBones::SetNoIndex(uint32_t noIndex) {
    if (noIndex != m_noIndex)
        m_plan.reset();
    m_noIndex = noIndex;
}

BOOL CDocBones::SetBonePrimitives(BoneMarkers* pMarkers, CStatus* pStatus) {
    m_pBoneMarkers = pMarkers;
    return SuccessReturn(pStatus);
}

// Ignored for a bone whose flags forbid rotation; the raw setter skips that check. Both need an
// index that has a pose record.
void CDocBones::SetBoneRotation(uint32_t i, Vector rotation) {
    if (FlagsOf(i) & BoneRotatable)
        SetBoneRotationRaw(i, rotation);
}

void CDocBones::SetBoneRotationRaw(uint32_t i, Vector rotation) {
    *m_boneMatrices.GetAt(i)->GetPoseRotation() = rotation;
}

void CDocBones::SetBoneTranslation(uint32_t i, const Float3& translation) {
    if (FlagsOf(i) & BoneTranslatable)
        SetBoneTranslationRaw(i, translation);
}

void CDocBones::SetBoneTranslationRaw(uint32_t i, const Float3& translation) {
    *m_boneMatrices.GetAt(i)->GetPoseTranslation() = translation;
}

void CDocBones::GetTailPosition(Float3* pTail, uint32_t i) const {
    const PMXBone& bone = *m_pSourceBones->GetAt(i);
    const float* head = bone.GetPosition();
    if (FlagsOf(i) & MMDFileUtil::CFilePMX::BoneTailIsBone) {
        const uint32_t tail = LinkedIndex(bone.GetTailBone());
        // A tail link outside the bone array falls back to the head, giving a bone of zero length.
        const float* p =
            tail < m_pSourceBones->GetCount() ? m_pSourceBones->GetAt(tail)->GetPosition() : head;
        *pTail = {p[0], p[1], p[2]};
        return;
    }
    const float* offset = bone.GetTailOffset();
    *pTail = {head[0] + offset[0], head[1] + offset[1], head[2] + offset[2]};
}

// With duplicate names the lowest index wins. pIndex may be null to ask only whether the name
// exists, and it is left untouched when nothing matches.
BOOL CDocBones::FindBoneByName(std::u16string_view name, uint32_t* pIndex, CStatus* pStatus) const {
    for (uint32_t i = 0; i < GetBoneCount(); ++i) {
        if (name == std::u16string_view(m_pSourceBones->GetAt(i)->GetName().GetText())) {
            if (pIndex)
                *pIndex = i;
            return SuccessReturn(pStatus);
        }
    }
    return ErrorReturn(pStatus, StatusNotFound);
}

BOOL CDocBones::SetIKEnabledAll(uint32_t enabled, CStatus* pStatus) {
    for (uint32_t i = 0; i < GetBoneCount(); ++i) {
        if (!(FlagsOf(i) & MMDFileUtil::CFilePMX::BoneIK))
            continue;
        // An IK bone without a pose record ends the call with a failure; IK bones before it have
        // already been switched.
        if (!m_boneMatrices.IsValidIndex(i, pStatus))
            return PassThrough(pStatus);
        *m_boneMatrices.GetAt(i)->GetIKEnabled() = enabled;
    }
    return SuccessReturn(pStatus);
}

// Lists the bones updated before physics, then those after it, each group by transform level and,
// within a level, by bone index. With levels 1, 0, 0, 0 and bone 2 marked after physics, the first
// group 0, 1, 3 sorts to 1, 3, 0 and the result is 1, 3, 0, 2. Each bone enters exactly one group,
// so the writes fill the array exactly.
BOOL CDocBones::BuildUpdateOrder(CStatus* pStatus) {
    const uint32_t count = GetBoneCount();
    m_plan.reset();
    if (!SizePalette(pStatus) || !m_updateOrder.Resize(count, pStatus))
        return PassThrough(pStatus);
    uint32_t* const first = m_updateOrder.GetBegin();
    uint32_t* next = first;
    for (const BOOL afterPhysics : {0, 1}) {
        uint32_t* const phase = next;
        for (uint32_t i = 0; i < count; ++i)
            if (BOOL((FlagsOf(i) & BoneAfterPhysics) != 0) == afterPhysics)
                *next++ = i;
        // Levels compare unsigned: a negative level (0xFFFFFFFF included) is a very high one.
        std::stable_sort(phase, next, [this](uint32_t a, uint32_t b) {
            return uint32_t(m_pSourceBones->GetAt(a)->GetTransformLevel()) <
                   uint32_t(m_pSourceBones->GetAt(b)->GetTransformLevel());
        });
    }
    return SuccessReturn(pStatus);
}

void CDocBones::ResetAllBones() {
    for (uint32_t i = 0; i < m_boneMatrices.GetCount(); ++i)
        m_boneMatrices.GetAt(i)->ResetComputed();
}

// Unlike ResetAllBones, this also clears the pose and second fields. With physicsOnly set, records
// without a PMX bone are skipped along with the bones physics does not drive.
void CDocBones::ResetBones(BOOL physicsOnly) {
    for (uint32_t i = 0; i < m_boneMatrices.GetCount(); ++i) {
        if (physicsOnly && (i >= GetBoneCount() || !m_pSourceBones->GetAt(i)->GetPhysicsDriven()))
            continue;
        m_boneMatrices.GetAt(i)->Reset();
    }
}

void CDocBones::RefreshPalette() {
    CStatus status; // running short of memory here is fatal and reported by itself
    if (!SizePalette(&status))
        return;
    // Records beyond the palette's size get no entry, and palette entries beyond the records keep
    // their earlier value.
    const uint32_t count = std::min(m_boneMatrices.GetCount(), m_palette.GetCount());
    for (uint32_t i = 0; i < count; ++i)
        StoreFloat4x4(m_palette.GetAt(i), MatrixTranspose(GetBoneMatrix(i)));
}

BOOL CDocBones::IsSamePose(const CDocBones& other) const {
    if (GetBoneCount() != other.GetBoneCount())
        return 0;
    for (uint32_t i = 0; i < m_boneMatrices.GetCount(); ++i) {
        // Physics overwrites these bones, so their pose says nothing about a match; the other
        // model's bones decide which they are.
        if (i < other.GetBoneCount() && other.m_pSourceBones->GetAt(i)->GetPhysicsDriven())
            continue;
        if (i >= other.m_boneMatrices.GetCount() ||
            !m_boneMatrices.GetAt(i)->IsNearlyEqual(*other.m_boneMatrices.GetAt(i)))
            return 0;
    }
    return 1;
}

void CDocBones::CopyPose(PoseCopy& copy) const {
    copy.resize(m_boneMatrices.GetCount());
    for (uint32_t i = 0; i < m_boneMatrices.GetCount(); ++i) {
        const CBoneMatrix& pose = *m_boneMatrices.GetAt(i);
        copy[i] = {*pose.GetPoseRotation(), *pose.GetPoseTranslation()};
    }
}

// Compares bits, with no tolerance, unlike IsSamePose: the smallest edit counts as movement, and
// so does a change from 0.0 to -0.0 or from q to -q. A changed record count counts too.
BOOL CDocBones::HasPoseMovedSince(const PoseCopy& copy) const {
    if (copy.size() != m_boneMatrices.GetCount())
        return 1;
    for (uint32_t i = 0; i < m_boneMatrices.GetCount(); ++i) {
        if (i < GetBoneCount() && m_pSourceBones->GetAt(i)->GetPhysicsDriven())
            continue;
        const CBoneMatrix& pose = *m_boneMatrices.GetAt(i);
        Float4 now, then;
        StoreFloat4(&now, *pose.GetPoseRotation());
        StoreFloat4(&then, copy[i].rotation);
        if (std::memcmp(&now, &then, sizeof(now)) != 0 ||
            std::memcmp(pose.GetPoseTranslation(), &copy[i].translation, sizeof(Float3)) != 0)
            return 1;
    }
    return 0;
}

const CDocBones::PMXBones* CDocBones::GetSourceBones(CStatus* pStatus) const {
    if (!m_pSourceBones) {
        ErrorReturn(pStatus, StatusWrongState);
        return nullptr;
    }
    SuccessReturn(pStatus);
    return m_pSourceBones;
}

// An index lacking either a PMX bone or a pose record yields the identity, which lets
// RefreshPalette loop over the records without checking the bones.
Matrix CDocBones::GetBoneMatrix(uint32_t i) const {
    if (i >= GetBoneCount() || i >= m_boneMatrices.GetCount())
        return MatrixIdentity();
    return *m_boneMatrices.GetAt(i)->GetBoneMatrix();
}

} // namespace DocData

MV_INSTANTIATE_VEC_ARRAY(Platform::Float4x4);
