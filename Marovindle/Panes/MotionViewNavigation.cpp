/*
 * Turns a wanted move on the timeline into a frame number, whether it comes from a step, a jump to
 * a neighbouring key mark, typed text or a scroll request. The functions share no state. Those
 * that can refuse return 0 and leave their output arguments as they were, so a caller can keep its
 * old frame.
 */
#include "Marovindle/Panes/MotionViewNavigation.h"

#include <algorithm>

namespace Application {

uint32_t GetStepSize(bool ctrl, bool shift) {
    if (ctrl)
        return shift ? 500 : 50;
    return shift ? 5 : 1;
}

BOOL GetStepTarget(uint32_t current, uint32_t size, bool forward, uint32_t& target) {
    if (forward) {
        if (current >= MaxTimelineFrame)
            return 0;
        // Added in 64 bits, since current + size could wrap in 32 bits before the clamp sees it.
        target = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(current) + size, MaxTimelineFrame));
        return 1;
    }
    if (current == 0)
        return 0;
    // A step longer than the way back lands on frame 0 instead of wrapping: from frame 3, a step
    // of 5 gives 0.
    target = current >= size ? current - size : 0;
    return 1;
}

namespace {

// Calls visit with the stored frame of every key mark of the rows.
template <class Visit> void ForEachMark(std::span<const CMotionControlData* const> rows, Visit visit) {
    for (const CMotionControlData* row : rows) {
        for (uint32_t i = 0; i < row->GetKeyFrames().GetCount(); ++i)
            visit(row->GetKeyFrames().GetAt(i)->frame);
        for (uint32_t i = 0; i < row->GetEnableKeys().GetCount(); ++i)
            visit(row->GetEnableKeys().GetAt(i)->frame);
    }
}

} // namespace

uint32_t GetPreviousKeyFrame(std::span<const CMotionControlData* const> rows, uint32_t current) {
    uint32_t target = 0;
    ForEachMark(rows, [&](uint32_t frame) {
        // Marks arrive row by row, not sorted by frame, so the best one so far is kept. The strict
        // comparison skips a mark at current itself.
        if (target < frame && frame < current)
            target = frame;
    });
    return target;
}

uint32_t GetNextKeyFrame(std::span<const CMotionControlData* const> rows, uint32_t current, uint32_t last) {
    // Starting at last also makes it the upper limit: with current 10, last 100 and marks 40, 25
    // and 120, target goes to 40, then 25, and 120 is passed over.
    uint32_t target = last;
    ForEachMark(rows, [&](uint32_t frame) {
        if (current < frame && frame < target)
            target = frame;
    });
    return target;
}

BOOL ReadTypedFrame(std::u16string_view text, bool hasFocus, uint32_t& frame, CStatus* pStatus) {
    if (!hasFocus)
        return ErrorReturn(pStatus, StatusWrongState);
    if (text.empty())
        return ErrorReturn(pStatus, StatusNoData);
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    const size_t digits = i;
    // Past the last frame the exact number no longer matters.
    int64_t value = 0;
    // Capping after each digit keeps value * 10 from overflowing, however many digits are typed.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), int64_t(MaxTimelineFrame) + 1);
    // Blanks or a sign without a digit after them are no number.
    if (i == digits)
        return ErrorReturn(pStatus, StatusBadData);
    frame = negative ? 0 : static_cast<uint32_t>(std::min<int64_t>(value, MaxTimelineFrame));
    return SuccessReturn(pStatus);
}

BOOL GetScrollOrigin(int32_t width, int32_t height, uint32_t frame, uint32_t& firstFrame, uint32_t& column) {
    if (height < 2)
        return 0;
    // A column is height - 1 pixels wide: a cell of 201 by 21 holds 10 columns, so half is 5 and
    // frame 100 puts frame 95 first. For frame 2 the unsigned subtraction wraps to 0xFFFFFFFD,
    // which is -3 when read as signed.
    const int32_t half = (width / (height - 1)) / 2;
    // The first frame may lie before frame 0: those columns stay empty.
    firstFrame = frame - static_cast<uint32_t>(half);
    column = static_cast<uint32_t>(std::max(half, 0));
    return 1;
}

} // namespace Application
