// A clock for the tests of timed waits, whose time passes only as the waits spend it: a time-out runs
// out at once instead of in real time. A blocking system call may still really wait up to a budget of
// its grant (so that a thread that is ending can be seen to end), and the clock counts the whole grant
// as passed; Sleep passes its time at once.
#pragma once

#include "Platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace MvTest {

class CTestClock final : public Platform::IClock {
public:
    // realWaitBudgetMs: the most one blocking call really waits.
    explicit CTestClock(uint32_t realWaitBudgetMs = 0) : m_realWaitBudgetMs(realWaitBudgetMs) {}

    uint32_t GetTickCount() override { return m_now; }
    void Sleep(uint32_t milliseconds) override {
        m_now += milliseconds;
        std::this_thread::yield();
    }
    uint32_t BlockingWaitMs(uint32_t remainingMs) override {
        const uint32_t blocking = std::min(remainingMs, m_realWaitBudgetMs);
        m_now += blocking;
        return blocking;
    }

    // The milliseconds the waits have spent so far.
    uint32_t Passed() const { return m_now; }

private:
    const uint32_t m_realWaitBudgetMs;
    std::atomic<uint32_t> m_now{0};
};

} // namespace MvTest
