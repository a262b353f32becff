/*
 * Runs CSocket against real loopback sockets: datagrams, accepted TCP connections, reuse of ids,
 * waits, and threads stopped by force inside a blocking call. UDP and listening sockets share one
 * table and accepted connections have another, and an id is the index into its table. Tests open
 * on port 0, read the chosen port back from the system and hand it to the other end. The TCP tests
 * mostly start from ServedConnection, which listens, connects a plain client, waits and accepts,
 * in that order. Time-outs are measured on a test clock set before the wait, so they cost no real
 * seconds.
 */
#include "Common/Socket.h"

#include "Common/Thread.h"
#include "Common/tests/LogCapture.h"
#include "Platform/tests/TestClock.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using VSKCommon::CSocket;
using VSKCommon::CSocketIdList;
using Address = CSocket::CSocketAddress;

// Start value for ids in the tests, and also what a failed open must leave in the caller's id, as
// the busy port test checks.
constexpr uint32_t NoId = 0xFFFFFFFF;

// Asks the system for the port a socket is bound to, which is the only way to learn it after a
// bind to port 0. The result is in host byte order.
uint16_t BoundPort(Platform::SOCKET socket) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// The id must belong to an open entry, since the table entry is dereferenced to get at the
// system's socket.
uint16_t SocketPort(CSocket& sockets, uint32_t id) {
    return BoundPort(*sockets.GetSockets().GetAt(id));
}

// Takes the port in host byte order, as BoundPort returns it.
Address Loopback(uint16_t port) {
    return Address(Platform::MakeSocketAddress(Platform::LoopbackAddress, port));
}

// Copies the list into a vector, so that a test can compare length, order and contents in one
// expectation and see them printed on failure.
std::vector<uint32_t> Ids(const CSocketIdList& list) {
    return {list.GetBegin(), list.GetEnd()};
}
using IdVector = std::vector<uint32_t>;

// Builds a list with stale entries, which lets the wait tests show that a wait without a result
// empties the list it was given.
CSocketIdList ListOf(std::initializer_list<uint32_t> ids) {
    CSocketIdList list;
    CStatus status;
    for (uint32_t id : ids)
        list.Add(id, nullptr, &status);
    return list;
}

// Counts the entries of the process's descriptor directory. Walking the directory needs a
// descriptor too, which is counted along, so only the difference between two calls has a meaning.
size_t OpenDescriptorCount() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator{});
}

// The phone's end of a TCP connection, written directly on the system's sockets.
class CTcpClient {
public:
    // The connect completes as soon as the kernel has queued the connection on the listener,
    // before anyone accepts it. That lets one thread connect first and accept afterwards.
    explicit CTcpClient(uint16_t port) : m_descriptor(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in server = Platform::MakeSocketAddress(Platform::LoopbackAddress, port);
        m_connected = connect(m_descriptor, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    ~CTcpClient() { Close(); }
    bool IsConnected() const { return m_connected; }
    // Equals the port the server sees as its peer's, because the kernel assigns the local port
    // during the connect.
    uint16_t LocalPort() const { return BoundPort(static_cast<Platform::SOCKET>(m_descriptor)); }
    // Makes a single send and counts a partial one as failure, which is enough for the few bytes
    // the tests write. MSG_NOSIGNAL turns a closed connection into a false result where a SIGPIPE
    // would end the test process.
    bool SendText(const std::string& text) {
        return send(m_descriptor, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }
    // Blocks until the given length has come or the stream ends, because TCP may hand over the
    // bytes in pieces. At the end of the stream or on an error the text is cut to what arrived, so
    // a short result tells the caller that the peer closed early.
    std::string ReceiveText(size_t length) {
        std::string text(length, '\0');
        size_t got = 0;
        while (got < length) {
            ssize_t part = recv(m_descriptor, text.data() + got, length - got, 0);
            if (part <= 0)
                break;
            got += static_cast<size_t>(part);
        }
        text.resize(got);
        return text;
    }
    // Closes with a reset, so that the server's next sends fail at once.
    void Abort() {
        // Linger switched on with a time of zero makes close drop the connection with RST instead
        // of the ordinary FIN.
        linger reset{1, 0};
        setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        Close();
    }
    // Can be called repeatedly: the descriptor becomes -1, so the destructor after Close or Abort
    // does not close a number the system may have given to another socket meanwhile.
    void Close() {
        if (m_descriptor >= 0)
            close(m_descriptor);
        m_descriptor = -1;
    }

private:
    int m_descriptor;
    bool m_connected = false;
};

// A listening socket with one accepted client.
struct ServedConnection {
    CSocket server;
    uint32_t listenId = NoId;
    // The real port of the listener even when Connect was given 0. It is kept here because later
    // clients, and a second listener, need it after the first steps are over.
    uint16_t port = 0;
    std::unique_ptr<CTcpClient> client;
    uint32_t connectionId = NoId;
    Address peer;

    ::testing::AssertionResult Connect(uint16_t listenPort = 0) {
        CStatus status;
        // Port 0 lets the system choose, so tests running side by side do not collide. Only the
        // test that listens again passes a fixed port.
        if (!server.Listen(listenPort, listenId, &status))
            return ::testing::AssertionFailure() << "listen " << std::hex << status.GetStatus();
        port = SocketPort(server, listenId);
        client = std::make_unique<CTcpClient>(port);
        if (!client->IsConnected())
            return ::testing::AssertionFailure() << "connect";
        CSocketIdList ready;
        // The queued connection makes the listener readable. It is the only entry in the table, so
        // the ready list must be exactly its id, and the accept that follows has a connection to
        // take.
        if (!server.WaitSockets(&ready, &status) || Ids(ready) != IdVector{listenId})
            return ::testing::AssertionFailure() << "the listener was not reported ready";
        if (!server.Accept(listenId, connectionId, &peer, &status))
            return ::testing::AssertionFailure() << "accept " << std::hex << status.GetStatus();
        return ::testing::AssertionSuccess();
    }
};

// A server and a phone, each on a UDP socket of a port the system chose.
class CSocketUdp : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a socket
        // that was not opened.
        ASSERT_TRUE(server.OpenUdp(0, serverId, &status));
        ASSERT_TRUE(phone.OpenUdp(0, phoneId, &status));
    }

    CSocket server, phone;
    CStatus status;
    uint32_t serverId = NoId, phoneId = NoId;
};

// Each pass sends one datagram from the phone, waits on the server, compares content and sender,
// and answers to the reported address. The sizes run from a single byte up to exactly the 4096
// bytes of the buffer.
TEST_F(CSocketUdp, RoundTripReportsTheSenderAndKeepsDatagramsWhole) {
    const uint16_t serverPort = SocketPort(server, serverId), phonePort = SocketPort(phone, phoneId);

    for (uint32_t size : {1u, 17u, 1400u, 4096u}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> request(size), buffer(4096, 0);
        for (uint32_t i = 0; i < size; ++i)
            request[i] = static_cast<uint8_t>(i * 7 + 3);
        // The pattern runs through 256 different values before it repeats: byte 36 is 255 and byte
        // 37 wraps from 262 to 6. Shifted or missing bytes would therefore show in the comparison.
        uint32_t sent = 0, received = 0;
        ASSERT_TRUE(phone.SendTo(phoneId, request.data(), size, sent, Loopback(serverPort), &status));
        EXPECT_EQ(sent, size);

        CSocketIdList ready;
        ASSERT_TRUE(server.WaitSockets(&ready, &status));
        EXPECT_EQ(Ids(ready), IdVector{serverId});
        Address from;
        ASSERT_TRUE(server.ReceiveFrom(serverId, buffer.data(), 4096, received, &from, &status));
        ASSERT_EQ(received, size);
        EXPECT_TRUE(std::equal(request.begin(), request.end(), buffer.begin()));
        EXPECT_EQ(Platform::AddressOf(from.GetAddress()), Platform::LoopbackAddress);
        EXPECT_EQ(Platform::PortOf(from.GetAddress()), phonePort);

        // The reply goes back to the address the request came from.
        const char reply[] = "pong";
        // The size of 5 includes the terminating zero. Without it the string comparison below
        // would run on into the bytes of the request still lying in the buffer.
        ASSERT_TRUE(server.SendTo(serverId, reply, sizeof reply, sent, from, &status));
        // The address is optional; a null pointer is passed where the sender does not matter.
        ASSERT_TRUE(phone.ReceiveFrom(phoneId, buffer.data(), 4096, received, nullptr, &status));
        EXPECT_EQ(received, sizeof reply);
        EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data()), reply);
    }
}

