#include "Marovindle/Frame/MainFrm.h"

#include "Common/RelTrace.h"
#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Direct3DManager.h"
#include "Direct3DUtil/PrimitiveMesh.h"
#include "Doc/DocData.h"
#include "Doc/DocModel.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Marovindle/Core/AutoSaveFolder.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/MessagePrompt.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MarovindleView.h"
#include "OculusVR/BasicVRService.h"
#include "Pelinox/Pelinox.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPalette>
#include <QScreen>
#include <QStatusBar>
#include <QStyleFactory>
#include <QToolBar>

namespace Application {

using Direct3DUtil::CDevice3DManager11;
using Direct3DUtil::CDevice3DManagerState;
using Direct3DUtil::PCDevice3DManagerWithLock;

namespace {

QString ToQt(const CString& text) {
    return QString::fromUtf16(text.GetString(), text.GetLength());
}

// The status bar's indicators after the message line: frame rate, view mode, output mode.
constexpr const char16_t* IndicatorTexts[] = {u"－－－ fps", u"[ 主観モード ]", u"[ VRなしモード ]"};
constexpr const char16_t* ReadyText = u"レディ";

// Start-up lines of the log; failures at level 0, so they pass every filter.
void Trace(uint32_t level, const char16_t* text) {
    VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), level, u"%s", text);
}

} // namespace

CMainFrame::CMainFrame(CMarovindleMan& manager, IMessagePrompt& prompt, IApplicationPlatform& platform,
                       Platform::CRegistry& registry, Direct3DUtil::CDirect3DManager& direct3D)
    : m_manager(manager), m_prompt(prompt), m_platform(platform), m_settings(registry), m_direct3D(direct3D) {
    m_applicationLook = static_cast<uint32_t>(m_settings.ReadApplicationLook(DefaultApplicationLook));
    connect(&m_frameTimer, &QTimer::timeout, this, &CMainFrame::OnFrameTimer);
}

CMainFrame::~CMainFrame() {
    m_frameTimer.stop();
    Direct3DUtil::SetMeshOutputSink(nullptr, nullptr);
    // The render threads may still draw into the views and read the documents: they end first.
    m_direct3D.DestroyDevice3DManagers();
    m_device = nullptr;
}

BOOL CMainFrame::Create(CStatus* pStatus) {
    setWindowTitle(QStringLiteral("Marovindle"));
    m_mdiArea = new QMdiArea(this);
    m_mdiArea->setViewMode(QMdiArea::TabbedView);
    m_mdiArea->setTabsClosable(true);
    m_mdiArea->setDocumentMode(true);
    setCentralWidget(m_mdiArea);
    CreateMenusAndToolbar();
    CreateStatusBar();
    if (!CreateDockingWindows())
        return ErrorReturn(pStatus, StatusFailed);
    OnApplicationLook(m_applicationLook);
    Direct3DUtil::SetMeshOutputSink(&CMainFrame::OnMeshOutput, this);
    if (!VSKCommon::CRelTrace::GetInstance().GetFile().IsOpen())
        AddOutputMessage(u"ログファイルが作成できません\n\n", nullptr);
    if (!HasRequiredProcessor()) {
        Trace(0, u"XNA Math ライブラリが使用できません\n");
        ShowStartupFailure(u"XNA Math ライブラリが使用できません。\nアプリケーションを終了します。");
        return ErrorReturn(pStatus, StatusFailed);
    }
    CStatus direct3D;
    if (!InitDirect3DManager(&direct3D)) {
        Trace(0, u"Direct3Dを初期化できませんでした\n");
        ReportDirect3DFailure(direct3D);
        return ErrorReturn(pStatus, direct3D.GetStatus());
    }
    Trace(1, u"Direct3Dの初期化に成功しました\n");
    {
        PCDevice3DManagerWithLock lock(m_device);
        CStatus stateStatus;
        if (CDevice3DManagerState* pState = GetDevice3DManagerState(&stateStatus)) {
            ReportVR(*pState);
            CStatus mapping;
            if (!pState->GetControllerSettings().Initialize(&mapping)) {
                ShowStartupFailure(CString::Formatted(u"コントローラ設定の初期化に失敗しました。\nアプリケー"
                                                      u"ションを終了します。(Code=%08x,%08x)",
                                                      mapping.GetStatus(), mapping.GetHResult()));
                Trace(0, u"コントローラ設定の初期化に失敗しました\n");
                return ErrorReturn(pStatus, mapping.GetStatus());
            }
        }
    }
    ReportMotionControllers();
    PCDevice3DManagerWithLock lock(m_device);
    UpdateOculusTouchStatus();
    CStatus settings;
    MigrateSettings(&settings);
    settings.Clear();
    LoadSettings(&settings);
    settings.Clear();
    StartFrameTimer(-1);
    Trace(1, u"メインウィンドウの初期化に成功しました\n");
    return SuccessReturn(pStatus);
}

