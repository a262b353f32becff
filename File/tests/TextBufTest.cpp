/*
 * Checks how a counted text field turns from file bytes into UTF-16 text and back. The helpers
 * build a field, read it from a memory file and write it to another, so the tests can compare
 * decoded text, status and bytes separately. Further cases cover counts larger than the file, text
 * never set, blocks shared between copies, and which setters change the encoding.
 */
#include "File/TextBuf.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using FileUtil::CFileMemory;
using FileUtil::CTextBuf;

namespace {

// Reads one text field from bytes in the given encoding.
uint32_t ReadText(const std::vector<uint8_t>& bytes, uint8_t encoding, CTextBuf& text) {
    CFileMemory file;
    file.AttachForReading(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Set before reading, because the field holds only a count and bytes and does not name its
    // encoding.
    text.SetEncoding(encoding);
    CStatus status;
    text.Read(file, &status);
    return status.GetStatus();
}

std::vector<uint8_t> WriteText(CTextBuf& text) {
    CFileMemory file;
    CStatus status;
    EXPECT_TRUE(file.Create(&status));
    EXPECT_TRUE(text.Write(file, &status));
    return std::vector<uint8_t>(file.GetData(), file.GetData() + file.GetLength());
}

// Puts the four-byte count before the bytes: {'a'} becomes 01 00 00 00 61.
std::vector<uint8_t> Field(std::vector<uint8_t> bytes) {
    const auto count = static_cast<uint32_t>(bytes.size());
    std::vector<uint8_t> field(4);
    std::memcpy(field.data(), &count, 4);
    field.insert(field.end(), bytes.begin(), bytes.end());
    return field;
}

} // namespace

TEST(TextBuf, DecodesFieldsByEncoding) {
    struct SCase {
        const char* what;
        uint8_t encoding;
        std::vector<uint8_t> bytes;
        std::u16string text;
        uint32_t status;
    };
    // In the odd case 41 00 42 still gives two units, the missing high byte counting as zero. An
    // unknown encoding reports an error, yet its bytes must survive the round trip.
    const SCase cases[] = {
        {"UTF-16LE", 0, {0x42, 0x30, 0x41, 0x00}, u"あA", 0},
        {"empty", 0, {}, u"", 0},
        {"UTF-8", 1, {0xE3, 0x81, 0x82, 'A'}, u"あA", 0},
        {"UTF-8 up to a zero byte", 1, {'a', 0, 'b'}, u"a", 0},
        {"broken UTF-8", 1, {'a', 0xFF, 'b'}, u"a\uFFFDb", 0},
        {"odd UTF-16 byte count ends inside the block", 0, {0x41, 0x00, 0x42}, u"AB", 0},
        {"unknown encoding", 2, {'a'}, u"???", StatusNotSupported},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.what);
        CTextBuf text;
        EXPECT_EQ(ReadText(Field(test.bytes), test.encoding, text), test.status);
        EXPECT_EQ(std::u16string(text.GetText()), test.text);
        // The bytes go back out as they came, whatever the decoded form.
        EXPECT_EQ(WriteText(text), Field(test.bytes));
    }
}

TEST(TextBuf, RefusesCountsBeyondTheFileWithoutAskingForMemory) {
    // Four bytes follow the count, so 5 is the smallest count that must fail; 0xFFFFFFFF would
    // wrap to 3 if the count's own four bytes were added in 32 bits.
    for (uint32_t count : {0xFFFFFFFFu, 5u}) {
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &count, 4);
        bytes.insert(bytes.end(), {'a', 'b', 'c', 'd'});
        CTextBuf text;
        EXPECT_EQ(ReadText(bytes, 0, text), StatusShortRead) << count;
    }
    CTextBuf text;
    // Here the file ends inside the count itself.
    EXPECT_EQ(ReadText({1, 0}, 0, text), StatusShortRead);
}

TEST(TextBuf, NeverSetTextWritesAZeroCount) {
    CTextBuf text;
    EXPECT_EQ(std::u16string(text.GetText()), u"");
    EXPECT_EQ(text.GetData(), nullptr);
    EXPECT_EQ(WriteText(text), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(TextBuf, CopiesShareTheBlockAndOutliveTheOriginal) {
    CTextBuf copy;
    CTextBuf second;
    {
        CTextBuf original;
        original.SetTextUtf8("ミク");
        copy = original;
        second = copy;
        // Equal pointers show that assignment shares the block and does not duplicate it.
        EXPECT_EQ(copy.GetData(), original.GetData());
    }
    EXPECT_EQ(std::u16string(copy.GetText()), u"ミク");
    // Giving one copy a new encoding releases only its own hold on the block.
    second.SetEncoding(0);
    EXPECT_EQ(std::u16string(second.GetText()), u"");
    EXPECT_EQ(std::u16string(copy.GetText()), u"ミク");
    // Two characters of three UTF-8 bytes each.
    EXPECT_EQ(copy.GetLength(), 6u);
}

TEST(TextBuf, SettersKeepBytesAndEncoding) {
    CTextBuf text;
    text.SetText(u"腕");
    EXPECT_EQ(text.GetEncoding(), CTextBuf::EncodingUtf16);
    EXPECT_EQ(text.GetLength(), 2u);
    text.SetTextUtf8("arm");
    EXPECT_EQ(text.GetEncoding(), CTextBuf::EncodingUtf8);
    EXPECT_EQ(std::u16string(text.GetText()), u"arm");
    CStatus status;
    // Raw text is taken in the encoding already set, here the UTF-8 left by SetTextUtf8.
    EXPECT_TRUE(text.SetRawText("leg", &status));
    EXPECT_EQ(text.GetEncoding(), CTextBuf::EncodingUtf8);
    EXPECT_EQ(std::u16string(text.GetText()), u"leg");
    text.SetEncoding(7);
    // With an unknown encoding raw text is refused, and the text then reads as the placeholder,
    // not as "leg".
    EXPECT_FALSE(text.SetRawText("x", &status));
    EXPECT_EQ(status.GetStatus(), StatusNotSupported);
    EXPECT_EQ(std::u16string(text.GetText()), u"???");
}
