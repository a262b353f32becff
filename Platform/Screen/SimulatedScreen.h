// A screen for tests: a known pattern and a cursor the test places.
#pragma once

#include "Platform/Screen/Screen.h"

#include <algorithm>

namespace Platform::Screen {

class CSimulatedScreen final : public IScreenSource {
public:
    CSimulatedScreen(uint32_t width, uint32_t height) : m_width(width), m_height(height) {}

    // The pattern: blue = x, green = y, red = x + y (each modulo 256).
    static uint32_t PatternAt(uint32_t x, uint32_t y) {
        return (x & 0xFF) | ((y & 0xFF) << 8) | (((x + y) & 0xFF) << 16);
    }

    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    void Grab(uint32_t width, uint32_t height, uint8_t* topDown) override {
        for (uint32_t y = 0; y < std::min(height, m_height); ++y)
            for (uint32_t x = 0; x < std::min(width, m_width); ++x) {
                const uint32_t bgr = PatternAt(x, y);
                uint8_t* pixel = topDown + (size_t(y) * width + x) * 4;
                pixel[0] = uint8_t(bgr), pixel[1] = uint8_t(bgr >> 8), pixel[2] = uint8_t(bgr >> 16);
                pixel[3] = 255;
            }
    }
    SCursor GetCursor() override { return cursor; }

    SCursor cursor;

private:
    uint32_t m_width, m_height;
};

} // namespace Platform::Screen
