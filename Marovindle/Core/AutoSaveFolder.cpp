#include "Marovindle/Core/AutoSaveFolder.h"

#include "Common/RelTrace.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Platform/FileError.h"
#include "Platform/SafeFile.h"
#include "Platform/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

namespace Application {

namespace {

std::filesystem::path PathOf(const CString& text) {
    return std::filesystem::path(Platform::Utf16ToUtf8(text.Str()));
}

CString TextOf(const std::filesystem::path& path) {
    return CString(Platform::Utf8ToUtf16(path.string()));
}

std::filesystem::path FileIn(const std::filesystem::path& runFolder, const char16_t* name) {
    return runFolder / Platform::Utf16ToUtf8(name);
}

CString MarkOf(const std::filesystem::path& runFolder) {
    return TextOf(FileIn(runFolder, CAutoSaveRun::MarkName));
}

// What is at the path itself, never what a link there points to.
std::filesystem::file_type TypeOf(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type();
}

bool IsRegularFile(const std::filesystem::path& path) {
    return TypeOf(path) == std::filesystem::file_type::regular;
}

bool IsRealFolder(const std::filesystem::path& path) {
    return TypeOf(path) == std::filesystem::file_type::directory;
}

void RemoveRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    if (IsRegularFile(path))
        std::filesystem::remove(path, error);
}

// The scene files directly in the folder, in name order.
std::vector<std::filesystem::path> ScenesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (IsRegularFile(entry.path()) && entry.path().extension() == ".vkd")
            found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// A copy's name as the run writes it: a scene file's name directly in the run's folder.
bool IsCopyName(const CString& name) {
    const std::u16string& text = name.Str();
    return text.find(u'/') == std::u16string::npos && text != u"." && text != u".." &&
           std::filesystem::path(Platform::Utf16ToUtf8(text)).extension() == ".vkd";
}

// A run's folder as CAutoSaveRun::Start names it: "<process id>" or "<process id>-<n>".
bool IsRunFolderName(std::string_view name) {
    const auto isNumber = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const size_t dash = name.find('-');
    return dash == std::string_view::npos ? isNumber(name)
                                          : isNumber(name.substr(0, dash)) && isNumber(name.substr(dash + 1));
}

std::string NameOf(const SAutoSaveEntry& entry) {
    return Platform::Utf16ToUtf8(entry.copyName.Str());
}

// The run's copies: those its index names, or, for an index that does not name them all, every scene
// file in its folder, as the version that wrote it took them. In name order.
std::vector<SAutoSaveEntry> CopiesOf(const std::filesystem::path& runFolder, const SAutoSaveIndex& index) {
    std::vector<SAutoSaveEntry> copies;
    if (index.namesEveryCopy) {
        for (const SAutoSaveEntry& entry : index.entries)
            if (IsRegularFile(runFolder / NameOf(entry)))
                copies.push_back(entry);
    } else {
        for (const std::filesystem::path& scene : ScenesIn(runFolder)) {
            const CString name = TextOf(scene.filename());
            const auto entry = std::find_if(index.entries.begin(), index.entries.end(),
                                            [&](const SAutoSaveEntry& e) { return e.copyName == name; });
            copies.push_back(entry != index.entries.end() ? *entry : SAutoSaveEntry{name, {}, false, {}});
        }
    }
    std::sort(copies.begin(), copies.end(),
              [](const SAutoSaveEntry& a, const SAutoSaveEntry& b) { return NameOf(a) < NameOf(b); });
    return copies;
}

// The names of the files the run's saves wrote through a temporary: the index and the copies. For an
// index that does not name every copy, the folder's scene files and the copies whose first save died,
// as far as the folder tells them (a temporary's name holds a short name whole).
std::vector<std::string> SavedFileNames(const std::filesystem::path& runFolder, const SAutoSaveIndex& index) {
    std::vector<std::string> names = {Platform::Utf16ToUtf8(CAutoSaveRun::IndexName)};
    if (index.namesEveryCopy) {
        for (const SAutoSaveEntry& entry : index.entries)
            names.push_back(NameOf(entry));
        return names;
    }
    for (const std::filesystem::path& scene : ScenesIn(runFolder))
        names.push_back(scene.filename().string());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(runFolder, error)) {
        const std::string target = Platform::SaveTemporaryTarget(entry.path().filename().string());
        if (IsCopyName(CString(Platform::Utf8ToUtf16(target))))
            names.push_back(target);
    }
    return names;
}

