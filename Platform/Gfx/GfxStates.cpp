// The state objects: rasterizer, blend and depth-stencil descriptions checked as Direct3D checks
// them, and sampler states made as GL sampler objects.
#include "Platform/Gfx/GfxInternal.h"

#include <algorithm>

namespace Platform::Gfx::Detail {

// Checks state descriptions and turns them into device children, refusing a bad one with
// E_INVALIDARG before any object is made. Rasterizer, blend and depth-stencil states make no GL
// call here: the checked description goes straight to the new object. A sampler state is
// translated at once into a GL sampler object, which its CSamplerState then owns and deletes. The
// small range checks come first because the translation helpers rely on values already known to be
// valid.
CSamplerState::CSamplerState(CDevice& device, const D3D11_SAMPLER_DESC& desc, GLuint name)
    : CChild(device), m_desc(desc), m_name(name) {}
CSamplerState::~CSamplerState() {
    // glDeleteSamplers acts on the calling thread's current context, and the last reference need
    // not be dropped on the thread that made the sampler.
    Device().MakeCurrent();
    glDeleteSamplers(1, &m_name);
}

HRESULT CDevice::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) {
    if (!desc || !state || desc->FillMode < D3D11_FILL_WIREFRAME || desc->FillMode > D3D11_FILL_SOLID ||
        desc->CullMode < D3D11_CULL_NONE || desc->CullMode > D3D11_CULL_BACK)
        return E_INVALIDARG;
    return HandOut(new CRasterizerState(*this, *desc), state);
}

namespace {

// The accepted factors form two ranges, since the enumeration has a gap before BLEND_FACTOR; the
// dual-source factors after it are refused.
bool IsBlendFactor(UINT blend) {
    return (blend >= D3D11_BLEND_ZERO && blend <= D3D11_BLEND_SRC_ALPHA_SAT) ||
           blend == D3D11_BLEND_BLEND_FACTOR || blend == D3D11_BLEND_INV_BLEND_FACTOR;
}
bool IsBlendOp(UINT op) {
    return op >= D3D11_BLEND_OP_ADD && op <= D3D11_BLEND_OP_MAX;
}
bool IsComparison(UINT comparison) {
    return comparison >= D3D11_COMPARISON_NEVER && comparison <= D3D11_COMPARISON_ALWAYS;
}
// A zero-filled face fails, because both the operations and the comparisons start at 1.
bool IsStencilFace(const D3D11_DEPTH_STENCILOP_DESC& face) {
    auto isOp = [](UINT op) {
        return op >= D3D11_STENCIL_OP_KEEP && op <= D3D11_STENCIL_OP_DECR;
    };
    return isOp(face.StencilFailOp) && isOp(face.StencilDepthFailOp) && isOp(face.StencilPassOp) &&
           IsComparison(face.StencilFunc);
}
bool IsAddress(UINT address) {
    return address >= D3D11_TEXTURE_ADDRESS_WRAP && address <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
}

} // namespace

HRESULT CDevice::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
    if (!desc || !state)
        return E_INVALIDARG;
    // All eight targets are checked, but factors and operations only where blending is on, so a
    // zeroed description with just target 0 filled in passes.
    for (const auto& target : desc->RenderTarget) {
        if (target.BlendEnable &&
            !(IsBlendFactor(target.SrcBlend) && IsBlendFactor(target.DestBlend) &&
              IsBlendFactor(target.SrcBlendAlpha) && IsBlendFactor(target.DestBlendAlpha) &&
              IsBlendOp(target.BlendOp) && IsBlendOp(target.BlendOpAlpha)))
            return E_INVALIDARG;
    }
    return HandOut(new CBlendState(*this, *desc), state);
}

HRESULT CDevice::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                         ID3D11DepthStencilState** state) {
    if (!desc || !state || desc->DepthWriteMask > D3D11_DEPTH_WRITE_MASK_ALL)
        return E_INVALIDARG;
    // The function and the faces matter only when their test is enabled, so a disabled test may
    // carry unset fields.
    if (desc->DepthEnable && !IsComparison(desc->DepthFunc))
        return E_INVALIDARG;
    if (desc->StencilEnable && !(IsStencilFace(desc->FrontFace) && IsStencilFace(desc->BackFace)))
        return E_INVALIDARG;
    return HandOut(new CDepthStencilState(*this, *desc), state);
}

namespace {

// Direct3D's filter bits: mip linear 0x1, magnification linear 0x4, minification linear 0x10,
// anisotropic 0x40, comparison 0x80.
void FilterToGl(UINT filter, GLint* minFilter, GLint* magFilter) {
    // For example 0x14 is linear for minification and magnification with point mips, which gives
    // GL_LINEAR and GL_LINEAR_MIPMAP_NEAREST. The anisotropic bit alone also makes both linear.
    const bool mipLinear = (filter & 0x1) != 0;
    const bool magLinear = (filter & 0x4) != 0 || (filter & 0x40) != 0;
    const bool minLinear = (filter & 0x10) != 0 || (filter & 0x40) != 0;
    *magFilter = magLinear ? GL_LINEAR : GL_NEAREST;
    if (minLinear)
        *minFilter = mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    else
        *minFilter = mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

GLint AddressToGl(UINT address) {
    switch (address) {
    case D3D11_TEXTURE_ADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3D11_TEXTURE_ADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3D11_TEXTURE_ADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE:
        return GL_MIRROR_CLAMP_TO_EDGE;
    // Wrap lands here; values outside the enumeration were already refused by IsAddress.
    default:
        return GL_REPEAT;
    }
}

} // namespace

// LESS_EQUAL is 4, so it gives GL_NEVER + 3, which is GL_LEQUAL. The argument must have passed
// IsComparison: 0 would wrap around in the unsigned subtraction.
GLenum ComparisonToGl(UINT comparison) {
    return GL_NEVER + (comparison - D3D11_COMPARISON_NEVER); // both enumerations run in the same order
}

HRESULT CDevice::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
    if (!desc || !state || !IsAddress(desc->AddressU) || !IsAddress(desc->AddressV) ||
        !IsAddress(desc->AddressW) || desc->MaxAnisotropy > 16 || desc->MinLOD > desc->MaxLOD)
        return E_INVALIDARG;
    // ComparisonFunc counts only with the comparison bit set; otherwise any value is accepted and
    // left unused.
    const bool comparing = (desc->Filter & 0x80) != 0;
    if (comparing && !IsComparison(desc->ComparisonFunc))
        return E_INVALIDARG;
    MakeCurrent();
    GLuint name = 0;
    glCreateSamplers(1, &name);
    GLint minFilter = 0, magFilter = 0;
    FilterToGl(desc->Filter, &minFilter, &magFilter);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, minFilter);
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, magFilter);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, AddressToGl(desc->AddressU));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, AddressToGl(desc->AddressV));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, AddressToGl(desc->AddressW));
    glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, desc->MipLODBias);
    glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc->MinLOD);
    glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, desc->MaxLOD);
    glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, desc->BorderColor);
    // A MaxAnisotropy of 0 passes the check above, but GL rejects values below 1, so it is raised
    // to 1.
    if ((desc->Filter & 0x40) != 0)
        glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, float(std::max(desc->MaxAnisotropy, 1u)));
    if (comparing) {
        glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(name, GL_TEXTURE_COMPARE_FUNC, GLint(ComparisonToGl(desc->ComparisonFunc)));
    }
    glFinish(); // another thread's context may sample with it next
    return HandOut(new CSamplerState(*this, *desc, name), state);
}

} // namespace Platform::Gfx::Detail
