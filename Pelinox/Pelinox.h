// The phone-streaming server. A phone running the VR client finds it by a UDP broadcast, connects over
// TCP, sends a profile with the frame size it wants and then one head pose for every frame it wants; the
// server answers each pose with the latest rendered frame, VP8-encoded (the wire format is in
// PelinoxProtocol.h). The server runs one thread, started and stopped by its owner, the device manager,
// whose render thread reads the head pose and fills the raw image under the server's lock.
//
// The application gives each device manager its server through the manager's services:
//     services.createPelinox = PelinoxUtil::CreateDevicePelinox;
//
// The thread answers discovery whenever it runs (while it serves a client too: between the client's
// messages and in every wait for the client, the render side or the stream's preparation, within one
// slice of the wait), listens on TCP only while the owner's VR mode is on, serves one client at a time and
// drops a client that sends nothing for 2 s or takes longer than MessageDeadlineMs over one message. Of
// profiles that arrive one after another only the last is served, and its target and encoder are made at the
// same time before the device-manager lock is taken, which is held only to swap the target in (as soon as it
// is made, so that the render side draws at the new size while the encoder is still being made); a target
// made but never swapped in goes back to the owner, whose render thread releases it. The thread never waits
// on a lock or a peer without end: the device-manager lock is tried until the thread is asked to stop, a
// frame is encoded from an image taken under the server lock but after the lock is released, a send whose
// peer takes no byte for 2 s ends the connection, the first image at a new size is waited for only while the
// render side makes progress, and every wait ends as soon as the thread is asked to stop. Stopping therefore
// joins within a fraction of a second.
#pragma once

#include "Common/Socket.h"
#include "Common/Status.h"
#include "Common/Thread.h"
#include "Direct3DUtil/Device3DManagerServices.h"
#include "Direct3DUtil/RenderProgress.h"
#include "Pelinox/CodecVPX.h"
#include "Pelinox/PelinoxProtocol.h"
#include "Platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Direct3DUtil {
class CDevice3DManager11;
struct SStreamImages;
} // namespace Direct3DUtil

namespace PelinoxUtil {

// What the server needs of its owner.
class IPelinoxOwner {
public:
    virtual ~IPelinoxOwner() = default;
    // Nonzero while the render state's VR mode is on; read by the server thread at any time.
    virtual uint32_t GetVRMode() const = 0;
    // The device-manager lock, held while a prepared stream render target is swapped in.
    virtual std::recursive_mutex& GetDeviceManagerLock() = 0;
    // Without the device-manager lock, on a thread of the server's: a stream render target of width x
    // height, or for 0 x 0 one of the size the stream had before any client asked (when the client has
    // gone), into prepared.
    virtual BOOL PrepareStreamRenderTarget(uint32_t width, uint32_t height,
                                           std::unique_ptr<Direct3DUtil::SStreamImages>* prepared,
                                           CStatus* pStatus) = 0;
    // Holding the device-manager lock: the prepared target replaces the stream render target.
    virtual BOOL SwapInStreamRenderTarget(std::unique_ptr<Direct3DUtil::SStreamImages> prepared,
                                          CStatus* pStatus) = 0;
    // From any of the server's threads, holding no lock: a prepared target that will never be swapped in.
    // Its images are the device's objects, which the owner releases where no frame can be using them.
    virtual void DiscardStreamRenderTarget(std::unique_ptr<Direct3DUtil::SStreamImages> prepared) = 0;
    // The render side's frames begun and ended so far, read at any time.
    virtual Direct3DUtil::SRenderProgress GetRenderProgress() const = 0;
    // Holding the device-manager lock: tells the view that the client's version is not supported.
    virtual BOOL NotifyClientVersionError(CStatus* pStatus) = 0;
};

// The clock of the server's socket waits (for a datagram, a connection, a client's bytes, a client taking
// a frame): the platform's, except that one blocking call waits at most SliceMs, and that the time of
// every wait runs out at once when the thread is asked to stop or the message being read is past its
// deadline. So no peer, silent, dribbling or never reading, holds the thread beyond either. Before each
// slice it does the server's work between slices (answering discovery while a client is served). Used by
// the server thread alone.
class CServerWaitClock final : public Platform::IClock {
public:
    static constexpr uint32_t SliceMs = 50;