// The run's own files go, the temporaries of its saves that died with it among them, then the folder,
// when that leaves it empty: what the user put there stays, also what only looks like the program's.
void RemoveRunFiles(const std::filesystem::path& runFolder, const SAutoSaveIndex& index) {
    if (!IsRealFolder(runFolder))
        return;
    for (const std::string& name : SavedFileNames(runFolder, index)) {
        Platform::RemoveDeadSaveTemporaries(runFolder.string(), name);
        RemoveRegularFile(runFolder / name);
    }
    RemoveRegularFile(PathOf(MarkOf(runFolder)));
    std::error_code error;
    std::filesystem::remove(runFolder, error);
}

constexpr std::string_view IndexHeader = "Marovindle AutoSave index 2\n";
// The index of an earlier version: the copies of saved scenes, with their scene files alone.
constexpr std::string_view FirstIndexHeader = "Marovindle AutoSave index 1\n";
constexpr std::string_view IndexHeaderStart = "Marovindle AutoSave index ";
// Far more than any run's documents need; a larger file is not ours.
constexpr uint64_t MaxIndexBytes = 1 << 20;

// The run's index; none when the folder holds no index of the program's, so that it is no run's. A
// damaged one still makes the folder a run's, which names no copy: its scene files come back untitled.
std::optional<SAutoSaveIndex> ReadRunIndex(const std::filesystem::path& runFolder) {
    const std::filesystem::path path = FileIn(runFolder, CAutoSaveRun::IndexName);
    Platform::CInputFile file;
    uint64_t length = 0;
    std::string bytes;
    if (!IsRegularFile(path) || !file.Open(path.string()) || !file.GetLength(length) ||
        length > MaxIndexBytes)
        return std::nullopt;
    bytes.resize(static_cast<size_t>(length));
    if (!file.Read(bytes.data(), length) || !bytes.starts_with(IndexHeaderStart))
        return std::nullopt;
    SAutoSaveIndex index;
    if (!ParseAutoSaveIndex(bytes, &index))
        VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), 0,
                                    u"自動保存の索引 %s が読めないため、ドキュメントは無題で回復します\n",
                                    TextOf(runFolder));
    return index;
}

// A folder of a run that did not end normally: a real folder of the run's naming whose mark nobody
// holds, with the run's index.
struct SDeadRun {
    std::filesystem::path folder;
    SAutoSaveIndex index;
};

std::vector<SDeadRun> DeadRuns(const CString& autoSaveFolder) {
    std::vector<SDeadRun> runs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(autoSaveFolder), error)) {
        const std::filesystem::path& folder = entry.path();
        const std::filesystem::path mark = PathOf(MarkOf(folder));
        if (!IsRealFolder(folder) || !IsRunFolderName(folder.filename().string()) || !IsRegularFile(mark) ||
            Platform::IsFileLocked(TextOf(mark)))
            continue;
        if (std::optional<SAutoSaveIndex> index = ReadRunIndex(folder))
            runs.push_back({folder, std::move(*index)});
    }
    std::sort(runs.begin(), runs.end(),
              [](const SDeadRun& a, const SDeadRun& b) { return a.folder < b.folder; });
    return runs;
}

void RemoveDeadRun(const std::filesystem::path& runFolder) {
    if (std::optional<SAutoSaveIndex> index = ReadRunIndex(runFolder))
        RemoveRunFiles(runFolder, *index);
}

// The UTF-8 text up to the next NUL, which it passes; false when there is none, the text is not UTF-8
// throughout, or it is empty where it may not be.
bool TakeField(std::string_view& bytes, CString* pText, bool mayBeEmpty = false) {
    const size_t end = bytes.find('\0');
    if (end == std::string_view::npos || (end == 0 && !mayBeEmpty))
        return false;
    const std::string_view field = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    const std::u16string text = Platform::Utf8ToUtf16(field);
    if (Platform::Utf16ToUtf8(text) != field)
        return false;
    *pText = CString(text);
    return true;
}

