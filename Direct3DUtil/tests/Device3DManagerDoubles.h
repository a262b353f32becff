// Stand-ins for what the device manager drives: a world that draws one coloured square where the
// pass's view puts it, a window that keeps the frames presented to it, a phone-stream server whose
// thread and requests the test steers, a message poster that counts notifications, and a VR session.
// Header-only, so that the benchmarks draw the same world.
#pragma once

#include "Direct3DUtil/Device3DManager11.h"
#include "Platform/Clock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace test {

using namespace Platform::Gfx;

// Draws a square of half size 0.1 around (0, 0, 1) in the world, through the view and projection the
// manager bound at vertex-shader registers b0 and b1.
class CSquareWorld final : public Direct3DUtil::IDevice3DWorld11 {
public:
    static constexpr float Depth = 1.0f;
    static constexpr float HalfSize = 0.1f;

    BOOL Create(Direct3DUtil::CDevice3D11& device, const DocData::CDocData*, Direct3DUtil::IBasicVR*,
                CStatus* pStatus) override;
    BOOL Update(Direct3DUtil::CDevice3DManagerParam11& params, CStatus* pStatus) override {
        if (onUpdate)
            std::exchange(onUpdate, nullptr)();
        ++updates;
        updateViews.push_back(params.GetViewMatrix());
        updateFactors.push_back(params.GetFactor());
        return SuccessReturn(pStatus);
    }
    BOOL Render(Direct3DUtil::CDevice3DManagerParam11& params, CStatus* pStatus) override;
    BOOL RenderPhysicsWorld(Direct3DUtil::CDevice3DManagerParam11&, BOOL translucent,
                            CStatus* pStatus) override {
        physicsPasses.push_back(translucent);
        return SuccessReturn(pStatus);
    }
    BOOL RenderNoDepthWrite(Direct3DUtil::CDevice3DManagerParam11&, CStatus* pStatus) override {
        return SuccessReturn(pStatus);
    }
    BOOL RenderBones(Direct3DUtil::CDevice3DManagerParam11&, CStatus* pStatus) override {
        ++bonePasses;
        return SuccessReturn(pStatus);
    }
    BOOL ResetPhysicsWorld(Direct3DUtil::CDevice3D11&, const Direct3DUtil::CDevice3DManagerState&,
                           CStatus* pStatus) override {
        return SuccessReturn(pStatus);
    }

    uint32_t updates = 0, renders = 0, bonePasses = 0;
    // Runs once inside the next update, on the render thread holding the lock.
    std::function<void()> onUpdate;
    std::vector<Platform::Float4x4> updateViews;
    std::vector<float> updateFactors;
    // The translucent flag of every physics debug pass, in call order.
    std::vector<BOOL> physicsPasses;

private:
    CComPtr<ID3D11VertexShader> m_vertexShader;
    CComPtr<ID3D11PixelShader> m_pixelShader;
    CComPtr<ID3D11InputLayout> m_layout;
    CComPtr<ID3D11Buffer> m_vertices;
};

class CSquareWorldFactory final : public Direct3DUtil::IDevice3DWorldFactory {
public:
    std::unique_ptr<Direct3DUtil::IDevice3DWorld11> CreateEmptyWorld() override {
        auto world = std::make_unique<CSquareWorld>();
        made.push_back(world.get());
        return world;
    }
    std::vector<CSquareWorld*> made;
};

// What a manager needs to draw square worlds and nothing else.
inline Direct3DUtil::CDevice3DManagerServices SquareWorldServices(CSquareWorldFactory& worlds) {
    Direct3DUtil::CDevice3DManagerServices services;
    services.worldFactory = &worlds;
    return services;
}

// The colour the square is drawn in, and the one the tests clear to.
inline constexpr std::array<uint8_t, 4> SquareColour = {255, 0, 0, 255};
inline constexpr Direct3DUtil::CD3DColor ClearColour = {0.0f, 0.0f, 1.0f, 1.0f};

// A window: keeps the last frame presented to it, top row first, 4 bytes a pixel.
class CCapturedWindow final : public IFrameSink {
public:
    void OnFrame(const void* pixels, UINT width, UINT height, UINT rowPitch, DXGI_FORMAT) override {
        std::lock_guard hold(lock);
        frameWidth = width;
        frameHeight = height;
        frame.resize(size_t{width} * height * 4);
        for (UINT y = 0; y < height; ++y)
            std::memcpy(frame.data() + size_t{y} * width * 4,
                        static_cast<const uint8_t*>(pixels) + y * rowPitch, size_t{width} * 4);
        ++frames;
    }
    std::array<uint8_t, 4> PixelAt(uint32_t x, uint32_t y) const {
        std::array<uint8_t, 4> pixel;
        std::memcpy(pixel.data(), frame.data() + (size_t{y} * frameWidth + x) * 4, 4);
        return pixel;
    }

