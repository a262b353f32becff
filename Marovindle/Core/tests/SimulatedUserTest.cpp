// The simulated headset and hands that MV_VR_RUNTIME and MV_HANDS_SOURCE start for trying the program
// stand for a user who does nothing. With them on, a scene left alone and then stepped frame by frame
// stays unmodified and asks nothing, its model keeps the pose it has without them bit for bit, no
// hand body touches a body of the scene or grabs, and the view shows nothing of them.
#include "Bullet/BulletWorld.h"
#include "Common/CommonHelpers.h"
#include "Common/tests/LogCapture.h"
#include "Direct3DUtil/Device3DWorld11.h"
#include "Direct3DUtil/tests/TwinTailCharacter.h"
#include "Marovindle/Core/tests/MotionFixture.h"

#include <btBulletDynamicsCommon.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace Application {
namespace {

using Direct3DUtil::PCDevice3DManagerWithLock;

// A few frames before the scene's view is made, four seconds of frames at 60 a second with it, then
// steps to the next frame.
constexpr uint32_t FramesBeforeView = 30, LeftAloneFrames = 240, SteppedFrames = 10, FramesAfterStep = 3;

struct SDevices {
    const char* name;
    bool headset, hands;
};

enum class EScene { Demo, TestModel, TwinTail };

// What a run leaves behind.
struct SOutcome {
    DocData::CDocBones::PoseCopy pose;
    std::vector<bool> physicsDriven;
    uint32_t modelPixels = 0; // the view's pixels other than the background
    uint32_t strayPixels = 0; // the same with the model hidden
    bool modified = false;
    uint32_t motionModified = 0;
    size_t questions = 0;
    uint32_t frames = 0;
    uint32_t renderChanges = 0;  // frames whose pose change the main window's frame timer took up
    uint32_t handFrames = 0;     // frames in which hand bodies took part in the simulation
    uint32_t touchingFrames = 0; // frames in which a hand body touched a body of the scene
    uint32_t grabbingFrames = 0;
    uint32_t newUndoSteps = 0;
    bool deformationPending = false; // what Undo would register first
    bool motionKept = false;         // the motion's keys as the scene opened
};

bool SamePoseBits(const DocData::CDocBones::SBonePose& a, const DocData::CDocBones::SBonePose& b) {
    Platform::Float4 ra, rb;
    Platform::StoreFloat4(&ra, a.rotation);
    Platform::StoreFloat4(&rb, b.rotation);
    return std::memcmp(&ra, &rb, sizeof(ra)) == 0 &&
           std::memcmp(&a.translation, &b.translation, sizeof(a.translation)) == 0;
}

// The environment variables as the user sets them, for the length of one run.
class CDevicesEnvironment {
public:
    explicit CDevicesEnvironment(const SDevices& devices) {
        Set("MV_VR_RUNTIME", devices.headset);
        Set("MV_HANDS_SOURCE", devices.hands);
    }
    ~CDevicesEnvironment() {
        Set("MV_VR_RUNTIME", false);
        Set("MV_HANDS_SOURCE", false);
    }

private:
    static void Set(const char* name, bool on) {
        if (on)
            setenv(name, "simulated", 1);
        else
            unsetenv(name);
    }
};

// One render-thread frame, then what the main window's frame timer does with a pose change the render
// side reports (a change made by the user's hands or controllers); whether it reported one.
bool RunFrameAsTheProgram(test::CCoreFixture& core, CMarovindleDoc& document) {
    core.frame.RunRenderFrame();
    PCDevice3DManagerWithLock lock(core.frame.GetDevice3DManager());
    uint32_t& changed = core.frame.GetDevice3DManager()->GetSharedState().GetPoseChangedByRenderer();
    const bool reported = changed != 0;
    if (reported) {
        CStatus status;
        document.MarkDeformedByHand();
        document.SetModifiedFlag(1);
        document.FollowPoseChanges(*document.GetActiveModel(&status));
    }
    changed = 0;
    return reported;
}

uint32_t UndoSteps(const CMarovindleDoc& document) {
    return document.GetDocData().GetUndoManager().GetActions().GetCount();
}

// One scene opened with or without the devices and left alone while the render thread's frames run,
// its view's camera where the program's views start, then stepped frame by frame, answering No and
// Yes by turns to any question.
class CUntouchedRun {
public:
    explicit CUntouchedRun(const SDevices& devices) : m_environment(devices), m_core(devices.headset) {}
    ~CUntouchedRun() {
        CStatus status;
        if (m_opened) {
            m_core.manager.ActivateDocument(m_core.document.get(), 1, &status);
            m_opened->OnCloseDocument(&status);
        }
    }

