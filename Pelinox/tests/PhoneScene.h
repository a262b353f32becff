// The phone stream as the program runs it, for the tests and the benchmarks: a device manager on the
// headless device with its real phone server, one 3D world (empty, or with the generated real-sized
// character dancing in it) shown by one view, VR and phone mode on, and the render thread drawing every
// frame into the stream and presenting it to the mirror window, whose presents are timed.
//
//     test::CPhoneScene scene;
//     if (!scene.Create(port, &status) || !scene.Start(&status)) ...
//     // a phone connects to port; scene.Mirror().Times() tells when frames were presented
//
// Header-only, so that the test programs and the benchmarks share it.
#pragma once

#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Device3DWorld11.h"
#include "Direct3DUtil/Direct3D.h"
#include "Direct3DUtil/SceneTarget.h"
#include "Direct3DUtil/tests/DrawnCharacter.h"
#include "Pelinox/Pelinox.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace test {

using Clock = std::chrono::steady_clock;

// The platform's clock for a thread's stop, noting whether one of the stop's waits ran out: the stop of a
// thread that ends when asked is over before its time, however busy the machine is; one that ran out
// ended the thread by force.
class CStopWaitWatch final : public Platform::IClock {
public:
    uint32_t GetTickCount() override { return Platform::GetTickCount(); }
    void Sleep(uint32_t milliseconds) override { Platform::Sleep(milliseconds); }
    uint32_t BlockingWaitMs(uint32_t remainingMs) override {
        if (remainingMs == 0)
            m_ranOut = true;
        return remainingMs;
    }
    bool RanOut() const { return m_ranOut; }

private:
    std::atomic<bool> m_ranOut{false};
};

// A window that keeps the time of every frame presented to it.
class CTimedWindow final : public Platform::Gfx::IFrameSink {
public:
    void OnFrame(const void*, Platform::UINT, Platform::UINT, Platform::UINT,
                 Platform::Gfx::DXGI_FORMAT) override {
        std::lock_guard hold(m_lock);
        m_times.push_back(Clock::now());
    }
    std::vector<Clock::time_point> Times() {
        std::lock_guard hold(m_lock);
        return m_times;
    }
    // How many frames were presented after the time point.
    size_t FramesAfter(Clock::time_point since) {
        std::lock_guard hold(m_lock);
        return size_t(m_times.end() - std::upper_bound(m_times.begin(), m_times.end(), since));
    }

private:
    std::mutex m_lock;
    std::vector<Clock::time_point> m_times;
};

class CPhoneScene {
public:
    // Makes the device manager; a test may make one of a class of its own.
    using ManagerMaker = std::function<std::unique_ptr<Direct3DUtil::CDevice3DManager11>(
        Direct3DUtil::CDirect3D11* api, Direct3DUtil::CDevice3DManagerServices services)>;

    explicit CPhoneScene(const ManagerMaker& makeManager = MakeManager)
        : m_manager(makeManager(&m_api, Services(m_worlds))) {
        Server().GetThread().SetClock(&m_serverStops);
    }
    CPhoneScene(const CPhoneScene&) = delete;
    CPhoneScene& operator=(const CPhoneScene&) = delete;
    ~CPhoneScene() { Shutdown(); }

    // The device at 640 x 480, an empty world, the view and the mirror window, VR and phone mode on.
    BOOL Create(uint16_t port, CStatus* pStatus) {
        Direct3DUtil::CDevice3DManager11& manager = *m_manager;
        if (!manager.CreateDeviceAndPipelineForVR(nullptr, 0.5f, 0.5f, pStatus))
            return PassThrough(pStatus);
        m_world = manager.CreateWorld(nullptr, pStatus);
        if (!m_world.IsValid(pStatus) || !AddView(pStatus) || !SetMirror(pStatus))
            return PassThrough(pStatus);
        Direct3DUtil::CDevice3DManagerState& shared = manager.GetSharedState();
        shared.GetVRMode() = 1;
        shared.GetPelinoxMode() = 1;
        shared.GetPelinoxPortNo() = port;
        shared.GetClearColor() = {0.2f, 0.2f, 0.3f, 1.0f};
        return SuccessReturn(pStatus);
    }

    // The generated character in its 26,000-vertex skin, dancing, framed by the view's camera.
    BOOL AddCharacter(CStatus* pStatus) {
        DocData::CDocModel built;
        if (!DocData::CDrawnCharacter::Build(built, pStatus) ||
            !m_models.AddWithHandle(std::move(built), &m_model, pStatus))
            return PassThrough(pStatus);
        CUnqP<Direct3DUtil::IDevice3DWorld11>* made = m_world.Get(pStatus);
        if (!made)
            return PassThrough(pStatus);
        auto& world = static_cast<Direct3DUtil::CDevice3DWorld11&>(
            *static_cast<Direct3DUtil::IDevice3DWorld11*>(*made));
        Direct3DUtil::CPrimitiveMeshHandle mesh;
        if (!world.AddModel(m_manager->GetDevice(), m_model, &mesh, nullptr, 1, pStatus))
            return PassThrough(pStatus);
        DocData::CDocModel& model = *m_model.Get(pStatus);
        Direct3DUtil::CDevice3DMotionControl& clock = world.GetMotionControl();
        *clock.GetLastFrame() = model.GetMotions().GetLastFrame();
        *clock.GetMotionState()->GetState() = Direct3DUtil::CMotionState::Playing;
        Platform::Float4x4 framing, projection;
        Direct3DUtil::FrameRestBoundingBox(model.GetModelFile(), m_manager->GetWidth(),
                                           m_manager->GetHeight(), &framing, &projection);
        Platform::Float4x4 pose;
        Platform::StoreFloat4x4(&pose, Platform::MatrixInverse(Platform::LoadFloat4x4(&framing)));
        View().GetCamera().SetPoseMatrix(&pose.m[0][0]);
        return SuccessReturn(pStatus);
    }

