// What the layer keeps of a released texture, by the bytes the process holds in the heap: a texture
// of 64 MiB that one thread drew with (sampled it, or drew into it) is released, on that thread or
// another, and its memory is freed once the drawing thread has flushed, with nothing drawn after, also
// when that flush renews the thread's context. A program of its own, so that no other test's
// allocations count: see Platform/tests/HeldMemory.h.
#include "Platform/Gfx/Gfx.h"
#include "Platform/tests/HeldMemory.h"
#include "Platform/tests/JobThread.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Platform::Gfx;
using MvTest::MiB;
using MvTest::ReadHeld;

namespace {

const char kVertexShader[] = R"(#version 450 core
in vec3 POSITION;
in vec2 TEXCOORD;
out vec2 vTexCoord;
void main() {
    gl_Position = vec4(POSITION, 1.0);
    vTexCoord = TEXCOORD;
})";

const char kPixelShader[] = R"(#version 450 core
layout(binding = 0) uniform sampler2D Texture0;
in vec2 vTexCoord;
out vec4 Target0;
void main() {
    Target0 = texture(Texture0, vTexCoord);
})";

const D3D11_INPUT_ELEMENT_DESC kLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

using CDrawingThread = MvTest::CJobThread;

enum class EUse { Sampled, DrawnInto };
enum class EReleasedOn { DrawingThread, OtherThread };

class GfxMemoryRunsAlone : public ::testing::TestWithParam<std::tuple<EUse, EReleasedOn>> {
protected:
    static constexpr UINT BigSide = 4096; // 64 MiB of R8G8B8A8 texels

    void SetUp() override {
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                    D3D11_SDK_VERSION, device.ReleaseAndGetAddressOf(), nullptr,
                                    context.ReleaseAndGetAddressOf()),
                  S_OK);
        ASSERT_EQ(device->CreateVertexShader(kVertexShader, sizeof(kVertexShader) - 1, nullptr,
                                             vertexShader.ReleaseAndGetAddressOf()),
                  S_OK);
        ASSERT_EQ(device->CreatePixelShader(kPixelShader, sizeof(kPixelShader) - 1, nullptr,
                                            pixelShader.ReleaseAndGetAddressOf()),
                  S_OK);
        ASSERT_EQ(device->CreateInputLayout(kLayout, 2, kVertexShader, sizeof(kVertexShader) - 1,
                                            layout.ReleaseAndGetAddressOf()),
                  S_OK);
        const float vertices[] = {-1, 1, 0.5f, 0, 0, 1, 1, 0.5f, 1, 0, -1, -1, 0.5f, 0, 1};
        const D3D11_BUFFER_DESC bufferDesc = {
            sizeof(vertices), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        const D3D11_SUBRESOURCE_DATA data = {vertices, 0, 0};
        ASSERT_EQ(device->CreateBuffer(&bufferDesc, &data, triangle.ReleaseAndGetAddressOf()), S_OK);
        D3D11_SAMPLER_DESC samplerDesc{};
        samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        samplerDesc.MaxLOD = 1000;
        ASSERT_EQ(device->CreateSamplerState(&samplerDesc, sampler.ReleaseAndGetAddressOf()), S_OK);
        target = Texture(16, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, false);
        ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, targetView.ReleaseAndGetAddressOf()), S_OK);
    }

    // A texture of side × side texels; filled, every page of it is in memory.
    CComPtr<ID3D11Texture2D> Texture(UINT side, UINT bind, bool filled) {
        const D3D11_TEXTURE2D_DESC desc = {
            side, side, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
        const std::vector<uint8_t> texels(filled ? size_t(side) * side * 4 : 0, 0x5A);
        const D3D11_SUBRESOURCE_DATA data = {texels.data(), side * 4, 0};
        CComPtr<ID3D11Texture2D> texture;
        EXPECT_EQ(device->CreateTexture2D(&desc, filled ? &data : nullptr, texture.ReleaseAndGetAddressOf()),
                  S_OK);
        return texture;
    }

    // One triangle drawn on the calling thread, finished: sampling the texture given to sample (none:
    // nothing), into the texture given to draw into, cleared first (none: the fixture's target).
    void Draw(ID3D11Texture2D* toSample, ID3D11Texture2D* toDrawInto) {
        CComPtr<ID3D11ShaderResourceView> sampled;
        CComPtr<ID3D11RenderTargetView> drawnInto;
        if (toSample)
            ASSERT_EQ(device->CreateShaderResourceView(toSample, nullptr, sampled.ReleaseAndGetAddressOf()),
                      S_OK);
        if (toDrawInto) {
            ASSERT_EQ(device->CreateRenderTargetView(toDrawInto, nullptr, drawnInto.ReleaseAndGetAddressOf()),
                      S_OK);
            const float clear[4] = {0.2f, 0.4f, 0.6f, 1};
            context->ClearRenderTargetView(drawnInto, clear);
        }
        ID3D11RenderTargetView* into = toDrawInto ? drawnInto.Get() : targetView.Get();
        context->OMSetRenderTargets(1, &into, nullptr);
        D3D11_TEXTURE2D_DESC desc{};
        (toDrawInto ? toDrawInto : toSample)->GetDesc(&desc);
        const D3D11_VIEWPORT viewport = {0, 0, float(desc.Width), float(desc.Height), 0, 1};
        context->RSSetViewports(1, &viewport);
        context->IASetInputLayout(layout);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        const UINT stride = 20, offset = 0;
        context->IASetVertexBuffers(0, 1, triangle.GetAddressOf(), &stride, &offset);
        context->VSSetShader(vertexShader, nullptr, 0);
        context->PSSetShader(pixelShader, nullptr, 0);
        ID3D11ShaderResourceView* source = sampled.Get();
        context->PSSetShaderResources(0, 1, &source);
        context->PSSetSamplers(0, 1, sampler.GetAddressOf());
        context->Draw(3, 0);
        context->Flush();
    }

    CComPtr<ID3D11Device> device;
    CComPtr<ID3D11DeviceContext> context;
    CComPtr<ID3D11VertexShader> vertexShader;
    CComPtr<ID3D11PixelShader> pixelShader;
    CComPtr<ID3D11InputLayout> layout;
    CComPtr<ID3D11Buffer> triangle;
    CComPtr<ID3D11SamplerState> sampler;
    CComPtr<ID3D11Texture2D> target;
    CComPtr<ID3D11RenderTargetView> targetView;
};

