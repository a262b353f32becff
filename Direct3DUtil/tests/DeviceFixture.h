// A headless device with a window target whose frames a sink keeps, for the tests that draw.
#pragma once

#include "Direct3DUtil/Buffer.h"
#include "Direct3DUtil/Device3D.h"
#include "Direct3DUtil/Primitive.h"
#include "Direct3DUtil/RenderTarget.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace Direct3DUtil::Testing {

using Pixel = std::array<uint8_t, 4>;

// Keeps the last presented frame, tightly packed.
class CFrameKeeper : public IFrameSink {
public:
    void OnFrame(const void* pixels, UINT width, UINT height, UINT rowPitch, DXGI_FORMAT) override {
        m_width = width;
        m_pixels.resize(size_t(width) * height);
        for (UINT row = 0; row < height; ++row)
            std::memcpy(&m_pixels[size_t(row) * width],
                        static_cast<const uint8_t*>(pixels) + size_t(row) * rowPitch, size_t(width) * 4);
        ++m_frames;
    }
    Pixel At(UINT x, UINT y) const { return m_pixels.at(size_t(y) * m_width + x); }
    const std::vector<Pixel>& Pixels() const { return m_pixels; }
    int Frames() const { return m_frames; }

private:
    UINT m_width = 0;
    std::vector<Pixel> m_pixels;
    int m_frames = 0;
};

// The bytes of a GPU buffer of the device, through a staging copy.
inline std::vector<uint8_t> ReadBufferBytes(CDevice3D11& device, ID3D11Buffer* buffer) {
    D3D11_BUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    const D3D11_BUFFER_DESC stagingDesc = {
        desc.ByteWidth, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    CComPtr<ID3D11Buffer> staging;
    EXPECT_EQ(device.GetDevice11()->CreateBuffer(&stagingDesc, nullptr, staging.ReleaseAndGetAddressOf()),
              S_OK);
    ID3D11DeviceContext* context = device.GetImmediateContext();
    context->CopyResource(staging, buffer);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    const auto* data = static_cast<const uint8_t*>(mapped.pData);
    std::vector<uint8_t> bytes(data, data + desc.ByteWidth);
    context->Unmap(staging, 0);
    return bytes;
}

class DeviceTest : public ::testing::Test {
protected:
    static constexpr uint32_t kWidth = 64;
    static constexpr uint32_t kHeight = 48;

    void SetUp() override {
        CStatus status;
        ASSERT_TRUE(device.Create(nullptr, nullptr, &status)) << std::hex << status.GetStatus();
        context = device.GetImmediateContext();
        target.GetParams().window = &sink;
        target.GetParams().width = kWidth;
        target.GetParams().height = kHeight;
        ASSERT_TRUE(target.Create(device, &status)) << std::hex << status.GetStatus();
    }

    // Presents the target and gives the frame.
    const CFrameKeeper& Frame() {
        CStatus status;
        EXPECT_TRUE(target.Present(&status));
        return sink;
    }

    CDevice3D11 device;
    ID3D11DeviceContext* context = nullptr;
    CFrameKeeper sink;
    CRenderTargetForWindow11 target;
};

// The device with the per-object block bound where the drawables expect them, over a cleared target.
// The projection is the identity; the view scales by ten, undoing the tenth the drawables place the
// scene at, so a drawable's world position reads as its clip position.
class DrawingTest : public DeviceTest {
protected:
    // The target's clear colour as read back.
    static constexpr Pixel kClear = {0, 32, 76, 255};

    void SetUp() override {
        DeviceTest::SetUp();
        CStatus status;
        for (CConstantBuffer11* buffer : {&view, &projection})
            buffer->SetExternalData(nullptr, 64);
        model.SetExternalData(nullptr, sizeof(SPrimitiveConstants));
        for (CConstantBuffer11* buffer : {&view, &projection, &model})
            ASSERT_TRUE(buffer->Create(device.GetDevice11(), &status));
        const Platform::Float4x4 identity = Identity();
        view.Update(context, &identity, 0, nullptr, 0, 0);
        projection.Update(context, &identity, 0, nullptr, 0, 0);
        view.SetToVS(context, 0);
        projection.SetToVS(context, 1);
        model.SetToVS(context, 2);
        model.SetToPS(context, 2);
        // The target uploads its view and projection as it is bound.
        Platform::StoreFloat4x4(&target.GetViewMatrix(), Platform::MatrixScaling(10.0f, 10.0f, 10.0f));
        target.GetProjectionMatrix() = identity;
        ASSERT_TRUE(target.SetToContext(context, &status));
        target.ClearRenderTarget(context, nullptr, &status);
        target.ClearDepthStencil(context, &status);
    }

    static Platform::Float4x4 Identity() {
        Platform::Float4x4 m;
        Platform::StoreFloat4x4(&m, Platform::MatrixIdentity());
        return m;
    }

    CConstantBuffer11 view, projection, model;
};

} // namespace Direct3DUtil::Testing
