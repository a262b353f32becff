#include "Platform/Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>

namespace Platform {

// What the owner and the thread share: the thread signals its end here, also when it is cancelled.
class CThreadRecord {
public:
    ~CThreadRecord() {
        if (m_started && !m_joined)
            pthread_detach(m_thread);
    }

    pthread_t m_thread{};
    bool m_started = false;
    bool m_joined = false;
    std::mutex m_mutex;
    std::condition_variable m_endedSignal;
    // Set and read under the mutex, and atomic as well: a thread terminated inside a blocking call
    // unwinds from within ThreadSanitizer's wrapper of that call, after which the checker no longer sees
    // the thread take a lock and would report the flag as written without one. Two atomic accesses never
    // race; the join that follows the flag orders all else the thread did.
    std::atomic<bool> m_ended{false};
    uint32_t m_exitCode = TerminatedExitCode;
};

namespace {

struct StartBlock {
    ThreadRoutine routine;
    void* context;
    ThreadHandle record;
};

// Runs on the thread's way out, whether its routine returned or it was cancelled and unwinds.
class CEndSignal {
public:
    explicit CEndSignal(ThreadHandle record) : m_record(std::move(record)) {}
    ~CEndSignal() {
        {
            std::lock_guard lock(m_record->m_mutex);
            m_record->m_ended = true;
        }
        m_record->m_endedSignal.notify_all();
    }
    void SetExitCode(uint32_t exitCode) {
        std::lock_guard lock(m_record->m_mutex);
        m_record->m_exitCode = exitCode;
    }

private:
    ThreadHandle m_record;
};

extern "C" void* ThreadStart(void* argument) {
    // No cancellation point comes before this, so a request made this early waits for the first wait.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
    std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(argument));
    CEndSignal endSignal(std::move(block->record));
    ThreadRoutine routine = block->routine;
    void* context = block->context;
    block.reset();
    endSignal.SetExitCode(routine(context));
    return nullptr;
}

} // namespace

ThreadHandle CreateThread(ThreadRoutine routine, void* context) {
    auto record = std::make_shared<CThreadRecord>();
    auto block = std::make_unique<StartBlock>(StartBlock{routine, context, record});
    if (pthread_create(&record->m_thread, nullptr, ThreadStart, block.get()) != 0)
        return nullptr;
    block.release(); // the thread owns it now
    record->m_started = true;
    return record;
}

WaitResult WaitForThread(const ThreadHandle& thread, uint32_t timeoutMs) {
    if (!thread || !thread->m_started)
        return WaitResult::Failed;
    if (thread->m_joined)
        return WaitResult::Ended;
    if (pthread_equal(thread->m_thread, pthread_self()))
        return WaitResult::Failed;
    {
        std::unique_lock lock(thread->m_mutex);
        if (!thread->m_endedSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                            [&] { return thread->m_ended.load(); }))
            return WaitResult::TimedOut;
    }
    // The thread has passed its last line of our code; the join only collects it.
    if (pthread_join(thread->m_thread, nullptr) != 0)
        return WaitResult::Failed;
    thread->m_joined = true;
    return WaitResult::Ended;
}

bool TerminateThread(const ThreadHandle& thread) {
    if (!thread || !thread->m_started)
        return false;
    if (thread->m_joined)
        return true;
    return pthread_cancel(thread->m_thread) == 0;
}

bool GetExitCodeThread(const ThreadHandle& thread, uint32_t& exitCode) {
    if (!thread || !thread->m_joined)
        return false;
    exitCode = thread->m_exitCode;
    return true;
}

CCancellationPoint::CCancellationPoint() {
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &m_previousState);
}

CCancellationPoint::~CCancellationPoint() {
    pthread_setcancelstate(m_previousState, nullptr);
}

} // namespace Platform
