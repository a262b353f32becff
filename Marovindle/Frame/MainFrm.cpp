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
#include "Marovindle/Frame/ApplicationStyle.h"
#include "Marovindle/Frame/ChildFrame.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MarovindleView.h"
#include "Marovindle/Frame/WindowPlacement.h"
#include "Marovindle/Panes/QtText.h"
#include "OculusVR/BasicVRService.h"
#include "Pelinox/Pelinox.h"
#include "Platform/TextCodec.h"
#include "Settings/TouchControllerState.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolBar>
#include <cstdio>

namespace Application {

using Direct3DUtil::CDevice3DManager11;
using Direct3DUtil::CDevice3DManagerState;
using Direct3DUtil::PCDevice3DManagerWithLock;

namespace {

// Start-up lines of the log; failures at level 0, so they pass every filter.
void Trace(uint32_t level, const char16_t* text) {
    VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), level, u"%s", text);
}

// The connected Touch controllers of the device manager's head-mounted-display connection: bit 0
// the left, bit 1 the right; 0 without a runtime or a connection.
uint32_t ReadTouchControllerState(CDevice3DManager11* pDevice) {
    Direct3DUtil::IBasicVR* pVR = pDevice ? pDevice->GetVR() : nullptr;
    Settings::ITouchControllerState* pTouch = pVR ? pVR->GetTouch() : nullptr;
    if (!pTouch)
        return 0;
    return pTouch->GetConnectedControllerTypes() &
           (Settings::TouchConnectedLeft | Settings::TouchConnectedRight);
}

} // namespace

CMainFrame* GetMainFrame() {
    return dynamic_cast<CMainFrame*>(CMarovindleMan::GetInstance().GetMainFrameOrNull());
}

CMainFrame::CMainFrame(CMarovindleMan& manager, IMessagePrompt& prompt, IApplicationPlatform& platform,
                       Platform::CRegistry& registry, Direct3DUtil::CDirect3DManager& direct3D)
    : m_manager(manager), m_prompt(prompt), m_platform(platform), m_settings(registry), m_direct3D(direct3D),
      m_settingsFolder(std::filesystem::path(registry.GetPath()).parent_path()) {
    m_applicationLook = static_cast<uint32_t>(m_settings.ReadApplicationLook(DefaultApplicationLook));
    m_recentFiles.SetFiles(m_settings.ReadRecentFiles());
    connect(&m_frameTimer, &QTimer::timeout, this, &CMainFrame::OnFrameTimer);
    connect(&m_renderSide, &CRenderSidePoster::WindowMessage, this, &CMainFrame::OnWindowMessage,
            Qt::QueuedConnection);
    connect(&m_renderSide, &CRenderSidePoster::ControllerCommand, this, &CMainFrame::ControllerCommand,
            Qt::QueuedConnection);
    connect(&m_documentWindows, &CMainFrameDocumentWindows::FirstFramePresented, this,
            &CMainFrame::FirstFramePresented);
    connect(&m_documentWindows, &CMainFrameDocumentWindows::DocumentCloseRequested, this,
            &CMainFrame::DocumentCloseRequested);
}

CMainFrame::~CMainFrame() {
    m_frameTimer.stop();
    Direct3DUtil::SetMeshOutputSink(nullptr, nullptr);
    m_documentWindows.DestroyWindows();
    // The render threads may still draw into the views and read the documents: they end first.
    m_direct3D.DestroyDevice3DManagers();
    m_device = nullptr;
}

BOOL CMainFrame::Create(CStatus* pStatus) {
    setWindowTitle(QStringLiteral("Marovindle"));
    // A first start takes the available area of the screen, the room the default layout's panes are
    // made for; before they dock, so that their sizes are taken against it.
    if (const QRect area = StartScreenArea(); !area.isEmpty())
        setGeometry(area);
    m_documentWindows.CreateArea();
    CreateMenusAndToolbar();
    LoadUserImages();
    CreateStatusBar();
    if (!CreateDockingWindows())
        return ErrorReturn(pStatus, StatusFailed);
    OnApplicationLook(m_applicationLook);
    Direct3DUtil::SetMeshOutputSink(&CMainFrame::OnMeshOutput, this);
    if (!VSKCommon::CRelTrace::GetInstance().GetFile().IsOpen())
        AddOutputMessage(u"ログファイルが作成できません\n\n", nullptr);
    ReportSettingsProblem(m_settings.GetLoadProblem());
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
    m_state.touchControllerState = ReadTouchControllerState(m_device);
    UpdateOculusTouchStatus();
    CStatus settings;
    MigrateSettings(&settings);
    settings.Clear();
    LoadSettings(&settings);
    settings.Clear();
    // After the migration, which drops the saved layout of an older version.
    RestoreWindowLayout();
    UpdateAdjustmentPanel();
    StartFrameTimer(-1);
    Trace(1, u"メインウィンドウの初期化に成功しました\n");
    return SuccessReturn(pStatus);
}

