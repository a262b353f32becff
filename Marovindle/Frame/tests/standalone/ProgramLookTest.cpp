// The main window dressed as the program dresses it (its font, Qt's Japanese catalogue and its style),
// in a Qt application of its own: every menu item shows its whole text, and Qt's own buttons speak
// Japanese.
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Frame/ApplicationStyle.h"
#include "Marovindle/Frame/QtServices.h"
#include "Marovindle/Frame/tests/FrameFixture.h"
#include "Marovindle/Panes/BoneView.h"
#include "Marovindle/Panes/MaterialView.h"
#include "Marovindle/Panes/ModelView.h"
#include "Marovindle/Panes/MorfView.h"
#include "Marovindle/Panes/MotionView.h"
#include "Marovindle/Panes/OutputWnd.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPaintEngine>
#include <QPainter>
#include <QTimer>
#include <chrono>
#include <functional>

// Under the leak checker of a sanitizer build: the font library keeps caches for the life of the
// process that it never frees; they are not the frame's leaks.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace Application {
namespace {

using namespace Application::test;

// A paint engine that keeps the texts it is asked to draw and draws nothing.
class CTextRecorder final : public QPaintEngine {
public:
    CTextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts += item.text(); }
    Type type() const override { return QPaintEngine::User; }

    // Every text drawn, one after the other.
    QString texts;
};

class CTextDevice final : public QPaintDevice {
public:
    explicit CTextDevice(QSize size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QString& Texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return std::numeric_limits<int>::max();
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    mutable CTextRecorder m_engine;
};

// The texts the widget paints.
QString PaintedTexts(QWidget& widget) {
    CTextDevice device(widget.size());
    QPainter painter(&device);
    widget.render(&painter);
    painter.end();
    return device.Texts();
}

// An item's text and shortcut as they are painted: the mnemonic markers gone.
struct SItemText {
    QString text;
    QString shortcut;
};

SItemText ItemText(const QAction& action) {
    QString text = action.text();
    QString shortcut = action.shortcut().toString(QKeySequence::NativeText);
    if (const qsizetype tab = text.indexOf(u'\t'); tab >= 0) {
        shortcut = text.mid(tab + 1);
        text.truncate(tab);
    }
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&');
    return {text, shortcut};
}

// Opens the menu as the user would, then reads what each item paints, and so on into its submenus.
void ExpectWholeItemTexts(QMenu& menu, const QString& where) {
    menu.popup(QPoint(0, 0));
    QApplication::processEvents();
    const QString painted = PaintedTexts(menu);
    const QFontMetrics metrics(menu.font());
    EXPECT_FALSE(painted.contains(QChar(0x2026))) << where.toStdString() << ": " << painted.toStdString();
    for (QAction* pAction : menu.actions()) {
        if (pAction->isSeparator() || !pAction->isVisible())
            continue;
        const SItemText item = ItemText(*pAction);
        const QString path = where + QStringLiteral(" > ") + item.text;
        EXPECT_TRUE(painted.contains(item.text))
            << path.toStdString() << "\npainted: " << painted.toStdString();
        EXPECT_TRUE(painted.contains(item.shortcut)) << path.toStdString();
        EXPECT_GE(menu.actionGeometry(pAction).width(),
                  metrics.horizontalAdvance(item.text) + metrics.horizontalAdvance(item.shortcut))
            << path.toStdString();
        if (QMenu* pSubmenu = pAction->menu())
            ExpectWholeItemTexts(*pSubmenu, path);
    }
    menu.hide();
}

// The menu bar's menus by their titles, each walked.
QStringList WalkMenuBar(CMainFrame& frame) {
    QStringList titles;
    for (QAction* pAction : frame.menuBar()->actions()) {
        if (QMenu* pMenu = pAction->menu()) {
            titles.append(pAction->text());
            ExpectWholeItemTexts(*pMenu, pAction->text());
        }
    }
    return titles;
}

// Runs check on the popup the widget opens for a right click at the point, then closes it.
void ExpectContextMenu(QWidget& widget, QPoint point, const QString& where) {
    bool seen = false;
    // Runs inside the menu's own event loop; gone with this function when no menu came.
    QTimer whileOpen;
    whileOpen.setSingleShot(true);
    QObject::connect(&whileOpen, &QTimer::timeout, [&] {
        if (auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            seen = true;
            ExpectWholeItemTexts(*pMenu, where);
            pMenu->close();
        }
    });
    whileOpen.start(0);
    // A list takes the mouse's requests on its viewport.
    auto* pScrollArea = qobject_cast<QAbstractScrollArea*>(&widget);
    QWidget& receiver = pScrollArea ? *pScrollArea->viewport() : widget;
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, receiver.mapToGlobal(point));
    QApplication::sendEvent(&receiver, &event);
    EXPECT_TRUE(seen) << where.toStdString() << ": no context menu";
}

