#include "Marovindle/Frame/QtServices.h"

#include "Common/CommonHelpers.h"
#include "Common/RelTrace.h"
#include "Marovindle/Frame/FileDialogKinds.h"
#include "Marovindle/Frame/ProgressDialog.h"
#include "Marovindle/Frame/SettingsStore.h"
#include "Marovindle/Panes/QtText.h"
#include "Platform/Ini/DocumentsFolder.h"
#include "Platform/TextCodec.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>

namespace Application {

namespace {

// The window a dialog opens over: the active one, or the main window while none is, as right after
// another dialog closed, before the activation is back. A dialog without an owner would give the
// activation back to no window as it closes.
QWidget* DialogOwner() {
    if (QWidget* pActive = QApplication::activeWindow())
        return pActive;
    for (QWidget* pWindow : QApplication::topLevelWidgets())
        if (pWindow->isVisible() && qobject_cast<QMainWindow*>(pWindow))
            return pWindow;
    return nullptr;
}

// Nobody watches the run: a message goes to the error output and the log; a question is answered with
// the answer given, said beside it, so that what the run decided can be read afterwards.
void ReportUnattended(const CString& text, const char16_t* answer) {
    if (!text.IsEmpty())
        std::fprintf(stderr, "%s\n", Platform::Utf16ToUtf8(text).c_str());
    if (answer)
        std::fprintf(stderr, "Marovindle: nobody watches this run: answered %s\n",
                     Platform::Utf16ToUtf8(answer).c_str());
    using VSKCommon::CRelTrace, VSKCommon::CRelTraceCategory;
    if (answer)
        CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"無人の実行のため「%s」と答えました: %s\n",
                         CString(answer), text);
    else
        CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"無人の実行のメッセージ: %s\n", text);
}

} // namespace

QString DialogFilter(const CString& filter) {
    // Pairs of description and patterns; the patterns are what Qt needs inside the brackets. A
    // description that ends in its own bracketed patterns ("VMD Files(*.vmd)") would show them twice:
    // they give way to the patterns the filter matches.
    const QStringList parts = ToQString(filter).split(u'|', Qt::SkipEmptyParts);
    static const QRegularExpression ownPatterns(QStringLiteral("\\s*\\([^()]*\\*[^()]*\\)$"));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters.append(QString(parts[i]).remove(ownPatterns) + QStringLiteral(" (") +
                       QString(parts[i + 1]).replace(u';', u' ') + u')');
    return filters.join(QStringLiteral(";;"));
}

CQtServices::CQtServices(Platform::CRegistry& registry, bool unattended)
    : m_registry(registry), m_unattended(unattended), m_userInterfaceThread(std::this_thread::get_id()) {}

CString CQtServices::GetDocumentsFolder() {
    return Platform::GetDocumentsFolder();
}

CString CQtServices::GetDataFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return CString(Platform::Utf8ToUtf16(data));
    if (const char* home = std::getenv("HOME"); home && *home)
        return CString(Platform::Utf8ToUtf16(std::string(home) + "/.local/share"));
    return CString();
}

CString CQtServices::GetExecutableFolder() {
    return GetModuleDirectory();
}

CString CQtServices::GetExecutableName() {
    return GetModuleFileNamePart();
}

uint32_t CQtServices::GetSettingInteger(const CString& name, uint32_t defaultValue) {
    uint32_t value = defaultValue;
    m_registry.GetDword(CSettingsStore::Section, name, &value);
    return value;
}

CString CQtServices::GetSettingText(const CString& name, const CString& defaultValue) {
    std::u16string text(defaultValue);
    m_registry.GetText(CSettingsStore::Section, name, &text);
    return CString(text);
}

void CQtServices::PostQuit(int exitCode) {
    QMetaObject::invokeMethod(
        qApp, [exitCode] { QApplication::exit(exitCode); }, Qt::QueuedConnection);
}

void CQtServices::EndProcess(int exitCode) {
    std::_Exit(exitCode);
}

