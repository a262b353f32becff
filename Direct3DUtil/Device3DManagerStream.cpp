// The phone-stream output of the D3D11 device manager: starting and stopping the server and its
// encoder, the stream render target and staging texture at the phone's frame size, the side-by-side
// stereo pass and the hand-over of its pixels to the server.
#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/StreamOutput.h"
#include "Direct3DUtil/Trace.h"

#include <mutex>

namespace Direct3DUtil {

void CDevice3DManager11::NotifyOutputSizeChanged() {
    const HWND window = GetRenderState().GetRenderTarget().GetParams().window;
    if (window && m_messagePoster)
        m_messagePoster->PostMessage(window, WM_APP_OUTPUT_SIZE_CHANGED, 0, 0);
}

BOOL CDevice3DManager11::NotifyPelinoxClientVersionError(CStatus* pStatus) {
    const HWND window = GetRenderState().GetRenderTarget().GetParams().window;
    if (!window || !m_messagePoster)
        return ErrorReturn(pStatus, StatusWrongState);
    m_messagePoster->PostMessage(window, WM_APP_PELINOX_CLIENT_VERSION_ERROR, 0, 0);
    return SuccessReturn(pStatus);
}

BOOL CDevice3DManager11::StartPelinox(CStatus* pStatus) {
    if (!m_pelinox)
        return ErrorReturn(pStatus, StatusNotSupported);
    m_streamStartWidth = m_width;
    m_streamStartHeight = m_height;
    if (!CreatePelinoxRenderTarget(pStatus))
        return PassThrough(pStatus);
    m_pelinox->GetPort() = static_cast<uint16_t>(GetRenderState().GetPelinoxPortNo());
    // The encoder is configured before the server thread exists, so the thread never sees it half set.
    if (!m_pelinox->ConfigureEncoder(GetRenderState().GetPelinoxBitRate(), pStatus))
        return PassThrough(pStatus);
    if (!StartPelinoxThread(pStatus))
        return PassThrough(pStatus);
    m_streamingActive = 1;
    return SuccessReturn(pStatus);
}

void CDevice3DManager11::RequestPelinoxStop() {
    if (!m_pelinox || !m_pelinox->GetThread().GetHandle())
        return;
    m_pelinox->GetThread().GetStopRequested() = 1;
    m_pelinoxStopPending = 1;
}

void CDevice3DManager11::ReleaseStreamImages() {
    m_stream->target.Release();
    m_stream->staging.Release();
    std::vector<uint8_t>().swap(m_packedFrame);
}

void CDevice3DManager11::StopPelinox() {
    // Only the request here: the server thread may be waiting for the lock this frame holds, so the
    // join comes after the frame, when the thread can take the lock, see the request and end.
    RequestPelinoxStop();
    ReleaseStreamImages();
    m_streamingActive = 0;
    const uint32_t mirrorWidth = m_vr->GetMirrorWidth();
    const uint32_t mirrorHeight = m_vr->GetMirrorHeight();
    if (mirrorWidth && mirrorHeight && GetRenderState().GetRenderTarget().GetParams().window) {
        m_width = mirrorWidth;
        m_height = mirrorHeight;
        NotifyOutputSizeChanged();
    }
}

BOOL CDevice3DManager11::CompletePelinoxStop() {
    if (!m_pelinoxStopPending)
        return 1;
    {
        CStatus status;
        StopPelinoxThread(&status);
    }
    // The encoder, like the server's images and sockets, belongs to the server thread until that thread
    // has ended.
    if (m_pelinox->GetThread().GetHandle())
        return 0;
    m_pelinox->DestroyEncoder();
    m_pelinoxStopPending = 0;
    return 1;
}

BOOL CDevice3DManager11::PreparePelinoxRenderTarget(uint32_t width, uint32_t height,
                                                    std::unique_ptr<SStreamImages>* prepared,
                                                    CStatus* pStatus) {
    if (width == 0 && height == 0) {
        width = m_streamStartWidth;
        height = m_streamStartHeight;
    }
    if (!IsStreamFrameSizeValid(width, height))
        return ErrorReturn(pStatus, StatusBadArgument);
    auto images = std::make_unique<SStreamImages>();
    images->target.GetParams().width = width;
    images->target.GetParams().height = height;
    CTexture2D11& staging = images->staging;
    staging.SetSize11(width, height, images->target.GetParams().colourFormat);
    staging.GetUsage() = D3D11_USAGE_STAGING;
    staging.GetBindFlags() = 0;
    staging.GetCPUAccessFlags() = D3D11_CPU_ACCESS_READ;
    if (!images->target.Create(m_device, pStatus) || !staging.Create(m_device.GetDevice11(), pStatus)) {
        // What was made of them goes on the render thread, as every stream image does.
        DiscardPelinoxRenderTarget(std::move(images));
        return PassThrough(pStatus);
    }
    *prepared = std::move(images);
    return SuccessReturn(pStatus);
}

void CDevice3DManager11::DiscardPelinoxRenderTarget(std::unique_ptr<SStreamImages> images) {
    if (!images)
        return;
    std::lock_guard hold(m_discardedStreamsLock);
    m_discardedStreams.push_back(std::move(images));
}

void CDevice3DManager11::ReleaseDiscardedStreamImages() {
    std::vector<std::unique_ptr<SStreamImages>> discarded;
    {
        std::lock_guard hold(m_discardedStreamsLock);
        discarded.swap(m_discardedStreams);
    }
    // They go with the list taken, outside its lock, for which another thread may be waiting.
}

BOOL CDevice3DManager11::SwapInPelinoxRenderTarget(std::unique_ptr<SStreamImages> prepared,
                                                   CStatus* pStatus) {
    // Images prepared while the stream was being stopped go with the stop.
    if (!prepared || m_pelinoxStopPending)
        return SpecialSuccess(pStatus, StatusNop);
    // The images replaced go at the end, still under the lock: the frame may have bound them.
    std::swap(m_stream, prepared);
    // The rows packed for the size before would only hold its memory.
    std::vector<uint8_t>().swap(m_packedFrame);
    m_width = m_stream->target.GetParams().width;
    m_height = m_stream->target.GetParams().height;
    NotifyOutputSizeChanged();
    return SuccessReturn(pStatus);
}

BOOL CDevice3DManager11::CreatePelinoxRenderTarget(CStatus* pStatus) {
    if (!m_pelinox)
        return ErrorReturn(pStatus, StatusNotSupported);
    uint32_t width = m_pelinox->GetRequestedWidth();
    uint32_t height = m_pelinox->GetRequestedHeight();
    if (width == 0 || height == 0) {
        width = m_width;
        height = m_height;
    }
    std::unique_ptr<SStreamImages> prepared;
    if (!PreparePelinoxRenderTarget(width, height, &prepared, pStatus))
        return PassThrough(pStatus);
    return SwapInPelinoxRenderTarget(std::move(prepared), pStatus);
}

BOOL CDevice3DManager11::SendPelinoxFrame(CRenderTargetForTexture11& streamTarget, CStatus* pStatus) {
    const uint32_t width = m_pelinox ? m_pelinox->GetRequestedWidth() : 0;
    const uint32_t height = m_pelinox ? m_pelinox->GetRequestedHeight() : 0;
    const D3D11_TEXTURE2D_DESC& staging = m_stream->staging.GetCreatedDesc();
    if (width == 0 || height == 0 || !m_stream->staging.GetTexture() || staging.Width != width ||
        staging.Height != height)
        return SpecialSuccess(pStatus, StatusNop);
    ID3D11DeviceContext* context = m_context.GetContext11();
    ID3D11Texture2D* stagingTexture = m_stream->staging.GetTexture();
    context->CopyResource(stagingTexture, streamTarget.GetTexture()->GetTexture());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const HRESULT hr = context->Map(stagingTexture, 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr)) {
        TraceFailure({}, u"Mapに失敗 (hr:%08x)\n", static_cast<uint32_t>(hr));
        return ErrorReturnD3D(pStatus, hr);
    }
    std::lock_guard serverLock(m_pelinox->GetThread().GetLock());
    const auto* pixels = static_cast<const uint8_t*>(mapped.pData);
    // The server takes rows without gaps; the GPU may pad each row to its alignment.
    if (mapped.RowPitch != width * 4) {
        m_packedFrame.resize(size_t{width} * height * 4);
        PackMappedRows(m_packedFrame.data(), pixels, width, height, mapped.RowPitch);
        pixels = m_packedFrame.data();
    }
    const BOOL handedOver = m_pelinox->SetRawImageFromPixels(width, height, pixels, pStatus);
    context->Unmap(stagingTexture, 0);
    if (!handedOver)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDevice3DManager11::RenderStreamEye(CDevice3DRenderParam11& param, BOOL leftEye,
                                         const Platform::Matrix& cameraView, CStatus* pStatus) {
    const CDevice3DManagerState& state = GetRenderState();
    ID3D11DeviceContext* context = m_context.GetContext11();
    CRenderTargetForTexture11& streamTarget = m_stream->target;
    const float halfWidth = static_cast<float>(streamTarget.GetParams().width) / 2;
    const Platform::Matrix eye =
        StreamEyeOffset(leftEye, state.GetPelinoxEyeSeparation(), state.GetPelinoxToeInAngle());
    streamTarget.GetViewMatrix() = ToFloat4x4(Platform::MatrixMultiply(cameraView, eye));
    m_passParams.GetViewMatrix() = streamTarget.GetViewMatrix();
    m_passParams.GetProjectionMatrix() = streamTarget.GetProjectionMatrix();
    D3D11_VIEWPORT& viewport = streamTarget.GetViewport();
    viewport.TopLeftX = leftEye ? 0 : halfWidth;
    viewport.Width = halfWidth;
    if (!streamTarget.SetToContext(context, pStatus))
        return PassThrough(pStatus);
    CStatus dropped;
    if (leftEye) {
        const float* clear = &state.GetClearColor().r;
        if (CRenderTargetForWindow11* window = param.GetRenderTarget().Get(&dropped))
            window->ClearRenderTarget(context, clear, &dropped);
        streamTarget.ClearRenderTarget(context, clear, &dropped);
    }
    streamTarget.ClearDepthStencil(context, &dropped);
    RenderWorld(&param, &dropped);
    streamTarget.ClearDepthStencil(context, &dropped);
    RenderOverlay(&param, &dropped);
    dropped.Clear();
    return SuccessReturn(pStatus);
}

BOOL CDevice3DManager11::RenderStreamPass(CDevice3DRenderParam11& param, CStatus* pStatus) {
    CRenderTargetForTexture11& streamTarget = m_stream->target;
    CCamera camera(param.GetCamera());
    const SRenderTargetParams& size = streamTarget.GetParams();
    camera.SetAspectRatio(size.width * 0.5f / size.height);
    streamTarget.GetProjectionMatrix() = *camera.GetProjectionMatrix();
    Platform::Float4x4 view;
    camera.GetViewMatrix(&view);
    const Platform::Matrix cameraView =
        Platform::MatrixMultiply(ToMatrix(view), StreamHeadView(GetRenderState()));
    for (BOOL leftEye : {1, 0})
        if (!RenderStreamEye(param, leftEye, cameraView, pStatus))
            return PassThrough(pStatus);
    // The desktop shows what the phone receives.
    CStatus dropped;
    CRenderTargetForWindow11& mirror = GetRenderState().GetRenderTarget();
    streamTarget.CopyToTexture(m_context, mirror, &dropped);
    mirror.Present(&dropped);
    dropped.Clear();
    CStatus sent;
    if (!SendPelinoxFrame(streamTarget, &sent) && !IsFatalCode(sent.GetStatus()))
        sent.Clear();
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil
