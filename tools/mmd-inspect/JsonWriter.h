// A small streaming JSON writer: values are written in order, commas and indentation follow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class CJsonWriter {
public:
    void BeginObject();
    void EndObject();
    // An array whose items stand on one line.
    void BeginArray(bool oneLine = false);
    void EndArray();
    // The key of the next value inside an object.
    void Key(std::string_view key);
    void String(std::string_view utf8);
    void Number(double value);
    void Number(int64_t value);
    void Null();
    // A whole array of numbers on one line.
    void Numbers(const float* pValues, size_t count);

    template <typename T> void Field(std::string_view key, const T& value) {
        Key(key);
        Write(value);
    }

    const std::string& GetText() const { return m_text; }

private:
    void Write(std::string_view value) { String(value); }
    void Write(const char* value) { String(value); }
    void Write(const std::string& value) { String(value); }
    void Write(double value) { Number(value); }
    void Write(float value) { Number(double(value)); }
    template <typename T> void Write(T value) requires std::is_integral_v<T> { Number(int64_t(value)); }

    void BeforeValue();
    void Open(char bracket);
    void Close(char bracket);
    void NewLine();
    void Quoted(std::string_view utf8);

    struct SLevel {
        bool empty = true;
        bool oneLine = false;
    };
    std::string m_text;
    std::vector<SLevel> m_levels;
    bool m_afterKey = false;
};
