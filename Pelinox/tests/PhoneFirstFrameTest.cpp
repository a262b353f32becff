// The phone's first frame after its profile, over loopback, with a render side that the test steers: a
// first frame at the new size that takes longer than the server's wait for an image is waited for, while
// a render side that brings no image of the size at all loses the phone; and the render side draws at the
// new size while the encoder of the size is still being made.
#include "Pelinox/tests/Gate.h"
#include "Pelinox/tests/PhoneClient.h"
#include "Pelinox/tests/ScriptedServerTest.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;

class PhoneFirstFrame : public test::ScriptedServerTest {};

TEST_F(PhoneFirstFrame, AtTheLargestSizeIsWaitedForWhileTheRenderSideDrawsItsFirstFrame) {
    render->SetFirstFrameTime(std::chrono::milliseconds(PelinoxUtil::CPelinox::ImageWaitMs) + 2s);
    test::CPhone phone;
    ASSERT_TRUE(phone.Connect(port));
    ASSERT_TRUE(phone.Send(test::Joined({test::ProfileMessage(5120, 2560), test::PoseMessage()})));
    test::Bytes frame;
    // Only a hang waits this out: the key frame of the largest size takes a busy machine a minute to encode.
    ASSERT_TRUE(phone.ReceiveFrame(frame, 5min)) << "the phone was dropped before its first frame";
    EXPECT_EQ(test::KeyFrameSize(frame), std::make_pair(5120u, 2560u));
    EXPECT_EQ(phone.LastPresentationTime(), 0);
}

// The wait has its bound: a render side that draws nothing, or whose frames never bring an image of the
// size, loses the phone.
TEST_F(PhoneFirstFrame, IsGivenUpWhenTheRenderSideBringsNoImageOfTheSize) {
    const struct {
        const char* name;
        std::function<void(test::CFakeRenderSide&)> renderSide;
    } cases[] = {
        {"frames without an image",
         [](test::CFakeRenderSide& side) {
             side.SetHandsImagesOver(false);
         }},
        {"no frames at all",
         [](test::CFakeRenderSide& side) {
             side.Stop();
         }},
    };
    for (const auto& each : cases) {
        each.renderSide(*render);
        test::CPhone phone;
        ASSERT_TRUE(phone.Connect(port)) << each.name;
        ASSERT_TRUE(phone.Send(test::Joined({test::ProfileMessage(64, 32), test::PoseMessage()})));
        EXPECT_TRUE(phone.IsClosedByServer(60s)) << each.name;
    }
}

// An encoder that is initialised only once the test opens the gate, as one of the largest size takes
// long. It shares the gate, as its thread may outlive the test.
class CHeldEncoder final : public CodecVPXUtil::CCodecVPX {
public:
    explicit CHeldEncoder(std::shared_ptr<test::CGate> gate) : m_gate(std::move(gate)) {}
    BOOL InitEncoder(CStatus* pStatus) override {
        m_gate->WaitHere();
        return CCodecVPX::InitEncoder(pStatus);
    }

private:
    std::shared_ptr<test::CGate> m_gate;
};

class CHeldEncoderServer final : public PelinoxUtil::CPelinox {
public:
    CHeldEncoderServer(std::unique_ptr<test::CScriptedOwner> owner, std::shared_ptr<test::CGate> gate)
        : CPelinox(std::move(owner)), m_gate(std::move(gate)) {}

protected:
    std::unique_ptr<CodecVPXUtil::CCodecVPX> NewEncoder() override {
        return std::make_unique<CHeldEncoder>(m_gate);
    }

private:
    std::shared_ptr<test::CGate> m_gate;
};

class PhoneFirstFrameHeldEncoder : public test::ScriptedServerTest {
protected:
    std::unique_ptr<PelinoxUtil::CPelinox>
    MakeServer(std::unique_ptr<test::CScriptedOwner> scripted) override {
        return std::make_unique<CHeldEncoderServer>(std::move(scripted), encoderGate);
    }
    // The gate opens before the server stops, which waits for no encoder being made.
    void TearDown() override {
        encoderGate->Open();
        ScriptedServerTest::TearDown();
    }

    const std::shared_ptr<test::CGate> encoderGate = std::make_shared<test::CGate>();
};

// The first frame at a new size waits for the longer of the encoder and the first image, not for both
// one after the other: the target goes in, and the render side draws into it, while the encoder is made.
TEST_F(PhoneFirstFrameHeldEncoder, TheTargetGoesInAndIsDrawnIntoWhileTheEncoderIsMade) {
    test::CPhone phone;
    ASSERT_TRUE(phone.Connect(port));
    ASSERT_TRUE(phone.Send(test::Joined({test::ProfileMessage(640, 360), test::PoseMessage()})));
    ASSERT_TRUE(encoderGate->WaitUntilReached(60s));
    const auto drawnAtThePhonesSize = [&] {
        return owner->Targets() == std::vector<test::CScriptedOwner::Size>{{640, 360}} &&
               render->Images() > 0;
    };
    bool drawn = false;
    for (const auto end = std::chrono::steady_clock::now() + 30s;
         !drawn && std::chrono::steady_clock::now() < end;)
        if (!(drawn = drawnAtThePhonesSize()))
            std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(drawn) << "the target went in only with its encoder";
    encoderGate->Open();
    test::Bytes frame;
    ASSERT_TRUE(phone.ReceiveFrame(frame, 60s));
    EXPECT_EQ(test::KeyFrameSize(frame), std::make_pair(640u, 360u));
    EXPECT_EQ(phone.LastPresentationTime(), 0);
}

} // namespace
