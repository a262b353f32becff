// A generated character of about 280 bones with the rig of a real one (a body, two arms with twist
// bones that inherit a share of the arm's turn, five fingers of three joints, two legs with leg and toe
// IK, knee helper chains and the shadow leg bones that inherit the legs' turns after IK, hair and skirt
// chains pulled by one-link IK chains at their tips) and a dance for it: keys every few frames on every
// bone, with a curve of its own on every channel. Its IK has the real models' shape: 17 chains (two
// legs of 20 loops, two knee helper chains of 40, thirteen one-link chains of 10), each toe IK bone
// pulling a toe tip listed after it at its level, and a bone whose parent comes after it in the file.
// For the tests and benchmarks that need a character-sized model.
#pragma once

#include "Doc/DocModel.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace DocData {

class CGeneratedCharacter {
public:
    static constexpr uint32_t MotionFrames = 600;

    // How large the rig and its dance are; the defaults are the character the tests know.
    struct SSize {
        uint32_t bones = 280;
        uint32_t frames = MotionFrames;
        // Bone i gets a key every shortestSpacing + i % 5 frames.
        uint32_t shortestSpacing = 5;
        // The strands of hair hanging from the head, and the links of each of two twin tails hanging
        // beside them (none without links).
        uint32_t hairStrands = 6;
        uint32_t twinTailLinks = 0;
    };

    static constexpr uint32_t None = 0xFFFFFFFF;
    // Where the parts that bodies hang on stand in the rig.
    struct SParts {
        uint32_t head = None, hips = None;
        uint32_t arms[2] = {None, None};      // the upper arms, left and right
        uint32_t twinTails[2] = {None, None}; // the first link of each
        uint32_t ribbon = None;               // its knot is its parent
    };

    // Builds the bones into the model's PMX file, sets the model up and gives it the dance; 0 with the
    // status when an array cannot grow. pParts, when given, learns where the rig's parts are.
    static BOOL Build(CDocModel& model, CStatus* pStatus) { return Build(model, pStatus, SSize()); }
    static BOOL Build(CDocModel& model, CStatus* pStatus, const SSize& size, SParts* pParts = nullptr) {
        CGeneratedCharacter character(size);
        character.BuildRig();
        if (pParts)
            *pParts = character.m_parts;
        CVecArray<MMDFileUtil::CFilePMX::CBone>& bones = model.GetModelFile().GetBones();
        if (!bones.Resize(uint32_t(character.m_bones.size()), pStatus))
            return PassThrough(pStatus);
        for (uint32_t i = 0; i < character.m_bones.size(); ++i)
            if (!character.Fill(*bones.GetAt(i), character.m_bones[i], pStatus))
                return PassThrough(pStatus);
        if (!model.InitElements(pStatus))
            return PassThrough(pStatus);
        model.AttachElements();
        if (!character.BuildDance(model.GetMotions(), pStatus))
            return PassThrough(pStatus);
        return SuccessReturn(pStatus);
    }

private:
    explicit CGeneratedCharacter(const SSize& size) : m_size(size) {}

    static constexpr uint16_t Movable = 0x0002 | 0x0008 | 0x0010;
    static constexpr uint16_t Translatable = 0x0004;
    static constexpr uint16_t IK = 0x0020;
    static constexpr uint16_t InheritRotation = 0x0100;

    struct SLink {
        uint32_t bone;
        bool knee;
    };
    struct SBone {
        float x, y, z;
        uint32_t parent;
        uint16_t flags = Movable;
        int32_t level = 0;
        uint32_t inheritParent = None;
        float inheritRatio = 1.0f;
        uint32_t ikTarget = None;
        int32_t loops = 0;
        std::vector<SLink> links;
    };

    uint32_t Add(SBone bone) {
        m_bones.push_back(std::move(bone));
        return uint32_t(m_bones.size() - 1);
    }
    const SBone& At(uint32_t i) const { return m_bones[i]; }
    uint32_t Below(uint32_t parent, float dx, float dy, float dz, uint16_t flags = Movable) {
        return Add({At(parent).x + dx,
                    At(parent).y + dy,
                    At(parent).z + dz,
                    parent,
                    flags,
                    0,
                    None,
                    1.0f,
                    None,
                    0,
                    {}});
    }
    uint32_t Chain(uint32_t parent, uint32_t length, float dx, float dy, float dz) {
        uint32_t last = parent;
        for (uint32_t k = 0; k < length; ++k)
            last = Below(last, dx, dy, dz);
        return last;
    }
    // An IK bone standing on its target (placed later when the target comes after it).
    uint32_t AddIK(uint32_t parent, uint32_t target, std::vector<SLink> links, int32_t loops, int32_t level) {
        SBone ik{0, 0, 0, parent, Movable | Translatable | IK, level, None, 1.0f, None, 0, {}};
        ik.ikTarget = target;
        ik.loops = loops;
        ik.links = std::move(links);
        const uint32_t added = Add(std::move(ik));
        if (target != None)
            PlaceOn(added, target);
        return added;
    }
    void PlaceOn(uint32_t bone, uint32_t target) {
        m_bones[bone].x = At(target).x;
        m_bones[bone].y = At(target).y;
        m_bones[bone].z = At(target).z;
    }

