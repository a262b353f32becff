#include "Marovindle/Frame/MainFrameDockLayout.h"

#include "Common/RelTrace.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/SettingsStore.h"
#include "Marovindle/Frame/WindowPlacement.h"
#include "Marovindle/Panes/MaterialView.h"
#include "Marovindle/Panes/ModelView.h"
#include "Marovindle/Panes/QtText.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <algorithm>
#include <limits>

namespace Application {

namespace {

constexpr Qt::DockWidgetArea DockAreas[DockSideCount] = {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea,
                                                         Qt::TopDockWidgetArea, Qt::BottomDockWidgetArea};
constexpr Qt::ToolBarArea ToolBarAreas[DockSideCount] = {Qt::LeftToolBarArea, Qt::RightToolBarArea,
                                                         Qt::TopToolBarArea, Qt::BottomToolBarArea};

template <class Area, size_t Count> EDockSide SideOf(Area area, const Area (&areas)[Count]) {
    const auto found = std::find(std::begin(areas), std::end(areas), area);
    return found == std::end(areas) ? EDockSide::Top : EDockSide(found - std::begin(areas));
}

bool IsAcross(EDockSide side) {
    return side == EDockSide::Left || side == EDockSide::Right;
}

// A group's extent along its side, and across it.
int Along(const QRect& group, EDockSide side) {
    return IsAcross(side) ? group.height() : group.width();
}

int Across(const QRect& group, EDockSide side) {
    return IsAcross(side) ? group.width() : group.height();
}

SLayoutRect LayoutRect(const QRect& rect) {
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

QRect ToQRect(const SLayoutRect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

// The rows each list of the right-hand column shows at least in the built-in layout.
constexpr int ListPaneRows = 8;

// How much taller the list must be for ListPaneRows rows; below 0 by the height it has beyond them.
int WantedListHeight(CListViewWithControl& list) {
    const CControlParentListCtrl* rows = list.GetListHwnd();
    return rows ? ListPaneRows * rows->GetRowHeight() - rows->viewport()->height() : 0;
}

// The least height the panes of pane's tab group can have: a group is as low as its tallest minimum.
int GroupMinimumHeight(const QMainWindow& window, QDockWidget* pane) {
    int least = 0;
    QList<QDockWidget*> group = window.tabifiedDockWidgets(pane);
    group.append(pane);
    for (const QDockWidget* member : group)
        least = std::max({least, member->minimumSizeHint().height(), member->minimumHeight()});
    return least;
}

// The height of the tab bar under a pane of a tab group; 0 for a pane on its own. The main window's
// tab bars are its own children, and a group's names its panes.
int TabBarHeight(const QMainWindow& window, QDockWidget* pane) {
    if (window.tabifiedDockWidgets(pane).isEmpty())
        return 0;
    for (const QTabBar* bar : window.findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
        for (int tab = 0; bar->isVisible() && tab < bar->count(); ++tab) {
            if (bar->tabText(tab) == pane->windowTitle())
                return bar->height();
        }
    }
    return 0;
}

} // namespace

CMainFrameDockLayout::CMainFrameDockLayout(QMainWindow& window, CSettingsStore& settings)
    : m_window(window), m_settings(settings) {}

void CMainFrameDockLayout::CreatePanes(QToolBar& toolBar, const PaneContent& content) {
    m_toolBar = &toolBar;
    for (const SPaneDefinition& pane : PaneDefinitions) {
        QDockWidget* pDock = new QDockWidget(ToQString(pane.caption), &m_window);
        pDock->setObjectName(QString::number(pane.controlId));
        pDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                           QDockWidget::DockWidgetFloatable);
        pDock->setWidget(content(pane.controlId, pDock));
        m_panes.push_back(pDock);
    }
    // The default layout: the motion view on the left edge, the properties pane on the right with the
    // output pane and the adjustment panel as its tabs, the material pane above them with the bone and
    // morph panes as its tabs, and the model pane above those.
    QDockWidget* const* p = m_panes.data();
    QDockWidget *model = p[0], *material = p[1], *bone = p[2], *output = p[3], *properties = p[4],
                *morph = p[5], *motion = p[6], *adjustment = p[7];
    m_window.addDockWidget(Qt::LeftDockWidgetArea, motion);
    m_window.addDockWidget(Qt::RightDockWidgetArea, model);
    m_window.addDockWidget(Qt::RightDockWidgetArea, material, Qt::Vertical);
    m_window.addDockWidget(Qt::RightDockWidgetArea, properties, Qt::Vertical);
    m_window.tabifyDockWidget(material, bone);
    m_window.tabifyDockWidget(material, morph);
    m_window.tabifyDockWidget(properties, output);
    m_window.tabifyDockWidget(properties, adjustment);
    properties->raise();
    material->raise();
    SetDefaultPaneSizes();
}

void CMainFrameDockLayout::SetDefaultPaneSizes() {
    // Fractions of the desktop, which the window has just taken. The motion view's width and the
    // column's heights are never those of a desktop smaller than the one they were chosen for: on a
    // small screen the motion view would lose its frame columns and the lists their rows. The side
    // column takes its own share, so that the scene keeps the largest part.
    const QSize desktop = m_window.geometry().size();
    const QSize least = desktop.expandedTo(QSize(CommonDesktop.width, CommonDesktop.height));
    const auto size = [&](size_t pane) {
        SPaneSize share = InitialPaneSize(PaneDefinitions[pane], least.width(), least.height());
        if (PaneDefinitions[pane].controlId != MotionPaneId)
            share.width = InitialPaneSize(PaneDefinitions[pane], desktop.width(), desktop.height()).width;
        return share;
    };
    // The docks take the sizes (their contents' own are ignored), one pane of each tab group standing
    // for the group: the motion view and the right-hand column across, the right-hand column's three
    // groups down.
    QDockWidget* const* p = m_panes.data();
    QDockWidget *model = p[0], *material = p[1], *properties = p[4], *motion = p[6];
    m_window.resizeDocks({motion, properties}, {size(6).width, size(4).width}, Qt::Horizontal);
    m_window.resizeDocks({model, material, properties}, {size(0).height, size(1).height, size(4).height},
                         Qt::Vertical);
    m_keepListPaneRows = true;
}

QDockWidget* CMainFrameDockLayout::FrontOfGroup(QDockWidget* pane) const {
    for (QDockWidget* tab : m_window.tabifiedDockWidgets(pane)) {
        if (!tab->visibleRegion().isEmpty())
            return tab;
    }
    return pane;
}

CListViewWithControl* CMainFrameDockLayout::PaneList(uint32_t pane) const {
    QWidget* pContent = pane < m_panes.size() ? m_panes[pane]->widget() : nullptr;
    if (auto* pModels = dynamic_cast<CModelView*>(pContent))
        return &pModels->GetList();
    if (auto* pMaterials = dynamic_cast<CMaterialView*>(pContent))
        return &pMaterials->GetList();
    return nullptr;
}

void CMainFrameDockLayout::KeepListPaneRows() {
    // A column shorter than its three groups squeezes them alike, and the lists of the model pane and
    // of the tab group under it (materials, bones, morphs), below their drop-down list, captions and
    // headers, would show a few rows only: they take the room for their rows from the other list where
    // it has rows to spare, then from the group at the column's foot (properties, output,
    // adjustments), as far as that group can give.
    CListViewWithControl* const lists[] = {PaneList(0), PaneList(1)};
    if (!m_keepListPaneRows || !lists[0] || !lists[1])
        return;
    m_keepListPaneRows = false;
    // A tab group is sized through the pane it shows in front; at the foot that may be the output.
    QDockWidget* const groups[] = {m_panes[0], FrontOfGroup(m_panes[1]), FrontOfGroup(m_panes[4])};
    const int wanted[] = {WantedListHeight(*lists[0]), WantedListHeight(*lists[1])};
    int missing = 0, room = std::max(0, groups[2]->height() - GroupMinimumHeight(m_window, groups[2]));
    for (const int want : wanted) {
        missing += std::max(0, want);
        room += std::max(0, -want);
    }
    const int given = std::min(missing, room);
    if (given <= 0)
        return;
    int changes[] = {0, 0, 0};
    int toGive = given, toTake = given;
    for (size_t list = 0; list < 2; ++list) {
        const int gain = std::clamp(wanted[list], 0, toGive);
        const int loss = std::clamp(-wanted[list], 0, toTake);
        changes[list] = gain - loss;
        toGive -= gain;
        toTake -= loss;
    }
    changes[2] = -toTake;
    // A tab group takes the size whole, its tab bar included.
    QList<int> heights;
    for (size_t group = 0; group < 3; ++group)
        heights.append(groups[group]->height() + TabBarHeight(m_window, groups[group]) + changes[group]);
    m_window.resizeDocks({groups[0], groups[1], groups[2]}, heights, Qt::Vertical);
}

void CMainFrameDockLayout::Save() {
    // A window squeezed past use would come back so at every start: the layout saved before stays.
    const SWindowLayout layout = Capture();
    if (!m_window.isVisible() || m_window.isMinimized() || !IsUsableWindowLayout(layout)) {
        VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), 0,
                                    u"ウィンドウの配置が使える大きさでないため、保存しません\n");
        return;
    }
    m_settings.WriteWindowLayout(FormatWindowLayout(layout));
}

