/*
 * Checks the main frame's helper functions: the clear colour, the view step scale, the toon
 * folder, pane sizes, range checks, and the saved window layout. The layout tests share
 * SampleLayout, a usable layout that each of them changes in its own way. FormatWindowLayout turns
 * a layout into text that ends in a check, and ParseWindowLayout takes it back only if the text,
 * the check and the layout itself all hold. SealWindowLayout puts a right check on text made by
 * hand, so that a test can get past the check to the rules behind it. FitDockedPanes works on the
 * layout alone, without text.
 */
#include "Marovindle/Frame/MainFrameState.h"

#include "Direct3DUtil/Device3DManagerState.h"
#include "Platform/TextCodec.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Application;
using Direct3DUtil::CDevice3DManagerState;

namespace {

// Red sits in the lowest byte and blue in the third, so 0x00FF0000 clears to blue. Plain colours
// get alpha 0; the automatic colour stands for a fixed clear colour with alpha 1.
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
        // The frame keeps the value as it was given, so the automatic choice stays apart from a
        // plain colour that looks the same.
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
        // Zoom 2 and stream factor 3 make the result show what was multiplied: 1 for neither, 2
        // for the zoom alone, 6 for both.
        state.GetZoom() = 2.0f;
        state.GetPelinoxZoomFactor() = 3.0f;
        state.GetVRMode() = c.vr;
        state.GetPelinoxMode() = c.phone;
        state.GetNoneVRMode() = c.noneVR;
        EXPECT_FLOAT_EQ(GetViewStepScale(frame, &state, c.streamFactor, c.onlyWhenAdjusting), c.expected)
            << c.adjust << c.vr << c.phone << c.noneVR << c.streamFactor << c.onlyWhenAdjusting;
    }
    // Without a state there is no zoom to read, and the scale is 0 rather than the neutral 1.
    EXPECT_EQ(GetViewStepScale(SMainFrameState(), nullptr, 0, 1), 0.0f);
}

TEST(MainFrameStateTest, SharedToonFolderNeedsAllTenFiles) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("mv_toons_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "Data");
    const CString path(Platform::Utf8ToUtf16(folder.string()));
    for (int i = 1; i <= 10; ++i) {
        // Asked before file i is written, so the answer must be no with 0 to 9 files in place; the
        // %02d below gives toon01.bmp up to toon10.bmp.
        EXPECT_FALSE(HasSharedToonTextures(path)) << i - 1 << " files";
        char name[16];
        std::snprintf(name, sizeof(name), "toon%02d.bmp", i);
        std::ofstream(folder / "Data" / name) << "BM";
    }
    EXPECT_TRUE(HasSharedToonTextures(path));
    std::filesystem::remove(folder / "Data" / "toon10.bmp");
    // The name is there again but as a folder, so a test for mere existence would wrongly say yes.
    std::filesystem::create_directory(folder / "Data" / "toon10.bmp");
    EXPECT_FALSE(HasSharedToonTextures(path)) << "a folder is not a file";
    // The checks above are EXPECTs, which go on after a failure, so the folder is removed then as
    // well.
    std::filesystem::remove_all(folder);
}

// On 1920 by 1080 the widths are a fifth (384) or a quarter (480), and the heights a fifth (216),
// a third (360) or a half (540). The row number is the pane number that the layout tests use, so 0
// is the model pane and 6 the motion view.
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

// A value outside the range gives the last argument and not the nearest bound: 0 in 1 to 300
// becomes 7, not 1.
TEST(MainFrameStateTest, RangeChecksKeepOnlyValuesInside) {
    EXPECT_EQ(ClampInt(5, 1, 300, 7), 5);
    EXPECT_EQ(ClampInt(0, 1, 300, 7), 7);
    EXPECT_EQ(ClampInt(-1, 0, 0xFFFFFF, 3), 3);
    EXPECT_EQ(ClampFloat(0.5f, 0.0f, 1.0f, 0.25f), 0.5f);
    EXPECT_EQ(ClampFloat(std::numeric_limits<float>::infinity(), 0.0f, 1e30f, 0.25f), 0.25f);
    // NaN compares false with both bounds, so a check that only looks for too small or too large
    // would let it through.
    EXPECT_EQ(ClampFloat(std::numeric_limits<float>::quiet_NaN(), -1.0f, 1.0f, 0.25f), 0.25f);
    // The accepted looks end at 210 and begin again at 215; both edges of each run are tested
    // together with the number just outside.
    for (uint32_t look : {204u, 211u, 214u, 220u})
        EXPECT_FALSE(IsKnownApplicationLook(look)) << look;
    for (uint32_t look : {205u, 210u, 215u, 219u})
        EXPECT_TRUE(IsKnownApplicationLook(look)) << look;
}

