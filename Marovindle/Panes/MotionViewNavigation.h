// The motion view's frame arithmetic, without its window: the step the held keys choose, where a
// step or a key jump lands, a typed frame, and where the strips scroll so the current frame sits in
// the middle of the visible columns. Frames never go past MaxTimelineFrame.
#pragma once

#include "Common/Status.h"
#include "Marovindle/Panes/MotionControlData.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace Application {

// 1 frame, 5 with Shift, 50 with Ctrl, 500 with both.
uint32_t GetStepSize(bool ctrl, bool shift);

// Where a step of size frames from current lands; 0 when there is nowhere to go (frame 0
// backward, the last timeline frame forward).
BOOL GetStepTarget(uint32_t current, uint32_t size, bool forward, uint32_t& target);

// The nearest key mark of the rows before current (0 without one), and after it (last without one);
// marks are taken at their stored frames.
uint32_t GetPreviousKeyFrame(std::span<const CMotionControlData* const> rows, uint32_t current);
uint32_t GetNextKeyFrame(std::span<const CMotionControlData* const> rows, uint32_t current, uint32_t last);

// The frame the user typed: a signed decimal number after leading blanks, digits up to the first
// other character, clamped to the timeline's frames (a negative number is frame 0). StatusWrongState
// when the edit has no focus, StatusNoData when it is empty, StatusBadData when it holds no number
// (frame then stays as it was).
BOOL ReadTypedFrame(std::u16string_view text, bool hasFocus, uint32_t& frame, CStatus* pStatus);

// The first frame and the current frame's column for strips whose hosted cell is width by height
// pixels: the current frame in the middle column. 0 (no scrolling) for cells lower than two pixels.
BOOL GetScrollOrigin(int32_t width, int32_t height, uint32_t frame, uint32_t& firstFrame, uint32_t& column);

} // namespace Application
