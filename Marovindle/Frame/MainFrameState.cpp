#include "Marovindle/Frame/MainFrameState.h"

#include "Direct3DUtil/Device3DManagerState.h"
#include "Platform/TextCodec.h"

#include <cmath>
#include <filesystem>

namespace Application {

int32_t ClampInt(int32_t value, int32_t min, int32_t max, int32_t defaultValue) {
    return min <= value && value <= max ? value : defaultValue;
}

float ClampFloat(float value, float min, float max, float defaultValue) {
    return std::isfinite(value) && min <= value && value <= max ? value : defaultValue;
}

void Set3DDisplayBackColor(SMainFrameState& frame, Direct3DUtil::CDevice3DManagerState& state,
                           uint32_t colour) {
    frame.backColor = colour;
    Direct3DUtil::CD3DColor& clear = state.GetClearColor();
    if (colour == AutomaticBackColor) {
        clear = {0.0f, 0.125f, 0.3f, 1.0f};
        return;
    }
    const auto channel = [colour](int shift) {
        return static_cast<float>((colour >> shift) & 0xFF) / 255.0f;
    };
    clear = {channel(0), channel(8), channel(16), 0.0f};
}

float GetViewStepScale(const SMainFrameState& frame, const Direct3DUtil::CDevice3DManagerState* state,
                       BOOL streamFactor, BOOL onlyWhenAdjusting) {
    if (!state)
        return 0.0f;
    if (onlyWhenAdjusting && !frame.unitOfMovementAdjust)
        return 1.0f;
    const bool streaming = state->GetVRMode() && state->GetPelinoxMode() && !state->GetNoneVRMode();
    if (streamFactor && streaming)
        return state->GetZoom() * state->GetPelinoxZoomFactor();
    return state->GetZoom();
}

BOOL HasSharedToonTextures(const CString& folder) {
    const std::filesystem::path data = std::filesystem::path(Platform::Utf16ToUtf8(folder)) / "Data";
    for (int i = 1; i <= 10; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "toon%02d.bmp", i);
        std::error_code error;
        if (!std::filesystem::is_regular_file(data / name, error))
            return 0;
    }
    return 1;
}

const SPaneDefinition PaneDefinitions[PaneCount] = {
    {u"モデルビュー", 309, 5, 5, SPaneDefinition::ESide::Left},
    {u"材質 ビュー", 311, 5, 3, SPaneDefinition::ESide::Left},
    {u"ボーン ビュー", 134, 5, 3, SPaneDefinition::ESide::Left},
    {u"出力", 149, 5, 3, SPaneDefinition::ESide::Bottom},
    {u"プロパティ", 150, 5, 3, SPaneDefinition::ESide::Right},
    {u"モーフ ビュー", 310, 5, 5, SPaneDefinition::ESide::Left},
    {u"モーションビュー", 312, 4, 2, SPaneDefinition::ESide::Left},
    {u"調整パネル", 317, 5, 3, SPaneDefinition::ESide::Bottom},
};

SPaneSize InitialPaneSize(const SPaneDefinition& pane, int32_t desktopWidth, int32_t desktopHeight) {
    return {desktopWidth / pane.widthDivisor, desktopHeight / pane.heightDivisor};
}

bool IsKnownApplicationLook(uint32_t id) {
    return (id >= 205 && id <= 210) || (id >= 215 && id <= 219);
}

} // namespace Application