void CMainFrame::CreateMenusAndToolbar() {
    for (const SFrameMenu& menu : FrameMenus()) {
        QMenu* pMenu = menuBar()->addMenu(ToQt(menu.text));
        for (const SFrameCommand& command : menu.items) {
            if (!command.text) {
                pMenu->addSeparator();
                continue;
            }
            QMenu* pTarget = pMenu;
            if (command.submenu)
                pTarget = pMenu->findChild<QMenu*>(ToQt(command.submenu), Qt::FindDirectChildrenOnly);
            if (command.submenu && !pTarget) {
                pTarget = pMenu->addMenu(ToQt(command.submenu));
                pTarget->setObjectName(ToQt(command.submenu));
            }
            QAction* pAction = pTarget->addAction(ToQt(command.text));
            pAction->setData(command.id);
            pAction->setCheckable(IsKnownApplicationLook(command.id));
            connect(pAction, &QAction::triggered, this, [this, id = command.id] { emit CommandInvoked(id); });
        }
    }
    QToolBar* pToolBar = addToolBar(QStringLiteral("標準"));
    pToolBar->setObjectName(QStringLiteral("StandardToolBar"));
    for (const SFrameCommand& command : ToolbarCommands()) {
        if (!command.text) {
            pToolBar->addSeparator();
            continue;
        }
        QAction* pAction = pToolBar->addAction(ToQt(command.text));
        pAction->setData(command.id);
        connect(pAction, &QAction::triggered, this, [this, id = command.id] { emit CommandInvoked(id); });
    }
    connect(this, &CMainFrame::CommandInvoked, this, [this](uint32_t id) {
        if (IsKnownApplicationLook(id))
            OnApplicationLook(id);
    });
}

void CMainFrame::CreateStatusBar() {
    statusBar()->showMessage(ToQt(ReadyText));
    for (const char16_t* text : IndicatorTexts) {
        QLabel* pLabel = new QLabel(ToQt(text), this);
        statusBar()->addPermanentWidget(pLabel);
        m_indicators.push_back(pLabel);
    }
}

