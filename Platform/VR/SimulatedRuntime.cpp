/*
 * Plays a headset runtime in memory: sessions, swap chains and mirrors sit in maps keyed by the
 * address of the object behind each handle, and a handle is looked up there, not followed. Setters
 * store poses, input and failure results that the runtime calls read back. A frame passes from a
 * chain's current buffer through CommitTextureSwapChain to SubmitFrame, which records the layers
 * and copies the committed buffers into the mirrors. The public methods lock m_mutex, which is not
 * recursive, so the private helpers expect it held and must not call a public method.
 */
#include "Platform/VR/SimulatedRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Platform::VR {

using namespace Platform::Gfx;

namespace {

constexpr ovrFovPort kDefaultFov = {1.0f, 1.0f, 1.0f, 1.0f};
// Orientation is x, y, z, w, so the 1 in the last place means no rotation.
constexpr ovrPosef kIdentityPose = {{0, 0, 0, 1}, {0, 0, 0}};
constexpr float kRefreshRate = 90.0f;
constexpr int32_t kMaxTextureSize = 16384;

// The one texel layout the swap chains and the mirror take (typeless sRGB is viewed as UNORM).
bool ToDxgiFormat(ovrTextureFormat format, DXGI_FORMAT* dxgi) {
    if (format != OVR_FORMAT_R8G8B8A8_UNORM && format != OVR_FORMAT_R8G8B8A8_UNORM_SRGB)
        return false;
    *dxgi = DXGI_FORMAT_R8G8B8A8_UNORM;
    return true;
}

bool ValidSize(int32_t width, int32_t height) {
    return width > 0 && height > 0 && width <= kMaxTextureSize && height <= kMaxTextureSize;
}

} // namespace

// Equal textures with the device that made them. current is the buffer to draw into next,
// lastCommitted the one finished last, -1 until the first commit. A mirror uses buffers[0] alone.
struct CSimulatedRuntime::STextures {
    CComPtr<ID3D11Device> device;
    std::vector<CComPtr<ID3D11Texture2D>> buffers;
    int32_t current = 0;
    int32_t lastCommitted = -1;

    // Makes count buffers of the given size on the device behind d3dPtr.
    ovrResult Make(IUnknown* d3dPtr, ovrTextureFormat format, int32_t width, int32_t height, int32_t count) {
        D3D11_TEXTURE2D_DESC desc{};
        // Tested left to right: the format reaches desc only if it is accepted, and the device
        // reference is taken only after size and format have passed.
        if (!ValidSize(width, height) || !ToDxgiFormat(format, &desc.Format) ||
            FAILED(d3dPtr->QueryInterface(device.ReleaseAndGetAddressOf())))
            return ovrError_InvalidParameter;
        desc.Width = UINT(width);
        desc.Height = UINT(height);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.SampleDesc = {1, 0};
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
        buffers.resize(size_t(count));
        // A failure midway leaves later buffers null. Both callers then drop the whole object,
        // which releases the buffers already made.
        for (CComPtr<ID3D11Texture2D>& buffer : buffers)
            if (FAILED(device->CreateTexture2D(&desc, nullptr, buffer.ReleaseAndGetAddressOf())))
                return ovrError_MemoryAllocationFailure;
        return ovrSuccess;
    }

    // QueryInterface adds a reference that the caller has to release; while it is held, the
    // texture outlives its chain or mirror.
    ovrResult HandOut(int32_t index, IID iid, void** buffer) const {
        if (index < 0 || size_t(index) >= buffers.size())
            return ovrError_InvalidParameter;
        return SUCCEEDED(buffers[size_t(index)]->QueryInterface(iid, buffer)) ? ovrSuccess
                                                                              : ovrError_InvalidParameter;
    }
};

