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

// The scene files directly in the folder, in name order.
std::vector<std::filesystem::path> ScenesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error) && entry.path().extension() == ".vkd")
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

// The names of the run's files that its saves write through a temporary, as far as the folder tells
// them: the index, the copies in it, and the copies whose first save died (a temporary's name holds a
// short name whole). The temporary of a longer name that never came to be cannot be told from a
// file of the user's, and stays.
std::vector<std::string> SavedFileNames(const std::filesystem::path& runFolder) {
    std::vector<std::string> names = {Platform::Utf16ToUtf8(CAutoSaveRun::IndexName)};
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
void RemoveRunFolder(const std::filesystem::path& runFolder) {
    for (const std::string& name : SavedFileNames(runFolder))
        Platform::RemoveDeadSaveTemporaries(runFolder.string(), name);
    std::error_code error;
    for (const std::filesystem::path& scene : ScenesIn(runFolder))
        std::filesystem::remove(scene, error);
    std::filesystem::remove(FileIn(runFolder, CAutoSaveRun::IndexName), error);
    std::filesystem::remove(PathOf(MarkOf(runFolder)), error);
    std::filesystem::remove(runFolder, error);
}

// A folder whose mark nobody holds: its run did not end normally.
bool IsDeadRun(const std::filesystem::directory_entry& entry) {
    std::error_code error;
    const CString mark = MarkOf(entry.path());
    return entry.is_directory(error) && std::filesystem::exists(PathOf(mark), error) &&
           !Platform::IsFileLocked(mark);
}

std::vector<std::filesystem::path> DeadRuns(const CString& autoSaveFolder) {
    std::vector<std::filesystem::path> runs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(autoSaveFolder), error))
        if (IsDeadRun(entry))
            runs.push_back(entry.path());
    std::sort(runs.begin(), runs.end());
    return runs;
}

constexpr std::string_view IndexHeader = "Marovindle AutoSave index 1\n";
// Far more than any run's documents need; a larger file is not ours.
constexpr uint64_t MaxIndexBytes = 1 << 20;

// The UTF-8 text up to the next NUL, which it passes; false when there is none or the text is empty
// or not UTF-8 throughout.
bool TakeField(std::string_view& bytes, CString* pText) {
    const size_t end = bytes.find('\0');
    if (end == std::string_view::npos || end == 0)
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

std::vector<SAutoSaveEntry> ReadIndex(const std::filesystem::path& runFolder) {
    Platform::CInputFile file;
    uint64_t length = 0;
    std::string bytes;
    if (!file.Open(FileIn(runFolder, CAutoSaveRun::IndexName).string()) || !file.GetLength(length) ||
        length > MaxIndexBytes)
        return {};
    bytes.resize(static_cast<size_t>(length));
    std::vector<SAutoSaveEntry> entries;
    if (!file.Read(bytes.data(), length) || !ParseAutoSaveIndex(bytes, &entries))
        VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), 0,
                                    u"自動保存の索引 %s が読めないため、ドキュメントは無題で回復します\n",
                                    TextOf(runFolder));
    return entries;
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

// When the copy was written, and whether the user saved the scene file after that.
void CompareWithScene(SLeftDocument* pDocument) {
    std::filesystem::file_time_type copyTime, sceneTime;
    pDocument->sceneIsNewer =
        LastWritten(PathOf(pDocument->copy), &copyTime, &pDocument->copyWritten) &&
        !pDocument->scenePath.IsEmpty() &&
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
    // A folder of the same name was left by a run that died with the same process id.
    std::error_code error;
    for (uint32_t n = 2; std::filesystem::exists(folder, error); ++n)
        folder = base / (name + "-" + std::to_string(n));
    if (!std::filesystem::create_directory(folder, error) || !m_mark.Lock(MarkOf(folder))) {
        // Why, as the system said it: a read-only folder, a full disk.
        const int reason = error ? error.value() : errno;
        std::filesystem::remove(folder, error);
        return ErrorReturnHr(pStatus, StatusOpenFailed,
                             uint32_t(Platform::HResultFromFileErrno(reason, Platform::HResultWriteFault)));
    }
    m_folder = TextOf(folder);
    return SuccessReturn(pStatus);
}

