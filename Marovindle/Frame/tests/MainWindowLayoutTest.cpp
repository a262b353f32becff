// The main window's layout: the built-in one at the smallest start size, and the one the user left,
// which comes back whole at the next start or not at all, and is kept only from a usable window.
#include "Marovindle/Frame/tests/DocumentFixture.h"
#include "Marovindle/Panes/BoneView.h"
#include "Marovindle/Panes/MaterialView.h"
#include "Marovindle/Panes/ModelView.h"
#include "Marovindle/Panes/MorfView.h"
#include "Marovindle/Panes/MotionControl.h"
#include "Marovindle/Panes/MotionView.h"
#include "Platform/tests/TestData.h"

#include <QCursor>
#include <QDockWidget>
#include <QHeaderView>
#include <QMdiArea>
#include <QMenuBar>
#include <QToolBar>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <sstream>

namespace Application {
namespace {

using namespace Application::test;

class MainWindowLayoutTest : public MainFrameTest {
protected:
    std::unique_ptr<CTestFrame> StartFrame() {
        auto frame = MakeFrame();
        CStatus status;
        EXPECT_TRUE(frame->Create(&status)) << std::hex << status.GetStatus();
        frame->show();
        // Once shown, the window gives the side lists their rows, and lays its panes out again.
        QApplication::processEvents();
        QApplication::processEvents();
        return frame;
    }
    // The window goes without closing, so it leaves nothing in the settings.
    void Discard(std::unique_ptr<CTestFrame>& frame) {
        manager.SetMainFrame(nullptr);
        frame.reset();
    }

    // Where every pane and the toolbar are, and the window's size.
    struct SPlace {
        std::string what;
        QSize size;
    };
    static std::vector<SPlace> Describe(CMainFrame& frame) {
        std::vector<SPlace> places;
        for (QDockWidget* pPane : frame.GetPanes()) {
            // The docked panes of its tab group (the group a floating pane left keeps no tab of it).
            const QList<QDockWidget*> tabs = frame.tabifiedDockWidgets(pPane);
            std::ostringstream text;
            text << pPane->objectName().toStdString() << ": area " << frame.dockWidgetArea(pPane)
                 << (pPane->isFloating() ? " floating" : "") << (pPane->isHidden() ? " hidden" : "")
                 << ", tabbed with " << std::count_if(tabs.begin(), tabs.end(), [](QDockWidget* pTab) {
                        return !pTab->isFloating();
                    });
            // A pane behind another's tab keeps whatever size it last had.
            const bool shown = !pPane->isHidden() && !pPane->visibleRegion().isEmpty();
            places.push_back({text.str(), shown ? pPane->size() : QSize()});
        }
        const Qt::ToolBarArea toolbar = frame.toolBarArea(frame.findChild<QToolBar*>("StandardToolBar"));
        places.push_back({"toolbar: area " + std::to_string(toolbar), QSize()});
        places.push_back({frame.isMaximized() ? "window maximized" : "window", frame.size()});
        return places;
    }
    // The same places, and sizes within the pixel that splitting a restored size may round away.
    static void ExpectSameLayout(const std::vector<SPlace>& actual, const std::vector<SPlace>& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i) {
            EXPECT_EQ(actual[i].what, expected[i].what);
            const QSize difference = actual[i].size - expected[i].size;
            EXPECT_TRUE(std::abs(difference.width()) <= 1 && std::abs(difference.height()) <= 1)
                << actual[i].what << ": " << actual[i].size.width() << "x" << actual[i].size.height()
                << " for " << expected[i].size.width() << "x" << expected[i].size.height();
        }
    }

