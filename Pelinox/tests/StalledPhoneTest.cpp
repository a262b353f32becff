// A phone that asks for frame after frame and never reads one holds the server in its send until the
// server gives it up. Meanwhile the server lock, which the render side takes for every image it hands
// over, stays free: the server sends holding no lock.
#include "Pelinox/tests/PhoneClient.h"
#include "Pelinox/tests/ScriptedServerTest.h"

#include <atomic>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool IsPollCall(const std::string& call) {
#ifdef SYS_poll
    if (call == std::to_string(SYS_poll))
        return true;
#endif
    return call == std::to_string(SYS_ppoll);
}

// Whether a thread of this process other than the caller sleeps in poll: with the phone's head poses
// always at hand the server thread does so only while it waits for the phone to take a frame.
bool AThreadSleepsInPoll() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    bool found = false;
    const std::string self = std::to_string(gettid());
    while (const dirent* task = readdir(tasks)) {
        const std::string id = task->d_name;
        if (id == "." || id == ".." || id == self)
            continue;
        std::ifstream syscall("/proc/self/task/" + id + "/syscall"), stat("/proc/self/task/" + id + "/stat");
        std::string call, statText;
        std::getline(stat, statText);
        const size_t name = statText.rfind(')');
        const bool sleeping = name != std::string::npos && statText.compare(name + 2, 1, "S") == 0;
        if (syscall >> call && sleeping && IsPollCall(call)) {
            found = true;
            break;
        }
    }
    closedir(tasks);
    return found;
}

// A phone that sends its head poses a thousand at a time, as fast as the server takes them, and never
// reads a frame, until it goes.
class CFloodingPhone {
public:
    explicit CFloodingPhone(uint16_t port) {
        if (m_phone.Connect(port, 20s, 4096) && m_phone.Send(test::ProfileMessage(640, 360)))
            m_thread = std::thread([this] {
                const test::Bytes poses = test::Repeated(test::PoseMessage(), 1000);
                while (!m_stop && m_phone.Send(poses)) {
                }
            });
    }
    ~CFloodingPhone() {
        m_stop = true;
        m_phone.Shutdown(); // a send that blocks ends
        if (m_thread.joinable())
            m_thread.join();
    }
    test::CPhone& Phone() { return m_phone; }

private:
    test::CPhone m_phone;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class StalledPhone : public test::ScriptedServerTest {};

TEST_F(StalledPhone, HoldsTheServerInItsSendWhileTheServerLockStaysFree) {
    // A picture that changes all over every frame, so that the frames soon fill what the connection
    // holds.
    render->SetPainter(test::MovingPicture);
    std::recursive_mutex& serverLock = server->GetThread().GetLock();
    bool seen = false;
    for (const Clock::time_point end = Clock::now() + 120s; !seen && Clock::now() < end;) { // a hang only
        // A phone given up by the server is followed by the next.
        CFloodingPhone flooding(port);
        test::CPhone& phone = flooding.Phone();
        // Held small, the first frame the phone leaves unread holds the server in its send.
        if (!phone.IsConnected() || !test::HoldSendBufferSmall(phone.LocalPort(), end - Clock::now()))
            continue;
        while (!seen && phone.IsConnected() && Clock::now() < end) {
            const auto held = [&] {
                return phone.IsConnected() && phone.UnreadBytes() > 0 && AThreadSleepsInPoll();
            };
            if (held() && serverLock.try_lock()) {
                seen = held();
                serverLock.unlock();
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_TRUE(seen) << "the server lock was never free while the phone held the server in its send";
}

} // namespace
