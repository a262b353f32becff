// The list view with hosted controls: one control per row that follows its row, column shares, the
// selection iteration and veto, the rubber band, the edge timer and the notifications that reach the
// parent.
#include "Marovindle/Panes/ListViewWithControl.h"

#include "Marovindle/Panes/HostedControls.h"
#include "Marovindle/Panes/MotionControl.h"
#include "Marovindle/Panes/MotionTimeBar.h"
#include "Marovindle/Panes/tests/PaneTestHelpers.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace Application {
namespace {

// Drives a live CListViewWithControl in a plain pane and judges it by its hosted windows'
// geometry, its return values and statuses, its notify records and its rendered pictures. The
// fixture's tests fill rows, send Qt events straight to the viewport, the header or the list, and
// read back the records that a lambda on the notify signal stored; that lambda also returns the
// answer a test has put in m_answer. Controls come into being when RecalcLayout is called with 1,
// so rows are inserted before it. The paint tests build separate panes and compare a changed one
// with a fresh one. The two descriptors are handed to the lists by address and shared between
// tests.
CWndControlClass StripClass(&CreateWndControl<CMotionControl>);
CWndControlClass RulerClass(&CreateWndControl<CMotionTimeBar>);

// A pane with a timeline list of rows, as the motion view makes it.
class ListViewWithControlTest : public ::testing::Test {
protected:
    // The control classes and font heights are set before Create. The notify connection comes
    // last, so nothing sent during the setup ends up in the records.
    void SetUp() override {
        m_pane.resize(600, 300);
        // The pane is the Qt parent and deletes the list with itself; m_list is a plain pointer
        // that must not be deleted here.
        m_list = new CListViewWithControl(&m_pane);
        m_list->SetRowControlClass(&StripClass);
        m_list->SetHeaderControlClass(&RulerClass);
        m_list->GetListFontHeight() = 10;
        m_list->GetHeaderFontHeight() = 12;
        ASSERT_TRUE(m_list->Create(u"モーション", WS_CHILD | WS_VISIBLE, RECT{0, 0, 600, 300}, &m_pane, 1));
        CStatus status;
        // Column 0 already exists after Create, so it is set, while column 1 has to be inserted.
        // Each takes 1/12 of the usable width, which leaves ten twelfths for the strips.
        ASSERT_TRUE(m_list->SetColumn(0, u"名前", 1, 12, LVCFMT_LEFT, &status));
        ASSERT_TRUE(m_list->InsertColumn(1, u"ステータス", 1, 12, LVCFMT_CENTER, &status));
        // The result parameter is a reference, so what the lambda writes there is what the sender
        // gets as the parent's answer.
        QObject::connect(m_list, &CChildWindow::notify, [this](NMHDR& record, qintptr& result) {
            // Storing by value as NMHDR keeps just the header part; the longer list record is
            // copied separately below.
            m_received.push_back(record);
            // The ruler's records arrive through the same signal with the ruler as sender. The
            // downcast holds only for records the list itself sent, hence the check first.
            if (record.hwndFrom == m_list)
                m_listRecords.push_back(static_cast<NMLISTVIEWWITHCONTROL&>(record));
            result = m_answer(record);
        });
        m_pane.show();
    }

    // Starts from an empty list, so a test may call it repeatedly. Position -1 appends, and each
    // row's data equals its index. The closing RecalcLayout(1) makes the strips; without it Strip
    // would find none. A failed assertion here leaves this helper, not the calling test.
    void FillRows(int count) {
        m_list->DeleteAllRows();
        for (int row = 0; row < count; ++row)
            ASSERT_EQ(m_list->InsertRow(CString::Formatted(u"row %d", row), row, -1, 0), row);
        CStatus status;
        ASSERT_TRUE(m_list->RecalcLayout(1, &status));
    }

    // Gives null for a row without a strip and drops the status. A test that needs the reason
    // calls GetRowControl itself.
    CMotionControl* Strip(int row) {
        CStatus status;
        return GetRowControl<CMotionControl>(*m_list, row, &status);
    }

    // The rectangle is in viewport coordinates, so its top turns negative once the row is scrolled
    // off. It spans the text columns only: the hosted cell begins at right() + 1, which several
    // tests rely on.
    QRect RowBounds(int row) {
        QRect bounds;
        EXPECT_TRUE(m_list->GetListHwnd()->GetItemBounds(row, bounds));
        return bounds;
    }

