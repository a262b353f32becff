// Test support: the temporary file that a save leaves behind when its process dies before the save is
// committed.
#pragma once

#include "Platform/SafeFile.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace MvTest {

// Writes "half a scene" towards target in a child process that then dies, as a killed program would,
// holding the save's lock until it goes. The name of the temporary file left beside the target; empty
// when the save failed or not exactly one file appeared.
inline std::string LeaveDeadSave(const std::filesystem::path& target) {
    const auto entries = [folder = target.parent_path()] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = entries();
    const pid_t child = ::fork();
    if (child == 0) {
        Platform::CSafeOutputFile file;
        const bool written = file.Create(target.string()) && file.Write("half a scene", 12);
        ::_exit(written ? 0 : 1);
    }
    int result = -1;
    ::waitpid(child, &result, 0);
    std::vector<std::string> left;
    for (const std::string& name : entries())
        if (!std::binary_search(before.begin(), before.end(), name))
            left.push_back(name);
    const bool died = child > 0 && WIFEXITED(result) && WEXITSTATUS(result) == 0;
    return died && left.size() == 1 ? left.front() : std::string();
}

} // namespace MvTest
