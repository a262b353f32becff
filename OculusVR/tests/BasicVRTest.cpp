#include "OculusVR/BasicVR.h"

#include "Common/tests/LogCapture.h"
#include "Direct3DUtil/Device3D.h"
#include "OculusVR/tests/BarScene.h"
#include "Platform/VR/SimulatedRuntime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace OculusVRUtil;
using namespace Platform;
using namespace Platform::VR;
using namespace Direct3DUtil;

namespace {

using bar::kClearBlue;
using bar::kClearColour;
using bar::kGreen;
using bar::Pixel;

// A device manager that draws the bar with whatever view and projection it is given, uploaded as the
// real one uploads them, and records the calls; its world pass can be made to fail.
class CFakeManager : public IVRFrameHost {
public:
    BOOL Create(CStatus* pStatus) {
        if (!device.Create(nullptr, nullptr, pStatus))
            return 0;
        const D3D11_BUFFER_DESC constantDesc = {64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        for (CComPtr<ID3D11Buffer>& buffer : constants)
            if (FAILED(device.GetDevice11()->CreateBuffer(&constantDesc, nullptr,
                                                          buffer.ReleaseAndGetAddressOf())))
                return ErrorReturn(pStatus, StatusFailed);
        return scene.Create(device.GetDevice11()) ? SuccessReturn(pStatus)
                                                  : ErrorReturn(pStatus, StatusFailed);
    }

    CDevice3D11* GetDevice() override { return &device; }
    BOOL SetViewProjection(const Matrix& view, const Matrix& projection, CStatus* pStatus) override {
        views.push_back(view);
        projections.push_back(projection);
        Matrix scaled = view;
        scaled.r[3] = VectorMultiply(view.r[3], VectorSet(0.1f, 0.1f, 0.1f, 1.0f));
        const Matrix uploads[2] = {MatrixTranspose(scaled), MatrixTranspose(projection)};
        for (int i = 0; i < 2; ++i)
            device.GetImmediateContext()->UpdateSubresource(constants[i], 0, nullptr, &uploads[i], 0, 0);
        return SuccessReturn(pStatus);
    }
    BOOL RenderWorld(CDevice3DRenderParam11* pParam, CStatus* pStatus) override {
        ++worldDraws;
        EXPECT_EQ(pParam, nullptr);
        if (failWorld)
            return ErrorReturn(pStatus, StatusFailed);
        ID3D11DeviceContext* context = device.GetImmediateContext();
        ID3D11Buffer* const bound[2] = {constants[0], constants[1]};
        context->VSSetConstantBuffers(0, 2, bound);
        context->RSSetState(nullptr);
        scene.Draw(context);
        return SuccessReturn(pStatus);
    }
    BOOL RenderWorldOverlay(CDevice3DRenderParam11* pParam, CStatus* pStatus) override {
        ++overlayDraws;
        EXPECT_EQ(pParam, nullptr);
        return SuccessReturn(pStatus);
    }
    CRenderTargetForWindow11& GetWindowTarget() override { return window; }

    CDevice3D11 device;
    CRenderTargetForWindow11 window;
    CComPtr<ID3D11Buffer> constants[2];
    bar::CBar scene;
    std::vector<Matrix> views, projections;
    int worldDraws = 0, overlayDraws = 0;
    bool failWorld = false;
};

class BasicVRNoRuntime : public LogTest {};

TEST_F(BasicVRNoRuntime, CreationFailsAndFramesDrawNothing) {
    unsetenv("MV_VR_RUNTIME");
    CBasicVR vr;
    uint64_t luid = 7;
    EXPECT_EQ(vr.Create(&luid), 0);
    EXPECT_EQ(luid, 7u);
    EXPECT_EQ(vr.GetCreated(), 0u);
    EXPECT_EQ(vr.GetSession(), nullptr);
    EXPECT_NE(ReadLog().find("ovr_Initializeエラー (result:fffff447)"), std::string::npos) << ReadLog();

    CFakeManager manager;
    EXPECT_EQ(vr.RenderFrame(&manager, MatrixIdentity(), kClearColour), 0);
    EXPECT_EQ(manager.worldDraws, 0);
    CStatus status;
    EXPECT_EQ(vr.AddLayer(nullptr, &status), 0);
    EXPECT_EQ(vr.GetLayer(), nullptr);
}

// The simulated runtime installed, a session object and a headless device manager.
class BasicVRSimulated : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        SetRuntime(&runtime);
        CStatus status;
        ASSERT_EQ(manager.Create(&status), 1);
    }
    void TearDown() override {
        vr.Destroy();
        ovr_Shutdown();
        SetRuntime(nullptr);
    }