void CMainFrameDockLayout::Restore() {
    // Checked whole before any of it is applied: what does not check out leaves the built-in layout.
    SWindowLayout layout;
    if (!ParseWindowLayout(m_settings.ReadWindowLayout(), &layout))
        return;
    layout = FittedToScreens(layout);
    Apply(layout);
    m_keepListPaneRows = false;
    // A window not shown yet has no real size to take the panes' sizes against: they come again once
    // it is shown.
    if (!m_window.isVisible())
        m_layoutToResize = layout;
}

SWindowLayout CMainFrameDockLayout::Capture() const {
    SWindowLayout layout;
    layout.window = LayoutRect(m_window.normalGeometry());
    layout.maximized = m_window.isMaximized();
    layout.toolBarSide = SideOf(m_window.toolBarArea(m_toolBar), ToolBarAreas);
    layout.toolBarShown = !m_toolBar->isHidden();
    for (uint32_t i = 0; i < PaneCount; ++i) {
        const QDockWidget& pane = *m_panes[i];
        SPaneLayout& place = layout.panes[i];
        place.shown = !pane.isHidden();
        place.floating = pane.isFloating();
        place.rect = LayoutRect(pane.geometry());
        place.side = SideOf(m_window.dockWidgetArea(m_panes[i]), DockAreas);
    }
    for (uint32_t side = 0; side < DockSideCount; ++side)
        CaptureSide(EDockSide(side), &layout);
    return layout;
}

