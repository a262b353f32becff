// The phone server with the device manager that owns it, its render thread drawing every frame, spoken
// to over loopback by a phone that misbehaves: drawing must go on and a stop must end the server thread
// as it asks, never by force. Their suites run alone, as they draw at the largest size.
#include "Direct3DUtil/StreamOutput.h"
#include "Pelinox/tests/PhoneClient.h"
#include "Pelinox/tests/PhoneScene.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::chrono_literals;
using test::Clock;

// A device manager that counts the stream images it has begun to make at the largest size.
class CCountingManager final : public Direct3DUtil::CDevice3DManager11 {
public:
    using CDevice3DManager11::CDevice3DManager11;
    // The render thread and then the server's, as the manager's own end stops them, but before this
    // object's part goes: the server thread calls the manager's virtual operations to its end.
    ~CCountingManager() override {
        CStatus status;
        StopRenderThread(&status);
        {
            Direct3DUtil::PCDevice3DManagerWithLock lock(this);
            StopPelinox();
        }
        while (!CompletePelinoxStop()) {
        }
    }

    BOOL PreparePelinoxRenderTarget(uint32_t width, uint32_t height,
                                    std::unique_ptr<Direct3DUtil::SStreamImages>* prepared,
                                    CStatus* pStatus) override {
        if (width == Direct3DUtil::MaxStreamFrameWidth && height == Direct3DUtil::MaxStreamFrameHeight)
            ++largestBegun;
        return CDevice3DManager11::PreparePelinoxRenderTarget(width, height, prepared, pStatus);
    }

    std::atomic<uint32_t> largestBegun{0};
};

class PhoneStreamDeviceRunsAlone : public ::testing::Test {
protected:
    void SetUp() override {
        port = test::FreePort();
        CStatus status;
        ASSERT_TRUE(scene.Create(port, &status)) << std::hex << status.GetStatus();
        ASSERT_TRUE(scene.Start(&status)) << std::hex << status.GetStatus();
    }

    // The owner's stop as the user switches the phone mode off: whether the render thread has drawn the
    // frame after the one that stopped the stream, that is once the server thread has been joined, and
    // that thread ended when asked.
    ::testing::AssertionResult StopByPhoneModeOff() {
        const Clock::time_point asked = Clock::now();
        scene.SetPhoneMode(0);
        if (!scene.WaitUntil([&] { return scene.ViewWindow().FramesAfter(asked) >= 2; }, 60s))
            return ::testing::AssertionFailure() << "drawing stopped";
        if (!scene.ServerEndedWhenAsked())
            return ::testing::AssertionFailure() << "the server thread was ended by force";
        if (*scene.Manager().GetStreamingActive() != 0)
            return ::testing::AssertionFailure() << "the stream still runs";
        return ::testing::AssertionSuccess();
    }

    CCountingManager* manager = nullptr;
    uint16_t port = 0;
    test::CPhoneScene scene{
        [this](Direct3DUtil::CDirect3D11* api, Direct3DUtil::CDevice3DManagerServices services) {
            auto made = std::make_unique<CCountingManager>(api, std::move(services));
            manager = made.get();
            return made;
        }};
};

TEST_F(PhoneStreamDeviceRunsAlone, ABurstOfTheLargestProfilesNeitherFreezesDrawingNorHoldsUpTheStop) {
    test::CPhone phone;
    ASSERT_TRUE(phone.Connect(port));
    const test::Bytes burst = test::Repeated(test::ProfileMessage(5120, 2560), 20);
    const Clock::time_point sent = Clock::now();
    ASSERT_TRUE(phone.Send(test::Joined({burst, test::PoseMessage()})));
    test::Bytes frame;
    ASSERT_TRUE(phone.ReceiveFrame(frame, 120s));
    const Clock::time_point answered = Clock::now();
    EXPECT_EQ(test::KeyFrameSize(frame), std::make_pair(5120u, 2560u));
    EXPECT_EQ(phone.LastPresentationTime(), 0);
    const size_t framesBefore = scene.Mirror().FramesAfter(sent);
    ASSERT_TRUE(scene.WaitUntil([&] { return scene.Mirror().FramesAfter(answered) >= 10; }, 120s));
    // Drawing went on while the server swapped in target after target: judged by the frames drawn,
    // not by the gaps between them, which a busy machine stretches as it likes.
    EXPECT_GT(framesBefore, 0u) << "frames were drawn while the profiles were served";

    // Stopped while the images of the next phone's burst are being made.
    phone.Close();
    test::CPhone next;
    ASSERT_TRUE(next.Connect(port));
    const uint32_t begun = manager->largestBegun;
    ASSERT_TRUE(next.Send(burst));
    ASSERT_TRUE(scene.WaitUntil([&] { return manager->largestBegun > begun; }, 60s));
    EXPECT_TRUE(StopByPhoneModeOff());
}

