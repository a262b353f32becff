// Writes the demo scene the program opens when it is started without a file: a small figure of
// boxes (centre, spine, head, arms with fingers, legs with two-bone leg IK, a ponytail that hangs on
// rigid bodies and joints, a smile morph on the face, a generated cloth texture) with display groups
// that put every bone and the morph on the timeline, a looping walk-in-place motion of four seconds
// driven through the leg IK that swings the ponytail, whose every track names a bone or morph of the
// figure, and a scene document naming both, posed as the motion has it at its first frame. With --large it
// writes the benchmarks' character instead: the same figure with a skirt of 26 strands of 9 bones (280 bones)
// and each box drawn as 12 nested shells (about 26,000 vertices).
//
//     mv_demo_scene OUTPUT_FOLDER           ->  Demo.pmx, Demo.vmd, Cloth.bmp, Demo.vkd
//     mv_demo_scene OUTPUT_FOLDER --large   ->  Large.pmx, Demo.vmd, Cloth.bmp, Large.vkd

#include "Doc/DocData.h"
#include "Doc/DocModel.h"
#include "Doc/FileVKD.h"
#include "File/FilePMX.h"
#include "File/FileVMD.h"
#include "Platform/Math.h"
#include "Platform/TextCodec.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace MMDFileUtil;
using Platform::Float3;

namespace {

// An all-ones index, the unsigned form of -1, which the root bone carries as its parent. NoGroup
// below reuses the value.
constexpr uint32_t NoBone = 0xFFFFFFFF;
constexpr uint16_t BoneRotatable = 0x0002, BoneTranslatable = 0x0004, BoneVisible = 0x0008,
                   BoneOperable = 0x0010;
// 0x001A in all. Bit 0x0001 stays clear, which in PMX means that a bone's tail is stored as an
// offset from its head, and SetBones writes it that way.
constexpr uint16_t BoneFlags = BoneRotatable | BoneVisible | BoneOperable;
constexpr float Pi = 3.14159265f;

// The order is shared by SMesh::faces, the looks table in SetMaterials and the materials in the
// file, so a new material must take the same place in each of them.
enum EMaterial : uint32_t { Skin, Cloth, Hair, MaterialCount };

struct SBone {
    std::u16string name;
    // An index that an earlier Add returned, so a parent comes before its children in the list.
    uint32_t parent;
    // Head and tail are both positions in model space. SetBones turns the tail into an offset when
    // it writes the file.
    Float3 head;
    Float3 tail;
    float halfWidth; // of the box drawn along the bone; 0: no box
    EMaterial material;
    uint16_t flags = BoneFlags;
};

// The figure, about 16 units tall, faces -z; its left is +x.
class CFigure {
public:
    // Bones are numbered in the order they are added: root 0, centre 1, the trunk 2 to 5, head 6,
    // hair 7 to 9, then 18 bones for the left side and 18 for the right, 46 in all. The rest of
    // the program refers to bones by these numbers, and the skirt comes last so that both figures
    // number the shared bones alike.
    explicit CFigure(bool large) {
        const uint32_t root =
            Add({u"全ての親", NoBone, {0, 0, 0}, {0, 1, 0}, 0, Cloth, BoneFlags | BoneTranslatable});
        const uint32_t centre =
            Add({u"センター", root, {0, 8, 0}, {0, 7, 0}, 0, Cloth, BoneFlags | BoneTranslatable});
        // Root and centre are listed here by hand because the groups do not exist yet when those
        // two bones are added. The order must match the Group constants below, which index this
        // list.
        m_groups = {{u"Root", u"Root", {root}},
                    {u"センター", u"Center", {centre}},
                    {u"体(上)", u"Upper body", {}},
                    {u"腕", u"Arms", {}},
                    {u"指", u"Fingers", {}},
                    {u"足", u"Legs", {}},
                    {u"髪", u"Hair", {}}};
        const uint32_t lower = Add({u"下半身", centre, {0, 9, 0}, {0, 8, 0}, 1.1f, Cloth}, GroupLegs);
        const uint32_t upper = Add({u"上半身", centre, {0, 9, 0}, {0, 11, 0}, 1.0f, Cloth}, GroupUpperBody);
        const uint32_t upper2 = Add({u"上半身2", upper, {0, 11, 0}, {0, 13, 0}, 1.2f, Cloth}, GroupUpperBody);
        const uint32_t neck = Add({u"首", upper2, {0, 13, 0}, {0, 13.8f, 0}, 0.35f, Skin}, GroupUpperBody);
        m_head = Add({u"頭", neck, {0, 13.8f, 0}, {0, 15.8f, 0}, 1.0f, Skin}, GroupUpperBody);
        AddPonytail();
        // The side is a factor for x: 1 builds the left limbs and -1 mirrors them to the right.
        for (const float side : {1.0f, -1.0f}) {
            AddArm(side, upper2);
            AddLeg(side, lower, root);
        }
        if (large) {
            // The skirt's group is eighth, at index 7, after those the constants name, so its
            // index is passed on instead of being a constant.
            m_groups.push_back({u"スカート", u"Skirt", {}});
            AddSkirt(lower, uint32_t(m_groups.size() - 1));
        }
    }

