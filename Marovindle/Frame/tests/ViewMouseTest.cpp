// The 3D view's mouse in the real window: with the default settings a right drag orbits the camera
// about the world origin; in capture mode the hidden cursor is held at the view's home point while the
// mouse moves with no button held, before and after a drag, another window taking over gives the
// cursor back, and a click that lands on the menu bar opens its menu.
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Frame/ChildFrame.h"
#include "Marovindle/Frame/MarovindleView.h"
#include "Marovindle/Frame/ModeToggles.h"
#include "Marovindle/Frame/tests/FrameFixture.h"
#include "Platform/VR/SimulatedRuntime.h"

#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTest>
#include <chrono>
#include <functional>
#include <utility>

namespace Application {
namespace {

using namespace Application::test;

class ViewMouseTest : public MainFrameTest {
protected:
    void SetUp() override {
        frame = MakeFrame();
        CStatus status;
        ASSERT_TRUE(frame->Create(&status)) << std::hex << status.GetStatus();
        frame->resize(800, 600);
        frame->show();
        frame->activateWindow();
        document = std::make_unique<CMarovindleDoc>(manager);
        CChildFrame* pWindow = frame->AddDocumentWindow(*document, &status);
        ASSERT_NE(pWindow, nullptr) << std::hex << status.GetStatus();
        view = pWindow->GetViews().front();
        ASSERT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == frame.get(); }));
    }
    void TearDown() override {
        if (frame && document)
            frame->RemoveDocumentWindows(*document);
        if (document) {
            CStatus status;
            document->OnCloseDocument(&status);
        }
        manager.SetMainFrame(nullptr);
        frame.reset();
    }

    static bool ProcessUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60); // a hang only
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }
    // The mouse moves to the screen point with no button held, as the window system reports it.
    static void MoveMouseTo(QPoint point) {
        QCursor::setPos(point);
        QApplication::processEvents();
    }
    // The middle of the view as the navigation reckons it: half its size (a rectangle's centre is a
    // pixel short of that where the size is even).
    QPoint Home() const { return view->mapToGlobal(QPoint(view->width() / 2, view->height() / 2)); }
    // A point of the main window outside the view: the model pane's.
    QPoint OutsideTheView() const {
        const QWidget* pPane = frame->GetPanes()[0];
        return pPane->mapToGlobal(pPane->rect().center());
    }
    void Press(Qt::MouseButton button, QEvent::Type type) {
        const QPointF local = view->mapFromGlobal(QCursor::pos());
        QMouseEvent event(type, local, QPointF(QCursor::pos()), button,
                          type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }

    // A mouse event at the view's point, as the window system delivers it.
    void Send(QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(point), QPointF(view->mapToGlobal(point)), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }

    std::unique_ptr<CTestFrame> frame;
    std::unique_ptr<CMarovindleDoc> document;
    CMarovindleView* view = nullptr;
};

TEST_F(ViewMouseTest, WithTheDefaultSettingsARightDragOrbitsTheWorldOrigin) {
    ASSERT_EQ(frame->GetState().subjectiveMode, 0u);
    // A drag of 50 pixels is a quarter turn; the camera starts at (0, 10, -30) looking along +Z.
    const struct {
        QPoint drag;
        Platform::Float3 position;
        Platform::Float3 forward;
    } cases[] = {
        {{50, 0}, {-30, 10, 0}, {1, 0, 0}},  // about the world's Y axis, still facing its axis
        {{-50, 0}, {30, 10, 0}, {-1, 0, 0}}, //
        {{0, 50}, {0, 30, 10}, {0, -1, 0}},  // over the top about the X axis, looking down at it
        {{100, 0}, {0, 10, 30}, {0, 0, -1}}, // to the other side, facing back
    };
    const QPoint start = view->rect().center();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drag.x() * 1000 + c.drag.y());
        Direct3DUtil::CCamera camera;
        CStatus status;
        ASSERT_TRUE(view->GetCamera(&camera, &status));
        camera.SetRotation(Platform::VectorSet(0, 0, 0, 1));
        camera.SetPosition(Platform::VectorSet(0, 10, -30, 1));
        ASSERT_TRUE(view->SetCamera(camera, &status));
        Send(QEvent::MouseButtonPress, start, Qt::RightButton, Qt::RightButton);
        Send(QEvent::MouseMove, start + c.drag / 2, Qt::NoButton, Qt::RightButton);
        Send(QEvent::MouseMove, start + c.drag, Qt::NoButton, Qt::RightButton);
        Send(QEvent::MouseButtonRelease, start + c.drag, Qt::RightButton, Qt::NoButton);
        ASSERT_TRUE(view->GetCamera(&camera, &status));
        const Platform::Float4x4& pose = *camera.GetPoseMatrix();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(pose.m[3][i], (&c.position.x)[i], 1e-3f) << "position " << i;
            EXPECT_NEAR(pose.m[2][i], (&c.forward.x)[i], 1e-5f) << "view direction " << i;
        }
    }
}

