// The controller-mapping reader over arbitrary bytes: a load either succeeds or fails cleanly, and a
// loaded mapping holds only values the store accepts (flags 0 or 1, finite floats, known functions),
// whose target names parse into no more text than they hold and 64 K characters. Run with inputs of
// a megabyte and more (mapping_ini.flags): a slow parse of one long name shows only there.
#include "InputFile.h"
#include "Settings/SettingsController.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace Settings;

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
    size_t text = 0;
    for (uint32_t k = 0; k < names.GetCount(); ++k)
        text += size_t(names.GetAt(k)->GetLength());
    Require(text <= size_t(slot.GetTargetName().GetLength()) + 65536);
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

// The store as the program starts it, made once: each input loads into a copy.
const CSettingsController& InitializedStore() {
    static const CSettingsController store = [] {
        CSettingsController initialized;
        CStatus status;
        Require(initialized.Initialize(&status));
        return initialized;
    }();
    return store;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CFuzzInputFile file("MarovindleController.INI");
    const CString& path = file.Write(data, size);
    CSettingsController store = InitializedStore();
    CStatus status;
    if (!store.LoadFromIni(path, &status)) {
        Require(!IsFatalCode(status.GetStatus()));
        return 0;
    }
    CheckStore(store);
    return 0;
}
