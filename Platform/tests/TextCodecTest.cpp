/*
 * Checks the conversions between UTF-16 and both UTF-8 and code page 932. Valid text has to
 * survive the way there and back, and broken or unconvertible input has to turn into replacement
 * characters without losing the valid text around it. Expected bytes are mostly spelled out, so
 * two conversions with matching mistakes would not pass unnoticed. The code page tests also cover
 * the byte limit used for fixed-size fields.
 */
#include "Platform/TextCodec.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace Platform;

// A u8 literal consists of char8_t, which does not compare with std::string, so its units are
// copied into one.
std::string Bytes(std::u8string_view text) {
    return std::string(text.begin(), text.end());
}

TEST(Utf8, JapaneseAndSurrogatePairsRoundTrip) {
    const std::u16string texts[] = {u"エラーリターン", u"ASCII only", u"𠮷野家 🎵", u""};
    for (const std::u16string& text : texts)
        EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
    EXPECT_EQ(Utf16ToUtf8(u"エラーリターン"), Bytes(u8"エラーリターン"));
    EXPECT_EQ(Utf16ToUtf8(u"🎵"), "\xF0\x9F\x8E\xB5");
}

TEST(Utf8, BrokenInputBecomesReplacementCharacters) {
    // The rows expect one U+FFFD for each rejected byte, not one for a whole sequence: the two
    // bytes E3 82 give two, F4 90 80 80 gives four. The first literal is split because the b would
    // otherwise be read as a further hex digit of \xFF.
    const struct {
        std::string bytes;
        std::u16string text;
    } decoding[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},                                     // not a lead byte
        {"\xE3\x82", u"\uFFFD\uFFFD"},                     // cut sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
    };
    for (const auto& row : decoding)
        EXPECT_EQ(Utf8ToUtf16(row.bytes), row.text);
    // Half a surrogate pair, spelled as units with a closing zero. It becomes one U+FFFD, EF BF BD
    // in UTF-8, and the b after the lone high half has to be kept.
    const char16_t loneHigh[] = {u'a', 0xD800, u'b', 0};
    const char16_t loneLow[] = {0xDC00, 0};
    EXPECT_EQ(Utf16ToUtf8(loneHigh), "a\xEF\xBF\xBD"
                                     "b");
    EXPECT_EQ(Utf16ToUtf8(loneLow), "\xEF\xBF\xBD");
}

TEST(CodePage932, NamesRoundTripAndCutsNeverSplitACharacter) {
    EXPECT_EQ(Utf16ToCodePage932(u"センター"), "\x83\x5A\x83\x93\x83\x5E\x81\x5B");
    EXPECT_EQ(CodePage932ToUtf16("\x83\x5A\x83\x93\x83\x5E\x81\x5B"), u"センター");
    // Mixes double-byte, full-width, half-width and single-byte characters. The backslash and the
    // tilde have to come back as themselves.
    const std::u16string names[] = {u"センター", u"左足ＩＫ", u"右腕捩1", u"ｾﾝﾀｰ", u"a\\b~"};
    for (const std::u16string& name : names)
        EXPECT_EQ(CodePage932ToUtf16(Utf16ToCodePage932(name)), name);

    // Sixteen bytes in code page 932: a 15-byte field takes the first seven characters.
    const std::string cut = Utf16ToCodePage932(u"センターセンター", 15);
    EXPECT_EQ(cut.size(), 14u);
    EXPECT_EQ(CodePage932ToUtf16(cut), u"センターセンタ");
    // The a takes one byte and the next character needs two, so with a limit of 2 the second byte
    // stays unused.
    EXPECT_EQ(Utf16ToCodePage932(u"aセンター", 2), "a");
    EXPECT_EQ(CodePage932ToUtf16(Utf16ToCodePage932(u"abcdefghijklmnopq", 15)), u"abcdefghijklmno");
}

// On the way out each missing character becomes one question mark, also the note, which is a
// surrogate pair in UTF-16. On the way in the replacement is U+30FB, not U+FFFD.
TEST(CodePage932, UnconvertibleTextBecomesReplacementCharacters) {
    // A character the code page lacks, and a name another tool cut inside a double-byte character.
    EXPECT_EQ(Utf16ToCodePage932(u"a🎵€b"), "a??b");
    EXPECT_EQ(CodePage932ToUtf16("\x83\x5A\x83"), u"セ\u30FB");
    // FF is replaced alone and decoding goes on at the next byte, so 83 5E still gives its
    // character.
    EXPECT_EQ(CodePage932ToUtf16("\x83\x5A\xFF\x83\x5E"), u"セ\u30FBタ");
}

} // namespace
