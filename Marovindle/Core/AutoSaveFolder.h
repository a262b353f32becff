// The program's folders under the user's folders: "<Documents>/Vuskolab/<executable name without
// .exe>" and its "AutoSave" folder, each level created when missing; and the automatic saves of each
// run of the program inside that folder.
#pragma once

#include "Common/Status.h"
#include "Marovindle/Core/FileOnDisk.h"
#include "Platform/File.h"
#include "Platform/Process.h"
#include "Platform/String.h"

#include <optional>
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

// One copy in a run's folder, and the scene file it belongs to.
struct SAutoSaveEntry {
    // The copy's file name inside the run's folder.
    CString copyName;
    // The scene file the copy's document was last opened from or saved to; empty for a document never
    // saved.
    CString scenePath;
    // The scene file was the document's own, which its save writes. Not so for a document that came
    // back untitled from an earlier crash (its copy was older than the file, or another document had
    // the file open): its copy still belongs to the file, and comes back untitled again.
    bool ownsScene = false;
    // What the document last saw of its scene file; none when the index does not say (one of an
    // earlier version).
    std::optional<SFileStamp> sceneSeen;
};
// The index file's bytes, and what is read back from such bytes: false, with nothing, when they are
// damaged or foreign in any part. An index of an earlier version named only the copies of saved
// scenes, without what their documents saw of them.
struct SAutoSaveIndex {
    bool namesEveryCopy = false;
    std::vector<SAutoSaveEntry> entries;
};
std::string FormatAutoSaveIndex(const std::vector<SAutoSaveEntry>& entries);
bool ParseAutoSaveIndex(std::string_view bytes, SAutoSaveIndex* pIndex);
// Writes the run's index through a safe save (the old index stays when that fails, StatusShortWrite).
BOOL WriteAutoSaveIndex(const CString& runFolder, const std::vector<SAutoSaveEntry>& entries,
                        CStatus* pStatus);

// One run's automatic saves: a folder of its own inside the automatic-save folder, named by the
// process ("<process id>", or "<process id>-2" and so on when a run that died with the same id left
// its folder), with the run's mark ".running" in it, which the run holds locked while it lives, and
// its index ".scenes". The system drops the lock when the process dies, however it dies: a mark nobody
// holds is a run that did not end normally, and its documents are offered at the next start. Another
// run's mark is never touched while that run lives.
//
// The index names every copy the run wrote, the scene file each belongs to and what its document last
// saw of that file, so that a recovered document is saved to the user's file, not to its copy, and
// asks before it writes over a change it did not see. The index is also what makes a folder a run's:
// only a real folder of the run's naming with a mark and an index is one, and the clean-up takes
// from it only what the index names (with the temporaries of their saves), the index and the mark,
// never through a link. A file the index does not name is the user's, and stays; so does a folder
// without an index, and whatever a link in the automatic-save folder points to. (An index of an
// earlier version named only the copies of saved scenes: in such a run's folder every scene file is
// taken for a copy, as that version took them.)
class CAutoSaveRun {
public:
    static constexpr const char16_t* MarkName = u".running";
    static constexpr const char16_t* IndexName = u".scenes";

    CAutoSaveRun() = default;
    CAutoSaveRun(const CAutoSaveRun&) = delete;
    CAutoSaveRun& operator=(const CAutoSaveRun&) = delete;
    // Lets go of the mark and leaves the folder: what a process that dies leaves behind.
    ~CAutoSaveRun() = default;

    // Makes the run's folder, locks its mark and writes its index, naming no copy yet;
    // StatusOpenFailed, with the system's reason, when any of them cannot be made.
    BOOL Start(const CString& autoSaveFolder, uint32_t processId, CStatus* pStatus);
    // The run's folder; empty while the run has not started.
    const CString& GetFolder() const { return m_folder; }
    // Whether the run wrote the copy of that name, as its index says.
    bool HasWritten(const CString& copyName) const;
    // Before the copies of a save are written, the index names them too, so that a run that dies while
    // it writes them leaves them to the next start.
    void BeginCopies(const std::vector<SAutoSaveEntry>& entries);
    // The copies of the save are written: the run's copies that are not among them go (their documents
    // were closed, saved or renamed since), and the index names these alone. StatusShortWrite when the
    // index cannot be written.
    BOOL EndCopies(const std::vector<SAutoSaveEntry>& entries, CStatus* pStatus);
    // A normal end: the copies the run wrote, its index, its mark and, when nothing else is in it, its
    // folder go.
    void End();

private:
    CString m_folder;
    Platform::CLockedFile m_mark;
    // What the index names.
    std::vector<SAutoSaveEntry> m_written;
};

// A copy a run that died left, with the scene file the index names for it (empty when none).
struct SLeftDocument {
    CString copy;
    CString scenePath;
    // As the index says (SAutoSaveEntry).
    bool ownsScene = false;
    std::optional<SFileStamp> sceneSeen;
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
// when discarding, all of them go; the run's files go once no document is left in it. A copy that could
// not be recovered stays with the run's mark and index, and is offered again at the next start.
void ForgetLeftDocuments(const SLeftDocuments& left, const std::vector<bool>& recovered);
void DiscardLeftDocuments(const SLeftDocuments& left);

} // namespace Application