    // Create, one layer, the half-size mirror and a window target of the mirror's size.
    void OpenSession() {
        ASSERT_EQ(vr.Create(), 1);
        CStatus status;
        ASSERT_EQ(vr.AddLayer(manager.device.GetDevice11(), &status), 1);
        ASSERT_EQ(vr.CreateMirrorTexture(manager.device.GetDevice11(), 0.5f, 0.5f), 1);
        manager.window.GetParams().window = &sink;
        manager.window.GetParams().width = vr.GetMirrorDesc().width;
        manager.window.GetParams().height = vr.GetMirrorDesc().height;
        ASSERT_EQ(manager.window.Create(manager.device, &status), 1);
    }

    // The buffer of the eye's swap chain that the last submitted frame showed.
    CComPtr<ID3D11Texture2D> SubmittedEye(int eye) {
        const auto frames = runtime.GetSubmittedFrames();
        EXPECT_FALSE(frames.empty());
        const CSimulatedRuntime::SSubmittedLayer& layer = frames.back().eyeFovLayers.at(0);
        CComPtr<ID3D11Texture2D> buffer;
        EXPECT_EQ(ovr_GetTextureSwapChainBufferDX(vr.GetSession(), layer.layer.ColorTexture[eye],
                                                  layer.committedIndex[eye], ID3D11Texture2D::kIid,
                                                  reinterpret_cast<void**>(buffer.ReleaseAndGetAddressOf())),
                  ovrSuccess);
        return buffer;
    }

    // One row of a texture, read back through a staging copy.
    std::vector<Pixel> ReadRow(ID3D11Texture2D* texture, UINT row) {
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        CComPtr<ID3D11Texture2D> staging;
        EXPECT_EQ(
            manager.device.GetDevice11()->CreateTexture2D(&desc, nullptr, staging.ReleaseAndGetAddressOf()),
            S_OK);
        ID3D11DeviceContext* context = manager.device.GetImmediateContext();
        context->CopyResource(staging, texture);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        std::vector<Pixel> pixels(desc.Width);
        std::memcpy(pixels.data(), static_cast<const uint8_t*>(mapped.pData) + size_t(row) * mapped.RowPitch,
                    size_t(desc.Width) * 4);
        context->Unmap(staging, 0);
        return pixels;
    }

    CSimulatedRuntime runtime;
    CFakeManager manager;
    bar::CRecordingSink sink;
    CBasicVR vr;
};

TEST_F(BasicVRSimulated, CreationFailuresAreTracedWithTheRuntimeResult) {
    runtime.SetCreateResult(ovrError_NoHmd);
    uint64_t luid = 0;
    EXPECT_EQ(vr.Create(&luid), 0);
    EXPECT_EQ(vr.GetCreated(), 0u);
    EXPECT_NE(ReadLog().find("ovr_Createエラー (result:ffffe890)"), std::string::npos) << ReadLog();
}

TEST_F(BasicVRSimulated, SecondCreationTracesTheDoubleCallAndKeepsTheSession) {
    uint64_t luid = 0;
    ASSERT_EQ(vr.Create(&luid), 1);
    EXPECT_EQ(vr.GetCreated(), 1u);
    uint64_t expected = 0;
    std::memcpy(&expected, &kAdapterLuid, sizeof(expected));
    EXPECT_EQ(luid, expected);
    EXPECT_EQ(vr.GetHmdDesc().Resolution.w, CSimulatedRuntime::kDisplayWidth);
    EXPECT_EQ(vr.GetTouch().GetSession(), vr.GetSession());

    const ovrSession first = vr.GetSession();
    EXPECT_EQ(vr.Create(&luid), 1);
    EXPECT_EQ(vr.GetSession(), first);
    EXPECT_EQ(runtime.GetSessionCount(), 1u);
    EXPECT_NE(ReadLog().find("CBasicVR::Create 2重コール\n"), std::string::npos) << ReadLog();
}

