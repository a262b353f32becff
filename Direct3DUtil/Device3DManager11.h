// The Direct3D 11 device manager, the only manager made at run time: the device and its pipeline
// objects, the views' window render targets, the documents' 3D worlds, the head-mounted display
// session and the phone-stream server with its stream render target.
//
//     CDevice3DManager11 manager(api, std::move(services));
//     if (!manager.CreateDeviceAndPipelineForVR(nullptr, 0.5f, 0.5f, pStatus)) return PassThrough(pStatus);
//     if (!manager.StartRenderThread(pStatus)) return PassThrough(pStatus);
//
// Output modes of the first view (the first enabled render parameter), read from the render state:
// VR on, phone mode off: the head-mounted display; VR and phone mode on: the phone stream; otherwise,
// or whenever the no-VR mode is on: a desktop pass into its window. Every other view is a desktop pass.
#pragma once

#include "Common/Status.h"
#include "Common/VecArray.h"
#include "Direct3DUtil/Buffer.h"
#include "Direct3DUtil/D3D11.h"
#include "Direct3DUtil/Device3D.h"
#include "Direct3DUtil/Device3DManager.h"
#include "Direct3DUtil/Device3DManagerParam.h"
#include "Direct3DUtil/Device3DManagerServices.h"
#include "Direct3DUtil/RenderTarget.h"
#include "Direct3DUtil/Shader.h"
#include "Direct3DUtil/Texture.h"
#include "Direct3DUtil/VertexFormat.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Direct3DUtil {

// Where the first view goes, by the render state's modes.
enum class FirstViewOutput { Desktop, HeadMountedDisplay, PhoneStream };
FirstViewOutput GetFirstViewOutput(const CDevice3DManagerState& state);
// The stream server runs while the phone mode is on and the no-VR mode off, whatever VR mode says.
bool IsPelinoxWanted(const CDevice3DManagerState& state);
// The stream cameras' head view: the inverse view adjustment times the phone's head pose.
Platform::Matrix StreamHeadView(const CDevice3DManagerState& state);

// The header of a device-independent bitmap (the 40-byte BITMAPINFOHEADER): a positive height means
// the rows are stored bottom row first.
struct SBitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 32;
    uint32_t compression = 0; // BI_RGB
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

// The message that tells a view window the manager's output size changed: rebuild the window target.
inline constexpr uint32_t WM_APP_OUTPUT_SIZE_CHANGED = 0x8000;
// The message that tells the view window the phone client's version is not supported (WM_APP+1, both
// parameters 0): the view reports it and switches the phone-streaming mode off.
inline constexpr uint32_t WM_APP_PELINOX_CLIENT_VERSION_ERROR = 0x8001;

// The phone stream's images at one size: the target the stream is drawn into and the CPU-readable copy
// its pixels are read from.
struct SStreamImages {
    CRenderTargetForTexture11 target;
    CTexture2D11 staging;
};

class CDevice3DManager11 : public CImageObjectBase11<CDevice3DManager> {
public:
    // The six constant buffers; the first is spare and never created.
    enum ConstantBuffer : uint32_t { CbSpare, CbView, CbProj, CbModel, CbBone, CbPMX, CbCount };

    // api is not owned and must outlive the manager.
    CDevice3DManager11(CDirect3D11* api, CDevice3DManagerServices services);
    // Stops the render thread and then the stream server, so that no frame can restart the stream
    // while it is being stopped, and releases the device.
    ~CDevice3DManager11() override;

    uint32_t& GetWidth() override { return m_width; }
    const uint32_t& GetWidth() const override { return m_width; }
    uint32_t& GetHeight() override { return m_height; }
    const uint32_t& GetHeight() const override { return m_height; }
    void SetFormatDXGI(DXGI_FORMAT format) override { m_format = format; }
    DXGI_FORMAT GetFormatDXGI() const override { return m_format; }
    // Output 640 x 480, colour format 28, depth format 45; VR mode off in both states.
    void Reset() override;
    // The window targets, the shaders, the device and the adapter go.
    void Release() override;

    virtual CDevice3D11* GetDevice() { return &m_device; }
    virtual CDevice3DContext11& GetContext() { return m_context; }
    virtual IBasicVR* GetVR() { return m_vr.get(); }
    virtual IPelinoxServer* GetPelinox() { return m_pelinox.get(); }
    void GetVRValue(uint32_t* value) override;
    virtual CDevice3DManagerParam11& GetPassParams() { return m_passParams; }
    virtual CVertexShader11& GetVertexShader() { return m_vertexShader; }
    virtual CPixelShader11& GetPixelShader() { return m_pixelShader; }
    virtual CWindowRenderTargets& GetWindowRenderTargets() { return m_windowTargets; }
    virtual CDevice3DWorlds& GetWorlds() { return m_worlds; }
    virtual CConstantBuffer11& GetConstantBuffer(ConstantBuffer which) { return m_constantBuffers[which]; }
    virtual CRenderTargetForTexture11& GetStreamRenderTarget() { return m_stream->target; }
    virtual CTexture2D11& GetStagingTexture() { return m_stream->staging; }

