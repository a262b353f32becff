// Stands in for the head-mounted display runtime (session, display description, eye swap chains, frame
// submission, mirror texture, tracking and Touch input) and its eye-pose and projection utilities.
// Records carry only the fields the callers read or write; results and constants are the callers'.
//
// Differs from a real runtime: on Linux none is found, so ovr_Initialize fails as on a machine without a
// headset, unless a runtime is installed (SetRuntime, the tests' simulated runtime) or the environment
// variable MV_VR_RUNTIME is "simulated". Swap-chain and mirror textures are made on the caller's
// device through the Direct3D-shaped interfaces; the runtime itself draws nothing with the GPU.
// Tracking space is right-handed, in metres, y up, the user looking along -z.
#pragma once

#include "Platform/Gfx/Gfx.h"

#include <cstdint>

namespace Platform::VR {

using ovrResult = int32_t;
using ovrBool = char;
inline constexpr ovrBool ovrFalse = 0;
inline constexpr ovrBool ovrTrue = 1;

// Results: every failure is negative.
inline constexpr ovrResult ovrSuccess = 0;
inline constexpr ovrResult ovrError_MemoryAllocationFailure = -1000;
inline constexpr ovrResult ovrError_InvalidSession = -1002;
inline constexpr ovrResult ovrError_NotInitialized = -1004;
inline constexpr ovrResult ovrError_InvalidParameter = -1005;
inline constexpr ovrResult ovrError_InvalidOperation = -1015;
inline constexpr ovrResult ovrError_LibLoad = -3001;
inline constexpr ovrResult ovrError_NoHmd = -6000;
inline constexpr ovrResult ovrError_DeviceUnavailable = -6001;
inline constexpr ovrResult ovrError_DisplayLost = -6013;
constexpr bool OVR_SUCCESS(ovrResult result) {
    return result >= 0;
}
constexpr bool OVR_FAILURE(ovrResult result) {
    return result < 0;
}

struct ovrHmdStruct;
using ovrSession = ovrHmdStruct*;
struct ovrTextureSwapChainData;
using ovrTextureSwapChain = ovrTextureSwapChainData*;
struct ovrMirrorTextureData;
using ovrMirrorTexture = ovrMirrorTextureData*;

// The graphics adapter the headset is attached to (a LUID).
struct ovrGraphicsLuid {
    uint8_t Reserved[8];
};

struct ovrVector2i {
    int32_t x, y;
};
struct ovrSizei {
    int32_t w, h;
};
struct ovrRecti {
    ovrVector2i Pos;
    ovrSizei Size;
};
struct ovrVector2f {
    float x, y;
};
struct ovrVector3f {
    float x, y, z;
};
struct ovrQuatf {
    float x, y, z, w;
};
struct ovrPosef {
    ovrQuatf Orientation;
    ovrVector3f Position;
};
struct ovrPoseStatef {
    ovrPosef ThePose;
    double TimeInSeconds;
};
// Row-major, for column vectors (clip = M · (x, y, z, 1)).
struct ovrMatrix4f {
    float M[4][4];
};
// Tangents of the half-angles from the view axis to each edge.
struct ovrFovPort {
    float UpTan, DownTan, LeftTan, RightTan;
};

using ovrEyeType = int32_t;
inline constexpr ovrEyeType ovrEye_Left = 0;
inline constexpr ovrEyeType ovrEye_Right = 1;
inline constexpr ovrEyeType ovrEye_Count = 2;

using ovrHmdType = int32_t;
inline constexpr ovrHmdType ovrHmd_None = 0;
inline constexpr ovrHmdType ovrHmd_Simulated = 0x100;

struct ovrHmdDesc {
    ovrHmdType Type;
    ovrSizei Resolution;
    ovrFovPort DefaultEyeFov[ovrEye_Count];
    ovrFovPort MaxEyeFov[ovrEye_Count];
    float DisplayRefreshRate;
};

struct ovrEyeRenderDesc {
    ovrEyeType Eye;
    ovrFovPort Fov;
    ovrVector2f PixelsPerTanAngleAtCenter;
    ovrPosef HmdToEyePose;
};

// Status bits of a tracked pose.
enum : uint32_t { ovrStatus_OrientationTracked = 0x1, ovrStatus_PositionTracked = 0x2 };

using ovrHandType = int32_t;
inline constexpr ovrHandType ovrHand_Left = 0;
inline constexpr ovrHandType ovrHand_Right = 1;
inline constexpr ovrHandType ovrHand_Count = 2;

struct ovrTrackingState {
    ovrPoseStatef HeadPose;
    uint32_t StatusFlags;
    ovrPoseStatef HandPoses[ovrHand_Count];
    uint32_t HandStatusFlags[ovrHand_Count];
};

// Controller types, a bit mask.
enum : uint32_t {
    ovrControllerType_None = 0x0,
    ovrControllerType_LTouch = 0x1,
    ovrControllerType_RTouch = 0x2,
    ovrControllerType_Touch = 0x3,
    ovrControllerType_Remote = 0x4,
    ovrControllerType_XBox = 0x10,
    ovrControllerType_Active = 0xFFFFFFFF,
};

// Button and touch bits, as the controller mapping reads them.
enum : uint32_t {
    ovrButton_A = 0x1,
    ovrButton_B = 0x2,
    ovrButton_RThumb = 0x4,
    ovrButton_X = 0x100,
    ovrButton_Y = 0x200,
    ovrButton_LThumb = 0x400,
};
enum : uint32_t {
    ovrTouch_A = 0x1,
    ovrTouch_B = 0x2,
    ovrTouch_RThumb = 0x4,
    ovrTouch_RThumbRest = 0x8,
    ovrTouch_RIndexTrigger = 0x10,
    ovrTouch_X = 0x100,
    ovrTouch_Y = 0x200,
    ovrTouch_LThumb = 0x400,
    ovrTouch_LThumbRest = 0x800,
    ovrTouch_LIndexTrigger = 0x1000,
};

struct ovrInputState {
    double TimeInSeconds;
    uint32_t Buttons;
    uint32_t Touches;
    float IndexTrigger[ovrHand_Count];
    float HandTrigger[ovrHand_Count];
    ovrVector2f Thumbstick[ovrHand_Count];
    uint32_t ControllerType;
    float IndexTriggerNoDeadzone[ovrHand_Count];
    float HandTriggerNoDeadzone[ovrHand_Count];
    ovrVector2f ThumbstickNoDeadzone[ovrHand_Count];
};

using ovrTextureType = int32_t;
inline constexpr ovrTextureType ovrTexture_2D = 0;

using ovrTextureFormat = int32_t;
inline constexpr ovrTextureFormat OVR_FORMAT_UNKNOWN = 0;
inline constexpr ovrTextureFormat OVR_FORMAT_R8G8B8A8_UNORM = 4;
inline constexpr ovrTextureFormat OVR_FORMAT_R8G8B8A8_UNORM_SRGB = 5;

// A typeless texture lets its views pick the format. Here every view of an 8-bit RGBA swap chain is
// R8G8B8A8_UNORM, the one view format its callers use.
enum : uint32_t { ovrTextureMisc_None = 0x0, ovrTextureMisc_DX_Typeless = 0x1 };
enum : uint32_t { ovrTextureBind_None = 0x0, ovrTextureBind_DX_RenderTarget = 0x1 };

struct ovrTextureSwapChainDesc {
    ovrTextureType Type;
    ovrTextureFormat Format;
    int32_t ArraySize;
    int32_t Width;
    int32_t Height;
    int32_t MipLevels;
    int32_t SampleCount;
    ovrBool StaticImage;
    uint32_t MiscFlags;
    uint32_t BindFlags;
};

struct ovrMirrorTextureDesc {
    ovrTextureFormat Format;
    int32_t Width;
    int32_t Height;
    uint32_t MiscFlags;
    uint32_t MirrorOptions;
};

using ovrLayerType = int32_t;
inline constexpr ovrLayerType ovrLayerType_Disabled = 0;
inline constexpr ovrLayerType ovrLayerType_EyeFov = 1;

struct ovrLayerHeader {
    ovrLayerType Type;
    uint32_t Flags;
};

// One eye-field-of-view layer; its header comes first, so a pointer to the layer is a pointer to it.
struct ovrLayerEyeFov {
    ovrLayerHeader Header;
    ovrTextureSwapChain ColorTexture[ovrEye_Count];
    ovrRecti Viewport[ovrEye_Count];
    ovrFovPort Fov[ovrEye_Count];
    ovrPosef RenderPose[ovrEye_Count];
    double SensorSampleTime;
};

struct ovrViewScaleDesc {
    ovrPosef HmdToEyePose[ovrEye_Count];
    float HmdSpaceToWorldScaleInMeters;
};

struct ovrInitParams {
    uint32_t Flags;
};

// At most this many layers in one submission.
inline constexpr uint32_t ovrMaxLayerCount = 16;

// Projection flags.
enum : uint32_t {
    ovrProjection_None = 0x0,
    ovrProjection_LeftHanded = 0x1,      // view space looks along +z
    ovrProjection_FarLessThanNear = 0x2, // depth 1 at the near plane, 0 at the far plane
    ovrProjection_FarClipAtInfinity = 0x4,
    ovrProjection_ClipRangeOpenGL = 0x8, // depth range -1 to 1 in place of 0 to 1
};

// The runtime calls. Without an initialised runtime every call fails with ovrError_NotInitialized and
// every record it returns is all zero.
ovrResult ovr_Initialize(const ovrInitParams* params);
void ovr_Shutdown();
ovrResult ovr_Create(ovrSession* session, ovrGraphicsLuid* luid);
void ovr_Destroy(ovrSession session);

ovrHmdDesc ovr_GetHmdDesc(ovrSession session);
ovrSizei ovr_GetFovTextureSize(ovrSession session, ovrEyeType eye, ovrFovPort fov,
                               float pixelsPerDisplayPixel);
ovrEyeRenderDesc ovr_GetRenderDesc2(ovrSession session, ovrEyeType eye, ovrFovPort fov);

// d3dPtr is the caller's ID3D11Device; the chain's textures are made on it.
ovrResult ovr_CreateTextureSwapChainDX(ovrSession session, Gfx::IUnknown* d3dPtr,
                                       const ovrTextureSwapChainDesc* desc, ovrTextureSwapChain* chain);
ovrResult ovr_GetTextureSwapChainLength(ovrSession session, ovrTextureSwapChain chain, int32_t* length);
ovrResult ovr_GetTextureSwapChainCurrentIndex(ovrSession session, ovrTextureSwapChain chain, int32_t* index);
// Hands out a reference to buffer `index` as the interface iid (ID3D11Texture2D or ID3D11Resource).
ovrResult ovr_GetTextureSwapChainBufferDX(ovrSession session, ovrTextureSwapChain chain, int32_t index,
                                          Gfx::IID iid, void** buffer);
// The current buffer is finished; the next one becomes current.
ovrResult ovr_CommitTextureSwapChain(ovrSession session, ovrTextureSwapChain chain);
void ovr_DestroyTextureSwapChain(ovrSession session, ovrTextureSwapChain chain);

ovrResult ovr_CreateMirrorTextureDX(ovrSession session, Gfx::IUnknown* d3dPtr,
                                    const ovrMirrorTextureDesc* desc, ovrMirrorTexture* mirror);
ovrResult ovr_GetMirrorTextureBufferDX(ovrSession session, ovrMirrorTexture mirror, Gfx::IID iid,
                                       void** buffer);
void ovr_DestroyMirrorTexture(ovrSession session, ovrMirrorTexture mirror);

double ovr_GetPredictedDisplayTime(ovrSession session, int64_t frameIndex);
ovrTrackingState ovr_GetTrackingState(ovrSession session, double absTime, ovrBool latencyMarker);
// The state of the connected controllers among controllerTypes; all zero (and a failure) when none.
ovrResult ovr_GetInputState(ovrSession session, uint32_t controllerTypes, ovrInputState* state);
uint32_t ovr_GetConnectedControllerTypes(ovrSession session);

// layerPtrList holds layerCount headers (null entries are skipped), at most ovrMaxLayerCount.
ovrResult ovr_SubmitFrame2(ovrSession session, int64_t frameIndex, const ovrViewScaleDesc* viewScaleDesc,
                           const ovrLayerHeader* const* layerPtrList, uint32_t layerCount);

// Utilities. Both eye poses of a head pose: each eye is its head-to-eye offset carried by the head.
void ovr_CalcEyePoses2(ovrPosef headPose, const ovrPosef hmdToEyePose[ovrEye_Count],
                       ovrPosef outEyePoses[ovrEye_Count]);
// The projection of a field of view, for column vectors, with the ovrProjection_ flags.
ovrMatrix4f ovrMatrix4f_Projection(ovrFovPort fov, float znear, float zfar, uint32_t projectionModFlags);

} // namespace Platform::VR
