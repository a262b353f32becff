// The motion view pane over the real command manager and a document holding a model of the test
// data with its motion: selections, steps and the held-button repeat, the ruler, the filters, the
// context menu and dragging keys through the command manager with undo.
#include "Marovindle/Panes/MotionView.h"

#include "Doc/tests/MotionModel.h"
#include "File/FilePMX.h"
#include "Marovindle/Core/tests/MotionFixture.h"
#include "Marovindle/Panes/PaneNotificationHandler.h"
#include "Marovindle/Panes/tests/PaneTestHelpers.h"
#include "Platform/TextCodec.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QTimerEvent>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace Application {
namespace {

using test::CMotionFixture;

// Menu 310 as the main window gives the pane its items (the main window's tests hold them against
// its command table).
const std::vector<CMotionView::SMenuItem> ContextMenuItems = {
    {u"選択解除(&S)", CommandEditUnselect, nullptr},
    {nullptr, 0, nullptr},
    {u"切り取り(&T)", CommandEditCut, "Ctrl+X"},
    {u"コピー(&C)", CommandEditCopy, "Ctrl+C"},
    {u"貼り付け(&P)", CommandEditPaste, "Ctrl+V"},
    {u"挿入(&I)", CommandEditInsert, "Ctrl+I"},
    {nullptr, 0, nullptr},
    {u"横選択(&H)", CommandEditSelectHorizontal, "Ctrl+Shift+H"},
    {u"縦選択(&V)", CommandEditSelectVertical, "Ctrl+Shift+V"},
    {nullptr, 0, nullptr},
    {u"横選択上書コピー(&O)", CommandEditOverwriteCopyHorizontal, "Ctrl+W"},
    {u"縦範囲選択削除(&D)", CommandEditDeleteVerticalRange, "Ctrl+R"},
    {nullptr, 0, nullptr},
    {u"選択モーションデータ削除(不一致のみ)(&E)", CommandMotionDeleteSelectedUnmatched, nullptr},
    {nullptr, 0, nullptr},
    {u"変更ありの項目のみ表示(&M)", CommandDisplayOnlyModified, "Ctrl+M"},
    {u"無効な項目を非表示(&L)", CommandHideInvalidData, nullptr},
    {u"データなしの項目を非表示(&N)", CommandHideNoData, nullptr},
    {u"モーションビュー表示更新(&U)", CommandMotionViewRefresh, "Ctrl+U"},
    {nullptr, 0, nullptr},
};

class MotionViewTest : public CMotionFixture {
protected:
    void SetUp() override {
        CMotionFixture::SetUp();
        // Skipping or failing in the base SetUp returns from that function alone, so it has to be
        // asked for here before the document is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        view = std::make_unique<CMotionView>(core.manager);
        view->resize(900, 500);
        // The items are given before Create, and the rows are built only once the pane exists.
        view->SetContextMenuItems(ContextMenuItems);
        CStatus status;
        ASSERT_TRUE(view->Create(&status));
        view->show();
        ASSERT_TRUE(view->RebuildMotionItems(&Model(), 0, &status)) << std::hex << status.GetStatus();
        // The tests address rows 0, 1 and 2 by number and assume they are there.
        ASSERT_GT(view->GetList()->GetRowControls().GetCount(), 3u);
    }

    // The posed bone's track with keys at frames 10 and 30 only (copies of its first key) and the
    // motion 60 frames long; the rows are built again for it. The track's row.
    int32_t PrepareTwoKeyTrack() {
        // Looks for the first track of the posed bone that has keys, cuts it down to two keys and
        // returns the row that shows it after the rebuild.
        auto& tracks = Motion().GetBoneTracks();
        for (uint32_t t = 0; t < tracks.GetCount(); ++t) {
            auto& keys = tracks.GetAt(t)->GetBoneKeys();
            // The first key serves as the pattern for both new ones, so a track without keys is of
            // no use.
            if (tracks.GetAt(t)->GetBoneIndex() != PosedBone() || keys.GetCount() == 0)
                continue;
            // A copy, not a reference: the resize and the writes below change the keys it is taken
            // from.
            const DocData::CVMDMotionBone first = *keys.GetAt(0);
            CStatus status;
            EXPECT_TRUE(keys.Resize(2, &status));
            for (uint32_t k = 0; k < 2; ++k) {
                *keys.GetAt(k) = first;
                // k 0 gives frame 10 and k 1 gives frame 30.
                keys.GetAt(k)->GetFrame() = 10 + 20 * k;
            }
            Motion().GetLastFrame() = 60;
            // The rebuild comes before the row is looked up, as the strips must read the new keys
            // and the row numbers come from this build.
            EXPECT_TRUE(view->RebuildMotionItems(&Model(), 0, &status));
            return RowOfTrack(t);
        }
        ADD_FAILURE() << "the posed bone has no keys";
        // Row 0 is the model row; the failure is already recorded, and the test just gets a number
        // it can index with.
        return 0;
    }

    // The row of a bone track in the model's own groups, whose kinds lie below MotionGroupModel.
    // The element kind is compared too, because the track number alone does not tell a bone's
    // track from a morph's.
    int32_t RowOfTrack(uint32_t track) {
        for (int32_t row = 0; row < static_cast<int32_t>(view->GetList()->GetRowControls().GetCount());
             ++row) {
            CMotionItem item;
            CStatus status;
            if (view->GetMotionItem(row, item, &status) && item.elementKind == MotionRowBone &&
                item.groupKind < MotionGroupModel && item.trackIndex == track)
                return row;
        }
        ADD_FAILURE() << "no row for track " << track;
        return 0;
    }

    // Moves the document's frame through the command manager and then tells the pane, which does
    // not hear of it by itself in this setup.
    void MoveTo(uint32_t frame) {
        CStatus status;
        ASSERT_TRUE(core.manager.SetCurrentFrame(frame, &status));
        // What the main window does when the document's frame changed.
        view->SetCurrentFrame(AllFrames);
    }

    // Hands the pane a tick of its repeat timer directly, so the tests count ticks instead of
    // waiting for the clock. Once the repeat has stopped the id is 0, and a tick must then do
    // nothing.
    void Tick() {
        QTimerEvent tick(view->GetRepeatTimerId());
        QCoreApplication::sendEvent(view.get(), &tick);
    }

