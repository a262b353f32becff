// Textures loaded from image files are drawn onto a target of their own size with point sampling
// and read back: what the shader samples must be the file's own pixels.
#include "Direct3DUtil/Texture.h"

#include "Direct3DUtil/ImageFileLoader.h"
#include "Direct3DUtil/TGAReader.h"
#include "Platform/Image/ImageDecoder.h"
#include "Platform/Image/tests/ImageFiles.h"
#include "Platform/tests/TestData.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <vector>

using namespace Direct3DUtil;
using namespace Platform::Gfx;
using MvTest::Bytes;

namespace {

// The device is given GLSL text as its shader code. The input names must match the semantic names
// in Layout, and the positions are already in clip space, so no matrix is needed.
const char VertexShader[] = R"(#version 450 core
in vec2 POSITION;
in vec2 TEXCOORD;
out vec2 vTexCoord;
void main() {
    gl_Position = vec4(POSITION, 0.0, 1.0);
    vTexCoord = TEXCOORD;
})";

// Binding 0 is the slot where Sample puts both the view and the sampler; changing one means
// changing the others.
const char PixelShader[] = R"(#version 450 core
layout(binding = 0) uniform sampler2D Texture0;
in vec2 vTexCoord;
out vec4 Target0;
void main() {
    Target0 = texture(Texture0, vTexCoord);
})";

// Four packed floats, 16 bytes in all, with u and v starting at byte 8. Layout states that offset
// as a literal and Sample passes the size as the stride, so a changed member order or type must be
// carried over to Layout.
struct SVertex {
    float x, y, u, v;
};

// Two triangles over the whole target, wound clockwise, texture row 0 at the top.
const SVertex Quad[] = {{-1, 1, 0, 0},  {1, 1, 1, 0}, {-1, -1, 0, 1},
                        {-1, -1, 0, 1}, {1, 1, 1, 0}, {1, -1, 1, 1}};

