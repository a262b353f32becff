// What the frame ruler shows and how it measures, without its window: the first frame shown, the
// vertical selection, whether a left-button drag runs, and the frame under an x position. The
// ruler's columns begin 15 pixels from its left edge, over the strips' frame columns below it.
#pragma once

#include "Marovindle/Panes/MotionControlParam.h"
#include "Marovindle/Panes/PaneGeometry.h"

#include <cstdint>
#include <vector>

namespace Application {

class CMotionTimeBarData {
public:
    // Where the frame columns begin: the same margin as the strips' check box.
    static constexpr int32_t ColumnsLeft = 15;

    CMotionTimeBarData() = default;
    virtual ~CMotionTimeBarData() = default;
    CMotionTimeBarData(const CMotionTimeBarData&) = delete;
    CMotionTimeBarData& operator=(const CMotionTimeBarData&) = delete;

    virtual uint32_t& GetFirstFrame() { return m_firstFrame; }
    virtual uint32_t& GetSelectionFrom() { return m_selectionFrom; }
    virtual uint32_t& GetSelectionTo() { return m_selectionTo; }
    virtual void SetFirstFrame(const uint32_t& value);
    virtual void SetSelectionFrom(const uint32_t& value);
    virtual void SetSelectionTo(const uint32_t& value);
    // The width of the strips' frame columns below, which the ruler's columns take so that labels
    // stand over their frames; 0 (as at first): the ruler's own client height - 1.
    virtual void SetColumnWidth(const int32_t& cell);
    // The column width in force; 0 without columns.
    virtual int32_t GetCellSize() const { return GetParam().GetCell(); }
    // Whole columns across the client width; 0 without columns.
    virtual int32_t GetVisibleFrameCount() const { return GetParam().ColumnsIn(GetClientRect().Width()); }

    // The frame under client x: left of a column's centre still counts as that column, and a ruler
    // without columns answers its first frame.
    virtual int32_t FrameFromX(int32_t x) const;
    // The columns that get a label (every fifth frame), left to right.
    virtual std::vector<int32_t> GetLabelColumns() const;
    // The x of a column's centre, where its label is centred.
    virtual int32_t ColumnCentreX(int32_t column) const;

    virtual uint32_t& GetDragging() { return m_dragging; }
    virtual RECT GetClientRect() const { return m_clientRect; }
    virtual void SetClientRect(const RECT& client) { m_clientRect = client; }
    virtual CMotionControlParam GetParam() const {
        return CMotionControlParam(GetClientRect(), m_columnWidth);
    }

protected:
    virtual void Invalidate() {}

private:
    uint32_t m_firstFrame = 0;
    uint32_t m_selectionFrom = 0x7FFFFFFF;
    uint32_t m_selectionTo = 0;
    uint32_t m_dragging = 0;
    int32_t m_columnWidth = 0;
    RECT m_clientRect;
};

} // namespace Application
