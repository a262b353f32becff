#include "Platform/SafeFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

namespace {

class SafeFile : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "safefile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    void Write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }
    std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    size_t EntryCount() { return size_t(std::distance(std::filesystem::directory_iterator(m_folder), {})); }

    std::filesystem::path m_folder;
};

} // namespace

TEST_F(SafeFile, FindsFilesIgnoringCaseFolderByFolder) {
    std::filesystem::create_directories(m_folder / "Textures" / "Hair");
    Write(m_folder / "Textures" / "Hair" / "Tex.PNG", "x");
    const std::string root = m_folder.string();
    struct SCase {
        std::string asked;
        bool found;
        std::string expected;
    };
    const SCase cases[] = {
        {root + "/Textures/Hair/Tex.PNG", true, root + "/Textures/Hair/Tex.PNG"},
        {root + "/textures/HAIR/tex.png", true, root + "/Textures/Hair/Tex.PNG"},
        {root + "/textures/./hair/tex.png", true, root + "/Textures/./Hair/Tex.PNG"},
        {root + "/textures/hair/other.png", false, ""},
        {root + "/nothing/tex.png", false, ""},
        {"", false, ""},
    };
    for (const SCase& test : cases) {
        std::string found;
        EXPECT_EQ(Platform::FindFileIgnoringCase(test.asked, found), test.found) << test.asked;
        if (test.found) {
            EXPECT_EQ(found, test.expected);
        }
    }
    // A relative path stays relative.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_folder);
    std::string found;
    EXPECT_TRUE(Platform::FindFileIgnoringCase("TEXTURES/hair/tex.png", found));
    EXPECT_EQ(found, "Textures/Hair/Tex.PNG");
    std::filesystem::current_path(previous);
}

TEST_F(SafeFile, TargetChangesOnlyOnCommit) {
    const std::filesystem::path target = m_folder / "target.bin";
    Write(target, "old");
    {
        Platform::CSafeOutputFile file;
        ASSERT_TRUE(file.Create(target.string()));
        ASSERT_TRUE(file.Write("new content", 11));
        EXPECT_EQ(Read(target), "old");
        EXPECT_EQ(EntryCount(), 2u);
    } // abandoned: the temporary file goes, the target stays
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(EntryCount(), 1u);

    Platform::CSafeOutputFile file;
    ASSERT_TRUE(file.Create(target.string()));
    ASSERT_TRUE(file.Write("new content", 11));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Read(target), "new content");
    EXPECT_EQ(EntryCount(), 1u);
    EXPECT_FALSE(file.Commit());

    Platform::CSafeOutputFile missing;
    EXPECT_FALSE(missing.Create((m_folder / "no" / "such.bin").string()));
}

TEST_F(SafeFile, ReadsWholeFilesByExactOrCaseBlindName) {
    Write(m_folder / "Model.pmx", "0123456789");
    Platform::CInputFile file;
    ASSERT_TRUE(file.Open((m_folder / "MODEL.PMX").string()));
    uint64_t length = 0;
    ASSERT_TRUE(file.GetLength(length));
    EXPECT_EQ(length, 10u);
    char bytes[11] = {};
    EXPECT_TRUE(file.Read(bytes, 10));
    EXPECT_STREQ(bytes, "0123456789");
    EXPECT_FALSE(file.Read(bytes, 1));
    EXPECT_FALSE(file.Open((m_folder / "other.pmx").string()));
    // A folder is not a file to read.
    ASSERT_TRUE(file.Open(m_folder.string()));
    EXPECT_FALSE(file.GetLength(length));
}

TEST_F(SafeFile, RefusesAFifoWithoutWaitingForAWriter) {
    const std::filesystem::path fifo = m_folder / "pipe.pmx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Platform::CInputFile file;
    ASSERT_TRUE(file.Open(fifo.string())); // returns at once: no writer is ever attached
    uint64_t length = 0;
    EXPECT_FALSE(file.GetLength(length));
}
