// The motion view's selection on a ruler and strips of its own: the ruler's presses and drags, the
// frame range the edits take, the horizontal selection's source and target, clearing, the rubber band
// and the step of the selected row.
#include "Marovindle/Panes/MotionViewSelection.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace Application {
namespace {

// The start of an empty range. Together with an end of 0 it lies past the end, so no frame falls
// inside; a new ruler and a cleared one both read this way.
constexpr uint32_t EmptyFrom = 0x7FFFFFFF;

class MotionViewSelectionTest : public ::testing::Test {
protected:
    // Strip 0 stands for a bone with keys at 5, 12, 18 and 25, strip 1 for the model row with just
    // an on/off key at 12, and strip 2 for a row whose only key, at 30, lies outside the ranges
    // expected of the ruler. Frame 12 is on two strips, so a selection by frame must reach both
    // kinds of key.
    void SetUp() override {
        CStatus status;
        for (const uint32_t frame : {5u, 12u, 18u, 25u})
            ASSERT_TRUE(strips[0].GetKeyFrames().Add(CMotionKeyFrame{frame, 0}, nullptr, &status));
        ASSERT_TRUE(strips[1].GetEnableKeys().Add(CMotionKeyEnable{12, 1, 0}, nullptr, &status));
        ASSERT_TRUE(strips[2].GetKeyFrames().Add(CMotionKeyFrame{30, 0}, nullptr, &status));
    }

    // The selected marks of a strip, key frames before on/off keys.
    static std::vector<uint32_t> Selected(const CMotionControlData& strip) {
        std::vector<uint32_t> frames;
        for (uint32_t i = 0; i < strip.GetKeyFrames().GetCount(); ++i)
            if (strip.GetKeyFrames().GetAt(i)->selected)
                frames.push_back(strip.GetKeyFrames().GetAt(i)->frame);
        for (uint32_t i = 0; i < strip.GetEnableKeys().GetCount(); ++i)
            if (strip.GetEnableKeys().GetAt(i)->selected)
                frames.push_back(strip.GetEnableKeys().GetAt(i)->frame);
        return frames;
    }

    // Writes the range straight to the ruler and the strips, past the selection under test, so
    // that a case starts from known bounds. It leaves the marks' selected flags alone.
    void SetRange(uint32_t from, uint32_t to) {
        ruler.SetSelectionFrom(from);
        ruler.SetSelectionTo(to);
        for (CMotionControlData& strip : strips)
            strip.SetVerticalSelection(from, to);
    }

