// The key marks of one timeline row, as the strips show them and the key-frame edits receive them.
#pragma once

#include "Common/ElementWrappers.h"
#include "Common/VecArray.h"

#include <cstdint>

namespace Application {

// One key-frame mark: the key's frame and whether the user has selected it.
class CMotionKeyFrame {
public:
    CMotionKeyFrame() = default;
    CMotionKeyFrame(uint32_t frame, uint32_t selected) : m_frame(frame), m_selected(selected) {}
    virtual ~CMotionKeyFrame() = default;
    CMotionKeyFrame(const CMotionKeyFrame&) = default;
    CMotionKeyFrame& operator=(const CMotionKeyFrame&) = default;

    virtual const uint32_t& GetFrame() const { return m_frame; }
    virtual const uint32_t& GetSelected() const { return m_selected; }
    virtual uint32_t& GetFrame() { return m_frame; }
    virtual uint32_t& GetSelected() { return m_selected; }

private:
    uint32_t m_frame = 0;
    uint32_t m_selected = 0;
};

// One on/off key mark (an IK switch of a bone, the model's visibility): frame, value and selection.
class CMotionKeyEnable {
public:
    CMotionKeyEnable() = default;
    CMotionKeyEnable(uint32_t frame, uint32_t on, uint32_t selected)
        : m_frame(frame), m_on(on), m_selected(selected) {}
    virtual ~CMotionKeyEnable() = default;
    CMotionKeyEnable(const CMotionKeyEnable&) = default;
    CMotionKeyEnable& operator=(const CMotionKeyEnable&) = default;

    virtual const uint32_t& GetFrame() const { return m_frame; }
    virtual const uint32_t& GetOn() const { return m_on; }
    virtual const uint32_t& GetSelected() const { return m_selected; }
    virtual uint32_t& GetFrame() { return m_frame; }
    virtual uint32_t& GetOn() { return m_on; }
    virtual uint32_t& GetSelected() { return m_selected; }

private:
    uint32_t m_frame = 0;
    uint32_t m_on = 0;
    uint32_t m_selected = 0;
};

using CMotionKeyFrames = CVecArray<CMotionKeyFrame>;
using CMotionKeyEnables = CVecArray<CMotionKeyEnable>;
// One frame per key, in key order: where each key is drawn while a drag is previewed.
using CMotionFrameList = CVecArray<CStdType<uint32_t, 0, 0xFFFFFFFF>>;

// Frames of the timeline never go past this one: typed frames are clamped to it, steps and drags
// stop at it.
inline constexpr uint32_t MaxTimelineFrame = 9999999;

} // namespace Application