TEST_F(ViewMouseTest, TheHiddenCursorIsHeldWithoutAButtonAndAfterADrag) {
    CStatus status;
    ASSERT_TRUE(view->GetNavigation().SetMouseCapture(1, &status));
    ASSERT_TRUE(view->GetNavigation().IsCaptureMode());
    const QPoint home = Home();
    EXPECT_EQ(QCursor::pos(), home);
    EXPECT_EQ(view->cursor().shape(), Qt::BlankCursor);

    // No button held: the cursor comes back to the home point, inside the view and beyond it.
    for (const QPoint target : {home + QPoint(40, 10), OutsideTheView()}) {
        MoveMouseTo(target);
        EXPECT_EQ(QCursor::pos(), home) << target.x() << "," << target.y();
    }
    // A rotate drag ends; the capture mode goes on holding the cursor.
    Press(Qt::RightButton, QEvent::MouseButtonPress);
    MoveMouseTo(home + QPoint(30, 0));
    Press(Qt::RightButton, QEvent::MouseButtonRelease);
    EXPECT_FALSE(view->GetNavigation().IsDragging());
    MoveMouseTo(OutsideTheView());
    EXPECT_EQ(QCursor::pos(), home);
    EXPECT_TRUE(view->GetNavigation().IsCaptureMode());
}

