/*
 * Checks that a locked file has one holder at a time, that the file outlives its lock, and that a
 * killed process leaves no lock behind. Each test works on a path in a folder named after its
 * process id, made in SetUp and removed in TearDown, so test processes running side by side do not
 * share a mark.
 */
#include "Platform/File.h"
#include "Platform/TextCodec.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class LockedFile : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_folder);
        path = CString(Platform::Utf8ToUtf16((m_folder / "mark").string()));
    }
    void TearDown() override { fs::remove_all(m_folder); }

    CString path;

private:
    fs::path m_folder = fs::temp_directory_path() / ("mv-locked-file-" + std::to_string(::getpid()));
};

TEST_F(LockedFile, OneHolderAtATimeAndTheFileStaysWhenItIsReleased) {
    EXPECT_FALSE(Platform::IsFileLocked(path)); // not there yet
    Platform::CLockedFile first;
    ASSERT_TRUE(first.Lock(path));
    EXPECT_TRUE(Platform::IsFileLocked(path));
    Platform::CLockedFile second;
    EXPECT_FALSE(second.Lock(path));
    EXPECT_FALSE(second.IsLocked());

    first.Unlock();
    EXPECT_FALSE(Platform::IsFileLocked(path));
    EXPECT_TRUE(fs::exists(Platform::Utf16ToUtf8(path)));
    EXPECT_TRUE(second.Lock(path));
    EXPECT_FALSE(second.Lock(CString(u"/nonexistent-folder/mark")));
}

// The system drops the lock of a process that is killed: its mark is then seen as left by a dead run.
TEST_F(LockedFile, TheLockOfAKilledProcessIsDropped) {
    // The child sends one byte after its attempt to lock; without it the parent could look before
    // the lock was taken.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Platform::CLockedFile mark;
        const char locked = mark.Lock(path) ? 1 : 0;
        (void)!::write(ready[1], &locked, 1);
        // Keeps the child alive, so mark is never destroyed and only the kill can end its hold.
        for (;;)
            ::pause();
    }
    char locked = 0;
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(locked, 1);
    EXPECT_TRUE(Platform::IsFileLocked(path));

    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting until the child has ended keeps the next check from running too early.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(Platform::IsFileLocked(path));
}

} // namespace
