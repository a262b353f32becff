#include "Marovindle/Core/MarovindleApp.h"

#include "Common/CommonHelpers.h"
#include "Common/RelTrace.h"
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Core/ApplicationFramework.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Marovindle/Core/AutoSaveFolder.h"
#include "Marovindle/Core/FileFailureText.h"
#include "Marovindle/Core/FileOnDisk.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/RecoveredCopy.h"
#include "Marovindle/Core/UserInterfaceThread.h"
#include "Platform/Clock.h"
#include "Platform/Process.h"
#include "Platform/TextCodec.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

namespace Application {

using VSKCommon::CRelTrace;
using VSKCommon::CRelTraceCategory;

namespace {

constexpr const char16_t* AutoSaveExtension = u".vkd";
// How long the fatal-status save waits for the render thread to finish its frame. A render thread
// that does not let go (it may be what failed) must not cost the user the save.
constexpr uint32_t FatalSaveLockWaitMs = 2000;

std::filesystem::path PathOf(const CString& text) {
    return std::filesystem::path(Platform::Utf16ToUtf8(text.Str()));
}

// Whether the name ends with the extension, in any case of its ASCII letters.
bool EndsWithExtension(std::u16string_view name, std::u16string_view extension) {
    if (name.size() <= extension.size())
        return false;
    const auto lower = [](char16_t c) {
        return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
    };
    return std::equal(extension.begin(), extension.end(), name.end() - extension.size(),
                      [&](char16_t e, char16_t n) { return lower(e) == lower(n); });
}

// A document's title as the user reads it, without the trailing modified mark.
std::u16string TitleWithoutMark(const CString& title) {
    std::u16string name = title.Str();
    if (!name.empty() && name.back() == u'*')
        name.pop_back();
    return name;
}

// The documents' titles, and those titles in one line.
std::vector<CString> TitlesOf(const std::vector<const CMarovindleDoc*>& documents) {
    std::vector<CString> titles;
    for (const CMarovindleDoc* pDocument : documents)
        titles.push_back(CString(TitleWithoutMark(pDocument->GetTitle())));
    return titles;
}

CString JoinedTitles(const std::vector<const CMarovindleDoc*>& documents) {
    CString joined;
    for (const CString& title : TitlesOf(documents))
        joined += (joined.IsEmpty() ? CString() : CString(u", ")) + title;
    return joined;
}

// A document's title as a file name without its extension: no folder separators, no trailing
// modified mark, no ".vkd" of a scene file's name.
CString FileNameFromTitle(const CString& title) {
    std::u16string name = TitleWithoutMark(title);
    if (EndsWithExtension(name, AutoSaveExtension))
        name.resize(name.size() - std::u16string_view(AutoSaveExtension).size());
    for (char16_t& c : name) {
        if (c == u'/' || c == u'\\' || c == u'\0')
            c = u'_';
    }
    if (name.empty() || name == u"." || name == u"..")
        name = u"Document";
    return CString(name);
}

// Takes the lock without waiting longer than timeoutMs on the clock.
bool LockWithin(std::unique_lock<std::recursive_mutex>& lock, Platform::IClock& clock, uint32_t timeoutMs) {
    return Platform::WaitOnClock(clock, timeoutMs, [&](uint32_t ms) {
        const uint32_t start = Platform::GetTickCount();
        while (!lock.try_lock()) {
            if (Platform::GetTickCount() - start >= ms)
                return false;
            Platform::Sleep(1);
        }
        return true;
    });
}

} // namespace

CMarovindleApp::CMarovindleApp(CMarovindleMan& manager, const SApplicationServices& services)
    : m_manager(manager), m_services(services) {
    SCommandManagerServices managerServices;
    managerServices.prompt = this;
    managerServices.fileChooser = services.fileChooser;
    managerServices.progressRunner = services.progressRunner;
    managerServices.platform = services.platform;
    managerServices.clock = services.clock;
    managerServices.openDocuments = this;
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
    // Before the first scene, so that scenes opened and closed again and again leave nothing behind.
    Platform::KeepFreedMemoryBounded();
    // The log first, so that it has what reading the settings traces.
    CStatus logStatus;
    StartLog(&logStatus);
    logStatus.Clear();
    ReadAutoSaveSettings();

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
    // The run first: recovered documents are saved into its folder before the dead runs' copies go.
    StartRun();
    OfferRecovery();
    if (CMarovindleDoc* pCurrent = pFrame->GetCurrentDoc()) {
        m_manager.ActivateDocument(nullptr, 1, &status);
        m_manager.ActivateDocument(pCurrent, 1, &status);
    }
    status.Clear();
    return 1;
}

int CMarovindleApp::ExitInstance() {
    // Documents still open (the framework closes them with its windows first) step no more: none of
    // their locks waits for a step as they go.
    for (const std::unique_ptr<CMarovindleDoc>& document : m_documents)
        document->StopWorldFrames();
    m_manager.Terminate();
    EndLog();
    // A normal end: the user was asked to save every document, so this run's automatic saves go.
    if (!m_keepRun)
        m_run.End();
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
        SaveForFatalStatus(&saved);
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
                                 errorName, SaveFolder())
            : CString::Formatted(u"%sが発生しました。\n("
                                 u"下記フォルダへドキュメントの自動保存を試行しましたが、\n再度エラーが発生"
                                 u"したため保存できていない可能性があります)\n\n%"
                                 u"s\n\nアプリケーションの状態回復のため、再起動マ"
                                 u"ネージャによる再起動を\n試行しますか？\n\n("
                                 u"再起動のため強制的にエラーを発生します。自動保存さ"
                                 u"れている場合、\n再起動後に自動保存ファイルによるドキュメントの回復を選択で"
                                 u"きます。\n再起動しな"
                                 u"い場合は、手動でアプリケーションを起動してください)",
                                 errorName, SaveFolder());
    if (ShowMessage(text, EPromptButtons::OKCancel, EPromptIcon::Error) != EPromptAnswer::OK)
        return 0;
    // The saved documents stay with the running mark: the next start offers them.
    m_services.platform->EndProcess(FatalExitCode);
    return 0;
}

void CMarovindleApp::OnAutoSaveTimer() {
    if (!m_autoSaveEnable || m_autoSaveFolder.IsEmpty())
        return;
    const uint32_t now = Clock().GetTickCount();
    if (now - m_lastAutoSaveTick < m_autoSaveInterval)
        return;
    // A message box, a dialog or a long procedure holds the program in the middle of a change: the
    // save waits for the first tick after it ends.
    if (m_modalDialog || m_manager.GetProcedureRunning() || m_services.framework->IsModalWindowOpen())
        return;
    m_lastAutoSaveTick = now;
    CStatus saved;
    AutoSaveDocuments(&saved);
}

BOOL CMarovindleApp::AutoSaveDocuments(CStatus* pStatus) {
    if (!m_autoSaveEnable || m_autoSaveFolder.IsEmpty())
        return SuccessReturn(pStatus);
    std::vector<const CMarovindleDoc*> notSaved;
    if (!SaveModifiedIntoRun(&notSaved, pStatus)) {
        TellAutoSaveFailed(notSaved, *pStatus);
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CMarovindleApp::SaveDocumentsForNextStart(std::vector<CString>* pNotKept, CStatus* pStatus) {
    m_endRequested = true;
    // Also when a copy fails: the one an earlier interval save wrote stays for the next start.
    m_keepRun =
        std::any_of(m_documents.begin(), m_documents.end(),
                    [](const std::unique_ptr<CMarovindleDoc>& document) { return document->IsModified(); });
    if (!m_keepRun)
        return SuccessReturn(pStatus);
    std::vector<const CMarovindleDoc*> notSaved;
    if (!SaveModifiedIntoRun(&notSaved, pStatus)) {
        CRelTrace::Trace({}, CRelTraceCategory::App(), 0,
                         u"終了の要求で、次のドキュメントを自動保存フォルダ %s に保存できませんでした。"
                         u"変更は失われます: %s (%s)\n",
                         m_autoSaveFolder, JoinedTitles(notSaved), FileFailureReason(*pStatus));
        if (pNotKept)
            *pNotKept = TitlesOf(notSaved);
        return PassThrough(pStatus);
    }
    CRelTrace::Trace({}, CRelTraceCategory::App(), 0,
                     u"変更されたドキュメントを %s に保存しました。次回の起動で回復できます\n",
                     m_run.GetFolder());
    return SuccessReturn(pStatus);
}

BOOL CMarovindleApp::SaveModifiedIntoRun(std::vector<const CMarovindleDoc*>* pNotSaved, CStatus* pStatus) {
    if (m_run.GetFolder().IsEmpty()) {
        std::vector<const CMarovindleDoc*> modified;
        for (const std::unique_ptr<CMarovindleDoc>& document : m_documents)
            if (document->IsModified())
                modified.push_back(document.get());
        if (modified.empty())
            return SuccessReturn(pStatus);
        // The folder may take the run by now: made writable, or room made on its disk.
        const BOOL started = m_autoSaveFolder.IsEmpty()
                                 ? ErrorReturn(pStatus, StatusWrongState)
                                 : m_run.Start(m_autoSaveFolder, Platform::GetCurrentProcessId(), pStatus);
        if (!started) {
            *pNotSaved = std::move(modified);
            return PassThrough(pStatus);
        }
    }
    // As the user's save does: the render thread writes the bones every frame.
    IMainFrame* pFrame = m_manager.GetMainFrameOrNull();
    Direct3DUtil::PCDevice3DManagerWithLock lock(pFrame ? pFrame->GetDevice3DManager() : nullptr);
    if (!SaveAllDocuments(1, pNotSaved, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

void CMarovindleApp::TellAutoSaveFailed(const std::vector<const CMarovindleDoc*>& notSaved,
                                        const CStatus& failure) {
    const CString names = JoinedTitles(notSaved);
    const CString text =
        FileFailureMessage(u"ドキュメントを自動保存できませんでした。", m_autoSaveFolder, failure) +
        CString::Formatted(u"\n\n自動保存されていないドキュメント: %s", names);
    CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"自動保存されていないドキュメント: %s\n", names);
    // Once: the saves go on failing every interval until the folder takes them again.
    if (std::exchange(m_autoSaveFailureTold, true))
        return;
    if (IMainFrame* pFrame = m_manager.GetMainFrameOrNull())
        pFrame->AddOutputMessage(text, nullptr);
    ShowMessage(text, EPromptButtons::OK, EPromptIcon::Warning);
}

void CMarovindleApp::SaveForFatalStatus(CStatus* pStatus) {
    IMainFrame* pFrame = m_manager.GetMainFrameOrNull();
    Direct3DUtil::CDevice3DManager11* pDevice = pFrame ? pFrame->GetDevice3DManager() : nullptr;
    std::unique_lock<std::recursive_mutex> lock;
    if (pDevice) {
        lock = std::unique_lock<std::recursive_mutex>(pDevice->GetLock(), std::defer_lock);
        if (!LockWithin(lock, Clock(), FatalSaveLockWaitMs))
            CRelTrace::Trace({}, CRelTraceCategory::App(), 0,
                             u"描画スレッドのロックが%u ms以内に取れないため、ロックなしで自動保存します\n",
                             FatalSaveLockWaitMs);
    }
    std::vector<const CMarovindleDoc*> notSaved;
    SaveAllDocuments(0, &notSaved, pStatus);
}

BOOL CMarovindleApp::SaveAllDocuments(BOOL onlyModified, std::vector<const CMarovindleDoc*>* pNotSaved,
                                      CStatus* pStatus) {
    std::vector<std::u16string> taken;
    std::vector<std::pair<CMarovindleDoc*, SAutoSaveEntry>> copies;
    for (const std::unique_ptr<CMarovindleDoc>& document : m_documents)
        if (!onlyModified || document->IsModified())
            copies.emplace_back(document.get(),
                                IndexEntryOf(*document, UniqueCopyName(document->GetTitle(), taken)));
    std::vector<SAutoSaveEntry> planned;
    for (const auto& [pDocument, entry] : copies)
        planned.push_back(entry);
    m_run.BeginCopies(planned);
    std::vector<SAutoSaveEntry> kept;
    CStatus firstFailure;
    for (const auto& [pDocument, entry] : copies) {
        CStatus saved;
        const bool written = pDocument->SaveCopyAs(SaveFolder() + u"/" + entry.copyName, &saved) != 0;
        if (!written) {
            pNotSaved->push_back(pDocument);
            if (!IsFailureCode(firstFailure.GetStatus()))
                firstFailure = std::move(saved);
        }
        saved.Clear();
        // Also for a copy that failed, the one of an earlier save stays, and still belongs to the file.
        if (written || m_run.HasWritten(entry.copyName))
            kept.push_back(entry);
    }
    // The run's copies of documents closed or saved since, or saved under another title, would bring
    // back what the user no longer has.
    CStatus indexed;
    m_run.EndCopies(kept, &indexed);
    indexed.Clear();
    if (!pNotSaved->empty()) {
        *pStatus = std::move(firstFailure);
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// What the run's index says of a document's copy of that name: its scene file, and what the document
// last saw of it; for a document recovered untitled, the file its copy belonged to.
SAutoSaveEntry CMarovindleApp::IndexEntryOf(const CMarovindleDoc& document, const CString& copyName) {
    SAutoSaveEntry entry{copyName, document.GetPathName(), true, document.GetFileSeen()};
    if (entry.scenePath.IsEmpty()) {
        const std::optional<SRecoveredCopy>& recovered = document.GetRecoveredCopy();
        entry.scenePath = recovered ? recovered->scenePath : CString();
        entry.ownsScene = false;
    }
    return entry;
}

// The name of the copy of a document of that title: a new one for each document, never that of a file
// in the folder the run did not write.
CString CMarovindleApp::UniqueCopyName(const CString& title, std::vector<std::u16string>& taken) const {
    const CString base = FileNameFromTitle(title);
    const auto isTaken = [&](const CString& name) {
        std::error_code error;
        const bool there =
            std::filesystem::symlink_status(PathOf(SaveFolder() + u"/" + name), error).type() !=
            std::filesystem::file_type::not_found;
        return std::find(taken.begin(), taken.end(), name.Str()) != taken.end() ||
               (there && !m_run.HasWritten(name));
    };
    CString name = base + AutoSaveExtension;
    for (uint32_t n = 2; isTaken(name); ++n)
        name = base + CString::Formatted(u"-%u", n) + AutoSaveExtension;
    taken.push_back(name.Str());
    return name;
}

CString CMarovindleApp::SaveFolder() const {
    return m_run.GetFolder().IsEmpty() ? m_autoSaveFolder : m_run.GetFolder();
}

Platform::IClock& CMarovindleApp::Clock() const {
    return m_services.clock ? *m_services.clock : Platform::GetPlatformClock();
}

void CMarovindleApp::OfferRecovery() {
    // Ended from outside already: nobody is there to answer, and every copy stays for the next start.
    if (m_autoSaveFolder.IsEmpty() || m_endRequested)
        return;
    // Runs killed before their first save, and runs whose documents were answered for, leave nothing
    // to ask about.
    RemoveEmptyDeadRuns(m_autoSaveFolder);
    const std::vector<SLeftDocuments> left = FindLeftDocuments(m_autoSaveFolder);
    if (left.empty())
        return;
    // Nobody would see the question: the documents stay for a run somebody watches.
    if (m_services.unattended) {
        CRelTrace::Trace({}, CRelTraceCategory::App(), 0,
                         u"自動保存されたドキュメントが残っています (%s)。無人の実行では開かず、残します\n",
                         m_autoSaveFolder);
        return;
    }
    const std::filesystem::path base = PathOf(m_autoSaveFolder);
    CString names;
    for (const SLeftDocuments& run : left)
        for (const SLeftDocument& document : run.documents) {
            names += CString(Platform::Utf8ToUtf16(PathOf(document.copy).lexically_relative(base).string())) +
                     (document.scenePath.IsEmpty() ? CString(u" (未保存)")
                                                   : CString::Formatted(u" (%s)", document.scenePath)) +
                     u"\n";
            if (!document.scenePath.IsEmpty() && !document.ownsScene)
                names += u"  前回の回復で無題で開いたドキュメントの自動保存です。回復すると無題で開きます\n";
            if (document.sceneIsNewer)
                names += CString::Formatted(
                    u"  この自動保存 (%s) の後にシーンファイルが保存されています (%s)。\n"
                    u"  古い内容のため、回復すると無題で開きます\n",
                    LocalTimeText(document.copyWritten), LocalTimeText(document.sceneWritten));
        }
    const EPromptAnswer answer = ShowMessage(
        CString::Formatted(u"前回、アプリケーションが正常に終了しなかったため、自動保存されたドキュメントが"
                           u"残っています。\n\n%s%s\n\n開いて回復しますか？\n(「いいえ」で破棄します)",
                           names, m_autoSaveFolder),
        EPromptButtons::YesNoCancel, EPromptIcon::Question);
    if (answer == EPromptAnswer::Yes) {
        RecoverLeftDocuments(left);
    } else if (answer == EPromptAnswer::No) {
        for (const SLeftDocuments& run : left)
            DiscardLeftDocuments(run);
    }
}

void CMarovindleApp::RecoverLeftDocuments(const std::vector<SLeftDocuments>& left) {
    std::vector<CMarovindleDoc*> untouched;
    for (const std::unique_ptr<CMarovindleDoc>& document : m_documents)
        if (IsUntouchedNewDocument(*document))
            untouched.push_back(document.get());
    // The document each copy became (the framework adds it last); null for a copy that did not open.
    std::vector<std::vector<const CMarovindleDoc*>> recovered;
    bool anyRecovered = false;
    for (const SLeftDocuments& run : left) {
        std::vector<const CMarovindleDoc*>& opened = recovered.emplace_back();
        for (const SLeftDocument& document : run.documents) {
            opened.push_back(nullptr);
            // Ended from outside meanwhile (a signal ends the open under way as its キャンセル does): the
            // copies not yet opened stay for the next start.
            if (m_endRequested)
                continue;
            // Saving under the file would put older work over newer, or a second document's over the
            // open one's: such a copy asks for its file at its first save, and so does one of a
            // document that came back untitled before.
            const bool untitled =
                !document.ownsScene || document.sceneIsNewer || FindDocumentOfFile(document.scenePath);
            const size_t before = m_documents.size();
            CStatus status;
            const bool done = m_services.framework->RecoverDocumentFile(document, untitled, &status) != 0;
            status.Clear();
            if (done && m_documents.size() > before)
                opened.back() = m_documents.back().get();
            anyRecovered |= done;
        }
    }
    if (!anyRecovered)
        return;
    // The new document the start made, still empty, gives its place to the recovered ones.
    for (CMarovindleDoc* pDocument : untouched) {
        CStatus closed;
        m_services.framework->CloseDocument(pDocument, &closed);
        closed.Clear();
    }
    // The recovered documents live only in memory and in the dead runs' copies: a copy goes only once
    // this run holds a copy of its own, so that another crash does not take the work with it.
    std::vector<const CMarovindleDoc*> notSaved;
    CStatus saved;
    if (!SaveModifiedIntoRun(&notSaved, &saved))
        CRelTrace::Trace({}, CRelTraceCategory::App(), 0,
                         u"回復したドキュメントを自動保存できないため、その自動保存ファイルを残します: %s\n",
                         JoinedTitles(notSaved));
    saved.Clear();
    for (size_t i = 0; i < left.size(); ++i) {
        std::vector<bool> keptHere;
        for (const CMarovindleDoc* pDocument : recovered[i])
            keptHere.push_back(pDocument &&
                               std::find(notSaved.begin(), notSaved.end(), pDocument) == notSaved.end());
        ForgetLeftDocuments(left[i], keptHere);
    }
}

void CMarovindleApp::StartRun() {
    m_lastAutoSaveTick = Clock().GetTickCount();
    if (m_autoSaveFolder.IsEmpty())
        return;
    CStatus started;
    if (!m_run.Start(m_autoSaveFolder, Platform::GetCurrentProcessId(), &started))
        CRelTrace::Trace({}, CRelTraceCategory::App(), 0,
                         u"自動保存フォルダ %s に実行中の印が作れません。自動保存のたびに作り直します\n",
                         m_autoSaveFolder);
    started.Clear();
    // A folder that cannot take the run now is tried again, and its failure told, at the first save.
    if (m_autoSaveEnable)
        m_services.framework->StartAutoSaveTimer(AutoSaveCheckMilliseconds);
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
    pDocument->StopWorldFrames();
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

bool CMarovindleApp::IsUntouchedNewDocument(const CMarovindleDoc& document) {
    return document.GetPathName().IsEmpty() && !document.IsModified();
}

CMarovindleDoc* CMarovindleApp::FindDocumentOfFile(const CString& path) const {
    if (path.IsEmpty())
        return nullptr;
    for (const std::unique_ptr<CMarovindleDoc>& document : m_documents)
        if (!document->GetPathName().IsEmpty() && IsSameFile(document->GetPathName(), path))
            return document.get();
    return nullptr;
}

EFileUse CMarovindleApp::FindUseOfFile(const CString& path) const {
    for (const std::unique_ptr<CMarovindleDoc>& document : m_documents)
        if (const EFileUse use = document->UseOfFile(path); use != EFileUse::None)
            return use;
    return EFileUse::None;
}

} // namespace Application