bool IsScenePath(const CString& path) {
    return !path.IsEmpty() && path.Str().front() == u'/';
}

// A stamp as the index holds it: whether the file existed, its size, its times and its identity, in
// decimal, separated by spaces.
std::string StampText(const SFileStamp& stamp) {
    return std::to_string(stamp.exists ? 1 : 0) + ' ' + std::to_string(stamp.size) + ' ' +
           std::to_string(stamp.writtenNs) + ' ' + std::to_string(stamp.changedNs) + ' ' +
           std::to_string(stamp.device) + ' ' + std::to_string(stamp.inode);
}

bool TakeStamp(std::string_view& bytes, SFileStamp* pStamp) {
    CString field;
    if (!TakeField(bytes, &field))
        return false;
    const std::string text = Platform::Utf16ToUtf8(field.Str());
    std::istringstream numbers(text);
    int exists = -1;
    numbers >> exists >> pStamp->size >> pStamp->writtenNs >> pStamp->changedNs >> pStamp->device >>
        pStamp->inode;
    pStamp->exists = exists == 1;
    return !numbers.fail() && numbers.eof() && (exists == 0 || exists == 1) && StampText(*pStamp) == text;
}

bool TakeEntry(std::string_view& bytes, bool namesEveryCopy, SAutoSaveEntry* pEntry) {
    if (!namesEveryCopy) {
        pEntry->ownsScene = true;
        return TakeField(bytes, &pEntry->copyName) && TakeField(bytes, &pEntry->scenePath) &&
               IsScenePath(pEntry->scenePath);
    }
    CString owns;
    SFileStamp seen;
    if (!TakeField(bytes, &pEntry->copyName) || !TakeField(bytes, &pEntry->scenePath, true) ||
        !TakeField(bytes, &owns) || !TakeStamp(bytes, &seen))
        return false;
    if ((owns != u"0" && owns != u"1") || (!pEntry->scenePath.IsEmpty() && !IsScenePath(pEntry->scenePath)) ||
        (owns == u"1" && pEntry->scenePath.IsEmpty()))
        return false;
    pEntry->ownsScene = owns == u"1";
    pEntry->sceneSeen = seen;
    return true;
}

bool IsOrMadeDirectory(const CString& folder) {
    const std::filesystem::path path(Platform::Utf16ToUtf8(folder.Str()));
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return true;
    std::filesystem::create_directory(path, error);
    return std::filesystem::is_directory(path, error);
}

// The executable's name without a final ".exe" in any letter case.
CString ProgramName(IApplicationPlatform& platform) {
    const CString name = platform.GetExecutableName();
    const int length = name.GetLength();
    if (length >= 4) {
        std::u16string ending = name.Right(4).Str();
        for (char16_t& c : ending)
            c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
        if (ending == u".exe")
            return name.Left(length - 4);
    }
    return name;
}

// The deepest of base, base/Vuskolab and base/Vuskolab/<program> that exists or could be made;
// empty when base itself is neither.
CString ProgramFolderUnder(const CString& base, IApplicationPlatform& platform) {
    if (base.IsEmpty() || !IsOrMadeDirectory(base))
        return CString();
    CString result = base;
    const CString company = base + u"/Vuskolab";
    if (!IsOrMadeDirectory(company))
        return result;
    result = company;
    const CString program = ProgramName(platform);
    if (program.IsEmpty())
        return result;
    const CString programFolder = company + u"/" + program;
    if (IsOrMadeDirectory(programFolder))
        result = programFolder;
    return result;
}

// The file's last write as the local time, and the time to compare; false when it cannot be read.
bool LastWritten(const std::filesystem::path& path, std::filesystem::file_time_type* pTime,
                 Platform::SLocalTime* pLocal) {
    std::error_code error;
    *pTime = std::filesystem::last_write_time(path, error);
    if (error)
        return false;
    const auto moment = std::chrono::file_clock::to_sys(*pTime);
    *pLocal = Platform::ToLocalTime(
        std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count());
    return true;
}

// When the copy was written, and whether the user saved the document's own scene file after that.
void CompareWithScene(SLeftDocument* pDocument) {
    std::filesystem::file_time_type copyTime, sceneTime;
    pDocument->sceneIsNewer =
        LastWritten(PathOf(pDocument->copy), &copyTime, &pDocument->copyWritten) && pDocument->ownsScene &&
        LastWritten(PathOf(pDocument->scenePath), &sceneTime, &pDocument->sceneWritten) &&
        sceneTime > copyTime;
}

} // namespace