void CMainFrame::RestoreWindowLayout() {
    m_dockLayout.Restore();
}

void CMainFrame::LoadUserImages() {
    // Never from the current folder, which is wherever the program was started.
    constexpr std::uintmax_t MaxUserImagesBytes = 819200;
    const std::filesystem::path folders[] = {
        std::filesystem::path(Platform::Utf16ToUtf8(m_platform.GetExecutableFolder())), m_settingsFolder};
    for (const std::filesystem::path& folder : folders) {
        const std::filesystem::path file = folder / "UserImages.bmp";
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        if (folder.empty() || error || size > MaxUserImagesBytes)
            continue;
        QImage images;
        if (images.load(QString::fromStdString(file.string()), "BMP")) {
            m_userImages = images;
            return;
        }
    }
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
        services.messagePoster = &m_renderSide;
        return services;
    });
    // The log names the step that failed, 1 to 5 in the order below.
    const auto failed = [pStatus](int32_t step) {
        VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), 0,
                                    u"CMainFrame::InitDirect3DManagerエラー (%d) (status:%08x hr:%08x)\n",
                                    step, pStatus->GetStatus(), pStatus->GetHResult());
        return PassThrough(pStatus);
    };
    Direct3DUtil::CDevice3DManager* pManager = nullptr;
    if (!m_direct3D.SetDeviceManagerCount(3, pStatus))
        return failed(1);
    if (!m_direct3D.CreateDirect3D(Direct3DUtil::kApiDirect3D11, pStatus))
        return failed(2);
    if (!m_direct3D.CreateDevice3DManager(Direct3DUtil::kApiDirect3D11, &pManager, pStatus))
        return failed(3);
    auto* pDevice = static_cast<CDevice3DManager11*>(pManager);
    if (!pDevice->CreateDeviceAndPipelineForVR(nullptr, 0.5f, 0.5f, pStatus))
        return failed(4);
    if (!pDevice->StartRenderThread(pStatus))
        return failed(5);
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

void CMainFrame::UpdateLeapMotionStatus() {
    AddOutputMessage(m_state.leapConnected ? u"Leap Motion: 接続" : u"Leap Motion: 未接続", nullptr);
    AddOutputMessage(u"\n", nullptr);
}

void CMainFrame::SuspendUpdateBoneByBoneRigidBody(BOOL suspend) {
    PCDevice3DManagerWithLock lock(m_device);
    CStatus status;
    if (CDevice3DManagerState* pState = GetDevice3DManagerState(&status))
        *pState->GetPhysicsSettings().GetUpdateBoneByBoneRigidBody() =
            suspend ? 0 : m_state.physicsOperationEnabled;
    status.Clear();
}

void CMainFrame::UpdateOculusTouchStatus() {
    static constexpr const char16_t* lines[4] = {u"Oculus Touch: 未接続", u"Oculus Touch: 接続(L)",
                                                 u"Oculus Touch: 接続(R)", u"Oculus Touch: 接続(L/R)"};
    AddOutputMessage(lines[m_state.touchControllerState & 3], nullptr);
    AddOutputMessage(u"\n", nullptr);
}

void CMainFrame::OnApplicationLook(uint32_t id) {
    m_applicationLook = id;
    qApp->setStyle(CreateApplicationStyle());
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
    LoadMotionViewLayout();
    InitSharedToonTexturePath();
    CString problem;
    m_settings.LoadControllerMapping(targets, &problem, pStatus);
    if (!problem.IsEmpty()) {
        ReportSettingsProblem(problem);
        // Once the start is over and the render thread is no longer held.
        QMetaObject::invokeMethod(
            this, [this, problem] { m_prompt.ShowMessage(problem, EPromptButtons::OK, EPromptIcon::None); },
            Qt::QueuedConnection);
    }
    return SuccessReturn(pStatus);
}

