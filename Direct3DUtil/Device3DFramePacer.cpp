/*
 * Sleeps until the tick in m_next, then moves it on by one frame; TakeFrameInterval, called after
 * each wait, measures that move.
 */
#include "Direct3DUtil/Device3DFramePacer.h"

#include <limits>

namespace Direct3DUtil {

IFrameClock& GetPlatformFrameClock() {
    return Platform::GetPlatformClock();
}

CFramePacer::CFramePacer(IFrameClock& clock) : m_clock(clock), m_start(clock.GetTickCount()) {}

uint64_t CFramePacer::PresentTick() {
    // Widened first, since a 32-bit product would overflow after about 24 minutes.
    return uint64_t{m_clock.GetTickCount()} * TicksPerSecond / 1000;
}

void CFramePacer::WaitForFrame(uint32_t frameRate) {
    if (frameRate == 0) {
        m_clock.Sleep(1);
        m_next = PresentTick();
        return;
    }
    const uint32_t now = m_clock.GetTickCount();
    if (now < m_start) {
        // The millisecond counter wrapped: the old schedule means nothing any more.
        m_start = now;
        m_previous = 0;
        m_next = 0;
    }
    // Rounds down, so tick 50 falls at 16 ms; m_next keeps the fraction, so the error does not
    // build up.
    const auto due = static_cast<uint32_t>(m_next * 1000 / TicksPerSecond);
    if (due > now) {
        m_clock.Sleep(due - now);
    } else {
        m_clock.Sleep(1);
        m_next = PresentTick();
    }
    // Whole ticks only: 144 frames per second gives 20, in effect 150.
    m_next += TicksPerSecond / frameRate;
}

uint32_t CFramePacer::TakeFrameInterval() {
    const uint64_t gap = m_next - m_previous;
    const bool measurable = m_previous != 0 && gap <= std::numeric_limits<uint32_t>::max();
    m_previous = m_next;
    return measurable ? static_cast<uint32_t>(gap) : 0;
}

} // namespace Direct3DUtil
