// The per-pass parameters one D3D11 device manager hands to its worlds, meshes and the head-mounted
// display: the render state of the frame, the view being drawn, the device, the world, the frame
// interval, the pass's view and projection, the shared pipeline states and the display zoom.
#pragma once

#include "Direct3DUtil/D3D11.h"
#include "Direct3DUtil/DepthStencil.h"
#include "Direct3DUtil/Device3D.h"
#include "Direct3DUtil/Device3DManagerState.h"
#include "Direct3DUtil/SamplerState.h"
#include "Platform/Math.h"

#include <cstdint>

namespace Direct3DUtil {

class CDevice3DManagerParam11 {
public:
    CDevice3DManagerParam11() = default;
    CDevice3DManagerParam11(const CDevice3DManagerParam11&) = delete;
    CDevice3DManagerParam11& operator=(const CDevice3DManagerParam11&) = delete;
    // The pipeline states it holds are released with it.
    virtual ~CDevice3DManagerParam11() = default;

    virtual const CDevice3DManagerState* GetState() const { return m_state; }
    virtual const CDevice3DRenderParam11* GetRenderParam() const { return m_renderParam; }
    virtual const CDevice3D11* GetDevice() const { return m_device; }
    virtual const IDevice3DWorld11* GetWorld() const { return m_world; }
    virtual CDevice3DManagerState* GetState() { return m_state; }
    virtual CDevice3DRenderParam11* GetRenderParam() { return m_renderParam; }
    virtual CDevice3D11* GetDevice() { return m_device; }
    virtual IDevice3DWorld11* GetWorld() { return m_world; }
    // Ticks of 1/3000 s between the due times of this frame and the previous one; 0 on the first.
    virtual uint32_t& GetFrameInterval() { return m_frameInterval; }
    virtual Platform::Float4x4& GetViewMatrix() { return m_view; }
    virtual Platform::Float4x4& GetProjectionMatrix() { return m_projection; }
    virtual CDepthStencilState11& GetDepthStencilNormal() { return m_depthNormal; }
    virtual CDepthStencilState11& GetDepthStencilWriteMask() { return m_depthWriteMask; }
    virtual CComPtr<ID3D11BlendState>& GetBlendState() { return m_blendState; }
    virtual CSamplerState11& GetSamplerWrap() { return m_samplerWrap; }
    virtual CSamplerState11& GetSamplerClamp() { return m_samplerClamp; }
    // The display zoom of the pass: the state's zoom, times the stream's zoom factor in stream mode.
    virtual float& GetFactor() { return m_factor; }
    // The head-mounted display session once it was created, else null.
    virtual IBasicVR* GetVR() const { return m_vr; }

    virtual void SetWorld(IDevice3DWorld11* world) { m_world = world; }
    virtual void SetVR(IBasicVR* vr) { m_vr = vr; }
    virtual void SetDevice(CDevice3D11* device) { m_device = device; }
    virtual void SetState(CDevice3DManagerState* state) { m_state = state; }
    virtual void SetRenderParam(CDevice3DRenderParam11* renderParam) { m_renderParam = renderParam; }

private:
    CDevice3DManagerState* m_state = nullptr;
    CDevice3DRenderParam11* m_renderParam = nullptr;
    CDevice3D11* m_device = nullptr;
    IDevice3DWorld11* m_world = nullptr;
    uint32_t m_frameInterval = 0;
    Platform::Float4x4 m_view = IdentityFloat4x4();
    Platform::Float4x4 m_projection = IdentityFloat4x4();
    CDepthStencilState11 m_depthNormal;
    CDepthStencilState11 m_depthWriteMask;
    CComPtr<ID3D11BlendState> m_blendState;
    CSamplerState11 m_samplerWrap;
    CSamplerState11 m_samplerClamp;
    float m_factor = 1.0f;
    IBasicVR* m_vr = nullptr;
};

} // namespace Direct3DUtil
