/*
 * Joins the main window to the settings, the shared 3D state and the document windows. Methods
 * that touch the shared state first take the device manager's lock and then ask
 * GetDevice3DManagerState, which fails while there is no device. Loading, saving and migrating
 * settings pass through SettingsTargets, which hands out pointers to the live values. Document and
 * view queries go to m_documentWindows, while messages from the render side arrive as queued
 * signals. On closing, the documents may refuse first; then their world frames and the frame timer
 * stop and the settings are saved once.
 */
#include "Marovindle/Frame/MainFrm.h"

#include "Common/RelTrace.h"
#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Direct3DManager.h"
#include "Direct3DUtil/PrimitiveMesh.h"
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
#include "Marovindle/Panes/QtText.h"
#include "Platform/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QPalette>
#include <QShowEvent>
#include <QStatusBar>
#include <cstdio>
#include <utility>

namespace Application {

using Direct3DUtil::CDevice3DManagerState;
using Direct3DUtil::PCDevice3DManagerWithLock;

// Null when there is no main frame or when it is of another class, so callers must test the
// result.
CMainFrame* GetMainFrame() {
    return dynamic_cast<CMainFrame*>(CMarovindleMan::GetInstance().GetMainFrameOrNull());
}

CMainFrame::CMainFrame(CMarovindleMan& manager, IMessagePrompt& prompt, IApplicationPlatform& platform,
                       Platform::CRegistry& registry, Direct3DUtil::CDirect3DManager& direct3D)
    : m_manager(manager), m_prompt(prompt), m_platform(platform), m_settings(registry), m_direct3D(direct3D),
      m_settingsFolder(std::filesystem::path(registry.GetPath()).parent_path()) {
    // Kept as stored even when it is not a known look; the default applies only when nothing is
    // read.
    m_applicationLook = static_cast<uint32_t>(m_settings.ReadApplicationLook(DefaultApplicationLook));
    m_recentFiles.SetFiles(m_settings.ReadRecentFiles());
    connect(&m_frameTimer, &QTimer::timeout, this, &CMainFrame::OnFrameTimer);
    // Queued, so the slot runs later from this window's event loop and not inside the thread that
    // emits. OnWindowMessage relies on that when it looks for the view.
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
    // Stopped first so that no frame tick starts while the parts below are taken down.
    m_frameTimer.stop();
    Direct3DUtil::SetMeshOutputSink(nullptr, nullptr);
    m_documentWindows.DestroyWindows();
    // The render threads may still draw into the views and read the documents: they end first.
    m_direct3D.DestroyDevice3DManagers();
    // The manager is gone after the call above; with null here GetDevice3DManagerState reports a
    // wrong state instead of handing out a dead object.
    m_device = nullptr;
}

void CMainFrame::SuspendUpdateBoneByBoneRigidBody(BOOL suspend) {
    PCDevice3DManagerWithLock lock(m_device);
    CStatus status;
    // Resuming restores the frame's own copy, not simply "on": if physicsOperationEnabled is 0,
    // the setting stays 0 after the suspension. Without a device nothing is changed, and the
    // caller is not told.
    if (CDevice3DManagerState* pState = GetDevice3DManagerState(&status))
        *pState->GetPhysicsSettings().GetUpdateBoneByBoneRigidBody() =
            suspend ? 0 : m_state.physicsOperationEnabled;
    status.Clear();
}

void CMainFrame::OnApplicationLook(uint32_t id) {
    m_applicationLook = id;
    qApp->setStyle(CreateApplicationStyle());
    qApp->setPalette(LookPalette(id));
    // The search covers the window's actions of every kind. One without a number in its data reads
    // as 0, which is no known look, so its check mark is left alone. An unknown id leaves all look
    // actions unchecked.
    for (QAction* pAction : findChildren<QAction*>())
        if (IsKnownApplicationLook(pAction->data().toUInt()))
            pAction->setChecked(pAction->data().toUInt() == id);
    m_settings.WriteApplicationLook(id);
}

// Frame state and toon path are passed as pointers, so the settings code works on the live values
// and not on copies. pState may be null, and a state given here is used only while the caller
// holds the device lock.
SSettingsTargets CMainFrame::SettingsTargets(CDevice3DManagerState* pState) {
    SSettingsTargets targets;
    targets.state = pState;
    targets.frame = &m_state;
    targets.sharedToonTexturePath = &m_manager.GetSharedToonTexturePath();
    targets.documentsFolder = GetDocumentsFolder(m_platform);
    targets.executableFolder = m_platform.GetExecutableFolder();
    return targets;
}

// Takes no lock itself: callers lock first and use the pointer only while that lock lasts.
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
    // A missing device does not end the load as it ends Set3DDisplayZoom; the targets then carry a
    // null state.
    const SSettingsTargets targets = SettingsTargets(m_device ? &m_device->GetSharedState() : nullptr);
    m_settings.LoadValues(targets, pStatus);
    LoadMotionViewLayout();
    // Follows LoadValues because it reads the toon path from m_settings. It may also open dialogs.
    InitSharedToonTexturePath();
    CString problem;
    m_settings.LoadControllerMapping(targets, &problem, pStatus);
    ReportSettingsProblem(problem);
    // Kept for TellMappingProblem, which shows it in a message box later; an empty text clears an
    // earlier problem.
    m_mappingProblem = problem;
    return SuccessReturn(pStatus);
}

