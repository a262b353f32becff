/*
 * Builds the inner list, sizes its columns, keeps one hosted window beside each row and turns user
 * input into records sent through notify. Create makes the list and wires its signals; from then
 * on RecalcLayout sets column widths first and places the hosted windows after, because their
 * cells start where the text columns end. The array of row controls is indexed by row, so code
 * that adds or removes rows must bring it back in step. Mouse input reaches the viewport first:
 * the event filter starts a drag there, the mouse grab then routes moves and release to this
 * window, and a timer handles the edges.
 */
#include "Marovindle/Panes/ListViewWithControl.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace Application {

namespace {

// Added to the owner's style bits for the row windows and the header window alike, so an owner
// need only supply what differs.
constexpr uint32_t HostedWindowStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
// In milliseconds. OnEdgeTimer stops the timer during its work and starts it anew, so this is the
// pause between ticks, not a fixed rate.
constexpr int EdgeTimerInterval = 100;
// The left edge zone starts past the strips' check-box margin and is this wide, as is the right one.
constexpr int32_t CheckBoxMargin = 15;
constexpr int32_t EdgeZoneWidth = 20;
// The rubber band stays right of the check-box margin, with a little room.
constexpr int32_t DragClipMargin = 17;

// The height is in pixels, not points. Qt accepts only heights above 0 here, which the callers
// check first.
QFont DefaultFontWithHeight(int32_t height) {
    QFont font = QApplication::font();
    font.setPixelSize(height);
    return font;
}

// A font set in points reports a pixel size of -1; QFontInfo then gives the size the font really
// resolves to.
int PixelHeight(const QFont& font) {
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

} // namespace

// The strip, its label and the band are Qt children and go with this window. The inner list stays
// null until Create, which is why so many methods test m_list before using it.
CListViewWithControl::CListViewWithControl(QWidget* parent)
    : CChildWindow(parent), m_captionStrip(new QWidget(this)), m_caption(new QLabel(m_captionStrip)),
      m_dragBand(new QRubberBand(QRubberBand::Rectangle, this)) {
    auto* layout = new QHBoxLayout(m_captionStrip);
    layout->setContentsMargins(4, 2, 2, 2);
    layout->addWidget(m_caption, 1);
    m_captionStrip->hide();
}

CListViewWithControl::~CListViewWithControl() {
    // The hosted windows go with their holders, before the inner list they live in.
    m_headerControl = CUnqP<CWndControl>();
    m_rowControls.Clear();
}

// Column 0 starts with weight 1 over divisor 1, the whole usable width, until the owner calls
// SetColumn. The result of the layout does not change the return value, since a later RecalcLayout
// can repeat it.
BOOL CListViewWithControl::Create(const CString& caption, uint32_t style, const RECT& rect, QWidget* parent,
                                  uint32_t id) {
    if (!CreateChild(caption, style, rect, parent, id))
        return 0;
    m_caption->setText(ToQString(caption));
    m_captionStrip->setVisible(!caption.IsEmpty());
    CreateList();
    CStatus status;
    if (!SetColumn(0, u"", 1, 1, LVCFMT_LEFT, &status))
        return 0;
    RecalcLayout(0, &status);
    return 1;
}

// The label has the stretch, so the buttons line up at the strip's right end. Call this after
// Create, which sets the strip's visibility from the caption alone, and once, since every call
// adds four more buttons. The list makes room for a newly shown strip at the next RecalcLayout.
void CListViewWithControl::SetStandardButtons() {
    const std::pair<int32_t, QStyle::StandardPixmap> buttons[] = {
        {ButtonNewId, QStyle::SP_FileDialogNewFolder},
        {ButtonDeleteId, QStyle::SP_TrashIcon},
        {ButtonUpId, QStyle::SP_ArrowUp},
        {ButtonDownId, QStyle::SP_ArrowDown}};
    for (const auto& [id, icon] : buttons) {
        auto* button = new QToolButton(m_captionStrip);
        button->setIcon(style()->standardIcon(icon));
        button->setAutoRaise(true);
        // The id is copied into the lambda by name because the loop's variables are gone when the
        // click arrives, and a structured binding cannot be captured plainly before C++20.
        connect(button, &QToolButton::clicked, this, [this, id = id] { OnButtonClicked(id); });
        m_captionStrip->layout()->addWidget(button);
    }
    m_captionStrip->show();
}

// Runs once: a second call finds m_list and returns. Fonts, styles and control classes are read
// here, so values set later do not reach what has already been made.
void CListViewWithControl::CreateList() {
    if (m_list)
        return;
    m_list = new CControlParentListCtrl(this);
    m_list->show();
    if (m_listFontHeight > 0) {
        m_listFont = DefaultFontWithHeight(m_listFontHeight);
        m_list->setFont(m_listFont);
    }
    QHeaderView* header = m_list->header();
    if (m_headerFontHeight >= 1) {
        m_headerFont = DefaultFontWithHeight(m_headerFontHeight);
        header->setFont(m_headerFont);
    }
    connect(m_list, &CControlParentListCtrl::command, this, &CListViewWithControl::OnListCommand);
    connect(m_list, &CControlParentListCtrl::hscroll, this, &CListViewWithControl::OnListScroll);
    connect(m_list, &CControlParentListCtrl::rowSelecting, this, &CListViewWithControl::OnRowSelecting);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CListViewWithControl::OnSelectionChanged);
    // What the ruler in the header tells reaches the list view's parent unchanged.
    connect(m_list, &CControlParentListCtrl::notify, this, [this](NMHDR& record, qintptr& result) {
        // Other senders' records stop here; the test on the sender lets through just those of the
        // header's own window.
        if (m_headerControl && record.hwndFrom == m_headerControl->GetWnd())
            emit notify(record, result);
    });
    // Moves the existing windows without making them anew, so it is cheap enough for every scroll
    // step and column drag.
    const auto reposition = [this] {
        CStatus status;
        RepositionControls(0, &status);
    };
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, reposition);
    // This signal also fires when RecalcLayout sets the widths. OnColumnResized ignores those
    // changes, while the hosted windows are moved in both cases.
    connect(header, &QHeaderView::sectionResized, this, [this, reposition](int column, int, int width) {
        OnColumnResized(column, width);
        reposition();
    });
    // Qt delivers mouse events to the viewport, not to this window, so presses on the hosted range
    // can only be caught by a filter there.
    m_list->viewport()->installEventFilter(this);

    // A header window is optional; without a class or factory the list is complete at this point.
    if (!m_headerControlClass || !m_headerControlClass->GetFactory())
        return;
    m_headerControl = CUnqP<CWndControl>(m_headerControlClass->GetFactory()());
    // Created with an empty rectangle; PlaceHeaderControl gives it its real place during the next
    // layout.
    if (!m_headerControl || !m_headerControl->Create(u"", m_headerControlStyle | HostedWindowStyle, RECT{},
                                                     header, HeaderControlId))
        return;
    if (m_headerFontHeight >= 1)
        m_headerControl->GetWnd()->setFont(m_headerFont);
    m_list->Adopt(m_headerControl->GetWnd());
}