void CMainFrameDockLayout::CaptureSide(EDockSide side, SWindowLayout* pLayout) const {
    struct SGroup {
        std::vector<uint32_t> tabs;
        // The tab that can be seen; the group's first shown one while the window hides them all.
        const QDockWidget* pRaised = nullptr;
        QRect place;
    };
    std::vector<SGroup> groups;
    std::vector<bool> grouped(PaneCount, false);
    for (uint32_t i = 0; i < PaneCount; ++i) {
        const SPaneLayout& place = pLayout->panes[i];
        if (place.floating || place.side != side || grouped[i])
            continue;
        SGroup& group = groups.emplace_back();
        // A floating pane keeps a place in the group it left, which is not a tab of it.
        for (uint32_t member : TabGroup(i))
            if (!pLayout->panes[member].floating && pLayout->panes[member].side == side)
                group.tabs.push_back(member);
        for (uint32_t member : group.tabs) {
            grouped[member] = true;
            const bool seen = !m_panes[member]->visibleRegion().isEmpty();
            if (pLayout->panes[member].shown && (!group.pRaised || seen))
                group.pRaised = m_panes[member];
        }
        const QTabBar* pBar = group.pRaised ? GroupTabBar(*group.pRaised) : nullptr;
        OrderTabs(pBar, &group.tabs);
        // The window sizes a tab group with its tab bar.
        if (group.pRaised)
            group.place = pBar ? group.pRaised->geometry() | pBar->geometry() : group.pRaised->geometry();
    }
    // Along the side by where their raised tabs are; groups with none shown after them.
    const auto position = [&](const SGroup& group) {
        if (!group.pRaised)
            return std::numeric_limits<int>::max();
        return IsAcross(side) ? group.place.y() : group.place.x();
    };
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const SGroup& a, const SGroup& b) { return position(a) < position(b); });
    int32_t thickness = 0;
    for (uint32_t g = 0; g < groups.size(); ++g) {
        const SGroup& group = groups[g];
        for (uint32_t tab = 0; tab < group.tabs.size(); ++tab) {
            SPaneLayout& pane = pLayout->panes[group.tabs[tab]];
            pane.group = g;
            pane.tab = tab;
            pane.raised = group.pRaised ? m_panes[group.tabs[tab]] == group.pRaised : tab == 0;
            pane.extent = group.pRaised ? Along(group.place, side) : 0;
        }
        if (group.pRaised)
            thickness = std::max(thickness, Across(group.place, side));
    }
    pLayout->thickness[uint32_t(side)] = thickness;
}