    uint32_t BuildArm(uint32_t chest, float side) {
        const uint32_t shoulder = Below(chest, side * 0.5f, 1.5f, 0);
        const uint32_t arm = Below(shoulder, side * 1.0f, 0, 0);
        for (const float ratio : {0.25f, 0.5f, 0.75f}) {
            SBone twist{At(arm).x + side * 1.5f * ratio,
                        At(arm).y,
                        At(arm).z,
                        arm,
                        Movable,
                        0,
                        None,
                        1.0f,
                        None,
                        0,
                        {}};
            twist.flags |= InheritRotation;
            twist.inheritParent = arm;
            twist.inheritRatio = ratio;
            Add(twist);
        }
        const uint32_t elbow = Below(arm, side * 2.0f, -0.2f, 0);
        const uint32_t wrist = Below(elbow, side * 2.0f, 0, 0);
        for (uint32_t finger = 0; finger < 5; ++finger)
            Chain(Below(wrist, side * 0.4f, 0, 0.1f * float(finger) - 0.2f), 3, side * 0.2f, 0, 0);
        return arm;
    }

    void BuildLeg(uint32_t root, uint32_t hips, float side) {
        const uint32_t thigh = Below(hips, side * 0.8f, -0.5f, 0);
        const uint32_t knee = Below(thigh, 0, -4.0f, 0.1f);
        const uint32_t ankle = Below(knee, 0, -4.0f, -0.1f);
        const uint32_t ikParent = Below(root, side * 0.8f, 0, 0, Movable | Translatable);
        const uint32_t legIK = AddIK(ikParent, ankle, {{knee, true}, {thigh, false}}, 20, 1);
        // The toe tip comes after its IK bone, at the same level.
        const uint32_t toeIK = AddIK(legIK, None, {{ankle, false}}, 10, 1);
        const uint32_t toeTip = Below(ankle, 0, -0.8f, -1.2f);
        m_bones[toeTip].level = 1;
        m_bones[toeIK].ikTarget = toeTip;
        PlaceOn(toeIK, toeTip);
        // A helper pair beside the knee, pulled towards it.
        const uint32_t helperTip = Chain(thigh, 3, side * 0.2f, -1.4f, 0.2f);
        AddIK(knee, helperTip, {{helperTip - 1, false}, {helperTip - 2, false}}, 40, 1);
        // The shadow legs follow the solved legs.
        uint32_t parent = hips;
        for (const uint32_t source : {thigh, knee, ankle}) {
            SBone shadow{At(source).x, At(source).y, At(source).z, parent, Movable, 0,
                         None,         1.0f,         None,         0,      {}};
            shadow.flags |= InheritRotation;
            shadow.level = 1;
            shadow.inheritParent = source;
            parent = Add(shadow);
        }
    }

    // A hanging chain whose last link is pulled by an IK bone at the tip; its first link.
    uint32_t BuildPulledChain(uint32_t parent, uint32_t length, float dx, float dz) {
        const uint32_t tip = Chain(parent, length, dx, -0.6f, dz);
        AddIK(parent, tip, {{tip - 1, false}}, 10, 0);
        return tip + 1 - length;
    }

    // A ribbon on the head whose knot bone, its parent, is listed after it, updated first for its
    // lower level.
    void BuildRibbon(uint32_t head) {
        const uint32_t ribbon = Below(head, 0.4f, 0.8f, 0.2f);
        m_bones[ribbon].level = 1;
        m_bones[ribbon].parent = Below(head, 0.3f, 0.7f, 0.2f);
        m_parts.ribbon = ribbon;
    }