    // The position in this list is the bone's index in the PMX file, in vertex weights, rigid
    // bodies and IK links.
    const std::vector<SBone>& Bones() const { return m_bones; }
    // The display groups of the timeline, each with its bones in order (the root's group first).
    struct SGroup {
        std::u16string name;
        std::u16string nameEnglish;
        std::vector<uint32_t> bones;
    };
    const std::vector<SGroup>& Groups() const { return m_groups; }
    uint32_t Head() const { return m_head; }
    const std::vector<uint32_t>& HairBones() const { return m_hair; }
    // The two leg IK bones with their ankle and knee.
    struct SLegIK {
        uint32_t ik, knee, thigh, ankle;
    };
    const std::vector<SLegIK>& LegIKs() const { return m_legIKs; }

private:
    // Positions in m_groups, counted from 2 because root and centre hold 0 and 1: arms 3, fingers
    // 4, legs 5, hair 6.
    enum : uint32_t { GroupUpperBody = 2, GroupArms, GroupFingers, GroupLegs, GroupHair, NoGroup = NoBone };

    // Appends the bone and returns its index, which callers hand on as the parent of the next
    // bone. With a group given, the bone also joins that timeline row, so the group must already
    // be in m_groups.
    uint32_t Add(SBone bone, uint32_t group = NoGroup) {
        m_bones.push_back(std::move(bone));
        const uint32_t index = static_cast<uint32_t>(m_bones.size() - 1);
        if (group != NoGroup)
            m_groups[group].bones.push_back(index);
        return index;
    }

    // WriteMotion spells these names out in full, such as 左腕, so a change to the prefixes or the
    // base names leaves its keys without a bone.
    static std::u16string Sided(float side, const char16_t* name) {
        return std::u16string(side > 0 ? u"左" : u"右") + name;
    }

    void AddPonytail() {
        uint32_t parent = m_head;
        // Four points make three bones, each tail being the next head. The z values grow from 1.0
        // to 2.0, which takes the hair out behind a head whose back is at z = 1.
        const Float3 points[] = {{0, 15.2f, 1.0f}, {0, 14.0f, 1.6f}, {0, 12.6f, 1.9f}, {0, 11.2f, 2.0f}};
        for (int i = 0; i < 3; ++i) {
            std::u16string name = u"髪";
            name += char16_t(u'１' + i);
            parent = Add({name, parent, points[i], points[i + 1], 0.3f, Hair}, GroupHair);
            // Kept from top to bottom, since SetPhysics joins each body to the one before it in
            // this order.
            m_hair.push_back(parent);
        }
    }

    void AddSkirt(uint32_t lower, uint32_t group) {
        // Each name holds one letter for the strand and one digit for the place in it, so names
        // stay unique only up to 26 strands and 9 bones. 26 x 9 = 234 bones on top of the 46 give
        // the 280.
        constexpr int Strands = 26, Length = 9;
        for (int strand = 0; strand < Strands; ++strand) {
            // Strands stand about 13.8 degrees apart, and strand 0 is at x = 0, z = 1, the middle
            // of the back.
            const float angle = 2.0f * Pi * float(strand) / float(Strands);
            const float x = std::sin(angle), z = std::cos(angle);
            uint32_t parent = lower;
            for (int i = 0; i < Length; ++i) {
                // The radius grows from 1.2 to 2.0 and the height falls from 8.8 to 5.6. The tail
                // adds one more step of each, so it meets the next bone's head: bone 0 ends at
                // radius 1.3 and height 8.4, where bone 1 starts.
                const float radius = 1.2f + 0.1f * float(i), y = 8.8f - 0.4f * float(i);
                std::u16string name = u"スカート" + std::u16string(1, char16_t(u'Ａ' + strand % 26)) +
                                      std::u16string(1, char16_t(u'１' + i));
                // The skirt gets no rigid bodies: SetPhysics takes only the head and the hair, so
                // these bones move with the lower body.
                parent = Add({name,
                              parent,
                              {x * radius, y, z * radius},
                              {x * (radius + 0.1f), y - 0.4f, z * (radius + 0.1f)},
                              0.12f,
                              Cloth},
                             group);
            }
        }
    }

