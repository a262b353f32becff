// The program's own window and documents, as the program starts them.
#pragma once

#include "Direct3DUtil/Device3DManager11.h"
#include "Doc/FileVKD.h"
#include "Marovindle/Core/MarovindleApp.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Frame/ChildFrame.h"
#include "Marovindle/Frame/MarovindleFramework.h"
#include "Marovindle/Frame/QtServices.h"
#include "Marovindle/Frame/tests/FrameFixture.h"
#include "Marovindle/Panes/ModelView.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <chrono>

namespace Application::test {

// What the application object is given in a test: the test's platform and prompt, the Qt services
// for the rest.
inline SApplicationServices ApplicationServices(IApplicationPlatform& platform, IMessagePrompt& prompt,
                                                CQtServices& services, IApplicationFramework& framework) {
    SApplicationServices appServices;
    appServices.platform = &platform;
    appServices.framework = &framework;
    appServices.prompt = &prompt;
    appServices.fileChooser = &services;
    appServices.progressRunner = &services;
    appServices.userInterfaceThread = &services;
    return appServices;
}

// A scene file naming the model file count times; its path.
inline CString WriteSceneOf(const std::filesystem::path& scene, const CString& model, uint32_t count) {
    DocData::CDocData data;
    CStatus status;
    for (uint32_t i = 0; i < count; ++i) {
        DocData::CDocModel loaded;
        EXPECT_TRUE(loaded.GetModelFile().LoadFile(model, &status));
        DocData::CDocModelHandle handle;
        EXPECT_TRUE(data.AddModel(std::move(loaded), &handle, &status));
        EXPECT_TRUE(data.AddModelHandle(handle, nullptr, &status));
        EXPECT_TRUE(handle.Get(&status)->InitElements(&status));
    }
    const CString path(Platform::Utf8ToUtf16(scene.string()));
    EXPECT_TRUE(V7KFileUtil::CFileVKD().SaveDocument(path, &data, &status)) << std::hex << status.GetStatus();
    return path;
}

// Counts the ticks of the main window's idle beat, the only timer of its period (250 ms) in a test.
// The filter sees a tick as the event loop delivers it, so the beat has run once the events return.
class CIdleBeatCounter final : public QObject {
public:
    int beats = 0;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        const auto* pTimer = qobject_cast<const QTimer*>(pWatched);
        if (pEvent->type() == QEvent::Timer && pTimer && pTimer->interval() == 250)
            ++beats;
        return false;
    }
};

// The program's own window and documents: the framework makes the main window and its documents, the
// application object keeps them, and the recording prompt answers the documents' questions.
class DocumentCloseTest : public MainFrameTest {
protected:
    void SetUp() override {
        app = std::make_unique<CMarovindleApp>(manager,
                                               ApplicationServices(platform, prompt, services, framework));
        framework.SetApplication(app.get());
        CStatus status;
        ASSERT_NE(framework.CreateMainFrame(&status), nullptr) << std::hex << status.GetStatus();
        framework.GetMainFrame()->show();
        ASSERT_TRUE(framework.NewDocument(&status)) << std::hex << status.GetStatus();
        renderParamsWithoutDocument = State().GetRenderParams().GetCount() - 1;
        prompt.messages.clear();
    }
    void TearDown() override {
        framework.DestroyMainFrame();
        app.reset();
    }

    CMarovindleDoc& Document() { return *app->GetDocuments().front(); }
    size_t Documents() const { return app->GetDocuments().size(); }
    size_t Windows() const { return framework.GetMainFrame()->GetDocumentWindows().size(); }
    Direct3DUtil::CDevice3DManagerState& State() {
        return framework.GetMainFrame()->GetDevice3DManager()->GetSharedState();
    }

    // The tab's close button, then the event loop.
    void CloseTab() {
        framework.GetMainFrame()->GetMdiArea()->subWindowList().front()->close();
        QApplication::processEvents();
    }
    CModelView& ModelPane() { return *framework.GetMainFrame()->findChild<CModelView*>(); }
    // A click on the row's name in the model pane.
    void ClickRow(int32_t row) {
        CControlParentListCtrl& list = *ModelPane().GetList().GetListHwnd();
        QRect bounds;
        ASSERT_TRUE(list.GetItemBounds(row, bounds)) << row;
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, bounds.center());
        QApplication::processEvents();
    }
    // The menu bar's item of the command, as the user chooses it: its menu opens, then the item.
    void ChooseMenuItem(uint32_t id) {
        QAction* pItem = MenuItem(id);
        ASSERT_NE(pItem, nullptr) << id;
        ASSERT_TRUE(pItem->isEnabled()) << id;
        pItem->trigger();
        QApplication::processEvents();
    }
    // The item of the command in its opened menu; null when the menu has none.
    QAction* MenuItem(uint32_t id) {
        for (QMenu* pMenu : framework.GetMainFrame()->menuBar()->findChildren<QMenu*>()) {
            emit pMenu->aboutToShow();
            for (QAction* pAction : pMenu->actions())
                if (pAction->data().isValid() && pAction->data().toUInt() == id)
                    return pAction;
        }
        return nullptr;
    }
    // The events until the window's idle beat, which brings its toolbar and status bar up to date, has
    // come once after the call: however long a busy machine holds it back; only a hang waits out the
    // deadline.
    static void RunIdleBeat() {
        CIdleBeatCounter counter;
        qApp->installEventFilter(&counter);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (counter.beats == 0 && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        qApp->removeEventFilter(&counter);
    }

    CQtServices services{registry, /*unattended=*/true};
    CMarovindleFramework framework{manager, services, registry, direct3D, SCommandLine()};
    std::unique_ptr<CMarovindleApp> app;
    uint32_t renderParamsWithoutDocument = 0;
};

} // namespace Application::test
