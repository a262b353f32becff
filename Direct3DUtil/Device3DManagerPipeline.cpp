// Device and pipeline creation of the D3D11 device manager: the device (on the head-mounted display's
// adapter when a session exists), the eye layer and mirror, and the fixed objects every frame uses.
#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Trace.h"

#include <limits>

namespace Direct3DUtil {

namespace {

// The default shaders' vertex: position, normal and texture coordinate, 32 bytes.
const D3D11_INPUT_ELEMENT_DESC kSimpleLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// A step failed: its trace line with the callee's status and HRESULT, then the error return.
BOOL StepFailed(CStatus* pStatus, Platform::FormatLiteral<uint32_t, uint32_t> line,
                SourceLine where = SourceLine::current()) {
    // The status and HRESULT are read from pStatus, so the failing callee must have filled it
    // before this is called. The default argument is evaluated at the call, so the trace names the
    // step that failed and not this helper.
    TraceFailure({where.file_name(), static_cast<int32_t>(where.line())}, line, pStatus->GetStatus(),
                 pStatus->GetHResult());
    return PassThrough(pStatus, where);
}

// A Direct3D call refused: its trace line with the HRESULT, then StatusSystemError carrying it.
BOOL CallFailed(CStatus* pStatus, HRESULT hr, Platform::FormatLiteral<uint32_t> line,
                SourceLine where = SourceLine::current()) {
    // Here pStatus knows nothing of the failure yet: the HRESULT comes as an argument and is
    // stored by the return below.
    TraceFailure({where.file_name(), static_cast<int32_t>(where.line())}, line, static_cast<uint32_t>(hr));
    return ErrorReturnD3D(pStatus, hr, where);
}

// The address mode is the one difference between the two samplers, and it applies to all three
// axes. MaxLOD must be set because the zeroed description would hold sampling to the largest mip
// level; the highest float leaves the whole chain usable. ComparisonFunc is set because 0 is not a
// value of its enumeration.
D3D11_SAMPLER_DESC SamplerDesc(UINT address) {
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    desc.AddressU = desc.AddressV = desc.AddressW = address;
    desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    desc.MaxLOD = std::numeric_limits<float>::max();
    return desc;
}

// Culling is off, so both sides of a triangle are drawn whatever its winding. The antialiased line
// setting takes effect only while MultisampleEnable is 0, as the zeroed description leaves it.
D3D11_RASTERIZER_DESC RasterizerDesc(UINT fill, BOOL depthClip) {
    D3D11_RASTERIZER_DESC desc{};
    desc.FillMode = fill;
    desc.CullMode = D3D11_CULL_NONE;
    desc.DepthClipEnable = depthClip;
    desc.AntialiasedLineEnable = 1;
    return desc;
}

// Alpha blending over what is drawn. The target's alpha is covered, not replaced, by the source's: a
// frame cleared opaque stays opaque under translucent drawing, as the window, the phone stream and
// captures show it as an image.
D3D11_BLEND_DESC BlendDesc() {
    // IndependentBlendEnable stays 0, so Direct3D applies the first entry to all targets; the loop
    // fills the others alike. Drawing alpha 0.5 over an opaque target gives 0.5 * 1 + 1 * (1 -
    // 0.5) = 1. With SRC_ALPHA as the alpha factor too, it would give 0.25 + 0.5 = 0.75, and the
    // image would turn translucent.
    D3D11_BLEND_DESC desc{};
    for (D3D11_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget)
        target = {1,
                  D3D11_BLEND_SRC_ALPHA,
                  D3D11_BLEND_INV_SRC_ALPHA,
                  D3D11_BLEND_OP_ADD,
                  D3D11_BLEND_ONE,
                  D3D11_BLEND_INV_SRC_ALPHA,
                  D3D11_BLEND_OP_ADD,
                  D3D11_COLOR_WRITE_ENABLE_ALL};
    return desc;
}

} // namespace

// The size and format come from the members, so both callers run SetSize11 first. The immediate
// context is stored only after the device exists, and CreatePipelineObjects refuses to run without
// it.
BOOL CDevice3DManager11::CreateDevice(HWND window, CStatus* pStatus) {
    if (!m_api)
        return ErrorReturn(pStatus, StatusWrongState);
    m_device.SetSize11(m_width, m_height, m_format);
    if (!m_device.Create(m_api, window, pStatus))
        return PassThrough(pStatus);
    m_context.SetContext(m_device.GetImmediateContext());
    return SuccessReturn(pStatus);
}

// The path without a head-mounted display: it makes no attempt at a session, uses the given size
// unscaled and does not record the adapter.
BOOL CDevice3DManager11::CreateDeviceAndPipeline(HWND window, uint32_t width, uint32_t height,
                                                 CStatus* pStatus) {
    SetSize11(width, height, DXGI_FORMAT_R8G8B8A8_UNORM);
    if (!CreateDevice(window, pStatus))
        return StepFailed(pStatus, u"ID3D11Deviceインタフェースの作成に失敗しました (status:%08x hr:%08x)\n");
    TraceNote({}, u"ID3D11Deviceインタフェースの作成に成功しました\n");
    if (!CreatePipelineObjects(pStatus))
        return StepFailed(pStatus, u"レンダリングパイプラインの構築に失敗しました (status:%08x hr:%08x)\n");
    TraceNote({}, u"レンダリングパイプラインの構築に成功しました\n");
    return SuccessReturn(pStatus);
}

// The session comes first because it supplies the LUID of the adapter the device has to be created
// on. A session that cannot be created is no error: the device is then made at the default size
// and the eye layer and mirror are skipped. Once a session exists, a failure in any of its later
// steps ends the call.
BOOL CDevice3DManager11::CreateDeviceAndPipelineForVR(HWND window, float scaleX, float scaleY,
                                                      CStatus* pStatus) {
    LUID luid{};
    uint32_t width = 1280;
    uint32_t height = 960;
    const BOOL vrCreated = m_vr->Create(&luid);
    if (vrCreated) {
        TraceNote({}, u"VRの初期化に成功しました\n");
        width = m_vr->GetDisplayWidth();
        height = m_vr->GetDisplayHeight();
        // Passes see the session through GetVR only from here on; without one it stays null.
        m_passParams.SetVR(m_vr.get());
        // The adapter has to be chosen before CreateDevice.
        if (!m_device.GetAdapter(&luid, pStatus)) {
            TraceFailure(
                {}, u"VR用のグラフィックアダプタ選択に失敗しました (LUID:%08x%08x status:%08x hr:%08x)\n",
                static_cast<uint32_t>(luid.HighPart), luid.LowPart, pStatus->GetStatus(),
                pStatus->GetHResult());
            return PassThrough(pStatus);
        }
    } else {
        TraceNote({}, u"VRの初期化に失敗しました\n");
    }
    // The scaled size is truncated to whole pixels: 1280 * 0.7 gives about 896, and 961 * 0.5
    // gives 480, not 481.
    SetSize11(static_cast<uint32_t>(width * scaleX), static_cast<uint32_t>(height * scaleY),
              DXGI_FORMAT_R8G8B8A8_UNORM);
    if (!CreateDevice(window, pStatus))
        return StepFailed(pStatus, u"ID3D11Deviceインタフェースの作成に失敗しました (status:%08x hr:%08x)\n");
    TraceNote({}, u"ID3D11Deviceインタフェースの作成に成功しました\n");
    if (!KeepDeviceAdapter(pStatus))
        return PassThrough(pStatus);
    // The layer and the mirror are made with m_device, so they have to wait until CreateDevice has
    // succeeded.
    if (vrCreated) {
        if (!m_vr->AddLayer(m_device, pStatus)) {
            TraceFailure({}, u"OVRLayerの作成に失敗しました (status: %08x)", pStatus->GetStatus());
            return PassThrough(pStatus);
        }
        if (!m_vr->CreateMirrorTexture(m_device, 0.5f, 0.5f, pStatus)) {
            TraceFailure({}, u"VRミラーテクスチャの作成に失敗しました");
            return PassThrough(pStatus);
        }
    }
    if (!CreatePipelineObjects(pStatus))
        return StepFailed(pStatus, u"レンダリングパイプラインの構築に失敗しました (status:%08x hr:%08x)\n");
    TraceNote({}, u"レンダリングパイプラインの構築に成功しました\n");
    // The user interface sees at once whether the display is available.
    GetSharedState().CopyRenderResults(*this);
    return SuccessReturn(pStatus);
}

// The adapter is asked of the finished device and not looked up by LUID, so this works with and
// without a session. m_adapter is replaced only when the lookup has succeeded.
BOOL CDevice3DManager11::KeepDeviceAdapter(CStatus* pStatus) {
    IDXGIDevice* dxgiDevice = m_device.GetDXGIDevice(pStatus);
    if (!dxgiDevice)
        return PassThrough(pStatus);
    CComPtr<IDXGIAdapter> adapter;
    const HRESULT hr = dxgiDevice->GetAdapter(adapter.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    DXGI_ADAPTER_DESC desc{};
    adapter->GetDesc(&desc);
    TraceNote({}, u"Adaptor:%s\n", CString(desc.Description));
    m_adapter = adapter;
    return SuccessReturn(pStatus);
}

// The three steps stop at the first failure. All need the device, and CreateStates also binds
// objects to the context, which is why both are checked here.
BOOL CDevice3DManager11::CreatePipelineObjects(CStatus* pStatus) {
    if (!m_device.GetDevice11() || !m_context.GetContext11())
        return ErrorReturn(pStatus, StatusWrongState);
    if (!CreateShaders(pStatus) || !CreateStates(pStatus) || !CreateConstantBuffers(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDevice3DManager11::CreateShaders(CStatus* pStatus) {
    ID3D11Device* device = m_device.GetDevice11();
    // The layout is registered in m_vertexFormats and also given to the vertex shader. The count 3
    // appears in both places and must follow the number of entries in kSimpleLayout. The offsets
    // 0, 12 and 24 come from two vectors of three floats at 4 bytes each, and the two floats of
    // the texture coordinate end the vertex at 32.
    CVertexFormat11 layout;
    if (!layout.SetElements(kSimpleLayout, 3, pStatus) || !m_vertexFormats.Add(layout, nullptr, pStatus))
        return PassThrough(pStatus);
    m_vertexShader.SetName("VS_SIMPLE");
    m_vertexShader.SetElementDescs(kSimpleLayout);
    m_vertexShader.GetElementCount() = 3;
    if (!m_vertexShader.Create(device, u"Shader", pStatus))
        return StepFailed(pStatus, u"Vertexシェーダの作成に失敗しました (status:%08x hr:%08x)\n");
    m_pixelShader.SetName("PS_SIMPLE");
    if (!m_pixelShader.Create(device, u"Shader", pStatus))
        return StepFailed(pStatus, u"Pixelシェーダの作成に失敗しました (status:%08x hr:%08x)\n");
    return SuccessReturn(pStatus);
}

// Descriptions are filled in before each Create because Direct3D state objects cannot be changed
// afterwards. The samplers, blend state and depth states live in m_passParams, where the worlds
// can reach them; the rasterizer states stay with the manager, which switches between them itself.
BOOL CDevice3DManager11::CreateStates(CStatus* pStatus) {
    ID3D11Device* device = m_device.GetDevice11();
    ID3D11DeviceContext* context = m_context.GetContext11();
    // RenderWorld binds this sampler to pixel shader slots 0 and 1, and the clamping one to slot
    // 2.
    m_passParams.GetSamplerWrap().GetDesc() = SamplerDesc(D3D11_TEXTURE_ADDRESS_WRAP);
    if (!m_passParams.GetSamplerWrap().Create(device, pStatus))
        return StepFailed(pStatus, u"Sampler(Wrap)の作成に失敗しました (status:%08x hr:%08x)\n");
    m_passParams.GetSamplerClamp().GetDesc() = SamplerDesc(D3D11_TEXTURE_ADDRESS_CLAMP);
    if (!m_passParams.GetSamplerClamp().Create(device, pStatus))
        return StepFailed(pStatus, u"Sampler(Clamp)の作成に失敗しました (status:%08x hr:%08x)\n");

    const D3D11_RASTERIZER_DESC solid = RasterizerDesc(D3D11_FILL_SOLID, 1);
    HRESULT hr = device->CreateRasterizerState(&solid, m_rasterizerSolid.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return CallFailed(pStatus, hr, u"CreateRasterizerState(Solid)に失敗しました (hr:%08x)\n");
    // Solid filling is the resting state: RenderOverlay switches to wireframe for the bones and
    // sets this one again before it returns.
    context->RSSetState(m_rasterizerSolid);
    // Depth clipping is off for wireframe, so lines are not cut at the near and far planes.
    const D3D11_RASTERIZER_DESC wireFrame = RasterizerDesc(D3D11_FILL_WIREFRAME, 0);
    hr = device->CreateRasterizerState(&wireFrame, m_rasterizerWireFrame.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return CallFailed(pStatus, hr, u"CreateRasterizerState(WireFrame)に失敗しました (hr:%08x)\n");

    const D3D11_BLEND_DESC blend = BlendDesc();
    hr = device->CreateBlendState(&blend, m_passParams.GetBlendState().ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return CallFailed(pStatus, hr, u"CreateBlendStateに失敗しました (hr:%08x)\n");
    // No factor in BlendDesc refers to the blend factor, so these ones have no effect on the
    // result. The mask lets all samples be written. The manager's own passes do not bind the blend
    // state again and rely on this call.
    const float blendFactor[4] = {1, 1, 1, 1};
    context->OMSetBlendState(m_passParams.GetBlendState(), blendFactor, 0xFFFFFFFF);

    if (!m_passParams.GetDepthStencilNormal().Create(device, pStatus))
        return StepFailed(pStatus, u"DepthStencilState（Normal)の作成に失敗しました (status:%08x hr:%08x)\n");
    // This state leaves the depth buffer unwritten. RenderWorld binds it just before
    // RenderNoDepthWrite, so what is drawn there does not hide later drawing by depth.
    m_passParams.GetDepthStencilWriteMask().GetDepthWriteMask() = D3D11_DEPTH_WRITE_MASK_ZERO;
    if (!m_passParams.GetDepthStencilWriteMask().Create(device, pStatus))
        return StepFailed(pStatus,
                          u"DepthStencilState(Depth Write Mask)の作成に失敗しました (status:%08x hr:%08x)\n");
    return SuccessReturn(pStatus);
}

// Direct3D 11 wants constant buffer sizes in multiples of 16 bytes: 112 is 7 * 16 and 544 is 34 *
// 16. A 4x4 float matrix takes 64, which is what SetViewProjection uploads to the view and
// projection buffers. 65536 is 4096 * 16, the most a shader can address in one buffer, so the bone
// buffer cannot simply grow.
BOOL CDevice3DManager11::CreateConstantBuffers(CStatus* pStatus) {
    struct SBuffer {
        ConstantBuffer which;
        uint32_t bytes;
        Platform::FormatLiteral<uint32_t, uint32_t> failure;
    };
    const SBuffer buffers[] = {
        {CbView, 64, u" Constantバッファ(View)の作成に失敗しました (status:%08x hr:%08x)\n"},
        {CbProj, 64, u" Constantバッファ(Proj)の作成に失敗しました (status:%08x hr:%08x)\n"},
        {CbModel, 112, u" Constantバッファ(Model)の作成に失敗しました (status:%08x hr:%08x)\n"},
        {CbBone, 65536, u" Constantバッファ(Bone)の作成に失敗しました (status:%08x hr:%08x)\n"},
        {CbPMX, 544, u" Constantバッファ(PMX)の作成に失敗しました (status:%08x hr:%08x)\n"},
    };
    for (const SBuffer& buffer : buffers) {
        CConstantBuffer11& target = m_constantBuffers[buffer.which];
        // Only the size is given here, without initial data; the contents arrive later through
        // Update. CheckPassReady takes the model buffer's existence as the sign that passes may
        // run.
        target.SetExternalData(nullptr, buffer.bytes);
        if (!target.Create(m_device.GetDevice11(), pStatus))
            return StepFailed(pStatus, buffer.failure);
    }
    return SuccessReturn(pStatus);
}

// The empty world is stored first and created in place, so the handle exists before the world
// builds its resources. On failure the result is a default handle and pStatus tells why.
CDevice3DWorldHandle CDevice3DManager11::CreateWorld(const DocData::CDocData* handModels, CStatus* pStatus) {
    if (!m_device.GetDevice11() || !m_worldFactory) {
        ErrorReturn(pStatus, StatusWrongState);
        return {};
    }
    CDevice3DWorldHandle handle;
    // Ownership passes from the factory's pointer to the CUnqP, which is handed to m_worlds.
    if (!m_worlds.AddWithHandle(CUnqP<IDevice3DWorld11>(m_worldFactory->CreateEmptyWorld().release()),
                                &handle, pStatus)) {
        PassThrough(pStatus);
        return {};
    }
    IDevice3DWorld11* world = *handle.Get(pStatus);
    if (!world->Create(m_device, handModels, m_vr.get(), pStatus)) {
        PassThrough(pStatus);
        // The removal reports into its own status, so the error from Create stays in pStatus for
        // the caller.
        CStatus removal;
        m_worlds.RemoveByHandle(handle, nullptr, &removal);
        return {};
    }
    return handle;
}

BOOL CDevice3DManager11::DestroyWorld(CDevice3DWorldHandle world, CStatus* pStatus) {
    if (!m_worlds.RemoveByHandle(world, nullptr, pStatus))
        return PassThrough(pStatus);
    // Set only after a removal that succeeded. The next RenderFrame flushes the context and turns
    // this into m_returnFreedMemory, and AfterFrameUnlocked then gives the memory back to the
    // system.
    m_worldDestroyed = true;
    return SuccessReturn(pStatus);
}

BOOL CDevice3DManager11::CreateWindowRenderTarget(CWindowRenderTargetHandle* target,
                                                  const SRenderTargetParams& params, CStatus* pStatus) {
    // The target is added empty, then configured and created through its handle, so that the
    // stored element owns the resources.
    CWindowRenderTargetHandle added;
    if (!m_windowTargets.AddWithHandle(CRenderTargetForWindow11(), &added, pStatus))
        return PassThrough(pStatus);
    CRenderTargetForWindow11* stored = added.Get(pStatus);
    stored->GetParams() = params;
    if (!stored->Create(m_device, pStatus))
        return PassThrough(pStatus);
    // The caller may pass null when it does not need the handle; otherwise it is written only on
    // success.
    if (target)
        *target = added;
    return SuccessReturn(pStatus);
}

// Views need not be detached first: RenderFrame skips an enabled view whose target does not
// resolve.
BOOL CDevice3DManager11::DestroyWindowRenderTarget(CWindowRenderTargetHandle target, CStatus* pStatus) {
    if (!m_windowTargets.RemoveByHandle(target, nullptr, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil
