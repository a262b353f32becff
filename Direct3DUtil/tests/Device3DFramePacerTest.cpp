#include "Direct3DUtil/Device3DFramePacer.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using Direct3DUtil::CFramePacer;
using Direct3DUtil::IFrameClock;

// A clock that only moves when the loop sleeps or the test says so; it records every sleep.
class CScriptedClock final : public IFrameClock {
public:
    explicit CScriptedClock(uint32_t start) : now(start) {}
    uint32_t GetTickCount() override { return now; }
    void Sleep(uint32_t milliseconds) override {
        sleeps.push_back(milliseconds);
        now += milliseconds;
    }

    uint32_t now;
    std::vector<uint32_t> sleeps;
};

// One frame of the loop: wait, then the interval the worlds are told.
uint32_t RunFrame(CFramePacer& pacer, uint32_t rate) {
    pacer.WaitForFrame(rate);
    return pacer.TakeFrameInterval();
}

TEST(FramePacer, FastFramesAdvanceTheDueTickBy50AfterAFirstIntervalOf0) {
    CScriptedClock clock(1000);
    CFramePacer pacer(clock);

    EXPECT_EQ(RunFrame(pacer, 60), 0u);
    // Late at the start: 1 ms, then the schedule begins at the present (1001 ms = 3003 ticks).
    EXPECT_EQ(clock.sleeps.back(), 1u);
    EXPECT_EQ(pacer.GetNextDueTick(), 3003u + 50u);
    for (uint64_t frame = 1; frame <= 10; ++frame) {
        EXPECT_EQ(RunFrame(pacer, 60), 50u);
        EXPECT_EQ(pacer.GetNextDueTick(), 3053u + 50u * frame);
    }
    // Sixty frames a second in whole milliseconds: sleeps of 16 and 17 ms.
    for (size_t i = 1; i < clock.sleeps.size(); ++i)
        EXPECT_TRUE(clock.sleeps[i] == 16 || clock.sleeps[i] == 17) << clock.sleeps[i];
}

TEST(FramePacer, AStallRestartsTheScheduleAtThePresent) {
    CScriptedClock clock(1000);
    CFramePacer pacer(clock);
    RunFrame(pacer, 30);
    RunFrame(pacer, 30);
    const uint64_t dueBefore = pacer.GetNextDueTick();

    clock.now += 500; // the frame took half a second
    const uint32_t interval = RunFrame(pacer, 30);

    EXPECT_EQ(clock.sleeps.back(), 1u);
    const uint64_t resumed = uint64_t{clock.now} * 3;
    EXPECT_EQ(pacer.GetNextDueTick(), resumed + 100);
    EXPECT_EQ(interval, resumed + 100 - dueBefore);
    // Then it paces normally again, with no frames run back to back.
    EXPECT_EQ(RunFrame(pacer, 30), 100u);
    EXPECT_GT(clock.sleeps.back(), 1u);
}

TEST(FramePacer, UnlimitedRateSleeps1msAndFollowsTheClock) {
    CScriptedClock clock(2000);
    CFramePacer pacer(clock);
    EXPECT_EQ(RunFrame(pacer, 0), 0u);
    clock.now += 4;                     // a frame of 4 ms
    EXPECT_EQ(RunFrame(pacer, 0), 15u); // 4 + 1 ms in ticks
    EXPECT_EQ(pacer.GetNextDueTick(), uint64_t{clock.now} * 3);
    for (uint32_t sleep : clock.sleeps)
        EXPECT_EQ(sleep, 1u);
}

TEST(FramePacer, AWrapOfTheMillisecondCounterReportsInterval0) {
    CScriptedClock clock(0xFFFFFF00u);
    CFramePacer pacer(clock);
    RunFrame(pacer, 60);
    EXPECT_EQ(RunFrame(pacer, 60), 50u);

    clock.now = 5; // wrapped past 2^32
    EXPECT_EQ(RunFrame(pacer, 60), 0u);
    EXPECT_EQ(pacer.GetNextDueTick(), 6u * 3 + 50);
    EXPECT_EQ(RunFrame(pacer, 60), 50u);
}

} // namespace
