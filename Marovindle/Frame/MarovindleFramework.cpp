#include "Marovindle/Frame/MarovindleFramework.h"

#include "Common/RelTrace.h"
#include "Marovindle/Core/AutoSaveFolder.h"
#include "Marovindle/Core/FileFailureText.h"
#include "Marovindle/Core/MarovindleApp.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Frame/ChildFrame.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Marovindle/Frame/ProgressDialog.h"
#include "Marovindle/Frame/QtServices.h"
#include "Marovindle/Panes/QtText.h"
#include "Platform/EndSignals.h"
#include "Platform/TextCodec.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace Application {

CMarovindleFramework::CMarovindleFramework(CMarovindleMan& manager, CQtServices& services,
                                           Platform::CRegistry& registry,
                                           Direct3DUtil::CDirect3DManager& direct3D, SCommandLine commandLine)
    : m_manager(manager), m_services(services), m_registry(registry), m_direct3D(direct3D),
      m_commandLine(std::move(commandLine)) {}

CMarovindleFramework::~CMarovindleFramework() {
    DestroyMainFrame();
}

void CMarovindleFramework::DestroyMainFrame() {
    if (!m_frame)
        return;
    CloseEveryDocument();
    SCommandManagerServices services = m_manager.GetServices();
    services.views = nullptr;
    services.recentFiles = nullptr;
    m_manager.SetServices(services);
    m_manager.SetMainFrame(nullptr);
    m_frame.reset();
}

IMainFrame* CMarovindleFramework::CreateMainFrame(CStatus* pStatus) {
    auto frame = std::make_unique<CMainFrame>(m_manager, m_services, m_services, m_registry, m_direct3D);
    // The core reaches the window through the manager already while the window starts.
    m_manager.SetMainFrame(frame.get());
    if (!frame->Create(pStatus)) {
        m_manager.SetMainFrame(nullptr);
        PassThrough(pStatus);
        return nullptr;
    }
    // Queued: a menu item's command runs once the menu has done with the item. Opening, closing or
    // bringing up a document refills the panes and changes the active window, which must not happen
    // under the menu's own code.
    connect(frame.get(), &CMainFrame::CommandInvoked, this, &CMarovindleFramework::OnMenuCommand,
            Qt::QueuedConnection);
    connect(frame.get(), &CMainFrame::DocumentCloseRequested, this, [this](CMarovindleDoc* pDocument) {
        CStatus status;
        CloseDocument(pDocument, &status);
    });
    m_frame = std::move(frame);
    m_frame->GetState().repeatPlayback = m_commandLine.play;
    SCommandManagerServices services = m_manager.GetServices();
    services.views = m_frame.get();
    services.modelFileQuestion = &m_services;
    services.recentFiles = m_frame.get();
    m_manager.SetServices(services);
    return m_frame.get();
}

BOOL CMarovindleFramework::ProcessCommandLine(CStatus* pStatus) {
    if (m_commandLine.documentPath.IsEmpty())
        return NewDocument(pStatus);
    // A scene that cannot be read has shown its message; the program goes on without a document, as
    // after a failed open from the menu, unless nobody is there to go on with it.
    CStatus opened;
    if (!OpenDocumentFile(m_commandLine.documentPath, &opened) && m_commandLine.unattended) {
        *pStatus = std::move(opened);
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

void CMarovindleFramework::ShowMainWindow() {
    // At the size the window was left at, or its default size.
    m_frame->show();
}

void CMarovindleFramework::StartAutoSaveTimer(uint32_t periodMilliseconds) {
    if (!m_autoSaveTimer) {
        m_autoSaveTimer = new QTimer(this);
        connect(m_autoSaveTimer, &QTimer::timeout, this, [this] {
            if (m_app)
                m_app->OnAutoSaveTimer();
        });
    }
    m_autoSaveTimer->start(int(periodMilliseconds));
}

void CMarovindleFramework::WatchEndSignals() {
    const int descriptor = Platform::CatchEndSignals();
    if (descriptor < 0) {
        VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), 0,
                                    u"終了の要求を受け取れないため、ログアウト時には保存せずに終了します\n");
        return;
    }
    auto* pNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(pNotifier, &QSocketNotifier::activated, this, [this] {
        while (const int signal = Platform::TakeEndSignal())
            OnEndSignal(signal);
    });
}

