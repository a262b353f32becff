/*
 * Creates, fills and binds Direct3D 11 buffers from a description that callers edit beforehand.
 * CConstantBuffer11 sizes that description from its CPU array and then goes through CreateBuffer
 * or CreateBufferWithData, both of which end in Make. Changes to the description or the CPU bytes
 * reach the GPU only at the next create, while Update writes straight to the existing buffer.
 */
#include "Direct3DUtil/Buffer.h"

#include "Direct3DUtil/Trace.h"

namespace Direct3DUtil {

BOOL CBufferBase11::Make(ID3D11Device* device, bool withData, CStatus* pStatus, SourceLine where) {
    // Only the GPU buffer goes: a derived buffer's Release also frees the bytes it is made from.
    CBufferBase11::Release();
    if (!device)
        return ErrorReturn(pStatus, StatusBadArgument, where);
    const HRESULT hr =
        device->CreateBuffer(&m_desc, withData ? &m_initData : nullptr, m_buffer.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return ErrorReturnD3D(pStatus, hr, where);
    // Recorded only after success, so GetCreatedDesc keeps describing the last buffer made while
    // GetDesc is edited for the next.
    m_createdDesc = m_desc;
    m_createdInit = m_initData;
    m_createdInitData = withData ? &m_initData : nullptr;
    return SuccessReturn(pStatus);
}

BOOL CBufferBase11::CreateBuffer(ID3D11Device* device, CStatus* pStatus) {
    return Make(device, false, pStatus, SourceLine::current());
}

BOOL CBufferBase11::CreateBufferWithData(ID3D11Device* device, CStatus* pStatus) {
    return Make(device, true, pStatus, SourceLine::current());
}

void CBufferBase11::Update(ID3D11DeviceContext* context, const void* source, UINT subresource,
                           const D3D11_BOX* box, UINT rowPitch, UINT depthPitch) {
    // A null context or an empty buffer turns the update into a silent no-op.
    if (context && m_buffer)
        context->UpdateSubresource(m_buffer, subresource, box, source, rowPitch, depthPitch);
}

void CBufferBase11::SetToVS(ID3D11DeviceContext* context, UINT slot) {
    if (context)
        context->VSSetConstantBuffers(slot, 1, m_buffer.GetAddressOf());
}

void CBufferBase11::SetToPS(ID3D11DeviceContext* context, UINT slot) {
    if (context)
        context->PSSetConstantBuffers(slot, 1, m_buffer.GetAddressOf());
}

CConstantBuffer11::CConstantBuffer11() {
    ResetDesc();
}

void CConstantBuffer11::ResetDesc() {
    // Zero already means D3D11_USAGE_DEFAULT and no CPU access, so only the bind flag is left to
    // set.
    GetDesc() = {};
    GetInitData() = {};
    GetDesc().BindFlags = D3D11_BIND_CONSTANT_BUFFER;
}

BOOL CConstantBuffer11::Create(ID3D11Device* device, CStatus* pStatus) {
    // Overwrites a width set by hand. Direct3D 11 wants a multiple of 16 here: 64 bytes pass, 60
    // fail.
    GetByteWidth() = m_data.GetCount();
    return CreateBuffer(device, pStatus) ? 1 : PassThrough(pStatus);
}

BOOL CConstantBuffer11::CreateWithData(ID3D11Device* device, CStatus* pStatus) {
    GetByteWidth() = m_data.GetCount();
    CStatus locked;
    // The record keeps this bare pointer past Unlock, so the bytes must stay put until
    // CreateBufferWithData has copied them.
    SetSysMem(m_data.GetAt(0, m_data.Lock(), &locked));
    m_data.Unlock();
    return CreateBufferWithData(device, pStatus) ? 1 : PassThrough(pStatus);
}

void CConstantBuffer11::SetExternalData(uint8_t* data, uint32_t byteCount) {
    // The GPU buffer is untouched; a new size counts from the next Create.
    FreeData();
    m_data = CPAllocatableArray<uint8_t>(data, byteCount);
}

void CConstantBuffer11::FreeData() {
    m_data.Free();
}

BOOL CConstantBuffer11::AllocateData(uint32_t byteCount, CStatus* pStatus) {
    FreeData();
    // A view left no allocator behind: the buffer's own bytes come from the default one.
    if (!m_data.GetAllocator())
        m_data.SetAllocator(DefaultAllocator<uint8_t>());
    if (!m_data.Allocate(byteCount, pStatus))
        return PassThrough(pStatus);
    return 1;
}

} // namespace Direct3DUtil
