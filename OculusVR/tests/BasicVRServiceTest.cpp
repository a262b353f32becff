// The headset session inside a real device manager: created with the manager's device and drawn by its
// frame in VR mode on the simulated runtime.
#include "OculusVR/BasicVRService.h"

#include "Direct3DUtil/Device3DManager11.h"
#include "OculusVR/tests/BarScene.h"
#include "Platform/VR/SimulatedRuntime.h"

#include <gtest/gtest.h>

using namespace Direct3DUtil;
using namespace OculusVRUtil;
using namespace Platform::VR;

namespace {

// A world that shows the bar in its main pass.
class CBarWorld final : public IDevice3DWorld11 {
public:
    BOOL Create(CDevice3D11& device, const DocData::CDocData*, IBasicVR*, CStatus* pStatus) override {
        // The world draws through the manager's own device, so the bar's buffers and shaders are
        // made on it here.
        return m_bar.Create(device.GetDevice11()) ? SuccessReturn(pStatus)
                                                  : ErrorReturn(pStatus, StatusFailed);
    }
    BOOL Update(CDevice3DManagerParam11&, CStatus* pStatus) override { return SuccessReturn(pStatus); }
    BOOL Render(CDevice3DManagerParam11& params, CStatus* pStatus) override {
        // Sets no view or projection itself: the bar is drawn with what the manager has bound for
        // the current eye.
        m_bar.Draw(params.GetDevice()->GetImmediateContext());
        return SuccessReturn(pStatus);
    }
    BOOL RenderPhysicsWorld(CDevice3DManagerParam11&, BOOL, CStatus* pStatus) override {
        return SuccessReturn(pStatus);
    }
    BOOL RenderNoDepthWrite(CDevice3DManagerParam11&, CStatus* pStatus) override {
        return SuccessReturn(pStatus);
    }
    BOOL RenderBones(CDevice3DManagerParam11&, CStatus* pStatus) override { return SuccessReturn(pStatus); }
    BOOL ResetPhysicsWorld(CDevice3D11&, const CDevice3DManagerState&, CStatus* pStatus) override {
        return SuccessReturn(pStatus);
    }

private:
    bar::CBar m_bar;
};

class CBarWorlds final : public IDevice3DWorldFactory {
public:
    // Each world the manager asks for is a fresh CBarWorld, so the test needs no document data.
    std::unique_ptr<IDevice3DWorld11> CreateEmptyWorld() override { return std::make_unique<CBarWorld>(); }
};

class BasicVRService : public ::testing::Test {
protected:
    // The simulated runtime has to be in place before MakeManager, which opens the headset
    // session.
    void SetUp() override { SetRuntime(&runtime); }
    void TearDown() override {
        // The manager goes first, since its VR service still holds the session and textures. Only
        // then is the runtime shut down and uninstalled.
        manager.reset();
        ovr_Shutdown();
        SetRuntime(nullptr);
    }

    // Hands the VR service over to the manager and asks for a mirror at half the display size in
    // both directions.
    BOOL MakeManager(CStatus* pStatus) {
        CDevice3DManagerServices services;
        services.worldFactory = &worlds;
        services.vr = std::make_unique<CBasicVRService>();
        manager = std::make_unique<CDevice3DManager11>(&api, std::move(services));
        return manager->CreateDeviceAndPipelineForVR(nullptr, 0.5f, 0.5f, pStatus);
    }

