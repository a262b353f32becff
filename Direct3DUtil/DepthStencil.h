// A depth-stencil state object: its description (Direct3D's defaults at construction), the state
// made from it and the copy of the description it was made with; and a depth texture with its view
// (the head-mounted display's eye layers draw with one).
#pragma once

#include "Common/Status.h"
#include "Direct3DUtil/D3D11.h"
#include "Direct3DUtil/ImageObject.h"
#include "Direct3DUtil/Texture.h"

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

// Every depth-stencil view of a graphics API: an image object.
class CDepthStencilViewBase : public CImageObjectBase {};

// Width, height and DXGI format are the depth texture's; the Direct3D 9 format is the view's.
class CDepthStencilView11 : public CImageObjectBase11<CDepthStencilViewBase> {
public:
    CDepthStencilView11();
    // D24_UNORM_S8_UINT at that size.
    CDepthStencilView11(uint32_t width, uint32_t height);
    CDepthStencilView11(const CDepthStencilView11&) = delete;
    CDepthStencilView11& operator=(const CDepthStencilView11&) = delete;

    uint32_t& GetWidth() override { return m_texture.GetWidth(); }
    const uint32_t& GetWidth() const override { return m_texture.GetWidth(); }
    uint32_t& GetHeight() override { return m_texture.GetHeight(); }
    const uint32_t& GetHeight() const override { return m_texture.GetHeight(); }
    void SetFormat9(D3DFORMAT format) override { m_viewDesc.Format = D3DFormatToDxgiFormat(format); }
    D3DFORMAT GetFormat9() const override { return DxgiFormatToD3DFormat(m_viewDesc.Format); }
    void SetFormatDXGI(DXGI_FORMAT format) override { m_texture.SetFormatDXGI(format); }
    DXGI_FORMAT GetFormatDXGI() const override { return m_texture.GetFormatDXGI(); }
    // The texture's size and format, then the view takes the texture's format.
    void SetSize11(uint32_t width, uint32_t height, DXGI_FORMAT format) override;
    void Reset() override { ResetDesc(); }
    // Releases the texture and the view.
    void Release() override;

    // The texture as a D24_UNORM_S8_UINT depth-stencil buffer; the view of its mip 0 in its format.
    virtual void ResetDesc();
    virtual const D3D11_TEXTURE2D_DESC& GetCreatedDesc() const { return m_createdTextureDesc; }
    virtual const D3D11_DEPTH_STENCIL_VIEW_DESC& GetCreatedViewDesc() const { return m_createdViewDesc; }
    virtual CTexture2D11& GetTexture() { return m_texture; }
    virtual const CTexture2D11& GetTexture() const { return m_texture; }
    virtual D3D11_DEPTH_STENCIL_VIEW_DESC& GetViewDesc() { return m_viewDesc; }
    virtual const D3D11_DEPTH_STENCIL_VIEW_DESC& GetViewDesc() const { return m_viewDesc; }
    virtual ID3D11DepthStencilView* GetView() const { return m_view; }
    virtual UINT& GetMipSlice() { return m_viewDesc.Texture2D.MipSlice; }
    virtual const UINT& GetMipSlice() const { return m_viewDesc.Texture2D.MipSlice; }
    // The texture (its failure status passed on), then the view; StatusSystemError with the HRESULT
    // when Direct3D refuses the view.
    virtual BOOL Create(ID3D11Device* device, CStatus* pStatus);

private:
    D3D11_TEXTURE2D_DESC m_createdTextureDesc{};
    D3D11_DEPTH_STENCIL_VIEW_DESC m_createdViewDesc{};
    CTexture2D11 m_texture;
    D3D11_DEPTH_STENCIL_VIEW_DESC m_viewDesc{};
    CComPtr<ID3D11DepthStencilView> m_view;
};

} // namespace Direct3DUtil
