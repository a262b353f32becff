// The shared test-data folder of the benchmarks that read files written by other tools. Without it
// such a benchmark skips with the one message the tests print, and the other benchmarks still run.
#pragma once

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>

namespace BenchTestData {

// True when the folder exists; otherwise the benchmark is marked skipped with the folder's name.
inline bool Present(benchmark::State& state) {
    if (std::filesystem::is_directory(MV_TESTDATA_DIR))
        return true;
    const std::string message = std::string("Test data folder ") + MV_TESTDATA_DIR +
                                " is missing: benchmarks that read it are skipped.";
    state.SkipWithError(message.c_str());
    return false;
}

} // namespace BenchTestData
