// A character the size of a real one for the drawing benchmarks: the generated 280-bone rig and its
// dance, dressed in a skin of 26,000 vertices in 30 materials (a tube round every bone, skinned
// between the bone and its parent, and a face on the head), with 24 face morphs whose weights change
// every frame, and physics: kinematic bodies on the body and dynamic ones on the hair and skirt
// chains, linked by joints down each chain (and, if asked, across neighbouring ones, or, as real
// characters have them, to bodies on the head, the hips and the arms). Another size gives the
// real-size character of the scene benchmarks (tools/real-character).
#pragma once

#include "Doc/DocMotionExport.h"
#include "Doc/tests/GeneratedCharacter.h"
#include "Platform/TextCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace DocData {

class CDrawnCharacter {
public:
    static constexpr uint32_t VertexCount = 26000;
    static constexpr uint32_t MaterialCount = 30;
    static constexpr uint32_t FaceMorfCount = 24;

    // The rig and dance, how many face morphs there are, how many of them the dance keys and how many
    // frames apart, and whether neighbouring chains are joined; the defaults are the drawing
    // benchmarks' character.
    struct SSize {
        CGeneratedCharacter::SSize rig;
        uint32_t faceMorfs = FaceMorfCount;
        uint32_t keyedMorfs = FaceMorfCount;
        uint32_t morfKeySpacing = 3;
        bool crossJoints = false;
        // Every link simulated, each chain jointed to a body on the bone it hangs from (the head's for
        // the hair, the hips' for the skirt) and the twin tails tied to the arms' bodies on the way down.
        bool chainsOnBodies = false;
    };

    static BOOL Build(CDocModel& model, CStatus* pStatus) { return Build(model, pStatus, SSize()); }
    // pParts, when given, learns where the rig's parts are.
    static BOOL Build(CDocModel& model, CStatus* pStatus, const SSize& size,
                      CGeneratedCharacter::SParts* pParts = nullptr) {
        CGeneratedCharacter::SParts parts;
        if (!CGeneratedCharacter::Build(model, pStatus, size.rig, &parts))
            return PassThrough(pStatus);
        CDrawnCharacter character(model.GetModelFile(), size, parts);
        if (!character.BuildSkin(pStatus) || !character.BuildMaterials(pStatus) ||
            !character.BuildFaceMorfs(model.GetMotions(), pStatus) || !character.BuildPhysics(pStatus) ||
            !model.InitElements(pStatus))
            return PassThrough(pStatus);
        model.AttachElements();
        if (pParts)
            *pParts = parts;
        return SuccessReturn(pStatus);
    }

    // Names for the bones and morphs and their tracks ("bone0", "morph0", ...), by which a stored
    // dance finds them again.
    static void NameElements(CDocModel& model) {
        MMDFileUtil::CFilePMX& file = model.GetModelFile();
        for (uint32_t i = 0; i < file.GetBones().GetCount(); ++i)
            file.GetBones().GetAt(i)->GetName().SetText(Platform::Utf8ToUtf16("bone" + std::to_string(i)));
        for (uint32_t i = 0; i < file.GetMorfs().GetCount(); ++i)
            file.GetMorfs().GetAt(i)->GetName().SetText(Platform::Utf8ToUtf16("morph" + std::to_string(i)));
        CDocMotions& motions = model.GetMotions();
        for (uint32_t t = 0; t < motions.GetBoneTracks().GetCount(); ++t) {
            CDocMotionsBone& track = *motions.GetBoneTracks().GetAt(t);
            const std::string name = "bone" + std::to_string(track.GetBoneIndex());
            std::memcpy(track.GetName(), name.c_str(), name.size() + 1);
            track.GetBoneName() = CString(Platform::Utf8ToUtf16(name));
        }
        for (uint32_t t = 0; t < motions.GetMorfTracks().GetCount(); ++t) {
            CDocMotionsMorf& track = *motions.GetMorfTracks().GetAt(t);
            const std::string name = "morph" + std::to_string(track.GetMorfIndex());
            std::memcpy(track.GetName(), name.c_str(), name.size() + 1);
            track.GetMorfName() = CString(Platform::Utf8ToUtf16(name));
        }
    }

