/*
 * Turns editable descriptions into Direct3D depth-stencil objects: a state that is bound to a
 * context, and a depth texture paired with a view. Callers change the description first and then
 * call Create; later edits have no effect on the live object until Create runs again. A copy of
 * the description is taken on success, so it tells what the object was last made with.
 */
#include "Direct3DUtil/DepthStencil.h"

#include "Direct3DUtil/Trace.h"

namespace Direct3DUtil {

CDepthStencilState11::CDepthStencilState11()
    : m_desc{1,
             D3D11_DEPTH_WRITE_MASK_ALL,
             D3D11_COMPARISON_LESS,
             0,
             0xFF,
             0xFF,
             {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS},
             {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS}} {
}

BOOL CDepthStencilState11::Create(ID3D11Device* device, CStatus* pStatus) {
    // Dropping the old state first means that a failed Create leaves none, and SetToContext then
    // answers StatusWrongState.
    Release();
    if (!device)
        return ErrorReturn(pStatus, StatusBadArgument);
    const HRESULT hr = device->CreateDepthStencilState(&m_desc, m_state.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    m_createdDesc = m_desc;
    return SuccessReturn(pStatus);
}

BOOL CDepthStencilState11::SetToContext(ID3D11DeviceContext* context, UINT stencilRef, CStatus* pStatus) {
    if (!m_state)
        return ErrorReturn(pStatus, StatusWrongState);
    if (!context)
        return ErrorReturn(pStatus, StatusBadArgument);
    context->OMSetDepthStencilState(m_state, stencilRef);
    return SuccessReturn(pStatus);
}

CDepthStencilView11::CDepthStencilView11() {
    ResetDesc();
}

CDepthStencilView11::CDepthStencilView11(uint32_t width, uint32_t height) {
    ResetDesc();
    SetSize11(width, height, DXGI_FORMAT_D24_UNORM_S8_UINT);
}

void CDepthStencilView11::SetSize11(uint32_t width, uint32_t height, DXGI_FORMAT format) {
    m_texture.SetSize11(width, height, format);
    // The view keeps a format of its own, which SetFormatDXGI does not touch, so it is copied from
    // the texture here.
    m_viewDesc.Format = m_texture.GetFormatDXGI();
}

void CDepthStencilView11::Release() {
    m_texture.Release();
    m_view.Reset();
}

void CDepthStencilView11::ResetDesc() {
    m_texture.ResetDesc();
    m_texture.SetFormatDXGI(DXGI_FORMAT_D24_UNORM_S8_UINT);
    m_texture.GetBindFlags() = D3D11_BIND_DEPTH_STENCIL;
    // Zeroing also selects mip slice 0 and clears the read-only flags; the format is filled in
    // afterwards from the texture, which must have its own by then.
    m_viewDesc = {};
    m_viewDesc.Format = m_texture.GetFormatDXGI();
    m_viewDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
}

BOOL CDepthStencilView11::Create(ID3D11Device* device, CStatus* pStatus) {
    if (!m_texture.Create(device, pStatus))
        return PassThrough(pStatus);
    m_view.Reset();
    // The view refers to the texture just made, so the texture has to be created first.
    const HRESULT hr =
        device->CreateDepthStencilView(m_texture.GetTexture(), &m_viewDesc, m_view.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    m_createdTextureDesc = m_texture.GetDesc();
    m_createdViewDesc = m_viewDesc;
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil
