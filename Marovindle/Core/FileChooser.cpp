/*
 * Cuts a scene path to its parent folder: "/a/b.vkd" gives "/a", a bare name nothing.
 */
#include "Marovindle/Core/FileChooser.h"

#include <filesystem>

namespace Application {

CString SceneFolder(const CString& scenePath) {
    if (scenePath.IsEmpty())
        return CString();
    return CString(std::filesystem::path(scenePath.Str()).parent_path().u16string());
}

} // namespace Application