CString GetDocumentsFolder(IApplicationPlatform& platform) {
    return ProgramFolderUnder(platform.GetDocumentsFolder(), platform);
}

CString GetAutoSaveFolder(IApplicationPlatform& platform) {
    CString base = GetDocumentsFolder(platform);
    // Never the file-system root: without Documents, the per-user data folder takes its place.
    if (base.IsEmpty())
        base = ProgramFolderUnder(platform.GetDataFolder(), platform);
    if (base.IsEmpty()) {
        VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), 0,
                                    u"自動保存フォルダがないため、自動保存は行いません\n");
        return CString();
    }
    const CString autoSave = base + u"/AutoSave";
    if (IsOrMadeDirectory(autoSave))
        return autoSave;
    return base;
}

BOOL CAutoSaveRun::Start(const CString& autoSaveFolder, uint32_t processId, CStatus* pStatus) {
    End();
    const std::filesystem::path base = PathOf(autoSaveFolder);
    const std::string name = std::to_string(processId);
    std::filesystem::path folder = base / name;
    // A folder of the same name was left by a run that died with the same process id. (A folder that
    // cannot be looked into fails below.)
    const auto isTaken = [](const std::filesystem::path& path) {
        const std::filesystem::file_type type = TypeOf(path);
        return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
    };
    for (uint32_t n = 2; isTaken(folder); ++n)
        folder = base / (name + "-" + std::to_string(n));
    std::error_code error;
    CStatus indexed;
    if (!std::filesystem::create_directory(folder, error) || !m_mark.Lock(MarkOf(folder)) ||
        !WriteAutoSaveIndex(TextOf(folder), {}, &indexed)) {
        // Why, as the system said it: a read-only folder, a full disk.
        const uint32_t reason = indexed.GetHResult()
                                    ? indexed.GetHResult()
                                    : uint32_t(Platform::HResultFromFileErrno(error ? error.value() : errno,
                                                                              Platform::HResultWriteFault));
        indexed.Clear();
        m_mark.Unlock();
        RemoveRunFiles(folder, SAutoSaveIndex{true, {}});
        return ErrorReturnHr(pStatus, StatusOpenFailed, reason);
    }
    m_folder = TextOf(folder);
    m_written.clear();
    return SuccessReturn(pStatus);
}

bool CAutoSaveRun::HasWritten(const CString& copyName) const {
    return std::any_of(m_written.begin(), m_written.end(),
                       [&](const SAutoSaveEntry& entry) { return entry.copyName == copyName; });
}

void CAutoSaveRun::BeginCopies(const std::vector<SAutoSaveEntry>& entries) {
    std::vector<SAutoSaveEntry> named = m_written;
    for (const SAutoSaveEntry& entry : entries)
        if (!HasWritten(entry.copyName))
            named.push_back(entry);
    if (m_folder.IsEmpty() || named.size() == m_written.size())
        return;
    CStatus written;
    if (WriteAutoSaveIndex(m_folder, named, &written))
        m_written = std::move(named);
    written.Clear();
}

