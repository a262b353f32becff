// The value one row of the properties pane shows: nothing (a row without a value), a signed or an
// unsigned 32-bit integer, a text, a boolean or a single-precision number. The pane shows each kind
// as the grid shows that type; the rows compare equal when kind and value do.
#pragma once

#include "Platform/String.h"

#include <cstdint>
#include <variant>

namespace Application {

class CPropValue {
public:
    enum class EKind : uint32_t { Empty, Integer, Unsigned, Text, Boolean, Real };

    CPropValue() = default;
    static CPropValue Integer(int32_t value) { return CPropValue(value); }
    static CPropValue Unsigned(uint32_t value) { return CPropValue(value); }
    static CPropValue Text(const CString& value) { return CPropValue(value); }
    static CPropValue Boolean(bool value) { return CPropValue(value); }
    static CPropValue Real(float value) { return CPropValue(value); }

    EKind GetKind() const { return static_cast<EKind>(m_value.index()); }
    // Each reads its own kind; another kind reads as 0, false or the empty text.
    int32_t GetInteger() const { return Read<int32_t>(); }
    uint32_t GetUnsigned() const { return Read<uint32_t>(); }
    CString GetText() const { return Read<CString>(); }
    bool GetBoolean() const { return Read<bool>(); }
    float GetReal() const { return Read<float>(); }

    friend bool operator==(const CPropValue& left, const CPropValue& right) = default;

private:
    template <class T> explicit CPropValue(T value) : m_value(std::move(value)) {}
    template <class T> T Read() const {
        const T* value = std::get_if<T>(&m_value);
        return value ? *value : T{};
    }

    // In the order of EKind.
    std::variant<std::monostate, int32_t, uint32_t, CString, bool, float> m_value;
};

} // namespace Application
