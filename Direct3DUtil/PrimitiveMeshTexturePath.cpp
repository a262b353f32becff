// Texture paths of a model: written on Windows, where '\' separates names and case does not matter,
// and found here on a file system where both do.
#include "Direct3DUtil/PrimitiveMesh.h"
#include "Platform/TextCodec.h"

#include <filesystem>
#include <system_error>

namespace Direct3DUtil {
namespace {

namespace fs = std::filesystem;

char16_t FoldAsciiCase(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i]))
            return false;
    return true;
}

fs::path PathOf(std::u16string_view text) {
    return fs::path(Platform::Utf16ToUtf8(text));
}

// The entry of the folder whose name equals the name but for case; empty when none does.
fs::path FindIgnoringCase(const fs::path& folder, std::u16string_view name) {
    std::error_code error;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::u16string entry(Platform::Utf8ToUtf16(it->path().filename().string()));
        if (EqualIgnoringCase(entry, name))
            return folder / it->path().filename();
    }
    return {};
}

} // namespace

BOOL ResolveModelTexturePath(const CString& modelPath, const CString& texturePath, CString* resolved) {
    std::u16string relative = texturePath.Str();
    for (char16_t& c : relative)
        if (c == u'\\')
            c = u'/';
    // An absolute path is taken as it stands; any other lies in the model's folder.
    const bool absolute = relative.starts_with(u'/');
    const std::u16string& model = modelPath.Str();
    const size_t slash = model.find_last_of(u"/\\");
    const std::u16string folder =
        absolute || slash == std::u16string::npos ? std::u16string() : model.substr(0, slash + 1);
    *resolved = CString(folder + relative);

    std::error_code error;
    fs::path found = absolute ? fs::path("/") : PathOf(folder);
    size_t start = 0;
    while (start <= relative.size()) {
        const size_t end = std::min(relative.find(u'/', start), relative.size());
        const std::u16string_view name = std::u16string_view(relative).substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == u".")
            continue;
        fs::path next = found / PathOf(name);
        if (name != u".." && !fs::exists(fs::symlink_status(next, error)))
            next = FindIgnoringCase(found, name);
        if (next.empty())
            return 0;
        found = std::move(next);
    }
    if (!fs::is_regular_file(found, error))
        return 0;
    *resolved = CString(Platform::Utf8ToUtf16(found.string()));
    return 1;
}

std::u16string TextureFileKey(const CString& path) {
    std::error_code error;
    const fs::path file = fs::canonical(PathOf(path.Str()), error);
    return error ? path.Str() : Platform::Utf8ToUtf16(file.string());
}

} // namespace Direct3DUtil
