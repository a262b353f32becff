// The layer draws real pixels on the headless device: these tests render and read them back.
#include "Platform/Gfx/Gfx.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace Platform::Gfx;

namespace {

// Drives the Direct3D-style interface with small GLSL shaders and compares pixels with worked-out
// values. GfxDraw::SetUp makes a device with a 37x21 target, a depth buffer and neutral constant
// buffers, binds them all and clears. A test then changes the state it is about, draws through
// DrawTriangles and looks at chosen points of what ReadBack returns. Most draws use one triangle
// over the upper-left half, so points on either side of its diagonal tell drawn from untouched.
// Separate tests cover the swap chain, whose frames go to a sink, and the adapter list.
const char kVertexShader[] = R"(#version 450 core
layout(std140, binding = 0) uniform Offset { vec4 Shift; };
in vec3 POSITION;
in vec4 COLOR;
in vec2 TEXCOORD;
out vec4 vColour;
out vec2 vTexCoord;
void main() {
    gl_Position = vec4(POSITION + Shift.xyz, 1.0);
    vColour = COLOR;
    vTexCoord = TEXCOORD;
})";

// Pixel-stage register b0 is not the vertex stage's b0: it carries a colour multiplier.
const char kPixelShader[] = R"(#version 450 core
layout(std140, binding = 0) uniform Tint { vec4 Multiplier; };
layout(binding = 0) uniform sampler2D Texture0;
layout(std140, binding = 1) uniform Mode { uvec4 Textured; };
in vec4 vColour;
in vec2 vTexCoord;
out vec4 Target0;
void main() {
    Target0 = (Textured.x != 0u ? texture(Texture0, vTexCoord) : vColour) * Multiplier;
})";

// Nine floats, 36 bytes without padding. The byte offsets in kLayout and the stride given with
// each vertex buffer depend on this order.
struct SVertex {
    float x, y, z;
    float r, g, b, a;
    float u, v;
};

// The names match the vertex shader's inputs. The offsets follow SVertex: three floats of position
// end at 12, four of colour at 28.
const D3D11_INPUT_ELEMENT_DESC kLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 28, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

using Pixel = std::array<uint8_t, 4>;

// A device with one colour target, its depth buffer and the test shaders bound.
class GfxDraw : public ::testing::Test {
protected:
    static constexpr UINT kWidth = 37; // rows of 148 bytes: not a multiple of the read-back row alignment
    // An odd height beside an odd width, so neither side splits evenly and rows and columns cannot
    // be swapped unnoticed.
    static constexpr UINT kHeight = 21;

