// What the device manager calls of the 3D worlds, the head-mounted display session and the phone-stream
// server. Those subsystems implement these interfaces; the manager holds them and calls nothing else.
// Every operation runs on the render thread inside the device-manager lock unless it says otherwise.
#pragma once

#include "Common/Status.h"
#include "Common/Thread.h"
#include "Platform/Gfx/Gfx.h"
#include "Platform/Math.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace DocData {
class CDocData;
} // namespace DocData

namespace Settings {
class ITouchControllerState;
} // namespace Settings

namespace Direct3DUtil {

class CDevice3D11;
class CDevice3DManager11;
class CDevice3DManagerParam11;
class CDevice3DManagerState;
struct CD3DColor;

// One document's 3D world: its meshes, primitives, tracked hands and physics world.
class IDevice3DWorld11 {
public:
    virtual ~IDevice3DWorld11() = default;
    // Builds the tracked hands from the two hand models and creates the physics world.
    virtual BOOL Create(CDevice3D11& device, const DocData::CDocData* handModels, class IBasicVR* vr,
                        CStatus* pStatus) = 0;
    // Once per frame: physics settings into the physics world, poses, motion, one physics step, with
    // the pass parameters' render state, view and zoom factor.
    virtual BOOL Update(CDevice3DManagerParam11& params, CStatus* pStatus) = 0;
    // The main pass: spheres, cubes, simple meshes, meshes and hands.
    virtual BOOL Render(CDevice3DManagerParam11& params, CStatus* pStatus) = 0;
    // Debug drawing of the physics bodies; the main pass calls it with translucent 0.
    virtual BOOL RenderPhysicsWorld(CDevice3DManagerParam11& params, BOOL translucent, CStatus* pStatus) = 0;
    // What is drawn without depth writes, after Render.
    virtual BOOL RenderNoDepthWrite(CDevice3DManagerParam11& params, CStatus* pStatus) = 0;
    // The bone markers; called only while render bone is set.
    virtual BOOL RenderBones(CDevice3DManagerParam11& params, CStatus* pStatus) = 0;
    // Rebuilds the physics world and every mesh's bodies.
    virtual BOOL ResetPhysicsWorld(CDevice3D11& device, const CDevice3DManagerState& renderState,
                                   CStatus* pStatus) = 0;
};

// Makes the worlds that CreateWorld adds: all drawable arrays empty, no physics world, motion stopped.
class IDevice3DWorldFactory {
public:
    virtual std::unique_ptr<IDevice3DWorld11> CreateEmptyWorld() = 0;

protected:
    ~IDevice3DWorldFactory() = default;
};

// One eye layer of the head-mounted display.
class IOVRLayer {
public:
    // The current eye view matrix.
    virtual Platform::Float4x4 GetEyeView() const = 0;

protected:
    ~IOVRLayer() = default;
};

// The head-mounted display session. Without a runtime (the normal case on this platform) Create fails
// and every other operation reports that there is no session.
class IBasicVR {
public:
    virtual ~IBasicVR() = default;
    // Starts the runtime and the session; gives the LUID of the display's graphics adapter. 0: none.
    virtual BOOL Create(Platform::Gfx::LUID* adapterLuid) = 0;
    // Non-zero while a session exists.
    virtual uint32_t GetCreated() const = 0;
    // The display's resolution in pixels; valid after a successful Create.
    virtual uint32_t GetDisplayWidth() const = 0;
    virtual uint32_t GetDisplayHeight() const = 0;
    virtual BOOL AddLayer(CDevice3D11& device, CStatus* pStatus) = 0;
    // The mirror texture of display resolution times the scales.
    virtual BOOL CreateMirrorTexture(CDevice3D11& device, float scaleX, float scaleY, CStatus* pStatus) = 0;
    // 0 x 0 until the mirror texture exists.
    virtual uint32_t GetMirrorWidth() const = 0;
    virtual uint32_t GetMirrorHeight() const = 0;
    // The first eye layer; null without one.
    virtual const IOVRLayer* GetLayer() const = 0;
    // The session's Touch controllers; null when the session object has none. It lives as long as the
    // session object, which outlives the worlds.
    virtual Settings::ITouchControllerState* GetTouch() = 0;
    // Both eyes through the manager's SetViewProjection, RenderWorld and RenderOverlay of the first
    // view, then submission, and the mirror copied into the render state's window target and presented.
    // 0 without a session or when a step fails.
    virtual BOOL RenderFrame(CDevice3DManager11& manager, const Platform::Float4x4& view,
                             const CD3DColor& clearColor, CStatus* pStatus) = 0;
};

// The session of a machine without a head-mounted display runtime.
std::unique_ptr<IBasicVR> CreateAbsentVR();

// The phone-stream server (the Pelinox library's CPelinox, made by its CreateDevicePelinox): its thread,
// the phone's requested frame size and head pose, the next raw frame image and the VP8 encoder. Its lock (the
// critical section of its thread object) guards the head pose and the raw image; whoever needs it together
// with the device-manager lock takes that one first.
class IPelinoxServer {
public:
    virtual ~IPelinoxServer() = default;
    virtual VSKCommon::CThread& GetThread() = 0;
    // The server loop, run on GetThread with this server as context. On a profile message it has the
    // owner's PreparePelinoxRenderTarget make the stream images without the device-manager lock, then
    // takes the lock for SwapInPelinoxRenderTarget alone.
    virtual VSKCommon::CThread::Routine GetThreadRoutine() = 0;
    // The frame size of the phone's last profile message; 0 before the first. Read under either lock.
    virtual uint32_t GetRequestedWidth() const = 0;
    virtual uint32_t GetRequestedHeight() const = 0;
    // The phone's head pose; read under the server's lock.
    virtual Platform::Float4x4 GetPoseMatrix() const = 0;
    virtual uint16_t& GetPort() = 0;
    // The VP8 encoder as the stream starts it, at the bit rate in kbit/s; called before the thread starts.
    virtual BOOL ConfigureEncoder(uint32_t bitRateKbps, CStatus* pStatus) = 0;
    // Ends the encoder; called once the thread has ended.
    virtual void DestroyEncoder() = 0;
    // The raw image from width x height tightly packed 4-byte pixels, top row first (the raw image's
    // SetFromPixels); called under the server's lock.
    virtual BOOL SetRawImageFromPixels(uint32_t width, uint32_t height, const uint8_t* pixels,
                                       CStatus* pStatus) = 0;
};

// PostMessage to a view window, from any thread.
class IWindowMessagePoster {
public:
    virtual void PostMessage(Platform::Gfx::HWND window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam) = 0;

protected:
    ~IWindowMessagePoster() = default;
};

// What a device manager is built with; empty members get the manager's defaults: no worlds can be
// created, no head-mounted display, no phone-stream server, no window notified.
struct CDevice3DManagerServices {
    IDevice3DWorldFactory* worldFactory = nullptr;
    std::unique_ptr<IBasicVR> vr;
    // Makes the server with the manager as its owner.
    std::function<std::unique_ptr<IPelinoxServer>(CDevice3DManager11& owner)> createPelinox;
    IWindowMessagePoster* messagePoster = nullptr;
};

} // namespace Direct3DUtil