    SOutcome Run(EScene scene) {
        SOutcome outcome;
        if (!m_core.frame.HasDevice() || !Open(scene))
            return outcome;
        // The render thread steps a document's world from the start; its window may come later.
        RunFrames(FramesBeforeView, outcome);
        m_core.frame.CountModelPixels(m_scene->GetWorldHandle()); // makes the view
        {
            PCDevice3DManagerWithLock lock(&Device());
            Device().GetSharedState().GetRenderParams().GetAt(0)->GetCamera().SetPosition(
                Platform::VectorSet(0, 10, -30, 1));
        }
        m_core.prompt.shown.clear();
        const uint32_t steps = UndoSteps(*m_scene);
        CStatus status;
        DocData::CDocModel& model = *m_scene->GetActiveModel(&status);
        DocData::CDocMotions motion;
        motion = model.GetMotions();
        RunFrames(LeftAloneFrames, outcome);
        for (uint32_t i = 0; i < SteppedFrames; ++i)
            m_core.prompt.answers.push_back(i % 2 ? EPromptAnswer::Yes : EPromptAnswer::No);
        for (uint32_t i = 0; i < SteppedFrames; ++i) {
            uint32_t frame = 0;
            CStatus status;
            EXPECT_TRUE(m_core.manager.SetCurrentFrame(*m_scene->GetCurrentFrame(frame) + 1, &status))
                << std::hex << status.GetStatus();
            RunFrames(FramesAfterStep, outcome);
        }
        outcome.modified = m_scene->IsModified();
        outcome.motionModified = m_scene->GetMotionModified();
        outcome.questions = m_core.prompt.shown.size();
        outcome.newUndoSteps = UndoSteps(*m_scene) - steps;
        outcome.deformationPending = m_core.manager.RegisterBoneDeformUndo(1, 0, &status) != 0;
        outcome.motionKept = test::SameMotion(model.GetMotions(), motion);
        model.GetBones().CopyPose(outcome.pose);
        for (uint32_t i = 0; i < model.GetModelFile().GetBones().GetCount(); ++i)
            outcome.physicsDriven.push_back(model.GetModelFile().GetBones().GetAt(i)->GetPhysicsDriven());
        outcome.modelPixels = m_core.frame.CountModelPixels(m_scene->GetWorldHandle());
        {
            PCDevice3DManagerWithLock lock(&Device());
            model.GetVisible() = 0;
        }
        outcome.strayPixels = m_core.frame.CountModelPixels(m_scene->GetWorldHandle());
        return outcome;
    }

private:
    // The demo scene as the program opens it, or the test model and its motion brought in through the
    // import commands and saved.
    bool Open(EScene scene) {
        CStatus status;
        if (scene == EScene::Demo) {
            m_opened = std::make_unique<CMarovindleDoc>(m_core.manager);
            if (!m_opened->OnOpenDocument(GetModuleDirectory() + u"/Demo/Demo.vkd", &status) ||
                !m_core.manager.ActivateDocument(m_opened.get(), 1, &status))
                return Failed("the demo scene did not open", status);
            m_core.frame.currentDoc = m_opened.get();
            m_scene = m_opened.get();
            return true;
        }
        m_scene = m_core.document.get();
        if (scene == EScene::TwinTail)
            return AddTwinTailCharacter();
        if (!m_core.ImportThroughCommand(test::TestModel(test::MotionModel), &status))
            return Failed("the test model did not come in", status);
        m_core.chooser.openPaths.push_back(test::TestModel(test::MotionOfModel));
        if (!m_core.manager.ImportMotion(0, &status) ||
            !m_scene->OnSaveDocument(ToCString(m_folder.Path() / "scene.vkd"), &status))
            return Failed("the test model's motion did not come in", status);
        return true;
    }

