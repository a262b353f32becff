// Skeletons with IK chains built in a few lines for the IK tests: PMX bone records with their links
// and a bones element linked to them, sized and ordered as the model does it.
#pragma once

#include "Doc/DocBone.h"
#include "Doc/tests/BoneRig.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace DocData {

// A rig bone gets these two bits by default. An IK bone has to spell them out along with its own,
// as Movable | IKFlag = 0x0026, because a flags argument replaces the default.
inline constexpr uint16_t Movable = 0x0002 | 0x0004;
inline constexpr uint16_t IKFlag = 0x0020;

// A bone number converts to a link without limits, so a chain can be written as {KneeLink,
// {Thigh}}. The limits are angles in radians about X, Y and Z. List the links from the target's
// side towards the root.
struct SIKLinkSpec {
    SIKLinkSpec(uint32_t bone, bool limited = false, Platform::Float3 lower = {}, Platform::Float3 upper = {})
        : bone(bone), limited(limited), lower(lower), upper(upper) {}
    uint32_t bone;
    bool limited;
    Platform::Float3 lower;
    Platform::Float3 upper;
};

// The parent, the target and the links name bones by their index in the vector given to CIKRig.
struct SIKRigBone {
    SIKRigBone(std::u16string name, Platform::Float3 position, uint32_t parent = NoBone,
               uint16_t flags = Movable, uint32_t ikTarget = NoBone, int32_t loops = 0,
               std::vector<SIKLinkSpec> links = {})
        : name(std::move(name)), position(position), parent(parent), flags(flags), ikTarget(ikTarget),
          loops(loops), links(std::move(links)) {}
    std::u16string name;
    Platform::Float3 position;
    uint32_t parent;
    uint16_t flags;
    uint32_t ikTarget;
    int32_t loops;
    std::vector<SIKLinkSpec> links;
};

// Owns both the bone records and the element linked to them. The element is linked to m_source by
// address, hence no copying.
class CIKRig {
public:
    explicit CIKRig(const std::vector<SIKRigBone>& bones) {
        CStatus status;
        EXPECT_TRUE(m_source.Resize(static_cast<uint32_t>(bones.size()), &status));
        for (uint32_t i = 0; i < bones.size(); ++i) {
            CDocBones::PMXBone& bone = *m_source.GetAt(i);
            const SIKRigBone& rigBone = bones[i];
            bone.GetName().SetText(rigBone.name);
            bone.GetPosition()[0] = rigBone.position.x;
            bone.GetPosition()[1] = rigBone.position.y;
            bone.GetPosition()[2] = rigBone.position.z;
            bone.GetParent() = rigBone.parent;
            bone.GetFlags() = rigBone.flags;
            bone.GetIKTarget() = rigBone.ikTarget;
            bone.GetIKLoopCount() = rigBone.loops;
            EXPECT_TRUE(bone.GetIKLinks().Resize(static_cast<uint32_t>(rigBone.links.size()), &status));
            for (uint32_t l = 0; l < rigBone.links.size(); ++l) {
                auto& link = *bone.GetIKLinks().GetAt(l);
                link.GetBone() = rigBone.links[l].bone;
                link.GetHasLimit() = rigBone.links[l].limited;
                const Platform::Float3& lower = rigBone.links[l].lower;
                const Platform::Float3& upper = rigBone.links[l].upper;
                // Copies x, y and z as three floats in a row, so it relies on Float3 holding them
                // side by side.
                std::copy_n(&lower.x, 3, link.GetLowerLimit());
                std::copy_n(&upper.x, 3, link.GetUpperLimit());
            }
        }
        // By now the parents, flags and links are filled in. There is one matrix for each record,
        // so an index means the same bone in Pose(), Bone() and Head().
        EXPECT_TRUE(m_bones.SetSourceLink(&m_source, &status));
        EXPECT_TRUE(m_bones.GetBoneMatrices().Resize(static_cast<uint32_t>(bones.size()), &status));
        EXPECT_TRUE(m_bones.BuildUpdateOrder(&status));
    }
    CIKRig(const CIKRig&) = delete;

    CDocBones& Element() { return m_bones; }
    CBoneMatrix& Pose(uint32_t i) { return *m_bones.GetBoneMatrices().GetAt(i); }
    CDocBones::PMXBone& Bone(uint32_t i) { return *m_source.GetAt(i); }

    // Both phases, with or without IK.
    void Update(BOOL doIK) {
        // Poses set through Pose() are not reset here, so a test may update repeatedly, first
        // without IK and then with it.
        CStatus status;
        EXPECT_TRUE(m_bones.UpdatePose(0, Platform::MatrixIdentity(), doIK, 0, &status));
        EXPECT_TRUE(m_bones.UpdatePose(1, Platform::MatrixIdentity(), doIK, 0, &status));
    }

    // Where bone i's head is now, by its stored matrix.
    Platform::Vector Head(uint32_t i) {
        // The record holds the rest position, and the bone matrix carries rest space to posed
        // space; w is 1 so that its translation counts.
        const float* p = m_source.GetAt(i)->GetPosition();
        return Platform::Vector3Transform(Platform::VectorSet(p[0], p[1], p[2], 1), m_bones.GetBoneMatrix(i));
    }

private:
    // Declared before m_bones and so destroyed after it: the records outlive the element linked to
    // them.
    CDocBones::PMXBones m_source;
    CDocBones m_bones;
};

} // namespace DocData