// Owns what was made in one session, so erasing the session also frees its chains and mirrors.
struct CSimulatedRuntime::SSession {
    std::map<ovrTextureSwapChain, std::unique_ptr<STextures>> chains;
    std::map<ovrMirrorTexture, std::unique_ptr<STextures>> mirrors;
};

CSimulatedRuntime::CSimulatedRuntime()
    : m_headPose(kIdentityPose), m_handPoses{kRestingHandPoses[0], kRestingHandPoses[1]},
      m_eyeFov(kDefaultFov) {}

// Defined here because SSession and STextures are complete only in this file, and the unique_ptrs
// need complete types to delete.
CSimulatedRuntime::~CSimulatedRuntime() = default;

void CSimulatedRuntime::SetHeadPose(const ovrPosef& pose) {
    std::lock_guard lock(m_mutex);
    m_headPose = pose;
}

void CSimulatedRuntime::SetHandPose(ovrHandType hand, const ovrPosef& pose) {
    std::lock_guard lock(m_mutex);
    if (hand >= 0 && hand < ovrHand_Count)
        m_handPoses[hand] = pose;
}

void CSimulatedRuntime::SetInputState(const ovrInputState& state) {
    std::lock_guard lock(m_mutex);
    m_input = state;
}

void CSimulatedRuntime::SetConnectedControllerTypes(uint32_t types) {
    std::lock_guard lock(m_mutex);
    m_connected = types;
}

void CSimulatedRuntime::SetEyeFov(const ovrFovPort& fov) {
    std::lock_guard lock(m_mutex);
    m_eyeFov = fov;
}

// Create tests this value with OVR_FAILURE, so a success code lets it do its real work. A failure
// stays in force until another value is set. The next two setters work alike.
void CSimulatedRuntime::SetCreateResult(ovrResult result) {
    std::lock_guard lock(m_mutex);
    m_createResult = result;
}

void CSimulatedRuntime::SetSwapChainResult(ovrResult result) {
    std::lock_guard lock(m_mutex);
    m_swapChainResult = result;
}

void CSimulatedRuntime::SetSubmitResult(ovrResult result) {
    std::lock_guard lock(m_mutex);
    m_submitResult = result;
}

// Returns a copy made under the lock, so a test can walk it while another thread submits. Destroy
// and Shutdown leave the record as it is.
std::vector<CSimulatedRuntime::SSubmittedFrame> CSimulatedRuntime::GetSubmittedFrames() const {
    std::lock_guard lock(m_mutex);
    return m_submitted;
}

bool CSimulatedRuntime::IsInitialized() const {
    std::lock_guard lock(m_mutex);
    return m_initialized;
}

size_t CSimulatedRuntime::GetSessionCount() const {
    std::lock_guard lock(m_mutex);
    return m_sessions.size();
}

// A chain counts once, whatever its length: one chain of three buffers and one mirror give 2.
size_t CSimulatedRuntime::GetLiveTextureCount() const {
    std::lock_guard lock(m_mutex);
    size_t count = 0;
    for (const auto& [handle, session] : m_sessions)
        count += session->chains.size() + session->mirrors.size();
    return count;
}

ovrResult CSimulatedRuntime::Initialize() {
    std::lock_guard lock(m_mutex);
    m_initialized = true;
    return ovrSuccess;
}

// Closes the sessions still open, with their textures, but keeps the script and the submitted
// frames for a later Initialize.
void CSimulatedRuntime::Shutdown() {
    std::lock_guard lock(m_mutex);
    m_sessions.clear();
    m_initialized = false;
}

