/*
 * Works out the Documents folder from the environment as UTF-8 and converts the result to UTF-16
 * at the end.
 */
#include "Platform/Ini/DocumentsFolder.h"

#include "Platform/TextCodec.h"

#include <cstdlib>
#include <string>

namespace Platform {

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string WithoutTrailingSlashes(std::string path) {
    // Stops at one character so that "/" stays the root instead of becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

CString GetDocumentsFolder() {
    std::string folder = Variable("XDG_DOCUMENTS_DIR");
    // Set but empty counts as unset.
    if (folder.empty()) {
        const std::string home = Variable("HOME");
        if (home.empty())
            return CString();
        folder = WithoutTrailingSlashes(home) + "/Documents";
    }
    return CString(Utf8ToUtf16(WithoutTrailingSlashes(folder)));
}

} // namespace Platform