    // A layout the user changed in every way that is kept, left by closing the window.
    std::vector<SPlace> LeaveChangedLayout() {
        auto frame = StartFrame();
        const std::vector<QDockWidget*>& panes = frame->GetPanes();
        frame->resize(1200, 760);
        panes[5]->setFloating(true);
        panes[5]->setGeometry(100, 120, 300, 200);
        frame->addDockWidget(Qt::BottomDockWidgetArea, panes[2]);
        panes[7]->hide();
        frame->addToolBar(Qt::LeftToolBarArea, frame->findChild<QToolBar*>("StandardToolBar"));
        QApplication::processEvents();
        frame->resizeDocks({panes[6]}, {600}, Qt::Horizontal);
        QApplication::processEvents();
        const std::vector<SPlace> left = Describe(*frame);
        // What earlier versions of the program kept instead: Qt's own bytes.
        qtState = frame->saveState(1);
        qtGeometry = frame->saveGeometry();
        EXPECT_TRUE(frame->close());
        Discard(frame);
        return left;
    }
    std::string Layout() const {
        std::u16string text;
        registry.GetText(CSettingsStore::WindowLayoutKey, u"Layout", &text);
        return Platform::Utf16ToUtf8(text);
    }
    void SetLayout(const char16_t* name, const std::string& text) {
        registry.SetText(CSettingsStore::WindowLayoutKey, name, Platform::Utf8ToUtf16(text));
    }

