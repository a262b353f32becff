// The frame timer's ticks on a clock of the test's own: playback and recording ends, the pose push,
// the connection polls and the restart interval that pays back late ticks.
#include "Marovindle/Frame/FrameTimer.h"

#include "Direct3DUtil/Device3DManagerState.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Application;

namespace {

// Host and document are one object, so calls the timer makes on either land in one list, in the
// order they came. Queries answer from the public fields, which a test sets before a tick. The
// clock moves only in StopTimer and in the fixture's Tick.
class CFakeTimerHost final : public IFrameTimerHost, public IFrameTimerDocument {
public:
    // The clock; each tick's handler takes tickCost milliseconds.
    uint32_t now = 1000;
    uint32_t tickCost = 0;
    // The tests use 2 for playback and 3 for recording; StopMotion puts it back to 0, so a test
    // that goes on after a stop must set it again.
    uint32_t motionState = 0;
    BOOL hasDocument = 1, hasDevice = 1, leap = 0, procedureRunning = 0;
    BOOL verticalRead = 1;
    // A from above to, as here, means no selection: playback then ends at lastFrame.
    uint32_t from = 1, to = 0;
    uint32_t frame = 0, lastFrame = 300;
    uint32_t controllers = 0;
    std::vector<std::string> calls;
    std::vector<uint32_t> intervals;
    Direct3DUtil::CDevice3DManagerState state;
    int lockDepth = 0;

    uint32_t GetTickCount() override { return now; }
    // Without a document the state is 4 whatever motionState holds, so such a tick can pass for
    // neither playback nor recording.
    uint32_t GetMotionState() override { return hasDocument ? motionState : 4; }
    BOOL IsProcedureRunning() override { return procedureRunning; }
    IFrameTimerDocument* GetCurrentDocument() override { return hasDocument ? this : nullptr; }
    // Both outputs are written even when verticalRead is 0, so only the return value tells the
    // timer that the range must not be used.
    BOOL GetVerticalSelectionRange(uint32_t* pFrom, uint32_t* pTo) override {
        *pFrom = from;
        *pTo = to;
        return verticalRead;
    }
    void UpdateCurrentFrameViews() override { calls.push_back("FrameViews"); }
    Direct3DUtil::CDevice3DManagerState* LockState() override {
        // A null state takes no lock, so no unlock is owed for it; one made anyway would show as a
        // lockDepth of -1.
        if (!hasDevice)
            return nullptr;
        ++lockDepth;
        return &state;
    }
    void UnlockState() override { --lockDepth; }
    uint32_t GetConnectedControllers() override { return controllers; }
    BOOL IsLeapConnected() override { return leap; }
    void UpdateLeapMotionStatus() override { calls.push_back("LeapStatus"); }
    void UpdateOculusTouchStatus() override { calls.push_back("TouchStatus"); }
    void StartTimer(uint32_t interval) override { intervals.push_back(interval); }
    // The cost of a tick is charged here: a time read before the stop is the tick's start, and one
    // read after it includes tickCost.
    void StopTimer() override { now += tickCost; }

    uint32_t GetCurrentFrame() override { return frame; }
    uint32_t GetLastFrame() override { return lastFrame; }
    void StopMotion() override {
        motionState = 0;
        calls.push_back("Stop");
    }
    void SetCurrentFrame(uint32_t value, BOOL bRecord) override {
        frame = value;
        calls.push_back("Frame " + std::to_string(value) + (bRecord ? " recorded" : ""));
    }
    void RefreshMotionView() override { calls.push_back("RefreshRows"); }
    // The lock depth goes into the entry itself, because by the time the tick returns the lock has
    // been given back and could no longer be seen.
    void MarkPoseChanged() override { calls.push_back("Modified locked " + std::to_string(lockDepth)); }
};

class FrameTimerTest : public testing::Test {
protected:
    FrameTimerTest() { *frameState.settingValues.GetMotionRecInterval() = 5; }
    // One tick that starts when the interval asked for has passed.
    void Tick() {
        // Tests that never call Start have no interval before their first tick, and back() on an
        // empty vector is undefined; the clock then stands still for that tick.
        if (!host.intervals.empty())
            host.now += host.intervals.back();
        timer.OnTick();
    }

