/*
 * Keeps the ruler's frame range and the key selection of the strips in step. Ruler and strips are
 * fetched anew through m_ruler and m_strips in each operation, and when m_strips reports a
 * failure, the strips it did deliver are still worked on. Changes to the vertical range go through
 * ApplyBounds, which writes the bounds to the ruler and to every strip and then reselects keys. A
 * drag on the ruler needs a left press before it, since DragRuler measures from the frame that
 * PressRuler stored.
 */
#include "Marovindle/Panes/MotionViewSelection.h"

#include "Marovindle/Core/MotionItems.h"

#include <algorithm>

namespace Application {

namespace {

// The lower bound of an empty range: above every frame, as a new ruler's.
constexpr uint32_t EmptyRangeFrom = 0x7FFFFFFF;

// Whether two rectangles meet, as the window system's rectangles do: a strip or band of no height
// still meets what it lies across, while one of no size at all meets nothing.
bool Overlap(const RECT& a, const RECT& b) {
    const auto isNull = [](const RECT& r) { return r.Width() == 0 && r.Height() == 0; };
    if (isNull(a) || isNull(b))
        return false;
    // Edges that merely touch do not meet. A flat band with top and bottom at 10 meets an area
    // from 0 to 20, since 0 < 10 and 10 < 20.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

BOOL CMotionViewSelection::ClearKeys(CStatus* pStatus) {
    std::vector<CMotionControlData*> strips;
    const BOOL whole = m_strips(strips, pStatus);
    for (CMotionControlData* strip : strips)
        strip->SetAllSelected(0);
    return whole;
}

// The answer covers the strips that were delivered. Whether the list was complete shows only in
// pStatus.
BOOL CMotionViewSelection::HasSelectedKeys(CStatus* pStatus) {
    std::vector<CMotionControlData*> strips;
    m_strips(strips, pStatus);
    return std::ranges::any_of(strips, [](const CMotionControlData* strip) {
        return strip->HasSelectedKeyFrame() || strip->HasSelectedEnableKey();
    });
}

BOOL CMotionViewSelection::HasMarkAt(uint32_t frame, CStatus* pStatus) {
    std::vector<CMotionControlData*> strips;
    m_strips(strips, pStatus);
    return std::ranges::any_of(strips, [frame](const CMotionControlData* strip) {
        return strip->CountKeyFrames(frame, frame) > 0 || strip->CountEnableKeys(frame, frame) > 0;
    });
}

// A vertical range that is not empty is the answer by itself, without a look at the keys.
// Otherwise the result spans the selected marks of all strips: key frames 10 to 20 and enable keys
// 5 to 12 give 5 to 20.
BOOL CMotionViewSelection::GetSelectedFrameRange(uint32_t& first, uint32_t& last, CStatus* pStatus) {
    uint32_t from = 0, to = 0;
    if (GetVerticalRange(from, to, pStatus) && !IsEmptyRange(from, to)) {
        first = from;
        last = to;
        return SuccessReturn(pStatus);
    }
    // Start values for min and max. If nothing is selected, first stays NoSelectedFrame, which
    // callers have to test for; the min relies on it being above every real frame.
    first = NoSelectedFrame;
    last = 0;
    std::vector<CMotionControlData*> strips;
    const BOOL whole = m_strips(strips, pStatus);
    for (const CMotionControlData* strip : strips) {
        uint32_t a = 0, b = 0;
        // A separate status, so that a strip without a selection does not overwrite what m_strips
        // reported.
        CStatus status;
        if (strip->GetSelectedKeyFrameRange(a, b, &status)) {
            first = std::min(first, a);
            last = std::max(last, b);
        }
        if (strip->GetSelectedEnableKeyRange(a, b, &status)) {
            first = std::min(first, a);
            last = std::max(last, b);
        }
    }
    return whole;
}

BOOL CMotionViewSelection::GetVerticalRange(uint32_t& from, uint32_t& to, CStatus* pStatus) {
    CMotionTimeBarData* ruler = m_ruler();
    if (!ruler)
        return ErrorReturn(pStatus, StatusWrongState);
    from = ruler->GetSelectionFrom();
    to = ruler->GetSelectionTo();
    return SuccessReturn(pStatus);
}

// A bound without a value stays as it is. A missing ruler is accepted here and the strips are
// still updated; SetVerticalBounds is the one that refuses it.
BOOL CMotionViewSelection::ApplyBounds(std::optional<uint32_t> from, std::optional<uint32_t> to,
                                       CStatus* pStatus) {
    if (CMotionTimeBarData* ruler = m_ruler()) {
        if (from)
            ruler->SetSelectionFrom(*from);
        if (to)
            ruler->SetSelectionTo(*to);
    }
    std::vector<CMotionControlData*> strips;
    const BOOL whole = m_strips(strips, pStatus);
    for (CMotionControlData* strip : strips) {
        if (from)
            strip->SetSelectionFrom(*from);
        if (to)
            strip->SetSelectionTo(*to);
        // Reads back the strip's own pair, so changing one bound still selects over the full
        // range: with 10 to 20 stored and only to given as 30, the selection covers 10 to 30.
        strip->SelectRange(strip->GetSelectionFrom(), strip->GetSelectionTo(), nullptr);
    }
    return whole;
}

BOOL CMotionViewSelection::SetVerticalBounds(std::optional<uint32_t> from, std::optional<uint32_t> to,
                                             CStatus* pStatus) {
    if (!m_ruler())
        return ErrorReturn(pStatus, StatusWrongState);
    return ApplyBounds(from, to, pStatus);
}

BOOL CMotionViewSelection::SetVerticalFrom(uint32_t frame, CStatus* pStatus) {
    return SetVerticalBounds(frame, std::nullopt, pStatus);
}

BOOL CMotionViewSelection::SetVerticalTo(uint32_t frame, CStatus* pStatus) {
    return SetVerticalBounds(std::nullopt, frame, pStatus);
}

BOOL CMotionViewSelection::ClearVertical(CStatus* pStatus) {
    // One bound after the other, each over every strip, as the commands set them.
    CStatus status;
    // The result of this first half is dropped; the caller gets that of the second call, which
    // fails in the same way when there is no ruler.
    SetVerticalFrom(EmptyRangeFrom, &status);
    return SetVerticalTo(0, pStatus);
}

BOOL CMotionViewSelection::ClearAll(CStatus* pStatus) {
    CStatus status;
    ClearKeys(&status);
    return ClearVertical(pStatus);
}

// Selects a range of a single frame across all strips. It calls ApplyBounds directly and so works
// without a ruler.
BOOL CMotionViewSelection::SelectVerticalAt(uint32_t frame, CStatus* pStatus) {
    CStatus status;
    ClearKeys(&status);
    return ApplyBounds(frame, frame, pStatus);
}

BOOL CMotionViewSelection::PressRuler(uint32_t frame, bool left, CStatus* pStatus) {
    CMotionTimeBarData* ruler = m_ruler();
    if (!ruler)
        return ErrorReturn(pStatus, StatusWrongState);
    CStatus status;
    ClearKeys(&status);
    const auto at = static_cast<int32_t>(frame);
    // Picks the bound to move. With a range of 10 to 20, a press at 25 moves the end and one at 5
    // the start for either button; at 15 the left button gives 15 to 20, the other 10 to 15.
    const bool moveTo = left ? at > static_cast<int32_t>(ruler->GetSelectionTo())
                             : at >= static_cast<int32_t>(ruler->GetSelectionFrom());
    // Only the left button sets the fixed end of a later drag.
    if (left)
        m_rulerPressFrame = frame;
    return moveTo ? SetVerticalTo(frame, pStatus) : SetVerticalFrom(frame, pStatus);
}

// Both bounds at once: a range that moves to the other side of the press never selects, even for a
// moment, the keys of the one it leaves.
BOOL CMotionViewSelection::DragRuler(uint32_t frame, CStatus* pStatus) {
    CStatus cleared;
    ClearKeys(&cleared);
    // The press frame stays one end of the range: after a press at 30, dragging to 12 gives 12 to
    // 30 and dragging to 40 gives 30 to 40.
    return SetVerticalBounds(std::min(frame, m_rulerPressFrame), std::max(frame, m_rulerPressFrame), pStatus);
}

// Finds the row of a horizontal selection, which is a strip whose range is exactly 0 to
// MaxTimelineFrame. Strips with an empty range are skipped, and the first strip with any other
// range ends the search with StatusWrongState.
BOOL CMotionViewSelection::GetHorizontalSource(uint32_t& row, CStatus* pStatus) {
    std::vector<CMotionControlData*> strips;
    CStatus status;
    const BOOL whole = m_strips(strips, &status);
    for (size_t i = 0; i < strips.size(); ++i) {
        const uint32_t from = strips[i]->GetSelectionFrom(), to = strips[i]->GetSelectionTo();
        if (from == 0 && to == MaxTimelineFrame) {
            row = static_cast<uint32_t>(i);
            return SuccessReturn(pStatus);
        }
        if (from >= MaxTimelineFrame || to == 0)
            continue;
        // Another range: a vertical selection is active.
        return ErrorReturn(pStatus, StatusWrongState);
    }
    // With an incomplete list the wanted strip may be among those not delivered, so this is a
    // failure rather than "not found".
    return ErrorReturn(pStatus, whole ? StatusNotFound : StatusFailed);
}

BOOL CMotionViewSelection::SelectRowWhole(uint32_t row, CStatus* pStatus) {
    std::vector<CMotionControlData*> strips;
    const BOOL whole = m_strips(strips, pStatus);
    // If the list was incomplete, the status set by m_strips is kept instead of being replaced by
    // StatusOutOfRange. A row that was delivered is selected in either case.
    if (row >= strips.size())
        return whole ? ErrorReturn(pStatus, StatusOutOfRange) : 0;
    strips[row]->SelectRange(0, MaxTimelineFrame, nullptr);
    return SuccessReturn(pStatus);
}

BOOL CMotionViewSelection::GetHorizontalTarget(std::span<const int32_t> selectedRows, uint32_t& row,
                                               CStatus* pStatus) {
    // Only a single selected row is a clear target; none or several are refused.
    if (selectedRows.size() != 1)
        return ErrorReturn(pStatus, StatusWrongState);
    row = static_cast<uint32_t>(selectedRows.front());
    return SuccessReturn(pStatus);
}

BOOL CMotionViewSelection::SelectKeysInBand(const RECT& band, const MotionViewStripPlacement& placeOf,
                                            CStatus* pStatus) {
    std::vector<CMotionControlData*> strips;
    const BOOL whole = m_strips(strips, pStatus);
    for (size_t row = 0; row < strips.size(); ++row) {
        const RECT area = placeOf(row);
        // Converts the band to pixels relative to the strip. The band's right edge is exclusive,
        // hence the - 1: a band from 100 to 150 over a strip starting at 40 selects pixels 60 to
        // 109.
        if (Overlap(area, band))
            strips[row]->SelectByPixelRange(band.left - area.left, band.right - 1 - area.left, nullptr);
    }
    return whole;
}

// Stops at the first kind of selection it finds, in the order keys, whole row, vertical range.
BOOL CMotionViewSelection::CanClear(CStatus* pStatus) {
    uint32_t row = 0, from = 0, to = 0;
    return HasSelectedKeys(pStatus) || GetHorizontalSource(row, pStatus) ||
           (GetVerticalRange(from, to, pStatus) && !IsEmptyRange(from, to));
}

// Here -1 stands for no row. Going back from row 0 gives -1, and going forward from there gives 0.
// At the end the row stays put: with 5 rows, row 4 remains 4.
int32_t CMotionViewSelection::GetSteppedRow(int32_t selected, int32_t count, bool forward) {
    if (!forward)
        return selected > 0 ? selected - 1 : -1;
    if (selected < 0)
        return 0;
    return selected + 1 < count ? selected + 1 : selected;
}

} // namespace Application
