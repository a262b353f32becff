/*
 * Creates the stream's two textures, one the GPU draws into and one the CPU can read, and copies
 * the drawn one into a window's back buffer. The render target hands its texture to the shared
 * base class, which finishes the setup, while the staging texture stands alone and keeps its own
 * size. The copy needs a created target, a swap chain and a device context.
 */
#include "Direct3DUtil/StreamOutputTarget.h"

#include "Direct3DUtil/Trace.h"

#include <algorithm>

namespace Direct3DUtil {

BOOL CStreamRenderTarget::Create(CDevice3D11& device, CStatus* pStatus) {
    if (!device.IsCreated(pStatus))
        return PassThrough(pStatus);
    const SRenderTargetParams& params = GetParams();
    const D3D11_TEXTURE2D_DESC desc = {params.width,
                                       params.height,
                                       1,
                                       1,
                                       params.colourFormat,
                                       {1, 0},
                                       D3D11_USAGE_DEFAULT,
                                       D3D11_BIND_RENDER_TARGET,
                                       0,
                                       0};
    CComPtr<ID3D11Texture2D> texture;
    HRESULT hr = device.GetDevice11()->CreateTexture2D(&desc, nullptr, texture.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    m_texture = texture;
    if (!FinishOn(device, texture, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

void CStreamRenderTarget::Release() {
    CRenderTargetBase::Release();
    m_texture.Reset();
}

BOOL CStreamRenderTarget::CopyToTexture(CDevice3DContext11& context, CRenderTargetForWindow11& window,
                                        CStatus* pStatus) {
    IDXGISwapChain* swapChain = window.GetSwapChain();
    if (!m_texture || !swapChain || !context.GetContext11())
        return ErrorReturn(pStatus, StatusWrongState);
    // This reference ends with the call; a back buffer still referenced would make a later resize
    // of the swap chain fail.
    CComPtr<ID3D11Texture2D> backBuffer;
    const HRESULT hr = swapChain->GetBuffer(0, ID3D11Texture2D::kIid,
                                            reinterpret_cast<void**>(backBuffer.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) {
        TraceFailure({}, u"SwapChain GetBufferエラー (hr:%08x)\n", uint32_t(hr));
        return ErrorReturnD3D(pStatus, hr);
    }
    // The window may be smaller than the stream frame until the view rebuilds it at the new size.
    D3D11_TEXTURE2D_DESC source{}, target{};
    m_texture->GetDesc(&source);
    backBuffer->GetDesc(&target);
    // The right and bottom edges are exclusive and the back edge is 1 for a 2D texture. A 2560 x
    // 1440 frame and a 1920 x 1080 window give a box of 1920 x 1080 from the top left corner,
    // cropped and not scaled.
    const D3D11_BOX box = {
        0, 0, 0, std::min(source.Width, target.Width), std::min(source.Height, target.Height), 1};
    context.GetContext11()->CopySubresourceRegion(backBuffer, 0, 0, 0, 0, m_texture, 0, &box);
    return SuccessReturn(pStatus);
}

BOOL CStagingTexture::Create(ID3D11Device* device, uint32_t width, uint32_t height, DXGI_FORMAT format,
                             CStatus* pStatus) {
    // Released before any check, so after a failure GetWidth and GetHeight, which test the
    // texture, report 0 and not the old size.
    Release();
    if (!device)
        return ErrorReturn(pStatus, StatusWrongState);
    // Direct3D allows no bind flags on a staging texture, so the frame can only arrive here by a
    // GPU copy.
    const D3D11_TEXTURE2D_DESC desc = {
        width, height, 1, 1, format, {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
    const HRESULT hr = device->CreateTexture2D(&desc, nullptr, m_texture.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    m_width = width;
    m_height = height;
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil
