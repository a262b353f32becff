// Drawing through the device layer's own classes with the shaders of the Shader folder.
#include "Common/CommonHelpers.h"
#include "Direct3DUtil/Buffer.h"
#include "Direct3DUtil/Shader.h"
#include "Direct3DUtil/VertexBuffer.h"
#include "Direct3DUtil/tests/DeviceFixture.h"
#include "Direct3DUtil/tests/Layouts.h"
#include "Platform/TextCodec.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

using namespace Direct3DUtil;
using namespace Direct3DUtil::Testing;

namespace {

// A pixel that no draw has touched since ClearTarget. AnythingDrawn compares with it exactly, so
// it has to equal the colour the clear leaves behind, byte for byte.
const Pixel kBackground = {0, 32, 76, 255};
const Pixel kWhite = {255, 255, 255, 255};

// The model record of the simple shaders: world matrix (transposed), colour, scale, texture flag.
struct SModel {
    float world[16];
    float colour[4];
    float scale[4];
    uint32_t textureFlag;
    uint32_t pad[3];
};
// 64 + 16 + 16 + 4 + 12 bytes make 112, seven whole 16-byte registers. The pad is what rounds the
// record up; Direct3D 11 refuses constant buffers that end inside a register.
static_assert(sizeof(SModel) == 112);

const Platform::Float4x4 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The upper-left half of the target, clockwise on screen, in clip coordinates.
const SSimpleVertex kTriangle[] = {
    {-1, 1, 0.5f, 0, 0, -1, 0, 0}, {1, 1, 0.5f, 0, 0, -1, 1, 0}, {-1, -1, 0.5f, 0, 0, -1, 0, 1}};

// Leaves each test with a cleared target, both shaders and the three constant buffers bound, so a
// test only has to supply vertices. The vertex shader reads registers 0 to 2 for view, projection
// and model.
class DrawTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        CStatus status;
        // Only a size is given, with no data behind it: 64 bytes hold one 4x4 float matrix. The
        // contents arrive later, through the target.
        for (CConstantBuffer11* buffer : {&view, &projection})
            buffer->SetExternalData(nullptr, 64);
        model.SetExternalData(nullptr, sizeof(SModel));
        for (CConstantBuffer11* buffer : {&view, &projection, &model})
            ASSERT_TRUE(buffer->Create(device.GetDevice11(), &status));
        view.SetToVS(context, 0);
        projection.SetToVS(context, 1);
        model.SetToVS(context, 2);
        // Direct3D 11 keeps separate constant buffer slots for each shader stage, so binding to
        // the vertex stage alone would leave the pixel shader's register 2 empty.
        model.SetToPS(context, 2);
        // Value initialisation leaves the texture flag at zero, and no test here binds a texture.
        SModel record{};
        // The record wants the world matrix transposed; the identity is its own transpose, so a
        // plain copy will do. Any other matrix would have to be transposed first.
        std::memcpy(record.world, &kIdentity, sizeof(record.world));
        for (float& c : record.colour)
            c = 1.0f;
        // Scaled by one, the world positions are clip positions.
        for (float& s : record.scale)
            s = 1.0f;
        model.Update(context, &record, 0, nullptr, 0, 0);

        vertexShader.SetName("VS_SIMPLE");
        vertexShader.SetElementDescs(kSimpleLayout);
        // The descriptions are set without a length, so the count is written separately through
        // the returned reference: position, normal and texture coordinate.
        vertexShader.GetElementCount() = 3;
        ASSERT_TRUE(vertexShader.Create(device.GetDevice11(), u"Shader", &status))
            << std::hex << status.GetStatus();
        pixelShader.SetName("PS_SIMPLE");
        ASSERT_TRUE(pixelShader.Create(device.GetDevice11(), u"Shader", &status))
            << std::hex << status.GetStatus();
        ASSERT_TRUE(vertexShader.SetToContext(context, &status));
        ASSERT_TRUE(pixelShader.SetToContext(context, &status));
        // The target is never handed the view and projection buffers here, yet its matrices are
        // found in them after this call, so they must be created and bound before it.
        ASSERT_TRUE(target.SetToContext(context, &status));
        ClearTarget();
    }

    void ClearTarget() {
        CStatus status;
        target.ClearRenderTarget(context, nullptr, &status);
        target.ClearDepthStencil(context, &status);
    }

    // A vertex buffer of the triangle, its GPU buffer made from the bytes.
    void FillTriangle(CVertexBufferStatic11& buffer) {
        // The order matters: allocate, fill under the lock, unlock, and only then create the GPU
        // buffer, which takes its initial contents from those bytes. The buffer is left bound,
        // ready for Draw.
        CStatus status;
        ASSERT_TRUE(buffer.Allocate(3, &status));
        uint8_t* token = buffer.Lock();
        // The whole array goes over in one copy, so SSimpleVertex must have the same stride and
        // field order as SimpleFormat.
        std::memcpy(buffer.GetData(token), kTriangle, sizeof(kTriangle));
        buffer.Unlock();
        buffer.GetTopology() = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
        ASSERT_TRUE(buffer.CreateWithData(device.GetDevice11(), &status));
        ASSERT_TRUE(buffer.SetToContext(context, &status));
    }

    bool AnythingDrawn() {
        // Looks at the whole frame rather than a few sample points, so a stray draw is noticed
        // wherever it lands.
        for (const Pixel& pixel : Frame().Pixels()) {
            if (pixel != kBackground)
                return true;
        }
        return false;
    }

    // The floats of a GPU buffer.
    std::vector<float> ReadFloats(ID3D11Buffer* buffer) {
        const std::vector<uint8_t> bytes = Testing::ReadBufferBytes(device, buffer);
        // The division drops a tail shorter than one float, and the copy below is sized by the
        // result, so it can't run past either vector. A 64-byte matrix buffer gives 16 floats.
        std::vector<float> values(bytes.size() / sizeof(float));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
        return values;
    }

    CConstantBuffer11 view, projection, model;
    CVertexShader11 vertexShader;
    CPixelShader11 pixelShader;
};

