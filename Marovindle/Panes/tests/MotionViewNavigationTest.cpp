// The motion view's steps, key jumps, typed frames and scroll origin.
#include "Marovindle/Panes/MotionViewNavigation.h"

#include <gtest/gtest.h>
#include <vector>

namespace Application {
namespace {

TEST(MotionViewNavigationTest, StepsFollowTheHeldKeysAndStopAtTheEnds) {
    const struct {
        const char* what;
        uint32_t current;
        bool ctrl;
        bool shift;
        bool forward;
        BOOL moves;
        uint32_t target;
    } cases[] = {
        {"one forward", 10, false, false, true, 1, 11},
        {"five with Shift", 10, false, true, true, 1, 15},
        {"fifty with Ctrl", 10, true, false, false, 1, 0},
        {"five hundred with both", 1000, true, true, false, 1, 500},
        {"three back with Shift stops at 0", 3, false, true, false, 1, 0},
        {"nothing before frame 0", 0, false, false, false, 0, 0},
        {"never past the last frame", MaxTimelineFrame - 2, false, true, true, 1, MaxTimelineFrame},
        {"nothing past the last frame", MaxTimelineFrame, false, false, true, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t target = 0;
        // The held keys pick a step of 1, 5 with Shift, 50 with Ctrl or 500 with both, and the
        // move is cut off at the timeline's ends: 10 back by 50 gives 0, and MaxTimelineFrame - 2
        // forward by 5 gives MaxTimelineFrame.
        EXPECT_EQ(GetStepTarget(c.current, GetStepSize(c.ctrl, c.shift), c.forward, target), c.moves)
            << c.what;
        // At an end GetStepTarget reports that nothing moves, so the 0 given as target in the row
        // at MaxTimelineFrame is a filler, not an expected frame.
        if (c.moves) {
            EXPECT_EQ(target, c.target) << c.what;
        }
    }
}

TEST(MotionViewNavigationTest, KeyJumpsGoToTheNearestMarkOfTheRows) {
    CMotionControlData bone;
    CMotionControlData model;
    CStatus status;
    ASSERT_TRUE(bone.GetKeyFrames().Add(CMotionKeyFrame{10, 0}, nullptr, &status));
    ASSERT_TRUE(bone.GetKeyFrames().Add(CMotionKeyFrame{30, 0}, nullptr, &status));
    // The model row has an on/off key alone, at 25, between the bone's key frames at 10 and 30, so
    // adding this row changes the next mark after 20 from 30 to 25.
    ASSERT_TRUE(model.GetEnableKeys().Add(CMotionKeyEnable{25, 0, 0}, nullptr, &status));
    const std::vector<const CMotionControlData*> boneOnly{&bone};
    const std::vector<const CMotionControlData*> both{&bone, &model};
    const uint32_t last = 120;
    // The searches leave out the frame they start from: from 30 the next mark is not 30, and from
    // 10 the previous one is not 10.
    EXPECT_EQ(GetPreviousKeyFrame(boneOnly, 20), 10u);
    EXPECT_EQ(GetNextKeyFrame(boneOnly, 20, last), 30u);
    EXPECT_EQ(GetNextKeyFrame(boneOnly, 30, last), last) << "past the last key: the model's last frame";
    EXPECT_EQ(GetPreviousKeyFrame(boneOnly, 10), 0u);
    EXPECT_EQ(GetNextKeyFrame(both, 20, last), 25u) << "enable keys count too";
    EXPECT_EQ(GetPreviousKeyFrame({}, 20), 0u) << "no row selected";
}

// Text that is no number reads as nothing and leaves the frame as it was.
TEST(MotionViewNavigationTest, TypedFramesAreReadAndClamped) {
    // Differs from the 42, 17 and 0 the readable rows give, so a refused text that still wrote to
    // the frame would show.
    constexpr uint32_t AsItWas = 1;
    const struct {
        std::u16string text;
        uint32_t frame;
        uint32_t status;
    } cases[] = {{u"42", 42, StatusSuccess},
                 {u"  +17x", 17, StatusSuccess},
                 {u"-5", 0, StatusSuccess},
                 {u"-99999999", 0, StatusSuccess},
                 {u"12345678", MaxTimelineFrame, StatusSuccess},
                 {u"-0", 0, StatusSuccess},
                 {u"99999999999999999999", MaxTimelineFrame, StatusSuccess},
                 {u"abc", AsItWas, StatusBadData},
                 {u"   ", AsItWas, StatusBadData},
                 {u"-", AsItWas, StatusBadData},
                 {u"+x12", AsItWas, StatusBadData}};
    for (const auto& c : cases) {
        // Narrowing each UTF-16 unit to a byte is enough for the trace, since these texts are
        // ASCII.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        uint32_t frame = AsItWas;
        CStatus status;
        EXPECT_EQ(ReadTypedFrame(c.text, true, frame, &status), c.status == StatusSuccess);
        EXPECT_EQ(status.GetStatus(), c.status);
        EXPECT_EQ(frame, c.frame);
        status.Clear();
    }
    uint32_t frame = 7;
    CStatus status;
    EXPECT_FALSE(ReadTypedFrame(u"", true, frame, &status));
    EXPECT_EQ(status.GetStatus(), StatusNoData);
    // The second argument decides whether typing is taken at all: with false even a good number is
    // refused, with a status of its own.
    EXPECT_FALSE(ReadTypedFrame(u"12", false, frame, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_EQ(frame, 7u);
}

TEST(MotionViewNavigationTest, TheCurrentFrameScrollsToTheMiddleColumn) {
    uint32_t first = 0;
    uint32_t column = 0;
    // A cell 14 pixels high has 13-pixel columns: 1300 pixels hold 100 of them.
    ASSERT_TRUE(GetScrollOrigin(1300, 14, 200, first, column));
    // The middle of 100 columns is column 50, so the first frame shown is 200 - 50 = 150.
    EXPECT_EQ(first, 150u);
    EXPECT_EQ(column, 50u);
    ASSERT_TRUE(GetScrollOrigin(1300, 14, 20, first, column));
    // 20 - 50 wraps round in the unsigned first frame; read as signed it is -30.
    EXPECT_EQ(static_cast<int32_t>(first), -30) << "columns before frame 0 stay empty";
    // The column is one pixel narrower than the height, so 1 leaves 0 pixels and 0 leaves -1:
    // neither gives a column count.
    for (const int32_t height : {0, 1})
        EXPECT_FALSE(GetScrollOrigin(1300, height, 20, first, column)) << height;
}

} // namespace
} // namespace Application