    void AddArm(float side, uint32_t upper2) {
        // Coordinates are written for the left side, and only x is mirrored.
        const auto at = [side](float x, float y, float z) {
            return Float3{x * side, y, z};
        };
        const uint32_t shoulder =
            Add({Sided(side, u"肩"), upper2, at(0.5f, 12.8f, 0), at(1.4f, 12.6f, 0), 0.3f, Cloth}, GroupArms);
        const uint32_t arm = Add(
            {Sided(side, u"腕"), shoulder, at(1.4f, 12.6f, 0), at(3.4f, 11.0f, 0), 0.35f, Cloth}, GroupArms);
        const uint32_t elbow =
            Add({Sided(side, u"ひじ"), arm, at(3.4f, 11.0f, 0), at(5.0f, 9.6f, 0), 0.3f, Cloth}, GroupArms);
        const uint32_t wrist =
            Add({Sided(side, u"手首"), elbow, at(5.0f, 9.6f, 0), at(5.6f, 9.1f, 0), 0.3f, Skin}, GroupArms);
        // Thumb to the front, then four fingers from front to back.
        const struct {
            const char16_t* name;
            float z;
        } fingers[] = {
            {u"親指", -0.35f}, {u"人指", -0.15f}, {u"中指", 0.0f}, {u"薬指", 0.15f}, {u"小指", 0.3f}};
        for (const auto& finger : fingers) {
            // Already mirrored by at(), so the steps from here on must carry the sign themselves:
            // on the right, x runs -5.6, -5.95, -6.3.
            Float3 start = at(5.6f, 9.1f, finger.z);
            uint32_t parent = wrist;
            for (int joint = 1; joint <= 2; ++joint) {
                const Float3 end = {start.x + 0.35f * side, start.y - 0.3f, start.z};
                std::u16string name = Sided(side, finger.name);
                // The joint count starts at 1, so the digits are １ and ２.
                name += char16_t(u'０' + joint);
                parent = Add({name, parent, start, end, 0.07f, Skin}, GroupFingers);
                // The second joint starts where the first one ends.
                start = end;
            }
        }
    }

    void AddLeg(float side, uint32_t lower, uint32_t root) {
        const auto at = [side](float x, float y, float z) {
            return Float3{x * side, y, z};
        };
        const uint32_t thigh =
            Add({Sided(side, u"足"), lower, at(0.8f, 8.6f, 0), at(0.8f, 4.8f, 0), 0.45f, Cloth}, GroupLegs);
        const uint32_t knee =
            Add({Sided(side, u"ひざ"), thigh, at(0.8f, 4.8f, 0), at(0.8f, 0.8f, 0), 0.4f, Cloth}, GroupLegs);
        const uint32_t ankle = Add(
            {Sided(side, u"足首"), knee, at(0.8f, 0.8f, 0), at(0.8f, 0.2f, -1.0f), 0.3f, Skin}, GroupLegs);
        // The IK bone hangs from the root and not from the leg, so the foot keeps its place while
        // the centre bobs. Its head is exactly the ankle's head, so at rest the solver has nothing
        // to correct, and with half width 0 it draws no box.
        const uint32_t ik = Add({Sided(side, u"足ＩＫ"), root, at(0.8f, 0.8f, 0), at(0.8f, 0.8f, 1.0f), 0,
                                 Cloth, BoneFlags | BoneTranslatable | CFilePMX::BoneIK},
                                GroupLegs);
        // The order follows the fields of SLegIK: ik, knee, thigh, ankle.
        m_legIKs.push_back({ik, knee, thigh, ankle});
    }

