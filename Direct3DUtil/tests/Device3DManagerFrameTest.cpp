// Whole frames of the D3D11 device manager on the headless device, with a world that draws a red square
// in front of the camera over a blue clear colour, read back from the windows they were presented to.
#include "Common/tests/FatalCounter.h"
#include "Direct3DUtil/StreamOutput.h"
#include "Direct3DUtil/tests/Device3DManagerDoubles.h"
#include "Platform/tests/TestClock.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace Direct3DUtil;
using test::CCapturedWindow;

constexpr std::array<uint8_t, 4> Blue = {0, 0, 255, 255};

class ManagerFrame : public ::testing::Test {
protected:
    void SetUp() override {
        CDevice3DManagerServices services = test::SquareWorldServices(worlds);
        services.messagePoster = &poster;
        auto vrDouble = std::make_unique<test::CVRDouble>();
        vr = vrDouble.get();
        services.vr = std::move(vrDouble);
        services.createPelinox = [this](CDevice3DManager11& owner) {
            auto server = std::make_unique<test::CPelinoxDouble>(owner);
            pelinox = server.get();
            return server;
        };
        manager = std::make_unique<CDevice3DManager11>(&api, std::move(services));
        CStatus status;
        ASSERT_TRUE(manager->CreateDeviceAndPipelineForVR(nullptr, 0.5f, 0.5f, &status))
            << std::hex << status.GetStatus();
        world = manager->CreateWorld(nullptr, &status);
        ASSERT_TRUE(world.IsValid(&status));
        manager->GetSharedState().GetClearColor() = test::ClearColour;
    }

    // A view window of the manager's size showing the world, appended to the shared state's views.
    CWindowRenderTargetHandle AddView(CCapturedWindow& window) {
        SRenderTargetParams params;
        params.window = &window;
        params.width = manager->GetWidth();
        params.height = manager->GetHeight();
        CWindowRenderTargetHandle target;
        CStatus status;
        EXPECT_TRUE(manager->CreateWindowRenderTarget(&target, params, &status))
            << std::hex << status.GetStatus();
        CDevice3DRenderParam11 view;
        view.GetRenderTarget() = target;
        view.GetWorld() = world;
        EXPECT_TRUE(manager->GetSharedState().GetRenderParams().Add(view, nullptr, &status));
        return target;
    }

    // The window target without a depth buffer into which the stream frame is copied.
    void SetMirrorWindow(CCapturedWindow& window) {
        CRenderTargetForWindow11 target;
        target.GetParams().window = &window;
        target.GetParams().width = manager->GetWidth();
        target.GetParams().height = manager->GetHeight();
        target.GetParams().depthBuffer = 0;
        CStatus status;
        ASSERT_TRUE(target.Create(*manager->GetDevice(), &status));
        manager->GetSharedState().GetRenderTarget() = target;
    }

    // One frame as the render loop runs it, the work after the lock included.
    BOOL RunFrame(CStatus* pStatus) {
        manager->GetRenderState() = manager->GetSharedState();
        manager->UpdateWorlds(pStatus);
        const BOOL drawn = manager->RenderFrame(pStatus);
        manager->GetSharedState().CopyRenderResults(*manager);
        manager->CompletePelinoxStop();
        return drawn;
    }

    test::CSquareWorld& World() { return *worlds.made.front(); }

    // Makes the server's routine ignore the stop and waits until it does: a stop that came while the
    // routine was still in the platform's sleep would end it there by termination.
    bool ServerIgnoresStop() {
        pelinox->ignoresStop = true;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30); // a hang only
        while (!pelinox->ignoringStop && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return pelinox->ignoringStop;
    }

    CDirect3D11 api;
    test::CSquareWorldFactory worlds;
    test::CCountingPoster poster;
    test::CVRDouble* vr = nullptr;
    test::CPelinoxDouble* pelinox = nullptr;
    std::unique_ptr<CDevice3DManager11> manager;
    CDevice3DWorldHandle world;
};