std::vector<uint32_t> CMainFrameDockLayout::TabGroup(uint32_t pane) const {
    std::vector<uint32_t> members{pane};
    for (QDockWidget* pOther : m_window.tabifiedDockWidgets(m_panes[pane])) {
        const auto found = std::find(m_panes.begin(), m_panes.end(), pOther);
        if (found != m_panes.end())
            members.push_back(uint32_t(found - m_panes.begin()));
    }
    std::sort(members.begin(), members.end());
    return members;
}

const QTabBar* CMainFrameDockLayout::GroupTabBar(const QDockWidget& raised) const {
    // The window's own bar at the pane's lower edge (or upper), with the pane's tab; the window keeps
    // bars of groups it no longer shows, which lie elsewhere.
    const QRect pane = raised.geometry();
    for (const QTabBar* pBar : m_window.findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
        const QRect bar = pBar->geometry();
        const bool touches =
            std::abs(bar.left() - pane.left()) <= 2 &&
            (std::abs(bar.top() - pane.bottom()) <= 2 || std::abs(bar.bottom() - pane.top()) <= 2);
        for (int tab = 0; touches && pBar->isVisible() && tab < pBar->count(); ++tab)
            if (pBar->tabData(tab).value<quintptr>() == quintptr(&raised))
                return pBar;
    }
    return nullptr;
}

void CMainFrameDockLayout::OrderTabs(const QTabBar* pBar, std::vector<uint32_t>* pTabs) const {
    // The shown tabs in the order of the group's tab bar, which names each tab's pane, then the hidden
    // ones, which the bar leaves out.
    const auto tabIndex = [&](uint32_t member) {
        for (int tab = 0; pBar && tab < pBar->count(); ++tab)
            if (pBar->tabData(tab).value<quintptr>() == quintptr(m_panes[member]))
                return tab;
        return m_panes[member]->isHidden() ? int(PaneCount) : -1;
    };
    std::stable_sort(pTabs->begin(), pTabs->end(),
                     [&](uint32_t a, uint32_t b) { return tabIndex(a) < tabIndex(b); });
}

SWindowLayout CMainFrameDockLayout::FittedToScreens(const SWindowLayout& saved) const {
    // A window larger than the screens now, or partly off them, comes back whole on the one it covers
    // most (before its panes find their places in it). The docked panes narrow with a window that
    // shrank, or a maximized one whose screen is smaller, so that the scene keeps the largest part.
    const QRect left = ToQRect(saved.window);
    const QRect area = ScreenAreaFor(left);
    const QRect window = FitIntoArea(left, area);
    const QSize room = saved.maximized && !area.isEmpty() ? area.size() : window.size();
    SWindowLayout layout =
        FitDockedPanes(saved, {left.width(), left.height()}, {room.width(), room.height()});
    layout.window = LayoutRect(window);
    return layout;
}

void CMainFrameDockLayout::Apply(const SWindowLayout& layout) {
    const QRect window = ToQRect(layout.window);
    // Each pane is moved alone to the end of its side or into its group's first pane, side by side and
    // group by group, so the order comes out whatever the window held before.
    for (uint32_t side = 0; side < DockSideCount; ++side)
        for (uint32_t group = 0; group < PaneCount; ++group)
            DockGroup(layout, EDockSide(side), group);
    for (uint32_t i = 0; i < PaneCount; ++i) {
        const SPaneLayout& place = layout.panes[i];
        if (place.floating) {
            m_panes[i]->setFloating(true);
            m_panes[i]->setGeometry(FloatingPanePlace(place, layout, window));
        }
        m_panes[i]->setVisible(place.shown);
    }
    for (uint32_t i = 0; i < PaneCount; ++i)
        if (layout.panes[i].raised && layout.panes[i].shown && !layout.panes[i].floating)
            m_panes[i]->raise();
    m_window.addToolBar(ToolBarAreas[uint32_t(layout.toolBarSide)], m_toolBar);
    m_toolBar->setVisible(layout.toolBarShown);
    m_window.setGeometry(window);
    if (layout.maximized)
        m_window.setWindowState(m_window.windowState() | Qt::WindowMaximized);
    ResizePanes(layout);
}