    // The timer is built from the other two, so it must stay declared after them: members are
    // constructed in this order and destroyed in reverse.
    CFakeTimerHost host;
    SMainFrameState frameState;
    CFrameTimer timer{host, frameState};
};

// Each case gives the time since the last start, the part of it spent in the tick, and the lag
// carried in. Lag is paid by shortening the normal wait of 22: a lag of 20 leaves 22 - 20 = 2 and
// is gone, while 67 uses up the whole wait and leaves 67 - 22 = 45.
TEST_F(FrameTimerTest, RestartIntervalPaysBackLateTicks) {
    const struct {
        const char* name;
        uint32_t sinceStart, inTick, lagBefore;
        uint32_t interval, lagAfter;
    } cases[] = {
        {"on time, nothing spent", 33, 0, 0, 22, 0},  {"early", 0, 0, 0, 22, 0},
        {"10 ms spent in the tick", 43, 10, 0, 8, 0}, {"50 ms overrun", 83, 50, 0, 0, 67},
        {"lag paid back in part", 33, 0, 67, 0, 45},  {"lag paid back at once", 33, 0, 20, 2, 0},
        {"lag capped", 400, 300, 10, 0, 200},         {"clock wrapped", 33, 0, 0, 22, 0},
    };
    for (const auto& c : cases) {
        uint32_t lag = c.lagBefore;
        // Starting 16 below the wrap, 33 ms later the clock reads 17. The unsigned difference is
        // still 33, so the result must equal the on time case.
        const uint32_t start = std::string(c.name) == "clock wrapped" ? 0xFFFFFFF0u : 5000u;
        const uint32_t now = start + c.sinceStart;
        // The call changes lag in place, so the check of the lag has to come after it.
        EXPECT_EQ(NextFrameTimerInterval(start, now - c.inTick, now, lag), c.interval) << c.name;
        EXPECT_EQ(lag, c.lagAfter) << c.name;
    }
}

TEST_F(FrameTimerTest, ALongTickGivesIntervalZeroUntilTheLagIsUsedUp) {
    timer.Start(-1);
    ASSERT_EQ(host.intervals, std::vector<uint32_t>{33});
    host.tickCost = 50;
    // The clock goes from 1000 to 1033 by the wait and to 1083 by the cost: 83 ms since the start
    // with 50 in the tick, the same figures as the overrun case above.
    Tick();
    EXPECT_EQ(host.intervals.back(), 0u);
    EXPECT_EQ(frameState.timerLag, 67u);
    host.tickCost = 0;
    std::vector<uint32_t> lags;
    for (int i = 0; i < 4; ++i) {
        Tick();
        lags.push_back(frameState.timerLag);
    }
    // A tick right after a restart has d = 66: the lag shrinks by 44 while d is below 1.5 x lag, and
    // the tick that pays the rest waits the shorter for it.
    EXPECT_EQ(lags, (std::vector<uint32_t>{23, 0, 0, 0}));
    // The 33 comes from Start and the first 0 from the slow tick. Then the lag goes from 67 to 23,
    // still with no wait; the next tick pays 23 out of 44 and waits the other 21, and after that
    // the wait is 22 again.
    EXPECT_EQ(host.intervals, (std::vector<uint32_t>{33, 0, 0, 21, 22, 22}));
}

// The end counts as reached at the frame itself, so 200 stops and 199 does not. A frame that ran
// past, such as 203, is set back to 200 after the stop, and the views are updated last to show it.
TEST_F(FrameTimerTest, PlaybackStopsExactlyAtTheSelectionEndOrTheLastFrame) {
    const struct {
        const char* name;
        uint32_t from, to, frame;
        std::vector<std::string> calls;
    } cases[] = {
        {"past the selection end", 100, 200, 203, {"Stop", "Frame 200", "FrameViews"}},
        {"at the selection end", 100, 200, 200, {"Stop", "Frame 200", "FrameViews"}},
        {"inside the selection", 100, 200, 199, {"FrameViews"}},
        {"no selection, past the last frame", 1, 0, 305, {"Stop", "Frame 300", "FrameViews"}},
        {"no selection, before the last frame", 1, 0, 299, {"FrameViews"}},
    };
    for (const auto& c : cases) {
        host.calls.clear();
        host.motionState = 2;
        host.from = c.from;
        host.to = c.to;
        host.frame = c.frame;
        Tick();
        EXPECT_EQ(host.calls, c.calls) << c.name;
    }
    // When the range cannot be read, only the views follow.
    host.calls.clear();
    // Frame 400 lies past the last frame, 300, which would stop playback if the failed read were
    // taken for no selection.
    host.motionState = 2;
    host.verticalRead = 0;
    host.frame = 400;
    Tick();
    EXPECT_EQ(host.calls, std::vector<std::string>{"FrameViews"});
}

// While a long operation runs in the progress dialog, whose event loop runs the ticks, a tick leaves
// everything for the first tick after it: it only waits the budget for the next.
TEST_F(FrameTimerTest, TicksWhileAProcedureRunsLeaveTheirWorkToTheFirstTickAfterIt) {
    // Work for several parts of the tick is put in place first: a frame past the end, a changed
    // pose and a newly connected device. What the later tick does shows that none of it was lost.
    timer.Start(-1);
    host.motionState = 2;
    host.frame = 305;
    host.state.GetPoseChangedByRenderer() = 1;
    host.leap = 1;
    host.procedureRunning = 1;
    for (int i = 0; i < 40; ++i) {
        host.tickCost = 50;
        Tick();
    }
    EXPECT_TRUE(host.calls.empty());
    // One interval from Start and one from each of the 40 ticks. Each stays at 33 and the lag at 0
    // although the ticks cost 50 ms, so the wait under a procedure does not come from the pay-back
    // calculation.
    EXPECT_EQ(host.intervals, std::vector<uint32_t>(41, 33));
    EXPECT_EQ(frameState.timerLag, 0u);
    EXPECT_EQ(host.state.GetPoseChangedByRenderer(), 1u);
    host.procedureRunning = 0;
    host.tickCost = 0;
    Tick();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"Stop", "Frame 300", "FrameViews", "RefreshRows",
                                                    "Modified locked 1", "LeapStatus"}));
    EXPECT_EQ(host.state.GetPoseChangedByRenderer(), 0u);
}

