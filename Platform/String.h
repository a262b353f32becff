// UTF-16 text on char16_t: the stand-in for the Windows wide string class.
//
// Format keeps MSVC's printf rules for wide formats: %s takes a UTF-16 string, %hs a narrow
// (UTF-8) one, %p prints the pointer as 16 upper-case hex digits, and an integer conversion without
// an "ll" or "I64" prefix takes 32 bits ("h": 16 bits). Unlike printf, the format must be a literal: it is
// checked against the argument types while compiling (a mismatch names FormatDoesNotMatchArguments; a 64-bit
// integer such as a size_t needs "%llu"), so outside text can never become a format string (format
// such text through u"%s").
//     CString text;
//     text.Format(u"%s(%d) %08x\n", fileName, line, code);
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace Platform {

class CString;

namespace FormatDetail {

// What a conversion accepts; every argument is turned into one of these before formatting.
enum class EArgKind : uint8_t { Signed, Unsigned, Signed64, Unsigned64, Float, Wide, Narrow, Pointer };

struct SArg {
    EArgKind kind;
    union {
        int64_t i;
        uint64_t u;
        double f;
        const void* p;
        struct {
            const void* text; // char16_t for Wide, char for Narrow; null prints "(null)"
            size_t length;
        } s;
    };
};

template <class T> constexpr bool IsWideText() {
    using D = std::decay_t<T>;
    return std::is_same_v<D, const char16_t*> || std::is_same_v<D, char16_t*> || std::is_same_v<D, CString> ||
           std::is_same_v<D, std::u16string> || std::is_same_v<D, std::u16string_view>;
}
template <class T> constexpr bool IsNarrowText() {
    using D = std::decay_t<T>;
    return std::is_same_v<D, const char*> || std::is_same_v<D, char*> || std::is_same_v<D, std::string> ||
           std::is_same_v<D, std::string_view>;
}
template <class T> constexpr bool IsInteger() {
    using D = std::decay_t<T>;
    return (std::is_integral_v<D> || std::is_enum_v<D>)&&!std::is_same_v<D, bool>;
}
template <class T> constexpr bool IsPointer() {
    using D = std::decay_t<T>;
    return (std::is_pointer_v<D> && !IsWideText<T>() && !IsNarrowText<T>()) || std::is_null_pointer_v<D>;
}

// The classes of argument a conversion letter takes, as bits.
enum : unsigned { TakesInteger = 1, TakesFloat = 2, TakesWide = 4, TakesNarrow = 8, TakesPointer = 16 };

template <class T> constexpr unsigned ClassOf() {
    if constexpr (IsWideText<T>())
        return TakesWide;
    else if constexpr (IsNarrowText<T>())
        return TakesNarrow;
    else if constexpr (IsPointer<T>())
        return TakesPointer;
    else if constexpr (std::is_floating_point_v<std::decay_t<T>>)
        return TakesFloat;
    else if constexpr (IsInteger<T>() || std::is_same_v<std::decay_t<T>, bool>)
        return TakesInteger;
    else
        return 0;
}

// Called only when a format does not fit its arguments; being not constexpr, it stops the build.
void FormatDoesNotMatchArguments();

// One conversion of a format: the position after it, the classes it accepts, whether it takes an
// argument at all ("%%" does not). Unknown letters and a lone '%' at the end are build errors.
struct SConversion {
    size_t next;
    unsigned takes;
    bool wide64; // an "ll" / "I64" prefix: the integer keeps 64 bits
};

constexpr SConversion ParseConversion(const char16_t* format, size_t pos) {
    // pos is just past the '%'.
    while (format[pos] == u'-' || format[pos] == u'+' || format[pos] == u' ' || format[pos] == u'#' ||
           format[pos] == u'0')
        ++pos;
    while (format[pos] >= u'0' && format[pos] <= u'9')
        ++pos;
    if (format[pos] == u'.') {
        ++pos;
        while (format[pos] >= u'0' && format[pos] <= u'9')
            ++pos;
    }
    bool wide64 = false;
    bool narrow = false;
    if (format[pos] == u'l' && format[pos + 1] == u'l') {
        wide64 = true;
        pos += 2;
    } else if (format[pos] == u'I' && format[pos + 1] == u'6' && format[pos + 2] == u'4') {
        wide64 = true;
        pos += 3;
    } else if (format[pos] == u'l') {
        ++pos;
    } else if (format[pos] == u'h') {
        narrow = true;
        ++pos;
    }
    switch (format[pos]) {
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u'c':
        return {pos + 1, TakesInteger, wide64};
    case u'f':
    case u'g':
    case u'e':
    case u'G':
    case u'E':
        return {pos + 1, TakesFloat, false};
    case u's':
        return {pos + 1, narrow ? unsigned(TakesNarrow) : unsigned(TakesWide), false};
    case u'S':
        return {pos + 1, TakesNarrow, false};
    case u'p':
        return {pos + 1, TakesPointer, false};
    default:
        FormatDoesNotMatchArguments();
        return {pos, 0, false};
    }
}

// A format literal, checked against the argument types when the call is compiled.
template <class... Args> class CFormatText {
public:
    template <size_t N> consteval CFormatText(const char16_t (&text)[N]) : m_text(text) {
        constexpr unsigned classes[] = {ClassOf<Args>()..., 0};
        constexpr bool sixtyFour[] = {(sizeof(std::decay_t<Args>) > 4 && IsInteger<Args>())..., false};
        size_t argument = 0;
        for (size_t pos = 0; pos + 1 < N; ++pos) {
            if (text[pos] != u'%')
                continue;
            if (text[pos + 1] == u'%') {
                ++pos;
                continue;
            }
            const SConversion conversion = ParseConversion(text, pos + 1);
            if (argument >= sizeof...(Args) || (classes[argument] & conversion.takes) == 0)
                FormatDoesNotMatchArguments();
            // A 64-bit integer needs "ll" or "I64", as MSVC would read only its low half.
            if (sixtyFour[argument] && !conversion.wide64)
                FormatDoesNotMatchArguments();
            ++argument;
            pos = conversion.next - 1;
        }
        if (argument != sizeof...(Args))
            FormatDoesNotMatchArguments();
    }
    const char16_t* GetText() const { return m_text; }

private:
    const char16_t* m_text;
};

template <class T> SArg MakeArg(const T& value);

} // namespace FormatDetail

// The format parameter of Format and of the trace calls: a literal checked against Args.
template <class... Args> using FormatLiteral = FormatDetail::CFormatText<std::type_identity_t<Args>...>;

class CString {
public:
    CString() = default;
    CString(const char16_t* text) : m_text(text ? text : u"") {}
    CString(std::u16string_view text) : m_text(text) {}
    CString(std::u16string text) : m_text(std::move(text)) {}

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    const char16_t* GetString() const { return m_text.c_str(); }
    operator std::u16string_view() const { return m_text; }
    const std::u16string& Str() const { return m_text; }
    char16_t operator[](int index) const { return m_text[static_cast<size_t>(index)]; }

    CString Left(int count) const { return CString(m_text.substr(0, Clamp(count))); }
    CString Mid(int first) const { return CString(m_text.substr(Position(first))); }
    CString Mid(int first, int count) const { return CString(m_text.substr(Position(first), Clamp(count))); }
    CString Right(int count) const { return Mid(GetLength() - std::min(Clamp(count), m_text.size())); }
    // Index of the first / last occurrence, or -1.
    int Find(char16_t character, int start = 0) const;
    int Find(std::u16string_view text, int start = 0) const;
    int ReverseFind(char16_t character) const;

    CString& operator+=(std::u16string_view text) {
        m_text += text;
        return *this;
    }
    CString& operator+=(char16_t character) {
        m_text += character;
        return *this;
    }
    friend CString operator+(CString left, const CString& right) { return left += right; }
    friend CString operator+(CString left, const char16_t* right) { return left += right; }
    friend CString operator+(const char16_t* left, const CString& right) { return CString(left) += right; }
    friend bool operator==(const CString& left, const CString& right) = default;
    friend std::strong_ordering operator<=>(const CString& left, const CString& right) {
        return left.m_text <=> right.m_text;
    }
    friend bool operator==(const CString& left, const char16_t* right) { return left.m_text == right; }

    // Replaces the text with the formatted arguments (MSVC rules, see above).
    template <class... Args> void Format(FormatLiteral<Args...> format, const Args&... args) {
        const FormatDetail::SArg list[] = {FormatDetail::MakeArg(args)..., {}};
        FormatList(format.GetText(), list, sizeof...(Args));
    }
    // The formatted text as a new string.
    template <class... Args> static CString Formatted(FormatLiteral<Args...> format, const Args&... args) {
        CString text;
        const FormatDetail::SArg list[] = {FormatDetail::MakeArg(args)..., {}};
        text.FormatList(format.GetText(), list, sizeof...(Args));
        return text;
    }

private:
    static size_t Clamp(int value) { return value < 0 ? 0 : static_cast<size_t>(value); }
    size_t Position(int index) const { return std::min(Clamp(index), m_text.size()); }
    void FormatList(const char16_t* format, const FormatDetail::SArg* args, size_t count);

    std::u16string m_text;
};

namespace FormatDetail {

template <class T> SArg MakeArg(const T& value) {
    SArg arg{};
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, CString> || std::is_same_v<D, std::u16string> ||
                  std::is_same_v<D, std::u16string_view>) {
        const std::u16string_view view(value);
        arg.kind = EArgKind::Wide;
        arg.s = {view.data(), view.size()};
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        const std::string_view view(value);
        arg.kind = EArgKind::Narrow;
        arg.s = {view.data(), view.size()};
    } else if constexpr (IsWideText<T>()) {
        const char16_t* text = value;
        arg.kind = EArgKind::Wide;
        arg.s = {text, text ? std::char_traits<char16_t>::length(text) : 0};
    } else if constexpr (IsNarrowText<T>()) {
        const char* text = value;
        arg.kind = EArgKind::Narrow;
        arg.s = {text, text ? std::char_traits<char>::length(text) : 0};
    } else if constexpr (IsPointer<T>()) {
        arg.kind = EArgKind::Pointer;
        arg.p = static_cast<const void*>(value);
    } else if constexpr (std::is_floating_point_v<D>) {
        arg.kind = EArgKind::Float;
        arg.f = static_cast<double>(value);
    } else if constexpr (std::is_enum_v<D>) {
        return MakeArg(static_cast<std::underlying_type_t<D>>(value));
    } else if constexpr (std::is_signed_v<D>) {
        arg.kind = sizeof(D) > 4 ? EArgKind::Signed64 : EArgKind::Signed;
        arg.i = value;
    } else {
        static_assert(std::is_integral_v<D>, "Format takes numbers, pointers and strings");
        arg.kind = sizeof(D) > 4 ? EArgKind::Unsigned64 : EArgKind::Unsigned;
        arg.u = value;
    }
    return arg;
}

} // namespace FormatDetail

} // namespace Platform

using Platform::CString;