EPromptAnswer CQtServices::ShowMessage(const CString& text, EPromptButtons buttons, EPromptIcon icon) {
    if (m_unattended) {
        // Cancel to a question: a run nobody watches changes nothing it was not asked to change.
        const bool question = buttons != EPromptButtons::OK;
        ReportUnattended(text, question ? u"キャンセル" : nullptr);
        return question ? EPromptAnswer::Cancel : EPromptAnswer::OK;
    }
    QMessageBox box(icon == EPromptIcon::Error      ? QMessageBox::Critical
                    : icon == EPromptIcon::Question ? QMessageBox::Question
                    : icon == EPromptIcon::Warning  ? QMessageBox::Warning
                                                    : QMessageBox::Information,
                    QStringLiteral("Marovindle"), ToQString(text), QMessageBox::NoButton, DialogOwner());
    switch (buttons) {
    case EPromptButtons::OK:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case EPromptButtons::OKCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case EPromptButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return EPromptAnswer::OK;
    case QMessageBox::Yes:
        return EPromptAnswer::Yes;
    case QMessageBox::No:
        return EPromptAnswer::No;
    default:
        return EPromptAnswer::Cancel;
    }
}

QString CQtServices::StartFolder(EFileKind kind, const CString& folder) const {
    // A dialog given a folder that is gone would start in the program's working folder, wherever the
    // program was started from.
    const CString candidates[] = {folder, CSettingsStore(m_registry).ReadLastFolder(kind),
                                  Platform::GetDocumentsFolder()};
    for (const CString& candidate : candidates)
        if (!candidate.IsEmpty() && QFileInfo(ToQString(candidate)).isDir())
            return ToQString(candidate);
    return QDir::homePath();
}

BOOL CQtServices::RunFileDialog(QFileDialog& dialog, EFileKind kind, CString* pPath) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return 0;
    const QString path = dialog.selectedFiles().first();
    CSettingsStore(m_registry).WriteLastFolder(kind, FromQString(QFileInfo(path).absolutePath()));
    *pPath = FromQString(path);
    return 1;
}

BOOL CQtServices::ChooseFileToOpen(const SOpenFileRequest& request, CString* pPath) {
    if (m_unattended) {
        ReportUnattended(u"ファイルを開く", u"キャンセル");
        return 0;
    }
    QFileDialog dialog(DialogOwner(), QString(), StartFolder(request.kind, request.folder),
                       DialogFilter(request.filter));
    PrepareFileDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    return RunFileDialog(dialog, request.kind, pPath);
}

BOOL CQtServices::ChooseFileToSave(const SSaveFileRequest& request, CString* pPath) {
    if (m_unattended) {
        ReportUnattended(u"名前を付けて保存", u"キャンセル");
        return 0;
    }
    // A whole path proposes that file in its own folder; a bare name is proposed in the start folder.
    const QString name = ToQString(request.defaultName);
    const QString start =
        QFileInfo(name).isAbsolute() ? name : QDir(StartFolder(request.kind, request.folder)).filePath(name);
    QFileDialog dialog(DialogOwner(), QString(), start, DialogFilter(request.filter));
    PrepareFileDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(ToQString(request.defaultExtension).remove(0, 1));
    if (!request.overwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    return RunFileDialog(dialog, request.kind, pPath);
}

int CQtServices::RunProcedure(DocData::CProgressProcedureBase& procedure, const CString& caption) {
    CDialogProgressProcedure dialog(DialogOwner());
    dialog.SetProcedure(&procedure);
    dialog.SetCaption(caption);
    return dialog.exec() == 0 ? 0 : -1;
}

bool CQtServices::IsUserInterfaceThread() const {
    return std::this_thread::get_id() == m_userInterfaceThread;
}

void CQtServices::Post(std::function<void()> work) {
    QMetaObject::invokeMethod(&m_postTarget, std::move(work), Qt::QueuedConnection);
}

uint32_t CQtServices::AskAbortRetryIgnore(const CString& text) {
    if (m_unattended) {
        // The question has no Cancel; Abort is its cancel. Leaving the model out would make a picture
        // of a scene that is not the one asked for, and tell nobody.
        ReportUnattended(text, u"中止");
        return AnswerAbort;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Marovindle"), ToQString(text),
                    QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, DialogOwner());
    switch (box.exec()) {
    case QMessageBox::Retry:
        return AnswerRetry;
    case QMessageBox::Ignore:
        return AnswerIgnore;
    default:
        return AnswerAbort;
    }
}

CString CQtServices::ChooseFileToOpen(const CString& filter, const CString& defaultExtension) {
    SOpenFileRequest request;
    request.filter = filter;
    request.defaultExtension = defaultExtension;
    request.kind = EFileKind::Model;
    CString path;
    ChooseFileToOpen(request, &path);
    return path;
}

} // namespace Application