    CMotionTimeBarData ruler;
    std::array<CMotionControlData, 3> strips;
    // Read by the callback at each call, so a test can take the ruler away halfway through.
    bool hasRuler = true;
    // The rows whose strips are given; a row past them has none.
    size_t stripsGiven = strips.size();
    // The selection reaches the ruler and the strips through these two callbacks. Both capture the
    // fixture and read its members when called, so changing hasRuler or stripsGiven takes effect
    // at the next call.
    CMotionViewSelection selection{[this] { return hasRuler ? &ruler : nullptr; },
                                   [this](std::vector<CMotionControlData*>& given, CStatus* pStatus) {
                                       // With fewer strips given than there are, the caller gets
                                       // the ones before the gap and a failure together, which is
                                       // how the tests see what is done before the gap is met.
                                       for (size_t i = 0; i < stripsGiven; ++i)
                                           given.push_back(&strips[i]);
                                       return stripsGiven == strips.size()
                                                  ? SuccessReturn(pStatus)
                                                  : ErrorReturn(pStatus, StatusFailed);
                                   }};
};

TEST_F(MotionViewSelectionTest, TheRulersPressesAndDragsSetTheRangeOnEveryStripAndSelectItsMarksAlone) {
    enum EStep { LeftPress, RightPress, Drag };
    const struct {
        const char* what;
        uint32_t from, to;
        // Played in order on one selection; the case checks the state after the last step.
        std::vector<std::pair<EStep, uint32_t>> steps;
        uint32_t expectedFrom, expectedTo;
        std::vector<uint32_t> bones, model;
    } cases[] = {
        {"a left press past the range moves its end", 10, 20, {{LeftPress, 28}}, 10, 28, {12, 18, 25}, {12}},
        {"a left press inside it moves its start", 10, 20, {{LeftPress, 15}}, 15, 20, {18}, {}},
        {"a left press on its end moves its start", 10, 20, {{LeftPress, 20}}, 20, 20, {}, {}},
        {"a right press before it moves its start", 10, 20, {{RightPress, 5}}, 5, 20, {5, 12, 18}, {12}},
        {"a right press inside it moves its end", 10, 20, {{RightPress, 15}}, 10, 15, {12}, {12}},
        {"a right press on its start moves its end", 10, 20, {{RightPress, 10}}, 10, 10, {}, {}},
        {"a new ruler's left press sets only the end",
         EmptyFrom,
         0,
         {{LeftPress, 12}},
         EmptyFrom,
         12,
         {},
         {}},
        {"a drag spans from the press forward",
         EmptyFrom,
         0,
         {{LeftPress, 12}, {Drag, 25}},
         12,
         25,
         {12, 18, 25},
         {12}},
        {"and backward, leaving what it crossed",
         10,
         20,
         {{LeftPress, 15}, {Drag, 30}, {Drag, 5}},
         5,
         15,
         {5, 12},
         {12}},
        {"a right press leaves the drag's anchor",
         EmptyFrom,
         0,
         {{LeftPress, 18}, {RightPress, 3}, {Drag, 25}},
         18,
         25,
         {18, 25},
         {}},
    };
    // A left press past the end moves the end, any other the start; a right press on or past the
    // start moves the end, one before it the start. On a new ruler a left press at 12 lies past
    // the end 0, so just the end is set and the range from 0x7FFFFFFF to 12 still holds nothing.
    for (const auto& c : cases) {
        SetRange(c.from, c.to);
        // Selects the mark at 30, which none of the expected ranges holds, so a press or drag that
        // failed to clear the marks outside would show in every case.
        strips[2].SetAllSelected(1);
        CStatus status;
        // A drag spans from the frame of the last left press, not from the old range. In the
        // backward case the press at 15 and the drag to 30 take in 18 and 25, and the drag to 5
        // must let them go again and end with 5 to 15.
        for (const auto& [step, frame] : c.steps) {
            const BOOL done = step == Drag ? selection.DragRuler(frame, &status)
                                           : selection.PressRuler(frame, step == LeftPress, &status);
            ASSERT_TRUE(done) << c.what;
        }
        uint32_t from = 0, to = 0;
        ASSERT_TRUE(selection.GetVerticalRange(from, to, &status));
        EXPECT_EQ(std::make_pair(from, to), std::make_pair(c.expectedFrom, c.expectedTo)) << c.what;
        // Each strip keeps its own copy of the range beside the ruler's, and the two must agree
        // after each gesture.
        for (CMotionControlData& strip : strips)
            EXPECT_EQ(std::make_pair(strip.GetSelectionFrom(), strip.GetSelectionTo()),
                      std::make_pair(from, to))
                << c.what;
        EXPECT_EQ(Selected(strips[0]), c.bones) << c.what;
        EXPECT_EQ(Selected(strips[1]), c.model) << c.what;
        EXPECT_EQ(Selected(strips[2]), std::vector<uint32_t>{}) << c.what << ": marks outside the range stay";
    }
}

TEST_F(MotionViewSelectionTest, WithoutARulerTheRangeAndTheMarksStayAsTheyAre) {
    SetRange(10, 20);
    strips[0].SetAllSelected(1);
    hasRuler = false;
    // Shared by the first call below and by the fallback at the end of the test.
    uint32_t from = 0, to = 0;
    const struct {
        const char* what;
        std::function<BOOL(CStatus*)> call;
    } calls[] = {
        {"reading the range",
         [&](CStatus* s) {
             return selection.GetVerticalRange(from, to, s);
         }},
        {"setting its start",
         [&](CStatus* s) {
             return selection.SetVerticalFrom(3, s);
         }},
        {"setting its end",
         [&](CStatus* s) {
             return selection.SetVerticalTo(30, s);
         }},
        {"a left press",
         [&](CStatus* s) {
             return selection.PressRuler(3, true, s);
         }},
        {"a right press",
         [&](CStatus* s) {
             return selection.PressRuler(30, false, s);
         }},
    };
    for (const auto& c : calls) {
        CStatus status;
        // The refusal has to come before anything is written: the strips keep 10 to 20, and the
        // marks of strip 0 stay selected.
        EXPECT_FALSE(c.call(&status)) << c.what;
        EXPECT_EQ(status.GetStatus(), StatusWrongState) << c.what;
        EXPECT_EQ(std::make_pair(strips[1].GetSelectionFrom(), strips[1].GetSelectionTo()),
                  std::make_pair(10u, 20u))
            << c.what;
    }
    EXPECT_EQ(Selected(strips[0]), (std::vector<uint32_t>{5, 12, 18, 25})) << "a press cleared the marks";
    // The range the edits take falls back to the marks.
    CStatus status;
    // The range on the strips does not count here; with no ruler to read, the span runs from the
    // first selected mark, 5, to the last, 25.
    ASSERT_TRUE(selection.GetSelectedFrameRange(from, to, &status));
    EXPECT_EQ(std::make_pair(from, to), std::make_pair(5u, 25u));
}

TEST_F(MotionViewSelectionTest, TheEditsTakeTheVerticalRangeElseTheSpanOfTheSelectedMarks) {
    CStatus status;
    uint32_t first = 0, last = 0;
    ASSERT_TRUE(selection.GetSelectedFrameRange(first, last, &status));
    // An empty answer is a success, recognised by a start that lies past the end.
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(NoSelectedFrame, 0u)) << "nothing selected";

