// Outside bytes through the text conversions: names from model and motion files, file names.
#include "Platform/TextCodec.h"

#include "Platform/String.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Decoded UTF-8 is well-formed: it survives another round unchanged.
    const std::u16string text = Platform::Utf8ToUtf16(bytes);
    if (Platform::Utf8ToUtf16(Platform::Utf16ToUtf8(text)) != text)
        std::abort();

    // Code page 932 decodes anything; a cut encoding never exceeds its field.
    const std::u16string name = Platform::CodePage932ToUtf16(bytes);
    if (Platform::Utf16ToCodePage932(name, 15).size() > 15)
        std::abort();

    // Outside text is formatted as an argument, never read as a format.
    const CString line = CString::Formatted(u"%s(%d) %s", name, 1, text);
    if (line.GetLength() < static_cast<int>(name.size() + text.size()))
        std::abort();
    return 0;
}
