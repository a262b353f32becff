/*
 * Drives CPrivateProfile and GetDocumentsFolder through real files and real environment variables.
 * The profile tests mostly write raw bytes into a temporary folder, read them as a profile, and
 * compare either the listed entries or the bytes written back. The rest call SetSection directly,
 * to check buffer limits and failed writes without reading a file first. Expected texts hold
 * Japanese as well as ASCII, so the conversions are tested along the way.
 */
#include "Platform/Ini/PrivateProfile.h"

#include "Platform/Ini/DocumentsFolder.h"
#include "Platform/Ini/tests/TempFolder.h"
#include "Platform/tests/PrintString.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace Platform {
namespace {

// The section's entries as GetSection lists them, through a buffer of the given size.
std::vector<std::u16string> Entries(const CPrivateProfile& profile, std::u16string_view section,
                                    uint32_t size = 4096) {
    // Filled with '#' so that a NUL GetSection fails to write shows up instead of being there by
    // chance.
    std::u16string buffer(size, u'#');
    const uint32_t length = profile.GetSection(section, buffer.data(), size);
    std::vector<std::u16string> entries;
    // The step runs after the body, so back() is the entry just added; the 1 skips its NUL.
    for (uint32_t i = 0; i < length; i += uint32_t(entries.back().size()) + 1)
        entries.emplace_back(buffer.data() + i);
    return entries;
}

using Lines = std::vector<std::u16string>;

TEST(PrivateProfile, ReadsSectionsAsTrimmedEntriesWithoutCommentsOrBlankLines) {
    CTempFolder folder;
    folder.WriteBytes("a.ini", "\xEF\xBB\xBF"
                               "top=1\r\n"
                               "[First]\r\n"
                               "  key=value with spaces  \r\n"
                               "; a comment\r\n"
                               "\r\n"
                               "名前=右腕/右ひじ\r\n"
                               "[ second ]\n"
                               "x=2\n"
                               "[first]\n"
                               "ignored=1\n");
    CPrivateProfile profile;
    ASSERT_EQ(profile.Read(folder.WidePath("a.ini")), EProfileRead::Read);
    // The search stops at [First], so the later [first] with ignored=1 is not listed; top=1 stands
    // before any header and belongs to no section.
    EXPECT_EQ(Entries(profile, u"first"), (Lines{u"key=value with spaces", u"名前=右腕/右ひじ"}));
    EXPECT_EQ(Entries(profile, u"SECOND"), (Lines{u"x=2"}));
    EXPECT_EQ(Entries(profile, u"missing"), Lines{});
}

TEST(PrivateProfile, ReadsFilesWrittenOnWindowsAndWritesThemBackAsUtf8) {
    const std::u16string text = u"[設定]\r\n名前=右腕\r\n";
    std::string utf16 = "\xFF\xFE";
    // Low byte first: '=' (0x3D) becomes 3D 00.
    for (const char16_t c : text)
        utf16 += {char(c & 0xFF), char(c >> 8)};
    struct SCase {
        const char* what;
        std::string bytes;
        std::u16string section, entry;
    };
    const SCase cases[] = {
        {"code page 932", Utf16ToCodePage932(text), u"設定", u"名前=右腕"},
        {"UTF-16LE after its mark", utf16, u"設定", u"名前=右腕"},
        {"UTF-8 after its mark", "\xEF\xBB\xBF[設定]\n名前=右腕\n", u"設定", u"名前=右腕"},
        // Bytes that are not UTF-8 (here a cut character) make the file code page 932 text.
        {"cut UTF-8", "[S]\nk=\xE3\x81\n", u"S", u"k=" + CodePage932ToUtf16("\xE3\x81")},
    };
    CTempFolder folder;
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.what);
        folder.WriteBytes("w.ini", test.bytes);
        CPrivateProfile profile;
        ASSERT_EQ(profile.Read(folder.WidePath("w.ini")), EProfileRead::Read);
        EXPECT_EQ(Entries(profile, test.section), Lines{test.entry});
        ASSERT_EQ(profile.Write(folder.WidePath("w.ini")), EProfileWrite::Written);
        // Whatever the source encoding, the output has no byte-order mark and plain "\n" line
        // ends.
        EXPECT_EQ(folder.ReadBytes("w.ini"), Utf16ToUtf8(u"[" + test.section + u"]\n" + test.entry + u"\n"));
    }
}