    // Declared before the manager, so the runtime, factory and API object it points to outlive it.
    CSimulatedRuntime runtime;
    CBarWorlds worlds;
    CDirect3D11 api;
    std::unique_ptr<CDevice3DManager11> manager;
};

TEST_F(BasicVRService, TheManagerTakesTheDisplaySizeAndShowsTheHeadsetFrameInTheMirrorWindow) {
    CStatus status;
    ASSERT_EQ(MakeManager(&status), 1) << std::hex << status.GetStatus();
    // Starts at the opposite of the expected value, so the check shows that GetVRValue really
    // wrote it.
    uint32_t vrValue = 0;
    manager->GetVRValue(&vrValue);
    EXPECT_EQ(vrValue, 1u);
    // Half of the simulated 2160 x 1200 display, the factor given in MakeManager.
    EXPECT_EQ(manager->GetWidth(), 1080u);
    EXPECT_EQ(manager->GetHeight(), 600u);
    EXPECT_EQ(manager->GetVR()->GetMirrorWidth(), 1080u);
    EXPECT_EQ(runtime.GetLiveTextureCount(), 3u); // two eye swap chains and the mirror

    CDevice3DWorldHandle world = manager->CreateWorld(nullptr, &status);
    ASSERT_TRUE(world.IsValid(&status));
    // Two separate sinks tell apart a frame shown in the view's own window and one shown in the
    // mirror window.
    bar::CRecordingSink viewWindow, mirrorWindow;
    SRenderTargetParams params;
    params.window = &viewWindow;
    params.width = manager->GetWidth();
    params.height = manager->GetHeight();
    CWindowRenderTargetHandle target;
    ASSERT_EQ(manager->CreateWindowRenderTarget(&target, params, &status), 1);
    CDevice3DRenderParam11 view;
    view.GetRenderTarget() = target;
    view.GetWorld() = world;
    ASSERT_EQ(manager->GetSharedState().GetRenderParams().Add(view, nullptr, &status), 1);
    CRenderTargetForWindow11 mirrorTarget;
    mirrorTarget.GetParams() = params;
    mirrorTarget.GetParams().window = &mirrorWindow;
    // The mirror image is only copied into this window, so it needs no depth buffer.
    mirrorTarget.GetParams().depthBuffer = 0;
    ASSERT_EQ(mirrorTarget.Create(*manager->GetDevice(), &status), 1);
    CDevice3DManagerState& shared = manager->GetSharedState();
    shared.GetRenderTarget() = mirrorTarget;
    shared.GetVRMode() = 1;
    shared.GetClearColor() = {0, 0, 1, 1};

    // The shared state is filled completely before it is copied into the render state; a later
    // change to it would not be in this copy.
    manager->GetRenderState() = shared;
    // Worlds are updated before the frame is drawn.
    ASSERT_EQ(manager->UpdateWorlds(&status), 1);
    ASSERT_EQ(manager->RenderFrame(&status), 1) << std::hex << status.GetStatus();

    EXPECT_EQ(runtime.GetSubmittedFrames().size(), 1u);
    EXPECT_TRUE(viewWindow.frames.empty()); // the first view went to the headset
    // One frame, and it holds both eyes side by side: the bar is looked for at a quarter and at
    // three quarters of the width.
    ASSERT_EQ(mirrorWindow.frames.size(), 1u);
    bar::ExpectMirroredBar(mirrorWindow.frames[0]);
}

TEST_F(BasicVRService, WithoutAHeadsetTheManagerBuildsItsDesktopDevice) {
    // Makes opening the session fail as if no headset were attached. MakeManager is still expected
    // to succeed.
    runtime.SetCreateResult(ovrError_NoHmd);
    CStatus status;
    ASSERT_EQ(MakeManager(&status), 1) << std::hex << status.GetStatus();
    uint32_t vrValue = 1;
    manager->GetVRValue(&vrValue);
    EXPECT_EQ(vrValue, 0u);
    // Without a display to take the size from, the manager has 640 x 480.
    EXPECT_EQ(manager->GetWidth(), 640u);
    EXPECT_EQ(manager->GetHeight(), 480u);
    EXPECT_EQ(manager->GetVR()->GetLayer(), nullptr);
    // Neither eye chains nor a mirror were made.
    EXPECT_EQ(runtime.GetLiveTextureCount(), 0u);
}

} // namespace