ovrResult CSimulatedRuntime::Create(ovrSession* session, ovrGraphicsLuid* luid) {
    std::lock_guard lock(m_mutex);
    if (!session)
        return ovrError_InvalidParameter;
    *session = nullptr;
    if (!m_initialized)
        return ovrError_NotInitialized;
    // Tested after m_initialized, so a scripted failure shows only once Initialize has run.
    if (OVR_FAILURE(m_createResult))
        return m_createResult;
    auto made = std::make_unique<SSession>();
    // The address is taken before the move; moving a unique_ptr leaves its object in place, so the
    // handle stays valid as the key.
    const ovrSession handle = reinterpret_cast<ovrSession>(made.get());
    m_sessions.emplace(handle, std::move(made));
    if (luid) {
        static_assert(sizeof(ovrGraphicsLuid) == sizeof(kAdapterLuid));
        std::memcpy(luid->Reserved, &kAdapterLuid, sizeof(kAdapterLuid));
    }
    *session = handle;
    return ovrSuccess;
}

void CSimulatedRuntime::Destroy(ovrSession session) {
    std::lock_guard lock(m_mutex);
    m_sessions.erase(session);
}

CSimulatedRuntime::SSession* CSimulatedRuntime::Find(ovrSession session) const {
    const auto found = m_sessions.find(session);
    return found == m_sessions.end() ? nullptr : found->second.get();
}

// A chain is found only through the session that made it; with another session's handle the result
// is null.
CSimulatedRuntime::STextures* CSimulatedRuntime::FindChain(ovrSession session,
                                                           ovrTextureSwapChain chain) const {
    SSession* owner = Find(session);
    if (!owner)
        return nullptr;
    const auto found = owner->chains.find(chain);
    return found == owner->chains.end() ? nullptr : found->second.get();
}

ovrHmdDesc CSimulatedRuntime::GetHmdDesc(ovrSession session) {
    std::lock_guard lock(m_mutex);
    if (!Find(session))
        return {};
    return {ovrHmd_Simulated,
            {kDisplayWidth, kDisplayHeight},
            {m_eyeFov, m_eyeFov},
            {m_eyeFov, m_eyeFov},
            kRefreshRate};
}

ovrSizei CSimulatedRuntime::GetFovTextureSize(ovrSession session, ovrEyeType eye, ovrFovPort fov,
                                              float density) {
    std::lock_guard lock(m_mutex);
    // The density test is negated so that NaN is refused too.
    if (!Find(session) || eye < 0 || eye >= ovrEye_Count || !(density > 0.0f))
        return {};
    // The two tangents of an axis add up to its extent: (1 + 1) * 600 = 1200 wide and (1 + 1) *
    // 672 = 1344 high at density 1.0. Fractions round up. The cap is applied while the value is a
    // float, because converting one too large for int32_t is undefined.
    const auto pixels = [density](float tangents, float perTangent) {
        return int32_t(std::min(std::ceil(density * tangents * perTangent), float(kMaxTextureSize)));
    };
    return {pixels(fov.LeftTan + fov.RightTan, kPixelsPerTanAngle.x),
            pixels(fov.UpTan + fov.DownTan, kPixelsPerTanAngle.y)};
}

ovrEyeRenderDesc CSimulatedRuntime::GetRenderDesc(ovrSession session, ovrEyeType eye, ovrFovPort fov) {
    std::lock_guard lock(m_mutex);
    if (!Find(session) || eye < 0 || eye >= ovrEye_Count)
        return {};
    // The offset lies along x in the head's frame; ovr_CalcEyePoses2 later turns it with the head.
    const float side = eye == ovrEye_Left ? -1.0f : 1.0f;
    return {eye, fov, kPixelsPerTanAngle, {{0, 0, 0, 1}, {side * kEyeOffset, 0, 0}}};
}