// Both elements read from vertex buffer slot 0, the slot Sample binds.
const D3D11_INPUT_ELEMENT_DESC Layout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// Turns a shader resource view back into bytes a test can compare. SetUp builds the parts of the
// pipeline that stay the same, Sample draws the view over a fresh target and ReadBack copies that
// target to memory. The expected bytes are therefore what a shader sees, after any channel swap or
// colour conversion by the view's format, and not the bytes as stored.
class TextureDraw : public testing::Test {
protected:
    // The steps use ASSERT because each needs the one before it; googletest skips the test body
    // after a fatal failure here, so no test draws with a half-built pipeline.
    void SetUp() override {
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                    D3D11_SDK_VERSION, device.ReleaseAndGetAddressOf(), nullptr,
                                    context.ReleaseAndGetAddressOf()),
                  S_OK);
        // The array ends in a terminating zero, and the minus 1 keeps it out of the length passed
        // as shader code.
        ASSERT_EQ(device->CreateVertexShader(VertexShader, sizeof(VertexShader) - 1, nullptr,
                                             vertexShader.ReleaseAndGetAddressOf()),
                  S_OK);
        ASSERT_EQ(device->CreatePixelShader(PixelShader, sizeof(PixelShader) - 1, nullptr,
                                            pixelShader.ReleaseAndGetAddressOf()),
                  S_OK);
        // An input layout is checked against the inputs of a vertex shader, so the same shader
        // code is passed again.
        ASSERT_EQ(device->CreateInputLayout(Layout, 2, VertexShader, sizeof(VertexShader) - 1,
                                            layout.ReleaseAndGetAddressOf()),
                  S_OK);
        const D3D11_BUFFER_DESC bufferDesc = {
            sizeof(Quad), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        const D3D11_SUBRESOURCE_DATA data = {Quad, 0, 0};
        ASSERT_EQ(device->CreateBuffer(&bufferDesc, &data, vertices.ReleaseAndGetAddressOf()), S_OK);
        // With a target as large as the texture, each pixel centre falls on a texel centre: at
        // width 2 they lie at u 0.25 and 0.75. Point filtering then returns that one texel
        // unblended, which lets the tests compare exact bytes.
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
        ASSERT_EQ(device->CreateSamplerState(&samplerDesc, sampler.ReleaseAndGetAddressOf()), S_OK);
    }

    // The RGBA bytes the view samples to, drawn over a width × height target.
    Bytes Sample(CShaderResourceView11& view, UINT width, UINT height) {
        // The target is plain UNORM, so the shader's output is stored without an sRGB encoding; an
        // sRGB texture thus reads back as its linear values. The sizes passed must be the
        // texture's own, or texels are skipped or repeated.
        CTexture2D11 target;
        target.SetSize11(width, height, DXGI_FORMAT_R8G8B8A8_UNORM);
        target.GetBindFlags() = D3D11_BIND_RENDER_TARGET;
        CStatus status;
        // This method returns a value, so the fatal ASSERT macros, which need a void function,
        // cannot be used; a failure is recorded and the code runs on.
        EXPECT_TRUE(target.Create(device, &status));
        CComPtr<ID3D11RenderTargetView> targetView;
        EXPECT_EQ(
            device->CreateRenderTargetView(target.GetTexture(), nullptr, targetView.ReleaseAndGetAddressOf()),
            S_OK);
        context->OMSetRenderTargets(1, targetView.GetAddressOf(), nullptr);
        // The viewport spans the whole target and the quad fills it, so every pixel is written and
        // the target needs no clear beforehand.
        const D3D11_VIEWPORT viewport = {0, 0, float(width), float(height), 0, 1};
        context->RSSetViewports(1, &viewport);
        const UINT stride = sizeof(SVertex), offset = 0;
        context->IASetVertexBuffers(0, 1, vertices.GetAddressOf(), &stride, &offset);
        context->IASetInputLayout(layout);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vertexShader, nullptr, 0);
        context->PSSetShader(pixelShader, nullptr, 0);
        context->PSSetSamplers(0, 1, sampler.GetAddressOf());
        view.SetToPS(context, 0);
        // Six vertices are the two triangles of Quad.
        context->Draw(6, 0);
        return ReadBack(target);
    }

    // The CPU cannot map the render target itself, so its pixels go through a staging copy. The
    // result has 4 bytes a pixel and no padding, which holds only for targets in a 32-bit format
    // such as the one Sample creates.
    Bytes ReadBack(CTexture2D11& target) {
        CTexture2D11 staging;
        // CopyResource needs both textures to agree in size and format, so the description starts
        // as the target's own and only the usage and access fields change.
        staging.GetDesc() = target.GetCreatedDesc();
        staging.GetUsage() = D3D11_USAGE_STAGING;
        // A staging texture may not be bound to the pipeline; with the render target flag copied
        // over from the target, its creation would fail.
        staging.GetBindFlags() = 0;
        staging.GetCPUAccessFlags() = D3D11_CPU_ACCESS_READ;
        CStatus status;
        EXPECT_TRUE(staging.Create(device, &status));
        context->CopyResource(staging.GetTexture(), target.GetTexture());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Without the do-not-wait flag, Map returns only once the draw and the copy are finished,
        // so the bytes read are the final ones.
        EXPECT_EQ(context->Map(staging.GetTexture(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        // The mapped rows may lie further apart than their pixels need, so each row is copied
        // alone: the source advances by RowPitch, the result by rowBytes.
        const size_t rowBytes = size_t(staging.GetWidth()) * 4;
        Bytes pixels(rowBytes * staging.GetHeight());
        for (UINT row = 0; row < staging.GetHeight(); ++row)
            std::memcpy(&pixels[row * rowBytes],
                        static_cast<const uint8_t*>(mapped.pData) + row * mapped.RowPitch, rowBytes);
        context->Unmap(staging.GetTexture(), 0);
        return pixels;
    }

    // Asks the Direct3D view itself for its format, so the answer is what the shader reads
    // through. The view must have been created.
    static DXGI_FORMAT ViewFormat(const CShaderResourceView11& view) {
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
        view.GetView()->GetDesc(&desc);
        return desc.Format;
    }

    // Googletest makes a new fixture object for each test, so no pipeline state or device is
    // carried from one test to the next.
    CComPtr<ID3D11Device> device;
    CComPtr<ID3D11DeviceContext> context;
    CComPtr<ID3D11VertexShader> vertexShader;
    CComPtr<ID3D11PixelShader> pixelShader;
    CComPtr<ID3D11InputLayout> layout;
    CComPtr<ID3D11Buffer> vertices;
    CComPtr<ID3D11SamplerState> sampler;
};

// A scratch image's pixels row by row, without row padding.
Bytes PixelsOf(const CScratchImage& image) {
    // The bytes stay in the image's own format, so they can be compared with the result of Sample
    // only when that format is R8G8B8A8.
    return Bytes(image.GetPixels(), image.GetPixels() + image.GetPixelsSize());
}

// Reads the pixels without the loader, to have something independent to compare it with. It
// handles only uncompressed 32-bit files with no colour map and nothing after the pixels, since
// all bytes to the end of the file count as pixels.
Bytes RgbaOfTopDownTga(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), {});
    // The pixels follow the 18-byte header and an identification field whose length is the first
    // byte: with a length of 0 they begin at byte 18, with 5 at byte 23.
    Bytes pixels(file.begin() + 18 + file.at(0), file.end());
    // Swapping the first and third byte of each pixel turns B, G, R, A into R, G, B, A.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

} // namespace