    // The test model of the real characters' build, added as a loaded model is, at its first frame.
    bool AddTwinTailCharacter() {
        CStatus status;
        DocData::CDocModel model;
        DocData::CDocModelHandle handle;
        if (!DocData::CTwinTailCharacter::Build(model, &status) ||
            !m_scene->AddModelData(std::move(model), &handle, &status) ||
            !m_scene->AddModel(handle, &status) || !m_scene->SetActiveModel(0, &status) ||
            !m_scene->SetCurrentFrame(0, 0, &status))
            return Failed("the twin-tail character did not come in", status);
        m_scene->SetModifiedFlag(0);
        return true;
    }

    static bool Failed(const char* what, const CStatus& status) {
        ADD_FAILURE() << what << ": " << std::hex << status.GetStatus();
        return false;
    }

    Direct3DUtil::CDevice3DManager11& Device() { return *m_core.frame.GetDevice3DManager(); }

    void RunFrames(uint32_t count, SOutcome& outcome) {
        for (uint32_t i = 0; i < count; ++i, ++outcome.frames) {
            outcome.renderChanges += RunFrameAsTheProgram(m_core, *m_scene) ? 1 : 0;
            PCDevice3DManagerWithLock lock(&Device());
            LookAtTheHands(outcome);
        }
    }

    void LookAtTheHands(SOutcome& outcome) {
        CStatus status;
        Direct3DUtil::CDevice3DWorld11* world = m_scene->GetWorld(&status);
        PhysicsUtil::CBulletWorld* physics = world ? world->GetPhysicsWorld().get() : nullptr;
        if (!physics)
            return;
        outcome.handFrames += physics->HasHandBodiesInWorld() ? 1 : 0;
        outcome.grabbingFrames += *physics->GetHandGrabbing() || *physics->GetHandGripping() ? 1 : 0;
        const auto isHand = [&](const btCollisionObject* body) {
            for (uint32_t hand = 0; hand < PhysicsUtil::IPhysicsHands::HandCount; ++hand)
                for (uint32_t bone = 0; bone < physics->GetHandBodies(hand).GetCount(); ++bone)
                    if (physics->GetHandBodies(hand).GetBody(bone) == body)
                        return true;
            return false;
        };
        btDispatcher& dispatcher = *physics->GetDynamicsWorld()->getDispatcher();
        for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
            const btPersistentManifold& contact = *dispatcher.getManifoldByIndexInternal(i);
            if (contact.getNumContacts() > 0 && isHand(contact.getBody0()) != isHand(contact.getBody1())) {
                ++outcome.touchingFrames;
                return;
            }
        }
    }

    CDevicesEnvironment m_environment;
    CTempFolder m_folder;
    test::CCoreFixture m_core;
    std::unique_ptr<CMarovindleDoc> m_opened;
    CMarovindleDoc* m_scene = nullptr;
};

class SimulatedUser : public ::testing::TestWithParam<EScene> {};

