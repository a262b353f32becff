// Stands in for GetTickCount and Sleep: the monotonic clock in milliseconds, truncated to 32 bits so
// that it wraps after about 49.7 days as callers expect; Sleep is a point where a terminated thread ends.
#pragma once

#include <cstdint>

namespace Platform {

// Milliseconds of the monotonic clock, modulo 2^32. Compare ticks by unsigned difference.
uint32_t GetTickCount();

// Blocks the calling thread for the given milliseconds.
void Sleep(uint32_t milliseconds);

} // namespace Platform
