/*
 * Passes the ovr_ session calls to the runtime in g_active, or returns a fixed fallback when none
 * is initialised. SetRuntime only names a candidate; ovr_Initialize makes it active and
 * ovr_Shutdown withdraws it, both under g_lifecycleMutex, while the other calls read the atomic
 * pointer without that lock. Several entries refuse null arguments before they dispatch, so the
 * runtime can use them unchecked. The eye pose and projection functions at the end are plain
 * arithmetic and work without a runtime.
 */
#include "Platform/Math.h"
#include "Platform/VR/SimulatedRuntime.h"
#include "Platform/VR/VRRuntime.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Platform::VR {
namespace {

std::mutex g_lifecycleMutex;          // guards initialising and shutting down
std::atomic<IRuntime*> g_installed{}; // what the next ovr_Initialize starts
std::atomic<IRuntime*> g_active{};    // the initialised runtime, null when none

bool SimulatedRuntimeRequested() {
    const char* value = std::getenv("MV_VR_RUNTIME");
    return value && std::strcmp(value, "simulated") == 0;
}

// An installed runtime wins over the environment variable. The caller holds g_lifecycleMutex.
IRuntime* RuntimeToStart() {
    if (IRuntime* installed = g_installed.load())
        return installed;
    if (!SimulatedRuntimeRequested())
        return nullptr;
    // Built on the first request and reused after a shutdown, so its script and frame record carry
    // over to the next start.
    static CSimulatedRuntime* const byHand = new CSimulatedRuntime(); // kept to process exit
    return byHand;
}

// Runs call on the initialised runtime, or gives fallback when there is none.
template <class Result, class Call> Result OnRuntime(Result fallback, Call call) {
    // The pointer is read once, so the test and the call see the same runtime even if ovr_Shutdown
    // runs in between. The object itself must therefore outlive calls that are still under way.
    IRuntime* runtime = g_active.load();
    return runtime ? call(*runtime) : fallback;
}

Vector LoadQuat(const ovrQuatf& q) {
    return VectorSet(q.x, q.y, q.z, q.w);
}
Vector LoadPosition(const ovrVector3f& p) {
    return VectorSet(p.x, p.y, p.z, 0);
}

} // namespace

// Returns the runtime installed before, so a test can put it back. Ownership stays with the
// caller, and null uninstalls. A runtime already active goes on until ovr_Shutdown.
IRuntime* SetRuntime(IRuntime* runtime) {
    return g_installed.exchange(runtime);
}

ovrResult ovr_Initialize(const ovrInitParams*) {
    std::lock_guard lock(g_lifecycleMutex);
    // Repeated calls succeed without starting anything and are not counted, so a single
    // ovr_Shutdown ends them all.
    if (g_active.load())
        return ovrSuccess;
    IRuntime* runtime = RuntimeToStart();
    if (!runtime)
        return ovrError_LibLoad;
    const ovrResult result = runtime->Initialize();
    // Published only after Initialize has succeeded, so other threads do not reach a runtime that
    // is still starting, and after a failure the next call tries again.
    if (OVR_SUCCESS(result))
        g_active = runtime;
    return result;
}

void ovr_Shutdown() {
    std::lock_guard lock(g_lifecycleMutex);
    // The pointer is cleared first, so calls that begin from now on get their fallback while the
    // runtime shuts down. A second shutdown finds null and does nothing.
    if (IRuntime* runtime = g_active.exchange(nullptr))
        runtime->Shutdown();
}

ovrResult ovr_Create(ovrSession* session, ovrGraphicsLuid* luid) {
    return OnRuntime(ovrError_NotInitialized, [&](IRuntime& r) { return r.Create(session, luid); });
}

void ovr_Destroy(ovrSession session) {
    // OnRuntime has to return a value, so the comma operator puts a 0 after the void call. The
    // other destroy functions do the same.
    OnRuntime(0, [&](IRuntime& r) { return r.Destroy(session), 0; });
}

ovrHmdDesc ovr_GetHmdDesc(ovrSession session) {
    return OnRuntime(ovrHmdDesc{}, [&](IRuntime& r) { return r.GetHmdDesc(session); });
}

ovrSizei ovr_GetFovTextureSize(ovrSession session, ovrEyeType eye, ovrFovPort fov,
                               float pixelsPerDisplayPixel) {
    return OnRuntime(ovrSizei{}, [&](IRuntime& r) {
        return r.GetFovTextureSize(session, eye, fov, pixelsPerDisplayPixel);
    });
}

ovrEyeRenderDesc ovr_GetRenderDesc2(ovrSession session, ovrEyeType eye, ovrFovPort fov) {
    return OnRuntime(ovrEyeRenderDesc{}, [&](IRuntime& r) { return r.GetRenderDesc(session, eye, fov); });
}

