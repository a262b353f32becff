// What a user waits for when opening a scene of real characters: a fresh process, from its start to
// the first frame of a scene of 1, 10 or 50 copies of the real-size character that the build makes
// beside the benchmark (tools/real-character: 283 bones, about 26,000 vertices in 30 materials, 12
// textures from 1024 down to 32 pixels square as PNG files, 83 morphs, rigid bodies and joints, and
// its dance of 6,552 frames stored in the scene for every copy), placed apart in rows of ten or all on
// one spot, where their bodies overlap. A fresh process is what the user waits for: nothing is decoded
// or cached before, and the open runs as it runs from the command line, up to the first frame drawn.
// Beside the time: the seconds from the window's picture to the end of the process (closing the
// document of every character), and the peak memory of the process.
#include "bench/ProgramRun.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

void OpenToFirstFrame(benchmark::State& state, const char* scene) {
    const fs::path path = fs::path(Platform::Utf16ToUtf8(GetModuleDirectory())) / "RealCharacter" / scene;
    if (!fs::exists(path)) {
        state.SkipWithError(
            ("the optimised build makes the real-size character's scenes: " + path.string() + " is missing")
                .c_str());
        return;
    }
    if (!fs::exists(BenchProgram::ProgramFolder() + "/Marovindle")) {
        state.SkipWithError("build the program first");
        return;
    }
    const BenchProgram::CSettingsFolder settings("mv_bench_scene_open");
    double peak = 0, exit = 0;
    for (auto _ : state) {
        const BenchProgram::SRun run = BenchProgram::RunToFirstFrame(path.string(), settings.Fresh());
        if (run.secondsToFirstFrame < 0) {
            state.SkipWithError("the program did not show a first frame");
            break;
        }
        state.SetIterationTime(run.secondsToFirstFrame);
        peak = std::max(peak, run.peakMegabytes);
        exit = std::max(exit, run.secondsToExit);
    }
    state.counters["peak_MB"] = peak;
    state.counters["close_s"] = exit;
}

#define SCENE_BENCHMARK(name, file)                                                                          \
    BENCHMARK_CAPTURE(OpenToFirstFrame, name, file)                                                          \
        ->UseManualTime()                                                                                    \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->Iterations(3)
SCENE_BENCHMARK(OneCharacter, "Scene1.vkd");
SCENE_BENCHMARK(TenApart, "Scene10.vkd");
SCENE_BENCHMARK(TenOnOneSpot, "Scene10OneSpot.vkd");
SCENE_BENCHMARK(FiftyApart, "Scene50.vkd");
SCENE_BENCHMARK(FiftyOnOneSpot, "Scene50OneSpot.vkd");

} // namespace
