// Stands in for GetTickCount and Sleep: the monotonic clock in milliseconds, truncated to 32 bits so
// that it wraps after about 49.7 days as callers expect; Sleep is a point where a terminated thread ends.
// The clock interface lets timed waits run on a test's clock.
#pragma once

#include <cstdint>

namespace Platform {

// Milliseconds of the monotonic clock, modulo 2^32. Compare ticks by unsigned difference.
uint32_t GetTickCount();

// Blocks the calling thread for the given milliseconds.
void Sleep(uint32_t milliseconds);

// GetTickCount and Sleep as a timed wait (a frame's pacing, a thread's end, a socket wait) sees them;
// tests hand such a wait a clock of their own, so that a time-out runs out without real time passing.
class IClock {
public:
    virtual uint32_t GetTickCount() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
    // How much of the time left one blocking system call may really wait: all of it on the platform's
    // clock; a test clock whose Sleep moves its own time on returns 0, or more than is left for a wait
    // that it counts as the whole of it, as a machine too busy to run the waited-for thread would.
    virtual uint32_t BlockingWaitMs(uint32_t remainingMs) { return remainingMs; }

protected:
    ~IClock() = default;
};

// The monotonic millisecond clock above.
IClock& GetPlatformClock();

// Repeats waitFor(ms) (a system wait of up to ms milliseconds, true when what it waits for came) until it
// comes or timeoutMs have passed on the clock. On the platform's clock that is one blocking call, again
// only when the call returns early.
template <class WaitFor> bool WaitOnClock(IClock& clock, uint32_t timeoutMs, WaitFor waitFor) {
    const uint32_t start = clock.GetTickCount();
    for (;;) {
        const uint32_t elapsed = clock.GetTickCount() - start;
        const uint32_t remaining = elapsed < timeoutMs ? timeoutMs - elapsed : 0;
        const uint32_t blocking = clock.BlockingWaitMs(remaining);
        if (waitFor(blocking))
            return true;
        if (remaining == 0)
            return false;
        if (blocking < remaining)
            clock.Sleep(remaining - blocking);
    }
}

} // namespace Platform
