#include "Platform/SafeFile.h"

#include "Platform/FileError.h"
#include "Platform/tests/DeadSave.h"
#include "Platform/tests/UnwritableFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
    size_t EntryCount(const std::filesystem::path& folder) {
        return size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
    }
    size_t EntryCount() { return EntryCount(m_folder); }
    // Writes text to path through a safe save; false when the save refused the target.
    bool Save(const std::filesystem::path& path, const std::string& text) {
        Platform::CSafeOutputFile file;
        return file.Create(path.string()) && file.Write(text.data(), text.size()) && file.Commit();
    }
    // Every entry under the folder, links not followed, with the bytes of each regular file.
    std::vector<std::string> Tree() {
        namespace fs = std::filesystem;
        std::vector<std::string> entries;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_folder)) {
            const fs::file_type type = entry.symlink_status().type();
            entries.push_back(entry.path().string() + " " + std::to_string(int(type)) +
                              (type == fs::file_type::regular ? " " + Read(entry.path()) : std::string()));
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    static std::filesystem::perms PermissionsOf(const std::filesystem::path& path) {
        return std::filesystem::symlink_status(path).permissions() & std::filesystem::perms::mask;
    }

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

TEST_F(SafeFile, SavingThroughALinkReplacesItsTargetAndKeepsTheLink) {
    namespace fs = std::filesystem;
    fs::create_directories(m_folder / "models");
    struct SCase {
        const char* what;
        fs::path link;
        fs::path pointsTo; // as the link stores it
        fs::path target;
    };
    const SCase cases[] = {
        {"relative, same folder", m_folder / "near.pmx", "real.pmx", m_folder / "real.pmx"},
        {"absolute, other folder", m_folder / "far.pmx", m_folder / "models" / "far.pmx",
         m_folder / "models" / "far.pmx"},
        {"relative, other folder", m_folder / "models" / "up.pmx", "../up-real.pmx",
         m_folder / "up-real.pmx"},
        {"a link to a link", m_folder / "twice.pmx", "near.pmx", m_folder / "real.pmx"},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.what);
        if (!fs::exists(test.target)) {
            Write(test.target, "old");
            fs::permissions(test.target,
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        fs::create_symlink(test.pointsTo, test.link);
        const size_t entries = EntryCount() + EntryCount(m_folder / "models");

        ASSERT_TRUE(Save(test.link, test.what));
        EXPECT_TRUE(fs::is_symlink(test.link));
        EXPECT_EQ(fs::read_symlink(test.link), test.pointsTo);
        EXPECT_EQ(Read(test.target), test.what);
        EXPECT_EQ(PermissionsOf(test.target),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(EntryCount() + EntryCount(m_folder / "models"), entries) << "no temporary file is left";
    }

    // A link whose file does not exist yet: the save creates that file.
    fs::create_symlink("new.pmx", m_folder / "dangling.pmx");
    ASSERT_TRUE(Save(m_folder / "dangling.pmx", "created"));
    EXPECT_TRUE(fs::is_symlink(m_folder / "dangling.pmx"));
    EXPECT_EQ(Read(m_folder / "new.pmx"), "created");

    fs::create_symlink("loop-b", m_folder / "loop-a");
    fs::create_symlink("loop-a", m_folder / "loop-b");
    EXPECT_FALSE(Save(m_folder / "loop-a", "x"));
}

// A file with a second name (a hard link) keeps it: both names show the new bytes, one file with its
// permissions; a write that fails (the disk full half way) leaves both with the old bytes.
TEST_F(SafeFile, SavingAFileWithSeveralNamesKeepsEveryNameOnTheSameBytes) {
    namespace fs = std::filesystem;
    const fs::path scene = m_folder / "scene.vkd", second = m_folder / "second.vkd";
    Write(scene, "old bytes");
    fs::permissions(scene, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_hard_link(scene, second);
    struct stat before;
    ASSERT_EQ(::stat(scene.c_str(), &before), 0);

    for (const std::string& text :
         {std::string("new bytes, longer than the old ones"), std::string("short")}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(Save(second, text));
        EXPECT_EQ(Read(scene), text);
        EXPECT_EQ(Read(second), text);
        struct stat after;
        ASSERT_EQ(::stat(scene.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(PermissionsOf(scene),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(EntryCount(), 2u) << "no temporary file is left";
    }

    const std::string longer(4096, 'x');
    {
        const MvTest::CFileSizeLimit limit(1024);
        ASSERT_TRUE(limit.IsSet());
        EXPECT_FALSE(Save(scene, longer));
    }
    EXPECT_EQ(Read(scene), "short");
    EXPECT_EQ(Read(second), "short");
    EXPECT_EQ(EntryCount(), 2u) << "no temporary file is left";
}

TEST_F(SafeFile, RefusesWhatIsNotAWritableRegularFileAndLeavesItAsItWas) {
    namespace fs = std::filesystem;
    const fs::path readOnly = m_folder / "read-only.pmx", fifo = m_folder / "pipe.pmx",
                   folder = m_folder / "folder";
    Write(readOnly, "kept");
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    fs::create_directory(folder);
    fs::create_symlink("read-only.pmx", m_folder / "link-to-read-only.pmx");
    const size_t entries = EntryCount();

    // Run as root, the read-only file is still refused: it has no write bit at all.
    for (const fs::path& target : {readOnly, fifo, folder, m_folder / "link-to-read-only.pmx"}) {
        EXPECT_FALSE(Save(target, "new")) << target;
    }
    EXPECT_EQ(Read(readOnly), "kept");
    EXPECT_EQ(PermissionsOf(readOnly),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(EntryCount(), entries) << "no temporary file is left";
}

TEST_F(SafeFile, RefusesAFileOfAnotherUserInAFolderAnyoneMayWrite) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to save as another user";
    }
    namespace fs = std::filesystem;
    const fs::path target = m_folder / "scene.vkd";
    Write(target, "root's");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    fs::permissions(m_folder, fs::perms::all); // the folder's permission alone would let the rename through
    const pid_t child = ::fork();
    if (child == 0) {
        const bool asNobody = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(!asNobody ? 2 : Save(target, "nobody's") ? 1 : 0);
    }
    int result = -1;
    ::waitpid(child, &result, 0);
    EXPECT_TRUE(WIFEXITED(result) && WEXITSTATUS(result) == 0)
        << "saved or could not change user: " << result;
    EXPECT_EQ(Read(target), "root's");
    EXPECT_EQ(EntryCount(), 1u);
}

// The check before a save says what the save then says, and changes nothing: links are followed (one
// to a file not there yet is written through; one into a folder that is gone, or round a loop, is
// refused), a file the user may write in a folder the user may not is refused, and a FIFO is refused
// without waiting for a reader.
TEST_F(SafeFile, TheWriteCheckSaysWhatTheSaveSaysAndChangesNothing) {
    namespace fs = std::filesystem;
    Write(m_folder / "there.png", "there");
    Write(m_folder / "read-only.png", "kept");
    fs::permissions(m_folder / "read-only.png", fs::perms::owner_read);
    fs::create_directory(m_folder / "folder");
    ASSERT_EQ(::mkfifo((m_folder / "pipe.png").c_str(), 0600), 0);
    fs::create_symlink("new.png", m_folder / "to-new.png");
    fs::create_symlink("gone/new.png", m_folder / "into-gone.png");
    fs::create_symlink("loop-b", m_folder / "loop-a");
    fs::create_symlink("loop-a", m_folder / "loop-b");
    fs::create_directory(m_folder / "locked");
    Write(m_folder / "locked" / "mine.png", "mine");
    fs::permissions(m_folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const struct {
        const char* what;
        fs::path target;
        HRESULT result;
    } cases[] = {
        {"a new file", m_folder / "new-file.png", 0},
        {"a file there", m_folder / "there.png", 0},
        {"a link to a file not there yet", m_folder / "to-new.png", 0},
        {"a link into a folder that is gone", m_folder / "into-gone.png", Platform::HResultPathNotFound},
        {"a loop of links", m_folder / "loop-a", Platform::HResultLinkLoop},
        {"a folder that is gone", m_folder / "gone" / "x.png", Platform::HResultPathNotFound},
        {"a folder", m_folder / "folder", Platform::HResultIsFolder},
        {"a FIFO", m_folder / "pipe.png", Platform::HResultNotRegularFile},
        {"a read-only file", m_folder / "read-only.png", Platform::HResultAccessDenied},
        {"a name longer than the system allows", m_folder / std::string(256, 'n'),
         Platform::HResultNameTooLong},
        {"a file of the user's in a folder the user may not write", m_folder / "locked" / "mine.png",
         Platform::HResultAccessDenied},
    };
    bool lockedSetUp = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = Tree();
        const MvTest::CWithoutPermissionBypass withoutBypass;
        lockedSetUp =
            lockedSetUp && !MvTest::CWithoutPermissionBypass::MayWrite((m_folder / "locked").c_str());
        EXPECT_EQ(Platform::CanWriteFile(c.target.string()), c.result);
        EXPECT_EQ(Tree(), before);
        EXPECT_EQ(Save(c.target, "saved"), c.result == 0);
    }
    fs::permissions(m_folder / "locked", fs::perms::owner_all);
    EXPECT_EQ(Read(m_folder / "new.png"), "saved") << "the link was not written through";
    if (!lockedSetUp)
        GTEST_SKIP() << "a folder the user may not write cannot be set up here";
}

TEST_F(SafeFile, ALongFileNameStillSaves) {
    // 252 bytes, three short of the longest name a folder can hold.
    std::string japanese;
    for (int i = 0; i < 84; ++i) {
        japanese += "\xE3\x83\xBC"; // three bytes each, so that the temporary name cuts between them
    }
    for (const std::string& name : {std::string(252, 'n'), japanese}) {
        ASSERT_EQ(name.size(), 252u);
        const std::filesystem::path target = m_folder / name;
        EXPECT_TRUE(Save(target, "long")) << name;
        EXPECT_EQ(Read(target), "long");
    }
    EXPECT_EQ(EntryCount(), 2u);
}

// A save that dies half way leaves its temporary file; the next save of the same file removes it. It
// removes nothing else: not the temporary of a save that still runs, nor a dead save's of another
// file, nor files of the user's that only look like temporaries.
TEST_F(SafeFile, TheNextSaveRemovesWhatADeadSaveOfTheFileLeftAndNothingElse) {
    namespace fs = std::filesystem;
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const fs::path scene = m_folder / "scene.vkd", other = m_folder / "scene.vkd.bak";
    Write(scene, "old");
    const std::string dead = MvTest::LeaveDeadSave(scene), deadOther = MvTest::LeaveDeadSave(other);
    ASSERT_FALSE(dead.empty());
    ASSERT_FALSE(deadOther.empty());
    EXPECT_EQ(Read(m_folder / dead), "half a scene");
    EXPECT_EQ(Read(scene), "old");
    // The user's own files of the same look: an older version's temporary name, and names that differ
    // from the dead save's in one character, at its end and further in.
    const auto changedAt = [&](size_t fromEnd) {
        std::string name = dead;
        char& c = name[name.size() - 1 - fromEnd];
        c = c == '0' ? '1' : '0';
        return name;
    };
    const std::vector<std::string> lookAlikes = {".scene.vkd.Ab3dEf", changedAt(0), changedAt(10)};
    for (const std::string& name : lookAlikes)
        Write(m_folder / name, "the user's");
    // A temporary's name holds a short target name whole; a longer one is cut, and a look-alike holds
    // none.
    EXPECT_EQ(Platform::SaveTemporaryTarget(dead), "scene.vkd");
    EXPECT_EQ(Platform::SaveTemporaryTarget(deadOther), "scene.vkd.bak");
    const std::string deadLong = MvTest::LeaveDeadSave(m_folder / (std::string(40, 'n') + ".vkd"));
    ASSERT_FALSE(deadLong.empty());
    EXPECT_EQ(Platform::SaveTemporaryTarget(deadLong), "");
    for (const std::string& name : lookAlikes)
        EXPECT_EQ(Platform::SaveTemporaryTarget(name), "") << name;

    Platform::CSafeOutputFile live;
    ASSERT_TRUE(live.Create(scene.string()));
    ASSERT_TRUE(live.Write("the live save", 13));
    const std::vector<std::string> withLive = entries();
    EXPECT_EQ(std::find(withLive.begin(), withLive.end(), dead), withLive.end())
        << "the dead save's temporary goes";
    EXPECT_NE(std::find(withLive.begin(), withLive.end(), deadOther), withLive.end());
    for (const std::string& name : lookAlikes)
        EXPECT_NE(std::find(withLive.begin(), withLive.end(), name), withLive.end()) << name;

    // A second save while the first still runs leaves the first's temporary alone.
    ASSERT_TRUE(Save(scene, "the second save"));
    EXPECT_EQ(Read(scene), "the second save");
    ASSERT_TRUE(live.Commit());
    EXPECT_EQ(Read(scene), "the live save");
    const std::vector<std::string> after = entries();
    EXPECT_EQ(after.size(), withLive.size() - 1)
        << "only the live save's temporary went, as it was committed";
}
