#include "Pelinox/Pelinox.h"

#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Device3DManagerState.h"
#include "Platform/Clock.h"
#include "Platform/Process.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace PelinoxUtil {

namespace {

using VSKCommon::CSocket;

// How often a wait that a stop must be able to end looks at the stop request.
constexpr uint32_t StopCheckMs = CServerWaitClock::SliceMs;
// Beyond any time-out of a wait: how far the wait clock runs on once a wait is cut off.
constexpr uint32_t CutOffSkipMs = 0x40000000;

bool IsReady(const VSKCommon::CSocketIdList& ready, uint32_t id) {
    return id != CPelinox::NoSocket && std::find(ready.GetBegin(), ready.GetEnd(), id) != ready.GetEnd();
}

// The client connection's bytes. A read that is still short waits for more at most the socket's 2 s at a
// time, and gives up once the server thread is asked to stop or the message has taken longer than its
// deadline, so that a client dribbling bytes can neither hold the thread nor keep it from stopping.
class CClientByteSource final : public IPelinoxByteSource {
public:
    CClientByteSource(CSocket& socket, uint32_t connection, VSKCommon::CThread& thread,
                      CServerWaitClock& clock)
        : m_socket(socket), m_connection(connection), m_thread(thread), m_clock(clock) {}

    BOOL ReadExact(void* buffer, uint32_t length, CStatus* pStatus) override {
        auto* bytes = static_cast<uint8_t*>(buffer);
        for (uint32_t got = 0; got < length;) {
            if (m_thread.GetStopRequested())
                return ErrorReturn(pStatus, StatusCancelled);
            if (m_clock.IsMessageLate())
                return ErrorReturn(pStatus, StatusTimeout);
            uint32_t part = 0;
            if (!m_socket.WaitConnections(nullptr, pStatus) ||
                !m_socket.Receive(m_connection, bytes + got, length - got, part, pStatus))
                return PassThrough(pStatus);
            if (!m_clock.IsMessageBegun())
                m_clock.BeginMessage(CPelinox::MessageDeadlineMs);
            got += part;
        }
        return SuccessReturn(pStatus);
    }

    // Whether bytes have arrived that are not read yet.
    bool HasBytesAtHand() {
        Platform::CReadSet connection;
        connection.Add(*m_socket.GetConnections().GetAt(m_connection));
        return connection.Wait(0) > 0;
    }

private:
    CSocket& m_socket;
    uint32_t m_connection;
    VSKCommon::CThread& m_thread;
    CServerWaitClock& m_clock;
};

// Whether the render side, waited for since the watch began, has had its chance to bring an image: it has
// ended ImagelessFrames frames without one and ImageWaitMs have passed, or it has begun and ended no frame
// for ImageWaitMs while it draws nothing, or for StuckFrameMs while one frame is under way. A first frame
// at a new size that takes long is thus waited for, and a render side that draws on without an image of
// the size loses the client as soon as before.
class CRenderSideWatch {
public:
    explicit CRenderSideWatch(const IPelinoxOwner& owner)
        : m_owner(owner), m_start(owner.GetRenderProgress()), m_last(m_start),
          m_startTick(Platform::GetTickCount()), m_lastChange(m_startTick) {}

    bool HasHadItsChance() {
        const Direct3DUtil::SRenderProgress now = m_owner.GetRenderProgress();
        const uint32_t tick = Platform::GetTickCount();
        if (now.begun != m_last.begun || now.ended != m_last.ended) {
            m_last = now;
            m_lastChange = tick;
        }
        if (now.ended - m_start.ended >= CPelinox::ImagelessFrames &&
            tick - m_startTick >= CPelinox::ImageWaitMs)
            return true;
        const uint32_t patience = now.begun != now.ended ? CPelinox::StuckFrameMs : CPelinox::ImageWaitMs;
        return tick - m_lastChange >= patience;
    }

private:
    const IPelinoxOwner& m_owner;
    const Direct3DUtil::SRenderProgress m_start;
    Direct3DUtil::SRenderProgress m_last;
    const uint32_t m_startTick;
    uint32_t m_lastChange;
};

} // namespace

