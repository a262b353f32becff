/*
 * Converts between a slider's integer positions and the numbers shown beside it, and reads typed
 * text back into positions. FormatValue and ParseText make the same choice between whole and
 * decimal numbers, so shown text is read back under the rule that wrote it. Numbers become
 * positions through PositionFromDouble, which saturates instead of overflowing. No slider range is
 * known here, so callers must clamp the positions they get.
 */
#include "Marovindle/Frame/AdjustmentFormatter.h"

#include "Marovindle/Frame/SettingsStore.h"
#include "Platform/TextCodec.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace Application {

namespace {

// The format as narrow text when it holds exactly one conversion ending in one of the given letters
// (flags, width and precision allowed), else the fallback; a format never reaches printf unchecked.
std::string CheckedFormat(const CString& format, std::string_view conversions, const char* fallback) {
    const std::string text = Platform::Utf16ToUtf8(format);
    int conversionCount = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        // A doubled percent sign prints as one and takes no argument, so it is skipped uncounted.
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() &&
               std::string_view("-+ #0123456789.").find(text[end]) != std::string_view::npos)
            ++end;
        // A lone percent sign at the end, a length modifier or a '*' width also ends here: "%*d",
        // for one, would make snprintf read an argument that Printed does not pass.
        if (end == text.size() || conversions.find(text[end]) == std::string_view::npos)
            return fallback;
        ++conversionCount;
        i = end;
    }
    return conversionCount == 1 ? text : fallback;
}

template <class T> CString Printed(const std::string& format, T value) {
    char buffer[128];
    // The size limit cuts the output at 127 characters and the terminator, whatever width or
    // precision the format asks for. T must fit the conversion letters the format was checked
    // against.
    std::snprintf(buffer, sizeof buffer, format.c_str(), value);
    return CString(Platform::Utf8ToUtf16(buffer));
}

// A number as a position: rounded toward zero and held to the 32-bit range; not a number gives the
// lowest position.
int32_t PositionFromDouble(double value) {
    // Casting a double outside the int32_t range is undefined behaviour, so NaN and both ends are
    // settled before the cast.
    if (std::isnan(value) || value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

} // namespace

int32_t ParseWholeNumber(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || (text.front() >= u'\t' && text.front() <= u'\r')))
        text.remove_prefix(1);
    const bool negative = !text.empty() && text.front() == u'-';
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+'))
        text.remove_prefix(1);
    int64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9')
            break;
        // The cap keeps the next multiplication by 10 inside 64 bits and still lies beyond
        // int32_t: "99999999999" stops at 4294967296 and returns as 2147483647.
        value = std::min<int64_t>(value * 10 + (c - u'0'), int64_t(1) << 32);
    }
    return PositionFromDouble(double(negative ? -value : value));
}

// With scale 100 and log factor 100, position 200 gives 10^2 / 100 = 1.0 and position 0 gives
// 0.01.
float CAdjustmentDisplayFormatter::PositionToFloat(int32_t position) const {
    if (m_logFactor == 0)
        return static_cast<float>(double(position) / double(Scale()));
    return static_cast<float>(std::pow(10.0, double(position) / double(m_logFactor)) / double(Scale()));
}

int32_t CAdjustmentDisplayFormatter::PositionToInt(int32_t position) const {
    return position / Scale();
}

int32_t CAdjustmentDisplayFormatter::IntToPosition(int32_t value) const {
    // Multiplied as doubles, because the product of two int32_t values can overflow.
    return PositionFromDouble(double(Scale()) * double(value));
}

int32_t CAdjustmentDisplayFormatter::FloatToPosition(float value) const {
    const float scaled = static_cast<float>(Scale()) * value;
    // For scaled values from zero up, the added half turns truncation into rounding to nearest: at
    // scale 10, 1.5 becomes 15.5 and then 15.
    if (m_logFactor == 0)
        return PositionFromDouble(double(scaled) + 0.5);
    // Zero, a negative or no number has no logarithm: it stands for the lowest position.
    if (!(scaled > 0.0f))
        return std::numeric_limits<int32_t>::min();
    return PositionFromDouble(double(std::log10(scaled) * static_cast<float>(m_logFactor)) + 0.5);
}

CString CAdjustmentDisplayFormatter::FormatValue(int32_t position) const {
    if (ShowsWholeNumbers())
        return Printed(CheckedFormat(m_intFormat, "di", "%d"), PositionToInt(position));
    return Printed(CheckedFormat(m_floatFormat, "fFeEgG", "%.3f"), double(PositionToFloat(position)));
}

int32_t CAdjustmentDisplayFormatter::ParseText(std::u16string_view text) const {
    if (ShowsWholeNumbers())
        return IntToPosition(ParseWholeNumber(text));
    return FloatToPosition(CSettingsStore::ParseFloatText(text));
}

} // namespace Application
