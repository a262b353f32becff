/*
 * Compares paths and file states for the documents. IsSameFile asks the file system first and
 * falls back to comparing normalized paths. ReadFileStamp takes a snapshot of a file, and the two
 * text functions describe one snapshot or the differences between two.
 */
#include "Marovindle/Core/FileOnDisk.h"

#include "Platform/File.h"
#include "Platform/Process.h"
#include "Platform/TextCodec.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace Application {

namespace {

constexpr int64_t NanosecondsPerSecond = 1000000000;

std::filesystem::path PathOf(const CString& text) {
    return std::filesystem::path(Platform::Utf16ToUtf8(text.Str()));
}

// The whole second a moment falls in, also before 1970.
int64_t SecondOf(int64_t nanoseconds) {
    // Division truncates toward zero, so a negative remainder needs one second less: -1 ns gives
    // 0, corrected to -1, while exactly -1000000000 ns stays -1.
    const int64_t second = nanoseconds / NanosecondsPerSecond;
    return nanoseconds % NanosecondsPerSecond < 0 ? second - 1 : second;
}

} // namespace

bool IsSameFile(const CString& first, const CString& second) {
    std::error_code error;
    const bool same = std::filesystem::equivalent(PathOf(first), PathOf(second), error);
    if (!error)
        return same;
    // Normalizing works on the text alone: "/a/./b/../c" becomes "/a/c", but links are not
    // followed.
    return std::filesystem::absolute(PathOf(first), error).lexically_normal() ==
           std::filesystem::absolute(PathOf(second), error).lexically_normal();
}

SFileStamp ReadFileStamp(const CString& path) {
    Platform::SFileStatus status;
    if (!Platform::ReadFileStatus(path, &status))
        return SFileStamp();
    // The values are matched by position, so their order must follow the fields of SFileStamp;
    // swapping the two times would still compile.
    return {true, status.size, status.writtenNs, status.changedNs, status.device, status.inode};
}

CString FileNameOf(const CString& path) {
    return CString(std::filesystem::path(path.Str()).filename().u16string().c_str());
}

CString FileStampText(const SFileStamp& stamp) {
    if (!stamp.exists)
        return CString(u"なし");
    const Platform::SLocalTime time = Platform::ToLocalTime(SecondOf(stamp.writtenNs));
    return CString::Formatted(u"%04d-%02d-%02d %02d:%02d:%02d (%llu バイト)", time.year, time.month, time.day,
                              time.hour, time.minute, time.second,
                              static_cast<unsigned long long>(stamp.size));
}

CString FileStampDifferences(const SFileStamp& seen, const SFileStamp& now) {
    std::vector<const char16_t*> differences;
    // When only one stamp exists, the other holds just defaults, so comparing the remaining fields
    // would add meaningless differences.
    if (seen.exists != now.exists) {
        differences.push_back(u"ファイルの有無");
    } else {
        if (seen.size != now.size)
            differences.push_back(u"サイズ");
        // Times of 1.2 s and 1.7 s share second 1 and get the sub-second wording, since
        // FileStampText shows them alike; 1.9 s and 2.1 s get the plain one.
        if (seen.writtenNs != now.writtenNs)
            differences.push_back(SecondOf(seen.writtenNs) == SecondOf(now.writtenNs)
                                      ? u"更新日時 (1 秒未満の違い)"
                                      : u"更新日時");
        if (seen.device != now.device || seen.inode != now.inode)
            differences.push_back(u"ファイルそのもの (別のファイルに置き換えられています)");
        if (seen.changedNs != now.changedNs)
            differences.push_back(u"状態の変更日時 (更新日時を戻した書き込み、権限や名前の変更など)");
    }
    // Stays empty when the stamps are equal, including two stamps of missing files.
    CString text;
    for (const char16_t* difference : differences)
        text += (text.IsEmpty() ? CString() : CString(u"、")) + difference;
    return text;
}

} // namespace Application