BOOL CMainFrame::CreateDockingWindows() {
    const QSize desktop =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize(1920, 1080);
    for (const SPaneDefinition& pane : PaneDefinitions) {
        QDockWidget* pDock = new QDockWidget(ToQt(pane.caption), this);
        pDock->setObjectName(QString::number(pane.controlId));
        pDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                           QDockWidget::DockWidgetFloatable);
        QWidget* pContent = pane.controlId == OutputPaneId  ? (m_output = new QListWidget(pDock))
                            : pane.controlId == ModelPaneId ? (m_modelList = new QListWidget(pDock))
                                                            : new QWidget(pDock);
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

bool CMainFrame::HasRequiredProcessor() {
    return __builtin_cpu_supports("sse") && __builtin_cpu_supports("sse2");
}

BOOL CMainFrame::InitDirect3DManager(CStatus* pStatus) {
    m_direct3D.SetServicesFactory([this] {
        Direct3DUtil::CDevice3DManagerServices services;
        services.worldFactory = &m_worldFactory;
        services.vr = std::make_unique<OculusVRUtil::CBasicVRService>();
        services.createPelinox = PelinoxUtil::CreateDevicePelinox;
        services.messagePoster = this;
        return services;
    });
    Direct3DUtil::CDevice3DManager* pManager = nullptr;
    if (!m_direct3D.SetDeviceManagerCount(3, pStatus) ||
        !m_direct3D.CreateDirect3D(Direct3DUtil::kApiDirect3D11, pStatus) ||
        !m_direct3D.CreateDevice3DManager(Direct3DUtil::kApiDirect3D11, &pManager, pStatus))
        return PassThrough(pStatus);
    auto* pDevice = static_cast<CDevice3DManager11*>(pManager);
    if (!pDevice->CreateDeviceAndPipelineForVR(nullptr, 0.5f, 0.5f, pStatus) ||
        !pDevice->StartRenderThread(pStatus))
        return PassThrough(pStatus);
    m_device = pDevice;
    return SuccessReturn(pStatus);
}

void CMainFrame::ShowStartupFailure(const CString& text) {
    m_prompt.ShowMessage(text, EPromptButtons::OK, EPromptIcon::Error);
}

void CMainFrame::ReportDirect3DFailure(const CStatus& status) {
    const uint32_t code = status.GetStatus(), hresult = status.GetHResult();
    if (code == 0x80000101)
        ShowStartupFailure(CString::Formatted(
            u"シェーダファイル(*.cso)のロードでエラーが発生しました。\nアプリケーションを終了します。(Code=%"
            u"08x,%08x)",
            code, hresult));
    else if (code == 0x80000100)
        ShowStartupFailure(CString::Formatted(
            u"シェーダファイル(*.hlsl)のコンパイルでエラーが発生しました。\nアプリケーションを終了します。("
            u"Code=%08x,%08x)",
            code, hresult));
    else
        ShowStartupFailure(CString::Formatted(
            u"Direct 3Dの初期化でエラーが発生しました。\nアプリケーションを終了します。(Code=%08x,%08x)",
            code, hresult));
}

void CMainFrame::ReportVR(CDevice3DManagerState& state) {
    AddOutputMessage(u"---------- VRモード ---------- ", nullptr);
    if (!state.GetVRAvailable()) {
        AddOutputMessage(u"VRの初期化に失敗しました・・・", nullptr);
        AddOutputMessage(u"VRモードは使用できません", nullptr);
    } else {
        AddOutputMessage(u"Oculus Rift: 使用可能", nullptr);
    }
    AddOutputMessage(u"\n", nullptr);
}

void CMainFrame::ReportMotionControllers() {
    AddOutputMessage(u"---------- モーションコントローラ ----------", nullptr);
    // No hand-tracking service runs on this system.
    AddOutputMessage(u"Leap Motion: 未インストール", nullptr);
    AddOutputMessage(u"\n", nullptr);
}

void CMainFrame::UpdateOculusTouchStatus() {
    static constexpr const char16_t* lines[4] = {u"Oculus Touch: 未接続", u"Oculus Touch: 接続(L)",
                                                 u"Oculus Touch: 接続(R)", u"Oculus Touch: 接続(L/R)"};
    AddOutputMessage(lines[m_state.touchControllerState & 3], nullptr);
    AddOutputMessage(u"\n", nullptr);
}

void CMainFrame::OnApplicationLook(uint32_t id) {
    m_applicationLook = id;
    qApp->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    qApp->setPalette(LookPalette(id));
    for (QAction* pAction : findChildren<QAction*>())
        if (IsKnownApplicationLook(pAction->data().toUInt()))
            pAction->setChecked(pAction->data().toUInt() == id);
    m_settings.WriteApplicationLook(id);
}

SSettingsTargets CMainFrame::SettingsTargets(CDevice3DManagerState* pState) {
    SSettingsTargets targets;
    targets.state = pState;
    targets.frame = &m_state;
    targets.sharedToonTexturePath = &m_manager.GetSharedToonTexturePath();
    targets.documentsFolder = GetDocumentsFolder(m_platform);
    targets.executableFolder = m_platform.GetExecutableFolder();
    return targets;
}

CDevice3DManagerState* CMainFrame::GetDevice3DManagerState(CStatus* pStatus) {
    if (!m_device) {
        ErrorReturn(pStatus, StatusWrongState);
        return nullptr;
    }
    SuccessReturn(pStatus);
    return &m_device->GetSharedState();
}

BOOL CMainFrame::LoadSettings(CStatus* pStatus) {
    PCDevice3DManagerWithLock lock(m_device);
    const SSettingsTargets targets = SettingsTargets(m_device ? &m_device->GetSharedState() : nullptr);
    m_settings.LoadValues(targets, pStatus);
    InitSharedToonTexturePath();
    m_settings.LoadControllerMapping(targets, pStatus);
    return SuccessReturn(pStatus);
}

BOOL CMainFrame::SaveSettings(CStatus* pStatus) {
    PCDevice3DManagerWithLock lock(m_device);
    m_settings.Save(SettingsTargets(m_device ? &m_device->GetSharedState() : nullptr), pStatus);
    m_settings.Commit();
    return SuccessReturn(pStatus);
}

BOOL CMainFrame::MigrateSettings(CStatus* pStatus) {
    PCDevice3DManagerWithLock lock(m_device);
    return m_settings.Migrate(SettingsTargets(m_device ? &m_device->GetSharedState() : nullptr), pStatus);
}

void CMainFrame::InitSharedToonTexturePath() {
    CString& folder = m_manager.GetSharedToonTexturePath();
    if (HasSharedToonTextures(m_platform.GetExecutableFolder())) {
        folder = CString();
        return;
    }
    const CString stored = m_settings.GetSharedToonTexturePath();
    if (!stored.IsEmpty() && HasSharedToonTextures(stored)) {
        folder = stored;
        return;
    }
    folder = CString();
    m_prompt.ShowMessage(
        u"共有Toonテクスチャファイルがないため、\r\nモデルが正常に表示されない場合があります。",
        EPromptButtons::OK, EPromptIcon::None);
    m_settings.SetSharedToonTexturePath(CString());
}

CMarovindleView* CMainFrame::ActiveView() const {
    QMdiSubWindow* pChild = m_mdiArea ? m_mdiArea->activeSubWindow() : nullptr;
    if (!pChild && m_mdiArea && !m_mdiArea->subWindowList().isEmpty())
        pChild = m_mdiArea->subWindowList().first();
    return pChild ? qobject_cast<CMarovindleView*>(pChild->widget()) : nullptr;
}

CMarovindleDoc* CMainFrame::GetCurrentDoc() {
    CMarovindleView* pView = ActiveView();
    return pView ? &pView->GetDocument() : nullptr;
}

CMarovindleView* CMainFrame::AddDocumentWindow(CMarovindleDoc& document, CStatus* pStatus) {
    if (!m_device) {
        ErrorReturn(pStatus, StatusWrongState);
        return nullptr;
    }
    auto* pView = new CMarovindleView(document);
    Direct3DUtil::SRenderTargetParams params;
    params.window = pView;
    params.width = m_device->GetWidth();
    params.height = m_device->GetHeight();
    Direct3DUtil::CDevice3DRenderParam11 view;
    PCDevice3DManagerWithLock lock(m_device);
    if (!m_device->CreateWindowRenderTarget(&view.GetRenderTarget(), params, pStatus)) {
        delete pView;
        PassThrough(pStatus);
        return nullptr;
    }
    view.GetWorld() = document.GetWorldHandle();
    // The Touch controllers reach the document's model through its world, their commands this frame.
    CStatus worldStatus;
    if (Direct3DUtil::CDevice3DWorld11* pWorld = document.GetWorld(&worldStatus)) {
        Settings::STouchInputPass touch;
        touch.pPoster = this;
        pWorld->SetTouchInput(&touch);
    }
    // Back from the origin along -Z at the height of a standing character's chest, looking along +Z.
    view.GetCamera().GetPoseMatrix()->m[3][1] = 10.0f;
    view.GetCamera().GetPoseMatrix()->m[3][2] = -35.0f;
    view.GetCamera().SetAspectRatio(float(params.width) / float(params.height));
    if (!m_device->GetSharedState().GetRenderParams().Add(view, nullptr, pStatus)) {
        delete pView;
        PassThrough(pStatus);
        return nullptr;
    }
    QMdiSubWindow* pChild = m_mdiArea->addSubWindow(pView);
    pChild->setWindowTitle(ToQt(document.GetTitle()));
    pChild->showMaximized();
    connect(pView, &CMarovindleView::FirstFramePresented, this, &CMainFrame::FirstFramePresented);
    return pView;
}

void CMainFrame::OnDocumentTitleChanged(CMarovindleDoc& document) {
    for (QMdiSubWindow* pChild : m_mdiArea->subWindowList()) {
        auto* pView = qobject_cast<CMarovindleView*>(pChild->widget());
        if (pView && &pView->GetDocument() == &document)
            pChild->setWindowTitle(ToQt(document.GetTitle()));
    }
    if (GetCurrentDoc() == &document)
        setWindowTitle(ToQt(document.GetTitle()) + QStringLiteral(" - Marovindle"));
}

void CMainFrame::SetAutoSaveSettings(uint32_t enable, uint32_t intervalMilliseconds, const CString& folder) {
    CSettingValues& values = m_state.settingValues;
    *values.GetAutoSaveEnable() = enable;
    *values.GetAutoSaveInterval() = static_cast<int32_t>(intervalMilliseconds);
    *values.GetAutoSavePath() = folder;
}

void CMainFrame::SetMessageText(const CString& text) {
    statusBar()->showMessage(ToQt(text));
}

void CMainFrame::SetIdleMessageText() {
    statusBar()->showMessage(ToQt(ReadyText));
}

void CMainFrame::AddOutputMessage(const CString& text, const CString* pPrefix) {
    if (!m_output)
        return;
    m_panes[3]->show();
    const QString prefix = pPrefix ? ToQt(*pPrefix) : QString();
    for (const QString& line : ToQt(text).split(u'\n'))
        if (!line.trimmed().isEmpty() || !pPrefix)
            m_output->addItem(prefix + line.trimmed());
}

QStringList CMainFrame::GetStatusTexts() const {
    QStringList texts{statusBar()->currentMessage()};
    for (const QLabel* pLabel : m_indicators)
        texts.append(pLabel->text());
    return texts;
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
void CMainFrame::ClearMotionSelection() {}
BOOL CMainFrame::GetVerticalSelectionRange(uint32_t* pFrom, uint32_t* pTo, CStatus* pStatus) {
    *pFrom = 1;
    *pTo = 0;
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::SetVerticalSelectionFrom(uint32_t, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::SetVerticalSelectionTo(uint32_t, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::RebuildMotionView(const DocData::CDocModel*, uint32_t, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::ReloadMotionViewKeys(const DocData::CDocModel*, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::RefreshMotionView(const DocData::CDocModel*, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::RefreshMotionViewMarks(const DocData::CDocModel*, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::RefreshMotionViewModelRow(const DocData::CDocModel*, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
BOOL CMainFrame::UpdateCurrentFrameViews(uint32_t, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}
void CMainFrame::GetMotionViewFrame(uint32_t* pFrame) {
    *pFrame = 0;
}
void CMainFrame::SetMotionViewIkEnabled(uint32_t) {}
void CMainFrame::SetFrameSliderEnable(BOOL) {}
BOOL CMainFrame::ApplyFrameEditText(uint32_t*, CStatus* pStatus) {
    return ErrorReturn(pStatus, StatusWrongState);
}

void CMainFrame::StopFrameTimer() {
    m_frameTimer.stop();
}

void CMainFrame::StartFrameTimer(int32_t intervalMilliseconds) {
    m_frameTimer.start(intervalMilliseconds < 0 ? 33 : intervalMilliseconds);
}

float CMainFrame::GetDisplayZoom(BOOL first, BOOL second, CStatus* pStatus) {
    PCDevice3DManagerWithLock lock(m_device);
    const CDevice3DManagerState* pState = GetDevice3DManagerState(pStatus);
    return GetViewStepScale(m_state, pState, first, second);
}

void CMainFrame::OnFrameTimer() {
    // A playing motion starts again at its end, so the scene keeps moving.
    PCDevice3DManagerWithLock lock(m_device);
    for (QMdiSubWindow* pChild : m_mdiArea->subWindowList()) {
        auto* pView = qobject_cast<CMarovindleView*>(pChild->widget());
        CStatus status;
        Direct3DUtil::CDevice3DWorld11* pWorld = pView ? pView->GetDocument().GetWorld(&status) : nullptr;
        if (!pWorld)
            continue;
        Direct3DUtil::CDevice3DMotionControl& clock = pWorld->GetMotionControl();
        if (clock.IsPlaying() && *clock.GetTime() >= *clock.GetLastFrame() * 100)
            *clock.GetTime() = 0;
    }
}

void CMainFrame::PostMessage(Platform::Gfx::HWND, uint32_t message, uintptr_t, intptr_t) {
    QMetaObject::invokeMethod(
        this, [this, message] { OnWindowMessage(message); }, Qt::QueuedConnection);
}

void CMainFrame::PostControllerCommand(uint32_t wParam, int64_t lParam) {
    QMetaObject::invokeMethod(
        this, [this, wParam, lParam] { emit ControllerCommand(wParam, lParam); }, Qt::QueuedConnection);
}

void CMainFrame::OnMeshOutput(void* context, const CString& text) {
    auto* pFrame = static_cast<CMainFrame*>(context);
    QMetaObject::invokeMethod(
        pFrame, [pFrame, text] { pFrame->AddOutputMessage(text, nullptr); }, Qt::QueuedConnection);
}

void CMainFrame::OnWindowMessage(uint32_t message) {
    // The views scale whatever size the device manager presents, so a size change needs nothing here.
    if (message != Direct3DUtil::WM_APP_PELINOX_CLIENT_VERSION_ERROR)
        return;
    PCDevice3DManagerWithLock lock(m_device);
    if (m_device)
        m_device->GetSharedState().GetPelinoxMode() = 0;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    m_frameTimer.stop();
    if (!m_settingsSaved) {
        CStatus status;
        SaveSettings(&status);
        m_settingsSaved = true;
    }
    QMainWindow::closeEvent(event);
}

} // namespace Application