ovrResult CSimulatedRuntime::CreateTextureSwapChain(ovrSession session, IUnknown* device,
                                                    const ovrTextureSwapChainDesc& desc,
                                                    ovrTextureSwapChain* chain) {
    std::lock_guard lock(m_mutex);
    *chain = nullptr;
    SSession* owner = Find(session);
    if (!owner)
        return ovrError_InvalidSession;
    // A scripted failure comes after the session test and before desc is looked at, and leaves
    // *chain null.
    if (OVR_FAILURE(m_swapChainResult))
        return m_swapChainResult;
    if (desc.Type != ovrTexture_2D || desc.ArraySize != 1 || desc.MipLevels != 1 || desc.SampleCount != 1)
        return ovrError_InvalidParameter;
    auto made = std::make_unique<STextures>();
    // With a single buffer the index stays 0 on commit, since (0 + 1) % 1 is 0.
    const int32_t length = desc.StaticImage ? 1 : kSwapChainLength;
    if (const ovrResult result = made->Make(device, desc.Format, desc.Width, desc.Height, length);
        OVR_FAILURE(result))
        return result;
    *chain = reinterpret_cast<ovrTextureSwapChain>(made.get());
    owner->chains.emplace(*chain, std::move(made));
    return ovrSuccess;
}

ovrResult CSimulatedRuntime::GetTextureSwapChainLength(ovrSession session, ovrTextureSwapChain chain,
                                                       int32_t* length) {
    std::lock_guard lock(m_mutex);
    const STextures* found = FindChain(session, chain);
    *length = found ? int32_t(found->buffers.size()) : 0;
    return found ? ovrSuccess : ovrError_InvalidParameter;
}

// The index moves with each commit, so a caller has to ask again before drawing the next frame.
ovrResult CSimulatedRuntime::GetTextureSwapChainCurrentIndex(ovrSession session, ovrTextureSwapChain chain,
                                                             int32_t* index) {
    std::lock_guard lock(m_mutex);
    const STextures* found = FindChain(session, chain);
    *index = found ? found->current : 0;
    return found ? ovrSuccess : ovrError_InvalidParameter;
}

ovrResult CSimulatedRuntime::GetTextureSwapChainBuffer(ovrSession session, ovrTextureSwapChain chain,
                                                       int32_t index, IID iid, void** buffer) {
    std::lock_guard lock(m_mutex);
    const STextures* found = FindChain(session, chain);
    return found ? found->HandOut(index, iid, buffer) : ovrError_InvalidParameter;
}

ovrResult CSimulatedRuntime::CommitTextureSwapChain(ovrSession session, ovrTextureSwapChain chain) {
    std::lock_guard lock(m_mutex);
    STextures* found = FindChain(session, chain);
    if (!found)
        return ovrError_InvalidParameter;
    // The finished index is saved before current moves on, because submission reads lastCommitted.
    // With three buffers, four commits give lastCommitted 0, 1, 2, 0 and current 1, 2, 0, 1.
    found->lastCommitted = found->current;
    found->current = (found->current + 1) % int32_t(found->buffers.size());
    return ovrSuccess;
}

void CSimulatedRuntime::DestroyTextureSwapChain(ovrSession session, ovrTextureSwapChain chain) {
    std::lock_guard lock(m_mutex);
    if (SSession* owner = Find(session))
        owner->chains.erase(chain);
}

ovrResult CSimulatedRuntime::CreateMirrorTexture(ovrSession session, IUnknown* device,
                                                 const ovrMirrorTextureDesc& desc, ovrMirrorTexture* mirror) {
    std::lock_guard lock(m_mutex);
    *mirror = nullptr;
    SSession* owner = Find(session);
    if (!owner)
        return ovrError_InvalidSession;
    // The scripted swap chain result has no effect on mirrors. A session may hold several, and a
    // submission fills each of them.
    auto made = std::make_unique<STextures>();
    if (const ovrResult result = made->Make(device, desc.Format, desc.Width, desc.Height, 1);
        OVR_FAILURE(result))
        return result;
    *mirror = reinterpret_cast<ovrMirrorTexture>(made.get());
    owner->mirrors.emplace(*mirror, std::move(made));
    return ovrSuccess;
}