// Three datagrams against a buffer of 64 bytes: 65 bytes fail, 64 fit exactly, and none at all
// gives a zero result whose status is StatusNop. A caller has to look at the status to tell an
// empty datagram from a failure.
TEST_F(CSocketUdp, DatagramLargerThanTheBufferFailsAndEmptyOneReportsNop) {
    const Address to = Loopback(SocketPort(server, serverId));
    std::vector<uint8_t> datagram(65, 0x5A), buffer(64, 0);
    uint32_t sent = 0, received = 0;

    ASSERT_TRUE(phone.SendTo(phoneId, datagram.data(), 65, sent, to, &status));
    // Any value but 0 would do; it proves that the failing receive writes the count.
    received = 99;
    EXPECT_EQ(server.ReceiveFrom(serverId, buffer.data(), 64, received, nullptr, &status), 0);
    EXPECT_EQ(status.GetStatus(), StatusSocketReceive);
    EXPECT_EQ(received, 0u);

    // The oversized datagram is gone; the next one arrives as sent.
    ASSERT_TRUE(phone.SendTo(phoneId, datagram.data(), 64, sent, to, &status));
    ASSERT_TRUE(server.ReceiveFrom(serverId, buffer.data(), 64, received, nullptr, &status));
    EXPECT_EQ(received, 64u);

    ASSERT_TRUE(phone.SendTo(phoneId, datagram.data(), 0, sent, to, &status));
    EXPECT_EQ(server.ReceiveFrom(serverId, buffer.data(), 64, received, nullptr, &status), 0);
    EXPECT_EQ(status.GetStatus(), StatusNop);
    EXPECT_EQ(received, 0u);
}

TEST(CSocketTcp, AcceptGivesThePeerAndDataFlowsBothWays) {
    ServedConnection served;
    ASSERT_TRUE(served.Connect());
    EXPECT_EQ(served.connectionId, 0u);
    EXPECT_EQ(Platform::AddressOf(served.peer.GetAddress()), Platform::LoopbackAddress);
    EXPECT_EQ(Platform::PortOf(served.peer.GetAddress()), served.client->LocalPort());

    CStatus status;
    ASSERT_TRUE(served.client->SendText("profile"));
    // The list may be null when the caller only needs to know that something arrived.
    ASSERT_TRUE(served.server.WaitConnections(nullptr, &status));
    char buffer[64] = {};
    uint32_t received = 0, sent = 0;
    // The buffer has room for 64 bytes but 7 come back: a receive returns with what has arrived
    // and does not wait for the buffer to fill.
    ASSERT_TRUE(served.server.Receive(served.connectionId, buffer, sizeof buffer, received, &status));
    EXPECT_EQ(std::string(buffer, received), "profile");

    const std::string frame(100000, 'f');
    // The client reads only after Send has returned, on this same thread. The buffers between the
    // two ends must therefore hold the whole frame, and a much larger one would block here for
    // good.
    ASSERT_TRUE(served.server.Send(served.connectionId, frame.data(), frame.size(), sent, &status));
    EXPECT_EQ(sent, frame.size()) << "a send goes on until every byte is out";
    EXPECT_EQ(served.client->ReceiveText(frame.size()), frame);
}

TEST(CSocketTcp, AfterThePeerClosesReceiveReportsNop) {
    ServedConnection served;
    ASSERT_TRUE(served.Connect());
    served.client->Close();

    CStatus status;
    CSocketIdList ready;
    ASSERT_TRUE(served.server.WaitConnections(&ready, &status)) << "a closed connection counts as ready";
    EXPECT_EQ(Ids(ready), IdVector{served.connectionId});
    char buffer[16];
    // Preset to 7 to show that the count is set to 0 when the stream has ended. The result looks
    // the same as that of an empty datagram: 0 with StatusNop.
    uint32_t received = 7;
    EXPECT_EQ(served.server.Receive(served.connectionId, buffer, sizeof buffer, received, &status), 0);
    EXPECT_EQ(status.GetStatus(), StatusNop);
    EXPECT_EQ(received, 0u);
}

