// The large model of the memory benchmark: a valid PMX file at the far end of what users open, about
// 99 MB of 2.6 million vertices. Its vertices are as small as the format writes them (one bone each,
// bone indices of one byte, no extra UVs), so that nearly all of the file is vertices and every byte of
// it costs what a vertex costs in memory; a patch of the grid they lie on is drawn, and a morph moves
// the patch's middle. The scene LargeModel.vkd holds it once.
#include "tools/real-character/LargeModel.h"

#include "Doc/DocData.h"
#include "Doc/FileVKD.h"
#include "Platform/TextCodec.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using MMDFileUtil::CFilePMX;
using MMDFileUtil::STVertex;

constexpr uint32_t Columns = 1625, Rows = 1600; // 2,600,000 vertices
// Must stay below both Columns and Rows, since the last quad also uses the vertices at column 128
// and row 128.
constexpr uint32_t PatchQuads = 128;            // the drawn patch: 128 x 128 quads in the first rows
// At most half of PatchQuads: SetMorf subtracts it from that half in unsigned arithmetic, which
// would wrap below zero.
constexpr uint32_t MorfRadius = 32;             // the morph lifts the patch's middle
constexpr float Spacing = 0.01f;

// Returns false every time, so that a caller can report and leave in one statement.
bool Fail(const char* what, const CStatus& status) {
    std::fprintf(stderr, "mv_real_character: %s failed (status %08x)\n", what, status.GetStatus());
    return false;
}

CString PathText(const std::filesystem::path& path) {
    return CString(Platform::Utf8ToUtf16(path.string()));
}

// Row by row, as GridVertices lays the vertices out; the faces and the morph find their vertices
// through the same formula. Column 1 of row 1 is 1 * 1625 + 1 = 1626.
uint32_t GridIndex(uint32_t column, uint32_t row) {
    return row * Columns + column;
}

// Fields the loop does not set, such as position[2], keep what the vector's value-initialisation
// gives them.
std::vector<STVertex> GridVertices() {
    std::vector<STVertex> vertices(size_t(Columns) * Rows);
    for (uint32_t row = 0; row < Rows; ++row)
        for (uint32_t column = 0; column < Columns; ++column) {
            STVertex& vertex = vertices[GridIndex(column, row)];
            // Centres the patch on x = 0, not the whole grid: column 0 lies at -0.64, column 64 at
            // 0, column 128 at 0.64 and the last, 1624, at 15.6.
            vertex.position[0] = (float(column) - float(PatchQuads) / 2) * Spacing;
            vertex.position[1] = float(row) * Spacing;
            vertex.normal[2] = -1.0f;
            // Divided by the last index rather than the count, so the far column and row reach
            // exactly 1.
            vertex.uv[0] = float(column) / float(Columns - 1);
            vertex.uv[1] = float(row) / float(Rows - 1);
            vertex.deformType = CFilePMX::DeformBDEF1;
            // The second bone SetBones makes, so that function has to keep at least two.
            vertex.boneIndices[0] = 1;
            vertex.edgeScale = 1.0f;
        }
    return vertices;
}

// Two triangles a quad of the patch, facing the camera (-z).
std::vector<uint32_t> PatchFaces() {
    std::vector<uint32_t> faces;
    for (uint32_t row = 0; row < PatchQuads; ++row)
        for (uint32_t column = 0; column < PatchQuads; ++column) {
            // Rows grow upwards, so a and b are the lower corners and c and d the upper ones. The
            // first quad has a = 0, b = 1, c = 1625, d = 1626 and gives the triangles 0, 1625, 1
            // and 1, 1625, 1626, both wound the same way.
            const uint32_t a = GridIndex(column, row), b = GridIndex(column + 1, row),
                           c = GridIndex(column, row + 1), d = GridIndex(column + 1, row + 1);
            faces.insert(faces.end(), {a, c, b, b, c, d});
        }
    return faces;
}

bool StoreFaces(CFilePMX& file, const std::vector<uint32_t>& faces, CStatus* pStatus) {
    // Allocate is given bytes, not indices: 128 * 128 * 6 = 98,304 indices make 393,216 bytes.
    const uint32_t bytes = uint32_t(faces.size() * sizeof(uint32_t));
    if (!file.GetFaces().Allocate(bytes, pStatus))
        return false;
    std::memcpy(file.GetFaces().Lock(), faces.data(), bytes);
    file.GetFaces().Unlock();
    return true;
}

void SetBones(CFilePMX& file, CStatus* pStatus) {
    // The format's flag 0x0001 would make the tail a bone index; it is left out because the tail
    // is set as an offset below.
    constexpr uint16_t Rotatable = 0x0002, Translatable = 0x0004, Visible = 0x0008, Operable = 0x0010;
    file.GetBones().Resize(2, pStatus);
    const char16_t* names[] = {u"全ての親", u"センター"};
    for (uint32_t i = 0; i < 2; ++i) {
        CFilePMX::CBone& bone = *file.GetBones().GetAt(i);
        bone.GetName().SetText(names[i]);
        // All bits set is -1, no parent: the first bone is the root and the second hangs from it.
        bone.GetParent() = i == 0 ? 0xFFFFFFFF : 0;
        bone.GetTailOffset()[1] = 1.0f;
        bone.GetFlags() = Rotatable | Translatable | Visible | Operable;
    }
}