ovrResult CSimulatedRuntime::GetMirrorTextureBuffer(ovrSession session, ovrMirrorTexture mirror, IID iid,
                                                    void** buffer) {
    std::lock_guard lock(m_mutex);
    SSession* owner = Find(session);
    if (!owner || !owner->mirrors.count(mirror))
        return ovrError_InvalidParameter;
    return owner->mirrors.at(mirror)->HandOut(0, iid, buffer);
}

void CSimulatedRuntime::DestroyMirrorTexture(ovrSession session, ovrMirrorTexture mirror) {
    std::lock_guard lock(m_mutex);
    if (SSession* owner = Find(session))
        owner->mirrors.erase(mirror);
}

// Time is counted in accepted frames, not read from a clock, so runs repeat exactly: 1/90 s before
// the first submission, 2/90 s after it. The frame index passed in plays no part.
double CSimulatedRuntime::GetPredictedDisplayTime(ovrSession session, int64_t) {
    std::lock_guard lock(m_mutex);
    // One refresh after the latest submitted frame.
    return Find(session) ? double(m_submitted.size() + 1) / kRefreshRate : 0.0;
}

ovrTrackingState CSimulatedRuntime::GetTrackingState(ovrSession session, double absTime, ovrBool) {
    std::lock_guard lock(m_mutex);
    if (!Find(session))
        return {};
    constexpr uint32_t tracked = ovrStatus_OrientationTracked | ovrStatus_PositionTracked;
    ovrTrackingState state{};
    // absTime only stamps the poses; they are returned as scripted, without prediction.
    state.HeadPose = {m_headPose, absTime};
    state.StatusFlags = tracked;
    for (int hand = 0; hand < ovrHand_Count; ++hand) {
        state.HandPoses[hand] = {m_handPoses[hand], absTime};
        // Bit 0 belongs to hand 0 and bit 1 to hand 1. A hand whose bit is clear still gets its
        // pose, only without the tracked flags.
        state.HandStatusFlags[hand] = (m_connected & (1u << hand)) ? tracked : 0;
    }
    return state;
}

ovrResult CSimulatedRuntime::GetInputState(ovrSession session, uint32_t controllerTypes,
                                           ovrInputState* state) {
    std::lock_guard lock(m_mutex);
    if (!Find(session))
        return ovrError_InvalidSession;
    // Counts controllers that are both connected and asked for: 3 connected and 1 asked for gives
    // 1. The other fields are copied whole, whichever controllers were asked for.
    const uint32_t types = m_connected & controllerTypes;
    if (types == 0)
        return ovrError_DeviceUnavailable;
    *state = m_input;
    state->ControllerType = types;
    return ovrSuccess;
}

uint32_t CSimulatedRuntime::GetConnectedControllerTypes(ovrSession session) {
    std::lock_guard lock(m_mutex);
    return Find(session) ? m_connected : 0;
}

ovrResult CSimulatedRuntime::SubmitFrame(ovrSession session, int64_t frameIndex,
                                         const ovrViewScaleDesc* viewScaleDesc,
                                         const ovrLayerHeader* const* layers, uint32_t layerCount) {
    std::lock_guard lock(m_mutex);
    SSession* owner = Find(session);
    if (!owner)
        return ovrError_InvalidSession;
    // A scripted failure leaves no trace: nothing is recorded or mirrored, and the predicted
    // display time does not advance.
    if (OVR_FAILURE(m_submitResult))
        return m_submitResult;
    // layerCount is the number passed in, including null layers and other types, so it can exceed
    // the size of eyeFovLayers.
    SSubmittedFrame frame{frameIndex, viewScaleDesc != nullptr, layerCount, {}};
    for (uint32_t i = 0; i < layerCount; ++i) {
        if (!layers[i] || layers[i]->Type != ovrLayerType_EyeFov)
            continue;
        const auto& layer = *reinterpret_cast<const ovrLayerEyeFov*>(layers[i]);
        SSubmittedLayer submitted{layer, {}};
        for (int eye = 0; eye < ovrEye_Count; ++eye) {
            const STextures* chain = FindChain(session, layer.ColorTexture[eye]);
            // Both eyes need a chain of this session. The frame is still local here, so one bad
            // layer, even the last, keeps the whole submission out of the record and the mirrors.
            if (!chain)
                return ovrError_InvalidParameter;
            submitted.committedIndex[eye] = chain->lastCommitted;
        }
        frame.eyeFovLayers.push_back(submitted);
    }
    // Only the first eye layer is mirrored. This has to follow the loop, which has made sure that
    // its chains exist.
    if (!frame.eyeFovLayers.empty())
        MirrorEyes(*owner, frame.eyeFovLayers.front().layer);
    m_submitted.push_back(std::move(frame));
    return ovrSuccess;
}