BOOL CAutoSaveRun::EndCopies(const std::vector<SAutoSaveEntry>& entries, CStatus* pStatus) {
    if (m_folder.IsEmpty())
        return SuccessReturn(pStatus);
    const std::filesystem::path folder = PathOf(m_folder);
    for (const SAutoSaveEntry& written : m_written) {
        const auto kept = std::find_if(entries.begin(), entries.end(), [&](const SAutoSaveEntry& entry) {
            return entry.copyName == written.copyName;
        });
        if (kept == entries.end())
            RemoveRegularFile(folder / NameOf(written));
    }
    // Also when the index cannot be written: the copies that went are gone, and a file of that name
    // later is not the run's.
    m_written = entries;
    if (!WriteAutoSaveIndex(m_folder, entries, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

void CAutoSaveRun::End() {
    if (m_folder.IsEmpty())
        return;
    m_mark.Unlock();
    RemoveRunFiles(PathOf(m_folder), SAutoSaveIndex{true, m_written});
    m_folder = CString();
    m_written.clear();
}

std::string FormatAutoSaveIndex(const std::vector<SAutoSaveEntry>& entries) {
    std::string bytes(IndexHeader);
    const auto add = [&](const std::string& field) {
        bytes += field;
        bytes += '\0';
    };
    for (const SAutoSaveEntry& entry : entries) {
        if (!IsCopyName(entry.copyName))
            continue;
        // A path the reader would refuse: that copy recovers untitled.
        const bool hasScene = IsScenePath(entry.scenePath);
        add(NameOf(entry));
        add(hasScene ? Platform::Utf16ToUtf8(entry.scenePath.Str()) : std::string());
        add(hasScene && entry.ownsScene ? "1" : "0");
        add(StampText(entry.sceneSeen.value_or(SFileStamp())));
    }
    return bytes;
}

bool ParseAutoSaveIndex(std::string_view bytes, SAutoSaveIndex* pIndex) {
    *pIndex = SAutoSaveIndex();
    const bool namesEveryCopy = bytes.starts_with(IndexHeader);
    if (bytes.size() > MaxIndexBytes || (!namesEveryCopy && !bytes.starts_with(FirstIndexHeader)))
        return false;
    bytes.remove_prefix((namesEveryCopy ? IndexHeader : FirstIndexHeader).size());
    SAutoSaveIndex index{namesEveryCopy, {}};
    while (!bytes.empty()) {
        SAutoSaveEntry entry;
        if (!TakeEntry(bytes, namesEveryCopy, &entry) || !IsCopyName(entry.copyName))
            return false;
        // Two scene files for one copy: which one is the copy's cannot be told.
        for (const SAutoSaveEntry& earlier : index.entries)
            if (earlier.copyName == entry.copyName)
                return false;
        index.entries.push_back(std::move(entry));
    }
    *pIndex = std::move(index);
    return true;
}

BOOL WriteAutoSaveIndex(const CString& runFolder, const std::vector<SAutoSaveEntry>& entries,
                        CStatus* pStatus) {
    const std::string bytes = FormatAutoSaveIndex(entries);
    Platform::CSafeOutputFile file;
    if (!file.Create(FileIn(PathOf(runFolder), CAutoSaveRun::IndexName).string()) ||
        !file.Write(bytes.data(), bytes.size()) || !file.Commit())
        return ErrorReturnHr(pStatus, StatusShortWrite, uint32_t(file.GetResult()));
    return SuccessReturn(pStatus);
}

std::vector<SLeftDocuments> FindLeftDocuments(const CString& autoSaveFolder) {
    std::vector<SLeftDocuments> left;
    for (const SDeadRun& run : DeadRuns(autoSaveFolder)) {
        const std::vector<SAutoSaveEntry> copies = CopiesOf(run.folder, run.index);
        if (copies.empty())
            continue;
        SLeftDocuments& documents = left.emplace_back(SLeftDocuments{TextOf(run.folder), {}});
        for (const SAutoSaveEntry& copy : copies) {
            SLeftDocument& document = documents.documents.emplace_back();
            document.copy = TextOf(run.folder / NameOf(copy));
            document.scenePath = copy.scenePath;
            document.ownsScene = copy.ownsScene;
            document.sceneSeen = copy.sceneSeen;
            CompareWithScene(&document);
        }
    }
    return left;
}

void RemoveEmptyDeadRuns(const CString& autoSaveFolder) {
    for (const SDeadRun& run : DeadRuns(autoSaveFolder))
        if (CopiesOf(run.folder, run.index).empty())
            RemoveRunFiles(run.folder, run.index);
}

void ForgetLeftDocuments(const SLeftDocuments& left, const std::vector<bool>& recovered) {
    bool allRecovered = true;
    for (size_t i = 0; i < left.documents.size(); ++i) {
        if (i < recovered.size() && recovered[i])
            RemoveRegularFile(PathOf(left.documents[i].copy));
        else
            allRecovered = false;
    }
    if (allRecovered)
        RemoveDeadRun(PathOf(left.runFolder));
}

void DiscardLeftDocuments(const SLeftDocuments& left) {
    RemoveDeadRun(PathOf(left.runFolder));
}

} // namespace Application