// The built-in layout's places at the smallest start size: the motion view on the left, the model
// pane, the material group and the properties group down the right.
SWindowLayout SampleLayout() {
    SWindowLayout layout;
    layout.window = {10, 20, 1280, 800};
    // Sizes across the sides, left first and then right. They leave 1280 - 480 - 384 = 416 for the
    // document area.
    layout.thickness = {480, 384, 0, 0};
    // The extent runs along the side, while thickness runs across it. Only tab 0 is raised, which
    // gives each group exactly one raised tab.
    const auto dock = [&](uint32_t pane, EDockSide side, uint32_t group, uint32_t tab, int32_t extent) {
        SPaneLayout& place = layout.panes[pane];
        place.side = side;
        place.group = group;
        place.tab = tab;
        place.raised = tab == 0;
        place.extent = extent;
    };
    // Groups on a side and tabs in a group count up from 0 without gaps, and the tabs of a group
    // share one extent. The right column takes 216 + 240 + 240 = 696 of the window's 800.
    dock(0, EDockSide::Right, 0, 0, 216);
    dock(1, EDockSide::Right, 1, 0, 240);
    dock(2, EDockSide::Right, 1, 1, 240);
    dock(5, EDockSide::Right, 1, 2, 240);
    dock(4, EDockSide::Right, 2, 0, 240);
    dock(3, EDockSide::Right, 2, 1, 240);
    dock(7, EDockSide::Right, 2, 2, 240);
    dock(6, EDockSide::Left, 0, 0, 700);
    return layout;
}

TEST(MainFrameStateTest, AWindowLayoutReadsBackAsItWasWritten) {
    SWindowLayout layout = SampleLayout();
    layout.maximized = true;
    layout.toolBarSide = EDockSide::Left;
    // A pane floating, one hidden behind its group's raised tab, a group with none shown.
    layout.panes[5] = {true, true, {-300, 120, 300, 200}};
    layout.panes[7].shown = false;
    layout.panes[3].side = EDockSide::Bottom;
    layout.panes[3].group = 0;
    layout.panes[3].tab = 0;
    layout.panes[3].raised = true;
    layout.panes[3].shown = false;
    // A group with no pane shown takes no room: its extent is 0, and the bottom side keeps its
    // thickness of 0.
    layout.panes[3].extent = 0;
    layout.panes[4].tab = 0;
    // Pane 3 held tab 1 of this group; once it has moved to the bottom, tabs 0 and 2 would leave a
    // gap and the layout would be refused.
    layout.panes[7].tab = 1;
    // Checked first, so that a failure further on points at the text and not at the layout.
    ASSERT_TRUE(IsUsableWindowLayout(layout));
    const CString text = FormatWindowLayout(layout);
    SWindowLayout read;
    ASSERT_TRUE(ParseWindowLayout(text, &read)) << Platform::Utf16ToUtf8(text.Str());
    EXPECT_EQ(read, layout);
}