TEST(CSocketTcp, ThePortCanBeListenedOnAgainRightAfterAServedConnection) {
    ServedConnection served;
    ASSERT_TRUE(served.Connect());
    CStatus status;
    uint32_t sent = 0;
    ASSERT_TRUE(served.server.Send(served.connectionId, "bye", 3, sent, &status));
    // The server closes first, so its side of the connection waits out its time on the port.
    ASSERT_TRUE(served.server.CloseConnection(served.connectionId, &status));
    ASSERT_TRUE(served.server.CloseSocket(served.listenId, &status));
    // Asks for one byte more than was sent, so the read returns only at the end of the stream and
    // shows that nothing follows the three bytes.
    EXPECT_EQ(served.client->ReceiveText(4), "bye");
    served.client->Close();

    ServedConnection again;
    // Passes the old port instead of 0, so the new listener has to bind while the earlier
    // connection still waits out its time there.
    EXPECT_TRUE(again.Connect(served.port));
}

TEST(CSocketTcp, SendingToAPeerThatHasGoneFailsWithoutEndingTheProcess) {
    ServedConnection served;
    ASSERT_TRUE(served.Connect());
    served.client->Abort();

    CStatus status;
    const std::vector<char> block(65536, 'x');
    uint32_t sent = 0;
    int failures = 0;
    // The first failure reports the reset; later sends meet a closed pipe, which must not raise a signal.
    for (int attempt = 0; attempt < 200 && failures < 3; ++attempt) {
        // A send may still succeed before the reset takes effect, so successes are passed over and
        // only failures counted. The limit of 200 attempts ends the loop if failures never come.
        if (!served.server.Send(served.connectionId, block.data(), block.size(), sent, &status)) {
            ++failures;
            EXPECT_EQ(status.GetStatus(), StatusSocketSend);
            EXPECT_EQ(sent, 0u);
        }
    }
    EXPECT_EQ(failures, 3);
}

TEST(CSocketTcp, ABoundedSendToAPeerThatStoppedReadingEndsAfterTheWait) {
    ServedConnection served;
    ASSERT_TRUE(served.Connect());
    // 64 << 20 is 67,108,864 bytes. The client stays connected but never reads, so the buffers
    // fill and the send comes to a halt with part of the frame left.
    const std::vector<char> frame(64 << 20, 'f'); // more than every buffer between the two ends
    CStatus status;
    uint32_t sent = 0;
    MvTest::CTestClock clock;
    served.server.SetClock(&clock);
    // Unlike Send, which would block here without end, SendWithin gives up once the peer has taken
    // nothing for the length of the wait.
    EXPECT_FALSE(served.server.SendWithin(served.connectionId, frame.data(), frame.size(), sent, &status));
    EXPECT_EQ(status.GetStatus(), StatusTimeout);
    // A lower bound, whereas the wait on a silent UDP socket is checked for the exact time. Here
    // bytes move first and the stall comes after them.
    EXPECT_GE(clock.Passed(), CSocket::WaitTimeoutMs) << "a stall of the whole wait";

    // A peer that reads gets all of it.
    const std::string small(100000, 's');
    ServedConnection reading;
    ASSERT_TRUE(reading.Connect());
    // The same call without a test clock and with a frame small enough for the buffers, so it
    // finishes before the client starts reading.
    ASSERT_TRUE(reading.server.SendWithin(reading.connectionId, small.data(), small.size(), sent, &status));
    EXPECT_EQ(sent, small.size());
    EXPECT_EQ(reading.client->ReceiveText(small.size()), small);
}

TEST(CSocketBind, BusyPortFailsAndLeavesNoDescriptorOpen) {
    struct Case {
        const char* name;
        // OpenUdp and Listen have the same signature, so a member pointer lets one test body cover
        // both.
        BOOL (CSocket::*open)(uint16_t, uint32_t&, CStatus*);
    };
    for (const Case& c : {Case{"udp", &CSocket::OpenUdp}, Case{"tcp", &CSocket::Listen}}) {
        SCOPED_TRACE(c.name);
        CSocket first, second;
        CStatus status;
        uint32_t id = NoId;
        ASSERT_TRUE((first.*c.open)(0, id, &status));
        const uint16_t port = SocketPort(first, id);
        // Counted while the first socket is open and before the second object tries, so the only
        // thing that could raise the number is a descriptor left over from the failed open.
        const size_t descriptors = OpenDescriptorCount();
        // A value that is neither a result nor NoId, to show that the failure overwrites the
        // caller's id.
        id = 5;
        EXPECT_EQ((second.*c.open)(port, id, &status), 0);
        EXPECT_EQ(status.GetStatus(), StatusSocketBind);
        EXPECT_EQ(id, NoId);
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
        // A failed open must not leave an entry behind, as it would shift the ids handed out
        // later.
        EXPECT_EQ(second.GetSockets().GetCount(), 0u);
    }
}

