// Stream images that the server's preparation made for a phone but that were never used: the stream was
// stopped while they were being made, and the render thread draws on while the preparation ends. They are
// the device's objects, which go only where the render thread cannot be using the device at that moment.
#include "Pelinox/tests/Gate.h"
#include "Pelinox/tests/PhoneClient.h"
#include "Pelinox/tests/PhoneScene.h"

#include <atomic>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using test::Clock;

constexpr uint32_t PhoneWidth = 2048, PhoneHeight = 1024;

// A device manager whose images for the phone's size, once made, are held back until the test opens the
// gate, as a preparation at the largest size takes seconds; it counts those that come back to it unused.
class CHeldPreparationManager final : public Direct3DUtil::CDevice3DManager11 {
public:
    using CDevice3DManager11::CDevice3DManager11;

    BOOL PreparePelinoxRenderTarget(uint32_t width, uint32_t height,
                                    std::unique_ptr<Direct3DUtil::SStreamImages>* prepared,
                                    CStatus* pStatus) override {
        const BOOL made = CDevice3DManager11::PreparePelinoxRenderTarget(width, height, prepared, pStatus);
        if (width == PhoneWidth && height == PhoneHeight)
            gate.WaitHere();
        return made;
    }
    void DiscardPelinoxRenderTarget(std::unique_ptr<Direct3DUtil::SStreamImages> images) override {
        if (images && images->target.GetParams().width == PhoneWidth)
            ++discardedAtPhoneSize;
        CDevice3DManager11::DiscardPelinoxRenderTarget(std::move(images));
    }

    test::CGate gate;
    std::atomic<uint32_t> discardedAtPhoneSize{0};
};

TEST(AbandonedStreamImages, GoWhileTheRenderThreadDrawsOn) {
    CHeldPreparationManager* manager = nullptr;
    test::CPhoneScene scene(
        [&](Direct3DUtil::CDirect3D11* api, Direct3DUtil::CDevice3DManagerServices services) {
            auto made = std::make_unique<CHeldPreparationManager>(api, std::move(services));
            manager = made.get();
            return made;
        });
    const uint16_t port = test::FreePort();
    CStatus status;
    ASSERT_TRUE(scene.Create(port, &status)) << std::hex << status.GetStatus();
    ASSERT_TRUE(scene.Start(&status)) << std::hex << status.GetStatus();
    test::CPhone phone;
    ASSERT_TRUE(phone.Connect(port));
    ASSERT_TRUE(phone.Send(test::ProfileMessage(PhoneWidth, PhoneHeight)));
    ASSERT_TRUE(manager->gate.WaitUntilReached(60s)) << "the images were never made";

    // The user switches the phone mode off while the images are being made: the server thread gives them
    // up and ends, and the frame after the one that stopped the stream is drawn once it has been joined.
    const Clock::time_point stopped = Clock::now();
    scene.SetPhoneMode(0);
    ASSERT_TRUE(scene.WaitUntil([&] { return scene.ViewWindow().FramesAfter(stopped) >= 2; }, 60s));
    // The preparation ends now, its images no longer wanted, while the render thread draws frame after
    // frame: they come back to the manager, whose render thread releases them.
    const Clock::time_point released = Clock::now();
    manager->gate.Open();
    EXPECT_TRUE(scene.WaitUntil([&] { return manager->discardedAtPhoneSize == 1; }, 60s));
    EXPECT_TRUE(scene.WaitUntil([&] { return scene.ViewWindow().FramesAfter(released) >= 10; }, 60s));
}

} // namespace
