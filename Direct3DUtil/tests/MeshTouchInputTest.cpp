// The Touch controllers inside a world frame: the active model's mesh update hands the controllers'
// input to the controller mapping once while the motion moves and twice while it is still, and no
// other model's mesh, nor a world without Touch input, reads the controllers. A bone the controllers
// turn within the frame is reported as a pose change; a pose left apart before the frame is not.
#include "Direct3DUtil/Device3DWorld11.h"
#include "Direct3DUtil/SceneTarget.h"
#include "Direct3DUtil/tests/Device3DManagerDoubles.h"

#include <cmath>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace Direct3DUtil;
using namespace Platform;
using DocData::CDocModelHandle;

namespace {

using Posts = std::vector<std::pair<uint32_t, int64_t>>;

// Controllers that report what the test sets and count how often they were read.
class CScriptedTouch : public Settings::ITouchControllerState {
public:
    void ReadInputState(Settings::STouchInputState* pState) override {
        ++reads;
        *pState = state;
    }
    void ReadTrackingState(Matrix* pLeft, Matrix* pRight) override { *pLeft = *pRight = MatrixIdentity(); }
    uint32_t GetConnectedControllerTypes() override { return 0; }
    Settings::STouchInputState state;
    int reads = 0;
};

class CRecordingPoster : public Settings::IControllerCommandPoster {
public:
    void PostControllerCommand(uint32_t wParam, int64_t lParam) override {
        posts.emplace_back(wParam, lParam);
    }
    uint32_t GetSettingsDialogOpen() const override { return 0; }
    Posts posts;
};

// A world of two one-bone models without bodies, the right trigger mapped to Undo, and the
// session's controllers (which the world's hands hand on) and the main frame the application would
// give it.
class MeshTouchInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        CStatus status;
        ASSERT_TRUE(target.Create(8, 8, &status)) << std::hex << status.GetStatus();
        vr.touch = &controllers;
        ASSERT_TRUE(world.Create(target.GetDevice(), nullptr, &vr, &status));
        params.SetState(&state);
        params.SetDevice(&target.GetDevice());
        params.SetWorld(&world);
        ASSERT_TRUE(state.GetControllerSettings().Initialize(&status));
        state.GetControllerSettings().GetFunctionEntry(0, Settings::InputTriggerR, 0)->GetFunctionId() =
            Settings::FunctionUndo;
        first = AddMeshOfNewModel();
        second = AddMeshOfNewModel();
        touch.pPoster = &poster;
        touch.pLatch = &latch;
        world.SetTouchInput(&touch);
    }

    CDocModelHandle AddMeshOfNewModel() {
        CStatus status;
        DocData::CDocModel model;
        EXPECT_TRUE(model.GetModelFile().GetBones().Resize(1, &status));
        model.GetModelFile().GetBones().GetAt(0)->GetParent() = 0xFFFFFFFF;
        EXPECT_TRUE(model.InitElements(&status));
        CDocModelHandle handle;
        EXPECT_TRUE(models.AddWithHandle(std::move(model), &handle, &status));
        handle.Get(&status)->AttachElements();
        CPrimitiveMeshHandle mesh;
        EXPECT_TRUE(
            world.GetMeshes().AddWithHandle(CPrimitiveMesh11(&target.GetDevice(), handle), &mesh, &status));
        return handle;
    }

    // Runs frames with the trigger held and returns what was posted.
    Posts Frames(int count, uint32_t motionState) {
        *world.GetMotionControl().GetMotionState()->GetState() = motionState;
        controllers.state.indexTrigger[Settings::HandRight] = 1.0f;
        controllers.state.indexTriggerNoDeadzone[Settings::HandRight] = 1.0f;
        for (int frame = 0; frame < count; ++frame) {
            CStatus status;
            EXPECT_TRUE(world.Update(params, &status));
        }
        return std::exchange(poster.posts, {});
    }

    CSceneTarget target;
    DocData::CDocModelStore models;
    CDevice3DWorld11 world;
    CDevice3DManagerState state;
    CDevice3DManagerParam11 params;
    CScriptedTouch controllers;
    test::CVRDouble vr;
    CRecordingPoster poster;
    Settings::STouchInputLatch latch;
    Settings::STouchInputPass touch;
    CDocModelHandle first, second;
};

TEST_F(MeshTouchInputTest, TheActiveModelReadsTheControllersOncePerTouchPhase) {
    struct Case {
        uint32_t motion;
        int readsPerFrame;
    } cases[] = {{CMotionState::Stopped, 2},
                 {CMotionState::Recording, 2},
                 {CMotionState::Playing, 1},
                 {CMotionState::Seek, 1}};
    state.GetDocModel() = second;
    for (const Case& c : cases) {
        controllers.reads = 0;
        Frames(3, c.motion);
        EXPECT_EQ(controllers.reads, 3 * c.readsPerFrame) << "motion " << c.motion;
    }
}

TEST_F(MeshTouchInputTest, AMappedTriggerOnTheActiveModelPostsItsCommandOnce) {
    state.GetDocModel() = first;
    EXPECT_EQ(Frames(4, CMotionState::Stopped), (Posts{{Settings::FunctionUndo, 1}}));
}

TEST_F(MeshTouchInputTest, NoActiveMeshOrNoTouchInputLeavesTheControllersUnread) {
    state.GetDocModel() = CDocModelHandle();
    EXPECT_EQ(Frames(3, CMotionState::Stopped), Posts{});
    EXPECT_EQ(controllers.reads, 0);

    state.GetDocModel() = first;
    world.SetTouchInput(nullptr);
    EXPECT_EQ(Frames(3, CMotionState::Stopped), Posts{});
    EXPECT_EQ(controllers.reads, 0);
}

} // namespace

TEST_F(MeshTouchInputTest, OnlyWhatTheControllersTurnInTheFrameIsReportedAsAPoseChange) {
    CStatus status;
    state.GetDocModel() = first;
    DocData::CDocModel& model = *first.Get(&status);
    MMDFileUtil::CFilePMX::CBone& bone = *model.GetModelFile().GetBones().GetAt(0);
    bone.GetName().SetText(u"センター");
    bone.GetFlags() = 0x0002 | 0x0008 | 0x0010; // rotatable, visible, operable
    const auto frames = [&](int count) {
        for (int frame = 0; frame < count; ++frame)
            ASSERT_TRUE(world.Update(params, &status));
    };
    *world.GetMotionControl().GetMotionState()->GetState() = CMotionState::Stopped;
    frames(1);
    // A pose that an edit between the frames set apart from the motion is nothing they changed.
    const Vector apart = QuaternionRotationRollPitchYaw(0.3f, 0.2f, 0.1f);
    model.GetBones().SetBoneRotation(0, apart);
    frames(3);
    EXPECT_EQ(state.GetPoseChangedByRenderer(), 0u);

    // The right controller's tracking mapped to the bone turns it within the frame.
    Settings::CSettingsControllerFunctionEntry& slot =
        *state.GetControllerSettings().GetFunctionEntry(0, Settings::InputHandTrackingR, 0);
    slot.GetFunctionId() = Settings::FunctionSyncBone;
    slot.SetTargetName(u"センター");
    slot.GetEnableRotation() = 1;
    slot.GetWeight() = 1;
    frames(1);
    EXPECT_EQ(state.GetPoseChangedByRenderer(), 1u);
    const Vector turned = *model.GetBones().GetBoneMatrices().GetAt(0)->GetPoseRotation();
    EXPECT_LT(std::fabs(Vector4Dot(turned, apart)), 0.9999f) << "the bone did not follow the controller";
}
