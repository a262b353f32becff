// The program's folders under the user's folders: "<Documents>/Vuskolab/<executable name without
// .exe>" and its "AutoSave" folder, each level created when missing; and the automatic saves of each
// run of the program inside that folder.
#pragma once

#include "Common/Status.h"
#include "Platform/File.h"
#include "Platform/Process.h"
#include "Platform/String.h"

#include <string>
#include <string_view>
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
// touched while that run lives. Beside the copies the run keeps its index, which names the scene file
// each copy belongs to, so that a recovered document is saved to the user's file and not to its copy.
class CAutoSaveRun {
public:
    static constexpr const char16_t* MarkName = u".running";
    static constexpr const char16_t* IndexName = u".scenes";

    CAutoSaveRun() = default;
    CAutoSaveRun(const CAutoSaveRun&) = delete;
    CAutoSaveRun& operator=(const CAutoSaveRun&) = delete;
    // Lets go of the mark and leaves the folder: what a process that dies leaves behind.
    ~CAutoSaveRun() = default;

    // Makes the run's folder and locks its mark; StatusOpenFailed, with the system's reason, when
    // either cannot be made.
    BOOL Start(const CString& autoSaveFolder, uint32_t processId, CStatus* pStatus);
    // The run's folder; empty while the run has not started.
    const CString& GetFolder() const { return m_folder; }
    // A normal end: the documents saved in the run's folder, the mark and the folder go.
    void End();

private:
    CString m_folder;
    Platform::CLockedFile m_mark;
};

// One copy in a run's folder, and the scene file its document was last opened from or saved to
// (empty: the document was never saved).
struct SAutoSaveEntry {
    // The copy's file name inside the run's folder.
    CString copyName;
    CString scenePath;
};
// The index file's bytes, and the entries read back from such bytes: false, with no entry, when they
// are damaged or foreign in any part (a copy then recovers untitled, never under a wrong file).
std::string FormatAutoSaveIndex(const std::vector<SAutoSaveEntry>& entries);
bool ParseAutoSaveIndex(std::string_view bytes, std::vector<SAutoSaveEntry>* pEntries);
// Writes the run's index through a safe save (the old index stays when that fails, StatusShortWrite).
BOOL WriteAutoSaveIndex(const CString& runFolder, const std::vector<SAutoSaveEntry>& entries,
                        CStatus* pStatus);

// A copy a run that died left, with the scene file the index names for it (empty when none).
struct SLeftDocument {
    CString copy;
    CString scenePath;
    // The scene file was written after the copy: the user saved it since, so the copy holds older work
    // than the file. The local time the copy was last written, and the scene file's when compared.
    bool sceneIsNewer = false;
    Platform::SLocalTime copyWritten{};
    Platform::SLocalTime sceneWritten{};
};
// The documents a run that died left in its folder.
struct SLeftDocuments {
    CString runFolder;
    // In the copies' name order.
    std::vector<SLeftDocument> documents;
};
// Every dead run's folder inside the automatic-save folder that holds documents, in name order.
std::vector<SLeftDocuments> FindLeftDocuments(const CString& autoSaveFolder);
// The folders of dead runs that left no document go: nothing in them is to be offered.
void RemoveEmptyDeadRuns(const CString& autoSaveFolder);
// The user answered for the run's documents: those recovered (true in each place of recovered) and,
// when discarding, all of them go; the folder goes once no document is left in it. A copy that could
// not be recovered stays with the run's mark and index, and is offered again at the next start.
void ForgetLeftDocuments(const SLeftDocuments& left, const std::vector<bool>& recovered);
void DiscardLeftDocuments(const SLeftDocuments& left);

} // namespace Application
