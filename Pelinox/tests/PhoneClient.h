// The phone's end of the stream over loopback, for the tests and the benchmarks: a TCP connection to the
// server that sends profiles and head poses (whole, in pieces or as a burst) and reads frame packets, a
// discovery query, and a port that is free for both UDP and TCP. Every call that waits for the server has
// a time-out, so that a server that stops answering fails a test instead of hanging it.
// Header-only, so that the test programs and the benchmarks share it.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <initializer_list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace test {

using Bytes = std::vector<uint8_t>;

inline void AppendWords(Bytes& message, std::initializer_list<uint32_t> words) {
    for (uint32_t word : words)
        for (int i = 0; i < 4; ++i)
            message.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

inline Bytes ProfileMessage(uint32_t width, uint32_t height, uint32_t payloadLength = 0) {
    const char head[] = "prof:v010?";
    Bytes message(head, head + sizeof head - 1);
    AppendWords(message, {width, height, 0, payloadLength});
    return message;
}

inline Bytes PoseMessage() {
    const uint32_t one = 0x3F800000; // 1.0f
    Bytes message = {'f', 'r', 'a', 'm'};
    AppendWords(message, {one, 0, 0, 0, 0, one, 0, 0, 0, 0, one, 0, 0, 0, 0, one, 0}); // identity, no payload
    return message;
}

// The messages one after the other, count times over, as one write.
inline Bytes Repeated(const Bytes& messages, int count) {
    Bytes all;
    for (int i = 0; i < count; ++i)
        all.insert(all.end(), messages.begin(), messages.end());
    return all;
}

inline Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port that no socket of this machine uses for TCP or UDP right now.
inline uint16_t FreePort() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int tcp = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t size = sizeof address;
        bind(tcp, reinterpret_cast<sockaddr*>(&address), size);
        getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &size);
        const int udp = socket(AF_INET, SOCK_DGRAM, 0);
        const bool free = bind(udp, reinterpret_cast<sockaddr*>(&address), size) == 0;
        close(udp);
        close(tcp);
        if (free)
            return ntohs(address.sin_port);
    }
    return 0;
}