// Started to play over and over, the motion goes on from its start at its end, still playing.
TEST_F(FrameTimerTest, RepeatedPlaybackStartsAgainAtTheSelectionStartOrFrameZero) {
    // The jump goes to from, or to 0 without a selection, and no stop is logged. A motion whose
    // last frame is 0 has nowhere to go on to, so it stops even with this flag set.
    frameState.repeatPlayback = true;
    const struct {
        const char* name;
        uint32_t from, to, frame, lastFrame;
        std::vector<std::string> calls;
    } cases[] = {
        {"past the selection end", 100, 200, 203, 300, {"Frame 100", "FrameViews"}},
        {"past the last frame", 1, 0, 305, 300, {"Frame 0", "FrameViews"}},
        {"before the last frame", 1, 0, 299, 300, {"FrameViews"}},
        {"a motion of one frame", 1, 0, 3, 0, {"Stop", "Frame 0", "FrameViews"}},
    };
    for (const auto& c : cases) {
        host.calls.clear();
        host.motionState = 2;
        host.from = c.from;
        host.to = c.to;
        host.frame = c.frame;
        host.lastFrame = c.lastFrame;
        Tick();
        EXPECT_EQ(host.calls, c.calls) << c.name;
        // The first expected call decides the state: StopMotion leaves 0, and a restart must leave
        // the 2 set above. This needs a non-empty call list in each case.
        EXPECT_EQ(host.motionState, c.calls.front() == "Stop" ? 0u : 2u) << c.name;
    }
}

