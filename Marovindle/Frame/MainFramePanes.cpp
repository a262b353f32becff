// The main window's docking panes: their creation and default layout, and the forwarders through which
// the core fills the model, material, bone, morph, properties and output panes. What the user does in
// a pane comes back as a notification that the panes' handler turns into a command.
#include "Direct3DUtil/Device3DManager11.h"
#include "Doc/DocData.h"
#include "Doc/DocModel.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Marovindle/Panes/BoneView.h"
#include "Marovindle/Panes/MaterialView.h"
#include "Marovindle/Panes/ModelView.h"
#include "Marovindle/Panes/MorfView.h"
#include "Marovindle/Panes/MotionView.h"
#include "Marovindle/Panes/OutputWnd.h"
#include "Marovindle/Panes/PaneNotificationHandler.h"
#include "Marovindle/Panes/PropertiesWnd.h"
#include "Marovindle/Panes/QtText.h"

#include <QDockWidget>
#include <QScrollArea>
#include <QTabBar>
#include <algorithm>

namespace Application {

struct CMainFrame::SSidePanes {
    explicit SSidePanes(CMarovindleMan& manager) : handler(manager) {}

    CPaneNotificationHandler handler;
    CModelView* model = nullptr;
    CMaterialView* material = nullptr;
    CBoneView* bone = nullptr;
    CMorfView* morf = nullptr;
    CPropertiesWnd* properties = nullptr;
    COutputWnd* output = nullptr;
    QDockWidget* outputDock = nullptr;
    // The model whose elements the panes show.
    const DocData::CDocModel* shownModel = nullptr;
};

void CMainFrame::SSidePanesDeleter::operator()(SSidePanes* pPanes) const {
    delete pPanes;
}

CMainFrame::SSidePanes& CMainFrame::SidePanes() {
    if (!m_sidePanes)
        m_sidePanes.reset(new SSidePanes(m_manager));
    return *m_sidePanes;
}

namespace {

template <class Pane> Pane* Attached(Pane* pane, CPaneNotificationHandler& handler) {
    handler.Attach(*pane);
    return pane;
}

} // namespace

QWidget* CMainFrame::CreatePaneContent(uint32_t controlId, QDockWidget* pDock) {
    SSidePanes& panes = SidePanes();
    switch (controlId) {
    case ModelViewId:
        return panes.model = Attached(new CModelView(pDock), panes.handler);
    case MaterialViewId:
        return panes.material = Attached(new CMaterialView(pDock), panes.handler);
    case BoneViewId:
        return panes.bone = Attached(new CBoneView(pDock), panes.handler);
    case MorfViewId:
        return panes.morf = Attached(new CMorfView(pDock), panes.handler);
    case PropertiesWndId:
        return panes.properties = new CPropertiesWnd(pDock);
    case OutputWndId:
        panes.outputDock = pDock;
        panes.output = new COutputWnd(pDock);
        panes.output->GetList().SetPrompt(&m_prompt);
        return panes.output;
    case MotionPaneId: {
        QWidget* pane = CreateMotionViewPane(pDock);
        panes.handler.Attach(*m_motionView);
        return pane;
    }
    case AdjustmentPaneId: {
        // Its pages are taller than its place in the default layout's column: they scroll there
        // rather than squeeze the panes above them to slivers.
        auto* pScroll = new QScrollArea(pDock);
        pScroll->setWidgetResizable(true);
        pScroll->setFrameShape(QFrame::NoFrame);
        pScroll->setWidget(CreateAdjustmentPane(pScroll));
        return pScroll;
    }
    default:
        return new QWidget(pDock);
    }
}

BOOL CMainFrame::CreateDockingWindows() {
    for (const SPaneDefinition& pane : PaneDefinitions) {
        QDockWidget* pDock = new QDockWidget(ToQString(pane.caption), this);
        pDock->setObjectName(QString::number(pane.controlId));
        pDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                           QDockWidget::DockWidgetFloatable);
        pDock->setWidget(CreatePaneContent(pane.controlId, pDock));
        m_panes.push_back(pDock);
    }
    // The default layout: the motion view on the left edge, the properties pane on the right with the
    // output pane and the adjustment panel as its tabs, the material pane above them with the bone and
    // morph panes as its tabs, and the model pane above those.
    QDockWidget* const* p = m_panes.data();
    QDockWidget *model = p[0], *material = p[1], *bone = p[2], *output = p[3], *properties = p[4],
                *morph = p[5], *motion = p[6], *adjustment = p[7];
    addDockWidget(Qt::LeftDockWidgetArea, motion);
    addDockWidget(Qt::RightDockWidgetArea, model);
    addDockWidget(Qt::RightDockWidgetArea, material, Qt::Vertical);
    addDockWidget(Qt::RightDockWidgetArea, properties, Qt::Vertical);
    tabifyDockWidget(material, bone);
    tabifyDockWidget(material, morph);
    tabifyDockWidget(properties, output);
    tabifyDockWidget(properties, adjustment);
    properties->raise();
    material->raise();
    SetDefaultPaneSizes();
    return 1;
}

