// A headset runtime without a headset: a fixed display, scripted head and controller poses and input,
// swap chains and a mirror made on the caller's device, and a record of every submitted frame. Tests
// install it with SetRuntime; MV_VR_RUNTIME=simulated starts one for trying the program by hand.
//
// Display: 2160 x 1200, both eyes with the default field of view of 45 degrees to every side and
// eye textures of 1200 x 1344 at a density of 1.0 (the runtime's size, not half the display); the eyes
// sit 32 mm left and right of the head. On each submission the mirror gets the centre of each eye's
// last committed buffer, the left eye in its left half and the right eye in its right half.
#pragma once

#include "Platform/VR/VRRuntime.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform::VR {

class CSimulatedRuntime : public IRuntime {
public:
    static constexpr int32_t kDisplayWidth = 2160;
    static constexpr int32_t kDisplayHeight = 1200;
    static constexpr ovrVector2f kPixelsPerTanAngle = {600.0f, 672.0f};
    static constexpr float kEyeOffset = 0.032f;
    static constexpr int32_t kSwapChainLength = 3;
    static constexpr ovrPosef kRestingHandPoses[ovrHand_Count] = {{{0, 0, 0, 1}, {-0.25f, -0.6f, -0.1f}},
                                                                  {{0, 0, 0, 1}, {0.25f, -0.6f, -0.1f}}};

    // One eye-field-of-view layer as it was submitted, with the buffer each eye had last committed.
    struct SSubmittedLayer {
        ovrLayerEyeFov layer;
        int32_t committedIndex[ovrEye_Count];
    };
    struct SSubmittedFrame {
        int64_t frameIndex;
        bool viewScaleGiven;
        uint32_t layerCount;
        std::vector<SSubmittedLayer> eyeFovLayers;
    };

    CSimulatedRuntime();
    ~CSimulatedRuntime();

    // Script. Poses are in tracking space (right-handed, metres). It starts as a user who does nothing:
    // the head at the origin without rotation, both Touch controllers connected, idle and tracked in
    // hands that hang at the sides (kRestingHandPoses), below the eyes' view and clear of the scene
    // in front of them.
    void SetHeadPose(const ovrPosef& pose);
    void SetHandPose(ovrHandType hand, const ovrPosef& pose);
    void SetInputState(const ovrInputState& state);
    void SetConnectedControllerTypes(uint32_t types);
    // The default and largest field of view of both eyes (small ones make small eye textures).
    void SetEyeFov(const ovrFovPort& fov);
    // Results that the next calls of a kind return instead of their own (ovrSuccess: their own).
    void SetCreateResult(ovrResult result);
    void SetSwapChainResult(ovrResult result);
    void SetSubmitResult(ovrResult result);

    // Record.
    std::vector<SSubmittedFrame> GetSubmittedFrames() const;
    bool IsInitialized() const;
    size_t GetSessionCount() const;
    // Swap chains and mirrors not yet destroyed, over every session.
    size_t GetLiveTextureCount() const;

    ovrResult Initialize() override;
    void Shutdown() override;
    ovrResult Create(ovrSession* session, ovrGraphicsLuid* luid) override;
    void Destroy(ovrSession session) override;
    ovrHmdDesc GetHmdDesc(ovrSession session) override;
    ovrSizei GetFovTextureSize(ovrSession session, ovrEyeType eye, ovrFovPort fov, float density) override;
    ovrEyeRenderDesc GetRenderDesc(ovrSession session, ovrEyeType eye, ovrFovPort fov) override;
    ovrResult CreateTextureSwapChain(ovrSession session, Gfx::IUnknown* device,
                                     const ovrTextureSwapChainDesc& desc,
                                     ovrTextureSwapChain* chain) override;
    ovrResult GetTextureSwapChainLength(ovrSession session, ovrTextureSwapChain chain,
                                        int32_t* length) override;
    ovrResult GetTextureSwapChainCurrentIndex(ovrSession session, ovrTextureSwapChain chain,
                                              int32_t* index) override;
    ovrResult GetTextureSwapChainBuffer(ovrSession session, ovrTextureSwapChain chain, int32_t index,
                                        Gfx::IID iid, void** buffer) override;
    ovrResult CommitTextureSwapChain(ovrSession session, ovrTextureSwapChain chain) override;
    void DestroyTextureSwapChain(ovrSession session, ovrTextureSwapChain chain) override;
    ovrResult CreateMirrorTexture(ovrSession session, Gfx::IUnknown* device, const ovrMirrorTextureDesc& desc,
                                  ovrMirrorTexture* mirror) override;
    ovrResult GetMirrorTextureBuffer(ovrSession session, ovrMirrorTexture mirror, Gfx::IID iid,
                                     void** buffer) override;
    void DestroyMirrorTexture(ovrSession session, ovrMirrorTexture mirror) override;
    double GetPredictedDisplayTime(ovrSession session, int64_t frameIndex) override;
    ovrTrackingState GetTrackingState(ovrSession session, double absTime, ovrBool latencyMarker) override;
    ovrResult GetInputState(ovrSession session, uint32_t controllerTypes, ovrInputState* state) override;
    uint32_t GetConnectedControllerTypes(ovrSession session) override;
    ovrResult SubmitFrame(ovrSession session, int64_t frameIndex, const ovrViewScaleDesc* viewScaleDesc,
                          const ovrLayerHeader* const* layers, uint32_t layerCount) override;

private:
    struct STextures; // a swap chain's buffers or the mirror, on the device they were made on
    struct SSession;

    SSession* Find(ovrSession session) const;
    STextures* FindChain(ovrSession session, ovrTextureSwapChain chain) const;
    void MirrorEyes(SSession& session, const ovrLayerEyeFov& layer);

    mutable std::mutex m_mutex;
    bool m_initialized = false;
    std::map<ovrSession, std::unique_ptr<SSession>> m_sessions;
    ovrPosef m_headPose;
    ovrPosef m_handPoses[ovrHand_Count];
    ovrInputState m_input{};
    uint32_t m_connected = ovrControllerType_Touch;
    ovrFovPort m_eyeFov;
    ovrResult m_createResult = ovrSuccess;
    ovrResult m_swapChainResult = ovrSuccess;
    ovrResult m_submitResult = ovrSuccess;
    std::vector<SSubmittedFrame> m_submitted;
};

} // namespace Platform::VR