void CAutoSaveRun::End() {
    if (m_folder.IsEmpty())
        return;
    m_mark.Unlock();
    RemoveRunFolder(PathOf(m_folder));
    m_folder = CString();
}

std::string FormatAutoSaveIndex(const std::vector<SAutoSaveEntry>& entries) {
    std::string bytes(IndexHeader);
    for (const SAutoSaveEntry& entry : entries) {
        // What the reader would refuse is left out: that copy recovers untitled.
        if (!IsCopyName(entry.copyName) || !IsScenePath(entry.scenePath))
            continue;
        for (const CString* pText : {&entry.copyName, &entry.scenePath}) {
            bytes += Platform::Utf16ToUtf8(pText->Str());
            bytes += '\0';
        }
    }
    return bytes;
}

bool ParseAutoSaveIndex(std::string_view bytes, std::vector<SAutoSaveEntry>* pEntries) {
    pEntries->clear();
    if (bytes.size() > MaxIndexBytes || !bytes.starts_with(IndexHeader))
        return false;
    bytes.remove_prefix(IndexHeader.size());
    std::vector<SAutoSaveEntry> entries;
    while (!bytes.empty()) {
        SAutoSaveEntry entry;
        if (!TakeField(bytes, &entry.copyName) || !TakeField(bytes, &entry.scenePath) ||
            !IsCopyName(entry.copyName) || !IsScenePath(entry.scenePath))
            return false;
        // Two scene files for one copy: which one is the copy's cannot be told.
        for (const SAutoSaveEntry& earlier : entries)
            if (earlier.copyName == entry.copyName)
                return false;
        entries.push_back(std::move(entry));
    }
    *pEntries = std::move(entries);
    return true;
}

BOOL WriteAutoSaveIndex(const CString& runFolder, const std::vector<SAutoSaveEntry>& entries,
                        CStatus* pStatus) {
    const std::string bytes = FormatAutoSaveIndex(entries);
    Platform::CSafeOutputFile file;
    if (!file.Create(FileIn(PathOf(runFolder), CAutoSaveRun::IndexName).string()) ||
        !file.Write(bytes.data(), bytes.size()) || !file.Commit())
        return ErrorReturn(pStatus, StatusShortWrite);
    return SuccessReturn(pStatus);
}

std::vector<SLeftDocuments> FindLeftDocuments(const CString& autoSaveFolder) {
    std::vector<SLeftDocuments> left;
    for (const std::filesystem::path& runFolder : DeadRuns(autoSaveFolder)) {
        const std::vector<std::filesystem::path> scenes = ScenesIn(runFolder);
        if (scenes.empty())
            continue;
        const std::vector<SAutoSaveEntry> index = ReadIndex(runFolder);
        SLeftDocuments run{TextOf(runFolder), {}};
        for (const std::filesystem::path& scene : scenes) {
            const CString name = TextOf(scene.filename());
            const auto entry = std::find_if(index.begin(), index.end(),
                                            [&](const SAutoSaveEntry& e) { return e.copyName == name; });
            SLeftDocument& document = run.documents.emplace_back();
            document.copy = TextOf(scene);
            document.scenePath = entry != index.end() ? entry->scenePath : CString();
            CompareWithScene(&document);
        }
        left.push_back(std::move(run));
    }
    return left;
}

void RemoveEmptyDeadRuns(const CString& autoSaveFolder) {
    for (const std::filesystem::path& runFolder : DeadRuns(autoSaveFolder))
        if (ScenesIn(runFolder).empty())
            RemoveRunFolder(runFolder);
}

void ForgetLeftDocuments(const SLeftDocuments& left, const std::vector<bool>& recovered) {
    std::error_code error;
    bool allRecovered = true;
    for (size_t i = 0; i < left.documents.size(); ++i) {
        if (i < recovered.size() && recovered[i])
            std::filesystem::remove(PathOf(left.documents[i].copy), error);
        else
            allRecovered = false;
    }
    if (allRecovered)
        RemoveRunFolder(PathOf(left.runFolder));
}

void DiscardLeftDocuments(const SLeftDocuments& left) {
    RemoveRunFolder(PathOf(left.runFolder));
}

} // namespace Application
