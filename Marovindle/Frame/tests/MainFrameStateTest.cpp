#include "Marovindle/Frame/MainFrameState.h"

#include "Direct3DUtil/Device3DManagerState.h"
#include "Platform/TextCodec.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Application;
using Direct3DUtil::CDevice3DManagerState;

namespace {

TEST(MainFrameStateTest, BackColorBecomesTheClearColour) {
    const struct {
        uint32_t colour;
        Direct3DUtil::CD3DColor clear;
    } cases[] = {
        {0x00FF0000, {0.0f, 0.0f, 1.0f, 0.0f}},
        {0x000000FF, {1.0f, 0.0f, 0.0f, 0.0f}},
        {0x00000000, {0.0f, 0.0f, 0.0f, 0.0f}},
        {AutomaticBackColor, {0.0f, 0.125f, 0.3f, 1.0f}},
    };
    for (const auto& c : cases) {
        SMainFrameState frame;
        CDevice3DManagerState state;
        Set3DDisplayBackColor(frame, state, c.colour);
        EXPECT_EQ(frame.backColor, c.colour);
        const Direct3DUtil::CD3DColor& clear = state.GetClearColor();
        EXPECT_FLOAT_EQ(clear.r, c.clear.r) << std::hex << c.colour;
        EXPECT_FLOAT_EQ(clear.g, c.clear.g) << std::hex << c.colour;
        EXPECT_FLOAT_EQ(clear.b, c.clear.b) << std::hex << c.colour;
        EXPECT_FLOAT_EQ(clear.a, c.clear.a) << std::hex << c.colour;
    }
}

TEST(MainFrameStateTest, ViewStepScaleFollowsZoomAndStream) {
    const struct {
        uint32_t adjust, vr, phone, noneVR;
        BOOL streamFactor, onlyWhenAdjusting;
        float expected;
    } cases[] = {
        {0, 0, 0, 0, 0, 1, 1.0f}, // not scaling by the zoom: exactly 1
        {1, 0, 0, 0, 0, 1, 2.0f}, // scaling: the zoom
        {0, 0, 0, 0, 0, 0, 2.0f}, // the adjustment panel always shows the zoom
        {1, 1, 1, 0, 1, 1, 6.0f}, // the phone stream: times its zoom factor
        {1, 1, 1, 1, 1, 1, 2.0f}, // the no-VR mode shows the desktop view
        {1, 1, 0, 0, 1, 1, 2.0f}, // the headset without the stream
        {1, 1, 1, 0, 0, 1, 2.0f}, // the stream factor not asked for
    };
    for (const auto& c : cases) {
        SMainFrameState frame;
        frame.unitOfMovementAdjust = c.adjust;
        CDevice3DManagerState state;
        state.GetZoom() = 2.0f;
        state.GetPelinoxZoomFactor() = 3.0f;
        state.GetVRMode() = c.vr;
        state.GetPelinoxMode() = c.phone;
        state.GetNoneVRMode() = c.noneVR;
        EXPECT_FLOAT_EQ(GetViewStepScale(frame, &state, c.streamFactor, c.onlyWhenAdjusting), c.expected)
            << c.adjust << c.vr << c.phone << c.noneVR << c.streamFactor << c.onlyWhenAdjusting;
    }
    EXPECT_EQ(GetViewStepScale(SMainFrameState(), nullptr, 0, 1), 0.0f);
}

TEST(MainFrameStateTest, SharedToonFolderNeedsAllTenFiles) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("mv_toons_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "Data");
    const CString path(Platform::Utf8ToUtf16(folder.string()));
    for (int i = 1; i <= 10; ++i) {
        EXPECT_FALSE(HasSharedToonTextures(path)) << i - 1 << " files";
        char name[16];
        std::snprintf(name, sizeof(name), "toon%02d.bmp", i);
        std::ofstream(folder / "Data" / name) << "BM";
    }
    EXPECT_TRUE(HasSharedToonTextures(path));
    std::filesystem::remove(folder / "Data" / "toon10.bmp");
    std::filesystem::create_directory(folder / "Data" / "toon10.bmp");
    EXPECT_FALSE(HasSharedToonTextures(path)) << "a folder is not a file";
    std::filesystem::remove_all(folder);
}

TEST(MainFrameStateTest, PanesStartAtFractionsOfTheDesktop) {
    const struct {
        const char16_t* caption;
        SPaneSize size;
    } expected[PaneCount] = {
        {u"モデルビュー", {384, 216}},     {u"材質 ビュー", {384, 360}},
        {u"ボーン ビュー", {384, 360}},    {u"出力", {384, 360}},
        {u"プロパティ", {384, 360}},       {u"モーフ ビュー", {384, 216}},
        {u"モーションビュー", {480, 540}}, {u"調整パネル", {384, 360}},
    };
    for (uint32_t i = 0; i < PaneCount; ++i) {
        EXPECT_EQ(std::u16string(PaneDefinitions[i].caption), expected[i].caption);
        const SPaneSize size = InitialPaneSize(PaneDefinitions[i], 1920, 1080);
        EXPECT_EQ(size.width, expected[i].size.width) << i;
        EXPECT_EQ(size.height, expected[i].size.height) << i;
    }
}

TEST(MainFrameStateTest, RangeChecksKeepOnlyValuesInside) {
    EXPECT_EQ(ClampInt(5, 1, 300, 7), 5);
    EXPECT_EQ(ClampInt(0, 1, 300, 7), 7);
    EXPECT_EQ(ClampInt(-1, 0, 0xFFFFFF, 3), 3);
    EXPECT_EQ(ClampFloat(0.5f, 0.0f, 1.0f, 0.25f), 0.5f);
    EXPECT_EQ(ClampFloat(std::numeric_limits<float>::infinity(), 0.0f, 1e30f, 0.25f), 0.25f);
    EXPECT_EQ(ClampFloat(std::numeric_limits<float>::quiet_NaN(), -1.0f, 1.0f, 0.25f), 0.25f);
    for (uint32_t look : {204u, 211u, 214u, 220u})
        EXPECT_FALSE(IsKnownApplicationLook(look)) << look;
    for (uint32_t look : {205u, 210u, 215u, 219u})
        EXPECT_TRUE(IsKnownApplicationLook(look)) << look;
}

} // namespace
