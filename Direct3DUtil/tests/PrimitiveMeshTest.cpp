// The model mesh built from small models made here (saved and read back through the PMX reader),
// drawn by the headless scene's view and read back from its window.
#include "Direct3DUtil/SceneTarget.h"
#include "Direct3DUtil/tests/DeviceFixture.h"
#include "Platform/Image/ImageDecoder.h"
#include "Platform/Image/tests/ImageFiles.h"
#include "Platform/TextCodec.h"
#include "Platform/tests/TestData.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Direct3DUtil;
using namespace Platform;
using DocData::CDocModel;
using DocData::CDocModelHandle;
using DocData::CDocModelStore;
using DocData::CMaterialEditable;
using MMDFileUtil::CFilePMX;
using MMDFileUtil::STVertex;
using MvTest::Bytes;
namespace fs = std::filesystem;

namespace {

// Checks that a mesh built from a PMX document draws what the document asks for: index width,
// skinning, display state, repaired indices, textures and their budget, toon ramps, sphere maps
// and moves. A test describes a model as a recipe. Build turns it into a file, and BuildFromFile
// loads that into the document store and puts its mesh in the scene. Tests then look at the mesh
// directly or at the pixels from DrawAndRead. Each build makes a new document, so display modes
// and poses have to be set after it. The message sink and the texture budget belong to the whole
// process and are put back when a test ends.
constexpr uint32_t NoBone = 0xFFFFFFFF;
// Width and height of the target in pixels. Pixel positions in the tests are offsets from Side /
// 2, so another size would move what they sample.
constexpr uint32_t Side = 128;

// One material of a recipe. It covers the next indexCount corners of the face list, so the order
// of the materials decides which faces each one gets.
struct SMaterialRecipe {
    uint32_t indexCount;
    float alpha = 1.0f;
    // Bit 0x01 makes the material double-sided, as the culling cases below rely on.
    uint8_t flags = 0;
    // An index into the recipe's textures. NoBone serves here and in toon as the general "refers
    // to nothing" value, not just for bones.
    uint32_t texture = NoBone;
    uint8_t sharedToon = 0;
    // With sharedToon 0 this is an index into the recipe's textures; with sharedToon 1 it picks a
    // shared ramp counted from 0, so 2 means toon03.bmp.
    uint32_t toon = NoBone;
};

struct SBoneRecipe {
    Float3 position;
    uint32_t parent = NoBone;
};

// A model in plain values, which Fill copies into a PMX file. Nothing is checked on the way, so a
// test can put broken indices in on purpose.
struct SModelRecipe {
    uint8_t vertexIndexSize = 2;
    // Each member has its initializer, so that a recipe may name only the members it sets.
    std::vector<STVertex> vertices = {};
    std::vector<uint32_t> faces = {};
    std::vector<SMaterialRecipe> materials = {};
    // One root bone at the origin by default, so that vertices made with the default bone 0 have a
    // bone to follow.
    std::vector<SBoneRecipe> bones = {{{0, 0, 0}}};
    std::vector<std::u16string> textures = {};
};

// Makes a vertex whose normal faces the camera and whose texture coordinates follow its position:
// (-1, 1) gets (0, 0) and (1, -1) gets (1, 1), so a unit quad shows a whole picture upright. The
// bone and weight lists are copied without a length check and must fit the vertex's arrays; slots
// not given stay zero.
STVertex Vertex(float x, float y, uint32_t deform = 0, std::vector<uint32_t> bones = {0},
                std::vector<float> weights = {}) {
    STVertex vertex{};
    vertex.position[0] = x;
    vertex.position[1] = y;
    vertex.normal[2] = -1;
    vertex.uv[0] = x * 0.5f + 0.5f;
    vertex.uv[1] = 0.5f - y * 0.5f;
    vertex.deformType = deform;
    std::copy(bones.begin(), bones.end(), vertex.boneIndices);
    std::copy(weights.begin(), weights.end(), vertex.weights);
    return vertex;
}

// A unit quad in the plane z = 0 facing the camera (clockwise as seen from -Z), as two faces.
void AddQuad(SModelRecipe& recipe, float half = 1.0f, bool reversed = false) {
    // Taken before the corners are added, so that the faces point at this quad's own vertices even
    // when the recipe already holds others.
    const uint32_t first = uint32_t(recipe.vertices.size());
    for (const auto& [x, y] : {std::pair{-half, -half}, {-half, half}, {half, half}, {half, -half}})
        recipe.vertices.push_back(Vertex(x, y));
    // The second row swaps the last two corners of each face. That turns the winding round and
    // makes the quad back-facing without moving a vertex.
    const uint32_t order[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}};
    for (uint32_t corner : order[reversed])
        recipe.faces.push_back(first + corner);
}

