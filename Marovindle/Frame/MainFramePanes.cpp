// The main window's docking panes: what fills each of them (the dock layout places them), and the
// forwarders through which the core fills the model, material, bone, morph, properties and output
// panes. What the user does in a pane comes back as a notification that the panes' handler turns into
// a command.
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

namespace Application {

// Fills the docks and keeps pointers to the widgets inside them, so that the rest of the main
// window can reach a pane without knowing whether it exists yet. CreateDockingWindows has the dock
// layout call CreatePaneContent with a control id, which builds the widget and records it in the
// shared SSidePanes. The forwarders test that pointer and report success while it is null, so the
// core may call them at any time. UpdateAllPanes is the central refill: it resolves the active
// model and passes its parts to the panes, skipping the work when that model is already shown.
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

// SSidePanes is complete only in this source, so the delete has to stand here for its members'
// destructors to run. The pane widgets are plain pointers with Qt parents and are not deleted by
// it.
void CMainFrame::SSidePanesDeleter::operator()(SSidePanes* pPanes) const {
    delete pPanes;
}

// Created at the first use, so a forwarder called before the docks exist finds null pane pointers
// rather than no structure.
CMainFrame::SSidePanes& CMainFrame::SidePanes() {
    if (!m_sidePanes)
        m_sidePanes.reset(new SSidePanes(m_manager));
    return *m_sidePanes;
}

namespace {

// Returns the pane with its own type, so one expression can attach it, store it in its typed field
// and return it as the dock's content.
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
        // Kept beside the pane because AddOutputMessage has to bring up the dock, not just the
        // list in it.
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
        // The pages follow the width of the scroll area; without this they would keep their own
        // size when the dock is resized.
        pScroll->setWidgetResizable(true);
        pScroll->setFrameShape(QFrame::NoFrame);
        pScroll->setWidget(CreateAdjustmentPane(pScroll));
        return pScroll;
    }
    // An id without a case still gets an empty widget, so the layout is never handed null from
    // here.
    default:
        return new QWidget(pDock);
    }
}

// The toolbar must exist before this call, since it is dereferenced here; Create makes it first.
BOOL CMainFrame::CreateDockingWindows() {
    m_dockLayout.CreatePanes(*m_toolBar, [this](uint32_t controlId, QDockWidget* pDock) {
        return CreatePaneContent(controlId, pDock);
    });
    return 1;
}

// A message that comes before the output pane exists is dropped.
void CMainFrame::AddOutputMessage(const CString& text, const CString* pPrefix) {
    SSidePanes& panes = SidePanes();
    if (!panes.output)
        return;
    // Showing reopens a dock that was closed, and raising brings it before the others tabbed with
    // it; either alone could leave the message unseen.
    panes.outputDock->show();
    panes.outputDock->raise();
    panes.output->AddMessage(text, pPrefix);
}

QStringList CMainFrame::GetOutputLines() const {
    QStringList lines;
    // Tests the pointer directly instead of calling SidePanes, which is not const and would create
    // the structure just for a query.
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
    // The list pointer is tested in the loop's condition, so a pane without a list gives no rows.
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

// A non-zero flag forces the refill even for the model already shown, as is needed when its
// contents changed behind the same pointer. An index out of range means no model: with three
// models, 2 resolves, while 3 and -1 leave pModel null.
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
        // With no model now and none shown before, both pointers are null and the call also ends
        // here, leaving the panes alone.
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
    // Null items: the grid is not filled from the model here, but waits for a later call that
    // brings items.
    run([&](CStatus* s) { UpdatePropertiesWnd(nullptr, s); });
    // Recorded for null too, so that the next model counts as a change. The pointer is only
    // compared, never dereferenced.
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

// No document or no active model counts as success, with nothing to refresh; a model that cannot
// be fetched passes on the status GetActiveModel set.
BOOL CMainFrame::RefreshCurrentModelMorfView(CStatus* pStatus) {
    // The render thread writes the weights as it plays the motion, under its lock.
    Direct3DUtil::PCDevice3DManagerWithLock lock(m_device);
    CMarovindleDoc* pDocument = GetCurrentDoc();
    if (!pDocument || !pDocument->HasActiveModel())
        return SuccessReturn(pStatus);
    DocData::CDocModel* pModel = pDocument->GetActiveModel(pStatus);
    if (!pModel)
        return PassThrough(pStatus);
    // The lock lives until the function returns, so it still covers the reading of the weights
    // here.
    return RefreshMorfView(&pModel->GetMorfs(), pStatus);
}

// Without the pane the result is an empty array, the same as when nothing is selected.
CVecArray<uint32_t> CMainFrame::GetSelectedModels() {
    SSidePanes& panes = SidePanes();
    return panes.model ? panes.model->GetSelectedModels() : CVecArray<uint32_t>();
}

BOOL CMainFrame::UpdatePropertiesWnd(const CVecArray<CPropItem>* pItems, CStatus* pStatus) {
    SSidePanes& panes = SidePanes();
    return panes.properties ? panes.properties->RebuildGrid(pItems, pStatus) : SuccessReturn(pStatus);
}

} // namespace Application