BOOL CMainFrame::SaveSettings(CStatus* pStatus) {
    PCDevice3DManagerWithLock lock(m_device);
    m_settings.Save(SettingsTargets(m_device ? &m_device->GetSharedState() : nullptr), pStatus);
    SaveMotionViewLayout();
    CString problem;
    if (!m_settings.Commit(&problem))
        ReportSettingsProblem(problem);
    return SuccessReturn(pStatus);
}

void CMainFrame::ReportSettingsProblem(const CString& text) {
    if (text.IsEmpty())
        return;
    AddOutputMessage(text, nullptr);
    std::fprintf(stderr, "Marovindle: %s\n", Platform::Utf16ToUtf8(text.Str()).c_str());
    VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), 0, u"%s\n", text);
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
    if (m_prompt.ShowMessage(
            u"共有Toonテクスチャファイルが見つかりません。\nMikuMikuDanceのファイルを使用しますか？",
            EPromptButtons::YesNoCancel, EPromptIcon::Question) == EPromptAnswer::Yes) {
        m_prompt.ShowMessage(u"MikuMikuDanceの実行ファイル格納フォルダを指定してください。",
                             EPromptButtons::OK, EPromptIcon::Question);
        // Asked again until the user cancels or picks a folder that has the files.
        for (;;) {
            const CString picked = ChooseFolder(u"MikuMikuDanceの実行ファイル格納フォルダ");
            if (picked.IsEmpty())
                break;
            if (HasSharedToonTextures(picked)) {
                folder = picked;
                return;
            }
        }
    }
    m_prompt.ShowMessage(
        u"共有Toonテクスチャファイルがないため、\r\nモデルが正常に表示されない場合があります。",
        EPromptButtons::OK, EPromptIcon::None);
    m_settings.SetSharedToonTexturePath(CString());
}

CString CMainFrame::ChooseFolder(const CString& caption) {
    return FromQString(QFileDialog::getExistingDirectory(this, ToQString(caption)));
}

DocData::CDocModel* CMainFrame::GetCurrentModel(CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetCurrentDoc();
    if (!pDocument) {
        Trace(0, u"ドキュメントがありません\n");
        ErrorReturn(pStatus, StatusWrongState);
        return nullptr;
    }
    // The document's own reason stays with it; only a fatal one reaches the caller.
    CStatus model;
    DocData::CDocModel* pModel = pDocument->GetActiveModel(&model);
    if (!pModel && IsFatalCode(model.GetStatus()))
        *pStatus = std::move(model);
    else if (!pModel)
        ErrorReturn(pStatus, StatusWrongState);
    else
        SuccessReturn(pStatus);
    return pModel;
}

BOOL CMainFrame::Set3DDisplayZoom(float zoom, CStatus* pStatus) {
    if (!(zoom >= 0.01f && zoom <= 100.0f))
        return ErrorReturn(pStatus, StatusOutOfRange);
    PCDevice3DManagerWithLock lock(m_device);
    CDevice3DManagerState* pState = GetDevice3DManagerState(pStatus);
    if (!pState)
        return PassThrough(pStatus);
    pState->GetZoom() = zoom;
    return SuccessReturn(pStatus);
}

BOOL CMainFrame::Set3DDisplayBackColor(uint32_t colour, CStatus* pStatus) {
    PCDevice3DManagerWithLock lock(m_device);
    CDevice3DManagerState* pState = GetDevice3DManagerState(pStatus);
    if (!pState)
        return PassThrough(pStatus);
    Application::Set3DDisplayBackColor(m_state, *pState, colour);
    return SuccessReturn(pStatus);
}

std::vector<CChildFrame*> CMainFrame::GetDocumentWindows() const {
    return m_documentWindows.GetWindows();
}

CChildFrame* CMainFrame::GetActiveDocumentWindow() const {
    return m_documentWindows.GetActiveWindow();
}

void CMainFrame::ActivateDocumentWindow(const CMarovindleDoc& document) {
    m_documentWindows.ActivateWindowOf(document);
}

