// What a user waits for when the program starts: a fresh process, from its start to the first frame
// of the scene that the 3D view shows (the window painted offscreen). The program is the one
// built beside the benchmarks; each run has settings of its own.
#include "bench/ProgramRun.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>

namespace {

void StartToFirstFrame(benchmark::State& state, const std::string& scene) {
    const std::string path = BenchProgram::ProgramFolder() + "/" + scene;
    if (!std::filesystem::exists(path)) {
        state.SkipWithError(("build the program first: " + path + " is missing").c_str());
        return;
    }
    const BenchProgram::CSettingsFolder settings("mv_bench_startup");
    for (auto _ : state) {
        const double seconds = BenchProgram::RunToFirstFrame(path, settings.Fresh()).secondsToFirstFrame;
        if (seconds < 0) {
            state.SkipWithError("the program did not show a first frame");
            break;
        }
        state.SetIterationTime(seconds);
    }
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
