// The memory the system can give the program (stand-in for GlobalMemoryStatusEx's available physical
// memory): MemAvailable of /proc/meminfo, what the kernel can hand out without swapping, counting
// the caches it would drop.
#pragma once

#include <cstdint>

namespace Platform {

// In bytes; 0 when the system does not tell.
uint64_t GetAvailableMemory();

} // namespace Platform
