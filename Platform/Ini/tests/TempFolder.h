// Test support: a fresh folder under the system's temporary folder, removed with everything in it.
#pragma once

#include "Platform/String.h"
#include "Platform/TextCodec.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace Platform {

// Owns one folder on disk from construction to destruction; names given to its methods are
// relative to it.
class CTempFolder {
public:
    CTempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ini-XXXXXX").string();
        // mkdtemp replaces the X's within pattern itself. When it fails, m_folder stays empty and
        // the destructor removes nothing.
        if (::mkdtemp(pattern.data()))
            m_folder = pattern;
    }
    // A copy would remove the same folder a second time, perhaps while the other still uses it.
    CTempFolder(const CTempFolder&) = delete;
    ~CTempFolder() {
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }

    std::filesystem::path Path(const std::string& name) const { return m_folder / name; }
    CString WidePath(const std::string& name) const { return CString(Utf8ToUtf16(Path(name).string())); }

    void WriteBytes(const std::string& name, const std::string& bytes) const {
        // The unnamed stream closes at the end of the statement, so a following read finds the
        // bytes.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string ReadBytes(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path m_folder;
};

} // namespace Platform
