// The runtime behind the ovr_ calls. None is installed by default, which is the "no headset" path;
// tests install a simulated one.
#pragma once

#include "Platform/VR/VR.h"

namespace Platform::VR {

// One runtime: the ovr_ calls after ovr_Initialize succeeded, handles checked by the runtime itself.
class IRuntime {
public:
    virtual ovrResult Initialize() = 0;
    virtual void Shutdown() = 0;
    virtual ovrResult Create(ovrSession* session, ovrGraphicsLuid* luid) = 0;
    virtual void Destroy(ovrSession session) = 0;
    virtual ovrHmdDesc GetHmdDesc(ovrSession session) = 0;
    virtual ovrSizei GetFovTextureSize(ovrSession session, ovrEyeType eye, ovrFovPort fov, float density) = 0;
    virtual ovrEyeRenderDesc GetRenderDesc(ovrSession session, ovrEyeType eye, ovrFovPort fov) = 0;
    virtual ovrResult CreateTextureSwapChain(ovrSession session, Gfx::IUnknown* device,
                                             const ovrTextureSwapChainDesc& desc,
                                             ovrTextureSwapChain* chain) = 0;
    virtual ovrResult GetTextureSwapChainLength(ovrSession session, ovrTextureSwapChain chain,
                                                int32_t* length) = 0;
    virtual ovrResult GetTextureSwapChainCurrentIndex(ovrSession session, ovrTextureSwapChain chain,
                                                      int32_t* index) = 0;
    virtual ovrResult GetTextureSwapChainBuffer(ovrSession session, ovrTextureSwapChain chain, int32_t index,
                                                Gfx::IID iid, void** buffer) = 0;
    virtual ovrResult CommitTextureSwapChain(ovrSession session, ovrTextureSwapChain chain) = 0;
    virtual void DestroyTextureSwapChain(ovrSession session, ovrTextureSwapChain chain) = 0;
    virtual ovrResult CreateMirrorTexture(ovrSession session, Gfx::IUnknown* device,
                                          const ovrMirrorTextureDesc& desc, ovrMirrorTexture* mirror) = 0;
    virtual ovrResult GetMirrorTextureBuffer(ovrSession session, ovrMirrorTexture mirror, Gfx::IID iid,
                                             void** buffer) = 0;
    virtual void DestroyMirrorTexture(ovrSession session, ovrMirrorTexture mirror) = 0;
    virtual double GetPredictedDisplayTime(ovrSession session, int64_t frameIndex) = 0;
    virtual ovrTrackingState GetTrackingState(ovrSession session, double absTime, ovrBool latencyMarker) = 0;
    virtual ovrResult GetInputState(ovrSession session, uint32_t controllerTypes, ovrInputState* state) = 0;
    virtual uint32_t GetConnectedControllerTypes(ovrSession session) = 0;
    virtual ovrResult SubmitFrame(ovrSession session, int64_t frameIndex,
                                  const ovrViewScaleDesc* viewScaleDesc, const ovrLayerHeader* const* layers,
                                  uint32_t layerCount) = 0;

protected:
    ~IRuntime() = default;
};

// Installs the runtime that the next ovr_Initialize starts (null: none, or the simulated runtime when
// MV_VR_RUNTIME is "simulated"); returns the one installed before. Call it while no runtime is
// initialised: a runtime is not switched under a running session.
IRuntime* SetRuntime(IRuntime* runtime);

} // namespace Platform::VR