    // The left mouse button pressed or released over a step button, as the mouse tells it.
    void Mouse(uint32_t button, QEvent::Type type) {
        mouseButtons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        // The pane reads the mouse's state through this callback, not just from the events.
        // Because it returns the member at each call, a test can let the mouse go without sending
        // a release by setting mouseButtons alone.
        view->SetMouseButtonSource([this] { return mouseButtons; });
        QPushButton* pushButton = view->GetButton(button);
        const QPointF centre = QRectF(pushButton->rect()).center();
        QMouseEvent event(type, centre, pushButton->mapToGlobal(centre), Qt::LeftButton, mouseButtons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(pushButton, &event);
    }

    // The notification the ruler would send for a press, a drag or a release at a frame, for
    // handing to OnNotify without any mouse event.
    NMMOTIONTIMEBAR RulerRecord(uint32_t code, int32_t frame) {
        NMMOTIONTIMEBAR record;
        record.hwndFrom = view->GetRuler();
        record.idFrom = HeaderControlId;
        record.code = code;
        record.pTimeBar = view->GetRuler();
        record.frame = frame;
        return record;
    }

    // A mouse event at a point of the strip, going where the window system would send it: to the
    // widget that grabbed the mouse, else to the list under the strip.
    void SendMouse(const CMotionControl& strip, QEvent::Type type, const QPoint& at) {
        QWidget* target =
            QWidget::mouseGrabber() ? QWidget::mouseGrabber() : view->GetList()->GetListHwnd()->viewport();
        // The target is rarely the strip itself, so the point goes through screen coordinates into
        // the target's own.
        const QPoint global = strip.mapToGlobal(at);
        // As Qt reports them, a move names no button of its own but the left one as held, and a
        // release names the left button but no longer as held.
        QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }

    // The left button pressed at the first point (a strip's coordinates), the mouse moved a pixel at a
    // time through the others and the button released at the last.
    void Drag(const CMotionControl& strip, const std::vector<QPoint>& path) {
        SendMouse(strip, QEvent::MouseButtonPress, path.front());
        for (size_t i = 1; i < path.size(); ++i) {
            const QPoint way = path[i] - path[i - 1];
            // The longer of the two distances gives the number of steps, so no step is longer than
            // a pixel either way: 20 across and 0 down make 20 moves. A leg of no length makes
            // none, and the division by steps is not reached.
            const int steps = std::max(std::abs(way.x()), std::abs(way.y()));
            for (int step = 1; step <= steps; ++step)
                SendMouse(strip, QEvent::MouseMove, path[i - 1] + way * step / steps);
        }
        SendMouse(strip, QEvent::MouseButtonRelease, path.back());
        // A grab left behind would catch the events of the next gesture, which SendMouse sends to
        // the grabber first.
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "the drag let the mouse go";
    }
    void Drag(const CMotionControl& strip, const QPoint& from, const QPoint& to) { Drag(strip, {from, to}); }

    // The left button on the ruler, at a frame it shows.
    void RulerMouse(QEvent::Type type, uint32_t frame) {
        CMotionTimeBar& ruler = *view->GetRuler();
        // The first frame may lie before 0 and wrap in its unsigned type. Subtracting first and
        // then reading the result as signed still gives the column: frame 10 with a first frame of
        // -40 is column 50.
        RulerMouseAt(type, ruler.ColumnCentreX(static_cast<int32_t>(frame - ruler.GetFirstFrame())));
    }
    void RulerMouseAt(QEvent::Type type, int x) {
        CMotionTimeBar& ruler = *view->GetRuler();
        const QPoint at(x, ruler.height() / 2);
        QMouseEvent event(type, QPointF(at), QPointF(ruler.mapToGlobal(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&ruler, &event);
    }

    // The document saved, so that a change shows as its modified mark.
    void SaveDocument() {
        // Named after the running test, so that two tests do not write to the same file.
        const std::filesystem::path file =
            std::filesystem::path(testing::TempDir()) /
            (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".vkd");
        CStatus status;
        ASSERT_TRUE(core.document->OnSaveDocument(CString(Platform::Utf8ToUtf16(file.string())), &status))
            << std::hex << status.GetStatus();
        // The file itself is not needed; saving was for the unmodified state, which is checked
        // next.
        std::filesystem::remove(file);
        ASSERT_FALSE(core.document->IsModified());
    }

    // What the list sends when a drag begins. The point is in screen coordinates, so callers map
    // it from the strip first.
    NMLISTVIEWWITHCONTROL BeginDragRecord(const QPoint& pressed) {
        NMLISTVIEWWITHCONTROL begin;
        begin.hwndFrom = view->GetList();
        begin.code = LVWCN_BEGINDRAG;
        begin.point = POINT{pressed.x(), pressed.y()};
        return begin;
    }

    // The headers of the groups the list shows, top to bottom.
    QStringList ShownGroups() const {
        QStringList headers;
        const CControlParentListCtrl& list = *view->GetList()->GetListHwnd();
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            // A group without rows may still have its item in the list, hidden, so hidden ones are
            // passed over.
            if (!list.topLevelItem(i)->isHidden())
                headers << list.topLevelItem(i)->text(0);
        }
        return headers;
    }

    std::unique_ptr<CMotionView> view;
    // The buttons the pane is told are down; set by Mouse and, in some tests, behind the button's
    // back.
    Qt::MouseButtons mouseButtons = Qt::NoButton;
};

TEST_F(MotionViewTest, RowsStartWithTheModelRowAndEveryRowLeavesWithAllItsMarks) {
    CStatus status;
    CMotionItem first;
    ASSERT_TRUE(view->GetMotionItem(0, first, &status));
    EXPECT_EQ(first.groupKind, MotionGroupModel);
    EXPECT_EQ(first.elementKind, MotionRowModel);
    EXPECT_EQ(std::u16string(view->GetDisplayGroups().GetAt(0)->GetName().GetText()), u"モデル");

    MotionRows all;
    ASSERT_TRUE(view->GetSelectedKeyFrames(all, &status));
    // The result has one record per row even with nothing selected, and a record's place is its
    // row number, on which the lookup below relies.
    ASSERT_EQ(all.GetCount(), view->GetList()->GetRowControls().GetCount());
    MotionRows rows;
    // Rebuilds the rows, so the records taken before it no longer describe them and are fetched
    // again.
    const int32_t row = PrepareTwoKeyTrack();
    ASSERT_TRUE(view->GetSelectedKeyFrames(rows, &status));
    const CMotionItemKeyFrames& record = *rows.GetAt(static_cast<uint32_t>(row));
    CMotionItem item;
    ASSERT_TRUE(view->GetMotionItem(row, item, &status));
    EXPECT_EQ(record.trackIndex, item.trackIndex);
    const auto& track = *Motion().GetBoneTracks().GetAt(item.trackIndex);
    ASSERT_EQ(record.keyFrames.GetCount(), 2u);
    for (uint32_t k = 0; k < record.keyFrames.GetCount(); ++k)
        EXPECT_EQ(record.keyFrames.GetAt(k)->frame, track.GetBoneKeys().GetAt(k)->GetFrame());
    // The length PrepareTwoKeyTrack gave the motion.
    EXPECT_EQ(view->GetLastFrameField(), 60u);
}

// What ends where it began leaves the document as it was: no undo step and no modified mark. The
// main window hands the row check boxes' clicks to the notification handler.
TEST_F(MotionViewTest, AKeyDraggedBackAndTheModelShownAgainLeaveNoStepAndNoMark) {
    const int32_t row = PrepareTwoKeyTrack();
    MoveTo(30);
    // Saved after the track was changed, so that the modified mark can come only from what the
    // test does next.
    ASSERT_NO_FATAL_FAILURE(SaveDocument());
    const std::string motion = test::MotionText(Motion());
    const uint32_t steps = UndoCount();

    CMotionControl& strip = *view->GetStrip(row);
    // A press on a selected key starts a drag of the keys; on an unselected one it would start a
    // rubber band.
    strip.GetKeyFrames().GetAt(1)->selected = 1;
    POINT key;
    ASSERT_TRUE(strip.FrameToPoint(30, strip.GetClientRect(), key));
    const QPoint centre(key.x, key.y);
    // Out by 20 pixels and back to the point of the press, all within one press and release, so
    // the keys end with an offset of 0.
    Drag(strip, {centre, centre + QPoint(20, 0), centre});
    EXPECT_EQ(UndoCount(), steps) << "a key dragged out and back";
    EXPECT_FALSE(core.document->IsModified());
    EXPECT_TRUE(test::SameMotion(Motion(), motion));

    CPaneNotificationHandler handler(core.manager);
    NMLISTVIEWWITHCONTROL click;
    click.code = LVWCN_COMMAND;
    click.value = 0; // the model row
    // The check box changes first and the notification follows, the order in which a click
    // arrives.
    view->GetStrip(0)->SetCheck(0);
    handler.OnMotionViewNotify(*view, click);
    EXPECT_EQ(Model().GetVisible(), 0u);
    EXPECT_EQ(UndoCount(), steps + 1) << "hidden";
    EXPECT_TRUE(core.document->IsModified());
    view->GetStrip(0)->SetCheck(1);
    // Showing the model again undoes the one change the step before recorded, so that step goes
    // and the count falls back instead of rising by two.
    handler.OnMotionViewNotify(*view, click);
    EXPECT_EQ(Model().GetVisible(), 1u);
    EXPECT_EQ(UndoCount(), steps) << "shown again";
    EXPECT_FALSE(core.document->IsModified());
}

// Cut, copy and the other edits are the main window's commands: its rules enable them in the menu.
TEST_F(MotionViewTest, TheMenusEditsAreEnabledByTheMainWindowsRules) {
    // Allows every command but Cut, so that Cut and Copy, both left to the main window, must come
    // out differently.
    view->SetWindowCommandStateSource([](uint32_t id) {
        return CMotionView::SCommandState{id != CommandEditCut, false};
    });
    // Built without a parent, so the menu belongs to the test and is deleted by the pointer.
    std::unique_ptr<QMenu> menu(view->BuildContextMenu(nullptr));
    int found = 0;
    for (const QAction* action : menu->actions()) {
        // Each action carries its command's id as data; a separator's id is neither of the two
        // looked for.
        const uint32_t id = action->data().toUInt();
        if (id == CommandEditCut || id == CommandEditCopy) {
            EXPECT_EQ(action->isEnabled(), id == CommandEditCopy) << id;
            ++found;
        }
    }
    // Without this the test would pass on a menu that lacks both items.
    EXPECT_EQ(found, 2);
}

// Each rebuild shows the groups of the model it is for, and only those that hold rows.
TEST_F(MotionViewTest, GroupsAreRebuiltWithTheRowsAndShownOnlyWithRows) {
    QStringList first;
    const auto& groups = view->GetDisplayGroups();
    // Collects the headers in the order the rows first use them. The list must show the same ones
    // in the same order, so a group that has no row, or one out of place, fails the comparison.
    for (int32_t row = 0; row < static_cast<int32_t>(view->GetList()->GetRowControls().GetCount()); ++row) {
        LVITEMW item;
        CStatus status;
        ASSERT_TRUE(view->GetList()->GetRowItem(row, item, &status));
        // The list's group id is the index into the pane's display groups.
        const QString header = ToQString(CString(groups.GetAt(uint32_t(item.iGroupId))->GetName().GetText()));
        if (!first.contains(header))
            first << header;
    }
    EXPECT_EQ(ShownGroups(), first);

    // Another model: a group "Root" with a bone at rest only, a group whose only element the model
    // lacks, and a motion track no bone matches.
    using namespace DocData;
    auto other = MakeModel({{u"センター"}});
    CStatus status;
    // The model has a single bone, so index 0 in Root finds it and index 7 in 空 finds none.
    for (const auto& [name, index] : {std::pair{u"Root", 0u}, std::pair{u"空", 7u}}) {
        MMDFileUtil::CFilePMX::CDisplayGroup group;
        group.GetName().SetText(name);
        MMDFileUtil::CFilePMX::CDisplayGroupElement element;
        element.GetIndex() = index;
        ASSERT_TRUE(group.GetElements().Add(element, nullptr, &status));
        ASSERT_TRUE(other->GetModelFile().GetDisplayGroups().Add(group, nullptr, &status));
    }
    SMotionFile motion;
    // センター has one key at rest, which the filter treats as no data; しっぽ matches no bone and lands
    // in the group of the unmatched.
    motion.bones = {BoneRecord(u"センター", 0), BoneRecord(u"しっぽ", 3, 2.0f)};
    Import(*other, FileBytes(motion));
    const struct {
        const char* what;
        // With the filter on, Root loses its only row, and the model row goes as well because this
        // motion has no on/off records. 空 has no row in either case.
        uint32_t hideNoData;
        QStringList shown;
    } cases[] = {
        {"every group with rows", 0, {"モデル", "Root", "不一致"}},
        {"groups whose rows the filter removed", 1, {"不一致"}},
    };
    for (const auto& c : cases) {
        // The filter is read when the rows are built, so it has to be set before the rebuild.
        view->GetHideNoData() = c.hideNoData;
        ASSERT_TRUE(view->RebuildMotionItems(other.get(), 0, &status));
        EXPECT_EQ(ShownGroups(), c.shown) << c.what;
    }
    ASSERT_TRUE(view->RebuildMotionItems(nullptr, 0, &status));
    EXPECT_EQ(ShownGroups(), QStringList()) << "an empty document";
}

// Undo and redo rebuild the rows of the model shown: the rows the user looked at stay in view.
TEST_F(MotionViewTest, ARebuildForTheModelShownKeepsItsRowsInView) {
    CControlParentListCtrl& list = *view->GetList()->GetListHwnd();
    QScrollBar& bar = *list.verticalScrollBar();
    ASSERT_GT(bar.maximum(), 0) << "rows enough to scroll";
    // A row counts as in view when any part of it shows, not just when the whole row does.
    const auto inView = [&](int32_t row) {
        QRect bounds;
        return list.GetItemBounds(row, bounds) && list.viewport()->rect().intersects(bounds);
    };
    // The bone rows with keys, in row order; an edit moves the last key of a row one frame on.
    std::vector<int32_t> boneRows;
    for (int32_t row = 0; row < static_cast<int32_t>(view->GetList()->GetRowControls().GetCount()); ++row) {
        CMotionItem item;
        CStatus status;
        if (view->GetMotionItem(row, item, &status) && item.elementKind == MotionRowBone &&
            item.trackIndex < Motion().GetBoneTracks().GetCount() &&
            Motion().GetBoneTracks().GetAt(item.trackIndex)->GetBoneKeys().GetCount() > 0)
            boneRows.push_back(row);
    }
    // The test needs a row at each end of the list, far enough apart that one is out of view while
    // the other shows.
    ASSERT_GT(boneRows.size(), 2u);
    // Changes the motion directly and rebuilds, as an undo or redo would have it. Moving just the
    // last key keeps the keys in order of their frames.
    const auto edit = [&](int32_t row) {
        CMotionItem item;
        CStatus status;
        ASSERT_TRUE(view->GetMotionItem(row, item, &status));
        auto& keys = Motion().GetBoneTracks().GetAt(item.trackIndex)->GetBoneKeys();
        ++keys.GetAt(keys.GetCount() - 1)->GetFrame();
        ASSERT_TRUE(view->RebuildMotionItems(&Model(), 0, &status));
    };

    bar.setValue(bar.maximum());
    const int bottom = bar.value();
    const int32_t shown = boneRows.back();
    ASSERT_TRUE(inView(shown));
    edit(shown);
    // The rebuild must neither go back to the top nor scroll to the edited row when that row
    // already shows.
    EXPECT_EQ(bar.value(), bottom) << "an edited row in view: the rows stay";

    // From the bottom of the list the first bone row is out of view, which the next check makes
    // sure of.
    const int32_t hidden = boneRows.front();
    ASSERT_FALSE(inView(hidden));
    edit(hidden);
    EXPECT_TRUE(inView(hidden)) << "an edited row out of view is brought in";

    CStatus status;
    bar.setValue(bar.maximum());
    // Building for no model in between makes the pane forget which model it showed, so the same
    // model counts as new and its old scroll place is dropped.
    ASSERT_TRUE(view->RebuildMotionItems(nullptr, 0, &status));
    ASSERT_TRUE(view->RebuildMotionItems(&Model(), 0, &status));
    EXPECT_EQ(bar.value(), 0) << "rows of a model shown anew start at the top";
}

TEST_F(MotionViewTest, SelectionRangesAndTargets) {
    CStatus status;
    uint32_t first = 0, last = 0;
    // Nothing selected: an empty range, still a success.
    ASSERT_TRUE(view->GetSelectedKeysFrameRange(first, last, &status));
    // The start lies past the end, which is how callers recognise an empty range.
    EXPECT_EQ(first, 0xFFFFFFFFu);
    EXPECT_EQ(last, 0u);

    // A vertical selection gives its own bounds, whatever keys it selected.
    ASSERT_TRUE(view->SetVerticalSelectionFrom(5, &status));
    ASSERT_TRUE(view->SetVerticalSelectionTo(8, &status));
    ASSERT_TRUE(view->GetSelectedKeysFrameRange(first, last, &status));
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(last, 8u);

    // Two selected rows are no overwrite target; one is.
    uint32_t row = 0;
    view->GetList()->SelectItem(1);
    ASSERT_TRUE(view->GetHorizontalSelectionTarget(row, &status));
    EXPECT_EQ(row, 1u);
    // Adds row 2 to the selection, where SelectItem above left row 1 as the only one.
    view->GetList()->GetListHwnd()->SetRowSelected(2, 1);
    EXPECT_FALSE(view->GetHorizontalSelectionTarget(row, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
}

TEST_F(MotionViewTest, HorizontalSelectionSelectsTheFirstSelectedRowWhole) {
    const int32_t row = PrepareTwoKeyTrack();
    view->GetList()->SelectItem(row);
    // The command works on the row selected in the list and selects its strip over the whole
    // timeline, which is what makes the row a source.
    view->OnCommand(CommandEditSelectHorizontal);
    CStatus status;
    uint32_t source = 0;
    ASSERT_TRUE(view->GetHorizontalSelectionSource(source, &status));
    EXPECT_EQ(source, static_cast<uint32_t>(row));
    const auto& keys = view->GetStrip(row)->GetKeyFrames();
    for (uint32_t k = 0; k < keys.GetCount(); ++k)
        EXPECT_EQ(keys.GetAt(k)->selected, 1u);
    // A vertical range in force: no source.
    view->OnCommand(CommandEditUnselect);
    // From 5 to 8 is a range over some frames only, on every row, so the search for a source meets
    // it at the first row and refuses.
    view->SetVerticalSelectionFrom(5, &status);
    view->SetVerticalSelectionTo(8, &status);
    EXPECT_FALSE(view->GetHorizontalSelectionSource(source, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
}

TEST_F(MotionViewTest, DeselectingEmptiesTheKeyFrameClipboard) {
    const int32_t row = PrepareTwoKeyTrack();
    view->GetList()->SelectItem(row);
    view->OnCommand(CommandEditSelectHorizontal);
    MotionRows rows;
    CStatus status;
    ASSERT_TRUE(view->GetSelectedKeyFrames(rows, &status));
    // The records cover all rows; the marks selected by the command say which keys are copied.
    ASSERT_TRUE(core.manager.CopyKeyFrames(&rows, 0, 0, &status)) << std::hex << status.GetStatus();
    // The paste has to work once here, or its failure after the deselection would prove nothing.
    ASSERT_TRUE(core.manager.PasteKeyFrames(1, &status));

    view->OnCommand(CommandEditUnselect);
    EXPECT_FALSE(core.manager.PasteKeyFrames(1, &status));
    EXPECT_FALSE(view->HasSelectedKeys(&status));
}

TEST_F(MotionViewTest, StepsFollowTheHeldKeysAndTheHeldButtonRepeats) {
    Qt::KeyboardModifiers keys = Qt::NoModifier;
    // The pane asks this callback for the held keys at each step, so the test can change them
    // without key events.
    view->SetModifierSource([&] { return keys; });
    CStatus status;

    keys = Qt::ShiftModifier;
    // A step count of 0 means the held keys decide: from frame 0 Shift gives 5, and Ctrl then adds
    // 50 for 55.
    ASSERT_TRUE(view->StepFrameForward(0, &status));
    EXPECT_EQ(CurrentFrame(), 5u);
    keys = Qt::ControlModifier;
    ASSERT_TRUE(view->StepFrameForward(0, &status));
    EXPECT_EQ(CurrentFrame(), 55u);
    keys = Qt::ShiftModifier;
    // A count other than 0 is taken as it is, whatever is held: 55 - 3 = 52. The next call with 0
    // goes by Shift again and ends at 47.
    view->StepFrameBackward(3, &status);
    view->StepFrameBackward(0, &status);
    EXPECT_EQ(view->GetCurrentFrameField(), 47u);

    // Held ">": once at the press, nothing for nine ticks, then once a tick until released.
    keys = Qt::NoModifier;
    // The press itself steps from 47 to 48. Of the ticks that follow, the tenth is the first to
    // step, to 49, and the eleventh makes it 50.
    Mouse(MotionViewStepForwardId, QEvent::MouseButtonPress);
    EXPECT_EQ(CurrentFrame(), 48u);
    for (int i = 0; i < 9; ++i)
        Tick();
    EXPECT_EQ(CurrentFrame(), 48u);
    Tick();
    EXPECT_EQ(CurrentFrame(), 49u);
    Tick();
    EXPECT_EQ(CurrentFrame(), 50u);
    Mouse(MotionViewStepForwardId, QEvent::MouseButtonRelease);
    EXPECT_EQ(view->GetHeldButton(), 0u);
    EXPECT_EQ(view->GetRepeatTimerId(), 0);
    // The edit shows the frame and the last frame, each padded to seven places, so 50 has five
    // spaces before it.
    view->SetCurrentFrame(AllFrames);
    EXPECT_EQ(view->GetFrameEdit()->text(), QStringLiteral("     50/%1").arg(view->GetLastFrameField(), 7));
}

// A move that first asks to commit the pose shows a message box, which takes the button's release.
TEST_F(MotionViewTest, AStepThatAskedAQuestionDoesNotRepeat) {
    // Both answers let the step happen; they differ in what becomes of the pose, which must not
    // matter to the repeat.
    for (const EPromptAnswer answer : {EPromptAnswer::No, EPromptAnswer::Yes}) {
        SCOPED_TRACE(testing::Message() << "answer " << uint32_t(answer));
        // An uncommitted change of the pose is what makes the next move of the frame ask.
        TurnBone(0.5f);
        // Queued before the press, as the prompt takes its answer while the press is still being
        // handled.
        core.prompt.answers.push_back(answer);
        const size_t asked = core.prompt.shown.size();
        const uint32_t before = CurrentFrame();
        // The box takes the release: the mouse is up though the button never hears of it.
        core.prompt.whileShown = [this] {
            mouseButtons = Qt::NoButton;
        };
        Mouse(MotionViewStepForwardId, QEvent::MouseButtonPress);
        EXPECT_EQ(core.prompt.shown.size(), asked + 1);
        EXPECT_EQ(view->GetRepeatTimerId(), 0);
        // Twelve ticks go past the nine that a held button waits, so a repeat still running would
        // have moved the frame further.
        for (int i = 0; i < 12; ++i)
            Tick();
        EXPECT_EQ(CurrentFrame(), before + 1);
        // The button never got its release, so the pane has to raise it itself.
        EXPECT_FALSE(view->GetButton(MotionViewStepForwardId)->isDown());
    }
}

// The repeat ends when the mouse is up, whether or not the button saw the release.
TEST_F(MotionViewTest, TheRepeatStopsOnceTheMouseIsUp) {
    Mouse(MotionViewStepForwardId, QEvent::MouseButtonPress);
    // The press steps to frame 1, and the tenth and eleventh ticks to 2 and 3, so the repeat is
    // under way when the mouse goes up.
    for (int i = 0; i < 11; ++i)
        Tick();
    EXPECT_EQ(CurrentFrame(), 3u);
    ASSERT_NE(view->GetRepeatTimerId(), 0);
    // No release event is sent; the next tick has to find out through the callback, and it must
    // end the repeat without one more step.
    mouseButtons = Qt::NoButton;
    Tick();
    EXPECT_EQ(CurrentFrame(), 3u);
    EXPECT_EQ(view->GetRepeatTimerId(), 0);
    EXPECT_EQ(view->GetHeldButton(), 0u);
    EXPECT_FALSE(view->GetButton(MotionViewStepForwardId)->isDown());
}

TEST_F(MotionViewTest, KeyJumpsStopAtTheMarksOfTheSelectedRow) {
    // The jumps look at the selected row only, so the marks at 10 and 30 are the ones that count
    // from frame 20.
    view->GetList()->SelectItem(PrepareTwoKeyTrack());
    CStatus status;
    MoveTo(20);
    ASSERT_TRUE(view->JumpToPreviousKeyFrame(&status));
    EXPECT_EQ(CurrentFrame(), 10u);
    MoveTo(20);
    ASSERT_TRUE(view->JumpToNextKeyFrame(&status));
    EXPECT_EQ(CurrentFrame(), 30u);
    // Past the last mark: the model's last frame.
    ASSERT_TRUE(view->JumpToNextKeyFrame(&status));
    uint32_t last = 0;
    // Compared with the document's own answer for the end rather than a fixed number.
    EXPECT_EQ(CurrentFrame(), *core.document->GetModelLastFrame(last));
}

// At frame 10 the strips begin before frame 0.
TEST_F(MotionViewTest, ARubberBandNearTheStartSelectsTheMarksItCovers) {
    const int32_t row = PrepareTwoKeyTrack();
    MoveTo(10);
    CMotionControl& strip = *view->GetStrip(row);
    // With the current frame held at the middle column the first one lies before 0, and wraps in
    // the unsigned field; the band's columns must be counted through that.
    ASSERT_LT(static_cast<int32_t>(strip.GetFirstFrame()), 0);
    POINT from, to;
    ASSERT_TRUE(strip.FrameToPoint(0, strip.GetClientRect(), from));
    ASSERT_TRUE(strip.FrameToPoint(15, strip.GetClientRect(), to));
    // The band runs from the column of frame 0 to that of frame 15 over the whole height of the
    // strip, in screen coordinates.
    const QPoint topLeft = strip.mapToGlobal(QPoint(from.x, 0));
    const QPoint bottomRight = strip.mapToGlobal(QPoint(to.x, strip.height() - 1));
    CStatus status;
    ASSERT_TRUE(
        view->SelectKeysInRect(RECT{topLeft.x(), topLeft.y(), bottomRight.x(), bottomRight.y()}, &status));
    EXPECT_EQ(strip.GetKeyFrames().GetAt(0)->selected, 1u) << "the key at 10";
    EXPECT_EQ(strip.GetKeyFrames().GetAt(1)->selected, 0u) << "the key at 30";
}

// The ruler is lower than the rows; it counts the frames in the strips' columns all the same.
TEST_F(MotionViewTest, TheRulersColumnsStandOverTheStripsColumns) {
    const int32_t row = PrepareTwoKeyTrack();
    MoveTo(22);
    CMotionTimeBar& ruler = *view->GetRuler();
    CMotionControl& strip = *view->GetStrip(row);
    // A column's width follows from a height, so a ruler working from its own would drift away
    // from the strips, more with each column.
    ASSERT_NE(ruler.height(), strip.height()) << "the case the columns must survive";
    const std::vector<int32_t> labels = ruler.GetLabelColumns();
    ASSERT_GT(labels.size(), 5u);
    for (const int32_t column : labels) {
        // Unsigned addition undoes the wrap of a first frame before 0, so the sum is the right
        // frame for any column from 0 on.
        const uint32_t frame = ruler.GetFirstFrame() + static_cast<uint32_t>(column);
        POINT centre;
        ASSERT_TRUE(strip.FrameToPoint(frame, strip.GetClientRect(), centre)) << frame;
        // Compared on the screen, as the two widgets have different origins.
        EXPECT_EQ(ruler.mapToGlobal(QPoint(ruler.ColumnCentreX(column), 0)).x(),
                  strip.mapToGlobal(QPoint(centre.x, 0)).x())
            << "label " << frame;
    }

    // A press and a drag on the ruler over the key at 30 select frame 30.
    POINT key;
    ASSERT_TRUE(strip.FrameToPoint(30, strip.GetClientRect(), key));
    const QPoint at = ruler.mapFromGlobal(strip.mapToGlobal(QPoint(key.x, key.y)));
    // The key's point lies on its strip, below the ruler. This offset keeps x and puts y at half
    // the ruler's height.
    const QPoint y(0, ruler.height() / 2 - at.y());
    // The three events share one point, so the drag ends on the frame it began with and the range
    // is from 30 to 30.
    for (const QEvent::Type type :
         {QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at + y, ruler.mapToGlobal(at + y), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&ruler, &event);
    }
    CStatus status;
    uint32_t from = 0, to = 0;
    ASSERT_TRUE(view->GetVerticalSelectionRange(from, to, &status));
    EXPECT_EQ(from, 30u);
    EXPECT_EQ(to, 30u);
    EXPECT_EQ(strip.GetKeyFrames().GetAt(1)->selected, 1u);
}

TEST_F(MotionViewTest, TheRulerSetsTheVerticalRangeAndEdgeScrollingOnlyOnALeftPress) {
    NMMOTIONTIMEBAR press = RulerRecord(MTBN_LBUTTONDOWN, 40);
    // On a ruler without a range the press sets only the end, to 40, and notes 40 as the frame the
    // drag spans from.
    view->OnNotify(press);
    EXPECT_EQ(view->GetList()->GetAutoScrollTimerFlag(), 1u);
    NMMOTIONTIMEBAR drag = RulerRecord(MTBN_DRAG, 30);
    // Dragging back to 30 puts the start before the pressed frame, which becomes the end.
    view->OnNotify(drag);
    CStatus status;
    uint32_t from = 0, to = 0;
    ASSERT_TRUE(view->GetVerticalSelectionRange(from, to, &status));
    EXPECT_EQ(from, 30u);
    EXPECT_EQ(to, 40u);
    // Every mark in [30, 40] is selected, and no other.
    for (int32_t row = 0; row < static_cast<int32_t>(view->GetList()->GetRowControls().GetCount()); ++row) {
        const auto& keys = view->GetStrip(row)->GetKeyFrames();
        for (uint32_t k = 0; k < keys.GetCount(); ++k) {
            const CMotionKeyFrame& key = *keys.GetAt(k);
            EXPECT_EQ(key.selected, key.frame >= 30 && key.frame <= 40 ? 1u : 0u) << key.frame;
        }
    }
    NMMOTIONTIMEBAR release = RulerRecord(MTBN_LBUTTONUP, 30);
    view->OnNotify(release);
    EXPECT_EQ(view->GetList()->GetAutoScrollTimerFlag(), 0u);
    NMMOTIONTIMEBAR right = RulerRecord(MTBN_RBUTTONDOWN, 50);
    // A right press moves a bound but starts no drag, so the list must not begin to scroll at its
    // edges.
    view->OnNotify(right);
    EXPECT_EQ(view->GetList()->GetAutoScrollTimerFlag(), 0u);
}

// The name and status columns start wide enough for the first names, every status and their titles
// where their shares are narrower, and leave the strips at least half the width.
TEST_F(MotionViewTest, TheColumnsStartWideEnoughForTheNamesStatusesAndTitles) {
    using namespace DocData;
    auto model = MakeModel(
        {{u"センター"}, {u"左親指１"}, {u"左親指２"}, {u"上半身"}, {u"右足ＩＫ", Posable | IKBone}});
    CStatus status;
    MMDFileUtil::CFilePMX::CDisplayGroup group;
    group.GetName().SetText(u"体");
    // The five indices follow the order of the bones given to MakeModel above.
    for (uint32_t bone = 0; bone < 5; ++bone) {
        MMDFileUtil::CFilePMX::CDisplayGroupElement element;
        element.GetKind() = 0;
        element.GetIndex() = bone;
        ASSERT_TRUE(group.GetElements().Add(element, nullptr, &status));
    }
    ASSERT_TRUE(model->GetModelFile().GetDisplayGroups().Add(group, nullptr, &status));
    SMotionFile motion;
    // センター keyed; the fingers at rest only: "(データなし)".
    motion.bones = {BoneRecord(u"センター", 0),     BoneRecord(u"センター", 10, 1.0f),
                    BoneRecord(u"左親指１", 0),     BoneRecord(u"左親指２", 0),
                    BoneRecord(u"上半身", 5, 0.5f), BoneRecord(u"右足ＩＫ", 0)};
    Import(*model, FileBytes(motion));

    CControlParentListCtrl& list = *view->GetList()->GetListHwnd();
    // The pane is rebuilt at each width, as the starting widths of the columns are worked out from
    // the width it then has.
    for (const int width : {480, 900, 200}) {
        SCOPED_TRACE(::testing::Message() << "a pane " << width << " pixels wide");
        view->resize(width, 500);
        ASSERT_TRUE(view->RebuildMotionItems(model.get(), 0, &status)) << std::hex << status.GetStatus();
        const int32_t usable = view->GetList()->GetUsableWidth();
        EXPECT_LE(list.columnWidth(0) + list.columnWidth(1), std::max(usable / 2, 2 * (usable / 12)));
        if (width == 200)
            continue; // too narrow for them all
        for (const int column : {0, 1}) {
            // The size hint is what the header needs to show the title in full.
            EXPECT_GE(list.header()->sectionSize(column), list.header()->sectionSizeHint(column))
                << "the title of column " << column;
            for (int32_t row = 0; row < list.GetItemCount(); ++row)
                EXPECT_LE(list.GetCellTextWidth(row, column), list.columnWidth(column))
                    << "row " << row << ", column " << column;
        }
    }
}

TEST_F(MotionViewTest, FiltersAreGreyedWhileOnlyModifiedRowsShow) {
    EXPECT_TRUE(view->GetCommandState(CommandHideInvalidData).enabled);
    EXPECT_TRUE(view->GetCommandState(CommandHideNoData).enabled);
    view->OnCommand(CommandDisplayOnlyModified);
    EXPECT_TRUE(view->GetCommandState(CommandDisplayOnlyModified).checked);
    EXPECT_FALSE(view->GetCommandState(CommandHideInvalidData).enabled);
    EXPECT_FALSE(view->GetCommandState(CommandHideNoData).enabled);
    // The toggle asks the main window for a rebuild.
    EXPECT_TRUE(core.frame.WasCalled("RebuildMotionView"));
}

TEST_F(MotionViewTest, TheContextMenuOpensOverTheRowsOnlyWithItsItemsInOrder) {
    // Both points are mapped into the pane's coordinates, the ones the question is asked in.
    const QPoint overRuler = view->GetRuler()->mapTo(view.get(), QPoint(30, 3));
    EXPECT_FALSE(view->ShowsContextMenuAt(overRuler));
    const QPoint overStrip = view->GetStrip(1)->mapTo(view.get(), QPoint(40, 3));
    EXPECT_TRUE(view->ShowsContextMenuAt(overStrip));

    std::unique_ptr<QMenu> menu(view->BuildContextMenu(nullptr));
    QStringList labels;
    QStringList keys;
    for (QAction* action : menu->actions()) {
        // A dash stands for a separator, so the joined text shows the groups of items as well as
        // their order.
        labels << (action->isSeparator() ? QStringLiteral("-") : action->text());
        // The portable form does not depend on the platform or the language, so it can be compared
        // with fixed text.
        keys << action->shortcut().toString(QKeySequence::PortableText);
    }
    EXPECT_EQ(labels.join(u'|'),
              QStringLiteral(
                  "選択解除(&S)|-|切り取り(&T)|コピー(&C)|貼り付け(&P)|挿入(&I)|-|横選択(&H)|縦選択(&V)|-|"
                  "横選択上書コピー(&O)|縦範囲選択削除(&D)|-|選択モーションデータ削除(不一致のみ)(&E)|-|"
                  "変更ありの項目のみ表示(&M)|無効な項目を非表示(&L)|データなしの項目を非表示(&N)|"
                  "モーションビュー表示更新(&U)|-"));
    // Separators and items without a shortcut leave empty places, which keeps each key at the
    // position of its item.
    EXPECT_EQ(keys.join(u'|'),
              QStringLiteral("||Ctrl+X|Ctrl+C|Ctrl+V|Ctrl+I||Ctrl+Shift+H|Ctrl+Shift+V||Ctrl+W|"
                             "Ctrl+R||||Ctrl+M|||Ctrl+U|"));
}

TEST_F(MotionViewTest, DraggingSelectedKeysMovesThemInTheDocumentWithOneUndoStep) {
    const int32_t row = PrepareTwoKeyTrack();
    CMotionControl& strip = *view->GetStrip(row);
    CMotionItem item;
    CStatus status;
    ASSERT_TRUE(view->GetMotionItem(row, item, &status));
    const auto& track = *Motion().GetBoneTracks().GetAt(item.trackIndex);
    // The key at 30, shown and selected.
    MoveTo(30);
    strip.GetKeyFrames().GetAt(1)->selected = 1;
    POINT centre;
    ASSERT_TRUE(strip.FrameToPoint(30, strip.GetClientRect(), centre));
    const QPoint origin = strip.mapToGlobal(QPoint(centre.x, centre.y));
    // Taken before the drag, so the undo can be compared with the whole motion and not just with
    // the key that moved.
    const std::string before = test::MotionText(Motion());
    const uint32_t steps = UndoCount();

    NMLISTVIEWWITHCONTROL begin = BeginDragRecord(origin);
    // A return of 1 tells the list that the pane takes this drag; 0 would leave it to the rubber
    // band.
    ASSERT_EQ(view->OnNotify(begin), 1);
    const int32_t cell = strip.GetParam().GetCell();
    // Two and a half cells to the right count as two whole ones, so the key goes from 30 to 32.
    view->OnKeyDragMove(origin + QPoint(cell * 5 / 2, 0));
    // The document is changed on release, in one step however far the keys went.
    view->OnKeyDragRelease();

    EXPECT_EQ(track.GetBoneKeys().GetAt(0)->GetFrame(), 10u);
    EXPECT_EQ(track.GetBoneKeys().GetAt(1)->GetFrame(), 32u);
    EXPECT_EQ(UndoCount(), steps + 1);
    ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status)) << std::hex << status.GetStatus();
    EXPECT_TRUE(test::SameMotion(Motion(), before));
}

TEST_F(MotionViewTest, APressOnAnUnselectedMarkLeavesTheRubberBandToTheList) {
    CMotionControl& strip = *view->GetStrip(PrepareTwoKeyTrack());
    MoveTo(30);
    POINT centre;
    ASSERT_TRUE(strip.FrameToPoint(30, strip.GetClientRect(), centre));
    NMLISTVIEWWITHCONTROL begin = BeginDragRecord(strip.mapToGlobal(QPoint(centre.x, centre.y)));
    // The same press as for a drag of keys, except that the mark is not selected, so the pane
    // declines it.
    EXPECT_EQ(view->OnNotify(begin), 0);
}

// The mouse has to go some way before a drag begins; the keys move by the whole cells it has gone
// from the press all the same.
TEST_F(MotionViewTest, AKeyDraggedByTheMouseMovesByTheWholeCellsFromThePress) {
    const int32_t row = PrepareTwoKeyTrack();
    CMotionItem item;
    CStatus status;
    ASSERT_TRUE(view->GetMotionItem(row, item, &status));
    const auto& keys = Motion().GetBoneTracks().GetAt(item.trackIndex)->GetBoneKeys();
    MoveTo(30);
    CMotionControl& strip = *view->GetStrip(row);
    const int32_t cell = strip.GetParam().GetCell();
    POINT centre;
    ASSERT_TRUE(strip.FrameToPoint(30, strip.GetClientRect(), centre));
    // Goes through every distance from half a cell to three and a half, so both sides of each cell
    // border are tried.
    for (int32_t distance = cell / 2; distance <= cell * 7 / 2; ++distance) {
        SCOPED_TRACE(::testing::Message() << distance << " pixels of " << cell);
        // Set again for each distance, because loading the rows' keys at the end of the loop
        // replaces the marks.
        strip.GetKeyFrames().GetAt(1)->selected = 1;
        const auto& history = core.document->GetDocData().GetUndoManager();
        // A drag shorter than a cell records no step, and undoing then would take back something
        // older. The cursor from before tells whether there is a step to undo.
        const uint32_t steps = history.GetCursor();
        Drag(strip, QPoint(centre.x, centre.y), QPoint(centre.x + distance, centre.y));
        // Whole cells only: with cells of 13 pixels, 12 pixels move the key by 0 frames, 13 by 1
        // and 27 by 2.
        const uint32_t cells = static_cast<uint32_t>(distance / cell);
        EXPECT_EQ(keys.GetAt(1)->GetFrame(), 30 + cells);
        // The move is taken back, and the marks read the motion again.
        if (history.GetCursor() > steps)
            ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status)) << std::hex << status.GetStatus();
        ASSERT_EQ(keys.GetAt(1)->GetFrame(), 30u);
        ASSERT_TRUE(view->LoadAllRowKeys(&Model(), &status));
    }
}

// A band pressed just left of a mark and dragged over it takes it in, also at frame 0.
TEST_F(MotionViewTest, ARubberBandPressedBesideAKeyAtFrameZeroSelectsIt) {
    MoveTo(0);
    CMotionControl* pStrip = nullptr;
    // Takes the first row whose first mark is at frame 0; the loop ends as soon as there is one.
    for (int32_t row = 0; row < static_cast<int32_t>(view->GetList()->GetRowControls().GetCount()) && !pStrip;
         ++row) {
        const auto& marks = view->GetStrip(row)->GetKeyFrames();
        if (marks.GetCount() > 0 && marks.GetAt(0)->frame == 0)
            pStrip = view->GetStrip(row);
    }
    ASSERT_NE(pStrip, nullptr) << "no row with a key at frame 0";
    POINT centre;
    ASSERT_TRUE(pStrip->FrameToPoint(0, pStrip->GetClientRect(), centre));
    const int32_t cell = pStrip->GetParam().GetCell();
    for (const int32_t beside : {1, 3, 6}) {
        SCOPED_TRACE(::testing::Message() << "pressed " << beside << " pixels left of the key");
        CStatus status;
        // The mark has to be unselected each time: otherwise the press could take hold of the key,
        // and the check would pass on the selection of the round before.
        ASSERT_TRUE(view->ClearSelection(&status));
        // From just left of the mark's centre to one cell past it, and four pixels high, so the
        // band crosses the mark.
        Drag(*pStrip, QPoint(centre.x - beside, centre.y - 2), QPoint(centre.x + cell, centre.y + 2));
        EXPECT_EQ(pStrip->GetKeyFrames().GetAt(0)->selected, 1u);
    }
}

// A modal window (the question a frame move asks, any dialog) opening over the pane ends whatever the
// mouse holds on it: the mouse is the window's, and nothing goes on moving under it.
TEST_F(MotionViewTest, AWindowOpenedOverThePaneEndsEveryGestureOfTheMouse) {
    const int32_t row = PrepareTwoKeyTrack();
    MoveTo(30);
    CMotionControl& strip = *view->GetStrip(row);
    CListViewWithControl& list = *view->GetList();
    bool suspended = false;
    // The pane tells through this signal when the bodies are to be held still and when they may go
    // on; the slider's drag must send both.
    QObject::connect(view.get(), &CMotionView::suspendBoneRigidBodies, [&](bool on) { suspended = on; });
    POINT key;
    ASSERT_TRUE(strip.FrameToPoint(30, strip.GetClientRect(), key));
    const QPoint onKey(key.x, key.y);
    // Near the right end of the strip, away from the key at 30, which the current frame puts in
    // the middle; a press here starts a band.
    const QPoint empty(strip.width() - 20, strip.height() / 2);
    const std::string motion = test::MotionText(Motion());
    const struct {
        const char* gesture;
        std::function<void()> start;
    } cases[] = {
        {"a rubber band in the strips",
         [&] {
             SendMouse(strip, QEvent::MouseButtonPress, empty);
             SendMouse(strip, QEvent::MouseMove, empty + QPoint(0, 30));
             EXPECT_EQ(QWidget::mouseGrabber(), &list);
         }},
        {"a drag on the ruler",
         [&] {
             RulerMouse(QEvent::MouseButtonPress, 30);
             EXPECT_EQ(list.GetAutoScrollTimerFlag(), 1u);
         }},
        {"a drag of selected keys",
         [&] {
             strip.GetKeyFrames().GetAt(1)->selected = 1;
             // The drag is begun and moved by three cells but never released, so the window opens
             // while the keys stand at an offset.
             NMLISTVIEWWITHCONTROL begin = BeginDragRecord(strip.mapToGlobal(onKey));
             ASSERT_EQ(view->OnNotify(begin), 1);
             view->OnKeyDragMove(strip.mapToGlobal(onKey + QPoint(3 * strip.GetParam().GetCell(), 0)));
             EXPECT_EQ(QWidget::mouseGrabber(), view.get());
         }},
        {"a drag of the slider's thumb",
         [&] {
             // Sets the slider to pressed, as the mouse would by taking its thumb.
             view->GetSlider()->setSliderDown(true);
             EXPECT_TRUE(suspended);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gesture);
        // The checks inside a gesture leave only its lambda when they fail, so the failure has to
        // be passed on here.
        ASSERT_NO_FATAL_FAILURE(c.start());
        QDialog question;
        question.setWindowModality(Qt::ApplicationModal);
        // Shown rather than run with exec, which would wait for an answer and never reach the
        // checks.
        question.show();
        // The same checks follow every gesture, so each one also shows that nothing is left over
        // from those before it.
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_EQ(list.GetEdgeTimerId(), 0);
        EXPECT_EQ(list.GetAutoScrollTimerFlag(), 0u);
        EXPECT_EQ(view->GetRuler()->GetDragging(), 0u);
        EXPECT_EQ(strip.GetDragOffset(), 0) << "the keys went back";
        EXPECT_FALSE(view->GetSlider()->isSliderDown());
        EXPECT_FALSE(suspended);
        // Taken away again, so that the next gesture can reach the pane.
        question.hide();
    }
    EXPECT_EQ(strip.GetKeyFrames().GetAt(1)->frame, 30u);
    // The mark's frame alone would not show a key moved in the document, so the whole motion is
    // compared too.
    EXPECT_TRUE(test::SameMotion(Motion(), motion)) << "no key moved";
}

// The range runs from the frame pressed to the frame under the mouse, whichever way the mouse goes and
// however many events come within one frame.
TEST_F(MotionViewTest, TheRulersDragSpansFromThePressedFrameEitherWay) {
    MoveTo(65);
    const struct {
        const char* way;
        std::vector<uint32_t> through;
        uint32_t from, to;
    } cases[] = {
        {"left", {55}, 55, 65},
        {"right", {75}, 65, 75},
        {"left, then right past the press", {55, 70}, 65, 70},
        {"right, then left past the press", {75, 60}, 60, 65},
    };
    CMotionTimeBar& ruler = *view->GetRuler();
    const auto xOf = [&](uint32_t frame) {
        // The difference is read as signed, so it stays a column number even where the first frame
        // lies before 0.
        return ruler.ColumnCentreX(static_cast<int32_t>(frame - ruler.GetFirstFrame()));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        // Each case starts without a range; one left from the case before would decide which bound
        // the press moves.
        view->ClearAllSelection();
        RulerMouse(QEvent::MouseButtonPress, 65);
        int x = xOf(65);
        for (const uint32_t frame : c.through) {
            // Walks a pixel at a time to the middle of the frame's column, so several moves fall
            // within one frame and must not shift the frame the drag began at.
            for (const int target = xOf(frame); x != target;) {
                x += target > x ? 1 : -1;
                RulerMouseAt(QEvent::MouseMove, x);
            }
        }
        RulerMouseAt(QEvent::MouseButtonRelease, x);
        CStatus status;
        uint32_t from = 0, to = 0;
        ASSERT_TRUE(view->GetVerticalSelectionRange(from, to, &status));
        EXPECT_EQ(from, c.from);
        EXPECT_EQ(to, c.to);
        for (int32_t row = 0; row < static_cast<int32_t>(view->GetList()->GetRowControls().GetCount());
             ++row) {
            const auto& keys = view->GetStrip(row)->GetKeyFrames();
            for (uint32_t k = 0; k < keys.GetCount(); ++k) {
                const CMotionKeyFrame& key = *keys.GetAt(k);
                // A frame the mouse crossed but left again must not keep its mark: after 55 and
                // back to 70 the range is 65 to 70.
                EXPECT_EQ(key.selected, key.frame >= c.from && key.frame <= c.to ? 1u : 0u) << key.frame;
            }
        }
    }
}

// While a motion plays the frame edit and the step buttons take no clicks, and show it.
TEST_F(MotionViewTest, TheFrameControlsAreDrawnDisabledWhilePlaying) {
    // A button drawn enabled has ink darker than a disabled label: its frame, its label.
    QPushButton& forward = *view->GetButton(MotionViewStepForwardId);
    // The grey of a disabled label is the darkest a disabled button may hold, so a darker pixel
    // means it was drawn enabled.
    const int disabledLabel = qGray(forward.palette().color(QPalette::Disabled, QPalette::ButtonText).rgb());
    const auto darkPixels = [&] {
        const QImage image = Testing::Render(forward);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qGray(image.pixel(x, y)) < disabledLabel;
        return count;
    };
    const auto controlsEnabled = [&] {
        std::vector<bool> enabled{view->GetFrameEdit()->isEnabled()};
        // The ids of the step and jump buttons follow one another; with the frame edit they make
        // the five controls compared below.
        for (uint32_t id = MotionViewStepBackId; id <= MotionViewNextKeyId; ++id)
            enabled.push_back(view->GetButton(id)->isEnabled());
        return enabled;
    };
    CStatus status;
    // Stopped comes second, so the controls must also come back after they were disabled.
    for (const uint32_t state : {Direct3DUtil::CMotionState::Playing, Direct3DUtil::CMotionState::Stopped}) {
        const bool playing = state == Direct3DUtil::CMotionState::Playing;
        SCOPED_TRACE(playing ? "playing" : "stopped");
        ASSERT_TRUE(core.document->SetMotionState(state, &status));
        // What the main window does as the frame moves.
        view->SetCurrentFrame(AllFrames);
        EXPECT_EQ(controlsEnabled(), std::vector<bool>(5, !playing));
        // Looks at the drawn button besides the enabled state, since a disabled button could still
        // be painted like an enabled one.
        EXPECT_EQ(darkPixels() > 0, !playing);
    }
}

} // namespace
} // namespace Application
