// A depth-stencil state object: its description (Direct3D's defaults at construction), the state
// made from it and the copy of the description it was made with.
#pragma once

#include "Common/Status.h"
#include "Direct3DUtil/D3D11.h"

namespace Direct3DUtil {

class CDepthStencilState11 {
public:
    // Depth test on, all depth bits written, LESS; stencil off, masks 0xFF, KEEP and ALWAYS.
    CDepthStencilState11();
    CDepthStencilState11(const CDepthStencilState11&) = default;
    CDepthStencilState11& operator=(const CDepthStencilState11&) = default;
    virtual ~CDepthStencilState11() = default;

    virtual const D3D11_DEPTH_STENCIL_DESC& GetCreatedDesc() const { return m_createdDesc; }
    virtual const D3D11_DEPTH_STENCIL_DESC& GetDesc() const { return m_desc; }
    virtual D3D11_DEPTH_STENCIL_DESC& GetDesc() { return m_desc; }
    virtual const ID3D11DepthStencilState* GetState() const { return m_state; }
    virtual ID3D11DepthStencilState* GetState() { return m_state; }
    virtual BOOL& GetDepthEnable() { return m_desc.DepthEnable; }
    virtual UINT& GetDepthWriteMask() { return m_desc.DepthWriteMask; }
    virtual UINT& GetDepthFunc() { return m_desc.DepthFunc; }
    virtual BOOL& GetStencilEnable() { return m_desc.StencilEnable; }
    virtual uint8_t& GetStencilReadMask() { return m_desc.StencilReadMask; }
    virtual uint8_t& GetStencilWriteMask() { return m_desc.StencilWriteMask; }
    virtual D3D11_DEPTH_STENCILOP_DESC& GetFrontFace() { return m_desc.FrontFace; }
    virtual D3D11_DEPTH_STENCILOP_DESC& GetBackFace() { return m_desc.BackFace; }
    // Releases the state first; StatusSystemError with the HRESULT when Direct3D refuses it.
    virtual BOOL Create(ID3D11Device* device, CStatus* pStatus);
    virtual void Release() { m_state.Reset(); }
    // StatusWrongState without a state, StatusBadArgument without a context.
    virtual BOOL SetToContext(ID3D11DeviceContext* context, UINT stencilRef, CStatus* pStatus);

private:
    D3D11_DEPTH_STENCIL_DESC m_createdDesc{};
    D3D11_DEPTH_STENCIL_DESC m_desc;
    CComPtr<ID3D11DepthStencilState> m_state;
};

} // namespace Direct3DUtil
