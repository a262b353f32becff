/*
 * Keeps the rows as an ordered vector of items and shows them in a tree, either flat or under
 * group headers, painting text rows from kept pictures where it can. Row numbers are positions in
 * the vector, so a change of the groups on view takes the items out of the tree and puts them back
 * in vector order. A selection model of its own asks rowSelecting before a row becomes selected.
 * Each repaint first notes the cell under the mouse and whether whole rows are painted, and
 * drawRow then relies on both. Signals of adopted windows are filtered and passed upward.
 */
#include "Marovindle/Panes/ControlParentListCtrl.h"

#include <QCursor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace Application {

namespace {

// Both roles sit in column 0 of a row's item: the first holds the caller's value that GetItem
// hands back as lParam, the second the group that PlaceRow looks up.
constexpr int ItemDataRole = Qt::UserRole;
constexpr int GroupIdRole = Qt::UserRole + 1;

// The roles a text cell is painted from; a cell with an icon is painted afresh, as icons do not
// compare.
constexpr int CellLookRoles[] = {Qt::DisplayRole,    Qt::TextAlignmentRole, Qt::FontRole,
                                 Qt::ForegroundRole, Qt::BackgroundRole,    Qt::CheckStateRole};

// The image a painter draws on when a copy lands on exactly the pixels a direct paint would: an
// image at one device pixel per pixel, moved by whole pixels, with nothing blended or faded.
const QImage* GetExactImageTarget(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    // The cast below is unchecked, so the device type has to be known to be an image first.
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    const auto* image = static_cast<const QImage*>(device);
    const QTransform transform = painter.deviceTransform();
    // A picture drawn at x 10.5 would be resampled between pixels, so an offset that differs from
    // its floor is turned down, while 10.0 passes. Scaling and rotation have types above
    // TxTranslate.
    if (image->devicePixelRatio() != 1.0 || transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::floor(transform.dx()) || transform.dy() != std::floor(transform.dy()) ||
        painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    return image;
}

} // namespace

// Offers each row about to become selected to the list's rowSelecting first.
class CRefusableSelectionModel : public QItemSelectionModel {
public:
    // The list is also the QObject parent, so it owns this model and the reference stays valid for
    // the model's life.
    CRefusableSelectionModel(QAbstractItemModel* model, CControlParentListCtrl& list)
        : QItemSelectionModel(model, &list), m_list(list) {}

    using QItemSelectionModel::select;
    // The base overload for a single index calls this one, so SetRowSelected comes through here as
    // well as the mouse and the keyboard.
    void select(const QItemSelection& selection, SelectionFlags command) override {
        // A plain clear or deselect makes no row selected, so there is nothing to ask.
        if (!(command & (Select | Toggle))) {
            QItemSelectionModel::select(selection, command);
            return;
        }
        // Clear drops the old selection first, so a row that was selected counts as newly selected
        // and is asked about again.
        const bool clears = (command & Clear) != 0;
        QItemSelection allowed;
        const int lastColumn = std::max(model()->columnCount() - 1, 0);
        for (const QModelIndex& index : selection.indexes()) {
            // A selection lists every cell, so only column 0 is taken and each row is asked about
            // once: two rows of three columns give six indexes and two questions.
            if (index.column() != 0)
                continue;
            const int32_t row = m_list.RowOfItem(m_list.itemFromIndex(index));
            // A group header is not in the list's rows and gives -1, so it is never selected here.
            if (row < 0)
                continue;
            const bool wasSelected = !clears && isSelected(index);
            const bool becomesSelected = (command & Select) || !wasSelected;
            // Only a step from unselected to selected can be refused. Toggling a selected row off
            // makes becomesSelected false and goes through without a question.
            if (becomesSelected && !wasSelected && IsRefused(row))
                continue;
            // The range is widened to the last column, so a row is selected whole.
            allowed.select(index, index.sibling(index.row(), lastColumn));
        }
        // Passed on even when nothing was allowed, so that a Clear in the command still takes
        // effect: after a refused plain click the old selection is gone and no row is selected.
        QItemSelectionModel::select(allowed, command);
    }

private:
    bool IsRefused(int32_t row) {
        qintptr refusal = 0;
        // The answer is read as soon as emit returns, so receivers must be connected directly.
        // With none connected, refusal stays 0 and the row is accepted.
        emit m_list.rowSelecting(row, refusal);
        return refusal != 0;
    }

