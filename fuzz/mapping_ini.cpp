// The controller-mapping reader over arbitrary bytes: a load either succeeds or fails cleanly, and a
// loaded mapping holds only values the store accepts (flags 0 or 1, finite floats, known functions),
// whose target names parse.
#include "Platform/TextCodec.h"
#include "Settings/SettingsController.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace Settings;

// The bytes go through a file of their own, in memory where the system offers it, removed at exit.
class CInputFile {
public:
    CInputFile() {
        const std::filesystem::path folder =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        m_file = (folder / ("mapping_ini_" + std::to_string(getpid()) + ".ini")).string();
        m_path = CString(Platform::Utf8ToUtf16(m_file));
    }
    ~CInputFile() { std::filesystem::remove(m_file); }
    const CString& Write(const uint8_t* data, size_t size) {
        std::ofstream(m_file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), size);
        return m_path;
    }

private:
    std::string m_file;
    CString m_path;
};

void Require(bool condition) {
    if (!condition)
        std::abort();
}

bool IsFlag(uint32_t value) {
    return value <= 1;
}

void CheckSlot(const CSettingsControllerFunctionEntry& slot) {
    Require(CSettingsControllerFunctionInfo::FindIndex(slot.GetFunctionId()) >= 0);
    Require(IsFlag(slot.GetFlipXZ()) && IsFlag(slot.GetEnableRotation()) &&
            IsFlag(slot.GetEnableTranslation()));
    const Platform::Float4& r = slot.GetRotationOffset();
    const Platform::Float3& t = slot.GetTranslationOffset();
    for (float value : {slot.GetWeight(), slot.GetOffset(), r.x, r.y, r.z, r.w, t.x, t.y, t.z})
        Require(std::isfinite(value));
    CVecArray<CString> names;
    CStatus status;
    Require(ParseTargetNames(slot.GetTargetName(), &names, &status));
    SwapLeftRight(&names);
}

void CheckStore(const CSettingsController& store) {
    const auto& states = store.GetStateEntries();
    Require(states.GetCount() == 16);
    for (uint32_t s = 0; s < states.GetCount(); ++s) {
        const CSettingsControllerStateEntry& state = *states.GetAt(s);
        Require(IsFlag(state.GetMirrorMode()));
        for (uint32_t i = 0; i < state.GetInputTypeEntries().GetCount(); ++i) {
            const CSettingsControllerInputTypeEntry& input = *state.GetInputTypeEntries().GetAt(i);
            Require(IsFlag(input.GetRelativeCoord()) && IsFlag(input.GetFlipX()) &&
                    IsFlag(input.GetFlipY()) && IsFlag(input.GetFlipZ()));
            for (uint32_t n = 0; n < input.GetFunctionEntries().GetCount(); ++n)
                CheckSlot(*input.GetFunctionEntries().GetAt(n));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CInputFile file;
    const CString& path = file.Write(data, size);
    CSettingsController store;
    CStatus status;
    Require(store.Initialize(&status));
    if (!store.LoadFromIni(path, &status)) {
        Require(!IsFatalCode(status.GetStatus()));
        return 0;
    }
    CheckStore(store);
    return 0;
}
