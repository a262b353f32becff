/*
 * Makes and drives the per-eye drawing surfaces of a headset layer. Construction asks the runtime
 * for each eye's texture size and builds a swap chain with one view per buffer, a depth view and a
 * viewport of that size. In a frame, UpdateEyePoses has to come first: SetupEye then binds one
 * eye's targets and derives its view and projection from the sampled pose, and FillEyeFovLayer
 * copies the same poses into the submission record. m_eyePoses stays in right-handed tracking
 * metres; SetupEye converts to the scene's left-handed units.
 */
#include "OculusVR/OVRLayer.h"

#include "Direct3DUtil/Trace.h"
#include "OculusVR/OculusTouch.h"
#include "OculusVR/RuntimeTrace.h"

namespace OculusVRUtil {

using namespace Platform;
using namespace Platform::VR;
using namespace Direct3DUtil;

namespace {

// The runtime's column-vector projection as the row-vector matrix the scene multiplies with.
Matrix ToRowVectorMatrix(const ovrMatrix4f& m) {
    const float(&a)[4][4] = m.M;
    // Listing the source column by column transposes it: a[2][3], the depth offset in the last
    // column, lands in the fourth row, third column.
    return MatrixSet(a[0][0], a[1][0], a[2][0], a[3][0], a[0][1], a[1][1], a[2][1], a[3][1], a[0][2], a[1][2],
                     a[2][2], a[3][2], a[0][3], a[1][3], a[2][3], a[3][3]);
}

} // namespace

Matrix COVRCamera::GetViewMatrix() const {
    const Vector forward = Vector3Rotate(VectorSet(0, 0, 1, 0), m_orientation);
    // The up vector turns with the camera too, so a roll of the head survives; a fixed world up
    // would drop it and would fail when looking straight up.
    const Vector up = Vector3Rotate(VectorSet(0, 1, 0, 0), m_orientation);
    return MatrixLookAtLH(m_position, VectorAdd(m_position, forward), up);
}

void BindAndClearRenderTarget(ID3D11DeviceContext* context, ID3D11RenderTargetView* view,
                              ID3D11DepthStencilView* depthView, const float* clearColour) {
    static const float kTransparentBlack[4] = {0, 0, 0, 0};
    // A null depthView also unbinds whatever depth view was bound before.
    context->OMSetRenderTargets(1, &view, depthView);
    context->ClearRenderTargetView(view, clearColour ? clearColour : kTransparentBlack);
    if (depthView)
        context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
}

// The 640 x 480 size is a starting value; CreateEye writes the runtime's size through GetDesc
// before calling Create.
COVRRenderTexture::COVRRenderTexture()
    : m_desc{ovrTexture_2D,
             OVR_FORMAT_R8G8B8A8_UNORM_SRGB,
             1,
             640,
             480,
             1,
             1,
             ovrFalse,
             ovrTextureMisc_DX_Typeless,
             ovrTextureBind_DX_RenderTarget} {}

COVRRenderTexture::~COVRRenderTexture() {
    // Each view holds a reference to its buffer, so the views go before the chain that owns the
    // buffers. Destroying the chain needs the session, which therefore has to outlive this object.
    m_views.Clear();
    if (m_session && m_swapChain)
        ovr_DestroyTextureSwapChain(m_session, m_swapChain);
    m_swapChain = nullptr;
}

BOOL COVRRenderTexture::Create(ovrSession session, ID3D11Device* device, CStatus* pStatus) {
    // Stored before the first runtime call: if a later buffer fails, the destructor can still
    // destroy the chain already made.
    m_session = session;
    if (const ovrResult result = ovr_CreateTextureSwapChainDX(session, device, &m_desc, &m_swapChain);
        OVR_FAILURE(result))
        return RuntimeFailure(u"ovr_CreateTextureSwapChainDXエラー (result:%08x)\n", result, pStatus);
    int32_t length = 0;
    ovr_GetTextureSwapChainLength(session, m_swapChain, &length);
    // Views are added in buffer order, so position i in m_views belongs to buffer i.
    // GetCurrentRenderTargetView relies on this.
    for (int32_t index = 0; index < length; ++index)
        if (!AddBufferView(device, index, pStatus))
            return 0;
    return SuccessReturn(pStatus);
}

BOOL COVRRenderTexture::AddBufferView(ID3D11Device* device, int32_t index, CStatus* pStatus) {
    CComPtr<ID3D11Texture2D> buffer;
    if (const ovrResult result =
            ovr_GetTextureSwapChainBufferDX(m_session, m_swapChain, index, ID3D11Texture2D::kIid,
                                            reinterpret_cast<void**>(buffer.ReleaseAndGetAddressOf()));
        OVR_FAILURE(result))
        return RuntimeFailure(u"ovr_GetTextureSwapChainBufferDXエラー (result:%08x)\n", result, pStatus);
    // The buffers are typeless; the views give them the linear 8-bit format.
    D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
    // With this format the shader's values are stored without an sRGB conversion, although the
    // chain itself is declared sRGB.
    viewDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    viewDesc.Texture2D.MipSlice = 0;
    CComPtr<ID3D11RenderTargetView> view;
    if (const HRESULT hr = device->CreateRenderTargetView(buffer, &viewDesc, view.ReleaseAndGetAddressOf());
        FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    // The local buffer reference ends here; the view keeps the texture alive.
    return m_views.Add(view, nullptr, pStatus);
}

ID3D11RenderTargetView* COVRRenderTexture::GetCurrentRenderTargetView() {
    if (!m_swapChain)
        return nullptr;
    // Starts at -1 so that a call that writes no index ends in the null return. The index moves on
    // as buffers are committed, so it is asked for on each call and not kept.
    int32_t index = -1;
    ovr_GetTextureSwapChainCurrentIndex(m_session, m_swapChain, &index);
    // The sign is tested before the cast. With three views, index 3 is refused as well.
    if (index < 0 || uint32_t(index) >= m_views.GetCount())
        return nullptr;
    return *m_views.GetAt(uint32_t(index));
}

BOOL CEyeDepthView::Create(ID3D11Device* device, CStatus* pStatus) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = m_width;
    desc.Height = m_height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    // One sample, like the colour buffers: Direct3D wants the same sample count in targets that
    // are bound together.
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    CComPtr<ID3D11Texture2D> texture;
    if (const HRESULT hr = device->CreateTexture2D(&desc, nullptr, texture.ReleaseAndGetAddressOf());
        FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    // The null description makes the view take the texture's own format and its single mip level.
    if (const HRESULT hr = device->CreateDepthStencilView(texture, nullptr, m_view.ReleaseAndGetAddressOf());
        FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    return SuccessReturn(pStatus);
}

COVRLayer::COVRLayer(ovrSession session, ID3D11Device* device, float pixelsPerDisplayPixel)
    : m_session(session), m_eyeView(MatrixIdentity()), m_eyeProjection(MatrixIdentity()) {
    // A constructor cannot return a status, so the outcome waits in m_createStatus for IsCreated.
    Create(device, pixelsPerDisplayPixel, &m_createStatus);
    ReadRenderDescs();
}

COVRLayer::~COVRLayer() = default;

BOOL COVRLayer::IsCreated(CStatus* pStatus) {
    if (m_createStatus.GetStatus() != StatusSuccess) {
        *pStatus = std::move(m_createStatus);
        return 0;
    }
    return SuccessReturn(pStatus);
}

// Stops at the first eye that fails; what was already made stays with the layer until it is
// destroyed.
BOOL COVRLayer::Create(ID3D11Device* device, float pixelsPerDisplayPixel, CStatus* pStatus) {
    for (int eye = 0; eye < kEyeCount; ++eye)
        if (!CreateEye(eye, device, pixelsPerDisplayPixel, pStatus))
            return 0;
    return SuccessReturn(pStatus);
}

BOOL COVRLayer::CreateEye(int eye, ID3D11Device* device, float pixelsPerDisplayPixel, CStatus* pStatus) {
    const ovrHmdDesc hmd = ovr_GetHmdDesc(m_session);
    // The size follows from the eye's default field of view and the density. ReadRenderDescs uses
    // the same field of view, which keeps texture, projection and submitted layer in agreement.
    const ovrSizei size =
        ovr_GetFovTextureSize(m_session, eye, hmd.DefaultEyeFov[eye], pixelsPerDisplayPixel);

    m_renderTextures[eye] = std::make_unique<COVRRenderTexture>();
    m_renderTextures[eye]->GetDesc().Width = size.w;
    m_renderTextures[eye]->GetDesc().Height = size.h;
    if (!m_renderTextures[eye]->Create(m_session, device, pStatus))
        return PassThrough(pStatus);

    m_depthViews[eye] = std::make_unique<CEyeDepthView>(uint32_t(size.w), uint32_t(size.h));
    if (!m_depthViews[eye]->Create(device, pStatus))
        return PassThrough(pStatus);

    // The viewport covers the whole texture, and is set only once both the textures and the depth
    // view exist.
    m_viewports[eye] = {{0, 0}, size};
    return SuccessReturn(pStatus);
}

void COVRLayer::ReadRenderDescs() {
    const ovrHmdDesc hmd = ovr_GetHmdDesc(m_session);
    for (int eye = 0; eye < kEyeCount; ++eye)
        m_renderDescs[eye] = ovr_GetRenderDesc2(m_session, eye, hmd.DefaultEyeFov[eye]);
}

void COVRLayer::UpdateEyePoses(ovrTrackingState* pTracking) {
    const ovrPosef hmdToEye[kEyeCount] = {m_renderDescs[0].HmdToEyePose, m_renderDescs[1].HmdToEyePose};
    // Frame index 0 asks for the next frame's time. ovrTrue below marks this sample as the one
    // that latency is measured from; the controllers' read passes ovrFalse.
    const double displayTime = ovr_GetPredictedDisplayTime(m_session, 0);
    *pTracking = ovr_GetTrackingState(m_session, displayTime, ovrTrue);
    ovr_CalcEyePoses2(pTracking->HeadPose.ThePose, hmdToEye, m_eyePoses);
}

void COVRLayer::SetupEye(int eye, Matrix* pViewProjection, ID3D11DeviceContext* context,
                         const COVRCamera& camera, const float* clearColour, float nearZ, float farZ) {
    BindAndClearRenderTarget(context, m_renderTextures[eye]->GetCurrentRenderTargetView(),
                             m_depthViews[eye]->GetView(), clearColour);
    const ovrRecti& rect = m_viewports[eye];
    const D3D11_VIEWPORT viewport = {
        float(rect.Pos.x), float(rect.Pos.y), float(rect.Size.w), float(rect.Size.h), 0.0f, 1.0f};
    context->RSSetViewports(1, &viewport);

    // The tracked eye in the scene's left-handed space, carried by the eye camera.
    const Vector eyeOrientation = ToSceneOrientation(m_eyePoses[eye].Orientation);
    // Still in metres: the offset is turned by the camera's orientation and added to its position,
    // so the head moves within the camera's frame.
    const Vector eyePosition = ToSceneDirection(m_eyePoses[eye].Position);
    const COVRCamera eyeCamera(
        VectorAdd(camera.GetPosition(), Vector3Rotate(eyePosition, camera.GetOrientation())),
        QuaternionProduct(camera.GetOrientation(), eyeOrientation));
    // Scaling only the translation row equals scaling the eye's position, since the rotation has
    // no length in it. An eye at (0, 1, 0) looking ahead has the row (0, -1, 0), which becomes (0,
    // -10, 0): ten units up.
    m_eyeView = eyeCamera.GetViewMatrix();
    // Tracking metres become scene units.
    m_eyeView.r[3] = VectorSet(VectorGetX(m_eyeView.r[3]) * kSceneUnitsPerMetre,
                               VectorGetY(m_eyeView.r[3]) * kSceneUnitsPerMetre,
                               VectorGetZ(m_eyeView.r[3]) * kSceneUnitsPerMetre, VectorGetW(m_eyeView.r[3]));
    // nearZ and farZ are in scene units, because the view has already been scaled.
    m_eyeProjection = ToRowVectorMatrix(
        ovrMatrix4f_Projection(m_renderDescs[eye].Fov, nearZ, farZ, ovrProjection_LeftHanded));
    *pViewProjection = MatrixMultiply(m_eyeView, m_eyeProjection);
}

void COVRLayer::FillEyeFovLayer() {
    m_eyeFovLayer.Header = {ovrLayerType_EyeFov, 0};
    for (int eye = 0; eye < kEyeCount; ++eye) {
        m_eyeFovLayer.ColorTexture[eye] = m_renderTextures[eye]->GetSwapChain();
        m_eyeFovLayer.Viewport[eye] = m_viewports[eye];
        m_eyeFovLayer.Fov[eye] = m_renderDescs[eye].Fov;
        // The unconverted tracking pose goes in, the one the image was drawn from, so the runtime
        // can correct for head movement since then.
        m_eyeFovLayer.RenderPose[eye] = m_eyePoses[eye];
    }
}

} // namespace OculusVRUtil
