// The main window's docking panes: their creation and default layout, and the forwarders through which
// the core fills the model, material, bone, morph, properties and output panes.
#include "Doc/DocData.h"
#include "Doc/DocModel.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Marovindle/Panes/QtText.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>

namespace Application {

QWidget* CMainFrame::CreatePaneContent(uint32_t controlId, QDockWidget* pDock) {
    switch (controlId) {
    case OutputPaneId:
        return m_output = new QListWidget(pDock);
    case ModelPaneId:
        return m_modelList = new QListWidget(pDock);
    case MotionPaneId:
        return CreateMotionViewPane(pDock);
    case AdjustmentPaneId:
        return CreateAdjustmentPane(pDock);
    default:
        return new QWidget(pDock);
    }
}

BOOL CMainFrame::CreateDockingWindows() {
    const QSize desktop =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize(1920, 1080);
    for (const SPaneDefinition& pane : PaneDefinitions) {
        QDockWidget* pDock = new QDockWidget(ToQString(pane.caption), this);
        pDock->setObjectName(QString::number(pane.controlId));
        pDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                           QDockWidget::DockWidgetFloatable);
        QWidget* pContent = CreatePaneContent(pane.controlId, pDock);
        const SPaneSize size = InitialPaneSize(pane, desktop.width(), desktop.height());
        pContent->resize(size.width, size.height);
        pDock->setWidget(pContent);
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
    return 1;
}

void CMainFrame::AddOutputMessage(const CString& text, const CString* pPrefix) {
    if (!m_output)
        return;
    m_panes[3]->show();
    const QString prefix = pPrefix ? ToQString(*pPrefix) : QString();
    for (const QString& line : ToQString(text).split(u'\n'))
        if (!line.trimmed().isEmpty() || !pPrefix)
            m_output->addItem(prefix + line.trimmed());
}

QStringList CMainFrame::GetOutputLines() const {
    QStringList lines;
    for (int i = 0; m_output && i < m_output->count(); ++i)
        lines.append(m_output->item(i)->text());
    return lines;
}

QStringList CMainFrame::GetModelPaneRows() const {
    QStringList rows;
    for (int i = 0; m_modelList && i < m_modelList->count(); ++i)
        rows.append(m_modelList->item(i)->text());
    return rows;
}

// The model pane lists the models by name until it gets its own window.
BOOL CMainFrame::FillModelView(const DocData::CDocData* pDocData, int32_t selected, CStatus* pStatus) {
    m_modelList->clear();
    const uint32_t count = pDocData ? pDocData->GetModelOrder().GetCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        DocData::CDocModelHandle handle = *pDocData->GetModelOrder().GetAt(i);
        DocData::CDocModel* pModel = handle.Get(pStatus);
        if (!pModel)
            return PassThrough(pStatus);
        m_modelList->addItem(QString::fromUtf16(pModel->GetModelFile().GetModelName().GetText()));
    }
    m_modelList->setCurrentRow(selected);
    return SuccessReturn(pStatus);
}

// The other panes' contents come with their own windows; until then they accept every fill.
BOOL CMainFrame::RefreshModelView(const DocData::CDocData*, uint32_t, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
void CMainFrame::UpdateAllPanes(const DocData::CDocData*, int32_t, uint32_t, uint32_t) {}
BOOL CMainFrame::RefreshMaterialView(const DocData::CDocMaterials*, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::RefreshBoneView(const DocData::CDocBones*, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::RefreshMorfView(const DocData::CDocMorfs*, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::UpdatePropertiesWnd(const CVecArray<CPropItem>*, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
} // namespace Application