TEST_F(PhoneStreamDeviceRunsAlone, WhenThePhoneGoesTheStreamGoesBackToItsOwnSizeAndItsImagesAndEncoderGo) {
    Direct3DUtil::CDevice3DManager11& manager = scene.Manager();
    PelinoxUtil::CPelinox& server = scene.Server();
    const auto streamSize = [&] {
        const Direct3DUtil::SRenderTargetParams& target = manager.GetStreamRenderTarget().GetParams();
        const auto& staging = manager.GetStagingTexture().GetCreatedDesc();
        return std::array<uint32_t, 6>{manager.GetWidth(), manager.GetHeight(), target.width,
                                       target.height,      staging.Width,       staging.Height};
    };
    const auto hasImages = [&] {
        std::lock_guard serverLock(server.GetThread().GetLock());
        return server.GetRawImage().GetImage().img_data != nullptr;
    };
    for (int phoneCount = 0; phoneCount < 2; ++phoneCount) {
        test::CPhone phone;
        ASSERT_TRUE(phone.Connect(port));
        ASSERT_TRUE(phone.Send(test::Joined({test::ProfileMessage(2048, 1024), test::PoseMessage()})));
        test::Bytes frame;
        ASSERT_TRUE(phone.ReceiveFrame(frame, 120s));
        EXPECT_EQ(test::KeyFrameSize(frame), std::make_pair(2048u, 1024u));
        {
            Direct3DUtil::PCDevice3DManagerWithLock lock(&manager);
            EXPECT_EQ(streamSize(), (std::array<uint32_t, 6>{2048, 1024, 2048, 1024, 2048, 1024}));
        }
        EXPECT_TRUE(hasImages());
        phone.Close();
        ASSERT_TRUE(scene.WaitUntil([&] { return manager.GetWidth() == 640; }, 30s))
            << "phone " << phoneCount;
        EXPECT_EQ(streamSize(), (std::array<uint32_t, 6>{640, 480, 640, 480, 640, 480}));
        EXPECT_EQ(server.GetRequestedWidth(), 0u);
        EXPECT_FALSE(server.GetCodec().IsInitialised());
        EXPECT_TRUE(scene.WaitUntil([&] { return !hasImages(); }, 10s));
    }
}

// What a phone does to the server while the stream is stopped.
enum class EPhone { None, Streaming, SlowReader, NeverReads, Dribbling, ProfileBurst };

const char* Name(EPhone phone) {
    switch (phone) {
    case EPhone::None:
        return "no phone";
    case EPhone::Streaming:
        return "streaming";
    case EPhone::SlowReader:
        return "a slow reader";
    case EPhone::NeverReads:
        return "a phone that never reads";
    case EPhone::Dribbling:
        return "a phone dribbling a message";
    case EPhone::ProfileBurst:
        return "a burst of the largest profiles";
    }
    return "";
}

// A phone doing one of those things on a thread of its own, until it is stopped. Its first message goes
// as it connects: a phone silent for 2 s after connecting is dropped, and on a busy machine its thread
// may take that long to start.
class CBusyPhone {
public:
    CBusyPhone(uint16_t port, EPhone what, const CCountingManager& manager)
        : m_what(what), m_manager(manager), m_largestBegun(manager.largestBegun) {
        if (what == EPhone::None)
            return;
        const int receiveBuffer = what == EPhone::SlowReader || what == EPhone::NeverReads ? 4096 : 0;
        if (m_phone.Connect(port, 20s, receiveBuffer) && m_phone.Send(FirstMessage(what)))
            m_thread = std::thread([this] { Run(); });
    }
    ~CBusyPhone() {
        m_stop = true;
        m_phone.Shutdown(); // a send or read that blocks ends
        if (m_thread.joinable())
            m_thread.join();
    }

