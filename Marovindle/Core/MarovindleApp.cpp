#include "Marovindle/Core/MarovindleApp.h"

#include "Common/CommonHelpers.h"
#include "Common/RelTrace.h"
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Core/ApplicationFramework.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Marovindle/Core/AutoSaveFolder.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/UserInterfaceThread.h"
#include "Platform/TextCodec.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace Application {

using VSKCommon::CRelTrace;
using VSKCommon::CRelTraceCategory;

namespace {

// Left in the automatic-save folder while the program runs: found at a start, it tells that the
// last run did not end normally.
constexpr const char* RunningMarkName = ".running";
constexpr const char16_t* AutoSaveExtension = u".vkd";

std::filesystem::path PathOf(const CString& text) {
    return std::filesystem::path(Platform::Utf16ToUtf8(text.Str()));
}

CString TextOf(const std::filesystem::path& path) {
    return CString(Platform::Utf8ToUtf16(path.string()));
}

// A document's title as a file name: no folder separators, no trailing modified mark.
CString FileNameFromTitle(const CString& title) {
    std::u16string name = title.Str();
    if (!name.empty() && name.back() == u'*')
        name.pop_back();
    for (char16_t& c : name) {
        if (c == u'/' || c == u'\\' || c == u'\0')
            c = u'_';
    }
    if (name.empty() || name == u"." || name == u"..")
        name = u"Document";
    return CString(name);
}

std::vector<std::filesystem::path> SavedDocumentsIn(const CString& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(folder), error)) {
        if (entry.is_regular_file(error) && entry.path().extension() == ".vkd")
            found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

CMarovindleApp::CMarovindleApp(CMarovindleMan& manager, const SApplicationServices& services)
    : m_manager(manager), m_services(services) {
    SCommandManagerServices managerServices;
    managerServices.prompt = this;
    managerServices.fileChooser = services.fileChooser;
    managerServices.progressRunner = services.progressRunner;
    managerServices.platform = services.platform;
    m_manager.SetServices(managerServices);
    m_previousFatalHandler = SetFatalStatusHandler(this);
}

CMarovindleApp::~CMarovindleApp() {
    SetFatalStatusHandler(m_previousFatalHandler);
    CStatus status;
    while (!m_documents.empty())
        if (!CloseDocument(m_documents.back().get(), &status))
            m_documents.pop_back();
    status.Clear();
}

int CMarovindleApp::InitInstance() {
    ReadAutoSaveSettings();
    CStatus logStatus;
    StartLog(&logStatus);
    logStatus.Clear();

    CStatus status;
    if (!m_manager.Initialize(&status)) {
        ShowMessage(CString::Formatted(u"アプリケーションの初期化に失敗しました(%08x)。終了します。",
                                       status.GetStatus()),
                    EPromptButtons::OK, EPromptIcon::None);
        status.Clear();
        return -1;
    }
    IMainFrame* pFrame = m_services.framework->CreateMainFrame(&status);
    if (!pFrame) {
        status.Clear();
        return 0;
    }
    m_manager.SetMainFrame(pFrame);
    pFrame->SetAutoSaveSettings(m_autoSaveEnable ? 1 : 0, m_autoSaveInterval, m_autoSaveFolder);
    if (!m_services.framework->ProcessCommandLine(&status)) {
        status.Clear();
        return 0;
    }
    m_services.framework->ShowMainWindow();
    OfferRecovery();
    MarkRunStarted();
    if (CMarovindleDoc* pCurrent = pFrame->GetCurrentDoc()) {
        m_manager.ActivateDocument(nullptr, 1, &status);
        m_manager.ActivateDocument(pCurrent, 1, &status);
    }
    status.Clear();
    return 1;
}

int CMarovindleApp::ExitInstance() {
    m_manager.Terminate();
    EndLog();
    MarkRunEnded();
    return 0;
}

void CMarovindleApp::ReadAutoSaveSettings() {
    IApplicationPlatform& platform = *m_services.platform;
    m_autoSaveEnable = platform.GetSettingInteger(u"AutoSaveEnable", 1) != 0 ? 1 : 0;
    m_autoSaveInterval = platform.GetSettingInteger(u"AutoSaveInterval", 300000);
    m_autoSaveFolder = platform.GetSettingText(u"AutoSavePath", CString());
    if (m_autoSaveFolder.IsEmpty())
        m_autoSaveFolder = Application::GetAutoSaveFolder(platform);
}

BOOL CMarovindleApp::StartLog(CStatus* pStatus) {
    IApplicationPlatform& platform = *m_services.platform;
    const CString folder = platform.GetExecutableFolder();
    const CString name = platform.GetExecutableName();
    // Without the executable's path there is no place for the log: the empty path fails to open.
    const CString path =
        folder.IsEmpty() || name.IsEmpty() ? CString() : folder + u"/" + ChangeFileExtension(name, u".log");
    if (!VSKCommon::StartLogAt(path, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

void CMarovindleApp::EndLog() {
    VSKCommon::EndLog();
}

EPromptAnswer CMarovindleApp::ShowMessage(const CString& text, EPromptButtons buttons, EPromptIcon icon) {
    m_modalDialog = 1;
    const EPromptAnswer answer = m_services.prompt->ShowMessage(text, buttons, icon);
    m_modalDialog = 0;
    return answer;
}

BOOL CMarovindleApp::OnFatalStatus(CStatus& status) {
    const uint32_t code = status.GetStatus();
    if (!m_services.userInterfaceThread->IsUserInterfaceThread()) {
        ForwardFatalStatus(code);
        return 0;
    }
    return HandleFatalStatus(code);
}

// Another thread never saves or asks: the user-interface thread does, once for the statuses that
// arrive before it gets to them.
void CMarovindleApp::ForwardFatalStatus(uint32_t code) {
    if (m_fatalForwarded.exchange(1) != 0)
        return;
    m_services.userInterfaceThread->Post([this, code] {
        m_fatalForwarded = 0;
        HandleFatalStatus(code);
    });
}

BOOL CMarovindleApp::HandleFatalStatus(uint32_t code) {
    const bool anyOpen = !m_documents.empty();
    const bool canSave = anyOpen && !m_autoSaveFolder.IsEmpty();
    bool saveTried = false;
    // A fatal status of the save itself finds the flag set and skips a second save.
    if (canSave && m_fatalHandling.exchange(1) == 0) {
        CStatus saved;
        SaveAllDocuments(0, &saved);
        saved.Clear();
        saveTried = true;
        m_fatalHandling = 0;
    }
    const CString errorName = IsMemoryShortageCode(code) ? u"メモリ不足エラー" : u"致命的なエラー";
    if (!canSave) {
        ShowMessage(CString::Formatted(u"%sが発生しました。\nアプリケーションを終了します。", errorName),
                    EPromptButtons::OK, EPromptIcon::Error);
        m_services.platform->PostQuit(-1);
        return 0;
    }
    const CString text =
        saveTried
            ? CString::Formatted(u"%sが発生したため、ドキュメントの自動保存を試行しました。\n("
                                 u"この後、再起動せず異常終了した場合"
                                 u"は下記フォルダに自動保存ファイルが\n残っている可能性があります)。\n\n%"
                                 u"s\n\nアプリケーションの状"
                                 u"態回復のため、再起動マネージャによる再起動を\n試行しますか？\n\n("
                                 u"再起動のため強制的にエラーを発"
                                 u"生します。自動保存されている場合、\n再起動後に自動保存ファイルによるドキュ"
                                 u"メントの回復を選択で"
                                 u"きます。\n再起動しない場合は、手動でアプリケーションを起動してください)",
                                 errorName, m_autoSaveFolder)
            : CString::Formatted(u"%sが発生しました。\n("
                                 u"下記フォルダへドキュメントの自動保存を試行しましたが、\n再度エラーが発生"
                                 u"したため保存できていない可能性があります)\n\n%"
                                 u"s\n\nアプリケーションの状態回復のため、再起動マ"
                                 u"ネージャによる再起動を\n試行しますか？\n\n("
                                 u"再起動のため強制的にエラーを発生します。自動保存さ"
                                 u"れている場合、\n再起動後に自動保存ファイルによるドキュメントの回復を選択で"
                                 u"きます。\n再起動しな"
                                 u"い場合は、手動でアプリケーションを起動してください)",
                                 errorName, m_autoSaveFolder);
    if (ShowMessage(text, EPromptButtons::OKCancel, EPromptIcon::Error) != EPromptAnswer::OK)
        return 0;
    // The saved documents stay with the running mark: the next start offers them.
    m_services.platform->EndProcess(FatalExitCode);
    return 0;
}

BOOL CMarovindleApp::AutoSaveDocuments(CStatus* pStatus) {
    if (!m_autoSaveEnable || m_autoSaveFolder.IsEmpty())
        return SuccessReturn(pStatus);
    SaveAllDocuments(1, pStatus);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleApp::SaveAllDocuments(BOOL onlyModified, CStatus* pStatus) {
    BOOL savedAny = 0;
    std::vector<std::u16string> used;
    for (const std::unique_ptr<CMarovindleDoc>& document : m_documents) {
        if (onlyModified && !document->IsModified())
            continue;
        const CString path = UniqueAutoSavePath(document->GetTitle(), used);
        CStatus saved;
        if (document->SaveCopyAs(path, &saved)) {
            savedAny = 1;
            m_autoSavedFiles.push_back(path.Str());
        }
        saved.Clear();
    }
    if (!savedAny)
        return ErrorReturn(pStatus, StatusNoData);
    return SuccessReturn(pStatus);
}

CString CMarovindleApp::UniqueAutoSavePath(const CString& title, std::vector<std::u16string>& used) const {
    const CString base = m_autoSaveFolder + u"/" + FileNameFromTitle(title);
    CString path = base + AutoSaveExtension;
    for (uint32_t n = 2; std::find(used.begin(), used.end(), path.Str()) != used.end(); ++n)
        path = base + CString::Formatted(u"-%u", n) + AutoSaveExtension;
    used.push_back(path.Str());
    return path;
}

void CMarovindleApp::OfferRecovery() {
    if (m_autoSaveFolder.IsEmpty())
        return;
    std::error_code error;
    if (!std::filesystem::exists(PathOf(m_autoSaveFolder) / RunningMarkName, error))
        return;
    const std::vector<std::filesystem::path> saved = SavedDocumentsIn(m_autoSaveFolder);
    if (saved.empty())
        return;
    CString names;
    for (const std::filesystem::path& path : saved)
        names += TextOf(path.filename()) + u"\n";
    const EPromptAnswer answer = ShowMessage(
        CString::Formatted(u"前回、アプリケーションが正常に終了しなかったため、自動保存されたドキュメントが"
                           u"残っています。\n\n%s%s\n\n開いて回復しますか？\n(「いいえ」で破棄します)",
                           names, m_autoSaveFolder),
        EPromptButtons::YesNoCancel, EPromptIcon::Question);
    for (const std::filesystem::path& path : saved) {
        if (answer == EPromptAnswer::Yes) {
            CStatus opened;
            m_services.framework->OpenDocumentFile(TextOf(path), &opened);
            opened.Clear();
        } else if (answer == EPromptAnswer::No) {
            std::filesystem::remove(path, error);
        }
    }
}

void CMarovindleApp::MarkRunStarted() {
    if (m_autoSaveFolder.IsEmpty())
        return;
    std::ofstream mark(PathOf(m_autoSaveFolder) / RunningMarkName);
}

// A normal end: the user was asked to save every document, so this run's automatic saves go.
void CMarovindleApp::MarkRunEnded() {
    if (m_autoSaveFolder.IsEmpty())
        return;
    std::error_code error;
    for (const std::u16string& path : m_autoSavedFiles)
        std::filesystem::remove(PathOf(CString(path)), error);
    m_autoSavedFiles.clear();
    std::filesystem::remove(PathOf(m_autoSaveFolder) / RunningMarkName, error);
}

CMarovindleDoc* CMarovindleApp::NewDocument(CStatus* pStatus) {
    auto document = std::make_unique<CMarovindleDoc>(m_manager);
    if (!document->OnNewDocument(pStatus)) {
        PassThrough(pStatus);
        return nullptr;
    }
    return AddDocument(std::move(document));
}

CMarovindleDoc* CMarovindleApp::AddDocument(std::unique_ptr<CMarovindleDoc> document) {
    m_documents.push_back(std::move(document));
    return m_documents.back().get();
}

BOOL CMarovindleApp::CloseDocument(CMarovindleDoc* pDocument, CStatus* pStatus) {
    const auto found =
        std::find_if(m_documents.begin(), m_documents.end(),
                     [&](const std::unique_ptr<CMarovindleDoc>& d) { return d.get() == pDocument; });
    if (found == m_documents.end())
        return ErrorReturn(pStatus, StatusNotFound);
    CStatus deactivated;
    m_manager.ActivateDocument(pDocument, 0, &deactivated);
    IMainFrame* pFrame = m_manager.GetMainFrameOrNull();
    // The document goes while the render thread is kept out, as its world went.
    Direct3DUtil::PCDevice3DManagerWithLock lock(pFrame ? pFrame->GetDevice3DManager() : nullptr);
    if (!pDocument->OnCloseDocument(pStatus))
        return PassThrough(pStatus);
    m_documents.erase(found);
    return SuccessReturn(pStatus);
}

} // namespace Application
