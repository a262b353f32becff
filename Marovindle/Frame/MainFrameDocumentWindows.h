// The main window's document windows: the tabbed area that holds them, which of them is active (and
// so whose document the command manager works on), their tabs' texts and the window's title, a second
// window on a document, and their closing, one at a time or all of a document's at once.
//
//     CMainFrameDocumentWindows windows(mainWindow, manager, frameState, renderSide);
//     windows.CreateArea();                        // the main window's central widget
//     windows.AddWindow(document, device, &status);
//     ... windows.GetActiveWindow(), windows.RemoveWindowsOf(document) ...
#pragma once

#include "Common/Status.h"
#include "Platform/Gfx/Gfx.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QMainWindow;
class QMdiArea;

namespace Direct3DUtil {
class CDevice3DManager11;
} // namespace Direct3DUtil

namespace Application {

class CChildFrame;
class CMarovindleDoc;
class CMarovindleMan;
class CMarovindleView;
class CRenderSidePoster;
class IView3D;
struct SMainFrameState;

class CMainFrameDocumentWindows final : public QObject {
    Q_OBJECT
public:
    CMainFrameDocumentWindows(QMainWindow& window, CMarovindleMan& manager, const SMainFrameState& state,
                              CRenderSidePoster& renderSide);

    // The tabbed area, as the main window's central widget; until then there are no windows.
    void CreateArea();
    QMdiArea* GetArea() const { return m_area; }

    // A window showing the document's world in a 3D view; null (the view traced why) when its view
    // cannot start. It becomes the active window.
    CChildFrame* AddWindow(CMarovindleDoc& document, Direct3DUtil::CDevice3DManager11& device,
                           CStatus* pStatus);
    // In their order in the area.
    std::vector<CChildFrame*> GetWindows() const;
    // The active window (the first when none is active); null without one.
    CChildFrame* GetActiveWindow() const;
    // The active window's document; null without a window.
    CMarovindleDoc* GetCurrentDocument() const;
    // The document's first window becomes the active one.
    void ActivateWindowOf(const CMarovindleDoc& document);
    // The views of every window of the document, in window and pane order.
    std::vector<IView3D*> GetViewsOf(const CMarovindleDoc& document) const;
    // The 3D view the window message is for; null when it has gone.
    CMarovindleView* FindView(Platform::Gfx::HWND window) const;

    // Destroys the document's windows with their views (before the document itself closes); when the
    // active window is one of them, the neighbouring tab comes up first, filling the area.
    void RemoveWindowsOf(const CMarovindleDoc& document);
    // Every window with its views, while the device manager still exists.
    void DestroyWindows();
    // Each modified document of a window asks whether to save it; false when one of them stays open.
    bool MayCloseEveryDocument();
    // Each window's tab text and tool tip, and the title, from the documents' names and files: another
    // document's tab may name its folder, or stop naming it, for one document's new name.
    void UpdateCaptions();

signals:
    // A window's view presented its first frame.
    void FirstFramePresented();
    // The user closed the last window of the document; sent from the event loop, after the window's
    // own close event.
    void DocumentCloseRequested(CMarovindleDoc* pDocument);

private:
    // Only the active window's views are drawn.
    void OnWindowActivated();
    // The user closed a window: while another window shows its document it goes alone; the last one
    // asks the document to close.
    void OnWindowCloseRequested(CChildFrame& window);
    // Destroys the windows (with their views) that the predicate names, as RemoveWindowsOf.
    void RemoveWindows(const std::function<bool(const CChildFrame&)>& removed);
    // The active document's name before the program's; the program's alone without a document.
    void UpdateWindowTitle();

    QMainWindow& m_window;
    CMarovindleMan& m_manager;
    const SMainFrameState& m_state;
    CRenderSidePoster& m_renderSide;
    QMdiArea* m_area = nullptr;
    // The window whose document the command manager holds as the active one.
    QPointer<CChildFrame> m_activatedWindow;
};

} // namespace Application