// Holds a scene target, a document store and the one model under test. Build and BuildFromFile
// fill model and meshHandle; before the first of them model is null and Mesh() has nothing to
// return.
class MeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        folder = fs::temp_directory_path() / ("mesh_test_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        CStatus status;
        ASSERT_TRUE(target.Create(Side, Side, &status)) << std::hex << status.GetStatus();
        // Black, so that a pixel no mesh covers stays below the threshold of Lit.
        target.GetState().GetClearColor() = {0, 0, 0, 1};
        LookFrom();
        // The sink is a plain function with a context pointer, so the lambda captures nothing and
        // gets the fixture through context. The messages are kept as UTF-8 for comparing with the
        // literals in the tests.
        SetMeshOutputSink(
            [](void* context, const CString& text) {
                static_cast<MeshTest*>(context)->messages.push_back(Utf16ToUtf8(text.Str()));
            },
            this);
    }
    // The sink must go first: it holds a pointer to this fixture, which is destroyed after the
    // test. Removing the folder reports through an error code, so a failed clean-up does not
    // throw.
    void TearDown() override {
        SetMeshOutputSink(nullptr, nullptr);
        std::error_code error;
        fs::remove_all(folder, error);
    }

    // Writes the model as a PMX file, reads it back into the document store and builds its mesh in
    // the scene's world, in place of the one built before.
    CPrimitiveMesh11& Build(const SModelRecipe& recipe, const std::string& name = "model.pmx") {
        // ASSERT macros return without a value, so they fit in Fill, which is void, but not here.
        // A fatal failure in Fill therefore ends Fill alone, and this function goes on with
        // whatever was filled.
        CFilePMX file;
        Fill(file, recipe);
        CStatus status;
        const fs::path path = folder / name;
        EXPECT_TRUE(file.SaveFile(CString(Utf8ToUtf16(path.string())), &status))
            << std::hex << status.GetStatus();
        return BuildFromFile(path);
    }

    // Loads a PMX file from where it lies and makes it the current model. The file is not copied,
    // so relative texture names are looked up from its own folder.
    CPrimitiveMesh11& BuildFromFile(const fs::path& path) {
        CStatus status;
        CDocModel loaded;
        EXPECT_TRUE(loaded.GetModelFile().LoadFile(CString(Utf8ToUtf16(path.string())), &status))
            << std::hex << status.GetStatus();
        EXPECT_TRUE(loaded.InitElements(&status));
        EXPECT_TRUE(models.AddWithHandle(std::move(loaded), &handle, &status));
        // The loaded document has been moved into the store, so from here on the stored one is
        // used: its elements are attached and its bones posed before the mesh is made from it.
        model = handle.Get(&status);
        model->AttachElements();
        Pose();
        // Takes the previous mesh out of the world first, so that a test that builds in a loop
        // sees just the newest model in its frame.
        if (meshHandle.IsValid(&status)) {
            EXPECT_TRUE(target.GetWorld().RemoveModel(meshHandle, &status)) << std::hex << status.GetStatus();
        }
        // Drops what the handle check or the removal left in the status, so that a failure printed
        // below is the one from AddModel.
        status.Clear();
        EXPECT_TRUE(target.AddModel(handle, &meshHandle, 0, &status)) << std::hex << status.GetStatus();
        return Mesh();
    }

    // Looks the mesh up by handle on each call, so it gives the new mesh after a rebuild. The
    // result is not checked, so a build must have succeeded before.
    CPrimitiveMesh11& Mesh() {
        CStatus status;
        return *meshHandle.Get(&status);
    }

    // The indices the GPU draws the mesh with, widened to 32 bits.
    std::vector<uint32_t> GpuIndices() {
        // Reads the buffer back from the device instead of the document's faces, so it shows the
        // indices as the mesh has repaired them.
        CVertexIndexBufferStatic11& indices = Mesh().GetIndexBuffer();
        const std::vector<uint8_t> bytes = Testing::ReadBufferBytes(target.GetDevice(), indices.GetBuffer());
        std::vector<uint32_t> wide;
        for (size_t at = 0; at < bytes.size(); at += indices.GetIndexSize())
            wide.push_back(indices.GetIndexSize() == 4 ? *reinterpret_cast<const uint32_t*>(&bytes[at])
                                                       : *reinterpret_cast<const uint16_t*>(&bytes[at]));
        return wide;
    }

    // Recomputes the bone matrices from the pose rotations, in two passes, 0 and then 1. A test
    // that changes a rotation must call this before it reads a matrix or draws, because
    // DrawAndRead renders the model as it is posed.
    void Pose() {
        CStatus status;
        model->GetBones().UpdatePose(0, model->GetPlacement(), 0, 0, &status);
        model->GetBones().UpdatePose(1, model->GetPlacement(), 0, 0, &status);
    }

    // Copies a recipe into a PMX file. It has to stay void for its ASSERT macros, which leave it
    // at the first failure.
    static void Fill(CFilePMX& file, const SModelRecipe& recipe) {
        CStatus status;
        file.GetGlobals()[CFilePMX::GlobalVertexIndexSize] = recipe.vertexIndexSize;
        // Four bytes for each of the other index kinds, so that NoBone is written with all of its
        // 32 bits.
        for (uint8_t global : {CFilePMX::GlobalTextureIndexSize, CFilePMX::GlobalMaterialIndexSize,
                               CFilePMX::GlobalBoneIndexSize, CFilePMX::GlobalMorfIndexSize,
                               CFilePMX::GlobalRigidBodyIndexSize})
            file.GetGlobals()[global] = 4;
        ASSERT_TRUE(file.SetVertices(recipe.vertices.data(), uint32_t(recipe.vertices.size()), &status));
        // Faces are held in 16 bits for a vertex index size of 1 as well as 2, and in 32 bits for
        // 4. An index above 65535 needs size 4, or the copy below cuts it short.
        const uint32_t width = recipe.vertexIndexSize == 4 ? 4 : 2;
        auto& faceBytes = file.GetFaces();
        ASSERT_TRUE(faceBytes.Allocate(uint32_t(recipe.faces.size() * width), &status));
        uint8_t* faces = faceBytes.Lock();
        for (size_t i = 0; i < recipe.faces.size(); ++i)
            std::memcpy(faces + i * width, &recipe.faces[i], width); // little-endian low bytes
        faceBytes.Unlock();
        ASSERT_TRUE(file.GetTextures().Resize(uint32_t(recipe.textures.size()), &status));
        for (size_t i = 0; i < recipe.textures.size(); ++i)
            file.GetTextures().GetAt(uint32_t(i))->GetPath().SetText(recipe.textures[i]);
        ASSERT_TRUE(file.GetMaterials().Resize(uint32_t(recipe.materials.size()), &status));
        for (size_t i = 0; i < recipe.materials.size(); ++i) {
            auto& material = *file.GetMaterials().GetAt(uint32_t(i));
            const SMaterialRecipe& m = recipe.materials[i];
            float* diffuse = material.GetDiffuse();
            // White diffuse and full ambient let a plain quad come out well above the threshold of
            // Lit, and let a texture keep its own colours.
            diffuse[0] = diffuse[1] = diffuse[2] = 1;
            diffuse[3] = m.alpha;
            std::fill_n(material.GetAmbient(), 3, 1.0f);
            material.GetIndexCount() = m.indexCount;
            material.GetDrawFlags() = m.flags;
            material.GetTexture() = m.texture;
            material.GetSphereTexture() = NoBone;
            material.GetSharedToon() = m.sharedToon;
            material.GetToon() = m.toon;
        }
        ASSERT_TRUE(file.GetBones().Resize(uint32_t(recipe.bones.size()), &status));
        for (size_t i = 0; i < recipe.bones.size(); ++i) {
            auto& bone = *file.GetBones().GetAt(uint32_t(i));
            std::memcpy(bone.GetPosition(), &recipe.bones[i].position, sizeof(Float3));
            bone.GetParent() = recipe.bones[i].parent;
            bone.GetFlags() = 0x0002 | 0x0004;
        }
    }

    // The view's camera at (x, y, -10) looking along +Z with a 30 degree field of view; the pass it
    // draws with.
    SMeshDrawPass LookFrom(float x = 0, float y = 0) {
        Float4x4 view, projection;
        StoreFloat4x4(&view,
                      MatrixLookToLH(VectorSet(x, y, -10, 1), VectorSet(0, 0, 1, 0), VectorSet(0, 1, 0, 0)));
        StoreFloat4x4(&projection, MatrixPerspectiveFovLH(30 * Pi / 180, 1, 0.01f, 100));
        target.SetView(view, projection);
        return target.Pass();
    }

    // One frame of the scene as the models stand, read back from the view's window.
    std::vector<uint8_t> DrawAndRead() {
        CStatus status;
        EXPECT_TRUE(target.RenderAsPosed(&status)) << std::hex << status.GetStatus();
        EXPECT_EQ(target.GetFrame().size(), size_t(Side) * Side * 4);
        return target.GetFrame();
    }

    // Returns a pointer into the frame, so the vector must live as long as the pointer is used.
    static const uint8_t* At(const std::vector<uint8_t>& rgba, uint32_t x, uint32_t y) {
        return &rgba[(size_t(y) * Side + x) * 4];
    }
    // Looks at the red channel alone, which is enough for white or red surfaces; a pure green or
    // blue pixel would count as dark.
    static bool Lit(const std::vector<uint8_t>& rgba, uint32_t x, uint32_t y) {
        return At(rgba, x, y)[0] > 100;
    }

    // Where a model-space point lands on the target, in pixels.
    Float2 Project(const SMeshDrawPass& pass, Vector point) {
        const Vector clip =
            Vector4Transform(VectorSet(VectorGetX(point), VectorGetY(point), VectorGetZ(point), 1),
                             Mesh().GetModelToClip(pass));
        const float w = VectorGetW(clip);
        return {(VectorGetX(clip) / w + 1) / 2 * Side, (1 - VectorGetY(clip) / w) / 2 * Side};
    }

    // The centre of the lit pixels.
    static Float2 Centroid(const std::vector<uint8_t>& rgba) {
        double x = 0, y = 0, count = 0;
        for (uint32_t row = 0; row < Side; ++row)
            for (uint32_t column = 0; column < Side; ++column)
                if (Lit(rgba, column, row)) {
                    // Pixel centres lie at half steps, which puts the result in the same
                    // continuous coordinates as Project.
                    x += column + 0.5;
                    y += row + 0.5;
                    ++count;
                }
        EXPECT_GT(count, 0);
        // With no lit pixel the expectation above has already failed; the maximum just keeps the
        // division from being by zero.
        return {float(x / std::max(count, 1.0)), float(y / std::max(count, 1.0))};
    }

    // Changes the document's material, not the mesh, and the next draw follows it without a
    // rebuild.
    void SetMode(uint32_t material, uint32_t mode) {
        model->GetMaterials().GetModes().GetAt(material)->GetMode() = mode;
    }

    fs::path folder;
    CSceneTarget target;
    CDocModelStore models;
    CDocModelHandle handle;
    // Points at the current model in the store. BuildFromFile sets it anew, so a pointer kept from
    // an earlier build is not the model being drawn.
    CDocModel* model = nullptr;
    CPrimitiveMeshHandle meshHandle;
    std::vector<std::string> messages;
};