TEST_F(ViewMouseTest, AnotherWindowTakingOverGivesTheCursorBack) {
    const QPoint before = OutsideTheView();
    QCursor::setPos(before);
    CStatus status;
    ASSERT_TRUE(view->GetNavigation().SetMouseCapture(1, &status));
    ASSERT_EQ(QCursor::pos(), Home());
    // The window's own menu opening and closing is no other window.
    QMenu* pMenu = frame->menuBar()->actions().front()->menu();
    pMenu->popup(OutsideTheView());
    QApplication::processEvents();
    pMenu->hide();
    QApplication::processEvents();
    EXPECT_TRUE(view->GetNavigation().IsCaptureMode());

    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == &other; }));
    EXPECT_FALSE(view->GetNavigation().IsCaptureMode());
    EXPECT_EQ(QCursor::pos(), before);
    EXPECT_NE(view->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// With the simulated headset, so that the VR menu's item can switch the VR mode on.
class ViewMouseWithHeadsetTest : public ViewMouseTest {
protected:
    void SetUp() override {
        Platform::VR::SetRuntime(&runtime);
        ViewMouseTest::SetUp();
        ASSERT_TRUE(ProcessUntil([&] {
            Direct3DUtil::PCDevice3DManagerWithLock lock(frame->GetDevice3DManager());
            return frame->GetDevice3DManager()->GetSharedState().GetVRAvailable() != 0;
        })) << "the headset never became available";
    }
    void TearDown() override {
        ViewMouseTest::TearDown();
        Platform::VR::SetRuntime(nullptr);
    }

    // Mouse events reach the main window as the window system delivers them, so that a widget holding
    // the mouse takes them wherever they land.
    QPoint InWindow(const QWidget* pWidget, QPoint local) const {
        return frame->windowHandle()->mapFromGlobal(pWidget->mapToGlobal(local));
    }
    // The menu's title and its item of the command; nulls when no menu has one.
    std::pair<QAction*, QAction*> MenuItem(uint32_t command) const {
        for (QAction* pTitle : frame->menuBar()->actions())
            for (QAction* pItem : pTitle->menu()->actions())
                if (pItem->data().toUInt() == command)
                    return {pTitle, pItem};
        return {};
    }
    QPoint TitlePoint(QAction* pTitle) const {
        return InWindow(frame->menuBar(), frame->menuBar()->actionGeometry(pTitle).center());
    }
    void SwitchOnByTheMenu() {
        // The menus for a document come with the window's next idle update.
        ASSERT_TRUE(ProcessUntil([&] { return MenuItem(CommandVRMode).first != nullptr; }));
        const auto [pTitle, pItem] = MenuItem(CommandVRMode);
        QTest::mouseClick(frame->windowHandle(), Qt::LeftButton, {}, TitlePoint(pTitle));
        QMenu* pMenu = pTitle->menu();
        ASSERT_TRUE(pMenu->isVisible());
        ASSERT_TRUE(pItem->isEnabled());
        QTest::mouseClick(pMenu, Qt::LeftButton, {}, pMenu->actionGeometry(pItem).center());
    }
    void SwitchOnByBothButtons() {
        const QPoint centre = InWindow(view, view->rect().center());
        QTest::mousePress(frame->windowHandle(), Qt::LeftButton, {}, centre);
        QTest::mousePress(frame->windowHandle(), Qt::RightButton, {}, centre);
        QTest::mouseRelease(frame->windowHandle(), Qt::RightButton, {}, centre);
        QTest::mouseRelease(frame->windowHandle(), Qt::LeftButton, {}, centre);
    }

    Platform::VR::CSimulatedRuntime runtime;
};

TEST_F(ViewMouseWithHeadsetTest, TheFirstClickOnTheMenuBarAfterTheVrModeIsSwitchedOnOpensTheMenu) {
    const struct {
        const char* way;
        std::function<void()> switchOn;
    } ways[] = {
        {"the VR menu's item",
         [this] {
             SwitchOnByTheMenu();
         }},
        {"both buttons in the view",
         [this] {
             SwitchOnByBothButtons();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        way.switchOn();
        ASSERT_TRUE(ProcessUntil([&] { return view->GetNavigation().IsCaptureMode() != 0; }));
        ASSERT_EQ(QWidget::mouseGrabber(), view);

        // The pointer is on the title when the button goes down, however fast it got there.
        QAction* pFileTitle = frame->menuBar()->actions().front();
        QMenu* pFileMenu = pFileTitle->menu();
        const QPoint title = TitlePoint(pFileTitle);
        QTest::mouseClick(frame->windowHandle(), Qt::LeftButton, {}, title);
        EXPECT_TRUE(pFileMenu->isVisible());
        EXPECT_EQ(QApplication::activePopupWidget(), pFileMenu);
        // The VR mode goes on; only the mouse is the user's again, the cursor shown where it was pressed.
        EXPECT_FALSE(view->GetNavigation().IsCaptureMode());
        EXPECT_NE(view->cursor().shape(), Qt::BlankCursor);
        EXPECT_EQ(QCursor::pos(), frame->windowHandle()->mapToGlobal(title));
        {
            Direct3DUtil::PCDevice3DManagerWithLock lock(frame->GetDevice3DManager());
            EXPECT_EQ(frame->GetDevice3DManager()->GetSharedState().GetVRMode(), 1u);
        }
        pFileMenu->hide();
        QApplication::processEvents();
        // The VR mode goes off again for the next way.
        CStatus status;
        view->ActivateView(BOOL(0), &status);
    }
}

} // namespace
} // namespace Application
