// A thread of its own, and so a GL context of its own once it draws, as the program's render thread
// has: it runs the jobs it is given one at a time, each while the caller waits for it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace MvTest {

class CJobThread {
public:
    CJobThread() : m_thread([this] { Serve(); }) {}
    ~CJobThread() {
        Run({});
        m_thread.join();
    }
    CJobThread(const CJobThread&) = delete;
    CJobThread& operator=(const CJobThread&) = delete;

    // Runs job on the thread and waits for it; an empty job ends the thread.
    void Run(std::function<void()> job) {
        std::unique_lock lock(m_mutex);
        m_job = std::move(job);
        m_pending = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_pending; });
    }

private:
    void Serve() {
        for (bool more = true; more;) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_pending; });
            more = bool(m_job);
            if (more)
                m_job();
            m_pending = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_pending = false;
    std::thread m_thread;
};

} // namespace MvTest
