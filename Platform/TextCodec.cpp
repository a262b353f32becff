/*
 * Converts between UTF-16 and UTF-8 with its own bit arithmetic, and between UTF-16 and code page
 * 932 through iconv. Both encoders step through the text with NextCodePoint, so they treat
 * surrogates alike. Decoders put a replacement where input is broken, move on by one byte and try
 * again. The iconv descriptors live once per thread and are reset after a failed conversion, so
 * that one bad sequence does not affect the next call.
 */
#include "Platform/TextCodec.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>

namespace Platform {

namespace {

constexpr char32_t Replacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The code point at pos and the number of units it takes; a lone surrogate is one unit of U+FFFD.
char32_t NextCodePoint(std::u16string_view text, size_t pos, size_t& units) {
    const char16_t unit = text[pos];
    units = 1;
    // The size test comes first, since a high surrogate may be the last unit of the text.
    if (IsHighSurrogate(unit) && pos + 1 < text.size() && IsLowSurrogate(text[pos + 1])) {
        units = 2;
        // Each half carries 10 bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = U+1F600.
        return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[pos + 1]) - 0xDC00);
    }
    return IsHighSurrogate(unit) || IsLowSurrogate(unit) ? Replacement : char32_t(unit);
}

// The inverse of NextCodePoint. Needs a point of at most 0x10FFFF, which DecodeUtf8 ensures by
// refusing larger ones.
void AppendUtf16(std::u16string& out, char32_t point) {
    if (point < 0x10000) {
        out += static_cast<char16_t>(point);
        return;
    }
    point -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (point >> 10));
    out += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
}

// The length of the well-formed UTF-8 sequence at pos and its code point; 0 when it is broken.
size_t DecodeUtf8(std::string_view bytes, size_t pos, char32_t& point) {
    // char may be signed; without the cast, bytes from 0x80 up could compare as negative and pass
    // for ASCII.
    const auto byte = [&](size_t i) {
        return static_cast<uint8_t>(bytes[i]);
    };
    const uint8_t lead = byte(pos);
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    size_t length;
    // The smallest point that needs this length. It refuses overlong forms: C0 80 decodes to 0,
    // below 0x80.
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, point = lead & 0x07;
    } else {
        // A continuation byte (80 to BF) or F8 and above cannot start a sequence.
        return 0;
    }
    // Checked before the loop reads on, as the text may end inside a sequence.
    if (pos + length > bytes.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return 0;
        // Each following byte adds 6 bits: E3 81 82 goes from 3 to 0xC1 to 0x3042. After a failure
        // point holds a partial value, so callers must look at the length first.
        point = (point << 6) | (byte(pos + i) & 0x3F);
    }
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    return point < minimum || point > 0x10FFFF || surrogate ? 0 : length;
}

// One iconv descriptor per thread and direction: a descriptor keeps state and is not shared.
class CConverter {
public:
    // iconv_open reports failure as -1, not null. Callers must check IsOpen before Convert.
    CConverter(const char* to, const char* from) : m_handle(iconv_open(to, from)) {}
    ~CConverter() {
        if (m_handle != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_handle);
    }
    // A copy would close the same descriptor twice.
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;

    // Converts the whole input; returns the number of input bytes that could not be taken at the
    // front of what is left (0 when done), after resetting the state.
    size_t Convert(const char*& input, size_t& inputLeft, std::string& out) {
        char buffer[256];
        while (inputLeft > 0) {
            char* output = buffer;
            size_t outputLeft = sizeof buffer;
            // iconv itself moves input and lowers inputLeft, so the next pass resumes where this
            // one stopped.
            const size_t result =
                iconv(m_handle, const_cast<char**>(&input), &inputLeft, &output, &outputLeft);
            // Appended before the result is examined, so whatever was converted ahead of an error
            // is kept.
            out.append(buffer, output);
            if (result != static_cast<size_t>(-1))
                continue;
            // Only the buffer was full; the next pass starts with an empty one.
            if (errno == E2BIG)
                continue;
            // Broken or incomplete input: return to the initial state, with input left at the
            // sequence that failed.
            iconv(m_handle, nullptr, nullptr, nullptr, nullptr);
            return inputLeft;
        }
        return 0;
    }
    bool IsOpen() const { return m_handle != reinterpret_cast<iconv_t>(-1); }

private:
    iconv_t m_handle;
};

