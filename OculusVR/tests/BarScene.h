// Test scene: a green bar two units wide and very tall, ten units in front of the scene camera, drawn
// as the device manager's drawables draw: vertex-stage registers b0 and b1 hold the transposed view
// (its translation in tenths of a unit) and projection, and positions are scaled by 0.1 to match.
#pragma once

#include "Direct3DUtil/D3D11.h"
#include "Platform/Math.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace bar {

using namespace Direct3DUtil;

inline constexpr float kDistance = 10.0f;

using Pixel = std::array<uint8_t, 4>;
inline constexpr Pixel kGreen = {0, 255, 0, 255};
inline constexpr Pixel kClearBlue = {0, 0, 255, 255};
inline constexpr float kClearColour[4] = {0, 0, 1, 1};

inline const char kVertexShader[] = R"(#version 450 core
layout(std140, binding = 0) uniform ViewBuffer { mat4 View; };
layout(std140, binding = 1) uniform ProjectionBuffer { mat4 Projection; };
in vec3 POSITION;
void main() {
    gl_Position = vec4(POSITION * 0.1, 1.0) * View * Projection;
})";

inline const char kPixelShader[] = R"(#version 450 core
out vec4 Target0;
void main() {
    Target0 = vec4(0.0, 1.0, 0.0, 1.0);
})";

class CBar {
public:
    BOOL Create(ID3D11Device* device) {
        // Clockwise as seen from the camera, Direct3D's front faces.
        static const float corners[6][3] = {{-1, -100, kDistance}, {-1, 100, kDistance},
                                            {1, -100, kDistance},  {-1, 100, kDistance},
                                            {1, 100, kDistance},   {1, -100, kDistance}};
        static const D3D11_INPUT_ELEMENT_DESC layout[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
        const D3D11_BUFFER_DESC desc = {
            sizeof(corners), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        const D3D11_SUBRESOURCE_DATA data = {corners, 0, 0};
        return SUCCEEDED(device->CreateBuffer(&desc, &data, m_vertices.ReleaseAndGetAddressOf())) &&
               SUCCEEDED(device->CreateVertexShader(kVertexShader, sizeof(kVertexShader) - 1, nullptr,
                                                    m_vertexShader.ReleaseAndGetAddressOf())) &&
               SUCCEEDED(device->CreatePixelShader(kPixelShader, sizeof(kPixelShader) - 1, nullptr,
                                                   m_pixelShader.ReleaseAndGetAddressOf())) &&
               SUCCEEDED(device->CreateInputLayout(layout, 1, kVertexShader, sizeof(kVertexShader) - 1,
                                                   m_layout.ReleaseAndGetAddressOf()));
    }

    // With whatever view and projection buffers are bound.
    void Draw(ID3D11DeviceContext* context) const {
        const UINT stride = 12, offset = 0;
        context->IASetInputLayout(m_layout);
        context->IASetVertexBuffers(0, 1, m_vertices.GetAddressOf(), &stride, &offset);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(m_vertexShader, nullptr, 0);
        context->PSSetShader(m_pixelShader, nullptr, 0);
        context->Draw(6, 0);
    }

private:
    CComPtr<ID3D11Buffer> m_vertices;
    CComPtr<ID3D11VertexShader> m_vertexShader;
    CComPtr<ID3D11PixelShader> m_pixelShader;
    CComPtr<ID3D11InputLayout> m_layout;
};

// The window's frames as the view would show them.
class CRecordingSink : public IFrameSink {
public:
    struct SFrame {
        UINT width, height;
        std::vector<uint8_t> pixels; // tight rows
        Pixel At(UINT x, UINT y) const {
            Pixel p;
            std::memcpy(p.data(), &pixels[(size_t(y) * width + x) * 4], 4);
            return p;
        }
    };
    void OnFrame(const void* pixels, UINT width, UINT height, UINT rowPitch, DXGI_FORMAT) override {
        SFrame frame{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
        for (UINT row = 0; row < height; ++row)
            std::memcpy(&frame.pixels[size_t(row) * width * 4],
                        static_cast<const uint8_t*>(pixels) + row * rowPitch, size_t(width) * 4);
        frames.push_back(std::move(frame));
    }
    std::vector<SFrame> frames;
};

// What the headset mirror shows of the bar: its centre in both halves, the clear colour at the sides.
inline void ExpectMirroredBar(const CRecordingSink::SFrame& frame) {
    EXPECT_EQ(frame.At(frame.width / 4, frame.height / 2), kGreen);
    EXPECT_EQ(frame.At(frame.width * 3 / 4, frame.height / 2), kGreen);
    EXPECT_EQ(frame.At(10, frame.height / 2), kClearBlue);
    EXPECT_EQ(frame.At(frame.width - 10, frame.height / 2), kClearBlue);
}

} // namespace bar
