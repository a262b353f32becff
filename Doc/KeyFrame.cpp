#include "Doc/KeyFrame.h"

#include <cmath>

namespace DocData {

float IntervalRatio(uint32_t time, uint32_t from, uint32_t to) {
    const double start = double(from) * TimePerFrame;
    return float((double(time) - start) / ((double(to) - double(from)) * TimePerFrame));
}

float EvalBezierCurve(uint8_t x1Byte, uint8_t x2Byte, uint8_t y1Byte, uint8_t y2Byte, float x) {
    const float x1 = x1Byte / 127.0f;
    const float x2 = x2Byte / 127.0f;
    const float y1 = y1Byte / 127.0f;
    const float y2 = y2Byte / 127.0f;

    // Bisection on the curve parameter until the curve's x meets the asked x.
    float t = 0.5f;
    float step = 0.25f;
    for (int correction = 0; correction < 15; ++correction) {
        const float s = 1.0f - t;
        const float d = 3.0f * s * s * t * x1 + 3.0f * s * t * t * x2 + t * t * t - x;
        if (std::fabs(double(d)) < 1e-6)
            break;
        t = d > 0.0f ? t - step : t + step;
        step *= 0.5f;
    }
    const float s = 1.0f - t;
    return 3.0f * s * s * t * y1 + 3.0f * s * t * t * y2 + t * t * t;
}

float EvalInterpolationChannel(const uint8_t* interpolation, uint32_t channel, float x) {
    const uint8_t* curve = interpolation + InterpolationRowBytes * channel;
    return EvalBezierCurve(curve[0], curve[8], curve[4], curve[12], x);
}

} // namespace DocData
