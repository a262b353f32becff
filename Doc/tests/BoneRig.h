// A skeleton built in a few lines for the pose tests: PMX bone records and a bones element linked to
// them, sized and ordered as the model does it.
#pragma once

#include "Doc/DocBone.h"

#include <gtest/gtest.h>
#include <vector>

namespace DocData {

// Marks an absent parent, inherit parent or IK target.
inline constexpr uint32_t NoBone = 0xFFFFFFFF;

// The defaults describe a root bone at the origin that can be turned and moved, so a test names
// only the fields it cares about.
struct SRigBone {
    Platform::Float3 position = {};
    uint32_t parent = NoBone;
    uint16_t flags = 0x0002 | 0x0004; // rotatable, translatable
    int32_t level = 0;
    uint32_t inheritParent = NoBone;
    float inheritRatio = 0.0f;
    uint32_t ikTarget = NoBone;
};

// The element type is a parameter so that a test can put a class derived from CDocBones in its
// place.
template <class Bones = CDocBones> class CBoneRig {
public:
    // Uses EXPECT because the fatal ASSERT macros cannot be used in a constructor; a failed step
    // is recorded and the construction goes on.
    explicit CBoneRig(const std::vector<SRigBone>& bones) {
        CStatus status;
        EXPECT_TRUE(m_source.Resize(static_cast<uint32_t>(bones.size()), &status));
        for (uint32_t i = 0; i < bones.size(); ++i) {
            CDocBones::PMXBone& bone = *m_source.GetAt(i);
            const SRigBone& rigBone = bones[i];
            bone.GetPosition()[0] = rigBone.position.x;
            bone.GetPosition()[1] = rigBone.position.y;
            bone.GetPosition()[2] = rigBone.position.z;
            bone.GetParent() = rigBone.parent;
            bone.GetFlags() = rigBone.flags;
            bone.GetTransformLevel() = rigBone.level;
            bone.GetInheritParent() = rigBone.inheritParent;
            bone.GetInheritRatio() = rigBone.inheritRatio;
            bone.GetIKTarget() = rigBone.ikTarget;
        }
        EXPECT_TRUE(m_bones.SetSourceLink(&m_source, &status));
        EXPECT_TRUE(m_bones.GetBoneMatrices().Resize(static_cast<uint32_t>(bones.size()), &status));
        // Comes last: the order depends on the flags and transform levels copied in above, and on
        // the link through which they are found.
        EXPECT_TRUE(m_bones.BuildUpdateOrder(&status));
    }
    // The bones element is linked to this rig's own m_source, which a member-wise copy would not
    // re-link.
    CBoneRig(const CBoneRig&) = delete;

    Bones& Element() { return m_bones; }
    CBoneMatrix& Pose(uint32_t i) { return *m_bones.GetBoneMatrices().GetAt(i); }
    CDocBones::PMXBones& Source() { return m_source; }

    // Both phases, without IK.
    void Update() {
        CStatus status;
        EXPECT_TRUE(m_bones.UpdatePose(0, Platform::MatrixIdentity(), 0, 0, &status));
        EXPECT_TRUE(m_bones.UpdatePose(1, Platform::MatrixIdentity(), 0, 0, &status));
    }

private:
    // Declared before m_bones so that it is destroyed after the element linked to it.
    CDocBones::PMXBones m_source;
    Bones m_bones;
};

} // namespace DocData