// Opens 0, 1 and 2, frees 2 and then 0, and opens three more. They get 0 and 2, the lowest free
// entries whatever the order of closing, and then 3 as a new entry.
TEST(CSocketIds, ClosedIdsAreReusedLowestFirstAndTablesNeverShrink) {
    CSocket sockets;
    CStatus status;
    uint32_t id = NoId;
    for (uint32_t expected : {0u, 1u, 2u}) {
        ASSERT_TRUE(sockets.OpenUdp(0, id, &status));
        EXPECT_EQ(id, expected);
    }
    ASSERT_TRUE(sockets.CloseSocket(2, &status));
    ASSERT_TRUE(sockets.CloseSocket(0, &status));
    ASSERT_TRUE(sockets.CloseSocket(0, &status)) << "a free entry stays free";
    for (uint32_t expected : {0u, 2u, 3u}) {
        // Listeners are opened here where UDP sockets were closed, which shows that both kinds
        // draw their ids from one table.
        ASSERT_TRUE(sockets.Listen(0, id, &status));
        EXPECT_EQ(id, expected);
    }

    sockets.CloseAll();
    // The second call finds only free entries and must change nothing. The count stays 4, since
    // closing frees entries without removing them.
    sockets.CloseAll();
    EXPECT_EQ(sockets.GetSockets().GetCount(), 4u);
    ASSERT_TRUE(sockets.OpenUdp(0, id, &status));
    EXPECT_EQ(id, 0u);
}

TEST(CSocketIds, ConnectionIdsAreReusedLowestFirst) {
    ServedConnection served;
    ASSERT_TRUE(served.Connect());
    CStatus status;
    ASSERT_TRUE(served.server.CloseConnection(served.connectionId, &status));
    // The first pass takes over the freed entry 0. Its client is destroyed at the end of the pass,
    // but the server has not closed that connection, so the entry stays taken and the second pass
    // gets 1.
    for (uint32_t expected : {0u, 1u}) {
        CTcpClient client(served.port);
        ASSERT_TRUE(client.IsConnected());
        uint32_t connectionId = NoId;
        ASSERT_TRUE(served.server.Accept(served.listenId, connectionId, nullptr, &status));
        EXPECT_EQ(connectionId, expected);
    }
}