// Direct3D 11 has no index format of 8 bits, so one-byte vertex indices are widened to 16 bits
// like two-byte ones.
TEST_F(MeshTest, IndexWidthFollowsTheVertexIndexSizeAndEveryWidthDraws) {
    for (const auto& [size, format] : {std::pair{uint8_t(1), DXGI_FORMAT_R16_UINT},
                                       {uint8_t(2), DXGI_FORMAT_R16_UINT},
                                       {uint8_t(4), DXGI_FORMAT_R32_UINT}}) {
        SCOPED_TRACE(int(size));
        SModelRecipe recipe{.vertexIndexSize = size, .materials = {{6}}};
        AddQuad(recipe);
        Build(recipe, "width" + std::to_string(size) + ".pmx");
        EXPECT_EQ(Mesh().GetIndexBuffer().GetIndexFormat(), format);
        EXPECT_EQ(GpuIndices().size(), 6u);
        EXPECT_TRUE(Lit(DrawAndRead(), Side / 2, Side / 2));
    }
}

// Three tiny triangles around (2, 0), one per material: BDEF1 on bone 1, BDEF2 half on each bone,
// SDEF half on each bone with its centre at bone 1. Bone 1 at (1, 0) turns 90 degrees about Z.
TEST_F(MeshTest, SkinningFollowsThePaletteByDeformType) {
    SModelRecipe recipe{.bones = {{{0, 0, 0}}, {{1, 0, 0}, 0}}};
    // The corner offsets add up to zero, (-d - d + 2d) on each axis, so a triangle's centroid lies
    // exactly on (2, 0). The centre of its lit pixels can then be compared with that single
    // projected point.
    const float d = 0.06f;
    const std::vector<std::pair<uint32_t, std::vector<float>>> deforms = {
        {CFilePMX::DeformBDEF1, {}},
        {CFilePMX::DeformBDEF2, {0.5f}},
        {CFilePMX::DeformSDEF, {0.5f, 1, 0, 0, 1, 0, 0, 1, 0, 0}},
    };
    for (const auto& [deform, weights] : deforms) {
        const std::vector<uint32_t> bones =
            deform == CFilePMX::DeformBDEF1 ? std::vector<uint32_t>{1} : std::vector<uint32_t>{0, 1};
        const uint32_t first = uint32_t(recipe.vertices.size());
        for (const auto& [x, y] : {std::pair{-d, -d}, {-d, 2 * d}, {2 * d, -d}})
            recipe.vertices.push_back(Vertex(2 + x, y, deform, bones, weights));
        recipe.faces.insert(recipe.faces.end(), {first, first + 1, first + 2});
        // Double-sided, so that culling cannot take a triangle away whatever the deform does to
        // it.
        recipe.materials.push_back({3, 1.0f, 0x01});
    }
    Build(recipe);
    // Only the rotation is written here; the matrix read below is not up to date until Pose has
    // run.
    StoreFloat4(reinterpret_cast<Float4*>(model->GetBones().GetBoneMatrices().GetAt(1)->GetPoseRotation()),
                QuaternionRotationRollPitchYaw(0, 0, HalfPi));
    Pose();
    const SMeshDrawPass pass = LookFrom(1, 0.5f);
    const Matrix turned = *model->GetBones().GetBoneMatrices().GetAt(1)->GetBoneMatrix();
    const Vector rest = VectorSet(2, 0, 0, 1), centre = VectorSet(1, 0, 0, 1);
    // The quarter turn about (1, 0) takes (2, 0) to (1, 1).
    const Vector moved = Vector3TransformCoord(rest, turned);
    // Bone 0 rests, so equal weights give the midpoint of (2, 0) and (1, 1): (1.5, 0.5), which is
    // 0.71 from the joint instead of 1.
    const Vector blended = VectorScale(VectorAdd(rest, moved), 0.5f);
    // Turned half-way about the centre, at its full distance from it.
    const Vector bisector =
        Vector3Normalize(VectorAdd(VectorSubtract(rest, centre), VectorSubtract(moved, centre)));
    // Gives about (1.71, 0.71). The bisector has length 1, which is right because the rest point
    // is 1 away from the centre; other positions would need it scaled.
    const Vector bent = VectorAdd(centre, bisector);
    const Vector expected[] = {moved, blended, bent};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The three results lie close together, so the other two materials are hidden to keep
        // their pixels out of the centroid.
        for (uint32_t other = 0; other < 3; ++other)
            SetMode(other, other == i ? CMaterialEditable::ModeNormal : CMaterialEditable::ModeHidden);
        const Float2 seen = Centroid(DrawAndRead());
        const Float2 wanted = Project(pass, expected[i]);
        EXPECT_NEAR(seen.x, wanted.x, 1.0f);
        EXPECT_NEAR(seen.y, wanted.y, 1.0f);
    }
    // The linear blend would have pulled the SDEF vertex in towards the joint.
    const Float2 linear = Project(pass, blended), sdef = Project(pass, bent);
    // The two points are about 0.29 units apart, some 7 pixels, so the one-pixel tolerance above
    // cannot confuse one deform with the other.
    EXPECT_GT(std::hypot(linear.x - sdef.x, linear.y - sdef.y), 4.0f);
}

