#include "Marovindle/Core/AutoSaveFolder.h"

#include "Common/RelTrace.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Platform/TextCodec.h"

#include <filesystem>
#include <system_error>

namespace Application {

namespace {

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

} // namespace Application
