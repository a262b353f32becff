// The Direct3D 11 buffer core shared by the constant buffer and the static vertex and index buffers,
// and the constant buffer with its CPU copy.
//
//     CConstantBuffer11 view;
//     view.SetExternalData(nullptr, 64);              // the size; the record lives elsewhere
//     if (!view.Create(device, pStatus)) return PassThrough(pStatus);
//     view.Update(context, &record, 0, nullptr, 0, 0);
//     view.SetToVS(context, 0);                       // vertex-stage register b0
#pragma once

#include "Common/Allocator.h"
#include "Common/Status.h"
#include "Direct3DUtil/D3D11.h"

namespace Direct3DUtil {

class CBufferBase {
public:
    virtual ~CBufferBase() = default;
};

class CBufferBase11 : public CBufferBase {
public:
    CBufferBase11() = default;
    CBufferBase11(const CBufferBase11&) = default;
    // Copies both descriptions, the initial-data record and the buffer reference.
    CBufferBase11& operator=(const CBufferBase11&) = default;
    ~CBufferBase11() override = default;

    virtual const D3D11_BUFFER_DESC& GetCreatedDesc() const { return m_createdDesc; }
    virtual const D3D11_BUFFER_DESC& GetDesc() const { return m_desc; }
    virtual D3D11_BUFFER_DESC& GetDesc() { return m_desc; }
    virtual const D3D11_SUBRESOURCE_DATA& GetInitData() const { return m_initData; }
    virtual D3D11_SUBRESOURCE_DATA& GetInitData() { return m_initData; }
    virtual const ID3D11Buffer* GetBuffer() const { return m_buffer; }
    virtual ID3D11Buffer* GetBuffer() { return m_buffer; }
    virtual const UINT& GetByteWidth() const { return m_desc.ByteWidth; }
    virtual UINT& GetByteWidth() { return m_desc.ByteWidth; }
    virtual const UINT& GetStructureByteStride() const { return m_desc.StructureByteStride; }
    virtual UINT& GetStructureByteStride() { return m_desc.StructureByteStride; }
    virtual const UINT& GetMiscFlags() const { return m_desc.MiscFlags; }
    virtual UINT& GetMiscFlags() { return m_desc.MiscFlags; }
    virtual const UINT& GetUsage() const { return m_desc.Usage; }
    virtual UINT& GetUsage() { return m_desc.Usage; }
    virtual const UINT& GetCPUAccessFlags() const { return m_desc.CPUAccessFlags; }
    virtual UINT& GetCPUAccessFlags() { return m_desc.CPUAccessFlags; }
    virtual const void* GetSysMem() const { return m_initData.pSysMem; }
    virtual void SetSysMem(const void* data) { m_initData.pSysMem = data; }
    virtual const UINT& GetSysMemPitch() const { return m_initData.SysMemPitch; }
    virtual UINT& GetSysMemPitch() { return m_initData.SysMemPitch; }
    virtual const UINT& GetSysMemSlicePitch() const { return m_initData.SysMemSlicePitch; }
    virtual UINT& GetSysMemSlicePitch() { return m_initData.SysMemSlicePitch; }

    virtual void ResetDesc() = 0;
    virtual BOOL Create(ID3D11Device* device, CStatus* pStatus) = 0;
    virtual BOOL CreateWithData(ID3D11Device* device, CStatus* pStatus) = 0;
    virtual void Release() { m_buffer.Reset(); }
    virtual void Update(ID3D11DeviceContext* context, const void* source, UINT subresource,
                        const D3D11_BOX* box, UINT rowPitch, UINT depthPitch);
    // An empty buffer binds none at the slot.
    virtual void SetToVS(ID3D11DeviceContext* context, UINT slot);
    virtual void SetToPS(ID3D11DeviceContext* context, UINT slot);

    // Release, then a buffer from the description without / with the initial-data record. On failure
    // StatusSystemError with the HRESULT, the buffer empty and the created copies as they were.
    BOOL CreateBuffer(ID3D11Device* device, CStatus* pStatus);
    BOOL CreateBufferWithData(ID3D11Device* device, CStatus* pStatus);

protected:
    // A buffer made elsewhere, adopted (a reference is added).
    void AdoptBuffer(ID3D11Buffer* buffer) { m_buffer = buffer; }

private:
    BOOL Make(ID3D11Device* device, bool withData, CStatus* pStatus, SourceLine where);

    D3D11_BUFFER_DESC m_createdDesc{};
    const D3D11_SUBRESOURCE_DATA* m_createdInitData = nullptr;
    D3D11_SUBRESOURCE_DATA m_createdInit{};
    D3D11_BUFFER_DESC m_desc{};
    D3D11_SUBRESOURCE_DATA m_initData{};
    CComPtr<ID3D11Buffer> m_buffer;
};

class CConstantBuffer11 : public CBufferBase11 {
public:
    // DEFAULT usage, bound as a constant buffer, no CPU access.
    CConstantBuffer11();
    CConstantBuffer11(const CConstantBuffer11&) = delete;
    CConstantBuffer11& operator=(const CConstantBuffer11&) = delete;

    void ResetDesc() override;
    // The byte width is the data's byte count.
    BOOL Create(ID3D11Device* device, CStatus* pStatus) override;
    BOOL CreateWithData(ID3D11Device* device, CStatus* pStatus) override;

    virtual CPAllocatableArray<uint8_t>& GetDataArray() { return m_data; }
    // The data becomes a view of memory owned elsewhere (null gives the size alone).
    virtual void SetExternalData(uint8_t* data, uint32_t byteCount);
    virtual void FreeData();
    // count zero bytes of the buffer's own.
    virtual BOOL AllocateData(uint32_t byteCount, CStatus* pStatus);

private:
    CPAllocatableArray<uint8_t> m_data;
};

} // namespace Direct3DUtil
