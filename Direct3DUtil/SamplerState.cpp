/*
 * Makes a sampler from an editable description and binds it to a pixel-stage slot; edits wait for
 * the next Create.
 */
#include "Direct3DUtil/SamplerState.h"

#include "Direct3DUtil/Trace.h"

namespace Direct3DUtil {

BOOL CSamplerState11::Create(ID3D11Device* device, CStatus* pStatus) {
    Release();
    if (!device)
        return ErrorReturn(pStatus, StatusBadArgument);
    const HRESULT hr = device->CreateSamplerState(&m_desc, m_sampler.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    // Copied only on success, so a failed Create leaves the earlier description here.
    m_createdDesc = m_desc;
    return SuccessReturn(pStatus);
}

void CSamplerState11::SetToPS(ID3D11DeviceContext* context, UINT slot) {
    if (context)
        context->PSSetSamplers(slot, 1, m_sampler.GetAddressOf());
}

} // namespace Direct3DUtil