// Asks whether the strip would be visible inside this window, not whether it is on screen now, so
// a layout made before the window is shown already leaves room for it.
int32_t CListViewWithControl::GetCaptionHeight() const {
    return m_captionStrip->isVisibleTo(this) ? m_captionStrip->sizeHint().height() : 0;
}

// The scroll bar's width is taken off whether or not the bar is showing, so columns do not shift
// when it appears. With a width of 400, a frame of 1 and a bar of 16, 382 pixels remain.
int32_t CListViewWithControl::GetUsableWidth() const {
    const int32_t edge = m_list ? m_list->frameWidth() : 0;
    return width() - 2 * edge - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

// A width the user gave comes before the column's share, weight * usable / divisor: weight 1 over
// divisor 12 of 600 pixels gives 50. A nonzero recreate replaces the row windows as well and is
// needed after rows were added; 0 just moves them. Before Create it reports StatusWrongState.
BOOL CListViewWithControl::RecalcLayout(uint32_t recreate, CStatus* pStatus) {
    const int32_t captionHeight = GetCaptionHeight();
    m_captionStrip->setGeometry(0, 0, width(), captionHeight);
    if (!m_list)
        return ErrorReturn(pStatus, StatusWrongState);
    m_list->setGeometry(0, captionHeight, width(), std::max(height() - captionHeight, 0));
    const int64_t usable = GetUsableWidth();
    // A column that has neither a user width nor a usable share stays at -1 and keeps the width it
    // has now.
    std::vector<int64_t> widths(size_t(m_list->columnCount()), -1);
    for (int32_t i = 0; i < m_list->columnCount(); ++i) {
        const uint32_t column = static_cast<uint32_t>(i);
        if (GetColumnWidth(i) > 0)
            widths[size_t(i)] = GetColumnWidth(i);
        else if (column < m_columnWeights.GetCount() && column < m_columnDivisors.GetCount() &&
                 *m_columnDivisors.GetAt(column) != 0)
            widths[size_t(i)] = std::max<int64_t>(
                *m_columnWeights.GetAt(column) * usable / *m_columnDivisors.GetAt(column), 0);
    }
    WidenColumnsToTexts(widths, usable);
    // Setting a width makes the header report a resize. Without this flag OnColumnResized would
    // store the share as the user's width, and the column would stop following the list's size.
    m_layingOutColumns = true;
    for (int32_t i = 0; i < m_list->columnCount(); ++i) {
        if (widths[size_t(i)] >= 0)
            m_list->setColumnWidth(i, static_cast<int>(widths[size_t(i)] & 0xFFFF));
    }
    m_layingOutColumns = false;
    // Comes after the columns, since the cells are measured from the new right edge of the text
    // columns.
    if (!RepositionControls(recreate, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Makes just the holders, one per row in row order; PlaceRowControl creates their windows. Without
// a row class the array stays empty, and that counts as success.
BOOL CListViewWithControl::RecreateRowControls(int32_t count, CStatus* pStatus) {
    m_rowControls.Clear();
    if (!m_rowControlClass || !m_rowControlClass->GetFactory())
        return SuccessReturn(pStatus);
    for (int32_t row = 0; row < count; ++row) {
        CWndControl* made = nullptr;
        // A factory that throws is treated like one that returns null: both end as
        // StatusFatalNoMemory, so no exception leaves the layout.
        try {
            made = m_rowControlClass->GetFactory()();
        } catch (...) {
            made = nullptr;
        }
        if (!made)
            return ErrorReturn(pStatus, StatusFatalNoMemory);
        if (!m_rowControls.Add(CUnqP<CWndControl>(made), nullptr, pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// Entry i of the array belongs to row i. While there are fewer controls than rows, neither the row
// windows nor the header window is moved, and StatusNop tells the caller so.
BOOL CListViewWithControl::RepositionControls(uint32_t recreate, CStatus* pStatus) {
    if (!m_list)
        return ErrorReturn(pStatus, StatusWrongState);
    const int32_t count = m_list->GetItemCount();
    if (recreate && !RecreateRowControls(count, pStatus))
        return PassThrough(pStatus);
    // Rows were added without re-creating their controls: the caller re-creates them later.
    if (m_rowControls.GetCount() < static_cast<uint32_t>(count))
        return SpecialSuccess(pStatus, StatusNop);
    const int32_t usable = GetUsableWidth();
    for (int32_t row = 0; row < count; ++row)
        PlaceRowControl(row, **m_rowControls.GetAt(static_cast<uint32_t>(row)), recreate, usable);
    PlaceHeaderControl(usable);
    return SuccessReturn(pStatus);
}

// Moves a window that already lives in the viewport and creates it otherwise, even when recreate
// is 0. The id given at creation is FirstRowControlId plus the row; OnListCommand and OnListScroll
// subtract it again to learn which row spoke.
void CListViewWithControl::PlaceRowControl(int32_t row, CWndControl& control, uint32_t recreate,
                                           int32_t usableWidth) {
    CChildWindow* window = control.GetWnd();
    if (!window)
        return;
    // The hosted cell runs from the end of the text columns to the usable right edge.
    QRect bounds;
    const bool shown = m_list->GetItemBounds(row, bounds);
    // A QRect's right and bottom are the last pixels inside, a RECT's the first ones outside. Text
    // columns covering 0 to 99 therefore give a cell starting at 100. A row without bounds gets an
    // empty cell and is hidden below.
    const RECT cell =
        shown ? RECT{bounds.right() + 1, bounds.top(), usableWidth, bounds.bottom() + 1} : RECT{};
    const bool created = window->parentWidget() == m_list->viewport();
    if (!recreate && created) {
        window->setGeometry(ToQRect(cell));
        window->update();
    } else {
        // A window that cannot be made leaves its row without a control.
        if (!control.Create(u"", m_rowControlStyle | HostedWindowStyle, cell, m_list->viewport(),
                            FirstRowControlId + static_cast<uint32_t>(row)))
            return;
        m_list->Adopt(window);
    }
    window->setVisible(shown);
}

// Starts where the last section ends and runs to the usable edge, so it covers the same range as
// the row cells. A header 24 high with a 12 pixel font puts the window at top (24 - 12 + 2) / 2 =
// 7 with height 14.
void CListViewWithControl::PlaceHeaderControl(int32_t usableWidth) {
    QHeaderView* header = m_list->header();
    if (!m_headerControl || !m_headerControl->GetWnd() || header->count() < 1 || header->isHidden())
        return;
    const int last = header->count() - 1;
    const int lastRight = header->sectionViewportPosition(last) + header->sectionSize(last);
    const int fontHeight = PixelHeight(header->font());
    QWidget* window = m_headerControl->GetWnd();
    window->setGeometry(lastRight, (header->height() - fontHeight + 2) / 2, usableWidth - lastRight,
                        fontHeight + 2);
    window->update();
}

// May run before Create has made the list; the layout then fails with a status that is dropped
// here, and Create lays out later.
void CListViewWithControl::resizeEvent(QResizeEvent* event) {
    CChildWindow::resizeEvent(event);
    CStatus status;
    RecalcLayout(0, &status);
}

// The rubber band and this flag share one timer; OnEdgeTimer keeps it going while either of them
// is set.
void CListViewWithControl::SetAutoScrollTimer(const uint32_t& on) {
    if (on)
        StartEdgeTimer();
    else
        StopEdgeTimer();
    m_autoScroll = on;
}

void CListViewWithControl::SetItemText(int32_t row, int32_t column, const CString& text) {
    if (m_list)
        m_list->SetItemText(row, column, ToQString(text));
}

void CListViewWithControl::DeleteAllRows() {
    const CProgramChange change(*this);
    if (m_list)
        m_list->DeleteAllItems();
    m_rowControls.Clear();
}

// The control is removed at the same index as the row, or the controls below would belong to the
// wrong rows. The remaining windows are not moved here; that takes a RecalcLayout. The result is
// also 0 when the row was deleted but had no control.
BOOL CListViewWithControl::DeleteRow(int32_t row) {
    const CProgramChange change(*this);
    if (!m_list || !m_list->DeleteItem(row))
        return 0;
    if (row < 0 || static_cast<uint32_t>(row) >= m_rowControls.GetCount())
        return 0;
    CStatus status;
    return m_rowControls.RemoveAt(static_cast<uint32_t>(row), nullptr, &status);
}

int32_t CListViewWithControl::GetFirstSelectedRow() const {
    if (!m_list)
        return 0;
    for (int32_t row = 0; row < m_list->GetItemCount(); ++row) {
        if (m_list->IsRowSelected(row))
            return row + 1;
    }
    return 0;
}

// Returns the row that position stands for and moves position on to the next selected one. With
// rows 2 and 5 selected the first position is 3; the call returns 2 and sets 6, and the next
// returns 5 and sets 0. The next row is found before returning, so the caller may deselect the
// returned row inside its loop.
int32_t CListViewWithControl::GetNextSelectedRow(int32_t& position) const {
    if (!m_list) {
        position = 0;
        return -1;
    }
    const int32_t row = position - 1;
    position = 0;
    for (int32_t next = row + 1; next < m_list->GetItemCount(); ++next) {
        if (m_list->IsRowSelected(next)) {
            position = next + 1;
            break;
        }
    }
    return row;
}

BOOL CListViewWithControl::DeselectRow(int32_t row) {
    if (!m_list)
        return 0;
    m_list->SetRowSelected(row, 0);
    return 1;
}

// Holds no CProgramChange, so the owner can refuse rows and is told of the selection as if the
// user had made it. A caller that wants silence holds one around the call.
BOOL CListViewWithControl::SelectAllRows() {
    if (!m_list)
        return 0;
    for (int32_t row = 0; row < m_list->GetItemCount(); ++row)
        m_list->SetRowSelected(row, 1);
    return 1;
}

// The other rows are cleared before the new one is set. If that leaves nothing selected for a
// moment, the owner hears nothing of it, because OnSelectionChanged does not tell an empty
// selection.
BOOL CListViewWithControl::SelectItem(int32_t row) {
    if (!m_list)
        return 0;
    for (int32_t other = 0; other < m_list->GetItemCount(); ++other) {
        if (other != row)
            m_list->SetRowSelected(other, 0);
    }
    m_list->SetRowSelected(row, 1);
    return 1;
}

int32_t CListViewWithControl::GetSelItem() const {
    return GetFirstSelectedRow() - 1;
}

int32_t CListViewWithControl::EnableGroupView(BOOL enable) {
    if (!m_list)
        return -1;
    const CProgramChange change(*this);
    const int32_t result = m_list->EnableGroupView(enable);
    CStatus status;
    // Group headers take up space between rows, so the hosted windows have to follow their rows to
    // new places.
    RepositionControls(0, &status);
    return result;
}

int32_t CListViewWithControl::InsertGroup(int32_t index, const LVGROUP* group) {
    if (!m_list || !group)
        return -1;
    const CProgramChange change(*this);
    return m_list->InsertGroup(index, *group);
}

void CListViewWithControl::RemoveAllGroups() {
    const CProgramChange change(*this);
    if (m_list)
        m_list->RemoveAllGroups();
}

// The new row has no hosted window yet. Until a RecalcLayout with recreate set, RepositionControls
// finds fewer controls than rows and moves nothing, so fill the list first and lay it out once at
// the end.
int32_t CListViewWithControl::InsertRow(const CString& text, intptr_t itemData, int32_t index,
                                        int32_t groupId) {
    if (!m_list)
        return -1;
    const CProgramChange change(*this);
    return m_list->InsertItem(ToQString(text), itemData, index, groupId);
}

// Group and item data must both match, since the same data may appear in more than one group; the
// first match wins. The status separates a list not yet created, an unreadable row and a plain
// miss, which all return -1.
int32_t CListViewWithControl::FindRow(int32_t groupId, intptr_t itemData, CStatus* pStatus) const {
    if (!m_list) {
        ErrorReturn(pStatus, StatusWrongState);
        return -1;
    }
    for (int32_t row = 0; row < m_list->GetItemCount(); ++row) {
        LVITEMW item;
        if (!m_list->GetItem(row, item)) {
            ErrorReturn(pStatus, StatusFailed);
            return -1;
        }
        if (item.iGroupId == groupId && item.lParam == itemData) {
            SuccessReturn(pStatus);
            return row;
        }
    }
    ErrorReturn(pStatus, StatusNotFound);
    return -1;
}

BOOL CListViewWithControl::GetRowItem(int32_t row, LVITEMW& out, CStatus* pStatus) const {
    // Cleared before the lookup, so no value from an earlier call survives a failure.
    out = LVITEMW{};
    if (!m_list || !m_list->GetItem(row, out))
        return ErrorReturn(pStatus, StatusOutOfRange);
    return SuccessReturn(pStatus);
}

// Row 0 stands for every row, as the text columns end at the same place in all of them. With 382
// usable pixels and text columns ending at 150 the cell is 232 wide. Fails when row 0 has no
// bounds, as in an empty list.
BOOL CListViewWithControl::GetControlCellSize(SIZE& out) const {
    RECT row0;
    if (!GetRow0Bounds(row0))
        return 0;
    out.cx = GetUsableWidth() - row0.right;
    out.cy = row0.Height();
    return 1;
}

// Relies on the caller to have checked the list and the column. A format other than centre or
// right is shown left-aligned.
BOOL CListViewWithControl::SetColumnTitle(int32_t column, const CString& text, int32_t format) {
    QTreeWidgetItem* header = m_list->headerItem();
    header->setText(column, ToQString(text));
    const Qt::Alignment alignment = format == LVCFMT_CENTER  ? Qt::AlignHCenter
                                    : format == LVCFMT_RIGHT ? Qt::AlignRight
                                                             : Qt::AlignLeft;
    header->setTextAlignment(column, alignment | Qt::AlignVCenter);
    return 1;
}

// Both arrays are grown to the column count before either is written, so a weight is not stored
// without room for its divisor. Nothing on screen changes until the next RecalcLayout.
BOOL CListViewWithControl::SetColumnShare(int32_t column, int32_t weight, int32_t divisor, CStatus* pStatus) {
    const uint32_t count = static_cast<uint32_t>(m_list->columnCount());
    for (CColumnShares* shares : {&m_columnWeights, &m_columnDivisors}) {
        if (shares->GetCount() < count && !shares->Resize(count, pStatus))
            return PassThrough(pStatus);
    }
    *m_columnWeights.GetAt(static_cast<uint32_t>(column)) = weight;
    *m_columnDivisors.GetAt(static_cast<uint32_t>(column)) = divisor;
    return SuccessReturn(pStatus);
}

BOOL CListViewWithControl::InsertColumn(int32_t column, const CString& text, int32_t weight, int32_t divisor,
                                        int32_t format, CStatus* pStatus) {
    // A column equal to the count is allowed and appends. The range is tested first, so the model
    // is not touched by a bad index.
    if (!m_list || column < 0 || column > m_list->columnCount() || !m_list->model()->insertColumn(column))
        return ErrorReturn(pStatus, StatusBadArgument);
    SetColumnTitle(column, text, format);
    return SetColumnShare(column, weight, divisor, pStatus);
}

BOOL CListViewWithControl::SetColumn(int32_t column, const CString& text, int32_t weight, int32_t divisor,
                                     int32_t format, CStatus* pStatus) {
    if (!m_list || column < 0 || column >= m_list->columnCount())
        return ErrorReturn(pStatus, StatusBadArgument);
    SetColumnTitle(column, text, format);
    return SetColumnShare(column, weight, divisor, pStatus);
}

int32_t CListViewWithControl::GetColumnWidth(int32_t column) const {
    return column >= 0 && static_cast<size_t>(column) < m_columnWidths.size() ? m_columnWidths[size_t(column)]
                                                                              : 0;
}

// A negative width becomes 0, which gives the column back its share. It may be called before
// Create: the width is stored, and the layout made by Create uses it.
void CListViewWithControl::SetColumnWidth(int32_t column, int32_t width) {
    if (column < 0)
        return;
    if (static_cast<size_t>(column) >= m_columnWidths.size())
        m_columnWidths.resize(size_t(column) + 1, 0);
    m_columnWidths[size_t(column)] = std::max(width, 0);
    CStatus status;
    RecalcLayout(0, &status);
}

// Starts from what the title needs and widens to the longest of the first rows; with rows at 0 the
// title alone counts. The result is kept as a number, so call it again after the texts change.
void CListViewWithControl::FitColumnToTexts(int32_t column, int32_t rows) {
    if (!m_list || column < 0 || column >= m_list->columnCount())
        return;
    int32_t needed = m_list->header()->sectionSizeHint(column);
    const int32_t measured = std::min(rows, m_list->GetItemCount());
    for (int32_t row = 0; row < measured; ++row)
        needed = std::max(needed, m_list->GetCellTextWidth(row, column));
    if (static_cast<size_t>(column) >= m_columnTextWidths.size())
        m_columnTextWidths.resize(size_t(column) + 1, 0);
    m_columnTextWidths[size_t(column)] = needed;
    CStatus status;
    RecalcLayout(0, &status);
}

// A column narrower than its texts takes what they need, first come first served, while the text
// columns together stay within half the usable width: the hosted cells keep the other half. A width
// the user gave a column is left as it is.
void CListViewWithControl::WidenColumnsToTexts(std::vector<int64_t>& widths, int64_t usable) const {
    // Columns marked -1 count as 0 towards the total, so they neither use up the half nor add to
    // it.
    int64_t total = 0;
    for (const int64_t width : widths)
        total += std::max<int64_t>(width, 0);
    for (size_t i = 0; i < widths.size() && i < m_columnTextWidths.size(); ++i) {
        if (widths[i] < 0 || GetColumnWidth(int32_t(i)) > 0 || m_columnTextWidths[i] <= widths[i])
            continue;
        // With 600 usable pixels the limit is 300. Widths 200 and 50 whose texts need 260 and 120
        // start at a total of 250: the first column gets min(60, 50) = 50 and becomes 250, the
        // total reaches 300, and the second gets nothing and stays at 50.
        const int64_t widening = std::min<int64_t>(m_columnTextWidths[i] - widths[i], usable / 2 - total);
        if (widening <= 0)
            continue;
        widths[i] += widening;
        total += widening;
    }
}

// Stores a width that came from the user's drag. A column dragged to 0 is stored as 0, so the next
// layout gives it its share again.
void CListViewWithControl::OnColumnResized(int32_t column, int32_t width) {
    if (!m_columnsResizable || m_layingOutColumns || column < 0)
        return;
    if (static_cast<size_t>(column) >= m_columnWidths.size())
        m_columnWidths.resize(size_t(column) + 1, 0);
    m_columnWidths[size_t(column)] = width;
}

// What value means depends on the code: a row, a button id, or 0 where it is not used. The casts
// are needed because the record carries plain pointers while this method is const.
NMLISTVIEWWITHCONTROL CListViewWithControl::MakeRecord(uint32_t code, int32_t value) const {
    NMLISTVIEWWITHCONTROL record;
    record.hwndFrom = const_cast<CListViewWithControl*>(this);
    record.idFrom = GetDlgCtrlID();
    record.code = code;
    record.pList = const_cast<CListViewWithControl*>(this);
    record.value = value;
    return record;
}

// The receiver writes its answer into result during the emit, so it has to be connected directly,
// not queued. With no receiver the answer is 0, which the callers here take as consent.
qintptr CListViewWithControl::Send(NMLISTVIEWWITHCONTROL& record) {
    qintptr result = 0;
    emit notify(record, result);
    return result;
}

// The low 16 bits carry the control's id and the high 16 bits its notification code:
// FirstRowControlId + 3 below a code of 2 means that row 3 sent code 2. Setting result to 1 marks
// the command as handled.
void CListViewWithControl::OnListCommand(quint32 wParam, QWidget* from, qintptr& result) {
    const uint32_t id = wParam & 0xFFFF;
    if (from != m_list || id < FirstRowControlId)
        return;
    NMLISTVIEWWITHCONTROL record = MakeRecord(LVWCN_COMMAND, static_cast<int32_t>(id - FirstRowControlId));
    record.notifyCode = wParam >> 16;
    Send(record);
    result = 1;
}

void CListViewWithControl::OnListScroll(quint32 scrollCode, quint32 position, QWidget* from) {
    // The cast gives null for a null sender and for a widget of another kind, and both are
    // ignored.
    const auto* control = dynamic_cast<const CChildWindow*>(from);
    if (!control || control->GetDlgCtrlID() < FirstRowControlId)
        return;
    NMLISTVIEWWITHCONTROL record =
        MakeRecord(LVWCN_HSCROLL, static_cast<int32_t>(control->GetDlgCtrlID() - FirstRowControlId));
    record.pos = position;
    record.scrollCode = scrollCode;
    Send(record);
}

// A nonzero answer from the owner refuses the row. Changes made by the program are not put to the
// owner at all.
void CListViewWithControl::OnRowSelecting(int32_t row, qintptr& refusal) {
    if (m_programChanges)
        return;
    NMLISTVIEWWITHCONTROL record = MakeRecord(LVWCN_SELCHANGING, row);
    refusal = Send(record);
    if (!refusal)
        return;
    // The refusal is told after the selection has settled.
    QMetaObject::invokeMethod(
        this,
        [this, row] {
            // A new record is made because the one above no longer exists when this runs; the row
            // was captured by value. If the list view is destroyed first, Qt drops the call.
            NMLISTVIEWWITHCONTROL refused = MakeRecord(LVWCN_SELREFUSED, row);
            Send(refused);
        },
        Qt::QueuedConnection);
}

void CListViewWithControl::OnSelectionChanged() {
    if (m_programChanges)
        return;
    // The value told is the first selected row, not the one just clicked: with rows 2 and 5
    // selected it is 2.
    const int32_t selected = GetSelItem();
    if (selected < 0)
        return;
    NMLISTVIEWWITHCONTROL record = MakeRecord(LVWCN_SELCHANGED, selected);
    Send(record);
}

void CListViewWithControl::OnButtonClicked(int32_t buttonId) {
    NMLISTVIEWWITHCONTROL record = MakeRecord(LVWCN_BUTTON, buttonId);
    Send(record);
}

// Rubber band and edge scrolling.

BOOL CListViewWithControl::GetRow0Bounds(RECT& out) const {
    QRect bounds;
    if (!m_list || !m_list->GetItemBounds(0, bounds))
        return 0;
    out = RECT{bounds.left(), bounds.top(), bounds.right() + 1, bounds.bottom() + 1};
    return 1;
}

// With row 0 ending at 150 and a list 400 wide, a frame of 1 and a bar of 16, the band may be
// drawn from 167 to 383. Without a row 0 there is no column edge to respect, and the whole window
// is used.
QRect CListViewWithControl::GetDragClip() const {
    RECT row0;
    if (!GetRow0Bounds(row0))
        return rect();
    const int32_t edge = m_list->frameWidth();
    const int32_t scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return ToQRect(RECT{row0.right + DragClipMargin, 0, width() - edge - scrollBar, height() - edge});
}

// 0 lets the drag begin, anything else refuses it. Without a parent there is nobody to ask, so the
// drag may start.
qintptr CListViewWithControl::NotifyBeginDrag(const POINT& pressed) {
    if (!parentWidget())
        return 0;
    NMLISTVIEWWITHCONTROL record = MakeRecord(LVWCN_BEGINDRAG, 0);
    record.point = pressed;
    return Send(record);
}

void CListViewWithControl::EraseDragRect(RECT* pOut) {
    RECT row0;
    if (!GetRow0Bounds(row0))
        return;
    m_dragBand->hide();
    // The corners are sorted, since the user may drag up or to the left. This is the full band,
    // not cut to the drag clip as the one on screen is.
    if (pOut)
        *pOut = RECT{std::min(m_dragAnchor.x, m_dragEnd.x), std::min(m_dragAnchor.y, m_dragEnd.y),
                     std::max(m_dragAnchor.x, m_dragEnd.x), std::max(m_dragAnchor.y, m_dragEnd.y)};
}

void CListViewWithControl::DrawDragRectTo(const POINT& point) {
    m_dragEnd = point;
    ShowDragRect();
}

void CListViewWithControl::ShowDragRect() {
    // An end left of or above the window shows no band. The end is still remembered, and the band
    // returns once the cursor comes back inside.
    if (m_dragEnd.x < 0 || m_dragEnd.y < 0)
        return;
    const RECT band{std::min(m_dragAnchor.x, m_dragEnd.x), std::min(m_dragAnchor.y, m_dragEnd.y),
                    std::max(m_dragAnchor.x, m_dragEnd.x), std::max(m_dragAnchor.y, m_dragEnd.y)};
    m_dragBand->setGeometry(ToQRect(band).intersected(GetDragClip()));
    m_dragBand->show();
    // The inner list was created after the band and would otherwise cover it.
    m_dragBand->raise();
}

// The drag starts where the button went down, not where the mouse crossed the drag distance: a band
// reaches back to the press, and the parent's own drag of keys counts from it.
void CListViewWithControl::BeginDrag(const QPoint& pressed, const QPoint& cursor) {
    // Asked before any state changes, so a refusal leaves nothing to undo.
    if (NotifyBeginDrag(POINT{pressed.x(), pressed.y()}) != 0)
        return;
    const QPoint anchor = mapFromGlobal(pressed);
    m_dragAnchor = POINT{anchor.x(), anchor.y()};
    // The press went to the viewport, and Qt would keep sending it the moves; the grab brings them
    // to mouseMoveEvent and mouseReleaseEvent here.
    grabMouse();
    StartEdgeTimer();
    m_dragging = 1;
    DrawDragRectTo(POINT{cursor.x(), cursor.y()});
}

// Returns 0 when no drag was running, which lets callers pass the release on. The grab, timer and
// flag are all cleared before the owner is told, so an owner that opens a dialog in its handler
// finds no drag still active.
BOOL CListViewWithControl::EndDrag() {
    if (!m_dragging)
        return 0;
    releaseMouse();
    StopEdgeTimer();
    m_dragging = 0;
    RECT band;
    EraseDragRect(&band);
    const QPoint topLeft = mapToGlobal(QPoint(band.left, band.top));
    const QPoint bottomRight = mapToGlobal(QPoint(band.right, band.bottom));
    NMLISTVIEWWITHCONTROL record = MakeRecord(LVWCN_ENDDRAG, 0);
    record.rect = RECT{topLeft.x(), topLeft.y(), bottomRight.x(), bottomRight.y()};
    Send(record);
    return 1;
}

// Only the anchor moves, as the other corner belongs to the cursor: an anchor at 200 with dx -10
// goes to 190. The band on screen follows at its next redraw.
void CListViewWithControl::AddAutoScrollDelta(int32_t dx) {
    if (m_dragging)
        m_dragAnchor.x += dx;
}

void CListViewWithControl::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        EraseDragRect(nullptr);
        const QPoint cursor = event->position().toPoint();
        DrawDragRectTo(POINT{cursor.x(), cursor.y()});
    }
    CChildWindow::mouseMoveEvent(event);
}

void CListViewWithControl::mouseReleaseEvent(QMouseEvent* event) {
    if (!EndDrag())
        CChildWindow::mouseReleaseEvent(event);
}

void CListViewWithControl::contextMenuEvent(QContextMenuEvent* event) {
    // Swallowed during a drag, so that no menu opens while this window holds the mouse.
    if (m_dragging) {
        event->accept();
        return;
    }
    CChildWindow::contextMenuEvent(event);
}

// A press on the hosted cells (right of the text columns) is a press on no row: it clears the row
// selection, and dragging from it asks the parent whether a rubber band may start.
BOOL CListViewWithControl::OnViewportMouse(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Reset on every press, so a drag can only grow from the latest press and only if that one
        // landed on the hosted cells.
        m_pressInCells = false;
        if (event->button() != Qt::LeftButton)
            return 0;
        QRect bounds;
        const int32_t row = m_list->RowAt(point);
        // A press on a row's text columns is left to the list, which selects the row as usual.
        if (row >= 0 && m_list->GetItemBounds(row, bounds) && point.x() <= bounds.right())
            return 0;
        // With Ctrl or Shift held the user is extending a selection, so the existing one is kept.
        if (!(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
            m_list->clearSelection();
        // Returning 1 keeps the press from the list, so the focus it would have taken has to be
        // set by hand.
        m_list->setFocus();
        m_pressInCells = true;
        m_pressPoint = point;
        return 1;
    }
    case QEvent::MouseMove:
        if (!m_pressInCells || !(event->buttons() & Qt::LeftButton) ||
            (point - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return 0;
        // Cleared before asking, so one press puts the question to the owner once, even when the
        // answer is no. With a start distance of 10, a press at (200, 50) gets here when the mouse
        // reaches (206, 55), a distance of 11.
        m_pressInCells = false;
        BeginDrag(m_list->viewport()->mapToGlobal(m_pressPoint),
                  mapFromGlobal(event->globalPosition().toPoint()));
        return 1;
    case QEvent::MouseButtonRelease:
        m_pressInCells = false;
        return EndDrag();
    default:
        return 0;
    }
}

bool CListViewWithControl::eventFilter(QObject* watched, QEvent* event) {
    if (m_list && watched == m_list->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
         event->type() == QEvent::MouseButtonRelease))
        return OnViewportMouse(static_cast<QMouseEvent*>(event));
    return CChildWindow::eventFilter(watched, event);
}

void CListViewWithControl::StartEdgeTimer() {
    // Stopping first keeps at most one timer alive; otherwise the old id would be overwritten and
    // its timer could no longer be stopped.
    StopEdgeTimer();
    m_edgeTimerId = startTimer(EdgeTimerInterval);
}

void CListViewWithControl::StopEdgeTimer() {
    if (m_edgeTimerId)
        killTimer(m_edgeTimerId);
    m_edgeTimerId = 0;
}

// The position is read afresh, because a mouse resting in an edge zone sends no move events while
// scrolling goes on.
QPoint CListViewWithControl::CursorPosition() const {
    return mapFromGlobal(m_cursorSource ? m_cursorSource() : QCursor::pos());
}

void CListViewWithControl::timerEvent(QTimerEvent* event) {
    if (m_edgeTimerId && event->timerId() == m_edgeTimerId) {
        OnEdgeTimer();
        return;
    }
    CChildWindow::timerEvent(event);
}

void CListViewWithControl::OnEdgeTimer() {
    // Stopped for the length of the tick: the owner may run its own event loop while handling the
    // record, and a second tick must not arrive inside the first.
    StopEdgeTimer();
    if (!(m_dragging || m_autoScroll))
        return;
    RECT row0;
    if (parentWidget() && GetRow0Bounds(row0))
        ScrollAtEdge(row0);
    // What the owner did at the edge may have ended the gesture (a question it asked): the timer
    // stays stopped then.
    if (m_dragging || m_autoScroll)
        StartEdgeTimer();
}

// With row 0 ending at 150, a frame of 1, a bar of 16 and a width of 400, the left zone is x below
// 186 and the right zone x above 363. Neither has an outer limit, so a cursor beyond the window
// still scrolls, and the left zone wins where a narrow list makes them overlap.
void CListViewWithControl::ScrollAtEdge(const RECT& row0) {
    const QPoint cursor = CursorPosition();
    const int32_t edge = m_list->frameWidth();
    const int32_t scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    uint32_t code = 0;
    if (cursor.x() < row0.right + CheckBoxMargin + EdgeZoneWidth + edge)
        code = LVWCN_SCROLLLEFT;
    else if (cursor.x() > width() - edge - scrollBar - EdgeZoneWidth)
        code = LVWCN_SCROLLRIGHT;
    if (!code)
        return;
    // The band is hidden while the owner scrolls the content beneath it and is drawn again
    // afterwards.
    if (m_dragging)
        EraseDragRect(nullptr);
    NMLISTVIEWWITHCONTROL record = MakeRecord(code, 0);
    Send(record);
    // Tested again because the owner's handler may have ended the drag, and the band must not
    // reappear then.
    if (m_dragging)
        DrawDragRectTo(POINT{cursor.x(), cursor.y()});
}

// A band given up selects nothing: the release that would have ended it goes to the window now in
// front.
void CListViewWithControl::EndMouseGesture() {
    m_pressInCells = false;
    if (m_dragging) {
        releaseMouse();
        // Cleared without sending LVWCN_ENDDRAG, which is what sets giving up apart from EndDrag.
        m_dragging = 0;
        EraseDragRect(nullptr);
    }
    // Also stops the timer that the drag started, so the branch above need not do it, and ends any
    // edge scrolling the owner had switched on.
    SetAutoScrollTimer(0);
}

} // namespace Application
