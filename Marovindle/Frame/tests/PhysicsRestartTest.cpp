// The physics switch across a restart of the main window: what the user left off at exit can be
// switched on again after the next start, and the model's bodies then move its bones.
#include "Direct3DUtil/Device3DManager11.h"
#include "Doc/DocModel.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Frame/MarovindleView.h"
#include "Marovindle/Frame/ModeToggles.h"
#include "Marovindle/Frame/tests/FrameFixture.h"
#include "Platform/tests/TestData.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <chrono>
#include <functional>

namespace Application {
namespace {

using namespace Application::test;

class PhysicsRestartTest : public MainFrameTest {
protected:
    void TearDown() override { Exit(); }

    // A started window with a document of the hair model, whose hair hangs from rigid bodies.
    void Start() {
        frame = MakeFrame();
        CStatus status;
        ASSERT_TRUE(frame->Create(&status)) << std::hex << status.GetStatus();
        SCommandManagerServices services;
        services.prompt = &prompt;
        services.platform = &platform;
        services.views = frame.get();
        manager.SetServices(services);
        document = std::make_unique<CMarovindleDoc>(manager);
        ASSERT_NE(frame->AddDocumentWindow(*document, &status), nullptr) << std::hex << status.GetStatus();
        const std::filesystem::path model =
            MvTest::TestDataDir() / "unity-mmd-loader" / "test_hair_physics.pmx";
        ASSERT_TRUE(manager.ImportModel(CString(Platform::Utf8ToUtf16(model.string())), &status))
            << std::hex << status.GetStatus();
        ASSERT_TRUE(ProcessUntil([&] { return PhysicsItem() != nullptr; })) << "no menu for the document";
    }
    // The user ends the program: the window closes (saving the settings) and goes.
    void Exit() {
        if (!frame)
            return;
        frame->RemoveDocumentWindows(*document);
        CStatus status;
        document->OnCloseDocument(&status);
        document.reset();
        frame->close();
        manager.SetServices(SCommandManagerServices());
        manager.SetMainFrame(nullptr);
        frame.reset();
    }

    QAction* PhysicsItem() {
        for (QAction* pAction : frame->menuBar()->findChildren<QAction*>())
            if (pAction->data().toUInt() == CommandPhysicsEnable)
                return pAction;
        return nullptr;
    }
    // The item as the user sees it when the menu opens.
    bool PhysicsItemChecked() {
        auto* pMenu = qobject_cast<QMenu*>(PhysicsItem()->parent());
        pMenu->popup(QPoint(0, 0));
        QApplication::processEvents();
        const bool checked = PhysicsItem()->isChecked();
        pMenu->hide();
        return checked;
    }

    // The first bone the rigid bodies move, and its pose rotation now.
    Platform::Float4 PhysicsBoneRotation() {
        Direct3DUtil::PCDevice3DManagerWithLock lock(frame->GetDevice3DManager());
        CStatus status;
        DocData::CDocModel* pModel = document->GetActiveModel(&status);
        const auto& bones = pModel->GetModelFile().GetBones();
        for (uint32_t i = 0; i < bones.GetCount(); ++i) {
            if (bones.GetAt(i)->GetPhysicsDriven()) {
                Platform::Float4 rotation;
                Platform::StoreFloat4(&rotation,
                                      *pModel->GetBones().GetBoneMatrices().GetAt(i)->GetPoseRotation());
                return rotation;
            }
        }
        ADD_FAILURE() << "the model has no bone its bodies move";
        return {};
    }
    static bool IsRest(const Platform::Float4& q) { return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1; }

    static bool ProcessUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60); // a hang only
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }
    // Runs the window's events until the view has shown count more frames of the render thread: a
    // count of frames rather than a time, which a busy machine may spend without drawing one.
    bool RunFrames(uint64_t count) {
        const CMarovindleView* pView = frame->findChild<CMarovindleView*>();
        const uint64_t start = pView->GetFrameCount();
        return ProcessUntil([&] { return pView->GetFrameCount() >= start + count; });
    }

    std::unique_ptr<CTestFrame> frame;
    std::unique_ptr<CMarovindleDoc> document;
};

TEST_F(PhysicsRestartTest, PhysicsLeftOffIsSwitchedOnAgainAfterTheNextStart) {
    MV_REQUIRE_TESTDATA();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(PhysicsItemChecked());
    PhysicsItem()->trigger();
    EXPECT_FALSE(PhysicsItemChecked());
    Exit();

    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_FALSE(PhysicsItemChecked());
    // Off: however long the render thread runs, the hair stays as the model was made.
    ASSERT_TRUE(RunFrames(30)) << "the view shows no frames";
    EXPECT_TRUE(IsRest(PhysicsBoneRotation()));
    PhysicsItem()->trigger();
    EXPECT_TRUE(PhysicsItemChecked());
    EXPECT_TRUE(ProcessUntil([&] { return !IsRest(PhysicsBoneRotation()); })) << "the hair never moved";
}

} // namespace
} // namespace Application