    CServerWaitClock(VSKCommon::CThread& thread, std::function<void()> betweenSlices)
        : m_thread(thread), m_betweenSlices(std::move(betweenSlices)) {}

    uint32_t GetTickCount() override;
    // The sliced blocking calls are the waits; nothing needs to sleep between them.
    void Sleep(uint32_t) override {}
    uint32_t BlockingWaitMs(uint32_t remainingMs) override {
        m_betweenSlices();
        return std::min(remainingMs, SliceMs);
    }

    // The first bytes of a message have arrived: all of it must arrive within deadlineMs.
    void BeginMessage(uint32_t deadlineMs);
    void EndMessage() { m_messageBegun = false; }
    bool IsMessageBegun() const { return m_messageBegun; }
    bool IsMessageLate() const;

private:
    bool IsCutOff() const { return m_thread.GetStopRequested() != 0 || IsMessageLate(); }

    VSKCommon::CThread& m_thread;
    const std::function<void()> m_betweenSlices;
    bool m_messageBegun = false;
    uint32_t m_messageStart = 0;
    uint32_t m_deadlineMs = 0;
    // How far this clock runs ahead of the platform's, for the waits it cut off.
    uint32_t m_skipped = 0;
};

class CPelinox : public Direct3DUtil::IPelinoxServer {
public:
    static constexpr uint32_t NoSocket = 0xFFFFFFFF;
    // How long a closed port is waited for before it is tried again.
    static constexpr uint32_t PortRetryMs = 5000;
    // How long a "fram" waits for the render side's first image of the profile's size while the render
    // side begins and ends no frame, and at least while it draws frames without one: the time it spends
    // drawing one frame does not count against the client.
    static constexpr uint32_t ImageWaitMs = 2000;
    // The same while one frame is under way: the first frame at the largest size takes seconds on a
    // software rasteriser, but a frame that takes this long is stuck.
    static constexpr uint32_t StuckFrameMs = 60000;
    // The most discovery queries answered at one look while a client is served: a flood of datagrams
    // holds the client up no longer than that many replies take.
    static constexpr uint32_t QueriesPerLook = 16;
    // Frames the render side may end without an image of the size before the wait is given up once
    // ImageWaitMs have passed: every frame drawn at the size hands one over.
    static constexpr uint32_t ImagelessFrames = 2;
    // How long a client may take over one message, from its first byte to its last (payload included);
    // bytes that only trickle in do not keep a client on.
    static constexpr uint32_t MessageDeadlineMs = 10000;

    explicit CPelinox(std::unique_ptr<IPelinoxOwner> owner);
    CPelinox(const CPelinox&) = delete;
    CPelinox& operator=(const CPelinox&) = delete;
    // The owner has stopped the thread before. Waits for stream images still being made, as they are
    // made with the owner's device; an encoder still being made is left to its thread.
    ~CPelinox() override;

    // What the device manager uses.
    VSKCommon::CThread& GetThread() override { return m_thread; }
    VSKCommon::CThread::Routine GetThreadRoutine() override { return &ThreadProc; }
    uint32_t GetRequestedWidth() const override { return m_requestedWidth; }
    uint32_t GetRequestedHeight() const override { return m_requestedHeight; }
    Platform::Float4x4 GetPoseMatrix() const override { return m_pose; }
    uint16_t& GetPort() override { return m_port; }
    BOOL ConfigureEncoder(uint32_t bitRateKbps, CStatus* pStatus) override;
    void DestroyEncoder() override { m_codec->Destroy(); }
    BOOL SetRawImageFromPixels(uint32_t width, uint32_t height, const uint8_t* pixels,
                               CStatus* pStatus) override;

