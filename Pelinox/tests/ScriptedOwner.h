// A phone server's owner that a test or a benchmark drives in place of the device manager: a VR-mode
// flag, the device-manager lock, a record of what the server asked of it, and a render side that keeps
// filling the server's raw image at the requested size, as the render thread does every frame.
// Header-only, so that the test server program and the benchmarks share it.
#pragma once

#include "Direct3DUtil/Device3DManager11.h"
#include "Pelinox/Pelinox.h"
#include "Pelinox/tests/Gate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace test {

class CScriptedOwner final : public PelinoxUtil::IPelinoxOwner {
public:
    using Size = std::pair<uint32_t, uint32_t>;

    uint32_t GetVRMode() const override { return vrMode; }
    std::recursive_mutex& GetDeviceManagerLock() override { return deviceLock; }
    // Images that record their size and hold nothing, for a client's size once the preparation gate
    // (when there is one) is open.
    BOOL PrepareStreamRenderTarget(uint32_t width, uint32_t height,
                                   std::unique_ptr<Direct3DUtil::SStreamImages>* prepared,
                                   CStatus* pStatus) override {
        if (CGate* gate = preparationGate; gate && width && height)
            gate->WaitHere();
        *prepared = std::make_unique<Direct3DUtil::SStreamImages>();
        (*prepared)->target.GetParams().width = width;
        (*prepared)->target.GetParams().height = height;
        return SuccessReturn(pStatus);
    }
    BOOL SwapInStreamRenderTarget(std::unique_ptr<Direct3DUtil::SStreamImages> prepared,
                                  CStatus* pStatus) override {
        std::lock_guard hold(recordLock);
        targets.emplace_back(prepared->target.GetParams().width, prepared->target.GetParams().height);
        return SuccessReturn(pStatus);
    }
    // Its images hold nothing of a device, so they may go on any thread.
    void DiscardStreamRenderTarget(std::unique_ptr<Direct3DUtil::SStreamImages>) override {}
    Direct3DUtil::SRenderProgress GetRenderProgress() const override {
        const uint32_t ended = framesEnded;
        return {framesBegun, ended};
    }
    BOOL NotifyClientVersionError(CStatus* pStatus) override {
        ++versionNotices;
        return SuccessReturn(pStatus);
    }

    // The sizes of the targets swapped in, in order; 0 x 0 is the stream's own size, once a client has gone.
    std::vector<Size> Targets() {
        std::lock_guard hold(recordLock);
        return targets;
    }

    // Set once the server exists.
    PelinoxUtil::CPelinox* server = nullptr;
    std::atomic<uint32_t> vrMode{1};
    std::recursive_mutex deviceLock;
    std::atomic<uint32_t> versionNotices{0};
    // The render side's frames, as the device manager's render thread counts its own.
    std::atomic<uint32_t> framesBegun{0};
    std::atomic<uint32_t> framesEnded{0};
    // Holds the making of the images for a client's size, as the largest take long.
    std::atomic<CGate*> preparationGate{nullptr};

private:
    std::mutex recordLock;
    std::vector<Size> targets;
};

// The owner's stop: the thread asked to stop and waited for, again while it still runs (a stop that could
// not end it keeps it), and only then the encoder destroyed, which the thread uses to its last frame. The
// status is the first stop's.
inline void StopServer(PelinoxUtil::CPelinox& server, CStatus* pStatus) {
    server.GetThread().Stop(pStatus);
    for (CStatus again; server.GetThread().GetHandle(); again.Clear())
        server.GetThread().Stop(&again);
    server.DestroyEncoder();
}

// Paints frame number n of width x height 4-byte pixels.
using Painter =
    std::function<void(uint32_t frame, uint32_t width, uint32_t height, std::vector<uint8_t>& rgba)>;

inline Painter SolidColour(uint8_t r, uint8_t g, uint8_t b) {
    return [=](uint32_t, uint32_t width, uint32_t height, std::vector<uint8_t>& rgba) {
        // The first pixel, then what is filled copied after itself: a few copies even for the largest
        // picture, where a loop over its pixels takes seconds in the sanitizers' unoptimised builds
        // and holds the device lock all that time.
        const uint8_t pixel[4] = {r, g, b, 255};
        rgba.resize(size_t{width} * height * 4);
        if (rgba.empty())
            return;
        std::memcpy(rgba.data(), pixel, sizeof(pixel));
        for (size_t filled = sizeof(pixel); filled < rgba.size(); filled *= 2)
            std::memcpy(rgba.data() + filled, rgba.data(), std::min(filled, rgba.size() - filled));
    };
}