    // The order matters: views need their textures and binding needs all of the objects. A failed
    // ASSERT leaves SetUp, and GoogleTest then skips the test body.
    void SetUp() override {
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                    D3D11_SDK_VERSION, device.ReleaseAndGetAddressOf(), nullptr,
                                    context.ReleaseAndGetAddressOf()),
                  S_OK);
        const D3D11_TEXTURE2D_DESC colourDesc = Texture(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
        ASSERT_EQ(device->CreateTexture2D(&colourDesc, nullptr, colour.ReleaseAndGetAddressOf()), S_OK);
        // Without a description the view covers the texture in its own format.
        ASSERT_EQ(device->CreateRenderTargetView(colour, nullptr, colourView.ReleaseAndGetAddressOf()), S_OK);
        const D3D11_TEXTURE2D_DESC depthDesc =
            Texture(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
        ASSERT_EQ(device->CreateTexture2D(&depthDesc, nullptr, depth.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_EQ(device->CreateDepthStencilView(depth, nullptr, depthView.ReleaseAndGetAddressOf()), S_OK);
        // The length leaves out the terminating zero of the string literal.
        ASSERT_EQ(device->CreateVertexShader(kVertexShader, sizeof(kVertexShader) - 1, nullptr,
                                             vertexShader.ReleaseAndGetAddressOf()),
                  S_OK);
        ASSERT_EQ(device->CreatePixelShader(kPixelShader, sizeof(kPixelShader) - 1, nullptr,
                                            pixelShader.ReleaseAndGetAddressOf()),
                  S_OK);
        // The layout is made from the same source as the shader, so both reflect the same input
        // locations.
        ASSERT_EQ(device->CreateInputLayout(kLayout, 3, kVertexShader, sizeof(kVertexShader) - 1,
                                            layout.ReleaseAndGetAddressOf()),
                  S_OK);
        // Neutral values: no shift, a multiplier of one and the texture switched off. Four zero
        // floats have the same bits as the zero uvec4 that the pixel shader reads in Mode.
        offset = ConstantBuffer({0, 0, 0, 0});
        tint = ConstantBuffer({1, 1, 1, 1});
        mode = ConstantBuffer({0, 0, 0, 0});

        context->OMSetRenderTargets(1, colourView.GetAddressOf(), depthView);
        const D3D11_VIEWPORT viewport = {0, 0, float(kWidth), float(kHeight), 0, 1};
        context->RSSetViewports(1, &viewport);
        context->IASetInputLayout(layout);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vertexShader, nullptr, 0);
        context->PSSetShader(pixelShader, nullptr, 0);
        context->VSSetConstantBuffers(0, 1, offset.GetAddressOf());
        // The array order gives the slots: the multiplier in b0 and the texture switch in b1, as
        // the pixel shader binds them.
        ID3D11Buffer* pixelBuffers[] = {tint, mode};
        context->PSSetConstantBuffers(0, 2, pixelBuffers);
        ClearAll();
    }

    // One level, one slice, one sample, default usage and no CPU access; tests change single
    // fields of the result for other kinds of texture.
    static D3D11_TEXTURE2D_DESC Texture(DXGI_FORMAT format, UINT bind, UINT width = kWidth,
                                        UINT height = kHeight) {
        return {width, height, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
    }

    // 16 bytes hold one vec4, the smallest size a constant buffer may have.
    CComPtr<ID3D11Buffer> ConstantBuffer(std::array<float, 4> value) {
        const D3D11_BUFFER_DESC desc = {16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        const D3D11_SUBRESOURCE_DATA data = {value.data(), 0, 0};
        CComPtr<ID3D11Buffer> buffer;
        EXPECT_EQ(device->CreateBuffer(&desc, &data, buffer.ReleaseAndGetAddressOf()), S_OK);
        return buffer;
    }

    // The buffer is made on the fixture's device unless another is given.
    CComPtr<ID3D11Buffer> VertexBuffer(const std::vector<SVertex>& vertices, ID3D11Device* on = nullptr) {
        const D3D11_BUFFER_DESC desc = {
            UINT(vertices.size() * sizeof(SVertex)), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        const D3D11_SUBRESOURCE_DATA data = {vertices.data(), 0, 0};
        CComPtr<ID3D11Buffer> buffer;
        EXPECT_EQ((on ? on : device.Get())->CreateBuffer(&desc, &data, buffer.ReleaseAndGetAddressOf()),
                  S_OK);
        return buffer;
    }

    // Opaque black, and depth 1, the farthest value, so that any triangle nearer than the far
    // plane passes the first depth test.
    void ClearAll() {
        const float background[4] = {0, 0, 0, 1};
        context->ClearRenderTargetView(colourView, background);
        context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    }

    void DrawTriangles(const std::vector<SVertex>& vertices) {
        // This is the only reference the test holds on the buffer, and it ends with the method, so
        // a later draw must bind a buffer of its own.
        CComPtr<ID3D11Buffer> buffer = VertexBuffer(vertices);
        const UINT stride = sizeof(SVertex), start = 0;
        context->IASetVertexBuffers(0, 1, buffer.GetAddressOf(), &stride, &start);
        context->Draw(UINT(vertices.size()), 0);
    }

    // The target's pixels through a staging copy, row 0 at the top.
    std::vector<Pixel> ReadBack() {
        // Bind flags must be 0, since a staging texture with any is refused.
        D3D11_TEXTURE2D_DESC desc = Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 0);
        desc.Usage = D3D11_USAGE_STAGING;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        CComPtr<ID3D11Texture2D> staging;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, staging.ReleaseAndGetAddressOf()), S_OK);
        // Size and format equal the target's, as a copy of a whole resource needs.
        context->CopyResource(staging, colour);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        // The pitch may exceed the 148 bytes of a row, and does for a staging texture of this
        // width, which has 160. Copying row by row drops the padding.
        EXPECT_GE(mapped.RowPitch, kWidth * 4);
        std::vector<Pixel> pixels(kWidth * kHeight);
        for (UINT row = 0; row < kHeight; ++row)
            std::memcpy(&pixels[row * kWidth],
                        static_cast<const uint8_t*>(mapped.pData) + row * mapped.RowPitch, kWidth * 4);
        context->Unmap(staging, 0);
        return pixels;
    }

    // Rows are packed without padding here, so pixel (1, 18) is element 18 * 37 + 1 = 667.
    static Pixel At(const std::vector<Pixel>& pixels, UINT x, UINT y) { return pixels[y * kWidth + x]; }

    // GoogleTest makes a new fixture for each test, so neither these objects nor the state bound
    // on the context carry over from one test to the next.
    CComPtr<ID3D11Device> device;
    CComPtr<ID3D11DeviceContext> context;
    CComPtr<ID3D11Texture2D> colour, depth;
    CComPtr<ID3D11RenderTargetView> colourView;
    CComPtr<ID3D11DepthStencilView> depthView;
    CComPtr<ID3D11VertexShader> vertexShader;
    CComPtr<ID3D11PixelShader> pixelShader;
    CComPtr<ID3D11InputLayout> layout;
    CComPtr<ID3D11Buffer> offset, tint, mode;
};

// The upper-left triangle of the target, wound clockwise on screen (Direct3D's front face).
std::vector<SVertex> UpperLeftTriangle(float z, std::array<float, 4> c) {
    // The corners in clip space are top left, top right and bottom left. The shader sets w to 1,
    // so z arrives unchanged as the depth, and the texture coordinates run from 0 at the top left.
    return {{-1, 1, z, c[0], c[1], c[2], c[3], 0, 0},
            {1, 1, z, c[0], c[1], c[2], c[3], 1, 0},
            {-1, -1, z, c[0], c[1], c[2], c[3], 0, 1}};
}

const Pixel kRed = {255, 0, 0, 255};
const Pixel kBlack = {0, 0, 0, 255};

TEST_F(GfxDraw, ClearedTargetReadsBackEveryRowWhole) {
    // Scaled by 255, 0.125 gives 31.875 and is stored as 32, while 0.3 gives about 76.5, for which
    // 76 is expected.
    const float colourValue[4] = {0.0f, 0.125f, 0.3f, 1.0f};
    context->ClearRenderTargetView(colourView, colourValue);
    // Every pixel is compared, so a read at the wrong pitch would show up where padding took the
    // place of texels.
    for (const Pixel& pixel : ReadBack())
        ASSERT_EQ(pixel, (Pixel{0, 32, 76, 255}));
}

TEST_F(GfxDraw, TriangleCoversItsPixelsWithRowZeroAtTheTop) {
    DrawTriangles(UpperLeftTriangle(0.5f, {1, 0, 0, 1}));
    const auto pixels = ReadBack();
    // The diagonal runs from the top right corner to the bottom left. At row 1 it lies near x =
    // 34, so x = 29 is inside; at row 18 it lies near x = 4, so x = 1 is inside. An upside-down
    // image would leave (29, 1) black.
    EXPECT_EQ(At(pixels, 1, 1), kRed);
    EXPECT_EQ(At(pixels, kWidth - 8, 1), kRed);
    EXPECT_EQ(At(pixels, 1, kHeight - 3), kRed);
    EXPECT_EQ(At(pixels, kWidth - 2, kHeight - 2), kBlack);
}

TEST_F(GfxDraw, CounterClockwiseTriangleIsCulledByTheDefaultState) {
    auto triangle = UpperLeftTriangle(0.5f, {1, 0, 0, 1});
    // Swapping two corners reverses the winding without moving the triangle, so only culling can
    // keep the pixel black.
    std::swap(triangle[1], triangle[2]);
    DrawTriangles(triangle);
    EXPECT_EQ(At(ReadBack(), 1, 1), kBlack);
}

TEST_F(GfxDraw, DepthLessHidesTheFartherTriangleWhicheverComesFirst) {
    // The near triangle comes first, so the far one must fail the depth test.
    DrawTriangles(UpperLeftTriangle(0.2f, {1, 0, 0, 1}));
    DrawTriangles(UpperLeftTriangle(0.7f, {0, 1, 0, 1}));
    EXPECT_EQ(At(ReadBack(), 2, 2), kRed);
    // Depth must be cleared as well: the 0.2 left by the first pair would hide the far triangle
    // and the second order would prove nothing.
    ClearAll();
    DrawTriangles(UpperLeftTriangle(0.7f, {0, 1, 0, 1}));
    DrawTriangles(UpperLeftTriangle(0.2f, {1, 0, 0, 1}));
    EXPECT_EQ(At(ReadBack(), 2, 2), kRed);
}

TEST_F(GfxDraw, DepthBeyondFarPlaneIsClipped) {
    // With w at 1 the visible depths run from 0 to 1, so the whole triangle at 1.5 lies outside.
    DrawTriangles(UpperLeftTriangle(1.5f, {1, 0, 0, 1}));
    EXPECT_EQ(At(ReadBack(), 2, 2), kBlack);
}

TEST_F(GfxDraw, AlphaBlendMixesHalfTransparentTriangleWithTarget) {
    D3D11_BLEND_DESC desc{};
    // Colour is source times alpha plus target times one minus alpha; alpha is taken from the
    // source. The other targets stay zeroed, which is accepted because their blending is off.
    desc.RenderTarget[0] = {1,
                            D3D11_BLEND_SRC_ALPHA,
                            D3D11_BLEND_INV_SRC_ALPHA,
                            D3D11_BLEND_OP_ADD,
                            D3D11_BLEND_ONE,
                            D3D11_BLEND_ZERO,
                            D3D11_BLEND_OP_ADD,
                            D3D11_COLOR_WRITE_ENABLE_ALL};
    CComPtr<ID3D11BlendState> blend;
    ASSERT_EQ(device->CreateBlendState(&desc, blend.ReleaseAndGetAddressOf()), S_OK);
    // Replaces the black background from SetUp, so that the target's share of the mix can be seen.
    const float blue[4] = {0, 0, 1, 1};
    context->ClearRenderTargetView(colourView, blue);
    context->OMSetBlendState(blend, nullptr, 0xFFFFFFFF);
    DrawTriangles(UpperLeftTriangle(0.5f, {1, 0, 0, 0.5f}));
    const Pixel mixed = At(ReadBack(), 2, 2);
    // Half of 255 is 127.5 for both red and blue, which may round either way, hence the tolerance
    // of 1.
    EXPECT_NEAR(mixed[0], 128, 1);
    EXPECT_EQ(mixed[1], 0);
    EXPECT_NEAR(mixed[2], 127, 1);
}

TEST_F(GfxDraw, WireframeDrawsEdgesOnly) {
    // Culling is off and depth clipping is on; bias, scissor and antialiasing are off.
    const D3D11_RASTERIZER_DESC desc = {D3D11_FILL_WIREFRAME, D3D11_CULL_NONE, 0, 0, 0, 0, 1, 0, 0, 0};
    CComPtr<ID3D11RasterizerState> wireframe;
    ASSERT_EQ(device->CreateRasterizerState(&desc, wireframe.ReleaseAndGetAddressOf()), S_OK);
    context->RSSetState(wireframe);
    // A triangle well inside the target: its interior stays black, its top edge is drawn.
    DrawTriangles({{-0.8f, 0.8f, 0.5f, 1, 0, 0, 1, 0, 0},
                   {0.8f, 0.8f, 0.5f, 1, 0, 0, 1, 0, 0},
                   {-0.8f, -0.8f, 0.5f, 1, 0, 0, 1, 0, 0}});
    const auto pixels = ReadBack();
    // The top edge at y = 0.8 falls at 0.1 * 21 = 2.1, in row 2, and spans about 30 columns.
    // Asking for more than 18 leaves room for differences in how lines are rasterized.
    int edgePixels = 0;
    for (UINT x = 0; x < kWidth; ++x)
        edgePixels += At(pixels, x, 2) == kRed;
    EXPECT_GT(edgePixels, int(kWidth) / 2);
    // The point (9, 6) lies inside all three edges, so a filled triangle would paint it red.
    EXPECT_EQ(At(pixels, kWidth / 4, kHeight / 4 + 1), kBlack);
}

TEST_F(GfxDraw, VertexAndPixelRegisterZeroAreSeparateBuffers) {
    // Vertex b0 moves the triangle right by half the target; pixel b0 halves the colour.
    CComPtr<ID3D11Buffer> shift = ConstantBuffer({1, 0, 0, 0});
    // Halves red, green and blue but keeps alpha at 1, so 127.5 is stored as 128 and alpha stays
    // 255.
    CComPtr<ID3D11Buffer> half = ConstantBuffer({0.5f, 0.5f, 0.5f, 1});
    context->VSSetConstantBuffers(0, 1, shift.GetAddressOf());
    // Only slot 0 is replaced; b1 keeps the switch from SetUp, so the vertex colour is still used.
    context->PSSetConstantBuffers(0, 1, half.GetAddressOf());
    DrawTriangles(UpperLeftTriangle(0.5f, {1, 0, 0, 1}));
    const auto pixels = ReadBack();
    // A shift of 1 in clip space is half the width, so the triangle now starts at x = 18.5: column
    // 1 is empty and column 20 is covered.
    EXPECT_EQ(At(pixels, 1, 1), kBlack);
    EXPECT_EQ(At(pixels, kWidth / 2 + 2, 1), (Pixel{128, 0, 0, 255}));
}

TEST_F(GfxDraw, UpdatedConstantBufferTakesEffectAtTheNextDraw) {
    // Draws once with the old contents, so the buffer has already been in use when it is updated.
    DrawTriangles(UpperLeftTriangle(0.5f, {1, 0, 0, 1}));
    const float shifted[4] = {1, 0, 0, 0};
    // A null box updates the whole buffer. It stays bound, and the next draw must see the new
    // values without another VSSetConstantBuffers.
    context->UpdateSubresource(offset, 0, nullptr, shifted, 0, 0);
    // Without this the first triangle would still show at (1, 1), where the shifted one must leave
    // black.
    ClearAll();
    DrawTriangles(UpperLeftTriangle(0.5f, {1, 0, 0, 1}));
    const auto pixels = ReadBack();
    EXPECT_EQ(At(pixels, 1, 1), kBlack);
    EXPECT_EQ(At(pixels, kWidth / 2 + 2, 1), kRed);
}

TEST_F(GfxDraw, ConstantBufferSizesFollowDirect3DRules) {
    struct SCase {
        UINT bytes;
        HRESULT expected;
    };
    // 20 is not a multiple of 16; 65536 is the largest size allowed, 4096 vectors of 16 bytes, and
    // 65552 is the next multiple above it; 0 is empty.
    for (const SCase c : {SCase{16, S_OK}, SCase{20, E_INVALIDARG}, SCase{65536, S_OK},
                          SCase{65552, E_INVALIDARG}, SCase{0, E_INVALIDARG}}) {
        const D3D11_BUFFER_DESC desc = {c.bytes, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        CComPtr<ID3D11Buffer> buffer;
        EXPECT_EQ(device->CreateBuffer(&desc, nullptr, buffer.ReleaseAndGetAddressOf()), c.expected)
            << c.bytes;
        // A refused creation must leave the pointer null, not only return an error.
        EXPECT_EQ(bool(buffer), c.expected == S_OK);
    }
}

TEST_F(GfxDraw, InputLayoutMustFeedEveryShaderInput) {
    // Leaves the colour and the texture coordinate unfed.
    const D3D11_INPUT_ELEMENT_DESC positionOnly[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    // Semantics are compared without regard to case, so this layout must feed all three inputs.
    const D3D11_INPUT_ELEMENT_DESC lowerCase[] = {
        {"position", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"color", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"texcoord", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 28, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    // An input name without digits stands for index 0 only, so TEXCOORD with index 1 matches
    // nothing and the input stays unfed.
    const D3D11_INPUT_ELEMENT_DESC wrongIndex[] = {
        kLayout[0],
        kLayout[1],
        {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 28, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    CComPtr<ID3D11InputLayout> made;
    EXPECT_EQ(device->CreateInputLayout(positionOnly, 1, kVertexShader, sizeof(kVertexShader) - 1,
                                        made.ReleaseAndGetAddressOf()),
              E_INVALIDARG);
    EXPECT_EQ(device->CreateInputLayout(wrongIndex, 3, kVertexShader, sizeof(kVertexShader) - 1,
                                        made.ReleaseAndGetAddressOf()),
              E_INVALIDARG);
    EXPECT_EQ(device->CreateInputLayout(lowerCase, 3, kVertexShader, sizeof(kVertexShader) - 1,
                                        made.ReleaseAndGetAddressOf()),
              S_OK);
}

TEST_F(GfxDraw, BrokenShaderSourceIsRefused) {
    // Assigning to an undeclared name cannot compile, so the source is refused when its inputs are
    // reflected, before a shader object is made.
    const char broken[] = "#version 450 core\nvoid main() { undeclared = 1; }";
    CComPtr<ID3D11VertexShader> shader;
    EXPECT_EQ(
        device->CreateVertexShader(broken, sizeof(broken) - 1, nullptr, shader.ReleaseAndGetAddressOf()),
        E_INVALIDARG);
    EXPECT_FALSE(shader);
}

// One thread makes the vertex buffer and the texture, a second draws with them, and then the
// test's own thread draws again. Joining each thread before going on orders their work, so the
// shared pointers need no lock.
TEST_F(GfxDraw, BufferAndTextureMadeOnOneThreadAreDrawnOnAnother) {
    CComPtr<ID3D11Buffer> buffer;
    CComPtr<ID3D11ShaderResourceView> view;
    context->Flush(); // the clears of this thread must be done before another thread draws over them
    std::thread builder([&] {
        buffer = VertexBuffer(UpperLeftTriangle(0.5f, {1, 1, 1, 1}));
        const uint8_t green[4] = {0, 255, 0, 255};
        std::vector<uint8_t> texels;
        for (int i = 0; i < 4; ++i)
            texels.insert(texels.end(), green, green + 4);
        D3D11_TEXTURE2D_DESC desc = Texture(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, 2, 2);
        // Two texels of 4 bytes make a pitch of 8.
        const D3D11_SUBRESOURCE_DATA data = {texels.data(), 8, 0};
        CComPtr<ID3D11Texture2D> texture;
        ASSERT_EQ(device->CreateTexture2D(&desc, &data, texture.ReleaseAndGetAddressOf()), S_OK);
        // The local texture pointer ends with the lambda; the view's own reference keeps the
        // texture alive for the draws.
        ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, view.ReleaseAndGetAddressOf()), S_OK);
    });
    builder.join();
    std::vector<Pixel> pixels;
    std::thread drawer([&] {
        // Point sampling with clamped addresses and a wide LOD range. The comparison function has
        // no effect, as the filter has no comparison bit.
        const D3D11_SAMPLER_DESC samplerDesc = {D3D11_FILTER_MIN_MAG_MIP_POINT,
                                                D3D11_TEXTURE_ADDRESS_CLAMP,
                                                D3D11_TEXTURE_ADDRESS_CLAMP,
                                                D3D11_TEXTURE_ADDRESS_CLAMP,
                                                0,
                                                1,
                                                D3D11_COMPARISON_NEVER,
                                                {0, 0, 0, 0},
                                                0,
                                                1000};
        CComPtr<ID3D11SamplerState> sampler;
        ASSERT_EQ(device->CreateSamplerState(&samplerDesc, sampler.ReleaseAndGetAddressOf()), S_OK);
        // A nonzero first component makes the pixel shader take the texture in place of the vertex
        // colour. It is written as integers because the shader declares a uvec4.
        const uint32_t textured[4] = {1, 0, 0, 0};
        context->UpdateSubresource(mode, 0, nullptr, textured, 0, 0);
        context->PSSetShaderResources(0, 1, view.GetAddressOf());
        context->PSSetSamplers(0, 1, sampler.GetAddressOf());
        const UINT stride = sizeof(SVertex), start = 0;
        context->IASetVertexBuffers(0, 1, buffer.GetAddressOf(), &stride, &start);
        context->Draw(3, 0);
        pixels = ReadBack();
        context->Flush();
    });
    drawer.join();
    // A failed ASSERT in the lambda ends only the lambda, not the test, so empty pixels tell that
    // the drawing thread stopped early.
    ASSERT_FALSE(pixels.empty());
    // The vertices are white, so green can only have come from the texture.
    EXPECT_EQ(At(pixels, 2, 2), (Pixel{0, 255, 0, 255}));
    // And the first thread's context still draws afterwards.
    ClearAll();
    // The mode buffer still holds 1 from the other thread, so this draw must show the texture as
    // well.
    context->PSSetShaderResources(0, 1, view.GetAddressOf());
    const UINT stride = sizeof(SVertex), start = 0;
    context->IASetVertexBuffers(0, 1, buffer.GetAddressOf(), &stride, &start);
    context->Draw(3, 0);
    EXPECT_EQ(At(ReadBack(), 2, 2), (Pixel{0, 255, 0, 255}));
}

TEST_F(GfxDraw, ADynamicTextureTakesWhatTheCpuWroteAtTheMappedPitchOnUnmap) {
    // Five texels a row: 20 bytes, which a padded pitch would shear if it were ignored.
    constexpr UINT width = 5, height = 3;
    D3D11_TEXTURE2D_DESC desc =
        Texture(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, width, height);
    // Dynamic usage with CPU write access: the texture is filled by mapping, with no initial data.
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    CComPtr<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, texture.ReleaseAndGetAddressOf()), S_OK);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // The CPU may only write this texture, so mapping it for reading must fail, and the next Map
    // must still work.
    EXPECT_EQ(context->Map(texture, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
    ASSERT_EQ(context->Map(texture, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    ASSERT_GE(mapped.RowPitch, width * 4);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            // Rows are stepped by the mapped pitch, not by the 20 bytes of texels.
            uint8_t* texel = static_cast<uint8_t*>(mapped.pData) + y * mapped.RowPitch + x * 4;
            // The value encodes the position, so a misplaced texel shows where it came from: texel
            // (3, 2) holds 30, 102, 7, 255.
            const Pixel value = {uint8_t(10 * x), uint8_t(100 + y), 7, 255};
            std::memcpy(texel, value.data(), 4);
        }
    // The written texels must reach the texture here; the copy below reads it without any further
    // upload.
    context->Unmap(texture, 0);

    // The same description is turned into a staging texture of equal size and format; the bind
    // flag must go, or the creation is refused.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    CComPtr<ID3D11Texture2D> staging;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, staging.ReleaseAndGetAddressOf()), S_OK);
    context->CopyResource(staging, texture);
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            Pixel read;
            std::memcpy(read.data(), static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch + x * 4,
                        4);
            // Red changes with the column and green with the row, so a sheared or swapped copy
            // fails at the texel named in the message.
            EXPECT_EQ(read, (Pixel{uint8_t(10 * x), uint8_t(100 + y), 7, 255})) << x << "," << y;
        }
    context->Unmap(staging, 0);

    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    // A 5x3 texture may have up to 3 levels, so the refusal comes from the rule for dynamic
    // textures and not from the count.
    desc.MipLevels = 2;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, staging.ReleaseAndGetAddressOf()), E_INVALIDARG);
}

TEST_F(GfxDraw, ReleasedBoundObjectsLeaveTheContextUsable) {
    {
        // The test's only reference ends with the block while the buffer is still bound to the
        // context.
        CComPtr<ID3D11Buffer> buffer = VertexBuffer(UpperLeftTriangle(0.5f, {1, 0, 0, 1}));
        const UINT stride = sizeof(SVertex), start = 0;
        context->IASetVertexBuffers(0, 1, buffer.GetAddressOf(), &stride, &start);
    }
    // The layout goes the same way: released while bound.
    layout.Reset();
    context->Draw(3, 0); // nothing bound where the buffer and layout were: draws nothing, does not crash
    EXPECT_EQ(At(ReadBack(), 2, 2), kBlack);
}

TEST_F(GfxDraw, CreationAfterADrawWithNoTargetSucceeds) {
    // Unbinds the colour target and the depth buffer, so the draw has nowhere to write.
    context->OMSetRenderTargets(0, nullptr, nullptr);
    DrawTriangles(UpperLeftTriangle(0.5f, {1, 0, 0, 1})); // nothing to draw into: GL records an error
    const D3D11_TEXTURE2D_DESC desc = Texture(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    CComPtr<ID3D11Texture2D> texture;
    // The creation tells failure by glGetError, so it succeeds only if the error left by the draw
    // is dropped first.
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, texture.ReleaseAndGetAddressOf()), S_OK);
}

// Counts the frames and keeps the size, the format and the first and last pixel of the latest one.
// It copies what it needs during the call and does not hold on to the pixel pointer.
class CCapturingSink : public IFrameSink {
public:
    void OnFrame(const void* pixels, UINT width, UINT height, UINT rowPitch, DXGI_FORMAT format) override {
        frames++;
        this->width = width;
        this->height = height;
        this->format = format;
        first.resize(4);
        std::memcpy(first.data(), pixels, 4);
        // The last pixel is found through the pitch: at 160 bytes a row, a 40x30 frame has it at
        // 29 * 160 + 39 * 4 = 4796. A wrong height or pitch would read some other place.
        last.resize(4);
        std::memcpy(last.data(),
                    static_cast<const uint8_t*>(pixels) + (height - 1) * rowPitch + (width - 1) * 4, 4);
    }
    int frames = 0;
    UINT width = 0, height = 0;
    DXGI_FORMAT format = 0;
    std::vector<uint8_t> first, last;
};

TEST(GfxWindow, PresentHandsTheFinishedFrameToTheSink) {
    // Declared before the swap chain, so it is destroyed after it and the pointer in OutputWindow
    // stays valid.
    CCapturingSink sink;
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc = {40, 30, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    // The sink takes the place of a window handle: presented frames go to it.
    desc.OutputWindow = &sink;
    desc.Windowed = 1;
    CComPtr<IDXGISwapChain> swapChain;
    CComPtr<ID3D11Device> device;
    CComPtr<ID3D11DeviceContext> context;
    ASSERT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                            D3D11_SDK_VERSION, &desc, swapChain.ReleaseAndGetAddressOf(),
                                            device.ReleaseAndGetAddressOf(), nullptr,
                                            context.ReleaseAndGetAddressOf()),
              S_OK);
    CComPtr<ID3D11Texture2D> buffer;
    // The back buffer is used as an ordinary texture, viewed as a render target and cleared like
    // any other.
    ASSERT_EQ(swapChain->GetBuffer(0, ID3D11Texture2D::kIid,
                                   reinterpret_cast<void**>(buffer.ReleaseAndGetAddressOf())),
              S_OK);
    CComPtr<ID3D11RenderTargetView> view;
    ASSERT_EQ(device->CreateRenderTargetView(buffer, nullptr, view.ReleaseAndGetAddressOf()), S_OK);
    const float yellow[4] = {1, 1, 0, 1};
    context->ClearRenderTargetView(view, yellow);
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    // Checked right after Present, so the frame must have been delivered before it returned, and
    // the clear alone must not have delivered one.
    EXPECT_EQ(sink.frames, 1);
    EXPECT_EQ(sink.width, 40u);
    EXPECT_EQ(sink.height, 30u);
    // Yellow as red, green, blue, alpha bytes. The first and last pixels together show that the
    // frame is whole.
    EXPECT_EQ(sink.first, (std::vector<uint8_t>{255, 255, 0, 255}));
    EXPECT_EQ(sink.last, (std::vector<uint8_t>{255, 255, 0, 255}));
}

TEST(GfxAdapter, OneAdapterWithFixedLuidAndRendererName) {
    CComPtr<IDXGIFactory> factory;
    ASSERT_EQ(
        CreateDXGIFactory1(IDXGIFactory::kIid, reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf())),
        S_OK);
    CComPtr<IDXGIAdapter> adapter;
    ASSERT_EQ(factory->EnumAdapters(0, adapter.ReleaseAndGetAddressOf()), S_OK);
    DXGI_ADAPTER_DESC desc{};
    ASSERT_EQ(adapter->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.AdapterLuid.LowPart, kAdapterLuid.LowPart);
    // The fixed identifier must also differ from zero, which the comparison above would not
    // notice.
    EXPECT_NE(desc.AdapterLuid.LowPart, 0u);
    EXPECT_NE(desc.Description[0], u'\0');
    CComPtr<IDXGIAdapter> second;
    // A caller that counts up from 0 stops at this code, so index 1 must end the list.
    EXPECT_EQ(factory->EnumAdapters(1, second.ReleaseAndGetAddressOf()), DXGI_ERROR_NOT_FOUND);
}

} // namespace