QRect CMainFrameDockLayout::FloatingPanePlace(const SPaneLayout& place, const SWindowLayout& layout,
                                              const QRect& window) const {
    const QRect saved = ToQRect(place.rect);
    if (IsWhollyOnAScreen(saved))
        return saved;
    // Off the screens: beside its side of the window's dock area, below the menu bar and a toolbar at
    // the top, above the status bar.
    const bool toolBarAtTop = layout.toolBarShown && layout.toolBarSide == EDockSide::Top;
    const QRect docks = window.adjusted(
        0, m_window.menuBar()->sizeHint().height() + (toolBarAtTop ? m_toolBar->sizeHint().height() : 0), 0,
        -m_window.statusBar()->sizeHint().height());
    const QSize size = saved.size().boundedTo(docks.size());
    QRect home(docks.topLeft(), size);
    if (place.side == EDockSide::Right)
        home.moveRight(docks.right());
    else if (place.side == EDockSide::Bottom)
        home.moveBottom(docks.bottom());
    return home;
}

void CMainFrameDockLayout::DockGroup(const SWindowLayout& layout, EDockSide side, uint32_t group) {
    QDockWidget* pFirst = nullptr;
    for (uint32_t tab = 0; tab < PaneCount; ++tab)
        for (uint32_t i = 0; i < PaneCount; ++i) {
            const SPaneLayout& place = layout.panes[i];
            if (place.floating || place.side != side || place.group != group || place.tab != tab)
                continue;
            m_panes[i]->setFloating(false);
            if (pFirst)
                m_window.tabifyDockWidget(pFirst, m_panes[i]);
            else
                m_window.addDockWidget(DockAreas[uint32_t(side)], pFirst = m_panes[i]);
        }
}

void CMainFrameDockLayout::ResizePanes(const SWindowLayout& layout) {
    // Each shown group by its raised tab; the sides across first, as a side's width or height takes
    // from the length of the sides beside it.
    std::array<QList<QDockWidget*>, DockSideCount> raised;
    std::array<QList<int>, DockSideCount> extents;
    for (uint32_t i = 0; i < PaneCount; ++i) {
        const SPaneLayout& place = layout.panes[i];
        if (!place.floating && place.raised && place.shown) {
            raised[uint32_t(place.side)].append(m_panes[i]);
            extents[uint32_t(place.side)].append(place.extent);
        }
    }
    for (uint32_t side = 0; side < DockSideCount; ++side)
        if (!raised[side].isEmpty())
            m_window.resizeDocks({raised[side].front()}, {layout.thickness[side]},
                                 IsAcross(EDockSide(side)) ? Qt::Horizontal : Qt::Vertical);
    for (uint32_t side = 0; side < DockSideCount; ++side)
        if (!raised[side].isEmpty())
            m_window.resizeDocks(raised[side], extents[side],
                                 IsAcross(EDockSide(side)) ? Qt::Vertical : Qt::Horizontal);
}

void CMainFrameDockLayout::OnWindowShown(bool spontaneous) {
    // Once the window system has given the window its frame.
    if (!spontaneous)
        QMetaObject::invokeMethod(
            &m_window, [this] { KeepFrameOnScreen(); }, Qt::QueuedConnection);
    // Once the shown window has laid its panes out.
    if (m_keepListPaneRows)
        QMetaObject::invokeMethod(
            &m_window, [this] { KeepListPaneRows(); }, Qt::QueuedConnection);
    if (m_layoutToResize) {
        ResizePanes(*m_layoutToResize);
        m_layoutToResize.reset();
    }
}

void CMainFrameDockLayout::KeepFrameOnScreen() {
    if (m_window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QRect frame = m_window.frameGeometry();
    const QRect fitted = FitOnScreens(frame);
    if (fitted != frame)
        m_window.setGeometry(
            m_window.geometry().adjusted(fitted.left() - frame.left(), fitted.top() - frame.top(),
                                         fitted.right() - frame.right(), fitted.bottom() - frame.bottom()));
}

} // namespace Application