TEST_F(TextureDraw, TestDataTexturesSampleBackToTheirOwnPixels) {
    MV_REQUIRE_TESTDATA();
    const std::filesystem::path folder = MvTest::TestDataDir() / "unity-mmd-loader";
    for (const char* name :
         {"png-hair-shadow-alpha.png", "sphere-radial-add.png", "sphere-radial-multiply.png",
          "texture-alpha-cutout.png", "texture-atlas-padding.png", "toon-three-step-warm.png",
          "uv-orientation.png", "tga-hair-shadow-alpha.tga", "tga-regular-hair-alpha.tga"}) {
        SCOPED_TRACE(name);
        const std::u16string path = (folder / name).u16string();
        CScratchImage decoded;
        STTexMetadata metadata;
        const bool tga = path.ends_with(u".tga");
        // The decoded image is the yardstick for the drawing below. For PNG files that compares
        // the view with the decoder's output; TGA files are also compared with the bytes of the
        // file.
        ASSERT_EQ(tga ? LoadImageFromTGAFile(path.c_str(), &metadata, decoded)
                      : LoadImageFromWICFile(path.c_str(), WicFlagsNone, &metadata, decoded),
                  S_OK);
        if (tga) {
            // These TGA files are stored top-down, 32 bits a pixel in B, G, R, A order.
            EXPECT_EQ(PixelsOf(decoded), RgbaOfTopDownTga(folder / name));
        }

        CShaderResourceView11 view;
        CStatus status;
        ASSERT_TRUE(view.CreateFromFile(device, path.c_str(), &status));
        EXPECT_EQ(view.GetPath(), path.c_str());
        // Checked before the pixels, as the byte comparison that follows presumes R, G, B, A order
        // in the decoded image.
        EXPECT_EQ(ViewFormat(view), DXGI_FORMAT_R8G8B8A8_UNORM);
        EXPECT_EQ(Sample(view, UINT(metadata.width), UINT(metadata.height)), PixelsOf(decoded));
    }
}

