// Textures: their creation with initial data, the views of them, and texel uploads and read-back.
#include "Platform/Gfx/GfxInternal.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace Platform::Gfx::Detail {

namespace {

// Texel rows of one level, rowPitch bytes apart, through the pack or unpack row length when the pitch
// is a whole number of texels and row by row otherwise.
template <class Transfer>
void TransferRows(const SGlFormat& format, UINT width, UINT height, UINT rowPitch, GLenum rowLengthParameter,
                  Transfer transfer) {
    // Bytes of texels in a row without padding: 37 texels of 4 bytes make 148.
    const UINT tight = width * format.size;
    // A pitch of 0 stands for tightly packed rows.
    if (rowPitch == 0)
        rowPitch = tight;
    // GL counts the row length in texels, so a pitch of 160 with 4-byte texels becomes 40 and the
    // whole block moves in one call. The parameter is context state, so it goes back to 0 or later
    // transfers would use this pitch.
    if (rowPitch % format.size == 0) {
        glPixelStorei(rowLengthParameter, static_cast<GLint>(rowPitch / format.size));
        transfer(0u, height, 0u);
        glPixelStorei(rowLengthParameter, 0);
        return;
    }
    // GL cannot express this pitch, so each row is its own transfer and the pitch only sets where
    // it starts: with 12-byte texels and a pitch of 16, row 2 starts at byte 32.
    for (UINT row = 0; row < height; ++row)
        transfer(row, 1u, row * rowPitch);
}

// Counts the levels down to 1x1, halving each side and rounding down but never below 1: 5x3, 2x1,
// 1x1 gives 3. The loop goes on while either side is above 1.
UINT FullMipChain(UINT width, UINT height) {
    UINT levels = 1;
    while ((width | height) > 1) {
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        ++levels;
    }
    return levels;
}

} // namespace

CTexture::CTexture(CDevice& device, const D3D11_TEXTURE2D_DESC& desc, const SGlFormat& format, GLuint name)
    : CChild(device), m_desc(desc), m_format(format), m_name(name) {
    // These textures keep their texels in memory for mapping. The pitch is rounded up to the next
    // multiple of 16: 37 texels of 4 bytes are 148 bytes and take 160, 5 texels are 20 and take
    // 32.
    if (IsStaging() || IsCpuWritten()) {
        // Rows start on 16-byte boundaries, so a width that is not a multiple of it shows whether
        // readers honour the pitch.
        m_rowPitch = (desc.Width * format.size + 15) / 16 * 16;
        // Room for the top level only. The cast makes the product size_t, so it is not computed in
        // 32 bits.
        m_texels.resize(size_t(m_rowPitch) * desc.Height);
    }
}
CTexture::~CTexture() {
    // A staging texture has name 0 and no GL object, so it needs neither the context nor the
    // notices to the device.
    if (m_name) {
        Device().MakeCurrent();
        glDeleteTextures(1, &m_name);
        if (m_sampledBy != 0)
            Device().OnSampledTextureDestroyed(m_sampledBy);
        Device().OnObjectDestroyed();
    }
}

// The view holds a reference on its texture, so a caller may release the texture and go on using
// the view.
template <class Interface, class Desc>
CView<Interface, Desc>::CView(CDevice& device, CTexture& texture, const Desc& desc)
    : CChild<Interface>(device), m_texture(&texture), m_desc(desc) {
    texture.AddRef();
}
// The device is told the view's id first; the reference goes last, as dropping it may destroy the
// texture.
template <class Interface, class Desc> CView<Interface, Desc>::~CView() {
    this->Device().OnViewDestroyed(this->GetId());
    m_texture->Release();
}
// The members are defined in this source file, so the three kinds of view must be instantiated
// here for other files to link.
template class CView<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC>;
template class CView<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC>;
template class CView<ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC>;