    std::vector<SBone> m_bones;
    std::vector<SGroup> m_groups;
    uint32_t m_head = 0;
    std::vector<uint32_t> m_hair;
    std::vector<SLegIK> m_legIKs;
};

// Returns false in every case, so that a writer can report and leave in one statement.
bool Fail(const char* what, const CStatus& status) {
    std::fprintf(stderr, "mv_demo_scene: %s failed (status %08x)\n", what, status.GetStatus());
    return false;
}

// A PMX material covers one run of consecutive indices, so faces are gathered by material here and
// joined in that order in WriteModel. The indices have 16 bits, which limits the mesh to 65536
// vertices; the large figure has 276 boxes x 12 shells x 8 = 26496.
struct SMesh {
    std::vector<STVertex> vertices;
    std::vector<uint16_t> faces[MaterialCount];
};

// A box from head to tail bound to the one bone; the head's box is a cube around the bone.
void AddBox(SMesh& mesh, const SBone& bone, uint32_t index, bool isHead) {
    using namespace Platform;
    Vector head = LoadFloat3(&bone.head);
    // Not normalised: its length is the length of the box, and the centre below is half of it from
    // the head.
    Vector along = VectorSubtract(LoadFloat3(&bone.tail), head);
    Vector side, up;
    if (isHead) {
        // Fixed axes, with side along x and up along z. With the head pointing along y, side x
        // along gives up, as in the other branch, so one table of quads winds correctly for both.
        side = VectorSet(bone.halfWidth, 0, 0, 0);
        up = VectorSet(0, 0, bone.halfWidth, 0);
    } else {
        // The cross product needs a reference that is not parallel to the bone, or it would be
        // zero and could not be normalised. The upper body points straight up (y = 1) and takes z;
        // the upper arm, with y about -0.62, takes y.
        const Vector reference = std::fabs(VectorGetY(Vector3Normalize(along))) > 0.9f
                                     ? VectorSet(0, 0, 1, 0)
                                     : VectorSet(0, 1, 0, 0);
        side = VectorScale(Vector3Normalize(Vector3Cross(along, reference)), bone.halfWidth);
        up = VectorScale(Vector3Normalize(Vector3Cross(side, along)), bone.halfWidth);
    }
    // The count before this box's corners are added; the corner numbers in the quads are relative
    // to it.
    const uint16_t base = static_cast<uint16_t>(mesh.vertices.size());
    const Vector centre = VectorAdd(head, VectorScale(along, 0.5f));
    // The bits of the corner number choose the position: 1 is the tail end, 2 is plus side, 4 is
    // plus up. Corner 5 is at the tail, on the minus side, up.
    for (int corner = 0; corner < 8; ++corner) {
        Vector p = VectorAdd(head, (corner & 1) ? along : VectorZero());
        p = VectorAdd(p, (corner & 2) ? side : VectorNegate(side));
        p = VectorAdd(p, (corner & 4) ? up : VectorNegate(up));
        STVertex vertex{};
        StoreFloat3(reinterpret_cast<Float3*>(vertex.position), p);
        // Corners are shared by three faces, so the normal points away from the middle of the box
        // and the shading runs smoothly over the edges.
        StoreFloat3(reinterpret_cast<Float3*>(vertex.normal), Vector3Normalize(VectorSubtract(p, centre)));
        vertex.uv[0] = (corner & 2) ? 1.0f : 0.0f;
        vertex.uv[1] = (corner & 1) ? 1.0f : 0.0f;
        vertex.deformType = CFilePMX::DeformBDEF1;
        // One bone with full weight, so the box moves rigidly with it. SetSmileMorph also finds
        // the head's vertices by this index.
        vertex.boneIndices[0] = index;
        vertex.weights[0] = 1.0f;
        vertex.edgeScale = 1.0f;
        mesh.vertices.push_back(vertex);
    }
    // Corner numbers of the six faces, all wound the same way as seen from outside. Changing the
    // meaning of a corner bit, or the handedness of side, along and up, turns faces inside out.
    static constexpr uint16_t quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                             {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    // Each quad becomes two triangles over the diagonal from its first to its third corner: 0, 2,
    // 6, 4 gives 0, 2, 6 and 0, 6, 4. A box adds 36 indices.
    for (const auto& q : quads)
        for (uint16_t k : {q[0], q[1], q[2], q[0], q[2], q[3]})
            mesh.faces[bone.material].push_back(static_cast<uint16_t>(base + k));
}

void SetBones(CFilePMX& file, const CFigure& figure, CStatus* pStatus) {
    const auto& bones = figure.Bones();
    // One file bone for each figure bone at the same index, so the parent and IK indices are
    // written without any conversion.
    file.GetBones().Resize(static_cast<uint32_t>(bones.size()), pStatus);
    for (uint32_t i = 0; i < bones.size(); ++i) {
        CFilePMX::CBone& bone = *file.GetBones().GetAt(i);
        bone.GetName().SetText(bones[i].name);
        std::memcpy(bone.GetPosition(), &bones[i].head, sizeof(Float3));
        const Float3 tail{bones[i].tail.x - bones[i].head.x, bones[i].tail.y - bones[i].head.y,
                          bones[i].tail.z - bones[i].head.z};
        std::memcpy(bone.GetTailOffset(), &tail, sizeof(Float3));
        bone.GetParent() = bones[i].parent;
        bone.GetFlags() = bones[i].flags;
    }
    // Two-bone leg IK: the ankle reaches the IK bone through the knee, which bends only backwards.
    for (const CFigure::SLegIK& leg : figure.LegIKs()) {
        CFilePMX::CBone& ik = *file.GetBones().GetAt(leg.ik);
        // PMX calls the bone that is pulled the target: the ankle is moved towards the IK bone
        // that owns this chain.
        ik.GetIKTarget() = leg.ankle;
        ik.GetIKLoopCount() = 40;
        ik.GetIKLimitAngle() = 2.0f;
        // Links run from the ankle upwards, so the knee comes first and the thigh second.
        ik.GetIKLinks().Resize(2, pStatus);
        CFilePMX::CIKLink& knee = *ik.GetIKLinks().GetAt(0);
        knee.GetBone() = leg.knee;
        knee.GetHasLimit() = 1;
        // Angles in radians about x. The upper limit lies just below zero, about half a degree, so
        // the knee never gets quite straight and has only one way to fold.
        knee.GetLowerLimit()[0] = -Pi;
        knee.GetUpperLimit()[0] = -0.008f;
        ik.GetIKLinks().GetAt(1)->GetBone() = leg.thigh;
    }
}

void SetMaterials(CFilePMX& file, const SMesh& mesh, CStatus* pStatus) {
    file.GetTextures().Resize(1, pStatus);
    file.GetTextures().GetAt(0)->GetPath().SetText(u"Cloth.bmp");
    const struct {
        const char16_t* name;
        float diffuse[4];
        bool textured;
    } looks[MaterialCount] = {
        {u"肌", {1.0f, 0.85f, 0.75f, 1.0f}, false},
        {u"服", {1.0f, 1.0f, 1.0f, 1.0f}, true},
        {u"髪", {0.35f, 0.2f, 0.6f, 1.0f}, false},
    };
    file.GetMaterials().Resize(MaterialCount, pStatus);
    // The value that means no texture depends on the width of texture indices in this file, so it
    // is taken from the globals.
    const uint32_t noTexture = file.GetIndexLimit(file.GetGlobals()[CFilePMX::GlobalTextureIndexSize]);
    for (uint32_t m = 0; m < MaterialCount; ++m) {
        CFilePMX::CMaterial& material = *file.GetMaterials().GetAt(m);
        material.GetName().SetText(looks[m].name);
        std::memcpy(material.GetDiffuse(), looks[m].diffuse, sizeof(looks[m].diffuse));
        const float ambient[3] = {looks[m].diffuse[0] * 0.5f, looks[m].diffuse[1] * 0.5f,
                                  looks[m].diffuse[2] * 0.5f};
        std::memcpy(material.GetAmbient(), ambient, sizeof(ambient));
        material.GetSpecularPower() = 5.0f;
        // 0 is the only entry in the texture table, Cloth.bmp, which only the clothes use.
        material.GetTexture() = looks[m].textured ? 0 : noTexture;
        material.GetSphereTexture() = noTexture;
        material.GetSharedToon() = 1;
        material.GetToon() = 0;
        // The run of indices this material draws. The counts must add up to the joined list in
        // WriteModel, so the mesh has to be complete before this step.
        material.GetIndexCount() = static_cast<uint32_t>(mesh.faces[m].size());
    }
}

// "笑い": the head's front face moves up and out a little.
void SetSmileMorph(CFilePMX& file, const SMesh& mesh, uint32_t headBone, CStatus* pStatus) {
    file.GetMorfs().Resize(1, pStatus);
    CFilePMX::CMorf& smile = *file.GetMorfs().GetAt(0);
    smile.GetName().SetText(u"笑い");
    smile.GetPanel() = 3;
    smile.GetKind() = CFilePMX::MorfVertex;
    for (uint32_t v = 0; v < mesh.vertices.size(); ++v) {
        const STVertex& vertex = mesh.vertices[v];
        // Keeps the head's vertices with z at or below 0, which is the front because the figure
        // faces -z. That is four vertices for each shell of the head: 4 in the demo figure, 48 in
        // the large one.
        if (vertex.boneIndices[0] != headBone || vertex.position[2] > 0)
            continue;
        CFilePMX::CMorfVertex offset;
        offset.GetVertex() = v;
        offset.GetOffset()[1] = 0.3f;
        offset.GetOffset()[2] = -0.3f;
        smile.GetVertexOffsets().Add(offset, nullptr, pStatus);
    }
}

// The timeline's rows: the root's group and the face's group (the morph) are the two special ones,
// then a group for each part of the body.
void SetDisplayGroups(CFilePMX& file, const CFigure& figure, CStatus* pStatus) {
    const auto& groups = figure.Groups();
    // One more than the figure's groups, for the face's row, which the figure does not know of.
    file.GetDisplayGroups().Resize(static_cast<uint32_t>(groups.size() + 1), pStatus);
    // Runs ahead of g by one once the face is placed: root is 0, face is 1, centre is 2, upper
    // body is 3.
    uint32_t at = 0;
    // Kind 0 marks a bone index and kind 1 a morph index.
    const auto element = [](uint8_t kind, uint32_t index) {
        CFilePMX::CDisplayGroupElement e;
        e.GetKind() = kind;
        e.GetIndex() = index;
        return e;
    };
    for (uint32_t g = 0; g < groups.size(); ++g) {
        CFilePMX::CDisplayGroup& group = *file.GetDisplayGroups().GetAt(at++);
        group.GetName().SetText(groups[g].name);
        group.GetNameEnglish().SetText(groups[g].nameEnglish);
        group.GetSpecial() = g == 0 ? 1 : 0;
        for (const uint32_t bone : groups[g].bones)
            group.GetElements().Add(element(0, bone), nullptr, pStatus);
        if (g == 0) {
            CFilePMX::CDisplayGroup& face = *file.GetDisplayGroups().GetAt(at++);
            face.GetName().SetText(u"表情");
            face.GetNameEnglish().SetText(u"Exp");
            face.GetSpecial() = 1;
            // Reads the morphs already in the file, so the smile morph must be set before the
            // display groups.
            for (uint32_t m = 0; m < file.GetMorfs().GetCount(); ++m)
                face.GetElements().Add(element(1, m), nullptr, pStatus);
        }
    }
}

// The head's body follows its bone; each hair body is simulated and hangs from the one above it.
void SetPhysics(CFilePMX& file, const CFigure& figure, CStatus* pStatus) {
    // Head first, then the hair downwards: four bodies, where body i hangs from body i - 1.
    std::vector<uint32_t> chain{figure.Head()};
    chain.insert(chain.end(), figure.HairBones().begin(), figure.HairBones().end());
    file.GetRigidBodies().Resize(static_cast<uint32_t>(chain.size()), pStatus);
    for (uint32_t i = 0; i < chain.size(); ++i) {
        const SBone& bone = figure.Bones()[chain[i]];
        CFilePMX::CRigidBody& body = *file.GetRigidBodies().GetAt(i);
        body.GetName().SetText(bone.name);
        body.GetBone() = chain[i];
        // Groups 0 and 1 are the two bits cleared in the mask, which leaves 0xFFFC.
        body.GetGroup() = i == 0 ? 0 : 1;
        // The hair never collides with itself or the head.
        body.GetNoCollisionMask() = static_cast<uint16_t>(0xFFFF & ~0x0003);
        // In PMX, 0 is a sphere and 2 a capsule. The sphere takes only the first size, its radius
        // of 1.2; the capsule takes a radius of 0.3 and a height of 0.8.
        body.GetShape() = i == 0 ? 0 : 2;
        const float middle[3] = {(bone.head.x + bone.tail.x) / 2, (bone.head.y + bone.tail.y) / 2,
                                 (bone.head.z + bone.tail.z) / 2};
        std::memcpy(body.GetPosition(), middle, sizeof(middle));
        body.GetSize()[0] = i == 0 ? 1.2f : 0.3f;
        body.GetSize()[1] = 0.8f;
        body.GetMass() = 1.0f;
        body.GetLinearDamping() = 0.5f;
        body.GetAngularDamping() = 0.5f;
        body.GetFriction() = 0.5f;
        // Mode 0 lets the bone move the body and mode 1 lets the simulation move the bone, so the
        // head is the fixed end that pulls the hair along.
        body.GetPhysicsMode() = i == 0 ? 0 : 1;
    }
    // One joint fewer than bodies, as the head hangs from nothing.
    file.GetJoints().Resize(static_cast<uint32_t>(chain.size() - 1), pStatus);
    for (uint32_t i = 1; i < chain.size(); ++i) {
        const SBone& bone = figure.Bones()[chain[i]];
        CFilePMX::CJoint& joint = *file.GetJoints().GetAt(i - 1);
        joint.GetName().SetText(bone.name);
        joint.GetBodyA() = i - 1;
        joint.GetBodyB() = i;
        // The joint sits at the head of the lower bone, the point where the two hair pieces meet,
        // so the hair turns there.
        std::memcpy(joint.GetPosition(), &bone.head, sizeof(Float3));
        for (int axis = 0; axis < 3; ++axis) {
            // Each joint may turn about 34 degrees either way on each axis, with a spring drawing
            // it back.
            joint.GetAngularLowerLimit()[axis] = -0.6f;
            joint.GetAngularUpperLimit()[axis] = 0.6f;
            joint.GetAngularSpring()[axis] = 20.0f;
        }
    }
}

bool WriteModel(const std::filesystem::path& path, const CFigure& figure, int shells) {
    CStatus status;
    CFilePMX file;
    // Two bytes for a vertex index, which has to agree with the uint16_t faces copied in as raw
    // bytes below.
    file.GetGlobals()[CFilePMX::GlobalVertexIndexSize] = 2;
    file.GetModelName().SetText(u"デモ人形");
    file.GetModelNameEnglish().SetText(u"Demo Figure");
    SMesh mesh;
    for (uint32_t i = 0; i < figure.Bones().size(); ++i) {
        // Bones of half width 0 (root, centre and the two leg IK bones) draw nothing, which leaves
        // 42 boxes in the demo figure.
        for (int shell = 0; shell < shells && figure.Bones()[i].halfWidth > 0; ++shell) {
            SBone scaled = figure.Bones()[i];
            // Each shell is 5 % of the full width narrower than the last, so the twelfth is at 45
            // %. The length stays the same, and shell 0 is the full box.
            scaled.halfWidth *= 1.0f - 0.05f * float(shell);
            AddBox(mesh, scaled, i, i == figure.Head());
        }
    }
    SetBones(file, figure, &status);
    // Joined in material order, which is what the index counts in SetMaterials rely on.
    std::vector<uint16_t> faces;
    for (const auto& list : mesh.faces)
        faces.insert(faces.end(), list.begin(), list.end());
    // A size in bytes, not indices: the demo figure's 42 x 36 = 1512 indices take 3024 bytes.
    const uint32_t faceBytes = static_cast<uint32_t>(faces.size() * sizeof(uint16_t));
    if (!file.SetVertices(mesh.vertices.data(), static_cast<uint32_t>(mesh.vertices.size()), &status) ||
        !file.GetFaces().Allocate(faceBytes, &status))
        return Fail("mesh", status);
    std::memcpy(file.GetFaces().Lock(), faces.data(), faceBytes);
    file.GetFaces().Unlock();
    SetMaterials(file, mesh, &status);
    SetSmileMorph(file, mesh, figure.Head(), &status);
    SetDisplayGroups(file, figure, &status);
    SetPhysics(file, figure, &status);
    // The Set functions return nothing and report only through this status, so it is read before
    // anything is written to the disk.
    if (IsFailureCode(status.GetStatus()))
        return Fail("building the model", status);
    if (!file.SaveFile(CString(Platform::Utf8ToUtf16(path.string())), &status))
        return Fail("saving the model", status);
    return true;
}

// A 64 x 64 checker of two blues, as a 24-bit bitmap.
bool WriteTexture(const std::filesystem::path& path) {
    // A bitmap row must be a multiple of 4 bytes long. 64 x 3 = 192 is one, so the rows need no
    // padding; another size might.
    constexpr int size = 64;
    constexpr uint32_t imageBytes = size * size * 3;
    // 54 bytes of headers (14 for the file, 40 for the image) and then the pixels: 54 + 12288 =
    // 12342. The vector starts zeroed, so only fields other than zero are set below.
    std::vector<uint8_t> bytes(54 + imageBytes);
    const auto put32 = [&](size_t at, uint32_t v) {
        std::memcpy(&bytes[at], &v, 4);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, size);
    put32(22, size);
    bytes[26] = 1;
    bytes[28] = 24;
    put32(34, imageBytes);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Squares of 8 pixels: at y = 0, x = 0 to 7 is light and x = 8 to 15 dark.
            const bool light = ((x / 8) + (y / 8)) % 2 == 0;
            uint8_t* pixel = &bytes[54 + (y * size + x) * 3];
            pixel[0] = light ? 230 : 160; // blue
            pixel[1] = light ? 170 : 90;
            pixel[2] = light ? 90 : 40;
        }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bool(out);
}

// Position and rotation are relative to the bone's rest pose, and the angle is in radians. With an
// angle of 0 the axis is not used and may be zero.
CFileVMD::STMotionBone Key(const std::u16string& bone, uint32_t frame, Float3 position, Float3 axis,
                           float angle) {
    CFileVMD::STMotionBone key{};
    // VMD stores names in code page 932. The conversion is cut at NameBytes to fit the field, and
    // the bytes after a shorter name stay zero from the initialisation.
    const std::string name = Platform::Utf16ToCodePage932(bone, CFileVMD::NameBytes);
    std::memcpy(key.name, name.data(), name.size());
    key.frame = frame;
    std::memcpy(key.position, &position, sizeof(position));
    // A rotation axis of zero length has no direction, so keys that only move a bone take the
    // identity.
    const Platform::Vector q = angle == 0
                                   ? Platform::QuaternionIdentity()
                                   : Platform::QuaternionRotationAxis(Platform::LoadFloat3(&axis), angle);
    Platform::StoreFloat4(reinterpret_cast<Platform::Float4*>(key.rotation), q);
    // The first 8 bytes of each row hold the curve's first control point and the last 8 the
    // second: (20, 20) and (107, 107) both lie on the diagonal, so the motion between keys is
    // linear.
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t k = 0; k < 16; ++k)
            key.interpolation[row * 16 + k] = k < 8 ? 20 : 107;
    return key;
}