ovrResult ovr_CreateTextureSwapChainDX(ovrSession session, Gfx::IUnknown* d3dPtr,
                                       const ovrTextureSwapChainDesc* desc, ovrTextureSwapChain* chain) {
    if (!d3dPtr || !desc || !chain)
        return ovrError_InvalidParameter;
    return OnRuntime(ovrError_NotInitialized,
                     [&](IRuntime& r) { return r.CreateTextureSwapChain(session, d3dPtr, *desc, chain); });
}

ovrResult ovr_GetTextureSwapChainLength(ovrSession session, ovrTextureSwapChain chain, int32_t* length) {
    if (!length)
        return ovrError_InvalidParameter;
    return OnRuntime(ovrError_NotInitialized,
                     [&](IRuntime& r) { return r.GetTextureSwapChainLength(session, chain, length); });
}

ovrResult ovr_GetTextureSwapChainCurrentIndex(ovrSession session, ovrTextureSwapChain chain, int32_t* index) {
    if (!index)
        return ovrError_InvalidParameter;
    return OnRuntime(ovrError_NotInitialized,
                     [&](IRuntime& r) { return r.GetTextureSwapChainCurrentIndex(session, chain, index); });
}

ovrResult ovr_GetTextureSwapChainBufferDX(ovrSession session, ovrTextureSwapChain chain, int32_t index,
                                          Gfx::IID iid, void** buffer) {
    if (!buffer)
        return ovrError_InvalidParameter;
    *buffer = nullptr;
    // The out pointer is already null here, so it stays null when no runtime is active or the
    // chain is unknown.
    return OnRuntime(ovrError_NotInitialized, [&](IRuntime& r) {
        return r.GetTextureSwapChainBuffer(session, chain, index, iid, buffer);
    });
}

ovrResult ovr_CommitTextureSwapChain(ovrSession session, ovrTextureSwapChain chain) {
    return OnRuntime(ovrError_NotInitialized,
                     [&](IRuntime& r) { return r.CommitTextureSwapChain(session, chain); });
}

void ovr_DestroyTextureSwapChain(ovrSession session, ovrTextureSwapChain chain) {
    OnRuntime(0, [&](IRuntime& r) { return r.DestroyTextureSwapChain(session, chain), 0; });
}

ovrResult ovr_CreateMirrorTextureDX(ovrSession session, Gfx::IUnknown* d3dPtr,
                                    const ovrMirrorTextureDesc* desc, ovrMirrorTexture* mirror) {
    if (!d3dPtr || !desc || !mirror)
        return ovrError_InvalidParameter;
    return OnRuntime(ovrError_NotInitialized,
                     [&](IRuntime& r) { return r.CreateMirrorTexture(session, d3dPtr, *desc, mirror); });
}

ovrResult ovr_GetMirrorTextureBufferDX(ovrSession session, ovrMirrorTexture mirror, Gfx::IID iid,
                                       void** buffer) {
    if (!buffer)
        return ovrError_InvalidParameter;
    *buffer = nullptr;
    return OnRuntime(ovrError_NotInitialized,
                     [&](IRuntime& r) { return r.GetMirrorTextureBuffer(session, mirror, iid, buffer); });
}

void ovr_DestroyMirrorTexture(ovrSession session, ovrMirrorTexture mirror) {
    OnRuntime(0, [&](IRuntime& r) { return r.DestroyMirrorTexture(session, mirror), 0; });
}

double ovr_GetPredictedDisplayTime(ovrSession session, int64_t frameIndex) {
    return OnRuntime(0.0, [&](IRuntime& r) { return r.GetPredictedDisplayTime(session, frameIndex); });
}

ovrTrackingState ovr_GetTrackingState(ovrSession session, double absTime, ovrBool latencyMarker) {
    return OnRuntime(ovrTrackingState{},
                     [&](IRuntime& r) { return r.GetTrackingState(session, absTime, latencyMarker); });
}

ovrResult ovr_GetInputState(ovrSession session, uint32_t controllerTypes, ovrInputState* state) {
    if (!state)
        return ovrError_InvalidParameter;
    *state = {};
    // The state was zeroed above, so a caller that ignores an error reads idle controllers, not
    // leftover values.
    return OnRuntime(ovrError_NotInitialized,
                     [&](IRuntime& r) { return r.GetInputState(session, controllerTypes, state); });
}

uint32_t ovr_GetConnectedControllerTypes(ovrSession session) {
    return OnRuntime(0u, [&](IRuntime& r) { return r.GetConnectedControllerTypes(session); });
}