    // The span is taken over all strips and both kinds of key: the on/off key at 12 on one strip
    // and the key frame at 30 on another.
    strips[1].SetAllSelected(1);
    strips[2].SetAllSelected(1);
    ASSERT_TRUE(selection.GetSelectedFrameRange(first, last, &status));
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(12u, 30u)) << "an on/off key and a key frame";

    // The range wins with its own bounds, though no mark lies on 15 or 20.
    ASSERT_TRUE(selection.SetVerticalFrom(15, &status));
    ASSERT_TRUE(selection.SetVerticalTo(20, &status));
    ASSERT_TRUE(selection.GetSelectedFrameRange(first, last, &status));
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(15u, 20u)) << "the range before the marks";

    // Narrows the range to the single frame 12, so the next answer is 12 to 12 and not the range
    // set before.
    ASSERT_TRUE(selection.SelectVerticalAt(12, &status));
    EXPECT_EQ(Selected(strips[0]), std::vector<uint32_t>{12});
    EXPECT_EQ(Selected(strips[1]), std::vector<uint32_t>{12});
    EXPECT_EQ(Selected(strips[2]), std::vector<uint32_t>{}) << "the marks elsewhere are cleared";
    ASSERT_TRUE(selection.GetSelectedFrameRange(first, last, &status));
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(12u, 12u));
}

