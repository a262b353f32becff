// The motion view in the main window: its frame counter follows the active document as documents
// are activated and closed, its column widths are kept with the window layout, and the main
// window's keys reach their commands from its buttons and boxes.
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Frame/ChildFrame.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/QtServices.h"
#include "Marovindle/Frame/tests/FrameFixture.h"
#include "Marovindle/Panes/HostedControls.h"
#include "Marovindle/Panes/ModelView.h"
#include "Marovindle/Panes/MorfView.h"
#include "Marovindle/Panes/MotionView.h"
#include "Marovindle/Panes/QtText.h"
#include "Platform/tests/TestData.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Application {
namespace {

using namespace Application::test;

class MotionViewFrameTest : public MainFrameTest {
protected:
    MotionViewFrameTest() {
        SCommandManagerServices services;
        services.prompt = &prompt;
        services.platform = &platform;
        manager.SetServices(services);
        // Settings of this version: nothing to migrate, the layout stays.
        registry.SetDword("AppSettings", u"Version", CSettingsStore::CurrentVersion);
    }
    ~MotionViewFrameTest() override {
        if (frame) {
            CStatus status;
            for (const auto& document : documents)
                manager.ActivateDocument(document.get(), 0, &status);
            manager.SetMainFrame(nullptr);
            frame.reset();
        }
    }

    void Start() {
        frame = MakeFrame();
        CStatus status;
        ASSERT_TRUE(frame->Create(&status)) << std::hex << status.GetStatus();
        view = frame->findChild<CMotionView*>();
        ASSERT_TRUE(view);
        // Without physics only the commands change the pose, so Undo takes back the last command.
        Direct3DUtil::PCDevice3DManagerWithLock lock(frame->GetDevice3DManager());
        frame->GetDevice3DManager()->GetSharedState().GetEnablePhysics() = 0;
    }

    // The window closed (saving its settings), the settings changed, and a new window.
    void Restart(const std::function<void()>& change) {
        frame.reset();
        manager.SetMainFrame(nullptr);
        change();
        Start();
    }

    // A new document in a window of its own, which becomes the active one.
    CMarovindleDoc& AddDocument() {
        documents.push_back(std::make_unique<CMarovindleDoc>(manager));
        CStatus status;
        EXPECT_TRUE(frame->AddDocumentWindow(*documents.back(), &status)) << std::hex << status.GetStatus();
        return *documents.back();
    }

    // The tab of the document's window chosen, as a click on it does.
    void ChooseTab(const CMarovindleDoc& document) {
        for (QMdiSubWindow* window : frame->GetMdiArea()->subWindowList()) {
            const auto* child = qobject_cast<CChildFrame*>(window->widget());
            if (child && &child->GetDocument() == &document)
                frame->GetMdiArea()->setActiveSubWindow(window);
        }
    }

    std::string Counter() const { return view->GetFrameEdit()->text().toStdString(); }
    static std::string Counter(uint32_t current, uint32_t last) {
        return QStringLiteral("%1/%2").arg(current, 7).arg(last, 7).toStdString();
    }

    static CString TestFile(const char* name) {
        return CString(Platform::Utf8ToUtf16((MvTest::TestDataDir() / "unity-mmd-loader" / name).string()));
    }

    // A model and motion of the test data (by default the model with bones and IK), imported into the
    // active document.
    void ImportAnimatedModel(CMarovindleDoc& document, const char* model = "mmt_test_model.pmx",
                             const char* motion = "mmt_test_model_test_motion.vmd") {
        CStatus status;
        ASSERT_TRUE(manager.ImportModel(TestFile(model), &status)) << std::hex << status.GetStatus();
        ASSERT_TRUE(document.ImportMotion(TestFile(motion), &status)) << std::hex << status.GetStatus();
    }

    // A second model, without a motion: the hair model, whose bone "全ての親" has another index than
    // the animated model's. The animated model stays the active one.
    void ImportModelWithoutMotion() {
        CStatus status;
        ASSERT_TRUE(manager.ImportModel(TestFile("test_hair_physics.pmx"), &status))
            << std::hex << status.GetStatus();
        ASSERT_TRUE(manager.SetActiveModel(0, &status)) << std::hex << status.GetStatus();
    }

