#include "Platform/Socket.h"

#include "Platform/Thread.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

int Descriptor(SOCKET socket) {
    return static_cast<int>(socket);
}
SOCKET FromDescriptor(int descriptor) {
    return descriptor < 0 ? INVALID_SOCKET : static_cast<SOCKET>(descriptor);
}

// A socket call that can block for as long as its peer likes: the thread can be terminated while it
// blocks, as in the layer's waits, and a call that a signal interrupted is repeated.
template <typename Call> auto BlockingCall(Call call) {
    CCancellationPoint cancellable;
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

// poll() until one of the entries is ready or timeoutMs passed, with interrupted waits resumed for the
// time left: the ready count, 0 on time-out, -1 on failure. A thread can be terminated while it waits.
int PollUntil(pollfd* entries, nfds_t count, uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    CCancellationPoint cancellable;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        int ready = ::poll(entries, count, left > 0 ? static_cast<int>(left) : 0);
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

// Whether socket can take more bytes within timeoutMs of the clock (a failed socket counts: its send
// reports it).
bool WaitWritable(SOCKET socket, uint32_t timeoutMs, IClock& clock) {
    pollfd entry{Descriptor(socket), POLLOUT, 0};
    return WaitOnClock(clock, timeoutMs,
                       [&](uint32_t blockingMs) { return PollUntil(&entry, 1, blockingMs) != 0; });
}

} // namespace

SocketAddress MakeSocketAddress(uint32_t address, uint16_t port) {
    SocketAddress result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr.s_addr = htonl(address);
    return result;
}

uint32_t AddressOf(const SocketAddress& address) {
    return ntohl(address.sin_addr.s_addr);
}

uint16_t PortOf(const SocketAddress& address) {
    return ntohs(address.sin_port);
}

SOCKET OpenSocket(SocketKind kind) {
    int descriptor = ::socket(AF_INET, kind == SocketKind::Datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (descriptor < 0 || kind == SocketKind::Datagram)
        return FromDescriptor(descriptor);
    int on = 1;
    if (::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        ::close(descriptor);
        return INVALID_SOCKET;
    }
    return FromDescriptor(descriptor);
}

bool BindSocket(SOCKET socket, uint16_t port) {
    SocketAddress any = MakeSocketAddress(INADDR_ANY, port);
    return ::bind(Descriptor(socket), reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
}

bool ListenSocket(SOCKET socket, int backlog) {
    return ::listen(Descriptor(socket), backlog) == 0;
}

SOCKET AcceptSocket(SOCKET listener, SocketAddress* peer) {
    SocketAddress address{};
    socklen_t size = sizeof address;
    int descriptor = BlockingCall(
        [&] { return ::accept(Descriptor(listener), reinterpret_cast<sockaddr*>(&address), &size); });
    if (descriptor >= 0 && peer)
        *peer = address;
    // Senders write whole messages; waiting to fill a segment would only hold back each one's tail.
    int on = 1;
    if (descriptor >= 0)
        ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return FromDescriptor(descriptor);
}

void CloseSocket(SOCKET socket) {
    ::close(Descriptor(socket));
}

int64_t ReceiveFrom(SOCKET socket, void* buffer, uint32_t length, SocketAddress* from) {
    SocketAddress address{};
    socklen_t size = sizeof address;
    // MSG_TRUNC makes the call return the datagram's real length, so an oversized one is seen.
    int64_t received = BlockingCall([&] {
        return ::recvfrom(Descriptor(socket), buffer, length, MSG_TRUNC,
                          reinterpret_cast<sockaddr*>(&address), &size);
    });
    if (received > static_cast<int64_t>(length)) {
        errno = EMSGSIZE;
        return -1;
    }
    if (received >= 0 && from)
        *from = address;
    return received;
}

int64_t SendTo(SOCKET socket, const void* data, uint32_t length, const SocketAddress& to) {
    return BlockingCall([&] {
        return ::sendto(Descriptor(socket), data, length, MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
    });
}

int64_t Receive(SOCKET socket, void* buffer, uint32_t length) {
    return BlockingCall([&] { return ::recv(Descriptor(socket), buffer, length, 0); });
}

int64_t Send(SOCKET socket, const void* data, uint32_t length, uint32_t stallTimeoutMs, IClock& clock) {
    const bool bounded = stallTimeoutMs != NoSendTimeout;
    const int flags = MSG_NOSIGNAL | (bounded ? MSG_DONTWAIT : 0);
    const char* bytes = static_cast<const char*>(data);
    uint32_t sent = 0;
    while (sent < length) {
        if (bounded && !WaitWritable(socket, stallTimeoutMs, clock))
            return SendTimedOut;
        int64_t part =
            BlockingCall([&] { return ::send(Descriptor(socket), bytes + sent, length - sent, flags); });
        if (part < 0 && bounded && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue; // the room the wait saw was taken by then
        if (part < 0)
            return -1;
        sent += static_cast<uint32_t>(part);
    }
    return sent;
}

bool CReadSet::Add(SOCKET socket) {
    if (m_count == MaxReadSetSockets || Contains(socket))
        return false;
    m_entries[m_count++] = pollfd{Descriptor(socket), POLLIN, 0};
    return true;
}

bool CReadSet::Contains(SOCKET socket) const {
    return Find(socket) != nullptr;
}

int CReadSet::Wait(uint32_t timeoutMs) {
    return PollUntil(m_entries.data(), m_count, timeoutMs);
}

bool CReadSet::IsReady(SOCKET socket) const {
    const pollfd* entry = Find(socket);
    return entry && entry->revents != 0;
}

const pollfd* CReadSet::Find(SOCKET socket) const {
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_entries[i].fd == Descriptor(socket))
            return &m_entries[i];
    }
    return nullptr;
}

} // namespace Platform
