// The display-group, rigid-body and joint sections.
#include "File/FilePMX.h"

namespace MMDFileUtil {

namespace {

// Moves display groups, rigid bodies and joints between the file and their arrays, each section
// running a per-record routine through SerializeRecords in either direction. The records refer to
// other sections by index, and the checks use the counts those arrays hold at that moment. Bones
// and morphs must therefore be in place before display groups, bones before rigid bodies, and
// rigid bodies before joints. The rigid-body pass also writes to m_bones, marking the bones that
// physics moves.
enum : uint8_t { ElementBone = 0, ElementMorf = 1 };
// Group, mask, shape, size, position, rotation, five physics numbers and the mode.
constexpr uint32_t RigidBodyFixedBytes = 1 + 2 + 1 + 3 * 12 + 5 * 4 + 1;
// Must match the number of vectors listed in SerializeJoint, as it feeds the minimum size of a
// joint.
constexpr uint32_t JointVectorCount = 8;

} // namespace

BOOL CFilePMX::SerializeDisplayGroups(CFileMemory& file, CStatus* pStatus) {
    const uint8_t boneIndexSize = m_globals[GlobalBoneIndexSize];
    const uint8_t morphIndexSize = m_globals[GlobalMorfIndexSize];
    // The kind has to be transferred first, because it selects both the width of the index and the
    // array it points into. With 2-byte bone and 1-byte morph indices, a bone element takes 3
    // bytes and a morph element 2.
    auto serializeElement = [&](CDisplayGroupElement& element, CStatus* pStatus) {
        if (!SerializeValue(file, element.GetKind(), pStatus)) {
            return PassThrough(pStatus);
        }
        const uint8_t kind = element.GetKind();
        if (kind != ElementBone && kind != ElementMorf) {
            // PMX 2.0 defines no other kind; the bytes after it could not be told apart.
            return ErrorReturn(pStatus, StatusBadData);
        }
        const uint8_t indexSize = kind == ElementBone ? boneIndexSize : morphIndexSize;
        const uint32_t count = kind == ElementBone ? m_bones.GetCount() : m_morfs.GetCount();
        if (!SerializeIndex(file, element.GetIndex(), indexSize, pStatus)) {
            return PassThrough(pStatus);
        }
        return CheckIndex(element.GetIndex(), indexSize, count, pStatus);
    };
    // A group may mix both kinds of element, so the minimum for one element uses the narrower
    // index: 1 + min(2, 1) = 2 bytes for the sizes above.
    auto serializeGroup = [&](CDisplayGroup& group, CStatus* pStatus) {
        if (!SerializeText(file, group.GetName(), pStatus) ||
            !SerializeText(file, group.GetNameEnglish(), pStatus) ||
            !SerializeValue(file, group.GetSpecial(), pStatus) ||
            !SerializeRecords(file, group.GetElements(), 1 + std::min(boneIndexSize, morphIndexSize),
                              serializeElement, pStatus)) {
            return PassThrough(pStatus);
        }
        return SuccessReturn(pStatus);
    };
    // Beyond the two texts, a group needs at least its special byte and a 4-byte element count;
    // the element list may be empty.
    if (!SerializeRecords(file, m_displayGroups, 2 * TextFieldMinimum + 1 + 4, serializeGroup, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SerializeRigidBody(CFileMemory& file, CRigidBody& body, CStatus* pStatus) {
    const uint8_t boneIndexSize = m_globals[GlobalBoneIndexSize];
    if (!SerializeText(file, body.GetName(), pStatus) ||
        !SerializeText(file, body.GetNameEnglish(), pStatus) ||
        !SerializeIndex(file, body.GetBone(), boneIndexSize, pStatus) ||
        !SerializeValue(file, body.GetGroup(), pStatus) ||
        !SerializeValue(file, body.GetNoCollisionMask(), pStatus) ||
        !SerializeValue(file, body.GetShape(), pStatus) ||
        !SerializeFloats(file, body.GetSize(), 3, pStatus) ||
        !SerializeFloats(file, body.GetPosition(), 3, pStatus) ||
        !SerializeFloats(file, body.GetRotation(), 3, pStatus) ||
        !SerializeValue(file, body.GetMass(), pStatus) ||
        !SerializeValue(file, body.GetLinearDamping(), pStatus) ||
        !SerializeValue(file, body.GetAngularDamping(), pStatus) ||
        !SerializeValue(file, body.GetRestitution(), pStatus) ||
        !SerializeValue(file, body.GetFriction(), pStatus) ||
        !SerializeValue(file, body.GetPhysicsMode(), pStatus)) {
        return PassThrough(pStatus);
    }
    // A simulated body moves its bone: posing from motions leaves that bone alone. The index limit
    // names no bone, even in a model with more bones than a 1-byte index reaches.
    const bool namesBone =
        body.GetBone() < m_bones.GetCount() && body.GetBone() != GetIndexLimit(boneIndexSize);
    // The mark is only ever set here, so one body with a nonzero mode is enough, whatever other
    // bodies on the same bone say. The range test in namesBone must come before GetAt, because the
    // index itself is not checked until the return below.
    if (body.GetPhysicsMode() != 0 && namesBone) {
        m_bones.GetAt(body.GetBone())->GetPhysicsDriven() = 1;
    }
    return CheckIndex(body.GetBone(), boneIndexSize, m_bones.GetCount(), pStatus);
}

BOOL CFilePMX::SerializeRigidBodies(CFileMemory& file, CStatus* pStatus) {
    auto serializeBody = [&](CRigidBody& body, CStatus* pStatus) {
        return SerializeRigidBody(file, body, pStatus);
    };
    // Only the texts vary in length. With 2-byte bone indices a body takes two texts plus 2 + 61 =
    // 63 bytes.
    const uint64_t minimumBodyBytes =
        2 * TextFieldMinimum + m_globals[GlobalBoneIndexSize] + RigidBodyFixedBytes;
    if (!SerializeRecords(file, m_rigidBodies, minimumBodyBytes, serializeBody, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SerializeJoint(CFileMemory& file, CJoint& joint, CStatus* pStatus) {
    // Joints connect bodies, so both indices use the rigid-body index size, not the bone one.
    const uint8_t bodyIndexSize = m_globals[GlobalRigidBodyIndexSize];
    if (!SerializeText(file, joint.GetName(), pStatus) ||
        !SerializeText(file, joint.GetNameEnglish(), pStatus) ||
        !SerializeValue(file, joint.GetType(), pStatus) ||
        !SerializeIndex(file, joint.GetBodyA(), bodyIndexSize, pStatus) ||
        !SerializeIndex(file, joint.GetBodyB(), bodyIndexSize, pStatus)) {
        return PassThrough(pStatus);
    }
    // This is the file order. The vectors all have the same shape, so swapping two of them would
    // still load without an error but put the values in the wrong fields.
    for (float* pVector : {joint.GetPosition(), joint.GetRotation(), joint.GetLinearLowerLimit(),
                           joint.GetLinearUpperLimit(), joint.GetAngularLowerLimit(),
                           joint.GetAngularUpperLimit(), joint.GetLinearSpring(), joint.GetAngularSpring()}) {
        if (!SerializeFloats(file, pVector, 3, pStatus)) {
            return PassThrough(pStatus);
        }
    }
    const uint32_t bodyCount = m_rigidBodies.GetCount();
    if (!CheckIndex(joint.GetBodyA(), bodyIndexSize, bodyCount, pStatus) ||
        !CheckIndex(joint.GetBodyB(), bodyIndexSize, bodyCount, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SerializeJoints(CFileMemory& file, CStatus* pStatus) {
    auto serializeJoint = [&](CJoint& joint, CStatus* pStatus) {
        return SerializeJoint(file, joint, pStatus);
    };
    // With 1-byte body indices this is two minimum texts plus 1 + 2 + 96 = 99 bytes.
    const uint64_t minimumJointBytes =
        2 * TextFieldMinimum + 1 + 2 * m_globals[GlobalRigidBodyIndexSize] + JointVectorCount * 12;
    if (!SerializeRecords(file, m_joints, minimumJointBytes, serializeJoint, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

} // namespace MMDFileUtil
