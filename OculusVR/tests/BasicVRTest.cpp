/*
 * Exercises the headset session object against a simulated runtime, from creation through layers
 * and mirror to submitted frames and their failures. The fixture installs the runtime and a fake
 * manager; OpenSession then builds session, layer, mirror and window target in that order.
 * RenderFrame calls back into the fake manager, which records the matrices and draws a green bar.
 * Tests read the result at three places: the recorded calls, the eye buffers of the last submitted
 * frame, and the frames presented to the sink.
 */
#include "OculusVR/BasicVR.h"

#include "Common/tests/LogCapture.h"
#include "Direct3DUtil/Device3D.h"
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

// The matrix stands left of a column vector here, while the C++ side multiplies row vectors.
// RenderWorld explains why the same bytes serve both.
const char kVertexShader[] = R"(#version 450 core
layout(std140, binding = 0) uniform Pass { mat4 ViewProjection; };
in vec3 POSITION;
void main() {
    gl_Position = ViewProjection * vec4(POSITION, 1.0);
})";

const char kPixelShader[] = R"(#version 450 core
out vec4 Target0;
void main() {
    Target0 = vec4(0.0, 1.0, 0.0, 1.0);
})";

// One attribute of three floats, 12 bytes, which is the stride RenderWorld passes.
const D3D11_INPUT_ELEMENT_DESC kLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};

// The scene: a green bar two units wide and very tall, ten units in front of the scene camera.
constexpr float kBarDistance = 10.0f;
// Clockwise as seen from the camera, Direct3D's front faces.
const float kBar[6][3] = {{-1, -100, kBarDistance}, {-1, 100, kBarDistance}, {1, -100, kBarDistance},
                          {-1, 100, kBarDistance},  {1, 100, kBarDistance},  {1, -100, kBarDistance}};

using Pixel = std::array<uint8_t, 4>;
// Full and zero channels have the same bytes in linear and sRGB encoding, so the tests can compare
// colours exactly.
const Pixel kGreen = {0, 255, 0, 255};
const Pixel kClearBlue = {0, 0, 255, 255};
// The same colour as kClearBlue, as the floats a clear takes; change both together.
const float kClearColour[4] = {0, 0, 1, 1};

