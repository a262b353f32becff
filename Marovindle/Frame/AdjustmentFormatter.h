// How a labelled slider turns its positions into shown values and typed text back into positions:
// linear (value = position / scale) or logarithmic (value = 10^(position / log factor) / scale).
// Needs no window, so its rules are tested on their own.
#pragma once

#include "Platform/String.h"

#include <cstdint>
#include <string_view>

namespace Application {

class CAdjustmentDisplayFormatter {
public:
    CAdjustmentDisplayFormatter() = default;
    CAdjustmentDisplayFormatter(const CAdjustmentDisplayFormatter&) = default;
    CAdjustmentDisplayFormatter& operator=(const CAdjustmentDisplayFormatter&) = default;
    virtual ~CAdjustmentDisplayFormatter() = default;

    virtual const CString& GetIntFormat() const { return m_intFormat; }
    virtual const CString& GetFloatFormat() const { return m_floatFormat; }
    virtual const int32_t& GetScale() const { return m_scale; }
    virtual const int32_t& GetLogFactor() const { return m_logFactor; }
    // A format takes one printf conversion: "%d"-like for the whole-number format, "%f"-like for the
    // decimal one; a format of any other shape is shown as its default.
    virtual CString& GetIntFormat() { return m_intFormat; }
    virtual CString& GetFloatFormat() { return m_floatFormat; }
    virtual int32_t& GetScale() { return m_scale; }
    virtual int32_t& GetLogFactor() { return m_logFactor; }

    virtual CString FormatValue(int32_t position) const;
    virtual float PositionToFloat(int32_t position) const;
    virtual int32_t PositionToInt(int32_t position) const;
    // Typed text as a position; text that is no number reads as 0. The slider clamps the result to
    // its range, so a value that has no position (a logarithm of zero or less, a number beyond the
    // positions) gives the lowest or highest position there is.
    virtual int32_t ParseText(std::u16string_view text) const;
    virtual int32_t FloatToPosition(float value) const;
    virtual int32_t IntToPosition(int32_t value) const;

private:
    // Positions per unit; never below 1, so no division by zero.
    int32_t Scale() const { return m_scale < 1 ? 1 : m_scale; }
    bool ShowsWholeNumbers() const { return m_scale < 2 && m_logFactor == 0; }

    CString m_intFormat = u"%d";
    CString m_floatFormat = u"%.3f";
    int32_t m_scale = 1;
    int32_t m_logFactor = 0;
};

// The leading whole number of a text as the C run-time reads it (blanks, a sign, digits; 0 when there
// is none), held to the 32-bit range.
int32_t ParseWholeNumber(std::u16string_view text);

} // namespace Application