TEST_F(DrawTest, TriangleCoversItsHalfOfTheTarget) {
    CVertexBufferStatic11 buffer(SimpleFormat());
    FillTriangle(buffer);
    CStatus status;
    ASSERT_TRUE(buffer.Draw(context, 0, 3, &status));
    const CFrameKeeper& frame = Frame();
    EXPECT_EQ(frame.At(1, 1), kWhite);
    // Near the lower left corner, just inside the slanted edge that runs from the upper right
    // corner to the lower left. The next point lies on the far side of that edge.
    EXPECT_EQ(frame.At(1, kHeight - 3), kWhite);
    EXPECT_EQ(frame.At(kWidth - 2, kHeight - 2), kBackground);
}

TEST_F(DrawTest, DrawsPastTheBufferEndAreRefusedAndDrawNothing) {
    CVertexBufferStatic11 buffer(SimpleFormat());
    FillTriangle(buffer);
    // The buffer holds 3 vertices. 1 + 3 and 0 + 4 both end at 4, one too far. In 32 bits
    // 0x80000000 + 0x80000001 wraps to 1 and 0xFFFFFFFF + 1 wraps to 0, so a check on the wrapped
    // sum would let both through.
    struct SCase {
        uint32_t start, count;
    };
    // The last case wraps round to a small byte count in 32-bit arithmetic.
    for (const SCase c : {SCase{1, 3}, SCase{0, 4}, SCase{0x80000000u, 0x80000001u}, SCase{0xFFFFFFFFu, 1}}) {
        CStatus status;
        EXPECT_FALSE(buffer.Draw(context, c.start, c.count, &status)) << c.start;
        EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    }
    // The triangle and shaders are bound, so a case such as 0, 4 would paint white pixels if it
    // reached the GPU. An untouched frame shows that the refusal comes before the draw.
    EXPECT_FALSE(AnythingDrawn());
}

