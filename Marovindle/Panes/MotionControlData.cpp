/*
 * Keeps one row's two key arrays, its frame window and its drag offset, and answers selection,
 * counting, hit-test and move queries on them. Both kinds of key run through the same templates,
 * which walk the arrays in ascending frame order and often stop early, so the keys must stay
 * sorted. A drag changes no key while it lasts: the display frames are worked out from the stored
 * frames and the offset, and applying the move writes those same results back. Methods that change
 * what is shown end by calling Invalidate.
 */
#include "Marovindle/Panes/MotionControlData.h"

#include <algorithm>
#include <span>

namespace Application {

namespace {

// The keys of an array as a range to walk in frame order.
template <class Keys> auto Walk(Keys& keys) {
    // The span is a view that owns nothing, so a flag set through it lands in the key array
    // itself.
    return std::span(keys.GetBegin(), keys.GetCount());
}

// The x of a frame's mark centre; frames before the first column give values left of the columns.
int64_t CentreX(uint32_t frame, uint32_t firstFrame, const CMotionControlParam& param, int32_t keyAreaLeft) {
    // With a cell of 10, a half of 5 and a key area starting at 15, column 2 has its centre at 2 *
    // 10 + 15 + 5 = 40.
    return FrameColumn(frame, firstFrame) * param.GetCell() + keyAreaLeft + param.GetHalf();
}

// Walks keys in frame order until the first one above the range, calling visit for those inside it.
template <class Keys, class Visit>
uint32_t ForKeysInRange(Keys& keys, uint32_t from, uint32_t to, Visit visit) {
    uint32_t count = 0;
    for (auto& key : Walk(keys)) {
        // Stopping here relies on ascending frames. When from is greater than to, no key passes
        // both tests and the count is 0.
        if (key.frame > to)
            break;
        if (key.frame >= from) {
            visit(key);
            ++count;
        }
    }
    return count;
}

template <class Keys> BOOL AnySelected(const Keys& keys) {
    return std::ranges::any_of(Walk(keys), [](const auto& key) { return key.selected != 0; });
}

template <class Keys>
BOOL SelectedRange(const Keys& keys, uint32_t& first, uint32_t& last, CStatus* pStatus) {
    // Starting from the two extremes lets the first selected key set both ends. If none is
    // selected, first stays above last, which is the test for no data below; a lone key at frame 0
    // gives 0 and 0 and still succeeds.
    first = 0xFFFFFFFF;
    last = 0;
    for (const auto& key : Walk(keys)) {
        if (!key.selected)
            continue;
        first = std::min(first, key.frame);
        last = std::max(last, key.frame);
    }
    if (first > last)
        return ErrorReturn(pStatus, StatusNoData);
    return SuccessReturn(pStatus);
}

} // namespace

// The setters repaint, while a write through the reference from a non-const getter does not, so
// such a caller has to see to the repaint itself.
void CMotionControlData::SetEditable(const uint32_t& value) {
    m_editable = value;
    Invalidate();
}
void CMotionControlData::SetHasData(const uint32_t& value) {
    m_hasData = value;
    Invalidate();
}
void CMotionControlData::SetMarkCurrentKey(const uint32_t& value) {
    m_markCurrentKey = value;
    Invalidate();
}
void CMotionControlData::SetMarkCurrentEnable(const uint32_t& value) {
    m_markCurrentEnable = value;
    Invalidate();
}
void CMotionControlData::SetFirstFrame(const uint32_t& value) {
    m_firstFrame = value;
    Invalidate();
}
void CMotionControlData::SetCurrentColumn(const uint32_t& value) {
    m_currentColumn = value;
    Invalidate();
}
void CMotionControlData::SetDragOffset(const int32_t& value) {
    m_dragOffset = value;
    Invalidate();
}
void CMotionControlData::SetSelectionFrom(const uint32_t& value) {
    m_selectionFrom = value;
    Invalidate();
}
void CMotionControlData::SetSelectionTo(const uint32_t& value) {
    m_selectionTo = value;
    Invalidate();
}

BOOL CMotionControlData::GetEnableStateAt(uint32_t frame, uint32_t& on) const {
    const CMotionKeyEnable* inForce = nullptr;
    for (const auto& key : Walk(m_enableKeys)) {
        if (key.frame > frame)
            break;
        // Each key not after the frame replaces the one before: with keys at 10 and 20, frame 15
        // ends on the key at 10.
        inForce = &key;
    }
    if (!inForce)
        return 0;
    on = inForce->on;
    return 1;
}

void CMotionControlData::SelectRange(uint32_t from, uint32_t to, uint32_t* pCount) {
    const auto select = [](auto& key) {
        key.selected = 1;
    };
    // The count takes in keys that were selected already, and adds both kinds together.
    const uint32_t count =
        ForKeysInRange(m_keyFrames, from, to, select) + ForKeysInRange(m_enableKeys, from, to, select);
    if (pCount)
        *pCount = count;
    // This call also repaints, which covers the flags changed above.
    SetVerticalSelection(from, to);
}

void CMotionControlData::SetVerticalSelection(uint32_t from, uint32_t to) {
    m_selectionFrom = from;
    m_selectionTo = to;
    Invalidate();
}

void CMotionControlData::SelectByPixelRange(int32_t x1, int32_t x2, uint32_t* pCount) {
    const CMotionControlParam param = GetParam();
    uint32_t count = 0;
    const auto selectWithin = [&](auto& keys) {
        for (auto& key : Walk(keys)) {
            // Nothing here checks the visible columns, so a key scrolled off to the left is
            // selected too if its centre falls within the range.
            const int64_t x = CentreX(key.frame, m_firstFrame, param, m_keyAreaLeft);
            if (x > x2)
                break;
            if (x >= x1) {
                key.selected = 1;
                ++count;
            }
        }
    };
    selectWithin(m_keyFrames);
    selectWithin(m_enableKeys);
    if (pCount)
        *pCount = count;
    Invalidate();
}

uint32_t CMotionControlData::CountKeyFrames(uint32_t from, uint32_t to) const {
    return ForKeysInRange(m_keyFrames, from, to, [](const auto&) {});
}

uint32_t CMotionControlData::CountEnableKeys(uint32_t from, uint32_t to) const {
    return ForKeysInRange(m_enableKeys, from, to, [](const auto&) {});
}

void CMotionControlData::SetAllSelected(uint32_t value) {
    for (auto& key : Walk(m_keyFrames))
        key.selected = value;
    for (auto& key : Walk(m_enableKeys))
        key.selected = value;
    Invalidate();
}

BOOL CMotionControlData::IsOnSelectedKey(const POINT& point) const {
    const RECT client = GetClientRect();
    // The hit area is a circle one cell in radius: with a cell of 10, a point 6 across and 8 down
    // still hits, as 36 + 64 = 100.
    const int64_t reach = CMotionControlParam(client).GetCell();
    const auto near = [&](const auto& keys) {
        for (const auto& key : Walk(keys)) {
            POINT centre;
            // A key outside the shown columns is skipped rather than ending the walk, because keys
            // left of the window come before the visible ones.
            if (!key.selected || !FrameToPoint(key.frame, client, centre))
                continue;
            const int64_t dx = point.x - centre.x;
            const int64_t dy = point.y - centre.y;
            if (dx * dx + dy * dy <= reach * reach)
                return true;
        }
        return false;
    };
    return near(m_keyFrames) || near(m_enableKeys);
}

template <class Keys> BOOL CMotionControlData::ApplyMove(Keys& keys, CStatus* pStatus) {
    CMotionFrameList frames;
    // All target frames are computed before any key is written, so a failure here leaves the keys
    // as they were.
    if (!GetDisplayFrames(keys, frames, pStatus))
        return PassThrough(pStatus);
    BOOL anySelected = 0;
    for (uint32_t i = 0; i < keys.GetCount(); ++i) {
        if (!keys.GetAt(i)->selected)
            continue;
        // The drag offset is not cleared, so applying again with the same offset moves the keys
        // again.
        keys.GetAt(i)->frame = *frames.GetAt(i);
        anySelected = 1;
    }
    Invalidate();
    if (!anySelected)
        return SilentReturn(pStatus, StatusNoData);
    return SuccessReturn(pStatus);
}

BOOL CMotionControlData::ApplyKeyFrameMove(CStatus* pStatus) {
    return ApplyMove(m_keyFrames, pStatus);
}

BOOL CMotionControlData::ApplyEnableKeyMove(CStatus* pStatus) {
    return ApplyMove(m_enableKeys, pStatus);
}

template <class Keys>
BOOL CMotionControlData::GetDisplayFrames(const Keys& keys, CMotionFrameList& out, CStatus* pStatus) const {
    const uint32_t count = keys.GetCount();
    if (!out.Resize(count, pStatus))
        return PassThrough(pStatus);
    for (uint32_t i = 0; i < count; ++i)
        *out.GetAt(i) = keys.GetAt(i)->frame;
    const int32_t cell = GetParam().GetCell();
    // The offset is in pixels and the division drops the remainder towards zero: with a cell of
    // 10, both 19 and -19 move by one frame only. The test avoids dividing by zero when there are
    // no cells.
    const int32_t delta = cell > 0 ? m_dragOffset / cell : 0;
    // Each moved key sees its neighbour on the side it moves towards already moved.
    const auto moveAt = [&](uint32_t i) {
        if (!keys.GetAt(i)->selected)
            return;
        uint32_t moved = 0;
        *out.GetAt(i) = GetMovedFrame(moved, out, i, delta);
    };
    // Take selected keys at 10 and 11 moving right by one. From the right, 11 becomes 12 and then
    // 10 becomes 11; from the left, 10 would be held back by the key still at 11.
    if (m_dragOffset < 1) {
        for (uint32_t i = 0; i < count; ++i)
            moveAt(i);
    } else {
        for (uint32_t i = count; i-- > 0;)
            moveAt(i);
    }
    return SuccessReturn(pStatus);
}

BOOL CMotionControlData::GetKeyFrameDisplayFrames(CMotionFrameList& out, CStatus* pStatus) const {
    return GetDisplayFrames(m_keyFrames, out, pStatus);
}

BOOL CMotionControlData::GetEnableKeyDisplayFrames(CMotionFrameList& out, CStatus* pStatus) const {
    return GetDisplayFrames(m_enableKeys, out, pStatus);
}

BOOL CMotionControlData::HasSelectedKeyFrame() const {
    return AnySelected(m_keyFrames);
}

BOOL CMotionControlData::HasSelectedEnableKey() const {
    return AnySelected(m_enableKeys);
}

BOOL CMotionControlData::GetSelectedKeyFrameRange(uint32_t& first, uint32_t& last, CStatus* pStatus) const {
    return SelectedRange(m_keyFrames, first, last, pStatus);
}

BOOL CMotionControlData::GetSelectedEnableKeyRange(uint32_t& first, uint32_t& last, CStatus* pStatus) const {
    return SelectedRange(m_enableKeys, first, last, pStatus);
}

BOOL CMotionControlData::FrameToPoint(uint32_t frame, const RECT& area, POINT& out) const {
    const CMotionControlParam param(GetClientRect());
    const int64_t column = FrameColumn(frame, m_firstFrame);
    // A column equal to the column count still passes, the same limit the painting of key marks
    // uses. On 0, out is left untouched.
    if (column < 0 || !param.HasColumns() || column > param.ColumnsIn(area.Width()))
        return 0;
    out.x = static_cast<int32_t>(CentreX(frame, m_firstFrame, param, m_keyAreaLeft));
    out.y = param.GetHalf();
    return 1;
}

uint32_t& CMotionControlData::GetMovedFrame(uint32_t& out, const CMotionFrameList& frames, uint32_t position,
                                            int32_t delta) const {
    const uint32_t frame = *frames.GetAt(position);
    out = frame;
    // The first key of a row never moves.
    if (position == 0)
        return out;
    // The sum is 64 bits wide so that a move below zero doesn't wrap round to a huge frame.
    int64_t moved = static_cast<int64_t>(frame) + delta;
    // Frame 3 moved by -5 stops at 0, and the limit from the previous key then raises it.
    if (static_cast<int64_t>(static_cast<int32_t>(frame)) < -static_cast<int64_t>(delta))
        moved = 0;
    // A move to the right stops at MaxTimelineFrame, but a key already beyond it stays where it is
    // instead of being pulled back.
    if (delta > 0 && moved > MaxTimelineFrame)
        moved = std::max<int64_t>(frame, MaxTimelineFrame);
    out = static_cast<uint32_t>(moved);
    // Keys keep their order and never share a frame.
    const uint32_t previous = *frames.GetAt(position - 1);
    // With neighbours at 10 and 20 the result is held within 11 to 19. The last key has no upper
    // neighbour to limit it.
    out = std::max(out, previous + 1);
    if (position + 1 < frames.GetCount())
        out = std::min(out, *frames.GetAt(position + 1) - 1);
    return out;
}

} // namespace Application