// Tells two refusals apart: an id past the end of the table gives StatusOutOfRange, a free entry
// inside it gives a status of its own. The UDP socket has id 0 and the listener 1, so 2 is the
// first outside the socket table. The single connection makes 1 the first outside the other.
TEST(CSocketIds, BadAndClosedIdsAreRefused) {
    CSocket sockets;
    CStatus status;
    uint32_t udpId = NoId, listenId = NoId;
    ASSERT_TRUE(sockets.OpenUdp(0, udpId, &status));
    ASSERT_TRUE(sockets.Listen(0, listenId, &status));
    CTcpClient client(SocketPort(sockets, listenId));
    uint32_t connectionId = NoId;
    ASSERT_TRUE(sockets.Accept(listenId, connectionId, nullptr, &status));
    ASSERT_TRUE(sockets.CloseSocket(udpId, &status));
    ASSERT_TRUE(sockets.CloseConnection(connectionId, &status));

    char buffer[8] = {};
    uint32_t count = 0;
    // Nothing needs to listen on this port, because each SendTo below is refused for its id.
    const Address to = Loopback(9);
    using Operation = std::function<BOOL(uint32_t id)>;
    struct Case {
        const char* name;
        Operation operation;
        uint32_t closedId;      // an id whose entry is free
        uint32_t closedFailure; // what the free entry gives
        uint32_t outsideId;     // the first id past the table
    };
    // Accept is the odd one out: on a free entry it reports StatusSocketAccept, where the other
    // four give StatusWrongState.
    const Case cases[] = {
        {"ReceiveFrom",
         [&](uint32_t id) { return sockets.ReceiveFrom(id, buffer, 8, count, nullptr, &status); }, udpId,
         StatusWrongState, 2},
        {"SendTo", [&](uint32_t id) { return sockets.SendTo(id, buffer, 8, count, to, &status); }, udpId,
         StatusWrongState, 2},
        {"Receive", [&](uint32_t id) { return sockets.Receive(id, buffer, 8, count, &status); }, connectionId,
         StatusWrongState, 1},
        {"Send", [&](uint32_t id) { return sockets.Send(id, buffer, 8, count, &status); }, connectionId,
         StatusWrongState, 1},
        {"Accept", [&](uint32_t id) { return sockets.Accept(id, count, nullptr, &status); }, udpId,
         StatusSocketAccept, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.operation(c.outsideId), 0);
        EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
        EXPECT_EQ(c.operation(c.closedId), 0);
        EXPECT_EQ(status.GetStatus(), c.closedFailure);
    }
    // Closing refuses an id outside the table too, although closing an entry that is already free
    // succeeds.
    EXPECT_EQ(sockets.CloseSocket(2, &status), 0);
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_EQ(sockets.CloseConnection(1, &status), 0);
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
}

// The waits' tests read the trace log back.
class CSocketWait : public LogTest {};

// Runs both waits on an object that never opened anything and on one whose entries are all closed.
// Neither has anything that could become ready, so waiting out the time would be pointless and the
// call must fail at once.
TEST_F(CSocketWait, ATableWithoutAnOpenSocketIsAWrongStateAtOnceAndClearsTheList) {
    ServedConnection closed; // both tables hold entries, every one of them closed
    ASSERT_TRUE(closed.Connect());
    closed.server.CloseAll();
    CSocket empty;
    using Wait = BOOL (CSocket::*)(CSocketIdList*, CStatus*);
    struct Case {
        const char* name;
        CSocket& sockets;
        Wait wait;
    };
    const Case cases[] = {
        {"no socket yet", empty, &CSocket::WaitSockets},
        {"no connection yet", empty, &CSocket::WaitConnections},
        {"every socket closed", closed.server, &CSocket::WaitSockets},
        {"every connection closed", closed.server, &CSocket::WaitConnections},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStatus status;
        // Filled beforehand so that the count of 0 below proves the refused wait emptied it.
        CSocketIdList ready = ListOf({4, 5});
        EXPECT_EQ((c.sockets.*c.wait)(&ready, &status), 0);
        EXPECT_EQ(status.GetStatus(), StatusWrongState) << "not a time-out after two seconds";
        EXPECT_EQ(ready.GetCount(), 0u);
    }
    // Confirms that the closed connection still has its entry, so the last case really ran on a
    // table with entries and not on an empty one.
    EXPECT_EQ(closed.server.GetConnections().GetCount(), 1u);
}

TEST_F(CSocketWait, NothingArrivingTimesOutAfterTwoSecondsWithoutATraceLine) {
    CSocket sockets;
    CStatus status;
    uint32_t id = NoId;
    ASSERT_TRUE(sockets.OpenUdp(0, id, &status));
    CSocketIdList ready = ListOf({9});
    MvTest::CTestClock clock;
    sockets.SetClock(&clock);
    EXPECT_EQ(sockets.WaitSockets(&ready, &status), 0);
    EXPECT_EQ(status.GetStatus(), StatusTimeout);
    EXPECT_EQ(ready.GetCount(), 0u);
    // The test clock must have moved by exactly one whole wait, neither cut short nor started
    // again.
    EXPECT_EQ(clock.Passed(), CSocket::WaitTimeoutMs);
    EXPECT_EQ(ReadLog(), "") << "a wait in which nothing arrived is no failure worth a line";

    // Other failures of the same object do reach the log.
    uint32_t busyId = NoId;
    // The port is held by this object's own socket, so the bind fails. The status is
    // StatusSocketBind, which the trace prints as 80000024.
    EXPECT_EQ(sockets.OpenUdp(SocketPort(sockets, id), busyId, &status), 0);
    // Reads the log from its start: the single line belongs to the failed open, which confirms
    // again that the timed-out wait wrote none.
    const std::vector<std::string> lines = SplitLines(ReadLog());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ErrorReturn"), std::string::npos);
    EXPECT_NE(lines[0].find("status:80000024"), std::string::npos);
}

// Opens ids 0 to 65 and frees 0, which leaves 65 open sockets. The first 64 of them are ids 1 to
// 64, so id 64 is the last one watched and id 65 is left out.
TEST_F(CSocketWait, OnlyTheFirstSixtyFourOpenSocketsAreWatched) {
    CSocket sockets, phone;
    CStatus status;
    uint32_t id = NoId, phoneId = NoId;
    ASSERT_TRUE(phone.OpenUdp(0, phoneId, &status));
    for (uint32_t i = 0; i < 66; ++i)
        ASSERT_TRUE(sockets.OpenUdp(0, id, &status));
    // A free entry before them does not count against the 64.
    ASSERT_TRUE(sockets.CloseSocket(0, &status));
    char byte = 1;
    uint32_t sent = 0;
    // The socket outside the limit gets its datagram first. When the wait reports id 64, the other
    // datagram has been sent already, so its absence from the list is not a matter of timing.
    ASSERT_TRUE(phone.SendTo(phoneId, &byte, 1, sent, Loopback(SocketPort(sockets, 65)), &status));
    ASSERT_TRUE(phone.SendTo(phoneId, &byte, 1, sent, Loopback(SocketPort(sockets, 64)), &status));

    CSocketIdList ready;
    ASSERT_TRUE(sockets.WaitSockets(&ready, &status));
    // The braces make a vector with the single element 64; parentheses would make 64 zeros.
    EXPECT_EQ(Ids(ready), IdVector{64}) << "the 65th open socket is not watched";
}

// A server thread that serves one connection and checks its stop request between calls, while the
// call it is in waits on a peer that never answers.
struct BlockedServer {
    using Call = BOOL (*)(BlockedServer& server, CStatus* pStatus);

    explicit BlockedServer(Call serve) : call(serve) {}
    ServedConnection served;
    VSKCommon::CThread thread;
    Call call;
    // Atomic because the test thread polls it while the server thread runs. It is raised before
    // each call, so 1 means the first call has not returned.
    std::atomic<uint32_t> calls{0};
    // The kernel's id of the thread, needed to find it under /proc.
    std::atomic<pid_t> threadId{0};
    // Neither 0 nor 1, so a Stop that never ran cannot pass for a result.
    BOOL stopResult = -1;
    CStatus stopStatus;

    // Leaves its result in members, since one of the two Stops runs on a std::thread, which
    // returns nothing.
    void Stop() { stopResult = thread.Stop(&stopStatus); }
};

// Thread function; the context is the BlockedServer, which must outlive the thread. It sees a stop
// request only between two calls, so a call that never returns keeps it from ending by itself.
uint32_t Serve(void* context) {
    auto& server = *static_cast<BlockedServer*>(context);
    // Stored before calls is raised: whoever reads calls as 1 also finds a valid thread id.
    server.threadId = gettid();
    while (!server.thread.GetStopRequested()) {
        CStatus status;
        ++server.calls;
        if (!server.call(server, &status))
            return 1;
    }
    return 0;
}

// The client is connected but sends nothing, and Receive has no time limit, so the call blocks.
BOOL ReceiveFromSilentPeer(BlockedServer& server, CStatus* pStatus) {
    char buffer[64];
    uint32_t received = 0;
    return server.served.server.Receive(server.served.connectionId, buffer, sizeof buffer, received, pStatus);
}

// One frame larger than every buffer between the two ends, so that its send never completes.
BOOL SendToPeerThatNeverReads(BlockedServer& server, CStatus* pStatus) {
    // Filled once, on the server thread during its first call. That takes a while in which calls
    // is already 1 but the send has not begun, which is why the test also asks the kernel where
    // the thread is.
    static const std::vector<char> frame(64 << 20, 'f');
    uint32_t sent = 0;
    return server.served.server.Send(server.served.connectionId, frame.data(), frame.size(), sent, pStatus);
}