// Each case draws one quad over black and looks at the centre pixel. Alpha 0 skips a material in
// the normal mode, while the shown mode draws it all the same. Half alpha must still pass the
// threshold of 100, and a back face appears just when its material is double-sided.
TEST_F(MeshTest, DisplayStateAlphaAndCullingDecideWhatIsDrawn) {
    struct SCase {
        const char* name;
        uint32_t mode;
        float alpha;
        uint8_t flags;
        bool backFacing;
        bool drawn;
    };
    const SCase cases[] = {
        {"normal", CMaterialEditable::ModeNormal, 1.0f, 0, false, true},
        {"hidden", CMaterialEditable::ModeHidden, 1.0f, 0, false, false},
        {"alpha 0 skipped", CMaterialEditable::ModeNormal, 0.0f, 0, false, false},
        {"shown draws alpha 0 opaque", CMaterialEditable::ModeShown, 0.0f, 0, false, true},
        {"half alpha", CMaterialEditable::ModeNormal, 0.5f, 0, false, true},
        {"back face culled", CMaterialEditable::ModeNormal, 1.0f, 0, true, false},
        {"double-sided back face", CMaterialEditable::ModeNormal, 1.0f, 0x01, true, true},
    };
    int index = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SModelRecipe recipe{.materials = {{6, c.alpha, c.flags}}};
        AddQuad(recipe, 1.0f, c.backFacing);
        Build(recipe, "state" + std::to_string(index++) + ".pmx");
        // Set after the build, because the mode belongs to the document that the build has just
        // made.
        SetMode(0, c.mode);
        EXPECT_EQ(Lit(DrawAndRead(), Side / 2, Side / 2), c.drawn);
    }
}

TEST_F(MeshTest, InvisibleModelDrawsNothingAndReportsNop) {
    SModelRecipe recipe{.materials = {{6}}};
    AddQuad(recipe);
    Build(recipe);
    model->GetVisible() = 0;
    CStatus status;
    // Having nothing to draw counts as success: the call returns true, and the status tells it
    // apart from a real draw.
    EXPECT_TRUE(Mesh().Draw(target.Pass(), &status));
    EXPECT_EQ(status.GetStatus(), StatusNop);
    EXPECT_FALSE(Lit(DrawAndRead(), Side / 2, Side / 2));
}

