/*
 * Checks the socket layer from the side of a thread that waits on it: a termination request has to
 * end a thread blocked in a socket call, a signal must not cut a wait short, and a read set
 * refuses duplicates and sockets beyond its limit. The tests that wait pass a state object on
 * their own stack to a second thread through an untyped context pointer, so they wait for that
 * thread's end before the object goes. Peers that stay silent make sure that the blocking calls
 * have nothing to return.
 */
#include "Platform/Socket.h"

#include "Platform/Thread.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Platform::SOCKET;
using Platform::SocketAddress;

// A datagram socket on a port the system picks, closed at the end of the test.
struct BoundDatagramSocket {
    BoundDatagramSocket() : socket(Platform::OpenSocket(Platform::SocketKind::Datagram)) {
        // A constructor cannot report failure, so an invalid socket is left in the member unbound,
        // and the test asserts on it before use.
        if (socket != Platform::INVALID_SOCKET)
            Platform::BindSocket(socket, 0);
    }
    ~BoundDatagramSocket() { Platform::CloseSocket(socket); }
    SOCKET socket;
};

// Shared by a test and its waiting thread. The plain fields are filled in before the thread starts
// and only read afterwards; the atomic ones change while both run. A result of -2 means that no
// wait has returned yet.
struct WaiterState {
    SOCKET socket = Platform::INVALID_SOCKET;
    uint32_t timeoutMs = 0;
    std::atomic<bool> waiting{false};
    std::atomic<int> result{-2};
};

uint32_t WaitOnReadSet(void* context) {
    auto& state = *static_cast<WaiterState*>(context);
    Platform::CReadSet set;
    set.Add(state.socket);
    // Raised just before the wait, so whoever sees it knows that the thread is at the wait or
    // about to enter it, not that it already blocks.
    state.waiting = true;
    state.result = set.Wait(state.timeoutMs);
    return 0;
}

// Ignores the stop request and only waits on sockets.
uint32_t WaitOnReadSetForever(void* context) {
    for (;;)
        WaitOnReadSet(context);
}

TEST(PlatformSocket, TerminationEndsAThreadWaitingOnSockets) {
    BoundDatagramSocket udp;
    ASSERT_NE(udp.socket, Platform::INVALID_SOCKET);
    WaiterState state;
    state.socket = udp.socket;
    // Well below the 20000 ms allowed for the thread's end. Since the routine starts a new wait
    // after each time-out and never returns, only the termination can end it.
    state.timeoutMs = 2000;
    Platform::ThreadHandle thread = Platform::CreateThread(WaitOnReadSetForever, &state);
    ASSERT_TRUE(thread);
    while (!state.waiting)
        std::this_thread::yield();
    ASSERT_TRUE(Platform::TerminateThread(thread));
    ASSERT_EQ(Platform::WaitForThread(thread, 20000), Platform::WaitResult::Ended);
    uint32_t exitCode = 0;
    ASSERT_TRUE(Platform::GetExitCodeThread(thread, exitCode));
    EXPECT_EQ(exitCode, Platform::TerminatedExitCode);
}

// A loopback connection whose client end never sends and never reads, beside a listener nobody
// connects to and a datagram socket nobody sends to.
struct SilentPeers {
    // One thread can play both ends, because the kernel completes a loopback connect against the
    // listen backlog before anyone accepts. The order matters: listen before connect, and connect
    // before accept, which would otherwise block for good.
    SilentPeers() {
        Platform::BindSocket(listener, 0);
        Platform::ListenSocket(listener, 1);
        // The listener was bound to port 0, so the port the system chose has to be read back from
        // the socket.
        const SocketAddress address =
            Platform::MakeSocketAddress(Platform::LoopbackAddress, PortOf(listener));
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        connection = Platform::AcceptSocket(listener, nullptr);
    }
    ~SilentPeers() {
        ::close(client);
        // The datagram socket is missing here because its own destructor closes it after this
        // body.
        for (SOCKET socket : {connection, listener})
            Platform::CloseSocket(socket);
    }
    static uint16_t PortOf(SOCKET socket) {
        SocketAddress address{};
        socklen_t size = sizeof address;
        ::getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&address), &size);
        return Platform::PortOf(address);
    }

    SOCKET listener = Platform::OpenSocket(Platform::SocketKind::Listener);
    int client = -1;
    SOCKET connection = Platform::INVALID_SOCKET;
    BoundDatagramSocket udp;
    // Has to be set before the thread starts, as MakeTheCall calls it without a check.
    void (*call)(SilentPeers& peers) = nullptr;
};

