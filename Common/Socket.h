// IPv4 UDP and TCP sockets of the phone stream, each named by a small id: its index in one of two
// tables (sockets: datagram and listening sockets; connections: accepted connections). Closed ids
// are reused lowest first. The waits watch a whole table for at most two seconds, so that a server
// thread can check its stop request between waits:
//     socket.OpenUdp(port, udpId, &status);
//     socket.Listen(port, listenId, &status);
//     while (!thread.GetStopRequested()) {
//         if (!socket.WaitSockets(&ready, &status) && status.GetStatus() == StatusTimeout)
//             continue; // nothing arrived in two seconds
//         if (status.GetStatus() != StatusSuccess)
//             break;
//         ... ReceiveFrom / SendTo on udpId, Accept on listenId ...
//     }
// One thread uses a CSocket at a time; it takes no lock. A thread blocked in Accept, a receive or a send
// (a peer that never answers or never reads) is ended by its CThread's forced stop; the tables stay
// as they were before that call.
#pragma once

#include "Common/ElementWrappers.h"
#include "Common/Status.h"
#include "Common/VecArray.h"
#include "Platform/Socket.h"

#include <cstdint>

namespace VSKCommon {

// Ids of the sockets a wait found ready.
using CSocketIdList = CVecArray<CStdType<uint32_t, 0, 0xFFFFFFFF>>;

// One table of sockets by id. An entry holding INVALID_SOCKET is free; the table never shrinks.
using CSocketTable = CVecArray<Platform::SOCKET>;

class CSocket {
public:
    // The IPv4 address of a datagram's sender or receiver, or of a connected peer.
    class CSocketAddress {
    public:
        CSocketAddress() : m_address{} {}
        explicit CSocketAddress(const Platform::SocketAddress& address) : m_address(address) {}
        virtual ~CSocketAddress() = default;

        virtual Platform::SocketAddress& GetAddress() { return m_address; }
        virtual const Platform::SocketAddress& GetAddress() const { return m_address; }

    private:
        Platform::SocketAddress m_address;
    };

    // How long a wait watches its table.
    static constexpr uint32_t WaitTimeoutMs = 2000;
    // The backlog of a listening socket: the phone server serves one client.
    static constexpr int ListenBacklog = 1;

    // The process-wide start count shared by every CSocket: Startup counts up (status StatusNop when
    // already started), Cleanup counts down (StatusNop when there is nothing to release).
    static BOOL Startup(CStatus* pStatus);
    static BOOL Cleanup(CStatus* pStatus);

    CSocket();
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    virtual CSocketTable& GetSockets() { return m_sockets; }
    virtual CSocketTable& GetConnections() { return m_connections; }
    // Closes every open socket.
    virtual ~CSocket();

