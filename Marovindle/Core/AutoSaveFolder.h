// The program's folders under the user's folders: "<Documents>/Vuskolab/<executable name without
// .exe>" and its "AutoSave" folder, each level created when missing; and the automatic saves of each
// run of the program inside that folder.
#pragma once

#include "Common/Status.h"
#include "Platform/File.h"
#include "Platform/String.h"

#include <vector>

namespace Application {

class IApplicationPlatform;

// The deepest level of Documents, "Vuskolab" and the executable's name that exists or could be made;
// empty when there is no Documents folder.
CString GetDocumentsFolder(IApplicationPlatform& platform);
// The "AutoSave" folder inside the program's folder, made when missing; without a Documents folder
// the same folders under the per-user data folder. When "AutoSave" cannot be made, the program's
// folder; empty (automatic save off) when there is neither a Documents nor a data folder.
CString GetAutoSaveFolder(IApplicationPlatform& platform);

// One run's automatic saves: a folder of its own inside the automatic-save folder, named by the
// process ("<process id>", or "<process id>-2" and so on when a run that died with the same id left
// its folder), with the run's mark ".running" in it, which the run holds locked while it lives. The
// system drops the lock when the process dies, however it dies: a mark nobody holds is a run that
// did not end normally, and its documents are offered at the next start. Another run's mark is never
// touched while that run lives.
class CAutoSaveRun {
public:
    static constexpr const char16_t* MarkName = u".running";

    CAutoSaveRun() = default;
    CAutoSaveRun(const CAutoSaveRun&) = delete;
    CAutoSaveRun& operator=(const CAutoSaveRun&) = delete;
    // Lets go of the mark and leaves the folder: what a process that dies leaves behind.
    ~CAutoSaveRun() = default;

    // Makes the run's folder and locks its mark; StatusOpenFailed when either cannot be made.
    BOOL Start(const CString& autoSaveFolder, uint32_t processId, CStatus* pStatus);
    // The run's folder; empty while the run has not started.
    const CString& GetFolder() const { return m_folder; }
    // A normal end: the documents saved in the run's folder, the mark and the folder go.
    void End();

private:
    CString m_folder;
    Platform::CLockedFile m_mark;
};

// The documents a run that died left in its folder.
struct SLeftDocuments {
    CString runFolder;
    // Full paths of the scene files, in name order.
    std::vector<CString> documents;
};
// Every dead run's folder inside the automatic-save folder that holds documents, in name order.
std::vector<SLeftDocuments> FindLeftDocuments(const CString& autoSaveFolder);
// The documents were opened again: the run is no longer offered; its files stay, as the documents'.
void ForgetLeftDocuments(const SLeftDocuments& left);
// The user discarded them: the documents, the mark and the folder go.
void DiscardLeftDocuments(const SLeftDocuments& left);

} // namespace Application
