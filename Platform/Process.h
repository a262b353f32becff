// The running process: its executable's full path (stand-in for GetModuleFileName, from
// /proc/self/exe and never truncated), the local date and time now and of a given moment (stand-ins
// for GetLocalTime and FileTimeToLocalFileTime), the computer's name (stand-in for GetComputerNameA:
// the host name, which may be longer than 15 bytes), the process's id (stand-in for
// GetCurrentProcessId) and the return of freed memory to the system (stand-in for HeapCompact).
#pragma once

#include "Platform/String.h"

#include <cstdint>
#include <string>

namespace Platform {

// The executable's full path; empty when the system cannot give it.
CString GetExecutablePath();

struct SLocalTime {
    int year;   // e.g. 2026
    int month;  // 1 to 12
    int day;    // 1 to 31
    int hour;   // 0 to 23
    int minute; // 0 to 59
    int second; // 0 to 60
};

SLocalTime GetLocalTime();
// The local date and time of a moment, given in seconds since 1970-01-01 00:00 UTC.
SLocalTime ToLocalTime(int64_t secondsSince1970);

// The host name as the system gives it; empty when it cannot.
std::string GetComputerName();

uint32_t GetCurrentProcessId();

// Gives the pages of freed memory back to the system. The allocator keeps what the process frees for
// its next allocations, and after much is freed at once (a closed scene's models and textures) keeps
// the process as large as it was. Under a sanitizer, whose allocator keeps its own, it does nothing;
// so does KeepFreedMemoryBounded.
void ReleaseFreedMemory();

// Makes the allocator give freed memory back as it goes rather than keep more and more of it. By
// default it raises its thresholds each time a large block is freed, until large blocks come from the
// threads' own heaps and each heap keeps megabytes free at its end, where ReleaseFreedMemory does not
// reach: the process then grows with every scene opened and closed. Fixed thresholds keep it flat.
void KeepFreedMemoryBounded();

} // namespace Platform
