// 2D textures and shader-resource views, and the loading of a model's texture image files into a
// view: TGA files through the system's own reader, every other type through the image decoder.
//
// The view keeps only a pointer to the path text it was loaded from; whoever loads it keeps that
// text alive as long as the view (the model mesh does).
#pragma once

#include "Common/Status.h"
#include "Direct3DUtil/D3D11.h"
#include "Direct3DUtil/ImageObject.h"
#include "Direct3DUtil/ScratchImage.h"
#include "Direct3DUtil/TextureBudget.h"

namespace Direct3DUtil {

// Every 2D texture of a graphics API: an image object.
class CTexture2D : public CImageObjectBase {};

// A Direct3D 11 2D texture: the description it will be created with (which holds its width, height
// and format), the description it was last created with, and the texture.
class CTexture2D11 : public CImageObjectBase11<CTexture2D> {
public:
    CTexture2D11();

    UINT& GetWidth() override { return m_desc.Width; }
    const UINT& GetWidth() const override { return m_desc.Width; }
    UINT& GetHeight() override { return m_desc.Height; }
    const UINT& GetHeight() const override { return m_desc.Height; }
    void SetFormatDXGI(DXGI_FORMAT format) override { m_desc.Format = format; }
    DXGI_FORMAT GetFormatDXGI() const override { return m_desc.Format; }
    // A texture's parameters are its description.
    void Reset() override { ResetDesc(); }
    void Release() override { m_texture.Reset(); }

    // 640 × 480, one mip level, one item, R8G8B8A8_UNORM, one sample, default usage, shader resource.
    virtual void ResetDesc();
    virtual const D3D11_TEXTURE2D_DESC& GetCreatedDesc() const { return m_createdDesc; }
    virtual D3D11_TEXTURE2D_DESC& GetDesc() { return m_desc; }
    virtual const D3D11_TEXTURE2D_DESC& GetDesc() const { return m_desc; }
    virtual CComPtr<ID3D11Texture2D>& GetTexture() { return m_texture; }
    virtual const CComPtr<ID3D11Texture2D>& GetTexture() const { return m_texture; }
    virtual void SetTexture(ID3D11Texture2D* texture) { m_texture = texture; }
    virtual UINT& GetMipLevels() { return m_desc.MipLevels; }
    virtual const UINT& GetMipLevels() const { return m_desc.MipLevels; }
    virtual UINT& GetArraySize() { return m_desc.ArraySize; }
    virtual const UINT& GetArraySize() const { return m_desc.ArraySize; }
    virtual UINT& GetSampleCount() { return m_desc.SampleDesc.Count; }
    virtual const UINT& GetSampleCount() const { return m_desc.SampleDesc.Count; }
    virtual UINT& GetSampleQuality() { return m_desc.SampleDesc.Quality; }
    virtual const UINT& GetSampleQuality() const { return m_desc.SampleDesc.Quality; }
    virtual UINT& GetUsage() { return m_desc.Usage; }
    virtual const UINT& GetUsage() const { return m_desc.Usage; }
    virtual UINT& GetBindFlags() { return m_desc.BindFlags; }
    virtual const UINT& GetBindFlags() const { return m_desc.BindFlags; }
    virtual UINT& GetCPUAccessFlags() { return m_desc.CPUAccessFlags; }
    virtual const UINT& GetCPUAccessFlags() const { return m_desc.CPUAccessFlags; }
    // Releases the texture, then creates one from the description, without initial data.
    virtual BOOL Create(ID3D11Device* device, CStatus* pStatus);

private:
    CComPtr<ID3D11Texture2D> m_texture;
    D3D11_TEXTURE2D_DESC m_createdDesc{};
    D3D11_TEXTURE2D_DESC m_desc{};
};

// An image file decoded into memory, on any thread, for a texture made from it later on the thread
// that draws: what the decode gave (S_OK, or why it failed), the image with its metadata, and the
// share of the budget the load holds until the texture is made. It stays where it was made, as the
// image draws on its load's share.
class CDecodedTextureFile {
public:
    CDecodedTextureFile() = default;
    CDecodedTextureFile(const CDecodedTextureFile&) = delete;
    CDecodedTextureFile& operator=(const CDecodedTextureFile&) = delete;

    HRESULT result = E_FAIL;
    STTexMetadata metadata;
    CTextureCharge load;
    CScratchImage image;
};

// The decode half of CShaderResourceView11::CreateFromFile: the image file at path (a model's path
// text) into decoded, its load paid from budget (null: no limit) as CreateFromFile pays it.
void DecodeTextureFile(const char16_t* path, CTextureBudget* budget, CDecodedTextureFile& decoded);

class CShaderResourceView11 {
public:
    CShaderResourceView11() { ResetDesc(); }
    virtual ~CShaderResourceView11() = default;

    // The path of the file the view was loaded from; null for a view not loaded from a file.
    virtual const char16_t* GetPath() const { return m_path; }
    virtual D3D11_SHADER_RESOURCE_VIEW_DESC& GetDesc() { return m_desc; }
    virtual const D3D11_SHADER_RESOURCE_VIEW_DESC& GetDesc() const { return m_desc; }
    virtual CComPtr<ID3D11ShaderResourceView>& GetView() { return m_view; }
    virtual const CComPtr<ID3D11ShaderResourceView>& GetView() const { return m_view; }
    // Format UNKNOWN, a 2D texture's view from mip 0, one mip level.
    virtual void ResetDesc();
    // Releases the view, then views resource with the description.
    virtual BOOL Create(ID3D11Device* device, ID3D11Resource* resource, CStatus* pStatus);
    // Releases the view, then loads the image file at path (a model's path text) into a texture and
    // views it. A file that cannot be read or a texture that cannot be made fails with
    // StatusSystemError and the loader's HRESULT.
    virtual BOOL CreateFromFile(ID3D11Device* device, const char16_t* path, CStatus* pStatus);
    // As CreateFromFile, paid from the budget of pCharge: the load takes what it needs from the
    // budget before the image's data is read, and an image whose load does not fit what is left is
    // refused (E_NOTENOUGHQUOTA). The texture's pixels are added to pCharge, whose holder keeps them as
    // long as it keeps the view.
    virtual BOOL CreateFromFile(ID3D11Device* device, const char16_t* path, CTextureCharge* pCharge,
                                CStatus* pStatus);
    // The other half: the texture and its view from a file decoded by DecodeTextureFile, which fails as
    // the decode failed. The image goes, and the load's share shrinks to the texture's pixels, which
    // join pCharge.
    virtual BOOL CreateFromDecoded(ID3D11Device* device, const char16_t* path, CDecodedTextureFile& decoded,
                                   CTextureCharge* pCharge, CStatus* pStatus);
    virtual void Release() { m_view.Reset(); }
    virtual void SetToPS(ID3D11DeviceContext* context, UINT slot) {
        context->PSSetShaderResources(slot, 1, m_view.GetAddressOf());
    }

private:
    const char16_t* m_path = nullptr;
    D3D11_SHADER_RESOURCE_VIEW_DESC m_desc{};
    CComPtr<ID3D11ShaderResourceView> m_view;
};

// A texture holding the images (one per mip level of each array item, in scratch-image order) and
// its view in view. E_INVALIDARG for a size of 0 or beyond 32 bits and for more than one array item,
// E_FAIL for an image of another format, E_POINTER for one without pixels; else what the device says.
HRESULT CreateShaderResourceViewFromImages(ID3D11Device* device, const STImage* images, size_t imageCount,
                                           const STTexMetadata& metadata, ID3D11ShaderResourceView** view);

} // namespace Direct3DUtil
