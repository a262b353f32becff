// The main window's dialogs: the settings dialog, the adjustment panel and the progress dialog.
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Frame/MainFrm.h"

namespace Application {

using Direct3DUtil::CDevice3DManagerState;
using Direct3DUtil::PCDevice3DManagerWithLock;

BOOL CMainFrameAdjustments::Set3DDisplayZoom(float zoom, CStatus* pStatus) {
    // The range test is negated as a whole so that NaN, which fails both comparisons, is refused
    // too. 0.01 and 100 themselves pass, while 0.005 returns StatusOutOfRange before the lock is
    // taken.
    if (!(zoom >= 0.01f && zoom <= 100.0f))
        return ErrorReturn(pStatus, StatusOutOfRange);
    return ChangeSharedState([zoom](CDevice3DManagerState& state) { state.GetZoom() = zoom; })
               ? SuccessReturn(pStatus)
               : ErrorReturn(pStatus, StatusWrongState);
}

float CMainFrameAdjustments::Get3DDisplayZoom() {
    CStatus status; // without a state the zoom reads 0, which shows as the lowest position
    return m_frame.GetDisplayZoom(0, 0, &status);
}

BOOL CMainFrameAdjustments::Set3DDisplayBackColor(uint32_t colour, CStatus* pStatus) {
    // Without a shared state the colour is still kept in the frame state, where
    // Get3DDisplayBackColor reads it, so this method reports success either way.
    if (!ChangeSharedState([&](CDevice3DManagerState& state) {
            Application::Set3DDisplayBackColor(m_frame.m_state, state, colour);
        }))
        m_frame.m_state.backColor = colour;
    return SuccessReturn(pStatus);
}

uint32_t CMainFrameAdjustments::Get3DDisplayBackColor() {
    return m_frame.m_state.backColor;
}

SMainFrameState& CMainFrameAdjustments::GetFrameState() {
    return m_frame.m_state;
}

// Runs change before returning, with the lock held from the state's lookup on, so callers can
// capture locals by reference. Without a state it returns 0 and change is not called; the zoom
// setter turns that into an error, the colour setter into a fallback.
BOOL CMainFrameAdjustments::ChangeSharedState(const std::function<void(CDevice3DManagerState&)>& change) {
    PCDevice3DManagerWithLock lock(m_frame.m_device);
    CStatus status;
    CDevice3DManagerState* pState = m_frame.GetDevice3DManagerState(&status);
    if (!pState)
        return 0;
    change(*pState);
    return 1;
}

// A reset writes the identity matrix; otherwise the current head pose becomes the adjustment, read
// and written under the same lock.
BOOL CMainFrameAdjustments::SetPelinoxViewAdjustment(BOOL reset, CStatus* pStatus) {
    const BOOL changed = ChangeSharedState([reset](CDevice3DManagerState& state) {
        state.GetPelinoxViewAdjustment() =
            reset ? Platform::Float4x4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}
                  : state.GetPelinoxHeadPose();
    });
    return changed ? SuccessReturn(pStatus) : ErrorReturn(pStatus, StatusWrongState);
}

ISettingsDialog& CMainFrame::GetSettingsDialog() {
    return m_settingsDialog;
}

QWidget* CMainFrame::CreateAdjustmentPane(QWidget* pDock) {
    // The panel is also remembered here so that UpdateAdjustmentPanel can reach it later.
    return m_adjustmentPanel = new CAdjustmentPanel(&m_adjustments, pDock);
}

void CMainFrame::UpdateAdjustmentPanel() {
    if (m_adjustmentPanel)
        m_adjustmentPanel->UpdatePages();
}

} // namespace Application
