/*
 * Lists one model's materials as rows whose check boxes stand for display modes, and turns clicks
 * and menu commands into mode changes. FillRows builds the rows and hands over to RefreshRows for
 * the boxes, so row i stands for material i throughout. A click on a box is corrected here and
 * then passed on through notify, while a menu command first updates the selected rows' boxes and
 * then calls the manager.
 */
#include "Marovindle/Panes/MaterialView.h"

#include "Doc/DocMaterial.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Panes/HostedControls.h"
#include "Marovindle/Panes/PaneRows.h"

#include <QContextMenuEvent>
#include <QVBoxLayout>

namespace Application {

namespace {

// An automatic three-state check box.
constexpr uint32_t BS_AUTO3STATE = 6;

// Qt numbers partially checked 1 and checked 2, the reverse of the pane's 1 checked and 2
// indeterminate, so a plain cast would swap the two. Values other than 0 and 1 come out as
// partially checked.
Qt::CheckState QtCheckOf(uint32_t check) {
    return check == 1 ? Qt::Checked : check == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
}

uint32_t CheckOfQt(Qt::CheckState state) {
    return state == Qt::Checked ? 1 : state == Qt::Unchecked ? 0 : 2;
}

// Qt's own three-state cycle runs unchecked → indeterminate → checked; the check a box held before
// Qt's click moved it on.
uint32_t CheckBeforeQtClick(uint32_t checkAfter) {
    // Qt's step in the pane's numbers is 0 → 2 → 1 → 0. A box now at 2 was at (2 + 1) % 3 = 0, one
    // at 1 was at 2, and one at 0 was at 1.
    return (checkAfter + 1) % 3;
}

} // namespace

CMaterialView::CMaterialView(QWidget* parent) : CChildWindow(parent), m_list(new CListViewWithControl(this)) {
    SetDlgCtrlID(MaterialViewId);
    CreatePaneList(*m_list, CheckBoxCellClass(), BS_AUTO3STATE, u"材質", WS_CHILD | WS_VISIBLE, this, 4,
                   u"表示");
    CStatus status;
    m_list->SetColumn(0, u"名前", 4, 6, LVCFMT_LEFT, &status);
    m_list->InsertColumn(1, u"α値", 1, 6, LVCFMT_CENTER, &status);
    m_toolBar = CreatePaneToolBar(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_list, 1);
    connect(m_list, &CChildWindow::notify, this, [this](NMHDR& record, qintptr& result) {
        // The cast comes before the record's kind is known, so the added fields may be read only
        // once the code has matched.
        auto& list = static_cast<NMLISTVIEWWITHCONTROL&>(record);
        // A click moves the box on in the pane's own cycle before the main window reads it.
        if (record.code == LVWCN_COMMAND && list.notifyCode == 0) {
            const uint32_t before = CheckBeforeQtClick(GetRowCheck(list.value));
            CStatus status;
            SetRowCheck(list.value, NextMaterialCheck(before), &status);
        }
        ReaddressToPane(record, *this);
        emit notify(record, result);
    });
}

BOOL CMaterialView::FillRows(const DocData::CDocMaterials* pMaterials, CStatus* pStatus) {
    m_list->DeleteAllRows();
    if (!pMaterials)
        return SuccessReturn(pStatus);
    const DocData::CDocMaterials::PMXMaterials* pSource = pMaterials->GetSourceLink();
    if (!pSource)
        return ErrorReturn(pStatus, StatusWrongState);
    // Hidden while rows are added and laid out, and shown again once the boxes are set.
    m_list->hide();
    for (uint32_t i = 0; i < pSource->GetCount(); ++i) {
        const auto& material = *pSource->GetAt(i);
        const int32_t row = m_list->InsertRow(NameText(material.GetName()), 0, -1, 0);
        if (row < 0)
            return ErrorReturn(pStatus, StatusFailed);
        m_list->SetItemText(row, 1, FormatHundredths(material.GetDiffuse()[3]));
    }
    if (!m_list->RecalcLayout(1, pStatus))
        return PassThrough(pStatus);
    // Without the third state a click would only toggle between checked and unchecked, and
    // CheckBeforeQtClick would work back from the wrong cycle.
    for (uint32_t i = 0; i < pSource->GetCount(); ++i) {
        CStatus status;
        if (CButtonControl* box = GetRowCheckBox(static_cast<int32_t>(i), &status))
            box->GetButton().setTristate(true);
    }
    if (!RefreshRows(pMaterials, pStatus))
        return PassThrough(pStatus);
    m_list->show();
    return SuccessReturn(pStatus);
}

BOOL CMaterialView::RefreshRows(const DocData::CDocMaterials* pMaterials, CStatus* pStatus) {
    if (!pMaterials)
        return ErrorReturn(pStatus, StatusNoData);
    const DocData::CDocMaterials::Modes& modes = pMaterials->GetModes();
    // Relies on the modes being in the same order as the rows. The first row that fails ends the
    // loop, with the rows before it already updated.
    for (uint32_t i = 0; i < modes.GetCount(); ++i) {
        if (!SetRowDisplayState(static_cast<int32_t>(i), modes.GetAt(i)->GetMode(), pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// Modes and checks are numbered differently: hidden is mode 1 but check 0, shown is mode 2 but
// check 1, and normal is mode 0 but check 2.
BOOL CMaterialView::SetRowDisplayState(int32_t row, uint32_t mode, CStatus* pStatus) {
    return SetRowCheck(row, CMarovindleMan::CheckOfMaterialMode(mode), pStatus);
}

BOOL CMaterialView::SetRowCheck(int32_t row, uint32_t check, CStatus* pStatus) {
    CButtonControl* box = GetRowCheckBox(row, pStatus);
    if (!box)
        return PassThrough(pStatus);
    box->GetButton().setCheckState(QtCheckOf(check));
    return SuccessReturn(pStatus);
}

CButtonControl* CMaterialView::GetRowCheckBox(int32_t row, CStatus* pStatus) {
    return GetRowControl<CButtonControl>(*m_list, row, pStatus);
}

// A row without a box also gives 0, the same answer as an unchecked one.
uint32_t CMaterialView::GetRowCheck(int32_t row) {
    CStatus status;
    CButtonControl* box = GetRowCheckBox(row, &status);
    return box ? CheckOfQt(box->GetButton().checkState()) : 0;
}

BOOL CMaterialView::IsCommandEnabled(uint32_t id) const {
    if (id == CommandMaterialSelectAll)
        return m_list->GetListHwnd()->GetItemCount() > 0;
    return m_list->GetFirstSelectedRow() > 0;
}

void CMaterialView::OnCommand(uint32_t id) {
    switch (id) {
    case CommandMaterialNormal:
    case CommandMaterialHidden:
    case CommandMaterialShown:
        // The three ids are consecutive, so the difference is the mode: 32818 - 32816 = 2, shown.
        // Reordering the ids would change the modes.
        SetSelectionMode(id - CommandMaterialNormal);
        break;
    case CommandMaterialSelectAll:
        m_list->SelectAllRows();
        break;
    default:
        break;
    }
}

// The boxes change first, and a row that fails ends the command before the manager is called. The
// manager gets the same row array, and without a manager only the boxes change.
void CMaterialView::SetSelectionMode(uint32_t mode) {
    const CVecArray<uint32_t> rows = SelectedRows(*m_list);
    for (uint32_t i = 0; i < rows.GetCount(); ++i) {
        CStatus status;
        if (!SetRowDisplayState(static_cast<int32_t>(*rows.GetAt(i)), mode, &status))
            return;
    }
    CStatus status;
    if (m_manager)
        m_manager->SetMaterialDisplay(rows, mode, &status);
}

void CMaterialView::contextMenuEvent(QContextMenuEvent* event) {
    ShowCommandMenu(
        this, event->globalPos(),
        {{CommandMaterialNormal, u"通常(&N)"},
         {CommandMaterialHidden, u"非表示(透明化) (&T)"},
         {CommandMaterialShown, u"表示(不透明化) (&O)"}},
        [this](uint32_t id) { return IsCommandEnabled(id); }, [this](uint32_t id) { OnCommand(id); });
}

} // namespace Application
