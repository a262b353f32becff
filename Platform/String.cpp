/*
 * Expands printf-style formats into UTF-16 and searches the text. FormatList walks the format
 * once, copies literal runs, parses each conversion into an SConversion and lets the kind of the
 * next argument, not the letter, pick the Append function. The result grows in a local string that
 * replaces m_text only at the end. ParseConversion must accept the same grammar as its
 * compile-time namesake in the header, because that check is what guarantees a known letter and a
 * fitting argument here.
 */
#include "Platform/String.h"

#include "Platform/TextCodec.h"

#include <cstdio>

namespace Platform {

namespace {

using FormatDetail::EArgKind;
using FormatDetail::SArg;

// One parsed conversion: flags, width and precision as printf takes them, and its letter.
struct SConversion {
    // Holds five flags and a terminator; the zero fill keeps it a valid C string for AppendNumber.
    char flags[6] = {};
    int width = 0;
    // -1 means no precision was given: snprintf treats a negative one as omitted, and AppendText
    // tests for it.
    int precision = -1;
    bool wide64 = false;
    bool narrow = false;
    char16_t letter = 0;
};

// Takes the position just past the '%' and returns the one after the letter. "-8.3llu" gives flag
// '-', width 8, precision 3, wide64 and letter 'u'.
const char16_t* ParseConversion(const char16_t* pos, SConversion& conversion) {
    size_t flagCount = 0;
    while (*pos == u'-' || *pos == u'+' || *pos == u' ' || *pos == u'#' || *pos == u'0') {
        // Flags beyond the fifth are skipped but still consumed, so the width is read from the
        // right place.
        if (flagCount + 1 < sizeof conversion.flags)
            conversion.flags[flagCount++] = static_cast<char>(*pos);
        ++pos;
    }
    while (*pos >= u'0' && *pos <= u'9')
        conversion.width = conversion.width * 10 + (*pos++ - u'0');
    if (*pos == u'.') {
        ++pos;
        // A '.' without digits means precision 0, so "%.s" prints no characters.
        conversion.precision = 0;
        while (*pos >= u'0' && *pos <= u'9')
            conversion.precision = conversion.precision * 10 + (*pos++ - u'0');
    }
    // Must come before the test for a single 'l', which would take only half of the prefix and
    // leave 'l' as the letter.
    if (pos[0] == u'l' && pos[1] == u'l') {
        conversion.wide64 = true;
        pos += 2;
    } else if (pos[0] == u'I' && pos[1] == u'6' && pos[2] == u'4') {
        conversion.wide64 = true;
        pos += 3;
    } else if (*pos == u'l') {
        // A single 'l' changes nothing: the integer still takes 32 bits.
        ++pos;
    } else if (*pos == u'h') {
        conversion.narrow = true;
        ++pos;
    }
    conversion.letter = *pos;
    return pos + 1;
}

bool LeftAligned(const SConversion& conversion) {
    return std::char_traits<char>::find(conversion.flags, 5, '-') != nullptr;
}

// The width is a minimum: "ab" in width 6 gets 4 spaces, while longer text is kept whole. Only the
// '-' flag matters here; '0' does not pad with zeros.
void AppendPadded(std::u16string& out, std::u16string_view text, const SConversion& conversion) {
    const size_t width = static_cast<size_t>(conversion.width);
    const size_t pad = width > text.size() ? width - text.size() : 0;
    if (!LeftAligned(conversion))
        out.append(pad, u' ');
    out += text;
    if (LeftAligned(conversion))
        out.append(pad, u' ');
}

// Numbers go through the C library with the same flags, width and precision; its output is ASCII.
template <class T>
void AppendNumber(std::u16string& out, const SConversion& conversion, const char* length, T value) {
    char format[32];
    // Rebuilds a narrow format with width and precision as '*': "%08x" becomes "%0*.*x", called
    // with 8 and -1. Even with five flags and "ll" it takes 12 characters.
    std::snprintf(format, sizeof format, "%%%s*.*%s%c", conversion.flags, length,
                  static_cast<char>(conversion.letter));
    char small[64];
    // snprintf returns the full length without the terminator, even when it had to cut. Up to 63
    // characters fit; from 64 on, the number is printed again into a buffer of the exact size.
    int size = std::snprintf(small, sizeof small, format, conversion.width, conversion.precision, value);
    if (size < 0)
        return;
    std::string big;
    const char* digits = small;
    if (static_cast<size_t>(size) >= sizeof small) {
        big.resize(static_cast<size_t>(size) + 1);
        std::snprintf(big.data(), big.size(), format, conversion.width, conversion.precision, value);
        digits = big.data();
    }
    out.append(digits, digits + size);
}

void AppendInteger(std::u16string& out, const SConversion& conversion, const SArg& arg) {
    // Reads the union member that MakeArg set; a negative value keeps its bits, to be narrowed
    // below.
    const uint64_t raw =
        arg.kind == EArgKind::Signed || arg.kind == EArgKind::Signed64 ? static_cast<uint64_t>(arg.i) : arg.u;
    if (conversion.letter == u'c') {
        const char16_t character = static_cast<char16_t>(raw);
        AppendPadded(out, std::u16string_view(&character, 1), conversion);
        return;
    }
    // The letter decides the sign, not the argument's type: an int of -1 printed with %u gives
    // 4294967295.
    const bool isSigned = conversion.letter == u'd' || conversion.letter == u'i';
    if (conversion.wide64) {
        if (isSigned)
            AppendNumber(out, conversion, "ll", static_cast<long long>(raw));
        else
            AppendNumber(out, conversion, "ll", static_cast<unsigned long long>(raw));
    } else if (conversion.narrow) {
        // "h": only the low 16 bits count, as a short.
        if (isSigned)
            AppendNumber(out, conversion, "", static_cast<int>(static_cast<int16_t>(raw)));
        else
            AppendNumber(out, conversion, "", static_cast<unsigned>(static_cast<uint16_t>(raw)));
    } else if (isSigned) {
        AppendNumber(out, conversion, "", static_cast<int>(static_cast<int32_t>(raw)));
    } else {
        AppendNumber(out, conversion, "", static_cast<unsigned>(static_cast<uint32_t>(raw)));
    }
}

void AppendText(std::u16string& out, const SConversion& conversion, const SArg& arg) {
    if (arg.s.text == nullptr) {
        AppendPadded(out, u"(null)", conversion);
        return;
    }
    // Declared out here because the view below may point into it until AppendPadded has run.
    std::u16string converted;
    std::u16string_view text;
    if (arg.kind == EArgKind::Narrow) {
        converted = Utf8ToUtf16(std::string_view(static_cast<const char*>(arg.s.text), arg.s.length));
        text = converted;
    } else {
        text = std::u16string_view(static_cast<const char16_t*>(arg.s.text), arg.s.length);
    }
    // The precision counts UTF-16 units after any conversion, not UTF-8 bytes.
    if (conversion.precision >= 0)
        text = text.substr(0, static_cast<size_t>(conversion.precision));
    AppendPadded(out, text, conversion);
}

void AppendPointer(std::u16string& out, const SConversion& conversion, const SArg& arg) {
    char digits[24];
    const int size =
        std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(uintptr_t(arg.p)));
    const std::u16string text(digits, digits + size);
    AppendPadded(out, text, conversion);
}

} // namespace