ovrResult ovr_SubmitFrame2(ovrSession session, int64_t frameIndex, const ovrViewScaleDesc* viewScaleDesc,
                           const ovrLayerHeader* const* layerPtrList, uint32_t layerCount) {
    // An empty frame may come with a null list; with one layer or more the list is required.
    if (layerCount > ovrMaxLayerCount || (layerCount > 0 && !layerPtrList))
        return ovrError_InvalidParameter;
    return OnRuntime(ovrError_NotInitialized, [&](IRuntime& r) {
        return r.SubmitFrame(session, frameIndex, viewScaleDesc, layerPtrList, layerCount);
    });
}

// Joins each eye's offset to the head pose. A head at (0, 1.7, 0) without rotation puts the left
// eye, offset -0.032 in x, at (-0.032, 1.7, 0); turned 90 degrees to the left, it puts it at (0,
// 1.7, 0.032).
void ovr_CalcEyePoses2(ovrPosef headPose, const ovrPosef hmdToEyePose[ovrEye_Count],
                       ovrPosef outEyePoses[ovrEye_Count]) {
    const Vector head = LoadQuat(headPose.Orientation);
    for (int eye = 0; eye < ovrEye_Count; ++eye) {
        // The offset is measured in the head's frame, so the head's rotation carries it.
        const Vector orientation = QuaternionProduct(head, LoadQuat(hmdToEyePose[eye].Orientation));
        const Vector position = VectorAdd(LoadPosition(headPose.Position),
                                          Vector3Rotate(LoadPosition(hmdToEyePose[eye].Position), head));
        // Written only after both results are computed, so outEyePoses may be the same array as
        // hmdToEyePose.
        outEyePoses[eye].Orientation = {VectorGetX(orientation), VectorGetY(orientation),
                                        VectorGetZ(orientation), VectorGetW(orientation)};
        outEyePoses[eye].Position = {VectorGetX(position), VectorGetY(position), VectorGetZ(position)};
    }
}

ovrMatrix4f ovrMatrix4f_Projection(ovrFovPort fov, float znear, float zfar, uint32_t projectionModFlags) {
    // Distance along the view axis: +z in a left-handed view space, -z in a right-handed one. The clip w
    // is that distance, and x and y are offset by it for a field of view that is not centred.
    const float axis = (projectionModFlags & ovrProjection_LeftHanded) ? 1.0f : -1.0f;
    // Maps the edges of the view onto -1 and 1. With LeftTan 1 and RightTan 3, scale and offset
    // are both 0.5: the right edge gives 3 * 0.5 - 0.5 = 1 and the left one -1 * 0.5 - 0.5 = -1.
    // The sum of two opposite tangents must not be zero.
    const float xScale = 2.0f / (fov.LeftTan + fov.RightTan);
    const float xOffset = (fov.RightTan - fov.LeftTan) / (fov.LeftTan + fov.RightTan);
    const float yScale = 2.0f / (fov.UpTan + fov.DownTan);
    const float yOffset = (fov.UpTan - fov.DownTan) / (fov.UpTan + fov.DownTan);

    // Depth as a + b / distance, mapping near and far onto 0 and 1 (or 1 and 0 when reversed).
    const bool reversed = (projectionModFlags & ovrProjection_FarLessThanNear) != 0;
    float a = 0.0f, b = 0.0f;
    if (projectionModFlags & ovrProjection_FarClipAtInfinity) {
        // The limit of the finite case as far grows, so zfar is not read: depth is 1 - near /
        // distance, or near / distance when reversed.
        a = reversed ? 0.0f : 1.0f;
        b = reversed ? znear : -znear;
    } else {
        // For near 1 and far 5, a is 1.25 and b is -1.25: distance 1 gives 0 and distance 5 gives
        // 1. Reversed, -0.25 and 1.25 give 1 and 0. Near and far must differ.
        const float range = zfar - znear;
        a = reversed ? -znear / range : zfar / range;
        b = reversed ? zfar * znear / range : -zfar * znear / range;
    }
    if (projectionModFlags & ovrProjection_ClipRangeOpenGL) {
        // Stretches depth from 0..1 to -1..1 as 2 * depth - 1; b is only doubled, because the -1
        // belongs to the constant part. The example becomes 1.5 and -2.5, giving -1 at near and 1
        // at far.
        a = 2.0f * a - 1.0f;
        b = 2.0f * b;
    }

    // Laid out for column vectors, with the translation term in the last column; code that
    // multiplies row vectors has to transpose it.
    ovrMatrix4f m{};
    m.M[0][0] = xScale;
    m.M[0][2] = -xOffset * axis;
    m.M[1][1] = yScale;
    m.M[1][2] = -yOffset * axis;
    // Multiplying by axis turns view z into distance, so after the division by w the depth is a +
    // b / distance.
    m.M[2][2] = a * axis;
    m.M[2][3] = b;
    m.M[3][2] = axis;
    return m;
}

} // namespace Platform::VR
