// What a session of opening and closing one scene again and again keeps of the process's memory, as the
// program does it: the program's own main window (on Qt's offscreen platform) with its render thread,
// the scene of the real-size character (bench/scene_open.cpp tells it) opened as File → Open opens a
// file (the model records read ahead and the textures decoded on worker threads), shown in its window
// until the window has shown a frame, then that window closed as the user closes it, and the render
// thread left a frame to let go of it; eight times in one process. The first two cycles make what stays
// for good (the render thread's compiled draws, the allocator's arenas); from the third on, a cycle should
// give back all it took.
//
// The counters: the resident size after the start and after each close, its growth from the third close
// to the last, and the same growth of the bytes the heap holds in use, which tells what the program
// keeps from what the allocator keeps of freed memory. The time is an open's, up to its first frame.
#include "Common/CommonHelpers.h"
#include "Marovindle/Frame/bench/ProgramWindow.h"
#include "Platform/TextCodec.h"
#include "Platform/tests/HeldMemory.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace Application;
namespace fs = std::filesystem;

constexpr int Cycles = 8;
// The close after which the process has made what stays for good.
constexpr int SettledCycle = 3;

double ToMiB(int64_t bytes) {
    return double(bytes) / double(MvTest::MiB);
}

// The process's resident size, as the system counts it.
int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * int64_t(sysconf(_SC_PAGESIZE));
}

void OpenAndCloseAgainAndAgain(benchmark::State& state, const char* sceneFile) {
    const fs::path scene =
        fs::path(Platform::Utf16ToUtf8(GetModuleDirectory())) / "RealCharacter" / sceneFile;
    if (!fs::exists(scene)) {
        state.SkipWithError(
            ("the optimised build makes the real-size character's scenes: " + scene.string() + " is missing")
                .c_str());
        return;
    }
    const BenchWindow::CHomeOfItsOwn home("mv_bench_scene_reopen");
    BenchWindow::CProgram program;
    if (!program.Started()) {
        state.SkipWithError("the program did not start");
        return;
    }
    state.counters["rss_0_MiB"] = ToMiB(ResidentBytes());
    int64_t settledResident = 0, settledHeld = 0;
    int cycle = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!program.Open(CString(Platform::Utf8ToUtf16(scene.string())))) {
            state.SkipWithError("the scene did not open or showed no frame");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!program.CloseLastWindow()) {
            state.SkipWithError("the scene's window did not close");
            return;
        }
        ++cycle;
        const int64_t resident = ResidentBytes();
        const int64_t held = MvTest::ReadHeld().now;
        state.counters["rss_" + std::to_string(cycle) + "_MiB"] = ToMiB(resident);
        if (cycle == SettledCycle) {
            settledResident = resident;
            settledHeld = held;
        }
        if (cycle >= SettledCycle) {
            state.counters["rss_growth_from_3_MiB"] = ToMiB(resident - settledResident);
            state.counters["heap_growth_from_3_MiB"] = ToMiB(held - settledHeld);
        }
    }
}

BENCHMARK_CAPTURE(OpenAndCloseAgainAndAgain, OneCharacter, "Scene1.vkd")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Cycles);

} // namespace

int main(int argc, char** argv) {
    return BenchWindow::RunBenchmarks(argc, argv);
}
