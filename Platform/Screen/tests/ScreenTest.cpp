// The capture of a simulated screen: rows bottom-up, the cursor at its position minus its hotspot.
#include "Platform/Screen/SimulatedScreen.h"

#include <gtest/gtest.h>

using namespace Platform::Screen;

namespace {

constexpr uint32_t kCursorColour = 0xFFFF00FF; // opaque magenta
constexpr uint32_t kWidth = 7, kHeight = 5;

// The pixel at screen point (x, y), counted from the top, of a bottom-up image, as 0xRRGGBB.
uint32_t ScreenPixel(const CScreenImage& image, uint32_t x, uint32_t y) {
    const uint8_t* pixel = &image.pixels[(size_t(image.height - 1 - y) * image.width + x) * 4];
    return pixel[0] | (pixel[1] << 8) | (pixel[2] << 16);
}

SCursor TwoByTwoCursor(BOOL showing, int32_t x, int32_t y) {
    SCursor cursor;
    cursor.showing = showing;
    cursor.x = x, cursor.y = y;
    cursor.hotspotX = 1, cursor.hotspotY = 1;
    cursor.width = cursor.height = 2;
    cursor.argb.assign(4, kCursorColour);
    return cursor;
}

TEST(Screen, CaptureIsBottomUpWithTheCursorAtItsPositionMinusItsHotspot) {
    struct SCase {
        const char* what;
        SCursor cursor;
        int32_t left, top; // where the cursor image lands; ignored when hidden
    };
    const SCase cases[] = {
        {"shown", TwoByTwoCursor(1, 3, 2), 2, 1},
        {"hidden", TwoByTwoCursor(0, 3, 2), 0, 0},
        {"over the top-left edge", TwoByTwoCursor(1, 0, 0), -1, -1},
        {"over the bottom-right edge", TwoByTwoCursor(1, kWidth, kHeight), kWidth - 1, kHeight - 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CSimulatedScreen screen(kWidth, kHeight);
        screen.cursor = c.cursor;
        CScreenImage image;
        CaptureScreen(screen, kWidth, kHeight, image);
        ASSERT_EQ(image.width, kWidth);
        ASSERT_EQ(image.height, kHeight);
        ASSERT_EQ(image.pixels.size(), size_t(kWidth) * kHeight * 4);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const bool underCursor = c.cursor.showing && int32_t(x) >= c.left &&
                                         int32_t(x) < c.left + 2 && int32_t(y) >= c.top &&
                                         int32_t(y) < c.top + 2;
                EXPECT_EQ(ScreenPixel(image, x, y),
                          underCursor ? (kCursorColour & 0xFFFFFF) : CSimulatedScreen::PatternAt(x, y))
                    << x << "," << y;
            }
    }
}

TEST(Screen, ATranslucentCursorPixelBlendsOverTheScreen) {
    CSimulatedScreen screen(1, 1);
    screen.cursor.showing = 1;
    screen.cursor.width = screen.cursor.height = 1;
    screen.cursor.argb = {0x80400000}; // half-covering, premultiplied red 0x40
    CScreenImage image;
    CaptureScreen(screen, 1, 1, image);
    // The pattern at (0, 0) is black: only the cursor's own share shows.
    EXPECT_EQ(ScreenPixel(image, 0, 0), 0x400000u);
}

TEST(Screen, ALargerCaptureThanTheScreenLeavesTheRestBlack) {
    CSimulatedScreen screen(2, 2);
    CScreenImage image;
    CaptureScreen(screen, 3, 3, image);
    EXPECT_EQ(ScreenPixel(image, 1, 1), CSimulatedScreen::PatternAt(1, 1));
    EXPECT_EQ(ScreenPixel(image, 2, 2), 0u);
    EXPECT_EQ(ScreenPixel(image, 2, 0), 0u);
}

TEST(Screen, TheDesktopScreenHasASizeAndCaptures) {
    // The X11 screen where a display is open, the blank one elsewhere; both must capture.
    std::unique_ptr<IScreenSource> desktop = OpenDesktopScreen();
    ASSERT_NE(desktop, nullptr);
    EXPECT_GT(desktop->GetWidth(), 0u);
    EXPECT_GT(desktop->GetHeight(), 0u);
    CScreenImage image;
    CaptureScreen(*desktop, 16, 8, image);
    EXPECT_EQ(image.pixels.size(), 16u * 8 * 4);
}

} // namespace
