#include "Marovindle/Frame/MainFrameDocumentWindows.h"

#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Device3DWorld11.h"
#include "Marovindle/Core/DocumentWindowCaptions.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Frame/ChildFrame.h"
#include "Marovindle/Frame/MarovindleView.h"
#include "Marovindle/Frame/RenderSidePoster.h"
#include "Marovindle/Panes/QtText.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <algorithm>

namespace Application {

namespace {

// The window that comes up when the active one at index closing goes: the next tab that stays, else
// the nearest one before it; null when none stays.
template <class Goes>
QMdiSubWindow* TabAfterClose(const QList<QMdiSubWindow*>& children, qsizetype closing, const Goes& goes) {
    for (qsizetype i = closing + 1; i < children.size(); ++i)
        if (!goes(children[i]))
            return children[i];
    for (qsizetype i = closing - 1; i >= 0; --i)
        if (!goes(children[i]))
            return children[i];
    return nullptr;
}

} // namespace

CMainFrameDocumentWindows::CMainFrameDocumentWindows(QMainWindow& window, CMarovindleMan& manager,
                                                     const SMainFrameState& state,
                                                     CRenderSidePoster& renderSide)
    : m_window(window), m_manager(manager), m_state(state), m_renderSide(renderSide) {}

void CMainFrameDocumentWindows::CreateArea() {
    m_area = new QMdiArea(&m_window);
    m_area->setViewMode(QMdiArea::TabbedView);
    m_area->setTabsClosable(true);
    m_area->setDocumentMode(true);
    m_window.setCentralWidget(m_area);
    connect(m_area, &QMdiArea::subWindowActivated, this, &CMainFrameDocumentWindows::OnWindowActivated);
}

CChildFrame* CMainFrameDocumentWindows::AddWindow(CMarovindleDoc& document,
                                                  Direct3DUtil::CDevice3DManager11& device,
                                                  CStatus* pStatus) {
    auto* pWindow = new CChildFrame(m_manager, document, m_state);
    if (!pWindow->Create(pStatus)) {
        delete pWindow;
        PassThrough(pStatus);
        return nullptr;
    }
    // The Touch controllers reach the document's model through its world, their commands this frame.
    CStatus worldStatus;
    if (Direct3DUtil::CDevice3DWorld11* pWorld = document.GetWorld(&worldStatus)) {
        Direct3DUtil::PCDevice3DManagerWithLock lock(&device);
        Settings::STouchInputPass touch;
        touch.pPoster = &m_renderSide;
        pWorld->SetTouchInput(&touch);
    }
    connect(pWindow, &CChildFrame::FirstFramePresented, this,
            &CMainFrameDocumentWindows::FirstFramePresented);
    // Queued: the window may be destroyed by the answer, which it must not be inside its close event.
    connect(
        pWindow, &CChildFrame::CloseRequested, this,
        [this, window = QPointer<CChildFrame>(pWindow)] {
            if (window)
                OnWindowCloseRequested(*window);
        },
        Qt::QueuedConnection);
    QMdiSubWindow* pChild = m_area->addSubWindow(pWindow);
    pChild->setAttribute(Qt::WA_DeleteOnClose);
    UpdateCaptions();
    pChild->showMaximized();
    m_area->setActiveSubWindow(pChild);
    OnWindowActivated();
    return pWindow;
}

std::vector<CChildFrame*> CMainFrameDocumentWindows::GetWindows() const {
    std::vector<CChildFrame*> windows;
    if (!m_area)
        return windows;
    for (QMdiSubWindow* pChild : m_area->subWindowList())
        if (auto* pWindow = qobject_cast<CChildFrame*>(pChild->widget()))
            windows.push_back(pWindow);
    return windows;
}

CChildFrame* CMainFrameDocumentWindows::GetActiveWindow() const {
    QMdiSubWindow* pChild = m_area ? m_area->activeSubWindow() : nullptr;
    if (pChild)
        return qobject_cast<CChildFrame*>(pChild->widget());
    // The area forgets its active window while the program is in the background or a message box is
    // up; the window the user last worked in stays the active one until another is chosen or it goes.
    if (m_activatedWindow)
        return m_activatedWindow;
    const std::vector<CChildFrame*> windows = GetWindows();
    return windows.empty() ? nullptr : windows.front();
}

CMarovindleDoc* CMainFrameDocumentWindows::GetCurrentDocument() const {
    CChildFrame* pWindow = GetActiveWindow();
    return pWindow ? &pWindow->GetDocument() : nullptr;
}

void CMainFrameDocumentWindows::ActivateWindowOf(const CMarovindleDoc& document) {
    for (QMdiSubWindow* pChild : m_area->subWindowList()) {
        const auto* pWindow = qobject_cast<const CChildFrame*>(pChild->widget());
        if (pWindow && &pWindow->GetDocument() == &document) {
            m_area->setActiveSubWindow(pChild);
            OnWindowActivated();
            return;
        }
    }
}

std::vector<IView3D*> CMainFrameDocumentWindows::GetViewsOf(const CMarovindleDoc& document) const {
    std::vector<IView3D*> views;
    for (CChildFrame* pWindow : GetWindows())
        if (&pWindow->GetDocument() == &document)
            for (CMarovindleView* pView : pWindow->GetViews())
                views.push_back(pView);
    return views;
}

CMarovindleView* CMainFrameDocumentWindows::FindView(Platform::Gfx::HWND window) const {
    for (CChildFrame* pWindow : GetWindows())
        for (CMarovindleView* pView : pWindow->GetViews())
            if (static_cast<Platform::Gfx::IFrameSink*>(pView) == window)
                return pView;
    return nullptr;
}

void CMainFrameDocumentWindows::OnWindowActivated() {
    CChildFrame* pActive = GetActiveWindow();
    // Every command works on the active window's document; another window of the same document
    // leaves it active, with its panes and its selection as they are.
    const bool sameDocument =
        pActive && m_activatedWindow && &pActive->GetDocument() == &m_activatedWindow->GetDocument();
    if (sameDocument)
        m_activatedWindow = pActive;
    if (pActive != m_activatedWindow) {
        CStatus status;
        if (m_activatedWindow)
            m_manager.ActivateDocument(&m_activatedWindow->GetDocument(), 0, &status);
        m_activatedWindow = pActive;
        if (pActive)
            m_manager.ActivateDocument(&pActive->GetDocument(), 1, &status);
        status.Clear();
    }
    for (CChildFrame* pWindow : GetWindows())
        if (pWindow != pActive)
            pWindow->SetActive(false);
    // Shown last, so that the mirror target ends on the active window's first pane.
    if (pActive)
        pActive->SetActive(true);
    UpdateWindowTitle();
}

void CMainFrameDocumentWindows::OnWindowCloseRequested(CChildFrame& window) {
    const std::vector<CChildFrame*> windows = GetWindows();
    const auto showing = std::count_if(windows.begin(), windows.end(), [&window](const CChildFrame* pOther) {
        return &pOther->GetDocument() == &window.GetDocument();
    });
    if (showing > 1)
        RemoveWindows([&window](const CChildFrame& other) { return &other == &window; });
    else
        emit DocumentCloseRequested(&window.GetDocument());
}

void CMainFrameDocumentWindows::RemoveWindowsOf(const CMarovindleDoc& document) {
    RemoveWindows([&document](const CChildFrame& window) { return &window.GetDocument() == &document; });
}

void CMainFrameDocumentWindows::RemoveWindows(const std::function<bool(const CChildFrame&)>& removed) {
    const QList<QMdiSubWindow*> children = m_area->subWindowList();
    const auto goes = [&removed](const QMdiSubWindow* pChild) {
        const auto* pWindow = qobject_cast<const CChildFrame*>(pChild->widget());
        return pWindow && removed(*pWindow);
    };
    // The area keeps only its active window maximised and passes that on as another is activated. A
    // maximised window destroyed outright cannot pass it on: the next one would come up as a small
    // restored window, and so would every tab after it. The neighbour is activated while the window
    // that goes still fills the area.
    const QWidget* pActive = GetActiveWindow();
    const auto active =
        std::find_if(children.begin(), children.end(),
                     [pActive](const QMdiSubWindow* pChild) { return pChild->widget() == pActive; });
    if (active != children.end() && goes(*active))
        if (QMdiSubWindow* pNext = TabAfterClose(children, active - children.begin(), goes))
            m_area->setActiveSubWindow(pNext);
    for (QMdiSubWindow* pChild : children)
        if (goes(pChild))
            delete pChild;
    UpdateCaptions();
}

void CMainFrameDocumentWindows::DestroyWindows() {
    if (!m_area)
        return;
    for (QMdiSubWindow* pChild : m_area->subWindowList())
        delete pChild;
}

bool CMainFrameDocumentWindows::MayCloseEveryDocument() {
    std::vector<CMarovindleDoc*> asked;
    for (CChildFrame* pWindow : GetWindows()) {
        CMarovindleDoc* pDocument = &pWindow->GetDocument();
        if (std::find(asked.begin(), asked.end(), pDocument) != asked.end())
            continue;
        asked.push_back(pDocument);
        if (!pDocument->SaveModified())
            return false;
    }
    return true;
}

void CMainFrameDocumentWindows::UpdateCaptions() {
    if (!m_area)
        return;
    const QList<QMdiSubWindow*> children = m_area->subWindowList();
    std::vector<SDocumentWindow> windows;
    for (const QMdiSubWindow* pChild : children) {
        const auto* pWindow = qobject_cast<const CChildFrame*>(pChild->widget());
        const CMarovindleDoc* pDocument = pWindow ? &pWindow->GetDocument() : nullptr;
        windows.push_back({pDocument, pDocument ? pDocument->GetTitle() : CString(),
                           pDocument ? pDocument->GetPathName() : CString(),
                           pDocument ? pDocument->GetRecoveredCopy() : std::nullopt});
    }
    const std::vector<SWindowCaption> captions = DocumentWindowCaptions(windows);
    // The area's tabs stand in the order of its windows.
    QTabBar* pTabs = m_area->findChild<QTabBar*>();
    for (qsizetype i = 0; i < children.size(); ++i) {
        children[i]->setWindowTitle(ToQString(captions[size_t(i)].text));
        if (pTabs && i < pTabs->count())
            pTabs->setTabToolTip(int(i), ToQString(captions[size_t(i)].toolTip));
    }
    UpdateWindowTitle();
}

void CMainFrameDocumentWindows::UpdateWindowTitle() {
    const CChildFrame* pWindow = GetActiveWindow();
    const QWidget* pChild = pWindow ? pWindow->parentWidget() : nullptr;
    m_window.setWindowTitle(pChild ? pChild->windowTitle() + QStringLiteral(" - Marovindle")
                                   : QStringLiteral("Marovindle"));
}

} // namespace Application
