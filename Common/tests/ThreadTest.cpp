#include "Common/Thread.h"

#include "Common/Allocator.h"
#include "Common/VecArray.h"
#include "Common/tests/FatalCounter.h"
#include "Common/tests/LogCapture.h"
#include "Platform/Clock.h"
#include "Platform/tests/TestClock.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using VSKCommon::CThread;

// What a routine reaches through its context: its thread object and what the test watches.
struct Worker {
    CThread thread;
    std::atomic<uint32_t> units{0};
    std::atomic<bool> go{false};
    std::atomic<bool> release{false};
    BOOL selfStopResult = -1;
    uint32_t selfStopStatus = 0;
    std::atomic<bool> selfStopDone{false};
};

// Checks the stop request before its first unit and after every unit, as the render routine does.
uint32_t Cooperate(void* context) {
    auto& worker = *static_cast<Worker*>(context);
    while (!worker.thread.GetStopRequested()) {
        std::lock_guard unit(worker.thread.GetLock());
        ++worker.units;
        Platform::Sleep(1);
    }
    return 42;
}

uint32_t ExitCodeOf(const Platform::ThreadHandle& thread) {
    uint32_t exitCode = 0;
    EXPECT_TRUE(Platform::GetExitCodeThread(thread, exitCode));
    return exitCode;
}

TEST(CThreadStop, WithoutAThreadReportsNop) {
    CThread thread;
    CStatus status;
    EXPECT_EQ(thread.Stop(&status), 1);
    EXPECT_EQ(status.GetStatus(), StatusNop);
    EXPECT_EQ(thread.GetStopRequested(), 1u);
    EXPECT_FALSE(thread.GetHandle());
    EXPECT_EQ(thread.Resume(&status), 0);
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
}

TEST(CThreadStop, ACooperativeRoutineEndsOnTheRequest) {
    for (int32_t suspendCount : {0, 3}) {
        SCOPED_TRACE(suspendCount);
        Worker worker;
        CStatus status(StatusFailed);
        ASSERT_EQ(worker.thread.Create(Cooperate, &worker, &status), 1);
        EXPECT_EQ(status.GetStatus(), StatusSuccess);
        EXPECT_EQ(worker.thread.GetStopRequested(), 0u);
        while (worker.units < 3)
            std::this_thread::yield();
        worker.thread.GetSuspendCount() = suspendCount;
        Platform::ThreadHandle handle = worker.thread.GetHandle();

        EXPECT_EQ(worker.thread.Stop(&status), 1);
        EXPECT_EQ(status.GetStatus(), StatusSuccess);
        EXPECT_FALSE(worker.thread.GetHandle());
        EXPECT_EQ(worker.thread.GetStopRequested(), 1u);
        EXPECT_EQ(worker.thread.GetSuspendCount(), 0) << "Stop resumes the thread down to a count of 0";
        EXPECT_EQ(ExitCodeOf(handle), 42u);
        // The object can start a thread again.
        ASSERT_EQ(worker.thread.Create(Cooperate, &worker, &status), 1);
        EXPECT_EQ(worker.thread.Stop(&status), 1);
        EXPECT_EQ(status.GetStatus(), StatusSuccess);
    }
}

// Tries to stop its own thread, which cannot wait for itself, then waits to be stopped.
uint32_t StopItself(void* context) {
    auto& worker = *static_cast<Worker*>(context);
    while (!worker.go) // until Create has stored the handle
        Platform::Sleep(1);
    CStatus status;
    worker.selfStopResult = worker.thread.Stop(&status);
    worker.selfStopStatus = status.GetStatus();
    worker.selfStopDone = true;
    while (!worker.release)
        Platform::Sleep(1);
    return 0;
}

TEST(CThreadStop, AFailedWaitIsAFailureAndKeepsTheThread) {
    Worker worker;
    CStatus status;
    ASSERT_EQ(worker.thread.Create(StopItself, &worker, &status), 1);
    worker.go = true;
    while (!worker.selfStopDone)
        std::this_thread::yield();
    EXPECT_EQ(worker.selfStopResult, 0);
    EXPECT_EQ(worker.selfStopStatus, StatusFailed);
    EXPECT_TRUE(worker.thread.GetHandle()) << "a thread whose wait failed may still run";

    worker.release = true;
    EXPECT_EQ(worker.thread.Stop(&status), 1);
    EXPECT_EQ(status.GetStatus(), StatusSuccess);
    EXPECT_FALSE(worker.thread.GetHandle());
}

// Ignores the stop request; holds the lock while it waits in the platform layer's sleep.
uint32_t IgnoreTheRequest(void* context) {
    auto& worker = *static_cast<Worker*>(context);
    for (;;) {
        std::lock_guard unit(worker.thread.GetLock());
        ++worker.units;
        Platform::Sleep(5);
    }
}

