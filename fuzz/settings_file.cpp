// Outside bytes as the settings file: a store read from them is written back to text that reads
// again into the same store.
#include "Platform/Registry/Registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Platform::CRegistry registry;
    if (!registry.Parse(std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    const std::string text = registry.Serialize();
    Platform::CRegistry again;
    if (!again.Parse(text) || again.Serialize() != text)
        std::abort();
    return 0;
}
