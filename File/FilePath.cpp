/*
 * Resolves a path against a folder or the working directory, then prefers the disk's own spelling
 * of a matching file; UTF-8 links the UTF-16 strings to std::filesystem.
 */
#include "File/FilePath.h"

#include "Platform/SafeFile.h"
#include "Platform/TextCodec.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace FileUtil {

CString PathOnDisk(const CString& path, const CString& folder) {
    if (path.IsEmpty())
        return path;
    std::filesystem::path named(Platform::Utf16ToUtf8(path));
    if (named.is_relative()) {
        std::error_code noWorkingDirectory;
        // Taking an error code, absolute does not throw when the working directory cannot be had.
        named = folder.IsEmpty() ? std::filesystem::absolute(named, noWorkingDirectory)
                                 : std::filesystem::path(Platform::Utf16ToUtf8(folder)) / named;
    }
    std::string found;
    if (!Platform::FindFileIgnoringCase(named.string(), found))
        found = named.string();
    return CString(Platform::Utf8ToUtf16(found));
}

} // namespace FileUtil