    // The render thread, until the stream runs (StatusTimeout when it does not within 30 s).
    BOOL Start(CStatus* pStatus) {
        if (!m_manager->StartRenderThread(pStatus))
            return PassThrough(pStatus);
        if (!WaitUntil([&] { return *m_manager->GetStreamingActive() != 0; }, std::chrono::seconds(30)))
            return ErrorReturn(pStatus, StatusTimeout);
        return SuccessReturn(pStatus);
    }

    // Whether condition, tested holding the device-manager lock, came true within limit.
    bool WaitUntil(const std::function<bool()>& condition, Clock::duration limit) {
        for (const Clock::time_point end = Clock::now() + limit; Clock::now() < end;) {
            {
                Direct3DUtil::PCDevice3DManagerWithLock lock(m_manager.get());
                if (condition())
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Switches the phone mode as the user does (the render thread starts or stops the stream).
    void SetPhoneMode(uint32_t on) {
        Direct3DUtil::PCDevice3DManagerWithLock lock(m_manager.get());
        m_manager->GetSharedState().GetPelinoxMode() = on;
    }

    // The program's end: the render thread stopped, then the manager with its stream server gone. The
    // status of the render thread's stop (StatusForcedStop when it did not end when asked).
    uint32_t Shutdown() {
        if (!m_manager)
            return StatusNop;
        CStatus status;
        m_manager->StopRenderThread(&status);
        m_manager.reset();
        const uint32_t code = status.GetStatus();
        status.Clear();
        return code;
    }
    // Whether every stop of the stream server's thread so far found it ending when asked.
    bool ServerEndedWhenAsked() const { return !m_serverStops.RanOut(); }

    Direct3DUtil::CDevice3DManager11& Manager() { return *m_manager; }
    PelinoxUtil::CPelinox& Server() { return static_cast<PelinoxUtil::CPelinox&>(*m_manager->GetPelinox()); }
    // Holds the stream's frames while the phone mode is on; the view's window shows the others.
    CTimedWindow& Mirror() { return m_mirror; }
    CTimedWindow& ViewWindow() { return m_viewWindow; }

private:
    static std::unique_ptr<Direct3DUtil::CDevice3DManager11>
    MakeManager(Direct3DUtil::CDirect3D11* api, Direct3DUtil::CDevice3DManagerServices services) {
        return std::make_unique<Direct3DUtil::CDevice3DManager11>(api, std::move(services));
    }
    static Direct3DUtil::CDevice3DManagerServices Services(Direct3DUtil::CDevice3DWorldFactory& worlds) {
        Direct3DUtil::CDevice3DManagerServices services;
        services.worldFactory = &worlds;
        services.createPelinox = PelinoxUtil::CreateDevicePelinox;
        return services;
    }

    Direct3DUtil::SRenderTargetParams WindowParams(Platform::Gfx::IFrameSink& window) {
        Direct3DUtil::SRenderTargetParams params;
        params.window = &window;
        params.width = m_manager->GetWidth();
        params.height = m_manager->GetHeight();
        return params;
    }

    BOOL AddView(CStatus* pStatus) {
        Direct3DUtil::CDevice3DRenderParam11 view;
        if (!m_manager->CreateWindowRenderTarget(&view.GetRenderTarget(), WindowParams(m_viewWindow),
                                                 pStatus))
            return PassThrough(pStatus);
        view.GetWorld() = m_world;
        return m_manager->GetSharedState().GetRenderParams().Add(view, nullptr, pStatus);
    }

    // The window target, without a depth buffer, that the stream frame is copied into and presented.
    BOOL SetMirror(CStatus* pStatus) {
        Direct3DUtil::CRenderTargetForWindow11 mirror;
        mirror.GetParams() = WindowParams(m_mirror);
        mirror.GetParams().depthBuffer = 0;
        if (!mirror.Create(*m_manager->GetDevice(), pStatus))
            return PassThrough(pStatus);
        m_manager->GetSharedState().GetRenderTarget() = mirror;
        return SuccessReturn(pStatus);
    }

    Direct3DUtil::CDevice3DRenderParam11& View() {
        return *m_manager->GetSharedState().GetRenderParams().GetAt(0);
    }

    DocData::CDocModelStore m_models;
    DocData::CDocModelHandle m_model;
    Direct3DUtil::CDevice3DWorldFactory m_worlds;
    // Outlives the manager, whose end stops the server again.
    CStopWaitWatch m_serverStops;
    CTimedWindow m_viewWindow;
    CTimedWindow m_mirror;
    Direct3DUtil::CDirect3D11 m_api;
    std::unique_ptr<Direct3DUtil::CDevice3DManager11> m_manager;
    Direct3DUtil::CDevice3DWorldHandle m_world;
};

} // namespace test
