// The main window's dialogs: the settings dialog, the adjustment panel and the progress dialog.
#include "Marovindle/Frame/MainFrm.h"

#include <QWidget>

namespace Application {

ISettingsDialog& CMainFrame::GetSettingsDialog() {
    return m_settingsDialog;
}

// The adjustment panel comes with its own window; until then the pane is empty.
QWidget* CMainFrame::CreateAdjustmentPane(QWidget* pDock) {
    return new QWidget(pDock);
}

} // namespace Application
