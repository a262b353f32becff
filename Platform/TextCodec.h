// Text conversions: UTF-16 to and from UTF-8 (the trace log, file names) and code page 932
// (Shift_JIS as Windows extends it: the names inside VMD motion files).
//
// Nothing fails: what cannot be converted comes out as a replacement character, as the Windows
// conversions do it: U+FFFD for broken UTF-16 or UTF-8, '?' for a character code page 932 lacks, and
// U+30FB ("・") for a byte sequence that is not code page 932 (a lone lead byte included).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view bytes);

// At most maxBytes bytes, cut before a character that would not fit whole (a double-byte
// character is never split).
std::string Utf16ToCodePage932(std::u16string_view text, size_t maxBytes = std::string::npos);
std::u16string CodePage932ToUtf16(std::string_view bytes);

} // namespace Platform
