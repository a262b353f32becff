// The window-system half of the application object: the main window, the command line (a scene file
// named on it opens as the first document, otherwise a new document), the opening of scene files
// into document windows, and the about box.
//
//     CMarovindleFramework framework(manager, services, registry, arguments);
//     services.framework = &framework;            // then CMarovindleApp::InitInstance
#pragma once

#include "Marovindle/Core/ApplicationFramework.h"
#include "Marovindle/Core/NewDocumentNames.h"
#include "Platform/String.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

namespace Platform {
class CRegistry;
} // namespace Platform

namespace Direct3DUtil {
class CDirect3DManager;
} // namespace Direct3DUtil

namespace Application {

class CMainFrame;
class CMarovindleApp;
class CMarovindleDoc;
class CMarovindleMan;
class CQtServices;

struct SCommandLine {
    // The scene file to open; empty: a new document.
    CString documentPath;
    // Plays the opened document's motion at once, over and over.
    bool play = false;
    // Nobody watches the run (it makes a picture): a scene that cannot be read ends it.
    bool unattended = false;
};

class CMarovindleFramework final : public QObject, public IApplicationFramework {
    Q_OBJECT
public:
    CMarovindleFramework(CMarovindleMan& manager, CQtServices& services, Platform::CRegistry& registry,
                         Direct3DUtil::CDirect3DManager& direct3D, SCommandLine commandLine);
    ~CMarovindleFramework() override;

    // The application object, once it exists; documents are kept by it.
    void SetApplication(CMarovindleApp* pApp) { m_app = pApp; }
    CMainFrame* GetMainFrame() const { return m_frame.get(); }
    // The end of the windows: every document closes with its windows, unasked (the user was asked as
    // the main window closed, or nobody is there to answer), while the device manager that holds its
    // world still exists; then the main window goes, its device managers first. Before the
    // application's ExitInstance.
    void DestroyMainFrame();

    IMainFrame* CreateMainFrame(CStatus* pStatus) override;
    BOOL ProcessCommandLine(CStatus* pStatus) override;
    void ShowMainWindow() override;
    BOOL OpenDocumentFile(const CString& path, CStatus* pStatus) override;
    BOOL RecoverDocumentFile(const SLeftDocument& copy, BOOL untitled, CStatus* pStatus) override;
    void StartAutoSaveTimer(uint32_t periodMilliseconds) override;
    // From now on a request of the system to end the program (a logout, `kill PID`) ends it in order:
    // a long operation under way (an open) ends as its キャンセル ends it, the modified documents go
    // into the automatic saves unasked, for the next start to offer, the settings are saved, and every
    // event loop ends, so that the program ends with exit code 0; with 1 when a document could not be
    // kept, which the error output names.
    void WatchEndSignals();
    bool IsModalWindowOpen() const override;
    BOOL NewDocument(CStatus* pStatus);
    void ShowAboutBox();

    // The file commands: open asks for a scene file; save writes the active document to its file
    // (asking for one when it has none); save as asks for the file first.
    BOOL OnFileOpen(CStatus* pStatus);
    BOOL OnFileSave(CStatus* pStatus);
    BOOL OnFileSaveAs(CStatus* pStatus);
    // The user closed a window of the document: a modified one asks whether to save it first, then
    // the document closes with its windows (StatusCancelled when the user kept it open).
    BOOL CloseDocument(CMarovindleDoc* pDocument, CStatus* pStatus) override;
    // File → Close: the active document, as its tab's close button closes it.
    BOOL CloseActiveDocument(CStatus* pStatus);
    // The recent file of that place in the list; one that no longer opens leaves the list after its
    // message.
    BOOL OpenRecentFile(uint32_t index, CStatus* pStatus);
    // Another window on the active document, with a view and a camera of its own.
    BOOL OpenNewWindow(CStatus* pStatus);
    // The active document window in four panes, or back to one.
    BOOL SplitActiveWindow(CStatus* pStatus);
    // The commands the framework carries out (the file commands with the recent files, the IK
    // switches, the new window and the split, about and exit), by id; false for an id that is not one of
    // them. Their update rules are the main window's (FrameCommandRules.h).
    bool OnCommand(uint32_t id, CStatus* pStatus);

private:
    void OnMenuCommand(uint32_t id);
    void OnEndSignal(int signal);
    // As the progress dialogs' キャンセル does.
    void CancelRunningProcedures();
    void ReportDocumentsNotKept(int signal, const std::vector<CString>& titles, const CStatus& failure);
    BOOL CloseDocumentWithWindows(CMarovindleDoc* pDocument, CStatus* pStatus);
    void CloseEveryDocument();
    CMarovindleDoc* CurrentDocument() const;
    // The open documents' titles; whether one that stays open has the title (the untouched new
    // document of the start gives its place to recovered documents, so its name is free for them).
    std::vector<CString> OpenTitles() const;
    bool IsTitleTaken(const CString& title) const;
    // The scene file read into a new document, not yet shown; null when it cannot be read.
    std::unique_ptr<CMarovindleDoc> ReadDocument(const CString& path, CStatus* pStatus);
    BOOL ShowDocument(std::unique_ptr<CMarovindleDoc> document, CStatus* pStatus);

    CMarovindleMan& m_manager;
    CQtServices& m_services;
    Platform::CRegistry& m_registry;
    Direct3DUtil::CDirect3DManager& m_direct3D;
    SCommandLine m_commandLine;
    CMarovindleApp* m_app = nullptr;
    std::unique_ptr<CMainFrame> m_frame;
    QTimer* m_autoSaveTimer = nullptr;
    // Ends each event loop that runs, once the program is to end.
    QTimer* m_endTimer = nullptr;
    CNewDocumentNames m_newDocumentNames;
};

} // namespace Application
