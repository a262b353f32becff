/*
 * Wraps a texture in Direct3D 11 colour and depth views, binds them with the pass's matrices, and
 * hands the finished frame on. Each target's Create first gets hold of a texture, a swap chain's
 * back buffer or one of its own, and then ends in FinishOn, which makes the views. Parameters are
 * read when the resources are made, so a later change to them waits for the next Create. Present
 * needs a swap chain made by Create, while binding and clearing work with whatever views are held.
 */
#include "Direct3DUtil/RenderTarget.h"

#include "Direct3DUtil/Trace.h"

namespace Direct3DUtil {

using namespace Platform;

namespace {

Float4x4 Identity() {
    Float4x4 identity{};
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    return identity;
}

// Moves the translation from row 3 to column 3: m[3][0] ends up in t.m[0][3].
Float4x4 Transposed(const Float4x4& m) {
    Float4x4 t{};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            t.m[column][row] = m.m[row][column];
    return t;
}

// Shader code counts in tenths of the document's units.
Float4x4 ViewForShaders(const Float4x4& view) {
    Float4x4 scaled = view;
    // Only the translation row is scaled, so the rotation stays intact: (10, 20, -50) becomes (1,
    // 2, -5). This has to come before transposing, which moves the translation out of row 3.
    for (int i = 0; i < 3; ++i)
        scaled.m[3][i] *= 0.1f;
    return Transposed(scaled);
}

// A null box replaces the whole buffer, so the bound buffer must be no larger than one Float4x4,
// 64 bytes. An empty slot is skipped.
void WriteBuffer(ID3D11DeviceContext* context, ID3D11Buffer* buffer, const Float4x4& value) {
    if (buffer)
        context->UpdateSubresource(buffer, 0, nullptr, &value, 0, 0);
}

} // namespace

// The viewport agrees with the default 640 x 480 parameters until FinishOn sets the size really
// created.
CRenderTargetBase::CRenderTargetBase()
    : m_viewport{0, 0, 640.0f, 480.0f, 0.0f, 1.0f}, m_view(Identity()), m_projection(Identity()) {}

BOOL CRenderTargetBase::CreateDepthStencil(CDevice3D11& device, CStatus* pStatus) {
    if (!device.IsCreated(pStatus))
        return PassThrough(pStatus);
    // One mip level and one sample. Size and sample count have to match the colour texture, or the
    // two views cannot be bound together.
    const D3D11_TEXTURE2D_DESC textureDesc = {
        m_params.width,      m_params.height,          1, 1, m_params.depthFormat, {1, 0},
        D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0};
    CComPtr<ID3D11Texture2D> texture;
    HRESULT hr =
        device.GetDevice11()->CreateTexture2D(&textureDesc, nullptr, texture.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        TraceFailure({}, u"CreateTexture2Dに失敗 (hr:%08x)\n", uint32_t(hr));
        return ErrorReturnD3D(pStatus, hr);
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC viewDesc{};
    viewDesc.Format = m_params.depthFormat;
    viewDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    // Built in a local, so that a failure leaves the earlier depth view in place.
    CComPtr<ID3D11DepthStencilView> view;
    hr = device.GetDevice11()->CreateDepthStencilView(texture, &viewDesc, view.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        TraceFailure({}, u"CreateDepthStencilViewに失敗 (hr:%08x)\n", uint32_t(hr));
        return ErrorReturnD3D(pStatus, hr);
    }
    m_depthView = view; // the view keeps the texture alive
    return SuccessReturn(pStatus);
}

BOOL CRenderTargetBase::SetToContext(ID3D11DeviceContext* context, CStatus* pStatus) {
    if (!context)
        return ErrorReturn(pStatus, StatusBadArgument);
    ID3D11Buffer* bound[2] = {nullptr, nullptr};
    // The matrices go into the buffers already bound at b0 and b1, so the caller has to bind those
    // first; an unbound slot comes back null.
    context->VSGetConstantBuffers(0, 2, bound);
    WriteBuffer(context, bound[0], ViewForShaders(m_view));
    WriteBuffer(context, bound[1], Transposed(m_projection));
    context->RSSetViewports(1, &m_viewport);
    // A null depth view is allowed here and means drawing without a depth buffer.
    context->OMSetRenderTargets(1, m_colourView.GetAddressOf(), m_depthView);
    // VSGetConstantBuffers added a reference to each buffer it returned; without this loop they
    // would leak with every call.
    for (ID3D11Buffer* buffer : bound) {
        if (buffer)
            buffer->Release();
    }
    return SuccessReturn(pStatus);
}

BOOL CRenderTargetBase::ClearRenderTarget(ID3D11DeviceContext* context, const float* colour,
                                          CStatus* pStatus) {
    static const float kNullColour[4] = {0.0f, 0.125f, 0.3f, 1.0f};
    if (!context)
        return ErrorReturn(pStatus, StatusBadArgument);
    // The clear covers the whole view whatever the viewport is, and the view need not be bound.
    if (m_colourView)
        context->ClearRenderTargetView(m_colourView, colour ? colour : kNullColour);
    return SuccessReturn(pStatus);
}

BOOL CRenderTargetBase::ClearDepthStencil(ID3D11DeviceContext* context, CStatus* pStatus) {
    if (!context)
        return ErrorReturn(pStatus, StatusBadArgument);
    if (m_depthView)
        context->ClearDepthStencilView(m_depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    return SuccessReturn(pStatus);
}

BOOL CRenderTargetBase::FinishOn(CDevice3D11& device, ID3D11Texture2D* texture, CStatus* pStatus) {
    // Kept local until the depth buffer has been made too, so that a failure there does not leave
    // a new colour view beside old parameters.
    CComPtr<ID3D11RenderTargetView> colourView;
    const HRESULT hr =
        device.GetDevice11()->CreateRenderTargetView(texture, nullptr, colourView.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        TraceFailure({}, u"CreateRenderTargetViewに失敗 (hr:%08x)\n", uint32_t(hr));
        return ErrorReturnD3D(pStatus, hr);
    }
    // The last step that can fail. CreateDepthStencil replaces the depth view itself, and only on
    // success.
    if (m_params.depthBuffer && !CreateDepthStencil(device, pStatus))
        return PassThrough(pStatus);
    m_colourView = colourView;
    // Only the size is replaced; an origin or depth range set through GetViewport survives.
    m_viewport.Width = float(m_params.width);
    m_viewport.Height = float(m_params.height);
    m_createdParams = m_params;
    return SuccessReturn(pStatus);
}

BOOL CRenderTargetForWindow11::Present(CStatus* pStatus) {
    if (!m_swapChain)
        return ErrorReturn(pStatus, StatusWrongState);
    // Sync interval 0: the call does not wait for a vertical blank.
    m_swapChain->Present(0, 0);
    return SuccessReturn(pStatus);
}

void CRenderTargetForWindow11::Release() {
    // The colour view refers to the back buffer, so it is let go before the swap chain.
    CRenderTargetBase::Release();
    m_swapChain.Reset();
}

BOOL CRenderTargetForWindow11::Create(CDevice3D11& device, CStatus* pStatus) {
    if (!device.IsCreated(pStatus))
        return PassThrough(pStatus);
    // A swap chain has to come from the factory the device's adapter belongs to, hence the walk
    // from device to adapter to factory.
    CComPtr<IDXGIDevice> dxgiDevice = device.GetDXGIDevice(pStatus);
    if (!dxgiDevice)
        return PassThrough(pStatus);
    CComPtr<IDXGIAdapter> adapter;
    HRESULT hr = dxgiDevice->GetAdapter(adapter.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        TraceFailure({}, u"アダプタ取得に失敗 (hr:%08x)\n", uint32_t(hr));
        return ErrorReturnD3D(pStatus, hr);
    }
    CComPtr<IDXGIFactory> factory;
    hr = adapter->GetParent(factory.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        TraceFailure({}, u"ファクトリ取得に失敗 (hr:%08x)\n", uint32_t(hr));
        return ErrorReturnD3D(pStatus, hr);
    }
    const SRenderTargetParams& params = GetParams();
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc = {params.width, params.height, {60, 1}, params.colourFormat, 0, 0};
    // One sample, like the depth texture in CreateDepthStencil; the two must be changed together.
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.OutputWindow = params.window;
    desc.Windowed = 1;
    // This effect promises nothing about the back buffer's contents after Present, so each frame
    // should be drawn whole.
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    CComPtr<IDXGISwapChain> swapChain;
    hr = factory->CreateSwapChain(static_cast<IDXGIObject*>(dxgiDevice.Get()), &desc,
                                  swapChain.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        TraceFailure({}, u"CreateSwapChainに失敗 (hr:%08x)\n", uint32_t(hr));
        return ErrorReturnD3D(pStatus, hr);
    }
    CComPtr<ID3D11Texture2D> backBuffer;
    hr = swapChain->GetBuffer(0, ID3D11Texture2D::kIid,
                              reinterpret_cast<void**>(backBuffer.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) {
        TraceFailure({}, u"BackBuffer取得に失敗 (hr:%08x)\n", uint32_t(hr));
        return ErrorReturnD3D(pStatus, hr);
    }
    // The new swap chain is stored only after this succeeds, so a failure keeps the old chain
    // together with its views. FinishOn has also set the success status.
    if (!FinishOn(device, backBuffer, pStatus))
        return PassThrough(pStatus);
    m_swapChain = swapChain;
    return 1;
}

CRenderTargetForTexture11::CRenderTargetForTexture11() {
    m_texture.GetBindFlags() = D3D11_BIND_RENDER_TARGET;
}

BOOL CRenderTargetForTexture11::Create(CDevice3D11& device, CStatus* pStatus) {
    if (!device.IsCreated(pStatus))
        return PassThrough(pStatus);
    const SRenderTargetParams& params = GetParams();
    m_texture.GetWidth() = params.width;
    m_texture.GetHeight() = params.height;
    m_texture.SetFormatDXGI(params.colourFormat);
    // Added with an or, so that further bind flags the owner set through GetTexture, such as
    // shader resource, are kept.
    m_texture.GetBindFlags() |= D3D11_BIND_RENDER_TARGET;
    if (!m_texture.Create(device.GetDevice11(), pStatus))
        return PassThrough(pStatus);
    return FinishOn(device, m_texture.GetTexture(), pStatus) ? 1 : PassThrough(pStatus);
}

void CRenderTargetForTexture11::Release() {
    CRenderTargetBase::Release();
    m_texture.Release();
}

BOOL CRenderTargetForTexture11::CopyToTexture(CDevice3DContext11& context, CRenderTargetForWindow11& window,
                                              CStatus* pStatus) {
    IDXGISwapChain* swapChain = window.GetSwapChain();
    if (!swapChain || !context.GetContext11())
        return ErrorReturn(pStatus, StatusWrongState);
    CComPtr<ID3D11Texture2D> backBuffer;
    const HRESULT hr = swapChain->GetBuffer(0, ID3D11Texture2D::kIid,
                                            reinterpret_cast<void**>(backBuffer.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) {
        TraceFailure({}, u"SwapChain GetBufferエラー (hr:%08x)\n", uint32_t(hr));
        return ErrorReturnD3D(pStatus, hr);
    }
    // Texels are copied without scaling or conversion, so the texture must fit inside the back
    // buffer and have a compatible format.
    context.GetContext11()->CopySubresourceRegion(backBuffer, 0, 0, 0, 0, m_texture.GetTexture(), 0, nullptr);
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil

MV_INSTANTIATE_VEC_ARRAY(Direct3DUtil::CRenderTargetForWindow11);
