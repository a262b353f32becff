/*
 * Adapts CBasicVR to the VR interface the device manager uses, translating types and error
 * reporting both ways. Calls from the manager go down to m_vr; during RenderFrame, CBasicVR calls
 * back up through a CManagerFrameHost into the same manager's passes. Runtime result codes do not
 * travel through here, as failures of the mirror and the frame become StatusFailed.
 */
#include "OculusVR/BasicVRService.h"

#include "Direct3DUtil/Device3DManager11.h"

#include <cstring>

namespace OculusVRUtil {

using namespace Platform;
using namespace Direct3DUtil;

namespace {

// The device manager's passes as one headset frame calls them.
class CManagerFrameHost final : public IVRFrameHost {
public:
    // Keeps only a reference, so the manager has to outlive the host; RenderFrame builds one on
    // the stack for each frame.
    explicit CManagerFrameHost(CDevice3DManager11& manager) : m_manager(manager) {}

    CDevice3D11* GetDevice() override { return m_manager.GetDevice(); }
    BOOL SetViewProjection(const Matrix& view, const Matrix& projection, CStatus* pStatus) override {
        // CBasicVR computes with Matrix while the manager takes Float4x4, so both matrices are
        // stored into that form first.
        Float4x4 view4x4, projection4x4;
        StoreFloat4x4(&view4x4, view);
        StoreFloat4x4(&projection4x4, projection);
        return m_manager.SetViewProjection(view4x4, projection4x4, pStatus);
    }
    BOOL RenderWorld(CDevice3DRenderParam11* pParam, CStatus* pStatus) override {
        return m_manager.RenderWorld(pParam, pStatus);
    }
    BOOL RenderWorldOverlay(CDevice3DRenderParam11* pParam, CStatus* pStatus) override {
        return m_manager.RenderOverlay(pParam, pStatus);
    }
    CRenderTargetForWindow11& GetWindowTarget() override {
        return m_manager.GetRenderState().GetRenderTarget();
    }

private:
    CDevice3DManager11& m_manager;
};

} // namespace

BOOL CBasicVRService::Create(LUID* adapterLuid) {
    // Stays 0 when the session cannot be opened, so the caller's identifier is then overwritten
    // with zero.
    uint64_t luid = 0;
    const BOOL created = m_vr.Create(&luid);
    // Guards the copy below: should the two sizes ever differ, the build stops.
    static_assert(sizeof(*adapterLuid) == sizeof(luid));
    std::memcpy(adapterLuid, &luid, sizeof(luid));
    return created;
}

BOOL CBasicVRService::AddLayer(CDevice3D11& device, CStatus* pStatus) {
    return m_vr.AddLayer(device.GetDevice11(), pStatus);
}

BOOL CBasicVRService::CreateMirrorTexture(CDevice3D11& device, float scaleX, float scaleY, CStatus* pStatus) {
    if (!m_vr.CreateMirrorTexture(device.GetDevice11(), scaleX, scaleY))
        return ErrorReturn(pStatus, StatusFailed);
    return SuccessReturn(pStatus);
}

// The null result protects CLayerView::GetEyeView, which dereferences layer 0 unchecked. The view
// object itself lives as long as the service.
const IOVRLayer* CBasicVRService::GetLayer() const {
    return m_vr.GetLayer() ? &m_layerView : nullptr;
}

Float4x4 CBasicVRService::CLayerView::GetEyeView() const {
    Float4x4 view;
    StoreFloat4x4(&view, m_vr.GetLayer()->GetEyeView());
    return view;
}

BOOL CBasicVRService::RenderFrame(CDevice3DManager11& manager, const Float4x4& view,
                                  const CD3DColor& clearColor, CStatus* pStatus) {
    CManagerFrameHost host(manager);
    // The array order is red, green, blue, alpha, as the frame code takes plain floats.
    const float colour[4] = {clearColor.r, clearColor.g, clearColor.b, clearColor.a};
    if (!m_vr.RenderFrame(&host, LoadFloat4x4(&view), colour))
        return ErrorReturn(pStatus, StatusFailed);
    return SuccessReturn(pStatus);
}

} // namespace OculusVRUtil
