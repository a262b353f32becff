#include "Platform/Process.h"

#include "Platform/TextCodec.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(Process, ExecutablePathIsTheFullPathOfThisProgram) {
    const fs::path path = Platform::Utf16ToUtf8(Platform::GetExecutablePath());
    EXPECT_TRUE(path.is_absolute());
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
    EXPECT_EQ(path.filename(), "Platform_tests");
}

// Far beyond the 260 units of a Windows path: this program run from a deep folder still finds itself.
TEST(Process, ExecutablePathIsNeverTruncated) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    fs::path deep = self.parent_path() / "deep-folder-for-the-path-test";
    fs::remove_all(deep);
    while (deep.string().size() < 600)
        deep /= "a-long-folder-name-of-forty-characters-x";
    fs::create_directories(deep);
    const fs::path copy = deep / self.filename();
    std::error_code linkFailed;
    fs::create_hard_link(self, copy, linkFailed);
    if (linkFailed)
        fs::copy_file(self, copy);

    const std::string command =
        "'" + copy.string() + "' --gtest_filter=Process.ExecutablePathIsTheFullPathOfThisProgram >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    fs::remove_all(self.parent_path() / "deep-folder-for-the-path-test");
}

// Freed memory is given back from several threads at once (render threads ending their frames while a
// scene closes), and the allocator bounded beside them, maybe for the first time in the process. Each
// try runs in a child process of its own, forked before anything was given back in this one.
TEST(Process, FreedMemoryIsGivenBackFromSeveralThreadsAtOnce) {
    constexpr int Tries = 40;
    constexpr int Threads = 8;
    for (int t = 0; t < Tries; ++t) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::atomic<int> waiting{Threads};
            std::vector<std::thread> threads;
            for (int i = 0; i < Threads; ++i)
                threads.emplace_back([&waiting, i] {
                    --waiting;
                    while (waiting.load() > 0) {
                    }
                    if (i == 0)
                        Platform::KeepFreedMemoryBounded();
                    else
                        Platform::ReleaseFreedMemory();
                });
            for (std::thread& thread : threads)
                thread.join();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "try " << t << ": wait status " << status;
    }
}

} // namespace
