/*
 * Checks the panes of document windows against the device manager that renders for them. The
 * fixture starts a main window, and OpenWindow gives each new document its own child window. The
 * tests then split, resize, activate, message and close those windows and read back the render
 * parameters, the window targets and the one mirror target. That state is shared by all panes, so
 * the helpers that read targets take the device manager's lock. Activation and posted messages
 * take effect through Qt's event queue, so the tests run events before they look at the result.
 * The last tests compare the picture a view paints with the presented frame and run the model
 * placement commands through the command manager.
 */
#include "Marovindle/Frame/MarovindleView.h"

#include "Direct3DUtil/Device3DManager11.h"
#include "Doc/DocModel.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Frame/ChildFrame.h"
#include "Marovindle/Frame/tests/FrameFixture.h"
#include "Platform/tests/TestData.h"

#include <QMdiArea>
#include <QResizeEvent>
#include <chrono>

namespace Application {
namespace {

using namespace Application::test;
using Direct3DUtil::CDevice3DManagerState;
using Direct3DUtil::CRenderTargetForWindow11;

// A started main window with document windows the test opens; they close before the frame goes.
class MarovindleViewTest : public MainFrameTest {
protected:
    void SetUp() override {
        frame = MakeFrame();
        CStatus status;
        // A fatal failure here skips the test body, but TearDown still runs, with no documents to
        // close.
        ASSERT_TRUE(frame->Create(&status)) << std::hex << status.GetStatus();
        frame->resize(800, 600);
        frame->show();
    }
    // The order matters: a document's windows leave the frame before the document closes, the
    // documents are destroyed while the frame still exists, and the manager forgets the frame
    // before the frame is deleted, so it never holds a pointer to a dead one.
    void TearDown() override {
        for (auto& document : documents) {
            if (frame)
                frame->RemoveDocumentWindows(*document);
            CStatus status;
            // The status is not looked at, so a close that fails does not keep the remaining
            // documents from being closed.
            document->OnCloseDocument(&status);
        }
        documents.clear();
        manager.SetMainFrame(nullptr);
        frame.reset();
    }

    // Opens a new document in its own window and lets the queued events settle before returning.
    // Documents are appended, so documents[0] belongs to the first window opened. The window
    // refers to the document by reference, which stays valid when the vector grows because only
    // the owning pointers move. On failure the result is null and the test is marked failed but
    // goes on, so callers check the pointer.
    CChildFrame* OpenWindow() {
        documents.push_back(std::make_unique<CMarovindleDoc>(manager));
        CStatus status;
        CChildFrame* pWindow = frame->AddDocumentWindow(*documents.back(), &status);
        EXPECT_NE(pWindow, nullptr) << std::hex << status.GetStatus();
        QApplication::processEvents();
        return pWindow;
    }

    // Takes no lock itself; a caller that needs one, as MirrorWindow does, holds it around the use
    // of the reference.
    CDevice3DManagerState& State() { return frame->GetDevice3DManager()->GetSharedState(); }

    // The window render targets that present to the view.
    size_t TargetsOf(const CMarovindleView* pView) {
        Direct3DUtil::PCDevice3DManagerWithLock lock(frame->GetDevice3DManager());
        Direct3DUtil::CWindowRenderTargets& targets = frame->GetDevice3DManager()->GetWindowRenderTargets();
        size_t count = 0;
        // A target names its window by the view's IFrameSink pointer, so the view is compared as
        // that base and not by its own address.
        for (uint32_t i = 0; i < targets.GetCount(); ++i)
            count +=
                targets.GetAt(i)->GetParams().window == static_cast<const Platform::Gfx::IFrameSink*>(pView);
        return count;
    }

    // The window the shared state's single mirror target presents to, or null once no pane carries
    // it.
    Platform::Gfx::HWND MirrorWindow() {
        Direct3DUtil::PCDevice3DManagerWithLock lock(frame->GetDevice3DManager());
        return State().GetRenderTarget().GetParams().window;
    }

    // Lets queued events run until the condition holds (the render thread's frames take a while).
    template <class Condition> bool ProcessUntil(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The condition is tested before any events run, so one that already holds returns at
        // once. Each turn handles events for about 20 ms at most before looking again.
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asked once more, so a condition met during the last turn before the deadline still
        // counts.
        return condition();
    }

