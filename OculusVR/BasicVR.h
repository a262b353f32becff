// The headset session: the runtime session, its eye layers (one is used), the eye camera and the
// mirror that is copied into the desktop window, and the Touch handle. The device manager owns one,
// opens it while it builds its device and draws one headset frame with it per render-thread frame.
//
//     CBasicVR vr;
//     uint64_t luid = 0;
//     if (vr.Create(&luid)) {                       // 0: no headset, take the desktop paths
//         ... build the device on the adapter luid names ...
//         vr.AddLayer(device, &status);
//         vr.CreateMirrorTexture(device, 0.5f, 0.5f);
//     }
//     vr.RenderFrame(&manager, sceneView, clearColour); // render thread, under the lock
#pragma once

#include "Direct3DUtil/D3D11.h"
#include "Direct3DUtil/RenderTarget.h"
#include "OculusVR/OVRLayer.h"
#include "OculusVR/OculusTouch.h"

#include <memory>

namespace Direct3DUtil {
class CDevice3D11;
class CDevice3DRenderParam11;
} // namespace Direct3DUtil

namespace OculusVRUtil {

// What one headset frame needs of the device manager that draws it.
class IVRFrameHost {
public:
    // The manager's device (the layers were made on it); null before it exists.
    virtual Direct3DUtil::CDevice3D11* GetDevice() = 0;
    // The view and projection (row vectors) of the draws that follow.
    virtual BOOL SetViewProjection(const Platform::Matrix& view, const Platform::Matrix& projection,
                                   CStatus* pStatus) = 0;
    // The main and the second pass of that render parameter's world (null: the first) into the bound
    // render target.
    virtual BOOL RenderWorld(Direct3DUtil::CDevice3DRenderParam11* pParam, CStatus* pStatus) = 0;
    virtual BOOL RenderWorldOverlay(Direct3DUtil::CDevice3DRenderParam11* pParam, CStatus* pStatus) = 0;
    // The desktop window's render target of the render state.
    virtual Direct3DUtil::CRenderTargetForWindow11& GetWindowTarget() = 0;

protected:
    ~IVRFrameHost() = default;
};

// Format, width, height, misc flags and mirror options of the mirror texture.
struct SMirrorDesc {
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint32_t miscFlags;
    uint32_t mirrorOptions;
};

inline constexpr int32_t kMaxLayerCount = 16;

class CBasicVR {
public:
    CBasicVR();
    CBasicVR(const CBasicVR&) = delete;
    CBasicVR& operator=(const CBasicVR&) = delete;

    virtual ovrSession& GetSession() { return m_session; }
    // Its width and height are the mirror's, which the desktop window's back buffer takes.
    virtual const SMirrorDesc& GetMirrorDesc() const { return m_mirrorDesc; }
    virtual COculusTouch& GetTouch() { return m_touch; }
    virtual const ovrSession& GetSession() const { return m_session; }
    // Destroy, then shuts the runtime down.
    virtual ~CBasicVR();

    // Opens the session and writes the identifier (LUID) of the headset's graphics adapter. A second call
    // while created keeps the session and succeeds. 0 (traced) when there is no runtime or headset.
    BOOL Create(uint64_t* pAdapterLuid = nullptr);
    // Adds one eye layer on the device: StatusTooLarge at 16 layers, the layer's status when its swap
    // chains or depth views cannot be made (the layer is not kept), StatusFatalNoMemory when making it
    // ran out of memory.
    BOOL AddLayer(ID3D11Device* device, CStatus* pStatus);
    COVRLayer* GetLayer() { return m_layers[0].get(); }
    // The mirror at the display resolution times the scales. 0 (traced) when the runtime refuses it.
    BOOL CreateMirrorTexture(ID3D11Device* device, float scaleX, float scaleY);
    // One headset frame: both eyes drawn by the manager with sceneView x eye view, submitted, and the
    // mirror copied into the window target, which is then presented. 0 without a session, context or
    // layer and when a draw or the submission fails; then nothing is presented.
    BOOL RenderFrame(IVRFrameHost* manager, const Platform::Matrix& sceneView, const float clearColour[4]);
    // Submits the first layerCount layers (fewer than 16, all added). 0 (traced) when the runtime refuses.
    BOOL SubmitFrame(int32_t layerCount);
    BOOL CopyMirrorToSwapChain(ID3D11DeviceContext* context, Direct3DUtil::IDXGISwapChain* swapChain);
    // Releases the mirror, the layers and the session; a second call finds nothing left.
    void Destroy();

    // Non-zero while a session exists: the device manager's VR value.
    uint32_t GetCreated() const { return m_created ? 1 : 0; }
    // Read at Create: the display resolution and the default eye fields of view.
    const Platform::VR::ovrHmdDesc& GetHmdDesc() const { return m_hmdDesc; }
    int32_t GetLayerCount() const { return m_layerCount; }

private:
    BOOL DrawEye(IVRFrameHost& manager, COVRLayer& layer, int eye, ID3D11DeviceContext* context,
                 const Platform::Matrix& sceneView, const float clearColour[4]);

    ovrSession m_session = nullptr;
    Platform::VR::ovrHmdDesc m_hmdDesc{};
    bool m_created = false;
    std::unique_ptr<COVRLayer> m_layers[kMaxLayerCount];
    int32_t m_layerCount = 0;
    std::unique_ptr<COVRCamera> m_eyeCamera;
    Platform::VR::ovrMirrorTexture m_mirror = nullptr;
    float m_mirrorScale[2] = {1.0f, 1.0f};
    SMirrorDesc m_mirrorDesc{};
    COculusTouch m_touch;
};

} // namespace OculusVRUtil
