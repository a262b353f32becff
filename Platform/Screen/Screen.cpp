/*
 * Grabs the screen into a zeroed top-down buffer, blends the cursor over it, then copies the rows
 * in reverse order into the image. The cursor goes in before the flip, while y still grows
 * downwards as in the cursor's own position. Cursor pixels outside the captured area are skipped
 * one by one.
 */
#include "Platform/Screen/Screen.h"

#include <algorithm>
#include <cstring>

namespace Platform::Screen {

namespace {

// Premultiplied source over an opaque destination, per channel.
uint8_t Over(uint32_t source, uint8_t destination, uint32_t alpha) {
    // With alpha 0x80, source 0x40 over 200 gives 64 + 200 * 127 / 255 = 163; the cap keeps a
    // source brighter than its alpha from wrapping round.
    return uint8_t(std::min<uint32_t>(255, source + destination * (255 - alpha) / 255));
}

void DrawCursor(const SCursor& cursor, uint32_t width, uint32_t height, uint8_t* topDown) {
    const int64_t left = int64_t(cursor.x) - cursor.hotspotX;
    const int64_t top = int64_t(cursor.y) - cursor.hotspotY;
    for (uint32_t row = 0; row < cursor.height; ++row) {
        const int64_t y = top + row;
        if (y < 0 || y >= int64_t(height))
            continue;
        for (uint32_t column = 0; column < cursor.width; ++column) {
            const int64_t x = left + column;
            if (x < 0 || x >= int64_t(width))
                continue;
            const uint32_t argb = cursor.argb[size_t(row) * cursor.width + column];
            const uint32_t alpha = argb >> 24;
            uint8_t* pixel = topDown + (size_t(y) * width + size_t(x)) * 4;
            for (int channel = 0; channel < 3; ++channel) // B, G, R
                pixel[channel] = Over((argb >> (8 * channel)) & 0xFF, pixel[channel], alpha);
        }
    }
}

} // namespace

void CaptureScreen(IScreenSource& source, uint32_t width, uint32_t height, CScreenImage& image) {
    const size_t rowBytes = size_t(width) * 4;
    // Zeroed because Grab may leave pixels untouched; those come out black.
    std::vector<uint8_t> topDown(rowBytes * height, 0);
    source.Grab(width, height, topDown.data());
    const SCursor cursor = source.GetCursor();
    // DrawCursor indexes argb by width and height without a check of its own.
    if (cursor.showing && cursor.argb.size() >= size_t(cursor.width) * cursor.height)
        DrawCursor(cursor, width, height, topDown.data());
    image.width = width;
    image.height = height;
    image.pixels.resize(topDown.size());
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(&image.pixels[size_t(height - 1 - row) * rowBytes], &topDown[size_t(row) * rowBytes],
                    rowBytes);
}

} // namespace Platform::Screen