    // Whether the server is at what the phone does, within limit: it has served the phone a frame or a
    // part of one, is reading what the phone dribbles, has sent a frame that the phone leaves unread, or
    // is making the stream images of the burst's last profile.
    bool IsBusy(Clock::duration limit) {
        for (const Clock::time_point end = Clock::now() + limit; Clock::now() < end;) {
            if (IsBusy())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

private:
    bool IsBusy() const {
        switch (m_what) {
        case EPhone::None:
            return true;
        case EPhone::NeverReads:
            return m_phone.UnreadBytes() > 0;
        case EPhone::ProfileBurst:
            return m_manager.largestBegun > m_largestBegun;
        case EPhone::Streaming:
        case EPhone::SlowReader:
        case EPhone::Dribbling:
            break;
        }
        return m_busy;
    }

    static test::Bytes FirstMessage(EPhone what) {
        switch (what) {
        case EPhone::Streaming:
            return test::ProfileMessage(640, 360);
        case EPhone::SlowReader:
        case EPhone::NeverReads:
            return test::ProfileMessage(1280, 720);
        case EPhone::Dribbling:
            return test::Joined({test::ProfileMessage(640, 360), test::PoseMessage()});
        case EPhone::ProfileBurst:
            return test::Repeated(test::ProfileMessage(5120, 2560), 20);
        case EPhone::None:
            break;
        }
        return {};
    }

    // What follows the first message. The first frame after a profile waits for the stream's images
    // and encoder, which take seconds in the sanitizers' builds.
    void Run() {
        test::Bytes frame;
        switch (m_what) {
        case EPhone::None:
            return;
        case EPhone::Streaming:
            while (!m_stop && m_phone.Send(test::PoseMessage()) && m_phone.ReceiveFrame(frame, 60s))
                m_busy = true;
            return;
        case EPhone::SlowReader:
            while (!m_stop && m_phone.Send(test::PoseMessage()) && m_phone.ReceiveSome(512, 60s)) {
                m_busy = true;
                std::this_thread::sleep_for(50ms);
            }
            return;
        case EPhone::NeverReads:
            while (!m_stop && m_phone.Send(test::PoseMessage()))
                std::this_thread::sleep_for(5ms);
            return;
        case EPhone::Dribbling:
            if (!m_phone.ReceiveFrame(frame, 60s))
                return;
            // One byte every 1.5 s: never silent for the 2 s that would end the connection.
            for (uint8_t byte : test::PoseMessage()) {
                if (!m_phone.Send({byte}))
                    return;
                m_busy = true;
                for (const Clock::time_point next = Clock::now() + 1500ms; !m_stop && Clock::now() < next;)
                    std::this_thread::sleep_for(10ms);
                if (m_stop)
                    return;
            }
            return;
        case EPhone::ProfileBurst:
            return;
        }
    }

    EPhone m_what;
    const CCountingManager& m_manager;
    // The images begun at the largest size before the phone's burst.
    const uint32_t m_largestBegun;
    test::CPhone m_phone;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_busy{false};
    std::thread m_thread;
};

class PhoneStreamStopRunsAlone : public PhoneStreamDeviceRunsAlone,
                                 public ::testing::WithParamInterface<EPhone> {};

// The owner stops the stream as the user switches the phone mode off and as the program ends; either
// ends the server thread as it asks, never by force, whatever the phone is doing, and the stream starts
// again in between.
TEST_P(PhoneStreamStopRunsAlone, EndsTheServerThreadWhateverThePhoneDoes) {
    {
        CBusyPhone phone(port, GetParam(), *manager);
        ASSERT_TRUE(phone.IsBusy(60s)) << Name(GetParam());
        EXPECT_TRUE(StopByPhoneModeOff()) << Name(GetParam()) << ", switching the phone mode off";
    }
    scene.SetPhoneMode(1);
    ASSERT_TRUE(scene.WaitUntil([&] { return *scene.Manager().GetStreamingActive() != 0; }, 30s));
    CBusyPhone phone(port, GetParam(), *manager);
    ASSERT_TRUE(phone.IsBusy(60s)) << Name(GetParam());
    EXPECT_EQ(scene.Shutdown(), StatusSuccess) << Name(GetParam()) << ", the render thread ended by force";
    EXPECT_TRUE(scene.ServerEndedWhenAsked()) << Name(GetParam()) << ", ending the program";
}

INSTANTIATE_TEST_SUITE_P(EveryState, PhoneStreamStopRunsAlone,
                         ::testing::Values(EPhone::None, EPhone::Streaming, EPhone::SlowReader,
                                           EPhone::NeverReads, EPhone::Dribbling, EPhone::ProfileBurst),
                         [](const ::testing::TestParamInfo<EPhone>& info) {
                             std::string name;
                             for (const char* c = Name(info.param); *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

} // namespace