// A face on a vertex that does not exist, weights on bones that do not exist and a material range
// past the faces: the mesh keeps what is sound and still draws.
TEST_F(MeshTest, IndicesFromTheFileAreCheckedWhereTheMeshUsesThem) {
    SModelRecipe recipe{.bones = {{{0, 0, 0}}, {{1, 0, 0}, 0}}};
    // The model has bones 0 and 1, so 5, 9, 1500, 7 and 1024 are all out of range, one or two of
    // them in each vertex.
    recipe.vertices = {
        Vertex(-1, -1, CFilePMX::DeformBDEF1, {5}),
        Vertex(-1, 1, CFilePMX::DeformBDEF2, {0, 9}, {0.3f}),
        Vertex(1, 1, CFilePMX::DeformBDEF4, {1, 1500, 0, 7}, {0.25f, 0.25f, 0.25f, 0.25f}),
        Vertex(1, -1, CFilePMX::DeformSDEF, {1024, 1}, {0.5f, 1, 0, 0}),
    };
    recipe.faces = {0, 1, 2, 0, 2, 40000, 0, 2, 3};
    // The first material takes corners 0 to 2. The second asks for 300 from corner 3, where just 6
    // of the 9 are left.
    recipe.materials = {{3}, {300, 1.0f, 0x01}};
    Build(recipe);

    STVertex vertices[4];
    CStatus status;
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(Mesh().GetDrawnVertex(i, &vertices[i], &status));
    // With its single bone missing, the vertex falls back to bone 0.
    EXPECT_EQ(vertices[0].deformType, CFilePMX::DeformBDEF1);
    EXPECT_EQ(vertices[0].boneIndices[0], 0u);
    // One of the two bones is missing, so the vertex follows the other alone and becomes BDEF1.
    EXPECT_EQ(vertices[1].deformType, CFilePMX::DeformBDEF1);
    EXPECT_EQ(vertices[1].boneIndices[0], 0u);
    // The bad slots lose their weight and the rest is scaled back to a sum of 1: the two sound
    // weights of 0.25 become 0.5 each.
    EXPECT_EQ(vertices[2].deformType, CFilePMX::DeformBDEF4);
    EXPECT_EQ(vertices[2].boneIndices[1], 0u);
    EXPECT_FLOAT_EQ(vertices[2].weights[0], 0.5f);
    EXPECT_FLOAT_EQ(vertices[2].weights[1], 0.0f);
    EXPECT_FLOAT_EQ(vertices[2].weights[2], 0.5f);
    // The sound bone stood in the second slot and moves to the first, where BDEF1 looks for it.
    // With one bone left there is nothing for SDEF to blend.
    EXPECT_EQ(vertices[3].deformType, CFilePMX::DeformBDEF1);
    EXPECT_EQ(vertices[3].boneIndices[0], 1u);
    EXPECT_FLOAT_EQ(vertices[3].weights[1], 0.0f);

    const std::vector<uint32_t> indices = GpuIndices();
    ASSERT_EQ(indices.size(), 9u);
    // The whole face with index 40000 collapses onto vertex 0, its good corners included, and so
    // covers no pixel. It keeps its place in the buffer, so the ranges of the materials after it
    // need not shift.
    for (uint32_t corner = 3; corner < 6; ++corner)
        EXPECT_EQ(indices[corner], 0u);
    const auto& ranges = Mesh().GetAttributeTable();
    ASSERT_EQ(ranges.GetCount(), 2u);
    EXPECT_EQ(ranges.GetAt(1)->firstIndex, 3u);
    // Cut from 300 to what the faces hold: 9 - 3 = 6.
    EXPECT_EQ(ranges.GetAt(1)->indexCount, 6u);
    // This pixel is to the lower right of the centre, inside the last face (0, 2, 3), so it shows
    // that the cut range still draws.
    EXPECT_TRUE(Lit(DrawAndRead(), Side / 2 + 20, Side / 2 + 20));
}

// A recipe with no vertices, faces or materials, though still with its default bone. Building it
// must succeed and leave no range to draw.
TEST_F(MeshTest, EmptyModelBuildsAndDrawsNothing) {
    Build(SModelRecipe{});
    EXPECT_EQ(Mesh().GetAttributeTable().GetCount(), 0u);
    EXPECT_FALSE(Lit(DrawAndRead(), Side / 2, Side / 2));
}

// A 2 x 2 BMP of one colour.
void WriteBmp(const fs::path& path, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> bytes = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0,  0,
                                  2,   0,   0,  0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 16, 0,
                                  0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0,  0};
    // BMP stores blue first and pads each row to a multiple of four bytes: two pixels of 3 bytes
    // and two zeros make 8. The sizes in the header above go with these rows and must change with
    // them.
    for (int row = 0; row < 2; ++row)
        bytes.insert(bytes.end(), {b, g, r, b, g, r, 0, 0});
    // The stream is a temporary, so the file is flushed and closed by the end of the statement and
    // can be read right after.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST_F(MeshTest, TexturePathsAreFoundAcrossSeparatorsAndCaseAndAMissingOneIsReportedOnce) {
    fs::create_directories(folder / "Tex");
    WriteBmp(folder / "Tex" / "Red.bmp", 255, 0, 0);
    fs::create_directories(folder / "pipe.bmp"); // a folder is not a texture
    SModelRecipe recipe{.materials = {{6, 1.0f, 0, 0}},
                        .textures = {u"tex\\RED.BMP", u"missing.png", u"pipe.bmp"}};
    AddQuad(recipe);
    Build(recipe);
    EXPECT_NE(Mesh().GetTextures().GetAt(0)->Get(), nullptr);
    EXPECT_EQ(Mesh().GetTextures().GetAt(1)->Get(), nullptr);
    EXPECT_EQ(Mesh().GetTextures().GetAt(2)->Get(), nullptr);
    // One message for the missing file and one for the folder. No material uses either record, so
    // textures are loaded and reported for the model's whole list.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("テクスチャの読み込みに失敗しました。\n"), std::string::npos);
    EXPECT_NE(messages[0].find("missing.png"), std::string::npos);
    const std::vector<uint8_t> rgba = DrawAndRead();
    const uint8_t* centre = At(rgba, Side / 2, Side / 2);
    // Red at the centre shows that the file found was also drawn, not just loaded.
    EXPECT_GT(centre[0], 100);
    EXPECT_LT(centre[1], 40);
    EXPECT_LT(centre[2], 40);
}