// Whether the server on port answers one discovery query within timeout.
inline bool AnswersDiscovery(uint16_t port, std::chrono::milliseconds timeout) {
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    const char query[] = "VuskoVRClient:v010x query host";
    const sockaddr_in server = Loopback(port);
    sendto(udp, query, sizeof query - 1, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    pollfd entry{udp, POLLIN, 0};
    uint8_t reply[64];
    const bool answered =
        poll(&entry, 1, static_cast<int>(timeout.count())) == 1 && recv(udp, reply, sizeof reply, 0) == 40;
    close(udp);
    return answered;
}

// Holds the send buffer of this process's end of the TCP connection from peerPort at its least, once
// that end exists; false when it does not within limit. Left to itself the system grows the buffer of a
// connection whose peer stops reading to megabytes, as many as its settings allow, which a busy machine
// takes minutes to fill with frames; held small, the first frame the peer leaves unread holds up the
// send, on any machine.
inline bool HoldSendBufferSmall(uint16_t peerPort, std::chrono::steady_clock::duration limit) {
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        DIR* descriptors = opendir("/proc/self/fd");
        if (!descriptors)
            return false;
        int connection = -1;
        while (const dirent* entry = readdir(descriptors)) {
            const int descriptor = std::atoi(entry->d_name);
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            if (entry->d_name[0] != '.' &&
                getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
                peer.sin_family == AF_INET && ntohs(peer.sin_port) == peerPort)
                connection = descriptor;
        }
        const int least = 1; // the system raises it to its own least
        const bool held =
            connection >= 0 && setsockopt(connection, SOL_SOCKET, SO_SNDBUF, &least, sizeof least) == 0;
        closedir(descriptors);
        if (held)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The width and height of a VP8 key frame; 0 x 0 for an inter frame.
inline std::pair<uint32_t, uint32_t> KeyFrameSize(const Bytes& frame) {
    if (frame.size() < 10 || (frame[0] & 1) || frame[3] != 0x9D || frame[4] != 0x01 || frame[5] != 0x2A)
        return {0, 0};
    return {(frame[6] | frame[7] << 8) & 0x3FFFu, (frame[8] | frame[9] << 8) & 0x3FFFu};
}

class CPhone {
public:
    using Clock = std::chrono::steady_clock;

    CPhone() = default;
    CPhone(const CPhone&) = delete;
    CPhone& operator=(const CPhone&) = delete;
    ~CPhone() { Close(); }

    // Connects once the server listens (it may take a moment to follow the VR mode); a small receive
    // buffer makes a phone that stops reading fill up soon.
    bool Connect(uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(20),
                 int receiveBuffer = 0) {
        const sockaddr_in server = Loopback(port);
        for (const Clock::time_point end = Clock::now() + limit; Clock::now() < end;) {
            m_socket = socket(AF_INET, SOCK_STREAM, 0);
            if (receiveBuffer)
                setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
            if (connect(m_socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0)
                return true;
            Close();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Ends the connection both ways, so that another thread's send or receive on it returns.
    void Shutdown() {
        if (m_socket >= 0)
            shutdown(m_socket, SHUT_RDWR);
    }
    void Close() {
        if (m_socket >= 0)
            close(m_socket);
        m_socket = -1;
    }
    bool Send(const Bytes& message) {
        return send(m_socket, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size());
    }
    // One frame packet within timeout; its data go into frame.
    bool ReceiveFrame(Bytes& frame, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const Clock::time_point end = Clock::now() + timeout;
        uint8_t header[12];
        if (!Receive(header, sizeof header, end))
            return false;
        std::memcpy(&m_presentationTime, header, 8);
        uint32_t size;
        std::memcpy(&size, header + 8, 4);
        frame.resize(size);
        return Receive(frame.data(), size, end);
    }
    int64_t LastPresentationTime() const { return m_presentationTime; }
    // Whether the connection still stands, seen without reading what waits: the server ending it with
    // messages it has not read resets it.
    bool IsConnected() const {
        tcp_info info{};
        socklen_t size = sizeof info;
        return m_socket >= 0 && getsockopt(m_socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
               info.tcpi_state == TCP_ESTABLISHED;
    }
    // The phone's own port, by which the server's end of the connection is told apart.
    uint16_t LocalPort() const {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        return m_socket >= 0 && getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0
                   ? ntohs(address.sin_port)
                   : 0;
    }
    // The bytes the server has sent that the phone has not read yet.
    size_t UnreadBytes() const {
        int count = 0;
        return m_socket >= 0 && ioctl(m_socket, FIONREAD, &count) == 0 ? size_t(count) : 0;
    }
    // Up to length bytes of whatever the server sent, within timeout; false when nothing came.
    bool ReceiveSome(size_t length, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        Bytes buffer(length);
        return WaitReadable(Clock::now() + timeout) && recv(m_socket, buffer.data(), length, 0) > 0;
    }
    // Whether the server ended the connection within timeout (whatever it sent before is dropped).
    bool IsClosedByServer(std::chrono::milliseconds timeout) {
        for (const Clock::time_point end = Clock::now() + timeout;;) {
            uint8_t buffer[65536];
            if (!WaitReadable(end))
                return false;
            if (recv(m_socket, buffer, sizeof buffer, 0) <= 0)
                return true;
        }
    }

private:
    bool WaitReadable(Clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd entry{m_socket, POLLIN, 0};
        return left > 0 && poll(&entry, 1, static_cast<int>(left)) == 1;
    }
    bool Receive(void* buffer, size_t length, Clock::time_point end) {
        for (size_t got = 0; got < length;) {
            if (!WaitReadable(end))
                return false;
            const ssize_t part = recv(m_socket, static_cast<uint8_t*>(buffer) + got, length - got, 0);
            if (part <= 0)
                return false;
            got += size_t(part);
        }
        return true;
    }

    int m_socket = -1;
    int64_t m_presentationTime = -1;
};

} // namespace test
