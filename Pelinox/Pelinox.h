// The phone-streaming server. A phone running the VR client finds it by a UDP broadcast, connects over
// TCP, sends a profile with the frame size it wants and then one head pose for every frame it wants; the
// server answers each pose with the latest rendered frame, VP8-encoded (the wire format is in
// PelinoxProtocol.h). The server runs one thread, started and stopped by its owner, the device manager,
// whose render thread reads the head pose and fills the raw image under the server's lock.
//
// The application gives each device manager its server through the manager's services:
//     services.createPelinox = PelinoxUtil::CreateDevicePelinox;
//
// The thread answers discovery whenever it runs, listens on TCP only while the owner's VR mode is on,
// serves one client at a time and drops a client that sends nothing for 2 s. It never waits on a lock or
// a peer without end: the device-manager lock is tried until the thread is asked to stop, a frame is
// encoded under the server lock but sent after it is released, and a send whose peer takes no byte for
// 2 s ends the connection. Stopping therefore always joins within a few seconds.
#pragma once

#include "Common/Socket.h"
#include "Common/Status.h"
#include "Common/Thread.h"
#include "Direct3DUtil/Device3DManagerServices.h"
#include "Pelinox/CodecVPX.h"
#include "Pelinox/PelinoxProtocol.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Direct3DUtil {
class CDevice3DManager11;
} // namespace Direct3DUtil

namespace PelinoxUtil {

// What the server needs of its owner.
class IPelinoxOwner {
public:
    virtual ~IPelinoxOwner() = default;
    // Nonzero while the render state's VR mode is on; read by the server thread at any time.
    virtual uint32_t GetVRMode() const = 0;
    // The device-manager lock, held while the stream render target and the encoder are re-created.
    virtual std::recursive_mutex& GetDeviceManagerLock() = 0;
    // Holding the device-manager lock: the stream render target at the server's requested size.
    virtual BOOL CreateStreamRenderTarget(CStatus* pStatus) = 0;
    // Holding the device-manager lock: tells the view that the client's version is not supported.
    virtual BOOL NotifyClientVersionError(CStatus* pStatus) = 0;
};

class CPelinox : public Direct3DUtil::IPelinoxServer {
public:
    static constexpr uint32_t NoSocket = 0xFFFFFFFF;
    // How long a closed port is waited for before it is tried again.
    static constexpr uint32_t PortRetryMs = 5000;
    // How long a "fram" waits for a rendered image of the profile's size.
    static constexpr uint32_t ImageWaitMs = 2000;

    explicit CPelinox(std::unique_ptr<IPelinoxOwner> owner);
    CPelinox(const CPelinox&) = delete;
    CPelinox& operator=(const CPelinox&) = delete;
    // The owner has stopped the thread before.
    ~CPelinox() override = default;

    // What the device manager uses.
    VSKCommon::CThread& GetThread() override { return m_thread; }
    VSKCommon::CThread::Routine GetThreadRoutine() override { return &ThreadProc; }
    uint32_t GetRequestedWidth() const override { return m_requestedWidth; }
    uint32_t GetRequestedHeight() const override { return m_requestedHeight; }
    Platform::Float4x4 GetPoseMatrix() const override { return m_pose; }
    uint16_t& GetPort() override { return m_port; }
    BOOL ConfigureEncoder(uint32_t bitRateKbps, CStatus* pStatus) override;
    void DestroyEncoder() override { m_codec.Destroy(); }
    BOOL SetRawImageFromPixels(uint32_t width, uint32_t height, const uint8_t* pixels,
                               CStatus* pStatus) override;

    virtual VSKCommon::CSocket& GetSocket() { return m_socket; }
    // The flag word of the last profile served.
    virtual uint32_t GetProfileFlag() const { return m_profileFlag; }
    // Under the server lock.
    virtual const CodecVPXUtil::CRawImage& GetRawImage() const { return m_rawImage; }
    virtual CodecVPXUtil::CCodecVPX& GetCodec() { return m_codec; }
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
    // Encodes the raw image under the server lock, once it has the requested size (waiting for it up to
    // ImageWaitMs), then sends its frame packets to the client. Fails when there is no image of that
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

private:
    enum class EConnectionEnd { Closed, VersionRefused };
    // Why discovery and listening ended: a socket failed (all are opened again), the thread was asked
    // to stop, or a client of an unsupported version ended it.
    enum class EServeEnd { SocketFailed, Stopped, ClientRefused };

    BOOL OpenSocketRetrying(BOOL (VSKCommon::CSocket::*open)(uint16_t, uint32_t&, CStatus*), uint32_t& id,
                            CStatus* pStatus);
    bool IsStopRequested() { return m_thread.GetStopRequested() != 0; }
    // Flushes an encoder in use and closes every socket.
    void EndStreaming();
    // Discovery and listening, and the client of each accepted connection in turn.
    EServeEnd ServeSockets();
    // Opens or closes the listening socket to follow the owner's VR mode; false when stopped.
    bool FollowVRMode();
    EConnectionEnd ServeClient();
    BOOL ApplyProfile(const SPelinoxProfile& profile, CStatus* pStatus);
    BOOL EncodeFrame(CStatus* pStatus);
    // The device-manager lock, tried until it is free or the thread is asked to stop (then not owned).
    std::unique_lock<std::recursive_mutex> LockDeviceManager();

    VSKCommon::CThread m_thread;
    VSKCommon::CSocket m_socket;
    // Written by the server thread (a profile's holding the device-manager lock), read by the render
    // thread.
    std::atomic<uint32_t> m_requestedWidth{0};
    std::atomic<uint32_t> m_requestedHeight{0};
    uint32_t m_profileFlag = 0;
    CodecVPXUtil::CRawImage m_rawImage;
    // Signalled under the server lock whenever the raw image is converted.
    std::condition_variable_any m_rawImageConverted;
    CodecVPXUtil::CCodecVPX m_codec;
    // 1 while an encoder has been initialised for a profile.
    uint32_t m_streaming = 0;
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