// The window's frames as the view would show them.
class CRecordingSink : public IFrameSink {
public:
    struct SFrame {
        UINT width, height;
        std::vector<uint8_t> pixels; // tight rows
        // Rows are tight, so pixel (x, y) starts at byte (y * width + x) * 4. x and y have to lie
        // inside the frame.
        Pixel At(UINT x, UINT y) const {
            Pixel p;
            std::memcpy(p.data(), &pixels[(size_t(y) * width + x) * 4], 4);
            return p;
        }
    };
    // Copies the pixels, since the sink's frames are examined after the call has returned. Four
    // bytes per pixel are assumed whatever the format argument says.
    void OnFrame(const void* pixels, UINT width, UINT height, UINT rowPitch, DXGI_FORMAT) override {
        SFrame frame{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
        // Copied row by row because rowPitch can be larger than width * 4; the padding is dropped.
        for (UINT row = 0; row < height; ++row)
            std::memcpy(&frame.pixels[size_t(row) * width * 4],
                        static_cast<const uint8_t*>(pixels) + row * rowPitch, size_t(width) * 4);
        frames.push_back(std::move(frame));
    }
    std::vector<SFrame> frames;
};

// A device manager that draws the bar with whatever view and projection it is given, and records
// the calls; each of its draws can be made to fail.
class CFakeManager : public IVRFrameHost {
public:
    // Makes a device without a window, then the bar's buffers and shaders. The chain of && stops
    // at the first object that cannot be made.
    BOOL Create(CStatus* pStatus) {
        if (!device.Create(nullptr, nullptr, pStatus))
            return 0;
        ID3D11Device* d3d = device.GetDevice11();
        const D3D11_BUFFER_DESC vertexDesc = {
            sizeof(kBar), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        const D3D11_SUBRESOURCE_DATA vertexData = {kBar, 0, 0};
        // 64 bytes hold one 4 x 4 matrix of floats, the combined view and projection.
        const D3D11_BUFFER_DESC constantDesc = {64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        return SUCCEEDED(d3d->CreateBuffer(&vertexDesc, &vertexData, vertices.ReleaseAndGetAddressOf())) &&
               SUCCEEDED(d3d->CreateBuffer(&constantDesc, nullptr, constants.ReleaseAndGetAddressOf())) &&
               SUCCEEDED(d3d->CreateVertexShader(kVertexShader, sizeof(kVertexShader) - 1, nullptr,
                                                 vertexShader.ReleaseAndGetAddressOf())) &&
               SUCCEEDED(d3d->CreatePixelShader(kPixelShader, sizeof(kPixelShader) - 1, nullptr,
                                                pixelShader.ReleaseAndGetAddressOf())) &&
               SUCCEEDED(d3d->CreateInputLayout(kLayout, 1, kVertexShader, sizeof(kVertexShader) - 1,
                                                layout.ReleaseAndGetAddressOf()));
    }

    CDevice3D11* GetDevice() override { return &device; }
    // Keeps every matrix pair for the tests and the product for the next RenderWorld, so it has to
    // be called before the draw it is meant for.
    BOOL SetViewProjection(const Matrix& view, const Matrix& projection, CStatus* pStatus) override {
        views.push_back(view);
        projections.push_back(projection);
        viewProjection = MatrixMultiply(view, projection);
        return SuccessReturn(pStatus);
    }
    // Counts the call before it can fail, so worldDraws also includes refused draws. With
    // failWorld set nothing reaches the device context.
    BOOL RenderWorld(CDevice3DRenderParam11* pParam, CStatus* pStatus) override {
        ++worldDraws;
        // Eye passes are expected to come without a view's render parameters.
        EXPECT_EQ(pParam, nullptr);
        if (failWorld)
            return ErrorReturn(pStatus, StatusFailed);
        ID3D11DeviceContext* context = device.GetImmediateContext();
        // Row vectors in row-major bytes read as the column-major matrix of the column-vector form.
        context->UpdateSubresource(constants, 0, nullptr, &viewProjection, 0, 0);
        const UINT stride = 12, offset = 0;
        context->IASetInputLayout(layout);
        context->IASetVertexBuffers(0, 1, vertices.GetAddressOf(), &stride, &offset);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vertexShader, nullptr, 0);
        context->PSSetShader(pixelShader, nullptr, 0);
        // Slot 0 matches binding 0 of the vertex shader's uniform block.
        context->VSSetConstantBuffers(0, 1, constants.GetAddressOf());
        // The default rasterizer state culls back faces and takes clockwise triangles as front
        // faces, which is why the order of kBar's corners matters.
        context->RSSetState(nullptr);
        context->Draw(6, 0);
        return SuccessReturn(pStatus);
    }
    // Only counts: comparing overlayDraws with worldDraws shows where a frame stopped.
    BOOL RenderWorldOverlay(CDevice3DRenderParam11* pParam, CStatus* pStatus) override {
        ++overlayDraws;
        EXPECT_EQ(pParam, nullptr);
        return SuccessReturn(pStatus);
    }
    CRenderTargetForWindow11& GetWindowTarget() override { return window; }

    CDevice3D11 device;
    CRenderTargetForWindow11 window;
    CComPtr<ID3D11Buffer> vertices, constants;
    CComPtr<ID3D11VertexShader> vertexShader;
    CComPtr<ID3D11PixelShader> pixelShader;
    CComPtr<ID3D11InputLayout> layout;
    Matrix viewProjection = MatrixIdentity();
    // One entry per SetViewProjection call. The left eye is set up first, so back() is the right
    // eye of the latest frame.
    std::vector<Matrix> views, projections;
    int worldDraws = 0, overlayDraws = 0;
    bool failWorld = false;
};

// Installs no simulated runtime, unlike BasicVRSimulated below.
class BasicVRNoRuntime : public LogTest {};

TEST_F(BasicVRNoRuntime, CreationFailsAndFramesDrawNothing) {
    // Removed so that a setting in the environment of the test run cannot change the outcome.
    unsetenv("MV_VR_RUNTIME");
    CBasicVR vr;
    // An arbitrary value that must still be there afterwards: a failed Create leaves the caller's
    // identifier alone.
    uint64_t luid = 7;
    EXPECT_EQ(vr.Create(&luid), 0);
    EXPECT_EQ(luid, 7u);
    EXPECT_EQ(vr.GetCreated(), 0u);
    EXPECT_EQ(vr.GetSession(), nullptr);
    // The result is traced as unsigned hex; fffff447 is -3001 in two's complement.
    EXPECT_NE(ReadLog().find("ovr_Initializeエラー (result:fffff447)"), std::string::npos) << ReadLog();

    CFakeManager manager;
    // Without a session the frame fails before the manager is asked to draw.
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
        // Installed before any session is opened, so that the runtime calls of every test reach
        // the simulation.
        SetRuntime(&runtime);
        CStatus status;
        ASSERT_EQ(manager.Create(&status), 1);
    }
    void TearDown() override {
        // Release runs from the inside out: session and textures while the runtime is still there,
        // then the shutdown, then the simulation is taken away.
        vr.Destroy();
        ovr_Shutdown();
        SetRuntime(nullptr);
    }

