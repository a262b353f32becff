// The application object: start-up and exit of the program around the window system's half
// (IApplicationFramework), the trace log, the open documents, their automatic save, and the one
// handler of fatal statuses.
//
//     CMarovindleApp app(CMarovindleMan::GetInstance(), services);
//     const int started = app.InitInstance();     // TRUE: run the message loop
//     ...                                          // the loop, the framework's windows
//     return app.ExitInstance();
//
// Automatic save: every "AutoSaveInterval" milliseconds while "AutoSaveEnable" is set, the framework's
// timer has every modified document saved into the run's own folder inside the automatic-save folder
// (CAutoSaveRun), never while a message box, a dialog or a progress procedure runs. A folder that
// cannot take the copies (read-only, a full disk) is told at the first save that fails, in the output
// pane and once in a message box, and tried again at every interval. Fatal statuses (a
// code with bit 29 or 30 set) reach OnFatalStatus from any thread. On the user-interface thread it
// saves every open document there, tells the user and ends the process when the user chooses to; from
// another thread it only forwards the code to the user-interface thread. What a run that did not end
// normally saved is offered for recovery at the next start; only a run watched by somebody asks. A
// recovered document is the user's own again: under its scene file's path (untitled when it had none),
// marked modified, so that saving it writes the user's file, and asking before it writes over a
// change of the file that the document had not seen, as the document itself would have. A copy older
// than its scene file (the user saved the file after the copy was written), or of a file another
// document has open, comes back untitled instead, so that no save puts it over the newer work; it
// keeps the file it belongs to, also through another crash. Recovered documents take the place of the
// untouched new document of the start.
//
// Every message box of the core goes through ShowMessage, which keeps the modal-dialog flag at 1
// while it is up.
#pragma once

#include "Common/Status.h"
#include "Marovindle/Core/AutoSaveFolder.h"
#include "Marovindle/Core/MessagePrompt.h"
#include "Marovindle/Core/OpenDocuments.h"
#include "Platform/Clock.h"
#include "Platform/String.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Application {

class CMarovindleDoc;
class CMarovindleMan;
class IApplicationFramework;
class IApplicationPlatform;
class IFileChooser;
class IMainFrame;
class IProgressRunner;
class IUserInterfaceThread;

// What the application object is given.
struct SApplicationServices {
    IApplicationPlatform* platform = nullptr;
    IApplicationFramework* framework = nullptr;
    IMessagePrompt* prompt = nullptr;
    IFileChooser* fileChooser = nullptr;
    IProgressRunner* progressRunner = nullptr;
    IUserInterfaceThread* userInterfaceThread = nullptr;
    // The clock the automatic save and the fatal-status save's wait go by; null: the platform's.
    Platform::IClock* clock = nullptr;
    // Nobody watches the run (it makes a picture): the documents a dead run left are kept, not offered.
    bool unattended = false;
};

class CMarovindleApp : public IFatalStatusHandler, public IMessagePrompt, public IOpenDocuments {
public:
    // The exit code of a process ended after a fatal status.
    static constexpr int FatalExitCode = -1;
    // How often the framework's timer looks whether the automatic-save interval has passed.
    static constexpr uint32_t AutoSaveCheckMilliseconds = 1000;

    // Every service must be given. The manager gets the application's prompt and the other services.
    CMarovindleApp(CMarovindleMan& manager, const SApplicationServices& services);
    CMarovindleApp(const CMarovindleApp&) = delete;
    CMarovindleApp& operator=(const CMarovindleApp&) = delete;
    // Stops handling fatal statuses; the open documents go.
    virtual ~CMarovindleApp();

    virtual CMarovindleMan& GetManager() const { return m_manager; }
    // 1 while a message box of the core or the settings dialog is up.
    virtual uint32_t& GetModalDialog() { return m_modalDialog; }
    // The main window's look (a command id) and its high-colour icons switch.
    virtual uint32_t& GetApplicationLook() { return m_applicationLook; }
    virtual uint32_t& GetHiColorIcons() { return m_hiColorIcons; }
    // The automatic-save settings start-up read: enabled, the interval in milliseconds, the folder
    // (empty: automatic save is off).
    virtual const uint32_t& GetAutoSaveEnable() const { return m_autoSaveEnable; }
    virtual const uint32_t& GetAutoSaveInterval() const { return m_autoSaveInterval; }
    virtual const CString& GetAutoSaveFolder() const { return m_autoSaveFolder; }
    // This run's folder inside it (empty when the run has none: automatic save is off).
    virtual const CString& GetRunFolder() const { return m_run.GetFolder(); }

    // Start-up: TRUE to run the message loop, FALSE or -1 (the command manager could not start) to
    // end at once; ExitInstance runs in every case.
    virtual int InitInstance();
    // Terminates the command manager, writes the log's end line and ends the run normally: its
    // automatic saves, its mark and its folder go (but after SaveDocumentsForNextStart).
    // The exit code.
    virtual int ExitInstance();
    // The trace log beside the executable with its start lines; StatusOpenFailed when it cannot be
    // made (the program goes on without it).
    virtual BOOL StartLog(CStatus* pStatus);
    virtual void EndLog();