    CControlParentListCtrl& m_list;
};

CControlParentListCtrl::CControlParentListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(true);
    // The user cannot open or close a group, so the code has to expand each header itself.
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // A scroll bar that is always there keeps the viewport's width the same whether or not the
    // rows overflow.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setColumnCount(1);
    setHeaderLabels({QString()});
    // Replaces the model the base class made, so that every selection made through the view passes
    // the refusal check.
    setSelectionModel(new CRefusableSelectionModel(model(), *this));
}

CControlParentListCtrl::~CControlParentListCtrl() {
    // Groups out of view belong to no tree.
    if (!m_groupView) {
        // Headers in view are deleted by the tree together with its other items.
        for (SGroup& group : m_groups)
            delete group.item;
    }
}

int32_t CControlParentListCtrl::InsertItem(const QString& text, intptr_t data, int32_t index,
                                           int32_t groupId) {
    // With 5 rows, index -1 or 6 gives row 5, and index 2 moves the old rows 2 to 4 up by one.
    const int32_t row = index < 0 || index > GetItemCount() ? GetItemCount() : index;
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    item->setData(0, ItemDataRole, QVariant::fromValue<qintptr>(data));
    item->setData(0, GroupIdRole, groupId);
    // The item has to be in the vector before PlaceRow, which looks it up by row and counts the
    // rows ahead of it.
    m_rows.insert(m_rows.begin() + row, item);
    PlaceRow(row);
    return row;
}

BOOL CControlParentListCtrl::DeleteItem(int32_t row) {
    if (row < 0 || row >= GetItemCount())
        return 0;
    QTreeWidgetItem* item = m_rows[static_cast<size_t>(row)];
    // Read while the item still exists; it is null for a row at the top level.
    QTreeWidgetItem* group = item->parent();
    // Pictures are keyed by the item's address, which a later item may be given again.
    m_rowPictures.erase(item);
    // The row leaves the list before its item goes: what the item's removal tells finds no row of it.
    m_rows.erase(m_rows.begin() + row);
    delete item;
    if (group)
        ShowGroupWithRows(*group);
    return 1;
}

void CControlParentListCtrl::DeleteAllItems() {
    // The rows leave the list before their items go, so that what each removal tells meets no row
    // whose item has gone.
    std::vector<QTreeWidgetItem*> rows;
    // From here GetItemCount is 0 and RowOfItem finds nothing, whatever a handler asks during the
    // deletions.
    rows.swap(m_rows);
    ForgetRowPictures();
    for (QTreeWidgetItem* item : rows)
        delete item;
    for (SGroup& group : m_groups)
        ShowGroupWithRows(*group.item);
}

void CControlParentListCtrl::RemoveAllGroups() {
    // Shown in groups, the rows move out of theirs first.
    const bool regroup = m_groupView;
    // Deleting a header would delete its child items too, leaving dangling pointers in m_rows.
    for (int32_t row = 0; regroup && row < GetItemCount(); ++row)
        DetachRow(row);
    for (SGroup& group : m_groups)
        delete group.item;
    m_groups.clear();
    // With m_groups empty each row lands at the top level. The rows keep their group identifiers,
    // so a group inserted later with the same identifier takes them in again.
    for (int32_t row = 0; regroup && row < GetItemCount(); ++row)
        PlaceRow(row);
}

// As a list view shows groups: a group without rows has no header either. Only a group in the tree
// can be hidden.
void CControlParentListCtrl::ShowGroupWithRows(QTreeWidgetItem& group) {
    group.setHidden(group.childCount() == 0);
}

void CControlParentListCtrl::ForgetRowPictures() {
    m_rowPictures.clear();
}

void CControlParentListCtrl::paintEvent(QPaintEvent* event) {
    // Set before the base class paints, because drawRow is const and GetRowLook compares this
    // index for each row of the repaint.
    m_hoverIndex =
        viewport()->underMouse() ? indexAt(viewport()->mapFromGlobal(QCursor::pos())) : QModelIndex();
    // An update of one rectangle paints only the columns it touches; of several, the whole width.
    const QRegion& region = event->region();
    m_paintsWholeRows = region.rectCount() > 1 || SpansEveryColumn(region.boundingRect());
    QTreeWidget::paintEvent(event);
}