TEST_F(BasicVRSimulated, EyeTexturesAreSizedByTheRuntimeAndTheMirrorIsHalfTheDisplay) {
    OpenSession();
    const COVRLayer* layer = vr.GetLayer();
    ASSERT_NE(layer, nullptr);
    for (int eye = 0; eye < kEyeCount; ++eye) {
        const ovrTextureSwapChainDesc& desc = layer->GetRenderTexture(eye)->GetDesc();
        EXPECT_EQ(desc.Width, 1200);
        EXPECT_EQ(desc.Height, 1344);
        EXPECT_EQ(desc.Format, OVR_FORMAT_R8G8B8A8_UNORM_SRGB);
        EXPECT_EQ(layer->GetViewport(eye).Size.w, 1200);
        EXPECT_EQ(layer->GetViewport(eye).Size.h, 1344);
        EXPECT_NE(layer->GetDepthView(eye)->GetView(), nullptr);
    }
    EXPECT_EQ(vr.GetMirrorDesc().width, 1080u);
    EXPECT_EQ(vr.GetMirrorDesc().height, 600u);
    EXPECT_EQ(vr.GetMirrorDesc().format, uint32_t(OVR_FORMAT_R8G8B8A8_UNORM_SRGB));
}

TEST_F(BasicVRSimulated, LayerCreationFailuresKeepNoLayerAndAtMostSixteenLayersAreAdded) {
    ASSERT_EQ(vr.Create(), 1);
    ID3D11Device* device = manager.device.GetDevice11();
    runtime.SetSwapChainResult(ovrError_MemoryAllocationFailure);
    CStatus status;
    EXPECT_EQ(vr.AddLayer(device, &status), 0);
    EXPECT_EQ(status.GetStatus(), StatusSystemError);
    EXPECT_EQ(status.GetHResult(), uint32_t(ovrError_MemoryAllocationFailure));
    EXPECT_EQ(vr.GetLayer(), nullptr);
    EXPECT_EQ(vr.SubmitFrame(1), 0); // no layer to submit
    EXPECT_NE(ReadLog().find("ovr_CreateTextureSwapChainDXエラー (result:fffffc18)"), std::string::npos);

    // Tiny eye textures, so that sixteen layers are cheap.
    runtime.SetSwapChainResult(ovrSuccess);
    runtime.SetEyeFov({0.01f, 0.01f, 0.01f, 0.01f});
    for (int i = 0; i < kMaxLayerCount; ++i)
        ASSERT_EQ(vr.AddLayer(device, &status), 1) << i;
    EXPECT_EQ(vr.AddLayer(device, &status), 0);
    EXPECT_EQ(status.GetStatus(), StatusTooLarge);
    EXPECT_EQ(status.GetStatus(), 0x80000016u);
    EXPECT_EQ(vr.GetLayerCount(), kMaxLayerCount);
    status.Clear();

    vr.Destroy();
    EXPECT_EQ(runtime.GetLiveTextureCount(), 0u);
    EXPECT_EQ(runtime.GetSessionCount(), 0u);
    vr.Destroy(); // nothing left to release
}

// The first column of the row that shows the bar.
int FirstGreenColumn(const std::vector<Pixel>& row) {
    const auto found = std::find(row.begin(), row.end(), kGreen);
    return found == row.end() ? -1 : int(found - row.begin());
}

