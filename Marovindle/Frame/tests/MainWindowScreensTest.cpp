// The main window on screens of different sizes: a first start takes the available area of the screen
// it opens on and gives the scene the largest share of it.
#include "Marovindle/Frame/ApplicationStyle.h"
#include "Marovindle/Frame/DialogControllerOpe.h"
#include "Marovindle/Frame/DialogSettings.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MarovindleView.h"
#include "Marovindle/Frame/tests/DocumentFixture.h"

#include <QCursor>
#include <QDockWidget>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>

namespace Application {
namespace {

using namespace Application::test;

// The window opens on the screen the pointer is on, as a program started from there does, in the
// program's own font.
class MainWindowScreensTest : public DocumentCloseTest, public testing::WithParamInterface<QSize> {
protected:
    void SetUp() override {
        QScreen* pScreen = TestScreen(GetParam());
        if (!pScreen)
            GTEST_SKIP() << "the tests' offscreen screens are not there";
        QCursor::setPos(pScreen->geometry().center());
        SetApplicationFont();
        DocumentCloseTest::SetUp();
        QApplication::processEvents();
        QApplication::processEvents();
        screen = pScreen;
    }
    void TearDown() override {
        if (screen)
            DocumentCloseTest::TearDown();
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
        QApplication::setFont(testFont);
    }

    const QFont testFont = QApplication::font();
    QScreen* screen = nullptr;
};

TEST_P(MainWindowScreensTest, AFirstStartFillsTheScreensAreaWithTheSceneTheLargestPart) {
    CMainFrame& frame = *framework.GetMainFrame();
    EXPECT_EQ(frame.frameGeometry(), screen->availableGeometry());
    const CMarovindleView& view = *frame.GetActiveDocumentWindow()->GetViews().at(0);
    const int sceneArea = view.width() * view.height();
    for (const QDockWidget* pPane : frame.GetPanes()) {
        if (pPane->isHidden() || pPane->visibleRegion().isEmpty())
            continue;
        EXPECT_GT(sceneArea, pPane->width() * pPane->height())
            << pPane->windowTitle().toStdString() << " " << pPane->width() << "x" << pPane->height()
            << " beside the scene's " << view.width() << "x" << view.height();
    }
    // On a common desktop the scene takes at least half the window's width.
    if (GetParam().width() >= 1920) {
        EXPECT_GE(2 * view.width(), frame.width()) << view.width();
    }
}

// The settings dialog opens at the size its pages need, centred on the main window and within it: the
// controller rows without scrolling sideways and the state list with every state.
TEST_P(MainWindowScreensTest, TheSettingsDialogOpensAtItsPagesSizeWithinTheWindow) {
    CMainFrame& frame = *framework.GetMainFrame();
    // The menu bar of an open document comes on the window's idle beat.
    RunIdleBeat();
    bool opened = false;
    QTimer::singleShot(0, [&] {
        auto* pDialog = qobject_cast<CDialogSettings*>(QApplication::activeModalWidget());
        if (!pDialog) {
            ADD_FAILURE() << "no settings dialog";
            return;
        }
        opened = true;
        EXPECT_EQ(pDialog->size(), pDialog->sizeHint());
        EXPECT_TRUE(frame.geometry().contains(pDialog->frameGeometry()))
            << pDialog->width() << "x" << pDialog->height() << " in " << frame.width() << "x"
            << frame.height();
        const QPoint offCentre = pDialog->frameGeometry().center() - frame.frameGeometry().center();
        EXPECT_LE(offCentre.manhattanLength(), 2) << offCentre.x() << "," << offCentre.y();
        CDialogControllerOpe* pPage = pDialog->GetControllerPage();
        pDialog->GetTabs()->setCurrentWidget(pPage);
        QApplication::processEvents();
        // Whatever input type's functions the rows offer.
        for (int input = 0; input < pPage->GetInputList()->count(); ++input) {
            pPage->GetInputList()->setCurrentRow(input);
            QApplication::processEvents();
            for (const QScrollArea* pArea : pPage->findChildren<QScrollArea*>())
                EXPECT_EQ(pArea->horizontalScrollBar()->maximum(), 0)
                    << "the rows scroll sideways for "
                    << pPage->GetInputList()->item(input)->text().toStdString();
        }
        for (QListWidget* pList : {pPage->GetStateList(), pPage->GetInputList()})
            EXPECT_GE(pList->viewport()->height(), pList->count() * pList->sizeHintForRow(0))
                << pList->count() << " rows in " << pList->viewport()->height() << " pixels";
        pDialog->reject();
    });
    ChooseMenuItem(CommandSettings);
    EXPECT_TRUE(opened);
}

INSTANTIATE_TEST_SUITE_P(Screens, MainWindowScreensTest,
                         testing::Values(QSize(1920, 1080), QSize(1280, 800), QSize(1366, 768)),
                         [](const testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

} // namespace
} // namespace Application
