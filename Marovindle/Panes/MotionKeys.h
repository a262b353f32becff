// The key marks of one timeline row, as the strips show them and the key-frame edits receive them:
// the core's records, so that a strip's marks go to the command manager as they stand.
#pragma once

#include "Common/ElementWrappers.h"
#include "Common/VecArray.h"
#include "Marovindle/Core/MotionItems.h"

#include <cstdint>

namespace Application {

using CMotionKeyFrames = CVecArray<CMotionKeyFrame>;
using CMotionKeyEnables = CVecArray<CMotionKeyEnable>;
// One frame per key, in key order: where each key is drawn while a drag is previewed.
using CMotionFrameList = CVecArray<CStdType<uint32_t, 0, 0xFFFFFFFF>>;

// Frames of the timeline never go past this one: typed frames are clamped to it, steps and drags
// stop at it.
inline constexpr uint32_t MaxTimelineFrame = 9999999;

} // namespace Application
