// What a session of opening and closing scenes again and again keeps of the process's memory, as the
// program does it: the program's own main window (on Qt's offscreen platform) with its render thread,
// set up as the program sets its widgets up.
//
// OneCharacter: the scene of the real-size character (bench/scene_open.cpp tells it) opened as File →
// Open opens a file (the model records read ahead and the textures decoded on worker threads), shown in
// its window until the window has shown a frame, then that window closed as the user closes it, and the
// render thread left a frame to let go of it; eight times in one process. OpenAndCloseAsTheUserDoes:
// as many cycles the user's way, through the file dialog, the recent files and the tabs. The first two
// cycles make what stays for good (the render thread's compiled draws, the allocator's arenas, the
// widgets' cached pixmaps); from the third on, a cycle should give back all it took.
//
// The counters: the resident size after the start and after each close, its growth from the third close
// to the last, and the same growth of the bytes the heap holds in use, which tells what the program
// keeps from what the allocator keeps of freed memory. The time is that of the opens, up to their first
// frames.
//
// LargeModelBesideItsFile: the memory a model takes beside its file's bytes (tells it too).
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
using BenchWindow::CHomeOfItsOwn;
using BenchWindow::CProgram;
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

// The counters of the resident size and the heap after each close, and their growth from the settled
// close on.
class CCloseCounters {
public:
    explicit CCloseCounters(benchmark::State& state) : m_state(state) {
        m_state.counters["rss_0_MiB"] = ToMiB(ResidentBytes());
    }
    void AfterClose() {
        ++m_cycle;
        const int64_t resident = ResidentBytes();
        const int64_t held = MvTest::ReadHeld().now;
        m_state.counters["rss_" + std::to_string(m_cycle) + "_MiB"] = ToMiB(resident);
        if (m_cycle == SettledCycle) {
            m_settledResident = resident;
            m_settledHeld = held;
        }
        if (m_cycle >= SettledCycle) {
            m_state.counters["rss_growth_from_3_MiB"] = ToMiB(resident - m_settledResident);
            m_state.counters["heap_growth_from_3_MiB"] = ToMiB(held - m_settledHeld);
        }
    }

private:
    benchmark::State& m_state;
    int m_cycle = 0;
    int64_t m_settledResident = 0, m_settledHeld = 0;
};

fs::path BenchmarkFolder() {
    return fs::path(Platform::Utf16ToUtf8(GetModuleDirectory()));
}

CString PathText(const fs::path& path) {
    return CString(Platform::Utf8ToUtf16(path.string()));
}

// Each iteration opens (the time is the open's) and closes, and the counters follow the closes. A message
// box that showed ends the benchmark with its text.
template <class Open, class Close>
void RunCycles(benchmark::State& state, const CProgram& program, Open open, Close close) {
    CCloseCounters counters(state);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!open() || !program.UnexpectedMessage().IsEmpty()) {
            state.SkipWithError(("a scene did not open or showed no frame: " +
                                 Platform::Utf16ToUtf8(program.UnexpectedMessage()))
                                    .c_str());
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!close()) {
            state.SkipWithError("the scene's windows did not close");
            return;
        }
        counters.AfterClose();
    }
}

void OpenAndCloseAgainAndAgain(benchmark::State& state, const char* sceneFile) {
    const fs::path scene = BenchmarkFolder() / "RealCharacter" / sceneFile;
    if (!fs::exists(scene)) {
        state.SkipWithError(
            ("the optimised build makes the real-size character's scenes: " + scene.string() + " is missing")
                .c_str());
        return;
    }
    const CHomeOfItsOwn home("mv_bench_scene_reopen");
    CProgram program;
    if (!program.Started()) {
        state.SkipWithError("the program did not start");
        return;
    }
    RunCycles(
        state, program, [&] { return program.Open(PathText(scene)); },
        [&] { return program.CloseLastWindow(); });
}

// The user's way in the same program, attended: the character's scene chosen in File → Open's file
// dialog, the demo scene picked from the File menu's recent files into a second tab, and both tabs
// closed by their close buttons, which leaves the program without a document between the cycles (the
// first closes the new document it starts with too). The time is that of both opens.
void OpenAndCloseAsTheUserDoes(benchmark::State& state) {
    const fs::path character = BenchmarkFolder() / "RealCharacter" / "Scene1.vkd",
                   demo = BenchmarkFolder() / "Demo" / "Demo.vkd";
    if (!fs::exists(character) || !fs::exists(demo)) {
        state.SkipWithError("the optimised build makes the real-size character's and the demo's scenes "
                            "beside the benchmark");
        return;
    }
    const CHomeOfItsOwn home("mv_bench_scene_reopen");
    CProgram program(/*attended=*/true);
    if (!program.Started()) {
        state.SkipWithError("the program did not start");
        return;
    }
    program.AddRecentFile(PathText(demo));
    RunCycles(
        state, program,
        [&] {
            return program.OpenThroughFileDialog(PathText(character)) && program.OpenRecent(PathText(demo));
        },
        [&] { return program.CloseEveryTab(); });
}

BENCHMARK_CAPTURE(OpenAndCloseAgainAndAgain, OneCharacter, "Scene1.vkd")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Cycles);

// The peak resident size of the process so far, and its reset to the present.
int64_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}
void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// What the large model costs the process: the resident size with its scene open over that with the
// demo scene open, beside the model file's bytes, and the same of the peak while each opens.
void LargeModelBesideItsFile(benchmark::State& state) {
    const fs::path folder = BenchmarkFolder();
    const fs::path large = folder / "RealCharacter" / "LargeModel.vkd", demo = folder / "Demo" / "Demo.vkd";
    if (!fs::exists(large) || !fs::exists(demo)) {
        state.SkipWithError("the optimised build makes the large model's and the demo's scenes beside the "
                            "benchmark");
        return;
    }
    const CHomeOfItsOwn home("mv_bench_scene_reopen");
    CProgram program;
    if (!program.Started()) {
        state.SkipWithError("the program did not start");
        return;
    }
    const auto openMeasured = [&](const fs::path& scene, int64_t* pResident, int64_t* pPeak) {
        ResetPeakResident();
        if (!program.Open(PathText(scene)))
            return false;
        *pResident = ResidentBytes();
        *pPeak = PeakResidentBytes();
        return program.CloseLastWindow();
    };
    int64_t demoResident = 0, demoPeak = 0, largeResident = 0, largePeak = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!openMeasured(demo, &demoResident, &demoPeak) ||
            !openMeasured(large, &largeResident, &largePeak)) {
            state.SkipWithError("a scene did not open, show a frame or close");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double fileBytes = double(fs::file_size(folder / "RealCharacter" / "LargeModel.pmx"));
    state.counters["file_MiB"] = fileBytes / double(MvTest::MiB);
    state.counters["rss_over_demo_MiB"] = ToMiB(largeResident - demoResident);
    state.counters["rss_over_demo_x_file"] = double(largeResident - demoResident) / fileBytes;
    state.counters["peak_over_demo_x_file"] = double(largePeak - demoPeak) / fileBytes;
}

BENCHMARK(OpenAndCloseAsTheUserDoes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(Cycles);

BENCHMARK(LargeModelBesideItsFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return BenchWindow::RunBenchmarks(argc, argv);
}
