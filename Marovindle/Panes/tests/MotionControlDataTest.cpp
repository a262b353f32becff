// The key-frame strip's arithmetic without its window: drag preview, on/off state, selection by
// frames and by pixels, counts, ranges and hit tests.
#include "Marovindle/Panes/MotionControlData.h"

#include "Marovindle/Panes/MotionTimeBarData.h"

#include <gtest/gtest.h>
#include <vector>

namespace Application {
namespace {

// A key frame as the test tables write it: selected is 0 or 1, and SetKeys copies both fields into
// the strip's own CMotionKeyFrame records.
struct SKey {
    uint32_t frame;
    uint32_t selected;
};

// A strip 14 pixels high (cell 13, half 6) with its columns 15 pixels from the left edge.
class CStrip : public CMotionControlData {
public:
    explicit CStrip(int32_t height = 14, int32_t width = 600) {
        SetClientRect(RECT{0, 0, width, height});
        // The accessor returns a reference, so this assignment sets the margin itself. The pixel
        // positions expected of the strip count from it: column c is centred at c * 13 + 15 + 6.
        GetKeyAreaLeft() = 15;
    }
    void SetKeys(const std::vector<SKey>& keys) {
        CStatus status;
        // A failed ASSERT_TRUE leaves only this helper, which keeps the loop from writing to slots
        // that were never made; the calling test still runs on. The slots are filled in the order
        // given, so the tables list their keys by ascending frame.
        ASSERT_TRUE(GetKeyFrames().Resize(static_cast<uint32_t>(keys.size()), &status));
        for (uint32_t i = 0; i < keys.size(); ++i)
            *GetKeyFrames().GetAt(i) = CMotionKeyFrame{keys[i].frame, keys[i].selected};
    }
    void SetEnableKeys(const std::vector<CMotionKeyEnable>& keys) {
        CStatus status;
        for (const auto& key : keys)
            ASSERT_TRUE(GetEnableKeys().Add(key, nullptr, &status));
    }
    std::vector<uint32_t> DisplayFrames() const {
        CMotionFrameList frames;
        CStatus status;
        // EXPECT_TRUE, because a fatal assertion compiles only in a function that returns void.
        EXPECT_TRUE(GetKeyFrameDisplayFrames(frames, &status));
        return std::vector<uint32_t>(frames.GetBegin(), frames.GetEnd());
    }
    std::vector<uint32_t> Frames() const {
        std::vector<uint32_t> frames;
        for (uint32_t i = 0; i < GetKeyFrames().GetCount(); ++i)
            frames.push_back(GetKeyFrames().GetAt(i)->frame);
        return frames;
    }
};

struct SDragCase {
    const char* what;
    std::vector<SKey> keys;
    int32_t dragOffset;
    std::vector<uint32_t> expected;
};

// The pixel offset is divided by the cell of 13 and the fraction is dropped towards zero: 32 gives
// 2 frames, -32 gives -2 and 12 gives 0. The limits come on top: key 9999990 dragged by 50 cells
// stops at 9999999, and key 1 dragged ten cells left stays at 1 because frame 0 is taken.
TEST(MotionControlDataTest, DragPreviewMovesSelectedKeysByWholeCellsWithinTheirNeighbours) {
    const SDragCase cases[] = {
        {"two and a half cells right move two frames", {{0, 0}, {10, 1}, {20, 0}}, 32, {0, 12, 20}},
        {"a key stops before an unselected neighbour", {{0, 0}, {10, 1}, {11, 0}}, 32, {0, 10, 11}},
        {"neighbouring selected keys move together", {{0, 0}, {10, 1}, {11, 1}}, 26, {0, 12, 13}},
        {"the first key stays put", {{5, 1}, {10, 0}}, 40, {5, 10}},
        {"left by two and a half cells", {{0, 0}, {10, 1}}, -32, {0, 8}},
        {"never before frame 0 nor onto the key before", {{0, 0}, {1, 1}}, -130, {0, 1}},
        {"never past the last timeline frame", {{0, 0}, {9999990, 1}}, 13 * 50, {0, 9999999}},
        {"less than a cell is no move", {{0, 0}, {10, 1}}, 12, {0, 10}},
    };
    for (const auto& c : cases) {
        CStrip strip;
        strip.SetKeys(c.keys);
        strip.SetDragOffset(c.dragOffset);
        EXPECT_EQ(strip.DisplayFrames(), c.expected) << c.what;

        CStatus status;
        const bool anySelected = std::any_of(c.keys.begin(), c.keys.end(), [](SKey k) { return k.selected; });
        // The result tells whether any key was selected, not whether a frame changed: the 12 pixel
        // drag moves nothing and still returns 1. The preview has to be read before this call,
        // which writes the new frames into the stored keys.
        EXPECT_EQ(strip.ApplyKeyFrameMove(&status), anySelected ? 1 : 0) << c.what;
        EXPECT_EQ(strip.Frames(), c.expected) << c.what << ": the move keeps the previewed frames";
    }
}

TEST(MotionControlDataTest, ApplyingAMoveWithoutSelectedKeysReportsNothingMoved) {
    CStrip strip;
    strip.SetKeys({{0, 0}, {10, 0}});
    // Two whole cells, enough to move a selected key, so only the missing selection can account
    // for the 0 and for StatusNoData.
    strip.SetDragOffset(26);
    CStatus status;
    EXPECT_EQ(strip.ApplyKeyFrameMove(&status), 0);
    EXPECT_EQ(status.GetStatus(), StatusNoData);
    EXPECT_EQ(strip.Frames(), (std::vector<uint32_t>{0, 10}));
}

TEST(MotionControlDataTest, EnableStateAtAFrameIsTheLastKeyAtOrBeforeIt) {
    CStrip strip;
    strip.SetEnableKeys({{10, 1, 0}, {20, 0, 0}});
    // 7 is neither on nor off, so finding it again after the lookup at frame 5 shows that a failed
    // lookup leaves the output alone. Past the last key its state holds on, as at frame 1000.
    const struct {
        uint32_t frame;
        BOOL found;
        uint32_t on;
    } cases[] = {{5, 0, 7}, {10, 1, 1}, {15, 1, 1}, {20, 1, 0}, {1000, 1, 0}};
    for (const auto& c : cases) {
        uint32_t on = 7;
        EXPECT_EQ(strip.GetEnableStateAt(c.frame, on), c.found) << c.frame;
        EXPECT_EQ(on, c.on) << c.frame;
    }
    CStrip empty;
    uint32_t on = 7;
    EXPECT_EQ(empty.GetEnableStateAt(0, on), 0);
    EXPECT_EQ(on, 7u);
}

TEST(MotionControlDataTest, SelectedRangeSpansTheSelectedKeysAndFailsWithoutAny) {
    CStrip strip;
    strip.SetKeys({{0, 0}, {10, 1}, {20, 0}, {30, 1}});
    uint32_t first = 0;
    uint32_t last = 0;
    CStatus status;
    EXPECT_TRUE(strip.GetSelectedKeyFrameRange(first, last, &status));
    EXPECT_EQ(first, 10u);
    EXPECT_EQ(last, 30u);

    // Both variables still hold 10 and 30 from the call above, so the values checked next were
    // written by the failing call: the highest possible first and the lowest possible last, a
    // range that contains nothing. A caller must test the result before using them.
    EXPECT_FALSE(strip.GetSelectedEnableKeyRange(first, last, &status));
    EXPECT_EQ(status.GetStatus(), StatusNoData);
    EXPECT_EQ(first, 0xFFFFFFFFu);
    EXPECT_EQ(last, 0u);
    EXPECT_TRUE(strip.HasSelectedKeyFrame());
    EXPECT_FALSE(strip.HasSelectedEnableKey());
}

TEST(MotionControlDataTest, SelectRangeMarksKeysInsideAndShowsTheBand) {
    CStrip strip;
    strip.SetKeys({{0, 0}, {10, 0}, {15, 0}, {20, 0}, {21, 0}});
    strip.SetEnableKeys({{12, 1, 0}, {40, 0, 0}});
    uint32_t count = 0;
    // Both ends belong to the range: key frames 10, 15 and 20 and the enable key at 12 make 4,
    // while 21 and 40 stay outside. The two Count calls below look at one list each.
    strip.SelectRange(10, 20, &count);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(strip.CountKeyFrames(10, 20), 3u);
    EXPECT_EQ(strip.CountEnableKeys(0, 100), 2u);
    EXPECT_EQ(strip.GetSelectionFrom(), 10u);
    EXPECT_EQ(strip.GetSelectionTo(), 20u);
    std::vector<uint32_t> selected;
    for (uint32_t i = 0; i < strip.GetKeyFrames().GetCount(); ++i)
        selected.push_back(strip.GetKeyFrames().GetAt(i)->selected);
    EXPECT_EQ(selected, (std::vector<uint32_t>{0, 1, 1, 1, 0}));
    EXPECT_EQ(strip.GetEnableKeys().GetAt(1)->selected, 0u);

    // One call clears both lists; the enable key at 12 was selected by the range above as well.
    strip.SetAllSelected(0);
    EXPECT_FALSE(strip.HasSelectedKeyFrame());
    EXPECT_FALSE(strip.HasSelectedEnableKey());
}

TEST(MotionControlDataTest, SelectByPixelRangeTakesMarkCentresAndKeepsTheBand) {
    CStrip strip;
    strip.GetFirstFrame() = 2;
    // Centres: frame 2 at 21, frame 3 at 34, frame 4 at 47; frame 1 lies left of the columns at 8.
    strip.SetKeys({{1, 0}, {2, 0}, {3, 0}, {4, 0}});
    uint32_t count = 0;
    // Both ends are included and only the centre of a mark counts: 8, 21 and 34 make 3, and 47 is
    // out. Frame 1 is taken although it lies left of the first column.
    strip.SelectByPixelRange(8, 34, &count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(strip.GetKeyFrames().GetAt(3)->selected, 0u);
    // A start above the end is the empty band a new strip begins with, so selecting by pixels has
    // not touched it, unlike SelectRange.
    EXPECT_EQ(strip.GetSelectionFrom(), 0x7FFFFFFFu);
    EXPECT_EQ(strip.GetSelectionTo(), 0u);
}

TEST(MotionControlDataTest, APointHitsASelectedMarkWithinOneCell) {
    CStrip strip;
    strip.SetKeys({{2, 1}, {20, 0}});
    // Frame 2's centre is (2 * 13 + 15 + 6, 6) = (47, 6); frame 20's is (281, 6).
    const struct {
        POINT point;
        BOOL hit;
    } cases[] = {{{47, 6}, 1},         {{60, 6}, 1},          {{61, 6}, 0},
                 {{47 + 9, 6 + 9}, 1}, {{47 + 10, 6 + 9}, 0}, {{281, 6}, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(strip.IsOnSelectedKey(c.point), c.hit) << c.point.x << "," << c.point.y;
}

TEST(MotionControlDataTest, FrameToPointPlacesFramesOfTheWindowOnly) {
    CStrip strip(14, 15 + 13 * 10);
    strip.GetFirstFrame() = 5;
    const RECT area{15, 0, 15 + 13 * 10, 14};
    POINT point;
    EXPECT_FALSE(strip.FrameToPoint(4, area, point));
    ASSERT_TRUE(strip.FrameToPoint(5, area, point));
    EXPECT_EQ(point.x, 21);
    EXPECT_EQ(point.y, 6);
    // Frame 15 is column 10 and is still placed, although the area holds just ten whole columns, 0
    // to 9; frame 16 in column 11 is the first one refused on the right.
    EXPECT_TRUE(strip.FrameToPoint(15, area, point));
    EXPECT_FALSE(strip.FrameToPoint(16, area, point));
}

TEST(MotionControlDataTest, WindowsLowerThanTwoPixelsHaveNoColumns) {
    // At these heights the cell size is 0, so whatever divides by it has to stop first: a drag of
    // 50 pixels leaves the keys in place, no frame has a point, and the ruler answers 0 or an
    // empty list.
    for (const int32_t height : {0, 1}) {
        CStrip strip(height);
        strip.SetKeys({{0, 0}, {10, 1}});
        strip.SetDragOffset(50);
        EXPECT_EQ(strip.DisplayFrames(), (std::vector<uint32_t>{0, 10})) << height;
        POINT point;
        EXPECT_FALSE(strip.FrameToPoint(0, strip.GetClientRect(), point)) << height;
        EXPECT_FALSE(strip.IsOnSelectedKey(POINT{21, 0})) << height;
        uint32_t count = 9;
        strip.SelectByPixelRange(0, 1000, &count);

        CMotionTimeBarData ruler;
        ruler.SetClientRect(RECT{0, 0, 600, height});
        EXPECT_EQ(ruler.GetCellSize(), 0) << height;
        EXPECT_EQ(ruler.GetVisibleFrameCount(), 0) << height;
        EXPECT_EQ(ruler.FrameFromX(100), 0) << height;
        EXPECT_TRUE(ruler.GetLabelColumns().empty()) << height;
    }
}

TEST(MotionTimeBarDataTest, FrameUnderTheCursorCountsFromTheColumnCentres) {
    CMotionTimeBarData ruler;
    ruler.SetClientRect(RECT{0, 0, 600, 14});
    // The distance from the first centre at 21 is divided by 13 and cut towards zero, so frame 0
    // reaches from 9 to 33: (9 - 21) / 13 is 0, while (8 - 21) / 13 is -1. A position left of the
    // columns can thus give a frame before the first one shown.
    const struct {
        int32_t x;
        int32_t frame;
    } cases[] = {{21, 0}, {33, 0}, {34, 1}, {9, 0}, {8, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(ruler.FrameFromX(c.x), c.frame) << c.x;
    ruler.SetFirstFrame(100);
    EXPECT_EQ(ruler.FrameFromX(34), 101);
    EXPECT_EQ(ruler.FrameFromX(8), 99);
}

TEST(MotionTimeBarDataTest, LabelsStandAtEveryFifthFrameCentredOnTheirColumns) {
    CMotionTimeBarData ruler;
    // Twelve columns, 0 to 11. From frame 98 on, 100 falls in column 2 and 105 in column 7; 110
    // would need column 12, which begins at 171, the window's right edge.
    ruler.SetClientRect(RECT{0, 0, 15 + 13 * 12, 14});
    ruler.SetFirstFrame(98);
    EXPECT_EQ(ruler.GetLabelColumns(), (std::vector<int32_t>{2, 7}));
    EXPECT_EQ(ruler.ColumnCentreX(2), 15 + 2 * 13 + 6);
    // The count divides the whole width, left margin included: 171 / 13 is 13, one more than the
    // columns that fit beside the margin.
    EXPECT_EQ(ruler.GetVisibleFrameCount(), (15 + 13 * 12) / 13);
}

} // namespace
} // namespace Application