void CMainFrame::TellMappingProblem() {
    // The member is emptied before the box opens, so a second call, even one made while the box is
    // up, shows nothing.
    if (!m_mappingProblem.IsEmpty())
        m_prompt.ShowMessage(std::exchange(m_mappingProblem, CString()), EPromptButtons::OK,
                             EPromptIcon::None);
}

BOOL CMainFrame::SaveSettings(CStatus* pStatus) {
    PCDevice3DManagerWithLock lock(m_device);
    m_settings.Save(SettingsTargets(m_device ? &m_device->GetSharedState() : nullptr), pStatus);
    SaveMotionViewLayout();
    CString problem;
    // Comes after both the values and the motion view layout, so that it covers them. A failure
    // goes to the output and the trace, not into the returned result.
    if (!m_settings.Commit(&problem))
        ReportSettingsProblem(problem);
    return SuccessReturn(pStatus);
}

void CMainFrame::ReportSettingsProblem(const CString& text) {
    // Lets LoadSettings pass its text on without testing it.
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
    // A reference to the manager's own path, so each assignment below takes effect at once. Empty
    // means that no separate folder is used.
    CString& folder = m_manager.GetSharedToonTexturePath();
    // The folders are tried in order: the program's own, the stored one, then one the user picks.
    // The first that holds the ten files wins.
    if (HasSharedToonTextures(m_platform.GetExecutableFolder())) {
        folder = CString();
        return;
    }
    const CString stored = m_settings.GetSharedToonTexturePath();
    if (!stored.IsEmpty() && HasSharedToonTextures(stored)) {
        folder = stored;
        return;
    }
    // Cleared before asking, so that No, Cancel or a dismissed folder dialog leaves no path
    // behind.
    folder = CString();
    if (m_prompt.ShowMessage(
            u"共有Toonテクスチャファイルが見つかりません。\nMikuMikuDanceのファイルを使用しますか？",
            EPromptButtons::YesNoCancel, EPromptIcon::Question) == EPromptAnswer::Yes) {
        m_prompt.ShowMessage(u"MikuMikuDanceの実行ファイル格納フォルダを指定してください。",
                             EPromptButtons::OK, EPromptIcon::Question);
        // Asked again until the user cancels or picks a folder that has the files.
        for (;;) {
            // An empty answer is how a cancelled dialog shows, and it leads to the warning below.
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
    // Forgets the stored folder too, since it was empty or lacked files; a successful pick returns
    // before this line.
    m_settings.SetSharedToonTexturePath(CString());
}

CString CMainFrame::ChooseFolder(const CString& caption) {
    return FromQString(QFileDialog::getExistingDirectory(this, ToQString(caption)));
}

DocData::CDocModel* CMainFrame::GetCurrentModel(CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetCurrentDoc();
    if (!pDocument) {
        VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), 0,
                                    u"ドキュメントがありません\n");
        ErrorReturn(pStatus, StatusWrongState);
        return nullptr;
    }
    // The document's own reason stays with it; only a fatal one reaches the caller.
    CStatus model;
    // A null model always comes with an error: a fatal status is moved to the caller as it is, and
    // any other becomes StatusWrongState, the same as for a missing document.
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
    // Written as a negated "inside" test so that NaN, which fails both comparisons, is refused as
    // well. This runs before the lock is taken.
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
    // The qualifier is needed because the member function hides the free one of the same name.
    // Frame state and clear colour change together under the lock; without a device neither does.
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
    // Covers two cases, no active document window and a window without an active view; both end in
    // StatusWrongState.
    CMarovindleView* pView = pWindow ? pWindow->GetActiveView() : nullptr;
    if (!pView) {
        VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), 0,
                                    u"アクティブなビューがありません\n");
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
    // Tested first because the new window is given the device by reference.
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
    // Written back only if the list really changed, whereas AddRecentFile always writes.
    if (m_recentFiles.Remove(path))
        m_settings.WriteRecentFiles(m_recentFiles.GetFiles());
}