    void ShowActive() {
        frame->show();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get(), ActivationWaitMs));
    }

    QAction* MenuItem(uint32_t id) {
        for (QAction* pAction : frame->menuBar()->findChildren<QAction*>())
            if (pAction->data().toUInt() == id)
                return pAction;
        return nullptr;
    }

    // The row of the active model's bone track of that name.
    int32_t RowOfBone(const char16_t* name) {
        CStatus status;
        DocData::CDocModel& model = *documents.back()->GetActiveModel(&status);
        for (int32_t row = 0; row < static_cast<int32_t>(view->GetList()->GetRowControls().GetCount());
             ++row) {
            CMotionItem item;
            if (view->GetMotionItem(row, item, &status) && item.elementKind == MotionRowBone &&
                item.groupKind < MotionGroupModel) {
                const uint32_t bone =
                    model.GetMotions().GetBoneTracks().GetAt(item.trackIndex)->GetBoneIndex();
                if (model.GetModelFile().GetBones().GetAt(bone)->GetName().GetText() == std::u16string(name))
                    return row;
            }
        }
        ADD_FAILURE() << "no row for the bone";
        return 0;
    }

    uint32_t CurrentFrame() {
        uint32_t current = 0;
        return *documents.back()->GetCurrentFrame(current);
    }

    // The window shown and active with the animated model in a document of its own, asking its
    // questions and showing its progress in the real dialogs.
    void StartWithRealDialogs() {
        SCommandManagerServices managerServices;
        managerServices.prompt = &qtServices;
        managerServices.progressRunner = &qtServices;
        managerServices.platform = &platform;
        manager.SetServices(managerServices);
        Start();
        ASSERT_NO_FATAL_FAILURE(ImportAnimatedModel(AddDocument()));
        frame->show();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get(), ActivationWaitMs));
    }

    CQtServices qtServices{registry, /*unattended=*/false};
    std::unique_ptr<CTestFrame> frame;
    CMotionView* view = nullptr;
    std::vector<std::unique_ptr<CMarovindleDoc>> documents;
};

// The key the command table gives a command: its item's in the menu bar, else its key without an
// item; empty: none.
QString TableKey(uint32_t id) {
    for (const SFrameMenu& menu : DocumentMenus())
        for (const SFrameCommand& item : menu.items)
            if (item.text && item.id == id && item.shortcut)
                return QString::fromLatin1(item.shortcut);
    for (const SFrameCommand& command : AcceleratorOnlyCommands())
        if (command.id == id)
            return QString::fromLatin1(command.shortcut);
    return {};
}