TEST_F(MeshTest, RecordsNamingOneFileShareItsTextureAndAnAbsolutePathIsTakenAsItStands) {
    fs::create_directories(folder / "Tex");
    WriteBmp(folder / "Tex" / "Red.bmp", 255, 0, 0);
    const std::u16string absolute = Utf8ToUtf16((folder / "Tex" / "Red.bmp").string());
    // Records 0 to 3 reach one file by another case, by its exact name, through ".." and by its
    // full path. The last two name one file that is not there.
    SModelRecipe recipe{.materials = {{6, 1.0f, 0, 0}},
                        .textures = {u"tex\\RED.BMP", u"Tex/Red.bmp", u"Tex\\..\\Tex\\red.bmp", absolute,
                                     u"gone.png", u"gone.png"}};
    AddQuad(recipe);
    Build(recipe);
    // Comparing the view pointers shows that one texture is shared; equal pictures loaded twice
    // would have different views.
    const ID3D11ShaderResourceView* shared = Mesh().GetTextures().GetAt(0)->Get();
    ASSERT_NE(shared, nullptr);
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_EQ(Mesh().GetTextures().GetAt(i)->Get(), shared) << i;
    // Each record of a file that fails is reported, as the records of different files are.
    EXPECT_EQ(Mesh().GetTextures().GetAt(5)->Get(), nullptr);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].find("テクスチャの読み込みに失敗しました。\n"), 0u);
    EXPECT_NE(messages[1].find("gone.png"), std::string::npos);
}

// What loading the picture file takes of a texture budget, by what its header states.
uint64_t LoadBytesOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    const MvTest::Bytes bytes((std::istreambuf_iterator<char>(file)), {});
    Platform::Image::CImageMemory source(bytes);
    Platform::Image::CImageDecoder header;
    EXPECT_EQ(header.ReadHeader(source, 0), S_OK);
    return TextureLoadBytes(header.GetPixelBytes(), bytes.size() + header.GetDecodeBytes());
}

// The program's texture budget at another limit while it lives, counted afresh.
class CProgramTextureLimit {
public:
    explicit CProgramTextureLimit(uint64_t limit) {
        CTextureBudget::Program().SetLimit(limit);
        CTextureBudget::Program().ResetPeak();
    }
    ~CProgramTextureLimit() { CTextureBudget::Program().SetLimit(CTextureBudget::ProgramLimit); }
};

TEST_F(MeshTest, TheModelsOfEveryDocumentShareOneTextureBudgetAndGiveBackTheirShareWhenTheyGo) {
    // Bombs, small files stating huge pictures, beside a picture of 1 MiB for each model; room for
    // four of those once the budget has room for a fifth one's load.
    MvTest::WriteBytes((folder / "bomb16k.png").string(), MvTest::EncodeBlackPng(16384, 16384));
    MvTest::WriteBytes((folder / "bomb4k.png").string(), MvTest::EncodeBlackPng(4096, 4096));
    constexpr uint32_t ModelCount = 6;
    for (uint32_t i = 0; i < ModelCount; ++i)
        MvTest::WriteBytes((folder / ("picture" + std::to_string(i) + ".png")).string(),
                           MvTest::EncodeBlackPng(512, 512));
    constexpr uint64_t Picture = 512 * 512 * 4;
    // With three pictures held, the load of a fourth fits exactly. With four held, a fifth is one
    // picture over the limit, and so is the sixth. The bombs need 64 MiB and 1 GiB for their
    // pixels alone and do not fit at any time.
    const CProgramTextureLimit limit(LoadBytesOf(folder / "picture0.png") + 3 * Picture);
    CTextureBudget& budget = CTextureBudget::Program();

    // Three models in this document, three in another; the first names its picture twice.
    auto other = std::make_unique<CDevice3DWorld11>();
    CStatus status;
    // A second world on the same device stands for another document.
    ASSERT_TRUE(other->Create(target.GetDevice(), nullptr, nullptr, &status))
        << std::hex << status.GetStatus();
    std::vector<CPrimitiveMeshHandle> meshes(ModelCount);
    for (uint32_t i = 0; i < ModelCount; ++i) {
        const std::u16string picture = u"picture" + Utf8ToUtf16(std::to_string(i)) + u".png";
        SModelRecipe recipe{.materials = {{6, 1.0f, 0, 1}},
                            .textures = {u"bomb4k.png", picture, u"bomb16k.png"}};
        // The repeated record must not be charged again, or the total below would be five pictures
        // and not four.
        if (i == 0)
            recipe.textures.push_back(picture);
        AddQuad(recipe);
        // Done step by step instead of through Build, which would remove the model before it; here
        // all six have to stay loaded together.
        CFilePMX file;
        Fill(file, recipe);
        const fs::path path = folder / ("model" + std::to_string(i) + ".pmx");
        ASSERT_TRUE(file.SaveFile(CString(Utf8ToUtf16(path.string())), &status));
        CDocModel loaded;
        ASSERT_TRUE(loaded.GetModelFile().LoadFile(CString(Utf8ToUtf16(path.string())), &status));
        ASSERT_TRUE(loaded.InitElements(&status));
        CDocModelHandle added;
        ASSERT_TRUE(models.AddWithHandle(std::move(loaded), &added, &status));
        added.Get(&status)->AttachElements();
        CDevice3DWorld11& world = i < 3 ? target.GetWorld() : *other;
        ASSERT_TRUE(world.AddModel(&target.GetDevice(), added, &meshes[i], nullptr, 0, &status))
            << std::hex << status.GetStatus();
    }

    // Every bomb is refused for the budget, and of the pictures the first four fit.
    for (uint32_t i = 0; i < ModelCount; ++i) {
        const CPrimitiveMesh11& mesh = *meshes[i].GetConst(&status);
        EXPECT_EQ(mesh.GetTextures().GetAt(0)->Get(), nullptr) << i;
        // Models 0 to 2 are in the first world and model 3 in the second, so the limit is seen to
        // run across both.
        EXPECT_EQ(mesh.GetTextures().GetAt(1)->Get() != nullptr, i < 4) << i;
        EXPECT_EQ(mesh.GetTextures().GetAt(2)->Get(), nullptr) << i;
    }
    EXPECT_EQ(budget.GetUsed(), 4 * Picture);
    // The peak includes what loads take for a while, so the limit holds during them and not just
    // afterwards.
    EXPECT_LE(budget.GetPeak(), budget.GetLimit());
    // Two bombs for each of the six models and the pictures of models 4 and 5: 14 messages.
    ASSERT_EQ(messages.size(), 2 * ModelCount + 2);
    for (const std::string& message : messages)
        EXPECT_EQ(message.find("テクスチャ用メモリの上限を超えるため、テクスチャを読み込みませんでした。\n"),
                  0u)
            << message;
    // Messages follow the order of the texture records. Model 0 loads its picture, so its second
    // message is about the second bomb; the last model reports all three, which puts its picture
    // next to last.
    EXPECT_NE(messages[1].find("bomb16k.png"), std::string::npos);
    EXPECT_NE(messages[messages.size() - 2].find("picture5.png"), std::string::npos);

    // A model that goes gives its picture back; a document that goes gives back all of its models'.
    ASSERT_TRUE(target.GetWorld().RemoveModel(meshes[0], &status));
    EXPECT_EQ(budget.GetUsed(), 3 * Picture);
    // Destroys models 3 to 5 with their world. Only model 3 had a picture, so the total falls by
    // one and leaves those of models 1 and 2.
    other.reset();
    EXPECT_EQ(budget.GetUsed(), 2 * Picture);
}