void CMainFrame::SetAutoSaveSettings(uint32_t enable, uint32_t intervalMilliseconds, const CString& folder) {
    // Changes the live values only. They reach the settings through SettingsTargets when
    // SaveSettings next runs.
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
    // The message is entry 0, and the indicators follow in their own order.
    QStringList texts{statusBar()->currentMessage()};
    for (const QLabel* pLabel : m_indicators)
        texts.append(pLabel->text());
    return texts;
}

float CMainFrame::GetDisplayZoom(BOOL first, BOOL second, CStatus* pStatus) {
    PCDevice3DManagerWithLock lock(m_device);
    const CDevice3DManagerState* pState = GetDevice3DManagerState(pStatus);
    // Without a device pState is null and the result is 0, so a caller that multiplies by it moves
    // nothing; pStatus tells that case apart.
    return GetViewStepScale(m_state, pState, first, second);
}

void CMainFrame::OnWindowMessage(quintptr window, uint32_t message, quintptr wParam, qintptr lParam) {
    // The view is looked up here, on the user-interface thread: it may have gone since the message was
    // sent.
    if (CMarovindleView* pView = FindView(reinterpret_cast<Platform::Gfx::HWND>(window))) {
        CWindowMessageEvent event(message, wParam, lParam);
        // sendEvent returns only after the view has handled the event, so an event on the stack
        // lives long enough.
        QCoreApplication::sendEvent(pView, &event);
    }
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // spontaneous() is true when the window system caused the event, for instance on return from
    // the minimized state, and false when the program showed the window.
    m_dockLayout.OnWindowShown(event->spontaneous());
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!m_documentWindows.MayCloseEveryDocument()) {
        // The window stays open; nothing has been stopped or saved at this point.
        event->ignore();
        return;
    }
    // Every document goes with the window: its world steps no more, and a step under way gives up, so
    // that the lock the settings are read under waits for no step of a crowded scene.
    for (CChildFrame* pWindow : m_documentWindows.GetWindows())
        pWindow->GetDocument().StopWorldFrames();
    m_frameTimer.stop();
    // Runs before the base class handles the event, while the window and its panes still stand and
    // can be measured.
    SaveSettingsOnce();
    QMainWindow::closeEvent(event);
}

void CMainFrame::RestoreWindowLayout() {
    m_dockLayout.Restore();
}

void CMainFrame::SaveSettingsOnce() {
    // A repeated close request does not write the settings a second time.
    if (m_settingsSaved)
        return;
    // The dock layout goes first because SaveSettings ends with the commit.
    m_dockLayout.Save();
    CStatus status;
    SaveSettings(&status);
    m_settingsSaved = true;
}

} // namespace Application
