/*
 * Lists one model's morphs as rows that pair a slider with the weight as text, and carries weight
 * changes both ways. FillRows creates the rows and RefreshWeights loads the document's weights
 * into them. Slider moves, refreshes and preset commands all pass through SetRowWeight, which
 * keeps thumb and text in agreement. A slider move is then passed on through notify, whereas a
 * preset goes straight to the manager.
 */
#include "Marovindle/Panes/MorfView.h"

#include "Doc/DocMorf.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Panes/PaneRows.h"
#include "Marovindle/Panes/SliderControl.h"

#include <QContextMenuEvent>
#include <QVBoxLayout>

namespace Application {

namespace {

// Indexed by command id, so the order must match both the id range and the labels in
// contextMenuEvent.
constexpr float PresetWeights[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
// The list's frame: a black rectangle.
constexpr uint32_t SS_BLACKFRAME = 7;

} // namespace

CMorfView::CMorfView(QWidget* parent) : CChildWindow(parent), m_list(new CListViewWithControl(this)) {
    SetDlgCtrlID(MorfViewId);
    CreatePaneList(*m_list, SliderCellClass(), 0, u"モーフ", WS_CHILD | WS_VISIBLE | SS_BLACKFRAME, this, 4,
                   u"ウェイト値設定");
    CStatus status;
    m_list->SetColumn(0, u"名前", 3, 6, LVCFMT_LEFT, &status);
    m_list->InsertColumn(1, u"ウェイト値", 1, 6, LVCFMT_CENTER, &status);
    m_toolBar = CreatePaneToolBar(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_list, 1);
    connect(m_list, &CChildWindow::notify, this, [this](NMHDR& record, qintptr& result) {
        auto& list = static_cast<NMLISTVIEWWITHCONTROL&>(record);
        // The text follows the slider at once.
        CStatus status;
        // The position is read only for scroll records. It is turned into a weight first, because
        // SetRowWeight works from weights and writes the slider as well as the text.
        if (record.code == LVWCN_HSCROLL)
            SetRowWeight(list.value, WeightOfSliderPosition(list.pos), &status);
        // The receiver sees the pane as the sender instead of the inner list.
        record.hwndFrom = this;
        emit notify(record, result);
    });
}

// No morphs at all is a valid, empty pane here, while RefreshWeights reports null as StatusNoData.
BOOL CMorfView::FillRows(const DocData::CDocMorfs* pMorfs, CStatus* pStatus) {
    m_list->DeleteAllRows();
    if (!pMorfs)
        return SuccessReturn(pStatus);
    const DocData::CDocMorfs::PMXMorfs* pSource = pMorfs->GetSourceMorfs(pStatus);
    if (!pSource)
        return PassThrough(pStatus);
    m_list->hide();
    for (uint32_t i = 0; i < pSource->GetCount(); ++i) {
        if (m_list->InsertRow(NameText(pSource->GetAt(i)->GetName()), 0, -1, 0) < 0)
            return ErrorReturn(pStatus, StatusFailed);
    }
    // The weights are loaded only after the layout has succeeded, and the list is shown only after
    // both.
    if (!m_list->RecalcLayout(1, pStatus) || !RefreshWeights(pMorfs, pStatus))
        return PassThrough(pStatus);
    m_list->show();
    return SuccessReturn(pStatus);
}

BOOL CMorfView::RefreshWeights(const DocData::CDocMorfs* pMorfs, CStatus* pStatus) {
    if (!pMorfs)
        return ErrorReturn(pStatus, StatusNoData);
    const DocData::CDocMorfs::PMXMorfs* pSource = pMorfs->GetSourceMorfs(pStatus);
    if (!pSource)
        return PassThrough(pStatus);
    for (uint32_t i = 0; i < pSource->GetCount(); ++i) {
        // A status of its own for each row keeps a failed row from overwriting the caller's
        // status, which ends as success.
        CStatus row;
        SetRowWeight(static_cast<int32_t>(i), pMorfs->GetWeight(i), &row);
    }
    return SuccessReturn(pStatus);
}

BOOL CMorfView::SetRowWeight(int32_t row, float weight, CStatus* pStatus) {
    CSliderControl* slider = GetRowSlider(row, pStatus);
    if (!slider)
        return PassThrough(pStatus);
    // The range is set on each call, ahead of the position, so a newly made slider needs no setup
    // elsewhere.
    slider->SetRange(0, SliderMaximum, 0);
    slider->SetPos(SliderPositionOfWeight(weight));
    m_list->SetItemText(row, 1, FormatHundredths(weight));
    return SuccessReturn(pStatus);
}

CSliderControl* CMorfView::GetRowSlider(int32_t row, CStatus* pStatus) {
    return GetRowControl<CSliderControl>(*m_list, row, pStatus);
}

void CMorfView::SetWeightOfSelection(float weight) {
    // The selection is read once, so the rows updated on screen and those given to the manager are
    // the same. A row that fails ends the command before the manager is reached.
    const CVecArray<uint32_t> rows = SelectedRows(*m_list);
    for (uint32_t i = 0; i < rows.GetCount(); ++i) {
        CStatus status;
        if (!SetRowWeight(static_cast<int32_t>(*rows.GetAt(i)), weight, &status))
            return;
    }
    CStatus status;
    if (m_manager)
        m_manager->SetMorfWeights(rows, weight, &status);
}

BOOL CMorfView::IsCommandEnabled(uint32_t id) const {
    if (id == CommandMorfSelectAll)
        return m_list->GetListHwnd()->GetItemCount() > 0;
    return m_list->GetFirstSelectedRow() > 0;
}

void CMorfView::OnCommand(uint32_t id) {
    // Only the ends of the id range have names; the three between are reached by adding to the
    // first. Id 32831 gives index 32831 - 32828 = 3, a weight of 0.75. The range must stay as long
    // as PresetWeights, or the index would run past its end.
    if (id >= CommandMorfWeight0 && id <= CommandMorfWeight1)
        SetWeightOfSelection(PresetWeights[id - CommandMorfWeight0]);
    else if (id == CommandMorfSelectAll)
        m_list->SelectAllRows();
}

void CMorfView::contextMenuEvent(QContextMenuEvent* event) {
    ShowCommandMenu(
        this, event->globalPos(),
        {{CommandMorfWeight0, u"ウェイト値設定:&0"},
         {CommandMorfWeight0 + 1, u"ウェイト値設定:0.&25"},
         {CommandMorfWeight0 + 2, u"ウェイト値設定:0.&5"},
         {CommandMorfWeight0 + 3, u"ウェイト値設定:0.&75"},
         {CommandMorfWeight1, u"ウェイト値設定:&1.0"}},
        [this](uint32_t id) { return IsCommandEnabled(id); }, [this](uint32_t id) { OnCommand(id); });
}

} // namespace Application