TEST_F(MeshTest, AModelOfTwelvePicturesLoadsWholeWhenTheBudgetHoldsThemAndWhatTheLastLoadTakes) {
    // Twelve files of one JPEG of 512 × 512 (1 MiB of pixels each), as a model of large pictures
    // names its textures.
    constexpr uint32_t PictureSide = 512;
    constexpr uint64_t Picture = uint64_t(PictureSide) * PictureSide * 4;
    Bytes pattern(size_t(PictureSide) * PictureSide * 3);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t(i * 7 / 3);
    const Bytes jpeg = MvTest::EncodeJpeg(PictureSide, PictureSide, 3, pattern);
    SModelRecipe recipe{.materials = {{6, 1.0f, 0, 0}}};
    constexpr uint32_t PictureCount = 12;
    // The files hold the same bytes under different names, so they are not shared and each is
    // charged for its own pixels.
    for (uint32_t i = 0; i < PictureCount; ++i) {
        const std::string name = "picture" + std::to_string(i) + ".jpg";
        MvTest::WriteBytes((folder / name).string(), jpeg);
        recipe.textures.push_back(Utf8ToUtf16(name));
    }
    AddQuad(recipe);
    // What loading one picture really takes at its peak: its pixels twice while its texture is made,
    // or, while it is decoded, the file and the decoder's blocks as they were measured (with room for
    // the decoder's small ones) beside its pixels.
    Platform::Image::CImageDecoder decoder;
    ASSERT_EQ(decoder.Open(jpeg, 0), S_OK);
    Bytes pixels(decoder.GetPixelBytes());
    // The picture is really decoded, so that the peak read below covers the decoder's work.
    ASSERT_EQ(decoder.CopyPixels(pixels.data(), PictureSide * 4, pixels.size()), S_OK);
    const uint64_t load = TextureLoadBytes(Picture, jpeg.size() + decoder.GetDecodePeak() + (64 << 10));
    // Eleven pictures held and the load of the twelfth: a load that took more than the measured
    // amount would refuse the last picture.
    const CProgramTextureLimit limit((PictureCount - 1) * Picture + load);

    Build(recipe);
    for (uint32_t i = 0; i < PictureCount; ++i)
        EXPECT_NE(Mesh().GetTextures().GetAt(i)->Get(), nullptr) << i;
    EXPECT_EQ(CTextureBudget::Program().GetUsed(), PictureCount * Picture);
    // The streamed part runs only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// The failed texture is reported once, and the material is drawn as if it had none.
TEST_F(MeshTest, MaterialWithAMissingTextureStillDraws) {
    SModelRecipe recipe{.materials = {{6, 1.0f, 0, 0}}, .textures = {u"gone.bmp"}};
    AddQuad(recipe);
    Build(recipe);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(Lit(DrawAndRead(), Side / 2, Side / 2));
}

TEST_F(MeshTest, SharedToonsLoadFromTheBuiltRampsAndAMissingOneIsReportedOncePerIndex) {
    // Both materials name the same shared toon, so a report for each material would give two
    // messages below. The second has no indices and leaves the drawn faces alone.
    SModelRecipe recipe{.materials = {{6, 1.0f, 0, NoBone, 1, 2}, {0, 1.0f, 0, NoBone, 1, 2}}};
    AddQuad(recipe);
    Build(recipe);
    EXPECT_NE(Mesh().GetSharedToon(2), nullptr);
    EXPECT_TRUE(messages.empty());

    CStatus status;
    const std::u16string elsewhere = Utf8ToUtf16((folder / "no-toons").string());
    // Rebuilds the same mesh with a toon folder that does not exist. The ramp loaded before must
    // not stay behind.
    ASSERT_TRUE(Mesh().BuildFromModel(&model->GetModelFile(), elsewhere.c_str(), nullptr, &status));
    EXPECT_EQ(Mesh().GetSharedToon(2), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("共有Toonテクスチャの読み込みに失敗しました。\n"), std::string::npos);
    EXPECT_NE(messages[0].find("toon03.bmp"), std::string::npos);
}

TEST_F(MeshTest, AToonRampIsReadInsideItsEndRowsWhereTheSurfaceFacesTowardsOrAwayFromTheLight) {
    // Two rows: lit white above shadowed black. The ramp is sampled with wrapping, so a lookup past
    // an end row's centre would blend in the other end.
    MvTest::WriteBytes((folder / "ramp.png").string(),
                       MvTest::EncodePng(1, 2, 4, {255, 255, 255, 255, 0, 0, 0, 255}));
    // The light comes along (-0.5, -1, 0.5).
    const float toLight = 1.0f / std::sqrt(1.5f);
    // These are the two ends of the ramp. With two rows, a lookup right at the edge would wrap and
    // mix both rows evenly, giving about 128 instead of 255 or 0.
    for (const auto& [sign, expected] : {std::pair{1.0f, 255}, {-1.0f, 0}}) {
        SCOPED_TRACE(sign > 0 ? "towards" : "away");
        SModelRecipe recipe;
        AddQuad(recipe);
        // Only the normals change. Culling goes by the winding of the corners, so the quad stays
        // visible even when its normals point away from the camera.
        for (STVertex& vertex : recipe.vertices) {
            vertex.normal[0] = sign * 0.5f * toLight;
            vertex.normal[1] = sign * toLight;
            vertex.normal[2] = -sign * 0.5f * toLight;
        }
        recipe.textures = {u"ramp.png"};
        // With sharedToon left at 0, toon 0 is the recipe's first texture, the ramp.
        recipe.materials = {{.indexCount = 6, .toon = 0}};
        Build(recipe);
        const auto pixels = DrawAndRead();
        const uint8_t* centre = At(pixels, Side / 2, Side / 2);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(centre[channel], expected, 2) << "channel " << channel;
    }
}

TEST_F(MeshTest, MovedMeshKeepsItsBuffersAndTheSourceIsEmpty) {
    SModelRecipe recipe{.materials = {{6}}};
    AddQuad(recipe);
    Build(recipe);
    // Moves out of the mesh that the scene still holds. That object stays in the world, so it must
    // be left empty but usable, which the next two checks look at.
    CPrimitiveMesh11 moved(std::move(Mesh()));
    EXPECT_EQ(Mesh().GetAttributeTable().GetCount(), 0u);
    EXPECT_EQ(Mesh().GetIndexBuffer().GetBuffer(), nullptr);
    // Moving back tests the assignment, and the scene can draw the mesh again without adding it
    // anew.
    Mesh() = std::move(moved);
    EXPECT_TRUE(Lit(DrawAndRead(), Side / 2, Side / 2));
}

// The material fixtures written by another tool, framed as mmd-inspect --render frames them.
class MeshFixtureTest : public MeshTest {
protected:
    std::vector<uint8_t> DrawFixture(const char* name) {
        const fs::path path = fs::path(MV_TESTDATA_DIR) / "unity-mmd-loader" / name;
        BuildFromFile(path);
        Float4x4 view, projection;
        FrameRestBoundingBox(model->GetModelFile(), Side, Side, &view, &projection);
        target.SetView(view, projection);
        return DrawAndRead();
    }
    // The sum of the three colour channels, from 0 to 765.
    static int Brightness(const uint8_t* pixel) { return pixel[0] + pixel[1] + pixel[2]; }
};

TEST_F(MeshFixtureTest, TextureQuadrantsKeepTheirColoursAndOrientation) {
    MV_REQUIRE_TESTDATA();
    const std::vector<uint8_t> rgba = DrawFixture("mmd-texture-uv-orientation-plane.pmx");
    EXPECT_TRUE(messages.empty());
    // Red at the top left, blue at the top right, green at the bottom left, yellow at the bottom right.
    const uint8_t* topLeft = At(rgba, Side / 2 - 12, Side / 2 - 20);
    const uint8_t* topRight = At(rgba, Side / 2 + 12, Side / 2 - 20);
    const uint8_t* bottomLeft = At(rgba, Side / 2 - 12, Side / 2 + 20);
    const uint8_t* bottomRight = At(rgba, Side / 2 + 12, Side / 2 + 20);
    // Compares channels by a factor of 2 instead of exact values, which leaves room for lighting
    // and filtering. Yellow needs both red and green above twice the blue.
    EXPECT_GT(topLeft[0], 2 * std::max(topLeft[1], topLeft[2]));
    EXPECT_GT(topRight[2], 2 * std::max(topRight[0], topRight[1]));
    EXPECT_GT(bottomLeft[1], 2 * std::max(bottomLeft[0], bottomLeft[2]));
    EXPECT_GT(std::min(bottomRight[0], bottomRight[1]), 2 * bottomRight[2]);
}

TEST_F(MeshFixtureTest, SphereMapsAddAndMultiply) {
    MV_REQUIRE_TESTDATA();
    for (const auto& [name, adds] :
         {std::pair{"mmd-sphere-texture-add.pmx", true}, {"mmd-sphere-texture-multiply.pmx", false}}) {
        SCOPED_TRACE(name);
        // The frame is a temporary that lives to the end of this statement, so the pixel is turned
        // into a number before it goes.
        const int with = Brightness(At(DrawFixture(name), Side / 2, Side / 2));
        // Switches the sphere map off in the mesh's own material. The model and camera stay as
        // they are, so any difference between the two frames comes from the map.
        Mesh().GetMaterials().GetAt(0)->sphereMode = 0;
        const int without = Brightness(At(DrawAndRead(), Side / 2, Side / 2));
        if (adds)
            EXPECT_GT(with, without + 30);
        else
            EXPECT_LT(with, without - 30);
    }
}

TEST_F(MeshFixtureTest, ToonRampShadesTheBoxWarm) {
    MV_REQUIRE_TESTDATA();
    const std::vector<uint8_t> rgba = DrawFixture("mmd-toon-ramp-lit-box.pmx");
    EXPECT_TRUE(messages.empty());
    const uint8_t* centre = At(rgba, Side / 2, Side / 2);
    // Warm means red above green above blue.
    EXPECT_GT(centre[0], centre[1]);
    EXPECT_GT(centre[1], centre[2]);
    // Without its toon the same box must give another brightness, which shows that the ramp took
    // part in the first frame.
    Mesh().GetMaterials().GetAt(0)->toon = NoBone;
    EXPECT_NE(Brightness(At(DrawAndRead(), Side / 2, Side / 2)), Brightness(centre));
}

} // namespace