CConverter& ToCodePage932() {
    // Opened on a thread's first use and closed when that thread ends. Naming the byte order keeps
    // iconv from expecting or writing a byte order mark.
    thread_local CConverter converter("CP932", "UTF-16LE");
    return converter;
}

CConverter& FromCodePage932() {
    thread_local CConverter converter("UTF-16LE", "CP932");
    return converter;
}

// Converts a single character by itself, so a failure costs just that one '?'.
std::string EncodeCodePoint932(char32_t point) {
    std::u16string unit;
    AppendUtf16(unit, point);
    const char* input = reinterpret_cast<const char*>(unit.data());
    // iconv counts bytes, so a surrogate pair is 4.
    size_t inputLeft = unit.size() * sizeof(char16_t);
    std::string bytes;
    if (!ToCodePage932().IsOpen() || ToCodePage932().Convert(input, inputLeft, bytes) != 0 || bytes.empty())
        return "?";
    return bytes;
}

} // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // A lower bound, as each unit yields at least one byte.
    out.reserve(text.size());
    for (size_t pos = 0, units = 0; pos < text.size(); pos += units) {
        const char32_t point = NextCodePoint(text, pos, units);
        if (point < 0x80) {
            out += static_cast<char>(point);
        } else if (point < 0x800) {
            out += static_cast<char>(0xC0 | (point >> 6));
            out += static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            // U+3042 becomes E3 81 82: the top 4 bits, then two groups of 6.
            out += static_cast<char>(0xE0 | (point >> 12));
            out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (point & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (point >> 18));
            out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    // Enough for any input: no sequence yields more units than it has bytes.
    out.reserve(bytes.size());
    for (size_t pos = 0; pos < bytes.size();) {
        char32_t point = 0;
        const size_t length = DecodeUtf8(bytes, pos, point);
        AppendUtf16(out, length ? point : Replacement);
        // Going on by one byte after a failure means a character cut to E3 81 gives two U+FFFD.
        pos += length ? length : 1;
    }
    return out;
}

// Character by character, so that the cut falls between characters and a character the code page
// lacks becomes '?' without losing the rest.
std::string Utf16ToCodePage932(std::u16string_view text, size_t maxBytes) {
    std::string out;
    for (size_t pos = 0, units = 0; pos < text.size(); pos += units) {
        const char32_t point = NextCodePoint(text, pos, units);
        // ASCII is copied directly and does not depend on the converter.
        const std::string bytes =
            point < 0x80 ? std::string(1, static_cast<char>(point)) : EncodeCodePoint932(point);
        // Stops at the first character that does not fit, even if a shorter one follows: with
        // maxBytes 3, two double-byte characters give 2 bytes.
        if (out.size() + bytes.size() > maxBytes)
            break;
        out += bytes;
    }
    return out;
}

std::u16string CodePage932ToUtf16(std::string_view bytes) {
    constexpr char16_t NotCodePage932 = 0x30FB;
    CConverter& converter = FromCodePage932();
    std::u16string out;
    const char* input = bytes.data();
    size_t inputLeft = bytes.size();
    while (inputLeft > 0) {
        std::string units;
        // Without a converter nothing is consumed, so every byte turns into the replacement, one
        // per pass.
        const size_t left = converter.IsOpen() ? converter.Convert(input, inputLeft, units) : inputLeft;
        const size_t done = out.size();
        // units holds raw bytes, two for each UTF-16 unit, hence the halved size and the memcpy.
        out.resize(done + units.size() / sizeof(char16_t));
        std::memcpy(out.data() + done, units.data(), units.size() / sizeof(char16_t) * sizeof(char16_t));
        if (left == 0)
            break;
        // Skip the byte that stopped the conversion (a broken or cut sequence) and go on.
        out += NotCodePage932;
        // Only one byte is dropped, so the byte after a bad lead byte gets its own chance to
        // convert.
        ++input;
        --inputLeft;
    }
    return out;
}

} // namespace Platform
