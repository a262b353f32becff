/*
 * Keeps a drop-down list and a row list of the same models in step, with a visibility check box on
 * each row. FillModelList and RefreshModelList take the document's state in and both end up in
 * SetChecks, while a pick in the combo goes out as a notify record. The index of a model in the
 * document order is also its row and its combo index, which the code relies on throughout.
 * Selections made by the program go through SelectQuietly, so that they are kept apart from the
 * user's own.
 */
#include "Marovindle/Panes/ModelView.h"

#include "Doc/DocData.h"
#include "Doc/DocModel.h"
#include "Marovindle/Panes/HostedControls.h"

#include <QVBoxLayout>

namespace Application {

namespace {

// The index is not checked here; callers keep it below the order's count. They treat null as
// failure and pass on the status that Get filled in.
DocData::CDocModel* ModelAt(const DocData::CDocData& data, uint32_t index, CStatus* pStatus) {
    DocData::CDocModelHandle handle = *data.GetModelOrder().GetAt(index);
    return handle.Get(pStatus);
}

} // namespace

CModelView::CModelView(QWidget* parent)
    : CChildWindow(parent), m_combo(new QComboBox(this)), m_list(new CListViewWithControl(this)) {
    SetDlgCtrlID(ModelViewId);
    m_combo->setEditable(false);
    CreatePaneList(*m_list, CheckBoxCellClass(), BS_AUTOCHECKBOX, u"モデル", WS_CHILD | WS_VISIBLE, this, 2,
                   u"表示");
    CStatus status;
    m_list->SetColumn(0, u"名前", 5, 6, LVCFMT_LEFT, &status);
    m_list->SetStandardButtons();
    m_toolBar = CreatePaneToolBar(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_combo);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_list, 1);
    connect(m_combo, &QComboBox::activated, this, &CModelView::OnComboChanged);
    connect(m_list, &CChildWindow::notify, this, [this](NMHDR& record, qintptr& result) {
        ReaddressToPane(record, *this);
        emit notify(record, result);
    });
}

BOOL CModelView::FillModelList(const DocData::CDocData* pData, int32_t activeIndex, CStatus* pStatus) {
    // Read before clear(), which resets the combo's index to -1.
    const int remembered = m_combo->currentIndex();
    m_combo->clear();
    if (!pData) {
        m_list->DeleteAllRows();
        return SuccessReturn(pStatus);
    }
    const uint32_t count = pData->GetModelOrder().GetCount();
    // With three rows and three models the rows stay and only their texts change; a fourth model
    // makes the counts differ, and the rows are built anew.
    const bool rebuild = count != static_cast<uint32_t>(m_list->GetListHwnd()->GetItemCount());
    if (rebuild)
        m_list->DeleteAllRows();
    {
        // Filling an empty combo makes Qt select the first item and signal the change, so signals
        // are held back and the index is put back to -1 afterwards.
        const QSignalBlocker quiet(m_combo);
        for (uint32_t i = 0; i < count; ++i) {
            DocData::CDocModel* pModel = ModelAt(*pData, i, pStatus);
            if (!pModel)
                return PassThrough(pStatus);
            const CString name = NameText(pModel->GetModelFile().GetModelName());
            if (!rebuild)
                m_list->SetItemText(static_cast<int32_t>(i), 0, name);
            else if (m_list->InsertRow(name, 0, -1, 0) < 0)
                return ErrorReturn(pStatus, StatusFailed);
            m_combo->addItem(ToQString(name));
        }
        m_combo->setCurrentIndex(-1);
    }
    // With no active model, kept rows get the combo's earlier pick back if it still exists, while
    // rebuilt rows leave the combo without one.
    if (activeIndex >= 0) {
        SelectQuietly(activeIndex);
    } else if (!rebuild) {
        const QSignalBlocker quiet(m_combo);
        m_combo->setCurrentIndex(remembered < m_combo->count() ? remembered : -1);
    }
    if (!m_list->RecalcLayout(1, pStatus))
        return PassThrough(pStatus);
    return SetChecks(*pData, activeIndex, pStatus);
}

