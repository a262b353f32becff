// What a user waits for when the program starts: a fresh process, from its start to the first frame
// of the scene that the 3D view shows (the window painted offscreen). The program is the one
// built beside the benchmarks; each run has settings of its own.
#include "Common/CommonHelpers.h"
#include "Platform/TextCodec.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string ProgramFolder() {
    return Platform::Utf16ToUtf8(GetModuleDirectory()) + "/../Marovindle/App";
}

// Runs the program on the scene; the seconds until it said it showed its first frame, or -1.
double SecondsToFirstFrame(const std::string& scene, const std::string& settingsFolder) {
    const std::string program = ProgramFolder() + "/Marovindle";
    const std::string picture = settingsFolder + "/window.ppm";
    int output[2];
    if (pipe(output) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + settingsFolder,
                                            "LIBGL_ALWAYS_SOFTWARE=1"};
    for (char** variable = environ; *variable; ++variable)
        if (!std::string(*variable).starts_with("QT_QPA_PLATFORM=") &&
            !std::string(*variable).starts_with("XDG_CONFIG_HOME="))
            environment.emplace_back(*variable);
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
        return -1;
    }
    double seconds = -1;
    FILE* lines = fdopen(output[0], "r");
    char line[512];
    while (fgets(line, sizeof(line), lines)) {
        if (std::string(line).starts_with("first frame presented") && seconds < 0)
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    fclose(lines);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void StartToFirstFrame(benchmark::State& state, const std::string& scene) {
    const std::string path = ProgramFolder() + "/" + scene;
    if (!std::filesystem::exists(path)) {
        state.SkipWithError(("build the program first: " + path + " is missing").c_str());
        return;
    }
    const std::filesystem::path settings =
        std::filesystem::temp_directory_path() / ("mv_bench_startup_" + std::to_string(getpid()));
    for (auto _ : state) {
        std::filesystem::remove_all(settings);
        std::filesystem::create_directories(settings);
        const double seconds = SecondsToFirstFrame(path, settings.string());
        if (seconds < 0) {
            state.SkipWithError("the program did not show a first frame");
            break;
        }
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove_all(settings);
}

void DemoScene(benchmark::State& state) {
    StartToFirstFrame(state, "Demo/Demo.vkd");
}
BENCHMARK(DemoScene)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A character of 280 bones and about 26,000 vertices, with the demo's motion.
void LargeCharacter(benchmark::State& state) {
    StartToFirstFrame(state, "Demo/Large.vkd");
}
BENCHMARK(LargeCharacter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
