// The main window's forwarders to the motion view: its rows, keys and marks, the current frame, the
// vertical selection and the frame edit. Before the pane exists (and after it is gone) they do
// nothing and report no selection.
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Marovindle/Frame/MotionViewCommands.h"
#include "Marovindle/Panes/MotionView.h"

#include <iterator>
#include <string_view>

namespace Application {

QWidget* CMainFrame::CreateMotionViewPane(QWidget* pDock) {
    auto* view = new CMotionView(m_manager, pDock);
    view->UseFilters(m_state.motionViewFilters);
    CStatus status;
    if (!view->Create(&status)) {
        delete view;
        return new QWidget(pDock);
    }
    // Cut, copy and the other edits of the pane's menu are the main window's commands, enabled by
    // its update rules; the play button plays or stops the active model's motion.
    connect(view, &CMotionView::commandRequested, this, [this](uint32_t id) {
        if (id != MotionViewPlayId) {
            OnCommand(id);
            return;
        }
        CStatus played;
        m_manager.PlayMotion(nullptr, &played);
    });
    // The pane's menu is the command table's, its keys those of the menu bar.
    std::vector<CMotionView::SMenuItem> menu;
    for (const SFrameCommand& item : MotionViewMenu())
        menu.push_back({item.text, item.id, item.shortcut});
    view->SetContextMenuItems(std::move(menu));
    view->SetWindowCommandStateSource([this](uint32_t id) {
        const SCommandItemState item = CommandItemState(id);
        return CMotionView::SCommandState{item.enabled != 0, item.check == 1};
    });
    connect(view, &CMotionView::suspendBoneRigidBodies, this,
            [this](bool suspend) { SuspendUpdateBoneByBoneRigidBody(suspend ? 1 : 0); });
    m_motionView = view;
    return view;
}

namespace {

// The motion view's text columns a user can widen, under the settings store's window layout: a
// reset layout (the migration deletes it) gives them their shares back.
constexpr std::string_view MotionViewLayoutKey = "Workspace/MotionView";
constexpr const char16_t* ColumnWidthNames[] = {u"NameColumnWidth", u"StatusColumnWidth"};
// A width outside these is no width a user dragged: the value is ignored.
constexpr uint32_t MinimumColumnWidth = 8;
constexpr uint32_t MaximumColumnWidth = 4096;

} // namespace

void CMainFrame::LoadMotionViewLayout() {
    if (!m_motionView)
        return;
    const Platform::CRegistry& registry = m_settings.GetRegistry();
    for (int32_t column = 0; column < int32_t(std::size(ColumnWidthNames)); ++column) {
        uint32_t width = 0;
        if (registry.GetDword(MotionViewLayoutKey, ColumnWidthNames[column], &width) &&
            width >= MinimumColumnWidth && width <= MaximumColumnWidth)
            m_motionView->GetList()->SetColumnWidth(column, static_cast<int32_t>(width));
    }
}

void CMainFrame::SaveMotionViewLayout() {
    if (!m_motionView)
        return;
    Platform::CRegistry& registry = m_settings.GetRegistry();
    for (int32_t column = 0; column < int32_t(std::size(ColumnWidthNames)); ++column) {
        const int32_t width = m_motionView->GetList()->GetColumnWidth(column);
        // A column on its share keeps no width.
        if (width > 0)
            registry.SetDword(MotionViewLayoutKey, ColumnWidthNames[column], static_cast<uint32_t>(width));
        else
            registry.DeleteValue(MotionViewLayoutKey, ColumnWidthNames[column]);
    }
}

void CMainFrame::ClearMotionSelection() {
    if (m_motionView)
        m_motionView->ClearAllSelection();
}

BOOL CMainFrame::GetVerticalSelectionRange(uint32_t* pFrom, uint32_t* pTo, CStatus* pStatus) {
    if (!m_motionView) {
        *pFrom = 1;
        *pTo = 0;
        return SuccessReturn(pStatus);
    }
    return m_motionView->GetVerticalSelectionRange(*pFrom, *pTo, pStatus);
}

BOOL CMainFrame::SetVerticalSelectionFrom(uint32_t frame, CStatus* pStatus) {
    return m_motionView ? m_motionView->SetVerticalSelectionFrom(frame, pStatus) : SuccessReturn(pStatus);
}

BOOL CMainFrame::SetVerticalSelectionTo(uint32_t frame, CStatus* pStatus) {
    return m_motionView ? m_motionView->SetVerticalSelectionTo(frame, pStatus) : SuccessReturn(pStatus);
}

BOOL CMainFrame::RebuildMotionView(const DocData::CDocModel* pModel, uint32_t frame, CStatus* pStatus) {
    return m_motionView ? m_motionView->RebuildMotionItems(pModel, frame, pStatus) : SuccessReturn(pStatus);
}

BOOL CMainFrame::ReloadMotionViewKeys(const DocData::CDocModel* pModel, CStatus* pStatus) {
    if (!m_motionView)
        return SuccessReturn(pStatus);
    // Loading the keys clears their selection; the vertical range is put back as it was.
    uint32_t from = 0, to = 0;
    if (!m_motionView->GetVerticalSelectionRange(from, to, pStatus) ||
        !m_motionView->LoadAllRowKeys(pModel, pStatus) ||
        !m_motionView->SetVerticalSelectionFrom(from, pStatus) ||
        !m_motionView->SetVerticalSelectionTo(to, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CMainFrame::RefreshMotionView(const DocData::CDocModel* pModel, CStatus* pStatus) {
    return m_motionView ? m_motionView->UpdateAllRowStatus(pModel, pStatus) : SuccessReturn(pStatus);
}

BOOL CMainFrame::RefreshMotionViewMarks(const DocData::CDocModel* pModel, CStatus* pStatus) {
    return m_motionView ? m_motionView->UpdateAllRowChangeMarks(pModel, pStatus) : SuccessReturn(pStatus);
}

// The model pane's "表示" box shows the visibility the model row shows, whatever changed it: a pose
// given up at the commit question takes the motion's visibility again.
BOOL CMainFrame::RefreshMotionViewModelRow(const DocData::CDocModel* pModel, CStatus* pStatus) {
    CMarovindleDoc* pDocument = m_manager.GetActiveDocumentOrNull();
    uint32_t active = 0;
    CStatus modelPane;
    if (pDocument && pDocument->GetActiveModelIndex(&active, &modelPane))
        RefreshModelView(&pDocument->GetDocData(), active, &modelPane);
    return m_motionView ? m_motionView->UpdateModelRow(pModel, pStatus) : SuccessReturn(pStatus);
}

// The morph pane follows the frame too: its weights are the current model's at that frame.
BOOL CMainFrame::UpdateCurrentFrameViews(uint32_t frame, CStatus* pStatus) {
    if (m_motionView)
        m_motionView->SetCurrentFrame(frame);
    return RefreshCurrentModelMorfView(pStatus);
}

void CMainFrame::GetMotionViewFrame(uint32_t* pFrame) {
    *pFrame = m_motionView ? m_motionView->GetCurrentFrameField() : 0;
}

void CMainFrame::SetMotionViewIkEnabled(uint32_t enabled) {
    if (m_motionView)
        m_motionView->GetIkCheckEnabled() = enabled;
}

void CMainFrame::SetFrameSliderEnable(BOOL enabled) {
    if (m_motionView)
        m_motionView->EnableFrameSlider(enabled);
}

BOOL CMainFrame::ApplyFrameEditText(uint32_t* pFrame, CStatus* pStatus) {
    if (!m_motionView)
        return ErrorReturn(pStatus, StatusWrongState);
    return m_motionView->ApplyFrameEditText(*pFrame, pStatus);
}

// The commands' queries fail quietly where the pane cannot answer: a failed query is "nothing there".
BOOL CMotionViewCommands::HasSelectedKeys() {
    CStatus status;
    return m_view->HasSelectedKeys(&status);
}

BOOL CMotionViewCommands::HasSelectedRow() {
    return m_view->GetList()->GetFirstSelectedRow() != 0;
}

BOOL CMotionViewCommands::GetSelectedKeyFrames(MotionRows* pRows) {
    CStatus status;
    return m_view->GetSelectedKeyFrames(*pRows, &status);
}

BOOL CMotionViewCommands::GetSelectedKeysFrameRange(uint32_t* pFirst, uint32_t* pLast) {
    CStatus status;
    return m_view->GetSelectedKeysFrameRange(*pFirst, *pLast, &status);
}

BOOL CMotionViewCommands::GetVerticalSelectionRange(uint32_t* pFrom, uint32_t* pTo) {
    CStatus status;
    return m_view->GetVerticalSelectionRange(*pFrom, *pTo, &status);
}

BOOL CMotionViewCommands::GetHorizontalSelectionSource(uint32_t* pRow) {
    CStatus status;
    return m_view->GetHorizontalSelectionSource(*pRow, &status);
}

BOOL CMotionViewCommands::GetHorizontalSelectionTarget(uint32_t* pRow) {
    CStatus status;
    return m_view->GetHorizontalSelectionTarget(*pRow, &status);
}

BOOL CMotionViewCommands::GetMotionItem(uint32_t row, CMotionItem* pItem) {
    CStatus status;
    return m_view->GetMotionItem(static_cast<int32_t>(row), *pItem, &status);
}

BOOL CMotionViewCommands::GetSelectedUnmatchedItems(MotionItems* pItems) {
    CStatus status;
    return m_view->GetSelectedUnmatchedItems(*pItems, &status);
}

void CMotionViewCommands::ClearSelection() {
    CStatus status;
    m_view->ClearSelection(&status);
}

void CMotionViewCommands::ClearVerticalSelection() {
    m_view->ClearVerticalSelection();
}

void CMotionViewCommands::ClearAllSelection() {
    m_view->ClearAllSelection();
}

void CMotionViewCommands::SelectHorizontal() {
    m_view->OnCommand(CommandEditSelectHorizontal);
}

void CMotionViewCommands::SelectVertical() {
    m_view->OnCommand(CommandEditSelectVertical);
}

BOOL CMotionViewCommands::CanSelectVertical() {
    return m_view->GetCommandState(CommandEditSelectVertical).enabled;
}

BOOL CMotionViewCommands::CanUnselect() {
    return m_view->GetCommandState(CommandEditUnselect).enabled;
}

void CMotionViewCommands::Refresh() {
    m_view->OnCommand(CommandMotionViewRefresh);
}

void CMotionViewCommands::DisplayOnlyModified() {
    m_view->OnCommand(CommandDisplayOnlyModified);
}

void CMotionViewCommands::StepFrameForward(uint32_t frames) {
    CStatus status;
    m_view->StepFrameForward(frames, &status);
}

void CMotionViewCommands::StepFrameBackward(uint32_t frames) {
    CStatus status;
    m_view->StepFrameBackward(frames, &status);
}

void CMotionViewCommands::MoveToNextKeyFrame() {
    CStatus status;
    m_view->JumpToNextKeyFrame(&status);
}

void CMotionViewCommands::MoveToPreviousKeyFrame() {
    CStatus status;
    m_view->JumpToPreviousKeyFrame(&status);
}

void CMotionViewCommands::SelectPreviousRow() {
    m_view->SelectPreviousRow();
}

void CMotionViewCommands::SelectNextRow() {
    m_view->SelectNextRow();
}

} // namespace Application