    virtual VSKCommon::CSocket& GetSocket() { return m_socket; }
    // The flag word of the last profile served.
    virtual uint32_t GetProfileFlag() const { return m_profileFlag; }
    // Under the server lock: the render thread's latest image.
    virtual const CodecVPXUtil::CRawImage& GetRawImage() const { return m_rawImage; }
    virtual CodecVPXUtil::CCodecVPX& GetCodec() { return *m_codec; }
    virtual IPelinoxOwner* GetOwner() { return m_owner.get(); }
    // Socket ids, NoSocket while closed.
    virtual uint32_t GetDiscoverySocket() const { return m_discoverySocket; }
    virtual uint32_t GetListenSocket() const { return m_listenSocket; }
    virtual uint32_t GetClientSocket() const { return m_clientSocket; }

    // The discovery socket on the port, tried again every PortRetryMs while it is busy; StatusCancelled
    // once the thread is asked to stop.
    virtual BOOL OpenDiscoverySocket(CStatus* pStatus);
    // The same for the TCP listening socket.
    virtual BOOL OpenListenSocket(CStatus* pStatus);
    virtual void CloseAllSockets();
    virtual BOOL CloseListenSocket(CStatus* pStatus);
    virtual BOOL CloseClientSocket(CStatus* pStatus);
    // Encodes the latest raw image once it has the requested size (waiting for it while the render side
    // makes progress), then sends its frame packets to the client. Fails when there is no image of that
    // size, no encoder, or the client does not take the frame.
    virtual BOOL SendFrame(CStatus* pStatus);
    // Answers one datagram of the discovery socket when it is a client's query. Fails with
    // StatusSocketReceive (short, oversized, unreadable), StatusBadData (not a query), StatusFailed
    // (no computer name) or StatusSocketSend.
    virtual BOOL ReplyDiscovery(CStatus* pStatus);
    // Takes the device-manager lock and has the owner tell the view; StatusCancelled when stopping.
    virtual BOOL NotifyClientVersionError(CStatus* pStatus);

    // The server loop, with the server as context.
    static uint32_t ThreadProc(void* context);

protected:
    // An encoder for a new stream size, before it is configured: made on the server thread, initialised
    // on a thread of its own.
    virtual std::unique_ptr<CodecVPXUtil::CCodecVPX> NewEncoder() {
        return std::make_unique<CodecVPXUtil::CCodecVPX>();
    }

private:
    enum class EConnectionEnd { Closed, VersionRefused };
    // Why discovery and listening ended: a socket failed (all are opened again), the thread was asked
    // to stop, or a client of an unsupported version ended it.
    enum class EServeEnd { SocketFailed, Stopped, ClientRefused };