TEST_F(BasicVRSimulated, OneFrameDrawsBothEyesWithTheBarShiftedByTheEyeOffset) {
    OpenSession();
    ASSERT_EQ(vr.RenderFrame(&manager, MatrixIdentity(), kClearColour), 1);
    EXPECT_EQ(manager.worldDraws, 2);
    EXPECT_EQ(manager.overlayDraws, 2);

    const std::vector<Pixel> left = ReadRow(SubmittedEye(ovrEye_Left), 672);
    const std::vector<Pixel> right = ReadRow(SubmittedEye(ovrEye_Right), 672);
    EXPECT_EQ(left.front(), kClearBlue);
    EXPECT_EQ(right.back(), kClearBlue);
    const int leftEdge = FirstGreenColumn(left), rightEdge = FirstGreenColumn(right);
    ASSERT_GE(leftEdge, 0);
    ASSERT_GE(rightEdge, 0);
    // The eyes stand 0.32 units either side of the camera; the left one sees the bar further right, by
    // 2 x 0.32 / 10 of the half-width tangent, at 600 pixels per tangent.
    const float expectedShift = 2.0f * CSimulatedRuntime::kEyeOffset * 10.0f / bar::kDistance * 600.0f;
    EXPECT_NEAR(float(leftEdge - rightEdge), expectedShift, 1.5f);
    // The bar is two units wide: 120 pixels.
    EXPECT_EQ(left[size_t(leftEdge) + 118], kGreen);
    EXPECT_EQ(left[size_t(leftEdge) + 122], kClearBlue);
}

TEST_F(BasicVRSimulated, SubmittedLayerCarriesTheEyesInTrackingSpace) {
    OpenSession();
    const float s = std::sqrt(0.5f);
    const ovrPosef head = {{0, s, 0, s}, {0.1f, 1.5f, -0.3f}}; // turned left, 1.5 m up
    runtime.SetHeadPose(head);
    ASSERT_EQ(vr.RenderFrame(&manager, MatrixIdentity(), kClearColour), 1);

    const auto frames = runtime.GetSubmittedFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frameIndex, 0);
    EXPECT_FALSE(frames[0].viewScaleGiven);
    EXPECT_EQ(frames[0].layerCount, 1u);
    ASSERT_EQ(frames[0].eyeFovLayers.size(), 1u);
    const ovrLayerEyeFov& layer = frames[0].eyeFovLayers[0].layer;
    EXPECT_EQ(layer.Header.Type, ovrLayerType_EyeFov);
    EXPECT_EQ(layer.Header.Flags, 0u);
    EXPECT_EQ(layer.SensorSampleTime, 0.0);
    for (int eye = 0; eye < kEyeCount; ++eye) {
        SCOPED_TRACE(eye);
        EXPECT_EQ(layer.ColorTexture[eye], vr.GetLayer()->GetRenderTexture(eye)->GetSwapChain());
        EXPECT_EQ(layer.Viewport[eye].Pos.x, 0);
        EXPECT_EQ(layer.Viewport[eye].Pos.y, 0);
        EXPECT_EQ(layer.Viewport[eye].Size.w, 1200);
        EXPECT_EQ(layer.Viewport[eye].Size.h, 1344);
        EXPECT_FLOAT_EQ(layer.Fov[eye].LeftTan, 1.0f);
        EXPECT_FLOAT_EQ(layer.Fov[eye].UpTan, 1.0f);
        // Right-handed: the head's turn to the left carries the eyes' sideways offsets along z, and the
        // orientation is the runtime's own.
        const float side = eye == ovrEye_Left ? -1.0f : 1.0f;
        EXPECT_NEAR(layer.RenderPose[eye].Position.x, 0.1f, 1e-6f);
        EXPECT_NEAR(layer.RenderPose[eye].Position.y, 1.5f, 1e-6f);
        EXPECT_NEAR(layer.RenderPose[eye].Position.z, -0.3f - side * 0.032f, 1e-6f);
        EXPECT_NEAR(layer.RenderPose[eye].Orientation.y, s, 1e-6f);
        EXPECT_NEAR(layer.RenderPose[eye].Orientation.w, s, 1e-6f);
    }
}

