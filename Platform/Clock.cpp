/*
 * Gives the program its millisecond ticks and its sleep, as free functions and behind IClock,
 * whose implementation here forwards to them, so both routes share one time source.
 */
#include "Platform/Clock.h"

#include "Platform/Thread.h"

#include <cerrno>
#include <chrono>
#include <ctime>

namespace Platform {

uint32_t GetTickCount() {
    auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

void Sleep(uint32_t milliseconds) {
    // 1500 ms splits into 1 s and 500,000,000 ns.
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
    // nanosleep is called directly: a thread terminated inside it unwinds straight into this frame.
    CCancellationPoint cancellable;
    // An interrupted nanosleep stores the unslept time in left, so the retry sleeps only the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

namespace {

class CPlatformClock final : public IClock {
public:
    uint32_t GetTickCount() override { return Platform::GetTickCount(); }
    void Sleep(uint32_t milliseconds) override { Platform::Sleep(milliseconds); }
};

} // namespace

IClock& GetPlatformClock() {
    static CPlatformClock clock;
    return clock;
}

} // namespace Platform
