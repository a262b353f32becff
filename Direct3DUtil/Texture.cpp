#include "Direct3DUtil/Texture.h"

#include "Direct3DUtil/ImageFileLoader.h"
#include "Direct3DUtil/TGAReader.h"
#include "Direct3DUtil/Trace.h"

#include <string_view>
#include <vector>

namespace Direct3DUtil {

namespace {

// Whether path ends in the extension (".tga"), ignoring ASCII letter case.
bool EndsWithIgnoringCase(std::u16string_view path, std::u16string_view extension) {
    if (path.size() < extension.size())
        return false;
    const std::u16string_view end = path.substr(path.size() - extension.size());
    for (size_t i = 0; i < end.size(); ++i) {
        char16_t c = end[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != extension[i])
            return false;
    }
    return true;
}

bool FitsUint(size_t value) {
    return value != 0 && value <= UINT32_MAX;
}

// Decodes the file at path into image: TGA files (a name of at least one character before ".tga")
// through the system's reader, every other file through the decoder. A BMP the decoder gives as
// B8G8R8X8 keeps its fourth bytes as alpha. A file marked as sRGB is taken as plain RGBA: the target
// is plain too, so its texels are drawn as the colours the file holds, as its author saw them.
HRESULT LoadImageFile(const char16_t* path, STTexMetadata& metadata, CScratchImage& image) {
    const std::u16string_view name(path);
    if (name.size() >= 5 && EndsWithIgnoringCase(name, u".tga"))
        return LoadImageFromTGAFile(path, &metadata, image);
    const HRESULT result = LoadImageFromWICFile(path, WicFlagsIgnoreSrgb, &metadata, image);
    if (SUCCEEDED(result) && name.size() > 4 && EndsWithIgnoringCase(name, u".bmp") &&
        metadata.format == DXGI_FORMAT_B8G8R8X8_UNORM) {
        metadata.format = DXGI_FORMAT_B8G8R8A8_UNORM;
        image.OverrideFormat(DXGI_FORMAT_B8G8R8A8_UNORM);
    }
    return result;
}

} // namespace

CTexture2D11::CTexture2D11() {
    ResetDesc();
}

void CTexture2D11::ResetDesc() {
    m_desc = {
        640, 480, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
        0,   0};
}

BOOL CTexture2D11::Create(ID3D11Device* device, CStatus* pStatus) {
    Release();
    const HRESULT hr = device->CreateTexture2D(&m_desc, nullptr, m_texture.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        TraceFailure({}, u"CreateTexture2Dに失敗 (hr:%08x)\n", uint32_t(hr));
        return ErrorReturnD3D(pStatus, hr);
    }
    m_createdDesc = m_desc;
    return SuccessReturn(pStatus);
}

void CShaderResourceView11::ResetDesc() {
    m_desc = {};
    m_desc.Format = DXGI_FORMAT_UNKNOWN;
    m_desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    m_desc.Texture2D = {0, 1};
}

BOOL CShaderResourceView11::Create(ID3D11Device* device, ID3D11Resource* resource, CStatus* pStatus) {
    Release();
    const HRESULT hr = device->CreateShaderResourceView(resource, &m_desc, m_view.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    return SuccessReturn(pStatus);
}

BOOL CShaderResourceView11::CreateFromFile(ID3D11Device* device, const char16_t* path, CStatus* pStatus) {
    return CreateFromFile(device, path, nullptr, pStatus);
}

void DecodeTextureFile(const char16_t* path, CTextureBudget* budget, CDecodedTextureFile& decoded) {
    decoded.image.Release();
    decoded.load = CTextureCharge(budget);
    if (path == nullptr) {
        decoded.result = E_INVALIDARG;
        return;
    }
    // The load's own share, given back when the load ends but for the texture's pixels.
    decoded.image.SetLoadCharge(&decoded.load);
    decoded.result = LoadImageFile(path, decoded.metadata, decoded.image);
}

BOOL CShaderResourceView11::CreateFromFile(ID3D11Device* device, const char16_t* path,
                                           CTextureCharge* pCharge, CStatus* pStatus) {
    CDecodedTextureFile decoded;
    DecodeTextureFile(path, pCharge ? pCharge->GetBudget() : nullptr, decoded);
    return CreateFromDecoded(device, path, decoded, pCharge, pStatus);
}

BOOL CShaderResourceView11::CreateFromDecoded(ID3D11Device* device, const char16_t* path,
                                              CDecodedTextureFile& decoded, CTextureCharge* pCharge,
                                              CStatus* pStatus) {
    Release();
    HRESULT hr = decoded.result;
    CScratchImage& image = decoded.image;
    if (SUCCEEDED(hr))
        hr = CreateShaderResourceViewFromImages(device, image.GetImages(), image.GetImageCount(),
                                                decoded.metadata, m_view.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        image.Release();
        decoded.load.Release();
        return ErrorReturnD3D(pStatus, hr);
    }
    // The decoded image goes before the load's share shrinks to what the texture holds.
    const uint64_t texturePixels = image.GetPixelsSize();
    image.Release();
    decoded.load.Keep(texturePixels);
    if (pCharge)
        pCharge->Join(decoded.load);
    m_path = path;
    return SuccessReturn(pStatus);
}

HRESULT CreateShaderResourceViewFromImages(ID3D11Device* device, const STImage* images, size_t imageCount,
                                           const STTexMetadata& metadata, ID3D11ShaderResourceView** view) {
    if (device == nullptr || images == nullptr || view == nullptr)
        return E_POINTER;
    // The graphics layer's textures are 2D with one array item.
    if (!FitsUint(metadata.width) || !FitsUint(metadata.height) || !FitsUint(metadata.mipLevels) ||
        metadata.arraySize != 1 || metadata.dimension != TexDimension2D || imageCount != metadata.mipLevels)
        return E_INVALIDARG;
    std::vector<D3D11_SUBRESOURCE_DATA> initialData(imageCount);
    for (size_t i = 0; i < imageCount; ++i) {
        if (images[i].format != metadata.format)
            return E_FAIL;
        if (images[i].pixels == nullptr)
            return E_POINTER;
        initialData[i] = {images[i].pixels, UINT(images[i].rowPitch), UINT(images[i].slicePitch)};
    }
    const D3D11_TEXTURE2D_DESC desc = {UINT(metadata.width),
                                       UINT(metadata.height),
                                       UINT(metadata.mipLevels),
                                       1,
                                       metadata.format,
                                       {1, 0},
                                       D3D11_USAGE_DEFAULT,
                                       D3D11_BIND_SHADER_RESOURCE,
                                       0,
                                       0};
    CComPtr<ID3D11Texture2D> texture;
    if (const HRESULT hr =
            device->CreateTexture2D(&desc, initialData.data(), texture.ReleaseAndGetAddressOf());
        FAILED(hr))
        return hr;
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    viewDesc.Format = metadata.format;
    viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    viewDesc.Texture2D = {0, UINT(metadata.mipLevels)};
    return device->CreateShaderResourceView(texture, &viewDesc, view);
}

} // namespace Direct3DUtil