uint32_t CServerWaitClock::GetTickCount() {
    // Once cut off, every reading runs further ahead than any wait lasts, so the wait under way ends at
    // its next look at the clock, within one slice.
    if (IsCutOff())
        m_skipped += CutOffSkipMs;
    return Platform::GetTickCount() + m_skipped;
}

void CServerWaitClock::BeginMessage(uint32_t deadlineMs) {
    m_messageBegun = true;
    m_messageStart = Platform::GetTickCount();
    m_deadlineMs = deadlineMs;
}

bool CServerWaitClock::IsMessageLate() const {
    return m_messageBegun && Platform::GetTickCount() - m_messageStart >= m_deadlineMs;
}

CPelinox::CPelinox(std::unique_ptr<IPelinoxOwner> owner)
    : m_pose(Direct3DUtil::IdentityFloat4x4()), m_owner(std::move(owner)) {
    m_socket.SetClock(&m_waitClock);
}

CPelinox::~CPelinox() {
    if (m_preparation)
        ForgetPreparation(false);
    // The socket set's last waits are over; it must not look at a clock that is going.
    m_socket.SetClock(nullptr);
}

BOOL CPelinox::ConfigureEncoder(uint32_t bitRateKbps, CStatus* pStatus) {
    return CodecVPXUtil::ConfigureStreamEncoder(*m_codec, bitRateKbps, pStatus);
}