// Every field is checked: a layout a window could not take, or not use, is refused whole, even when
// its text is whole and its check right.
TEST(MainFrameStateTest, AWindowLayoutThatCannotBeUsedIsRefused) {
    const struct {
        const char* name;
        std::function<void(SWindowLayout&)> change;
    } cases[] = {
        {"a window smaller than the least",
         [](SWindowLayout& l) {
             l.window.width = 500;
         }},
        {"a window far off every screen",
         [](SWindowLayout& l) {
             l.window.x = 100000;
         }},
        {"two raised tabs in a group",
         [](SWindowLayout& l) {
             l.panes[2].raised = true;
         }},
        {"no raised tab in a group",
         [](SWindowLayout& l) {
             l.panes[1].raised = false;
         }},
        {"a hidden raised tab beside shown ones",
         [](SWindowLayout& l) {
             l.panes[1].shown = false;
         }},
        {"a gap between groups",
         [](SWindowLayout& l) {
             // The right side would then have groups 1, 2 and 3 but no group 0.
             l.panes[0].group = 3;
         }},
        {"a gap between tabs",
         [](SWindowLayout& l) {
             l.panes[5].tab = 4;
         }},
        {"two panes in one tab",
         [](SWindowLayout& l) {
             l.panes[5].tab = 1;
         }},
        {"tabs of one group of two heights",
         [](SWindowLayout& l) {
             l.panes[2].extent = 250;
         }},
        {"the model pane too low for its list",
         [](SWindowLayout& l) {
             l.panes[0].extent = 90;
         }},
        {"the motion view too narrow for its key strips",
         [](SWindowLayout& l) {
             l.thickness[0] = 120;
         }},
        {"a side with a shown pane and no width",
         [](SWindowLayout& l) {
             l.thickness[1] = 0;
         }},
        {"a width on a side without panes",
         [](SWindowLayout& l) {
             l.thickness[2] = 100;
         }},
        {"sides that leave no document area",
         [](SWindowLayout& l) {
             // 480 + 700 leaves only 100 of the 1280.
             l.thickness[1] = 700;
         }},
        {"a column taller than the window",
         [](SWindowLayout& l) {
             // The three tabs change together, so the layout is not refused for unequal tabs; the
             // column becomes 216 + 400 + 240 = 856, above 800.
             for (uint32_t pane : {1u, 2u, 5u})
                 l.panes[pane].extent = 400;
         }},
        {"a floating pane below its least",
         [](SWindowLayout& l) {
             l.panes[5] = {true, true, {0, 0, 300, 40}};
         }},
        {"a hidden group with an extent",
         [](SWindowLayout& l) {
             // The side's width is set to 0 to match the hidden pane, so the extent of 700 left
             // behind is the only thing wrong.
             l.panes[6].shown = false;
             l.thickness[0] = 0;
         }},
    };
    SWindowLayout read;
    // The unchanged sample must pass, so each refusal below comes from the change made to it.
    ASSERT_TRUE(ParseWindowLayout(FormatWindowLayout(SampleLayout()), &read));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one change from adding to the next.
        SWindowLayout layout = SampleLayout();
        c.change(layout);
        EXPECT_FALSE(IsUsableWindowLayout(layout));
        EXPECT_FALSE(ParseWindowLayout(FormatWindowLayout(layout), &read));
    }
}

