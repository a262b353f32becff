// Key-frame records of a motion track, the search for a whole frame among sorted keys, and VMD's
// Bézier interpolation curve.
#pragma once

#include "Common/VecArray.h"
#include "Platform/Math.h"
#include "Platform/Types.h"

#include <cstdint>

namespace DocData {

// The motion clock counts hundredths of a frame; keys sit on whole frames.
inline constexpr uint32_t TimePerFrame = 100;
// The last frame whose time still fits 32 bits.
inline constexpr uint32_t MaxKeyFrame = 0xFFFFFFFFu / TimePerFrame;

// The time at the start of a frame; frames beyond the clock's range are held at its last frame.
constexpr uint32_t TimeOfFrame(uint32_t frame) {
    return (frame < MaxKeyFrame ? frame : MaxKeyFrame) * TimePerFrame;
}

// Key records. Each has a vtable of accessors, the const block first, then the same non-const block.
// They are final: tracks hold them by value, so a call through a reference goes straight to the
// accessor, which playback reads for every key it passes.

class CVMDMotionModel final {
public:
    virtual ~CVMDMotionModel() = default;
    virtual const uint32_t& GetFrame() const { return m_frame; }
    virtual const uint32_t& GetVisible() const { return m_visible; }
    virtual uint32_t& GetFrame() { return m_frame; }
    virtual uint32_t& GetVisible() { return m_visible; }

private:
    uint32_t m_frame = 0;
    uint32_t m_visible = 0; // 1 shown, 0 hidden
};

class CVMDMotionBone final {
public:
    virtual ~CVMDMotionBone() = default;
    virtual const uint32_t& GetFrame() const { return m_frame; }
    virtual const float* GetPosition() const { return m_position; }
    virtual const float* GetRotation() const { return m_rotation; }
    virtual const uint8_t* GetInterpolation() const { return m_interpolation; }
    virtual uint32_t& GetFrame() { return m_frame; }
    virtual float* GetPosition() { return m_position; }
    virtual float* GetRotation() { return m_rotation; }
    virtual uint8_t* GetInterpolation() { return m_interpolation; }

private:
    uint32_t m_frame = 0;
    float m_position[3] = {};
    float m_rotation[4] = {}; // quaternion x, y, z, w
    uint8_t m_interpolation[64] = {};
};

class CVMDMotionIK final {
public:
    virtual ~CVMDMotionIK() = default;
    virtual const uint32_t& GetFrame() const { return m_frame; }
    virtual const uint32_t& GetEnabled() const { return m_enabled; }
    virtual uint32_t& GetFrame() { return m_frame; }
    virtual uint32_t& GetEnabled() { return m_enabled; }

private:
    uint32_t m_frame = 0;
    uint32_t m_enabled = 0; // 1 IK on, 0 off
};

class CVMDMotionMorf final {
public:
    virtual ~CVMDMotionMorf() = default;
    virtual const uint32_t& GetFrame() const { return m_frame; }
    virtual const float& GetWeight() const { return m_weight; }
    virtual uint32_t& GetFrame() { return m_frame; }
    virtual float& GetWeight() { return m_weight; }

private:
    uint32_t m_frame = 0;
    float m_weight = 0.0f;
};

// Where a whole frame falls among a track's keys (sorted by ascending frame, no frame twice).
struct SKeyPosition {
    enum EKind : uint32_t {
        None,    // no keys, or the frame lies before every key
        Exact,   // key `index` sits on the frame
        Held,    // the frame lies after the last key, `index`
        Between, // the frame lies strictly between key `index` and key `index` + 1
    };
    EKind kind = None;
    uint32_t index = 0;
};

// Binary search, so playback over a long track costs log(keys) a lookup. `frameOf(i)` gives the frame
// of key i.
template <class FrameOf> SKeyPosition FindKeyPosition(uint32_t count, uint32_t frame, FrameOf frameOf) {
    uint32_t first = 0; // the first key whose frame is above `frame` lies in [first, last]
    uint32_t last = count;
    while (first < last) {
        const uint32_t middle = first + (last - first) / 2;
        if (frameOf(middle) <= frame)
            first = middle + 1;
        else
            last = middle;
    }
    if (first == 0)
        return {SKeyPosition::None, 0};
    const uint32_t before = first - 1;
    if (frameOf(before) == frame)
        return {SKeyPosition::Exact, before};
    if (first == count)
        return {SKeyPosition::Held, before};
    return {SKeyPosition::Between, before};
}

// The same over a key array whose keys offer GetFrame().
template <class Keys> SKeyPosition FindKeyPosition(const Keys& keys, uint32_t frame) {
    return FindKeyPosition(static_cast<uint32_t>(keys.GetCount()), frame,
                           [&keys](uint32_t i) { return keys.GetAt(i)->GetFrame(); });
}

// The same, first trying the key found last time and the one after it (playback moves forward a frame
// at a time), then searching; `hint` is left at the key found. The keys are read in their array's one
// block, as playback does this for every track of every frame.
template <class Keys> SKeyPosition FindKeyPositionFrom(const Keys& keys, uint32_t frame, uint32_t& hint) {
    const uint32_t count = static_cast<uint32_t>(keys.GetCount());
    if (count == 0) {
        hint = 0;
        return {SKeyPosition::None, 0};
    }
    const auto* const first = keys.GetAt(0);
    for (uint32_t k = hint; k < count && k <= hint + 1; ++k) {
        const uint32_t keyFrame = first[k].GetFrame();
        if (keyFrame > frame)
            break;
        if (k + 1 < count && first[k + 1].GetFrame() <= frame)
            continue;
        hint = k;
        if (keyFrame == frame)
            return {SKeyPosition::Exact, k};
        return {k + 1 == count ? SKeyPosition::Held : SKeyPosition::Between, k};
    }
    const SKeyPosition position =
        FindKeyPosition(count, frame, [first](uint32_t i) { return first[i].GetFrame(); });
    hint = position.index;
    return position;
}
// The fraction of the way from frame `from` to frame `to` that time t has gone.
float IntervalRatio(uint32_t time, uint32_t from, uint32_t to);

// VMD's interpolation curve: the cubic Bézier from (0, 0) to (1, 1) with control points (x1, y1) and
// (x2, y2) given as bytes 0..127, evaluated at x in [0, 1].
float EvalBezierCurve(uint8_t x1, uint8_t x2, uint8_t y1, uint8_t y2, float x);

// The 64 interpolation bytes of a bone key are four rows of 16, one per channel (0 X, 1 Y, 2 Z,
// 3 rotation); row j holds x1, y1, x2, y2 at its bytes 0, 4, 8 and 12. The rows are shifted copies of one
// another, but editors keep their physics switch in bytes 2 and 3 of the first row, so each channel must
// be read from its own row.
inline constexpr uint32_t InterpolationRowBytes = 16;

// The curve of one channel from a key's 64 interpolation bytes.
float EvalInterpolationChannel(const uint8_t* interpolation, uint32_t channel, float x);

// The curves of all four channels at once, side by side in the lanes of one vector: bit for bit
// EvalInterpolationChannel of channels 0 to 3.
Platform::Vector EvalInterpolationChannels(const uint8_t* interpolation, float x);

// How many keys' curves EvalInterpolationChannelsOfKeys computes at once: enough independent chains of
// bisection steps to keep the vector units busy.
inline constexpr uint32_t CurvesSideBySide = 4;

// EvalInterpolationChannels of `count` keys' interpolation bytes, key k at x[k], bit for bit, into
// pCurves[k]; CurvesSideBySide keys at a time.
void EvalInterpolationChannelsOfKeys(const uint8_t* const* interpolations, const float* x, uint32_t count,
                                     Platform::Float4* pCurves);

} // namespace DocData

MV_EXTERN_VEC_ARRAY(DocData::CVMDMotionBone);
MV_EXTERN_VEC_ARRAY(DocData::CVMDMotionMorf);
MV_EXTERN_VEC_ARRAY(DocData::CVMDMotionIK);
MV_EXTERN_VEC_ARRAY(DocData::CVMDMotionModel);
