/*
 * Runs a LibOVR session from opening to teardown and draws its frames with Direct3D 11. Create has
 * to succeed first, because the layers and the mirror are made from m_session and the display
 * description it fills in. RenderFrame then passes layer 0 through DrawEye for both eyes,
 * SubmitFrame and CopyMirrorToSwapChain, and leaves before touching the desktop window when an eye
 * or the submission fails. Destroy gives everything back in the reverse direction, session last.
 */
#include "OculusVR/BasicVR.h"

#include "Direct3DUtil/Device3D.h"
#include "Direct3DUtil/Trace.h"
#include "OculusVR/RuntimeTrace.h"

#include <cmath>
#include <cstring>
#include <new>

namespace OculusVRUtil {

using namespace Platform;
using namespace Platform::VR;
using namespace Direct3DUtil;

namespace {

constexpr float kEyeNear = 0.01f;
constexpr float kEyeFar = 1000.0f;

} // namespace

CBasicVR::CBasicVR() = default;

// LibOVR wants sessions destroyed before ovr_Shutdown, hence the order. Members such as m_touch
// and m_eyeCamera are destructed after this body, when the runtime is already down and m_session
// is null.
CBasicVR::~CBasicVR() {
    Destroy();
    ovr_Shutdown();
}

BOOL CBasicVR::Create(uint64_t* pAdapterLuid) {
    if (m_created) {
        TraceNote({}, u"CBasicVR::Create 2重コール\n");
        return 1;
    }
    if (const ovrResult result = ovr_Initialize(nullptr); OVR_FAILURE(result)) {
        TraceRuntimeFailure(u"ovr_Initializeエラー (result:%08x)\n", result);
        return 0;
    }
    ovrGraphicsLuid luid{};
    if (const ovrResult result = ovr_Create(&m_session, &luid); OVR_FAILURE(result)) {
        // The runtime stays initialised; the destructor shuts it down.
        TraceRuntimeFailure(u"ovr_Createエラー (result:%08x)\n", result);
        return 0;
    }
    // The nothrow form turns a lack of memory into a null pointer, so it can be answered with a
    // return code like the runtime failures above.
    m_eyeCamera.reset(new (std::nothrow)
                          COVRCamera(VectorSet(0, kEyeBaseHeight, 0, 0), QuaternionIdentity()));
    if (!m_eyeCamera) {
        ovr_Destroy(m_session);
        m_session = nullptr;
        ovr_Shutdown();
        return 0;
    }
    // CreateMirrorTexture sizes the mirror from this description, so it is read before the session
    // counts as created.
    m_hmdDesc = ovr_GetHmdDesc(m_session);
    m_created = true;
    if (pAdapterLuid)
        std::memcpy(pAdapterLuid, luid.Reserved, sizeof(*pAdapterLuid));
    // Hands over the address of the member, not the handle's value. The class cannot be copied, so
    // that address holds for the object's whole life.
    m_touch.SetSession(&m_session);
    return 1;
}

BOOL CBasicVR::AddLayer(ID3D11Device* device, CStatus* pStatus) {
    if (m_layerCount >= kMaxLayerCount)
        return ErrorReturn(pStatus, StatusTooLarge);
    std::unique_ptr<COVRLayer> layer;
    try {
        layer = std::make_unique<COVRLayer>(m_session, device, 1.0f);
    } catch (const std::bad_alloc&) {
        return ErrorReturn(pStatus, StatusFatalNoMemory);
    }
    // A layer without its swap chains or depth views is not kept.
    if (!layer->IsCreated(pStatus))
        return PassThrough(pStatus);
    // The count grows only with a kept layer, so slots 0 to m_layerCount - 1 are never null.
    // SubmitFrame dereferences them on that ground.
    m_layers[m_layerCount++] = std::move(layer);
    return SuccessReturn(pStatus);
}

BOOL CBasicVR::CreateMirrorTexture(ID3D11Device* device, float scaleX, float scaleY) {
    // Each size is cut to a whole number after either multiplication: a width of 1081 at scaleX
    // 0.5 gives 540.5, so 540, and m_mirrorScale of 1.0 leaves it at 540.
    const ovrMirrorTextureDesc request = {
        OVR_FORMAT_R8G8B8A8_UNORM_SRGB,
        int32_t(float(int32_t(float(m_hmdDesc.Resolution.w) * scaleX)) * m_mirrorScale[0]),
        int32_t(float(int32_t(float(m_hmdDesc.Resolution.h) * scaleY)) * m_mirrorScale[1]), 0, 0};
    m_mirror = nullptr;
    if (const ovrResult result = ovr_CreateMirrorTextureDX(m_session, device, &request, &m_mirror);
        OVR_FAILURE(result)) {
        TraceRuntimeFailure(u"ovr_CreateMirrorTextureDXエラー (result:%08x)\n", result);
        return 0;
    }
    // Recorded only once the runtime has accepted the request, so a refusal leaves the earlier
    // description in place.
    m_mirrorDesc = {uint32_t(request.Format), uint32_t(request.Width), uint32_t(request.Height),
                    request.MiscFlags, request.MirrorOptions};
    return 1;
}

BOOL CBasicVR::RenderFrame(IVRFrameHost* manager, const Matrix& sceneView, const float clearColour[4]) {
    if (!m_created)
        return 0;
    CDevice3D11* device = manager->GetDevice();
    ID3D11DeviceContext* context = device ? device->GetImmediateContext() : nullptr;
    COVRLayer* layer = GetLayer();
    if (!context || !layer)
        return 0;

    ovrTrackingState tracking;
    // Runs once ahead of the loop, so both eyes are drawn from the same pose update.
    layer->UpdateEyePoses(&tracking);
    for (int eye = 0; eye < kEyeCount; ++eye)
        if (!DrawEye(*manager, *layer, eye, context, sceneView, clearColour))
            return 0;
    // SubmitFrame passes on the header of this structure, so it has to be filled before the call.
    layer->FillEyeFovLayer();
    // One layer is submitted, the same layer 0 that was just drawn; further added layers take no
    // part here.
    if (!SubmitFrame(1))
        return 0;

    CRenderTargetForWindow11& window = manager->GetWindowTarget();
    IDXGISwapChain* swapChain = window.GetSwapChain();
    if (!swapChain)
        return 0;
    // A mirror that cannot be copied still lets the window show its last frame.
    CopyMirrorToSwapChain(context, swapChain);
    // The present status is not read: by now the headset has its frame, and the return value
    // reports on that.
    CStatus status;
    window.Present(&status);
    return 1;
}

BOOL CBasicVR::DrawEye(IVRFrameHost& manager, COVRLayer& layer, int eye, ID3D11DeviceContext* context,
                       const Matrix& sceneView, const float clearColour[4]) {
    Matrix viewProjection;
    layer.SetupEye(eye, &viewProjection, context, *m_eyeCamera, clearColour, kEyeNear, kEyeFar);
    // A failure of the manager's draws stays here; its status reports itself when it is fatal.
    CStatus status;
    // With row vectors the left factor applies first: a point goes through sceneView, then through
    // the eye's own view.
    if (!manager.SetViewProjection(MatrixMultiply(sceneView, layer.GetEyeView()), layer.GetEyeProjection(),
                                   &status) ||
        !manager.RenderWorld(nullptr, &status))
        return 0;
    // Resets depth but keeps colour, so the overlay pass is tested against an empty depth buffer
    // and the world's surfaces cannot hide it.
    if (ID3D11DepthStencilView* depthView = layer.GetDepthView(eye)->GetView())
        context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    if (!manager.RenderWorldOverlay(nullptr, &status))
        return 0;
    // The commit closes this eye's image in the swap chain. It has to follow the last draw and
    // precede the frame submission, which shows the latest committed image.
    ovr_CommitTextureSwapChain(m_session, layer.GetRenderTexture(eye)->GetSwapChain());
    return 1;
}

BOOL CBasicVR::SubmitFrame(int32_t layerCount) {
    // Only added layers can be submitted.
    if (layerCount >= kMaxLayerCount || layerCount > m_layerCount)
        return 0;
    const ovrLayerHeader* layers[kMaxLayerCount] = {};
    for (int32_t i = 0; i < layerCount; ++i)
        layers[i] = &m_layers[i]->GetEyeFovLayer().Header;
    // OVR_FAILURE is true only for negative results, so ovrSuccess_NotVisible, given while the
    // headset shows something else, still counts as submitted.
    if (const ovrResult result = ovr_SubmitFrame2(m_session, 0, nullptr, layers, uint32_t(layerCount));
        OVR_FAILURE(result)) {
        TraceRuntimeFailure(u"ovr_SubmitFrameエラー (result:%08x)\n", result);
        return 0;
    }
    return 1;
}

BOOL CBasicVR::CopyMirrorToSwapChain(ID3D11DeviceContext* context, IDXGISwapChain* swapChain) {
    CComPtr<ID3D11Texture2D> backBuffer;
    if (const HRESULT hr = swapChain->GetBuffer(
            0, ID3D11Texture2D::kIid, reinterpret_cast<void**>(backBuffer.ReleaseAndGetAddressOf()));
        FAILED(hr)) {
        TraceFailure({}, u"SwapChain GetBufferエラー (hr:%08x)\n", uint32_t(hr));
        return 0;
    }
    // The graphics layer names its resources by their kind: the mirror is a 2D texture.
    CComPtr<ID3D11Texture2D> mirror;
    if (const ovrResult result =
            ovr_GetMirrorTextureBufferDX(m_session, m_mirror, ID3D11Texture2D::kIid,
                                         reinterpret_cast<void**>(mirror.ReleaseAndGetAddressOf()));
        OVR_FAILURE(result)) {
        TraceRuntimeFailure(u"ovr_GetMirrorTextureBufferDXエラー (result:%08x)\n", result);
        return 0;
    }
    // A null box copies the whole mirror to the top left corner without scaling or format
    // conversion, so the back buffer needs a matching size and a compatible format.
    context->CopySubresourceRegion(backBuffer, 0, 0, 0, 0, mirror, 0, nullptr);
    return 1;
}

// The mirror and the layers were made from m_session, so they go while it is still valid. The
// runtime stays initialised and m_mirrorDesc keeps its last values.
void CBasicVR::Destroy() {
    m_created = false;
    if (m_mirror) {
        ovr_DestroyMirrorTexture(m_session, m_mirror);
        m_mirror = nullptr;
    }
    for (std::unique_ptr<COVRLayer>& layer : m_layers)
        layer.reset();
    m_layerCount = 0;
    if (m_session) {
        ovr_Destroy(m_session);
        m_session = nullptr;
    }
}

} // namespace OculusVRUtil