// Checks the description, then takes one of two ways: a staging texture lives in memory alone, any
// other gets GL storage, its swizzle and its initial levels. Nothing is handed out until all steps
// have succeeded.
HRESULT CDevice::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                 ID3D11Texture2D** texture) {
    if (!desc || !texture)
        return E_INVALIDARG;
    const SGlFormat* format = FindGlFormat(desc->Format);
    if (!format || desc->Width == 0 || desc->Height == 0 || desc->Width > 16384 || desc->Height > 16384 ||
        desc->ArraySize != 1 || desc->SampleDesc.Count != 1)
        return E_INVALIDARG;
    // 0 asks for the full chain and passes here; more levels than the size allows are refused.
    const UINT fullChain = FullMipChain(desc->Width, desc->Height);
    if (desc->MipLevels > fullChain)
        return E_INVALIDARG;
    // Depth formats cannot be render targets, and colour formats cannot be depth buffers.
    if (format->depth && (desc->BindFlags & (D3D11_BIND_RENDER_TARGET)))
        return E_INVALIDARG;
    if (!format->depth && (desc->BindFlags & D3D11_BIND_DEPTH_STENCIL))
        return E_INVALIDARG;
    // The kept description holds the resolved level count, so views made without a description
    // cover the real number of levels.
    D3D11_TEXTURE2D_DESC kept = *desc;
    if (kept.MipLevels == 0)
        kept.MipLevels = fullChain;
    // Only the top level of a dynamic texture can be mapped.
    if (desc->Usage == D3D11_USAGE_DYNAMIC && kept.MipLevels != 1)
        return E_INVALIDARG;
    MakeCurrent();
    if (desc->Usage == D3D11_USAGE_STAGING) {
        if (desc->BindFlags != 0 || desc->MipLevels > 1 || format->depth)
            return E_INVALIDARG;
        auto* staging = new CTexture(*this, kept, *format, 0);
        // Copied row by row because the caller's pitch and the texture's padded pitch may differ.
        if (initialData && initialData->pSysMem) {
            const UINT tight = desc->Width * format->size;
            const UINT pitch = initialData->SysMemPitch ? initialData->SysMemPitch : tight;
            for (UINT row = 0; row < desc->Height; ++row)
                std::memcpy(staging->Texels() + size_t(row) * staging->RowPitch(),
                            static_cast<const uint8_t*>(initialData->pSysMem) + size_t(row) * pitch, tight);
        }
        return HandOut(staging, texture);
    }
    // glGetError also reports errors recorded by earlier calls, such as a draw without a target;
    // left in place, one would look like a failed allocation below.
    DropEarlierErrors();
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    glTextureStorage2D(name, GLsizei(kept.MipLevels), format->internalFormat, GLsizei(desc->Width),
                       GLsizei(desc->Height));
    // No CTexture owns the name yet, so it is deleted here.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return E_OUTOFMEMORY;
    }
    glTextureParameteri(name, GL_TEXTURE_MAX_LEVEL, GLint(kept.MipLevels - 1));
    if (format->alphaOne)
        glTextureParameteri(name, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    // The single channel is stored as red, so shaders are made to read it as alpha with zero
    // colour.
    if (format->alphaOnly) {
        const GLint swizzle[] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    auto* made = new CTexture(*this, kept, *format, name);
    // The array must hold one entry for each resolved level, also when the caller asked for 0
    // levels. An entry without data leaves its level unwritten.
    if (initialData) {
        for (UINT level = 0; level < kept.MipLevels; ++level) {
            const D3D11_SUBRESOURCE_DATA& data = initialData[level];
            if (!data.pSysMem)
                continue;
            // Level 2 of a 37x21 texture is 9x5; a side that would shift down to 0 stays 1.
            WriteTexels(*made, level, 0, 0, std::max(desc->Width >> level, 1u),
                        std::max(desc->Height >> level, 1u), data.pSysMem, data.SysMemPitch);
        }
    }
    // Waits until the upload is complete, so that a context on another thread can use the texture
    // at once.
    glFinish();
    return HandOut(made, texture);
}

namespace {

// Gives the texture behind a resource if it may be viewed this way, and null for each refusal,
// which MakeView turns into E_INVALIDARG.
template <class Desc>
CTexture* ViewedTexture(ID3D11Resource* resource, const Desc* desc, UINT dimension, UINT requiredBind) {
    if (!resource)
        return nullptr;
    UINT type = 0;
    resource->GetType(&type);
    // The cast below is valid only for a 2D texture, so the type is tested first.
    if (type != D3D11_RESOURCE_DIMENSION_TEXTURE2D)
        return nullptr;
    auto* texture = static_cast<CTexture*>(static_cast<ID3D11Texture2D*>(resource));
    if ((texture->Desc().BindFlags & requiredBind) == 0)
        return nullptr;
    // An unknown format stands for the texture's own; a view cannot reinterpret the texels in
    // another format.
    if (desc && (desc->ViewDimension != dimension ||
                 (desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != texture->Desc().Format)))
        return nullptr;
    return texture;
}

// A view of the texture a resource is, with the given description or, without one, of the whole
// texture in its own format.
template <class View, class Desc, class Interface>
HRESULT MakeView(CDevice& device, ID3D11Resource* resource, const Desc* desc, UINT dimension,
                 UINT requiredBind, Interface** view) {
    CTexture* texture = ViewedTexture(resource, desc, dimension, requiredBind);
    if (!texture || !view)
        return E_INVALIDARG;
    Desc made{};
    if (desc) {
        made = *desc;
    } else {
        made.Format = texture->Desc().Format;
        made.ViewDimension = dimension;
        // Only this description has a mip range, here from level 0 through the last. The branch
        // must be constexpr, as the other two have no such pair to assign; their zeroed mip slice
        // means the top level.
        if constexpr (std::is_same_v<Desc, D3D11_SHADER_RESOURCE_VIEW_DESC>)
            made.Texture2D = {0, texture->Desc().MipLevels};
    }
    *view = new View(device, *texture, made);
    return S_OK;
}

} // namespace

HRESULT CDevice::CreateShaderResourceView(ID3D11Resource* resource,
                                          const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                          ID3D11ShaderResourceView** view) {
    return MakeView<CShaderResourceView>(*this, resource, desc, D3D11_SRV_DIMENSION_TEXTURE2D,
                                         D3D11_BIND_SHADER_RESOURCE, view);
}

HRESULT CDevice::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                        ID3D11RenderTargetView** view) {
    return MakeView<CRenderTargetView>(*this, resource, desc, D3D11_RTV_DIMENSION_TEXTURE2D,
                                       D3D11_BIND_RENDER_TARGET, view);
}

HRESULT CDevice::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                        ID3D11DepthStencilView** view) {
    return MakeView<CDepthStencilView>(*this, resource, desc, D3D11_DSV_DIMENSION_TEXTURE2D,
                                       D3D11_BIND_DEPTH_STENCIL, view);
}

// Reads the top level into target, which must hold rowPitch times the height. The pitch must be
// the real one: 0 would make the buffer size 0 as well.
void ReadTexels(const CTexture& texture, void* target, UINT rowPitch) {
    const SGlFormat& format = texture.Format();
    const D3D11_TEXTURE2D_DESC& desc = texture.Desc();
    const size_t bufferSize = size_t(rowPitch) * desc.Height;
    TransferRows(format, desc.Width, desc.Height, rowPitch, GL_PACK_ROW_LENGTH,
                 [&](UINT row, UINT rows, size_t at) {
                     // The size passed is what remains after the start offset, so GL can refuse a
                     // write past the end of the target.
                     glGetTextureSubImage(texture.Name(), 0, 0, GLint(row), 0, GLsizei(desc.Width),
                                          GLsizei(rows), 1, format.pixelFormat, format.pixelType,
                                          GLsizei(bufferSize - at), static_cast<uint8_t*>(target) + at);
                 });
}

// Writes one rectangle of a level. The source points at the rectangle's own first texel, not at
// the level's, and a pitch of 0 means tight rows.
void WriteTexels(const CTexture& texture, UINT level, UINT x, UINT y, UINT width, UINT height,
                 const void* source, UINT rowPitch) {
    const SGlFormat& format = texture.Format();
    TransferRows(format, width, height, rowPitch, GL_UNPACK_ROW_LENGTH, [&](UINT row, UINT rows, size_t at) {
        glTextureSubImage2D(texture.Name(), GLint(level), GLint(x), GLint(y + row), GLsizei(width),
                            GLsizei(rows), format.pixelFormat, format.pixelType,
                            static_cast<const uint8_t*>(source) + at);
    });
}

} // namespace Platform::Gfx::Detail
