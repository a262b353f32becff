#include "Platform/Process.h"

#include "Platform/TextCodec.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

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

} // namespace
