// The main window's eight docking panes and where they stand: their creation in the built-in layout
// with its first sizes, and the layout the user leaves (every pane's place, the toolbar's side, the
// window's place), saved in the settings when the window closes and restored at the next start. The
// layout's text and its checks, which need no window, are MainFrameState's.
//
//     CMainFrameDockLayout layout(window, settings);
//     layout.CreatePanes(toolBar, content);       // the built-in layout
//     layout.Restore();                            // the saved one, when it checks out whole
//     ... window shown: layout.OnWindowShown(spontaneous) ...
//     layout.Save();                               // when the window closes
#pragma once

#include "Marovindle/Frame/MainFrameState.h"

#include <QRect>
#include <functional>
#include <optional>
#include <vector>

class QDockWidget;
class QMainWindow;
class QTabBar;
class QToolBar;
class QWidget;

namespace Application {

class CListViewWithControl;
class CSettingsStore;

class CMainFrameDockLayout final {
public:
    // What fills a pane, by its control id; the pane is the content's parent.
    using PaneContent = std::function<QWidget*(uint32_t controlId, QDockWidget* pDock)>;

    CMainFrameDockLayout(QMainWindow& window, CSettingsStore& settings);
    CMainFrameDockLayout(const CMainFrameDockLayout&) = delete;
    CMainFrameDockLayout& operator=(const CMainFrameDockLayout&) = delete;

    // The panes in the order of PaneDefinitions, docked in the built-in layout at its first sizes; the
    // toolbar's side and visibility belong to the layout too.
    void CreatePanes(QToolBar& toolBar, const PaneContent& content);
    const std::vector<QDockWidget*>& GetPanes() const { return m_panes; }

    // A saved layout that does not check out whole leaves the built-in one, and a window whose layout
    // is not usable leaves the one saved before.
    void Save();
    void Restore();
    // The window's show event: the frame brought onto the screens, the pane sizes that need a shown
    // window (the lists' rows, a restored layout's sizes).
    void OnWindowShown(bool spontaneous);

private:
    SWindowLayout Capture() const;
    // The tab groups of one side, in their order along it, with their sizes.
    void CaptureSide(EDockSide side, SWindowLayout* pLayout) const;
    // The panes of the pane's tab group, in pane order; the tab bar the window shows for a group under
    // its raised pane (null while the group shows one tab), and the group's panes in the order of its
    // tabs.
    std::vector<uint32_t> TabGroup(uint32_t pane) const;
    const QTabBar* GroupTabBar(const QDockWidget& raised) const;
    void OrderTabs(const QTabBar* pBar, std::vector<uint32_t>* pTabs) const;
    // The saved layout brought onto the screens as they are now; Apply takes such a layout.
    SWindowLayout FittedToScreens(const SWindowLayout& saved) const;
    void Apply(const SWindowLayout& layout);
    // Where a floating pane of the layout goes in the window (the window's new rectangle): its place,
    // or beside its side inside the window when that is no longer wholly on a screen.
    QRect FloatingPanePlace(const SPaneLayout& place, const SWindowLayout& layout, const QRect& window) const;
    void DockGroup(const SWindowLayout& layout, EDockSide side, uint32_t group);
    void ResizePanes(const SWindowLayout& layout);
    // The window's frame brought whole onto the screens, once the window system has given it one.
    void KeepFrameOnScreen();
    // The built-in layout's pane sizes; once the window is shown, room for the lists' rows.
    void SetDefaultPaneSizes();
    void KeepListPaneRows();
    // The pane of the tab group that shows in front: pane itself, or one tabbed with it.
    QDockWidget* FrontOfGroup(QDockWidget* pane) const;
    // The list the pane's content shows; null for a pane without one.
    CListViewWithControl* PaneList(uint32_t pane) const;

    QMainWindow& m_window;
    CSettingsStore& m_settings;
    QToolBar* m_toolBar = nullptr;
    std::vector<QDockWidget*> m_panes;
    // The built-in layout waits for the shown window to give the lists their rows; false after, and
    // when a saved layout was restored.
    bool m_keepListPaneRows = false;
    // The restored layout whose pane sizes the window takes again once it is shown.
    std::optional<SWindowLayout> m_layoutToResize;
};

} // namespace Application
