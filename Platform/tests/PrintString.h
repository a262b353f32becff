// Test support: GoogleTest prints a CString as its UTF-8 text.
#pragma once

#include "Platform/String.h"
#include "Platform/TextCodec.h"

#include <ostream>

namespace Platform {
inline void PrintTo(const CString& text, std::ostream* stream) {
    *stream << '"' << Utf16ToUtf8(text) << '"';
}
} // namespace Platform
