// Test support: the process's log opened on a file of a fresh temporary folder, read back as UTF-8.
#pragma once

#include "Common/RelTrace.h"
#include "Platform/TextCodec.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

class CTempFolder {
public:
    CTempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mvtest.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no temporary folder");
        m_path = pattern;
    }
    ~CTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline CString ToCString(const std::filesystem::path& path) {
    return CString(Platform::Utf8ToUtf16(path.string()));
}

inline std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

inline std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::istringstream stream(bytes);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

inline std::string AsBytes(std::u8string_view text) {
    return std::string(text.begin(), text.end());
}

// Each test opens the log on its own file, so that it reads back only its own lines.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override { OpenLog(m_folder.Path() / "trace.log"); }

    void OpenLog(const std::filesystem::path& path) {
        CStatus status;
        ASSERT_EQ(VSKCommon::CRelTrace::GetInstance().Open(ToCString(path), &status), 1);
        m_log = path;
    }
    std::string ReadLog() const { return ReadFileBytes(m_log); }

    CTempFolder m_folder;
    std::filesystem::path m_log;
};