    // Device and pipeline (set-up, on the user-interface thread before the render thread runs).
    virtual BOOL CreateDevice(HWND window, CStatus* pStatus);
    virtual BOOL CreateDeviceAndPipeline(HWND window, uint32_t width, uint32_t height, CStatus* pStatus);
    // On the display's adapter at its resolution times the scales when a VR session exists, else on
    // the default adapter at 1280 x 960 times the scales.
    virtual BOOL CreateDeviceAndPipelineForVR(HWND window, float scaleX, float scaleY, CStatus* pStatus);
    virtual BOOL CreatePipelineObjects(CStatus* pStatus);
    // A new world from the world factory; an empty handle when it cannot be made.
    virtual CDevice3DWorldHandle CreateWorld(const DocData::CDocData* handModels, CStatus* pStatus);
    virtual BOOL DestroyWorld(CDevice3DWorldHandle world, CStatus* pStatus);
    // Appends a window target made with the given parameters; a target whose creation fails stays.
    virtual BOOL CreateWindowRenderTarget(CWindowRenderTargetHandle* target,
                                          const SRenderTargetParams& params, CStatus* pStatus);
    virtual BOOL DestroyWindowRenderTarget(CWindowRenderTargetHandle target, CStatus* pStatus);

    // The frame (render thread, inside the lock).
    BOOL UpdateWorlds(CStatus* pStatus) override;
    virtual BOOL UpdateWorld(IDevice3DWorld11& world, CStatus* pStatus);
    using CDevice3DManager::RenderFrame;
    BOOL RenderFrame(CStatus* pStatus) override;
    // The first enabled view showing the world (any world for null); StatusNotFound without one.
    virtual CDevice3DRenderParam11* FindRenderParam(const IDevice3DWorld11* world, CStatus* pStatus);
    // For the head-mounted display's eyes: the view (translation scaled by 0.1) and the projection
    // into vertex-shader registers b0 and b1, the unscaled ones into the pass parameters.
    virtual BOOL SetViewProjection(const Platform::Float4x4& view, const Platform::Float4x4& projection,
                                   CStatus* pStatus);
    // The main pass of one view (null: the first view), then its overlay pass.
    virtual BOOL RenderWorld(CDevice3DRenderParam11* renderParam, CStatus* pStatus);
    virtual BOOL RenderOverlay(CDevice3DRenderParam11* renderParam, CStatus* pStatus);
    virtual BOOL PresentFirstView(CStatus* pStatus);
    virtual BOOL ResetWorldPhysics(CDevice3DWorldHandle world, CStatus* pStatus);

