#include "Marovindle/Core/AutoSaveFolder.h"

#include "Common/RelTrace.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Platform/TextCodec.h"

#include <algorithm>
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

CString MarkOf(const std::filesystem::path& runFolder) {
    return TextOf(runFolder / Platform::Utf16ToUtf8(CAutoSaveRun::MarkName));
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

void RemoveRunFolder(const std::filesystem::path& runFolder) {
    std::error_code error;
    std::filesystem::remove(PathOf(MarkOf(runFolder)), error);
    // Only an emptied folder goes: what the user put there stays.
    std::filesystem::remove(runFolder, error);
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
    // A folder of the same name was left by a run that died (it was offered before this run started).
    std::error_code error;
    for (uint32_t n = 2; std::filesystem::exists(folder, error); ++n)
        folder = base / (name + "-" + std::to_string(n));
    if (!std::filesystem::create_directory(folder, error) || !m_mark.Lock(MarkOf(folder))) {
        std::filesystem::remove(folder, error);
        return ErrorReturn(pStatus, StatusOpenFailed);
    }
    m_folder = TextOf(folder);
    return SuccessReturn(pStatus);
}

void CAutoSaveRun::End() {
    if (m_folder.IsEmpty())
        return;
    const std::filesystem::path folder = PathOf(m_folder);
    std::error_code error;
    for (const std::filesystem::path& scene : ScenesIn(folder))
        std::filesystem::remove(scene, error);
    m_mark.Unlock();
    RemoveRunFolder(folder);
    m_folder = CString();
}

std::vector<SLeftDocuments> FindLeftDocuments(const CString& autoSaveFolder) {
    std::vector<SLeftDocuments> left;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(autoSaveFolder), error)) {
        const CString mark = MarkOf(entry.path());
        if (!entry.is_directory(error) || !std::filesystem::exists(PathOf(mark), error) ||
            Platform::IsFileLocked(mark))
            continue;
        SLeftDocuments run{TextOf(entry.path()), {}};
        for (const std::filesystem::path& scene : ScenesIn(entry.path()))
            run.documents.push_back(TextOf(scene));
        if (!run.documents.empty())
            left.push_back(std::move(run));
    }
    std::sort(left.begin(), left.end(), [](const SLeftDocuments& a, const SLeftDocuments& b) {
        return a.runFolder.Str() < b.runFolder.Str();
    });
    return left;
}

void ForgetLeftDocuments(const SLeftDocuments& left) {
    std::error_code error;
    std::filesystem::remove(PathOf(MarkOf(PathOf(left.runFolder))), error);
}

void DiscardLeftDocuments(const SLeftDocuments& left) {
    std::error_code error;
    for (const CString& document : left.documents)
        std::filesystem::remove(PathOf(document), error);
    RemoveRunFolder(PathOf(left.runFolder));
}

} // namespace Application
