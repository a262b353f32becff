/*
 * Pins down how CString formats, searches and cuts text. Formatting is checked with a table in
 * which each row holds a finished result beside the expected literal, then with a long result
 * written over an old text. Searching and cutting are checked on one path whose offsets are
 * counted in UTF-16 units.
 */
#include "Platform/String.h"

#include "Platform/tests/PrintString.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// The formatting runs while the table is being built, so the loop over the rows only compares.
struct SFormatted {
    CString actual;
    const char16_t* expected;
};

TEST(StringFormat, FollowsTheWideRulesOfMsvc) {
    const CString name(u"センター");
    const std::u16string standard(u"std");
    // A typed null pointer, so that %s receives a null string and not a bare nullptr, which the %p
    // row uses.
    const char16_t* none = nullptr;
    // Some rows depend on width or rounding. The h prefix keeps the low 16 bits: 0x18000 becomes
    // 0x8000, which is -32768 as a signed value, and 0x12345 becomes 2345. The value -1 under %u
    // is 4294967295. 12.25 is exact in binary, so %.1f meets a tie and goes to the even digit,
    // 12.2. %p gives 16 upper-case digits without a prefix, and the bytes C3 A9 under %hs are read
    // as UTF-8.
    const SFormatted cases[] = {
        {CString::Formatted(u"%s(%d) %s %s", u"a.cpp", 102, name, standard), u"a.cpp(102) センター std"},
        {CString::Formatted(u"%hs|%S", "caf\xC3\xA9", "x"), u"café|x"},
        {CString::Formatted(u"%s", none), u"(null)"},
        {CString::Formatted(u"%08x %08X %x", 0x1Fu, 0xABCDEFu, 0xC0000014u), u"0000001f 00ABCDEF c0000014"},
        {CString::Formatted(u"%04d-%02d-%02d %02d", 2026, 1, 5, 0), u"2026-01-05 00"},
        {CString::Formatted(u"%d %u %d", -5, -1, 0xFFFFFFFFu), u"-5 4294967295 -1"},
        {CString::Formatted(u"[%5d][%-5d][%7u][%+d]", 42, 42, 7u, 3), u"[   42][42   ][      7][+3]"},
        {CString::Formatted(u"[%5s][%-5s][%.2s]", u"ab", u"ab", u"abcd"), u"[   ab][ab   ][ab]"},
        {CString::Formatted(u"%c%c%c", u'あ', 'b', u'\u30FC'), u"あbー"},
        {CString::Formatted(u"%f %.4f %1.2f %2.1f %.7f", 1.5, 3.14159265, 0.006f, 12.25, 0.1),
         u"1.500000 3.1416 0.01 12.2 0.1000000"},
        {CString::Formatted(u"%g %e", 0.0001, 1.5e10), u"0.0001 1.500000e+10"},
        {CString::Formatted(u"%lld %llu %I64d %I64x", -9000000000LL, 18000000000ULL, int64_t(-1),
                            uint64_t(1) << 40),
         u"-9000000000 18000000000 -1 10000000000"},
        {CString::Formatted(u"%ld %lu", 7, 8u), u"7 8"},
        {CString::Formatted(u"%hd %hu %hx %04hX %hi", 0x18000, -1, 0x12345u, int16_t(-2), int16_t(-7)),
         u"-32768 65535 2345 FFFE -7"},
        {CString::Formatted(u"%p|%p", reinterpret_cast<void*>(0x1D2C3A4B000), nullptr),
         u"000001D2C3A4B000|0000000000000000"},
        {CString::Formatted(u"100%% %s", u"%d"), u"100% %d"},
        {CString::Formatted(u"no conversions"), u"no conversions"},
    };
    for (const SFormatted& row : cases)
        EXPECT_EQ(row.actual, CString(row.expected));
}

TEST(StringFormat, ReplacesTheTextAndHandlesLongResults) {
    CString text(u"old text");
    const CString longText(std::u16string(5000, u'x'));
    // The number is padded to 300 units, 299 spaces and then the 1, so the result has 5000 + 1 +
    // 300 = 5301 units and ends in a space and a 1. Nothing of the old text may remain.
    text.Format(u"%s|%300d", longText, 1);
    EXPECT_EQ(text.GetLength(), 5000 + 1 + 300);
    EXPECT_EQ(text.Right(2), CString(u" 1"));
}

TEST(String, FindsAndCutsByUnitsAndClampsOutOfRangeCounts) {
    // The path has 26 units: the dot of .local is at 8, the last slash at 18, app.exe starts at 19
    // and .exe at 22.
    const CString path(u"/home/u/.local/bin/app.exe");
    EXPECT_EQ(path.ReverseFind(u'/'), 18);
    EXPECT_EQ(path.Find(u'.'), 8);
    EXPECT_EQ(path.Find(u".exe"), 22);
    EXPECT_EQ(path.Find(u'z'), -1);
    EXPECT_EQ(path.Left(5), CString(u"/home"));
    EXPECT_EQ(path.Mid(19), CString(u"app.exe"));
    EXPECT_EQ(path.Mid(19, 3), CString(u"app"));
    EXPECT_EQ(path.Right(3), CString(u"exe"));
    // From here on the arguments lie outside the text: a count that is too large gives the whole
    // text, while a start past the end or a negative count gives an empty one.
    EXPECT_EQ(path.Left(100), path);
    EXPECT_EQ(path.Right(100), path);
    EXPECT_EQ(path.Mid(100), CString());
    EXPECT_EQ(path.Left(-1), CString());
    EXPECT_EQ(u"a" + CString(u"b") + u"c", CString(u"abc"));
}

} // namespace
