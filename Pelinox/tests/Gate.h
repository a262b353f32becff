// Where a thread waits until the test lets it go on, at most a minute, so that a failing test ends.
// Header-only, so that the test programs and the benchmarks share it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace test {

class CGate {
public:
    void WaitHere() {
        std::unique_lock hold(m_lock);
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait_for(hold, std::chrono::minutes(1), [this] { return m_open; });
    }
    bool WaitUntilReached(std::chrono::steady_clock::duration limit) {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, limit, [this] { return m_reached; });
    }
    bool IsReached() {
        std::lock_guard hold(m_lock);
        return m_reached;
    }
    // Once open it stays open.
    void Open() {
        std::lock_guard hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_reached = false, m_open = false;
};

} // namespace test
