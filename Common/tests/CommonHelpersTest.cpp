/*
 * Tests the path helpers, the lookup of the running module's name and the product version lookup.
 * The path helpers run over a table of expected results, and the test binary itself is the real
 * case for the module lookup. The version lookup runs once on the program's own version and then
 * on a fake CVersionInfoSource, whose fault breaks one stage at a time: size, storage, reading or
 * the search of the block. After each failure the caller's text must be unchanged.
 */
#include "Common/CommonHelpers.h"

#include "Platform/TextCodec.h"
#include "Platform/tests/PrintString.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <new>
#include <regex>
#include <stdexcept>

namespace {

TEST(ModulePaths, SplitAtTheLastSeparatorAndChangeOnlyTheFileNamesExtension) {
    // The row /home/u/v1.2/app has its last dot in a directory name: the extension is appended to
    // give /home/u/v1.2/app.log, where a plain search for the last dot would give /home/u/v1.log.
    // With app.tar.gz only the last part, .gz, is replaced. A path without a separator has an
    // empty directory.
    const struct {
        const char16_t* path;
        const char16_t* directory;
        const char16_t* fileName;
        const char16_t* withLog;
    } cases[] = {
        {u"/opt/app/bin/app.exe", u"/opt/app/bin", u"app.exe", u"/opt/app/bin/app.log"},
        {u"/home/u/.local/bin/marovindle", u"/home/u/.local/bin", u"marovindle",
         u"/home/u/.local/bin/marovindle.log"},
        {u"/home/u/v1.2/app", u"/home/u/v1.2", u"app", u"/home/u/v1.2/app.log"},
        {u"/srv/app.d/app.tar.gz", u"/srv/app.d", u"app.tar.gz", u"/srv/app.d/app.tar.log"},
        {u"app.exe", u"", u"app.exe", u"app.log"},
        {u"app", u"", u"app", u"app.log"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(Platform::Utf16ToUtf8(row.path));
        EXPECT_EQ(DirectoryOfPath(row.path), CString(row.directory));
        EXPECT_EQ(FileNameOfPath(row.path), CString(row.fileName));
        EXPECT_EQ(ChangeFileExtension(row.path, u".log"), CString(row.withLog));
    }
}

TEST(ModulePaths, NameThisRunningProgram) {
    const CString directory = GetModuleDirectory();
    const CString name = GetModuleFileNamePart();
    // Tied to the file name of the test executable, so renaming the build target breaks this
    // check.
    EXPECT_EQ(name, CString(u"Common_tests"));
    EXPECT_NE(directory[directory.GetLength() - 1], u'/');
    // Compares the identity of the files, not their text, so a symbolic link in the path does no
    // harm. /proc/self/exe is Linux's link to the running binary.
    EXPECT_TRUE(
        std::filesystem::equivalent(Platform::Utf16ToUtf8(directory + u"/" + name), "/proc/self/exe"));
}

TEST(ProductVersion, IsTheCompiledInFourPartVersion) {
    // The preset text does not match the pattern below, so a call that reports success without
    // writing the version fails the test.
    CString version(u"unknown");
    CStatus status(StatusBadData);
    ASSERT_EQ(GetProductVersion(version, &status), 1);
    EXPECT_EQ(status.GetStatus(), 0u);
    EXPECT_TRUE(std::regex_match(Platform::Utf16ToUtf8(version), std::regex("\\d+\\.\\d+\\.\\d+\\.\\d+")));
}

// A version block that can be emptied, refused, left unread or given another language's table.
class CFakeVersionSource : public CVersionInfoSource {
public:
    enum EFault { None, NoBlock, NullStorage, ThrowingStorage, Unreadable, OtherLanguage };
    explicit CFakeVersionSource(EFault fault) : m_fault(fault) {}

    size_t GetBlockSize() override { return m_fault == NoBlock ? 0 : Block().size(); }
    std::unique_ptr<char16_t[]> AllocateBlock(size_t size) override {
        if (m_fault == NullStorage)
            return nullptr;
        if (m_fault == ThrowingStorage)
            throw std::bad_alloc();
        // Storage that already holds a valid entry: an unread block must not be searched.
        auto storage = std::make_unique<char16_t[]>(size);
        // Copies all of Block() whatever size says, so size must be at least the length
        // GetBlockSize reports.
        std::copy(Block().begin(), Block().end(), storage.get());
        return storage;
    }
    BOOL ReadBlock(char16_t* block, size_t size) override {
        if (m_fault == Unreadable)
            return 0;
        const std::u16string_view content = m_fault == OtherLanguage ? OtherBlock() : Block();
        std::copy_n(content.begin(), std::min(size, content.size()), block);
        return 1;
    }

private:
    static std::u16string_view Block() {
        // The length is given because construction from a bare pointer would stop at the first
        // zero. It is 39 for the key, 1 for its zero, 7 for the value, 1 for its zero and 1 for
        // the literal's own terminator: 49. The literal is split so that the digit 2 is not read
        // as part of the \0 escape.
        static const std::u16string block(u"\\StringFileInfo\\041104b0\\ProductVersion\0"
                                          u"2.3.4.5\0",
                                          49);
        return block;
    }
    static std::u16string_view OtherBlock() {
        // Differs from Block() only in 0409 for 0411 and has the same length, so the size and the
        // read succeed and only the search can fail.
        static const std::u16string block(u"\\StringFileInfo\\040904b0\\ProductVersion\0"
                                          u"2.3.4.5\0",
                                          49);
        return block;
    }
    EFault m_fault;
};

TEST(ProductVersion, FailuresLeaveTheTextAsItWas) {
    const struct {
        CFakeVersionSource::EFault fault;
        uint32_t code;
    } cases[] = {
        {CFakeVersionSource::NoBlock, StatusFailed},
        {CFakeVersionSource::NullStorage, StatusFatalNoMemory},
        {CFakeVersionSource::ThrowingStorage, StatusFatalNoMemory},
        {CFakeVersionSource::Unreadable, StatusFailed},
        {CFakeVersionSource::OtherLanguage, StatusNotFound},
    };
    for (const auto& row : cases) {
        CFakeVersionSource source(row.fault);
        CString version(u"unknown");
        CStatus status;
        EXPECT_EQ(GetProductVersion(source, version, &status), 0);
        EXPECT_EQ(status.GetStatus(), row.code) << row.fault;
        EXPECT_EQ(version, CString(u"unknown"));
        status.Clear(); // the fatal shortage is not this test's concern
    }
    // The same fake without a fault succeeds, which shows that the failures above come from the
    // faults and not from the block's layout.
    CFakeVersionSource healthy(CFakeVersionSource::None);
    CString version;
    CStatus status;
    EXPECT_EQ(GetProductVersion(healthy, version, &status), 1);
    EXPECT_EQ(version, CString(u"2.3.4.5"));
}

} // namespace
