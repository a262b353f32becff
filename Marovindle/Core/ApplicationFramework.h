// The half of the application object that the window system owns: the main window, the shell's
// command line and the opening of document files. Start-up (CMarovindleApp::InitInstance) calls it
// between its own steps, in their order; the Qt program implements it, tests fake it.
#pragma once

#include "Common/Status.h"
#include "Platform/String.h"

#include <cstdint>

namespace Application {

class CMarovindleDoc;
class IMainFrame;
struct SLeftDocument;

class IApplicationFramework {
public:
    // Creates and loads the main window; null with the reason when either fails.
    virtual IMainFrame* CreateMainFrame(CStatus* pStatus) = 0;
    // Lets the main window accept dropped files, then carries out the command line: a new document,
    // or the document file it names. 0 when that fails; a named file that cannot be read has shown its
    // message and is no failure (the program goes on without a document) unless nobody watches the run.
    virtual BOOL ProcessCommandLine(CStatus* pStatus) = 0;
    // Shows the main window as the program was started to show it.
    virtual void ShowMainWindow() = 0;
    // Opens a document file as the File menu's Open does.
    virtual BOOL OpenDocumentFile(const CString& path, CStatus* pStatus) = 0;
    // Opens an automatic-save copy as the document it was saved from: under the copy's scene file, or
    // untitled (its file asked for at the first save) when untitled is set or it has none, and marked
    // modified; the document keeps which scene file the copy belongs to and when it was written. The
    // copy's own path reaches neither the document nor the recent files.
    virtual BOOL RecoverDocumentFile(const SLeftDocument& copy, BOOL untitled, CStatus* pStatus) = 0;
    // Closes the document with its windows, as the user closes its last window (a modified one asks
    // first); StatusCancelled when the user kept it open.
    virtual BOOL CloseDocument(CMarovindleDoc* pDocument, CStatus* pStatus) = 0;
    // Calls the application's OnAutoSaveTimer every period on the user-interface thread, from now on.
    virtual void StartAutoSaveTimer(uint32_t periodMilliseconds) = 0;
    // Whether a modal window (a message box, a file or settings dialog, the progress dialog) is up.
    virtual bool IsModalWindowOpen() const = 0;

protected:
    ~IApplicationFramework() = default;
};

} // namespace Application
