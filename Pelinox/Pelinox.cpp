#include "Pelinox/Pelinox.h"

#include "Direct3DUtil/Device3DManagerState.h"
#include "Platform/Clock.h"
#include "Platform/Process.h"

#include <algorithm>
#include <chrono>

namespace PelinoxUtil {

namespace {

using VSKCommon::CSocket;

// How often a wait that a stop must be able to end looks at the stop request.
constexpr uint32_t StopCheckMs = 50;

bool IsReady(const VSKCommon::CSocketIdList& ready, uint32_t id) {
    return id != CPelinox::NoSocket && std::find(ready.GetBegin(), ready.GetEnd(), id) != ready.GetEnd();
}

// The client connection's bytes. A read that is still short waits for more at most the socket's 2 s at a
// time, and gives up once the server thread is asked to stop, so that a client dribbling bytes can
// neither hold the thread nor keep it from stopping.
class CClientByteSource final : public IPelinoxByteSource {
public:
    CClientByteSource(CSocket& socket, uint32_t connection, VSKCommon::CThread& thread)
        : m_socket(socket), m_connection(connection), m_thread(thread) {}

    BOOL ReadExact(void* buffer, uint32_t length, CStatus* pStatus) override {
        auto* bytes = static_cast<uint8_t*>(buffer);
        for (uint32_t got = 0; got < length;) {
            if (m_thread.GetStopRequested())
                return ErrorReturn(pStatus, StatusCancelled);
            uint32_t part = 0;
            if (!m_socket.WaitConnections(nullptr, pStatus) ||
                !m_socket.Receive(m_connection, bytes + got, length - got, part, pStatus))
                return PassThrough(pStatus);
            got += part;
        }
        return SuccessReturn(pStatus);
    }

private:
    CSocket& m_socket;
    uint32_t m_connection;
    VSKCommon::CThread& m_thread;
};

} // namespace

CPelinox::CPelinox(std::unique_ptr<IPelinoxOwner> owner)
    : m_pose(Direct3DUtil::IdentityFloat4x4()), m_owner(std::move(owner)) {}

BOOL CPelinox::ConfigureEncoder(uint32_t bitRateKbps, CStatus* pStatus) {
    return CodecVPXUtil::ConfigureStreamEncoder(m_codec, bitRateKbps, pStatus);
}

BOOL CPelinox::SetRawImageFromPixels(uint32_t width, uint32_t height, const uint8_t* pixels,
                                     CStatus* pStatus) {
    std::lock_guard serverLock(m_thread.GetLock());
    if (!m_rawImage.SetFromPixels(width, height, pixels, pStatus))
        return PassThrough(pStatus);
    m_rawImageConverted.notify_all();
    return SuccessReturn(pStatus);
}

BOOL CPelinox::OpenSocketRetrying(BOOL (CSocket::*open)(uint16_t, uint32_t&, CStatus*), uint32_t& id,
                                  CStatus* pStatus) {
    while (!IsStopRequested()) {
        CStatus attempt; // traced by the socket set
        if ((m_socket.*open)(m_port, id, &attempt))
            return SuccessReturn(pStatus);
        for (uint32_t slept = 0; slept < PortRetryMs && !IsStopRequested(); slept += StopCheckMs)
            Platform::Sleep(StopCheckMs);
    }
    return ErrorReturn(pStatus, StatusCancelled);
}

BOOL CPelinox::OpenDiscoverySocket(CStatus* pStatus) {
    return OpenSocketRetrying(&CSocket::OpenUdp, m_discoverySocket, pStatus);
}

BOOL CPelinox::OpenListenSocket(CStatus* pStatus) {
    return OpenSocketRetrying(&CSocket::Listen, m_listenSocket, pStatus);
}

void CPelinox::CloseAllSockets() {
    m_socket.CloseAll();
    m_discoverySocket = m_listenSocket = m_clientSocket = NoSocket;
}

BOOL CPelinox::CloseListenSocket(CStatus* pStatus) {
    if (!m_socket.CloseSocket(m_listenSocket, pStatus))
        return PassThrough(pStatus);
    m_listenSocket = NoSocket;
    return SuccessReturn(pStatus);
}

BOOL CPelinox::CloseClientSocket(CStatus* pStatus) {
    if (!m_socket.CloseConnection(m_clientSocket, pStatus))
        return PassThrough(pStatus);
    m_clientSocket = NoSocket;
    return SuccessReturn(pStatus);
}

BOOL CPelinox::ReplyDiscovery(CStatus* pStatus) {
    uint8_t query[DiscoveryQuerySize];
    uint32_t received = 0;
    CSocket::CSocketAddress sender;
    // A datagram longer than the query fails here: the socket set never truncates one.
    if (!m_socket.ReceiveFrom(m_discoverySocket, query, sizeof query, received, &sender, pStatus))
        return PassThrough(pStatus);
    if (received < DiscoveryQuerySize)
        return ErrorReturn(pStatus, StatusSocketReceive);
    if (!IsDiscoveryQuery(query, received))
        return ErrorReturn(pStatus, StatusBadData);
    const std::string computerName = Platform::GetComputerName();
    if (computerName.empty())
        return ErrorReturn(pStatus, StatusFailed);
    const CDiscoveryReply reply = MakeDiscoveryReply(computerName);
    uint32_t sent = 0;
    if (!m_socket.SendTo(m_discoverySocket, reply.data(), DiscoveryReplySize, sent, sender, pStatus))
        return PassThrough(pStatus);
    if (sent < DiscoveryReplySize)
        return ErrorReturn(pStatus, StatusSocketSend);
    return SuccessReturn(pStatus);
}

std::unique_lock<std::recursive_mutex> CPelinox::LockDeviceManager() {
    std::unique_lock lock(m_owner->GetDeviceManagerLock(), std::try_to_lock);
    // The render thread holds the lock for a whole frame and may be the one stopping this thread.
    while (!lock.owns_lock() && !IsStopRequested()) {
        Platform::Sleep(1);
        lock.try_lock();
    }
    return lock;
}

BOOL CPelinox::NotifyClientVersionError(CStatus* pStatus) {
    const std::unique_lock deviceLock = LockDeviceManager();
    if (!deviceLock.owns_lock())
        return ErrorReturn(pStatus, StatusCancelled);
    if (!m_owner->NotifyClientVersionError(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CPelinox::ApplyProfile(const SPelinoxProfile& profile, CStatus* pStatus) {
    // No frame is rendered into a target that is being replaced.
    const std::unique_lock deviceLock = LockDeviceManager();
    if (!deviceLock.owns_lock())
        return ErrorReturn(pStatus, StatusCancelled);
    m_requestedWidth = profile.width;
    m_requestedHeight = profile.height;
    m_profileFlag = profile.flag;
    if (!m_owner->CreateStreamRenderTarget(pStatus))
        return PassThrough(pStatus);
    m_codec.GetConfig().g_w = profile.width;
    m_codec.GetConfig().g_h = profile.height;
    if (!m_codec.InitEncoder(pStatus))
        return PassThrough(pStatus);
    m_streaming = 1;
    return SuccessReturn(pStatus);
}

BOOL CPelinox::EncodeFrame(CStatus* pStatus) {
    std::unique_lock serverLock(m_thread.GetLock());
    if (!m_codec.IsInitialised())
        return ErrorReturn(pStatus, StatusWrongState);
    // Right after a profile the render side has not yet drawn at the new size: wait for its first image.
    const uint32_t width = m_requestedWidth, height = m_requestedHeight;
    const auto converted = [&] {
        return m_rawImage.HasImage(width, height);
    };
    for (uint32_t waited = 0; !converted() && waited < ImageWaitMs && !IsStopRequested();
         waited += StopCheckMs)
        m_rawImageConverted.wait_for(serverLock, std::chrono::milliseconds(StopCheckMs), converted);
    if (!converted())
        return ErrorReturn(pStatus, StatusNoData);
    if (!m_codec.Encode(&m_rawImage.GetImage(), pStatus))
        return PassThrough(pStatus);
    m_framePackets.clear();
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = m_codec.GetPacket(&iter)) {
        if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
            continue;
        ++m_codec.GetFrameCounter();
        const auto* data = static_cast<const uint8_t*>(packet->data.frame.buf);
        const auto size = static_cast<uint32_t>(packet->data.frame.sz);
        const CFramePacketHeader header = MakeFramePacketHeader(packet->data.frame.pts, size);
        m_framePackets.insert(m_framePackets.end(), header.begin(), header.end());
        m_framePackets.insert(m_framePackets.end(), data, data + size);
    }
    return SuccessReturn(pStatus);
}

BOOL CPelinox::SendFrame(CStatus* pStatus) {
    if (!EncodeFrame(pStatus))
        return PassThrough(pStatus);
    // Outside the server lock: a client that stops reading holds up neither the render thread nor the
    // owner, and is given up after 2 s without progress.
    uint32_t sent = 0;
    if (!m_socket.SendWithin(m_clientSocket, m_framePackets.data(),
                             static_cast<uint32_t>(m_framePackets.size()), sent, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

CPelinox::EConnectionEnd CPelinox::ServeClient() {
    CClientByteSource source(m_socket, m_clientSocket, m_thread);
    for (;;) {
        if (IsStopRequested() || !m_owner->GetVRMode())
            return EConnectionEnd::Closed;
        SPelinoxMessage message;
        CStatus status;
        if (!ReadMessage(source, &message, &status))
            return EConnectionEnd::Closed;
        if (message.kind == EPelinoxMessage::Other)
            continue;
        if (message.kind == EPelinoxMessage::Profile && !IsSupportedProfile(message.profile))
            return EConnectionEnd::VersionRefused;
        if (!DrainPayload(source, message.payloadLength, &status))
            return EConnectionEnd::Closed;
        if (message.kind == EPelinoxMessage::Profile) {
            if (!ApplyProfile(message.profile, &status))
                return EConnectionEnd::Closed;
            continue;
        }
        {
            std::lock_guard serverLock(m_thread.GetLock());
            m_pose = message.headPose;
        }
        if (!SendFrame(&status))
            return EConnectionEnd::Closed;
    }
}

bool CPelinox::FollowVRMode() {
    CStatus status;
    const bool vrMode = m_owner->GetVRMode() != 0;
    if (vrMode && m_listenSocket == NoSocket)
        return OpenListenSocket(&status);
    if (!vrMode && m_listenSocket != NoSocket)
        CloseListenSocket(&status);
    return true;
}

CPelinox::EServeEnd CPelinox::ServeSockets() {
    while (!IsStopRequested()) {
        if (!FollowVRMode())
            return EServeEnd::Stopped;
        VSKCommon::CSocketIdList ready;
        CStatus status;
        if (!m_socket.WaitSockets(&ready, &status)) {
            if (status.GetStatus() != StatusTimeout)
                return EServeEnd::SocketFailed;
            continue;
        }
        if (IsReady(ready, m_discoverySocket)) {
            CStatus reply; // traced; a bad datagram only goes unanswered
            ReplyDiscovery(&reply);
        }
        if (!m_owner->GetVRMode() || !IsReady(ready, m_listenSocket))
            continue;
        if (!m_socket.Accept(m_listenSocket, m_clientSocket, nullptr, &status))
            return EServeEnd::SocketFailed;
        if (ServeClient() == EConnectionEnd::VersionRefused) {
            NotifyClientVersionError(&status);
            return EServeEnd::ClientRefused;
        }
        CloseClientSocket(&status);
    }
    return EServeEnd::Stopped;
}

void CPelinox::EndStreaming() {
    if (m_streaming)
        m_codec.Flush();
    m_streaming = 0;
    CloseAllSockets();
}

uint32_t CPelinox::ThreadProc(void* context) {
    CPelinox& server = *static_cast<CPelinox*>(context);
    for (;;) {
        server.EndStreaming();
        CStatus status;
        if (!server.OpenDiscoverySocket(&status))
            return 0;
        server.m_requestedWidth = 0;
        server.m_requestedHeight = 0;
        switch (server.ServeSockets()) {
        case EServeEnd::SocketFailed:
            continue; // every socket is opened again
        case EServeEnd::Stopped:
            server.EndStreaming();
            return 0;
        case EServeEnd::ClientRefused:
            // Ended until the owner starts the server again; the encoder is left as it is.
            server.CloseAllSockets();
            return 0;
        }
    }
}

} // namespace PelinoxUtil
