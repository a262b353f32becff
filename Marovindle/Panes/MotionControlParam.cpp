/*
 * Derives the column measures from one window height and converts between frames, columns and
 * pixel spans, reading the first frame shown as signed so that columns before frame 0 still come
 * out right.
 */
#include "Marovindle/Panes/MotionControlParam.h"

#include "Marovindle/Panes/MotionKeys.h"

#include <algorithm>

namespace Application {

CMotionControlParam::CMotionControlParam(const RECT& client) : CMotionControlParam(client, 0) {}

// Each measure is computed from the one before, so the members must stay declared in the order
// cell, half, radius: a client 21 high gives 20, 10 and 8.
CMotionControlParam::CMotionControlParam(const RECT& client, int32_t cell)
    : m_client(client), m_cell(cell >= 1 ? cell : std::max(client.Height() - 1, 0)), m_half(m_cell / 2),
      m_radius(m_half - 2) {}

int64_t FrameColumn(uint32_t frame, uint32_t firstFrame) {
    // A first frame of 0xFFFFFFFB reads as -5, which puts frame 0 in column 5.
    return static_cast<int64_t>(frame) - static_cast<int32_t>(firstFrame);
}

uint32_t FirstShownFrame(uint32_t firstFrame) {
    return static_cast<int32_t>(firstFrame) < 0 ? 0 : firstFrame;
}

namespace {

int32_t ClampIntoArea(int64_t x, const RECT& area) {
    if (x >= area.right - 1)
        return area.right - 1;
    if (x <= area.left + 1)
        return area.left + 1;
    return static_cast<int32_t>(x);
}

} // namespace

BOOL GetSelectionBandSpan(uint32_t from, uint32_t to, uint32_t firstFrame, int32_t cell, int32_t columnsLeft,
                          const RECT& area, int32_t& left, int32_t& right) {
    if (from > to)
        return 0;
    // Frames before the first column lie left of the area; 64 bits keep far frames from wrapping.
    left = ClampIntoArea(FrameColumn(from, firstFrame) * cell + columnsLeft, area);
    // The end frame's own column belongs to the band: with cell 20 and columns from 15, frame 5
    // alone spans 115 to 135.
    right = ClampIntoArea((FrameColumn(to, firstFrame) + 1) * cell + columnsLeft, area);
    return 1;
}

BOOL IsLabelledColumn(uint32_t firstFrame, int32_t column) {
    const int32_t frame = static_cast<int32_t>(firstFrame + static_cast<uint32_t>(column));
    // Frame -5 would pass the remainder test as well, so the sign has to be tested too.
    return frame >= 0 && frame <= static_cast<int32_t>(MaxTimelineFrame) && frame % 5 == 0;
}

} // namespace Application