    // Create, one layer, the half-size mirror and a window target of the mirror's size.
    void OpenSession() {
        // The session comes first because the layer and the mirror are made through it. The window
        // target comes last, since it takes its size from the mirror description.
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
        // The reference points into the local copy of the frames, which has to live until the
        // buffer has been fetched.
        const CSimulatedRuntime::SSubmittedLayer& layer = frames.back().eyeFovLayers.at(0);
        CComPtr<ID3D11Texture2D> buffer;
        // committedIndex is the buffer this submission showed. The chain's current index would
        // already name the next one to draw.
        EXPECT_EQ(ovr_GetTextureSwapChainBufferDX(vr.GetSession(), layer.layer.ColorTexture[eye],
                                                  layer.committedIndex[eye], ID3D11Texture2D::kIid,
                                                  reinterpret_cast<void**>(buffer.ReleaseAndGetAddressOf())),
                  ovrSuccess);
        return buffer;
    }

    // One row of a texture, read back through a staging copy.
    std::vector<Pixel> ReadRow(ID3D11Texture2D* texture, UINT row) {
        // The copy takes the texture's own size and format, as CopyResource requires, and changes
        // only usage and access.
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        desc.Usage = D3D11_USAGE_STAGING;
        // A staging texture may not have bind flags; with the render-target flag left in, its
        // creation would fail.
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        CComPtr<ID3D11Texture2D> staging;
        EXPECT_EQ(
            manager.device.GetDevice11()->CreateTexture2D(&desc, nullptr, staging.ReleaseAndGetAddressOf()),
            S_OK);
        ID3D11DeviceContext* context = manager.device.GetImmediateContext();
        context->CopyResource(staging, texture);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Map with no flags waits until the copy has finished, so the row holds the final pixels.
        EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        std::vector<Pixel> pixels(desc.Width);
        // The mapped rows may be padded, so the start is found with RowPitch and not with the
        // width. row has to be below the texture's height.
        std::memcpy(pixels.data(), static_cast<const uint8_t*>(mapped.pData) + size_t(row) * mapped.RowPitch,
                    size_t(desc.Width) * 4);
        context->Unmap(staging, 0);
        return pixels;
    }