BOOL CModelView::RefreshModelList(const DocData::CDocData* pData, int32_t activeIndex, CStatus* pStatus) {
    if (!pData)
        return ErrorReturn(pStatus, StatusNoData);
    // Unlike FillModelList, which takes -1 as no active model, a refresh needs a real one.
    if (activeIndex < 0 || static_cast<uint32_t>(activeIndex) >= pData->GetModelOrder().GetCount())
        return ErrorReturn(pStatus, StatusOutOfRange);
    if (!SetChecks(*pData, activeIndex, pStatus))
        return PassThrough(pStatus);
    // GetSingleSelectedModel also gives -1 for a multiple selection. With rows 0 and 2 selected
    // and 2 active, -1 differs from 2, so the selection is set again.
    if (GetSingleSelectedModel() != activeIndex)
        SelectQuietly(activeIndex);
    return SuccessReturn(pStatus);
}

BOOL CModelView::SetChecks(const DocData::CDocData& data, int32_t activeIndex, CStatus* pStatus) {
    for (uint32_t i = 0; i < data.GetModelOrder().GetCount(); ++i) {
        DocData::CDocModel* pModel = ModelAt(data, i, pStatus);
        if (!pModel)
            return PassThrough(pStatus);
        const int32_t row = static_cast<int32_t>(i);
        if (!SetModelCheck(row, pModel->GetVisible() != 0, pStatus))
            return PassThrough(pStatus);
        // SetModelCheck has just found this box or returned failure, so the pointer is used
        // untested; an override of SetModelCheck must keep that promise. An activeIndex of -1
        // disables each box.
        CButtonControl* box = GetRowCheckBox(row, pStatus);
        box->setEnabled(row == activeIndex);
        box->repaint();
    }
    return SuccessReturn(pStatus);
}

BOOL CModelView::SetModelCheck(int32_t row, BOOL checked, CStatus* pStatus) {
    CButtonControl* box = GetRowCheckBox(row, pStatus);
    if (!box)
        return PassThrough(pStatus);
    box->GetButton().setChecked(checked != 0);
    return SuccessReturn(pStatus);
}

CButtonControl* CModelView::GetRowCheckBox(int32_t row, CStatus* pStatus) {
    return GetRowControl<CButtonControl>(*m_list, row, pStatus);
}

int32_t CModelView::GetSingleSelectedModel() const {
    const int32_t picked = m_combo->currentIndex();
    if (picked < 0)
        return -1;
    const CVecArray<uint32_t> selected = GetSelectedModels();
    // With the combo at 2, only row 2 selected gives 2; rows 1 and 2 together, or row 1 alone,
    // give -1.
    return selected.GetCount() == 1 && *selected.GetAt(0) == static_cast<uint32_t>(picked) ? picked : -1;
}

CVecArray<uint32_t> CModelView::GetSelectedModels() const {
    return SelectedRows(*m_list);
}

// Moves the list and the combo together. The change object lives until the function returns, so it
// covers the selection and the combo's update alike.
void CModelView::SelectQuietly(int32_t index) {
    const CListViewWithControl::CProgramChange change(*m_list);
    m_list->SelectItem(index);
    const QSignalBlocker quiet(m_combo);
    m_combo->setCurrentIndex(index);
}

// Connected to activated, which Qt sends only for the user's choice, so setCurrentIndex elsewhere
// does not lead back here.
void CModelView::OnComboChanged(int index) {
    BOOL selected = 0;
    {
        // The inner braces end the program change before notify is sent.
        const CListViewWithControl::CProgramChange change(*m_list);
        selected = index >= 0 && m_list->SelectItem(index);
    }
    if (!selected) {
        const QSignalBlocker quiet(m_combo);
        // The row could not be selected, so the combo goes back to the active model, or to nothing
        // without a source, and no record is sent.
        m_combo->setCurrentIndex(m_activeIndex ? m_activeIndex() : -1);
        return;
    }
    // The record lives on the stack, so a receiver must read it during the emit and not keep its
    // address.
    NMMODELVIEWCOMBO record;
    record.hwndFrom = this;
    record.idFrom = 1;
    record.code = ModelComboSelected;
    record.pCombo = m_combo;
    record.pList = m_list;
    record.index = index;
    qintptr result = 0;
    emit notify(record, result);
}

} // namespace Application