TEST_F(MotionViewSelectionTest, AHorizontalSelectionComesFromTheRowSelectedWholeAndGoesToTheOneSelectedRow) {
    using Range = std::array<uint32_t, 2>;
    // A row counts as selected whole when its strip's range runs over the whole timeline, and any
    // other non-empty range is a vertical one.
    const Range whole{0, MaxTimelineFrame}, none{EmptyFrom, 0}, vertical{10, 20};
    const struct {
        const char* what;
        std::array<Range, 3> ranges;
        // How many strips the callback hands over before it fails.
        size_t given;
        BOOL found;
        uint32_t row;
        uint32_t status;
    } cases[] = {
        {"the second row whole", {none, whole, none}, 3, 1, 1, StatusSuccess},
        {"a range on a row before it", {vertical, whole, none}, 3, 0, 0, StatusWrongState},
        {"a range on a row after it", {none, whole, vertical}, 3, 1, 1, StatusSuccess},
        {"no row whole", {none, none, none}, 3, 0, 0, StatusNotFound},
        {"a row without its strip", {none, none, whole}, 2, 0, 0, StatusFailed},
        {"found before the row without its strip", {whole, none, none}, 1, 1, 0, StatusSuccess},
    };
    // The rows are searched from the top and the first with a range decides: a whole one is the
    // source, any other ends the search with StatusWrongState. What comes after a found row, be it
    // a range or a missing strip, no longer matters.
    for (const auto& c : cases) {
        for (size_t i = 0; i < strips.size(); ++i)
            strips[i].SetVerticalSelection(c.ranges[i][0], c.ranges[i][1]);
        stripsGiven = c.given;
        uint32_t row = 99;
        CStatus status;
        EXPECT_EQ(selection.GetHorizontalSource(row, &status), c.found) << c.what;
        EXPECT_EQ(status.GetStatus(), c.status) << c.what;
        if (c.found) {
            EXPECT_EQ(row, c.row) << c.what;
        }
    }

    // The last case left one strip given and row 0 selected whole. Both have to go, or the search
    // below would stop at row 0 and never reach row 2.
    stripsGiven = strips.size();
    CStatus status;
    ASSERT_TRUE(selection.ClearAll(&status));
    ASSERT_TRUE(selection.SelectRowWhole(2, &status));
    uint32_t row = 0;
    ASSERT_TRUE(selection.GetHorizontalSource(row, &status));
    EXPECT_EQ(row, 2u);
    EXPECT_EQ(Selected(strips[2]), std::vector<uint32_t>{30});
    // Row 3 is one past the last strip.
    EXPECT_FALSE(selection.SelectRowWhole(3, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);

    const struct {
        std::vector<int32_t> selected;
        BOOL found;
    } targets[] = {{{}, 0}, {{2}, 1}, {{0, 2}, 0}};
    for (const auto& t : targets) {
        // No row has this number, so a refused target that still wrote to it would show.
        row = 99;
        // Works on the list of selected rows alone: exactly one makes a target, none or two do
        // not.
        EXPECT_EQ(CMotionViewSelection::GetHorizontalTarget(t.selected, row, &status), t.found)
            << t.selected.size() << " rows selected";
        EXPECT_EQ(row, t.found ? 2u : 99u);
    }
}

TEST_F(MotionViewSelectionTest, ThereIsSomethingToClearUntilEverythingIsCleared) {
    CStatus status;
    EXPECT_FALSE(selection.CanClear(&status)) << "a new ruler and no mark selected";
    const struct {
        const char* what;
        std::function<void()> select;
    } cases[] = {
        {"a mark",
         [&] {
             strips[1].SetAllSelected(1);
         }},
        {"a row whole",
         [&] {
             selection.SelectRowWhole(0, &status);
         }},
        {"a range",
         [&] {
             // With the end at 0 after a clear, a start of 0 makes a range of one frame, the
             // smallest there is to clear.
             selection.SetVerticalFrom(0, &status);
         }},
    };
    // The cases share one selection, and each starts from what the one before cleared; the state
    // left by ClearAll must equal that of a new ruler.
    for (const auto& c : cases) {
        c.select();
        EXPECT_TRUE(selection.CanClear(&status)) << c.what;
        ASSERT_TRUE(selection.ClearAll(&status)) << c.what;
        EXPECT_FALSE(selection.CanClear(&status)) << c.what;
        EXPECT_EQ(std::make_pair(ruler.GetSelectionFrom(), ruler.GetSelectionTo()),
                  std::make_pair(EmptyFrom, 0u))
            << c.what;
        for (CMotionControlData& strip : strips)
            EXPECT_TRUE(Selected(strip).empty()) << c.what;
    }

    // A row without its strip: the rows before it are cleared all the same.
    for (CMotionControlData& strip : strips)
        strip.SetAllSelected(1);
    // The gap comes after strip 0: clearing reports the failure but has already done strip 0,
    // while strips 1 and 2 keep their marks.
    stripsGiven = 1;
    EXPECT_FALSE(selection.ClearKeys(&status));
    EXPECT_EQ(status.GetStatus(), StatusFailed);
    EXPECT_TRUE(Selected(strips[0]).empty());
    EXPECT_FALSE(Selected(strips[1]).empty());
}

// Strips 300 pixels wide with cells of 10, one under the other from (100, 50): a mark at frame f is
// drawn at x = 100 + 10 f + 5 on the screen.
TEST_F(MotionViewSelectionTest, ARubberBandSelectsTheMarksUnderItOnTheStripsItMeets) {
    for (CMotionControlData& strip : strips)
        strip.SetClientRect(RECT{0, 0, 300, 11});
    CStatus status;
    // Added after the on/off key at 12, yet listed before it, as Selected reads key frames first:
    // 1, 2, 12.
    ASSERT_TRUE(strips[1].GetKeyFrames().Add(CMotionKeyFrame{1, 0}, nullptr, &status));
    ASSERT_TRUE(strips[1].GetKeyFrames().Add(CMotionKeyFrame{2, 0}, nullptr, &status));
    // Where each row's strip stands on the screen: row 0 from y 50 to 61, row 1 from 61 to 72, row
    // 2 from 72 to 83, and x from 100 to 400 for each.
    const auto placeOf = [](size_t row) {
        const int32_t top = 50 + static_cast<int32_t>(row) * 11;
        return RECT{100, top, 400, top + 11};
    };
    // Right and bottom edges do not count. The mark at 18 is drawn at 285, so a band ending at 286
    // takes it and one ending at 285 does not; likewise a band ending at y 61 misses the second
    // strip, which starts there. In the last case the mark at 30 would stand at 405, under the
    // band, but the strips end at 400.
    const struct {
        const char* what;
        RECT band;
        std::vector<uint32_t> first, second;
    } cases[] = {
        {"over the first strip", {150, 52, 286, 58}, {5, 12, 18}, {}},
        {"its last column is the one before its right edge", {150, 52, 285, 58}, {5, 12}, {}},
        {"across both strips", {105, 52, 226, 63}, {5, 12}, {1, 2, 12}},
        {"ending on the second strip's top edge", {105, 52, 226, 61}, {5, 12}, {}},
        {"starting on the first strip's bottom edge", {105, 61, 226, 65}, {}, {1, 2, 12}},
        {"of no height, across the second strip", {105, 62, 226, 62}, {}, {1, 2, 12}},
        {"from left of the strips", {20, 62, 126, 70}, {}, {1, 2}},
        {"right of the strips", {400, 50, 500, 90}, {}, {}},
    };
    for (const auto& c : cases) {
        // Bands add to what is selected, so each case has to start with no mark.
        ASSERT_TRUE(selection.ClearKeys(&status));
        EXPECT_TRUE(selection.SelectKeysInBand(c.band, placeOf, &status)) << c.what;
        EXPECT_EQ(Selected(strips[0]), c.first) << c.what;
        EXPECT_EQ(Selected(strips[1]), c.second) << c.what;
        EXPECT_TRUE(Selected(strips[2]).empty()) << c.what;
    }
    // A second band adds to what the first selected.
    ASSERT_TRUE(selection.SelectKeysInBand(RECT{150, 52, 160, 58}, placeOf, &status));
    EXPECT_EQ(Selected(strips[0]), (std::vector<uint32_t>{5}));
    // Reaches the mark at 12, drawn at 225, but not the one at 18, drawn at 285.
    ASSERT_TRUE(selection.SelectKeysInBand(RECT{220, 52, 260, 58}, placeOf, &status));
    EXPECT_EQ(Selected(strips[0]), (std::vector<uint32_t>{5, 12}));
}

TEST_F(MotionViewSelectionTest, TheSelectedRowStepsBackToNoneAndForwardToTheLast) {
    const struct {
        int32_t selected, count;
        bool forward;
        int32_t next;
    } cases[] = {
        {-1, 3, true, 0}, {0, 3, true, 1},   {2, 3, true, 2},
        {2, 3, false, 1}, {0, 3, false, -1}, {-1, 3, false, -1},
    };
    // -1 stands for no selected row. Going back from row 0 leads there and stays there; going
    // forward stops at the last row, 2 of 3, without wrapping round.
    for (const auto& c : cases)
        EXPECT_EQ(CMotionViewSelection::GetSteppedRow(c.selected, c.count, c.forward), c.next)
            << c.selected << (c.forward ? " forward" : " back") << " among " << c.count;
}

} // namespace
} // namespace Application