    // Declared first and so destroyed last: the members after it may still depend on the runtime
    // while they go.
    CSimulatedRuntime runtime;
    CFakeManager manager;
    CRecordingSink sink;
    CBasicVR vr;
};

TEST_F(BasicVRSimulated, CreationFailuresAreTracedWithTheRuntimeResult) {
    runtime.SetCreateResult(ovrError_NoHmd);
    uint64_t luid = 0;
    EXPECT_EQ(vr.Create(&luid), 0);
    EXPECT_EQ(vr.GetCreated(), 0u);
    // ffffe890 is -6000 as unsigned hex.
    EXPECT_NE(ReadLog().find("ovr_Createエラー (result:ffffe890)"), std::string::npos) << ReadLog();
}

TEST_F(BasicVRSimulated, SecondCreationTracesTheDoubleCallAndKeepsTheSession) {
    uint64_t luid = 0;
    ASSERT_EQ(vr.Create(&luid), 1);
    EXPECT_EQ(vr.GetCreated(), 1u);
    uint64_t expected = 0;
    // The adapter identifier is a structure, so its bytes are copied into a 64-bit number to
    // compare it with what Create returned.
    std::memcpy(&expected, &kAdapterLuid, sizeof(expected));
    EXPECT_EQ(luid, expected);
    EXPECT_EQ(vr.GetHmdDesc().Resolution.w, CSimulatedRuntime::kDisplayWidth);
    // Creating the session also hands it to the controllers' object.
    EXPECT_EQ(vr.GetTouch().GetSession(), vr.GetSession());

    const ovrSession first = vr.GetSession();
    // A repeated call counts as success but opens nothing: same handle, still one session, and a
    // trace line about the double call.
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
        // The runtime's size has replaced the 640 x 480 that the texture description starts with.
        EXPECT_EQ(desc.Width, 1200);
        EXPECT_EQ(desc.Height, 1344);
        EXPECT_EQ(desc.Format, OVR_FORMAT_R8G8B8A8_UNORM_SRGB);
        // The viewport spans the whole eye texture.
        EXPECT_EQ(layer->GetViewport(eye).Size.w, 1200);
        EXPECT_EQ(layer->GetViewport(eye).Size.h, 1344);
        EXPECT_NE(layer->GetDepthView(eye)->GetView(), nullptr);
    }
    // OpenSession asks for 0.5 in both directions, and half of 2160 x 1200 is 1080 x 600.
    EXPECT_EQ(vr.GetMirrorDesc().width, 1080u);
    EXPECT_EQ(vr.GetMirrorDesc().height, 600u);
    EXPECT_EQ(vr.GetMirrorDesc().format, uint32_t(OVR_FORMAT_R8G8B8A8_UNORM_SRGB));
}

TEST_F(BasicVRSimulated, LayerCreationFailuresKeepNoLayerAndAtMostSixteenLayersAreAdded) {
    ASSERT_EQ(vr.Create(), 1);
    ID3D11Device* device = manager.device.GetDevice11();
    // Makes the first eye's swap chain fail. The status carries the runtime's result as its second
    // word, and no half-built layer is kept.
    runtime.SetSwapChainResult(ovrError_MemoryAllocationFailure);
    CStatus status;
    EXPECT_EQ(vr.AddLayer(device, &status), 0);
    EXPECT_EQ(status.GetStatus(), StatusSystemError);
    EXPECT_EQ(status.GetHResult(), uint32_t(ovrError_MemoryAllocationFailure));
    EXPECT_EQ(vr.GetLayer(), nullptr);
    EXPECT_NE(ReadLog().find("ovr_CreateTextureSwapChainDXエラー (result:fffffc18)"), std::string::npos);

    // Tiny eye textures, so that sixteen layers are cheap.
    runtime.SetSwapChainResult(ovrSuccess);
    // Takes effect on the open session because the layer reads the field of view again for each
    // eye it creates.
    runtime.SetEyeFov({0.01f, 0.01f, 0.01f, 0.01f});
    for (int i = 0; i < kMaxLayerCount; ++i)
        ASSERT_EQ(vr.AddLayer(device, &status), 1) << i;
    // The seventeenth layer is refused, and the count below stays at the limit.
    EXPECT_EQ(vr.AddLayer(device, &status), 0);
    EXPECT_EQ(status.GetStatus(), StatusTooLarge);
    // Pins the number as well as the name, so a changed value of the constant shows up here.
    EXPECT_EQ(status.GetStatus(), 0x80000016u);
    EXPECT_EQ(vr.GetLayerCount(), kMaxLayerCount);
    status.Clear();

    vr.Destroy();
    // Two swap chains for each of the sixteen layers have to be gone, and the session with them.
    EXPECT_EQ(runtime.GetLiveTextureCount(), 0u);
    EXPECT_EQ(runtime.GetSessionCount(), 0u);
    vr.Destroy(); // nothing left to release
}

