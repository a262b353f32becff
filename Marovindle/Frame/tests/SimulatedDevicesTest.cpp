// The program's own window with the simulated headset, the simulated hands or both, the only devices on
// Linux, and a scene of two characters of the common real build that nobody touches: physics on, the
// render thread's frames running, the scene stays unmodified, no undo step appears, frame and model
// changes ask nothing and leave the motions' bytes as they were, the user's edits are each taken back
// by Undo, and the scene closes without a question.
#include "Bullet/BulletWorld.h"
#include "Direct3DUtil/Device3DWorld11.h"
#include "Direct3DUtil/tests/TwinTailCharacter.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MarovindleView.h"
#include "Marovindle/Frame/tests/DocumentFixture.h"
#include "Marovindle/Panes/HostedControls.h"
#include "Platform/Hands/Hands.h"
#include "Platform/VR/SimulatedRuntime.h"

#include <QCheckBox>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Application {
namespace {

using namespace Application::test;
namespace fs = std::filesystem;

// Frames of the render thread the scene is left alone for, and after each edit: a character whose
// bone bodies lead its bones moved within the first of them.
constexpr uint64_t LeftAloneFrames = 60, FramesAfterEdit = 10;

struct SDevices {
    const char* name;
    bool headset, hands;
};
void PrintTo(const SDevices& devices, std::ostream* pOut) {
    *pOut << devices.name;
}

class SimulatedDevicesTest : public DocumentCloseTest, public testing::WithParamInterface<SDevices> {
protected:
    // The devices are found as the main window starts.
    void SetUp() override {
        if (GetParam().headset)
            Platform::VR::SetRuntime(&runtime);
        if (GetParam().hands)
            Platform::Hands::SetSource(&hands);
        ASSERT_NO_FATAL_FAILURE(DocumentCloseTest::SetUp());
        // The replays of undo and redo come to the manager, as they do once the program has started.
        CStatus status;
        ASSERT_TRUE(manager.Initialize(&status)) << std::hex << status.GetStatus();
    }
    void TearDown() override {
        DocumentCloseTest::TearDown();
        Platform::Hands::SetSource(nullptr);
        Platform::VR::SetRuntime(nullptr);
    }

    // The scene of two characters opened as the user opens a file; its document.
    CMarovindleDoc* OpenTwoCharacters() {
        CStatus status;
        CString scene;
        EXPECT_TRUE(DocData::CTwinTailCharacter::WriteScene(folder, 2, &scene, &status))
            << std::hex << status.GetStatus();
        EXPECT_TRUE(framework.OpenDocumentFile(scene, &status)) << std::hex << status.GetStatus();
        QApplication::processEvents();
        return framework.GetMainFrame()->GetCurrentDoc();
    }

    // Runs the window's events until the scene's view has shown count more frames of the render thread.
    bool RunFrames(const CMarovindleDoc& scene, uint64_t count) {
        const CMarovindleView* pView = nullptr;
        for (const CChildFrame* pWindow : framework.GetMainFrame()->GetDocumentWindows())
            if (&pWindow->GetDocument() == &scene)
                pView = pWindow->GetViews().front();
        if (!pView)
            return false;
        const uint64_t start = pView->GetFrameCount();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120); // a hang only
        while (pView->GetFrameCount() < start + count && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return pView->GetFrameCount() >= start + count;
    }

