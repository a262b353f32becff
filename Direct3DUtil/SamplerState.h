// A sampler state: its description (all zero until the owner fills it; zero is not a valid sampler),
// the state made from it and the copy of the description it was made with.
#pragma once

#include "Common/Status.h"
#include "Direct3DUtil/D3D11.h"

namespace Direct3DUtil {

class CSamplerState11 {
public:
    CSamplerState11() = default;
    CSamplerState11(const CSamplerState11&) = delete;
    CSamplerState11& operator=(const CSamplerState11&) = delete;
    virtual ~CSamplerState11() = default;

    virtual const D3D11_SAMPLER_DESC& GetCreatedDesc() const { return m_createdDesc; }
    virtual const D3D11_SAMPLER_DESC& GetDesc() const { return m_desc; }
    virtual D3D11_SAMPLER_DESC& GetDesc() { return m_desc; }
    virtual const ID3D11SamplerState* GetSampler() const { return m_sampler; }
    virtual ID3D11SamplerState* GetSampler() { return m_sampler; }
    virtual UINT& GetFilter() { return m_desc.Filter; }
    virtual UINT& GetAddressU() { return m_desc.AddressU; }
    virtual UINT& GetAddressV() { return m_desc.AddressV; }
    virtual UINT& GetAddressW() { return m_desc.AddressW; }
    virtual float& GetMipLODBias() { return m_desc.MipLODBias; }
    virtual UINT& GetMaxAnisotropy() { return m_desc.MaxAnisotropy; }
    virtual UINT& GetComparisonFunc() { return m_desc.ComparisonFunc; }
    virtual float (&GetBorderColor())[4] { return m_desc.BorderColor; }
    virtual float& GetMinLOD() { return m_desc.MinLOD; }
    virtual float& GetMaxLOD() { return m_desc.MaxLOD; }
    virtual void ResetDesc() { m_desc = {}; }
    // Releases the state first; StatusSystemError with the HRESULT when Direct3D refuses it.
    virtual BOOL Create(ID3D11Device* device, CStatus* pStatus);
    virtual void SetToPS(ID3D11DeviceContext* context, UINT slot);
    virtual void Release() { m_sampler.Reset(); }

private:
    D3D11_SAMPLER_DESC m_createdDesc{};
    D3D11_SAMPLER_DESC m_desc{};
    CComPtr<ID3D11SamplerState> m_sampler;
};

} // namespace Direct3DUtil