// Four seconds at 30 frames: the feet step in place through their IK bones, the centre bobs, the arms
// and head swing; frame 120 equals frame 0, so the motion loops.
bool WriteMotion(const std::filesystem::path& path) {
    constexpr uint32_t Last = 120;
    CStatus status;
    CFileVMD motion;
    motion.Reset(CString(u"デモ人形"));
    std::vector<CFileVMD::STMotionBone> keys;
    const Float3 none{0, 0, 0}, xAxis{1, 0, 0}, yAxis{0, 1, 0}, zAxis{0, 0, 1};
    // Nine keys for each of the seven bones, 63 in all, with the last one on frame 120.
    for (uint32_t frame = 0; frame <= Last; frame += 15) {
        const float phase = 2.0f * Pi * float(frame) / float(Last);
        const float s = std::sin(phase), c = std::cos(phase);
        // The centre is at -0.2 at frames 0, 60 and 120 and at -0.6 at frames 30 and 90, always
        // below its rest height, so the knees stay bent.
        keys.push_back(Key(u"センター", frame, {0, -0.6f + 0.4f * std::fabs(c), 0}, none, 0));
        // At frame 30 the sine is 1: the left foot is 1.2 up and 1.2 forward (-z) while the right
        // one is on the ground and 1.2 back. At frame 90 they have changed places. The max keeps a
        // foot from going below the ground.
        keys.push_back(Key(u"左足ＩＫ", frame, {0, 1.2f * std::max(0.0f, s), -1.2f * s}, none, 0));
        keys.push_back(Key(u"右足ＩＫ", frame, {0, 1.2f * std::max(0.0f, -s), 1.2f * s}, none, 0));
        keys.push_back(Key(u"左腕", frame, none, xAxis, 0.5f * s));
        keys.push_back(Key(u"右腕", frame, none, xAxis, -0.5f * s));
        keys.push_back(Key(u"頭", frame, none, yAxis, 0.4f * s));
        keys.push_back(Key(u"上半身", frame, none, zAxis, 0.1f * c));
    }
    for (const auto& key : keys)
        if (!motion.GetBoneKeys().Add(key, nullptr, &status))
            return Fail("motion keys", status);
    // The smile grows to full by the middle of the loop and is gone again at its end, so it joins
    // up like the bones do.
    for (const auto& [frame, weight] : {std::pair{0u, 0.0f}, {60u, 1.0f}, {Last, 0.0f}}) {
        CFileVMD::STMotionMorf key{};
        const std::string name = Platform::Utf16ToCodePage932(u"笑い", CFileVMD::NameBytes);
        std::memcpy(key.name, name.data(), name.size());
        key.frame = frame;
        key.weight = weight;
        if (!motion.GetMorphKeys().Add(key, nullptr, &status))
            return Fail("morph keys", status);
    }
    if (!motion.SaveFile(CString(Platform::Utf8ToUtf16(path.string())), &status))
        return Fail("saving the motion", status);
    return true;
}

