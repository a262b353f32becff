// The geometry of the timeline's frame columns, shared by the key-frame strips and the frame ruler.
//
// The columns are square: a column is as wide as the window is high, less one pixel. Frame f lies in
// column c = f - firstFrame, and its centre is c * cell + columnsLeft + half. A window lower than two
// pixels has no columns at all (cell 0): it shows no frame and nothing is divided by its cell.
#pragma once

#include "Marovindle/Panes/PaneGeometry.h"
#include "Platform/Types.h"

#include <cstdint>

namespace Application {

class CMotionControlParam {
public:
    CMotionControlParam() = default;
    explicit CMotionControlParam(const RECT& client);
    // Columns of a width shared with other windows (the ruler takes the strips'); a cell below 1
    // falls back to the client's own.
    CMotionControlParam(const RECT& client, int32_t cell);
    virtual ~CMotionControlParam() = default;

    virtual const RECT& GetClient() const { return m_client; }
    virtual const int32_t& GetCell() const { return m_cell; }
    virtual const int32_t& GetHalf() const { return m_half; }
    virtual const int32_t& GetRadius() const { return m_radius; }
    virtual RECT& GetClient() { return m_client; }
    virtual int32_t& GetCell() { return m_cell; }
    virtual int32_t& GetHalf() { return m_half; }
    virtual int32_t& GetRadius() { return m_radius; }

    // 1 when the window is high enough to show frame columns.
    virtual BOOL HasColumns() const { return m_cell >= 1; }
    // The number of whole columns in a width; 0 without columns.
    virtual int32_t ColumnsIn(int32_t width) const { return HasColumns() ? width / m_cell : 0; }

private:
    RECT m_client;
    int32_t m_cell = 0;   // client height - 1
    int32_t m_half = 0;   // cell / 2: a frame's centre in its column, and the strip's centre line
    int32_t m_radius = 0; // half - 2: the radius of a key-frame mark
};

// The column frame lies in while firstFrame is shown in column 0. The current frame stays in the
// middle column, so near the start of a motion the first frame shown lies before frame 0: it is a
// signed number kept in an unsigned field. Columns before the first are negative.
int64_t FrameColumn(uint32_t frame, uint32_t firstFrame);

// The first frame a window shows that a key can be at: frame 0 while the window starts before it.
uint32_t FirstShownFrame(uint32_t firstFrame);

// The x span of the vertical selection band [from, to] over columns starting at columnsLeft: each end
// clamped into the inside of area (left + 1 to right - 1). 0 when there is no band (from > to).
BOOL GetSelectionBandSpan(uint32_t from, uint32_t to, uint32_t firstFrame, int32_t cell, int32_t columnsLeft,
                          const RECT& area, int32_t& left, int32_t& right);

// 1 when the frame shown in column i gets a grid line or a label: every fifth frame from 0 to the
// timeline's last frame; the columns beside them stay empty.
BOOL IsLabelledColumn(uint32_t firstFrame, int32_t column);

} // namespace Application