class ProgramLook : public MainFrameTest {
protected:
    ProgramLook() {
        // As the program does right after making its application.
        static const bool translated = [] {
            SetApplicationFont();
            return InstallQtTranslations();
        }();
        m_translated = translated;
    }
    void TearDown() override {
        if (frame && document)
            frame->RemoveDocumentWindows(*document);
        if (document) {
            CStatus status;
            document->OnCloseDocument(&status);
        }
        document.reset();
        manager.SetMainFrame(nullptr);
        frame.reset();
    }

    void StartFrame() {
        frame = MakeFrame();
        CStatus status;
        ASSERT_TRUE(frame->Create(&status)) << std::hex << status.GetStatus();
        frame->resize(1280, 800);
        frame->show();
        QApplication::processEvents();
    }
    // Lets the window's idle beat run until the condition holds; only a hang waits out the minute.
    static bool ProcessUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }

    bool m_translated = false;
    std::unique_ptr<CTestFrame> frame;
    std::unique_ptr<CMarovindleDoc> document;
};

TEST_F(ProgramLook, EveryMenuItemShowsItsWholeText) {
    ASSERT_NO_FATAL_FAILURE(StartFrame());
    // Without a document: the menu bar of the file, view and help menus.
    EXPECT_EQ(WalkMenuBar(*frame).size(), 3);

    document = std::make_unique<CMarovindleDoc>(manager);
    CStatus status;
    ASSERT_NE(frame->AddDocumentWindow(*document, &status), nullptr) << std::hex << status.GetStatus();
    ASSERT_TRUE(ProcessUntil([&] { return frame->menuBar()->actions().size() == 11; }))
        << "no menu bar for the open document";
    WalkMenuBar(*frame);

    // The panes' own menus, and the main window's list of panes and bars.
    auto* pMotion = frame->findChild<CMotionView*>();
    ASSERT_NE(pMotion, nullptr);
    QWidget* pList = pMotion->GetList();
    ExpectContextMenu(*pMotion, pList->mapTo(pMotion, QPoint(pList->width() / 2, pList->height() - 4)),
                      QStringLiteral("motion view"));
    const std::pair<QWidget*, const char*> panes[] = {{frame->findChild<CBoneView*>(), "bone pane"},
                                                      {frame->findChild<CMaterialView*>(), "material pane"},
                                                      {frame->findChild<CMorfView*>(), "morph pane"},
                                                      {frame->findChild<COutputList*>(), "output pane"}};
    for (const auto& [pPane, name] : panes) {
        ASSERT_NE(pPane, nullptr) << name;
        ExpectContextMenu(*pPane, QPoint(4, 4), QString::fromUtf8(name));
    }
    std::unique_ptr<QMenu> panesMenu(frame->createPopupMenu());
    ASSERT_NE(panesMenu, nullptr);
    ExpectWholeItemTexts(*panesMenu, QStringLiteral("panes"));
}

// In the program's font the panes' title bars and tab bars are tall and the column is tight: at the
// smallest start size the lists of the model and material panes still show eight rows once the shown
// window has laid its panes out, and again in the layout the window was left with.
TEST_F(ProgramLook, AtTheSmallestStartSizeTheSideListsHaveRoomForEightRows) {
    for (const char* start : {"the built-in layout", "the layout left at the last start"}) {
        SCOPED_TRACE(start);
        ASSERT_NO_FATAL_FAILURE(StartFrame());
        QApplication::processEvents();
        const std::pair<const char*, CListViewWithControl*> lists[] = {
            {"models", &frame->findChild<CModelView*>()->GetList()},
            {"materials", &frame->findChild<CMaterialView*>()->GetList()},
        };
        for (const auto& [name, pList] : lists) {
            const CControlParentListCtrl& rows = *pList->GetListHwnd();
            EXPECT_GE(rows.viewport()->height(), 8 * rows.GetRowHeight())
                << name << ": rows of " << rows.GetRowHeight() << " pixels";
        }
        EXPECT_TRUE(frame->close());
        manager.SetMainFrame(nullptr);
        frame.reset();
    }
}

TEST_F(ProgramLook, AQuestionAsksWithJapaneseButtons) {
    ASSERT_TRUE(m_translated) << "Qt's translations are not installed (scripts/install-deps.sh)";
    CQtServices services(registry, false);
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(pBox, nullptr);
        for (const QAbstractButton* pButton : pBox->buttons())
            buttons.append(pButton->text());
        pBox->reject();
    });
    EXPECT_EQ(services.ShowMessage(u"保存しますか？", EPromptButtons::YesNoCancel, EPromptIcon::Question),
              EPromptAnswer::Cancel);
    buttons.sort();
    QStringList expected{QStringLiteral("いいえ(&N)"), QStringLiteral("はい(&Y)"),
                         QStringLiteral("キャンセル")};
    expected.sort();
    EXPECT_EQ(buttons, expected);
}

} // namespace
} // namespace Application