    // The model file, and its dance as a motion file.
    static BOOL SaveFiles(CDocModel& model, const CString& modelPath, const CString& motionPath,
                          CStatus* pStatus) {
        if (!model.GetModelFile().SaveFile(modelPath, pStatus))
            return PassThrough(pStatus);
        const CDocMotionsSaveSource dance(model.GetMotions());
        MMDFileUtil::CFileVMD& motion = model.GetMotionFile();
        motion.Reset(CString(model.GetModelFile().GetModelName().GetText()));
        motion.SetSaveSource(&dance);
        const BOOL saved = motion.SaveFile(motionPath, pStatus);
        motion.SetSaveSource(nullptr);
        return saved ? SuccessReturn(pStatus) : PassThrough(pStatus);
    }

private:
    using CFilePMX = MMDFileUtil::CFilePMX;
    using STVertex = MMDFileUtil::STVertex;
    static constexpr uint32_t None = 0xFFFFFFFF;
    static constexpr uint32_t Ring = 10, Rows = 9;             // a bone's tube: 90 vertices
    static constexpr uint32_t FaceColumns = 40, FaceRows = 20; // 800 vertices
    static constexpr uint32_t FaceMorfVertices = 300;

    struct SPoint {
        float x, y, z;
    };

    CDrawnCharacter(CFilePMX& file, const SSize& size, const CGeneratedCharacter::SParts& parts)
        : m_file(file), m_size(size), m_parts(parts) {
        for (uint8_t global : {CFilePMX::GlobalVertexIndexSize, CFilePMX::GlobalTextureIndexSize,
                               CFilePMX::GlobalMaterialIndexSize, CFilePMX::GlobalBoneIndexSize,
                               CFilePMX::GlobalMorfIndexSize, CFilePMX::GlobalRigidBodyIndexSize})
            m_file.GetGlobals()[global] = 4;
    }

    SPoint BonePosition(uint32_t bone) const {
        const float* p = m_file.GetBones().GetAt(bone)->GetPosition();
        return {p[0], p[1], p[2]};
    }
    uint32_t Parent(uint32_t bone) const {
        const uint32_t parent = m_file.GetBones().GetAt(bone)->GetParent();
        return parent < m_file.GetBones().GetCount() ? parent : bone;
    }

    static SPoint Normalized(SPoint v) {
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return length > 1e-6f ? SPoint{v.x / length, v.y / length, v.z / length} : SPoint{0, 1, 0};
    }
    static SPoint Cross(SPoint a, SPoint b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }

    static STVertex Vertex(SPoint at, SPoint normal, float u, float v, uint32_t first, uint32_t second,
                           float firstWeight) {
        STVertex vertex{};
        std::memcpy(vertex.position, &at, sizeof(at));
        std::memcpy(vertex.normal, &normal, sizeof(normal));
        vertex.uv[0] = u;
        vertex.uv[1] = v;
        vertex.deformType = 1; // BDEF2
        vertex.boneIndices[0] = first;
        vertex.boneIndices[1] = second;
        vertex.weights[0] = firstWeight;
        vertex.edgeScale = 1;
        return vertex;
    }

    // A tube from the parent's head to the bone's, the rows weighted from the parent to the bone.
    void AddTube(uint32_t bone) {
        const uint32_t parent = Parent(bone);
        const SPoint from = BonePosition(parent), to = BonePosition(bone);
        SPoint axis = Normalized({to.x - from.x, to.y - from.y, to.z - from.z});
        const SPoint side =
            Normalized(Cross(axis, std::abs(axis.y) < 0.9f ? SPoint{0, 1, 0} : SPoint{1, 0, 0}));
        const SPoint up = Cross(axis, side);
        const uint32_t first = uint32_t(m_vertices.size());
        for (uint32_t row = 0; row < Rows; ++row) {
            const float t = float(row) / float(Rows - 1);
            const SPoint centre = {from.x + (to.x - from.x) * t,
                                   from.y + (to.y - from.y) * t + (parent == bone) * t,
                                   from.z + (to.z - from.z) * t};
            for (uint32_t k = 0; k < Ring; ++k) {
                const float angle = 6.2831853f * float(k) / float(Ring);
                const SPoint normal = {side.x * std::cos(angle) + up.x * std::sin(angle),
                                       side.y * std::cos(angle) + up.y * std::sin(angle),
                                       side.z * std::cos(angle) + up.z * std::sin(angle)};
                const float radius = 0.25f;
                m_vertices.push_back(Vertex({centre.x + radius * normal.x, centre.y + radius * normal.y,
                                             centre.z + radius * normal.z},
                                            normal, float(k) / float(Ring), t, parent, bone, 1.0f - t));
            }
        }
        for (uint32_t row = 0; row + 1 < Rows; ++row)
            for (uint32_t k = 0; k < Ring; ++k) {
                const uint32_t a = first + row * Ring + k, b = first + row * Ring + (k + 1) % Ring;
                for (uint32_t index : {a, a + Ring, b, b, a + Ring, b + Ring})
                    m_faces.push_back(index);
            }
    }