void CMarovindleFramework::OnEndSignal(int signal) {
    if (m_endTimer)
        return;
    VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), 0,
                                u"終了の要求 (シグナル %d) を受けたため、保存して終了します\n", signal);
    // An open under way, a recovered document's among them, ends as its キャンセル ends it, and so does
    // any other long operation: nothing half done is saved, and the copy being recovered stays.
    CancelRunningProcedures();
    // At once, also when a dialog is up: nobody may be there to close it, and the system may end the
    // process soon after.
    CStatus status;
    std::vector<CString> notKept;
    const int exitCode = !m_app || m_app->SaveDocumentsForNextStart(&notKept, &status) ? 0 : 1;
    if (exitCode != 0)
        ReportDocumentsNotKept(signal, notKept, status);
    status.Clear();
    if (m_frame)
        m_frame->SaveSettingsOnce();
    // A dialog's loop, the main one, and one that code going on after a dialog starts: each ends.
    m_endTimer = new QTimer(this);
    connect(m_endTimer, &QTimer::timeout, this, [exitCode] { QApplication::exit(exitCode); });
    m_endTimer->start(0);
    QApplication::exit(exitCode);
}

void CMarovindleFramework::CancelRunningProcedures() {
    for (QWidget* pWindow : QApplication::topLevelWidgets())
        if (auto* pDialog = qobject_cast<CDialogProgressProcedure*>(pWindow);
            pDialog && *pDialog->GetRunning())
            pDialog->reject();
}

void CMarovindleFramework::ReportDocumentsNotKept(int signal, const std::vector<CString>& titles,
                                                  const CStatus& failure) {
    QStringList names;
    for (const CString& title : titles)
        names.append(ToQString(title));
    std::fprintf(stderr,
                 "Marovindle: ended by signal %d; the changes of these documents could not be saved into the "
                 "automatic-save folder %s and are lost: %s (%s)\n",
                 signal, qPrintable(ToQString(m_app->GetAutoSaveFolder())),
                 qPrintable(names.join(QStringLiteral(", "))),
                 qPrintable(ToQString(FileFailureReason(failure))));
}

bool CMarovindleFramework::IsModalWindowOpen() const {
    return QApplication::activeModalWidget() != nullptr;
}

BOOL CMarovindleFramework::NewDocument(CStatus* pStatus) {
    auto document = std::make_unique<CMarovindleDoc>(m_manager);
    if (!document->OnNewDocument(pStatus))
        return PassThrough(pStatus);
    document->SetTitle(m_newDocumentNames.Next(OpenTitles()));
    return ShowDocument(std::move(document), pStatus);
}

BOOL CMarovindleFramework::OpenDocumentFile(const CString& path, CStatus* pStatus) {
    // A file already open brings its window up with the work in it, as a second read of it would not.
    if (CMarovindleDoc* pOpen = m_app->FindDocumentOfFile(path)) {
        if (m_frame)
            m_frame->ActivateDocumentWindow(*pOpen);
        return SuccessReturn(pStatus);
    }
    std::unique_ptr<CMarovindleDoc> document = ReadDocument(path, pStatus);
    if (!document || !ShowDocument(std::move(document), pStatus))
        return PassThrough(pStatus);
    if (m_commandLine.play) {
        CStatus playing;
        m_app->GetDocuments().back()->SetMotionState(Direct3DUtil::CMotionState::Playing, &playing);
    }
    return SuccessReturn(pStatus);
}

BOOL CMarovindleFramework::RecoverDocumentFile(const SLeftDocument& copy, BOOL untitled, CStatus* pStatus) {
    std::unique_ptr<CMarovindleDoc> document;
    {
        // The recent files name the user's scene files, never a copy in the automatic-save folder.
        SCommandManagerServices services = m_manager.GetServices();
        IRecentFiles* pRecentFiles = std::exchange(services.recentFiles, nullptr);
        m_manager.SetServices(services);
        document = ReadDocument(copy.copy, pStatus);
        services.recentFiles = pRecentFiles;
        m_manager.SetServices(services);
    }
    if (!document)
        return PassThrough(pStatus);
    // Untitled copies of one scene look alike: their windows name the scene and the copy's time.
    document->TakeOverFromCopy(copy, untitled);
    const CString& scenePath = document->GetPathName();
    const std::filesystem::path copyFile(Platform::Utf16ToUtf8(copy.copy.Str()));
    const std::filesystem::path scene(Platform::Utf16ToUtf8(scenePath.Str()));
    // The title the document had: its file's name, or, for one that had no file of its own, the
    // untitled document's name the copy kept. Any other document without a file is named as a new
    // document is, and so is one whose name an open document has (one of another run that died).
    const bool wasUntitled = copy.scenePath.IsEmpty() || !copy.ownsScene;
    CString title(
        Platform::Utf8ToUtf16(scenePath.IsEmpty() ? copyFile.stem().string() : scene.filename().string()));
    if (scenePath.IsEmpty() && (!wasUntitled || IsTitleTaken(title)))
        title = m_newDocumentNames.Next(OpenTitles());
    document->SetTitle(title);
    // What the copy holds is not in the user's file: closing asks, saving writes the file.
    document->SetModifiedFlag(1);
    return ShowDocument(std::move(document), pStatus);
}