    std::mutex lock;
    std::vector<uint8_t> frame;
    UINT frameWidth = 0, frameHeight = 0;
    uint32_t frames = 0;
};

class CCountingPoster final : public Direct3DUtil::IWindowMessagePoster {
public:
    void PostMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        std::lock_guard hold(lock);
        posts.push_back({window, message, wParam, lParam});
    }
    struct Post {
        HWND window;
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    std::mutex lock;
    std::vector<Post> posts;
};

// The phone-stream server. Its routine loops until asked to stop, encoding a frame each time round;
// when the test arms it, it takes the device-manager lock the way a profile message does and calls the
// owner's CreatePelinoxRenderTarget. While it ignores the stop it runs on, never where a termination
// could end it, until the test lets it go.
class CPelinoxDouble final : public Direct3DUtil::IPelinoxServer {
public:
    explicit CPelinoxDouble(Direct3DUtil::CDevice3DManager11& owner) : m_owner(owner) {}
    ~CPelinoxDouble() override {
        if (runningWhenDestroyed)
            *runningWhenDestroyed = running.load();
    }

    VSKCommon::CThread& GetThread() override { return thread; }
    VSKCommon::CThread::Routine GetThreadRoutine() override { return &Routine; }
    uint32_t GetRequestedWidth() const override { return requestedWidth; }
    uint32_t GetRequestedHeight() const override { return requestedHeight; }
    Platform::Float4x4 GetPoseMatrix() const override { return pose; }
    uint16_t& GetPort() override { return port; }
    BOOL ConfigureEncoder(uint32_t bitRateKbps, CStatus* pStatus) override {
        encoderBitRate = bitRateKbps;
        return SuccessReturn(pStatus);
    }
    void DestroyEncoder() override {
        ++encoderDestroys;
        destroyedWhileRunning = destroyedWhileRunning || running;
        encodedFrames = 0;
    }
    BOOL SetRawImageFromPixels(uint32_t width, uint32_t height, const uint8_t* pixels,
                               CStatus* pStatus) override {
        imageWidth = width;
        imageHeight = height;
        image.assign(pixels, pixels + size_t{width} * height * 4);
        ++images;
        return SuccessReturn(pStatus);
    }

    std::array<uint8_t, 4> ImagePixel(uint32_t x, uint32_t y) const {
        std::array<uint8_t, 4> pixel;
        std::memcpy(pixel.data(), image.data() + (size_t{y} * imageWidth + x) * 4, 4);
        return pixel;
    }

    VSKCommon::CThread thread;
    std::atomic<uint32_t> requestedWidth{0}, requestedHeight{0};
    Platform::Float4x4 pose = Direct3DUtil::IdentityFloat4x4();
    uint16_t port = 0;
    uint32_t encoderBitRate = 0, encoderDestroys = 0;
    std::vector<uint8_t> image;
    uint32_t imageWidth = 0, imageHeight = 0, images = 0;
    // Set: the routine keeps taking the device-manager lock as a profile message would.
    std::atomic<bool> profiles{false};
    std::atomic<uint32_t> profileCalls{0};
    std::atomic<bool> endedByItself{false};
    std::atomic<bool> waitingForLock{false};
    std::atomic<bool> ignoresStop{false};
    // Set by the routine once it has seen ignoresStop: from then on it runs only where no termination
    // can end it, until the test lets it go.
    std::atomic<bool> ignoringStop{false};
    std::atomic<bool> running{false};
    bool destroyedWhileRunning = false;
    // Set by a test that outlives the server: whether the routine still ran when the server went.
    std::atomic<bool>* runningWhenDestroyed = nullptr;
    // The encoder's state, which the routine uses every time round.
    uint32_t encodedFrames = 0;

private:
    static uint32_t Routine(void* context) {
        auto& server = *static_cast<CPelinoxDouble*>(context);
        server.running = true;
        for (;;) {
            // Read once a round: a second read that found the test had just let the routine go would
            // take it into the platform's sleep, where a termination requested earlier ends it.
            const bool ignoresStop = server.ignoresStop;
            if (server.thread.GetStopRequested() && !ignoresStop)
                break;
            ++server.encodedFrames;
            if (ignoresStop) {
                server.ignoringStop = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (server.profiles) {
                server.waitingForLock = true;
                std::lock_guard managerLock(server.m_owner.GetLock());
                server.waitingForLock = false;
                CStatus status;
                server.m_owner.CreatePelinoxRenderTarget(&status);
                ++server.profileCalls;
            }
            Platform::Sleep(1);
        }
        server.endedByItself = true;
        server.running = false;
        return 0;
    }

    Direct3DUtil::CDevice3DManager11& m_owner;
};

// A session whose presence the test chooses; its frame records the view it was given.
class CVRDouble final : public Direct3DUtil::IBasicVR {
public:
    BOOL Create(LUID* adapterLuid) override {
        *adapterLuid = {};
        return 0;
    }
    uint32_t GetCreated() const override { return created; }
    uint32_t GetDisplayWidth() const override { return 0; }
    uint32_t GetDisplayHeight() const override { return 0; }
    BOOL AddLayer(Direct3DUtil::CDevice3D11&, CStatus* pStatus) override { return SuccessReturn(pStatus); }
    BOOL CreateMirrorTexture(Direct3DUtil::CDevice3D11&, float, float, CStatus* pStatus) override {
        return SuccessReturn(pStatus);
    }
    uint32_t GetMirrorWidth() const override { return mirrorWidth; }
    uint32_t GetMirrorHeight() const override { return mirrorHeight; }
    const Direct3DUtil::IOVRLayer* GetLayer() const override { return nullptr; }
    Settings::ITouchControllerState* GetTouch() override { return touch; }
    BOOL RenderFrame(Direct3DUtil::CDevice3DManager11&, const Platform::Float4x4&,
                     const Direct3DUtil::CD3DColor&, CStatus* pStatus) override {
        ++frames;
        return created ? SuccessReturn(pStatus) : ErrorReturn(pStatus, StatusWrongState);
    }