// The step is tested before it is taken. 198 + 5 = 203 would pass 200, so recording stops and the
// frame stays at 198; 195 + 5 = 200 still fits, so recording stops first and frame 200 is recorded
// after it.
TEST_F(FrameTimerTest, RecordingMovesByTheIntervalAndStopsAtTheRangeEnd) {
    const struct {
        const char* name;
        uint32_t from, to, frame;
        std::vector<std::string> calls;
        uint32_t frameAfter;
    } cases[] = {
        {"free recording", 1, 0, 40, {"Frame 45 recorded"}, 45},
        {"198 + 5 lies past 200", 100, 200, 198, {"Stop", "RefreshRows"}, 198},
        {"195 + 5 reaches 200", 100, 200, 195, {"Stop", "RefreshRows", "Frame 200 recorded"}, 200},
    };
    for (const auto& c : cases) {
        host.calls.clear();
        host.from = c.from;
        host.to = c.to;
        host.frame = c.frame;
        // Every fifth tick moves the frame; the count runs on across recordings.
        frameState.recordTickCount = 0;
        for (int i = 0; i < 5; ++i) {
            // Set again because the stop in an earlier case left 0.
            host.motionState = 3;
            Tick();
        }
        EXPECT_EQ(host.calls, c.calls) << c.name;
        EXPECT_EQ(host.frame, c.frameAfter) << c.name;
    }
    // While recording there is no pose push and no poll.
    host.calls.clear();
    host.state.GetPoseChangedByRenderer() = 1;
    host.leap = 1;
    host.motionState = 3;
    // This is the first tick after a group of five, so no frame is due and an empty list shows
    // that the other work was held back too.
    Tick();
    EXPECT_EQ(host.state.GetPoseChangedByRenderer(), 1u);
    EXPECT_TRUE(host.calls.empty());
}

// The flag is cleared even when no document can take the change; otherwise a document opened later
// would be marked as modified by a pose that was never its own.
TEST_F(FrameTimerTest, APoseChangeIsPushedUnderTheLockAndClearedAlsoWithoutADocument) {
    host.state.GetPoseChangedByRenderer() = 1;
    Tick();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"RefreshRows", "Modified locked 1"}));
    EXPECT_EQ(host.state.GetPoseChangedByRenderer(), 0u);
    // Each lock taken in the tick has been given back.
    EXPECT_EQ(host.lockDepth, 0);

    host.calls.clear();
    host.hasDocument = 0;
    host.state.GetPoseChangedByRenderer() = 1;
    Tick();
    EXPECT_EQ(host.state.GetPoseChangedByRenderer(), 0u);
    // The document that comes later does not see it.
    host.hasDocument = 1;
    Tick();
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(FrameTimerTest, TouchIsPolledEvery32ndTickAndLeapOnTheTickAfterAChange) {
    host.controllers = 3;
    std::vector<int> touchTicks;
    for (int tick = 1; tick <= 70; ++tick) {
        host.calls.clear();
        if (tick == 40)
            host.leap = 1;
        // Leap is switched on before tick 40 and reported in that same tick, while the controllers
        // change after it and wait for the poll at tick 64.
        Tick();
        for (const std::string& call : host.calls) {
            if (call == "TouchStatus")
                touchTicks.push_back(tick);
            if (call == "LeapStatus") {
                EXPECT_EQ(tick, 40);
            }
        }
        if (tick == 40)
            host.controllers = 1;
    }
    EXPECT_EQ(touchTicks, (std::vector<int>{32, 64}));
    EXPECT_EQ(frameState.touchControllerState, 1u);
    EXPECT_EQ(frameState.leapConnected, 1u);
    // Without a device manager the poll finds nothing to ask.
    host.hasDevice = 0;
    host.controllers = 2;
    // These ticks run from 71 to 110 and so cross the next poll at 96; the state keeps the 1 seen
    // at 64 and not the 2 set here.
    for (int tick = 0; tick < 40; ++tick)
        Tick();
    EXPECT_EQ(frameState.touchControllerState, 1u);
}

} // namespace