// A right click on the timeline's rows opens its menu: every item in order, each with the key the
// command table gives its command, as the menu bar shows it.
TEST_F(MotionViewFrameTest, TheContextMenuShowsEveryItemWithTheKeyOfTheCommandTable) {
    Start();
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    const std::pair<const char16_t*, uint32_t> items[] = {
        {u"選択解除(&S)", 32871},
        {nullptr, 0},
        {u"切り取り(&T)", 57635},
        {u"コピー(&C)", 57634},
        {u"貼り付け(&P)", 57637},
        {u"挿入(&I)", 32842},
        {nullptr, 0},
        {u"横選択(&H)", 32807},
        {u"縦選択(&V)", 32808},
        {nullptr, 0},
        {u"横選択上書コピー(&O)", 32845},
        {u"縦範囲選択削除(&D)", 32843},
        {nullptr, 0},
        {u"選択モーションデータ削除(不一致のみ)(&E)", 32846},
        {nullptr, 0},
        {u"変更ありの項目のみ表示(&M)", 32867},
        {u"無効な項目を非表示(&L)", 32793},
        {u"データなしの項目を非表示(&N)", 32794},
        {u"モーションビュー表示更新(&U)", 32863},
        {nullptr, 0},
    };
    QStringList expected;
    for (const auto& [text, id] : items)
        expected << (text ? QStringLiteral("%1 %2 [%3]").arg(id).arg(ToQString(text), TableKey(id))
                          : QStringLiteral("-"));

    QStringList shown;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        for (const QAction* action : menu->actions())
            shown << (action->isSeparator() ? QStringLiteral("-")
                                            : QStringLiteral("%1 %2 [%3]")
                                                  .arg(action->data().toUInt())
                                                  .arg(action->text(), action->shortcut().toString(
                                                                           QKeySequence::PortableText)));
        menu->close();
    });
    QWidget* rows = view->GetList();
    const QPoint point = rows->mapTo(frame.get(), rows->rect().center());
    ASSERT_TRUE(view->ShowsContextMenuAt(view->mapFrom(frame.get(), point)));
    QTest::mouseClick(frame->windowHandle(), Qt::RightButton, {}, point);
    EXPECT_EQ(shown.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

TEST_F(MotionViewFrameTest, TheFrameCounterShowsTheActiveDocumentAfterEveryActivationAndClose) {
    MV_REQUIRE_TESTDATA();
    Start();
    CMarovindleDoc& animated = AddDocument();
    ASSERT_NO_FATAL_FAILURE(ImportAnimatedModel(animated));
    CStatus status;
    ASSERT_TRUE(manager.SetCurrentFrame(3, &status)) << std::hex << status.GetStatus();
    uint32_t last = 0;
    animated.GetModelLastFrame(last);
    ASSERT_GT(last, 3u);
    EXPECT_EQ(Counter(), Counter(3, last));

    AddDocument();
    EXPECT_EQ(Counter(), Counter(0, 0)) << "a new, empty document";
    ChooseTab(animated);
    EXPECT_EQ(Counter(), Counter(3, last)) << "back on the animated document's tab";
    manager.ActivateDocument(&animated, 0, &status);
    EXPECT_EQ(Counter(), Counter(0, 0)) << "the active document closed";
}

// The model hidden from its "表示" box, then shown again by the frame's motion when the user gives up
// the change (No to the commit question).
TEST_F(MotionViewFrameTest, TheModelPanesBoxFollowsTheModelWhenTheChangeIsGivenUp) {
    MV_REQUIRE_TESTDATA();
    Start();
    CMarovindleDoc& document = AddDocument();
    ASSERT_NO_FATAL_FAILURE(ImportAnimatedModel(document));
    CModelView* pane = frame->findChild<CModelView*>();
    ASSERT_TRUE(pane);
    CStatus status;
    QCheckBox& box = pane->GetRowCheckBox(0, &status)->GetButton();
    const auto visible = [&] {
        CStatus modelStatus;
        return document.GetActiveModel(&modelStatus)->GetVisible() != 0;
    };
    box.click();
    ASSERT_FALSE(visible());
    prompt.answers.push_back(EPromptAnswer::No);
    ASSERT_TRUE(manager.SetCurrentFrame(1, &status)) << std::hex << status.GetStatus();
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"モーションの変更を確定しますか？"});
    ASSERT_TRUE(visible());
    EXPECT_TRUE(box.isChecked());
}