    BOOL OpenSocketRetrying(BOOL (VSKCommon::CSocket::*open)(uint16_t, uint32_t&, CStatus*), uint32_t& id,
                            CStatus* pStatus);
    bool IsStopRequested() { return m_thread.GetStopRequested() != 0; }
    // While a client is served: answers the discovery queries that have arrived, at most QueriesPerLook
    // (their failures are only traced). The server thread does this between the client's messages and
    // in every slice of its waits.
    void AnswerDiscoveryWhileServing();
    // Every socket closed, and what a client left (when the thread was stopped while serving it).
    void EndThread();
    // Discovery and listening, and the client of each accepted connection in turn.
    EServeEnd ServeSockets();
    // Opens or closes the listening socket to follow the owner's VR mode; false when stopped.
    bool FollowVRMode();
    EConnectionEnd ServeClient();
    struct SPreparation;
    // The target and the encoder of a new stream size, each made on a thread of its own, at the same
    // time (at the largest size that takes long, which neither the render thread nor a stop may wait
    // for): the server thread takes each once it is made, waiting until it is asked to stop, when it
    // leaves them to their threads. Fails with StatusThreadCreate, when the caller abandons it.
    BOOL BeginPreparation(uint32_t width, uint32_t height, CStatus* pStatus);
    static uint32_t EncoderPreparationProc(void* context);
    static uint32_t ImagesPreparationProc(void* context);
    // The images of the last preparation, or its failure; StatusCancelled when asked to stop first.
    BOOL TakePreparedImages(std::unique_ptr<Direct3DUtil::SStreamImages>* images, CStatus* pStatus);
    // The same for its encoder, which becomes the stream's; the preparation is then over.
    BOOL TakePreparedEncoder(CStatus* pStatus);
    // Until done holds for the last preparation. With stopAware (the server thread's waits) false when
    // asked to stop first, and discovery is answered meanwhile.
    bool WaitForPreparation(bool (*done)(const SPreparation&), bool stopAware);
    // The last preparation is no longer waited for: its threads drop what they make.
    void AbandonPreparation();
    // Abandons the last preparation and lets it go once its images' thread no longer uses the owner;
    // false when asked to stop first (with stopAware).
    bool ForgetPreparation(bool stopAware);
    // The stream at the profile's size: its target made and swapped in, holding the device-manager lock
    // only for that, while its encoder is made.
    BOOL ApplyProfile(const SPelinoxProfile& profile, CStatus* pStatus);
    // The stream target swapped in at the size prepared (0 x 0: the stream's own).
    BOOL SwapInStream(const SPelinoxProfile& profile, std::unique_ptr<Direct3DUtil::SStreamImages> images,
                      CStatus* pStatus);
    // Once the client has gone, what its profile took goes too: the encoder, the raw image and (unless
    // the thread is stopping, when the owner releases it) the target of its size.
    void EndClient();
    void ReleaseClientImages();
    // Under the server lock: the render thread's latest image of the requested size as the image to
    // encode, once there is one (waiting for it while the render side makes progress).
    BOOL TakeLatestImage(CStatus* pStatus);
    BOOL EncodeFrame(CStatus* pStatus);
    // The device-manager lock, tried until it is free or the thread is asked to stop (then not owned).
    std::unique_lock<std::recursive_mutex> LockDeviceManager();

    VSKCommon::CThread m_thread;
    // Set while the server thread serves a client and ends its connection.
    bool m_servingClient = false;
    CServerWaitClock m_waitClock{m_thread, [this] {
                                     AnswerDiscoveryWhileServing();
                                 }};
    VSKCommon::CSocket m_socket;
    // Written by the server thread (a profile's holding the device-manager lock), read by the render
    // thread.
    std::atomic<uint32_t> m_requestedWidth{0};
    std::atomic<uint32_t> m_requestedHeight{0};
    uint32_t m_profileFlag = 0;
    // The render thread's latest image, and whether the server has not taken it yet.
    CodecVPXUtil::CRawImage m_rawImage;
    bool m_rawImageFresh = false;
    // Signalled under the server lock whenever the raw image is converted.
    std::condition_variable_any m_rawImageConverted;
    // The image being encoded, taken from the raw image under the server lock and encoded after it is
    // released, so that the render thread never waits for an encode. Used by the server thread alone.
    CodecVPXUtil::CRawImage m_encodingImage;
    std::unique_ptr<CodecVPXUtil::CCodecVPX> m_codec = std::make_unique<CodecVPXUtil::CCodecVPX>();
    // The last preparation started, until its results are taken or it is forgotten.
    std::shared_ptr<SPreparation> m_preparation;
    Platform::Float4x4 m_pose;
    std::unique_ptr<IPelinoxOwner> m_owner;
    uint32_t m_discoverySocket = NoSocket;
    uint32_t m_listenSocket = NoSocket;
    uint32_t m_clientSocket = NoSocket;
    uint16_t m_port = 0xFFFF;
    // The packets of the frame being sent; used by the server thread alone.
    std::vector<uint8_t> m_framePackets;
};

// The server of a device manager, with the manager as its owner: what the application puts into the
// manager's services as createPelinox.
std::unique_ptr<Direct3DUtil::IPelinoxServer> CreateDevicePelinox(Direct3DUtil::CDevice3DManager11& owner);

} // namespace PelinoxUtil