bool CControlParentListCtrl::SpansEveryColumn(const QRect& area) const {
    // Sections cannot be moved, so the last column is also the rightmost. For columns 100 and 50
    // wide starting at 0, the area must reach x = 100 + 50 - 1 = 149. Without columns any area
    // will do.
    const int last = header()->count() - 1;
    return last < 0 ||
           (area.left() <= header()->sectionViewportPosition(0) &&
            area.right() >= header()->sectionViewportPosition(last) + header()->sectionSize(last) - 1);
}

BOOL CControlParentListCtrl::GetRowLook(const QPainter& painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index, SRowLook& out) const {
    const QImage* target = GetExactImageTarget(painter);
    // The picture holds what lies beneath the row too, which is the viewport's plain background.
    const QBrush background = viewport()->palette().brush(viewport()->backgroundRole());
    // A pattern or gradient may differ from place to place and a translucent colour lets through
    // what is beneath, so a picture made over either could not be copied elsewhere.
    if (!target || !viewport()->autoFillBackground() || background.style() != Qt::SolidPattern ||
        !background.isOpaque())
        return 0;
    // Only the text columns are kept: the hosted cells right of them are painted by their windows.
    const int last = header()->count() - 1;
    const int columnsRight =
        last < 0 ? 0 : header()->sectionViewportPosition(last) + header()->sectionSize(last);
    // A row rectangle from 0 to 299 with columns ending at 200 gives min(300, 200) - 0 = 200
    // pixels.
    const int width = std::min(option.rect.right() + 1, columnsRight) - option.rect.left();
    if (width <= 0 || option.rect.height() <= 0)
        return 0;

    out.size = QSize(width, option.rect.height());
    out.state = static_cast<int>(option.state);
    out.features = static_cast<int>(option.features);
    // The key stands in for the palette, so that one number is compared instead of all its
    // brushes.
    out.palette = option.palette.cacheKey();
    out.font = option.font;
    out.format = target->format();
    out.background = background.color().rgba();
    out.sections.clear();
    for (int column = 0; column <= last; ++column) {
        out.sections.push_back(header()->sectionViewportPosition(column));
        out.sections.push_back(header()->sectionSize(column));
    }
    // Five more values follow the two per column, so 3 columns give 11 entries. They are compared
    // by position, so each value must be added for every row, even when it is 0.
    out.sections.push_back(isFirstColumnSpanned(index.row(), index.parent()));
    out.sections.push_back(index == m_hoverIndex);
    // The column is stored plus one to keep 0 free for a row without the current cell: column 0
    // gives 1, column 2 gives 3.
    out.sections.push_back(currentIndex().row() == index.row() && currentIndex().parent() == index.parent()
                               ? currentIndex().column() + 1
                               : 0);
    out.sections.push_back(hasFocus());
    out.sections.push_back(static_cast<int>(painter.renderHints()));
    out.cells.clear();
    out.cells.push_back(painter.font());
    out.cells.push_back(painter.pen().color());
    // The style is told apart by its address, so a row painted under another style object does not
    // match.
    out.cells.push_back(QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(style())));
    for (int column = 0; column <= last; ++column) {
        const QModelIndex cell = index.sibling(index.row(), column);
        // This leaves out half filled; drawRow then paints directly and does not use it.
        if (cell.data(Qt::DecorationRole).isValid())
            return 0;
        for (int role : CellLookRoles)
            out.cells.push_back(cell.data(role));
        out.cells.push_back(static_cast<int>(cell.flags()));
        out.cells.push_back(selectionModel()->isSelected(cell));
    }
    return 1;
}

