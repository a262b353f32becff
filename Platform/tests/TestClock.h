// A clock for the tests of timed waits, whose time passes only as the waits spend it: a time-out runs
// out at once instead of in real time, and Sleep passes its time at once. A blocking system call does
// not really wait, unless the test names a time of the clock from which on it does: from then on each
// such call may really wait up to RealWaitMs, however little time it is granted, and the clock counts
// its grant as passed. So a thread that is ending (one that was terminated, one that was let go) is
// seen to end within its grant however busy the machine is, while the time-outs before then still run
// out at once.
#pragma once

#include "Platform/Clock.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace MvTest {

class CTestClock final : public Platform::IClock {
public:
    // The most one blocking call really waits once real waits began: only a hang waits it out.
    static constexpr uint32_t RealWaitMs = 60000;
    static constexpr uint32_t NeverMs = 0xFFFFFFFF;

    // realWaitsFromMs: the time of the clock from which on blocking calls really wait.
    explicit CTestClock(uint32_t realWaitsFromMs = NeverMs) : m_realWaitsFromMs(realWaitsFromMs) {}

    uint32_t GetTickCount() override { return m_now; }
    void Sleep(uint32_t milliseconds) override {
        m_now += milliseconds;
        std::this_thread::yield();
    }
    uint32_t BlockingWaitMs(uint32_t remainingMs) override {
        if (remainingMs == 0 || m_now < m_realWaitsFromMs)
            return 0;
        m_now += remainingMs;
        return RealWaitMs;
    }

    // The milliseconds the waits have spent so far.
    uint32_t Passed() const { return m_now; }

private:
    const uint32_t m_realWaitsFromMs;
    std::atomic<uint32_t> m_now{0};
};

} // namespace MvTest