// The scene: the model with its motion, read back through the program's own readers.
bool WriteScene(const std::filesystem::path& folder, const std::string& name) {
    CStatus status;
    DocData::CDocModel model;
    if (!model.GetModelFile().LoadFile(CString(Platform::Utf8ToUtf16((folder / "Demo.pmx").string())),
                                       &status) ||
        !model.GetMotionFile().LoadFile(CString(Platform::Utf8ToUtf16((folder / "Demo.vmd").string())),
                                        &status) ||
        !model.InitElements(&status) || !model.InitMotions(&status))
        return Fail("reading the model and motion back", status);
    // Every track names a bone or morph of the figure, and the stored pose is the motion's at the
    // stored frame, so that the scene opens with nothing unmatched and nothing to commit.
    for (uint32_t t = 0; t < model.GetMotions().GetBoneTracks().GetCount(); ++t)
        if (model.GetMotions().GetBoneTracks().GetAt(t)->GetBoneIndex() == DocData::UnmatchedIndex)
            return Fail("matching the motion's bone tracks", status);
    // Morph tracks are matched separately from bone tracks, so a misspelt 笑い would get past the
    // check above and be caught only here.
    for (uint32_t t = 0; t < model.GetMotions().GetMorfTracks().GetCount(); ++t)
        if (model.GetMotions().GetMorfTracks().GetAt(t)->GetMorfIndex() == DocData::UnmatchedIndex)
            return Fail("matching the motion's morph tracks", status);
    // Must come before the check below, which compares the model's pose with the motion at frame
    // 0.
    model.ApplyMotion(0);
    // True means that some bone or morph differs from the motion, which counts as a failure here.
    if (model.GetMotions().MarkChangesAtFrame(0, model, nullptr))
        return Fail("posing the figure as its motion", status);
    DocData::CDocData scene;
    DocData::CDocModelHandle handle;
    uint32_t index = 0;
    // The model is moved into the scene, so from here on it is reached only through the handle,
    // which the second call enters in the scene.
    if (!scene.AddModel(std::move(model), &handle, &status) || !scene.AddModelHandle(handle, &index, &status))
        return Fail("the scene's model", status);
    V7KFileUtil::CFileVKD file;
    if (!file.SaveDocument(CString(Platform::Utf8ToUtf16((folder / (name + ".vkd")).string())), &scene,
                           &status))
        return Fail("saving the scene", status);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // The option counts only as the second argument. Any other second argument falls through to
    // the usage message and exit code 2.
    const bool large = argc == 3 && std::string(argv[2]) == "--large";
    if (argc != 2 && !large) {
        std::fprintf(stderr, "usage: mv_demo_scene OUTPUT_FOLDER [--large]\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code error;
    // A folder that already exists is no error, so the tool can be run again over its own output.
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "mv_demo_scene: cannot make %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    const CFigure figure(large);
    const std::string name = large ? "Large" : "Demo";
    // The chain stops at the first step that fails, and that step has already printed the reason.
    // The scene comes last because it loads Demo.vmd from the disk.
    const bool written = WriteModel(folder / (name + ".pmx"), figure, large ? 12 : 1) &&
                         WriteTexture(folder / "Cloth.bmp") && WriteMotion(folder / "Demo.vmd") &&
                         WriteScene(folder, name);
    return written ? 0 : 1;
}