TEST(PrivateProfile, CutsEntriesThatDoNotFitAndSaysSoBySizeMinusTwo) {
    CPrivateProfile profile;
    // The written \0 ends the last entry, and the literal's own closing NUL is the empty text that
    // ends the list.
    profile.SetSection(u"S", u"abc=1\0def=2\0");
    std::u16string buffer(16, u'#');
    // The room is 14 and the two entries take 6 + 6 = 12 with their NULs.
    EXPECT_EQ(profile.GetSection(u"S", buffer.data(), 16), 12u);
    EXPECT_EQ(buffer.substr(0, 13), std::u16string(u"abc=1\0def=2\0\0", 13));
    // The room is 6, which "abc=1" and its NUL fill exactly; nothing of "def=2" is copied, and the
    // result is 8 - 2.
    EXPECT_EQ(profile.GetSection(u"S", buffer.data(), 8), 6u);
    EXPECT_EQ(buffer.substr(0, 8), std::u16string(u"abc=1\0\0\0", 8));
    EXPECT_EQ(profile.GetSection(u"S", buffer.data(), 1), 0u);
    // An empty section is two NULs.
    EXPECT_EQ(profile.GetSection(u"none", buffer.data(), 16), 0u);
    // The earlier calls left "ab" here, so both NULs must come from this call.
    EXPECT_EQ(buffer.substr(0, 2), std::u16string(2, u'\0'));
}

TEST(PrivateProfile, WritingASectionReplacesItAndKeepsTheOthers) {
    CTempFolder folder;
    folder.WriteBytes("a.ini", "; kept\n[Other]\nkeep=1\n[Mine]\nold=1\nolder=2\n");
    CPrivateProfile profile;
    ASSERT_EQ(profile.Read(folder.WidePath("a.ini")), EProfileRead::Read);
    // "MINE" finds [Mine]: both old lines go, and the header keeps its spelling and place in the
    // file.
    profile.SetSection(u"MINE", u"new=日本語\0");
    profile.SetSection(u"Added", u"a=1\0b=2\0");
    ASSERT_EQ(profile.Write(folder.WidePath("a.ini")), EProfileWrite::Written);
    EXPECT_EQ(folder.ReadBytes("a.ini"), "; kept\n[Other]\nkeep=1\n[Mine]\nnew=日本語\n[Added]\na=1\nb=2\n");

    // A second profile reads the result, so nothing kept in the first one can hide a loss in the
    // file.
    CPrivateProfile again;
    ASSERT_EQ(again.Read(folder.WidePath("a.ini")), EProfileRead::Read);
    EXPECT_EQ(Entries(again, u"Mine"), (Lines{u"new=日本語"}));
    EXPECT_EQ(Entries(again, u"Added"), (Lines{u"a=1", u"b=2"}));
}