    // The phone stream (render thread inside the lock, unless said otherwise).
    virtual BOOL StartPelinox(CStatus* pStatus);
    // Asks the server thread to stop and releases the stream target at once; the thread is joined
    // and the encoder destroyed once the lock is released (CompletePelinoxStop), so that a server
    // thread waiting for the lock can take it, see the request and end.
    virtual void StopPelinox();
    // Joins a server thread asked to stop and then destroys the encoder; called without the lock. 0 while
    // the thread still runs (the stop could not end it): its encoder, and the server, stay its own, and
    // the stream stays stopped until a later call sees the thread end.
    virtual BOOL CompletePelinoxStop();
    // The stream images (target and staging texture) at width x height (even sides, 16 to
    // MaxStreamFrameWidth x MaxStreamFrameHeight; StatusBadArgument otherwise), or for 0 x 0 at the size
    // the stream started at, into prepared. Made without the lock, by the server's own thread, so that
    // the render thread draws on while they are made; never-used images may go on any thread.
    virtual BOOL PreparePelinoxRenderTarget(uint32_t width, uint32_t height,
                                            std::unique_ptr<SStreamImages>* prepared, CStatus* pStatus);
    // Holding the lock: the prepared images become the stream's and those they replace are released; the
    // output size follows them and the view is told. StatusNop (the images dropped) while the stream is
    // being stopped.
    virtual BOOL SwapInPelinoxRenderTarget(std::unique_ptr<SStreamImages> prepared, CStatus* pStatus);
    // From any thread, holding no lock: stream images made but never swapped in. The device's objects go
    // only where no frame can be using the device, so the render thread releases them in its next frame.
    virtual void DiscardPelinoxRenderTarget(std::unique_ptr<SStreamImages> images);
    // Both, at the phone's requested size, or at the current size before the phone asked.
    virtual BOOL CreatePelinoxRenderTarget(CStatus* pStatus);
    // The render state's VR mode as the last frame began with it, for the server thread.
    virtual uint32_t GetStreamVRMode() const { return m_streamVRMode.load(std::memory_order_relaxed); }
    // Posts WM_APP_PELINOX_CLIENT_VERSION_ERROR to the render state's window target's window; called by
    // the server thread holding the device-manager lock. Fails with StatusWrongState without a window
    // or a message poster.
    virtual BOOL NotifyPelinoxClientVersionError(CStatus* pStatus);
    // The stream frame's pixels to the server's raw image; StatusNop until the phone's size is in place.
    virtual BOOL SendPelinoxFrame(CRenderTargetForTexture11& streamTarget, CStatus* pStatus);
    // The view's presented image at the phone's requested size to the server's raw image; nothing
    // while the phone has not asked for a size. Called holding the device-manager lock.
    virtual BOOL SendViewImageToPelinox(CDevice3DRenderParam11& renderParam, CStatus* pStatus);
    virtual BOOL CaptureViewToPelinox(CDevice3DRenderParam11& renderParam, uint32_t width, uint32_t height,
                                      CStatus* pStatus);
    // The window target's last presented image, width x height from its top-left corner (what lies
    // outside the image is black), as a 32-bit bitmap: B, G, R, 0 per pixel, bottom row first.
    // pixels holds width x height x 4 bytes.
    virtual BOOL CaptureWindowToDIB(CRenderTargetForWindow11& window, uint32_t width, uint32_t height,
                                    SBitmapInfoHeader* header, uint8_t* pixels, CStatus* pStatus);
    virtual BOOL StartPelinoxThread(CStatus* pStatus);
    virtual BOOL StopPelinoxThread(CStatus* pStatus);

protected:
    void SetFrameInterval(uint32_t ticks) override { m_passParams.GetFrameInterval() = ticks; }
    void AfterFrameUnlocked() override;

private:
    BOOL KeepDeviceAdapter(CStatus* pStatus);
    BOOL CreateShaders(CStatus* pStatus);
    BOOL CreateStates(CStatus* pStatus);
    BOOL CreateConstantBuffers(CStatus* pStatus);
    BOOL CheckPassReady(CStatus* pStatus);
    // The world of a pass's view (null: the first view, which renderParam then names) once the
    // pipeline is ready; null with the reason.
    IDevice3DWorld11* BeginPass(CDevice3DRenderParam11*& renderParam, CStatus* pStatus);
    void BindConstantBuffers();
    void MeterFrameRate();
    void SetPass(CDevice3DRenderParam11* renderParam, IDevice3DWorld11* world);
    BOOL RenderDesktopPass(CDevice3DRenderParam11& param, CRenderTargetForWindow11& target, CStatus* pStatus);
    BOOL RenderStreamPass(CDevice3DRenderParam11& param, CStatus* pStatus);
    BOOL RenderStreamEye(CDevice3DRenderParam11& param, BOOL leftEye, const Platform::Matrix& cameraView,
                         CStatus* pStatus);
    // The phone's last finite head pose, read under the server's lock, into the render state.
    void UpdatePhoneHeadPose();
    void RequestPelinoxStop();
    // The stream's images and the rows packed from them; the stream draws nothing until new ones exist.
    void ReleaseStreamImages();
    // Holding the lock, or once no other thread uses the device: what DiscardPelinoxRenderTarget was given.
    void ReleaseDiscardedStreamImages();
    void NotifyOutputSizeChanged();

    uint32_t m_width = 640;
    uint32_t m_height = 480;
    DXGI_FORMAT m_format = DXGI_FORMAT_R8G8B8A8_UNORM;
    DXGI_FORMAT m_depthFormat = DXGI_FORMAT_D24_UNORM_S8_UINT;
    CComPtr<IDXGIAdapter> m_adapter;
    CDirect3D11* m_api;
    CDevice3D11 m_device;
    CDevice3DContext11 m_context;
    CWindowRenderTargets m_windowTargets;
    CVecArray<CVertexFormat11> m_vertexFormats;
    CVertexShader11 m_vertexShader;
    CPixelShader11 m_pixelShader;
    CComPtr<ID3D11RasterizerState> m_rasterizerSolid;
    CComPtr<ID3D11RasterizerState> m_rasterizerWireFrame;
    CDevice3DWorlds m_worlds;
    CConstantBuffer11 m_constantBuffers[CbCount];
    std::unique_ptr<IBasicVR> m_vr;
    std::unique_ptr<IPelinoxServer> m_pelinox;
    std::unique_ptr<SStreamImages> m_stream = std::make_unique<SStreamImages>();
    // The output size when the stream started, which it goes back to when the phone has gone.
    uint32_t m_streamStartWidth = 0;
    uint32_t m_streamStartHeight = 0;
    CDevice3DManagerParam11 m_passParams;
    IDevice3DWorldFactory* m_worldFactory;
    IWindowMessagePoster* m_messagePoster;
    // The render state's VR mode, published at the start of each frame for the server thread.
    std::atomic<uint32_t> m_streamVRMode{0};
    // 1 between a stop requested inside a frame and the join after it.
    uint32_t m_pelinoxStopPending = 0;
    // A world went since the last frame (set under the lock); the frame whose flush let go of its
    // textures and buffers gives the freed memory back once the lock is released.
    bool m_worldDestroyed = false;
    bool m_returnFreedMemory = false;
    // Stream images handed back from other threads, until the render thread releases them.
    std::mutex m_discardedStreamsLock;
    std::vector<std::unique_ptr<SStreamImages>> m_discardedStreams;
    // The last phone head pose that was a rotation.
    Platform::Float4x4 m_lastPhonePose = IdentityFloat4x4();
    // The stream frame with its rows packed, when the mapping pads them.
    std::vector<uint8_t> m_packedFrame;
};

} // namespace Direct3DUtil
