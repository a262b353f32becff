// One eye-field-of-view layer of the headset: per eye a texture swap chain with its render-target
// views, a depth view, a viewport, the render description and the tracked eye pose; and the record
// handed to frame submission. Eye 0 is the left eye, eye 1 the right.
#pragma once

#include "Common/Status.h"
#include "Common/VecArray.h"
#include "Direct3DUtil/D3D11.h"
#include "Platform/Math.h"
#include "Platform/VR/VR.h"

#include <memory>

namespace OculusVRUtil {

using Direct3DUtil::CComPtr;
using Direct3DUtil::ID3D11DepthStencilView;
using Direct3DUtil::ID3D11Device;
using Direct3DUtil::ID3D11DeviceContext;
using Direct3DUtil::ID3D11RenderTargetView;
using Platform::VR::ovrSession;

inline constexpr int kEyeCount = Platform::VR::ovrEye_Count;

// The camera the eyes are carried by, in tracking metres: its base stands one metre above the tracking
// origin and it never turns.
class alignas(16) COVRCamera {
public:
    COVRCamera(Platform::Vector position, Platform::Vector orientation)
        : m_position(position), m_orientation(orientation) {}
    virtual ~COVRCamera() = default;

    virtual const Platform::Vector& GetPosition() const { return m_position; }
    virtual const Platform::Vector& GetOrientation() const { return m_orientation; }
    // Left-handed look-at along the camera's turned forward (0, 0, 1) with its turned up (0, 1, 0).
    Platform::Matrix GetViewMatrix() const;

private:
    Platform::Vector m_position;
    Platform::Vector m_orientation;
};

// Binds the one view with the depth view and clears them: the colour to clearColour (transparent black
// when null), depth and stencil to 1.0 and 0 when there is a depth view.
void BindAndClearRenderTarget(ID3D11DeviceContext* context, ID3D11RenderTargetView* view,
                              ID3D11DepthStencilView* depthView, const float* clearColour);

// One eye's texture swap chain and a render-target view of each of its buffers.
class COVRRenderTexture {
public:
    // 8-bit sRGB RGBA, 640 x 480, one mip level and sample, typeless, bound as a render target.
    COVRRenderTexture();
    COVRRenderTexture(const COVRRenderTexture&) = delete;
    COVRRenderTexture& operator=(const COVRRenderTexture&) = delete;

    virtual Platform::VR::ovrTextureSwapChainDesc& GetDesc() { return m_desc; }
    virtual const Platform::VR::ovrTextureSwapChainDesc& GetDesc() const { return m_desc; }
    virtual Platform::VR::ovrTextureSwapChain& GetSwapChain() { return m_swapChain; }
    virtual const Platform::VR::ovrTextureSwapChain& GetSwapChain() const { return m_swapChain; }
    // Releases the views, then destroys the swap chain.
    virtual ~COVRRenderTexture();

    // The swap chain from the description, on the device. StatusSystemError with the runtime's result
    // (traced) when the runtime refuses it or a buffer; the Direct3D failure of a view.
    BOOL Create(ovrSession session, ID3D11Device* device, CStatus* pStatus);
    // The view of the buffer the runtime wants drawn next; null without a swap chain.
    ID3D11RenderTargetView* GetCurrentRenderTargetView();

private:
    BOOL AddBufferView(ID3D11Device* device, int32_t index, CStatus* pStatus);

    Platform::VR::ovrTextureSwapChainDesc m_desc;
    ovrSession m_session = nullptr;
    Platform::VR::ovrTextureSwapChain m_swapChain = nullptr;
    CVecArray<CComPtr<ID3D11RenderTargetView>> m_views;
};

// The depth texture and view of one eye, D24S8, the eye's size.
class CEyeDepthView {
public:
    CEyeDepthView(uint32_t width, uint32_t height) : m_width(width), m_height(height) {}
    // StatusSystemError with the HRESULT when Direct3D refuses the texture or the view.
    BOOL Create(ID3D11Device* device, CStatus* pStatus);
    ID3D11DepthStencilView* GetView() const { return m_view; }

private:
    uint32_t m_width;
    uint32_t m_height;
    CComPtr<ID3D11DepthStencilView> m_view;
};

class COVRLayer {
public:
    // Identity eye matrices; then creates both eyes' swap chains and depth views for the density
    // (IsCreated tells whether that worked) and reads the render descriptions.
    COVRLayer(ovrSession session, ID3D11Device* device, float pixelsPerDisplayPixel);
    COVRLayer(const COVRLayer&) = delete;
    COVRLayer& operator=(const COVRLayer&) = delete;

    virtual ovrSession& GetSession() { return m_session; }
    virtual Platform::VR::ovrLayerEyeFov& GetEyeFovLayer() { return m_eyeFovLayer; }
    virtual const Platform::VR::ovrLayerEyeFov& GetEyeFovLayer() const { return m_eyeFovLayer; }
    // The view and projection of the eye set up last (row vectors); after a frame, eye 1's.
    virtual const Platform::Matrix& GetEyeView() const { return m_eyeView; }
    virtual const Platform::Matrix& GetEyeProjection() const { return m_eyeProjection; }
    virtual ~COVRLayer();

    // 1 when both eyes were made; otherwise the status of the failure.
    BOOL IsCreated(CStatus* pStatus);
    // Both eye poses for the display time of the next frame, from the head pose and the eye offsets.
    void UpdateEyePoses(Platform::VR::ovrTrackingState* pTracking);
    // Binds and clears the eye's targets and viewport, and computes its view and projection for the
    // eye camera (left-handed, scene units); pViewProjection receives view x projection.
    void SetupEye(int eye, Platform::Matrix* pViewProjection, ID3D11DeviceContext* context,
                  const COVRCamera& camera, const float* clearColour, float nearZ, float farZ);
    // The submission record: both eyes' swap chains, viewports, fields of view and tracked poses.
    void FillEyeFovLayer();

    COVRRenderTexture* GetRenderTexture(int eye) const { return m_renderTextures[eye].get(); }
    CEyeDepthView* GetDepthView(int eye) const { return m_depthViews[eye].get(); }
    const Platform::VR::ovrRecti& GetViewport(int eye) const { return m_viewports[eye]; }
    const Platform::VR::ovrEyeRenderDesc& GetRenderDesc(int eye) const { return m_renderDescs[eye]; }
    const Platform::VR::ovrPosef& GetEyePose(int eye) const { return m_eyePoses[eye]; }

private:
    BOOL Create(ID3D11Device* device, float pixelsPerDisplayPixel, CStatus* pStatus);
    BOOL CreateEye(int eye, ID3D11Device* device, float pixelsPerDisplayPixel, CStatus* pStatus);
    void ReadRenderDescs();

    ovrSession m_session;
    Platform::VR::ovrEyeRenderDesc m_renderDescs[kEyeCount]{};
    Platform::VR::ovrRecti m_viewports[kEyeCount]{};
    std::unique_ptr<COVRRenderTexture> m_renderTextures[kEyeCount];
    std::unique_ptr<CEyeDepthView> m_depthViews[kEyeCount];
    Platform::VR::ovrPosef m_eyePoses[kEyeCount]{};
    Platform::VR::ovrLayerEyeFov m_eyeFovLayer{};
    Platform::Matrix m_eyeView;
    Platform::Matrix m_eyeProjection;
    CStatus m_createStatus;
};

} // namespace OculusVRUtil
