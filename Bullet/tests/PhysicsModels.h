// Models for the physics tests and benchmarks, built in a few lines or loaded, and a motion that
// swings a model's root.
#pragma once

#include "Doc/DocModel.h"
#include "Platform/TextCodec.h"

#include <filesystem>
#include <vector>

namespace PhysicsUtil {

inline constexpr uint32_t NoBone = 0xFFFFFFFF;

struct SRigBone {
    Platform::Float3 position = {};
    uint32_t parent = NoBone;
    Platform::Float3 tail = {0, 1, 0}; // tail offset
    uint16_t flags = 0x0002 | 0x0004;  // rotatable, translatable
};

struct SRigBody {
    uint32_t bone = 0;
    uint8_t shape = 0; // 0 sphere, 1 box, 2 capsule
    Platform::Float3 size = {0.5f, 0.5f, 0.5f};
    Platform::Float3 position = {};
    Platform::Float3 rotation = {};
    uint8_t mode = 0;
    float mass = 1.0f;
    uint8_t group = 0;
    uint16_t mask = 0xFFFF;
};

struct SRigJoint {
    uint32_t bodyA = 0, bodyB = 1;
    Platform::Float3 position = {}, rotation = {};
    Platform::Float3 linearLower = {}, linearUpper = {}, angularLower = {}, angularUpper = {};
    Platform::Float3 linearSpring = {}, angularSpring = {};
};

inline void SetFloats(float* target, const Platform::Float3& v) {
    target[0] = v.x;
    target[1] = v.y;
    target[2] = v.z;
}

// Fills the model file the way the PMX reader leaves it and links the model's elements.
inline BOOL BuildRigModel(DocData::CDocModel& model, const std::vector<SRigBone>& bones,
                          const std::vector<SRigBody>& bodies, const std::vector<SRigJoint>& joints,
                          CStatus* pStatus) {
    MMDFileUtil::CFilePMX& file = model.GetModelFile();
    if (!file.GetBones().Resize(uint32_t(bones.size()), pStatus))
        return PassThrough(pStatus);
    for (uint32_t i = 0; i < bones.size(); ++i) {
        auto& bone = *file.GetBones().GetAt(i);
        SetFloats(bone.GetPosition(), bones[i].position);
        SetFloats(bone.GetTailOffset(), bones[i].tail);
        SetFloats(bone.GetFixedAxis(), bones[i].tail);
        bone.GetParent() = bones[i].parent;
        bone.GetFlags() = bones[i].flags;
    }
    if (!file.GetRigidBodies().Resize(uint32_t(bodies.size()), pStatus))
        return PassThrough(pStatus);
    for (uint32_t k = 0; k < bodies.size(); ++k) {
        auto& body = *file.GetRigidBodies().GetAt(k);
        const SRigBody& rig = bodies[k];
        body.GetBone() = rig.bone;
        body.GetShape() = rig.shape;
        SetFloats(body.GetSize(), rig.size);
        SetFloats(body.GetPosition(), rig.position);
        SetFloats(body.GetRotation(), rig.rotation);
        body.GetPhysicsMode() = rig.mode;
        body.GetMass() = rig.mass;
        body.GetGroup() = rig.group;
        body.GetNoCollisionMask() = rig.mask;
        if (rig.mode != 0 && rig.bone < bones.size())
            file.GetBones().GetAt(rig.bone)->GetPhysicsDriven() = 1;
    }
    if (!file.GetJoints().Resize(uint32_t(joints.size()), pStatus))
        return PassThrough(pStatus);
    for (uint32_t k = 0; k < joints.size(); ++k) {
        auto& joint = *file.GetJoints().GetAt(k);
        const SRigJoint& rig = joints[k];
        joint.GetBodyA() = rig.bodyA;
        joint.GetBodyB() = rig.bodyB;
        SetFloats(joint.GetPosition(), rig.position);
        SetFloats(joint.GetRotation(), rig.rotation);
        SetFloats(joint.GetLinearLowerLimit(), rig.linearLower);
        SetFloats(joint.GetLinearUpperLimit(), rig.linearUpper);
        SetFloats(joint.GetAngularLowerLimit(), rig.angularLower);
        SetFloats(joint.GetAngularUpperLimit(), rig.angularUpper);
        SetFloats(joint.GetLinearSpring(), rig.linearSpring);
        SetFloats(joint.GetAngularSpring(), rig.angularSpring);
    }
    if (!model.InitElements(pStatus))
        return PassThrough(pStatus);
    model.AttachElements();
    return SuccessReturn(pStatus);
}

inline BOOL LoadModelFile(DocData::CDocModel& model, const std::filesystem::path& path, CStatus* pStatus) {
    if (!model.GetModelFile().LoadFile(CString(Platform::Utf8ToUtf16(path.string())), pStatus) ||
        !model.InitElements(pStatus))
        return PassThrough(pStatus);
    model.AttachElements();
    return SuccessReturn(pStatus);
}

// The root above the first bone that physics moves, so that swinging it swings the simulated bodies.
inline uint32_t SwingBone(DocData::CDocModel& model) {
    const auto& bones = model.GetModelFile().GetBones();
    uint32_t bone = 0;
    while (bone < bones.GetCount() && !bones.GetAt(bone)->GetPhysicsDriven())
        ++bone;
    if (bone == bones.GetCount())
        return 0;
    for (uint32_t steps = 0; steps < bones.GetCount() && bones.GetAt(bone)->GetParent() < bones.GetCount();
         ++steps)
        bone = bones.GetAt(bone)->GetParent();
    return bone;
}

// A motion that swings the bone from side to side, turning it and moving it 1 unit every half second.
inline BOOL AddSwing(DocData::CDocModel& model, uint32_t bone, uint32_t lastFrame, CStatus* pStatus) {
    DocData::CDocMotionsBone track;
    track.GetBoneIndex() = bone;
    for (uint32_t frame = 0; frame <= lastFrame; frame += 30) {
        const float side = (frame / 30) % 2 ? 1.0f : -1.0f;
        DocData::CVMDMotionBone key;
        key.GetFrame() = frame;
        key.GetPosition()[0] = side;
        Platform::StoreFloat4(reinterpret_cast<Platform::Float4*>(key.GetRotation()),
                              Platform::QuaternionRotationRollPitchYaw(0.3f * side, 0.2f, 0.6f * side));
        if (!track.GetBoneKeys().Add(key, nullptr, pStatus))
            return PassThrough(pStatus);
    }
    if (!model.GetMotions().GetBoneTracks().Add(track, nullptr, pStatus))
        return PassThrough(pStatus);
    model.GetMotions().GetLastFrame() = lastFrame;
    return SuccessReturn(pStatus);
}

// 100 simulated capsules in 10 hanging chains of 10 under one root bone, the top of each chain
// following its bone, linked by 90 joints along the chains and 30 across them: 101 bones, 100 bodies,
// 120 joints.
inline BOOL BuildChainModel(DocData::CDocModel& model, CStatus* pStatus) {
    constexpr uint32_t Chains = 10, Length = 10;
    constexpr float Spacing = 1.0f, Segment = 0.8f, Top = 10.0f;
    const auto head = [&](uint32_t chain, uint32_t link) {
        return Platform::Float3{float(chain) * Spacing - 4.5f, Top - float(link) * Segment, 0};
    };
    std::vector<SRigBone> bones{{.position = {0, Top + 1, 0}, .tail = {0, -1, 0}, .flags = 0x0002 | 0x0004}};
    std::vector<SRigBody> bodies;
    std::vector<SRigJoint> joints;
    const auto bodyOf = [](uint32_t chain, uint32_t link) {
        return chain * Length + link;
    };
    for (uint32_t chain = 0; chain < Chains; ++chain) {
        for (uint32_t link = 0; link < Length; ++link) {
            const uint32_t bone = uint32_t(bones.size());
            const Platform::Float3 at = head(chain, link);
            bones.push_back({.position = at,
                             .parent = link == 0 ? 0 : bone - 1,
                             .tail = {0, -Segment, 0},
                             .flags = 0x0002});
            bodies.push_back({.bone = bone,
                              .shape = 2,
                              .size = {0.15f, 0.5f, 0},
                              .position = {at.x, at.y - Segment / 2, at.z},
                              .mode = uint8_t(link == 0 ? 0 : 1),
                              .mass = 0.5f - 0.03f * float(link),
                              .group = 1,
                              .mask = 0xFFFD});
            if (link > 0)
                joints.push_back({.bodyA = bodyOf(chain, link - 1),
                                  .bodyB = bodyOf(chain, link),
                                  .position = at,
                                  .angularLower = {-0.5f, -0.5f, -0.5f},
                                  .angularUpper = {0.5f, 0.5f, 0.5f},
                                  .angularSpring = {10, 10, 10}});
        }
    }
    for (const uint32_t link : {3u, 6u, 9u}) {
        for (uint32_t chain = 0; chain < Chains; ++chain) {
            const uint32_t next = (chain + 1) % Chains;
            const Platform::Float3 a = head(chain, link), b = head(next, link);
            joints.push_back({.bodyA = bodyOf(chain, link),
                              .bodyB = bodyOf(next, link),
                              .position = {(a.x + b.x) / 2, a.y - Segment / 2, 0},
                              .linearLower = {-0.2f, -0.2f, -0.2f},
                              .linearUpper = {0.2f, 0.2f, 0.2f},
                              .angularLower = {-1, -1, -1},
                              .angularUpper = {1, 1, 1}});
        }
    }
    return BuildRigModel(model, bones, bodies, joints, pStatus);
}

} // namespace PhysicsUtil
