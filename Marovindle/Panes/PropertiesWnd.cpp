/*
 * Shows property records as a two-column tree with a description label under it. RebuildGrid
 * clears the tree and makes an item for each shown row, and MakeProperty gives the item its cell
 * widget by kind. Edits arrive through the tree's itemChanged signal or from a cell button and end
 * in MarkModified, which changes only fonts. m_building holds off the signal path while rows are
 * filled in. The cell widgets' handlers keep raw item pointers, so they are valid only until the
 * next rebuild clears the tree.
 */
#include "Marovindle/Panes/PropertiesWnd.h"

#include "Marovindle/Panes/PaneRows.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QToolButton>
#include <QVBoxLayout>

namespace Application {

namespace {

// Both roles are stored in column 0 of an item. KindRole lets a later pass tell a row's kind
// without its record.
enum : int { DescriptionRole = Qt::UserRole, KindRole };

// Red sits in the lowest byte: 0x0000FF is pure red and 0xFF0000 pure blue. Bits above the third
// byte are ignored.
QColor ColourOf(uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

QToolButton* AddButton(QWidget* holder, const CString& text, bool enabled) {
    auto* button = new QToolButton(holder);
    button->setText(ToQString(text));
    button->setEnabled(enabled);
    holder->layout()->addWidget(button);
    return button;
}

QWidget* MakeHolder(QWidget* parent) {
    auto* holder = new QWidget(parent);
    // AddButton and the cell builders reach the layout through the holder, so it must have one
    // before it is handed out.
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    return holder;
}

} // namespace

CPropertiesWnd::CPropertiesWnd(QWidget* parent)
    : CChildWindow(parent), m_toolBar(CreatePaneToolBar(this)), m_grid(new QTreeWidget(this)),
      m_description(new QLabel(this)) {
    SetDlgCtrlID(PropertiesWndId);
    m_grid->setColumnCount(2);
    m_grid->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    m_grid->setHeaderHidden(true);
    m_grid->header()->setSectionResizeMode(QHeaderView::Stretch);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_description->setFrameShape(QFrame::StyledPanel);
    m_description->setMinimumHeight(48);
    // A grid squeezed to two rows still scrolls through them all: at a small start size the lists
    // above the pane take the room for their rows, and the pane goes down to its least height.
    m_grid->setMinimumHeight(m_description->minimumHeight());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_description);
    connect(m_grid, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { OnCurrentItemChanged(item); });
    connect(m_grid, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (!m_building && column == 1)
            MarkModified(item);
    });
    CStatus status;
    RebuildGrid(nullptr, &status);
}

BOOL CPropertiesWnd::RebuildGrid(const CVecArray<CPropItem>* pItems, CStatus* pStatus) {
    // Filling a value cell emits itemChanged, which would mark new rows as modified without this
    // flag. It has to be reset before returning, or later edits would go unmarked.
    m_building = true;
    m_grid->hide();
    m_grid->clear();
    m_description->clear();
    if (pItems) {
        const std::vector<int32_t> parents = PropertyRowParents(*pItems);
        std::vector<QTreeWidgetItem*> made(parents.size(), nullptr);
        for (uint32_t i = 0; i < pItems->GetCount(); ++i) {
            if (parents[i] == SkippedRow)
                continue;
            // A parent index is less than i and never names a skipped row, so the parent's item
            // has already been made.
            made[i] = MakeProperty(*pItems->GetAt(i), parents[i] == TopLevelRow ? nullptr : made[parents[i]]);
        }
        // The joined text is read from the children's value cells, so it waits until all rows
        // exist.
        for (QTreeWidgetItem* item : made) {
            if (item && item->data(0, KindRole).toUInt() == CPropItem::KindSubGroup)
                ShowValueList(item);
        }
        m_grid->expandAll();
    }
    m_grid->show();
    m_building = false;
    return SuccessReturn(pStatus);
}

QTreeWidgetItem* CPropertiesWnd::MakeProperty(const CPropItem& row, QTreeWidgetItem* parent) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_grid);
    item->setText(0, ToQString(row.name));
    item->setData(0, DescriptionRole, ToQString(row.description));
    item->setData(0, KindRole, row.kind);
    switch (row.kind) {
    case CPropItem::KindGroup:
    case CPropItem::KindSubGroup:
        // A plain group spans both columns, while a sub-group keeps its value column for the text
        // ShowValueList writes. Spanning takes effect only on an item that is already in the tree,
        // as this one is from its constructor.
        item->setFirstColumnSpanned(row.kind == CPropItem::KindGroup);
        break;
    case CPropItem::KindValue:
        AddValueWidget(item, row);
        break;
    case CPropItem::KindColour:
        AddColourWidget(item, row);
        break;
    default:
        AddPathWidget(item, row);
        break;
    }
    // Disabling a tree item disables its children too, so groups stay enabled whatever their
    // record says. The test relies on the group kinds being numbered below KindValue.
    if (row.kind >= CPropItem::KindValue && !row.enabled)
        item->setDisabled(true);
    return item;
}

void CPropertiesWnd::AddValueWidget(QTreeWidgetItem* item, const CPropItem& row) {
    const QString text = ToQString(PropertyValueText(row.value));
    item->setText(1, text);
    if (row.options.empty()) {
        if (row.enabled)
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        return;
    }
    auto* choices = new QComboBox(m_grid);
    for (const CString& option : row.options) {
        if (choices->findText(ToQString(option)) < 0)
            choices->addItem(ToQString(option));
    }
    // A value that is not among the options gives index -1: the box shows no choice, while the
    // item keeps its text.
    choices->setCurrentIndex(choices->findText(text));
    choices->setEnabled(row.enabled != 0);
    m_grid->setItemWidget(item, 1, choices);
    // Connected last because filling the box changes its current text too: with options A and B
    // and value B, adding A would write A into the item. From here on a choice goes to the item's
    // text, whose itemChanged marks the row.
    connect(choices, &QComboBox::currentTextChanged, this,
            [item](const QString& chosen) { item->setText(1, chosen); });
}

