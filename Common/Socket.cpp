/*
 * Opens, waits on, reads, writes and closes UDP and TCP sockets that callers name by a small
 * number instead of a handle. That number is an index into one of two tables: Open fills the one
 * for UDP and listening sockets, Accept the one for connections, so an id means something only
 * together with its table. A closed entry stays in place as INVALID_SOCKET, which keeps the other
 * ids unchanged until Store fills the gap again. The usual path is to open, wait for ready ids,
 * then accept, receive or send with those ids. Transfers look up their id through OpenEntry and
 * turn the platform's result into a status in ReceiveResult or SendResult.
 */
#include "Common/Socket.h"

#include <atomic>

namespace VSKCommon {

namespace {

// Open and Accept write this into the caller's id before anything can fail, so a failed call never
// leaves an older id there.
constexpr uint32_t NoId = 0xFFFFFFFF;

// Winsock's start count; on this platform nothing else has to be started.
std::atomic<int32_t> g_startCount{0};

} // namespace

// Takes over the socket: on failure it is closed here, so callers must not close it again. The
// lowest free entry is used first. With entries 0, 1 and 2 and 1 closed, the next socket gets id 1
// and the one after it id 3. An id must therefore be forgotten once closed, because it may soon
// name another socket.
BOOL CSocket::Store(CSocketTable& table, Platform::SOCKET socket, uint32_t& id, CStatus* pStatus) {
    for (uint32_t i = 0; i < table.GetCount(); ++i) {
        if (*table.GetAt(i) == Platform::INVALID_SOCKET) {
            *table.GetAt(i) = socket;
            id = i;
            return SuccessReturn(pStatus);
        }
    }
    if (!table.Add(socket, nullptr, pStatus)) {
        Platform::CloseSocket(socket);
        return PassThrough(pStatus);
    }
    id = table.GetCount() - 1;
    return SuccessReturn(pStatus);
}

// The id must already be checked against the table. Marking the entry keeps a second close from
// reaching a handle that is no longer owned, and frees the entry for Store.
void CSocket::Close(CSocketTable& table, uint32_t id) {
    Platform::SOCKET& entry = *table.GetAt(id);
    if (entry == Platform::INVALID_SOCKET)
        return;
    Platform::CloseSocket(entry);
    entry = Platform::INVALID_SOCKET;
}

BOOL CSocket::Startup(CStatus* pStatus) {
    // fetch_add gives the count before the addition, so only a call that finds 0 reports plain
    // success; later ones report StatusNop.
    if (g_startCount.fetch_add(1) >= 1)
        return SpecialSuccess(pStatus, StatusNop);
    return SuccessReturn(pStatus);
}

BOOL CSocket::Cleanup(CStatus* pStatus) {
    int32_t count = g_startCount.load();
    // A failed exchange reloads count, so the zero test runs again on the fresh value and the
    // count cannot drop below 0 when several threads clean up together.
    do {
        if (count == 0)
            return SpecialSuccess(pStatus, StatusNop);
    } while (!g_startCount.compare_exchange_weak(count, count - 1));
    return SuccessReturn(pStatus);
}

CSocket::CSocket() {
    CStatus status; // a failed start is tried again by every open
    Startup(&status);
}

CSocket::~CSocket() {
    // Handles are closed before the start count is given back.
    CloseAll();
    CStatus status;
    Cleanup(&status);
}

BOOL CSocket::Open(Platform::SocketKind kind, uint16_t port, uint32_t& id, CStatus* pStatus) {
    id = NoId;
    if (!Startup(pStatus))
        return PassThrough(pStatus);
    Platform::SOCKET socket = Platform::OpenSocket(kind);
    if (socket == Platform::INVALID_SOCKET)
        return ErrorReturn(pStatus, StatusSocketCreate);
    // The socket is in no table yet, so CloseAll could not reach it. Both failures meet in one
    // place that closes it; listening is tried only after a successful bind.
    uint32_t failure = StatusSuccess;
    if (!Platform::BindSocket(socket, port))
        failure = StatusSocketBind;
    else if (kind == Platform::SocketKind::Listener && !Platform::ListenSocket(socket, ListenBacklog))
        failure = StatusSocketListen;
    if (failure != StatusSuccess) {
        Platform::CloseSocket(socket);
        return ErrorReturn(pStatus, failure);
    }
    if (!Store(m_sockets, socket, id, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CSocket::OpenUdp(uint16_t port, uint32_t& id, CStatus* pStatus) {
    return Open(Platform::SocketKind::Datagram, port, id, pStatus);
}

BOOL CSocket::Listen(uint16_t port, uint32_t& id, CStatus* pStatus) {
    return Open(Platform::SocketKind::Listener, port, id, pStatus);
}

BOOL CSocket::Accept(uint32_t socketId, uint32_t& connectionId, CSocketAddress* peer, CStatus* pStatus) {
    connectionId = NoId;
    if (!m_sockets.IsValidIndex(socketId, pStatus))
        return PassThrough(pStatus);
    // A caller that does not need the peer's address may pass null.
    Platform::SOCKET connection =
        Platform::AcceptSocket(*m_sockets.GetAt(socketId), peer ? &peer->GetAddress() : nullptr);
    if (connection == Platform::INVALID_SOCKET)
        return ErrorReturn(pStatus, StatusSocketAccept);
    if (!Store(m_connections, connection, connectionId, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Shared by both tables. The list is emptied first, so after a time-out it holds no ids from an
// earlier wait; a null list just waits.
BOOL CSocket::Wait(const CSocketTable& table, CSocketIdList* ready, CStatus* pStatus) {
    if (ready)
        ready->Clear();
    Platform::CReadSet set; // open sockets beyond the 64th are not watched
    // Closed entries are skipped before Add is called, so they take no room in the set.
    for (uint32_t id = 0; id < table.GetCount(); ++id) {
        if (*table.GetAt(id) != Platform::INVALID_SOCKET && !set.Add(*table.GetAt(id)))
            break;
    }
    // An empty read set would only sleep out the time-out and report it as one.
    if (set.GetCount() == 0)
        return ErrorReturn(pStatus, StatusWrongState);
    int readyCount = 0;
    // A negative count ends the wait just as a positive one does, so a failure is reported at once
    // instead of as a time-out.
    Platform::WaitOnClock(Clock(), WaitTimeoutMs, [&](uint32_t blockingMs) {
        readyCount = set.Wait(blockingMs);
        return readyCount != 0;
    });
    if (readyCount == 0)
        return SilentReturn(pStatus, StatusTimeout); // one trace line every 2 s would fill the log
    if (readyCount < 0)
        return ErrorReturn(pStatus, StatusSocketSelect);
    // Stops as soon as all ready sockets are found: with five entries, a count of 2 and ids 1 and
    // 3 ready, id 4 is not looked at. The count is positive here, so the cast keeps its value.
    for (uint32_t id = 0;
         ready && id < table.GetCount() && ready->GetCount() < static_cast<uint32_t>(readyCount); ++id) {
        if (*table.GetAt(id) == Platform::INVALID_SOCKET || !set.IsReady(*table.GetAt(id)))
            continue;
        if (!ready->Add(id, nullptr, pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CSocket::WaitSockets(CSocketIdList* ready, CStatus* pStatus) {
    return Wait(m_sockets, ready, pStatus);
}

BOOL CSocket::WaitConnections(CSocketIdList* ready, CStatus* pStatus) {
    return Wait(m_connections, ready, pStatus);
}

// Tells two failures apart: an index outside the table keeps the status of the range check, while
// an entry already closed gives StatusWrongState.
BOOL CSocket::OpenEntry(const CSocketTable& table, uint32_t id, Platform::SOCKET& socket, CStatus* pStatus) {
    if (!table.IsValidIndex(id, pStatus))
        return PassThrough(pStatus);
    socket = *table.GetAt(id);
    if (socket == Platform::INVALID_SOCKET)
        return ErrorReturn(pStatus, StatusWrongState);
    return SuccessReturn(pStatus);
}

namespace {

// The result of a receive: bytes, or 0 for no bytes (a closed connection, an empty datagram),
// which is reported with StatusNop.
BOOL ReceiveResult(int64_t result, uint32_t& received, CStatus* pStatus,
                   SourceLine where = SourceLine::current()) {
    // The default argument for where is taken at the call, so the trace line names the receiving
    // method rather than this helper.
    if (result == 0)
        return ErrorReturn(pStatus, StatusNop, where);
    if (result < 0)
        return ErrorReturn(pStatus, StatusSocketReceive, where);
    received = static_cast<uint32_t>(result);
    return SuccessReturn(pStatus);
}

// The time-out is tested ahead of other negative results to keep its own status. On either failure
// sent stays at the 0 its callers set, which does not say how much data went out.
BOOL SendResult(int64_t result, uint32_t& sent, CStatus* pStatus, SourceLine where = SourceLine::current()) {
    if (result == Platform::SendTimedOut)
        return ErrorReturn(pStatus, StatusTimeout, where);
    if (result < 0)
        return ErrorReturn(pStatus, StatusSocketSend, where);
    sent = static_cast<uint32_t>(result);
    return SuccessReturn(pStatus);
}

} // namespace

BOOL CSocket::ReceiveFrom(uint32_t socketId, void* buffer, uint32_t length, uint32_t& received,
                          CSocketAddress* from, CStatus* pStatus) {
    received = 0;
    Platform::SOCKET socket = Platform::INVALID_SOCKET;
    if (!OpenEntry(m_sockets, socketId, socket, pStatus))
        return PassThrough(pStatus);
    return ReceiveResult(Platform::ReceiveFrom(socket, buffer, length, from ? &from->GetAddress() : nullptr),
                         received, pStatus);
}

BOOL CSocket::SendTo(uint32_t socketId, const void* data, uint32_t length, uint32_t& sent,
                     const CSocketAddress& to, CStatus* pStatus) {
    sent = 0;
    Platform::SOCKET socket = Platform::INVALID_SOCKET;
    if (!OpenEntry(m_sockets, socketId, socket, pStatus))
        return PassThrough(pStatus);
    return SendResult(Platform::SendTo(socket, data, length, to.GetAddress()), sent, pStatus);
}

BOOL CSocket::Receive(uint32_t connectionId, void* buffer, uint32_t length, uint32_t& received,
                      CStatus* pStatus) {
    received = 0;
    Platform::SOCKET socket = Platform::INVALID_SOCKET;
    if (!OpenEntry(m_connections, connectionId, socket, pStatus))
        return PassThrough(pStatus);
    return ReceiveResult(Platform::Receive(socket, buffer, length), received, pStatus);
}

// The common path of Send and SendWithin, which differ only in how long a stalled transfer may
// last.
BOOL CSocket::SendAll(uint32_t connectionId, const void* data, uint32_t length, uint32_t& sent,
                      uint32_t stallTimeoutMs, CStatus* pStatus) {
    sent = 0;
    Platform::SOCKET socket = Platform::INVALID_SOCKET;
    if (!OpenEntry(m_connections, connectionId, socket, pStatus))
        return PassThrough(pStatus);
    return SendResult(Platform::Send(socket, data, length, stallTimeoutMs, Clock()), sent, pStatus);
}

BOOL CSocket::Send(uint32_t connectionId, const void* data, uint32_t length, uint32_t& sent,
                   CStatus* pStatus) {
    return SendAll(connectionId, data, length, sent, Platform::NoSendTimeout, pStatus);
}

BOOL CSocket::SendWithin(uint32_t connectionId, const void* data, uint32_t length, uint32_t& sent,
                         CStatus* pStatus) {
    return SendAll(connectionId, data, length, sent, WaitTimeoutMs, pStatus);
}

// Closing an entry that is already closed succeeds too; only an index outside the table fails.
BOOL CSocket::CloseSocket(uint32_t socketId, CStatus* pStatus) {
    if (!m_sockets.IsValidIndex(socketId, pStatus))
        return PassThrough(pStatus);
    Close(m_sockets, socketId);
    return SuccessReturn(pStatus);
}

// Connections have their own table, so closing the listening socket they came from leaves them
// open.
BOOL CSocket::CloseConnection(uint32_t connectionId, CStatus* pStatus) {
    if (!m_connections.IsValidIndex(connectionId, pStatus))
        return PassThrough(pStatus);
    Close(m_connections, connectionId);
    return SuccessReturn(pStatus);
}

// The tables keep their length, so old ids stay in range but now give StatusWrongState in
// transfers. Calling this again does nothing more.
void CSocket::CloseAll() {
    for (CSocketTable* table : {&m_sockets, &m_connections}) {
        for (uint32_t id = 0; id < table->GetCount(); ++id)
            Close(*table, id);
    }
}

} // namespace VSKCommon