// A negative start counts as 0, and one past the end finds nothing and gives -1.
int CString::Find(char16_t character, int start) const {
    const size_t found = m_text.find(character, Clamp(start));
    return found == std::u16string::npos ? -1 : static_cast<int>(found);
}

int CString::Find(std::u16string_view text, int start) const {
    const size_t found = m_text.find(text, Clamp(start));
    return found == std::u16string::npos ? -1 : static_cast<int>(found);
}

int CString::ReverseFind(char16_t character) const {
    const size_t found = m_text.rfind(character);
    return found == std::u16string::npos ? -1 : static_cast<int>(found);
}

// The format was checked against the arguments when the call was compiled.
void CString::FormatList(const char16_t* format, const FormatDetail::SArg* args, size_t count) {
    // Built apart from m_text because an argument may be a view of this very string, as in
    // text.Format(u"%s!", text).
    std::u16string out;
    size_t next = 0;
    for (const char16_t* pos = format; *pos;) {
        if (*pos != u'%') {
            const char16_t* start = pos;
            while (*pos && *pos != u'%')
                ++pos;
            out.append(start, pos);
            continue;
        }
        // Handled before parsing, as "%%" uses up no argument.
        if (pos[1] == u'%') {
            out += u'%';
            pos += 2;
            continue;
        }
        SConversion conversion;
        pos = ParseConversion(pos + 1, conversion);
        // count leaves out the empty entry that Format adds so that the list is never a
        // zero-length array.
        if (next >= count)
            break;
        const SArg& arg = args[next++];
        switch (arg.kind) {
        case EArgKind::Float:
            AppendNumber(out, conversion, "", arg.f);
            break;
        case EArgKind::Wide:
        case EArgKind::Narrow:
            AppendText(out, conversion, arg);
            break;
        case EArgKind::Pointer:
            AppendPointer(out, conversion, arg);
            break;
        // The four integer kinds end up here.
        default:
            AppendInteger(out, conversion, arg);
            break;
        }
    }
    m_text = std::move(out);
}

} // namespace Platform
