// The headset session as the device manager holds it: its VR service over CBasicVR, drawing each
// headset frame through the manager's own view-projection and world passes.
//
//     CDevice3DManagerServices services;
//     services.vr = std::make_unique<OculusVRUtil::CBasicVRService>();
//     CDevice3DManager11 manager(api, std::move(services));
#pragma once

#include "Direct3DUtil/Device3DManagerServices.h"
#include "OculusVR/BasicVR.h"

namespace OculusVRUtil {

class CBasicVRService final : public Direct3DUtil::IBasicVR {
public:
    CBasicVRService() = default;

    BOOL Create(Direct3DUtil::LUID* adapterLuid) override;
    uint32_t GetCreated() const override { return m_vr.GetCreated(); }
    uint32_t GetDisplayWidth() const override { return uint32_t(m_vr.GetHmdDesc().Resolution.w); }
    uint32_t GetDisplayHeight() const override { return uint32_t(m_vr.GetHmdDesc().Resolution.h); }
    BOOL AddLayer(Direct3DUtil::CDevice3D11& device, CStatus* pStatus) override;
    // StatusFailed when the runtime refuses the mirror (its result is traced).
    BOOL CreateMirrorTexture(Direct3DUtil::CDevice3D11& device, float scaleX, float scaleY,
                             CStatus* pStatus) override;
    uint32_t GetMirrorWidth() const override { return m_vr.GetMirrorDesc().width; }
    uint32_t GetMirrorHeight() const override { return m_vr.GetMirrorDesc().height; }
    const Direct3DUtil::IOVRLayer* GetLayer() const override;
    Settings::ITouchControllerState* GetTouch() override { return &m_vr.GetTouch(); }
    // StatusFailed when the frame was not drawn, submitted and presented.
    BOOL RenderFrame(Direct3DUtil::CDevice3DManager11& manager, const Platform::Float4x4& view,
                     const Direct3DUtil::CD3DColor& clearColor, CStatus* pStatus) override;

    // The session itself: the 3D world and its hands take the Touch handle from it.
    CBasicVR& GetBasicVR() { return m_vr; }

private:
    // The first eye layer's view, as the manager reads it.
    class CLayerView final : public Direct3DUtil::IOVRLayer {
    public:
        explicit CLayerView(const CBasicVR& vr) : m_vr(vr) {}
        Platform::Float4x4 GetEyeView() const override;

    private:
        const CBasicVR& m_vr;
    };

    CBasicVR m_vr;
    CLayerView m_layerView{m_vr};
};

} // namespace OculusVRUtil
