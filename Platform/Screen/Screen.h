// The desktop as an image: what a screen source shows, the cursor drawn at its position minus its
// hotspot, rows bottom-up.
//
//     std::unique_ptr<IScreenSource> screen = OpenDesktopScreen();
//     CScreenImage image;
//     CaptureScreen(*screen, width, height, image);   // bottom-up rows of width x 4 bytes
#pragma once

#include "Platform/Types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Platform::Screen {

// Pixels are 4 bytes, B G R X in memory.
struct SCursor {
    BOOL showing = 0;
    int32_t x = 0, y = 0;               // the pointer's position on the screen
    int32_t hotspotX = 0, hotspotY = 0; // the point of the image that sits at the position
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb; // premultiplied, row by row from the top
};

class IScreenSource {
public:
    virtual ~IScreenSource() = default;
    // The size of the whole screen.
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    // Fills width x height pixels from the screen's top-left corner, top row first, rows width x 4
    // bytes apart; where the screen is smaller the rest stays as it was.
    virtual void Grab(uint32_t width, uint32_t height, uint8_t* topDown) = 0;
    virtual SCursor GetCursor() = 0;
};

struct CScreenImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels; // bottom row first, width x 4 bytes a row
};

// The X11 screen when a display can be opened; otherwise a 640 x 480 screen that shows black.
std::unique_ptr<IScreenSource> OpenDesktopScreen();

// The screen's top-left width x height pixels with the showing cursor blended over them, into image
// (resized), bottom row first.
void CaptureScreen(IScreenSource& source, uint32_t width, uint32_t height, CScreenImage& image);

} // namespace Platform::Screen
