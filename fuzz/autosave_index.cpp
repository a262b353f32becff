// Outside bytes as an automatic-save run's index: an index read from them is written back to the same
// bytes when it is of this version, and one of the earlier version writes what reads again as it.
#include "Marovindle/Core/AutoSaveFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool SameCopies(const Application::SAutoSaveEntry& first, const Application::SAutoSaveEntry& second) {
    return first.copyName == second.copyName && first.scenePath == second.scenePath &&
           first.ownsScene == second.ownsScene;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Application::SAutoSaveIndex index;
    if (!Application::ParseAutoSaveIndex(bytes, &index))
        return 0;
    const std::string written = Application::FormatAutoSaveIndex(index.entries);
    if (index.namesEveryCopy && written != bytes)
        std::abort();
    Application::SAutoSaveIndex again;
    if (!Application::ParseAutoSaveIndex(written, &again) || !again.namesEveryCopy ||
        again.entries.size() != index.entries.size())
        std::abort();
    for (size_t i = 0; i < index.entries.size(); ++i)
        if (!SameCopies(index.entries[i], again.entries[i]))
            std::abort();
    return 0;
}