// After a forced stop the object serves a new client on the listening socket it still holds.
::testing::AssertionResult ServesANewClient(ServedConnection& served) {
    CStatus status;
    // The stopped thread left its connection open, so the entry is freed here before the next
    // client is accepted.
    if (!served.server.CloseConnection(served.connectionId, &status))
        return ::testing::AssertionFailure() << "close " << std::hex << status.GetStatus();
    CTcpClient client(served.port);
    uint32_t connectionId = NoId;
    if (!client.IsConnected() || !served.server.Accept(served.listenId, connectionId, nullptr, &status))
        return ::testing::AssertionFailure() << "accept " << std::hex << status.GetStatus();
    char buffer[8] = {};
    uint32_t count = 0;
    // The order matters: the client's text must be on its way before the wait, and the wait must
    // succeed before the receive, which would otherwise block.
    if (!client.SendText("again") || !served.server.WaitConnections(nullptr, &status) ||
        !served.server.Receive(connectionId, buffer, sizeof buffer, count, &status) ||
        std::string(buffer, count) != "again")
        return ::testing::AssertionFailure() << "receive " << std::hex << status.GetStatus();
    if (!served.server.Send(connectionId, "ok", 2, count, &status) || client.ReceiveText(2) != "ok")
        return ::testing::AssertionFailure() << "send " << std::hex << status.GetStatus();
    return ::testing::AssertionSuccess();
}

// Whether the kernel has the thread inside the system call: a thread that has not reached its
// blocking call yet is not held up by the peer. True when the kernel does not tell.
bool IsInSystemCall(pid_t threadId, long call) {
    // The first word of this file is the number of the system call the thread is blocked in, or
    // the word "running". Where the file cannot be read the answer is true, and the test then
    // relies on the call counter alone.
    std::ifstream file("/proc/self/task/" + std::to_string(threadId) + "/syscall");
    std::string current;
    return !(file >> current) || current == std::to_string(call);
}

// Both Stops wait out the full ten seconds on test clocks at once, side by side; each terminated
// thread is then waited for in real time, for as long as a busy machine takes to unwind it from its
// blocking call, while the clock counts only the second a terminated thread gets.
TEST(CSocketForcedStop, EndsThreadsBlockedInReceiveAndSendAndLeavesTheTablesUsable) {
    BlockedServer receiver(ReceiveFromSilentPeer), sender(SendToPeerThatNeverReads);
    MvTest::CTestClock receiverClock(VSKCommon::CThread::StopWaitMs),
        senderClock(VSKCommon::CThread::StopWaitMs);
    receiver.thread.SetClock(&receiverClock);
    sender.thread.SetClock(&senderClock);
    for (BlockedServer* server : {&receiver, &sender}) {
        // The connection must stand before the thread starts, as the thread uses its id at once.
        ASSERT_TRUE(server->served.Connect());
        CStatus status;
        ASSERT_TRUE(server->thread.Create(Serve, server, &status));
    }
    // A receive and a send of a connection are the system's recvfrom and sendto.
    const auto blocked = [](BlockedServer& server, long call) {
        // The counter is tested first, because the thread id is valid only once it has reached 1.
        return server.calls == 1 && IsInSystemCall(server.threadId, call);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60); // a hang only
    while (!(blocked(receiver, SYS_recvfrom) && blocked(sender, SYS_sendto)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(blocked(receiver, SYS_recvfrom) && blocked(sender, SYS_sendto)); // stopped regardless

    // One Stop runs on a helper thread while the other runs here, so the two waits overlap.
    std::thread stopper([&] { sender.Stop(); });
    receiver.Stop();
    // The join must come before the results are read: stopResult and stopStatus are plain members
    // written by the helper thread.
    stopper.join();
    for (BlockedServer* server : {&receiver, &sender}) {
        SCOPED_TRACE(server == &receiver ? "receive" : "send");
        // A forced stop still counts as success; only the status StatusForcedStop tells it from an
        // orderly end.
        EXPECT_EQ(server->stopResult, 1);
        EXPECT_EQ(server->stopStatus.GetStatus(), StatusForcedStop);
        EXPECT_EQ(server->calls, 1u) << "the call it was blocked in never returned";
        EXPECT_FALSE(server->thread.GetHandle());
        EXPECT_TRUE(ServesANewClient(server->served));
    }
}

} // namespace