// Ignores the stop request and never waits where the platform layer could end it.
uint32_t NeverWaitInTheLayer(void* context) {
    auto& worker = *static_cast<Worker*>(context);
    while (!worker.release) {
        ++worker.units;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

class CThreadForcedStop : public LogTest {};

// Each Stop waits out the full ten seconds on a test clock at once. The thread it then terminates is
// waited for in real time, for as long as a busy machine takes to run it to its end, while the clock
// counts only the second a terminated thread gets; the one that cannot end is waited for in real time
// only when it was let go.
TEST_F(CThreadForcedStop, TerminatesAThreadThatIgnoresTheRequestAndKeepsOneThatCannotEnd) {
    Worker ignoring, stuck;
    MvTest::CTestClock ignoringClock(CThread::StopWaitMs);
    MvTest::CTestClock stuckClock(CThread::StopWaitMs + CThread::TerminateWaitMs);
    ignoring.thread.SetClock(&ignoringClock);
    stuck.thread.SetClock(&stuckClock);
    CStatus status, stuckStatus;
    ASSERT_EQ(ignoring.thread.Create(IgnoreTheRequest, &ignoring, &status), 1);
    ASSERT_EQ(stuck.thread.Create(NeverWaitInTheLayer, &stuck, &status), 1);
    while (ignoring.units == 0 || stuck.units == 0)
        std::this_thread::yield();
    Platform::ThreadHandle ignoringHandle = ignoring.thread.GetHandle();

    BOOL stuckResult = -1;
    std::thread stopper([&] { stuckResult = stuck.thread.Stop(&stuckStatus); });
    EXPECT_EQ(ignoring.thread.Stop(&status), 1);
    stopper.join();

    EXPECT_EQ(status.GetStatus(), StatusForcedStop) << "the terminated thread ended within its wait";
    EXPECT_EQ(ignoringClock.Passed(), CThread::StopWaitMs + CThread::TerminateWaitMs);
    EXPECT_FALSE(ignoring.thread.GetHandle());
    EXPECT_EQ(ignoring.thread.GetStopRequested(), 1u);
    EXPECT_EQ(ExitCodeOf(ignoringHandle), 0xFFFFFFFFu);
    EXPECT_TRUE(ignoring.thread.GetLock().try_lock()) << "the terminated routine let go of its lock";
    ignoring.thread.GetLock().unlock();

    bool forcedStopLogged = false;
    for (const std::string& line : SplitLines(ReadLog()))
        forcedStopLogged |= line.find(" App ") != std::string::npos &&
                            line.find("success (status:00000003)") != std::string::npos;
    EXPECT_TRUE(forcedStopLogged) << ReadLog();

    // The thread that could not be ended is kept after both waits ran out; Stop can be called again.
    EXPECT_EQ(stuckClock.Passed(), CThread::StopWaitMs + CThread::TerminateWaitMs);
    EXPECT_EQ(stuckResult, 0);
    EXPECT_EQ(stuckStatus.GetStatus(), StatusFailed);
    EXPECT_TRUE(stuck.thread.GetHandle());
    EXPECT_EQ(stuck.thread.GetStopRequested(), 1u);
    stuck.release = true;
    EXPECT_EQ(stuck.thread.Stop(&stuckStatus), 1);
    EXPECT_EQ(stuckStatus.GetStatus(), StatusSuccess);
    EXPECT_FALSE(stuck.thread.GetHandle());
}

// Elements that wait in the platform layer's sleep until their thread is terminated: one while it is
// copied into an array, one while an allocator constructs it, each inside a catch-all.
struct SBlockingCopy {
    SBlockingCopy() = default;
    SBlockingCopy(const SBlockingCopy&) {
        for (;;)
            Platform::Sleep(10);
    }
    SBlockingCopy& operator=(const SBlockingCopy&) = default;
};
struct SBlockingConstruction {
    SBlockingConstruction() {
        for (;;)
            Platform::Sleep(10);
    }
};

uint32_t AddBlockingCopy(void*) {
    CVecArray<SBlockingCopy> array;
    CStatus status;
    return array.Add(SBlockingCopy(), nullptr, &status);
}

uint32_t AllocateBlockingConstruction(void*) {
    CAllocatorNew<SBlockingConstruction> allocator;
    return allocator.Allocate(1) != nullptr;
}

TEST(CThreadTermination, PassesThroughTheCatchAllsOfTheContainers) {
    test::CFatalCounter fatal;
    for (Platform::ThreadRoutine routine : {AddBlockingCopy, AllocateBlockingConstruction}) {
        Platform::ThreadHandle thread = Platform::CreateThread(routine, nullptr);
        ASSERT_TRUE(thread);
        ASSERT_TRUE(Platform::TerminateThread(thread));
        ASSERT_EQ(Platform::WaitForThread(thread, 20000), Platform::WaitResult::Ended);
        EXPECT_EQ(ExitCodeOf(thread), Platform::TerminatedExitCode);
    }
    EXPECT_TRUE(fatal.codes.empty()) << "a termination is no failure to report";
}

TEST(CThreadLock, IsReentrantForItsOwnerAndExcludesAnotherThread) {
    CThread thread;
    std::recursive_mutex& lock = thread.GetLock();
    auto otherThreadGetsIt = [&] {
        bool got = false;
        std::thread other([&] {
            got = lock.try_lock();
            if (got)
                lock.unlock();
        });
        other.join();
        return got;
    };
    {
        std::lock_guard outer(lock);
        std::lock_guard inner(lock); // a nested lock on the owning thread goes through
        EXPECT_TRUE(lock.try_lock());
        lock.unlock();
        EXPECT_FALSE(otherThreadGetsIt());
    }
    EXPECT_TRUE(otherThreadGetsIt());
}

} // namespace