TEST(PrivateProfile, RefusesFilesThatAreNotProfilesAndLeavesItEmpty) {
    CTempFolder folder;
    struct SCase {
        const char* what;
        std::string bytes;
        EProfileRead expected;
    };
    // The texts holding NULs are given with their lengths, since a string built from a bare
    // literal would stop at the first NUL. The too large file is 4 bytes over the limit and would
    // be Damaged if its length were not checked first. In the unclosed header case "garbage="
    // passes as an entry; the line after it is refused, having neither ']' nor '='.
    const SCase cases[] = {
        {"NUL byte", std::string("[S]\nk=1\0\n", 9), EProfileRead::NotText},
        {"UTF-16 NUL", std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0\0\0", 16), EProfileRead::NotText},
        {"UTF-16 of an odd length", std::string("\xFF\xFE[\0S\0]\0\n", 9), EProfileRead::NotText},
        {"too large", "[S]\n" + std::string(CPrivateProfile::MaxFileSize, 'x'), EProfileRead::TooLarge},
        // What a file cut or overwritten in the middle leaves: a line that is no entry, comment or header.
        {"cut in a key", "[S]\nk=1\nTriggerButton_R_Func", EProfileRead::Damaged},
        {"an unclosed section header", "[S]\nk=1\n\x9f\x03garbage=\n[Marovindle_Butt\n",
         EProfileRead::Damaged},
        {"a stray line before the first section", "garbage\n[S]\nk=1\n", EProfileRead::Damaged},
    };
    for (const SCase& test : cases) {
        folder.WriteBytes("bad.ini", test.bytes);
        CPrivateProfile profile;
        // Gives the profile something to lose: the empty list below shows that a refused Read
        // clears it.
        profile.SetSection(u"S", u"before=1\0");
        EXPECT_EQ(profile.Read(folder.WidePath("bad.ini")), test.expected) << test.what;
        EXPECT_EQ(Entries(profile, u"S"), Lines{}) << test.what;
    }
    CPrivateProfile profile;
    EXPECT_EQ(profile.Read(folder.WidePath("absent.ini")), EProfileRead::Missing);
}

TEST(PrivateProfile, FailedWriteLeavesTheOldFileWhole) {
    CTempFolder folder;
    CPrivateProfile profile;
    profile.SetSection(u"S", u"k=1\0");
    EXPECT_EQ(profile.Write(folder.WidePath("no-such-folder/a.ini")), EProfileWrite::CannotCreate);

    folder.WriteBytes("a.ini", "[S]\nk=old\n");
    // Without write permission on the folder no new file can be made in it, though a.ini itself
    // stays writable. CannotCreate thus shows that Write does not open the old file in place.
    std::filesystem::permissions(folder.Path(""),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const EProfileWrite result = profile.Write(folder.WidePath("a.ini"));
    // Restored before the checks, so that the folder can be read and removed whatever they find.
    std::filesystem::permissions(folder.Path(""), std::filesystem::perms::owner_all);
    if (::geteuid() != 0) { // the superuser writes into any folder
        EXPECT_EQ(result, EProfileWrite::CannotCreate);
        EXPECT_EQ(folder.ReadBytes("a.ini"), "[S]\nk=old\n");
    }
}

// Sets or clears an environment variable for the life of the object.
class CScopedVariable {
public:
    CScopedVariable(const char* name, std::optional<std::string> value) : m_name(name) {
        // Copied before Set runs, because setenv may invalidate the text getenv points to.
        if (const char* old = std::getenv(name))
            m_old = old;
        Set(value);
    }
    // An empty m_old means the variable was not set, so it is cleared again rather than set to "".
    ~CScopedVariable() { Set(m_old); }

private:
    void Set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(m_name, value->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    // Kept as a pointer, so the name must outlive the object; the test passes string literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(DocumentsFolder, IsTheXdgFolderElseDocumentsInHome) {
    struct SCase {
        std::optional<std::string> xdg, home;
        const char16_t* expected;
    };
    // nullopt clears a variable and "" sets it empty; for XDG_DOCUMENTS_DIR both lead on to HOME.
    const SCase cases[] = {
        {"/data/文書/", "/home/u", u"/data/文書"},
        {std::nullopt, "/home/u/", u"/home/u/Documents"},
        {"", "/home/u", u"/home/u/Documents"},
        {std::nullopt, std::nullopt, u""},
    };
    for (const SCase& test : cases) {
        // Both objects end with the loop's pass, so each case starts from the environment the test
        // was run in.
        CScopedVariable xdg("XDG_DOCUMENTS_DIR", test.xdg);
        CScopedVariable home("HOME", test.home);
        EXPECT_EQ(GetDocumentsFolder(), CString(test.expected));
    }
}

} // namespace
} // namespace Platform