// A picture that changes all over every frame, as a scene does while the head turns: the encoder has
// real work and its frames are large.
inline void MovingPicture(uint32_t frame, uint32_t width, uint32_t height, std::vector<uint8_t>& rgba) {
    rgba.resize(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = rgba.data() + size_t{y} * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t u = x + frame * 7, v = y + frame * 3;
            row[4 * x] = static_cast<uint8_t>((u / 40 + v / 30) % 2 ? 200 : 40);
            row[4 * x + 1] = static_cast<uint8_t>((u * v) % 251);
            row[4 * x + 2] = static_cast<uint8_t>(v * 2);
            row[4 * x + 3] = 255;
        }
    }
}

// The render thread's part: every period, holding the device-manager lock and then the server lock, the
// server's raw image from a painted picture of the requested size; nothing before the first profile.
class CFakeRenderSide {
public:
    CFakeRenderSide(CScriptedOwner& owner, Painter painter) : m_owner(owner), m_painter(std::move(painter)) {}
    ~CFakeRenderSide() { Stop(); }

    void Start(std::chrono::milliseconds period) {
        m_running = true;
        m_thread = std::thread([this, period] { Run(period); });
    }
    void Stop() {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    void SetPainter(Painter painter) {
        std::lock_guard hold(m_painterLock);
        m_painter = std::move(painter);
    }
    // The first frame at each requested size takes this long before it hands its image over, holding
    // the device-manager lock, as a software rasteriser's first frame at the largest size does.
    void SetFirstFrameTime(std::chrono::milliseconds time) { m_firstFrameTime = time; }
    // The same, until the test opens the gate.
    void SetFirstFrameGate(CGate* gate) { m_firstFrameGate = gate; }
    // Off: the frames are drawn but hand no image over, as when the stream pass fails every frame.
    void SetHandsImagesOver(bool on) { m_handsImagesOver = on; }
    uint32_t Images() const { return m_images; }

private:
    void Run(std::chrono::milliseconds period) {
        using Clock = std::chrono::steady_clock;
        std::vector<uint8_t> rgba;
        CScriptedOwner::Size drawnSize;
        for (uint32_t frame = 0; m_running; ++frame) {
            const Clock::time_point due = Clock::now() + period;
            ++m_owner.framesBegun;
            {
                std::lock_guard deviceLock(m_owner.deviceLock);
                const uint32_t width = m_owner.server->GetRequestedWidth();
                const uint32_t height = m_owner.server->GetRequestedHeight();
                if (width && height && m_handsImagesOver) {
                    if (std::make_pair(width, height) != drawnSize) {
                        std::this_thread::sleep_for(m_firstFrameTime.load());
                        if (CGate* gate = m_firstFrameGate)
                            gate->WaitHere();
                    }
                    drawnSize = {width, height};
                    {
                        std::lock_guard hold(m_painterLock);
                        m_painter(frame, width, height, rgba);
                    }
                    std::lock_guard serverLock(m_owner.server->GetThread().GetLock());
                    CStatus status;
                    if (m_owner.server->SetRawImageFromPixels(width, height, rgba.data(), &status))
                        ++m_images;
                }
                ++m_owner.framesEnded;
            }
            // As a real render thread waits for its next frame outside the lock, a frame that overran
            // its period still leaves the lock free for a moment: the server, which polls for it every
            // millisecond, would otherwise starve behind frames drawn one after the other.
            std::this_thread::sleep_until(std::max(due, Clock::now() + std::chrono::milliseconds(5)));
        }
    }

    CScriptedOwner& m_owner;
    std::mutex m_painterLock;
    Painter m_painter;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<std::chrono::milliseconds> m_firstFrameTime{std::chrono::milliseconds(0)};
    std::atomic<CGate*> m_firstFrameGate{nullptr};
    std::atomic<bool> m_handsImagesOver{true};
    std::atomic<uint32_t> m_images{0};
};

} // namespace test