TEST_P(SimulatedUser, LeavesAnUntouchedSceneAsItIsWithoutTheDevices) {
    if (GetParam() == EScene::TestModel)
        MV_REQUIRE_TESTDATA();
    SOutcome without;
    {
        CUntouchedRun run({"no devices", false, false});
        without = run.Run(GetParam());
    }
    if (HasFailure())
        return;
    ASSERT_GT(without.modelPixels, 0u) << "the view shows no model";
    ASSERT_EQ(without.strayPixels, 0u);
    // The headset alone gives the hands of its Touch controllers; with the tracked hands they follow the
    // hand-tracking sensor instead, which alone gives the hands on the desk.
    for (const SDevices& devices : {SDevices{"headset", true, false}, SDevices{"hands", false, true},
                                    SDevices{"headset and hands", true, true}}) {
        SCOPED_TRACE(devices.name);
        CUntouchedRun run(devices);
        const SOutcome with = run.Run(GetParam());
        if (HasFatalFailure())
            return;
        EXPECT_GE(with.handFrames, with.frames - FramesBeforeView) << "the hands are not there";
        EXPECT_EQ(with.touchingFrames, 0u) << "a hand touched the scene";
        EXPECT_EQ(with.grabbingFrames, 0u) << "a hand grabbed";
        EXPECT_EQ(with.renderChanges, 0u) << "the render side changed the pose";
        EXPECT_FALSE(with.modified);
        EXPECT_EQ(with.motionModified, 0u);
        EXPECT_EQ(with.questions, 0u) << "a frame change asked to commit";
        EXPECT_EQ(with.newUndoSteps, 0u);
        EXPECT_FALSE(with.deformationPending) << "Undo would record a deformation nobody made";
        EXPECT_TRUE(with.motionKept);
        EXPECT_GT(with.modelPixels, 0u);
        EXPECT_EQ(with.strayPixels, 0u) << "the view shows something besides the model";
        // Physics moves its own bones by steps of the measured time; every other bone is posed bit for bit.
        ASSERT_EQ(with.pose.size(), without.pose.size());
        for (size_t i = 0; i < with.pose.size(); ++i)
            if (!without.physicsDriven[i])
                EXPECT_TRUE(SamePoseBits(with.pose[i], without.pose[i])) << "bone " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, SimulatedUser,
                         ::testing::Values(EScene::Demo, EScene::TestModel, EScene::TwinTail),
                         [](const auto& info) {
                             return info.param == EScene::Demo        ? "Demo"
                                    : info.param == EScene::TestModel ? "TestModel"
                                                                      : "TwinTail";
                         });

// Two test models with the devices on and nobody touching them: each edit of the second one, a delete,
// a hide and a key edit, is what Undo takes back, after the frames have run on and before them too.
TEST(SimulatedUserEdits, UndoTakesBackEachEditOfTwoCharactersWithTheDevicesOn) {
    CDevicesEnvironment environment({"headset and hands", true, true});
    test::CCoreFixture core(true);
    ASSERT_TRUE(core.frame.HasDevice());
    CMarovindleDoc& document = *core.document;
    CStatus status;
    for (uint32_t copy = 0; copy < 2; ++copy) {
        DocData::CDocModel model;
        DocData::CDocModelHandle handle;
        ASSERT_TRUE(DocData::CTwinTailCharacter::Build(model, &status));
        model.GetPlacement() = Platform::MatrixTranslation(
            DocData::CTwinTailCharacter::CopySpacing * (float(copy) - 0.5f), 0, 0);
        ASSERT_TRUE(document.AddModelData(std::move(model), &handle, &status));
        ASSERT_TRUE(document.AddModel(handle, &status)) << std::hex << status.GetStatus();
    }
    ASSERT_TRUE(document.SetActiveModel(1, &status));
    ASSERT_TRUE(document.SetCurrentFrame(0, 0, &status));
    const auto runFrames = [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_FALSE(RunFrameAsTheProgram(core, document)) << "the render side changed the pose";
    };
    const auto visible = [&] {
        uint32_t shown = 0;
        CStatus read;
        return document.GetModelVisible(1, &shown, &read) && shown != 0;
    };
    DocData::CDocMotions motion;
    motion = document.GetActiveModel(&status)->GetMotions();
    CVecArray<uint32_t> second;
    ASSERT_TRUE(second.Add(1, nullptr, &status));
    struct SEdit {
        const char* name;
        std::function<BOOL(CStatus*)> edit;
        std::function<bool()> undone;
    };
    const SEdit edits[] = {
        {"delete", [&](CStatus* s) { return core.manager.DeleteModels(second, s); },
         [&] {
             return document.GetDocData().GetModelOrder().GetCount() == 2;
         }},
        {"hide", [&](CStatus* s) { return core.manager.ShowModel(0, nullptr, s); }, visible},
        {"key edit", [&](CStatus* s) { return core.manager.DeleteFrameRange(10, 20, 0, s); },
         [&] {
             return bool(test::SameMotion(document.GetActiveModel(&status)->GetMotions(), motion));
         }},
    };
    runFrames(120);
    for (const SEdit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const uint32_t cursor = document.GetDocData().GetUndoManager().GetCursor();
        ASSERT_TRUE(edit.edit(&status)) << std::hex << status.GetStatus();
        ASSERT_FALSE(edit.undone());
        runFrames(60);
        core.frame.outputLines.clear();
        ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status)) << std::hex << status.GetStatus();
        EXPECT_TRUE(edit.undone());
        EXPECT_EQ(document.GetDocData().GetUndoManager().GetCursor(), cursor);
        EXPECT_TRUE(core.frame.outputLines.empty()) << test::Utf8(core.frame.outputLines.front());
        runFrames(60);
        EXPECT_TRUE(edit.undone());
    }
}

} // namespace
} // namespace Application
