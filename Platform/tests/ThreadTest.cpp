/*
 * Checks the life of a thread in the platform layer: its exit code, termination, waiting and what
 * happens when its handle is dropped. Each routine gets a state object through the context
 * pointer, and the two sides talk through atomic flags in it. Termination is shown from both
 * sides: it ends a thread inside the layer's own sleep and unwinds its stack, but leaves a thread
 * alone that waits by other means. The state has to outlive its thread, so the tests wait for the
 * end before leaving, or make the state static.
 */
#include "Platform/Thread.h"

#include "Platform/Clock.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Platform::ThreadHandle;
using Platform::WaitResult;

// An upper bound, not a delay: the wait returns as soon as the thread ends.
constexpr uint32_t GenerousWaitMs = 20000;

uint32_t ReturnContext(void* context) {
    return *static_cast<uint32_t*>(context);
}

TEST(PlatformThread, GivesTheRoutinesExitCodeOnceEnded) {
    // Covers zero and values on both sides of the sign bit, which have to come back unchanged as
    // unsigned numbers.
    for (uint32_t code : {0u, 7u, 0x7FFFFFFFu, 0xFFFFFFFEu}) {
        uint32_t context = code;
        ThreadHandle thread = Platform::CreateThread(ReturnContext, &context);
        ASSERT_TRUE(thread);
        ASSERT_EQ(Platform::WaitForThread(thread, GenerousWaitMs), WaitResult::Ended);
        uint32_t exitCode = 0;
        ASSERT_TRUE(Platform::GetExitCodeThread(thread, exitCode));
        EXPECT_EQ(exitCode, code);
        // Waiting again on an ended thread keeps answering, as a signalled handle does.
        EXPECT_EQ(Platform::WaitForThread(thread, 0), WaitResult::Ended);
    }
}

struct SleeperState {
    std::atomic<bool> started{false};
    std::atomic<bool> unwound{false};
};

// Its destructor is the only place that raises the flag, so the flag shows that the stack holding
// it was unwound.
struct SetOnUnwind {
    std::atomic<bool>& flag;
    ~SetOnUnwind() { flag = true; }
};

// Ignores every request to stop and only ever waits in the layer's sleep.
uint32_t SleepForever(void* context) {
    auto& state = *static_cast<SleeperState*>(context);
    // The loop below never returns, so this guard can only be destroyed by the unwinding that
    // termination causes.
    SetOnUnwind guard{state.unwound};
    state.started = true;
    for (;;)
        Platform::Sleep(10);
}

TEST(PlatformThread, TerminationEndsAThreadInsideTheLayersSleepAndUnwindsIt) {
    SleeperState state;
    ThreadHandle thread = Platform::CreateThread(SleepForever, &state);
    ASSERT_TRUE(thread);
    // The time-out is the expected answer here: it shows that the thread is still running, which
    // the exit code check below relies on.
    EXPECT_EQ(Platform::WaitForThread(thread, 50), WaitResult::TimedOut);
    uint32_t exitCode = 0;
    EXPECT_FALSE(Platform::GetExitCodeThread(thread, exitCode)) << "no exit code while it runs";

    ASSERT_TRUE(Platform::TerminateThread(thread));
    ASSERT_EQ(Platform::WaitForThread(thread, GenerousWaitMs), WaitResult::Ended);
    ASSERT_TRUE(Platform::GetExitCodeThread(thread, exitCode));
    EXPECT_EQ(exitCode, Platform::TerminatedExitCode);
    EXPECT_TRUE(state.started);
    EXPECT_TRUE(state.unwound) << "the routine's destructors run when it is terminated";
}

struct SpinnerState {
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
};