BOOL CPelinox::SetRawImageFromPixels(uint32_t width, uint32_t height, const uint8_t* pixels,
                                     CStatus* pStatus) {
    std::lock_guard serverLock(m_thread.GetLock());
    m_rawImageFresh = false;
    if (!m_rawImage.SetFromPixels(width, height, pixels, pStatus))
        return PassThrough(pStatus);
    m_rawImageFresh = true;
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

void CPelinox::AnswerDiscoveryWhileServing() {
    if (!m_servingClient || m_discoverySocket == NoSocket)
        return;
    Platform::CReadSet discovery;
    discovery.Add(*m_socket.GetSockets().GetAt(m_discoverySocket));
    for (uint32_t answered = 0; answered < QueriesPerLook && discovery.Wait(0) > 0; ++answered) {
        CStatus reply; // traced; a bad datagram only goes unanswered
        ReplyDiscovery(&reply);
    }
}

std::unique_lock<std::recursive_mutex> CPelinox::LockDeviceManager() {
    std::unique_lock lock(m_owner->GetDeviceManagerLock(), std::try_to_lock);
    // The render thread holds the lock for a whole frame and may be the one stopping this thread.
    while (!lock.owns_lock() && !IsStopRequested()) {
        AnswerDiscoveryWhileServing();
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

// What the two threads of a preparation are given and give back: one makes the encoder, the other the
// images, with the owner, at the same time. The server thread takes each result once its thread is done
// with it. Once abandoned, the images are no longer begun and each thread drops what it makes.
struct CPelinox::SPreparation {
    IPelinoxOwner* owner = nullptr;
    uint32_t width = 0, height = 0;
    // Configured as the stream's encoder, at the size; used by the encoder's thread until it is done.
    std::unique_ptr<CodecVPXUtil::CCodecVPX> codec;
    BOOL encoderMade = 0;
    CStatus encoderStatus;
    std::unique_ptr<Direct3DUtil::SStreamImages> images;
    BOOL imagesMade = 0;
    CStatus imagesStatus;

    std::mutex lock;
    std::condition_variable changed;
    bool encoderDone = false;
    bool imagesBegun = false, imagesDone = false;
    bool abandoned = false;

    // Under the lock: whether the images' thread is using the owner.
    bool IsMakingImages() const { return imagesBegun && !imagesDone; }
    // False once abandoned: the images are then done without being begun.
    bool BeginImages() {
        std::lock_guard hold(lock);
        if (abandoned)
            imagesDone = true;
        else
            imagesBegun = true;
        changed.notify_all();
        return !abandoned;
    }
    void FinishEncoder(BOOL made, CStatus status) {
        std::lock_guard hold(lock);
        encoderMade = made;
        encoderStatus = std::move(status);
        encoderDone = true;
        if (abandoned)
            codec.reset();
        changed.notify_all();
    }
    void FinishImages(BOOL made, std::unique_ptr<Direct3DUtil::SStreamImages> madeImages, CStatus status) {
        std::lock_guard hold(lock);
        imagesMade = made;
        images = std::move(madeImages);
        imagesStatus = std::move(status);
        imagesDone = true;
        if (abandoned)
            DropResults();
        changed.notify_all();
    }
    // Under the lock, never used: the images go back to the owner, to be released where the device
    // allows it; an encoder still being made is left to its thread.
    void DropResults() {
        if (images)
            owner->DiscardStreamRenderTarget(std::move(images));
        if (encoderDone)
            codec.reset();
    }
};

namespace {

// Starts routine on a thread of its own, which holds the preparation until it ends.
template <class Preparation>
bool StartPreparationThread(Platform::ThreadRoutine routine, const std::shared_ptr<Preparation>& job) {
    auto held = std::make_unique<std::shared_ptr<Preparation>>(job);
    if (!Platform::CreateThread(routine, held.get()))
        return false;
    held.release(); // the thread's now; it runs on to its end undisturbed
    return true;
}

} // namespace

uint32_t CPelinox::EncoderPreparationProc(void* context) {
    const std::unique_ptr<std::shared_ptr<SPreparation>> held(
        static_cast<std::shared_ptr<SPreparation>*>(context));
    SPreparation& job = **held;
    CStatus status;
    const BOOL made = job.codec->InitEncoder(&status);
    job.FinishEncoder(made, std::move(status));
    return 0;
}

uint32_t CPelinox::ImagesPreparationProc(void* context) {
    const std::unique_ptr<std::shared_ptr<SPreparation>> held(
        static_cast<std::shared_ptr<SPreparation>*>(context));
    SPreparation& job = **held;
    if (!job.BeginImages())
        return 0;
    CStatus status;
    std::unique_ptr<Direct3DUtil::SStreamImages> images;
    const BOOL made = job.owner->PrepareStreamRenderTarget(job.width, job.height, &images, &status);
    job.FinishImages(made, std::move(images), std::move(status));
    return 0;
}

void CPelinox::AbandonPreparation() {
    std::lock_guard hold(m_preparation->lock);
    m_preparation->abandoned = true;
    m_preparation->DropResults();
}

bool CPelinox::WaitForPreparation(bool (*done)(const SPreparation&), bool stopAware) {
    std::unique_lock hold(m_preparation->lock);
    while (!done(*m_preparation)) {
        if (stopAware && IsStopRequested())
            return false;
        m_preparation->changed.wait_for(hold, std::chrono::milliseconds(StopCheckMs));
        if (stopAware) {
            hold.unlock();
            AnswerDiscoveryWhileServing();
            hold.lock();
        }
    }
    return true;
}

bool CPelinox::ForgetPreparation(bool stopAware) {
    AbandonPreparation();
    if (!WaitForPreparation([](const SPreparation& job) { return !job.IsMakingImages(); }, stopAware))
        return false;
    m_preparation.reset();
    return true;
}

BOOL CPelinox::BeginPreparation(uint32_t width, uint32_t height, CStatus* pStatus) {
    // One preparation uses the owner at a time: one left by a stop finishes its images first.
    if (m_preparation && !ForgetPreparation(true))
        return ErrorReturn(pStatus, StatusCancelled);
    auto job = std::make_shared<SPreparation>();
    job->owner = m_owner.get();
    job->width = width;
    job->height = height;
    job->codec = NewEncoder();
    job->codec->SetInterface(m_codec->GetInterface());
    job->codec->GetConfig() = m_codec->GetConfig();
    job->codec->GetConfig().g_w = width;
    job->codec->GetConfig().g_h = height;
    m_preparation = job;
    if (!StartPreparationThread(&EncoderPreparationProc, job) ||
        !StartPreparationThread(&ImagesPreparationProc, job))
        return ErrorReturn(pStatus, StatusThreadCreate); // the caller abandons what has begun
    return SuccessReturn(pStatus);
}

BOOL CPelinox::TakePreparedImages(std::unique_ptr<Direct3DUtil::SStreamImages>* images, CStatus* pStatus) {
    if (!WaitForPreparation([](const SPreparation& job) { return job.imagesDone; }, true))
        return ErrorReturn(pStatus, StatusCancelled);
    std::lock_guard hold(m_preparation->lock);
    if (!m_preparation->imagesMade) {
        *pStatus = std::move(m_preparation->imagesStatus);
        return PassThrough(pStatus);
    }
    *images = std::move(m_preparation->images);
    return SuccessReturn(pStatus);
}

BOOL CPelinox::TakePreparedEncoder(CStatus* pStatus) {
    if (!WaitForPreparation([](const SPreparation& job) { return job.encoderDone; }, true))
        return ErrorReturn(pStatus, StatusCancelled);
    const std::shared_ptr<SPreparation> job = std::exchange(m_preparation, nullptr);
    std::lock_guard hold(job->lock);
    if (!job->encoderMade) {
        *pStatus = std::move(job->encoderStatus);
        return PassThrough(pStatus);
    }
    m_codec = std::move(job->codec);
    return SuccessReturn(pStatus);
}

BOOL CPelinox::SwapInStream(const SPelinoxProfile& profile,
                            std::unique_ptr<Direct3DUtil::SStreamImages> images, CStatus* pStatus) {
    // No frame is rendered into a target that is being replaced.
    const std::unique_lock deviceLock = LockDeviceManager();
    if (!deviceLock.owns_lock()) {
        m_owner->DiscardStreamRenderTarget(std::move(images));
        return ErrorReturn(pStatus, StatusCancelled);
    }
    m_requestedWidth = profile.width;
    m_requestedHeight = profile.height;
    m_profileFlag = profile.flag;
    if (!m_owner->SwapInStreamRenderTarget(std::move(images), pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CPelinox::ApplyProfile(const SPelinoxProfile& profile, CStatus* pStatus) {
    // The target goes in as soon as it is made, so that the render side draws the first image at the
    // new size while the encoder is still being made: the first frame waits for the longer of the two,
    // not for both one after the other.
    std::unique_ptr<Direct3DUtil::SStreamImages> images;
    if (!BeginPreparation(profile.width, profile.height, pStatus) || !TakePreparedImages(&images, pStatus) ||
        !SwapInStream(profile, std::move(images), pStatus) || !TakePreparedEncoder(pStatus)) {
        if (m_preparation)
            AbandonPreparation();
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

void CPelinox::ReleaseClientImages() {
    std::lock_guard serverLock(m_thread.GetLock());
    m_rawImage.Free();
    m_rawImageFresh = false;
    m_encodingImage.Free();
    std::vector<uint8_t>().swap(m_framePackets);
}

void CPelinox::EndClient() {
    CStatus status;
    CloseClientSocket(&status);
    if (m_codec->IsInitialised())
        m_codec->Destroy();
    // Back to the stream's own size, unless the thread is stopping, when the owner releases the target.
    std::unique_ptr<Direct3DUtil::SStreamImages> images;
    if (m_requestedWidth != 0 && !IsStopRequested() &&
        m_owner->PrepareStreamRenderTarget(0, 0, &images, &status))
        SwapInStream(SPelinoxProfile{}, std::move(images), &status);
    // The render thread converts no more images once the size is gone.
    if (!m_requestedWidth)
        ReleaseClientImages();
}

BOOL CPelinox::TakeLatestImage(CStatus* pStatus) {
    std::unique_lock serverLock(m_thread.GetLock());
    // Right after a profile the render side has not yet drawn at the new size: wait for its first image.
    const uint32_t width = m_requestedWidth, height = m_requestedHeight;
    const auto fresh = [&] {
        return m_rawImageFresh && m_rawImage.HasImage(width, height);
    };
    const auto ready = [&] {
        return fresh() || m_encodingImage.HasImage(width, height);
    };
    for (CRenderSideWatch watch(*m_owner);;) {
        // Looked at before the image, so that the frames it counts have handed theirs over.
        const bool givenUp = watch.HasHadItsChance();
        if (ready())
            break;
        if (givenUp || IsStopRequested())
            return ErrorReturn(pStatus, StatusNoData);
        m_rawImageConverted.wait_for(serverLock, std::chrono::milliseconds(StopCheckMs), ready);
        // The render thread never waits for the server lock while a query is answered.
        serverLock.unlock();
        AnswerDiscoveryWhileServing();
        serverLock.lock();
    }
    // Without a newer image the one encoded last is the latest.
    if (fresh()) {
        m_rawImage.Swap(m_encodingImage);
        m_rawImageFresh = false;
    }
    return SuccessReturn(pStatus);
}

BOOL CPelinox::EncodeFrame(CStatus* pStatus) {
    if (!m_codec->IsInitialised())
        return ErrorReturn(pStatus, StatusWrongState);
    if (!TakeLatestImage(pStatus) || !m_codec->Encode(&m_encodingImage.GetImage(), pStatus))
        return PassThrough(pStatus);
    m_framePackets.clear();
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = m_codec->GetPacket(&iter)) {
        if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
            continue;
        ++m_codec->GetFrameCounter();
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
    // A client that stops reading holds up neither the render thread nor the owner, and is given up
    // after 2 s without progress.
    uint32_t sent = 0;
    if (!m_socket.SendWithin(m_clientSocket, m_framePackets.data(),
                             static_cast<uint32_t>(m_framePackets.size()), sent, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

CPelinox::EConnectionEnd CPelinox::ServeClient() {
    CClientByteSource source(m_socket, m_clientSocket, m_thread, m_waitClock);
    // A profile read but not yet served: one that follows at once replaces it unserved.
    std::optional<SPelinoxProfile> waiting;
    for (;;) {
        if (IsStopRequested() || !m_owner->GetVRMode())
            return EConnectionEnd::Closed;
        // Between messages, as the waiting loop does between its waits.
        AnswerDiscoveryWhileServing();
        CStatus status;
        if (waiting && !source.HasBytesAtHand()) {
            if (!ApplyProfile(*waiting, &status))
                return EConnectionEnd::Closed;
            waiting.reset();
        }
        SPelinoxMessage message;
        if (!ReadMessage(source, &message, &status))
            return EConnectionEnd::Closed;
        // The bytes of a tag that is skipped count towards the next message's deadline.
        if (message.kind == EPelinoxMessage::Other)
            continue;
        if (message.kind == EPelinoxMessage::Profile && !IsSupportedProfile(message.profile))
            return EConnectionEnd::VersionRefused;
        if (!DrainPayload(source, message.payloadLength, &status))
            return EConnectionEnd::Closed;
        m_waitClock.EndMessage();
        if (message.kind == EPelinoxMessage::Profile) {
            waiting = message.profile;
            continue;
        }
        if (waiting && !ApplyProfile(*std::exchange(waiting, std::nullopt), &status))
            return EConnectionEnd::Closed;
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
        m_servingClient = true;
        const EConnectionEnd end = ServeClient();
        m_waitClock.EndMessage();
        EndClient();
        m_servingClient = false;
        if (end == EConnectionEnd::VersionRefused) {
            NotifyClientVersionError(&status);
            return EServeEnd::ClientRefused;
        }
    }
    return EServeEnd::Stopped;
}

void CPelinox::EndThread() {
    if (m_preparation)
        AbandonPreparation();
    CloseAllSockets();
    m_requestedWidth = 0;
    m_requestedHeight = 0;
    ReleaseClientImages();
}

uint32_t CPelinox::ThreadProc(void* context) {
    CPelinox& server = *static_cast<CPelinox*>(context);
    for (;;) {
        server.CloseAllSockets();
        CStatus status;
        if (!server.OpenDiscoverySocket(&status))
            break;
        // Stopped, or ended by a client of an unsupported version until the owner starts it again;
        // after a failed socket every socket is opened again.
        if (server.ServeSockets() != EServeEnd::SocketFailed)
            break;
    }
    server.EndThread();
    return 0;
}

} // namespace PelinoxUtil
