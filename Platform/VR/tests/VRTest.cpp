/*
 * Tests the ovr_ calls in three settings: with no runtime, with the simulated runtime installed,
 * and as plain pose and projection mathematics that needs neither runtime nor session. The
 * installed runtime and the MV_VR_RUNTIME variable are process-wide, so the tests depend on one
 * another to put both back. The order is fixed: a runtime is installed, then initialised, then a
 * session is created, and teardown undoes these in reverse. The texture tests add a graphics
 * device, fill swap-chain buffers through it, commit and submit them, and read the mirror back on
 * the CPU.
 */
#include "Platform/VR/SimulatedRuntime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace Platform::VR;
using namespace Platform::Gfx;

namespace {

// Compares bytes, which is stricter than comparing values: a float of -0.0f equals zero but has
// its sign bit set, so it fails here. Use it only on memory without padding.
bool IsAllZero(const void* record, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(record);
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

// Records with padding are compared field by field: padding is no part of a value, and an optimised
// copy need not clear it. A pose is seven floats without padding.
bool IsZeroPose(const ovrPoseStatef& pose) {
    // The seven pose floats take 28 bytes. Where a double is aligned to 8 bytes the time starts at
    // 32, so bytes 28 to 31 are padding and are left out.
    return IsAllZero(&pose.ThePose, sizeof pose.ThePose) && pose.TimeInSeconds == 0;
}

bool IsZeroTracking(const ovrTrackingState& tracking) {
    // The flags and the poses are checked apart because padding can follow StatusFlags. The hand
    // flags are adjacent 32-bit values, so their bytes can be checked in one go.
    return IsZeroPose(tracking.HeadPose) && tracking.StatusFlags == 0 &&
           std::all_of(std::begin(tracking.HandPoses), std::end(tracking.HandPoses), IsZeroPose) &&
           IsAllZero(tracking.HandStatusFlags, sizeof tracking.HandStatusFlags);
}

// The fields after the time are 4-byte values one after another, up to the record's end padding.
bool IsZeroInput(const ovrInputState& input) {
    // With Buttons at offset 8, the checked range is 76 bytes and ends at 84, while a record
    // aligned to 8 bytes is 88 long. A field added after ThumbstickNoDeadzone would escape the
    // check unless this end is moved.
    const size_t end = offsetof(ovrInputState, ThumbstickNoDeadzone) + sizeof input.ThumbstickNoDeadzone;
    return input.TimeInSeconds == 0 && IsAllZero(&input.Buttons, end - offsetof(ovrInputState, Buttons));
}

TEST(VRNoRuntime, InitialisingFailsAndEveryCallGivesZeroRecordsAndFailures) {
    // With a null runtime, ovr_Initialize falls back to this variable, so a value inherited from
    // the shell could start the simulated runtime and defeat the test.
    unsetenv("MV_VR_RUNTIME");
    // SetRuntime returns the runtime installed before, so this also checks that no earlier test
    // left one behind.
    ASSERT_EQ(SetRuntime(nullptr), nullptr);
    EXPECT_LT(ovr_Initialize(nullptr), 0);

    ovrSession session = nullptr;
    ovrGraphicsLuid luid{};
    EXPECT_LT(ovr_Create(&session, &luid), 0);
    EXPECT_EQ(session, nullptr);
    const ovrHmdDesc hmd = ovr_GetHmdDesc(session);
    // The whole record can be compared as bytes because all its fields are 4 bytes wide and leave
    // no padding.
    EXPECT_TRUE(IsAllZero(&hmd, sizeof(hmd)));
    const ovrTrackingState tracking = ovr_GetTrackingState(session, 0.0, ovrFalse);
    EXPECT_TRUE(IsZeroTracking(tracking));
    ovrInputState input;
    // Filled with a non-zero pattern so that the zero check below proves the failing call cleared
    // the record, not just that it left it alone.
    std::memset(&input, 0xAB, sizeof(input));
    EXPECT_LT(ovr_GetInputState(session, ovrControllerType_Active, &input), 0);
    EXPECT_TRUE(IsZeroInput(input));
    EXPECT_EQ(ovr_GetConnectedControllerTypes(session), 0u);
    EXPECT_LT(ovr_SubmitFrame2(session, 0, nullptr, nullptr, 0), 0);
    ovr_Shutdown(); // harmless without a runtime
}

TEST(VRNoRuntime, TheEnvironmentCanAskForTheSimulatedRuntime) {
    ASSERT_EQ(SetRuntime(nullptr), nullptr);
    setenv("MV_VR_RUNTIME", "simulated", 1);
    ASSERT_EQ(ovr_Initialize(nullptr), ovrSuccess);
    ovrSession session = nullptr;
    // The adapter LUID is optional: a null pointer is accepted.
    EXPECT_EQ(ovr_Create(&session, nullptr), ovrSuccess);
    EXPECT_EQ(ovr_GetHmdDesc(session).Resolution.w, CSimulatedRuntime::kDisplayWidth);
    ovr_Destroy(session);
    // The runtime is chosen at initialisation, so the first one has to be shut down before the
    // changed variable can be tried.
    ovr_Shutdown();
    setenv("MV_VR_RUNTIME", "oculus", 1); // any other value: no runtime
    EXPECT_LT(ovr_Initialize(nullptr), 0);
    // Later tests in this process would otherwise inherit the value.
    unsetenv("MV_VR_RUNTIME");
}

// The simulated runtime installed and initialised, with one session.
class VRSimulated : public ::testing::Test {
protected:
    // The runtime has to be installed before ovr_Initialize, which starts whatever is installed at
    // that moment. If an assertion here fails, googletest skips the test body but still runs
    // TearDown.
    void SetUp() override {
        SetRuntime(&runtime);
        ASSERT_EQ(ovr_Initialize(nullptr), ovrSuccess);
        ASSERT_EQ(ovr_Create(&session, &luid), ovrSuccess);
    }
    // Runs in the reverse order of SetUp. The runtime is uninstalled only after the shutdown, and
    // before the fixture is destroyed, because the installed pointer refers to a member of this
    // object.
    void TearDown() override {
        ovr_Destroy(session);
        ovr_Shutdown();
        SetRuntime(nullptr);
    }

    // googletest builds a new fixture for each test, so scripted poses, forced results and
    // recorded frames do not carry over.
    CSimulatedRuntime runtime;
    ovrSession session = nullptr;
    ovrGraphicsLuid luid{};
};

TEST_F(VRSimulated, DescribesItsDisplayEyesAndAdapter) {
    EXPECT_EQ(std::memcmp(luid.Reserved, &kAdapterLuid, sizeof(luid)), 0);
    const ovrHmdDesc hmd = ovr_GetHmdDesc(session);
    EXPECT_EQ(hmd.Resolution.w, 2160);
    EXPECT_EQ(hmd.Resolution.h, 1200);
    const ovrSizei full = ovr_GetFovTextureSize(session, ovrEye_Left, hmd.DefaultEyeFov[0], 1.0f);
    EXPECT_EQ(full.w, 1200);
    EXPECT_EQ(full.h, 1344);
    // The density scales each side, not the area: 0.5 turns 1200 by 1344 into 600 by 672, a
    // quarter of the pixels.
    const ovrSizei half = ovr_GetFovTextureSize(session, ovrEye_Right, hmd.DefaultEyeFov[1], 0.5f);
    EXPECT_EQ(half.w, 600);
    EXPECT_EQ(half.h, 672);
    // The user looks along -z with y up, so the left eye lies towards -x. The two offsets put the
    // eyes 0.064 m apart.
    EXPECT_FLOAT_EQ(ovr_GetRenderDesc2(session, ovrEye_Left, hmd.DefaultEyeFov[0]).HmdToEyePose.Position.x,
                    -0.032f);
    EXPECT_FLOAT_EQ(ovr_GetRenderDesc2(session, ovrEye_Right, hmd.DefaultEyeFov[1]).HmdToEyePose.Position.x,
                    0.032f);
}

TEST_F(VRSimulated, ReportsScriptedPosesAndOnlyTheInputOfConnectedControllers) {
    runtime.SetHeadPose({{0, 0, 0, 1}, {0.1f, 1.6f, -0.2f}});
    runtime.SetHandPose(ovrHand_Right, {{0, 1, 0, 0}, {0.3f, 1.0f, -0.5f}});
    ovrInputState scripted{};
    scripted.Buttons = ovrButton_A;
    // Only some fields are scripted and ControllerType stays 0. The Touch value expected below
    // therefore has to come from the connected controllers, not from this record.
    scripted.IndexTriggerNoDeadzone[ovrHand_Left] = 0.25f;
    runtime.SetInputState(scripted);

    const ovrTrackingState tracking = ovr_GetTrackingState(session, 1.5, ovrTrue);
    EXPECT_FLOAT_EQ(tracking.HeadPose.ThePose.Position.y, 1.6f);
    EXPECT_FLOAT_EQ(tracking.HandPoses[ovrHand_Right].ThePose.Position.z, -0.5f);
    EXPECT_FLOAT_EQ(tracking.HandPoses[ovrHand_Right].ThePose.Orientation.y, 1.0f);

    ovrInputState input{};
    EXPECT_EQ(ovr_GetInputState(session, ovrControllerType_Active, &input), ovrSuccess);
    EXPECT_EQ(input.Buttons, uint32_t(ovrButton_A));
    EXPECT_EQ(input.ControllerType, uint32_t(ovrControllerType_Touch));
    EXPECT_FLOAT_EQ(input.IndexTriggerNoDeadzone[ovrHand_Left], 0.25f);

    runtime.SetConnectedControllerTypes(ovrControllerType_None);
    // The record still holds the button and trigger from the successful call, so the next check
    // shows that a failing call wipes old input.
    EXPECT_LT(ovr_GetInputState(session, ovrControllerType_Active, &input), 0);
    EXPECT_TRUE(IsZeroInput(input));
    EXPECT_EQ(ovr_GetConnectedControllerTypes(session), 0u);
}

TEST_F(VRSimulated, RefusesForeignHandlesAndTooManyLayers) {
    // A non-null address that ovr_Create did not hand out. The runtime must recognise its own
    // handles and answer a foreign one with a zero record or a failure.
    ovrSession other = reinterpret_cast<ovrSession>(&runtime);
    EXPECT_EQ(ovr_GetHmdDesc(other).Resolution.w, 0);
    EXPECT_LT(ovr_CommitTextureSwapChain(session, reinterpret_cast<ovrTextureSwapChain>(&runtime)), 0);
    // One entry more than the limit, all null. Seventeen are refused for their count alone, while
    // sixteen pass because null entries are skipped.
    const ovrLayerHeader* layers[ovrMaxLayerCount + 1] = {};
    EXPECT_LT(ovr_SubmitFrame2(session, 0, nullptr, layers, ovrMaxLayerCount + 1), 0);
    EXPECT_EQ(ovr_SubmitFrame2(session, 0, nullptr, layers, ovrMaxLayerCount), ovrSuccess);
    runtime.SetSubmitResult(ovrError_DisplayLost);
    EXPECT_EQ(ovr_SubmitFrame2(session, 0, nullptr, layers, 1), ovrError_DisplayLost);
    // Of the three submissions only the accepted one is recorded; neither the one with too many
    // layers nor the one given the forced result adds a frame.
    EXPECT_EQ(runtime.GetSubmittedFrames().size(), 1u);
}

TEST(VRUtilities, EyePosesAreTheOffsetsCarriedByTheHead) {
    // Head at (1, 2, 3) turned 90 degrees to the left (about +y): the right eye's +x offset points to -z.
    const float s = std::sqrt(0.5f);
    // A quaternion stores the half angle: for 90 degrees about y, its y and w are the sine and
    // cosine of 45 degrees, both the square root of 0.5, about 0.7071.
    const ovrPosef head = {{0, s, 0, s}, {1, 2, 3}};
    const ovrPosef offsets[2] = {{{0, 0, 0, 1}, {-0.032f, 0, 0}}, {{0, 0, 0, 1}, {0.032f, 0, 0}}};
    ovrPosef eyes[2];
    ovr_CalcEyePoses2(head, offsets, eyes);
    EXPECT_NEAR(eyes[1].Position.x, 1.0f, 1e-6f);
    // The offset (0.032, 0, 0) turns into (0, 0, -0.032), which puts the right eye at z = 2.968
    // and the left one at 3.032.
    EXPECT_NEAR(eyes[1].Position.z, 3.0f - 0.032f, 1e-6f);
    EXPECT_NEAR(eyes[0].Position.z, 3.0f + 0.032f, 1e-6f);
    // The offsets carry no rotation of their own, so each eye keeps the head's orientation.
    EXPECT_NEAR(eyes[0].Orientation.y, s, 1e-6f);
    EXPECT_NEAR(eyes[0].Orientation.w, s, 1e-6f);
}

// Where a view-space point lands in normalised device coordinates.
std::array<float, 3> Project(const ovrMatrix4f& m, float x, float y, float z) {
    float clip[4];
    for (int row = 0; row < 4; ++row)
        clip[row] = m.M[row][0] * x + m.M[row][1] * y + m.M[row][2] * z + m.M[row][3];
    // The perspective divide. The point must not lie in the eye's own plane, where w is 0.
    return {clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]};
}

TEST(VRUtilities, ProjectionMapsTheFieldOfViewEdgesAndDepthRangeByItsFlags) {
    // Left and right differ, as do up and down, so a projection that swaps two opposite edges
    // fails.
    const ovrFovPort fov = {0.5f, 1.0f, 2.0f, 1.0f}; // up, down, left, right
    struct Case {
        uint32_t flags;
        float axis;      // sign of z in front of the eye
        float nearDepth; // depth at the near and at the far plane
        float farDepth;
    };
    const Case cases[] = {
        {ovrProjection_LeftHanded, 1, 0, 1},
        {ovrProjection_None, -1, 0, 1},
        {ovrProjection_LeftHanded | ovrProjection_FarLessThanNear, 1, 1, 0},
        {ovrProjection_LeftHanded | ovrProjection_ClipRangeOpenGL, 1, -1, 1},
    };
    for (const Case& c : cases) {
        // Adds the flags to any failure message, since all cases share the same assertions.
        SCOPED_TRACE(c.flags);
        const ovrMatrix4f m = ovrMatrix4f_Projection(fov, 0.5f, 100.0f, c.flags);
        // Any depth between the planes would do, because an edge of the view is a line through the
        // eye. At 4 the top right point is (4, 2) and the bottom left one (-8, -4).
        const float d = 4.0f;
        const auto topRight = Project(m, fov.RightTan * d, fov.UpTan * d, c.axis * d);
        EXPECT_NEAR(topRight[0], 1.0f, 1e-5f);
        EXPECT_NEAR(topRight[1], 1.0f, 1e-5f);
        const auto bottomLeft = Project(m, -fov.LeftTan * d, -fov.DownTan * d, c.axis * d);
        EXPECT_NEAR(bottomLeft[0], -1.0f, 1e-5f);
        EXPECT_NEAR(bottomLeft[1], -1.0f, 1e-5f);
        EXPECT_NEAR(Project(m, 0, 0, c.axis * 0.5f)[2], c.nearDepth, 1e-5f);
        EXPECT_NEAR(Project(m, 0, 0, c.axis * 100.0f)[2], c.farDepth, 1e-4f);
    }
    // The far distance of 100 is still passed but must be ignored. Depth then follows 1 - 0.5 / z,
    // which is 0 at the near plane and 0.9999995 at a million metres; a far plane at 100 would
    // give about 1.005 there.
    const ovrMatrix4f infinite =
        ovrMatrix4f_Projection(fov, 0.5f, 100.0f, ovrProjection_LeftHanded | ovrProjection_FarClipAtInfinity);
    EXPECT_NEAR(Project(infinite, 0, 0, 0.5f)[2], 0.0f, 1e-6f);
    EXPECT_NEAR(Project(infinite, 0, 0, 1e6f)[2], 1.0f, 1e-5f);
}

using Pixel = std::array<uint8_t, 4>;

// The simulated runtime with a real headless device for its textures.
class VRSimulatedTextures : public VRSimulated {
protected:
    // The base version must run first: it makes the session that the texture calls need. The base
    // TearDown is inherited unchanged.
    void SetUp() override {
        VRSimulated::SetUp();
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                    D3D11_SDK_VERSION, device.ReleaseAndGetAddressOf(), nullptr,
                                    context.ReleaseAndGetAddressOf()),
                  S_OK);
    }

    // The chain is typeless, so its buffers can be viewed as plain UNORM although the format named
    // here is sRGB. Returns null if creation fails.
    ovrTextureSwapChain MakeChain(int32_t width, int32_t height) {
        const ovrTextureSwapChainDesc desc = {ovrTexture_2D,
                                              OVR_FORMAT_R8G8B8A8_UNORM_SRGB,
                                              1,
                                              width,
                                              height,
                                              1,
                                              1,
                                              ovrFalse,
                                              ovrTextureMisc_DX_Typeless,
                                              ovrTextureBind_DX_RenderTarget};
        ovrTextureSwapChain chain = nullptr;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
        // compile in a function that returns one.
        EXPECT_EQ(ovr_CreateTextureSwapChainDX(session, device, &desc, &chain), ovrSuccess);
        return chain;
    }

    // Clears the chain's current buffer to one colour and commits it.
    void FillAndCommit(ovrTextureSwapChain chain, const float colour[4]) {
        // The index has to be read before the commit, which makes the next buffer current.
        int32_t index = -1;
        ASSERT_EQ(ovr_GetTextureSwapChainCurrentIndex(session, chain, &index), ovrSuccess);
        CComPtr<ID3D11Texture2D> buffer;
        ASSERT_EQ(ovr_GetTextureSwapChainBufferDX(session, chain, index, ID3D11Texture2D::kIid,
                                                  reinterpret_cast<void**>(buffer.ReleaseAndGetAddressOf())),
                  ovrSuccess);
        // The view format is spelled out because a typeless texture does not supply one. As UNORM,
        // the clear colour is stored without sRGB encoding.
        const D3D11_RENDER_TARGET_VIEW_DESC viewDesc = {
            DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_RTV_DIMENSION_TEXTURE2D, {}};
        CComPtr<ID3D11RenderTargetView> view;
        ASSERT_EQ(device->CreateRenderTargetView(buffer, &viewDesc, view.ReleaseAndGetAddressOf()), S_OK);
        context->ClearRenderTargetView(view, colour);
        ASSERT_EQ(ovr_CommitTextureSwapChain(session, chain), ovrSuccess);
    }

    // Copies the texture into a staging texture, since the CPU can map only that kind here. The
    // description is taken over so that size and format match, as CopyResource requires. Expects 4
    // bytes per pixel and x and y inside the texture.
    Pixel ReadPixel(ID3D11Texture2D* texture, UINT x, UINT y) {
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        desc.Usage = D3D11_USAGE_STAGING;
        // A staging texture may not have bind flags, so those of the source must be cleared or
        // creation fails.
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        CComPtr<ID3D11Texture2D> staging;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, staging.ReleaseAndGetAddressOf()), S_OK);
        context->CopyResource(staging, texture);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        Pixel pixel;
        // Rows are RowPitch bytes apart, which can be more than the width times 4. Pixel (19, 9)
        // starts at 9 * RowPitch + 76.
        std::memcpy(pixel.data(), static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch + x * 4, 4);
        context->Unmap(staging, 0);
        return pixel;
    }

    // These are released after TearDown has ended the session, so the device outlives the textures
    // the runtime made on it.
    CComPtr<ID3D11Device> device;
    CComPtr<ID3D11DeviceContext> context;
};