// Paints a row in one of three ways: directly when GetRowLook gives 0 or only part of a row
// without a matching picture is due, by copying a matching picture, or by making a new picture and
// copying that.
void CControlParentListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const QTreeWidgetItem* item = itemFromIndex(index);
    SRowLook look;
    if (!item || !GetRowLook(*painter, option, index, look)) {
        QTreeWidget::drawRow(painter, option, index);
        return;
    }
    // Pictures of rows long gone are dropped now and then.
    if (m_rowPictures.size() > 2 * (m_rows.size() + m_groups.size()) + 64)
        m_rowPictures.clear();
    // A missing entry is created here with a null image, which the next line takes as not current.
    SRowPicture& picture = m_rowPictures[item];
    const bool current = !picture.image.isNull() && picture.look == look;
    // A picture is kept only of a whole row; a part paints directly.
    if (!current && !m_paintsWholeRows) {
        // Removes the empty entry just made or the outdated picture. The reference picture is dead
        // after this, hence the return below.
        m_rowPictures.erase(item);
        QTreeWidget::drawRow(painter, option, index);
        return;
    }
    if (!current) {
        picture.image = QImage(look.size, look.format);
        // Ends with this block, so painting on the picture is finished before it is copied.
        QPainter rowPainter(&picture.image);
        // A new QImage has undefined pixels, so the background has to cover it all before the row
        // is drawn.
        rowPainter.fillRect(picture.image.rect(), viewport()->palette().brush(viewport()->backgroundRole()));
        rowPainter.setFont(painter->font());
        rowPainter.setPen(painter->pen());
        rowPainter.setBrush(painter->brush());
        rowPainter.setRenderHints(painter->renderHints());
        // The base class draws at the row's place in the viewport; a row at y = 340 is shifted to
        // y = 0 of the picture.
        rowPainter.translate(-option.rect.topLeft());
        QTreeWidget::drawRow(&rowPainter, option, index);
        // Moved only now, as the size and format were needed above; look must not be read after
        // this.
        picture.look = std::move(look);
    }
    painter->drawImage(option.rect.topLeft(), picture.image);
}

int32_t CControlParentListCtrl::TextWidthOf(const QModelIndex& index) const {
    const QVariant cellFont = index.data(Qt::FontRole);
    // The delegate cuts a text whose laid-out width, with its fraction of a pixel, exceeds the room.
    const QFontMetricsF metrics(cellFont.isValid() ? cellFont.value<QFont>() : font());
    // With a style margin of 2 this is 2 * (2 + 1) = 6, so a text 40.3 pixels wide needs 41 + 6 =
    // 47.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    return static_cast<int32_t>(
               std::ceil(metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()))) +
           margins;
}

QString CControlParentListCtrl::GetCutText(const QModelIndex& index) const {
    // A cell spanning the whole row is not bound to its column's width, so it never counts as cut.
    if (!index.isValid() || isFirstColumnSpanned(index.row(), index.parent()))
        return QString();
    // A column exactly as wide as the need shows the text whole: 47 in 47 is not cut, 47 in 46 is.
    return TextWidthOf(index) > visualRect(index).width() ? index.data(Qt::DisplayRole).toString()
                                                          : QString();
}

int32_t CControlParentListCtrl::GetRowHeight() const {
    // As the item delegate sizes a row of names: the style's item with a text of the list's font,
    // Japanese included, whose glyphs come from a taller font than the Latin ones.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The style allows room for the text only when this feature is set.
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("名前Ag");
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
}

int32_t CControlParentListCtrl::GetCellTextWidth(int32_t row, int32_t column) const {
    if (row < 0 || row >= GetItemCount() || column < 0 || column >= columnCount())
        return 0;
    // Rows sit without indentation, so their cells start at their columns' edges.
    return TextWidthOf(indexFromItem(m_rows[static_cast<size_t>(row)], column));
}

bool CControlParentListCtrl::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QTreeWidget::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = GetCutText(index);
    // Also reached over empty space, where the index is invalid; a tip left from another cell goes
    // away.
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
    // Handled in either case, so the base class never shows a tip of its own.
    return true;
}

BOOL CControlParentListCtrl::SetItemText(int32_t row, int32_t column, const QString& text) {
    if (row < 0 || row >= GetItemCount() || column < 0 || column >= columnCount())
        return 0;
    QTreeWidgetItem* item = m_rows[static_cast<size_t>(row)];
    // The kept picture needs no reset: the text is part of the row's look, so the next repaint
    // finds a difference.
    item->setText(column, text);
    // Cells align as their column's title does.
    item->setTextAlignment(column, Qt::Alignment::fromInt(headerItem()->textAlignment(column)));
    return 1;
}

BOOL CControlParentListCtrl::GetItem(int32_t row, LVITEMW& out) const {
    // On failure out keeps what the caller had in it.
    if (row < 0 || row >= GetItemCount())
        return 0;
    const QTreeWidgetItem* item = m_rows[static_cast<size_t>(row)];
    out.lParam = item->data(0, ItemDataRole).value<qintptr>();
    out.iGroupId = item->data(0, GroupIdRole).toInt();
    return 1;
}

BOOL CControlParentListCtrl::GetItemBounds(int32_t row, QRect& out) const {
    if (row < 0 || row >= GetItemCount())
        return 0;
    const QRect rect = visualItemRect(m_rows[static_cast<size_t>(row)]);
    if (!rect.isValid())
        return 0;
    const int last = columnCount() - 1;
    const int left = header()->sectionViewportPosition(0);
    const int right = header()->sectionViewportPosition(last) + header()->sectionSize(last);
    // QRect's corners are inclusive, so columns from 0 to 200 end at x = 199 and the width is 200.
    out = QRect(QPoint(left, rect.top()), QPoint(right - 1, rect.bottom()));
    return 1;
}

int32_t CControlParentListCtrl::RowOfItem(const QTreeWidgetItem* item) const {
    const auto found = std::find(m_rows.begin(), m_rows.end(), item);
    // A null item and a group header both give -1, so RowAt gives -1 over empty space.
    return found == m_rows.end() ? -1 : static_cast<int32_t>(found - m_rows.begin());
}

int32_t CControlParentListCtrl::RowAt(const QPoint& viewportPoint) const {
    return RowOfItem(itemAt(viewportPoint));
}

void CControlParentListCtrl::EnsureRowVisible(int32_t row) {
    if (row >= 0 && row < GetItemCount())
        scrollToItem(m_rows[static_cast<size_t>(row)], QAbstractItemView::EnsureVisible);
}

// The selection model is asked and told directly: an item's own selected flag follows a selection
// even when the row was refused.
BOOL CControlParentListCtrl::IsRowSelected(int32_t row) const {
    return row >= 0 && row < GetItemCount() &&
           selectionModel()->isSelected(indexFromItem(m_rows[static_cast<size_t>(row)]));
}

void CControlParentListCtrl::SetRowSelected(int32_t row, BOOL selected) {
    if (row < 0 || row >= GetItemCount())
        return;
    const auto change = selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect;
    // The row may be refused and stay unselected, with nothing reported here; IsRowSelected tells
    // the outcome.
    selectionModel()->select(indexFromItem(m_rows[static_cast<size_t>(row)]),
                             change | QItemSelectionModel::Rows);
}

QTreeWidgetItem* CControlParentListCtrl::GroupItem(int32_t groupId) const {
    const auto found = std::find_if(m_groups.begin(), m_groups.end(),
                                    [&](const SGroup& group) { return group.group.iGroupId == groupId; });
    return found == m_groups.end() ? nullptr : found->item;
}

// Expects the row's item to be out of the tree. When all rows are placed anew this must run in
// ascending order, since a row's position is counted from the earlier rows already placed.
void CControlParentListCtrl::PlaceRow(int32_t row) {
    QTreeWidgetItem* item = m_rows[static_cast<size_t>(row)];
    QTreeWidgetItem* group = m_groupView ? GroupItem(item->data(0, GroupIdRole).toInt()) : nullptr;
    // Rows keep their order inside their group; rows of no group follow the groups.
    int position = 0;
    for (int32_t earlier = 0; earlier < row; ++earlier) {
        QTreeWidgetItem* other = m_rows[static_cast<size_t>(earlier)];
        // For rows in groups A, B, A, the third finds one earlier row under A and goes to position
        // 1. A detached row has a null parent just like a top-level one, so the tree is checked as
        // well.
        if (other->parent() == group && (group || other->treeWidget() == this))
            ++position;
    }
    if (group) {
        group->insertChild(position, item);
        ShowGroupWithRows(*group);
        return;
    }
    // Hidden headers still take up a place: with 3 groups and 2 earlier ungrouped rows the item
    // goes to index 5.
    const int groupsShown = m_groupView ? static_cast<int>(m_groups.size()) : 0;
    insertTopLevelItem(groupsShown + position, item);
}