    // Declared before the documents, so that members destroyed in reverse order also let the
    // documents go first.
    std::unique_ptr<CTestFrame> frame;
    std::vector<std::unique_ptr<CMarovindleDoc>> documents;
};

TEST_F(MarovindleViewTest, EachPaneHasItsOwnRenderParameterAndTargetAndClosingOneFreesOnlyItsOwn) {
    CChildFrame* pWindow = OpenWindow();
    ASSERT_NE(pWindow, nullptr);
    // This count already includes the window's single pane. Two by two panes therefore make it
    // before + 3, two by one before + 1, and removing the window before - 1.
    const uint32_t before = State().GetRenderParams().GetCount();
    CStatus status;
    ASSERT_TRUE(pWindow->SetPanes(2, 2, &status)) << std::hex << status.GetStatus();
    const std::vector<CMarovindleView*> views = pWindow->GetViews();
    ASSERT_EQ(views.size(), 4u);
    EXPECT_EQ(State().GetRenderParams().GetCount(), before + 3);
    for (size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(views[i]->GetPaneIndex(), int32_t(i));
        EXPECT_EQ(TargetsOf(views[i]), 1u);
        Direct3DUtil::CDevice3DRenderParam11* pParam = views[i]->RefRenderParam(State(), &status);
        ASSERT_NE(pParam, nullptr);
        EXPECT_EQ(pParam->GetWorld().GetKey(), documents[0]->GetWorldHandle().GetKey());
        // Row 3 of the pose matrix is the position, so this is z: each new pane looks from 30
        // behind the origin.
        EXPECT_EQ(pParam->GetCamera().GetPoseMatrix()->m[3][2], -30.0f);
    }
    // Only the first pane carries the mirror target.
    EXPECT_EQ(MirrorWindow(), static_cast<Platform::Gfx::IFrameSink*>(views[0]));
    // One column of two rows: the panes of the second column go with their targets.
    const CMarovindleView* pGone = views[3];
    ASSERT_TRUE(pWindow->SetPanes(2, 1, &status));
    EXPECT_EQ(State().GetRenderParams().GetCount(), before + 1);
    // The pane may be gone by now, so its pointer serves only as an address to compare and must
    // not be followed.
    EXPECT_EQ(TargetsOf(pGone), 0u);
    EXPECT_NE(views[0]->GetRenderParam(State(), &status), nullptr);
    // Panes are numbered row by row: in the two by two layout views[2] is the second row's first
    // column, so it survives along with views[0].
    EXPECT_NE(views[2]->GetRenderParam(State(), &status), nullptr);
    EXPECT_EQ(TargetsOf(views[2]), 1u);
    // The window goes: every pane's parameter and target, and the mirror on its first pane.
    frame->RemoveDocumentWindows(*documents.back());
    EXPECT_EQ(State().GetRenderParams().GetCount(), before - 1);
    EXPECT_EQ(frame->GetDevice3DManager()->GetWindowRenderTargets().GetCount(), 0u);
    EXPECT_EQ(MirrorWindow(), nullptr);
}

TEST_F(MarovindleViewTest, ResizingBuildsOneTargetAtTheNewSizeAndAZeroSizeKeepsTheOld) {
    CChildFrame* pWindow = OpenWindow();
    ASSERT_NE(pWindow, nullptr);
    CMarovindleView* pView = pWindow->GetViews()[0];
    const struct {
        QSize size;
        uint32_t width;
        uint32_t height;
        float aspect;
    } cases[] = {
        {{400, 200}, 400, 200, 2.0f}, {{400, 200}, 400, 200, 2.0f}, // the same size again: still one target
        {{0, 0}, 400, 200, 2.0f}, // minimised: the target and the aspect ratio stay
        {{300, 0}, 400, 200, 2.0f},   {{300, 300}, 300, 300, 1.0f},
    };
    for (const auto& c : cases) {
        // Packs the size into one number for the failure message: 400 by 200 shows as 400200, 300
        // by 0 as 300000.
        SCOPED_TRACE(c.size.width() * 1000 + c.size.height());
        // Sent straight to the view, the event is handled before sendEvent returns and does not
        // change the widget's real geometry. The expected sizes hold only if the handler takes the
        // size from the event.
        QResizeEvent resize(c.size, pView->size());
        QApplication::sendEvent(pView, &resize);
        EXPECT_EQ(TargetsOf(pView), 1u);
        Direct3DUtil::CWindowRenderTargetHandle handle = pView->GetWindowRenderTarget();
        CStatus status;
        const CRenderTargetForWindow11* pTarget = handle.GetConst(&status);
        ASSERT_NE(pTarget, nullptr);
        EXPECT_EQ(pTarget->GetParams().width, c.width);
        EXPECT_EQ(pTarget->GetParams().height, c.height);
        Direct3DUtil::CCamera camera;
        ASSERT_TRUE(pView->GetCamera(&camera, &status));
        // Width over height: 400 / 200 gives 2. A height of 0 has no ratio, which is why the 300
        // by 0 case must keep the old one.
        EXPECT_FLOAT_EQ(*camera.GetAspectRatio(), c.aspect);
    }
}

TEST_F(MarovindleViewTest, OnlyTheActiveWindowIsDrawnAndItsFirstPaneTakesTheMirror) {
    CChildFrame* pFirst = OpenWindow();
    CChildFrame* pSecond = OpenWindow();
    ASSERT_TRUE(pFirst && pSecond);
    CStatus status;
    ASSERT_TRUE(pSecond->SetPanes(1, 2, &status));
    auto enabled = [&](CMarovindleView* pView) {
        Direct3DUtil::PCDevice3DManagerWithLock lock(frame->GetDevice3DManager());
        CStatus found;
        const Direct3DUtil::CDevice3DRenderParam11* pParam = pView->GetRenderParam(State(), &found);
        // 99 stands for a missing parameter, so it cannot pass for either 0 (not drawn) or 1
        // (drawn).
        return pParam ? pParam->GetEnabled() : uintptr_t(99);
    };
    // Opening the second window made it the active one, which switched the first window's pane
    // off.
    EXPECT_EQ(enabled(pFirst->GetViews()[0]), 0u);
    EXPECT_EQ(enabled(pSecond->GetViews()[0]), 1u);
    EXPECT_EQ(MirrorWindow(), static_cast<Platform::Gfx::IFrameSink*>(pSecond->GetViews()[0]));
    // Back to the first window: its pane is drawn and takes the mirror; the second's are not drawn.
    frame->GetMdiArea()->setActiveSubWindow(frame->GetMdiArea()->subWindowList()[0]);
    // The subwindow list is in creation order by default, so its first entry is the window of
    // pFirst.
    QApplication::processEvents();
    EXPECT_EQ(enabled(pFirst->GetViews()[0]), 1u);
    EXPECT_EQ(enabled(pSecond->GetViews()[0]), 0u);
    EXPECT_EQ(enabled(pSecond->GetViews()[1]), 0u);
    EXPECT_EQ(MirrorWindow(), static_cast<Platform::Gfx::IFrameSink*>(pFirst->GetViews()[0]));
    EXPECT_EQ(frame->GetCurrentDoc(), documents[0].get());
    EXPECT_EQ(frame->GetCurrentView(&status), static_cast<IView3D*>(pFirst->GetViews()[0]));
    // An inactive window still counts: both of its panes are listed although neither is drawn.
    EXPECT_EQ(frame->GetDocumentViews(*documents[1]).size(), 2u);
}

TEST_F(MarovindleViewTest, TheRenderSidesMessagesArriveAsEventsForTheirView) {
    CChildFrame* pWindow = OpenWindow();
    ASSERT_NE(pWindow, nullptr);
    CStatus status;
    ASSERT_TRUE(pWindow->SetPanes(1, 2, &status));
    CMarovindleView* pFirst = pWindow->GetViews()[0];
    CMarovindleView* pSecond = pWindow->GetViews()[1];
    // The output size changed: the first pane rebuilds the mirror at the new size; another pane never.
    {
        // The block releases the lock before the event goes out, so the handler does not run
        // inside the test's own lock.
        Direct3DUtil::PCDevice3DManagerWithLock lock(frame->GetDevice3DManager());
        frame->GetDevice3DManager()->GetWidth() = 320;
        frame->GetDevice3DManager()->GetHeight() = 240;
    }
    // Sent directly, so that the handler's result can be read from the event afterwards. The
    // poster used below goes through the event queue instead and needs processEvents.
    CWindowMessageEvent toSecond(Direct3DUtil::WM_APP_OUTPUT_SIZE_CHANGED, 0, 0);
    QApplication::sendEvent(pSecond, &toSecond);
    EXPECT_EQ(toSecond.result, 0);
    EXPECT_EQ(MirrorWindow(), static_cast<Platform::Gfx::IFrameSink*>(pFirst));
    frame->GetRenderSidePoster().PostMessage(pFirst, Direct3DUtil::WM_APP_OUTPUT_SIZE_CHANGED, 0, 0);
    QApplication::processEvents();
    {
        Direct3DUtil::PCDevice3DManagerWithLock lock(frame->GetDevice3DManager());
        EXPECT_EQ(State().GetRenderTarget().GetParams().width, 320u);
        EXPECT_EQ(State().GetRenderTarget().GetParams().height, 240u);
    }
    // An unsupported phone client: one output line, the phone stream and the VR mode off.
    {
        Direct3DUtil::PCDevice3DManagerWithLock lock(frame->GetDevice3DManager());
        // Without the VR output the render thread never starts the stream the mode asks for.
        State().GetNoneVRMode() = 1;
        State().GetPelinoxMode() = 1;
        State().GetVRMode() = 1;
    }
    frame->GetRenderSidePoster().PostMessage(pFirst, Direct3DUtil::WM_APP_PELINOX_CLIENT_VERSION_ERROR, 0, 0);
    QApplication::processEvents();
    EXPECT_EQ(
        frame->GetOutputLines().count(QStringLiteral("Pelinoxのクライアントが対応しないバージョンです")), 1);
    // Held until the test body returns, which is before TearDown removes the windows.
    Direct3DUtil::PCDevice3DManagerWithLock lock(frame->GetDevice3DManager());
    EXPECT_EQ(State().GetPelinoxMode(), 0u);
    EXPECT_EQ(State().GetVRMode(), 0u);
    EXPECT_FALSE(pFirst->GetNavigation().IsCaptureMode());
}

TEST_F(MarovindleViewTest, AViewWithoutItsRenderParameterAnswersNotFound) {
    CChildFrame* pWindow = OpenWindow();
    ASSERT_NE(pWindow, nullptr);
    CMarovindleView* pView = pWindow->GetViews()[0];
    CStatus status;
    Direct3DUtil::CCamera camera;
    ASSERT_TRUE(pView->GetCamera(&camera, &status));
    camera.GetPoseMatrix()->m[3][0] = 7.0f;
    // Writing and reading back first shows that the camera calls work, so the failures further
    // down come from the freed parameter alone.
    ASSERT_TRUE(pView->SetCamera(camera, &status));
    Direct3DUtil::CCamera read;
    ASSERT_TRUE(pView->GetCamera(&read, &status));
    EXPECT_EQ(read.GetPoseMatrix()->m[3][0], 7.0f);
    {
        Direct3DUtil::PCDevice3DManagerWithLock lock(frame->GetDevice3DManager());
        // The caller must already hold the lock and passes it in as an argument.
        ASSERT_TRUE(pView->FreeRenderParam(lock, &status));
    }
    EXPECT_FALSE(pView->GetCamera(&read, &status));
    EXPECT_EQ(status.GetStatus(), StatusNotFound);
    // Cleared so that the next not found can only come from SetCamera and is not left over from
    // GetCamera.
    status.Clear();
    EXPECT_FALSE(pView->SetCamera(camera, &status));
    EXPECT_EQ(status.GetStatus(), StatusNotFound);
    status.Clear();
}

TEST_F(MarovindleViewTest, TheViewShowsTheFramesTheDeviceManagerPresents) {
    CChildFrame* pWindow = OpenWindow();
    ASSERT_NE(pWindow, nullptr);
    CMarovindleView* pView = pWindow->GetViews()[0];
    // Frames at the view's own size arrive: its target follows the window.
    ASSERT_TRUE(ProcessUntil([&] {
        // A frame count alone is not enough, since the first frames may have been made for a size
        // the view had before its layout settled.
        return pView->GetFrameCount() > 0 && pView->GetLastFrame().size() == pView->size();
    })) << "no frame of the view's size presented";
    // The view is no longer drawn, so the picture stands still while it is compared.
    pWindow->SetActive(false);
    // Lets events already queued reach the view before the two pictures are taken.
    QApplication::processEvents();
    // Images of different formats compare as unequal, and RGB32 leaves alpha out, so both sides
    // are brought to it.
    const QImage presented = pView->GetLastFrame().convertToFormat(QImage::Format_RGB32);
    const QImage painted = pView->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(painted.size(), presented.size());
    EXPECT_EQ(painted, presented);
    // The empty world's background is the clear colour (0, 0.125, 0.3).
    const QColor corner = painted.pixelColor(2, 2);
    EXPECT_EQ(corner.red(), 0);
    // 0.125 * 255 is 31.9 and 0.3 * 255 is 76.5, so a tolerance of 1 covers rounding either way.
    EXPECT_NEAR(corner.green(), 32, 1);
    EXPECT_NEAR(corner.blue(), 77, 1);
}

TEST_F(MarovindleViewTest, ThePlacementCommandsPlaceByTheCurrentViewAndResetTheDocumentsCameras) {
    MV_REQUIRE_TESTDATA();
    CChildFrame* pWindow = OpenWindow();
    ASSERT_NE(pWindow, nullptr);
    CStatus status;
    ASSERT_TRUE(pWindow->SetPanes(1, 2, &status));
    SCommandManagerServices services;
    services.prompt = &prompt;
    services.views = frame.get();
    manager.SetServices(services);
    ASSERT_TRUE(manager.ActivateDocument(documents[0].get(), 1, &status)) << std::hex << status.GetStatus();
    const std::filesystem::path model = MvTest::TestDataDir() / "unity-mmd-loader" / "mmt_test_model.pmx";
    ASSERT_TRUE(manager.ImportModel(CString(Platform::Utf8ToUtf16(model.string())), &status))
        << std::hex << status.GetStatus();
    // The current view (the first pane) looks from 5 to the right of where a new view looks from.
    CMarovindleView* pFirst = pWindow->GetViews()[0];
    CMarovindleView* pSecond = pWindow->GetViews()[1];
    // Reads the camera first so that only its position changes. A failed assertion in here leaves
    // just the lambda, and the test goes on.
    auto moveCamera = [&](CMarovindleView* pView, float x) {
        Direct3DUtil::CCamera camera;
        ASSERT_TRUE(pView->GetCamera(&camera, &status));
        camera.SetPosition(Platform::VectorSet(x, 10.0f, -30.0f, 1.0f));
        ASSERT_TRUE(pView->SetCamera(camera, &status));
    };
    // The two views get different x values so that the placement shows which one was used: 5 for
    // the current view, 7 for the other.
    moveCamera(pFirst, 5.0f);
    moveCamera(pSecond, 7.0f);
    // With 1 the call only asks whether the command is available; the call with 0 below places the
    // model.
    EXPECT_TRUE(manager.MoveModelHere(1, &status));
    ASSERT_TRUE(manager.MoveModelHere(0, &status)) << std::hex << status.GetStatus();
    DocData::CDocModel* pModel = documents[0]->GetActiveModel(&status);
    ASSERT_NE(pModel, nullptr);
    Platform::Float4x4 placement;
    Platform::StoreFloat4x4(&placement, pModel->GetPlacement());
    EXPECT_NEAR(placement.m[3][0], 5.0f, 1e-4f);
    // The world centre here: every view of the document looks from the start point again.
    ASSERT_TRUE(manager.MoveModelToWorldCenter(0, 1, 0, &status)) << std::hex << status.GetStatus();
    for (CMarovindleView* pView : {pFirst, pSecond}) {
        Direct3DUtil::CCamera camera;
        ASSERT_TRUE(pView->GetCamera(&camera, &status));
        // Both cameras were moved, to 5 and 7, so 0 in each shows that the reset reaches more than
        // the current view.
        EXPECT_EQ(camera.GetPoseMatrix()->m[3][0], 0.0f);
    }
    // Without the views the commands that need the viewpoint are not available.
    services.views = nullptr;
    manager.SetServices(services);
    EXPECT_FALSE(manager.MoveModelHere(1, &status));
    // The refused command may have left an error in the status, which the next call is handed
    // again.
    status.Clear();
    manager.ActivateDocument(documents[0].get(), 0, &status);
    status.Clear();
    // Empty services take the pointer to the prompt away from the manager before the fixture is
    // torn down.
    manager.SetServices(SCommandManagerServices());
}

} // namespace
} // namespace Application
