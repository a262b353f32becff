// The docking pane "調整パネル": a tab dialog with the four adjustment pages ("3D表示", "視点操作",
// "物理操作", "Pelinox"). The main window makes it at start-up and calls UpdatePages once the settings
// are loaded; afterwards the pages change the running values themselves.
#pragma once

#include <QWidget>

class QTabWidget;

namespace Application {

class CDialogAdjust3DDisplay;
class CDialogAdjustPelinox;
class CDialogAdjustPhysicalOpe;
class CDialogAdjustViewOpe;
class IAdjustmentTarget;

class CDialogAdjustmentPanel final : public QWidget {
    Q_OBJECT
public:
    CDialogAdjustmentPanel(IAdjustmentTarget* pTarget, QWidget* pParent);

    // Every page shows the current settings.
    void UpdatePages();
    QTabWidget* GetTabs() const { return m_tabs; }
    CDialogAdjust3DDisplay* Get3DDisplayPage() const { return m_display; }
    CDialogAdjustViewOpe* GetViewOpePage() const { return m_viewOpe; }
    CDialogAdjustPhysicalOpe* GetPhysicalOpePage() const { return m_physicalOpe; }
    CDialogAdjustPelinox* GetPelinoxPage() const { return m_pelinox; }

private:
    QTabWidget* m_tabs;
    CDialogAdjust3DDisplay* m_display;
    CDialogAdjustViewOpe* m_viewOpe;
    CDialogAdjustPhysicalOpe* m_physicalOpe;
    CDialogAdjustPelinox* m_pelinox;
};

class CAdjustmentPanel final : public QWidget {
    Q_OBJECT
public:
    CAdjustmentPanel(IAdjustmentTarget* pTarget, QWidget* pParent);

    void UpdatePages();
    CDialogAdjustmentPanel* GetDialog() const { return m_dialog; }

private:
    CDialogAdjustmentPanel* m_dialog;
};

} // namespace Application
