#include "Common/Thread.h"

#include <algorithm>

namespace VSKCommon {

BOOL CThread::Create(Routine routine, void* context, CStatus* pStatus) {
    m_stopRequested = 0;
    m_handle = Platform::CreateThread(routine, context);
    if (!m_handle) {
        m_stopRequested = 1;
        return ErrorReturn(pStatus, StatusThreadCreate);
    }
    m_suspendCount = 0;
    return SuccessReturn(pStatus);
}

BOOL CThread::Resume(CStatus* pStatus) {
    if (!m_handle)
        return ErrorReturn(pStatus, StatusWrongState);
    // Threads of the platform layer are never suspended by the system, so the count is our own.
    m_suspendCount = std::max(m_suspendCount - 1, 0);
    return SuccessReturn(pStatus);
}

BOOL CThread::Stop(CStatus* pStatus) {
    if (!m_handle)
        return SpecialSuccess(pStatus, StatusNop);
    m_stopRequested = 1;
    if (m_suspendCount != 0) {
        // A failing resume leaves its report in the status; the wait goes on regardless.
        while (Resume(pStatus) && m_suspendCount > 0) {
        }
    }
    switch (WaitForEnd(StopWaitMs)) {
    case Platform::WaitResult::Ended:
        m_handle = nullptr;
        return SuccessReturn(pStatus);
    case Platform::WaitResult::TimedOut:
        return Terminate(pStatus);
    case Platform::WaitResult::Failed:
        break;
    }
    // The thread may still run: keep it, so that a later Stop can try again.
    return ErrorReturn(pStatus, StatusFailed);
}

BOOL CThread::Terminate(CStatus* pStatus) {
    if (!Platform::TerminateThread(m_handle) || WaitForEnd(TerminateWaitMs) != Platform::WaitResult::Ended)
        return ErrorReturn(pStatus, StatusFailed); // stuck: kept for a later Stop
    m_handle = nullptr;
    return SpecialSuccess(pStatus, StatusForcedStop);
}

Platform::WaitResult CThread::WaitForEnd(uint32_t timeoutMs) {
    Platform::IClock& clock = m_clock ? *m_clock : Platform::GetPlatformClock();
    Platform::WaitResult result = Platform::WaitResult::TimedOut;
    Platform::WaitOnClock(clock, timeoutMs, [&](uint32_t blockingMs) {
        result = Platform::WaitForThread(m_handle, blockingMs);
        return result != Platform::WaitResult::TimedOut;
    });
    return result;
}

} // namespace VSKCommon
