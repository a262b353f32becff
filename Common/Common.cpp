/*
 * Cuts path strings at their last slash or dot and reads the product version out of a block of
 * name and value strings. The path helpers work on the text alone, without looking at the disk.
 * The version lookup asks its source for a size, a block of that size and the contents, in that
 * order, and then searches the block; each step that fails ends it with a status of its own.
 */
#include "Common/CommonHelpers.h"
#include "Platform/Process.h"

#include <algorithm>
#include <new>
#include <string_view>

namespace {

constexpr char16_t Separator = u'/';

// The version block compiled into the program: one string table, language 0x0411, code page 1200.
constexpr char16_t CompiledVersionBlock[] =
    u"\\StringFileInfo\\041104b0\\ProductVersion\0" MV_PRODUCT_VERSION;
constexpr std::u16string_view ProductVersionKey = u"\\StringFileInfo\\041104b0\\ProductVersion";

// The value of the entry named key in a block of "name\0value\0" entries; null when it has none.
const char16_t* FindVersionValue(const char16_t* block, size_t size, std::u16string_view key,
                                 size_t& length) {
    const std::u16string_view entries(block, size);
    for (size_t pos = 0; pos < entries.size();) {
        // A missing terminator makes find return its largest value, which min cuts back to the
        // block's end. In "a\0bc\0" the name ends at 1, the value spans 2 to 4 with length 2, and
        // the next entry would start at 5, which ends the loop.
        const size_t nameEnd = std::min(entries.find(u'\0', pos), entries.size());
        const size_t valueStart = nameEnd + 1;
        // The last name has no terminator, so no value can follow it.
        if (valueStart > entries.size())
            return nullptr;
        const size_t valueEnd = std::min(entries.find(u'\0', valueStart), entries.size());
        if (entries.substr(pos, nameEnd - pos) == key) {
            length = valueEnd - valueStart;
            return block + valueStart;
        }
        pos = valueEnd + 1;
    }
    return nullptr;
}

} // namespace

CString DirectoryOfPath(const CString& path) {
    // A slash at position 0 also gives an empty string: "/app" has nothing to its left.
    const int separator = path.ReverseFind(Separator);
    return separator < 0 ? CString() : path.Left(separator);
}

CString FileNameOfPath(const CString& path) {
    // Without a slash the search gives -1, so Mid starts at 0 and returns the whole path.
    return path.Mid(path.ReverseFind(Separator) + 1);
}

CString GetModuleDirectory() {
    return DirectoryOfPath(Platform::GetExecutablePath());
}

CString GetModuleFileNamePart() {
    const CString path = Platform::GetExecutablePath();
    return path.ReverseFind(Separator) < 0 ? CString() : FileNameOfPath(path);
}

CString ChangeFileExtension(const CString& path, const CString& extension) {
    const int dot = path.ReverseFind(u'.');
    // A dot in a directory name does not count: in "a.b/c" the dot at 1 lies before the slash at
    // 3, so the extension is appended. The new extension must bring its own dot.
    const bool hasExtension = dot > path.ReverseFind(Separator);
    return (hasExtension ? path.Left(dot) : path) + extension;
}

size_t CVersionInfoSource::GetBlockSize() {
    // Counted in char16_t units, including the closing terminator.
    return std::size(CompiledVersionBlock);
}

std::unique_ptr<char16_t[]> CVersionInfoSource::AllocateBlock(size_t size) {
    return std::unique_ptr<char16_t[]>(new char16_t[size]);
}

BOOL CVersionInfoSource::ReadBlock(char16_t* block, size_t size) {
    if (size != std::size(CompiledVersionBlock))
        return 0;
    std::copy_n(CompiledVersionBlock, size, block);
    return 1;
}

BOOL GetProductVersion(CString& version, CStatus* pStatus) {
    CVersionInfoSource compiledIn;
    return GetProductVersion(compiledIn, version, pStatus);
}

BOOL GetProductVersion(CVersionInfoSource& source, CString& version, CStatus* pStatus) {
    const size_t size = source.GetBlockSize();
    if (size == 0)
        return ErrorReturn(pStatus, StatusFailed);
    std::unique_ptr<char16_t[]> block;
    // A throwing source and one that returns null both end in the no-memory status below.
    try {
        block = source.AllocateBlock(size);
    } catch (const std::bad_alloc&) {
    }
    if (!block)
        return ErrorReturn(pStatus, StatusFatalNoMemory);
    // An unread block holds nothing to search.
    if (!source.ReadBlock(block.get(), size))
        return ErrorReturn(pStatus, StatusFailed);
    size_t length = 0;
    const char16_t* value = FindVersionValue(block.get(), size, ProductVersionKey, length);
    if (value == nullptr)
        return ErrorReturn(pStatus, StatusNotFound);
    version = CString(std::u16string_view(value, length));
    return SuccessReturn(pStatus);
}