// A morph key pasted at the current frame shows in the morph pane at once, as the pose takes it.
TEST_F(MotionViewFrameTest, AMorphKeyPastedAtTheCurrentFrameShowsInTheMorphPaneAtOnce) {
    MV_REQUIRE_TESTDATA();
    Start();
    CMarovindleDoc& document = AddDocument();
    ASSERT_NO_FATAL_FAILURE(
        ImportAnimatedModel(document, "test_vertex_morph.pmx", "test_vertex_morph_motion.vmd"));
    CStatus status;
    DocData::CDocModel& model = *document.GetActiveModel(&status);
    // Two keys of a morph track some frames apart with weights well apart: the first is copied and
    // pasted between them, where the motion gives another weight.
    const auto& tracks = model.GetMotions().GetMorfTracks();
    uint32_t track = 0, copied = 0, between = 0;
    for (uint32_t t = 0; t < tracks.GetCount() && !between; ++t) {
        const auto& keys = tracks.GetAt(t)->GetKeys();
        for (uint32_t k = 0; k + 1 < keys.GetCount() && !between; ++k) {
            const DocData::CVMDMotionMorf &from = *keys.GetAt(k), &to = *keys.GetAt(k + 1);
            if (to.GetFrame() - from.GetFrame() >= 4 &&
                std::fabs(to.GetWeight() - from.GetWeight()) >= 0.2f) {
                track = t;
                copied = from.GetFrame();
                between = (from.GetFrame() + to.GetFrame()) / 2;
            }
        }
    }
    ASSERT_GT(between, 0u) << "no two keys to paste between";
    const uint32_t morph = tracks.GetAt(track)->GetMorfIndex();
    ASSERT_LT(morph, model.GetMorfs().GetWeights().GetCount());

    ASSERT_TRUE(manager.SetCurrentFrame(copied, &status)) << std::hex << status.GetStatus();
    const float pasted = model.GetMorfs().GetWeight(morph);
    MotionRows rows;
    ASSERT_TRUE(view->GetSelectedKeyFrames(rows, &status));
    for (uint32_t r = 0; r < rows.GetCount(); ++r) {
        CMotionItemKeyFrames& row = *rows.GetAt(r);
        for (uint32_t k = 0; k < row.keyFrames.GetCount(); ++k)
            row.keyFrames.GetAt(k)->selected = row.elementKind == MotionRowMorf && row.trackIndex == track &&
                                               row.keyFrames.GetAt(k)->frame == copied;
    }
    ASSERT_TRUE(manager.CopyKeyFrames(&rows, copied, 0, &status)) << std::hex << status.GetStatus();
    ASSERT_TRUE(manager.SetCurrentFrame(between, &status)) << std::hex << status.GetStatus();
    const float before = model.GetMorfs().GetWeight(morph);
    ASSERT_GE(std::fabs(before - pasted), 0.05f);

    CMorfView* pane = frame->findChild<CMorfView*>();
    ASSERT_TRUE(pane);
    const QTreeWidgetItem& cell = *pane->GetList().GetListHwnd()->topLevelItem(int(morph));
    EXPECT_EQ(cell.text(1), QString::asprintf("%1.2f", double(before)));
    ASSERT_TRUE(manager.PasteKeyFrames(0, &status)) << std::hex << status.GetStatus();
    EXPECT_EQ(model.GetMorfs().GetWeight(morph), pasted) << "the pose takes the pasted key";
    EXPECT_EQ(cell.text(1), QString::asprintf("%1.2f", double(pasted)));
}

TEST_F(MotionViewFrameTest, ColumnWidthsAreKeptWithTheLayoutAndADamagedOneIsIgnored) {
    constexpr std::string_view Key = "Workspace/MotionView";
    registry.SetDword(Key, u"NameColumnWidth", 150);
    registry.SetText(Key, u"StatusColumnWidth", u"wide");
    Start();
    CListViewWithControl& list = *view->GetList();
    EXPECT_EQ(list.GetColumnWidth(0), 150);
    EXPECT_EQ(list.GetListHwnd()->columnWidth(0), 150);
    EXPECT_EQ(list.GetColumnWidth(1), 0) << "a text is no width";

    list.SetColumnWidth(1, 90);
    CStatus status;
    ASSERT_TRUE(frame->SaveSettings(&status));
    uint32_t name = 0, statusWidth = 0;
    EXPECT_TRUE(registry.GetDword(Key, u"NameColumnWidth", &name));
    EXPECT_TRUE(registry.GetDword(Key, u"StatusColumnWidth", &statusWidth));
    EXPECT_EQ(name, 150u);
    EXPECT_EQ(statusWidth, 90u);

    // Out of range, and a layout the migration of older settings dropped.
    Restart([&] { registry.SetDword(Key, u"StatusColumnWidth", 0xFFFFFFFF); });
    EXPECT_EQ(view->GetList()->GetColumnWidth(0), 150);
    EXPECT_EQ(view->GetList()->GetColumnWidth(1), 0);
    Restart([&] { registry.DeleteValue("AppSettings", u"Version"); });
    EXPECT_EQ(view->GetList()->GetColumnWidth(0), 0);
}