    void BuildRig() {
        const uint32_t root = Add({0, 0, 0, None, Movable | Translatable, 0, None, 1.0f, None, 0, {}});
        const uint32_t center = Below(root, 0, 8, 0, Movable | Translatable);
        const uint32_t hips = Below(center, 0, 0.5f, 0);
        const uint32_t spine = Below(center, 0, 1.0f, 0);
        const uint32_t chest = Chain(spine, 2, 0, 1.5f, 0);
        const uint32_t head = Chain(chest, 2, 0, 1.5f, 0);
        m_parts.head = head;
        m_parts.hips = hips;
        for (const float side : {-1.0f, 1.0f}) {
            m_parts.arms[side < 0 ? 0 : 1] = BuildArm(chest, side);
            BuildLeg(root, hips, side);
            Below(head, side * 0.3f, 0.5f, -0.4f); // eye
        }
        BuildRibbon(head);
        const float middle = float(m_size.hairStrands - 1) / 2;
        for (uint32_t strand = 0; strand < m_size.hairStrands; ++strand)
            BuildPulledChain(head, 8, 0.1f * (float(strand) - middle), 0.15f);
        // Twin tails spread from the head past the shoulders to the floor.
        for (const float side : {-1.0f, 1.0f})
            if (m_size.twinTailLinks > 0)
                m_parts.twinTails[side < 0 ? 0 : 1] =
                    BuildPulledChain(head, m_size.twinTailLinks, side * 0.12f, 0.05f);
        for (uint32_t panel = 0; panel < 5; ++panel)
            BuildPulledChain(hips, 6, 0.2f * std::cos(float(panel)), 0.2f * std::sin(float(panel)));
        while (m_bones.size() < m_size.bones)
            Chain(chest, 1, 0.05f, 0.05f, 0.3f); // accessories
    }

    BOOL Fill(MMDFileUtil::CFilePMX::CBone& bone, const SBone& from, CStatus* pStatus) const {
        bone.GetPosition()[0] = from.x;
        bone.GetPosition()[1] = from.y;
        bone.GetPosition()[2] = from.z;
        bone.GetParent() = from.parent;
        bone.GetFlags() = from.flags;
        bone.GetTransformLevel() = from.level;
        bone.GetInheritParent() = from.inheritParent;
        bone.GetInheritRatio() = from.inheritRatio;
        bone.GetIKTarget() = from.ikTarget;
        bone.GetIKLoopCount() = from.loops;
        bone.GetIKLimitAngle() = 2.0f;
        if (!bone.GetIKLinks().Resize(uint32_t(from.links.size()), pStatus))
            return PassThrough(pStatus);
        for (uint32_t l = 0; l < from.links.size(); ++l) {
            MMDFileUtil::CFilePMX::CIKLink& link = *bone.GetIKLinks().GetAt(l);
            link.GetBone() = from.links[l].bone;
            link.GetHasLimit() = from.links[l].knee;
            if (from.links[l].knee) {
                link.GetLowerLimit()[0] = -3.1415f;
                link.GetUpperLimit()[0] = -0.0087f;
            }
        }
        return SuccessReturn(pStatus);
    }

    // Every bone gets a key every 5 to 9 frames (by default); rotations swing about an axis of the bone's
    // own, the translatable bones sway, and each row of the interpolation block holds a curve of its own.
    BOOL BuildDance(CDocMotions& motions, CStatus* pStatus) const {
        for (uint32_t i = 0; i < m_bones.size(); ++i) {
            CDocMotionsBone track;
            track.GetBoneIndex() = i;
            const uint32_t spacing = m_size.shortestSpacing + i % 5;
            for (uint32_t frame = 0; frame <= m_size.frames; frame += spacing) {
                CVMDMotionBone key;
                key.GetFrame() = frame;
                const float phase = 0.07f * float(frame) + 0.3f * float(i);
                const float angle = (At(i).flags & IK) ? 0.0f : 0.35f * std::sin(phase);
                const float axis[3] = {std::cos(0.7f * float(i)), 0.5f, std::sin(0.3f * float(i))};
                const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
                for (uint32_t c = 0; c < 3; ++c)
                    key.GetRotation()[c] = axis[c] / length * std::sin(angle / 2);
                key.GetRotation()[3] = std::cos(angle / 2);
                if (At(i).flags & Translatable) {
                    key.GetPosition()[0] = 0.8f * std::sin(phase);
                    key.GetPosition()[1] = 0.5f * std::cos(1.3f * phase);
                    key.GetPosition()[2] = 0.6f * std::sin(0.7f * phase);
                }
                for (uint32_t row = 0; row < 4; ++row) {
                    uint8_t* curve = key.GetInterpolation() + 16 * row;
                    curve[0] = uint8_t((17 * (i + row + frame)) % 128);
                    curve[4] = uint8_t((29 * (i + 2 * row + frame)) % 128);
                    curve[8] = uint8_t((41 * (i + 3 * row + frame)) % 128);
                    curve[12] = uint8_t((53 * (i + row + 2 * frame)) % 128);
                }
                if (!track.GetBoneKeys().Add(key, nullptr, pStatus))
                    return PassThrough(pStatus);
            }
            if (!motions.GetBoneTracks().Add(track, nullptr, pStatus))
                return PassThrough(pStatus);
        }
        motions.GetLastFrame() = m_size.frames;
        return SuccessReturn(pStatus);
    }

    SSize m_size;
    SParts m_parts;
    std::vector<SBone> m_bones;
};

} // namespace DocData
