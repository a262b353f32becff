// The inner list of a list view with hosted controls: a report list of rows with text columns,
// optional groups, and the hosted windows of its rows as children of its viewport, whose commands,
// scrolls and notifications it passes up to the list view.
//
// Rows are numbered in insertion order whether or not they are shown in groups. A row about to be
// selected is offered to rowSelecting first, and stays unselected when the answer is nonzero.
//
// A row's text cells are painted once and kept as a picture that later repaints copy while the row
// looks the same: laying out the cells' texts anew for every row of every repaint is what a
// scrolled timeline would otherwise spend most of its time on.
#pragma once

#include "Marovindle/Panes/ChildWindow.h"
#include "Platform/String.h"

#include <QImage>
#include <QItemSelectionModel>
#include <QTreeWidget>
#include <QVariant>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Application {

// A group of rows and its header text.
struct LVGROUP {
    int32_t iGroupId = 0;
    CString header;
};

// What a row carries besides its texts.
struct LVITEMW {
    intptr_t lParam = 0;
    int32_t iGroupId = 0;
};

// Column text alignments.
inline constexpr int32_t LVCFMT_LEFT = 0;
inline constexpr int32_t LVCFMT_RIGHT = 1;
inline constexpr int32_t LVCFMT_CENTER = 2;

class CControlParentListCtrl : public QTreeWidget {
    Q_OBJECT

public:
    explicit CControlParentListCtrl(QWidget* parent = nullptr);
    ~CControlParentListCtrl() override;

    int32_t GetItemCount() const { return static_cast<int32_t>(m_rows.size()); }
    // The new row's index (index below 0 or past the end appends); -1 when it cannot be made.
    int32_t InsertItem(const QString& text, intptr_t data, int32_t index, int32_t groupId);
    BOOL DeleteItem(int32_t row);
    void DeleteAllItems();
    BOOL SetItemText(int32_t row, int32_t column, const QString& text);
    BOOL GetItem(int32_t row, LVITEMW& out) const;
    // The rectangle of a row's text columns in viewport coordinates; 0 when the row is not shown.
    BOOL GetItemBounds(int32_t row, QRect& out) const;
    int32_t RowOfItem(const QTreeWidgetItem* item) const;
    int32_t RowAt(const QPoint& viewportPoint) const;
    // Scrolls as little as brings the row into view.
    void EnsureRowVisible(int32_t row);

    BOOL IsRowSelected(int32_t row) const;
    void SetRowSelected(int32_t row, BOOL selected);

    // 1 when the view changed, 0 when it was already so.
    int32_t EnableGroupView(BOOL enable);
    // The new group's position; -1 for a group identifier already in use. A group is shown while it
    // holds rows.
    int32_t InsertGroup(int32_t index, const LVGROUP& group);
    // Every group goes; their rows stay, in no group.
    void RemoveAllGroups();

    // Routes a hosted window's commands, scrolls and notifications through this list.
    void Adopt(CChildWindow* child);

    // The whole text of a cell too narrow to show it (the cell shows it cut); empty for a cell that
    // shows all of its text.
    QString GetCutText(const QModelIndex& index) const;
    // The width a column needs to show the row's cell whole; 0 for no such cell.
    int32_t GetCellTextWidth(int32_t row, int32_t column) const;
    // The height of a row (rows are all alike), rows or none.
    int32_t GetRowHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A cut cell shows its whole text in a tool tip.
    bool viewportEvent(QEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

signals:
    void notify(Application::NMHDR& record, qintptr& result);
    void command(quint32 wParam, QWidget* from, qintptr& result);
    void hscroll(quint32 scrollCode, quint32 position, QWidget* from);
    // A row is about to become selected; a nonzero refusal keeps it unselected.
    void rowSelecting(int32_t row, qintptr& refusal);

private:
    friend class CRefusableSelectionModel;

    struct SGroup {
        LVGROUP group;
        QTreeWidgetItem* item;
    };

    // Everything a row's painting depends on; a kept picture serves while its look stays equal.
    struct SRowLook {
        QSize size;
        int state = 0;
        int features = 0;
        qint64 palette = 0;
        QFont font;
        QImage::Format format = QImage::Format_Invalid;
        QRgb background = 0;
        std::vector<int> sections;
        std::vector<QVariant> cells;
        bool operator==(const SRowLook& other) const = default;
    };
    struct SRowPicture {
        SRowLook look;
        QImage image;
    };

    // The look of a row as drawRow would paint it; 0 when its picture could not be copied exactly.
    BOOL GetRowLook(const QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                    SRowLook& out) const;
    void ForgetRowPictures();
    // The area reaches over every text column, so the rows painted in it are painted whole.
    bool SpansEveryColumn(const QRect& area) const;

    // The width of the cell's text with the margins the item delegate keeps each side of it.
    int32_t TextWidthOf(const QModelIndex& index) const;
    QTreeWidgetItem* GroupItem(int32_t groupId) const;
    // Puts a row's item where the current view shows it.
    void PlaceRow(int32_t row);
    void DetachRow(int32_t row);
    static void ShowGroupWithRows(QTreeWidgetItem& group);

    std::vector<QTreeWidgetItem*> m_rows;
    std::vector<SGroup> m_groups;
    bool m_groupView = false;
    // Kept row pictures by item; the row under the mouse as this repaint found it.
    mutable std::unordered_map<const QTreeWidgetItem*, SRowPicture> m_rowPictures;
    QModelIndex m_hoverIndex;
    // This repaint paints every column of the rows it paints.
    bool m_paintsWholeRows = true;
};

} // namespace Application
