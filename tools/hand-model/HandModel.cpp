// Writes the hand model the program shows for the user's hands: a left hand of boxes, one per bone,
// with the wrist, thumb and finger bones the hands code looks up by name, and a motion whose finger
// tracks close the hand from frame 0 (open) to frame 10 (fist).
//
//     mv_hand_model OUTPUT_FOLDER   ->  OUTPUT_FOLDER/Hand.pmx, OUTPUT_FOLDER/Hand.vmd

#include "File/FilePMX.h"
#include "File/FileVMD.h"
#include "Platform/Math.h"
#include "Platform/TextCodec.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace MMDFileUtil;
using Platform::Float3;

namespace {

constexpr uint32_t NoBone = 0xFFFFFFFF;
constexpr uint16_t BoneRotatableVisibleOperable = 0x0002 | 0x0008 | 0x0010;

// Model units: the hand is held out to the model's left (+x), palm down, thumb to the front (-z).
struct SBoneShape {
    const char16_t* name;
    uint32_t parent;
    Float3 head;
    Float3 tail;      // end point of the bone (its tail offset is tail - head)
    float halfWidth;  // of the box drawn along the bone
    Float3 closeAxis; // the bone turns about this axis as the hand closes
    float closeAngle; // radians at frame 10
};

// Index 0 is the wrist; each finger chain follows in the order the hands code expects.
const std::vector<SBoneShape>& BoneShapes() {
    static const Float3 curl{0, 0, 1};      // turning +x toward -y: fingers bend under the palm
    static const Float3 thumbCurl{0, 1, 0}; // turning +x toward +z: the thumb folds across the palm
    static const std::vector<SBoneShape> shapes = {
        {u"左手首", NoBone, {0, 0, 0}, {1.0f, 0, 0}, 0.4f, {}, 0},
        {u"左親指０", 0, {0.15f, -0.05f, -0.3f}, {0.5f, -0.05f, -0.55f}, 0.1f, thumbCurl, -0.3f},
        {u"左親指１", 1, {0.5f, -0.05f, -0.55f}, {0.8f, -0.05f, -0.7f}, 0.09f, thumbCurl, -0.5f},
        {u"左親指２", 2, {0.8f, -0.05f, -0.7f}, {1.05f, -0.05f, -0.78f}, 0.08f, thumbCurl, -0.5f},
        {u"左人指１", 0, {1.0f, 0, -0.28f}, {1.45f, 0, -0.3f}, 0.09f, curl, -1.2f},
        {u"左人指２", 4, {1.45f, 0, -0.3f}, {1.73f, 0, -0.31f}, 0.085f, curl, -1.2f},
        {u"左人指３", 5, {1.73f, 0, -0.31f}, {1.95f, 0, -0.32f}, 0.08f, curl, -0.9f},
        {u"左中指１", 0, {1.05f, 0, -0.09f}, {1.55f, 0, -0.09f}, 0.09f, curl, -1.2f},
        {u"左中指２", 7, {1.55f, 0, -0.09f}, {1.87f, 0, -0.09f}, 0.085f, curl, -1.2f},
        {u"左中指３", 8, {1.87f, 0, -0.09f}, {2.1f, 0, -0.09f}, 0.08f, curl, -0.9f},
        {u"左薬指１", 0, {1.0f, 0, 0.1f}, {1.45f, 0, 0.11f}, 0.085f, curl, -1.2f},
        {u"左薬指２", 10, {1.45f, 0, 0.11f}, {1.75f, 0, 0.12f}, 0.08f, curl, -1.2f},
        {u"左薬指３", 11, {1.75f, 0, 0.12f}, {1.97f, 0, 0.13f}, 0.075f, curl, -0.9f},
        {u"左小指１", 0, {0.92f, 0, 0.29f}, {1.25f, 0, 0.32f}, 0.075f, curl, -1.2f},
        {u"左小指２", 13, {1.25f, 0, 0.32f}, {1.47f, 0, 0.34f}, 0.07f, curl, -1.2f},
        {u"左小指３", 14, {1.47f, 0, 0.34f}, {1.65f, 0, 0.36f}, 0.065f, curl, -0.9f},
    };
    return shapes;
}

Float3 Sub(const Float3& a, const Float3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

bool Fail(const char* what, const CStatus& status) {
    std::fprintf(stderr, "mv_hand_model: %s failed (status %08x)\n", what, status.GetStatus());
    return false;
}

// A box from head to tail, its cross-section 2 x halfWidth square (flatter for the palm), every vertex
// bound to the one bone.
void AddBox(std::vector<STVertex>& vertices, std::vector<uint16_t>& faces, const SBoneShape& shape,
            uint32_t bone) {
    using namespace Platform;
    const Vector head = LoadFloat3(&shape.head);
    const Vector along = VectorSubtract(LoadFloat3(&shape.tail), head);
    const Vector side =
        VectorScale(Vector3Normalize(Vector3Cross(along, VectorSet(0, 1, 0, 0))), shape.halfWidth);
    const float thickness = bone == 0 ? 0.12f : shape.halfWidth;
    const Vector up = VectorScale(Vector3Normalize(Vector3Cross(side, along)), thickness);
    const uint16_t base = static_cast<uint16_t>(vertices.size());
    for (int corner = 0; corner < 8; ++corner) {
        Vector p = VectorAdd(head, (corner & 1) ? along : VectorZero());
        p = VectorAdd(p, (corner & 2) ? side : VectorNegate(side));
        p = VectorAdd(p, (corner & 4) ? up : VectorNegate(up));
        const Vector centre = VectorAdd(head, VectorScale(along, 0.5f));
        STVertex vertex{};
        StoreFloat3(reinterpret_cast<Float3*>(vertex.position), p);
        StoreFloat3(reinterpret_cast<Float3*>(vertex.normal), Vector3Normalize(VectorSubtract(p, centre)));
        vertex.deformType = CFilePMX::DeformBDEF1;
        vertex.boneIndices[0] = bone;
        vertex.weights[0] = 1.0f;
        vertex.edgeScale = 1.0f;
        vertices.push_back(vertex);
    }
    // Two triangles per face of the cube, corners numbered by the bits (along, side, up).
    static constexpr uint16_t quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                             {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& q : quads)
        for (uint16_t k : {q[0], q[1], q[2], q[0], q[2], q[3]})
            faces.push_back(static_cast<uint16_t>(base + k));
}

bool WriteModel(const std::filesystem::path& path) {
    CStatus status;
    CFilePMX file;
    file.GetGlobals()[CFilePMX::GlobalVertexIndexSize] = 2;
    file.GetModelName().SetText(u"手");
    file.GetModelNameEnglish().SetText(u"Hand");

    const auto& shapes = BoneShapes();
    if (!file.GetBones().Resize(static_cast<uint32_t>(shapes.size()), &status))
        return Fail("bones", status);
    std::vector<STVertex> vertices;
    std::vector<uint16_t> faces;
    for (uint32_t i = 0; i < shapes.size(); ++i) {
        const SBoneShape& shape = shapes[i];
        CFilePMX::CBone& bone = *file.GetBones().GetAt(i);
        bone.GetName().SetText(shape.name);
        std::memcpy(bone.GetPosition(), &shape.head, sizeof(Float3));
        const Float3 tail = Sub(shape.tail, shape.head);
        std::memcpy(bone.GetTailOffset(), &tail, sizeof(Float3));
        bone.GetParent() = shape.parent;
        bone.GetFlags() = BoneRotatableVisibleOperable;
        AddBox(vertices, faces, shape, i);
    }

    const uint32_t faceBytes = static_cast<uint32_t>(faces.size() * sizeof(uint16_t));
    if (!file.SetVertices(vertices.data(), static_cast<uint32_t>(vertices.size()), &status) ||
        !file.GetFaces().Allocate(faceBytes, &status))
        return Fail("mesh", status);
    std::memcpy(file.GetFaces().Lock(), faces.data(), faceBytes);
    file.GetFaces().Unlock();

    if (!file.GetMaterials().Resize(1, &status))
        return Fail("material", status);
    CFilePMX::CMaterial& skin = *file.GetMaterials().GetAt(0);
    skin.GetName().SetText(u"肌");
    const float diffuse[4] = {0.95f, 0.78f, 0.66f, 1.0f}, ambient[3] = {0.5f, 0.4f, 0.35f};
    std::memcpy(skin.GetDiffuse(), diffuse, sizeof(diffuse));
    std::memcpy(skin.GetAmbient(), ambient, sizeof(ambient));
    skin.GetSpecularPower() = 5.0f;
    const uint32_t noTexture = file.GetIndexLimit(file.GetGlobals()[CFilePMX::GlobalTextureIndexSize]);
    skin.GetTexture() = noTexture;
    skin.GetSphereTexture() = noTexture;
    skin.GetSharedToon() = 1;
    skin.GetToon() = 0;
    skin.GetIndexCount() = static_cast<uint32_t>(faces.size());

    if (!file.SaveFile(CString(Platform::Utf8ToUtf16(path.string())), &status))
        return Fail("saving the model", status);
    return true;
}

CFileVMD::STMotionBone FingerKey(const SBoneShape& shape, uint32_t frame, float angle) {
    CFileVMD::STMotionBone key{};
    const std::string name = Platform::Utf16ToCodePage932(shape.name, CFileVMD::NameBytes);
    std::memcpy(key.name, name.data(), name.size());
    key.frame = frame;
    const Platform::Vector q =
        angle == 0 ? Platform::QuaternionIdentity()
                   : Platform::QuaternionRotationAxis(Platform::LoadFloat3(&shape.closeAxis), angle);
    Platform::StoreFloat4(reinterpret_cast<Platform::Float4*>(key.rotation), q);
    // Straight-line interpolation: each curve's control points on the diagonal.
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t k = 0; k < 16; ++k)
            key.interpolation[row * 16 + k] = k < 8 ? 20 : 107;
    return key;
}

bool WriteMotion(const std::filesystem::path& path) {
    CStatus status;
    CFileVMD motion;
    motion.Reset(CString(u"手"));
    const auto& shapes = BoneShapes();
    for (uint32_t i = 1; i < shapes.size(); ++i)
        for (const auto& key : {FingerKey(shapes[i], 0, 0), FingerKey(shapes[i], 10, shapes[i].closeAngle)})
            if (!motion.GetBoneKeys().Add(key, nullptr, &status))
                return Fail("motion keys", status);
    if (!motion.SaveFile(CString(Platform::Utf8ToUtf16(path.string())), &status))
        return Fail("saving the motion", status);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mv_hand_model OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "mv_hand_model: cannot make %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    return WriteModel(folder / "Hand.pmx") && WriteMotion(folder / "Hand.vmd") ? 0 : 1;
}