// A step button whose move asks whether to commit the pose, in a real message box: once the box is
// answered the main window is the active one again, and Ctrl+Space plays and stops the motion from
// the step button or any other control that has the focus, as its menu item does.
TEST_F(MotionViewFrameTest, CtrlSpacePlaysAndStopsAfterAStepButtonsQuestionIsAnswered) {
    MV_REQUIRE_TESTDATA();
    ASSERT_NO_FATAL_FAILURE(StartWithRealDialogs());
    CMarovindleDoc& document = *documents.back();
    // The model hidden from its box: the next step asks first.
    CModelView* pane = frame->findChild<CModelView*>();
    CStatus status;
    pane->GetRowCheckBox(0, &status)->GetButton().click();
    QString question;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        question = box->text();
        box->button(QMessageBox::No)->click();
    });
    QPushButton* step = view->GetButton(MotionViewStepForwardId);
    QTest::mouseClick(step, Qt::LeftButton);
    EXPECT_EQ(question, QStringLiteral("モーションの変更を確定しますか？"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QApplication::activeWindow() == frame.get(); }, ActivationWaitMs));

    // The key is the command's wherever the focus is; a key the frame box types stays the box's.
    QWidget* const targets[] = {step, view->GetPlayButton(), view->GetFrameEdit(), view->GetSlider(),
                                pane->findChild<QCheckBox*>()};
    for (QWidget* target : targets) {
        SCOPED_TRACE(target->metaObject()->className());
        // Each from the first frame, stopped: played frames may have reached the end meanwhile.
        document.SetMotionState(Direct3DUtil::CMotionState::Stopped, &status);
        manager.SetCurrentFrame(0, &status);
        target->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Space, Qt::ControlModifier);
        EXPECT_TRUE(document.GetMotionState().IsPlaying());
        QTest::keyClick(target, Qt::Key_Space, Qt::ControlModifier);
        EXPECT_FALSE(document.GetMotionState().IsPlaying());
    }
    QLineEdit* edit = view->GetFrameEdit();
    edit->setFocus();
    edit->setText(QStringLiteral("1"));
    QTest::keyClick(edit, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("1 "));
    EXPECT_FALSE(document.GetMotionState().IsRecording());
}