// Gets to its return only if the call came back, so an exit code of 0 tells the test that the call
// did not block.
uint32_t MakeTheCall(void* context) {
    auto& peers = *static_cast<SilentPeers*>(context);
    peers.call(peers);
    return 0;
}

TEST(PlatformSocket, TerminationEndsAThreadBlockedInAnyCallThatWaitsForAPeer) {
    using Call = void (*)(SilentPeers&);
    struct Case {
        const char* name;
        Call call;
    };
    // Static, so that the lambda below can use it without a capture; a lambda with a capture would
    // not convert to the plain function pointer in Case. The size is 64 * 1048576 = 67108864
    // bytes.
    static const std::vector<char> frame(64 << 20, 'f'); // more than every buffer on the way holds
    const Case cases[] = {
        {"Accept",
         [](SilentPeers& peers) {
             Platform::AcceptSocket(peers.listener, nullptr);
         }},
        {"Receive",
         [](SilentPeers& peers) {
             char byte;
             Platform::Receive(peers.connection, &byte, 1);
         }},
        {"Send",
         [](SilentPeers& peers) {
             Platform::Send(peers.connection, frame.data(), frame.size());
         }},
        {"ReceiveFrom",
         [](SilentPeers& peers) {
             char byte;
             Platform::ReceiveFrom(peers.udp.socket, &byte, 1, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case. The constructor has already accepted the only connection, so the
        // listener's queue is empty and the Accept case has to wait.
        SilentPeers peers;
        ASSERT_NE(peers.connection, Platform::INVALID_SOCKET);
        peers.call = c.call;
        // The request is made at once; it takes effect when the thread blocks in the call.
        Platform::ThreadHandle thread = Platform::CreateThread(MakeTheCall, &peers);
        ASSERT_TRUE(thread);
        ASSERT_TRUE(Platform::TerminateThread(thread));
        // The thread uses peers, which is destroyed at the end of this round, so its end has to be
        // seen first.
        ASSERT_EQ(Platform::WaitForThread(thread, 20000), Platform::WaitResult::Ended);
        uint32_t exitCode = 0;
        ASSERT_TRUE(Platform::GetExitCodeThread(thread, exitCode));
        EXPECT_EQ(exitCode, Platform::TerminatedExitCode) << "the call returned instead of blocking";
    }
}

void IgnoreSignal(int) {}

TEST(PlatformSocket, ASignalDuringAWaitDoesNotFailIt) {
    struct sigaction action {};
    action.sa_handler = IgnoreSignal; // no SA_RESTART: poll() sees EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);

    BoundDatagramSocket udp;
    ASSERT_NE(udp.socket, Platform::INVALID_SOCKET);
    WaiterState state;
    state.socket = udp.socket;
    state.timeoutMs = 1500;
    // A standard thread, as the test needs its native handle for pthread_kill.
    std::thread waiter([&] { WaitOnReadSet(&state); });
    while (!state.waiting)
        std::this_thread::yield();
    // At most ten signals 20 ms apart, about 200 ms in all, which falls well inside the 1500 ms
    // wait. The loop stops early once a result replaces -2. The join comes after it, because the
    // handle may only be signalled before the join.
    for (int i = 0; i < 10 && state.result == -2; ++i) {
        pthread_kill(waiter.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    waiter.join();
    EXPECT_EQ(state.result, 0) << "an interrupted wait goes on until its time-out";
}

TEST(PlatformSocket, ReadSetHoldsAtMostSixtyFourDistinctSockets) {
    Platform::CReadSet set;
    // The numbers are not sockets opened here; Add has to take them as mere values. With a limit
    // of 64 the loop adds 100 to 163, so 500 is new to the set and can only be refused for lack of
    // room.
    for (SOCKET socket = 100; socket < 100 + Platform::MaxReadSetSockets; ++socket)
        ASSERT_TRUE(set.Add(socket));
    EXPECT_FALSE(set.Add(500)) << "full";
    EXPECT_FALSE(set.Contains(500));
    // A second set with room to spare, so the refusal of the second 7 can only come from the
    // duplicate.
    Platform::CReadSet other;
    ASSERT_TRUE(other.Add(7));
    EXPECT_FALSE(other.Add(7)) << "already held";
}

} // namespace