    uint32_t created = 0, mirrorWidth = 0, mirrorHeight = 0, frames = 0;
    Settings::ITouchControllerState* touch = nullptr;
};

namespace squareworld {

inline const char kVertexShader[] = R"(#version 450 core
layout(std140, binding = 0) uniform ViewBuffer { mat4 View; };
layout(std140, binding = 1) uniform ProjectionBuffer { mat4 Projection; };
in vec3 POSITION;
void main() {
    gl_Position = vec4(POSITION, 1.0) * View * Projection;
})";

inline const char kPixelShader[] = R"(#version 450 core
out vec4 Target0;
void main() {
    Target0 = vec4(1.0, 0.0, 0.0, 1.0);
})";

inline const D3D11_INPUT_ELEMENT_DESC kLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

} // namespace squareworld

inline BOOL CSquareWorld::Create(Direct3DUtil::CDevice3D11& device, const DocData::CDocData*,
                                 Direct3DUtil::IBasicVR*, CStatus* pStatus) {
    ID3D11Device* d3d = device.GetDevice11();
    const float s = HalfSize, z = Depth;
    const float corners[6][3] = {{-s, -s, z}, {-s, s, z}, {s, s, z}, {-s, -s, z}, {s, s, z}, {s, -s, z}};
    const D3D11_BUFFER_DESC desc = {sizeof corners, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA data = {corners, 0, 0};
    if (FAILED(d3d->CreateVertexShader(squareworld::kVertexShader, sizeof squareworld::kVertexShader - 1,
                                       nullptr, m_vertexShader.ReleaseAndGetAddressOf())) ||
        FAILED(d3d->CreatePixelShader(squareworld::kPixelShader, sizeof squareworld::kPixelShader - 1,
                                      nullptr, m_pixelShader.ReleaseAndGetAddressOf())) ||
        FAILED(d3d->CreateInputLayout(squareworld::kLayout, 1, squareworld::kVertexShader,
                                      sizeof squareworld::kVertexShader - 1,
                                      m_layout.ReleaseAndGetAddressOf())) ||
        FAILED(d3d->CreateBuffer(&desc, &data, m_vertices.ReleaseAndGetAddressOf())))
        return ErrorReturn(pStatus, StatusFailed);
    return SuccessReturn(pStatus);
}

inline BOOL CSquareWorld::Render(Direct3DUtil::CDevice3DManagerParam11& params, CStatus* pStatus) {
    ++renders;
    ID3D11DeviceContext* context = params.GetDevice()->GetImmediateContext();
    const UINT stride = 12, offset = 0;
    context->IASetInputLayout(m_layout);
    context->IASetVertexBuffers(0, 1, m_vertices.GetAddressOf(), &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(m_vertexShader, nullptr, 0);
    context->PSSetShader(m_pixelShader, nullptr, 0);
    context->Draw(6, 0);
    return SuccessReturn(pStatus);
}

} // namespace test
