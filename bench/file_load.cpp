// Loading a model and a motion from a file as the program does when the user opens them: each load runs
// in a fresh process (forked per iteration), so that the allocator and the page cache of the process
// hold nothing from an earlier load and fresh pages are paid for as they are on a first open. The
// largest PMX model and the largest VMD motion of the test data; the time reported is the load alone.
//
// The time includes what a first open pays beside the parsing: the kernel's first touch of fresh pages
// (the file's buffer and the model's arrays) and, for the motion, the process's first code page 932
// conversion, which loads its converter for the load's trace line.
#include "File/FilePMX.h"
#include "File/FileVMD.h"
#include "bench/TestData.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::filesystem::path LargestTestFile(const char* extension) {
    std::filesystem::path largest;
    uintmax_t size = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(MV_TESTDATA_DIR))
        if (entry.path().extension() == extension && entry.file_size() > size) {
            size = entry.file_size();
            largest = entry.path();
        }
    return largest;
}

// The seconds one load takes in a child process; negative when the child could not load the file.
template <class File> double LoadInFreshProcess(const std::filesystem::path& path) {
    int channel[2];
    if (pipe(channel) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const auto start = std::chrono::steady_clock::now();
        File file;
        CStatus status;
        const BOOL loaded = file.LoadFile(CString(path.u16string()), &status);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!loaded)
            seconds = -1;
        status.Clear();
        const ssize_t written = write(channel[1], &seconds, sizeof seconds);
        _exit(written == sizeof seconds ? 0 : 1);
    }
    close(channel[1]);
    double seconds = -1;
    if (child < 0 || read(channel[0], &seconds, sizeof seconds) != sizeof seconds)
        seconds = -1;
    close(channel[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return seconds;
}

template <class File> void BM_LoadInFreshProcess(benchmark::State& state, const char* extension) {
    if (!BenchTestData::Present(state))
        return;
    const std::filesystem::path path = LargestTestFile(extension);
    for (auto _ : state) {
        const double seconds = LoadInFreshProcess<File>(path);
        if (seconds < 0) {
            state.SkipWithError("the file could not be loaded");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
    state.SetLabel(path.filename().string());
}
void BM_LoadModel(benchmark::State& state) {
    BM_LoadInFreshProcess<MMDFileUtil::CFilePMX>(state, ".pmx");
}
void BM_LoadMotion(benchmark::State& state) {
    BM_LoadInFreshProcess<MMDFileUtil::CFileVMD>(state, ".vmd");
}
BENCHMARK(BM_LoadModel)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadMotion)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
