// The main window's forwarders to the motion view: its rows, keys and marks, the current frame, the
// vertical selection and the frame edit.
#include "Marovindle/Frame/MainFrm.h"

#include <QWidget>

namespace Application {

// The motion view comes with its own window; until then the pane is empty.
QWidget* CMainFrame::CreateMotionViewPane(QWidget* pDock) {
    return new QWidget(pDock);
}

void CMainFrame::ClearMotionSelection() {}
BOOL CMainFrame::GetVerticalSelectionRange(uint32_t* pFrom, uint32_t* pTo, CStatus* pStatus) {
    *pFrom = 1;
    *pTo = 0;
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::SetVerticalSelectionFrom(uint32_t, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::SetVerticalSelectionTo(uint32_t, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::RebuildMotionView(const DocData::CDocModel*, uint32_t, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::ReloadMotionViewKeys(const DocData::CDocModel*, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::RefreshMotionView(const DocData::CDocModel*, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::RefreshMotionViewMarks(const DocData::CDocModel*, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::RefreshMotionViewModelRow(const DocData::CDocModel*, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::UpdateCurrentFrameViews(uint32_t, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
void CMainFrame::GetMotionViewFrame(uint32_t* pFrame) {
    *pFrame = 0;
}
void CMainFrame::SetMotionViewIkEnabled(uint32_t) {}
void CMainFrame::SetFrameSliderEnable(BOOL) {}
BOOL CMainFrame::ApplyFrameEditText(uint32_t*, CStatus* pStatus) {
    return ErrorReturn(pStatus, StatusWrongState);
}

} // namespace Application
