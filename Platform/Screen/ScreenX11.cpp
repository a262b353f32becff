// The desktop copy on X11: the root window through XGetImage, the cursor through XFixes.
#include "Platform/Screen/Screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <cstring>

namespace Platform::Screen {

namespace {

// Owns the display connection and closes it when destroyed. The screen's size is read once, at
// construction.
class CX11Screen final : public IScreenSource {
public:
    explicit CX11Screen(Display* display)
        : m_display(display), m_root(DefaultRootWindow(display)),
          m_width(uint32_t(DisplayWidth(display, DefaultScreen(display)))),
          m_height(uint32_t(DisplayHeight(display, DefaultScreen(display)))) {
        int eventBase = 0, errorBase = 0;
        // Without the extension GetCursor reports a hidden cursor.
        m_hasFixes = XFixesQueryExtension(display, &eventBase, &errorBase);
    }
    ~CX11Screen() override { XCloseDisplay(m_display); }

    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }

    void Grab(uint32_t width, uint32_t height, uint8_t* topDown) override {
        // XGetImage raises BadMatch for a rectangle reaching past the screen, and an X error ends
        // the process by default, so the request is cut to the size read at construction.
        const uint32_t grabWidth = std::min(width, m_width), grabHeight = std::min(height, m_height);
        if (!grabWidth || !grabHeight)
            return;
        XImage* image = XGetImage(m_display, m_root, 0, 0, grabWidth, grabHeight, AllPlanes, ZPixmap);
        if (!image)
            return;
        // Rows are spaced by the caller's width, not the clipped one: with 800 asked of a 640-wide
        // screen, row 1 starts at byte 3200 and the last 160 pixels of each row stay untouched.
        for (uint32_t y = 0; y < grabHeight; ++y)
            CopyRow(*image, y, grabWidth, topDown + size_t(y) * width * 4);
        XDestroyImage(image);
    }

    SCursor GetCursor() override {
        SCursor cursor;
        XFixesCursorImage* image = m_hasFixes ? XFixesGetCursorImage(m_display) : nullptr;
        if (!image)
            return cursor;
        cursor.showing = 1;
        cursor.x = image->x;
        cursor.y = image->y;
        cursor.hotspotX = image->xhot;
        cursor.hotspotY = image->yhot;
        cursor.width = image->width;
        cursor.height = image->height;
        // XFixes hands the pixels out as longs, one ARGB value in the low 32 bits of each.
        cursor.argb.assign(image->pixels, image->pixels + size_t(image->width) * image->height);
        // Frees the pixels too, so they are copied out first.
        XFree(image);
        return cursor;
    }

private:
    static void CopyRow(XImage& image, uint32_t y, uint32_t width, uint8_t* out) {
        // In this layout the bytes already lie as B G R X, so a row is copied whole, its fourth
        // byte as it came; other layouts go through XGetPixel and get 255 there.
        const bool packed = image.bits_per_pixel == 32 && image.byte_order == LSBFirst &&
                            image.red_mask == 0xFF0000 && image.green_mask == 0xFF00 &&
                            image.blue_mask == 0xFF;
        if (packed) {
            std::memcpy(out, image.data + size_t(y) * image.bytes_per_line, size_t(width) * 4);
            return;
        }
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(&image, int(x), int(y));
            out[4 * x + 0] = Channel(pixel, image.blue_mask);
            out[4 * x + 1] = Channel(pixel, image.green_mask);
            out[4 * x + 2] = Channel(pixel, image.red_mask);
            out[4 * x + 3] = 255;
        }
    }

    // The channel under mask, scaled to 8 bits.
    static uint8_t Channel(unsigned long pixel, unsigned long mask) {
        // A zero mask would leave the bit count undefined and divide by zero below.
        if (!mask)
            return 0;
        const int shift = __builtin_ctzl(mask);
        const unsigned long maximum = mask >> shift;
        // For a red mask of 0xF800 the shift is 11 and the maximum 31, so pixel 0x8000 gives 16 *
        // 255 / 31 = 131, and a full channel gives 255.
        return uint8_t(((pixel & mask) >> shift) * 255 / maximum);
    }

    Display* m_display;
    Window m_root;
    uint32_t m_width, m_height;
    bool m_hasFixes = false;
};

// Without a display the desktop is a black 640 x 480 screen without a cursor.
class CBlankScreen final : public IScreenSource {
public:
    uint32_t GetWidth() const override { return 640; }
    uint32_t GetHeight() const override { return 480; }
    // Writes nothing: the black comes from the zeroed buffer that CaptureScreen passes in.
    void Grab(uint32_t, uint32_t, uint8_t*) override {}
    SCursor GetCursor() override { return {}; }
};

} // namespace

std::unique_ptr<IScreenSource> OpenDesktopScreen() {
    // A null name makes Xlib use the DISPLAY environment variable; the new screen takes over the
    // connection.
    if (Display* display = XOpenDisplay(nullptr))
        return std::make_unique<CX11Screen>(display);
    return std::make_unique<CBlankScreen>();
}

} // namespace Platform::Screen