TEST_F(TextureDraw, EachFileTypeReachesTheShaderInItsFormat) {
    const MvTest::CTemporaryFolder folder;
    const Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40};
    // The same four pixels as rgba with the first and third bytes swapped, so the BMP written from
    // them must sample as rgba.
    const Bytes bgra = {0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0, 30, 20, 10, 40};
    // A 16-bit TGA, top-down: red, green, blue, white in 5 bits a channel; only white has alpha.
    const Bytes tga16 = {0, 0, 2, 0,  0,    0,    0,    0,    0,    0,    0,    0,    2,
                         0, 2, 0, 16, 0x20, 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0xFF};
    // Each case pairs the bytes of a file with the format its view must have and the RGBA bytes it
    // must sample to.
    struct SCase {
        const char* name;
        Bytes file;
        DXGI_FORMAT format;
        Bytes sampled;
    };
    // In the 16-bit TGA the first pixel is stored low byte first as 0x00, 0x7C, that is 0x7C00:
    // the five red bits are all set and the top bit, alpha, is clear, giving 255, 0, 0, 0. The
    // last one, 0xFFFF, has every bit set and gives 255 four times.
    const SCase cases[] = {
        {"rgba.png", MvTest::EncodePng(2, 2, 4, rgba), DXGI_FORMAT_R8G8B8A8_UNORM, rgba},
        // An sRGB marking leaves the colours as the file holds them.
        {"marked.png", MvTest::WithPngChunk(MvTest::EncodePng(2, 2, 4, rgba), "sRGB", {0}),
         DXGI_FORMAT_R8G8B8A8_UNORM, rgba},
        // Red alone: the shader reads grey as red, with green and blue 0 and alpha 1.
        {"grey.png",
         MvTest::EncodePng(2, 2, 1, {0, 85, 170, 255}),
         DXGI_FORMAT_R8_UNORM,
         {0, 0, 0, 255, 85, 0, 0, 255, 170, 0, 0, 255, 255, 0, 0, 255}},
        // The fourth byte of a 32-bit BMP is its alpha.
        {"wide.BMP", MvTest::EncodeBmp32(2, 2, bgra), DXGI_FORMAT_B8G8R8A8_UNORM, rgba},
        {"five.tga",
         tga16,
         DXGI_FORMAT_B5G5R5A1_UNORM,
         {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 255, 255, 255}},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        MvTest::WriteBytes((folder / test.name).string(), test.file);
        const std::u16string path = (folder / test.name).u16string();
        CShaderResourceView11 view;
        CStatus status;
        ASSERT_TRUE(view.CreateFromFile(device, path.c_str(), &status));
        EXPECT_EQ(ViewFormat(view), test.format);
        // All pictures here are 2 × 2, which is why the size can be fixed.
        EXPECT_EQ(Sample(view, 2, 2), test.sampled);
    }
}

TEST_F(TextureDraw, AFileThatCannotBeLoadedFailsWithTheLoadersResult) {
    const MvTest::CTemporaryFolder folder;
    // A named pipe exists but is no regular file, and a plain open for reading would wait until
    // somebody opens it for writing. The load has to come back with a failure instead of hanging.
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    // Ten bytes are fewer than the 18 of a TGA header.
    MvTest::WriteBytes((folder / "short.tga").string(), Bytes(10));
    // A system error keeps its own code: 0x80070005 is access denied and 0x80070002 is file not
    // found. The file that can be opened but not understood gives the general E_FAIL.
    const std::pair<std::u16string, HRESULT> cases[] = {
        {(folder / "pipe.png").u16string(), static_cast<HRESULT>(0x80070005u)},
        {(folder / "short.tga").u16string(), E_FAIL},
        {(folder / "missing.tga").u16string(), static_cast<HRESULT>(0x80070002u)},
    };
    for (const auto& [path, result] : cases) {
        CShaderResourceView11 view;
        CStatus status;
        EXPECT_FALSE(view.CreateFromFile(device, path.c_str(), &status));
        // The status holds two things, the kind of failure and the HRESULT behind it, and both
        // must be set.
        EXPECT_EQ(status.GetStatus(), StatusSystemError);
        EXPECT_EQ(status.GetHResult(), uint32_t(result));
        // A failed load leaves neither a view nor a path, so the object cannot be mistaken for a
        // loaded one.
        EXPECT_FALSE(view.GetView());
        EXPECT_EQ(view.GetPath(), nullptr);
    }
}

