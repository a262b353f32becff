// The running process: its executable's full path (stand-in for GetModuleFileName, from
// /proc/self/exe and never truncated) and the local date and time (stand-in for GetLocalTime).
#pragma once

#include "Platform/String.h"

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

} // namespace Platform
