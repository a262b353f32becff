// The main window's document windows as the user tells them apart: their tabs' texts and tool tips,
// and the closing of one window of a document that another window still shows.
#include "Marovindle/Core/DocumentWindowCaptions.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Frame/ChildFrame.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Marovindle/Panes/QtText.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>

namespace Application {

void CMainFrame::UpdateDocumentWindowCaptions() {
    if (!m_mdiArea)
        return;
    const QList<QMdiSubWindow*> children = m_mdiArea->subWindowList();
    std::vector<SDocumentWindow> windows;
    for (const QMdiSubWindow* pChild : children) {
        const auto* pWindow = qobject_cast<const CChildFrame*>(pChild->widget());
        const CMarovindleDoc* pDocument = pWindow ? &pWindow->GetDocument() : nullptr;
        windows.push_back({pDocument, pDocument ? pDocument->GetTitle() : CString(),
                           pDocument ? pDocument->GetPathName() : CString()});
    }
    const std::vector<SWindowCaption> captions = DocumentWindowCaptions(windows);
    // The area's tabs stand in the order of its windows.
    QTabBar* pTabs = m_mdiArea->findChild<QTabBar*>();
    for (qsizetype i = 0; i < children.size(); ++i) {
        children[i]->setWindowTitle(ToQString(captions[size_t(i)].text));
        if (pTabs && i < pTabs->count())
            pTabs->setTabToolTip(int(i), ToQString(captions[size_t(i)].toolTip));
    }
    UpdateWindowTitle();
}

void CMainFrame::OnDocumentWindowCloseRequested(CChildFrame& window) {
    const std::vector<CChildFrame*> windows = GetDocumentWindows();
    const auto showing = std::count_if(windows.begin(), windows.end(), [&window](const CChildFrame* pOther) {
        return &pOther->GetDocument() == &window.GetDocument();
    });
    if (showing > 1)
        RemoveWindows([&window](const CChildFrame& other) { return &other == &window; });
    else
        emit DocumentCloseRequested(&window.GetDocument());
}

} // namespace Application
