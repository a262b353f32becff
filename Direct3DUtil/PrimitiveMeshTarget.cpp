// The headless mesh target.
#include "Direct3DUtil/PrimitiveMeshTarget.h"

#include "Direct3DUtil/Trace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Direct3DUtil {
namespace {

// Every texture here has one mip level, one array slice and one sample, which lets ReadBack copy
// the colour target straight into the staging texture. Create turns a copy of this description
// into a staging one by changing its usage and CPU access.
D3D11_TEXTURE2D_DESC TextureDesc(uint32_t width, uint32_t height, DXGI_FORMAT format, UINT bind) {
    return {width, height, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
}

// The buffer starts without initial data, so its contents are undefined until something writes
// them. Direct3D 11 wants constant buffer sizes in multiples of 16 bytes, which the sizes passed
// by Create keep: 112 is 7 x 16 and 544 is 34 x 16.
HRESULT MakeConstantBuffer(ID3D11Device* device, UINT size, CComPtr<ID3D11Buffer>& buffer) {
    const D3D11_BUFFER_DESC desc = {size, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    return device->CreateBuffer(&desc, nullptr, buffer.ReleaseAndGetAddressOf());
}

HRESULT MakeSampler(ID3D11Device* device, UINT address, CComPtr<ID3D11SamplerState>& sampler) {
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    desc.AddressU = desc.AddressV = desc.AddressW = address;
    // The filter does no comparison, but the zero left by the initialiser is not a valid
    // comparison value.
    desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    // The largest float leaves the mip range open; the zero from the initialiser would hold
    // sampling to the most detailed level.
    desc.MaxLOD = 3.402823466e+38f;
    return device->CreateSamplerState(&desc, sampler.ReleaseAndGetAddressOf());
}

} // namespace

// Works from the vertices' rest positions. Example: a box 10 wide, 20 high and 2 deep in a square
// picture has halves 5, 10 and 1, so the distance is 1.1 x 10 / tan(15 degrees) + 1, about 42.05.
// The near plane is then about 2.05 and the far plane about 8.61. A model without vertices gives a
// tiny box at the origin.
void FrameRestBoundingBox(MMDFileUtil::CFilePMX& file, uint32_t width, uint32_t height,
                          Platform::Float4x4* view, Platform::Float4x4* projection) {
    using namespace Platform;
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    CStatus status;
    for (uint32_t i = 0; i < file.GetVertexCount(); ++i) {
        const MMDFileUtil::STVertex* vertex = file.GetVertex(i, &status);
        for (int axis = 0; axis < 3; ++axis) {
            // The first vertex replaces the zeros, so a model that lies away from the origin is
            // not framed as if it reached it.
            low[axis] = i == 0 ? vertex->position[axis] : std::min(low[axis], vertex->position[axis]);
            high[axis] = i == 0 ? vertex->position[axis] : std::max(high[axis], vertex->position[axis]);
        }
    }
    const float centre[3] = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2};
    // The floor of 0.01 on width and height keeps the distance above zero for a flat or empty
    // model. Depth needs no floor, as it is only added.
    const float half[3] = {std::max((high[0] - low[0]) / 2, 0.01f), std::max((high[1] - low[1]) / 2, 0.01f),
                           (high[2] - low[2]) / 2};
    // Dividing the half width by this aspect below turns it into the height it needs, so the
    // tighter of the two directions sets the distance.
    const float aspect = float(width) / float(std::max(height, 1u));
    const float fieldOfView = 30.0f * Pi / 180.0f;
    // The box's front face fills the picture with a tenth to spare.
    const float distance = 1.1f * std::max(half[1], half[0] / aspect) / std::tan(fieldOfView / 2) + half[2];
    const Vector eye = VectorSet(centre[0], centre[1], centre[2] - distance, 1);
    StoreFloat4x4(view, MatrixLookToLH(eye, VectorSet(0, 0, 1, 0), VectorSet(0, 1, 0, 0)));
    // The view is drawn at a tenth of its size, and the near and far planes with it.
    const float nearZ = 0.1f * std::max(distance - half[2], 0.01f) * 0.5f;
    // Half the near distance and twice the far one leave room in depth around the rest box.
    const float farZ = 0.1f * (distance + half[2]) * 2.0f;
    StoreFloat4x4(projection, MatrixPerspectiveFovLH(fieldOfView, aspect, nearZ, farZ));
}

// Textures, buffers and states come first, then the views, which need the textures, and last the
// binding, which needs them all. A failure returns at once and leaves what was already made in the
// members.
BOOL CMeshTarget::Create(uint32_t width, uint32_t height, CStatus* pStatus) {
    m_width = width;
    m_height = height;
    if (!m_device.Create(nullptr, nullptr, pStatus))
        return PassThrough(pStatus);
    ID3D11Device* device = m_device.GetDevice11();
    // CopyResource needs the same size and format as the colour target, and a staging texture may
    // have no bind flags.
    D3D11_TEXTURE2D_DESC staging = TextureDesc(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, 0);
    staging.Usage = D3D11_USAGE_STAGING;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    D3D11_TEXTURE2D_DESC stagingPixel = staging;
    stagingPixel.Width = stagingPixel.Height = 1;
    const D3D11_TEXTURE2D_DESC colour =
        TextureDesc(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    const D3D11_TEXTURE2D_DESC depth =
        TextureDesc(width, height, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
    D3D11_BLEND_DESC blend{};
    // Colour is mixed by source alpha, while alpha adds up as coverage: 0.5 drawn over an opaque 1
    // gives 0.5 + 1 x 0.5 = 1, so an opaque background stays opaque in the picture read back.
    blend.RenderTarget[0] = {1,
                             D3D11_BLEND_SRC_ALPHA,
                             D3D11_BLEND_INV_SRC_ALPHA,
                             D3D11_BLEND_OP_ADD,
                             D3D11_BLEND_ONE,
                             D3D11_BLEND_INV_SRC_ALPHA,
                             D3D11_BLEND_OP_ADD,
                             D3D11_COLOR_WRITE_ENABLE_ALL};
    // All the calls run even if an early one fails; the loop below then reports the first failure
    // in this order.
    HRESULT results[] = {
        device->CreateTexture2D(&colour, nullptr, m_colour.ReleaseAndGetAddressOf()),
        device->CreateTexture2D(&depth, nullptr, m_depth.ReleaseAndGetAddressOf()),
        device->CreateTexture2D(&staging, nullptr, m_staging.ReleaseAndGetAddressOf()),
        device->CreateTexture2D(&stagingPixel, nullptr, m_stagingPixel.ReleaseAndGetAddressOf()),
        MakeConstantBuffer(device, 112, m_model),
        MakeConstantBuffer(device, 65536, m_palette),
        MakeConstantBuffer(device, 544, m_material),
        MakeSampler(device, D3D11_TEXTURE_ADDRESS_WRAP, m_wrap),
        MakeSampler(device, D3D11_TEXTURE_ADDRESS_CLAMP, m_clamp),
        device->CreateBlendState(&blend, m_blend.ReleaseAndGetAddressOf()),
    };
    for (HRESULT hr : results)
        if (FAILED(hr))
            return ErrorReturnD3D(pStatus, hr);
    // The depth test the device manager draws with (its normal state), so that what overlaps is
    // decided here as in the program.
    if (!m_depthTest.Create(device, pStatus))
        return PassThrough(pStatus);
    if (HRESULT hr = device->CreateRenderTargetView(m_colour, nullptr, m_colourView.ReleaseAndGetAddressOf());
        FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    if (HRESULT hr = device->CreateDepthStencilView(m_depth, nullptr, m_depthView.ReleaseAndGetAddressOf());
        FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    // Lets a draw follow Create directly, without a Clear in between.
    BindState();
    return SuccessReturn(pStatus);
}

// The immediate context keeps its state between draws, so Clear calls this again to undo whatever
// was bound since.
void CMeshTarget::BindState() {
    ID3D11DeviceContext* context = m_device.GetImmediateContext();
    context->OMSetRenderTargets(1, m_colourView.GetAddressOf(), m_depthView);
    const D3D11_VIEWPORT viewport = {0, 0, float(m_width), float(m_height), 0, 1};
    context->RSSetViewports(1, &viewport);
    context->VSSetConstantBuffers(CPrimitiveMesh11::ModelRegister, 1, m_model.GetAddressOf());
    // The palette goes to the vertex stage alone; the model and material blocks are bound to both
    // stages.
    context->VSSetConstantBuffers(CPrimitiveMesh11::PaletteRegister, 1, m_palette.GetAddressOf());
    context->VSSetConstantBuffers(CPrimitiveMesh11::MaterialRegister, 1, m_material.GetAddressOf());
    context->PSSetConstantBuffers(CPrimitiveMesh11::ModelRegister, 1, m_model.GetAddressOf());
    context->PSSetConstantBuffers(CPrimitiveMesh11::MaterialRegister, 1, m_material.GetAddressOf());
    // As the device manager binds them: texture and toon ramp wrapped, sphere map clamped.
    ID3D11SamplerState* samplers[] = {m_wrap, m_wrap, m_clamp};
    context->PSSetSamplers(0, 3, samplers);
    // No blend term reads the factor, so its zeros have no effect; the full mask lets every sample
    // be written.
    const float factor[4] = {0, 0, 0, 0};
    context->OMSetBlendState(m_blend, factor, 0xFFFFFFFF);
    context->OMSetDepthStencilState(m_depthTest.GetState(), 0);
}

void CMeshTarget::Clear(const float colour[4]) {
    BindState();
    ID3D11DeviceContext* context = m_device.GetImmediateContext();
    context->ClearRenderTargetView(m_colourView, colour);
    // Depth 1 is the far end of the viewport's range.
    context->ClearDepthStencilView(m_depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
}

// The pass holds a pointer to this target's device, so the target must outlive it.
SMeshDrawPass CMeshTarget::Pass(const Platform::Float4x4& view, const Platform::Float4x4& projection) {
    return {&m_device, view, projection};
}

BOOL CMeshTarget::ReadBack(std::vector<uint8_t>& rgba, CStatus* pStatus) {
    ID3D11DeviceContext* context = m_device.GetImmediateContext();
    context->CopyResource(m_staging, m_colour);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Map without the do-not-wait flag blocks until the copy, and the draws before it, are done.
    // On failure the caller's vector is left as it was.
    if (HRESULT hr = context->Map(m_staging, 0, D3D11_MAP_READ, 0, &mapped); FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    const size_t rowBytes = size_t(m_width) * 4;
    rgba.resize(rowBytes * m_height);
    // The driver may pad rows, so they are copied one by one. With a width of 10 and a pitch of
    // 256, row 2 is read at byte 512 and written at byte 80.
    for (uint32_t row = 0; row < m_height; ++row)
        std::memcpy(&rgba[row * rowBytes], static_cast<const uint8_t*>(mapped.pData) + row * mapped.RowPitch,
                    rowBytes);
    context->Unmap(m_staging, 0);
    return SuccessReturn(pStatus);
}

// The copy is queued behind the draws that write the colour target, so mapping its result has to
// wait for them. One pixel keeps the transfer small.
BOOL CMeshTarget::Finish(CStatus* pStatus) {
    ID3D11DeviceContext* context = m_device.GetImmediateContext();
    // The right, bottom and back edges are exclusive, so this is just the top left pixel.
    const D3D11_BOX pixel = {0, 0, 0, 1, 1, 1};
    context->CopySubresourceRegion(m_stagingPixel, 0, 0, 0, 0, m_colour, 0, &pixel);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (HRESULT hr = context->Map(m_stagingPixel, 0, D3D11_MAP_READ, 0, &mapped); FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    context->Unmap(m_stagingPixel, 0);
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil
