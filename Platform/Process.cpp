#include "Platform/Process.h"

#include "Platform/Sanitizer.h"
#include "Platform/TextCodec.h"

#include <ctime>
#include <malloc.h>
#include <string>
#include <unistd.h>

namespace Platform {

CString GetExecutablePath() {
    // readlink does not tell the length of the whole target: grow until it fits with room to spare.
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return CString();
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            return CString(Utf8ToUtf16(buffer));
        }
        buffer.resize(buffer.size() * 2);
    }
}

SLocalTime GetLocalTime() {
    return ToLocalTime(std::time(nullptr));
}

SLocalTime ToLocalTime(int64_t secondsSince1970) {
    const auto moment = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    localtime_r(&moment, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::string GetComputerName() {
    char name[256] = {}; // a host name is at most 64 bytes on this system
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

uint32_t GetCurrentProcessId() {
    return static_cast<uint32_t>(::getpid());
}

// Under a sanitizer glibc's allocator serves nothing and was never set up: it sets itself up at the
// first call that reaches it, and two threads that reach it at once (a render thread ending its frame
// while a scene closes) walk its bins half made and crash. It holds nothing to give back or bound, so
// neither call goes to it there.
#ifdef MV_SANITIZER_ALLOCATOR
constexpr bool GlibcAllocates = false;
#else
constexpr bool GlibcAllocates = true;
#endif

void ReleaseFreedMemory() {
    if constexpr (GlibcAllocates)
        malloc_trim(0);
}

void KeepFreedMemoryBounded() {
    // Fixing the trim threshold also keeps large blocks (above 128 KiB) mapped on their own, so that
    // they go back to the system when freed. It costs an open a few per cent of its time.
    constexpr int FreeKeptAtAHeapsEnd = 1 << 20;
    if constexpr (GlibcAllocates)
        mallopt(M_TRIM_THRESHOLD, FreeKeptAtAHeapsEnd);
}

} // namespace Platform
