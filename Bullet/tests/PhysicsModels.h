// Models for the physics tests and benchmarks, built in a few lines or loaded, and a motion that
// swings a model's root.
#pragma once

#include "Doc/DocModel.h"
#include "Doc/tests/GeneratedCharacter.h"
#include "Platform/TextCodec.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace PhysicsUtil {

// Larger than any real index, so the checks of the form index < count reject it. CDancerPhysics
// also uses it for a bone that has no body.
inline constexpr uint32_t NoBone = 0xFFFFFFFF;

// The defaults make a root bone at the origin whose tail is 1 above it. Tests fill the fields by
// position as well as by name, so the order of the fields must stay.
struct SRigBone {
    Platform::Float3 position = {};
    uint32_t parent = NoBone;
    Platform::Float3 tail = {0, 1, 0}; // tail offset
    uint16_t flags = 0x0002 | 0x0004;  // rotatable, translatable
};

// By default a ball of radius 0.5 on bone 0 that follows the bone and collides with every group.
struct SRigBody {
    uint32_t bone = 0;
    uint8_t shape = 0; // 0 sphere, 1 box, 2 capsule
    // A sphere uses only x, as its radius; a box takes all three as half extents; a capsule takes
    // x as its radius and y as its height.
    Platform::Float3 size = {0.5f, 0.5f, 0.5f};
    Platform::Float3 position = {};
    Platform::Float3 rotation = {};
    // With 0 the body follows its bone; with any other value physics moves it, and BuildRigModel
    // marks the bone as driven.
    uint8_t mode = 0;
    float mass = 1.0f;
    uint8_t group = 0;
    // A set bit lets the body collide with that group, although the field it fills is called
    // GetNoCollisionMask.
    uint16_t mask = 0xFFFF;
};

// Equal lower and upper limits lock an axis in Bullet, so a joint left at its defaults holds both
// bodies rigidly together.
struct SRigJoint {
    uint32_t bodyA = 0, bodyB = 1;
    Platform::Float3 position = {}, rotation = {};
    Platform::Float3 linearLower = {}, linearUpper = {}, angularLower = {}, angularUpper = {};
    Platform::Float3 linearSpring = {}, angularSpring = {};
};

// The file's records hold vectors as plain floats; the target must have room for three.
inline void SetFloats(float* target, const Platform::Float3& v) {
    target[0] = v.x;
    target[1] = v.y;
    target[2] = v.z;
}