TEST_F(TextureDraw, AViewKeepsItsPixelsInItsChargeAndALoadBeyondWhatIsLeftIsRefusedForTheBudget) {
    const MvTest::CTemporaryFolder folder;
    const std::u16string path = (folder / "small.png").u16string();
    const Bytes png = MvTest::EncodePng(2, 2, 4, Bytes(16, 200));
    MvTest::WriteBytes((folder / "small.png").string(), png);
    Platform::Image::CImageMemory source(png);
    Platform::Image::CImageDecoder header;
    // The header alone tells how much memory decoding will need, so the cost of the load can be
    // worked out before it runs.
    ASSERT_EQ(header.ReadHeader(source, 0), S_OK);
    // The 16 is the picture's pixels, 2 × 2 × 4 bytes; the second argument adds up the file's
    // bytes and the decoder's memory. The budget is given exactly this limit, so a load that took
    // a single byte more would be refused.
    const uint64_t load = TextureLoadBytes(16, png.size() + header.GetDecodeBytes());

    // The load takes all it needs while it runs; the view keeps its 16 bytes of pixels.
    CTextureBudget budget(load);
    // Declared after the budget it points to, so that it is destroyed first and gives its bytes
    // back while the budget still exists.
    CTextureCharge charge(&budget);
    CShaderResourceView11 view;
    CStatus status;
    ASSERT_TRUE(view.CreateFromFile(device, path.c_str(), &charge, &status));
    EXPECT_EQ(charge.GetBytes(), 16u);
    EXPECT_EQ(budget.GetUsed(), 16u);
    // The peak equal to the whole sum shows that everything was taken at once, although only the
    // pixels remain charged.
    EXPECT_EQ(budget.GetPeak(), load);
    CShaderResourceView11 second;
    // The first view still holds 16 bytes, so load - 16 are left while this load needs all of
    // load. The refusal must leave the charge's earlier 16 bytes alone.
    EXPECT_FALSE(second.CreateFromFile(device, path.c_str(), &charge, &status));
    EXPECT_EQ(status.GetHResult(), uint32_t(E_NOTENOUGHQUOTA));
    EXPECT_EQ(budget.GetUsed(), 16u);
    EXPECT_FALSE(second.GetView());
    // Given back, the pixels make room for the next load.
    charge.Release();
    // The charge only keeps count: the first view still exists here, yet its bytes are free in the
    // budget.
    EXPECT_EQ(budget.GetUsed(), 0u);
    EXPECT_TRUE(second.CreateFromFile(device, path.c_str(), &charge, &status));
    status.Clear();
}

TEST_F(TextureDraw, APictureOfTheLargestSizeDoesNotFitTheProgramsBudgetAndIsRefusedUndecoded) {
    // 16384 × 16384: 1 GiB of pixels in a file of a few megabytes.
    const MvTest::CTemporaryFolder folder;
    const std::u16string path = (folder / "bomb.png").u16string();
    MvTest::WriteBytes((folder / "bomb.png").string(), MvTest::EncodeBlackPng(16384, 16384));
    CTextureBudget& budget = CTextureBudget::Program();
    // The peak falls back to what is in use at this moment. The check for 0 below therefore also
    // needs nothing else in the program to hold a share of this common budget.
    budget.ResetPeak();
    CTextureCharge charge(&budget);
    CShaderResourceView11 view;
    CStatus status;
    EXPECT_FALSE(view.CreateFromFile(device, path.c_str(), &charge, &status));
    EXPECT_EQ(status.GetHResult(), uint32_t(E_NOTENOUGHQUOTA));
    // A refused request does not raise the peak, so 0 means that not even a part of the load was
    // taken before the refusal.
    EXPECT_EQ(budget.GetPeak(), 0u);
    status.Clear();
}

TEST_F(TextureDraw, TextureKeepsTheDescriptionItWasCreatedWith) {
    CTexture2D11 texture;
    texture.SetSize11(4, 2, DXGI_FORMAT_R8_UNORM);
    CStatus status;
    ASSERT_TRUE(texture.Create(device, &status));
    EXPECT_EQ(texture.GetCreatedDesc().Width, 4u);
    EXPECT_EQ(texture.GetCreatedDesc().Format, DXGI_FORMAT_R8_UNORM);
    EXPECT_TRUE(texture.GetTexture());

    // A format the device refuses: the old texture is gone, the created description stays.
    texture.SetSize9(8, 8, 22); // X8R8G8B8 has no DXGI twin in the format table
    // The conversion finds no partner and leaves the format unknown, which is what makes the
    // creation below fail.
    EXPECT_EQ(texture.GetFormatDXGI(), DXGI_FORMAT_UNKNOWN);
    EXPECT_FALSE(texture.Create(device, &status));
    EXPECT_EQ(status.GetStatus(), StatusSystemError);
    EXPECT_EQ(status.GetHResult(), uint32_t(E_INVALIDARG));
    EXPECT_FALSE(texture.GetTexture());
    // The size asked for is now 8 × 8, but the created description still says 4 wide, because it
    // changes only when a creation succeeds. ReadBack depends on it to describe the texture that
    // really exists.
    EXPECT_EQ(texture.GetCreatedDesc().Width, 4u);
    status.Clear();
}

