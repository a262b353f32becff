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

// The bisection of the curves of n keys' four channels each, in lockstep: every iteration halves one
// step for all lanes, so each lane sees the very t values the scalar loop sees, while the n chains of
// dependent steps interleave instead of waiting on one another.
template <uint32_t N>
void EvalChannelsInLockstep(const uint8_t* const* interpolations, const float* x, Platform::Float4* pCurves) {
    const __m128 tolerance = _mm_set1_ps(BisectionTolerance);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    __m128 x1[N], x2[N], target[N], t[N], searching[N];
    for (uint32_t k = 0; k < N; ++k) {
        x1[k] = ControlValues(interpolations[k], 0);
        x2[k] = ControlValues(interpolations[k], 8);
        target[k] = _mm_set1_ps(x[k]);
        t[k] = _mm_set1_ps(0.5f);
        searching[k] = _mm_castsi128_ps(_mm_set1_epi32(-1));
    }
    float step = 0.25f;
    for (int correction = 0; correction < 15; ++correction) {
        int anySearching = 0;
        for (uint32_t k = 0; k < N; ++k) {
            const __m128 d = _mm_sub_ps(Bezier(t[k], x1[k], x2[k]), target[k]);
            // A lane stops at its first close enough t, as the scalar loop breaks.
            searching[k] = _mm_andnot_ps(_mm_cmplt_ps(_mm_andnot_ps(signBit, d), tolerance), searching[k]);
            anySearching |= _mm_movemask_ps(searching[k]);
            // ±step where the lane searches on, +0 where it has stopped: t lies in (0, 1), where t + 0
            // is t.
            const __m128 signedStep =
                _mm_xor_ps(_mm_set1_ps(step), _mm_and_ps(_mm_cmpgt_ps(d, _mm_setzero_ps()), signBit));
            t[k] = _mm_add_ps(t[k], _mm_and_ps(searching[k], signedStep));
        }
        if (anySearching == 0)
            break;
        step *= 0.5f;
    }
    for (uint32_t k = 0; k < N; ++k)
        Platform::StoreFloat4(&pCurves[k], Bezier(t[k], ControlValues(interpolations[k], 4),
                                                  ControlValues(interpolations[k], 12)));
}

} // namespace

Platform::Vector EvalInterpolationChannels(const uint8_t* interpolation, float x) {
    Platform::Float4 curves;
    EvalChannelsInLockstep<1>(&interpolation, &x, &curves);
    return Platform::LoadFloat4(&curves);
}

void EvalInterpolationChannelsOfKeys(const uint8_t* const* interpolations, const float* x, uint32_t count,
                                     Platform::Float4* pCurves) {
    uint32_t k = 0;
    for (; k + CurvesSideBySide <= count; k += CurvesSideBySide)
        EvalChannelsInLockstep<CurvesSideBySide>(interpolations + k, x + k, pCurves + k);
    for (; k < count; ++k)
        EvalChannelsInLockstep<1>(interpolations + k, x + k, pCurves + k);
}

} // namespace DocData

MV_INSTANTIATE_VEC_ARRAY(DocData::CVMDMotionBone);
MV_INSTANTIATE_VEC_ARRAY(DocData::CVMDMotionMorf);
MV_INSTANTIATE_VEC_ARRAY(DocData::CVMDMotionIK);
MV_INSTANTIATE_VEC_ARRAY(DocData::CVMDMotionModel);