    QByteArray qtState, qtGeometry;
};

TEST_F(MainWindowLayoutTest, TheLayoutTheUserLeftComesBackAtTheNextStart) {
    auto first = StartFrame();
    const std::vector<SPlace> builtIn = Describe(*first);
    Discard(first);
    const std::vector<SPlace> left = LeaveChangedLayout();
    const auto what = [](const std::vector<SPlace>& places) {
        std::string text;
        for (const SPlace& place : places)
            text += place.what + "\n";
        return text;
    };
    ASSERT_NE(what(left), what(builtIn));
    auto next = StartFrame();
    ExpectSameLayout(Describe(*next), left);
    // A maximized window comes back maximized.
    next->showMaximized();
    QApplication::processEvents();
    EXPECT_TRUE(next->close());
    Discard(next);
    auto last = StartFrame();
    EXPECT_TRUE(last->isMaximized());
    Discard(last);
}

// A saved layout damaged in any byte, cut anywhere, of another version or foreign leaves the built-in
// layout: on a window that has it, and on a window that starts with such a value.
TEST_F(MainWindowLayoutTest, ADamagedOrForeignLayoutLeavesTheWholeBuiltInOne) {
    auto first = StartFrame();
    const std::vector<SPlace> builtIn = Describe(*first);
    Discard(first);
    LeaveChangedLayout();
    const std::string saved = Layout();
    ASSERT_FALSE(saved.empty());
    const std::string kept = registry.Serialize();
    std::vector<std::pair<std::string, std::string>> damaged = {
        {"Qt's own bytes", qtState.toBase64().toStdString()},
        {"foreign text", "Marovindle"},
        {"an older version", std::string(saved).replace(saved.find("layout 1"), 8, "layout 0")},
    };
    for (size_t i = 0; i < saved.size(); ++i) {
        std::string flipped = saved;
        flipped[i] = char(flipped[i] ^ 0x5A);
        damaged.emplace_back("byte " + std::to_string(i) + " flipped", flipped);
        damaged.emplace_back("cut at " + std::to_string(i), saved.substr(0, i));
    }
    registry.DeleteValue(CSettingsStore::WindowLayoutKey, u"Layout");
    auto frame = StartFrame();
    ASSERT_NO_FATAL_FAILURE(ExpectSameLayout(Describe(*frame), builtIn));
    for (const auto& [name, value] : damaged) {
        SCOPED_TRACE(name);
        SetLayout(u"Layout", value);
        frame->RestoreWindowLayout();
        QApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(ExpectSameLayout(Describe(*frame), builtIn));
    }
    Discard(frame);

    // The value of an earlier version with one byte of Qt's state changed stopped every start in Qt.
    QByteArray qtDamaged = qtState;
    qtDamaged[59] = char(qtDamaged[59] ^ 0x5A);
    const struct {
        const char* name;
        std::function<void()> damage;
    } starts[] = {
        {"an earlier version's value with a changed byte",
         [&] {
             registry.DeleteValue(CSettingsStore::WindowLayoutKey, u"Layout");
             SetLayout(u"State", qtDamaged.toBase64().toStdString());
             SetLayout(u"Geometry", qtGeometry.toBase64().toStdString());
         }},
        {"half the value",
         [&] {
             SetLayout(u"Layout", saved.substr(0, saved.size() / 2));
         }},
        // Settings of an older version: the migration drops the saved layout.
        {"settings without a version",
         [&] {
             registry.DeleteValue(CSettingsStore::Section, u"Version");
         }},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        ASSERT_TRUE(registry.Parse(kept));
        start.damage();
        auto next = StartFrame();
        ExpectSameLayout(Describe(*next), builtIn);
        // The built-in layout is what the window keeps at its end, in place of what it could not take.
        EXPECT_TRUE(next->close());
        Discard(next);
        EXPECT_EQ(registry.GetValueType(CSettingsStore::WindowLayoutKey, u"State"),
                  Platform::ERegistryValueType::None);
        auto after = StartFrame();
        ExpectSameLayout(Describe(*after), builtIn);
        Discard(after);
    }
}

// A window whose panes were squeezed past use at its end leaves the layout saved before.
TEST_F(MainWindowLayoutTest, AWindowSqueezedPastUseKeepsTheLayoutSavedBefore) {
    const std::vector<SPlace> left = LeaveChangedLayout();
    const std::string saved = Layout();
    auto frame = StartFrame();
    QDockWidget* pMotion = frame->GetPanes()[6];
    frame->resizeDocks({pMotion}, {60}, Qt::Horizontal);
    QApplication::processEvents();
    ASSERT_LT(pMotion->width(), 240);
    EXPECT_TRUE(frame->close());
    Discard(frame);
    EXPECT_EQ(Layout(), saved);
    auto next = StartFrame();
    ExpectSameLayout(Describe(*next), left);
    Discard(next);
}

// A saved window larger than its screen is now, or partly off it, comes back whole on that screen,
// moved and then shrunk; a floating pane that would be off the screens comes back beside its side
// inside the window, below the menu bar.
TEST_F(MainWindowLayoutTest, ASavedPlaceThatNoLongerFitsTheScreenIsBroughtBackOntoIt) {
    const QScreen* pScreen = TestScreen({1600, 1000});
    if (!pScreen)
        GTEST_SKIP() << "the tests' offscreen screens are not there";
    LeaveChangedLayout();
    SWindowLayout saved;
    ASSERT_TRUE(ParseWindowLayout(CString(Platform::Utf8ToUtf16(Layout())), &saved));
    const uint32_t floating = 5;
    ASSERT_TRUE(saved.panes[floating].floating);
    const QRect area = pScreen->availableGeometry();
    const struct {
        const char* name;
        QRect window, pane, fitted;
    } cases[] = {
        {"larger than the screen",
         {area.x(), area.y(), 2560, 1440},
         {-5000, -5000, 300, 200},
         {area.x(), area.y(), 1600, 1000}},
        {"a corner on the screen",
         {area.x() + 1200, area.y() + 700, 1280, 800},
         {area.right() - 100, area.y() + 100, 300, 200},
         {area.x() + 320, area.y() + 200, 1280, 800}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SWindowLayout layout = saved;
        layout.window = {c.window.x(), c.window.y(), c.window.width(), c.window.height()};
        layout.panes[floating].rect = {c.pane.x(), c.pane.y(), c.pane.width(), c.pane.height()};
        ASSERT_TRUE(IsUsableWindowLayout(layout));
        SetLayout(u"Layout", Platform::Utf16ToUtf8(FormatWindowLayout(layout).Str()));
        auto frame = StartFrame();
        EXPECT_EQ(frame->frameGeometry(), c.fitted);
        const QDockWidget& pane = *frame->GetPanes()[floating];
        ASSERT_TRUE(pane.isFloating());
        const QRect inside = frame->geometry().adjusted(0, frame->menuBar()->height(), 0, 0);
        EXPECT_TRUE(inside.contains(pane.geometry()))
            << pane.x() << "," << pane.y() << " " << pane.width() << "x" << pane.height();
        EXPECT_EQ(pane.size(), c.pane.size());
        // Beside the side it was docked on.
        if (layout.panes[floating].side == EDockSide::Right)
            EXPECT_EQ(pane.geometry().right(), inside.right());
        else
            EXPECT_EQ(pane.geometry().left(), inside.left());
        Discard(frame);
    }
}

// On a screen smaller than a common desktop the scene keeps the largest part of the window, the panes
// narrowed in proportion: at a first start there, and with a layout left on the desktop, its window
// normal or maximized. On the screen it was left on, that layout comes back as it was.
TEST_F(MainWindowLayoutTest, OnASmallerScreenTheSceneKeepsTheLargestPartOfTheWindow) {
    const QScreen* pLarge = TestScreen({1920, 1080});
    if (!pLarge || !TestScreen({1280, 800}) || !TestScreen({1366, 768}))
        GTEST_SKIP() << "the tests' offscreen screens are not there";
    // The program starts on the screen the pointer is on.
    struct SPointerBack {
        ~SPointerBack() { QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center()); }
    } pointerBack;
    const auto startOn = [&](const QScreen& screen) {
        QCursor::setPos(screen.geometry().center());
        return StartFrame();
    };
    const auto expectSceneLargest = [](const CMainFrame& frame) {
        const QWidget& scene = *frame.GetMdiArea();
        for (const QDockWidget* pPane : frame.GetPanes()) {
            if (pPane->isHidden() || pPane->visibleRegion().isEmpty())
                continue;
            EXPECT_GT(scene.width() * scene.height(), pPane->width() * pPane->height())
                << pPane->windowTitle().toStdString() << " " << pPane->width() << "x" << pPane->height()
                << " beside the scene's " << scene.width() << "x" << scene.height();
        }
    };
    auto first = startOn(*pLarge);
    ASSERT_EQ(first->frameGeometry(), pLarge->availableGeometry());
    EXPECT_TRUE(first->close());
    Discard(first);
    const std::string leftText = Layout();
    auto again = startOn(*pLarge);
    const std::vector<SPlace> left = Describe(*again);
    Discard(again);
    SWindowLayout saved;
    ASSERT_TRUE(ParseWindowLayout(CString(Platform::Utf8ToUtf16(leftText)), &saved));

    for (const QSize size : {QSize(1280, 800), QSize(1366, 768)}) {
        const std::string screen = std::to_string(size.width()) + "x" + std::to_string(size.height());
        const QScreen& small = *TestScreen(size);
        const QRect area = small.availableGeometry();
        {
            SCOPED_TRACE("a first start on " + screen);
            registry.DeleteValue(CSettingsStore::WindowLayoutKey, u"Layout");
            auto frame = startOn(small);
            EXPECT_EQ(frame->frameGeometry(), area);
            expectSceneLargest(*frame);
            Discard(frame);
        }
        for (const bool maximized : {false, true}) {
            SCOPED_TRACE("the layout brought to " + screen + (maximized ? " maximized" : ""));
            SWindowLayout moved = saved;
            moved.window.x = area.x();
            moved.window.y = area.y();
            moved.maximized = maximized;
            SetLayout(u"Layout", Platform::Utf16ToUtf8(FormatWindowLayout(moved).Str()));
            auto frame = startOn(small);
            EXPECT_EQ(frame->frameGeometry(), area);
            expectSceneLargest(*frame);
            Discard(frame);
        }
    }
    SetLayout(u"Layout", leftText);
    auto back = startOn(*pLarge);
    ExpectSameLayout(Describe(*back), left);
    Discard(back);
}

class MainWindowDefaultLayoutTest : public DocumentCloseTest {};

TEST_F(MainWindowDefaultLayoutTest, AtTheSmallestStartSizeEveryPaneIsUsable) {
    MV_REQUIRE_TESTDATA();
    CMainFrame& frame = *framework.GetMainFrame();
    EXPECT_EQ(frame.size(), QSize(1280, 800));
    const std::string model = (MvTest::TestDataDir() / "unity-mmd-loader" / "mmt_test_model.pmx").string();
    CStatus status;
    ASSERT_TRUE(manager.ImportModel(CString(Platform::Utf8ToUtf16(model)), &status))
        << std::hex << status.GetStatus();
    // Rows come with a motion: the model's rest pose at frame 0.
    ASSERT_TRUE(manager.CreateInitialMotion(0, &status)) << std::hex << status.GetStatus();
    QApplication::processEvents();
    // The motion view: its names, their status and at least 20 frame columns.
    CMotionView* pMotion = frame.findChild<CMotionView*>();
    ASSERT_NE(pMotion, nullptr);
    const CControlParentListCtrl& rows = *pMotion->GetList()->GetListHwnd();
    // Its first names, every status and the titles whole.
    for (const int column : {0, 1}) {
        EXPECT_GE(rows.header()->sectionSize(column), rows.header()->sectionSizeHint(column))
            << "the title of column " << column;
        for (int32_t row = 0; row < (column == 0 ? std::min(rows.GetItemCount(), 20) : rows.GetItemCount());
             ++row)
            EXPECT_LE(rows.GetCellTextWidth(row, column), rows.columnWidth(column))
                << "row " << row << ", column " << column;
    }
    const CMotionControl* pStrip = pMotion->GetStrip(0);
    ASSERT_NE(pStrip, nullptr);
    EXPECT_GE(pStrip->GetParam().ColumnsIn(pStrip->width()), 20) << pStrip->width() << " pixels";
    // Each side pane, brought to the front of its tab group, has room for eight rows of its list,
    // filled from a model with materials, bones and morphs.
    const std::string morphs =
        (MvTest::TestDataDir() / "unity-mmd-loader" / "test_hair_physics.pmx").string();
    ASSERT_TRUE(manager.ImportModel(CString(Platform::Utf8ToUtf16(morphs)), &status))
        << std::hex << status.GetStatus();
    QApplication::processEvents();
    const struct {
        const char* name;
        QWidget* pane;
    } panes[] = {
        {"model", frame.findChild<CModelView*>()},
        {"material", frame.findChild<CMaterialView*>()},
        {"bone", frame.findChild<CBoneView*>()},
        {"morph", frame.findChild<CMorfView*>()},
    };
    for (const auto& p : panes) {
        SCOPED_TRACE(p.name);
        ASSERT_NE(p.pane, nullptr);
        for (QWidget* dock = p.pane; dock; dock = dock->parentWidget()) {
            if (auto* pDock = qobject_cast<QDockWidget*>(dock))
                pDock->raise();
        }
        QApplication::processEvents();
        const QTreeWidget* pList = nullptr;
        for (const QTreeWidget* list : p.pane->findChildren<QTreeWidget*>()) {
            if (list->isVisible() && (!pList || list->height() > pList->height()))
                pList = list;
        }
        ASSERT_NE(pList, nullptr);
        ASSERT_GT(pList->topLevelItemCount(), 0);
        const int rowHeight = pList->visualItemRect(pList->topLevelItem(0)).height();
        ASSERT_GT(rowHeight, 0);
        EXPECT_GE(pList->viewport()->height(), 8 * rowHeight) << "rows of " << rowHeight << " pixels";
    }
}

} // namespace
} // namespace Application