TEST_F(BasicVRSimulated, EyeViewsStandTenUnitsPerMetreAboveTheSceneCamera) {
    OpenSession();
    // The right eye, the one set up last, at the tracking origin.
    runtime.SetHeadPose({{0, 0, 0, 1}, {-CSimulatedRuntime::kEyeOffset, 0, 0}});
    const float rollAngle = HalfPi; // a scene camera lying on its side: its up is the world's -x
    struct Case {
        Matrix cameraPose;  // camera to world
        Float3 eyePosition; // where the eye sees from, in the world
        Float3 eyeForward;  // where it looks
    };
    const Case cases[] = {
        {MatrixIdentity(), {0, 10, 0}, {0, 0, 1}},
        {MatrixTranslation(5, 2, 3), {5, 12, 3}, {0, 0, 1}},
        {MatrixMultiply(MatrixRotationZ(rollAngle), MatrixTranslation(5, 2, 3)), {-5, 2, 3}, {0, 0, 1}},
        {MatrixRotationY(HalfPi), {0, 10, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.eyePosition.x << "," << c.eyePosition.y << "," << c.eyePosition.z);
        const Matrix sceneView = MatrixInverse(c.cameraPose);
        ASSERT_EQ(vr.RenderFrame(&manager, sceneView, kClearColour), 1);
        const Matrix eyePose = MatrixInverse(manager.views.back());
        EXPECT_NEAR(VectorGetX(eyePose.r[3]), c.eyePosition.x, 1e-4f);
        EXPECT_NEAR(VectorGetY(eyePose.r[3]), c.eyePosition.y, 1e-4f);
        EXPECT_NEAR(VectorGetZ(eyePose.r[3]), c.eyePosition.z, 1e-4f);
        EXPECT_NEAR(VectorGetX(eyePose.r[2]), c.eyeForward.x, 1e-5f);
        EXPECT_NEAR(VectorGetY(eyePose.r[2]), c.eyeForward.y, 1e-5f);
        EXPECT_NEAR(VectorGetZ(eyePose.r[2]), c.eyeForward.z, 1e-5f);
    }
    // The projection: symmetric, 45 degrees to every side, depth 0 at 0.01 and 1 at 1000.
    const Matrix& projection = manager.projections.back();
    const Vector nearPoint = Vector4Transform(VectorSet(0.01f, 0.01f, 0.01f, 1), projection);
    const Vector farPoint = Vector4Transform(VectorSet(0, 0, 1000, 1), projection);
    EXPECT_NEAR(VectorGetX(nearPoint) / VectorGetW(nearPoint), 1.0f, 1e-5f);
    EXPECT_NEAR(VectorGetY(nearPoint) / VectorGetW(nearPoint), 1.0f, 1e-5f);
    EXPECT_NEAR(VectorGetZ(nearPoint) / VectorGetW(nearPoint), 0.0f, 1e-5f);
    EXPECT_NEAR(VectorGetZ(farPoint) / VectorGetW(farPoint), 1.0f, 1e-5f);
}

TEST_F(BasicVRSimulated, MirrorIsCopiedIntoTheWindowAtHalfResolutionAndPresented) {
    OpenSession();
    ASSERT_EQ(vr.RenderFrame(&manager, MatrixIdentity(), kClearColour), 1);
    ASSERT_EQ(sink.frames.size(), 1u);
    const bar::CRecordingSink::SFrame& frame = sink.frames[0];
    EXPECT_EQ(frame.width, 1080u);
    EXPECT_EQ(frame.height, 600u);
    bar::ExpectMirroredBar(frame);
}

TEST_F(BasicVRSimulated, FailedSubmissionsAndDrawsPresentNothing) {
    OpenSession();
    runtime.SetSubmitResult(ovrError_DisplayLost);
    EXPECT_EQ(vr.RenderFrame(&manager, MatrixIdentity(), kClearColour), 0);
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_NE(ReadLog().find("ovr_SubmitFrameエラー (result:ffffe883)"), std::string::npos) << ReadLog();

    runtime.SetSubmitResult(ovrSuccess);
    manager.failWorld = true;
    EXPECT_EQ(vr.RenderFrame(&manager, MatrixIdentity(), kClearColour), 0);
    EXPECT_EQ(manager.overlayDraws, 2); // the first frame's two eyes; the second stopped at its first draw
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_EQ(runtime.GetSubmittedFrames().size(), 0u);

    // Without a window swap chain the frame is submitted but not presented.
    manager.failWorld = false;
    manager.window.Release();
    EXPECT_EQ(vr.RenderFrame(&manager, MatrixIdentity(), kClearColour), 0);
    EXPECT_EQ(runtime.GetSubmittedFrames().size(), 1u);
    EXPECT_TRUE(sink.frames.empty());
}

} // namespace