// Fills the model file the way the PMX reader leaves it and links the model's elements.
inline BOOL BuildRigModel(DocData::CDocModel& model, const std::vector<SRigBone>& bones,
                          const std::vector<SRigBody>& bodies, const std::vector<SRigJoint>& joints,
                          CStatus* pStatus) {
    // The bones are stored before the bodies, because the loop over the bodies marks bones as
    // driven.
    MMDFileUtil::CFilePMX& file = model.GetModelFile();
    if (!file.GetBones().Resize(uint32_t(bones.size()), pStatus))
        return PassThrough(pStatus);
    for (uint32_t i = 0; i < bones.size(); ++i) {
        auto& bone = *file.GetBones().GetAt(i);
        SetFloats(bone.GetPosition(), bones[i].position);
        SetFloats(bone.GetTailOffset(), bones[i].tail);
        // One rig field serves as tail and as fixed axis; the axis matters only to a bone with the
        // fixed-axis flag 0x0400.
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
        // A body may name a bone outside the model, as NoBone does. Its record is kept as given,
        // but there is no bone to mark.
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
    // All records are in place before the elements are made and then linked. AttachElements must
    // not run if InitElements failed.
    if (!model.InitElements(pStatus))
        return PassThrough(pStatus);
    model.AttachElements();
    return SuccessReturn(pStatus);
}

inline BOOL LoadModelFile(DocData::CDocModel& model, const std::filesystem::path& path, CStatus* pStatus) {
    // The || stops at the first failure, so no elements are made from a file that did not load. A
    // loaded model ends with the same two steps as a built one.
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
    // With no driven bone the answer is bone 0. An empty model gives 0 too, so the caller must
    // know that the model has bones.
    if (bone == bones.GetCount())
        return 0;
    // Climbs until a parent is no valid index. The step count ends the climb if the parents form a
    // cycle. In the chain model the first driven bone is 2, and the climb goes through 1 to the
    // root 0.
    for (uint32_t steps = 0; steps < bones.GetCount() && bones.GetAt(bone)->GetParent() < bones.GetCount();
         ++steps)
        bone = bones.GetAt(bone)->GetParent();
    return bone;
}

// A motion that swings the bone from side to side, turning it and moving it 1 unit every half second.
inline BOOL AddSwing(DocData::CDocModel& model, uint32_t bone, uint32_t lastFrame, CStatus* pStatus) {
    DocData::CDocMotionsBone track;
    track.GetBoneIndex() = bone;
    // Keys stand at frames 0, 30, 60 and so on, up to lastFrame at most: a lastFrame of 100 puts
    // the last key at 90. The side changes with each key, starting at -1.
    for (uint32_t frame = 0; frame <= lastFrame; frame += 30) {
        const float side = (frame / 30) % 2 ? 1.0f : -1.0f;
        DocData::CVMDMotionBone key;
        key.GetFrame() = frame;
        key.GetPosition()[0] = side;
        // The key stores its rotation as plain floats, which are written here as one quaternion of
        // four. Pitch and roll change sign with the side; the yaw of 0.2 stays.
        Platform::StoreFloat4(reinterpret_cast<Platform::Float4*>(key.GetRotation()),
                              Platform::QuaternionRotationRollPitchYaw(0.3f * side, 0.2f, 0.6f * side));
        if (!track.GetBoneKeys().Add(key, nullptr, pStatus))
            return PassThrough(pStatus);
    }
    // The track joins the model only once all its keys are in, so a failure in the loop leaves the
    // model's motions as they were.
    if (!model.GetMotions().GetBoneTracks().Add(track, nullptr, pStatus))
        return PassThrough(pStatus);
    // Replaces the model's last frame even if other tracks run longer.
    model.GetMotions().GetLastFrame() = lastFrame;
    return SuccessReturn(pStatus);
}

// 100 simulated capsules in 10 hanging chains of 10 under one root bone, the top of each chain
// following its bone, linked by 90 joints along the chains and 30 across them: 101 bones, 100 bodies,
// 120 joints.
inline BOOL BuildChainModel(DocData::CDocModel& model, CStatus* pStatus) {
    constexpr uint32_t Chains = 10, Length = 10;
    constexpr float Spacing = 1.0f, Segment = 0.8f, Top = 10.0f;
    // Chains stand side by side from x = -4.5 to 4.5. Links go down by 0.8 each, so link 9 starts
    // at 10 - 7.2 = 2.8.
    const auto head = [&](uint32_t chain, uint32_t link) {
        return Platform::Float3{float(chain) * Spacing - 4.5f, Top - float(link) * Segment, 0};
    };
    std::vector<SRigBone> bones{{.position = {0, Top + 1, 0}, .tail = {0, -1, 0}, .flags = 0x0002 | 0x0004}};
    std::vector<SRigBody> bodies;
    std::vector<SRigJoint> joints;
    // Holds because exactly one body is added per link, chain by chain and from the top down. Body
    // n sits on bone n + 1, as bone 0 is the root.
    const auto bodyOf = [](uint32_t chain, uint32_t link) {
        return chain * Length + link;
    };
    for (uint32_t chain = 0; chain < Chains; ++chain) {
        for (uint32_t link = 0; link < Length; ++link) {
            // Taken before the push, so it is the index the new bone will get. The bone before it
            // is then its parent, except for a chain's top, which hangs from the root.
            const uint32_t bone = uint32_t(bones.size());
            const Platform::Float3 at = head(chain, link);
            bones.push_back({.position = at,
                             .parent = link == 0 ? 0 : bone - 1,
                             .tail = {0, -Segment, 0},
                             .flags = 0x0002});
            // The capsule's centre is half a segment below the bone's head. Masses fall from 0.5
            // at the top to 0.23 at link 9. The mask 0xFFFD clears bit 1, the chains' own group,
            // so they pass through each other.
            bodies.push_back({.bone = bone,
                              .shape = 2,
                              .size = {0.15f, 0.5f, 0},
                              .position = {at.x, at.y - Segment / 2, at.z},
                              .mode = uint8_t(link == 0 ? 0 : 1),
                              .mass = 0.5f - 0.03f * float(link),
                              .group = 1,
                              .mask = 0xFFFD});
            // Starts at link 1 because the top has no body above it. The joint sits at this bone's
            // head, where the segment above ends. Its linear limits stay 0, so the links cannot
            // drift apart; nine joints in each of ten chains make the 90.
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
            // The remainder closes the row into a ring: chain 9 is joined to chain 0, which gives
            // ten joints at each of the three heights.
            const uint32_t next = (chain + 1) % Chains;
            // The joint lies midway between the two bodies, at the height of their centres. For
            // chains 9 and 0 that is x = 0.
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

// The generated dancing character dressed in physics the way real characters are: capsules that
// follow the body, six hanging hair strands, a skirt of five panels and two sleeves on each arm, each
// chain's top following its bone and the links below it simulated, joined along the chains and across
// neighbouring hair strands, skirt panels and sleeves. About 300 bones, 102 bodies and 125 joints; the
// dance moves every bone.
class CDancerPhysics {
public:
    static BOOL Build(DocData::CDocModel& model, CStatus* pStatus) {
        if (!DocData::CGeneratedCharacter::Build(model, pStatus))
            return PassThrough(pStatus);
        CDancerPhysics dancer(model.GetModelFile());
        // The sleeve bones must be there before Dress, which counts the bones, finds the sleeves
        // at the end of the list and gives them bodies.
        if (!dancer.AddSleeveBones(pStatus))
            return PassThrough(pStatus);
        dancer.Dress();
        if (!dancer.Store(pStatus) || !model.InitElements(pStatus))
            return PassThrough(pStatus);
        model.AttachElements();
        return SuccessReturn(pStatus);
    }

private:
    using CFilePMX = MMDFileUtil::CFilePMX;
    // IsChainLink compares flags for equality, so a bone with one flag more or less than these is
    // not taken for a link.
    static constexpr uint16_t Movable = 0x0002 | 0x0008 | 0x0010;
    static constexpr uint32_t SleeveLinks = 4;
    // IsChainLink recognises links by this drop, so the bones added here have to keep to it
    // exactly.
    static constexpr float LinkDrop = 0.6f;
    // The values serve as collision group bits and as indices into the four rows in Dress, so a
    // new group needs a larger array there.
    enum : uint8_t { BodyGroup = 0, HairGroup = 1, SkirtGroup = 2, SleeveGroup = 3 };

    explicit CDancerPhysics(CFilePMX& file) : m_file(file) {}

    // Points into the bone's record, so it must not be kept across a Resize of the bones.
    const float* Head(uint32_t bone) const { return m_file.GetBones().GetAt(bone)->GetPosition(); }
    uint32_t Parent(uint32_t bone) const { return m_file.GetBones().GetAt(bone)->GetParent(); }
    uint32_t BoneCount() const { return m_file.GetBones().GetCount(); }
    // Scans all bones on every call, so calling it for each bone is quadratic; this suits a few
    // hundred bones.
    uint32_t ChildCount(uint32_t bone) const {
        uint32_t children = 0;
        for (uint32_t i = 0; i < BoneCount(); ++i)
            children += Parent(i) == bone;
        return children;
    }
    // A link of a hanging chain: a plain movable bone one drop below its parent.
    bool IsChainLink(uint32_t bone) const {
        // Lets callers pass Parent(bone) unchecked, even when it is the root's missing parent.
        if (bone >= BoneCount())
            return false;
        const uint32_t parent = Parent(bone);
        // A link at 9.4 under a parent at 10 gives -0.6 + 0.6 = 0. Only the height is compared, so
        // a sleeve's first link, which is also set off sideways, still counts.
        return parent < BoneCount() && m_file.GetBones().GetAt(bone)->GetFlags() == Movable &&
               std::abs(Head(bone)[1] - Head(parent)[1] + LinkDrop) < 1e-4f;
    }

    // Two sleeve chains hang from each elbow, the parent of a wrist (the bone with five fingers).
    BOOL AddSleeveBones(CStatus* pStatus) {
        // The elbows are collected before any bone is added, so the search sees only the
        // character's own bones.
        std::vector<uint32_t> elbows;
        for (uint32_t i = 0; i < BoneCount(); ++i)
            if (ChildCount(i) == 5 && Parent(i) < BoneCount())
                elbows.push_back(Parent(i));
        auto& bones = m_file.GetBones();
        const uint32_t first = bones.GetCount();
        // Two elbows with two chains of four links add 16 bones. Dress relies on that number to
        // find the first sleeve bone.
        if (!bones.Resize(first + uint32_t(elbows.size()) * 2 * SleeveLinks, pStatus))
            return PassThrough(pStatus);
        uint32_t next = first;
        for (const uint32_t elbow : elbows) {
            for (const float side : {-0.15f, 0.15f}) {
                uint32_t parent = elbow;
                // After each link, parent becomes the bone just written and next moves on, so
                // every parent has a lower index than its child.
                for (uint32_t link = 0; link < SleeveLinks; ++link, parent = next++) {
                    CFilePMX::CBone& bone = *bones.GetAt(next);
                    // Only the first link is set off from the elbow, by 0.3 in X and 0.15 to
                    // either side in Z; the others hang straight below it.
                    bone.GetPosition()[0] = Head(parent)[0] + (link == 0 ? 0.3f : 0.0f);
                    bone.GetPosition()[1] = Head(parent)[1] - LinkDrop;
                    bone.GetPosition()[2] = Head(parent)[2] + (link == 0 ? side : 0.0f);
                    bone.GetParent() = parent;
                    bone.GetFlags() = Movable;
                }
            }
        }
        return SuccessReturn(pStatus);
    }

    // The first link of the chain the link hangs in.
    uint32_t TopOf(uint32_t link) const {
        // A link whose parent is no chain link is its own top. The loop has no bound of its own
        // and needs parents without a cycle.
        while (IsChainLink(Parent(link)))
            link = Parent(link);
        return link;
    }
    uint8_t ChainGroup(uint32_t link) const {
        // Sleeves are told by index, as their bones were added last. The other chains are told by
        // the height of their top: above 12 is hair, the rest is skirt.
        const uint32_t top = TopOf(link);
        if (top >= m_firstSleeveBone)
            return SleeveGroup;
        return Head(top)[1] > 12.0f ? HairGroup : SkirtGroup;
    }

    void AddBody(uint32_t bone, uint8_t mode, uint8_t group) {
        CFilePMX::CRigidBody body;
        body.GetBone() = bone;
        body.GetShape() = 2; // capsule
        // A bone without a parent stands in for it, which puts the body at the bone's own head.
        const uint32_t parent = Parent(bone) < BoneCount() ? Parent(bone) : bone;
        const float size[3] = {group == BodyGroup ? 0.5f : 0.2f, 0.4f, 0};
        std::copy_n(size, 3, body.GetSize());
        // The centre is midway between the bone and its parent: heads at 10 and 9.4 give 9.7. A
        // link's capsule thus covers the stretch above its bone.
        for (int axis = 0; axis < 3; ++axis)
            body.GetPosition()[axis] = (Head(bone)[axis] + Head(parent)[axis]) / 2;
        body.GetMass() = 0.5f;
        body.GetLinearDamping() = 0.5f;
        body.GetAngularDamping() = 0.5f;
        body.GetFriction() = 0.5f;
        body.GetPhysicsMode() = mode;
        // For the skirt, group 2, the mask below comes out as 0xFFFB.
        body.GetGroup() = group;
        // The body collides with everything; each chain kind passes through its own kind.
        body.GetNoCollisionMask() = group == BodyGroup ? 0xFFFF : uint16_t(0xFFFF & ~(1u << group));
        m_bodies.push_back(body);
        // Must follow the push: the index of the body just added is the size less one.
        m_bodyOfBone[bone] = uint32_t(m_bodies.size() - 1);
        if (mode != 0)
            m_file.GetBones().GetAt(bone)->GetPhysicsDriven() = 1;
    }

    // The angular limits are the same both ways on all three axes. A spring of 0 leaves the joint
    // with limits only.
    void Join(uint32_t bodyA, uint32_t bodyB, const float* at, float swing, float spring) {
        CFilePMX::CJoint joint;
        joint.GetBodyA() = bodyA;
        joint.GetBodyB() = bodyB;
        std::copy_n(at, 3, joint.GetPosition());
        for (int axis = 0; axis < 3; ++axis) {
            joint.GetAngularLowerLimit()[axis] = -swing;
            joint.GetAngularUpperLimit()[axis] = swing;
            joint.GetAngularSpring()[axis] = spring;
        }
        m_joints.push_back(joint);
    }

    // Bodies on the body's bones and on every chain link; joints down each chain and across to the
    // same link of the next chain hanging from the same bone: at every link of the skirt and the
    // sleeves, at every second one of the hair.
    void Dress() {
        m_bodyOfBone.assign(BoneCount(), NoBone);
        // Counts back the 16 sleeve bones of two arms. A character with another number of elbows
        // would have its chains sorted into the wrong group.
        m_firstSleeveBone = BoneCount() - 4 * SleeveLinks;
        std::vector<std::vector<uint32_t>> rows[4]; // [group][link] the bodies of each kind's chains
        // Goes up by index and relies on parents coming before their children. A link met before
        // its parent would find no body above it and get no joint.
        for (uint32_t bone = 0; bone < BoneCount(); ++bone) {
            if (!IsChainLink(bone)) {
                // Of the bones outside the chains, only some get a capsule: those with index 3,
                // 28, 53 and so on.
                if (bone % 25 == 3)
                    AddBody(bone, 0, BodyGroup);
                continue;
            }
            const uint32_t above = m_bodyOfBone[Parent(bone)];
            const uint8_t group = ChainGroup(bone);
            const bool top = !IsChainLink(Parent(bone));
            // The top follows its bone and carries the chain; the links below it are simulated.
            AddBody(bone, top ? 0 : 1, group);
            // Counts the links above this one, so a top is 0 and the bone below it 1. This is the
            // row in which its body is stored.
            uint32_t link = 0;
            for (uint32_t up = bone; IsChainLink(Parent(up)); up = Parent(up))
                ++link;
            if (rows[group].size() <= link)
                rows[group].resize(link + 1);
            rows[group][link].push_back(m_bodyOfBone[bone]);
            // A top is not joined even if its parent has a body, since it already follows its
            // bone.
            if (!top && above != NoBone)
                Join(above, m_bodyOfBone[bone], Head(bone), 0.4f, 5.0f);
        }
        for (const uint8_t group : {HairGroup, SkirtGroup, SleeveGroup}) {
            // Starts below the tops, which follow their bones and need no ties. Hair takes links
            // 1, 3, 5 and so on; skirt and sleeves take every link from 1.
            for (uint32_t link = 1; link < rows[group].size(); link += group == HairGroup ? 2 : 1) {
                const std::vector<uint32_t>& row = rows[group][link];
                // Written as k + 1 < size because size() - 1 would wrap around on an empty row.
                // The last chain is not tied back to the first.
                for (uint32_t k = 0; k + 1 < row.size(); ++k) {
                    const uint32_t boneA = m_bodies[row[k]].GetBone(), boneB = m_bodies[row[k + 1]].GetBone();
                    // Neighbours in a row may hang from different bones, such as the sleeves of
                    // the two arms. These must not be tied together.
                    if (Parent(TopOf(boneA)) != Parent(TopOf(boneB)))
                        continue;
                    const float* a = m_bodies[row[k]].GetPosition();
                    const float* b = m_bodies[row[k + 1]].GetPosition();
                    const float at[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
                    Join(row[k], row[k + 1], at, 1.0f, 0.0f);
                }
            }
        }
    }

    // Both arrays get their final size before the copies, which write without checking for room.
    BOOL Store(CStatus* pStatus) {
        if (!m_file.GetRigidBodies().Resize(uint32_t(m_bodies.size()), pStatus) ||
            !m_file.GetJoints().Resize(uint32_t(m_joints.size()), pStatus))
            return PassThrough(pStatus);
        std::copy(m_bodies.begin(), m_bodies.end(), m_file.GetRigidBodies().GetBegin());
        std::copy(m_joints.begin(), m_joints.end(), m_file.GetJoints().GetBegin());
        return SuccessReturn(pStatus);
    }

    // Refers to the caller's model file, which has to outlive this object; Build keeps it only for
    // the length of the call.
    CFilePMX& m_file;
    uint32_t m_firstSleeveBone = 0;
    std::vector<CFilePMX::CRigidBody> m_bodies;
    std::vector<CFilePMX::CJoint> m_joints;
    // The index of each bone's body in m_bodies, or NoBone. Dress sizes it to the final bone count
    // before AddBody writes to it.
    std::vector<uint32_t> m_bodyOfBone;
};

} // namespace PhysicsUtil
