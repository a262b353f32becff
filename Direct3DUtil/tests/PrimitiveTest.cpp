// The drawables drawn headless and read back: placement, colour, the per-object block, the shared
// shaders and the shapes' geometry.
#include "Common/CommonHelpers.h"
#include "Direct3DUtil/Buffer.h"
#include "Direct3DUtil/Primitive9.h"
#include "Direct3DUtil/PrimitiveBoneMarkers.h"
#include "Direct3DUtil/PrimitiveShapes.h"
#include "Direct3DUtil/Shader.h"
#include "Direct3DUtil/tests/DeviceFixture.h"
#include "Platform/TextCodec.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

using namespace Direct3DUtil;
using namespace Direct3DUtil::Testing;
using Platform::Float3;

namespace {

// DrawingTest supplies the device, the render target read back through Frame() and the buffer
// reached as model; the tests below draw through these and then look at pixels or bytes.
class PrimitiveTest : public DrawingTest {
protected:
    std::vector<uint8_t> ReadBytes(ID3D11Buffer* buffer) { return ReadBufferBytes(device, buffer); }
};

TEST_F(PrimitiveTest, CubeShowsItsSilhouetteInItsColour) {
    CPrimitiveCube11 cube;
    CStatus status;
    ASSERT_TRUE(cube.Create(&device, &status)) << std::hex << status.GetStatus();
    // Half the target wide and high, in the middle, inside the depth range.
    Platform::StoreFloat4x4(cube.GetMatrix(),
                            Platform::MatrixMultiply(Platform::MatrixScaling(0.5f, 0.5f, 0.25f),
                                                     Platform::MatrixTranslation(0, 0, 0.5f)));
    *cube.GetColorRef() = {1.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_TRUE(cube.Draw(&device, &status)) << std::hex << status.GetStatus();
    const CFrameKeeper& frame = Frame();
    const Pixel red = {255, 0, 0, 255};
    // The matrix puts the cube at -0.5 to 0.5 in clip space, which is a quarter to three quarters
    // of the target on both axes. The samples lie at the centre and two pixels inside two opposite
    // corners, so a silhouette that is too small or shifted misses one of them.
    EXPECT_EQ(frame.At(kWidth / 2, kHeight / 2), red);
    EXPECT_EQ(frame.At(kWidth / 4 + 2, kHeight / 4 + 2), red);
    EXPECT_EQ(frame.At(3 * kWidth / 4 - 2, 3 * kHeight / 4 - 2), red);
    // These points lie near two corners of the target and two pixels beyond the left and bottom
    // edges of the silhouette. Together with the samples inside, they pin those edges to within a
    // few pixels without depending on exact rasterisation.
    for (const auto& [x, y] : {std::pair{2u, 2u},
                               {kWidth / 4 - 2, kHeight / 2},
                               {kWidth - 2, kHeight - 2},
                               {kWidth / 2, 3 * kHeight / 4 + 2}})
        EXPECT_EQ(frame.At(x, y), kClear) << x << "," << y;
}

TEST_F(PrimitiveTest, BoundBlockHoldsTheTransposedMatrixColourScaleAndFlag) {
    struct SCase {
        float scaleFactor;
        uint32_t textureFlag;
    };
    // The flag is 1 in just one case and the factor differs in each, so a block left over from an
    // earlier draw, or a fixed value, would not match.
    for (const SCase c : {SCase{1.0f, 0}, SCase{2.0f, 0}, SCase{0.5f, 1}}) {
        CPrimitiveCube11 cube;
        CStatus status;
        ASSERT_TRUE(cube.Create(&device, &status));
        Platform::StoreFloat4x4(cube.GetMatrix(), Platform::MatrixTranslation(0.25f, -0.5f, 0.75f));
        *cube.GetColorRef() = {0.1f, 0.2f, 0.3f, 0.4f};
        *cube.GetScaleFactor() = c.scaleFactor;
        cube.GetTextureFlag() = c.textureFlag;
        ASSERT_TRUE(cube.Draw(&device, &status));
        // Draw has to come first, because it is what writes the matrix, colour, scale and flag
        // into this buffer.
        const std::vector<uint8_t> bytes = ReadBytes(model.GetBuffer());
        // 112 bytes are 64 for the matrix, 16 for the colour, 16 for the scale and 16 for the flag
        // with its padding. Direct3D 11 wants constant buffers in multiples of 16 bytes, hence the
        // padding.
        ASSERT_EQ(bytes.size(), 112u);
        SPrimitiveConstants bound;
        // Copying the bytes avoids reading a struct through a pointer into a byte vector.
        std::memcpy(&bound, bytes.data(), sizeof(bound));
        // The translation row arrives as the last column.
        EXPECT_EQ(bound.world.m[0][3], 0.25f);
        EXPECT_EQ(bound.world.m[1][3], -0.5f);
        EXPECT_EQ(bound.world.m[2][3], 0.75f);
        // Without the transpose the 0.25 would stand here, in the first column of the last row.
        EXPECT_EQ(bound.world.m[3][0], 0.0f);
        EXPECT_EQ(bound.colour.z, 0.3f);
        EXPECT_EQ(bound.colour.w, 0.4f);
        // The 0.1 is a fixed base scale and not the red of the colour: z holds the same product
        // although blue is 0.3. With a factor of 2 both are 0.2, while w keeps the plain factor,
        // 2.
        EXPECT_FLOAT_EQ(bound.scale.x, 0.1f * c.scaleFactor);
        EXPECT_FLOAT_EQ(bound.scale.z, 0.1f * c.scaleFactor);
        EXPECT_EQ(bound.scale.w, c.scaleFactor);
        EXPECT_EQ(bound.textureFlag, c.textureFlag);
        for (uint32_t pad : bound.padding)
            EXPECT_EQ(pad, 0u);
    }
}

TEST_F(PrimitiveTest, ScaleFactorScalesTheDrawingAboutTheWorldOrigin) {
    CPrimitiveCube11 cube;
    CStatus status;
    ASSERT_TRUE(cube.Create(&device, &status));
    Platform::StoreFloat4x4(cube.GetMatrix(),
                            Platform::MatrixMultiply(Platform::MatrixScaling(0.25f, 0.25f, 0.1f),
                                                     Platform::MatrixTranslation(0, 0, 0.5f)));
    *cube.GetScaleFactor() = 2.0f;
    ASSERT_TRUE(cube.Draw(&device, &status));
    // Twice a quarter: the silhouette reaches near the half-size edges.
    const Pixel white = {255, 255, 255, 255};
    // A scaling of 0.25 times the factor 2 gives 0.5, so the left edge lies at a quarter of the
    // width. Without the factor it would lie at three eighths and this sample would still show the
    // clear colour. No colour is set here, so white is what a new cube has.
    EXPECT_EQ(Frame().At(kWidth / 4 + 2, kHeight / 2), white);
}

TEST_F(PrimitiveTest, ShapesRefuseToDrawBeforeCreationAndWithoutDevice) {
    CPrimitiveCube11 cube;
    CPrimitiveSphere11 sphere;
    CStatus status;
    // Both shapes go through the base pointer, so the refusals are checked on the interface that
    // callers share. The one status object is reused, so each code has to be read before the next
    // call.
    for (CPrimitive11* shape : std::initializer_list<CPrimitive11*>{&cube, &sphere}) {
        EXPECT_FALSE(shape->Draw(&device, &status));
        EXPECT_EQ(status.GetStatus(), StatusWrongState);
        EXPECT_FALSE(shape->Create(nullptr, &status));
        EXPECT_EQ(status.GetStatus(), StatusBadArgument);
        EXPECT_FALSE(shape->Pick(nullptr, 0.5f, 0.5f));
    }
    // A device object on which Create was never called counts as a bad argument, just as a null
    // pointer does.
    CDevice3D11 uncreated;
    EXPECT_FALSE(cube.Create(&uncreated, &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
}

// Moves aside a shader file that every drawing test of the program reads, so it runs alone.
using PrimitiveRunsAlone = PrimitiveTest;

TEST_F(PrimitiveRunsAlone, DrawablesShareOneShaderAndAMissingFileFailsUntilItReturns) {
    CPrimitiveCube11 first;
    CPrimitiveSphere11 second;
    CStatus status;
    ASSERT_TRUE(first.Create(&device, &status));
    ASSERT_TRUE(second.Create(&device, &status));
    // Equal pointers mean that both drawables hold the very same shader objects, not two compiled
    // from the same file.
    EXPECT_EQ(first.GetBoundVertexShader(), second.GetBoundVertexShader());
    EXPECT_EQ(first.GetBoundPixelShader(), second.GetBoundPixelShader());

    // A fresh device: the shared shader has to be made again, and its file is gone.
    CDevice3D11 other;
    ASSERT_TRUE(other.Create(nullptr, nullptr, &status));
    const std::filesystem::path file =
        Platform::Utf16ToUtf8(ShaderFilePath(kShaderFolder, "VS_MINIMUM").Str());
    const std::filesystem::path aside = file.string() + ".aside";
    std::filesystem::rename(file, aside);
    CPrimitiveCube11 third;
    // The result and the code are kept in locals so that the file is back in place before anything
    // is asserted. An ASSERT between the two renames would return early and leave the shader
    // missing for every later test.
    const BOOL createdWithout = third.Create(&other, &status);
    const uint32_t code = status.GetStatus();
    std::filesystem::rename(aside, file);
    EXPECT_FALSE(createdWithout);
    EXPECT_EQ(code, StatusShaderLoad);
    // A failed Create leaves no device behind, so the same object can be created again once the
    // file has returned, as the next lines do.
    EXPECT_EQ(third.GetDevice(), nullptr);
    ASSERT_TRUE(third.Create(&other, &status)) << std::hex << status.GetStatus();
    EXPECT_EQ(third.GetDevice(), &other);
}

TEST_F(PrimitiveTest, ShapeGeometry) {
    CPrimitiveSphere11 sphere;
    CStatus status;
    ByteArray vertices;
    ASSERT_TRUE(sphere.BuildVertices(&vertices, &status));
    EXPECT_EQ(vertices.GetCount(), 7200u);
    // The pointer is valid for use between Lock and Unlock, so the checks on it come before
    // Unlock. Positions are packed as three floats, which makes v[3] to v[5] the second vertex.
    const float* v = reinterpret_cast<const float*>(vertices.GetAt(0, vertices.Lock(), &status));
    // The second vertex of the first band is the south pole.
    EXPECT_NEAR(v[3], 0.0f, 1e-6f);
    EXPECT_NEAR(v[4], 0.0f, 1e-6f);
    EXPECT_NEAR(v[5], -1.0f, 1e-6f);
    vertices.Unlock();
    ASSERT_TRUE(sphere.Create(&device, &status));
    ASSERT_TRUE(sphere.Draw(&device, &status));

    CPrimitiveCube11 cube;
    CPrimitiveBone11 marker;
    CPrimitiveSimpleMesh11 mesh;
    // A cube has 6 faces of 2 triangles, so 36 indices, and the simple mesh is a single triangle.
    // The marker and the mesh fit in this table because both convert to a CPrimitiveCube11
    // pointer.
    const std::pair<CPrimitiveCube11*, uint32_t> counts[] = {{&cube, 36}, {&marker, 24}, {&mesh, 3}};
    for (const auto& [shape, indices] : counts) {
        ASSERT_TRUE(shape->Create(&device, &status)) << indices;
        EXPECT_EQ(shape->GetDrawnIndexCount(), indices);
        EXPECT_TRUE(shape->Draw(&device, &status));
    }
}

TEST_F(PrimitiveTest, BoneMarkerStretchesFromHeadToTail) {
    Float3 shape[6];
    // Point 0 is the tip at the tail, points 1 to 4 form a ring near the head and point 5 is the
    // head itself.
    CPrimitiveBone11::BuildShape({0, 0, 0}, {0, 2, 0}, shape);
    EXPECT_EQ(shape[0].y, 2.0f);
    for (int i = 1; i <= 4; ++i) {
        // For this bone of length 2 the ring lies 0.1 from the head along the bone and 0.05 away
        // from its axis. The distance is taken with hypot, so the test does not fix where on the
        // circle each point sits.
        EXPECT_NEAR(shape[i].y, 0.1f, 1e-6f) << i;
        EXPECT_NEAR(std::hypot(shape[i].x, shape[i].z), 0.05f, 1e-6f) << i;
    }
    EXPECT_EQ(shape[5].x, 0.0f);
    EXPECT_EQ(shape[5].y, 0.0f);

    // Along x from (1, 1, 1): the ring lies a tenth of the way along.
    CPrimitiveBone11::BuildShape({1, 1, 1}, {3, 1, 1}, shape);
    for (int i = 1; i <= 4; ++i)
        EXPECT_NEAR(shape[i].x, 1.1f, 1e-5f) << i;

    // Zero length: tip and ring collapse round the head.
    CPrimitiveBone11::BuildShape({1, 2, 3}, {1, 2, 3}, shape);
    EXPECT_EQ(shape[0].y, 2.0f);
    // The ring keeps its radius of 0.05 even though the bone has no direction. A division by the
    // zero length would give NaN, which EXPECT_NEAR never accepts.
    for (int i = 1; i <= 5; ++i)
        EXPECT_NEAR(std::hypot(shape[i].x - 1, shape[i].y - 2, shape[i].z - 3), i == 5 ? 0.0f : 0.05f, 1e-6f);

    CPrimitiveBone11 marker;
    CStatus status;
    ASSERT_TRUE(marker.Create(&device, &status));
    // The shape is changed after Create, and the marker must still draw with its new points.
    EXPECT_TRUE(marker.UpdateShape(device.GetDevice11(), {0, 0, 0}, {0, 2, 0}, &status));
    EXPECT_TRUE(marker.Draw(&device, &status));
}

// Two upright bones, 0.4 long, at x = -0.2 and x = 0.2; placed four times larger they stand in the
// left and right parts of the target.
class BoneMarkerTest : public PrimitiveTest {
protected:
    void SetUp() override {
        PrimitiveTest::SetUp();
        CStatus status;
        for (float x : {-0.2f, 0.2f}) {
            DocData::CDocBones::PMXBone bone;
            bone.GetPosition()[0] = x;
            bone.GetPosition()[1] = -0.2f;
            // The tail is an offset from the bone's position, so each bone runs from y = -0.2 to y
            // = 0.2.
            bone.GetTailOffset()[1] = 0.4f;
            ASSERT_TRUE(source.Add(bone, nullptr, &status));
        }
        ASSERT_TRUE(bones.SetSourceLink(&source, &status));
        ASSERT_TRUE(bones.GetBoneMatrices().Resize(2, &status));
        // The markers are added to data after it is linked; the pose update reaches them through
        // this link, and the tests read the colours it wrote from data.
        ASSERT_TRUE(bones.SetBonePrimitives(&data, &status));
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(data.Add(DocData::CBoneMarker(), nullptr, &status));
    }

    void Place() {
        // Scaled by 4, the bones stand at x = -0.8 and 0.8 and reach from y = -0.8 to 0.8. Depth
        // is flattened to a tenth and moved to 0.5 to stay inside the depth range.
        const Platform::Matrix placement = Platform::MatrixMultiply(Platform::MatrixScaling(4, 4, 0.1f),
                                                                    Platform::MatrixTranslation(0, 0, 0.5f));
        for (uint32_t i = 0; i < 2; ++i)
            bones.UpdateBone(i, placement);
    }

    // The two columns mirror each other: each has six pixels between it and its side of the
    // target.
    static constexpr uint32_t kLeft = 6, kRight = kWidth - 7, kMiddle = kHeight / 2;
    // Members are destroyed in reverse order, so source and data, whose addresses bones is given,
    // outlive it.
    DocData::CDocBones::PMXBones source;
    DocData::CDocBones::BoneMarkers data;
    DocData::CDocBones bones;
    CPrimitiveBoneMarkers11 markers;
};

TEST_F(BoneMarkerTest, MarkersAreGreyOrBlueVioletByDisplayFlag) {
    CStatus status;
    ASSERT_TRUE(markers.CreateBonePrimitives(&device, bones, &status)) << std::hex << status.GetStatus();
    ASSERT_EQ(markers.GetMarkers().GetCount(), 2u);
    // Mode and flag must be set before Place, because the pose update picks the colours.
    bones.GetDisplayMode() = 1;
    *bones.GetBoneMatrices().GetAt(1)->GetDisplayFlag() = 1;
    Place();
    ASSERT_TRUE(markers.RenderBones(&device, bones, &status));
    const CFrameKeeper& frame = Frame();
    const Pixel left = frame.At(kLeft, kMiddle);
    const Pixel right = frame.At(kRight, kMiddle);
    // The left bone, whose flag is not set, is blue-violet: 0.2 and 0.8 of 255 are 51 and 204. The
    // flagged right bone is grey, 0.5 of 255 rounded to 128. Alpha is left out of both
    // comparisons.
    EXPECT_EQ((std::array<uint8_t, 3>{left[0], left[1], left[2]}), (std::array<uint8_t, 3>{76, 51, 204}));
    EXPECT_EQ((std::array<uint8_t, 3>{right[0], right[1], right[2]}),
              (std::array<uint8_t, 3>{128, 128, 128}));
    EXPECT_EQ(frame.At(kWidth / 2, kMiddle), kClear);
    // The stored colours stay as the pose update wrote them.
    EXPECT_FLOAT_EQ(data.GetAt(0)->GetColour()->z, 0.8f);
}

TEST_F(BoneMarkerTest, ColourFactorScalesTheDrawnColourAndBonesWithoutMarkersAreSkipped) {
    CStatus status;
    ASSERT_TRUE(markers.CreateBonePrimitives(&device, bones, &status));
    // As after a build that failed at the second bone.
    ASSERT_TRUE(markers.GetMarkers().RemoveAt(1, nullptr, &status));
    bones.GetMarkerColourFactor() = 0.5f;
    Place();
    // Two bones but one marker: rendering must still succeed and draw the first.
    ASSERT_TRUE(markers.RenderBones(&device, bones, &status));
    const CFrameKeeper& frame = Frame();
    const Pixel left = frame.At(kLeft, kMiddle);
    // The grey of 0.5 times the factor 0.5 is 0.25, which is 64 of 255. The factor applies to the
    // drawing alone, so the stored colour is still 0.5 below.
    EXPECT_EQ((std::array<uint8_t, 3>{left[0], left[1], left[2]}), (std::array<uint8_t, 3>{64, 64, 64}));
    EXPECT_EQ(frame.At(kRight, kMiddle), kClear);
    EXPECT_FLOAT_EQ(data.GetAt(0)->GetColour()->x, 0.5f);
}

TEST_F(BoneMarkerTest, MissingLinkOrDeviceIsRefused) {
    DocData::CDocBones unlinked;
    CStatus status;
    EXPECT_FALSE(markers.CreateBonePrimitives(&device, unlinked, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_FALSE(markers.RenderBones(&device, unlinked, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_FALSE(markers.RenderBones(nullptr, bones, &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    // No marker was ever built here, as the one attempt above failed, so even index 0 is out of
    // range.
    EXPECT_FALSE(markers.UpdateBonePrimitive(&device, bones, 0, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
}

} // namespace

namespace {

// With no device and nothing built, the mesh must answer each call with a status code or a plain
// false instead of touching a null object.
TEST(Primitive9, TheDirect3D9MeshAnswersWithItsStatusCodes) {
    CPrimitiveMesh9 mesh(nullptr);
    CStatus status;
    EXPECT_FALSE(mesh.Build(nullptr, &status));
    EXPECT_EQ(status.GetStatus(), StatusNotSupported);
    EXPECT_TRUE(mesh.Draw(&status)); // no materials: nothing to draw
    EXPECT_FALSE(mesh.GetXMesh().GetDeclaration(&status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_FALSE(mesh.GetXMesh().GetAttributeTable(&status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_FALSE(mesh.Pick(nullptr, 0.5f, 0.5f));
    EXPECT_EQ(*mesh.GetScaleFactor(), 1.0f);
}

} // namespace