void CMainFrame::SetDefaultPaneSizes() {
    // Fractions of the desktop, which the window has just taken. The motion view's width and the
    // column's heights are never those of a desktop smaller than the one they were chosen for: on a
    // small screen the motion view would lose its frame columns and the lists their rows. The side
    // column takes its own share, so that the scene keeps the largest part.
    const QSize desktop = geometry().size();
    const QSize least = desktop.expandedTo(QSize(1920, 1080));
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
    resizeDocks({motion, properties}, {size(6).width, size(4).width}, Qt::Horizontal);
    resizeDocks({model, material, properties}, {size(0).height, size(1).height, size(4).height},
                Qt::Vertical);
    m_keepListPaneRows = true;
}

namespace {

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

QDockWidget* CMainFrame::FrontOfGroup(QDockWidget* pane) const {
    for (QDockWidget* tab : tabifiedDockWidgets(pane)) {
        if (!tab->visibleRegion().isEmpty())
            return tab;
    }
    return pane;
}

void CMainFrame::KeepListPaneRows() {
    // A column shorter than its three groups squeezes them alike, and the lists of the model pane and
    // of the tab group under it (materials, bones, morphs), below their drop-down list, captions and
    // headers, would show a few rows only: they take the room for their rows from the other list where
    // it has rows to spare, then from the group at the column's foot (properties, output,
    // adjustments), as far as that group can give.
    SSidePanes& panes = SidePanes();
    if (!m_keepListPaneRows || !panes.model || !panes.material)
        return;
    m_keepListPaneRows = false;
    // A tab group is sized through the pane it shows in front; at the foot that may be the output.
    QDockWidget* const groups[] = {m_panes[0], FrontOfGroup(m_panes[1]), FrontOfGroup(m_panes[4])};
    const int wanted[] = {WantedListHeight(panes.model->GetList()),
                          WantedListHeight(panes.material->GetList())};
    int missing = 0, room = std::max(0, groups[2]->height() - GroupMinimumHeight(*this, groups[2]));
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
        heights.append(groups[group]->height() + TabBarHeight(*this, groups[group]) + changes[group]);
    resizeDocks({groups[0], groups[1], groups[2]}, heights, Qt::Vertical);
}

void CMainFrame::AddOutputMessage(const CString& text, const CString* pPrefix) {
    SSidePanes& panes = SidePanes();
    if (!panes.output)
        return;
    panes.outputDock->show();
    panes.outputDock->raise();
    panes.output->AddMessage(text, pPrefix);
}

QStringList CMainFrame::GetOutputLines() const {
    QStringList lines;
    if (m_sidePanes && m_sidePanes->output) {
        for (const CString& line : m_sidePanes->output->GetList().GetLines())
            lines.append(ToQString(line));
    }
    return lines;
}

QStringList CMainFrame::GetModelPaneRows() const {
    QStringList rows;
    if (!m_sidePanes || !m_sidePanes->model)
        return rows;
    CControlParentListCtrl* list = m_sidePanes->model->GetList().GetListHwnd();
    for (int row = 0; list && row < list->GetItemCount(); ++row)
        rows.append(list->topLevelItem(row)->text(0));
    return rows;
}

BOOL CMainFrame::FillModelView(const DocData::CDocData* pDocData, int32_t selected, CStatus* pStatus) {
    SSidePanes& panes = SidePanes();
    return panes.model ? panes.model->FillModelList(pDocData, selected, pStatus) : SuccessReturn(pStatus);
}

BOOL CMainFrame::RefreshModelView(const DocData::CDocData* pDocData, uint32_t modelIndex, CStatus* pStatus) {
    SSidePanes& panes = SidePanes();
    return panes.model ? panes.model->RefreshModelList(pDocData, static_cast<int32_t>(modelIndex), pStatus)
                       : SuccessReturn(pStatus);
}

void CMainFrame::UpdateAllPanes(const DocData::CDocData* pDocData, int32_t activeModel, uint32_t frame,
                                uint32_t flag) {
    SSidePanes& panes = SidePanes();
    // Each call has a status of its own; one that ends fatal reaches the fatal-status handler as it goes.
    const auto run = [](auto&& call) {
        CStatus status;
        call(&status);
    };
    const DocData::CDocModel* pModel = nullptr;
    if (pDocData && activeModel >= 0 && uint32_t(activeModel) < pDocData->GetModelOrder().GetCount()) {
        DocData::CDocModelHandle handle = *pDocData->GetModelOrder().GetAt(uint32_t(activeModel));
        run([&](CStatus* s) { pModel = handle.Get(s); });
    }
    // The same model again touches only the model pane, and that only when it shows another selection.
    if (!flag && pModel == panes.shownModel) {
        if (pModel && panes.model && panes.model->GetSingleSelectedModel() != activeModel)
            run([&](CStatus* s) { RefreshModelView(pDocData, uint32_t(activeModel), s); });
        return;
    }
    if (pModel)
        run([&](CStatus* s) { RefreshModelView(pDocData, uint32_t(activeModel), s); });
    else
        run([&](CStatus* s) { FillModelView(nullptr, -1, s); });
    if (panes.material)
        run([&](CStatus* s) { panes.material->FillRows(pModel ? &pModel->GetMaterials() : nullptr, s); });
    if (panes.bone)
        run([&](CStatus* s) { panes.bone->FillBoneTree(pModel ? &pModel->GetBones() : nullptr, s); });
    if (panes.morf)
        run([&](CStatus* s) { panes.morf->FillRows(pModel ? &pModel->GetMorfs() : nullptr, s); });
    run([&](CStatus* s) { RebuildMotionView(pModel, pModel ? frame : AllFrames, s); });
    run([&](CStatus* s) { UpdatePropertiesWnd(nullptr, s); });
    panes.shownModel = pModel;
}

BOOL CMainFrame::RefreshMaterialView(const DocData::CDocMaterials* pMaterials, CStatus* pStatus) {
    SSidePanes& panes = SidePanes();
    return panes.material ? panes.material->RefreshRows(pMaterials, pStatus) : SuccessReturn(pStatus);
}

BOOL CMainFrame::RefreshBoneView(const DocData::CDocBones* pBones, CStatus* pStatus) {
    SSidePanes& panes = SidePanes();
    return panes.bone ? panes.bone->RefreshBoneChecks(pBones, pStatus) : SuccessReturn(pStatus);
}

BOOL CMainFrame::RefreshMorfView(const DocData::CDocMorfs* pMorfs, CStatus* pStatus) {
    SSidePanes& panes = SidePanes();
    return panes.morf ? panes.morf->RefreshWeights(pMorfs, pStatus) : SuccessReturn(pStatus);
}

BOOL CMainFrame::RefreshCurrentModelMorfView(CStatus* pStatus) {
    // The render thread writes the weights as it plays the motion, under its lock.
    Direct3DUtil::PCDevice3DManagerWithLock lock(m_device);
    CMarovindleDoc* pDocument = GetCurrentDoc();
    if (!pDocument || !pDocument->HasActiveModel())
        return SuccessReturn(pStatus);
    DocData::CDocModel* pModel = pDocument->GetActiveModel(pStatus);
    if (!pModel)
        return PassThrough(pStatus);
    return RefreshMorfView(&pModel->GetMorfs(), pStatus);
}

CVecArray<uint32_t> CMainFrame::GetSelectedModels() {
    SSidePanes& panes = SidePanes();
    return panes.model ? panes.model->GetSelectedModels() : CVecArray<uint32_t>();
}

BOOL CMainFrame::UpdatePropertiesWnd(const CVecArray<CPropItem>* pItems, CStatus* pStatus) {
    SSidePanes& panes = SidePanes();
    return panes.properties ? panes.properties->RebuildGrid(pItems, pStatus) : SuccessReturn(pStatus);
}

} // namespace Application
