/*
 * Assembles the adjustment pages into a tab widget and wraps that in the outer pane. Both
 * constructors pass the target down to the pages as a plain pointer, which must stay valid as long
 * as the pages can be used. UpdatePages travels the same way, from pane to dialog to page, to
 * reload the controls.
 */
#include "Marovindle/Frame/AdjustmentPanel.h"

#include "Marovindle/Frame/AdjustmentPages.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace Application {

// The tab widget is declared before the pages, so it exists when they take it as parent.
CDialogAdjustmentPanel::CDialogAdjustmentPanel(IAdjustmentTarget* pTarget, QWidget* pParent)
    : QWidget(pParent), m_tabs(new QTabWidget(this)), m_display(new CDialogAdjust3DDisplay(m_tabs)),
      m_viewOpe(new CDialogAdjustViewOpe(m_tabs)), m_physicalOpe(new CDialogAdjustPhysicalOpe(m_tabs)),
      m_pelinox(new CDialogAdjustPelinox(m_tabs)) {
    m_tabs->addTab(m_display, QStringLiteral("3D表示"));
    m_tabs->addTab(m_viewOpe, QStringLiteral("視点操作"));
    m_tabs->addTab(m_physicalOpe, QStringLiteral("物理操作"));
    m_tabs->addTab(m_pelinox, QStringLiteral("Pelinox"));
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (CAdjustmentPage* pPage :
         {static_cast<CAdjustmentPage*>(m_display), static_cast<CAdjustmentPage*>(m_viewOpe),
          static_cast<CAdjustmentPage*>(m_physicalOpe), static_cast<CAdjustmentPage*>(m_pelinox)})
        pPage->SetTarget(pTarget);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_tabs);
}

// Pages do not watch the settings, so a value changed elsewhere shows only after this call.
void CDialogAdjustmentPanel::UpdatePages() {
    m_display->UpdateFromSettings();
    m_viewOpe->UpdateFromSettings();
    m_physicalOpe->UpdateFromSettings();
    m_pelinox->UpdateFromSettings();
}

CAdjustmentPanel::CAdjustmentPanel(IAdjustmentTarget* pTarget, QWidget* pParent)
    : QWidget(pParent), m_dialog(new CDialogAdjustmentPanel(pTarget, this)) {
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_dialog);
}

void CAdjustmentPanel::UpdatePages() {
    m_dialog->UpdatePages();
}

} // namespace Application
