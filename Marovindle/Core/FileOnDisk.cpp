#include "Marovindle/Core/FileOnDisk.h"

#include "Platform/Process.h"
#include "Platform/TextCodec.h"

#include <chrono>
#include <system_error>

namespace Application {

namespace {

std::filesystem::path PathOf(const CString& text) {
    return std::filesystem::path(Platform::Utf16ToUtf8(text.Str()));
}

} // namespace

bool IsSameFile(const CString& first, const CString& second) {
    std::error_code error;
    const bool same = std::filesystem::equivalent(PathOf(first), PathOf(second), error);
    if (!error)
        return same;
    return std::filesystem::absolute(PathOf(first), error).lexically_normal() ==
           std::filesystem::absolute(PathOf(second), error).lexically_normal();
}

SFileStamp ReadFileStamp(const CString& path) {
    std::error_code error;
    const std::filesystem::path file = PathOf(path);
    SFileStamp stamp;
    stamp.size = std::filesystem::file_size(file, error);
    if (error)
        return SFileStamp();
    stamp.written = std::filesystem::last_write_time(file, error);
    if (error)
        return SFileStamp();
    stamp.exists = true;
    return stamp;
}

CString FileStampText(const SFileStamp& stamp) {
    if (!stamp.exists)
        return CString(u"なし");
    const auto moment = std::chrono::file_clock::to_sys(stamp.written);
    const Platform::SLocalTime time = Platform::ToLocalTime(
        std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count());
    return CString::Formatted(u"%04d-%02d-%02d %02d:%02d:%02d (%llu バイト)", time.year, time.month, time.day,
                              time.hour, time.minute, time.second,
                              static_cast<unsigned long long>(stamp.size));
}

} // namespace Application