// A layout brought into a smaller room narrows and lowers its docked panes in proportion on the axis
// that shrank, each side and tab group not below its panes' least size, nor the motion view below its
// width on a common desktop; a room as large or larger leaves it as it was, and a floating pane keeps
// its place.
TEST(MainFrameStateTest, ALayoutInASmallerRoomShrinksItsDockedPanesInProportion) {
    SWindowLayout sample = SampleLayout();
    sample.panes[5] = {true, true, {-300, 120, 300, 200}};
    // Wider than in the sample so that shrinking shows: three quarters of 720 is 540, still above
    // the least width of 480, where the sample's own 480 could not shrink at all.
    sample.thickness[0] = 720;
    // Across the left and right sides, then along them: model, materials, properties, motion view.
    struct SSizes {
        int32_t left, right, model, materials, properties, motion;
    };
    const struct {
        const char* name;
        SPaneSize room;
        SSizes sizes;
    } cases[] = {
        {"the same room", {1280, 800}, {720, 384, 216, 240, 240, 700}},
        {"a larger room", {1920, 1080}, {720, 384, 216, 240, 240, 700}},
        {"narrower", {960, 800}, {540, 288, 216, 240, 240, 700}},
        {"lower", {1280, 600}, {720, 384, 162, 180, 180, 525}},
        {"half as large: the motion view and the model pane at their least",
         {640, 400},
         {480, 192, 120, 120, 120, 350}},
        {"tiny: every pane at its least", {100, 100}, {480, 100, 120, 80, 80, 120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each axis scales by its own ratio. At 960 wide it is 3/4, so 384 becomes 288 and the
        // heights stay; at 600 high 216 becomes 162. At half size the motion view would get 360
        // and the model pane 108, so they are held at 480 and 120.
        const SWindowLayout fitted = FitDockedPanes(sample, {1280, 800}, c.room);
        const SSizes sizes = {fitted.thickness[0],    fitted.thickness[1],    fitted.panes[0].extent,
                              fitted.panes[1].extent, fitted.panes[4].extent, fitted.panes[6].extent};
        EXPECT_EQ(std::vector({sizes.left, sizes.right, sizes.model, sizes.materials, sizes.properties,
                               sizes.motion}),
                  std::vector({c.sizes.left, c.sizes.right, c.sizes.model, c.sizes.materials,
                               c.sizes.properties, c.sizes.motion}));
        // A tab group keeps one extent, and the rest of the layout is as it was.
        EXPECT_EQ(fitted.panes[2].extent, fitted.panes[1].extent);
        EXPECT_EQ(fitted.panes[7].extent, fitted.panes[4].extent);
        // With the sizes that may change put back, the copy must equal the sample, so a change to
        // anything else, such as the window or the floating pane's place, fails here.
        SWindowLayout rest = fitted;
        rest.thickness = sample.thickness;
        for (uint32_t i = 0; i < PaneCount; ++i)
            rest.panes[i].extent = sample.panes[i].extent;
        EXPECT_EQ(rest, sample);
    }
}

// The text is the program's own, byte for byte: a changed byte anywhere, a cut, another version, text
// that reads the same in another spelling, and foreign text are all refused, and nothing is taken.
TEST(MainFrameStateTest, AWindowLayoutTextChangedInAnyWayIsRefused) {
    const std::string text = Platform::Utf16ToUtf8(FormatWindowLayout(SampleLayout()).Str());
    const std::string body = text.substr(0, text.rfind(";check "));
    // Changes one spot and seals the result again, so the check is right and the refusal must come
    // from reading the text. If the spot is missing, the EXPECT notes it and replace then throws,
    // because a lambda that returns a value cannot use ASSERT.
    const auto respelled = [&](const std::string& from, const std::string& to) {
        std::string changed = body;
        const size_t at = changed.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        changed.replace(at, from.size(), to);
        return Platform::Utf16ToUtf8(SealWindowLayout(changed).Str());
    };
    std::vector<std::pair<std::string, std::string>> cases = {
        {"another version", respelled("layout 1", "layout 2")},
        {"a number with a sign", respelled("window 10", "window +10")},
        {"a number with a leading zero", respelled("window 10", "window 010")},
        {"two spaces", respelled("window 10", "window  10")},
        {"an unknown side", respelled("dock right", "dock middle")},
        {"a pane of another id", respelled("pane 309", "pane 308")},
        {"a record too many", body + ";sides 0 0 0 0"},
        {"no check", body},
        {"empty", ""},
        {"foreign", "Marovindle"},
    };
    // Foreign text under a right check, so the check alone must not be enough to get it accepted.
    cases.back().second = Platform::Utf16ToUtf8(SealWindowLayout("Marovindle").Str());
    for (size_t i = 0; i < text.size(); ++i) {
        std::string flipped = text;
        // XOR with a value other than 0 changes the byte whatever it was, and an ASCII byte stays
        // ASCII, so the text still converts to UTF-16. An a, for example, becomes a semicolon, the
        // mark between records.
        flipped[i] = char(flipped[i] ^ 0x5A);
        cases.emplace_back("byte " + std::to_string(i) + " flipped", flipped);
        // The cuts run from the empty text to the one that lacks only its last byte.
        cases.emplace_back("cut at " + std::to_string(i), text.substr(0, i));
    }
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        SWindowLayout read;
        // A mark that must still be there after the refusal: the parser may not write to the
        // caller's layout before the whole text has passed.
        read.window.width = 7;
        EXPECT_FALSE(ParseWindowLayout(CString(Platform::Utf8ToUtf16(value)), &read)) << value;
        EXPECT_EQ(read.window.width, 7);
    }
}

} // namespace
