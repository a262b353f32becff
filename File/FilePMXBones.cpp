// The bone section.
#include "File/FilePMX.h"

namespace MMDFileUtil {

namespace {

// Moves the bone section between a PMX file and m_bones, with one walk over the fields for both
// loading and saving. SerializeBones hands each record to SerializeBone, where the flags decide
// which optional parts follow the fixed fields. The index sizes in m_globals must be set
// beforehand. The rigid-body section has to come later, since it sets a physics mark on bones that
// is cleared here.
constexpr uint32_t LimitBytes = 12;

} // namespace

BOOL CFilePMX::SerializeBone(CFileMemory& file, CBone& bone, CStatus* pStatus) {
    const uint8_t boneIndexSize = m_globals[GlobalBoneIndexSize];
    const uint32_t boneCount = m_bones.GetCount();
    if (!SerializeText(file, bone.GetName(), pStatus) ||
        !SerializeText(file, bone.GetNameEnglish(), pStatus) ||
        !SerializeFloats(file, bone.GetPosition(), 3, pStatus) ||
        !SerializeIndex(file, bone.GetParent(), boneIndexSize, pStatus) ||
        !SerializeValue(file, bone.GetTransformLevel(), pStatus) ||
        !SerializeValue(file, bone.GetFlags(), pStatus)) {
        return PassThrough(pStatus);
    }
    // Copied only after the transfer above, since a bone being loaded has no flags before it.
    const uint16_t flags = bone.GetFlags();
    const BOOL tailRead = (flags & BoneTailIsBone) != 0
                              ? SerializeIndex(file, bone.GetTailBone(), boneIndexSize, pStatus)
                              : SerializeFloats(file, bone.GetTailOffset(), 3, pStatus);
    if (!tailRead) {
        return PassThrough(pStatus);
    }
    // Without the inherit flags the file holds no such parent, yet the loop at the end checks it
    // regardless. Zero is in range there, as the section holds at least this bone.
    if (IsLoading()) {
        bone.GetInheritParent() = 0;
    }
    // One index and one ratio serve both flags, so a bone that inherits rotation and translation
    // still stores a single pair.
    if ((flags & (BoneInheritRotation | BoneInheritTranslation)) != 0 &&
        (!SerializeIndex(file, bone.GetInheritParent(), boneIndexSize, pStatus) ||
         !SerializeValue(file, bone.GetInheritRatio(), pStatus))) {
        return PassThrough(pStatus);
    }
    if (((flags & BoneFixedAxis) != 0 && !SerializeFloats(file, bone.GetFixedAxis(), 3, pStatus)) ||
        ((flags & BoneLocalAxes) != 0 && (!SerializeFloats(file, bone.GetLocalAxisX(), 3, pStatus) ||
                                          !SerializeFloats(file, bone.GetLocalAxisZ(), 3, pStatus))) ||
        ((flags & BoneExternalParent) != 0 && !SerializeValue(file, bone.GetExternalParentKey(), pStatus))) {
        return PassThrough(pStatus);
    }
    if (IsLoading()) {
        bone.GetIKTarget() = 0;
        bone.GetIKLoopCount() = 0;
        bone.GetIKLimitAngle() = 0;
    }
    if ((flags & BoneIK) != 0) {
        // With 2-byte indices a link takes 3 bytes, or 27 with its two limit vectors, so the
        // minimum passed to SerializeRecords counts only the index and the limit byte.
        auto serializeLink = [&](CIKLink& link, CStatus* pStatus) {
            if (!SerializeIndex(file, link.GetBone(), boneIndexSize, pStatus) ||
                !SerializeValue(file, link.GetHasLimit(), pStatus)) {
                return PassThrough(pStatus);
            }
            if (link.GetHasLimit() != 0 && (!SerializeFloats(file, link.GetLowerLimit(), 3, pStatus) ||
                                            !SerializeFloats(file, link.GetUpperLimit(), 3, pStatus))) {
                return PassThrough(pStatus);
            }
            return CheckIndex(link.GetBone(), boneIndexSize, boneCount, pStatus);
        };
        if (!SerializeIndex(file, bone.GetIKTarget(), boneIndexSize, pStatus) ||
            !SerializeValue(file, bone.GetIKLoopCount(), pStatus) ||
            !SerializeValue(file, bone.GetIKLimitAngle(), pStatus) ||
            !SerializeRecords(file, bone.GetIKLinks(), boneIndexSize + 1u, serializeLink, pStatus)) {
            return PassThrough(pStatus);
        }
    }
    // Cleared when saving too: SerializeRigidBody sets it again from the bodies as they are then.
    bone.GetPhysicsDriven() = 0;
    // Indices may point forward: they are checked against the whole section's count.
    for (uint32_t index :
         {bone.GetParent(), bone.GetInheritParent(), bone.GetIKTarget(), bone.GetTailBone()}) {
        if (!CheckIndex(index, boneIndexSize, boneCount, pStatus)) {
            return PassThrough(pStatus);
        }
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SerializeBones(CFileMemory& file, CStatus* pStatus) {
    // Two texts, position, parent, level, flags and the shorter of the two tail forms.
    const uint8_t boneIndexSize = m_globals[GlobalBoneIndexSize];
    // With 2-byte indices this is two minimum texts plus 12 + 2 + 4 + 2 + 2 = 22 bytes. Parts that
    // depend on flags are left out.
    const uint64_t minimumBoneBytes =
        2 * TextFieldMinimum + 12 + boneIndexSize + 4 + 2 + std::min<uint32_t>(boneIndexSize, LimitBytes);
    auto serializeBone = [&](CBone& bone, CStatus* pStatus) {
        return SerializeBone(file, bone, pStatus);
    };
    if (!SerializeRecords(file, m_bones, minimumBoneBytes, serializeBone, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

} // namespace MMDFileUtil
