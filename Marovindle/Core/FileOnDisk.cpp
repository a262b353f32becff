#include "Marovindle/Core/FileOnDisk.h"

#include "Platform/TextCodec.h"

#include <filesystem>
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

} // namespace Application