TEST_F(DrawTest, IndexedDrawsStayWithinTheIndexBuffer) {
    CVertexBufferStatic11 vertices(SimpleFormat());
    FillTriangle(vertices);
    CVertexIndexBufferStatic11 faces(DXGI_FORMAT_R16_UINT);
    CStatus status;
    // Nothing has been allocated or created yet, so there is no GPU buffer to bind.
    EXPECT_FALSE(faces.SetToContext(context, 0, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    ASSERT_TRUE(faces.Allocate(4, &status)); // 24 bytes
    // The four faces all index vertices 0, 1, 2, so drawing the full buffer paints the same
    // triangle four times.
    for (uint32_t i = 0; i < 4; ++i) {
        CVertexIndex face = faces.GetFace(i, &status);
        for (uint32_t position = 0; position < 3; ++position)
            ASSERT_TRUE(face.SetIndex(position, position, &status));
    }
    ASSERT_TRUE(faces.CreateWithData(device.GetDevice11(), &status));
    ASSERT_TRUE(faces.SetToContext(context, 0, &status));
    struct SCase {
        uint32_t start, count;
    };
    // Four faces hold 12 indices. 6 + 7 and 0 + 13 both end at 13, one past the end; 0xFFFFFFFF +
    // 2 wraps to 1 in 32 bits and would look valid.
    for (const SCase c : {SCase{6, 7}, SCase{0xFFFFFFFFu, 2}, SCase{0, 13}}) {
        EXPECT_FALSE(faces.DrawIndexed(context, c.start, c.count, 0, &status)) << c.start;
        EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    }
    // Has to be read before the valid draw below, which paints the target.
    EXPECT_FALSE(AnythingDrawn());
    // 0 + 12 ends exactly at the buffer's end, the largest range that must still be accepted.
    ASSERT_TRUE(faces.DrawIndexed(context, 0, 12, 0, &status));
    EXPECT_EQ(Frame().At(1, 1), kWhite);
}

TEST_F(DrawTest, MappedVerticesReachTheGpuBuffer) {
    CVertexBufferStatic11 buffer; // DYNAMIC with CPU write access
    buffer.SetFormat11(SimpleFormat());
    CStatus status;
    ASSERT_TRUE(buffer.Allocate(3, &status));
    buffer.GetTopology() = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    ASSERT_TRUE(buffer.CreateWithData(device.GetDevice11(), &status)); // zero vertices: draws nothing visible
    // Discarding gives up the old contents, so the positions have to be written again before the
    // buffer is drawn.
    ASSERT_TRUE(buffer.Map(context, D3D11_MAP_WRITE_DISCARD, &status));
    EXPECT_EQ(buffer.GetVertexCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        CVertex vertex = buffer.GetVertex(i, &status);
        // Twelve bytes are the three position floats, which come first in SSimpleVertex.
        std::memcpy(vertex.GetPosition(&status), &kTriangle[i], 12);
    }
    // Direct3D 11 doesn't allow drawing from a mapped resource, so the unmap must come before the
    // draw.
    ASSERT_TRUE(buffer.Unmap(context, &status));
    ASSERT_TRUE(buffer.SetToContext(context, &status));
    ASSERT_TRUE(buffer.Draw(context, 0, 3, &status));
    EXPECT_EQ(Frame().At(1, 1), kWhite);
}

TEST_F(DrawTest, ReallocatingDropsTheGpuBuffer) {
    CVertexBufferStatic11 buffer(SimpleFormat());
    FillTriangle(buffer);
    CStatus status;
    // The count is the same as before, which shows that even an allocation of equal size gives up
    // the GPU buffer.
    ASSERT_TRUE(buffer.Allocate(3, &status));
    EXPECT_EQ(buffer.GetBuffer(), nullptr);
    EXPECT_FALSE(buffer.Draw(context, 0, 3, &status));
    // The range 0, 3 fits the new allocation, so the refusal can only come from the absent GPU
    // buffer, and the status tells the two apart.
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_TRUE(buffer.SetToContext(context, &status)); // binds no buffer at slot 0
}

TEST_F(DrawTest, ViewReachesRegisterZeroWithItsTranslationScaledAndTransposed) {
    Platform::Float4x4& viewMatrix = target.GetViewMatrix();
    viewMatrix = kIdentity;
    // An off-diagonal term outside the translation row: it moves from index 1 to index 4 when
    // transposed and must stay 0.5, which shows that the scaling leaves it alone.
    viewMatrix.m[0][1] = 0.5f;
    viewMatrix.m[3][0] = 10;
    viewMatrix.m[3][1] = 20;
    viewMatrix.m[3][2] = -30;
    Platform::Float4x4& projectionMatrix = target.GetProjectionMatrix();
    projectionMatrix = kIdentity;
    projectionMatrix.m[3][2] = -0.25f;
    CStatus status;
    ASSERT_TRUE(target.SetToContext(context, &status));
    // The translation 10, 20, -30 sits at indices 12 to 14 in the source and arrives at 3, 7 and
    // 11 as 1, 2, -3, a tenth of its size.
    const std::vector<float> viewBytes = ReadFloats(view.GetBuffer());
    // Transposed: the translation is the last column, the other terms keep their values.
    const std::vector<float> expected = {1, 0, 0, 1, 0.5f, 1, 0, 2, 0, 0, 1, -3, 0, 0, 0, 1};
    EXPECT_EQ(viewBytes, expected);
    const std::vector<float> projection = ReadFloats(this->projection.GetBuffer());
    // Row 3, column 2 becomes row 2, column 3 after transposing: 2 * 4 + 3 = 11. The value is
    // unchanged, so the projection isn't scaled as the view is.
    EXPECT_EQ(projection[11], -0.25f);
    EXPECT_EQ(viewMatrix.m[3][0], 10); // the pass keeps the unscaled matrix
}

TEST_F(DrawTest, ConstantBufferSizesOfPartialRegistersAreRefused) {
    CConstantBuffer11 buffer;
    CStatus status;
    ASSERT_TRUE(buffer.AllocateData(64, &status));
    ASSERT_TRUE(buffer.Create(device.GetDevice11(), &status));
    EXPECT_EQ(buffer.GetCreatedDesc().ByteWidth, 64u);
    EXPECT_EQ(buffer.GetCreatedDesc().BindFlags, uint32_t(D3D11_BIND_CONSTANT_BUFFER));
    // 20 bytes fill one 16-byte register and a quarter of the next. The allocation accepts that;
    // it is the device that refuses it, hence the system status with E_INVALIDARG.
    ASSERT_TRUE(buffer.AllocateData(20, &status));
    EXPECT_FALSE(buffer.Create(device.GetDevice11(), &status));
    EXPECT_EQ(status.GetStatus(), StatusSystemError);
    EXPECT_EQ(status.GetHResult(), uint32_t(E_INVALIDARG));
    // The buffer made for 64 bytes is gone too, so a failed creation doesn't leave the earlier one
    // in use.
    EXPECT_EQ(buffer.GetBuffer(), nullptr);
    EXPECT_EQ(buffer.GetCreatedDesc().ByteWidth, 64u); // the created copy keeps the last success
}

// Shader files written for one test into a folder beside the executable.
class ShaderFiles : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The folder name must stay the same as the one the tests pass to Create.
        folder = std::filesystem::path(Platform::Utf16ToUtf8(GetModuleDirectory().Str())) / "ShaderTest";
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void Write(const char* name, const std::string& text) {
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before a shader is created from it.
        std::ofstream(folder / (std::string(name) + ".glsl")) << text;
    }

    std::filesystem::path folder;
};

TEST_F(ShaderFiles, MissingEmptyOrBrokenFilesFailWithTheShaderStatus) {
    Write("PS_EMPTY", "");
    // Assigning to an undeclared name makes this a file that can be read but not compiled.
    Write("PS_BROKEN", "#version 450 core\nvoid main() { undeclared = 1; }\n");
    for (const char* name : {"PS_MISSING", "PS_EMPTY", "PS_BROKEN"}) {
        CPixelShader11 shader;
        shader.SetName(name);
        CStatus status;
        EXPECT_FALSE(shader.Create(device.GetDevice11(), u"ShaderTest", &status)) << name;
        EXPECT_EQ(status.GetStatus(), StatusShaderLoad) << name;
        EXPECT_EQ(shader.GetShader(), nullptr);
        // With no shader held, binding is refused, and the reused status now reports the wrong
        // state instead of the load failure.
        EXPECT_FALSE(shader.SetToContext(context, &status));
        EXPECT_EQ(status.GetStatus(), StatusWrongState);
    }
}

TEST_F(ShaderFiles, MissingFileKeepsTheShaderItHad) {
    CVertexShader11 shader;
    shader.SetName("VS_SIMPLE");
    shader.SetElementDescs(kSimpleLayout);
    shader.GetElementCount() = 3;
    CStatus status;
    ASSERT_TRUE(shader.Create(device.GetDevice11(), u"Shader", &status));
    // Kept only to compare identity after the failed load; the test takes no reference of its own.
    ID3D11VertexShader* before = shader.GetShader();
    shader.SetName("VS_MISSING");
    EXPECT_FALSE(shader.Create(device.GetDevice11(), u"Shader", &status));
    EXPECT_EQ(status.GetStatus(), StatusShaderLoad);
    EXPECT_EQ(shader.GetShader(), before);
    EXPECT_NE(shader.GetInputLayout(), nullptr);
}

TEST_F(ShaderFiles, LayoutThatDoesNotMatchTheSignatureFailsTheLayoutOnly) {
    CVertexShader11 shader;
    shader.SetName("VS_SIMPLE");
    shader.SetElementDescs(kSimpleLayout);
    shader.GetElementCount() = 1; // position only: NORMAL and TEXCOORD are not fed
    CStatus status;
    EXPECT_FALSE(shader.Create(device.GetDevice11(), u"Shader", &status));
    // The shader itself loaded, so this isn't the load status: the device refused the input
    // layout. Create returns false yet GetShader is not null, so a non-null shader alone doesn't
    // mean success.
    EXPECT_EQ(status.GetStatus(), StatusSystemError);
    EXPECT_NE(shader.GetShader(), nullptr);
    EXPECT_EQ(shader.GetInputLayout(), nullptr);
}

TEST(ShaderFile, ReaderStatuses) {
    CPAllocatableArray<uint8_t> bytes;
    CStatus status;
    EXPECT_FALSE(ReadShaderFile(u"/nonexistent/VS_X.glsl", &bytes, &status));
    EXPECT_EQ(status.GetStatus(), StatusOpenFailed);
    // The path is the same missing one as above, so this status shows that the null output is
    // checked before the file is opened.
    EXPECT_FALSE(ReadShaderFile(u"/nonexistent/VS_X.glsl", nullptr, &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    const CString path = ShaderFilePath(u"Shader", "VS_SIMPLE");
    ASSERT_TRUE(ReadShaderFile(path.GetString(), &bytes, &status));
    // The count equals the size on disk, so the reader adds no terminator and converts no line
    // ends.
    EXPECT_EQ(bytes.GetCount(), std::filesystem::file_size(Platform::Utf16ToUtf8(path.Str())));
}

} // namespace