TEST_F(VRSimulatedTextures, SwapChainsCycleTheirBuffersOnCommit) {
    const ovrTextureSwapChain chain = MakeChain(64, 32);
    int32_t length = 0, index = -1;
    ASSERT_EQ(ovr_GetTextureSwapChainLength(session, chain, &length), ovrSuccess);
    EXPECT_EQ(length, CSimulatedRuntime::kSwapChainLength);
    // Each pass reads the index before committing, so four passes over three buffers show the wrap
    // from 2 back to 0.
    for (int32_t expected : {0, 1, 2, 0}) {
        ASSERT_EQ(ovr_GetTextureSwapChainCurrentIndex(session, chain, &index), ovrSuccess);
        EXPECT_EQ(index, expected);
        ASSERT_EQ(ovr_CommitTextureSwapChain(session, chain), ovrSuccess);
    }
    CComPtr<ID3D11Texture2D> buffer;
    ASSERT_EQ(ovr_GetTextureSwapChainBufferDX(session, chain, 2, ID3D11Texture2D::kIid,
                                              reinterpret_cast<void**>(buffer.ReleaseAndGetAddressOf())),
              ovrSuccess);
    D3D11_TEXTURE2D_DESC desc{};
    buffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 32u);
    // Starts non-null so that the null check proves the failing call cleared it. Index 3 is the
    // first one past the end of a chain of three.
    void* outside = &length;
    EXPECT_LT(ovr_GetTextureSwapChainBufferDX(session, chain, 3, ID3D11Texture2D::kIid, &outside), 0);
    EXPECT_EQ(outside, nullptr);

    runtime.SetSwapChainResult(ovrError_MemoryAllocationFailure);
    ovrTextureSwapChain refused = nullptr;
    const ovrTextureSwapChainDesc desc2 = {
        ovrTexture_2D, OVR_FORMAT_R8G8B8A8_UNORM, 1, 8, 8, 1, 1, ovrFalse, 0, 1};
    EXPECT_EQ(ovr_CreateTextureSwapChainDX(session, device, &desc2, &refused),
              ovrError_MemoryAllocationFailure);
    EXPECT_EQ(refused, nullptr);
    ovr_DestroyTextureSwapChain(session, chain);
    // The count is 0 although the local pointer still holds a reference to a buffer: it follows
    // the runtime's own chains, and the refused one was not counted.
    EXPECT_EQ(runtime.GetLiveTextureCount(), 0u);
}

