// Where a pass draws: a colour view, optionally a depth-stencil view, a viewport and the pass's view
// and projection matrices. The window target draws into a swap chain whose Present hands the frame
// to the window's frame sink.
//
//     CRenderTargetForWindow11 target;
//     target.GetParams().window = &sink;              // the window's frame sink
//     target.GetParams().width = 1280;
//     target.GetParams().height = 720;
//     if (!target.Create(device, pStatus)) return PassThrough(pStatus);
//     target.SetToContext(context, pStatus);          // view to b0, projection to b1, viewport, views
//     target.ClearRenderTarget(context, nullptr, pStatus);
//     ...
//     target.Present(pStatus);
#pragma once

#include "Common/Status.h"
#include "Common/VecArray.h"
#include "Direct3DUtil/D3D11.h"
#include "Direct3DUtil/Device3D.h"
#include "Direct3DUtil/Texture.h"
#include "Platform/Math.h"

namespace Direct3DUtil {

struct SRenderTargetParams {
    HWND window = nullptr;
    uint32_t width = 640;
    uint32_t height = 480;
    DXGI_FORMAT colourFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
    uint32_t depthBuffer = 1; // when set, Create also makes the depth-stencil buffer
    DXGI_FORMAT depthFormat = DXGI_FORMAT_D24_UNORM_S8_UINT;
};

class CRenderTargetBase {
public:
    CRenderTargetBase();
    CRenderTargetBase(const CRenderTargetBase&) = default;
    CRenderTargetBase& operator=(const CRenderTargetBase&) = default;
    virtual ~CRenderTargetBase() = default;

    virtual const SRenderTargetParams& GetCreatedParams() const { return m_createdParams; }
    virtual SRenderTargetParams& GetCreatedParams() { return m_createdParams; }
    virtual const SRenderTargetParams& GetParams() const { return m_params; }
    virtual const D3D11_VIEWPORT& GetViewport() const { return m_viewport; }
    virtual ID3D11RenderTargetView* GetRenderTargetView() const { return m_colourView; }
    virtual ID3D11DepthStencilView* GetDepthStencilView() const { return m_depthView; }
    virtual const Platform::Float4x4& GetViewMatrix() const { return m_view; }
    virtual const Platform::Float4x4& GetProjectionMatrix() const { return m_projection; }
    virtual SRenderTargetParams& GetParams() { return m_params; }
    virtual D3D11_VIEWPORT& GetViewport() { return m_viewport; }
    virtual Platform::Float4x4& GetViewMatrix() { return m_view; }
    virtual Platform::Float4x4& GetProjectionMatrix() { return m_projection; }

    virtual BOOL Create(CDevice3D11& device, CStatus* pStatus) = 0;
    // The depth texture and its view for the parameters' size and depth format.
    virtual BOOL CreateDepthStencil(CDevice3D11& device, CStatus* pStatus);
    // Releases the colour view; the depth-stencil view stays until destruction.
    virtual void Release() { m_colourView.Reset(); }
    // Writes the view matrix (its translation scaled by 0.1) and the projection, transposed, to the
    // buffers bound at vertex-stage registers b0 and b1, then binds the viewport and both views.
    virtual BOOL SetToContext(ID3D11DeviceContext* context, CStatus* pStatus);
    // A null colour is (0, 0.125, 0.3, 1.0). Succeeds also without a colour view.
    virtual BOOL ClearRenderTarget(ID3D11DeviceContext* context, const float* colour, CStatus* pStatus);
    // Depth 1.0 and stencil 0. Succeeds also without a depth-stencil view.
    virtual BOOL ClearDepthStencil(ID3D11DeviceContext* context, CStatus* pStatus);

protected:
    // The colour view of the texture and, when asked, the depth buffer; then stores the view, the
    // viewport's size and the created parameters. On a failure the target keeps what it had.
    BOOL FinishOn(CDevice3D11& device, ID3D11Texture2D* texture, CStatus* pStatus);

private:
    SRenderTargetParams m_createdParams{nullptr, 0, 0, 0, 0, 0};
    SRenderTargetParams m_params;
    D3D11_VIEWPORT m_viewport;
    CComPtr<ID3D11RenderTargetView> m_colourView;
    CComPtr<ID3D11DepthStencilView> m_depthView;
    Platform::Float4x4 m_view;
    Platform::Float4x4 m_projection;
};

class CRenderTargetForWindow11 : public CRenderTargetBase {
public:
    CRenderTargetForWindow11() = default;
    CRenderTargetForWindow11(const CRenderTargetForWindow11&) = default;
    CRenderTargetForWindow11& operator=(const CRenderTargetForWindow11&) = default;

    virtual IDXGISwapChain* GetSwapChain() const { return m_swapChain; }
    // StatusWrongState without a swap chain; the HRESULT of the swap chain's Present is not checked.
    virtual BOOL Present(CStatus* pStatus);
    // A swap chain for the parameters' window, its colour view, and the depth buffer when asked.
    // On a failure the target keeps what it had.
    BOOL Create(CDevice3D11& device, CStatus* pStatus) override;
    // Releases the colour view and the swap chain.
    void Release() override;

private:
    CComPtr<IDXGISwapChain> m_swapChain;
};

// An offscreen target: the pass draws into the embedded texture, which can then be copied into a
// window target's back buffer.
class CRenderTargetForTexture11 : public CRenderTargetBase {
public:
    // 640 x 480 R8G8B8A8_UNORM, one mip level, default usage, bound as a render target only.
    CRenderTargetForTexture11();
    CRenderTargetForTexture11(const CRenderTargetForTexture11&) = delete;
    CRenderTargetForTexture11& operator=(const CRenderTargetForTexture11&) = delete;

    virtual const CTexture2D11* GetTexture() const { return &m_texture; }
    virtual CTexture2D11* GetTexture() { return &m_texture; }
    // Copies the texture, whole, to the window target's back buffer at (0, 0). StatusWrongState when
    // the window target has no swap chain.
    virtual BOOL CopyToTexture(CDevice3DContext11& context, CRenderTargetForWindow11& window,
                               CStatus* pStatus);
    // The texture at the parameters' size and colour format, its colour view, and the depth buffer
    // when asked.
    BOOL Create(CDevice3D11& device, CStatus* pStatus) override;
    // Releases the colour view, then the texture.
    void Release() override;

private:
    CTexture2D11 m_texture;
};

} // namespace Direct3DUtil

MV_EXTERN_VEC_ARRAY(Direct3DUtil::CRenderTargetForWindow11);