TEST_P(GfxMemoryRunsAlone, AReleasedTextureIsGoneOnceTheThreadThatDrewWithItHasFlushed) {
    const EUse use = std::get<0>(GetParam());
    const EReleasedOn releasedOn = std::get<1>(GetParam());
    const UINT bind = use == EUse::Sampled ? D3D11_BIND_SHADER_RESOURCE : D3D11_BIND_RENDER_TARGET;
    CDrawingThread drawing;
    // A first round with a small texture makes what the driver keeps for good (the thread's context,
    // the compiled draws, the flush's own draw).
    for (const UINT side : {UINT(16), BigSide}) {
        const int64_t before = ReadHeld().now;
        CComPtr<ID3D11Texture2D> texture = Texture(side, bind, use == EUse::Sampled);
        drawing.Run([&] {
            Draw(use == EUse::Sampled ? texture.Get() : nullptr,
                 use == EUse::DrawnInto ? texture.Get() : nullptr);
        });
        if (side == BigSide)
            ASSERT_GT(ReadHeld().now, before + int64_t(48 * MiB)) << "the texture was never in memory";
        if (releasedOn == EReleasedOn::DrawingThread)
            drawing.Run([&] { texture.Reset(); });
        else
            texture.Reset();
        drawing.Run([&] { context->Flush(); });
        const int64_t after = ReadHeld().now;
        if (side == BigSide)
            EXPECT_LE(after, before + int64_t(8 * MiB)) << "still held: " << (after - before) / MiB << " MiB";
    }
}

// Once a texture a thread sampled goes, that thread's context is renewed at its next flush (llvmpipe
// keeps what a context's scenes drew with); what the same draws drew into goes with the old context,
// every time it is renewed, as a closed document's window goes with the textures of its models.
TEST_F(GfxMemoryRunsAlone, WhatADrawDrewIntoGoesWithTheContextRenewedForWhatItSampled) {
    CDrawingThread drawing;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int64_t before = ReadHeld().now;
        CComPtr<ID3D11Texture2D> drawnInto = Texture(BigSide, D3D11_BIND_RENDER_TARGET, false);
        CComPtr<ID3D11Texture2D> sampled = Texture(16, D3D11_BIND_SHADER_RESOURCE, true);
        drawing.Run([&] { Draw(sampled, drawnInto); });
        ASSERT_GT(ReadHeld().now, before + int64_t(48 * MiB)) << "the texture was never in memory";
        sampled.Reset();
        drawnInto.Reset();
        drawing.Run([&] { context->Flush(); });
        const int64_t after = ReadHeld().now;
        EXPECT_LE(after, before + int64_t(8 * MiB)) << "still held: " << (after - before) / MiB << " MiB";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachUseAndThread, GfxMemoryRunsAlone,
    ::testing::Combine(::testing::Values(EUse::Sampled, EUse::DrawnInto),
                       ::testing::Values(EReleasedOn::DrawingThread, EReleasedOn::OtherThread)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == EUse::Sampled ? "Sampled" : "DrawnInto") +
               (std::get<1>(info.param) == EReleasedOn::DrawingThread ? "ReleasedOnTheDrawingThread"
                                                                      : "ReleasedOnAnother");
    });

} // namespace
