/*
 * Holds what the ruler shows and does its measuring without painting: each setter stores its value
 * and asks for a repaint through Invalidate, and the queries work out their measures afresh from
 * the client rectangle and the shared column width.
 */
#include "Marovindle/Panes/MotionTimeBarData.h"

namespace Application {

void CMotionTimeBarData::SetFirstFrame(const uint32_t& value) {
    m_firstFrame = value;
    Invalidate();
}

void CMotionTimeBarData::SetSelectionFrom(const uint32_t& value) {
    m_selectionFrom = value;
    Invalidate();
}

void CMotionTimeBarData::SetSelectionTo(const uint32_t& value) {
    m_selectionTo = value;
    Invalidate();
}

void CMotionTimeBarData::SetColumnWidth(const int32_t& cell) {
    m_columnWidth = cell;
    Invalidate();
}

int32_t CMotionTimeBarData::FrameFromX(int32_t x) const {
    const CMotionControlParam param = GetParam();
    // The division truncates toward zero: with cell 20 and half 10, x = 45 gives column 1, while x
    // = 44 and x = 6 both give column 0.
    const int32_t column = param.HasColumns() ? (x - param.GetHalf() - ColumnsLeft) / param.GetCell() : 0;
    // Added as unsigned so that a first frame before 0 wraps back into place, then read as signed.
    return static_cast<int32_t>(static_cast<uint32_t>(column) + m_firstFrame);
}

std::vector<int32_t> CMotionTimeBarData::GetLabelColumns() const {
    const CMotionControlParam param = GetParam();
    const int32_t columns = param.ColumnsIn(GetClientRect().Width() - ColumnsLeft);
    std::vector<int32_t> labelled;
    for (int32_t i = 0; i < columns; ++i) {
        if (IsLabelledColumn(m_firstFrame, i))
            labelled.push_back(i);
    }
    return labelled;
}

int32_t CMotionTimeBarData::ColumnCentreX(int32_t column) const {
    const CMotionControlParam param = GetParam();
    return ColumnsLeft + column * param.GetCell() + param.GetHalf();
}

} // namespace Application