// Copies without scaling. A 1080 x 600 mirror has halves of 540, so from a 1200 x 1344 viewport at
// the origin it takes 540 x 600 pixels starting at x = (1200 - 540) / 2 = 330 and y = (1344 - 600)
// / 2 = 372. Mirror pixels outside the copied box keep their content.
void CSimulatedRuntime::MirrorEyes(SSession& session, const ovrLayerEyeFov& layer) {
    for (const auto& [handle, mirror] : session.mirrors) {
        D3D11_TEXTURE2D_DESC target{};
        mirror->buffers[0]->GetDesc(&target);
        CComPtr<ID3D11DeviceContext> context;
        mirror->device->GetImmediateContext(context.ReleaseAndGetAddressOf());
        // An odd pixel goes to the right half: 1001 splits into 500 and 501, and the right half
        // starts at 500.
        const UINT halves[ovrEye_Count] = {target.Width / 2, target.Width - target.Width / 2};
        for (int eye = 0; eye < ovrEye_Count; ++eye) {
            // The lookup cannot throw, as SubmitFrame found both chains under the same lock.
            const STextures* chain = session.chains.at(layer.ColorTexture[eye]).get();
            if (chain->lastCommitted < 0)
                continue;
            ID3D11Texture2D* source = chain->buffers[size_t(chain->lastCommitted)];
            D3D11_TEXTURE2D_DESC sourceDesc{};
            source->GetDesc(&sourceDesc);
            // The centre of the eye's viewport, as much of it as fits into the mirror's half.
            const ovrRecti& viewport = layer.Viewport[eye];
            // The viewport is cut to the texture while its values are signed, so a negative one
            // becomes 0 instead of wrapping: position -100 with width 300 leaves 0 to 200.
            const UINT left = UINT(std::clamp(viewport.Pos.x, 0, int32_t(sourceDesc.Width)));
            const UINT top = UINT(std::clamp(viewport.Pos.y, 0, int32_t(sourceDesc.Height)));
            const UINT right =
                std::min(UINT(std::max(viewport.Pos.x + viewport.Size.w, 0)), sourceDesc.Width);
            const UINT bottom =
                std::min(UINT(std::max(viewport.Pos.y + viewport.Size.h, 0)), sourceDesc.Height);
            // Nothing of the viewport lies on the texture. Without this exit the unsigned
            // subtractions below could wrap.
            if (right <= left || bottom <= top)
                continue;
            const UINT width = std::min(right - left, halves[eye]);
            const UINT height = std::min(bottom - top, target.Height);
            const UINT x = left + (right - left - width) / 2;
            const UINT y = top + (bottom - top - height) / 2;
            const D3D11_BOX box = {x, y, 0, x + width, y + height, 1};
            // A region smaller than its half is centred there: 400 pixels in a half of 540 start
            // at 70, and for the right eye halves[0] is added.
            context->CopySubresourceRegion(mirror->buffers[0], 0,
                                           UINT(eye) * halves[0] + (halves[eye] - width) / 2,
                                           (target.Height - height) / 2, 0, source, 0, &box);
        }
    }
}

} // namespace Platform::VR