TEST_F(VRSimulatedTextures, SubmissionRecordsTheLayerAndMirrorsEachEyeIntoItsHalf) {
    const ovrTextureSwapChain chains[2] = {MakeChain(40, 30), MakeChain(40, 30)};
    // At 20 by 10, each eye gets a half of 10 by 10, into which its 40 by 30 image is scaled.
    const ovrMirrorTextureDesc mirrorDesc = {OVR_FORMAT_R8G8B8A8_UNORM_SRGB, 20, 10, 0, 0};
    ovrMirrorTexture mirror = nullptr;
    ASSERT_EQ(ovr_CreateMirrorTextureDX(session, device, &mirrorDesc, &mirror), ovrSuccess);
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    // Both chains must be committed before the submission, which shows the last committed buffer
    // and not the current one.
    FillAndCommit(chains[0], red);
    FillAndCommit(chains[1], blue);

    ovrLayerEyeFov layer{};
    layer.Header = {ovrLayerType_EyeFov, 0};
    for (int eye = 0; eye < 2; ++eye) {
        layer.ColorTexture[eye] = chains[eye];
        layer.Viewport[eye] = {{0, 0}, {40, 30}};
    }
    const ovrLayerHeader* list[] = {&layer.Header};
    ASSERT_EQ(ovr_SubmitFrame2(session, 0, nullptr, list, 1), ovrSuccess);

    const auto frames = runtime.GetSubmittedFrames();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].eyeFovLayers.size(), 1u);
    // The first commit finished buffer 0 and made buffer 1 current, so the recorded index is 0.
    EXPECT_EQ(frames[0].eyeFovLayers[0].committedIndex[0], 0);
    EXPECT_EQ(frames[0].eyeFovLayers[0].layer.ColorTexture[1], chains[1]);

    CComPtr<ID3D11Texture2D> mirrored;
    ASSERT_EQ(ovr_GetMirrorTextureBufferDX(session, mirror, ID3D11Texture2D::kIid,
                                           reinterpret_cast<void**>(mirrored.ReleaseAndGetAddressOf())),
              ovrSuccess);
    // The four samples are corners of the halves. Columns 9 and 10 lie on either side of the seam,
    // so a split that is off by one column shows up.
    EXPECT_EQ(ReadPixel(mirrored, 0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(mirrored, 9, 9), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(mirrored, 10, 0), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(ReadPixel(mirrored, 19, 9), (Pixel{0, 0, 255, 255}));
    // Left to the session's end: destroying it releases what is still made.
    EXPECT_EQ(runtime.GetLiveTextureCount(), 3u);
}

} // namespace
