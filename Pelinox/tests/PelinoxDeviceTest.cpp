// The phone server with the device manager that owns it, its render thread drawing every frame, spoken
// to over loopback by a phone that misbehaves: drawing must go on and a stop must stay prompt. They time
// the drawing, so their suites run alone.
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

// The thread checker's build runs the program several times slower: a stop is given five times as
// long there.
#ifdef MV_THREAD_CHECKER
constexpr int Slowdown = 5;
#else
constexpr int Slowdown = 1;
#endif
constexpr auto PromptStop = Slowdown * 1s;

class PhoneStreamDeviceRunsAlone : public ::testing::Test {
protected:
    void SetUp() override {
        port = test::FreePort();
        CStatus status;
        ASSERT_TRUE(scene.Create(port, &status)) << std::hex << status.GetStatus();
        ASSERT_TRUE(scene.Start(&status)) << std::hex << status.GetStatus();
    }

    // The time from the owner's stop (the phone mode switched off) until the render thread has drawn a
    // frame after the one that stopped the stream, that is once the server thread has been joined.
    Clock::duration StopByPhoneModeOff() {
        const Clock::time_point asked = Clock::now();
        scene.SetPhoneMode(0);
        for (const Clock::time_point end = asked + 30s; Clock::now() < end;) {
            if (scene.ViewWindow().FramesAfter(asked) >= 2)
                break;
            std::this_thread::sleep_for(1ms);
        }
        return Clock::now() - asked;
    }

    uint16_t port = 0;
    test::CPhoneScene scene;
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

    phone.Send(burst);
    std::this_thread::sleep_for(50ms);
    EXPECT_LT(StopByPhoneModeOff(), PromptStop);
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
    CBusyPhone(uint16_t port, EPhone what) : m_what(what) {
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

    // Whether the phone is at it: it has been served a frame, or has sent what it sends.
    bool IsBusy(Clock::duration limit) {
        for (const Clock::time_point end = Clock::now() + limit; Clock::now() < end;) {
            if (m_what == EPhone::None || m_busy)
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

private:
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
            while (!m_stop && m_phone.Send(test::PoseMessage())) {
                m_busy = true;
                std::this_thread::sleep_for(5ms);
            }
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
            m_busy = true;
            return;
        }
    }

    EPhone m_what;
    test::CPhone m_phone;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_busy{false};
    std::thread m_thread;
};

class PhoneStreamStopRunsAlone : public PhoneStreamDeviceRunsAlone,
                                 public ::testing::WithParamInterface<EPhone> {};

// The owner stops the stream as the user switches the phone mode off and as the program ends; either
// is over within a second whatever the phone is doing, and the stream starts again in between.
TEST_P(PhoneStreamStopRunsAlone, IsPromptWhateverThePhoneDoes) {
    {
        CBusyPhone phone(port, GetParam());
        ASSERT_TRUE(phone.IsBusy(60s)) << Name(GetParam());
        std::this_thread::sleep_for(300ms);
        EXPECT_LT(StopByPhoneModeOff(), PromptStop) << Name(GetParam()) << ", switching the phone mode off";
    }
    scene.SetPhoneMode(1);
    ASSERT_TRUE(scene.WaitUntil([&] { return *scene.Manager().GetStreamingActive() != 0; }, 30s));
    CBusyPhone phone(port, GetParam());
    ASSERT_TRUE(phone.IsBusy(60s)) << Name(GetParam());
    std::this_thread::sleep_for(300ms);
    const Clock::time_point asked = Clock::now();
    scene.Shutdown();
    EXPECT_LT(Clock::now() - asked, PromptStop) << Name(GetParam()) << ", ending the program";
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