void SetMaterial(CFilePMX& file, uint32_t indexCount, CStatus* pStatus) {
    file.GetMaterials().Resize(1, pStatus);
    CFilePMX::CMaterial& material = *file.GetMaterials().GetAt(0);
    material.GetName().SetText(u"格子");
    const float diffuse[4] = {0.8f, 0.7f, 0.5f, 1.0f}, ambient[3] = {0.4f, 0.35f, 0.25f};
    std::memcpy(material.GetDiffuse(), diffuse, sizeof diffuse);
    std::memcpy(material.GetAmbient(), ambient, sizeof ambient);
    material.GetSpecularPower() = 5.0f;
    material.GetDrawFlags() = 0x01; // both sides
    // The index that means "none" depends on how wide the file writes texture indices, so it is
    // worked out from the globals.
    const uint32_t noTexture = file.GetIndexLimit(file.GetGlobals()[CFilePMX::GlobalTextureIndexSize]);
    material.GetTexture() = noTexture;
    material.GetSphereTexture() = noTexture;
    material.GetToon() = noTexture;
    // The only material, so it has to cover the whole face list.
    material.GetIndexCount() = indexCount;
}

void SetMorf(CFilePMX& file, CStatus* pStatus) {
    file.GetMorfs().Resize(1, pStatus);
    CFilePMX::CMorf& lift = *file.GetMorfs().GetAt(0);
    lift.GetName().SetText(u"持ち上げ");
    lift.GetPanel() = 4;
    lift.GetKind() = CFilePMX::MorfVertex;
    // Both ends are included: 32 to 96 is 65 rows of 65 columns, 4,225 offsets.
    for (uint32_t row = PatchQuads / 2 - MorfRadius; row <= PatchQuads / 2 + MorfRadius; ++row)
        for (uint32_t column = PatchQuads / 2 - MorfRadius; column <= PatchQuads / 2 + MorfRadius; ++column) {
            CFilePMX::CMorfVertex offset;
            offset.GetVertex() = GridIndex(column, row);
            offset.GetOffset()[2] = -0.2f;
            lift.GetVertexOffsets().Add(offset, nullptr, pStatus);
        }
}

bool WriteModel(const std::filesystem::path& path) {
    CStatus status;
    CFilePMX file;
    // The highest vertex index, 2,599,999, does not fit in two bytes.
    file.GetGlobals()[CFilePMX::GlobalVertexIndexSize] = 4;
    file.GetModelName().SetText(u"大きな格子");
    file.GetModelNameEnglish().SetText(u"Large grid");
    const std::vector<uint32_t> faces = PatchFaces();
    const std::vector<STVertex> vertices = GridVertices();
    if (!file.SetVertices(vertices.data(), uint32_t(vertices.size()), &status) ||
        !StoreFaces(file, faces, &status))
        return Fail("the large model's vertices", status);
    SetBones(file, &status);
    SetMaterial(file, uint32_t(faces.size()), &status);
    SetMorf(file, &status);
    // The three setters return nothing, so their failures can show only in the status, which is
    // looked at before anything is saved.
    if (IsFailureCode(status.GetStatus()))
        return Fail("building the large model", status);
    if (!file.SaveFile(PathText(path), &status))
        return Fail("saving the large model", status);
    return true;
}

// Builds the scene from the saved file rather than the model in memory, so it also proves that the
// file can be read.
bool WriteScene(const std::filesystem::path& model, const std::filesystem::path& scene) {
    CStatus status;
    DocData::CDocModel read;
    if (!read.GetModelFile().LoadFile(PathText(model), &status) || !read.InitElements(&status) ||
        !read.InitMotions(&status))
        return Fail("reading the large model back", status);
    DocData::CDocData document;
    DocData::CDocModelHandle handle;
    // The model is moved into the document, so read is not to be used afterwards; from here on the
    // handle stands for it.
    if (!document.AddModel(std::move(read), &handle, &status) ||
        !document.AddModelHandle(handle, nullptr, &status) ||
        !V7KFileUtil::CFileVKD().SaveDocument(PathText(scene), &document, &status))
        return Fail("saving the large model's scene", status);
    return true;
}

} // namespace

// The order matters: the scene is made by loading the model file, and && skips it when that file
// could not be written.
bool WriteLargeModel(const std::filesystem::path& folder) {
    return WriteModel(folder / "LargeModel.pmx") &&
           WriteScene(folder / "LargeModel.pmx", folder / "LargeModel.vkd");
}
