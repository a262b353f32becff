#include "Doc/KeyFrame.h"

#include <cmath>
#include <emmintrin.h>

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

namespace DocData {

namespace {

// The smallest float that is not below 1e-6 as a double: |d| < 1e-6, tested in double precision on a
// float d, is |d| < this in single precision.
const float BisectionTolerance = [] {
    float t = 1e-6f;
    while (double(t) < 1e-6)
        t = std::nextafter(t, 1.0f);
    while (double(std::nextafter(t, 0.0f)) >= 1e-6)
        t = std::nextafter(t, 0.0f);
    return t;
}();

// Lanes of (byte 0, byte 16, byte 32, byte 48) + offset, each divided by 127 as the scalar curve does.
__m128 ControlValues(const uint8_t* interpolation, uint32_t offset) {
    const __m128i bytes = _mm_setr_epi32(interpolation[offset], interpolation[InterpolationRowBytes + offset],
                                         interpolation[2 * InterpolationRowBytes + offset],
                                         interpolation[3 * InterpolationRowBytes + offset]);
    return _mm_div_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(127.0f));
}

// 3(1 - t)²t·a + 3(1 - t)t²·b + t³, multiplied out in the order of the scalar curve.
__m128 Bezier(__m128 t, __m128 a, __m128 b) {
    const __m128 three = _mm_set1_ps(3.0f);
    const __m128 s = _mm_sub_ps(_mm_set1_ps(1.0f), t);
    const __m128 first = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(three, s), s), t), a);
    const __m128 second = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(three, s), t), t), b);
    return _mm_add_ps(_mm_add_ps(first, second), _mm_mul_ps(_mm_mul_ps(t, t), t));
}

} // namespace

Platform::Vector EvalInterpolationChannels(const uint8_t* interpolation, float x) {
    const __m128 x1 = ControlValues(interpolation, 0), y1 = ControlValues(interpolation, 4);
    const __m128 x2 = ControlValues(interpolation, 8), y2 = ControlValues(interpolation, 12);
    const __m128 target = _mm_set1_ps(x);
    const __m128 tolerance = _mm_set1_ps(BisectionTolerance);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    __m128 t = _mm_set1_ps(0.5f);
    __m128 searching = _mm_castsi128_ps(_mm_set1_epi32(-1));
    float step = 0.25f;
    for (int correction = 0; correction < 15; ++correction) {
        const __m128 d = _mm_sub_ps(Bezier(t, x1, x2), target);
        // A lane stops at its first close enough t, as the scalar loop breaks.
        searching = _mm_andnot_ps(_mm_cmplt_ps(_mm_andnot_ps(signBit, d), tolerance), searching);
        if (_mm_movemask_ps(searching) == 0)
            break;
        const __m128 stepped = _mm_add_ps(
            t, _mm_xor_ps(_mm_set1_ps(step), _mm_and_ps(_mm_cmpgt_ps(d, _mm_setzero_ps()), signBit)));
        t = _mm_or_ps(_mm_and_ps(searching, stepped), _mm_andnot_ps(searching, t));
        step *= 0.5f;
    }
    return Bezier(t, y1, y2);
}

} // namespace DocData
