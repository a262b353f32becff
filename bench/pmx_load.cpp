// Load speed of PMX models: the largest shared test model from the disk, and a generated model of
// 200,000 vertices and 500 bones from memory. Bytes per second is the figure to watch.
#include "File/FilePMX.h"
#include "File/tests/PmxFixture.h"
#include "bench/TestData.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Walks the whole test data tree and keeps the biggest file seen so far, so of two equal sizes the
// first one met wins. The extension match is case-sensitive, and the path comes back empty when no
// .pmx exists.
std::filesystem::path LargestTestModel() {
    std::filesystem::path largest;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(MV_TESTDATA_DIR)) {
        // The empty test must come first: file_size throws on an empty path.
        if (entry.path().extension() == ".pmx" &&
            (largest.empty() || entry.file_size() > std::filesystem::file_size(largest))) {
            largest = entry.path();
        }
    }
    return largest;
}

// Mostly BDEF2 vertices with a few of each other type, one material over all faces, a bone chain.
std::vector<uint8_t> GeneratedModel(uint32_t vertexCount, uint32_t boneCount) {
    PmxFixture::SGlobals globals;
    globals.extraUVCount = 1;
    globals.vertexIndexSize = 4;
    PmxFixture::CWriter w(globals);
    w.Header();
    for (const char* text : {"生成モデル", "generated", "", ""}) {
        w.Text(text);
    }
    w.U32(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        // Every 50th vertex cycles through types 0 to 3: vertex 0 gets 0, 50 gets 1, 100 gets 2,
        // 150 gets 3 and 200 gets 0 again. The others get 1.
        w.Vertex(v % 50 == 0 ? uint8_t(v / 50 % 4) : 1, float(v));
    }
    // Triangle t uses vertices t, t + 1 and t + 2, so 200,000 vertices give 199,998 triangles and
    // 599,994 indices. The subtraction is unsigned: fewer than two vertices would wrap.
    const uint32_t indexCount = (vertexCount - 2) * 3;
    w.U32(indexCount);
    for (uint32_t t = 0; t < vertexCount - 2; ++t) {
        for (uint32_t corner = 0; corner < 3; ++corner) {
            // The width of 4 has to match vertexIndexSize in the globals, or a reader loses its
            // place in the stream.
            w.Index(4, t + corner);
        }
    }
    w.U32(1);
    w.Text("texture.png");
    w.U32(1);
    w.Text("material");
    w.Text("material");
    w.Floats({1, 1, 1, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f});
    w.U8(0);
    w.Floats({0, 0, 0, 1, 1});
    w.Index(1, 0);
    w.Index(1, -1);
    w.U8(0);
    w.U8(1);
    w.U8(0);
    w.Text("");
    // The material's share of the face indices; as the only material it takes them all.
    w.U32(indexCount);
    w.U32(boneCount);
    for (uint32_t b = 0; b < boneCount; ++b) {
        w.Text("骨" + std::to_string(b));
        w.Text("bone " + std::to_string(b));
        w.Floats({0, float(b), 0});
        // The first bone has no parent (-1) and each later one hangs on the bone before it, so
        // parents precede their children.
        w.Index(2, b == 0 ? -1 : int64_t(b) - 1);
        w.I32(0);
        // The flags decide which fields PMX expects next; these call for just the three-float tail
        // offset below.
        w.U16(0x001E);
        w.Floats({0, 1, 0});
    }
    // Zero counts for the sections after the bones: morphs, display frames, rigid bodies and
    // joints.
    for (int section = 0; section < 4; ++section) {
        w.U32(0);
    }
    return w.Bytes();
}

void LoadTestModelFromDisk(benchmark::State& state) {
    if (!BenchTestData::Present(state))
        return;
    const std::filesystem::path path = LargestTestModel();
    const std::u16string name = path.u16string();
    for (auto _ : state) {
        // A new object per iteration, so its construction and destruction are timed with the load.
        MMDFileUtil::CFilePMX pmx;
        CStatus status;
        if (!pmx.LoadFile(CString(name), &status)) {
            state.SkipWithError("the test model does not load");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
    state.SetLabel(path.filename().string());
}
BENCHMARK(LoadTestModelFromDisk);

void LoadGeneratedModel(benchmark::State& state) {
    const std::vector<uint8_t> bytes = GeneratedModel(200000, 500);
    for (auto _ : state) {
        MMDFileUtil::CFilePMX pmx;
        CStatus status;
        if (!pmx.LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status)) {
            state.SkipWithError("the generated model does not load");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(LoadGeneratedModel)->Unit(benchmark::kMillisecond);

void SaveGeneratedModel(benchmark::State& state) {
    const std::vector<uint8_t> bytes = GeneratedModel(200000, 500);
    MMDFileUtil::CFilePMX pmx;
    CStatus status;
    if (!pmx.LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status)) {
        state.SkipWithError("the generated model does not load");
        return;
    }
    for (auto _ : state) {
        // A fresh memory file each time, so growing its buffer counts towards the save.
        FileUtil::CFileMemory file;
        pmx.SaveToMemory(file, &status);
        benchmark::DoNotOptimize(file.GetLength());
    }
    // The rate is based on the size of the generated input, not on the length written.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(SaveGeneratedModel)->Unit(benchmark::kMillisecond);

} // namespace
