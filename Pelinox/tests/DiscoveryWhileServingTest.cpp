// A phone that looks for servers finds this one while another phone is served: between the messages of
// a phone that streams, while the stream of a phone's profile is made and its first image drawn, and
// after a phone has gone while its first frame is still being made.
#include "Pelinox/tests/Gate.h"
#include "Pelinox/tests/PhoneClient.h"
#include "Pelinox/tests/ScriptedServerTest.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class DiscoveryWhileServing : public test::ScriptedServerTest {
protected:
    // A thread let through a gate may still be leaving it when the test goes on; the gates go with the
    // fixture, after its tear-down has stopped the server and the render side.
    test::CGate gates[3];
};

// A phone that asks for frame after frame on a thread of its own, each pose once the last frame came.
class CStreamingPhone {
public:
    explicit CStreamingPhone(uint16_t port) {
        if (m_phone.Connect(port) &&
            m_phone.Send(test::Joined({test::ProfileMessage(128, 64), test::PoseMessage()})))
            m_thread = std::thread([this] { Run(); });
    }
    ~CStreamingPhone() {
        m_stop = true;
        m_phone.Shutdown(); // a read that blocks ends
        if (m_thread.joinable())
            m_thread.join();
    }
    // Whether the phone has been served that many frames within limit.
    bool WaitForFrames(uint32_t count, Clock::duration limit) {
        for (const Clock::time_point end = Clock::now() + limit; m_frames < count && Clock::now() < end;)
            std::this_thread::sleep_for(1ms);
        return m_frames >= count;
    }
    uint32_t Frames() const { return m_frames; }

private:
    void Run() {
        for (test::Bytes frame; !m_stop && m_phone.ReceiveFrame(frame, 60s);) {
            ++m_frames;
            if (!m_phone.Send(test::PoseMessage()))
                return;
        }
    }

    test::CPhone m_phone;
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_frames{0};
    std::thread m_thread;
};

TEST_F(DiscoveryWhileServing, AQueryIsAnsweredBetweenTheMessagesOfAPhoneThatStreams) {
    CStreamingPhone phone(port);
    ASSERT_TRUE(phone.WaitForFrames(1, 60s));
    EXPECT_TRUE(test::AnswersDiscovery(port, 30s));
    const uint32_t framesAtTheReply = phone.Frames();
    EXPECT_TRUE(phone.WaitForFrames(framesAtTheReply + 2, 60s)) << "the phone is served on";
}

// Each case holds the server at one step of a phone's first frame until the query is answered: the
// reply can only have come while the server was at that step. Each phone asks for a size of its own,
// whose first frame the render side draws anew.
TEST_F(DiscoveryWhileServing, AQueryIsAnsweredWhileAPhonesFirstFrameIsMade) {
    const struct {
        const char* name;
        // Where the gate holds the first frame.
        std::function<void(test::CGate*)> holdAt;
        bool phoneGoes;
        uint32_t width, height;
    } cases[] = {
        {"while the stream's images are made", [&](test::CGate* gate) { owner->preparationGate = gate; },
         false, 1280, 720},
        {"while the first image is drawn", [&](test::CGate* gate) { render->SetFirstFrameGate(gate); }, false,
         1024, 576},
        {"after the phone has gone", [&](test::CGate* gate) { owner->preparationGate = gate; }, true, 640,
         360},
    };
    ASSERT_EQ(std::size(cases), std::size(gates));
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        test::CGate& gate = gates[&each - cases];
        each.holdAt(&gate);
        test::CPhone phone;
        ASSERT_TRUE(phone.Connect(port));
        ASSERT_TRUE(
            phone.Send(test::Joined({test::ProfileMessage(each.width, each.height), test::PoseMessage()})));
        if (each.phoneGoes)
            phone.Close();
        ASSERT_TRUE(gate.WaitUntilReached(60s));
        EXPECT_TRUE(test::AnswersDiscovery(port, 30s));
        gate.Open();
        if (!each.phoneGoes) {
            test::Bytes frame;
            ASSERT_TRUE(phone.ReceiveFrame(frame, 60s));
            EXPECT_EQ(test::KeyFrameSize(frame), std::make_pair(each.width, each.height));
        }
        each.holdAt(nullptr);
    }
}

} // namespace