// Waits only through system calls of its own, which are not points where the thread can be ended.
uint32_t SpinUntilReleased(void* context) {
    auto& state = *static_cast<SpinnerState*>(context);
    state.started = true;
    while (!state.release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A value of its own, so that the test can tell a normal return from a termination.
    return 5;
}

TEST(PlatformThread, TerminationWaitsForTheLayersOwnWaitsAndIsNeverAsynchronous) {
    SpinnerState state;
    ThreadHandle thread = Platform::CreateThread(SpinUntilReleased, &state);
    ASSERT_TRUE(thread);
    // Makes sure that the routine is already running when the request is made, so the request
    // meets it in its loop.
    while (!state.started)
        std::this_thread::yield();
    ASSERT_TRUE(Platform::TerminateThread(thread));
    // Stuck: the request is pending, the thread runs on and can be waited for again.
    EXPECT_EQ(Platform::WaitForThread(thread, 100), WaitResult::TimedOut);
    EXPECT_EQ(Platform::WaitForThread(thread, 100), WaitResult::TimedOut);

    // The routine now leaves its loop and returns without passing through a wait of the layer, so
    // the pending request finds no point to act on and the exit code is 5.
    state.release = true;
    ASSERT_EQ(Platform::WaitForThread(thread, GenerousWaitMs), WaitResult::Ended);
    uint32_t exitCode = 0;
    ASSERT_TRUE(Platform::GetExitCodeThread(thread, exitCode));
    EXPECT_EQ(exitCode, 5u) << "the thread returned on its own";
}

// The thread may run before CreateThread has returned its handle, so it must not read self until
// ready is set. A result of -1 means that nothing has been stored yet.
struct SelfWaitState {
    ThreadHandle self;
    std::atomic<bool> ready{false};
    std::atomic<int> result{-1};
};

uint32_t WaitOnItself(void* context) {
    auto& state = *static_cast<SelfWaitState*>(context);
    while (!state.ready)
        std::this_thread::yield();
    // The limit is finite, so a layer that failed to notice the self-wait would time out and fail
    // the test instead of hanging it.
    state.result = static_cast<int>(Platform::WaitForThread(state.self, 1000));
    return 0;
}

TEST(PlatformThread, WaitFailsWithoutAThreadAndForAThreadWaitingOnItself) {
    EXPECT_EQ(Platform::WaitForThread(nullptr, 0), WaitResult::Failed);
    EXPECT_FALSE(Platform::TerminateThread(nullptr));
    uint32_t exitCode = 0;
    EXPECT_FALSE(Platform::GetExitCodeThread(nullptr, exitCode));

    SelfWaitState state;
    state.self = Platform::CreateThread(WaitOnItself, &state);
    ASSERT_TRUE(state.self);
    state.ready = true;
    // A handle of the test's own, so that its wait does not go through the object the thread is
    // reading.
    ThreadHandle thread = state.self;
    ASSERT_EQ(Platform::WaitForThread(thread, GenerousWaitMs), WaitResult::Ended);
    EXPECT_EQ(state.result, static_cast<int>(WaitResult::Failed));
}

struct OrphanState {
    std::atomic<bool> go{false};
    std::atomic<bool> finished{false};
};

uint32_t FinishWhenTold(void* context) {
    auto& state = *static_cast<OrphanState*>(context);
    while (!state.go)
        std::this_thread::yield();
    state.finished = true;
    return 0;
}

TEST(PlatformThread, AThreadRunsOnWhenItsLastHandleGoesAway) {
    static OrphanState state; // outlives the thread whatever happens
    // The returned handle is a temporary that is gone before go is set, so the thread does its
    // work with no handle left.
    ASSERT_TRUE(Platform::CreateThread(FinishWhenTold, &state));
    state.go = true;
    // Without a handle there is nothing to wait on, so the flag is polled up to a deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GenerousWaitMs);
    while (!state.finished && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(state.finished);
}

TEST(PlatformClock, TickCountAdvancesAcrossASleep) {
    // If the count were 0xFFFFFFF0 before and 0x0000000E after, the unsigned difference would
    // still be 30.
    uint32_t before = Platform::GetTickCount();
    Platform::Sleep(30);
    uint32_t elapsed = Platform::GetTickCount() - before; // unsigned difference survives the wrap
    EXPECT_GE(elapsed, 30u);
}

} // namespace
