// The document area with several documents open, as the user works in it: closing one leaves the
// others tabbed and filling the area, each coming up on its tab; new documents are named apart; the
// title keeps its modified mark while the save question is up; the view menu lists the panes and
// shows and hides the status bar, whose message line comes back to the idle text after a prompt; the
// view draws in its own rectangle while a menu or a question is up.
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MarovindleView.h"
#include "Marovindle/Frame/ModeToggles.h"
#include "Marovindle/Frame/tests/DocumentFixture.h"
#include "Marovindle/Panes/QtText.h"

#include <QDockWidget>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

namespace Application {
namespace {

using namespace Application::test;

class DocumentAreaTest : public DocumentCloseTest {
protected:
    CMainFrame& Frame() { return *framework.GetMainFrame(); }
    QMdiArea& Area() { return *Frame().GetMdiArea(); }
    QTabBar& Tabs() { return *Area().findChild<QTabBar*>(); }
    CMarovindleDoc& DocumentAt(size_t index) { return *app->GetDocuments().at(index); }
    int ActiveTab() { return int(Area().subWindowList().indexOf(Area().activeSubWindow())); }

    // Exactly count new documents, each in its tab.
    void OpenAfresh(size_t count) {
        while (Documents() > 0) {
            CStatus status;
            ASSERT_TRUE(framework.CloseDocument(app->GetDocuments().back().get(), &status));
        }
        for (size_t i = 0; i < count; ++i) {
            CStatus status;
            ASSERT_TRUE(framework.NewDocument(&status)) << std::hex << status.GetStatus();
        }
        QApplication::processEvents();
    }
    void ClickTab(int index) {
        QTest::mouseClick(&Tabs(), Qt::LeftButton, {}, Tabs().tabRect(index).center());
        QApplication::processEvents();
    }
    // The close button on the tab, as the user clicks it (it closes that tab's window, active or not).
    void ClickTabCloseButton(int index) {
        QWidget* pButton = Tabs().tabButton(index, QTabBar::RightSide);
        if (!pButton)
            pButton = Tabs().tabButton(index, QTabBar::LeftSide);
        ASSERT_NE(pButton, nullptr);
        QTest::mouseClick(pButton, Qt::LeftButton);
        QApplication::processEvents();
    }
    // The size of the window render target the view's frames come from.
    QSize TargetSize(const CMarovindleView& view) {
        Direct3DUtil::PCDevice3DManagerWithLock lock(Frame().GetDevice3DManager());
        Direct3DUtil::CWindowRenderTargetHandle handle = view.GetWindowRenderTarget();
        CStatus status;
        const Direct3DUtil::CRenderTargetForWindow11* pTarget = handle.GetConst(&status);
        return pTarget ? QSize(int(pTarget->GetParams().width), int(pTarget->GetParams().height)) : QSize();
    }
    // The active window fills the area without a frame of its own, as a tab does, its document is the
    // one the commands work on and its view draws at the area's size.
    void ExpectActiveWindowFillsTheArea() {
        QMdiSubWindow* pActive = Area().activeSubWindow();
        ASSERT_NE(pActive, nullptr);
        EXPECT_TRUE(pActive->isMaximized());
        EXPECT_EQ(pActive->geometry(), Area().viewport()->rect());
        auto* pWindow = qobject_cast<CChildFrame*>(pActive->widget());
        ASSERT_NE(pWindow, nullptr);
        EXPECT_EQ(manager.GetActiveDocumentOrNull(), &pWindow->GetDocument());
        const CMarovindleView& view = *pWindow->GetViews().at(0);
        EXPECT_EQ(view.size(), Area().viewport()->size());
        EXPECT_EQ(TargetSize(view), view.size());
    }
    // Every tab brings its window up filling the area.
    void ExpectEveryTabFillsTheArea() {
        ASSERT_EQ(Tabs().count(), int(Documents()));
        for (int tab = 0; tab < Tabs().count(); ++tab) {
            SCOPED_TRACE(tab);
            ClickTab(tab);
            EXPECT_EQ(ActiveTab(), tab);
            ExpectActiveWindowFillsTheArea();
        }
    }
    // A few more frames shown by the view; false when none come (the deadline only guards a hang).
    static bool ShowsNewFrames(const CMarovindleView& view) {
        const uint64_t shown = view.GetFrameCount();
        QElapsedTimer elapsed;
        elapsed.start();
        while (view.GetFrameCount() < shown + 3 && elapsed.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::processEvents();
        return view.GetFrameCount() >= shown + 3;
    }
    // The screen as the windows on it show it.
    QImage ScreenShot() {
        return Frame().screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The document area in a screen shot, with what a window on top covers blanked out.
    QImage AreaIn(QImage screenShot, const QRect& covered) {
        QPainter(&screenShot).fillRect(covered, Qt::black);
        return screenShot.copy(QRect(Area().mapToGlobal(QPoint()), Area().size()));
    }
    // The toolbar submenu of the View menu, as it opens.
    QMenu* PaneListMenu() {
        for (QMenu* pMenu : Frame().menuBar()->findChildren<QMenu*>()) {
            if (!Frame().menuBar()->actions().contains(pMenu->menuAction()))
                continue;
            emit pMenu->aboutToShow();
            for (QMenu* pSubmenu : pMenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
                if (pSubmenu->title() == QStringLiteral("ツール バーとドッキング ウィンドウ(&T)"))
                    return pSubmenu;
        }
        return nullptr;
    }
};

TEST_F(DocumentAreaTest, AfterOneOfSeveralDocumentsClosesTheOthersStayTabbedAndFillTheArea) {
    const struct {
        const char* name;
        bool byMenu;
        bool modified;
    } ways[] = {
        {"the tab's close button", false, false},
        {"the tab's close button, then いいえ to the save question", false, true},
        {"File, 閉じる", true, false},
        {"File, 閉じる, then いいえ to the save question", true, true},
    };
    for (const auto& way : ways) {
        for (size_t count : {2u, 3u}) {
            for (size_t closed = 0; closed < count; ++closed) {
                SCOPED_TRACE(std::string(way.name) + ", " + std::to_string(count) + " documents, closing " +
                             std::to_string(closed));
                OpenAfresh(count);
                CMarovindleDoc& document = DocumentAt(closed);
                document.SetModifiedFlag(way.modified);
                prompt.messages.clear();
                prompt.answers = {EPromptAnswer::No};
                if (way.byMenu) {
                    ClickTab(int(closed));
                    ChooseMenuItem(CommandFileClose);
                } else {
                    ClickTabCloseButton(int(closed));
                }
                EXPECT_EQ(prompt.messages.size(), way.modified ? 1u : 0u);
                ASSERT_EQ(Documents(), count - 1);
                ASSERT_EQ(Windows(), count - 1);
                // The tab's button may close a tab in the background (the newest is active), which
                // leaves the active one up; closing the active one brings its neighbour up: the tab
                // that took its place, or the one before the last.
                const size_t activeBefore = way.byMenu ? closed : count - 1;
                const size_t activeAfter = activeBefore == closed  ? std::min(closed, count - 2)
                                           : activeBefore > closed ? activeBefore - 1
                                                                   : activeBefore;
                EXPECT_EQ(ActiveTab(), int(activeAfter));
                ExpectActiveWindowFillsTheArea();
                ExpectEveryTabFillsTheArea();
            }
        }
    }
}

// The menus change as the last document closes and as one opens again: the bar's menus and items
// before stay as many as the first time, however often the user does it, and the menus shown are those
// of the state the window is in.
TEST_F(DocumentAreaTest, ClosingEveryDocumentAndOpeningOneAgainLeavesNoMenusBehind) {
    const auto countMenus = [&] {
        RunIdleBeat();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return std::pair(Frame().menuBar()->findChildren<QMenu*>().size(),
                         Frame().menuBar()->findChildren<QAction*>().size());
    };
    const auto menuTitles = [&] {
        QStringList titles;
        for (QAction* pTitle : Frame().menuBar()->actions())
            titles.append(pTitle->text());
        return titles;
    };
    const auto withDocument = countMenus();
    const QStringList documentTitles = menuTitles();
    OpenAfresh(0);
    const auto withoutDocument = countMenus();
    const QStringList noDocumentTitles = menuTitles();
    ASSERT_NE(noDocumentTitles, documentTitles);
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        OpenAfresh(1);
        EXPECT_EQ(countMenus(), withDocument);
        EXPECT_EQ(menuTitles(), documentTitles);
        OpenAfresh(0);
        EXPECT_EQ(countMenus(), withoutDocument);
        EXPECT_EQ(menuTitles(), noDocumentTitles);
    }
}

TEST_F(DocumentAreaTest, TheTitleAndTheTabKeepTheModifiedMarkWhileTheSaveQuestionIsUp) {
    OpenAfresh(2);
    CMarovindleDoc& document = DocumentAt(1);
    const QString name = ToQString(document.GetTitle());
    document.SetModifiedFlag(1);
    QStringList whileAsked;
    prompt.whileShown = [&] {
        whileAsked = {Frame().windowTitle(), Tabs().tabText(1)};
    };
    const QStringList marked = {name + QStringLiteral("* - Marovindle"), name + u'*'};
    // Cancel, and Yes with a file chooser that is cancelled (the run is unattended): the document
    // stays, unsaved, and says so throughout.
    for (EPromptAnswer answer : {EPromptAnswer::Cancel, EPromptAnswer::Yes}) {
        SCOPED_TRACE(int(answer));
        whileAsked.clear();
        prompt.messages.clear();
        prompt.answers = {answer};
        ChooseMenuItem(CommandFileClose);
        EXPECT_EQ(prompt.messages, std::vector<std::string>{name.toStdString() + " への変更を保存しますか?"});
        EXPECT_EQ(whileAsked, marked);
        EXPECT_EQ(QStringList({Frame().windowTitle(), Tabs().tabText(1)}), marked);
        EXPECT_EQ(Documents(), 2u);
    }
    // Closing the program asks the same way.
    whileAsked.clear();
    prompt.answers = {EPromptAnswer::Cancel};
    EXPECT_FALSE(Frame().close());
    EXPECT_EQ(whileAsked, marked);
}

TEST_F(DocumentAreaTest, EachNewDocumentIsNamedAsNoOpenDocumentIs) {
    ChooseMenuItem(CommandFileNew);
    ChooseMenuItem(CommandFileNew);
    ASSERT_EQ(Documents(), 3u);
    const QStringList names = {QStringLiteral("Marovindle1"), QStringLiteral("Marovindle2"),
                               QStringLiteral("Marovindle3")};
    QStringList titles, tabs;
    for (size_t i = 0; i < Documents(); ++i) {
        titles.append(ToQString(DocumentAt(i).GetTitle()));
        tabs.append(Tabs().tabText(int(i)));
    }
    EXPECT_EQ(titles, names);
    EXPECT_EQ(tabs, names);
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Marovindle3 - Marovindle"));
    // A name that went with its document is not given again while the program runs.
    ClickTabCloseButton(0);
    ChooseMenuItem(CommandFileNew);
    EXPECT_EQ(DocumentAt(2).GetTitle(), u"Marovindle4");
}

TEST_F(DocumentAreaTest, TheToolbarSubmenuListsEveryPaneAndTheToolbarAndTogglesEach) {
    QStringList expected;
    for (const QDockWidget* pPane : Frame().GetPanes())
        expected.append(pPane->windowTitle());
    expected.append(QStringLiteral("標準"));
    // With a document and without one: the two menu bars share the submenu.
    for (bool withDocument : {true, false}) {
        SCOPED_TRACE(withDocument);
        if (!withDocument) {
            ClickTabCloseButton(0);
            RunIdleBeat();
        }
        QMenu* pList = PaneListMenu();
        ASSERT_NE(pList, nullptr);
        QList<QAction*> items;
        QStringList texts;
        for (QAction* pAction : pList->actions())
            if (pAction->isVisible() && !pAction->isSeparator()) {
                items.append(pAction);
                texts.append(pAction->text());
            }
        EXPECT_EQ(texts, expected);
        const QList<QWidget*> shownBy = [&] {
            QList<QWidget*> widgets;
            for (QDockWidget* pPane : Frame().GetPanes())
                widgets.append(pPane);
            widgets.append(Frame().findChild<QToolBar*>("StandardToolBar"));
            return widgets;
        }();
        ASSERT_EQ(items.size(), shownBy.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(texts[i].toStdString());
            EXPECT_TRUE(items[i]->isChecked());
            // A pane the user closed comes back from its item, and goes again.
            shownBy[i]->close();
            EXPECT_FALSE(items[i]->isChecked());
            items[i]->trigger();
            EXPECT_TRUE(shownBy[i]->isVisible());
            EXPECT_TRUE(items[i]->isChecked());
            items[i]->trigger();
            EXPECT_FALSE(shownBy[i]->isVisible());
            items[i]->trigger();
            EXPECT_TRUE(shownBy[i]->isVisible());
        }
    }
}

TEST_F(DocumentAreaTest, TheStatusBarItemShowsAndHidesTheStatusBarWithItsCheckMark) {
    // With a document and without one: each menu bar has the item.
    for (bool withDocument : {true, false}) {
        SCOPED_TRACE(withDocument);
        if (!withDocument) {
            ClickTabCloseButton(0);
            RunIdleBeat();
        }
        for (bool shown : {false, true, false, true}) {
            ChooseMenuItem(CommandViewStatusBar);
            EXPECT_EQ(Frame().statusBar()->isVisible(), shown);
            QAction* pItem = MenuItem(CommandViewStatusBar);
            ASSERT_NE(pItem, nullptr);
            EXPECT_TRUE(pItem->isCheckable());
            EXPECT_EQ(pItem->isChecked(), shown);
        }
    }
}

TEST_F(DocumentAreaTest, TheMessageLineShowsTheIdleTextAgainOnceAMenuItemsPromptGoes) {
    RunIdleBeat();
    QAction* pItem = MenuItem(CommandDisplayFrameRate);
    ASSERT_NE(pItem, nullptr);
    auto* pMenu = qobject_cast<QMenu*>(pItem->parent());
    ASSERT_NE(pMenu, nullptr);
    // Opened from the menu bar, which passes the menu's prompts on to the window.
    Frame().menuBar()->setActiveAction(pMenu->menuAction());
    QApplication::processEvents();
    ASSERT_TRUE(pMenu->isVisible());
    // The pointer rests on the item, as the arrow keys would bring it there.
    pMenu->setActiveAction(pItem);
    QApplication::processEvents();
    EXPECT_EQ(Frame().statusBar()->currentMessage(), QStringLiteral("ステータスバーのfps表示切り替え"));
    pMenu->close();
    QApplication::processEvents();
    EXPECT_EQ(Frame().statusBar()->currentMessage(), QStringLiteral("レディ"));
}

TEST_F(DocumentAreaTest, TheViewDrawsInItsOwnRectangleWhileAMenuOrAQuestionIsUp) {
    OpenAfresh(2);
    ClickTab(0);
    auto* pWindow = qobject_cast<CChildFrame*>(Area().activeSubWindow()->widget());
    ASSERT_NE(pWindow, nullptr);
    CMarovindleView& view = *pWindow->GetViews().at(0);
    // A zoom by the wheel first, as the user does before opening the menu.
    const QPointF inside(view.width() / 2.0, view.height() / 2.0);
    QWheelEvent wheel(inside, view.mapToGlobal(inside), QPoint(), QPoint(0, 3 * 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    ASSERT_TRUE(ShowsNewFrames(view));
    const QImage alone = ScreenShot();

    QMenu* pMotion = nullptr;
    for (QAction* pTitle : Frame().menuBar()->actions())
        if (pTitle->text() == QStringLiteral("モーション(&T)"))
            pMotion = pTitle->menu();
    ASSERT_NE(pMotion, nullptr);
    Frame().menuBar()->setActiveAction(pMotion->menuAction());
    ASSERT_TRUE(pMotion->isVisible());
    ASSERT_TRUE(ShowsNewFrames(view));
    const QRect menu = pMotion->frameGeometry();
    EXPECT_TRUE(AreaIn(ScreenShot(), menu) == AreaIn(alone, menu));
    pMotion->close();

    QImage asked;
    QRect question;
    QTimer::singleShot(0, &Frame(), [&] {
        QWidget* pQuestion = QApplication::activeModalWidget();
        if (!pQuestion)
            return;
        if (ShowsNewFrames(view)) {
            question = pQuestion->frameGeometry();
            asked = ScreenShot();
        }
        pQuestion->close();
    });
    QMessageBox::question(&Frame(), QStringLiteral("Marovindle"), QStringLiteral("よろしいですか？"));
    ASSERT_FALSE(asked.isNull());
    EXPECT_TRUE(AreaIn(asked, question) == AreaIn(alone, question));
}

} // namespace
} // namespace Application
