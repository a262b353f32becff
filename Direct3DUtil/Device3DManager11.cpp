#include "Direct3DUtil/Device3DManager11.h"

namespace Direct3DUtil {

CDevice3DManager11::CDevice3DManager11(CDirect3D11* api, CDevice3DManagerServices services)
    : m_api(api), m_vr(services.vr ? std::move(services.vr) : CreateAbsentVR()),
      m_worldFactory(services.worldFactory), m_messagePoster(services.messagePoster) {
    if (services.createPelinox)
        m_pelinox = services.createPelinox(*this);
    Reset();
}

CDevice3DManager11::~CDevice3DManager11() {
    // Each stop's status object hands a fatal result to the application's handler as it ends.
    {
        CStatus status;
        StopRenderThread(&status);
    }
    // The server's objects go only after its thread: a thread that has not ended yet is waited for again.
    // The server reads the request under the lock, as it swaps in its images.
    {
        PCDevice3DManagerWithLock lock(this);
        RequestPelinoxStop();
    }
    while (!CompletePelinoxStop()) {
    }
    // The server may still be making stream images with the device: it waits for them as it goes.
    m_pelinox.reset();
    ReleaseDiscardedStreamImages();
    // The worlds hold objects of the device: they go before it.
    m_worlds.Clear();
    Release();
}

void CDevice3DManager11::Reset() {
    SetSize11(640, 480, DXGI_FORMAT_R8G8B8A8_UNORM);
    m_depthFormat = DXGI_FORMAT_D24_UNORM_S8_UINT;
    GetRenderState().GetVRMode() = 0;
    GetSharedState().GetVRMode() = 0;
}

void CDevice3DManager11::Release() {
    m_windowTargets.Clear();
    m_pixelShader.Release();
    m_vertexShader.Release();
    m_device.Release();
    m_adapter.Reset();
}

void CDevice3DManager11::GetVRValue(uint32_t* value) {
    *value = m_vr->GetCreated();
}

BOOL CDevice3DManager11::StartPelinoxThread(CStatus* pStatus) {
    if (!m_pelinox)
        return ErrorReturn(pStatus, StatusNotSupported);
    return m_pelinox->GetThread().Create(m_pelinox->GetThreadRoutine(), m_pelinox.get(), pStatus);
}

BOOL CDevice3DManager11::StopPelinoxThread(CStatus* pStatus) {
    if (!m_pelinox)
        return SpecialSuccess(pStatus, StatusNop);
    return m_pelinox->GetThread().Stop(pStatus);
}

} // namespace Direct3DUtil
