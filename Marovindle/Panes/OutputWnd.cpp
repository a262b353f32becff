#include "Marovindle/Panes/OutputWnd.h"

#include "Marovindle/Panes/PaneRows.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QGuiApplication>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

namespace Application {

namespace {

// Qt's clipboard; it took the text when it gives the same text back.
bool WriteSystemClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return clipboard->text() == text;
}

} // namespace

// Lays every line out as wide as the widest one (widestRow), so that the horizontal scroll bar reaches
// the end of every line and none is cut short. The list lays its lines out at one size, which Qt takes
// from its last row: a short line after a long one would cut the long one at the pane's width.
// Measuring every line at each layout instead would make adding a line cost as much as all the lines
// before it.
class CWidestLineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QModelIndex widest = index.siblingAtRow(widestRow);
        return QStyledItemDelegate::sizeHint(option, widest.isValid() ? widest : index);
    }

    int widestRow = -1;
};

COutputList::COutputList(QWidget* parent)
    : QListWidget(parent), m_clipboard(&WriteSystemClipboard), m_delegate(new CWidestLineDelegate(this)) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUniformItemSizes(true);
    setItemDelegate(m_delegate);
}

// Lines are appended, or all cleared at once.
void COutputList::rowsInserted(const QModelIndex& parent, int first, int last) {
    MeasureLinesFrom(first);
    QListWidget::rowsInserted(parent, first, last);
}

void COutputList::reset() {
    MeasureLinesFrom(0);
    QListWidget::reset();
}

void COutputList::MeasureLinesFrom(int first) {
    int& widest = m_delegate->widestRow;
    if (widest >= first) {
        widest = -1;
        first = 0;
    }
    const auto width = [this](int row) {
        return fontMetrics().horizontalAdvance(item(row)->text());
    };
    int widestWidth = widest < 0 ? -1 : width(widest);
    for (int row = first; row < count(); ++row) {
        const int rowWidth = width(row);
        if (rowWidth > widestWidth) {
            widest = row;
            widestWidth = rowWidth;
        }
    }
}

void COutputList::changeEvent(QEvent* event) {
    // Another font can make another line the widest.
    if (event->type() == QEvent::FontChange)
        MeasureLinesFrom(0);
    QListWidget::changeEvent(event);
}

std::vector<CString> COutputList::GetLines() const {
    std::vector<CString> lines;
    for (int row = 0; row < count(); ++row)
        lines.push_back(FromQString(item(row)->text()));
    return lines;
}

void COutputList::OnEditCopy() {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    std::vector<CString> lines;
    if (rows.empty()) {
        lines = GetLines();
    } else {
        for (int row : rows)
            lines.push_back(FromQString(item(row)->text()));
    }
    if (!m_clipboard || !m_clipboard(ToQString(JoinClipboardLines(lines))))
        Tell(u"コピー出来ませんでした。(3)", EPromptButtons::OK);
}

void COutputList::OnEditClear() {
    if (Tell(u"出力メッセージをクリアします。", EPromptButtons::OKCancel) == EPromptAnswer::OK)
        clear();
}

void COutputList::OnViewOutput() {
    for (QWidget* holder = parentWidget(); holder; holder = holder->parentWidget()) {
        if (auto* dock = qobject_cast<QDockWidget*>(holder)) {
            dock->hide();
            break;
        }
    }
    emit hideRequested();
}

EPromptAnswer COutputList::Tell(const CString& text, EPromptButtons buttons) {
    return m_prompt ? m_prompt->ShowMessage(text, buttons, EPromptIcon::None) : EPromptAnswer::Cancel;
}

void COutputList::contextMenuEvent(QContextMenuEvent* event) {
    ShowCommandMenu(
        this, event->globalPos(),
        {{CommandOutputCopy, u"コピー(&C)"},
         {CommandOutputClear, u"クリア(&R)"},
         {0, nullptr},
         {CommandOutputHide, u"非表示(&H)"}},
        [](uint32_t) { return true; },
        [this](uint32_t id) {
            if (id == CommandOutputCopy)
                OnEditCopy();
            else if (id == CommandOutputClear)
                OnEditClear();
            else
                OnViewOutput();
        });
    setFocus();
}

COutputWnd::COutputWnd(QWidget* parent)
    : CChildWindow(parent), m_tabs(new QTabWidget(this)), m_list(new COutputList(m_tabs)) {
    SetDlgCtrlID(OutputWndId);
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setTabsClosable(false);
    m_tabs->addTab(m_list, QString::fromUtf16(u"メッセージ"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
}

void COutputWnd::AddMessage(const CString& text, const CString* pPrefix) {
    for (const CString& line : SplitOutputText(text, pPrefix))
        m_list->addItem(ToQString(line));
    if (m_list->count() > 0)
        m_list->scrollToItem(m_list->item(m_list->count() - 1), QAbstractItemView::PositionAtTop);
}

} // namespace Application
