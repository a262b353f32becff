// One frame of the D3D11 device manager: every world updated with the view of the view that shows it,
// then every enabled view drawn to its window, to the head-mounted display or to the phone stream.
#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/StreamOutput.h"
#include "Platform/Process.h"

#include <mutex>
#include <utility>

namespace Direct3DUtil {

FirstViewOutput GetFirstViewOutput(const CDevice3DManagerState& state) {
    if (state.GetNoneVRMode() || !state.GetVRMode())
        return FirstViewOutput::Desktop;
    return state.GetPelinoxMode() ? FirstViewOutput::PhoneStream : FirstViewOutput::HeadMountedDisplay;
}

bool IsPelinoxWanted(const CDevice3DManagerState& state) {
    return state.GetPelinoxMode() && !state.GetNoneVRMode();
}

Platform::Matrix StreamHeadView(const CDevice3DManagerState& state) {
    return Platform::MatrixMultiply(Platform::MatrixInverse(ToMatrix(state.GetPelinoxViewAdjustment())),
                                    ToMatrix(state.GetPelinoxHeadPose()));
}

namespace {

Platform::Matrix ViewOf(const CCamera& camera) {
    Platform::Float4x4 view;
    camera.GetViewMatrix(&view);
    return ToMatrix(view);
}

// The element a handle names, or null; a fatal lookup status reaches the handler, others are dropped.
template <class Handle> auto Resolve(Handle& handle) {
    CStatus lookup;
    auto* element = handle.Get(&lookup);
    if (!IsFatalCode(lookup.GetStatus()))
        lookup.Clear();
    return element;
}

IDevice3DWorld11* WorldOf(CDevice3DRenderParam11& param) {
    CUnqP<IDevice3DWorld11>* world = Resolve(param.GetWorld());
    return world ? static_cast<IDevice3DWorld11*>(*world) : nullptr;
}

} // namespace

BOOL CDevice3DManager11::CheckPassReady(CStatus* pStatus) {
    if (!m_context.GetContext11() || !m_constantBuffers[CbModel].GetBuffer())
        return ErrorReturn(pStatus, StatusWrongState);
    return SuccessReturn(pStatus);
}

CDevice3DRenderParam11* CDevice3DManager11::FindRenderParam(const IDevice3DWorld11* world, CStatus* pStatus) {
    CDevice3DRenderParams& params = GetRenderState().GetRenderParams();
    for (uint32_t i = 0; i < params.GetCount(); ++i) {
        CDevice3DRenderParam11& param = *params.GetAt(i);
        if (param.GetEnabled() && (!world || WorldOf(param) == world)) {
            SuccessReturn(pStatus);
            return &param;
        }
    }
    ErrorReturn(pStatus, StatusNotFound);
    return nullptr;
}

BOOL CDevice3DManager11::UpdateWorlds(CStatus* pStatus) {
    for (auto it = m_worlds.GetBegin(); it != m_worlds.GetEnd(); ++it)
        UpdateWorld(**it, pStatus);
    return SuccessReturn(pStatus);
}

void CDevice3DManager11::UpdatePhoneHeadPose() {
    if (m_pelinox) {
        std::lock_guard serverLock(m_pelinox->GetThread().GetLock());
        const Platform::Float4x4 pose = m_pelinox->GetPoseMatrix();
        // A pose that is not a rotation (not finite, skewed, scaled, moved) would distort or poison every
        // later view and the view adjustment taken from it: the last good one stays.
        if (IsRotationMatrix(pose))
            m_lastPhonePose = pose;
    }
    GetRenderState().GetPelinoxHeadPose() = ToFloat4x4(PhoneHeadPoseToView(ToMatrix(m_lastPhonePose)));
}

void CDevice3DManager11::SetPass(CDevice3DRenderParam11* renderParam, IDevice3DWorld11* world) {
    m_passParams.SetState(&GetRenderState());
    m_passParams.SetRenderParam(renderParam);
    m_passParams.SetDevice(&m_device);
    m_passParams.SetWorld(world);
}

BOOL CDevice3DManager11::UpdateWorld(IDevice3DWorld11& world, CStatus* pStatus) {
    if (!CheckPassReady(pStatus))
        return PassThrough(pStatus);
    CDevice3DManagerState& state = GetRenderState();
    CDevice3DRenderParam11* param = nullptr;
    {
        CStatus lookup;
        param = FindRenderParam(&world, &lookup);
        if (!IsFatalCode(lookup.GetStatus()))
            lookup.Clear();
    }
    SetPass(param, &world);
    Platform::Matrix view = Platform::MatrixIdentity();
    if (param) {
        view = ViewOf(param->GetCamera());
        float factor = state.GetZoom();
        switch (GetFirstViewOutput(state)) {
        case FirstViewOutput::HeadMountedDisplay:
            // Without a session there is no eye layer: the plain view, as the desktop pass draws it.
            if (const IOVRLayer* layer = m_vr->GetLayer())
                view = Platform::MatrixMultiply(view, ToMatrix(layer->GetEyeView()));
            break;
        case FirstViewOutput::PhoneStream:
            UpdatePhoneHeadPose();
            view = Platform::MatrixMultiply(view, StreamHeadView(state));
            factor *= state.GetPelinoxZoomFactor();
            break;
        case FirstViewOutput::Desktop:
            break;
        }
        m_passParams.GetFactor() = factor;
    }
    m_passParams.GetViewMatrix() = ToFloat4x4(view);
    world.Update(m_passParams, pStatus);
    return SuccessReturn(pStatus);
}

void CDevice3DManager11::BindConstantBuffers() {
    ID3D11DeviceContext* context = m_context.GetContext11();
    m_constantBuffers[CbView].SetToVS(context, 0);
    m_constantBuffers[CbProj].SetToVS(context, 1);
    m_constantBuffers[CbModel].SetToVS(context, 2);
    m_constantBuffers[CbBone].SetToVS(context, 3);
    m_constantBuffers[CbPMX].SetToVS(context, 5);
    m_constantBuffers[CbModel].SetToPS(context, 2);
    m_constantBuffers[CbPMX].SetToPS(context, 5);
}

void CDevice3DManager11::MeterFrameRate() {
    if (!GetRenderState().GetMeasureFrameRate())
        return;
    const uint32_t now = GetFrameClock().GetTickCount();
    ++m_frameRateCounter;
    if (now - m_frameRatePeriodStart > 999) {
        GetRenderState().GetMeasuredFrameRate() = m_frameRateCounter;
        m_frameRateCounter = 0;
        m_frameRatePeriodStart = now;
    }
}

// A world that went leaves much freed memory behind (its models' textures, their meshes), which the
// allocator would keep for the process: it goes back to the system after the frame whose flush freed it,
// outside the lock, so that nobody waits for the allocator meanwhile.
void CDevice3DManager11::AfterFrameUnlocked() {
    CompletePelinoxStop();
    if (std::exchange(m_returnFreedMemory, false))
        Platform::ReleaseFreedMemory();
}

BOOL CDevice3DManager11::RenderFrame(CStatus* pStatus) {
    ReleaseDiscardedStreamImages();
    m_streamVRMode.store(GetRenderState().GetVRMode(), std::memory_order_relaxed);
    if (!m_context.GetContext11())
        return ErrorReturn(pStatus, StatusWrongState);
    // The textures and buffers of models and documents that went since the last frame keep their
    // memory until the thread that drew them flushes; that is done every frame, drawn or not, so that
    // a closed document's textures go even when no view is left.
    m_context.GetContext11()->Flush();
    m_returnFreedMemory = std::exchange(m_worldDestroyed, false);
    BindConstantBuffers();
    CDevice3DRenderParam11* first = FindRenderParam(nullptr, pStatus);
    if (!first)
        return PassThrough(pStatus);
    const CRenderTargetForWindow11* firstTarget = Resolve(first->GetRenderTarget());
    const CDevice3DManagerState& state = GetRenderState();
    const FirstViewOutput output = GetFirstViewOutput(state);
    CDevice3DRenderParams& params = GetRenderState().GetRenderParams();
    for (uint32_t i = 0; i < params.GetCount(); ++i) {
        CDevice3DRenderParam11& param = *params.GetAt(i);
        CRenderTargetForWindow11* target = param.GetEnabled() ? Resolve(param.GetRenderTarget()) : nullptr;
        if (!target)
            continue;
        const bool isFirst = target == firstTarget;
        if (isFirst)
            MeterFrameRate();
        if (output == FirstViewOutput::HeadMountedDisplay) {
            if (m_streamingActive)
                StopPelinox();
            // Without a session (VR mode left on after the phone mode went off) the first view is
            // drawn on the desktop, so that the windows never freeze.
            if (isFirst && m_vr->GetCreated()) {
                if (!m_vr->RenderFrame(*this, ToFloat4x4(ViewOf(first->GetCamera())), state.GetClearColor(),
                                       pStatus))
                    return ErrorReturn(pStatus, StatusFailed);
                continue;
            }
        }
        if (IsPelinoxWanted(state) && isFirst && !m_streamingActive && !m_pelinoxStopPending) {
            CStatus start;
            if (!StartPelinox(&start) && !IsFatalCode(start.GetStatus()))
                start.Clear();
        }
        if (!state.GetPelinoxMode() && m_streamingActive)
            StopPelinox();
        // Until the stream runs, the first view stays on the desktop.
        if (output == FirstViewOutput::PhoneStream && isFirst && m_streamingActive) {
            if (!RenderStreamPass(param, pStatus))
                return PassThrough(pStatus);
            continue;
        }
        if (!RenderDesktopPass(param, *target, pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CDevice3DManager11::RenderDesktopPass(CDevice3DRenderParam11& param, CRenderTargetForWindow11& target,
                                           CStatus* pStatus) {
    ID3D11DeviceContext* context = m_context.GetContext11();
    target.GetViewMatrix() = ToFloat4x4(ViewOf(param.GetCamera()));
    target.GetProjectionMatrix() = *param.GetCamera().GetProjectionMatrix();
    m_passParams.GetViewMatrix() = target.GetViewMatrix();
    m_passParams.GetProjectionMatrix() = target.GetProjectionMatrix();
    D3D11_VIEWPORT& viewport = target.GetViewport();
    viewport.TopLeftX = 0;
    viewport.Width = static_cast<float>(target.GetParams().width);
    if (!target.SetToContext(context, pStatus))
        return PassThrough(pStatus);
    // A view whose world is gone still gets its cleared image; the passes' failures are dropped.
    CStatus dropped;
    target.ClearRenderTarget(context, &GetRenderState().GetClearColor().r, &dropped);
    target.ClearDepthStencil(context, &dropped);
    RenderWorld(&param, &dropped);
    RenderOverlay(&param, &dropped);
    target.Present(&dropped);
    dropped.Clear();
    return SuccessReturn(pStatus);
}

BOOL CDevice3DManager11::SetViewProjection(const Platform::Float4x4& view,
                                           const Platform::Float4x4& projection, CStatus* pStatus) {
    ID3D11DeviceContext* context = m_context.GetContext11();
    if (!context)
        return ErrorReturn(pStatus, StatusWrongState);
    Platform::Float4x4 scaled = view;
    // The shaders count in tenths of the scene's units.
    for (int column = 0; column < 3; ++column)
        scaled.m[3][column] *= 0.1f;
    const Platform::Float4x4 viewForShaders = ToFloat4x4(Platform::MatrixTranspose(ToMatrix(scaled)));
    const Platform::Float4x4 projectionForShaders =
        ToFloat4x4(Platform::MatrixTranspose(ToMatrix(projection)));
    m_constantBuffers[CbView].Update(context, &viewForShaders, 0, nullptr, 0, 0);
    m_constantBuffers[CbProj].Update(context, &projectionForShaders, 0, nullptr, 0, 0);
    m_passParams.GetViewMatrix() = view;
    m_passParams.GetProjectionMatrix() = projection;
    return SuccessReturn(pStatus);
}

IDevice3DWorld11* CDevice3DManager11::BeginPass(CDevice3DRenderParam11*& renderParam, CStatus* pStatus) {
    if (!CheckPassReady(pStatus) || (!renderParam && !(renderParam = FindRenderParam(nullptr, pStatus)))) {
        PassThrough(pStatus);
        return nullptr;
    }
    IDevice3DWorld11* world = WorldOf(*renderParam);
    if (!world)
        ErrorReturn(pStatus, StatusWrongState);
    return world;
}

BOOL CDevice3DManager11::RenderWorld(CDevice3DRenderParam11* renderParam, CStatus* pStatus) {
    IDevice3DWorld11* world = BeginPass(renderParam, pStatus);
    if (!world)
        return PassThrough(pStatus);
    ID3D11DeviceContext* context = m_context.GetContext11();
    SetPass(renderParam, world);
    CStatus dropped;
    m_passParams.GetDepthStencilNormal().SetToContext(context, 0, &dropped);
    m_passParams.GetSamplerWrap().SetToPS(context, 0);
    m_passParams.GetSamplerWrap().SetToPS(context, 1);
    m_passParams.GetSamplerClamp().SetToPS(context, 2);
    world->Render(m_passParams, &dropped);
    context->RSSetState(m_rasterizerSolid);
    world->RenderPhysicsWorld(m_passParams, 0, &dropped);
    m_passParams.GetDepthStencilWriteMask().SetToContext(context, 0, &dropped);
    world->RenderNoDepthWrite(m_passParams, &dropped);
    dropped.Clear();
    return SuccessReturn(pStatus);
}

BOOL CDevice3DManager11::RenderOverlay(CDevice3DRenderParam11* renderParam, CStatus* pStatus) {
    IDevice3DWorld11* world = BeginPass(renderParam, pStatus);
    if (!world)
        return PassThrough(pStatus);
    CRenderTargetForWindow11* target = Resolve(renderParam->GetRenderTarget());
    if (!target)
        return ErrorReturn(pStatus, StatusWrongState);
    ID3D11DeviceContext* context = m_context.GetContext11();
    CStatus dropped;
    target->ClearDepthStencil(context, &dropped);
    // The translucent physics bodies come after the opaque scene, or bodies with alpha below 1.0
    // would never show.
    world->RenderPhysicsWorld(m_passParams, 1, &dropped);
    context->RSSetState(m_rasterizerWireFrame);
    if (GetRenderState().GetRenderBone())
        world->RenderBones(m_passParams, &dropped);
    context->RSSetState(m_rasterizerSolid);
    dropped.Clear();
    return SuccessReturn(pStatus);
}

BOOL CDevice3DManager11::PresentFirstView(CStatus* pStatus) {
    CStatus lookup;
    CDevice3DRenderParam11* first = FindRenderParam(nullptr, &lookup);
    CRenderTargetForWindow11* target = first ? Resolve(first->GetRenderTarget()) : nullptr;
    if (!target)
        return ErrorReturn(pStatus, StatusWrongState);
    return target->Present(pStatus);
}

BOOL CDevice3DManager11::ResetWorldPhysics(CDevice3DWorldHandle world, CStatus* pStatus) {
    CUnqP<IDevice3DWorld11>* resolved = world.Get(pStatus);
    if (!resolved)
        return PassThrough(pStatus);
    return (*resolved)->ResetPhysicsWorld(m_device, GetRenderState(), pStatus);
}

} // namespace Direct3DUtil