    // A grid in front of the head bone, skinned to it alone.
    void AddFace(uint32_t head) {
        const SPoint centre = BonePosition(head);
        m_faceFirst = uint32_t(m_vertices.size());
        for (uint32_t row = 0; row < FaceRows; ++row)
            for (uint32_t column = 0; column < FaceColumns; ++column) {
                const float u = float(column) / float(FaceColumns - 1), v = float(row) / float(FaceRows - 1);
                m_vertices.push_back(
                    Vertex({centre.x + (u - 0.5f) * 1.2f, centre.y + (0.5f - v) * 1.0f, centre.z - 0.6f},
                           {0, 0, -1}, u, v, head, head, 1.0f));
            }
        for (uint32_t row = 0; row + 1 < FaceRows; ++row)
            for (uint32_t column = 0; column + 1 < FaceColumns; ++column) {
                const uint32_t a = m_faceFirst + row * FaceColumns + column;
                for (uint32_t index :
                     {a, a + 1, a + FaceColumns, a + 1, a + FaceColumns + 1, a + FaceColumns})
                    m_faces.push_back(index);
            }
    }

    BOOL BuildSkin(CStatus* pStatus) {
        const uint32_t bones = m_file.GetBones().GetCount();
        for (uint32_t bone = 0; bone < bones; ++bone)
            AddTube(bone);
        AddFace(HeadBone());
        const uint32_t count = uint32_t(m_vertices.size());
        if (!m_file.SetVertices(m_vertices.data(), count, pStatus) ||
            !m_file.GetFaces().Allocate(uint32_t(m_faces.size() * sizeof(uint32_t)), pStatus))
            return PassThrough(pStatus);
        std::memcpy(m_file.GetFaces().Lock(), m_faces.data(), m_faces.size() * sizeof(uint32_t));
        m_file.GetFaces().Unlock();
        return SuccessReturn(pStatus);
    }

    // The highest bone of the body's spine: the rig's head.
    uint32_t HeadBone() const {
        uint32_t head = 0;
        for (uint32_t bone = 0; bone < m_file.GetBones().GetCount(); ++bone)
            if (std::abs(BonePosition(bone).x) < 1e-6f && BonePosition(bone).y > BonePosition(head).y)
                head = bone;
        return head;
    }

    // The faces split among the materials in order, each its own colour; a few are translucent.
    BOOL BuildMaterials(CStatus* pStatus) {
        if (!m_file.GetMaterials().Resize(MaterialCount, pStatus))
            return PassThrough(pStatus);
        const uint32_t triangles = uint32_t(m_faces.size() / 3);
        uint32_t given = 0;
        for (uint32_t m = 0; m < MaterialCount; ++m) {
            CFilePMX::CMaterial& material = *m_file.GetMaterials().GetAt(m);
            const uint32_t share = m + 1 == MaterialCount ? triangles - given : triangles / MaterialCount;
            material.GetIndexCount() = share * 3;
            given += share;
            const float shade = float(m) / float(MaterialCount);
            const float diffuse[4] = {0.4f + 0.6f * shade, 0.9f - 0.5f * shade, 0.6f,
                                      m % 10 == 9 ? 0.7f : 1.0f};
            std::copy_n(diffuse, 4, material.GetDiffuse());
            std::fill_n(material.GetAmbient(), 3, 0.3f);
            std::fill_n(material.GetSpecular(), 3, 0.2f);
            material.GetSpecularPower() = 10.0f;
            material.GetDrawFlags() = m % 3 == 0 ? 0x01 : 0x00; // some double-sided
            material.GetTexture() = material.GetSphereTexture() = material.GetToon() = None;
        }
        return SuccessReturn(pStatus);
    }

    // Each morph moves a band of the face; the track of a keyed one sets a new weight every few frames
    // (every third by default), so the weight between keys changes every frame.
    BOOL BuildFaceMorfs(CDocMotions& motions, CStatus* pStatus) {
        if (!m_file.GetMorfs().Resize(m_size.faceMorfs, pStatus))
            return PassThrough(pStatus);
        const uint32_t faceVertices = FaceColumns * FaceRows;
        for (uint32_t i = 0; i < m_size.faceMorfs; ++i) {
            CFilePMX::CMorf& morf = *m_file.GetMorfs().GetAt(i);
            morf.GetKind() = CFilePMX::MorfVertex;
            morf.GetPanel() = 1 + i % 4;
            if (!morf.GetVertexOffsets().Resize(FaceMorfVertices, pStatus))
                return PassThrough(pStatus);
            for (uint32_t k = 0; k < FaceMorfVertices; ++k) {
                CFilePMX::CMorfVertex& offset = *morf.GetVertexOffsets().GetAt(k);
                offset.GetVertex() = m_faceFirst + (i * 97 + k * 7) % faceVertices;
                offset.GetOffset()[0] = 0.02f * std::sin(float(i + k));
                offset.GetOffset()[1] = 0.03f * std::cos(float(i * k));
                offset.GetOffset()[2] = -0.05f;
            }
            if (i >= m_size.keyedMorfs)
                continue;
            CDocMotionsMorf track;
            track.GetMorfIndex() = i;
            for (uint32_t frame = 0; frame <= m_size.rig.frames; frame += m_size.morfKeySpacing) {
                CVMDMotionMorf key;
                key.GetFrame() = frame;
                key.GetWeight() = 0.5f + 0.5f * std::sin(0.11f * float(frame) + float(i));
                if (!track.GetKeys().Add(key, nullptr, pStatus))
                    return PassThrough(pStatus);
            }
            if (!motions.GetMorfTracks().Add(track, nullptr, pStatus))
                return PassThrough(pStatus);
        }
        return SuccessReturn(pStatus);
    }

    // A chain link of the hair or skirt: a plain movable bone hanging 0.6 below its parent.
    bool IsChainLink(uint32_t bone) const {
        const CFilePMX::CBone& record = *m_file.GetBones().GetAt(bone);
        const uint32_t parent = Parent(bone);
        return parent != bone && record.GetFlags() == (0x0002 | 0x0008 | 0x0010) &&
               std::abs(BonePosition(bone).y - BonePosition(parent).y + 0.6f) < 1e-4f;
    }

    uint32_t AddBody(uint32_t bone, uint8_t mode) {
        CFilePMX::CRigidBody body;
        body.GetBone() = bone;
        body.GetShape() = 2; // capsule
        const float size[3] = {0.2f, 0.4f, 0};
        std::copy_n(size, 3, body.GetSize());
        const SPoint at = BonePosition(bone), parent = BonePosition(Parent(bone));
        const float position[3] = {(at.x + parent.x) / 2, (at.y + parent.y) / 2, (at.z + parent.z) / 2};
        std::copy_n(position, 3, body.GetPosition());
        body.GetMass() = 0.5f;
        body.GetLinearDamping() = 0.5f;
        body.GetAngularDamping() = 0.5f;
        body.GetFriction() = 0.5f;
        body.GetPhysicsMode() = mode;
        body.GetGroup() = mode == 0 ? 0 : 1;
        body.GetNoCollisionMask() = mode == 0 ? 0xFFFF : 0xFFFD;
        m_bodies.push_back(body);
        m_bodyOfBone[bone] = uint32_t(m_bodies.size() - 1);
        if (mode != 0)
            m_file.GetBones().GetAt(bone)->GetPhysicsDriven() = 1;
        return m_bodyOfBone[bone];
    }

    static CFilePMX::CJoint Joint(uint32_t bodyA, uint32_t bodyB, SPoint at) {
        CFilePMX::CJoint joint;
        joint.GetBodyA() = bodyA;
        joint.GetBodyB() = bodyB;
        const float position[3] = {at.x, at.y, at.z};
        std::copy_n(position, 3, joint.GetPosition());
        for (int axis = 0; axis < 3; ++axis) {
            joint.GetAngularLowerLimit()[axis] = -0.4f;
            joint.GetAngularUpperLimit()[axis] = 0.4f;
            joint.GetAngularSpring()[axis] = 5.0f;
        }
        return joint;
    }

    // With cross joints, each link of a chain is joined to the link as deep in the next chain that
    // hangs from the same bone, as a real character's skirt and hair are.
    void AddCrossJoints(const std::vector<std::vector<uint32_t>>& chains,
                        std::vector<CFilePMX::CJoint>& joints) {
        for (size_t c = 1; c < chains.size(); ++c) {
            const std::vector<uint32_t>&left = chains[c - 1], &right = chains[c];
            if (Parent(left[0]) != Parent(right[0]))
                continue;
            for (size_t depth = 0; depth < std::min(left.size(), right.size()); ++depth)
                joints.push_back(
                    Joint(m_bodyOfBone[left[depth]], m_bodyOfBone[right[depth]], BonePosition(right[depth])));
        }
    }

    bool IsArm(uint32_t bone) const { return bone == m_parts.arms[0] || bone == m_parts.arms[1]; }

    // Each twin tail's link level with its side's arm, tied to the arm's body.
    void AddTwinTailTies(std::vector<CFilePMX::CJoint>& joints) {
        for (uint32_t side = 0; side < 2; ++side) {
            uint32_t link = m_parts.twinTails[side];
            const uint32_t arm = m_parts.arms[side];
            if (link == None || arm == None || m_bodyOfBone[arm] == None)
                continue;
            while (link + 1 < m_file.GetBones().GetCount() && IsChainLink(link + 1) &&
                   BonePosition(link).y > BonePosition(arm).y)
                ++link;
            joints.push_back(Joint(m_bodyOfBone[arm], m_bodyOfBone[link], BonePosition(link)));
        }
    }

    BOOL BuildPhysics(CStatus* pStatus) {
        const uint32_t bones = m_file.GetBones().GetCount();
        m_bodyOfBone.assign(bones, None);
        std::vector<CFilePMX::CJoint> joints;
        // The links of each chain, from the top.
        std::vector<std::vector<uint32_t>> chains;
        for (uint32_t bone = 0; bone < bones; ++bone) {
            if (IsChainLink(bone)) {
                if (!IsChainLink(Parent(bone)))
                    chains.emplace_back();
                chains.back().push_back(bone);
                uint32_t above = m_bodyOfBone[Parent(bone)];
                if (above == None && m_size.chainsOnBodies)
                    above = AddBody(Parent(bone), 0);
                AddBody(bone, above == None ? 0 : 1);
                if (above != None)
                    joints.push_back(Joint(above, m_bodyOfBone[bone], BonePosition(Parent(bone))));
            } else if (bone % 6 == 0 || (m_size.chainsOnBodies && IsArm(bone))) {
                AddBody(bone, 0); // the body, following its bones
            }
        }
        if (m_size.crossJoints)
            AddCrossJoints(chains, joints);
        if (m_size.chainsOnBodies)
            AddTwinTailTies(joints);
        if (!m_file.GetRigidBodies().Resize(uint32_t(m_bodies.size()), pStatus) ||
            !m_file.GetJoints().Resize(uint32_t(joints.size()), pStatus))
            return PassThrough(pStatus);
        for (uint32_t k = 0; k < m_bodies.size(); ++k)
            *m_file.GetRigidBodies().GetAt(k) = m_bodies[k];
        for (uint32_t k = 0; k < joints.size(); ++k)
            *m_file.GetJoints().GetAt(k) = joints[k];
        return SuccessReturn(pStatus);
    }

    CFilePMX& m_file;
    SSize m_size;
    CGeneratedCharacter::SParts m_parts;
    std::vector<STVertex> m_vertices;
    std::vector<uint32_t> m_faces;
    uint32_t m_faceFirst = 0;
    std::vector<CFilePMX::CRigidBody> m_bodies;
    std::vector<uint32_t> m_bodyOfBone;
};

} // namespace DocData