TEST_F(ManagerFrame, StartsAt640x480WithoutADisplayAndTheFirstViewShowsTheWorldOverTheClearColour) {
    EXPECT_EQ(manager->GetWidth(), 640u);
    EXPECT_EQ(manager->GetHeight(), 480u);
    EXPECT_EQ(manager->GetSharedState().GetVRAvailable(), 0u);
    CCapturedWindow window;
    AddView(window);

    CStatus status;
    ASSERT_TRUE(RunFrame(&status)) << std::hex << status.GetStatus();

    ASSERT_EQ(window.frames, 1u);
    ASSERT_EQ(window.frameWidth, 640u);
    EXPECT_EQ(window.PixelAt(320, 240), test::SquareColour);
    EXPECT_EQ(window.PixelAt(5, 5), Blue);
    EXPECT_EQ(World().updates, 1u);
    EXPECT_EQ(World().renders, 1u);
    // The opaque physics bodies with the scene, then the translucent ones in the overlay pass.
    EXPECT_EQ(World().physicsPasses, (std::vector<BOOL>{0, 1}));
}

TEST_F(ManagerFrame, VRModeWithoutASessionDrawsTheFirstViewOnTheDesktopWithThePlainView) {
    CCapturedWindow window;
    AddView(window);
    manager->GetSharedState().GetVRMode() = 1;

    CStatus status;
    ASSERT_TRUE(RunFrame(&status)) << std::hex << status.GetStatus();

    EXPECT_EQ(vr->frames, 0u);
    ASSERT_EQ(window.frames, 1u);
    EXPECT_EQ(window.PixelAt(320, 240), test::SquareColour);
    const Platform::Float4x4& view = World().updateViews.back();
    EXPECT_FLOAT_EQ(view.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(view.m[3][0], 0.0f);
}

TEST_F(ManagerFrame, WithASessionTheFirstViewGoesToTheDisplayAndASecondViewToItsWindow) {
    vr->created = 1;
    CCapturedWindow first, second;
    AddView(first);
    AddView(second);
    manager->GetSharedState().GetVRMode() = 1;

    CStatus status;
    ASSERT_TRUE(RunFrame(&status));

    EXPECT_EQ(vr->frames, 1u);
    EXPECT_EQ(first.frames, 0u);
    ASSERT_EQ(second.frames, 1u);
    EXPECT_EQ(second.PixelAt(320, 240), test::SquareColour);
}

TEST_F(ManagerFrame, WithoutAnEnabledViewTheFrameFindsNothingToDraw) {
    CCapturedWindow window;
    AddView(window);
    manager->GetSharedState().GetRenderParams().GetAt(0)->GetEnabled() = 0;
    CStatus status;
    EXPECT_FALSE(RunFrame(&status));
    EXPECT_EQ(status.GetStatus(), StatusNotFound);
    EXPECT_EQ(window.frames, 0u);
}

TEST_F(ManagerFrame, TheFrameRateMeterCountsFirstViewFramesOfEachPeriodOverASecond) {
    struct CManualClock final : IFrameClock {
        uint32_t GetTickCount() override { return now; }
        void Sleep(uint32_t) override {}
        uint32_t now = 0;
    } clock;
    manager->SetFrameClock(&clock);
    CCapturedWindow window;
    AddView(window);
    CStatus status;
    const uint32_t frameTimes[] = {100, 400, 999, 1000, 1500, 1999, 2001};
    std::vector<uint32_t> measured;
    for (uint32_t time : frameTimes) {
        clock.now = time;
        RunFrame(&status);
        measured.push_back(manager->GetSharedState().GetMeasuredFrameRate());
    }
    // Written at 1000 (four frames since 0) and 2001 (three since 1000), at no other frame.
    EXPECT_EQ(measured, (std::vector<uint32_t>{0, 0, 0, 4, 4, 4, 3}));
}

TEST_F(ManagerFrame, TheServerSeesTheFramesVRModeAndTellsTheMirrorWindowOfAnUnsupportedClient) {
    CCapturedWindow window;
    AddView(window);
    CStatus status;
    EXPECT_FALSE(manager->NotifyPelinoxClientVersionError(&status)) << "no mirror window yet";
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    CCapturedWindow mirror;
    SetMirrorWindow(mirror);
    manager->GetSharedState().GetVRMode() = 1;
    EXPECT_EQ(manager->GetStreamVRMode(), 0u) << "published by the frame";
    RunFrame(&status);
    EXPECT_EQ(manager->GetStreamVRMode(), 1u);

    ASSERT_TRUE(manager->NotifyPelinoxClientVersionError(&status));
    ASSERT_EQ(poster.posts.size(), 1u);
    EXPECT_EQ(poster.posts[0].window, &mirror);
    EXPECT_EQ(poster.posts[0].message, WM_APP_PELINOX_CLIENT_VERSION_ERROR);
    EXPECT_EQ(poster.posts[0].wParam, 0u);
    EXPECT_EQ(poster.posts[0].lParam, 0);
}

TEST_F(ManagerFrame, APhoneHeadPoseThatIsNotARotationIsIgnored) {
    CCapturedWindow window;
    AddView(window);
    manager->GetSharedState().GetVRMode() = 1;
    manager->GetSharedState().GetPelinoxMode() = 1;
    // A turn about the phone's Z axis is one the other way about the system's Y axis (the swap of Y and
    // Z mirrors the turning sense).
    const Platform::Matrix turn = Platform::MatrixRotationZ(0.5f);
    pelinox->pose = ToFloat4x4(turn);
    CStatus status;
    RunFrame(&status);
    const Platform::Float4x4& head = manager->GetSharedState().GetPelinoxHeadPose();
    const Platform::Float4x4 turned = ToFloat4x4(Platform::MatrixRotationY(-0.5f));
    for (int i = 0; i < 16; ++i)
        ASSERT_NEAR(head.m[i / 4][i % 4], turned.m[i / 4][i % 4], 1e-6) << i;

    const struct {
        const char* name;
        Platform::Matrix pose;
    } refused[] = {
        {"not finite", Platform::MatrixTranslation(NAN, 0, INFINITY)},
        {"moved", Platform::MatrixMultiply(turn, Platform::MatrixTranslation(1, 2, 3))},
        {"scaled", Platform::MatrixMultiply(turn, Platform::MatrixScaling(2, 2, 2))},
        {"mirrored", Platform::MatrixMultiply(turn, Platform::MatrixScaling(1, -1, 1))},
        {"sheared", Platform::MatrixSet(1, 0.3f, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
        {"projecting", Platform::MatrixSet(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0)},
    };
    for (const auto& pose : refused) {
        pelinox->pose = ToFloat4x4(pose.pose);
        RunFrame(&status);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(head.m[i / 4][i % 4], turned.m[i / 4][i % 4], 1e-6) << pose.name << " " << i;
    }
    manager->GetSharedState().GetPelinoxMode() = 0;
    RunFrame(&status);
}

// The columns holding red in one row of the stream image, from x0 to x1 (exclusive).
std::pair<int, int> RedSpan(const test::CPelinoxDouble& server, uint32_t row, uint32_t x0, uint32_t x1) {
    int first = -1, last = -1;
    for (uint32_t x = x0; x < x1; ++x) {
        if (server.ImagePixel(x, row) == test::SquareColour) {
            if (first < 0)
                first = static_cast<int>(x);
            last = static_cast<int>(x);
        }
    }
    return {first, last};
}

// Each half of the stream image shows the square; the left eye sits +s/2 (s = 0.8) along X, so its
// square lies further right in its half. The view's translation reaches the shaders scaled by 0.1.
// Every row of the square starts in the same column: the rows were not skewed on the way.
void ExpectEyesApartAndRowsUnskewed(const test::CPelinoxDouble& server) {
    const uint32_t half = server.imageWidth / 2;
    const uint32_t middle = server.imageHeight / 2;
    const auto left = RedSpan(server, middle, 0, half);
    const auto right = RedSpan(server, middle, half, server.imageWidth);
    ASSERT_GE(left.first, 0);
    ASSERT_GE(right.first, 0);
    const double leftCentre = (left.first + left.second) / 2.0;
    const double rightCentre = (right.first + right.second) / 2.0 - half;
    const double focal = 1.0 / std::tan(Platform::Pi / 8) / (double(half) / server.imageHeight);
    const double shiftPixels = 0.1 * 0.4 * focal / test::CSquareWorld::Depth * half / 2;
    EXPECT_NEAR(leftCentre - rightCentre, 2 * shiftPixels, 2.0);
    for (uint32_t row = middle - 30; row < middle + 30; ++row)
        EXPECT_EQ(RedSpan(server, row, 0, half), left) << "row " << row;
}

TEST_F(ManagerFrame, TheStreamTakesAnEvenPhoneSizeOnlyAndItsEyesSitTheSeparationApart) {
    CCapturedWindow window, mirror;
    AddView(window);
    SetMirrorWindow(mirror);
    CDevice3DManagerState& shared = manager->GetSharedState();
    shared.GetVRMode() = 1;
    shared.GetPelinoxMode() = 1;
    shared.GetPelinoxEyeSeparation() = 0.8f;
    pelinox->requestedWidth = 1001;
    pelinox->requestedHeight = 720;
    CStatus status;

    RunFrame(&status);

    // An odd width is refused: no stream, the size and the view's window stay, nothing is posted.
    EXPECT_EQ(*manager->GetStreamingActive(), 0u);
    EXPECT_EQ(manager->GetWidth(), 640u);
    EXPECT_TRUE(poster.posts.empty());
    EXPECT_EQ(window.frames, 1u); // the first view is still drawn, on the desktop

    pelinox->requestedWidth = 1000;
    RunFrame(&status);

    ASSERT_EQ(*manager->GetStreamingActive(), 1u);
    EXPECT_EQ(manager->GetWidth(), 1000u);
    EXPECT_EQ(manager->GetHeight(), 720u);
    ASSERT_EQ(poster.posts.size(), 1u);
    EXPECT_EQ(poster.posts[0].window, &mirror);
    EXPECT_EQ(poster.posts[0].message, 0x8000u);
    EXPECT_EQ(pelinox->port, 59665);
    EXPECT_EQ(pelinox->encoderBitRate, 8000u);
    ASSERT_EQ(pelinox->images, 1u);
    ASSERT_EQ(pelinox->imageWidth, 1000u);
    ASSERT_EQ(pelinox->imageHeight, 720u);

    ExpectEyesApartAndRowsUnskewed(*pelinox);

    // A profile for a width whose rows the staging copy pads (1002 x 4 bytes is not a multiple of
    // the row alignment): the server re-creates the target holding the lock.
    pelinox->requestedWidth = 1002;
    {
        PCDevice3DManagerWithLock lock(manager.get());
        ASSERT_TRUE(manager->CreatePelinoxRenderTarget(&status));
    }
    RunFrame(&status);
    ASSERT_EQ(pelinox->imageWidth, 1002u);
    ExpectEyesApartAndRowsUnskewed(*pelinox);
    EXPECT_EQ(poster.posts.size(), 2u);

    // Switching the phone mode off stops the stream; without a display mirror the size stays.
    shared.GetPelinoxMode() = 0;
    RunFrame(&status);
    EXPECT_EQ(*manager->GetStreamingActive(), 0u);
    EXPECT_TRUE(pelinox->endedByItself);
    EXPECT_EQ(manager->GetWidth(), 1002u);
    EXPECT_EQ(poster.posts.size(), 2u);
}

TEST_F(ManagerFrame, StoppingTheStreamWhileTheServerWaitsForTheLockEndsWithoutAForcedStop) {
    test::CFatalCounter fatal;
    CCapturedWindow window;
    AddView(window);
    {
        PCDevice3DManagerWithLock lock(manager.get());
        manager->GetSharedState().GetVRMode() = 1;
        manager->GetSharedState().GetPelinoxMode() = 1;
        manager->GetSharedState().GetFrameRate() = 0;
    }
    // The stop of the server waits for it as long as a busy machine takes to let it run to its end,
    // while the clock counts only the stop's ten seconds. The clock outlives the manager, whose end
    // may stop the server again.
    static MvTest::CTestClock serverClock(0);
    pelinox->thread.SetClock(&serverClock);
    CStatus status;
    ASSERT_TRUE(manager->StartRenderThread(&status));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto waitUntil = [&](auto condition) {
        while (std::chrono::steady_clock::now() < deadline) {
            {
                PCDevice3DManagerWithLock lock(manager.get());
                if (condition())
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return *manager->GetStreamingActive() == 1; }));
    // From now on the server keeps taking the lock as profile messages make it do. The frame that
    // stops the stream first waits until the server is blocked on the lock that frame holds: the
    // server's flag, seen while the frame holds the lock, says the server has gone for the lock and
    // cannot have it before the frame lets go, whether or not it has reached its wait yet.
    pelinox->profiles = true;
    ASSERT_TRUE(waitUntil([&] { return pelinox->profileCalls > 3; }));
    {
        PCDevice3DManagerWithLock lock(manager.get());
        manager->GetSharedState().GetPelinoxMode() = 0;
        World().onUpdate = [&] {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30); // a hang only
            while (!pelinox->waitingForLock && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
        };
    }
    ASSERT_TRUE(waitUntil([&] { return pelinox->endedByItself.load(); }));
    ASSERT_TRUE(manager->StopRenderThread(&status));
    EXPECT_EQ(status.GetStatus(), StatusSuccess);
    EXPECT_FALSE(pelinox->thread.GetHandle()) << "the server's stop did not end in a stuck thread";
    EXPECT_EQ(*manager->GetStreamingActive(), 0u);
    EXPECT_TRUE(fatal.codes.empty());
}

// A stop that cannot end the server thread (it ignores the request and never reaches a point where a
// termination ends it) leaves the thread's encoder, and the stream stays stopped, until a later frame's
// stop sees the thread end.
TEST_F(ManagerFrame, AStreamWhoseServerThreadDoesNotEndKeepsItsEncoderUntilTheThreadHasEnded) {
    CCapturedWindow window;
    AddView(window);
    CDevice3DManagerState& shared = manager->GetSharedState();
    shared.GetVRMode() = 1;
    shared.GetPelinoxMode() = 1;
    CStatus status;
    ASSERT_TRUE(RunFrame(&status)) << std::hex << status.GetStatus();
    ASSERT_EQ(*manager->GetStreamingActive(), 1u);
    // The stop's waits run out at once on the test clock.
    MvTest::CTestClock clock;
    pelinox->thread.SetClock(&clock);
    ASSERT_TRUE(ServerIgnoresStop());
    shared.GetPelinoxMode() = 0;
    RunFrame(&status);
    // The phone mode on again while the old thread still runs.
    shared.GetPelinoxMode() = 1;
    RunFrame(&status);
    EXPECT_EQ(pelinox->encoderDestroys, 0u);
    EXPECT_FALSE(pelinox->destroyedWhileRunning);
    EXPECT_EQ(*manager->GetStreamingActive(), 0u) << "a second server thread beside the first";

    pelinox->thread.SetClock(nullptr);
    pelinox->ignoresStop = false;
    RunFrame(&status);
    EXPECT_EQ(pelinox->encoderDestroys, 1u);
    EXPECT_FALSE(pelinox->destroyedWhileRunning);
    RunFrame(&status);
    EXPECT_EQ(*manager->GetStreamingActive(), 1u) << "the stream starts again";
}

// The same at the program's end: the manager goes with its server only once the server thread has ended.
TEST_F(ManagerFrame, AManagerWhoseServerThreadDoesNotEndAtOnceGoesOnlyOnceTheThreadHasEnded) {
    CCapturedWindow window;
    AddView(window);
    manager->GetSharedState().GetVRMode() = 1;
    manager->GetSharedState().GetPelinoxMode() = 1;
    CStatus status;
    ASSERT_TRUE(RunFrame(&status)) << std::hex << status.GetStatus();
    ASSERT_EQ(*manager->GetStreamingActive(), 1u);
    MvTest::CTestClock clock;
    pelinox->thread.SetClock(&clock);
    ASSERT_TRUE(ServerIgnoresStop());
    std::atomic<bool> runningWhenDestroyed{false};
    pelinox->runningWhenDestroyed = &runningWhenDestroyed;
    // The thread is let go once a second stop has run out (each stop's wait and its termination's on
    // the test clock), which it would never be by a manager that went after the first.
    std::atomic<bool> letGo{false};
    std::thread letter([&, server = pelinox] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (clock.Passed() <= 2 * VSKCommon::CThread::StopWaitMs &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        letGo = clock.Passed() > 2 * VSKCommon::CThread::StopWaitMs;
        if (letGo)
            server->ignoresStop = false;
    });
    manager.reset();
    letter.join();
    EXPECT_TRUE(letGo) << "the manager stopped trying after its first stop";
    EXPECT_FALSE(runningWhenDestroyed) << "the server went while its thread ran";
}

TEST(ManagerWithoutDevice, CreateWorldGivesAnEmptyHandleWithWrongState) {
    CDirect3D11 api;
    test::CSquareWorldFactory worlds;
    CDevice3DManager11 manager(&api, test::SquareWorldServices(worlds));
    CStatus status;
    CDevice3DWorldHandle world = manager.CreateWorld(nullptr, &status);
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    CStatus check;
    EXPECT_FALSE(world.IsValid(&check));
    EXPECT_TRUE(worlds.made.empty());
}

} // namespace
