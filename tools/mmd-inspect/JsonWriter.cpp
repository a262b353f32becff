/*
 * Builds the JSON text in memory, choosing each comma, line break and indent from a stack with one
 * level per open object or array. Keys, scalars and opening brackets go through BeforeValue, which
 * places the separator and marks the level as filled. Key leaves m_afterKey set, so the value that
 * follows stays on the key's line. Every Begin needs its matching End, since Close takes the top
 * level unchecked.
 */
#include "JsonWriter.h"

#include <cmath>
#include <cstdio>

void CJsonWriter::NewLine() {
    m_text += '\n';
    m_text.append(m_levels.size() * 2, ' ');
}

void CJsonWriter::BeforeValue() {
    // The key has already placed the comma and indent for the pair.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_levels.empty()) {
        return;
    }
    SLevel& level = m_levels.back();
    if (!level.empty) {
        m_text += level.oneLine ? ", " : ",";
    }
    if (!level.oneLine) {
        NewLine();
    }
    level.empty = false;
}

void CJsonWriter::Open(char bracket) {
    BeforeValue();
    m_text += bracket;
    m_levels.push_back({});
}

void CJsonWriter::Close(char bracket) {
    // Copied and popped first, so that the bracket is indented like the line that opened it.
    const SLevel level = m_levels.back();
    m_levels.pop_back();
    if (!level.empty && !level.oneLine) {
        NewLine();
    }
    m_text += bracket;
    if (m_levels.empty()) {
        m_text += '\n';
    }
}

void CJsonWriter::BeginObject() {
    Open('{');
}
void CJsonWriter::EndObject() {
    Close('}');
}
void CJsonWriter::BeginArray(bool oneLine) {
    Open('[');
    // Set after Open, so the parent still lays out the opening bracket and only the items share a
    // line.
    m_levels.back().oneLine = oneLine;
}
void CJsonWriter::EndArray() {
    Close(']');
}

void CJsonWriter::Key(std::string_view key) {
    BeforeValue();
    Quoted(key);
    m_text += ": ";
    m_afterKey = true;
}

void CJsonWriter::String(std::string_view utf8) {
    BeforeValue();
    Quoted(utf8);
}

void CJsonWriter::Quoted(std::string_view utf8) {
    m_text += '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            m_text += '\\';
            m_text += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", byte);
            m_text += escape;
        } else {
            m_text += c;
        }
    }
    m_text += '"';
}

void CJsonWriter::Number(double value) {
    BeforeValue();
    if (!std::isfinite(value)) {
        // JSON has no infinities or NaNs.
        m_text += "null";
        return;
    }
    char text[32];
    // Nine significant digits bring any float back exactly, but can round a double.
    std::snprintf(text, sizeof(text), "%.9g", value);
    m_text += text;
}

void CJsonWriter::Number(int64_t value) {
    BeforeValue();
    m_text += std::to_string(value);
}

void CJsonWriter::Null() {
    BeforeValue();
    m_text += "null";
}

void CJsonWriter::Numbers(const float* pValues, size_t count) {
    BeginArray(true);
    for (size_t i = 0; i < count; ++i) {
        Number(double(pValues[i]));
    }
    EndArray();
}
