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

} // namespace Direct3DUtil