    // The handler of fatal statuses (see above). 0 when the program goes on.
    BOOL OnFatalStatus(CStatus& status) override;
    // A message box with the modal-dialog flag held at 1 while it is up.
    EPromptAnswer ShowMessage(const CString& text, EPromptButtons buttons, EPromptIcon icon) override;

    // The open documents, oldest first. NewDocument makes an empty one (null when that fails);
    // AddDocument takes one the framework made and opened; CloseDocument closes and destroys one
    // (0: it stays open).
    virtual const std::vector<std::unique_ptr<CMarovindleDoc>>& GetDocuments() const { return m_documents; }
    virtual CMarovindleDoc* NewDocument(CStatus* pStatus);
    virtual CMarovindleDoc* AddDocument(std::unique_ptr<CMarovindleDoc> document);
    virtual BOOL CloseDocument(CMarovindleDoc* pDocument, CStatus* pStatus);
    // The open document of the scene file at path, however the path names it (through a link, with
    // "." or ".." in it); null when no document has that file. One file has one document: a second
    // one would save over the first one's work without a word.
    CMarovindleDoc* FindDocumentOfFile(const CString& path) const override;
    EFileUse FindUseOfFile(const CString& path) const override;
    // A document without a file that nobody changed, as a start makes it: recovered documents take its
    // place.
    static bool IsUntouchedNewDocument(const CMarovindleDoc& document);

    // The framework's timer: the interval save once the interval has passed since the last one (or
    // since start-up), unless a message box, a dialog or a progress procedure is up.
    virtual void OnAutoSaveTimer();
    // The interval save: every modified document into the run's folder, under the device-manager lock.
    virtual BOOL AutoSaveDocuments(CStatus* pStatus);
    // The program is ended from outside (a logout), with nobody to ask: every modified document goes
    // into the run's folder, automatic save on or off, and the folder stays at the exit, so that the
    // next start offers them; a recovery under way opens no further copy. A document whose copy
    // cannot be written fails it, with the first such failure; its title goes to *pNotKept (when
    // given) and to the log.
    virtual BOOL SaveDocumentsForNextStart(std::vector<CString>* pNotKept, CStatus* pStatus);

private:
    void ReadAutoSaveSettings();
    void ForwardFatalStatus(uint32_t code);
    BOOL HandleFatalStatus(uint32_t code);
    // Every document, under the device-manager lock when the render thread lets go of it in time.
    void SaveForFatalStatus(CStatus* pStatus);
    // The modified documents into the run's folder, under the device-manager lock; a run that could not
    // make its folder at start-up tries again first. Fails as SaveAllDocuments does.
    BOOL SaveModifiedIntoRun(std::vector<const CMarovindleDoc*>* pNotSaved, CStatus* pStatus);
    // The documents whose copy could not be written go to *pNotSaved, and the first such failure is the
    // status. The caller holds the device-manager lock.
    BOOL SaveAllDocuments(BOOL onlyModified, std::vector<const CMarovindleDoc*>* pNotSaved, CStatus* pStatus);
    // The first interval save that fails: the output pane and a message box say which folder, why, and
    // which documents; every failure goes to the log.
    void TellAutoSaveFailed(const std::vector<const CMarovindleDoc*>& notSaved, const CStatus& failure);
    CString UniqueCopyName(const CString& title, std::vector<std::u16string>& taken) const;
    static SAutoSaveEntry IndexEntryOf(const CMarovindleDoc& document, const CString& copyName);
    // Where the saves go: the run's folder, or the automatic-save folder when the run has none.
    CString SaveFolder() const;
    Platform::IClock& Clock() const;
    // Asks about the documents of dead runs (their empty folders go unasked), then recovers, discards or
    // keeps them as the user answers.
    void OfferRecovery();
    void RecoverLeftDocuments(const std::vector<SLeftDocuments>& left);
    // Takes this run's mark and starts the automatic-save timer.
    void StartRun();

    CMarovindleMan& m_manager;
    SApplicationServices m_services;
    IFatalStatusHandler* m_previousFatalHandler = nullptr;
    // 1 while OnFatalStatus runs the automatic save: a fatal status of the save itself skips it.
    std::atomic<uint32_t> m_fatalHandling{0};
    // 1 from a fatal status forwarded by another thread until the user-interface thread handled it.
    std::atomic<uint32_t> m_fatalForwarded{0};
    uint32_t m_modalDialog = 0;
    uint32_t m_applicationLook = 210;
    uint32_t m_hiColorIcons = 1;
    uint32_t m_autoSaveEnable = 1;
    uint32_t m_autoSaveInterval = 300000;
    CString m_autoSaveFolder;
    std::vector<std::unique_ptr<CMarovindleDoc>> m_documents;
    CAutoSaveRun m_run;
    // The run's folder holds the documents for the next start: the exit leaves it.
    bool m_keepRun = false;
    // The program is being ended from outside.
    bool m_endRequested = false;
    // The user has been told that the automatic save fails.
    bool m_autoSaveFailureTold = false;
    // The clock's tick of the last interval save, or of start-up.
    uint32_t m_lastAutoSaveTick = 0;
};

} // namespace Application
