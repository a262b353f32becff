// The render loop's pacing: time counted in ticks of 1/3000 s, so that 60 and 30 frames per second are
// whole numbers of ticks (50 and 100), taken from the 32-bit millisecond tick and millisecond sleeps.
//
//     CFramePacer pacer(clock);
//     for (;;) {
//         pacer.WaitForFrame(frameRate);           // outside the lock
//         std::lock_guard frame(lock);
//         params.interval = pacer.TakeFrameInterval();
//         ...
//     }
//
// There is no catch-up: a frame that is late (or exactly on time) starts a new schedule from the
// present instead of running frames back to back, and still sleeps 1 ms so that the lock is free for
// other threads between frames.
#pragma once

#include "Platform/Clock.h"

#include <cstdint>

namespace Direct3DUtil {

// GetTickCount and Sleep as the render loop sees them; tests drive the loop with a clock of their own.
using IFrameClock = Platform::IClock;

// The platform's monotonic millisecond clock.
IFrameClock& GetPlatformFrameClock();

class CFramePacer {
public:
    static constexpr uint64_t TicksPerSecond = 3000;

    // The clock must outlive the pacer.
    explicit CFramePacer(IFrameClock& clock);

    // Sleeps until the next frame is due at frameRate frames per second (0: unlimited, 1 ms only) and
    // schedules the frame after it.
    void WaitForFrame(uint32_t frameRate);
    // Ticks between the due times of this frame and the previous one: 0 for the first frame, after the
    // millisecond counter wrapped, and for a gap beyond 32 bits.
    uint32_t TakeFrameInterval();

    uint64_t GetNextDueTick() const { return m_next; }

private:
    uint64_t PresentTick();

    IFrameClock& m_clock;
    uint32_t m_start;
    uint64_t m_previous = 0;
    uint64_t m_next = 0;
};

} // namespace Direct3DUtil