// The first column of the row that shows the bar.
int FirstGreenColumn(const std::vector<Pixel>& row) {
    // Looks for the exact colour, so a blended edge pixel would not count as the bar.
    const auto found = std::find(row.begin(), row.end(), kGreen);
    return found == row.end() ? -1 : int(found - row.begin());
}

TEST_F(BasicVRSimulated, OneFrameDrawsBothEyesWithTheBarShiftedByTheEyeOffset) {
    OpenSession();
    ASSERT_EQ(vr.RenderFrame(&manager, MatrixIdentity(), kClearColour), 1);
    // One world draw and one overlay draw for each eye.
    EXPECT_EQ(manager.worldDraws, 2);
    EXPECT_EQ(manager.overlayDraws, 2);

    // Row 672 is the middle of the 1344 rows. The bar reaches 100 units up and down, so it crosses
    // this row even from an eye ten units above the scene camera.
    const std::vector<Pixel> left = ReadRow(SubmittedEye(ovrEye_Left), 672);
    const std::vector<Pixel> right = ReadRow(SubmittedEye(ovrEye_Right), 672);
    // The outer columns show the clear colour, so the edges found below belong to the bar and not
    // to the border of the image.
    EXPECT_EQ(left.front(), kClearBlue);
    EXPECT_EQ(right.back(), kClearBlue);
    const int leftEdge = FirstGreenColumn(left), rightEdge = FirstGreenColumn(right);
    // Rules out the -1 for a missing bar before the edges are subtracted.
    ASSERT_GE(leftEdge, 0);
    ASSERT_GE(rightEdge, 0);
    // The eyes stand 0.32 units either side of the camera; the left one sees the bar further right, by
    // 2 x 0.32 / 10 of the half-width tangent, at 600 pixels per tangent.
    const float expectedShift = 2.0f * CSimulatedRuntime::kEyeOffset * 10.0f / kBarDistance * 600.0f;
    // 2 x 0.032 m x 10 / 10 x 600 gives 38.4 pixels. The tolerance allows for each edge falling on
    // a whole pixel.
    EXPECT_NEAR(float(leftEdge - rightEdge), expectedShift, 1.5f);
    // The bar is two units wide: 120 pixels.
    EXPECT_EQ(left[size_t(leftEdge) + 118], kGreen);
    // The two pixels of slack on either side of 120 absorb the rounding of the edges.
    EXPECT_EQ(left[size_t(leftEdge) + 122], kClearBlue);
}

TEST_F(BasicVRSimulated, SubmittedLayerCarriesTheEyesInTrackingSpace) {
    OpenSession();
    const float s = std::sqrt(0.5f);
    const ovrPosef head = {{0, s, 0, s}, {0.1f, 1.5f, -0.3f}}; // turned left, 1.5 m up
    // Set before the frame, because RenderFrame samples the head while it runs.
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
    // FillEyeFovLayer does not write the sample time, so it keeps its initial zero.
    EXPECT_EQ(layer.SensorSampleTime, 0.0);
    for (int eye = 0; eye < kEyeCount; ++eye) {
        SCOPED_TRACE(eye);
        EXPECT_EQ(layer.ColorTexture[eye], vr.GetLayer()->GetRenderTexture(eye)->GetSwapChain());
        EXPECT_EQ(layer.Viewport[eye].Pos.x, 0);
        EXPECT_EQ(layer.Viewport[eye].Pos.y, 0);
        EXPECT_EQ(layer.Viewport[eye].Size.w, 1200);
        EXPECT_EQ(layer.Viewport[eye].Size.h, 1344);
        // A tangent of 1 is 45 degrees, so the image is two tangents wide: 1200 / 2 gives the 600
        // pixels per tangent used above.
        EXPECT_FLOAT_EQ(layer.Fov[eye].LeftTan, 1.0f);
        EXPECT_FLOAT_EQ(layer.Fov[eye].UpTan, 1.0f);
        // Right-handed: the head's turn to the left carries the eyes' sideways offsets along z, and the
        // orientation is the runtime's own.
        const float side = eye == ovrEye_Left ? -1.0f : 1.0f;
        EXPECT_NEAR(layer.RenderPose[eye].Position.x, 0.1f, 1e-6f);
        EXPECT_NEAR(layer.RenderPose[eye].Position.y, 1.5f, 1e-6f);
        // The left eye stands at -0.3 + 0.032 = -0.268 and the right one at -0.332. In tracking
        // metres, with neither the tenfold scale nor the flipped z of the scene.
        EXPECT_NEAR(layer.RenderPose[eye].Position.z, -0.3f - side * 0.032f, 1e-6f);
        EXPECT_NEAR(layer.RenderPose[eye].Orientation.y, s, 1e-6f);
        EXPECT_NEAR(layer.RenderPose[eye].Orientation.w, s, 1e-6f);
    }
}