// Takes the item out without deleting it; until PlaceRow puts it back, only m_rows holds it. A row
// already out is left alone.
void CControlParentListCtrl::DetachRow(int32_t row) {
    QTreeWidgetItem* item = m_rows[static_cast<size_t>(row)];
    if (QTreeWidgetItem* parent = item->parent())
        parent->removeChild(item);
    else if (item->treeWidget() == this)
        takeTopLevelItem(indexOfTopLevelItem(item));
}

int32_t CControlParentListCtrl::EnableGroupView(BOOL enable) {
    if (m_groupView == (enable != 0))
        return 0;
    // Rows leave before the headers do, since a header taken out of the tree would carry its
    // children along.
    for (int32_t row = 0; row < GetItemCount(); ++row)
        DetachRow(row);
    for (SGroup& group : m_groups) {
        if (m_groupView)
            takeTopLevelItem(indexOfTopLevelItem(group.item));
        else
            addTopLevelItem(group.item);
    }
    // Changed between the two steps: the loop above needs the old state, PlaceRow below the new
    // one.
    m_groupView = enable != 0;
    for (SGroup& group : m_groups) {
        // Expansion is kept by the view, so it can be set only once the header is in the tree. All
        // headers are still empty and get hidden here; PlaceRow shows those that receive a row.
        group.item->setExpanded(true);
        ShowGroupWithRows(*group.item);
    }
    for (int32_t row = 0; row < GetItemCount(); ++row)
        PlaceRow(row);
    return 1;
}

int32_t CControlParentListCtrl::InsertGroup(int32_t index, const LVGROUP& group) {
    // Identifiers stay unique, as GroupItem returns the first match and a second group would never
    // get rows.
    if (GroupItem(group.iGroupId))
        return -1;
    const int32_t position = index < 0 || index > int32_t(m_groups.size()) ? int32_t(m_groups.size()) : index;
    auto* item = new QTreeWidgetItem;
    item->setText(0, ToQString(group.header));
    // Enabled but not selectable, so a header cannot join the selection.
    item->setFlags(Qt::ItemIsEnabled);
    item->setFirstColumnSpanned(true);
    QFont bold = font();
    bold.setBold(true);
    item->setFont(0, bold);
    m_groups.insert(m_groups.begin() + position, SGroup{group, item});
    // Out of group view the new header just waits in m_groups until EnableGroupView adds it to the
    // tree.
    if (m_groupView) {
        // Rows of the new group move under it.
        for (int32_t row = 0; row < GetItemCount(); ++row)
            DetachRow(row);
        // Headers come before ungrouped rows, so the position in m_groups is also the index at the
        // top level.
        insertTopLevelItem(position, item);
        item->setExpanded(true);
        ShowGroupWithRows(*item);
        for (int32_t row = 0; row < GetItemCount(); ++row)
            PlaceRow(row);
    }
    return position;
}

void CControlParentListCtrl::Adopt(CChildWindow* child) {
    connect(child, &CChildWindow::command, this, [this](quint32 wParam, QWidget* from, qintptr& result) {
        // The sender is replaced by this list on the way up, and commands that name the list or
        // its header as sender stop here.
        if (from != this && from != header())
            emit command(wParam, this, result);
    });
    connect(child, &CChildWindow::hscroll, this,
            [this, child](quint32 scrollCode, quint32 position, QWidget* from) {
                // The identifier is read when the scroll arrives, so a later SetDlgCtrlID counts.
                // Unlike a command, the scroll keeps its original sender.
                if (child->GetDlgCtrlID() >= FirstRowControlId)
                    emit hscroll(scrollCode, position, from);
            });
    connect(child, &CChildWindow::notify, this, [this](NMHDR& record, qintptr& result) {
        if (record.hwndFrom != this && record.hwndFrom != header())
            emit notify(record, result);
    });
}

} // namespace Application