    std::vector<uint32_t> ListCodes() const {
        std::vector<uint32_t> codes;
        for (const auto& record : m_listRecords)
            codes.push_back(record.code);
        return codes;
    }

    // The buttons argument is what is held after the event, so a release passes NoButton. A move
    // has no causing button, as Qt expects. sendEvent is synchronous: the list has reacted by the
    // time this returns.
    void SendToViewport(QEvent::Type type, QPoint point, Qt::MouseButtons buttons) {
        QWidget* viewport = m_list->GetListHwnd()->viewport();
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(point), QPointF(viewport->mapToGlobal(point)), button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    }

    QWidget m_pane;
    CListViewWithControl* m_list = nullptr;
    // Headers of every notification in order of arrival, the ruler's included; m_listRecords holds
    // the full records of those sent by the list.
    std::vector<NMHDR> m_received;
    std::vector<NMLISTVIEWWITHCONTROL> m_listRecords;
    // Consulted afresh for each notification, so a test can change the answer midway. Zero lets
    // the action go on; a nonzero answer to LVWCN_SELCHANGING or LVWCN_BEGINDRAG refuses it.
    std::function<qintptr(const NMHDR&)> m_answer = [](const NMHDR&) {
        return qintptr(0);
    };
};

// Forty rows are more than the 300-pixel pane can show, so row 39 starts out of view and must have
// a placed strip all the same.
TEST_F(ListViewWithControlTest, RowsHostOneControlEachThatFollowsItsRow) {
    FillRows(40);
    const auto expectOnRow = [&](int row) {
        CMotionControl* strip = Strip(row);
        ASSERT_NE(strip, nullptr) << row;
        EXPECT_EQ(strip->GetDlgCtrlID(), FirstRowControlId + uint32_t(row));
        const QRect bounds = RowBounds(row);
        // QRect corners are inclusive, hence the - 1: with a usable width of 580 the strip's last
        // pixel column is 579.
        EXPECT_EQ(strip->geometry(), QRect(QPoint(bounds.right() + 1, bounds.top()),
                                           QPoint(m_list->GetUsableWidth() - 1, bounds.bottom())))
            << row;
    };
    for (const int row : {0, 7, 39})
        expectOnRow(row);

    // Rows 0 and 39 are checked again after scrolling, so strips that leave the view must move
    // along with their rows too.
    m_list->GetListHwnd()->verticalScrollBar()->setValue(10);
    EXPECT_LT(RowBounds(0).top(), 0) << "the list scrolled";
    for (const int row : {0, 10, 39})
        expectOnRow(row);

    // No RecalcLayout follows: the resize alone has to move the strips.
    m_list->resize(800, 300);
    for (const int row : {10, 20})
        expectOnRow(row);
    EXPECT_EQ(Strip(10)->geometry().right(), m_list->GetListHwnd()->viewport()->width() - 1)
        << "the hosted cell reaches the scroll bar";
}

// Shares of 4/6 and 1/6 leave the last sixth to the hosted cells. Widths are multiplied first and
// then rounded down: a usable width of 433 gives 4 * 433 / 6 = 288 and 433 / 6 = 72.
TEST_F(ListViewWithControlTest, TextColumnsTakeTheirSharesOfTheUsableWidth) {
    CStatus status;
    ASSERT_TRUE(m_list->SetColumn(0, u"名前", 4, 6, LVCFMT_LEFT, &status));
    ASSERT_TRUE(m_list->SetColumn(1, u"値", 1, 6, LVCFMT_RIGHT, &status));
    for (const int width : {600, 433}) {
        m_list->resize(width, 300);
        ASSERT_TRUE(m_list->RecalcLayout(0, &status));
        const int usable = m_list->GetUsableWidth();
        EXPECT_EQ(usable, m_list->GetListHwnd()->viewport()->width());
        EXPECT_EQ(m_list->GetListHwnd()->columnWidth(0), 4 * usable / 6) << width;
        EXPECT_EQ(m_list->GetListHwnd()->columnWidth(1), usable / 6) << width;
    }
    // With two columns present, index 5 names none to set and inserting at 7 would leave a gap.
    // Both calls must fail with StatusBadArgument.
    EXPECT_FALSE(m_list->SetColumn(5, u"", 1, 1, LVCFMT_LEFT, &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    EXPECT_FALSE(m_list->InsertColumn(7, u"", 1, 1, LVCFMT_LEFT, &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
}

// The user drags the right edge of the first column's header 60 pixels to the right.
TEST_F(ListViewWithControlTest, ADraggedColumnKeepsItsWidthWhereColumnsAreResizable) {
    FillRows(3);
    // Both passes use the same list, so each must first undo what the one before left behind.
    for (const bool resizable : {false, true}) {
        SCOPED_TRACE(resizable ? "resizable" : "fixed shares");
        m_list->SetColumnsResizable(resizable);
        // Zero stands for no width of its own: the column returns to its share, which is then
        // measured as the starting point.
        m_list->SetColumnWidth(0, 0);
        QHeaderView& header = *m_list->GetListHwnd()->header();
        const int share = header.sectionSize(0);
        // The last pixel inside the section, where the header lets the edge be grabbed. A section
        // at 0 that is 50 wide is pressed at 49 and dragged to 109.
        const int edge = header.sectionViewportPosition(0) + share - 1;
        const int y = header.height() / 2;
        for (const auto& [type, x] :
             {std::pair{QEvent::MouseButtonPress, edge}, std::pair{QEvent::MouseMove, edge + 60},
              std::pair{QEvent::MouseButtonRelease, edge + 60}}) {
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, QPointF(x, y), QPointF(header.viewport()->mapToGlobal(QPoint(x, y))),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(header.viewport(), &event);
        }
        ASSERT_EQ(header.sectionSize(0), share + 60) << "the header took the drag";
        // Resizing to the current size would send no resize event. Going to 640 and back forces
        // new layouts and ends at the starting width, where the old share is comparable again.
        m_list->resize(640, 300);
        m_list->resize(600, 300);
        // The header accepts the drag in both modes; the difference shows after the next layout,
        // which restores the share unless columns are resizable. GetColumnWidth then still reports
        // 0 for a column that lives by its share.
        EXPECT_EQ(header.sectionSize(0), resizable ? share + 60 : share);
        EXPECT_EQ(m_list->GetColumnWidth(0), resizable ? share + 60 : 0);
        EXPECT_EQ(Strip(0)->geometry().left(), RowBounds(0).right() + 1) << "the strips follow the columns";
    }
}

// A text too long for its column shows cut; a tool tip shows it whole.
TEST_F(ListViewWithControlTest, ACutCellShowsItsWholeTextInAToolTip) {
    FillRows(2);
    const QString longName = QString::fromUtf16(u"左ツインテール先端ボーン物理(デフォルト)");
    // Only row 0 gets the long text; row 1 keeps its short one, which fits and so must bring up no
    // tip.
    m_list->SetItemText(0, 0, FromQString(longName));
    CControlParentListCtrl& inner = *m_list->GetListHwnd();
    // The short text first: a tip once shown fades out only after a while.
    for (const int row : {1, 0}) {
        const QRect cell = inner.visualItemRect(inner.topLevelItem(row));
        const QPoint at(cell.left() + 5, cell.center().y());
        // The help event is sent by hand, so the test need not wait for a real mouse to hover.
        QHelpEvent help(QEvent::ToolTip, at, inner.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(inner.viewport(), &help);
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), row == 0 ? longName : QString())
            << row;
    }
    // Tool tips belong to the whole application; one left open could show up in a later test.
    QToolTip::hideText();
}

// RecalcLayout(0) only lays out what exists, while RecalcLayout(1) makes the controls anew. A row
// lacking its control in between is a valid state: the layout still succeeds.
TEST_F(ListViewWithControlTest, RowsAddedWithoutRecreationGetNoControlUntilTheNextOne) {
    FillRows(3);
    ASSERT_EQ(m_list->InsertRow(u"late", 3, -1, 0), 3);
    CStatus status;
    EXPECT_TRUE(m_list->RecalcLayout(0, &status));
    EXPECT_EQ(status.GetStatus(), StatusSuccess);
    EXPECT_EQ(Strip(3), nullptr);
    // Asked again directly because Strip discards the status.
    GetRowControl<CMotionControl>(*m_list, 3, &status);
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_TRUE(m_list->RecalcLayout(1, &status));
    EXPECT_NE(Strip(3), nullptr);

    // Emptying the list removes the row controls but not the ruler, which still has to start right
    // after the last text column.
    FillRows(0);
    EXPECT_EQ(m_list->GetRowControls().GetCount(), 0u);
    auto* ruler = GetControl<CMotionTimeBar>(m_list->GetHeaderControl(), &status);
    ASSERT_NE(ruler, nullptr);
    const QHeaderView* header = m_list->GetListHwnd()->header();
    EXPECT_EQ(ruler->geometry().left(), header->sectionViewportPosition(1) + header->sectionSize(1));
    // The header font height of 12 from SetUp plus 2 pixels.
    EXPECT_EQ(ruler->height(), 12 + 2);
}

// The position is one-based so that 0 can mean the end, while the returned rows are zero-based.
// With rows 2 and 5 selected it starts at 3; the first call returns 2 and moves it to 6, the
// second returns 5 and sets it to 0.
TEST_F(ListViewWithControlTest, SelectedRowsAreIteratedOneBased) {
    FillRows(8);
    m_list->GetListHwnd()->SetRowSelected(2, 1);
    m_list->GetListHwnd()->SetRowSelected(5, 1);
    int32_t position = m_list->GetFirstSelectedRow();
    EXPECT_EQ(position, 3);
    EXPECT_EQ(m_list->GetNextSelectedRow(position), 2);
    EXPECT_EQ(position, 6);
    EXPECT_EQ(m_list->GetNextSelectedRow(position), 5);
    EXPECT_EQ(position, 0);

    ASSERT_TRUE(m_list->SelectItem(4));
    position = m_list->GetFirstSelectedRow();
    EXPECT_EQ(m_list->GetNextSelectedRow(position), 4);
    EXPECT_EQ(position, 0) << "exactly the chosen row stays selected";

    ASSERT_TRUE(m_list->SelectAllRows());
    ASSERT_TRUE(m_list->DeselectRow(0));
    // Row 0 is out, so the first selected row is 1, which is position 2.
    EXPECT_EQ(m_list->GetFirstSelectedRow(), 2);
}

// The question LVWCN_SELCHANGING arrives during SelectItem, but LVWCN_SELREFUSED is posted and
// comes only when posted events are delivered. A parent therefore hears of the refusal after the
// call that caused it.
TEST_F(ListViewWithControlTest, ARefusedSelectionIsPostedBackWithTheSameRow) {
    FillRows(6);
    m_answer = [](const NMHDR& record) {
        return qintptr(record.code == LVWCN_SELCHANGING);
    };
    m_list->SelectItem(4);
    EXPECT_EQ(m_list->GetFirstSelectedRow(), 0);
    ASSERT_FALSE(m_listRecords.empty());
    EXPECT_EQ(m_listRecords.back().code, LVWCN_SELCHANGING);
    EXPECT_EQ(m_listRecords.back().value, 4);

    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_listRecords.back().code, LVWCN_SELREFUSED);
    EXPECT_EQ(m_listRecords.back().value, 4);

    m_listRecords.clear();
    m_answer = [](const NMHDR&) {
        return qintptr(0);
    };
    m_list->SelectItem(1);
    EXPECT_EQ(m_list->GetFirstSelectedRow(), 2);
    // The whole sequence is compared, so a refusal left over from the first half would fail here.
    EXPECT_EQ(ListCodes(), (std::vector<uint32_t>{LVWCN_SELCHANGING, LVWCN_SELCHANGED}));
    EXPECT_EQ(m_listRecords.back().value, 1);
}

// What the program does to the rows is no selection of the user's: rows removed or inserted around
// the selected one, and a row the program selects, tell the parent nothing, and nothing is refused.
TEST_F(ListViewWithControlTest, RowsTheProgramChangesTellNothingOfTheSelection) {
    // Each case starts with row 3 selected, which is position 4. Deleting row 1 moves it to row 2,
    // position 3; inserting at 0 moves it to row 4, position 5.
    const struct {
        const char* what;
        std::function<void(CListViewWithControl&)> change;
        int32_t firstSelected; // 1-based, 0 for none
    } cases[] = {
        {"all rows deleted", [](CListViewWithControl& list) { list.DeleteAllRows(); }, 0},
        {"the selected row deleted", [](CListViewWithControl& list) { list.DeleteRow(3); }, 0},
        {"an earlier row deleted", [](CListViewWithControl& list) { list.DeleteRow(1); }, 3},
        {"a row inserted before it", [](CListViewWithControl& list) { list.InsertRow(u"new", 9, 0, 0); }, 5},
        {"a row the program selects",
         [](CListViewWithControl& list) {
             // The guard must be a named object that lives through SelectItem. Without it the call
             // would ask the parent, as in the test above, and be refused.
             const CListViewWithControl::CProgramChange change(list);
             list.SelectItem(5);
         },
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left the refusing answer in place; it has to go before this case
        // selects its row.
        m_answer = [](const NMHDR&) {
            return qintptr(0);
        };
        FillRows(6);
        m_list->GetListHwnd()->SetRowSelected(3, 1);
        ASSERT_EQ(m_list->GetFirstSelectedRow(), 4);
        m_listRecords.clear();
        // From here the parent would refuse every row picked.
        m_answer = [](const NMHDR& record) {
            return qintptr(record.code == LVWCN_SELCHANGING);
        };
        c.change(*m_list);
        // Delivers anything posted, so that a late LVWCN_SELREFUSED would be counted too.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(ListCodes(), std::vector<uint32_t>{});
        EXPECT_EQ(m_list->GetFirstSelectedRow(), c.firstSelected);
    }
}

TEST_F(ListViewWithControlTest, ACheckBoxClickInARowIsToldWithItsRow) {
    FillRows(5);
    Strip(3)->ShowCheckButton(1);
    Strip(3)->findChild<QCheckBox*>()->click();
    ASSERT_EQ(ListCodes(), std::vector<uint32_t>{LVWCN_COMMAND});
    EXPECT_EQ(m_listRecords[0].value, 3);
    EXPECT_EQ(m_listRecords[0].notifyCode, 0u);
    EXPECT_EQ(m_listRecords[0].pList, m_list);
    // The list's own id from Create, not the strip's: the list speaks for its rows and names the
    // row in value.
    EXPECT_EQ(m_listRecords[0].idFrom, 1u);
}

TEST_F(ListViewWithControlTest, RowSlidersAreToldWithRowPositionAndRequest) {
    FillRows(3);
    // The signal is emitted directly, so no slider needs dragging. Request 5 must come out as
    // scrollCode and 42 as pos, with row 2 added by the list.
    emit Strip(2)->hscroll(5, 42, Strip(2));
    ASSERT_EQ(ListCodes(), std::vector<uint32_t>{LVWCN_HSCROLL});
    EXPECT_EQ(m_listRecords[0].value, 2);
    EXPECT_EQ(m_listRecords[0].pos, 42u);
    EXPECT_EQ(m_listRecords[0].scrollCode, 5u);
}

// Row controls are reported in a record of the list's own, but the ruler's record keeps the ruler
// as sender and HeaderControlId as id. It is therefore looked up in m_received, not m_listRecords.
TEST_F(ListViewWithControlTest, TheRulerInTheHeaderReachesTheParentUnchanged) {
    FillRows(2);
    CStatus status;
    auto* ruler = GetControl<CMotionTimeBar>(m_list->GetHeaderControl(), &status);
    ASSERT_NE(ruler, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(34, 3), QPointF(ruler->mapToGlobal(QPoint(34, 3))),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(ruler, &press);
    ASSERT_EQ(m_received.size(), 1u);
    EXPECT_EQ(m_received[0].hwndFrom, ruler);
    EXPECT_EQ(m_received[0].idFrom, HeaderControlId);
    EXPECT_EQ(m_received[0].code, MTBN_LBUTTONDOWN);
}

// The same gesture runs twice, first refused and then allowed. It starts 60 pixels into the hosted
// cells, beyond the text columns.
TEST_F(ListViewWithControlTest, ADragOverTheHostedCellsAsksFirstAndEndsWithItsRectangle) {
    FillRows(10);
    const QRect bounds = RowBounds(1);
    const QPoint start(bounds.right() + 60, bounds.center().y());
    const QPoint end = start + QPoint(80, 40);

    m_answer = [](const NMHDR& record) {
        return qintptr(record.code == LVWCN_BEGINDRAG);
    };
    SendToViewport(QEvent::MouseButtonPress, start, Qt::LeftButton);
    SendToViewport(QEvent::MouseMove, end, Qt::LeftButton);
    SendToViewport(QEvent::MouseButtonRelease, end, Qt::NoButton);
    EXPECT_EQ(ListCodes(), std::vector<uint32_t>{LVWCN_BEGINDRAG}) << "a refused drag never starts";
    EXPECT_EQ(m_list->GetEdgeTimerId(), 0);

    m_listRecords.clear();
    m_answer = [](const NMHDR&) {
        return qintptr(0);
    };
    SendToViewport(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // Ten pixels are enough to begin the drag, yet still short of the end, so the start can be
    // checked by itself.
    SendToViewport(QEvent::MouseMove, start + QPoint(10, 0), Qt::LeftButton);
    EXPECT_NE(m_list->GetEdgeTimerId(), 0) << "the edge timer runs while dragging";
    // The band reaches back to the press, not to where the mouse crossed the drag distance.
    const QPoint pressed = m_list->GetListHwnd()->viewport()->mapToGlobal(start);
    ASSERT_EQ(m_listRecords.size(), 1u);
    EXPECT_EQ(m_listRecords[0].point.x, pressed.x());
    EXPECT_EQ(m_listRecords[0].point.y, pressed.y());
    const QPoint anchor = m_list->mapFromGlobal(pressed);
    const QPoint listEnd = m_list->mapFromGlobal(m_list->GetListHwnd()->viewport()->mapToGlobal(end));
    // Once the drag runs, the list itself handles the mouse, so the remaining events go to it in
    // its own coordinates instead of to the viewport.
    QMouseEvent move(QEvent::MouseMove, QPointF(listEnd), QPointF(m_list->mapToGlobal(listEnd)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_list, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(listEnd), QPointF(m_list->mapToGlobal(listEnd)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_list, &release);

    ASSERT_EQ(ListCodes(), (std::vector<uint32_t>{LVWCN_BEGINDRAG, LVWCN_ENDDRAG}));
    // The rectangle is in screen coordinates. The drag runs down and to the right, so the press
    // gives left and top and the release right and bottom.
    const RECT& rect = m_listRecords[1].rect;
    const QPoint topLeft = m_list->mapToGlobal(anchor);
    const QPoint bottomRight = m_list->mapToGlobal(listEnd);
    EXPECT_EQ(rect.left, topLeft.x());
    EXPECT_EQ(rect.top, topLeft.y());
    EXPECT_EQ(rect.right, bottomRight.x());
    EXPECT_EQ(rect.bottom, bottomRight.y());
    EXPECT_EQ(m_list->GetEdgeTimerId(), 0);
}

TEST_F(ListViewWithControlTest, TheEdgeTimerTellsWhichEdgeTheCursorRestsAt) {
    FillRows(4);
    QPoint cursor;
    // Replaces the real mouse position. The lambda refers to cursor, so setting that variable in
    // the loop moves the mouse for the list.
    m_list->SetCursorSource([&] { return m_list->mapToGlobal(cursor); });
    m_list->SetAutoScrollTimer(1);
    const int row0Right = RowBounds(0).right() + 1;
    const struct {
        int x;
        std::vector<uint32_t> codes;
    } cases[] = {
        {row0Right + 15 + 20, {LVWCN_SCROLLLEFT}},
        {row0Right + 60, {}},
        {m_list->width() - 5, {LVWCN_SCROLLRIGHT}},
    };
    for (const auto& c : cases) {
        cursor = QPoint(c.x, 100);
        // Three ticks of the 100 ms timer, each told the same and each re-arming it.
        for (int tick = 0; tick < 3; ++tick) {
            m_listRecords.clear();
            // Read anew for each tick, since re-arming may give the timer another id. The event is
            // sent by hand, so the test does not wait for the interval.
            const int timer = m_list->GetEdgeTimerId();
            ASSERT_NE(timer, 0);
            QTimerEvent event(timer);
            QCoreApplication::sendEvent(m_list, &event);
            EXPECT_EQ(ListCodes(), c.codes) << "x " << c.x;
        }
    }
    m_list->SetAutoScrollTimer(0);
    EXPECT_EQ(m_list->GetEdgeTimerId(), 0);
}

// Row numbers follow insertion, while the display follows the order of the groups. The morph row
// is row 0 and the bone row is row 1, although the bone row stands higher.
TEST_F(ListViewWithControlTest, RowsAreFoundByGroupAndDataAndShownInTheirGroups) {
    LVGROUP bones{1, u"センター"};
    LVGROUP morphs{2, u"表情"};
    EXPECT_EQ(m_list->InsertGroup(-1, &bones), 0);
    EXPECT_EQ(m_list->InsertGroup(-1, &morphs), 1);
    EXPECT_EQ(m_list->EnableGroupView(1), 1);
    m_list->InsertRow(u"まばたき", 100, -1, 2);
    m_list->InsertRow(u"センター", 200, -1, 1);
    CStatus status;
    ASSERT_TRUE(m_list->RecalcLayout(1, &status));
    EXPECT_EQ(m_list->FindRow(1, 200, &status), 1);
    // Data 200 exists, but in group 1; both group and data have to match.
    EXPECT_EQ(m_list->FindRow(2, 200, &status), -1);
    EXPECT_EQ(status.GetStatus(), StatusNotFound);
    LVITEMW item;
    ASSERT_TRUE(m_list->GetRowItem(0, item, &status));
    EXPECT_EQ(item.lParam, 100);
    EXPECT_EQ(item.iGroupId, 2);
    EXPECT_FALSE(m_list->GetRowItem(2, item, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    // The bone group comes first, so its row stands above the morph row.
    EXPECT_LT(RowBounds(1).top(), RowBounds(0).top());
    EXPECT_EQ(Strip(1)->geometry().top(), RowBounds(1).top());

    m_list->SetItemText(1, 1, u"物理");
    // With groups shown, the top-level items are the groups and the rows are their children, so
    // row 1 is the first child of the first group.
    EXPECT_EQ(m_list->GetListHwnd()->topLevelItem(0)->child(0)->text(1), QString("物理"));
}

// With so little height there is no room for rows below the header. The layout must still succeed,
// and asking for the cell size must not crash; its value is not checked.
TEST_F(ListViewWithControlTest, AListOnlyOnePixelHighLaysOutWithoutHarm) {
    FillRows(3);
    for (const int height : {1, 0}) {
        m_list->resize(600, height);
        CStatus status;
        EXPECT_TRUE(m_list->RecalcLayout(0, &status));
        SIZE cell;
        m_list->GetControlCellSize(cell);
    }
}

// A timeline list of forty named rows in its own pane.
struct STimelinePane {
    // Declared before list, whose initialiser takes the pane's address; the pane then owns the
    // list.
    QWidget pane;
    CListViewWithControl* list = new CListViewWithControl(&pane);

    STimelinePane() {
        pane.resize(600, 300);
        list->SetRowControlClass(&StripClass);
        list->GetListFontHeight() = 10;
        list->Create(u"モーション", WS_CHILD | WS_VISIBLE, RECT{0, 0, 600, 300}, &pane, 1);
        CStatus status;
        list->SetColumn(0, u"名前", 1, 12, LVCFMT_LEFT, &status);
        list->InsertColumn(1, u"ステータス", 1, 12, LVCFMT_CENTER, &status);
        for (int row = 0; row < 40; ++row)
            list->InsertRow(CString::Formatted(u"ボーン%d", row), row, -1, 0);
        list->RecalcLayout(1, &status);
        pane.show();
    }
};

// Rows repaint from pictures kept while they look the same: a row that changed in any way paints
// as a list that never painted it before does.
TEST(ListViewWithControlPaintTest, ARowThatChangedPaintsAfreshWhileTheOthersKeepTheirLook) {
    // Each change is applied to a pane already painted and to one never painted, and both must end
    // up looking the same. A kept picture that was wrongly reused would make them differ.
    const struct {
        const char* what;
        std::function<void(CListViewWithControl&)> change;
    } cases[] = {
        {"a renamed row",
         [](CListViewWithControl& list) {
             list.SetItemText(2, 0, u"右足ＩＫ");
         }},
        {"a status text",
         [](CListViewWithControl& list) {
             list.SetItemText(3, 1, u"オン");
         }},
        {"a selected row",
         [](CListViewWithControl& list) {
             list.SelectItem(4);
         }},
        {"scrolled rows",
         [](CListViewWithControl& list) {
             list.GetListHwnd()->verticalScrollBar()->setValue(5);
         }},
        {"narrower columns",
         [](CListViewWithControl& list) {
             list.resize(480, 300);
         }},
        {"a disabled list",
         [](CListViewWithControl& list) {
             list.setEnabled(false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        STimelinePane painted;
        // This first rendering is what fills the kept pictures; without it there would be nothing
        // stale to catch.
        const QImage before = Testing::Render(painted.pane);
        c.change(*painted.list);
        const QImage after = Testing::Render(painted.pane);
        // Makes sure the change is visible at all; otherwise the comparison below would prove
        // nothing.
        EXPECT_NE(after, before);

        STimelinePane fresh;
        c.change(*fresh.list);
        EXPECT_EQ(after, Testing::Render(fresh.pane));
    }
}

// An update of one cell paints only its column: the row's picture is not kept from it.
TEST(ListViewWithControlPaintTest, AnUpdateOfOneColumnLeavesTheRowWholeForTheNextRepaint) {
    STimelinePane painted;
    Testing::Render(painted.pane);
    painted.list->SetItemText(3, 1, u"オン");
    CControlParentListCtrl& inner = *painted.list->GetListHwnd();
    QRect row;
    ASSERT_TRUE(inner.GetItemBounds(3, row));
    // Covers the status column of row 3 only, so the name cell lies outside the region painted
    // next.
    const QRect statusCell(inner.header()->sectionViewportPosition(1), row.top(),
                           inner.header()->sectionSize(1), row.height());
    QImage part(inner.viewport()->size(), QImage::Format_RGB32);
    // Row 3 has just changed, so it is painted afresh here, but only in part. Were that part kept
    // as the row's picture, the full rendering below would lack the name.
    inner.viewport()->render(&part, QPoint(), QRegion(statusCell));

    STimelinePane fresh;
    fresh.list->SetItemText(3, 1, u"オン");
    EXPECT_EQ(Testing::Render(painted.pane), Testing::Render(fresh.pane));
}

TEST(ListViewWithCheckBoxesTest, CheckBoxCellsAreCentredAndToldWithTheirRow) {
    static CWndControlClass checkBoxes(&CreateWndControl<CButtonControl>);
    QWidget pane;
    auto* list = new CListViewWithControl(&pane);
    list->SetRowControlClass(&checkBoxes);
    // Set before RecalcLayout(1) makes the cells, so that they are created as check boxes.
    list->SetRowControlStyle(BS_AUTOCHECKBOX);
    ASSERT_TRUE(list->Create(u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 200}, &pane, 7));
    CStatus status;
    ASSERT_TRUE(list->SetColumn(0, u"材質", 4, 6, LVCFMT_LEFT, &status));
    for (int row = 0; row < 3; ++row)
        list->InsertRow(u"row", row, -1, 0);
    ASSERT_TRUE(list->RecalcLayout(1, &status));
    pane.show();
    std::vector<NMLISTVIEWWITHCONTROL> received;
    // No header class is set, so there is no ruler whose shorter record could arrive here, and the
    // cast needs no check of the sender.
    QObject::connect(list, &CChildWindow::notify, [&](NMHDR& record, qintptr&) {
        received.push_back(static_cast<NMLISTVIEWWITHCONTROL&>(record));
    });

    CButtonControl* cell = GetRowControl<CButtonControl>(*list, 2, &status);
    ASSERT_NE(cell, nullptr);
    // The row has a control, but its holder is of another kind, so the cast in GetControl fails.
    // That gives StatusFailed, unlike the StatusOutOfRange of a row with no control.
    EXPECT_EQ(GetRowControl<CMotionControl>(*list, 2, &status), nullptr) << "a cell is not a strip";
    EXPECT_EQ(status.GetStatus(), StatusFailed);
    const QRect box = cell->GetButton().geometry();
    EXPECT_EQ(box.width(), 12);
    // Half of what the box leaves free, rounded down: in a cell 101 pixels wide, (101 - 12) / 2
    // puts it at 44.
    EXPECT_EQ(box.left(), (cell->width() - 12) / 2);
    EXPECT_EQ(box.top(), (cell->height() - box.height()) / 2);
    cell->GetButton().click();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].code, LVWCN_COMMAND);
    EXPECT_EQ(received[0].value, 2);
    EXPECT_EQ(received[0].idFrom, 7u);
    // The box has switched its own state on the click; the parent only listened and set nothing.
    EXPECT_TRUE(cell->GetButton().isChecked());
}

} // namespace
} // namespace Application
