// Stands in for the Winsock 2 calls of IPv4 UDP and TCP on POSIX sockets. Differs: poll() in place of
// select() (same 64-socket cap), MSG_NOSIGNAL on every send, a datagram larger than the buffer fails
// instead of arriving truncated, interrupted calls are retried, and a stream send goes on until every
// byte is out or the peer is gone. No start-up is needed. A thread can be terminated while it blocks in
// any call here that waits for a peer (accept, the receives and sends, the read-set wait).
#pragma once

#include "Platform/Clock.h"

#include <array>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>

namespace Platform {

// A socket as the design stores it: a 64-bit value, all bits set for none.
using SOCKET = uint64_t;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};

// An IPv4 socket address: family, port and address in network byte order, eight zero bytes.
using SocketAddress = sockaddr_in;
inline constexpr uint32_t LoopbackAddress = 0x7F000001; // 127.0.0.1

// address and port in the machine's byte order.
SocketAddress MakeSocketAddress(uint32_t address, uint16_t port);
uint32_t AddressOf(const SocketAddress& address);
uint16_t PortOf(const SocketAddress& address);

// A listener may bind its port again at once after a served connection (SO_REUSEADDR); a datagram
// socket may not, so a second bind of a busy port fails.
enum class SocketKind { Datagram, Listener };

SOCKET OpenSocket(SocketKind kind);
// Binds to every local address at port (machine byte order).
bool BindSocket(SOCKET socket, uint16_t port);
bool ListenSocket(SOCKET socket, int backlog);
// The accepted connection, INVALID_SOCKET on failure; peer (may be null) receives its address. Its
// sends go out at once (no waiting to fill a segment).
SOCKET AcceptSocket(SOCKET listener, SocketAddress* peer);
void CloseSocket(SOCKET socket);

// One datagram's byte count, -1 on failure; a datagram longer than length fails and is dropped.
// from (may be null) receives the sender.
int64_t ReceiveFrom(SOCKET socket, void* buffer, uint32_t length, SocketAddress* from);
int64_t SendTo(SOCKET socket, const void* data, uint32_t length, const SocketAddress& to);
// Bytes read from a connection (0: the peer closed it), -1 on failure.
int64_t Receive(SOCKET socket, void* buffer, uint32_t length);
// No limit on how long a send may wait for its peer.
inline constexpr uint32_t NoSendTimeout = 0xFFFFFFFF;
// The result of a send whose peer took no byte for the whole time-out.
inline constexpr int64_t SendTimedOut = -2;
// All of data, or -1 when the connection failed first. With a time-out, gives up with SendTimedOut once
// the peer has taken no byte for stallTimeoutMs of the clock (a peer that stopped reading).
int64_t Send(SOCKET socket, const void* data, uint32_t length, uint32_t stallTimeoutMs = NoSendTimeout,
             IClock& clock = GetPlatformClock());

// The read set of a wait, as select() took it: at most MaxReadSetSockets sockets.
inline constexpr uint32_t MaxReadSetSockets = 64;

class CReadSet {
public:
    // False when the set is full or already holds socket.
    bool Add(SOCKET socket);
    bool Contains(SOCKET socket) const;
    uint32_t GetCount() const { return m_count; }
    // Waits until a socket of the set can be read (data, a connection to accept, or its peer closed)
    // or timeoutMs passed. The count of ready sockets, 0 on time-out, -1 on failure. A thread can be
    // terminated while it waits here.
    int Wait(uint32_t timeoutMs);
    // After a Wait: whether socket was found ready.
    bool IsReady(SOCKET socket) const;

private:
    const pollfd* Find(SOCKET socket) const;

    std::array<pollfd, MaxReadSetSockets> m_entries{};
    uint32_t m_count = 0;
};

} // namespace Platform
