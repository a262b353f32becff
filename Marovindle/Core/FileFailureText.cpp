/*
 * Turns the status of a failed file operation into the text the user reads. The reason is the
 * first match among the reader's own refusal, the system's HRESULT, a memory shortage and the
 * status code, with a general sentence when none fits. FileFailureMessage puts that reason, or one
 * the caller supplies, under a first line and the path, and traces the same parts with both codes.
 */
#include "Marovindle/Core/FileFailureText.h"

#include "Common/RelTrace.h"
#include "Doc/FileVKD.h"
#include "Platform/FileError.h"

#include <algorithm>
#include <iterator>

namespace Application {

namespace {

// Shared by the HRESULT table and the memory check in FileFailureReason, so both routes give the
// same words.
constexpr char16_t MemoryShort[] = u"メモリが足りません。";

// The key is an HRESULT in SystemReasons but a status code in StatusReasons, so each table must be
// searched with the matching getter.
struct SReason {
    uint32_t key;
    const char16_t* text;
};

// What the system said of the file, when it said anything.
const SReason SystemReasons[] = {
    {uint32_t(Platform::HResultFileNotFound), u"ファイルが見つかりません。"},
    {uint32_t(Platform::HResultPathNotFound), u"フォルダが見つかりません。"},
    {uint32_t(Platform::HResultAccessDenied), u"アクセスが拒否されました。"},
    {uint32_t(Platform::HResultWriteProtected), u"読み取り専用のファイルシステムです。"},
    {uint32_t(Platform::HResultNameTooLong), u"ファイル名またはパスが長すぎます。"},
    {uint32_t(Platform::HResultLinkLoop), u"リンクがループしていて、ファイルにたどり着けません。"},
    {uint32_t(Platform::HResultIsFolder), u"ファイルではなくフォルダです。"},
    {uint32_t(Platform::HResultNotRegularFile), u"通常のファイルではありません。"},
    {uint32_t(Platform::HResultDiskFull), u"ディスクの空き容量が足りません。"},
    {uint32_t(Platform::HResultOutOfMemory), MemoryShort},
};

// What the file's content or the operation was found to be.
const SReason StatusReasons[] = {
    {StatusShortRead, u"ファイルが壊れています（途中で終わっています）。"},
    {StatusBadData, u"ファイルが壊れているか、別の形式のファイルです。"},
    {StatusBadFormat, u"ファイルが壊れているか、別の形式のファイルです。"},
    {StatusBadVersion, u"対応していないバージョンのファイルです。"},
    {StatusTooLarge, u"ファイルが大きすぎます。"},
    {StatusOpenFailed, u"ファイルを開けません。"},
    {StatusShortWrite, u"ファイルを書き込めません。"},
};

// Returns null for a key not in the table, which lets the caller go on to its next source.
template <size_t N> const char16_t* Find(const SReason (&reasons)[N], uint32_t key) {
    const auto found = std::find_if(std::begin(reasons), std::end(reasons),
                                    [&](const SReason& reason) { return reason.key == key; });
    return found == std::end(reasons) ? nullptr : found->text;
}

} // namespace

CString FileFailureReason(const CStatus& status) {
    if (const char16_t* text = V7KFileUtil::ReaderRefusalReason(status))
        return CString(text);
    // Asked before the status table because it is more specific: StatusOpenFailed with
    // HResultFileNotFound says that the file was not found, not merely that it cannot be opened.
    if (const char16_t* text = Find(SystemReasons, status.GetHResult()))
        return CString(text);
    if (IsMemoryShortageCode(status.GetStatus()))
        return CString(MemoryShort);
    if (const char16_t* text = Find(StatusReasons, status.GetStatus()))
        return CString(text);
    return CString(u"予期しないエラーが発生しました。");
}

CString FileFailureMessage(const char16_t* firstLine, const CString& path, const CStatus& status) {
    return FileFailureMessage(firstLine, path, status, FileFailureReason(status));
}

// The shorter overload ends here too, so each message is traced exactly once.
CString FileFailureMessage(const char16_t* firstLine, const CString& path, const CStatus& status,
                           const CString& reason) {
    const CString first(firstLine);
    // One line of the log.
    VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), 0,
                                u"Message: %s %s: %s (status:%08x hr:%08x)\n", first, path, reason,
                                status.GetStatus(), status.GetHResult());
    return CString::Formatted(u"%s\n%s\n%s", first, path, reason);
}

} // namespace Application