// The formats no test file above produces: sRGB texels sample as linear values, a B8G8R8X8 texture
// samples with alpha 1 whatever its fourth bytes hold, and an A8 texture as alpha alone.
TEST_F(TextureDraw, ScratchImagesOfEachFormatSampleAsDirect3DSamplesThem) {
    struct SCase {
        const char* name;
        DXGI_FORMAT format;
        Bytes texels;
        Bytes sampled;
    };
    // In the sRGB case the colour value 188 is about 0.737 of full, which decodes to about 0.503
    // linear, or 128 of 255. Alpha is never converted, so the 188 in the fourth byte stays 188.
    const SCase cases[] = {
        {"sRGB",
         DXGI_FORMAT_R8G8B8A8_UNORM_SRGB,
         {0, 188, 255, 188, 255, 255, 255, 0},
         {0, 128, 255, 188, 255, 255, 255, 0}},
        {"B8G8R8X8", DXGI_FORMAT_B8G8R8X8_UNORM, {1, 2, 3, 0, 4, 5, 6, 77}, {3, 2, 1, 255, 6, 5, 4, 255}},
        {"A8", DXGI_FORMAT_A8_UNORM, {9, 200}, {0, 0, 0, 9, 0, 0, 0, 200}},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        CScratchImage image;
        // Two texels in a single row, with one array item and one mip level.
        ASSERT_EQ(image.Initialize2D(test.format, 2, 1, 1, 1), S_OK);
        // With only one row, no padding can fall between the texels, so they can be copied in one
        // piece.
        std::memcpy(image.GetPixels(), test.texels.data(), test.texels.size());
        CShaderResourceView11 view;
        // Writes straight into the view object's own pointer, without a file, so that Sample can
        // draw it like a loaded one.
        ASSERT_EQ(CreateShaderResourceViewFromImages(device, image.GetImages(), image.GetImageCount(),
                                                     image.GetMetadata(),
                                                     view.GetView().ReleaseAndGetAddressOf()),
                  S_OK);
        const Bytes sampled = Sample(view, 2, 1);
        // Fatal, since the loop below indexes both arrays by the size of the first.
        ASSERT_EQ(sampled.size(), test.sampled.size());
        // The conversion from sRGB may round differently between devices, so a difference of 1 is
        // accepted.
        for (size_t i = 0; i < sampled.size(); ++i)
            EXPECT_NEAR(sampled[i], test.sampled[i], 1) << "byte " << i;
    }
}

// Each case starts again from the valid image and spoils one thing, so the result can be traced to
// that one fault.
TEST_F(TextureDraw, ImagesThatDoNotMatchTheirMetadataMakeNoView) {
    CScratchImage image;
    ASSERT_EQ(image.Initialize2D(DXGI_FORMAT_R8_UNORM, 2, 2, 1, 1), S_OK);
    CComPtr<ID3D11ShaderResourceView> view;
    STTexMetadata metadata = image.GetMetadata();
    // The metadata now claims 4 bytes a pixel where the image holds 1, so rows read by it would
    // run past the pixels.
    metadata.format = DXGI_FORMAT_R8G8B8A8_UNORM;
    EXPECT_EQ(CreateShaderResourceViewFromImages(device, image.GetImages(), 1, metadata,
                                                 view.ReleaseAndGetAddressOf()),
              E_FAIL);
    // A copy of the image's description, so clearing its pointer leaves the scratch image whole
    // for the later cases.
    STImage noPixels = *image.GetImage(0, 0, 0);
    noPixels.pixels = nullptr;
    EXPECT_EQ(CreateShaderResourceViewFromImages(device, &noPixels, 1, image.GetMetadata(),
                                                 view.ReleaseAndGetAddressOf()),
              E_POINTER);
    metadata = image.GetMetadata();
    metadata.width = 0;
    EXPECT_EQ(CreateShaderResourceViewFromImages(device, image.GetImages(), 1, metadata,
                                                 view.ReleaseAndGetAddressOf()),
              E_INVALIDARG);
    metadata = image.GetMetadata();
    // One more than 32 bits can hold: cut down to a UINT this height would become 0, so it has to
    // be checked at full width.
    metadata.height = size_t(UINT32_MAX) + 1;
    EXPECT_EQ(CreateShaderResourceViewFromImages(device, image.GetImages(), 1, metadata,
                                                 view.ReleaseAndGetAddressOf()),
              E_INVALIDARG);
    // None of the four failures may leave a view behind.
    EXPECT_FALSE(view);
}
