// The system services the application core asks for, answered by Qt and the platform layers: the
// user's folders and the settings store, message boxes, file dialogs, the progress dialog and the
// user-interface thread. With unattended set (the program runs for a picture, nobody watches) a
// message box is written to the standard error stream and the log and answered with OK, a question
// with Cancel, a missing model file with Abort; no file or folder is chosen. Each answer is logged.
#pragma once

#include "Doc/FileVKD.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Marovindle/Core/FileChooser.h"
#include "Marovindle/Core/MessagePrompt.h"
#include "Marovindle/Core/ProgressRunner.h"
#include "Marovindle/Core/UserInterfaceThread.h"
#include "Platform/Registry/Registry.h"

#include <QObject>
#include <QString>
#include <thread>

class QFileDialog;

namespace Application {

class CQtServices final : public IApplicationPlatform,
                          public IMessagePrompt,
                          public IFileChooser,
                          public IProgressRunner,
                          public IUserInterfaceThread,
                          public V7KFileUtil::IModelFileQuestion {
public:
    CQtServices(Platform::CRegistry& registry, bool unattended);

    CString GetDocumentsFolder() override;
    CString GetDataFolder() override;
    CString GetExecutableFolder() override;
    CString GetExecutableName() override;
    uint32_t GetSettingInteger(const CString& name, uint32_t defaultValue) override;
    CString GetSettingText(const CString& name, const CString& defaultValue) override;
    void PostQuit(int exitCode) override;
    void EndProcess(int exitCode) override;

    EPromptAnswer ShowMessage(const CString& text, EPromptButtons buttons, EPromptIcon icon) override;
    BOOL ChooseFileToOpen(const SOpenFileRequest& request, CString* pPath) override;
    BOOL ChooseFileToSave(const SSaveFileRequest& request, CString* pPath) override;
    int RunProcedure(DocData::CProgressProcedureBase& procedure, const CString& caption) override;
    bool IsUserInterfaceThread() const override;
    void Post(std::function<void()> work) override;

    uint32_t AskAbortRetryIgnore(const CString& text) override;
    CString ChooseFileToOpen(const CString& filter, const CString& defaultExtension) override;

private:
    // Where a file dialog of the kind starts: the request's folder, else the one last used for the
    // kind, else the user's Documents folder; each only while it exists.
    QString StartFolder(EFileKind kind, const CString& folder) const;
    // The dialog's answer; a chosen file's folder becomes the last one used for the kind.
    BOOL RunFileDialog(QFileDialog& dialog, EFileKind kind, CString* pPath);

    Platform::CRegistry& m_registry;
    bool m_unattended;
    std::thread::id m_userInterfaceThread;
    QObject m_postTarget;
};

// "PMX Files(*.pmx)|*.pmx|All Files(*.*)|*.*||" as a Qt file-dialog filter.
QString DialogFilter(const CString& filter);

} // namespace Application