    // A UDP socket bound to every local address at port (machine byte order). Fails with
    // StatusSocketCreate, StatusSocketBind (the port is in use) or the table's failure; id stays
    // 0xFFFFFFFF and no socket is left open.
    virtual BOOL OpenUdp(uint16_t port, uint32_t& id, CStatus* pStatus);
    // A TCP socket listening at port with a backlog of one. Fails as OpenUdp, and with
    // StatusSocketListen. The port can be listened on again right after a served connection.
    virtual BOOL Listen(uint16_t port, uint32_t& id, CStatus* pStatus);
    // Takes the next connection of a listening socket (blocks until one comes; wait for the socket
    // first). peer (may be null) receives the connected peer's address. Fails with StatusOutOfRange,
    // StatusSocketAccept or the table's failure; connectionId stays 0xFFFFFFFF.
    virtual BOOL Accept(uint32_t socketId, uint32_t& connectionId, CSocketAddress* peer, CStatus* pStatus);
    // Waits up to WaitTimeoutMs until one of the first 64 open sockets has data or a connection to
    // accept; ready (may be null) receives their ids. Fails at once with StatusWrongState when the
    // table holds no open socket (there is nothing to wait for), with StatusSocketSelect, or with
    // StatusTimeout, which is handed up without a trace line.
    virtual BOOL WaitSockets(CSocketIdList* ready, CStatus* pStatus);
    // The same over the connections; a connection whose peer closed it counts as ready.
    virtual BOOL WaitConnections(CSocketIdList* ready, CStatus* pStatus);
    // One datagram of at most length bytes; from (may be null) receives its sender. A larger
    // datagram fails with StatusSocketReceive and is dropped. An empty one returns 0 with StatusNop.
    // Fails with StatusOutOfRange, StatusWrongState (closed id) or StatusSocketReceive.
    virtual BOOL ReceiveFrom(uint32_t socketId, void* buffer, uint32_t length, uint32_t& received,
                             CSocketAddress* from, CStatus* pStatus);
    // One datagram to the address. Fails with StatusOutOfRange, StatusWrongState or StatusSocketSend.
    virtual BOOL SendTo(uint32_t socketId, const void* data, uint32_t length, uint32_t& sent,
                        const CSocketAddress& to, CStatus* pStatus);
    // 1 to length bytes of a connection. When the peer closed it, returns 0 with StatusNop.
    // Fails with StatusOutOfRange, StatusWrongState or StatusSocketReceive.
    virtual BOOL Receive(uint32_t connectionId, void* buffer, uint32_t length, uint32_t& received,
                         CStatus* pStatus);
    // All of data. A peer that has gone fails with StatusSocketSend (never a signal that ends the
    // process). Fails with StatusOutOfRange and StatusWrongState as Receive.
    virtual BOOL Send(uint32_t connectionId, const void* data, uint32_t length, uint32_t& sent,
                      CStatus* pStatus);
    // As Send, but a peer that takes no byte for WaitTimeoutMs (one that stopped reading) fails it with
    // StatusTimeout, so that the sender is never held by it for longer.
    virtual BOOL SendWithin(uint32_t connectionId, const void* data, uint32_t length, uint32_t& sent,
                            CStatus* pStatus);
    // Close one socket or connection; its id becomes free. Fails with StatusOutOfRange.
    virtual BOOL CloseSocket(uint32_t socketId, CStatus* pStatus);
    virtual BOOL CloseConnection(uint32_t connectionId, CStatus* pStatus);
    // Closes every open socket of both tables; ids stay valid and free.
    virtual void CloseAll();

    // The clock the waits and the bounded send's stall run on: the platform's, unless a test sets one
    // of its own (null: the platform's again). The clock must outlive the waits.
    void SetClock(Platform::IClock* clock) { m_clock = clock; }

private:
    BOOL Open(Platform::SocketKind kind, uint16_t port, uint32_t& id, CStatus* pStatus);
    BOOL Wait(const CSocketTable& table, CSocketIdList* ready, CStatus* pStatus);
    Platform::IClock& Clock() const { return m_clock ? *m_clock : Platform::GetPlatformClock(); }
    BOOL SendAll(uint32_t connectionId, const void* data, uint32_t length, uint32_t& sent,
                 uint32_t stallTimeoutMs, CStatus* pStatus);
    // The socket of an open entry: fails with StatusOutOfRange or StatusWrongState.
    static BOOL OpenEntry(const CSocketTable& table, uint32_t id, Platform::SOCKET& socket, CStatus* pStatus);
    // Puts socket into the first free entry, else appends it; id is its index. On failure the
    // socket is closed.
    static BOOL Store(CSocketTable& table, Platform::SOCKET socket, uint32_t& id, CStatus* pStatus);
    // Closes the socket of an entry and frees it; a free entry stays free.
    static void Close(CSocketTable& table, uint32_t id);

    CSocketTable m_sockets;
    CSocketTable m_connections;
    Platform::IClock* m_clock = nullptr;
};

} // namespace VSKCommon
