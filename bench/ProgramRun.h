// The program built beside the benchmarks, run as a user starts it: a fresh process on a scene with
// settings of its own, unattended (--screenshot), timed from its start to the first frame of the
// scene that the 3D view shows (the window painted offscreen).
#pragma once

#include "Common/CommonHelpers.h"
#include "Platform/TextCodec.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace BenchProgram {

inline std::string ProgramFolder() {
    return Platform::Utf16ToUtf8(GetModuleDirectory()) + "/../Marovindle/App";
}

struct SRun {
    // Seconds until the program said it showed its first frame; -1 when it did not, or failed.
    double secondsToFirstFrame = -1;
    // Seconds from the window's picture to the end of the process: what closing the window takes.
    double secondsToExit = -1;
    // The most memory the process held at once.
    double peakMegabytes = 0;
};

inline std::vector<std::string> ProgramEnvironment(const std::string& settingsFolder) {
    std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + settingsFolder,
                                            "LIBGL_ALWAYS_SOFTWARE=1"};
    for (char** variable = environ; *variable; ++variable)
        if (!std::string(*variable).starts_with("QT_QPA_PLATFORM=") &&
            !std::string(*variable).starts_with("XDG_CONFIG_HOME="))
            environment.emplace_back(*variable);
    return environment;
}

// Runs the program on the scene until it has written its picture of the window and ended.
inline SRun RunToFirstFrame(const std::string& scene, const std::string& settingsFolder) {
    const std::string program = ProgramFolder() + "/Marovindle";
    const std::string picture = settingsFolder + "/window.ppm";
    SRun run;
    int output[2];
    if (pipe(output) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::vector<std::string> environment = ProgramEnvironment(settingsFolder);
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string arguments[] = {program, scene, "--screenshot", picture};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), arguments[3].data(),
                    nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    if (spawned != 0) {
        close(output[0]);
        return run;
    }
    const auto secondsSinceStart = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double seconds = -1, pictured = -1;
    FILE* lines = fdopen(output[0], "r");
    char line[512];
    while (fgets(line, sizeof(line), lines)) {
        if (std::string(line).starts_with("first frame presented") && seconds < 0)
            seconds = secondsSinceStart();
        if (std::string(line).starts_with("screenshot written") && pictured < 0)
            pictured = secondsSinceStart();
    }
    fclose(lines);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        run.secondsToFirstFrame = seconds;
        run.secondsToExit = pictured < 0 ? -1 : secondsSinceStart() - pictured;
    }
    run.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    return run;
}

// A settings folder of the benchmark's own, empty at the start of each run and gone at its end.
class CSettingsFolder {
public:
    explicit CSettingsFolder(const std::string& name)
        : m_path(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))) {}
    ~CSettingsFolder() { std::filesystem::remove_all(m_path); }
    std::string Fresh() const {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
        return m_path.string();
    }

private:
    std::filesystem::path m_path;
};

} // namespace BenchProgram