// The question a frame move asks while the mouse holds a gesture on the timeline (a rubber band in the
// strips, a drag on the ruler, each scrolling at the right edge) comes once, in a real message box,
// with the mouse its own: the gesture has ended, and the frame stays where the answer left it.
TEST_F(MotionViewFrameTest, AQuestionDuringAnEdgeScrollEndsTheGestureAndComesOnce) {
    MV_REQUIRE_TESTDATA();
    ASSERT_NO_FATAL_FAILURE(StartWithRealDialogs());
    CMarovindleDoc& document = *documents.back();
    CListViewWithControl& list = *view->GetList();
    CMotionTimeBar& ruler = *view->GetRuler();
    CMotionControl& strip = *view->GetStrip(1);
    // The cursor rests in the right edge zone whenever the edge timer looks.
    const int rightZone = list.width() - list.GetListHwnd()->frameWidth() -
                          list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &list) - 10;
    list.SetCursorSource([&] { return list.mapToGlobal(QPoint(rightZone, list.height() / 2)); });
    // Steps of one frame, whatever keys an earlier test left held.
    view->SetModifierSource([] { return Qt::KeyboardModifiers(); });
    const auto send = [](QWidget& target, QEvent::Type type, const QPoint& at) {
        QMouseEvent event(type, QPointF(at), QPointF(target.mapToGlobal(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(QWidget::mouseGrabber() ? QWidget::mouseGrabber() : &target, &event);
    };
    QWidget& cells = *list.GetListHwnd()->viewport();
    const QPoint inStrip =
        cells.mapFromGlobal(strip.mapToGlobal(QPoint(strip.width() - 40, strip.height() / 2)));
    const struct {
        const char* gesture;
        EPromptAnswer answer;
        uint32_t moved;
        std::function<void()> press;
    } cases[] = {
        {"a band, given up", EPromptAnswer::No, 1,
         [&] {
             send(cells, QEvent::MouseButtonPress, inStrip);
             send(cells, QEvent::MouseMove, inStrip + QPoint(10, 20));
         }},
        {"a band, cancelled", EPromptAnswer::Cancel, 0,
         [&] {
             send(cells, QEvent::MouseButtonPress, inStrip);
             send(cells, QEvent::MouseMove, inStrip + QPoint(10, 20));
         }},
        {"the ruler, given up", EPromptAnswer::No, 1,
         [&] {
             send(ruler, QEvent::MouseButtonPress, QPoint(ruler.width() - 40, ruler.height() / 2));
         }},
        {"the ruler, cancelled", EPromptAnswer::Cancel, 0,
         [&] {
             send(ruler, QEvent::MouseButtonPress, QPoint(ruler.width() - 40, ruler.height() / 2));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gesture);
        // From frame 10 with the model hidden by hand: the next frame move asks.
        CStatus status;
        ASSERT_TRUE(document.SetCurrentFrame(10, 0, &status));
        ASSERT_TRUE(manager.ShowModel(0, nullptr, &status));
        ASSERT_TRUE(document.GetMotionModified());
        int questions = 0;
        QWidget* grabbedWhileAsked = nullptr;
        int edgeTimerWhileAsked = -1;
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            ++questions;
            grabbedWhileAsked = QWidget::mouseGrabber();
            edgeTimerWhileAsked = list.GetEdgeTimerId();
            box->button(c.answer == EPromptAnswer::No ? QMessageBox::No : QMessageBox::Cancel)->click();
        });
        answering.start(0);
        c.press();
        ASSERT_NE(list.GetEdgeTimerId(), 0) << "the edge timer runs";
        // The timer's tick, now rather than in its own time: the cursor is at the edge.
        QTimerEvent tick(list.GetEdgeTimerId());
        QCoreApplication::sendEvent(&list, &tick);
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(grabbedWhileAsked, nullptr) << "the box had the mouse";
        EXPECT_EQ(edgeTimerWhileAsked, 0) << "no scroll under the box";
        EXPECT_EQ(list.GetEdgeTimerId(), 0);
        EXPECT_EQ(CurrentFrame(), 10 + c.moved);
        // Several of the edge timer's intervals: nothing asks again, nothing moves on.
        QTest::qWait(500);
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(CurrentFrame(), 10 + c.moved);
        answering.stop();
        send(cells, QEvent::MouseButtonRelease, inStrip);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
}

// The clipboard is the models' in common: keys copied on one model are pasted on another, by the
// names of their bones. Choosing the other model keeps them; the deselect command drops them.
TEST_F(MotionViewFrameTest, KeysCopiedOnOneModelArePastedOnAnotherByTheirBonesNames) {
    MV_REQUIRE_TESTDATA();
    Start();
    CMarovindleDoc& document = AddDocument();
    ASSERT_NO_FATAL_FAILURE(ImportAnimatedModel(document));
    ASSERT_NO_FATAL_FAILURE(ImportModelWithoutMotion());
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    // The animated model's "全ての親" keys, at frames 0 and 5, copied from the timeline.
    view->GetList()->SelectItem(RowOfBone(u"全ての親"));
    view->OnCommand(CommandEditSelectHorizontal);
    view->OnCommand(CommandEditCopy);

    CStatus status;
    ASSERT_TRUE(manager.SetActiveModel(1, &status)) << std::hex << status.GetStatus();
    EXPECT_TRUE(view->GetCommandState(CommandEditPaste).enabled) << "the other model chosen";
    ASSERT_TRUE(manager.SetCurrentFrame(100, &status)) << std::hex << status.GetStatus();
    view->OnCommand(CommandEditPaste);
    const DocData::CDocModel& hair = *document.GetActiveModel(&status);
    const auto& tracks = hair.GetMotions().GetBoneTracks();
    std::vector<uint32_t> pasted;
    for (uint32_t t = 0; t < tracks.GetCount(); ++t) {
        if (tracks.GetAt(t)->GetBoneIndex() != 2) // "全ての親" of the hair model
            continue;
        for (uint32_t k = 0; k < tracks.GetAt(t)->GetBoneKeys().GetCount(); ++k)
            pasted.push_back(tracks.GetAt(t)->GetBoneKeys().GetAt(k)->GetFrame());
    }
    EXPECT_EQ(pasted, (std::vector<uint32_t>{100, 105}));
    // The timeline, empty for a model without a motion, shows them at once.
    const CMotionControl* pStrip = view->GetStrip(RowOfBone(u"全ての親"));
    ASSERT_TRUE(pStrip);
    std::vector<uint32_t> marks;
    for (uint32_t k = 0; k < pStrip->GetKeyFrames().GetCount(); ++k)
        marks.push_back(pStrip->GetKeyFrames().GetAt(k)->frame);
    EXPECT_EQ(marks, pasted);

    // The deselect command, which takes a selection to be enabled.
    ASSERT_TRUE(manager.SetActiveModel(0, &status)) << std::hex << status.GetStatus();
    view->GetList()->SelectItem(RowOfBone(u"全ての親"));
    view->OnCommand(CommandEditSelectHorizontal);
    EXPECT_TRUE(view->GetCommandState(CommandEditPaste).enabled);
    QAction* unselect = MenuItem(CommandEditUnselect);
    ASSERT_TRUE(unselect);
    unselect->trigger();
    EXPECT_FALSE(view->GetCommandState(CommandEditPaste).enabled) << "deselected";
}

// With a model that has no motion the counter shows the frame the document is at, and a frame typed
// there is where the motion Enter starts (or does not start) leaves the document.
TEST_F(MotionViewFrameTest, AModelWithoutMotionShowsTheDocumentsFrameAndATypedFrameIsKept) {
    MV_REQUIRE_TESTDATA();
    Start();
    CMarovindleDoc& document = AddDocument();
    ASSERT_NO_FATAL_FAILURE(ImportAnimatedModel(document));
    ASSERT_NO_FATAL_FAILURE(ImportModelWithoutMotion());
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    CStatus status;
    ASSERT_TRUE(manager.SetCurrentFrame(57, &status)) << std::hex << status.GetStatus();
    ASSERT_TRUE(manager.SetActiveModel(1, &status)) << std::hex << status.GetStatus();
    EXPECT_EQ(Counter(), Counter(57, 0));

    const struct {
        EPromptAnswer answer;
        const char* typed;
        uint32_t frame;
        bool hasMotion;
    } cases[] = {
        {EPromptAnswer::Cancel, "30", 30, false},
        {EPromptAnswer::OK, "40", 40, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QLineEdit& edit = *view->GetFrameEdit();
        edit.setFocus();
        ASSERT_TRUE(edit.hasFocus());
        edit.setText(QString::fromLatin1(c.typed));
        prompt.messages.clear();
        prompt.answers = {c.answer};
        ASSERT_TRUE(manager.EnterMotion(0, &status)) << std::hex << status.GetStatus();
        EXPECT_EQ(prompt.messages,
                  std::vector<std::string>{"初期モーションデータを作成します。\r\nよろしいですか？"});
        EXPECT_EQ(document.GetActiveModel(&status)->GetMotions().HasKeyFrames() != 0, c.hasMotion);
        EXPECT_EQ(CurrentFrame(), c.frame);
        EXPECT_EQ(Counter(), Counter(c.frame, 0));
    }
}

// A frame typed into the counter and entered is where the document goes, within the timeline's frames:
// a negative one goes to frame 0, one past the cap to the cap; the ruler then labels no frame outside
// them. Text that is no number leaves the document where it was, the counter showing that frame, and
// commits nothing.
TEST_F(MotionViewFrameTest, ATypedFrameGoesWithinTheTimelineAndTheRulerLabelsOnlyItsFrames) {
    MV_REQUIRE_TESTDATA();
    Start();
    CMarovindleDoc& document = AddDocument();
    ASSERT_NO_FATAL_FAILURE(ImportAnimatedModel(document));
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    CStatus status;
    const uint32_t last = document.GetActiveModel(&status)->GetMotions().GetLastFrame();
    ASSERT_GT(last, 0u);
    const struct {
        std::string typed;
        uint32_t frame;
    } cases[] = {
        {"-1", 0},        {"7", 7},
        {"0", 0},         {std::to_string(last + 3), last + 3},
        {"-99999999", 0}, {"99999999", MaxTimelineFrame},
        {"12", 12},       {"abc", 12},
        {" -", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QLineEdit& edit = *view->GetFrameEdit();
        edit.setFocus();
        ASSERT_TRUE(edit.hasFocus());
        edit.setText(QString::fromStdString(c.typed));
        const uint32_t steps = document.GetDocData().GetUndoManager().GetCursor();
        ASSERT_TRUE(manager.EnterMotion(0, &status)) << std::hex << status.GetStatus();
        EXPECT_EQ(CurrentFrame(), c.frame);
        QApplication::processEvents();
        EXPECT_FALSE(edit.hasFocus());
        EXPECT_EQ(Counter(), Counter(c.frame, last));
        if (c.typed == "abc" || c.typed == " -")
            EXPECT_EQ(document.GetDocData().GetUndoManager().GetCursor(), steps) << "a step was recorded";
        CMotionTimeBar& ruler = *view->GetRuler();
        for (const int32_t column : ruler.GetLabelColumns())
            EXPECT_LE(ruler.GetFirstFrame() + static_cast<uint32_t>(column), MaxTimelineFrame) << column;
    }
}

// The window each modal dialog is opened over, as the dialogs show: where a window manager would
// not give the activation back, the dialog's closing gives it to that window.
class CDialogOwners final : public QObject {
public:
    std::vector<const QWidget*> owners;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Show && pWatched->isWidgetType()) {
            const auto* pWidget = static_cast<const QWidget*>(pWatched);
            if (pWidget->isWindow() && pWidget->isModal())
                owners.push_back(pWidget->parentWidget() ? pWidget->parentWidget()->window() : nullptr);
        }
        return false;
    }
};

// The bake of IK into the key frames asks first and then shows its progress dialog, which opens
// before the question's activation is back with the main window: both are opened over the main
// window. Once they have closed the main window is the active one, and Ctrl+Z takes the bake back.
TEST_F(MotionViewFrameTest, TheKeysWorkAfterTheBakesQuestionAndProgressDialog) {
    MV_REQUIRE_TESTDATA();
    ASSERT_NO_FATAL_FAILURE(StartWithRealDialogs());
    CMarovindleDoc& document = *documents.back();
    CDialogOwners dialogs;
    qApp->installEventFilter(&dialogs);
    QPushButton* step = view->GetButton(MotionViewStepForwardId);
    step->setFocus();
    CStatus status;
    const uint32_t steps = document.GetDocData().GetUndoManager().GetCursor();
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        box->button(QMessageBox::Ok)->click();
    });
    ASSERT_TRUE(manager.ApplyIkToKeyFrames(10, 5, 0, &status)) << std::hex << status.GetStatus();
    ASSERT_EQ(document.GetDocData().GetUndoManager().GetCursor(), steps + 1);
    qApp->removeEventFilter(&dialogs);
    EXPECT_EQ(dialogs.owners, (std::vector<const QWidget*>{frame.get(), frame.get()}));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QApplication::activeWindow() == frame.get(); }, ActivationWaitMs));
    QTest::keyClick(step, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(document.GetDocData().GetUndoManager().GetCursor(), steps);
}

} // namespace
} // namespace Application