std::unique_ptr<CMarovindleDoc> CMarovindleFramework::ReadDocument(const CString& path, CStatus* pStatus) {
    auto document = std::make_unique<CMarovindleDoc>(m_manager);
    if (!document->OnOpenDocument(path, pStatus)) {
        CStatus closing;
        document->OnCloseDocument(&closing);
        PassThrough(pStatus);
        return nullptr;
    }
    return document;
}

BOOL CMarovindleFramework::ShowDocument(std::unique_ptr<CMarovindleDoc> document, CStatus* pStatus) {
    CMainFrame* pFrame = m_frame ? m_frame.get() : static_cast<CMainFrame*>(m_manager.GetMainFrameOrNull());
    if (!pFrame) {
        CStatus closing;
        document->OnCloseDocument(&closing);
        return ErrorReturn(pStatus, StatusWrongState);
    }
    CMarovindleDoc* pDocument = m_app->AddDocument(std::move(document));
    if (!pFrame->AddDocumentWindow(*pDocument, pStatus)) {
        CStatus closing;
        m_app->CloseDocument(pDocument, &closing);
        return PassThrough(pStatus);
    }
    pFrame->OnDocumentTitleChanged(*pDocument);
    // Its window became the active one, which made it the active document.
    return SuccessReturn(pStatus);
}

std::vector<CString> CMarovindleFramework::OpenTitles() const {
    std::vector<CString> titles;
    for (const std::unique_ptr<CMarovindleDoc>& open : m_app->GetDocuments())
        titles.push_back(open->GetTitle());
    return titles;
}

bool CMarovindleFramework::IsTitleTaken(const CString& title) const {
    const auto& documents = m_app->GetDocuments();
    return std::any_of(documents.begin(), documents.end(), [&](const std::unique_ptr<CMarovindleDoc>& open) {
        return !CMarovindleApp::IsUntouchedNewDocument(*open) &&
               (open->GetTitle() == title || open->GetTitle() == title + u"*");
    });
}

CMarovindleDoc* CMarovindleFramework::CurrentDocument() const {
    return m_frame ? m_frame->GetCurrentDoc() : nullptr;
}

BOOL CMarovindleFramework::OnFileOpen(CStatus* pStatus) {
    SOpenFileRequest request;
    request.filter = u"VKD Files (*.VKD)|*.vkd;*.VKD|All Files(*.*)|*.*||";
    request.defaultExtension = u".vkd";
    request.kind = EFileKind::Scene;
    if (const CMarovindleDoc* pDocument = CurrentDocument())
        request.folder = SceneFolder(pDocument->GetPathName());
    CString path;
    if (!m_services.ChooseFileToOpen(request, &path))
        return SilentReturn(pStatus, StatusCancelled);
    return OpenDocumentFile(path, pStatus);
}

BOOL CMarovindleFramework::OnFileSave(CStatus* pStatus) {
    CMarovindleDoc* pDocument = CurrentDocument();
    if (!pDocument)
        return ErrorReturn(pStatus, StatusWrongState);
    // A document never saved asks for its file first.
    return pDocument->DoSave(pDocument->GetPathName(), pStatus);
}

BOOL CMarovindleFramework::OnFileSaveAs(CStatus* pStatus) {
    CMarovindleDoc* pDocument = CurrentDocument();
    if (!pDocument)
        return ErrorReturn(pStatus, StatusWrongState);
    return pDocument->DoSave(CString(), pStatus);
}

BOOL CMarovindleFramework::CloseDocument(CMarovindleDoc* pDocument, CStatus* pStatus) {
    // The request was queued: the document may have closed in the meantime.
    const auto& documents = m_app->GetDocuments();
    const bool open = std::any_of(documents.begin(), documents.end(),
                                  [&](const auto& document) { return document.get() == pDocument; });
    if (!open)
        return ErrorReturn(pStatus, StatusNotFound);
    if (!pDocument->SaveModified())
        return SilentReturn(pStatus, StatusCancelled);
    return CloseDocumentWithWindows(pDocument, pStatus);
}

BOOL CMarovindleFramework::CloseDocumentWithWindows(CMarovindleDoc* pDocument, CStatus* pStatus) {
    pDocument->StopWorldFrames();
    // The views free their render parameters while the document's world still exists.
    m_frame->RemoveDocumentWindows(*pDocument);
    return m_app->CloseDocument(pDocument, pStatus);
}

void CMarovindleFramework::CloseEveryDocument() {
    if (!m_app)
        return;
    std::vector<CMarovindleDoc*> open;
    for (const std::unique_ptr<CMarovindleDoc>& document : m_app->GetDocuments())
        open.push_back(document.get());
    // Every world stops first: each close takes the device lock, which the step of a crowded scene
    // would otherwise hold.
    for (CMarovindleDoc* pDocument : open)
        pDocument->StopWorldFrames();
    for (CMarovindleDoc* pDocument : open) {
        CStatus closed;
        CloseDocumentWithWindows(pDocument, &closed);
        closed.Clear();
    }
}

BOOL CMarovindleFramework::CloseActiveDocument(CStatus* pStatus) {
    CMarovindleDoc* pDocument = CurrentDocument();
    if (!pDocument)
        return ErrorReturn(pStatus, StatusWrongState);
    return CloseDocument(pDocument, pStatus);
}

BOOL CMarovindleFramework::OpenRecentFile(uint32_t index, CStatus* pStatus) {
    const std::vector<CString>& files = m_frame->GetRecentFiles().GetFiles();
    if (index >= files.size())
        return ErrorReturn(pStatus, StatusOutOfRange);
    // A copy: opening the file moves it to the front of the list.
    const CString path = files[index];
    if (!OpenDocumentFile(path, pStatus)) {
        m_frame->RemoveRecentFile(path);
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CMarovindleFramework::OpenNewWindow(CStatus* pStatus) {
    CMarovindleDoc* pDocument = CurrentDocument();
    if (!pDocument)
        return ErrorReturn(pStatus, StatusWrongState);
    return m_frame->AddDocumentWindow(*pDocument, pStatus) ? SuccessReturn(pStatus) : PassThrough(pStatus);
}

BOOL CMarovindleFramework::SplitActiveWindow(CStatus* pStatus) {
    CChildFrame* pWindow = m_frame ? m_frame->GetActiveDocumentWindow() : nullptr;
    if (!pWindow)
        return ErrorReturn(pStatus, StatusWrongState);
    const uint32_t side = pWindow->GetViews().size() == 1 ? 2 : 1;
    return pWindow->SetPanes(side, side, pStatus);
}

bool CMarovindleFramework::OnCommand(uint32_t id, CStatus* pStatus) {
    if (IsRecentFileCommand(id)) {
        OpenRecentFile(id - CommandFileMruFirst, pStatus);
        return true;
    }
    switch (id) {
    case CommandFileNew:
        NewDocument(pStatus);
        return true;
    case CommandFileOpen:
        OnFileOpen(pStatus);
        return true;
    case CommandFileClose:
        CloseActiveDocument(pStatus);
        return true;
    case CommandFileSave:
        OnFileSave(pStatus);
        return true;
    case CommandFileSaveAs:
        OnFileSaveAs(pStatus);
        return true;
    case CommandEnableIk:
        m_manager.OnEnableIk(pStatus);
        return true;
    case CommandEnableIkWhileMotionPlay:
        m_manager.OnEnableIkWhileMotionPlay(pStatus);
        return true;
    case CommandWindowNew:
        OpenNewWindow(pStatus);
        return true;
    case CommandWindowSplit:
        SplitActiveWindow(pStatus);
        return true;
    case CommandAppAbout:
        ShowAboutBox();
        return true;
    case CommandAppExit:
        if (m_frame)
            m_frame->close();
        return true;
    default:
        return false;
    }
}

void CMarovindleFramework::OnMenuCommand(uint32_t id) {
    // The command of a window that has gone since.
    if (!m_frame)
        return;
    CStatus status;
    OnCommand(id, &status);
}

void CMarovindleFramework::ShowAboutBox() {
    QMessageBox::about(
        m_frame.get(), QStringLiteral("バージョン情報 Marovindle"),
        QStringLiteral("Marovindle, Version %1\nCopyright (C) Vuskolab").arg(QStringLiteral(MV_VERSION)));
}

} // namespace Application
