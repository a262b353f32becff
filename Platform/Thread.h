// Stands in for CreateThread, WaitForSingleObject, GetExitCodeThread and TerminateThread on pthreads.
// Differs: a thread runs with cancellation disabled except inside this layer's own blocking waits
// and blocking socket calls (CCancellationPoint), so termination is a deferred cancellation request that
// ends the thread only when it next blocks there; cancellation is never asynchronous.
#pragma once

#include <cstdint>
#include <memory>

namespace Platform {

// A thread routine takes its context and returns the thread's 32-bit exit code.
using ThreadRoutine = uint32_t (*)(void* context);

// The exit code of a thread that was terminated.
inline constexpr uint32_t TerminatedExitCode = 0xFFFFFFFF;

class CThreadRecord;

// A handle names one thread; copying it duplicates the handle. When the last handle goes away the
// thread runs on undisturbed and releases its own resources when it ends. Waiting on a thread is done
// by one thread at a time, as the thread's owner does.
using ThreadHandle = std::shared_ptr<CThreadRecord>;

// Starts routine(context) at once. Null when the system could not start a thread.
ThreadHandle CreateThread(ThreadRoutine routine, void* context);

enum class WaitResult { Ended, TimedOut, Failed };

// Waits up to timeoutMs for the thread to end. Failed for a null handle, for a thread that waits on
// itself and when the system refuses the join.
WaitResult WaitForThread(const ThreadHandle& thread, uint32_t timeoutMs);

// Asks the thread to end at its next cancellation point; it then exits with TerminatedExitCode.
// False when the system refused the request.
bool TerminateThread(const ThreadHandle& thread);

// The exit code of a thread that WaitForThread saw end; false while it has not.
bool GetExitCodeThread(const ThreadHandle& thread, uint32_t& exitCode);

// Opens the calling thread to termination for its lifetime: the blocking calls of the platform layers
// (sleep, socket wait, accept, receive, send) hold one around the system call. A terminated thread
// unwinds from there, running its destructors, so nothing that such a call is made from may be noexcept
// or swallow the unwind (a catch-all rethrows abi::__forced_unwind).
class CCancellationPoint {
public:
    CCancellationPoint();
    ~CCancellationPoint();
    CCancellationPoint(const CCancellationPoint&) = delete;
    CCancellationPoint& operator=(const CCancellationPoint&) = delete;

private:
    int m_previousState;
};

} // namespace Platform