    // Each model's motion as the motion file the user saves.
    std::vector<std::string> MotionBytes(CMarovindleDoc& scene) {
        std::vector<std::string> motions;
        DocData::CDocData& data = scene.GetDocData();
        const fs::path file = folder / "saved.vmd";
        for (uint32_t i = 0; i < data.GetModelOrder().GetCount(); ++i) {
            CStatus status;
            DocData::CDocModel* pModel = data.GetModelAt(i, &status);
            if (!pModel)
                return {};
            const DocData::CDocMotionsSaveSource source(pModel->GetMotions());
            MMDFileUtil::CFileVMD motion;
            motion.Reset(CString(pModel->GetModelFile().GetModelName().GetText()));
            motion.SetSaveSource(&source);
            EXPECT_TRUE(motion.SaveFile(CString(Platform::Utf8ToUtf16(file.string())), &status))
                << std::hex << status.GetStatus();
            std::ifstream in(file, std::ios::binary);
            motions.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return motions;
    }

    bool HandBodiesInWorld(CMarovindleDoc& scene) {
        Direct3DUtil::PCDevice3DManagerWithLock lock(framework.GetMainFrame()->GetDevice3DManager());
        CStatus status;
        Direct3DUtil::CDevice3DWorld11* pWorld = scene.GetWorld(&status);
        return pWorld && pWorld->GetPhysicsWorld()->HasHandBodiesInWorld();
    }
    static uint32_t UndoSteps(const CMarovindleDoc& scene) {
        return scene.GetDocData().GetUndoManager().GetActions().GetCount();
    }
    static uint32_t Models(const CMarovindleDoc& scene) {
        return scene.GetDocData().GetModelOrder().GetCount();
    }
    static bool Visible(CMarovindleDoc& scene, uint32_t model) {
        uint32_t visible = 0;
        CStatus status;
        return scene.GetModelVisible(model, &visible, &status) && visible != 0;
    }

    Platform::VR::CSimulatedRuntime runtime;
    Platform::Hands::CSimulatedHandSource hands;
};

TEST_P(SimulatedDevicesTest, TwoCharactersNobodyTouchesStayAsTheyOpenedAndEachEditIsUndone) {
    CMarovindleDoc* pScene = OpenTwoCharacters();
    ASSERT_NE(pScene, nullptr);
    CMarovindleDoc& scene = *pScene;
    ASSERT_EQ(Models(scene), 2u);
    const std::vector<std::string> motions = MotionBytes(scene);
    ASSERT_EQ(motions.size(), 2u);
    uint32_t steps = UndoSteps(scene);
    prompt.messages.clear();

    ASSERT_TRUE(RunFrames(scene, LeftAloneFrames)) << "the view shows no frames";
    EXPECT_TRUE(HandBodiesInWorld(scene)) << "the devices' hands are not in the scene";
    RunIdleBeat();
    EXPECT_FALSE(scene.IsModified());
    EXPECT_EQ(UndoSteps(scene), steps);
    EXPECT_FALSE(MenuItem(CommandEditUndo)->isEnabled()) << "元に戻す with nothing done";

    // Frames stepped, No and Yes by turns to any question: none comes, and the motions keep their bytes.
    for (uint32_t frame = 1; frame <= 4; ++frame) {
        SCOPED_TRACE(frame);
        prompt.answers = {frame % 2 ? EPromptAnswer::No : EPromptAnswer::Yes};
        CStatus status;
        EXPECT_TRUE(manager.SetCurrentFrame(frame, &status)) << std::hex << status.GetStatus();
        ASSERT_TRUE(RunFrames(scene, FramesAfterEdit));
        EXPECT_EQ(prompt.messages, std::vector<std::string>{});
        EXPECT_TRUE(MotionBytes(scene) == motions) << "a motion file would differ";
        EXPECT_EQ(UndoSteps(scene), steps);
    }
    // The other character made the active one and back by a click on its row: each switch is its one
    // step, with no question before it.
    for (uint32_t click = 0; click < 2; ++click) {
        SCOPED_TRACE(click);
        prompt.answers = {EPromptAnswer::No};
        ClickRow(int32_t(1 - scene.GetDocData().GetActiveModelIndex()));
        EXPECT_EQ(UndoSteps(scene), ++steps);
        ASSERT_TRUE(RunFrames(scene, FramesAfterEdit));
        EXPECT_EQ(prompt.messages, std::vector<std::string>{});
        EXPECT_TRUE(MotionBytes(scene) == motions) << "a motion file would differ";
    }
    RunIdleBeat();
    EXPECT_FALSE(scene.IsModified());
    prompt.answers.clear();

    // The second character deleted (モデル → モデル削除, OK), the frames run on, Ctrl+Z: it is back.
    ClickRow(1);
    ChooseMenuItem(CommandDeleteModel);
    ASSERT_EQ(Models(scene), 1u);
    ASSERT_TRUE(RunFrames(scene, FramesAfterEdit));
    ChooseMenuItem(CommandEditUndo);
    EXPECT_EQ(Models(scene), 2u) << "Undo did not bring the deleted character back";
    // Hidden with its tick, then Ctrl+Z: shown again.
    ClickRow(1);
    CStatus status;
    CButtonControl* pTick = ModelPane().GetRowCheckBox(1, &status);
    ASSERT_NE(pTick, nullptr) << std::hex << status.GetStatus();
    pTick->GetButton().click();
    QApplication::processEvents();
    ASSERT_FALSE(Visible(scene, 1));
    ASSERT_TRUE(RunFrames(scene, FramesAfterEdit));
    ChooseMenuItem(CommandEditUndo);
    EXPECT_TRUE(Visible(scene, 1)) << "Undo did not show the hidden character again";

    // Both edits taken back, the scene is as it opened: it closes without a question.
    ASSERT_TRUE(RunFrames(scene, FramesAfterEdit));
    EXPECT_FALSE(scene.IsModified());
    prompt.messages.clear();
    framework.GetMainFrame()->GetMdiArea()->subWindowList().back()->close();
    QApplication::processEvents();
    EXPECT_EQ(prompt.messages, std::vector<std::string>{});
    EXPECT_EQ(Documents(), 1u);
}

// Either device alone is enough to start the hands' bodies; both together are what the user tries.
INSTANTIATE_TEST_SUITE_P(Devices, SimulatedDevicesTest,
                         testing::Values(SDevices{"Headset", true, false}, SDevices{"Hands", false, true},
                                         SDevices{"HeadsetAndHands", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Application
