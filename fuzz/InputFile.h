// One fuzz input as a file of its own, for the readers that take a path: in memory where the system
// offers it (/dev/shm), named after the process so that parallel runs keep apart, removed at exit.
#pragma once

#include "Platform/String.h"
#include "Platform/TextCodec.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class CFuzzInputFile {
public:
    // name: the file's name within a folder of this process, such as "model.pmx".
    explicit CFuzzInputFile(const std::string& name) {
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        m_folder = base / ("mv_fuzz_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        m_file = (m_folder / name).string();
        m_path = CString(Platform::Utf8ToUtf16(m_file));
    }
    CFuzzInputFile(const CFuzzInputFile&) = delete;
    ~CFuzzInputFile() {
        std::error_code ignored;
        std::filesystem::remove(m_file, ignored);
        std::filesystem::remove(m_folder, ignored); // once the process's last file is gone
    }

    // Replaces the file's bytes; the path in the form the system's readers take.
    const CString& Write(const uint8_t* data, size_t size) {
        std::ofstream(m_file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), std::streamsize(size));
        return m_path;
    }

private:
    std::filesystem::path m_folder;
    std::string m_file;
    CString m_path;
};
