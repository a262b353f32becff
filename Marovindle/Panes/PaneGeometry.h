// The rectangle, point and size records of the window geometry, as the panes' arithmetic uses them:
// right and bottom lie one pixel past the last pixel inside.
#pragma once

#include <cstdint>

namespace Application {

struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
};

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

struct SIZE {
    int32_t cx = 0;
    int32_t cy = 0;
};

} // namespace Application
