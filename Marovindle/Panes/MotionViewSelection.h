// The motion view's selection, without its window: the marks selected on the rows' strips (by a
// rubber band too), the vertical selection (a frame range on the ruler and on every strip, whose marks it
// selects), the horizontal one (one row's strip selected from frame 0 to the last timeline frame), the
// ruler's presses and drags that set the vertical range, and the step of the list's selected row.
//
// The ranges live where they are painted, on the ruler and the strips; the selection reaches them
// through the sources the view gives it, asked anew each time, as rows come and go. A range whose
// first frame lies after its last is empty, as a new ruler's is.
//
//     CMotionViewSelection selection([&] { return &ruler; }, [&](auto& strips, CStatus*) { ... });
//     selection.PressRuler(12, true, &status); // the drag starts at frame 12
//     selection.DragRuler(4, &status);         // frames 4 to 12 and their marks selected
#pragma once

#include "Common/Status.h"
#include "Marovindle/Panes/MotionControlData.h"
#include "Marovindle/Panes/MotionTimeBarData.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace Application {

// The strips of the rows in row order; 0 with its status at the first row without one, the strips
// before it given (they still take the change).
using MotionViewStripsSource =
    std::function<BOOL(std::vector<CMotionControlData*>& strips, CStatus* pStatus)>;
// The ruler; null without one.
using MotionViewRulerSource = std::function<CMotionTimeBarData*()>;
// Where the strip of a row lies on the screen.
using MotionViewStripPlacement = std::function<RECT(size_t row)>;

class CMotionViewSelection {
public:
    CMotionViewSelection(MotionViewRulerSource ruler, MotionViewStripsSource strips)
        : m_ruler(std::move(ruler)), m_strips(std::move(strips)) {}
    virtual ~CMotionViewSelection() = default;

    static bool IsEmptyRange(uint32_t from, uint32_t to) { return from > to; }

    // The marks: every one unselected (the ranges stay), whether one is, whether one stands at frame.
    virtual BOOL ClearKeys(CStatus* pStatus);
    virtual BOOL HasSelectedKeys(CStatus* pStatus);
    virtual BOOL HasMarkAt(uint32_t frame, CStatus* pStatus);
    // The vertical range when it is not empty, else the range of the selected marks (NoSelectedFrame,
    // 0 when none).
    virtual BOOL GetSelectedFrameRange(uint32_t& first, uint32_t& last, CStatus* pStatus);

    // The vertical range as the ruler shows it; StatusWrongState without a ruler.
    virtual BOOL GetVerticalRange(uint32_t& from, uint32_t& to, CStatus* pStatus);
    // One bound on the ruler and every strip, whose marks in its range are selected; StatusWrongState
    // (nothing changed) without a ruler.
    virtual BOOL SetVerticalFrom(uint32_t frame, CStatus* pStatus);
    virtual BOOL SetVerticalTo(uint32_t frame, CStatus* pStatus);
    // The range emptied as a new ruler's: its next press or drag can set either bound.
    virtual BOOL ClearVertical(CStatus* pStatus);
    // The marks and the vertical range cleared (the horizontal selection with them).
    virtual BOOL ClearAll(CStatus* pStatus);
    // The marks cleared, then the range and the marks of frame alone.
    virtual BOOL SelectVerticalAt(uint32_t frame, CStatus* pStatus);

    // A press on the ruler at frame clears the marks and moves a bound there: the left button the
    // upper bound when frame lies past it, else the lower one; the right button the lower bound when
    // frame lies before it, else the upper one. A left press is where its drag starts.
    virtual BOOL PressRuler(uint32_t frame, bool left, CStatus* pStatus);
    // The range from the left press to frame, whichever way the drag went, with the marks in it only.
    virtual BOOL DragRuler(uint32_t frame, CStatus* pStatus);

    // The row whose strip is selected from frame 0 to the last timeline frame; StatusWrongState when
    // a strip before it has another range (a vertical selection), StatusNotFound when none has it.
    virtual BOOL GetHorizontalSource(uint32_t& row, CStatus* pStatus);
    // Every mark of the row's strip, and the range over the whole timeline on that strip alone.
    virtual BOOL SelectRowWhole(uint32_t row, CStatus* pStatus);
    // The one selected row a horizontal selection is copied to; StatusWrongState with none or several.
    static BOOL GetHorizontalTarget(std::span<const int32_t> selectedRows, uint32_t& row, CStatus* pStatus);

    // The marks under a rubber band (screen coordinates) on every strip it overlaps, added to those
    // selected.
    virtual BOOL SelectKeysInBand(const RECT& band, const MotionViewStripPlacement& placeOf,
                                  CStatus* pStatus);

    // Whether there is anything to deselect: a selected mark, a horizontal selection or a vertical range.
    virtual BOOL CanClear(CStatus* pStatus);

    // The row selected after a step from selected (-1: none) among count rows: back from the first row
    // to none, forward from none to the first, never past the last.
    static int32_t GetSteppedRow(int32_t selected, int32_t count, bool forward);

private:
    // The bounds given (the others stay) on the ruler, when there is one, and on every strip, whose
    // marks in its range are then selected.
    BOOL ApplyBounds(std::optional<uint32_t> from, std::optional<uint32_t> to, CStatus* pStatus);
    BOOL SetVerticalBounds(std::optional<uint32_t> from, std::optional<uint32_t> to, CStatus* pStatus);

    MotionViewRulerSource m_ruler;
    MotionViewStripsSource m_strips;
    // Where the left button last went down on the ruler: one end of the range its drag makes.
    uint32_t m_rulerPressFrame = 0;
};

} // namespace Application