TEST_F(BasicVRSimulated, EyeViewsStandTenUnitsPerMetreAboveTheSceneCamera) {
    OpenSession();
    // The right eye, the one set up last, at the tracking origin.
    runtime.SetHeadPose({{0, 0, 0, 1}, {-CSimulatedRuntime::kEyeOffset, 0, 0}});
    // Shows that the metre of base height follows the camera's own up: rolled like this, the ten
    // units move the eye from x = 5 to x = -5 and leave y at 2.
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
        // RenderFrame takes a world-to-camera view, so the pose in the table is inverted first.
        const Matrix sceneView = MatrixInverse(c.cameraPose);
        ASSERT_EQ(vr.RenderFrame(&manager, sceneView, kClearColour), 1);
        // Inverting the recorded view gives the eye's pose in the world: row 3 is its position and
        // row 2 its forward direction.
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
    // At depth 0.01 a point 0.01 to the side and 0.01 up lies on the 45 degree edges. After the
    // division by w it has to be at x = y = 1 with depth 0.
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
    const CRecordingSink::SFrame& frame = sink.frames[0];
    EXPECT_EQ(frame.width, 1080u);
    // Checked at mid height, y = 300, in the middle of each 540-pixel half: x = 270 and x = 810.
    EXPECT_EQ(frame.height, 600u);
    // Each half shows the centre of its eye: the bar near the middle, the clear colour at the sides.
    EXPECT_EQ(frame.At(270, 300), kGreen);
    EXPECT_EQ(frame.At(810, 300), kGreen);
    EXPECT_EQ(frame.At(10, 300), kClearBlue);
    EXPECT_EQ(frame.At(1070, 300), kClearBlue);
}

TEST_F(BasicVRSimulated, FailedSubmissionsAndDrawsPresentNothing) {
    OpenSession();
    // Both eyes are drawn before the submission fails, which is why overlayDraws already stands at
    // 2 further down.
    runtime.SetSubmitResult(ovrError_DisplayLost);
    EXPECT_EQ(vr.RenderFrame(&manager, MatrixIdentity(), kClearColour), 0);
    EXPECT_TRUE(sink.frames.empty());
    // ffffe883 is -6013 as unsigned hex.
    EXPECT_NE(ReadLog().find("ovr_SubmitFrameエラー (result:ffffe883)"), std::string::npos) << ReadLog();

    runtime.SetSubmitResult(ovrSuccess);
    // Now the submission would succeed, but the first eye's world draw fails and ends the frame
    // before its overlay.
    manager.failWorld = true;
    EXPECT_EQ(vr.RenderFrame(&manager, MatrixIdentity(), kClearColour), 0);
    EXPECT_EQ(manager.overlayDraws, 2); // the first frame's two eyes; the second stopped at its first draw
    EXPECT_TRUE(sink.frames.empty());
    // Neither the refused submission nor the aborted frame counts as submitted.
    EXPECT_EQ(runtime.GetSubmittedFrames().size(), 0u);

    // Without a window swap chain the frame is submitted but not presented.
    manager.failWorld = false;
    manager.window.Release();
    // The return value is 0 although the headset got its frame, so a 0 from RenderFrame does not
    // prove that nothing was submitted.
    EXPECT_EQ(vr.RenderFrame(&manager, MatrixIdentity(), kClearColour), 0);
    EXPECT_EQ(runtime.GetSubmittedFrames().size(), 1u);
    EXPECT_TRUE(sink.frames.empty());
}

} // namespace