void CPropertiesWnd::AddColourWidget(QTreeWidgetItem* item, const CPropItem& row) {
    const uint32_t bgr = row.value.GetUnsigned();
    QWidget* holder = MakeHolder(m_grid);
    auto* swatch = new QLabel(holder);
    swatch->setObjectName(QStringLiteral("swatch"));
    // In the grid a child would fill with the view's base colour, which it takes as its own.
    swatch->setBackgroundRole(QPalette::Window);
    swatch->setAutoFillBackground(true);
    QPalette palette = swatch->palette();
    palette.setColor(QPalette::Window, ColourOf(bgr));
    swatch->setPalette(palette);
    // A white or pale swatch would vanish into the grid without an edge of the text colour.
    swatch->setFrameStyle(QFrame::Box | QFrame::Plain);
    swatch->setLineWidth(1);
    swatch->setFixedSize(24, 14);
    holder->layout()->addWidget(swatch);
    static_cast<QHBoxLayout*>(holder->layout())->addStretch(1);
    // The swatch's palette is the only place the chosen colour is kept, and the colour dialog
    // starts from it. The item's text does not change here, so no itemChanged follows and the row
    // is marked directly.
    const auto showColour = [this, item, swatch](const QColor& colour) {
        QPalette shown = swatch->palette();
        shown.setColor(QPalette::Window, colour);
        swatch->setPalette(shown);
        MarkModified(item);
    };
    if (!row.autoButtonText.IsEmpty()) {
        QToolButton* automatic = AddButton(holder, row.autoButtonText, row.enabled != 0);
        // The automatic colour is worked out now and captured by value, so the handler does not
        // need row after the build.
        connect(automatic, &QToolButton::clicked, this,
                [showColour, colour = ColourOf(row.autoColour)] { showColour(colour); });
    }
    if (!row.otherButtonText.IsEmpty()) {
        QToolButton* other = AddButton(holder, row.otherButtonText, row.enabled != 0);
        connect(other, &QToolButton::clicked, this, [this, showColour, swatch] {
            const QColor chosen = QColorDialog::getColor(swatch->palette().color(QPalette::Window), this);
            // A cancelled dialog returns an invalid colour, and the swatch stays as it was.
            if (chosen.isValid())
                showColour(chosen);
        });
    }
    item->setText(1, QString());
    m_grid->setItemWidget(item, 1, holder);
}

void CPropertiesWnd::AddPathWidget(QTreeWidgetItem* item, const CPropItem& row) {
    const bool folder = row.kind == CPropItem::KindFolder;
    item->setText(1, ToQString(row.value.GetText()));
    QWidget* holder = MakeHolder(m_grid);
    // The stretch pushes the button to the right edge of the cell; the path itself is the item's
    // text.
    static_cast<QHBoxLayout*>(holder->layout())->addStretch(1);
    QToolButton* browse = AddButton(holder, u"...", row.enabled != 0);
    // Qt separates file filters with two semicolons, so each bar is replaced by them: "a|b"
    // becomes "a;;b".
    connect(browse, &QToolButton::clicked, this,
            [this, item, folder, filter = ToQString(row.fileFilter).replace(u'|', QStringLiteral(";;"))] {
                const QString chosen =
                    folder ? QFileDialog::getExistingDirectory(this, QString(), item->text(1))
                           : QFileDialog::getOpenFileName(this, QString(), item->text(1), filter);
                // Cancelling either dialog gives an empty string, and the row keeps its path and
                // font.
                if (!chosen.isEmpty()) {
                    item->setText(1, chosen);
                    MarkModified(item);
                }
            });
    m_grid->setItemWidget(item, 1, holder);
}

// A value-list group shows its sub-items' values on its own line.
void CPropertiesWnd::ShowValueList(QTreeWidgetItem* group) {
    QStringList values;
    for (int child = 0; child < group->childCount(); ++child)
        values.append(group->child(child)->text(1));
    group->setText(1, values.join(QStringLiteral(", ")));
}

void CPropertiesWnd::OnCurrentItemChanged(QTreeWidgetItem* item) {
    // The signal passes null when no item is current any more, for instance once the grid is
    // emptied.
    if (!item) {
        m_description->clear();
        return;
    }
    // The label reads this as rich text, so both parts are escaped to show characters such as <
    // and & as they are. They go into one arg call, which fills the markers in a single pass, so a
    // "%2" inside a name is not replaced.
    m_description->setText(
        QStringLiteral("<b>%1</b><br>%2")
            .arg(item->text(0).toHtmlEscaped(), item->data(0, DescriptionRole).toString().toHtmlEscaped()));
}

void CPropertiesWnd::MarkModified(QTreeWidgetItem* item) {
    // setFont emits itemChanged, and for column 1 that would call this method again through the
    // constructor's connection.
    const QSignalBlocker quiet(m_grid);
    // The ancestors are marked as well, so a change shows on its group even when the group is
    // collapsed.
    for (QTreeWidgetItem* marked = item; marked; marked = marked->parent()) {
        QFont font = marked->font(0);
        font.setBold(true);
        marked->setFont(0, font);
        marked->setFont(1, font);
    }
}

} // namespace Application