CMarovindleView* CMainFrame::FindView(Platform::Gfx::HWND window) const {
    return m_documentWindows.FindView(window);
}

CMarovindleDoc* CMainFrame::GetCurrentDoc() {
    return m_documentWindows.GetCurrentDocument();
}

IView3D* CMainFrame::GetCurrentView(CStatus* pStatus) {
    CChildFrame* pWindow = GetActiveDocumentWindow();
    CMarovindleView* pView = pWindow ? pWindow->GetActiveView() : nullptr;
    if (!pView) {
        Trace(0, u"アクティブなビューがありません\n");
        ErrorReturn(pStatus, StatusWrongState);
        return nullptr;
    }
    SuccessReturn(pStatus);
    return pView;
}

std::vector<IView3D*> CMainFrame::GetDocumentViews(const CMarovindleDoc& document) {
    return m_documentWindows.GetViewsOf(document);
}

CChildFrame* CMainFrame::AddDocumentWindow(CMarovindleDoc& document, CStatus* pStatus) {
    if (!m_device) {
        ErrorReturn(pStatus, StatusWrongState);
        return nullptr;
    }
    return m_documentWindows.AddWindow(document, *m_device, pStatus);
}

void CMainFrame::RemoveDocumentWindows(const CMarovindleDoc& document) {
    m_documentWindows.RemoveWindowsOf(document);
}

void CMainFrame::OnDocumentTitleChanged(CMarovindleDoc&) {
    m_documentWindows.UpdateCaptions();
}

void CMainFrame::AddRecentFile(const CString& path) {
    m_recentFiles.Add(path);
    m_settings.WriteRecentFiles(m_recentFiles.GetFiles());
}

void CMainFrame::RemoveRecentFile(const CString& path) {
    if (m_recentFiles.Remove(path))
        m_settings.WriteRecentFiles(m_recentFiles.GetFiles());
}

void CMainFrame::SetAutoSaveSettings(uint32_t enable, uint32_t intervalMilliseconds, const CString& folder) {
    CSettingValues& values = m_state.settingValues;
    *values.GetAutoSaveEnable() = enable;
    *values.GetAutoSaveInterval() = static_cast<int32_t>(intervalMilliseconds);
    *values.GetAutoSavePath() = folder;
}

void CMainFrame::SetMessageText(const CString& text) {
    statusBar()->showMessage(ToQString(text));
}

void CMainFrame::SetIdleMessageText() {
    statusBar()->showMessage(ToQString(IdleMessageText));
}

QStringList CMainFrame::GetStatusTexts() const {
    QStringList texts{statusBar()->currentMessage()};
    for (const QLabel* pLabel : m_indicators)
        texts.append(pLabel->text());
    return texts;
}

float CMainFrame::GetDisplayZoom(BOOL first, BOOL second, CStatus* pStatus) {
    PCDevice3DManagerWithLock lock(m_device);
    const CDevice3DManagerState* pState = GetDevice3DManagerState(pStatus);
    return GetViewStepScale(m_state, pState, first, second);
}

void CMainFrame::OnWindowMessage(quintptr window, uint32_t message, quintptr wParam, qintptr lParam) {
    // The view is looked up here, on the user-interface thread: it may have gone since the message was
    // sent.
    if (CMarovindleView* pView = FindView(reinterpret_cast<Platform::Gfx::HWND>(window))) {
        CWindowMessageEvent event(message, wParam, lParam);
        QCoreApplication::sendEvent(pView, &event);
    }
}

void CMainFrame::OnMeshOutput(void* context, const CString& text) {
    auto* pFrame = static_cast<CMainFrame*>(context);
    QMetaObject::invokeMethod(
        pFrame, [pFrame, text] { pFrame->AddOutputMessage(text, nullptr); }, Qt::QueuedConnection);
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    m_dockLayout.OnWindowShown(event->spontaneous());
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!m_documentWindows.MayCloseEveryDocument()) {
        event->ignore();
        return;
    }
    m_frameTimer.stop();
    SaveSettingsOnce();
    QMainWindow::closeEvent(event);
}

void CMainFrame::SaveSettingsOnce() {
    if (m_settingsSaved)
        return;
    m_dockLayout.Save();
    CStatus status;
    SaveSettings(&status);
    m_settingsSaved = true;
}

} // namespace Application
