// A worker thread with its stop request, suspend count and the lock that goes with it.
//
// The routine runs at once and returns as soon as it reads a stop request; its blocking waits end
// well within the ten seconds Stop grants (socket waits after 2 s, sleeps between retries):
//     while (!thread.GetStopRequested()) { std::lock_guard frame(thread.GetLock()); DrawFrame(); }
// The owner calls Stop before the object goes away. A thread that ignores the request, or is held up
// by a peer (blocked in a socket's accept, receive or send), is terminated inside that blocking call of
// the platform layer or its next one; one that never blocks there is kept as stuck, and Stop can be
// called again.
#pragma once

#include "Common/Status.h"
#include "Platform/Clock.h"
#include "Platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace VSKCommon {

class CThread {
public:
    // Takes the context pointer, returns the thread's 32-bit exit code.
    using Routine = Platform::ThreadRoutine;

    // How long Stop waits for the routine to return before it terminates the thread.
    static constexpr uint32_t StopWaitMs = 10000;
    // How long a terminated thread then gets to reach its next wait and unwind.
    static constexpr uint32_t TerminateWaitMs = 1000;

    CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Null while no thread is held.
    virtual Platform::ThreadHandle& GetHandle() { return m_handle; }
    // 1: the thread is asked to stop (or none runs). Read anew at every check.
    virtual std::atomic<uint32_t>& GetStopRequested() { return m_stopRequested; }
    virtual int32_t& GetSuspendCount() { return m_suspendCount; }
    // Re-entrant for its owner, as a critical section is. The class itself never takes it.
    virtual std::recursive_mutex& GetLock() { return m_lock; }

    // Starts routine(context) running. Called on an object that holds no thread. Fails with
    // StatusThreadCreate, leaving the object without a thread.
    BOOL Create(Routine routine, void* context, CStatus* pStatus);
    // Counts the suspend count down by one. Fails with StatusWrongState without a thread.
    BOOL Resume(CStatus* pStatus);
    // Asks the thread to stop and waits up to StopWaitMs. Status StatusSuccess: it ended; StatusNop:
    // there was none; StatusForcedStop: it was terminated (exit code 0xFFFFFFFF). Fails with
    // StatusFailed, keeping the thread, when the wait failed or the thread could not be ended.
    BOOL Stop(CStatus* pStatus);

    // The clock Stop's waits run on: the platform's, unless a test sets one of its own (null: the
    // platform's again). The clock must outlive the waits.
    void SetClock(Platform::IClock* clock) { m_clock = clock; }

private:
    // Ends the stop after a wait that timed out: terminate, then a short wait for the thread to go.
    BOOL Terminate(CStatus* pStatus);
    // Waits up to timeoutMs of the clock for the thread to end.
    Platform::WaitResult WaitForEnd(uint32_t timeoutMs);

    Platform::ThreadHandle m_handle;
    std::atomic<uint32_t> m_stopRequested{1};
    int32_t m_suspendCount = 0;
    std::recursive_mutex m_lock;
    Platform::IClock* m_clock = nullptr;
};

} // namespace VSKCommon
