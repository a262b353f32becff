// Import and export of generated motions in the shapes that once made them quadratic: one bone's keys
// in descending frame order, distinct bone names, distinct morph names, and many IK entries against
// many tracks (import: the file read into the model's motion file and built into tracks), and the
// export of as many bone tracks as frames, merged by frame. Each runs from an eighth of a 4 MB file up
// to the whole of it; the fitted complexity (reported as "BigO") must stay n log n in the key count.
#include "Doc/DocMotionExport.h"
#include "Doc/tests/GeneratedMotion.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace DocData;
using GeneratedMotion::EShape;

constexpr uint32_t FileBytes4MB = 4u << 20;
// Bytes per key of each shape's file: a bone record, a morph record, an IK entry in records of 20.
// (a show record of 20 entries adds 13 bytes of its own).
constexpr uint32_t BoneKeyBytes = 111, MorphKeyBytes = 23, IKEntryBytes = 21;

uint32_t KeysOf4MB(EShape shape) {
    switch (shape) {
    case EShape::DistinctMorphNames:
        return FileBytes4MB / MorphKeyBytes;
    case EShape::IKEntries:
        return FileBytes4MB / IKEntryBytes;
    default:
        return FileBytes4MB / BoneKeyBytes;
    }
}

// The model of the generated motions: 64 bones (with IK bones) and 64 morphs.
std::unique_ptr<CDocModel> Model() {
    return GeneratedMotion::Model(64, 64);
}

void BM_Import(benchmark::State& state, EShape shape) {
    const uint32_t keys = uint32_t(uint64_t(KeysOf4MB(shape)) * state.range(0) / 8);
    const std::string bytes = FileBytes(GeneratedMotion::Motion(shape, keys));
    auto model = Model();
    for (auto _ : state) {
        CStatus status;
        if (!model->GetMotionFile().LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status) ||
            !model->InitMotions(&status)) {
            state.SkipWithError("the generated motion does not import");
            break;
        }
    }
    state.SetComplexityN(keys);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_ExportTrackPerFrame(benchmark::State& state) {
    const uint32_t keys = uint32_t(uint64_t(KeysOf4MB(EShape::TrackPerFrame)) * state.range(0) / 8);
    auto model = Model();
    Import(*model, FileBytes(GeneratedMotion::Motion(EShape::TrackPerFrame, keys)));
    const CDocMotionsSaveSource source(model->GetMotions());
    for (auto _ : state) {
        FileUtil::CFileMemory file;
        CStatus status;
        model->GetMotionFile().SetSaveSource(&source);
        const BOOL saved = model->GetMotionFile().SaveToMemory(file, &status);
        model->GetMotionFile().SetSaveSource(nullptr);
        if (!saved) {
            state.SkipWithError("the motion does not export");
            break;
        }
        benchmark::DoNotOptimize(file.GetData());
    }
    state.SetComplexityN(keys);
}

} // namespace

// Each size from an eighth of the 4 MB file to the whole of it, with the fitted complexity.
void Scaling(benchmark::internal::Benchmark* b) {
    b->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
}

BENCHMARK_CAPTURE(BM_Import, DescendingKeys, EShape::DescendingKeys)->Apply(Scaling);
BENCHMARK_CAPTURE(BM_Import, DistinctBoneNames, EShape::DistinctBoneNames)->Apply(Scaling);
BENCHMARK_CAPTURE(BM_Import, DistinctMorphNames, EShape::DistinctMorphNames)->Apply(Scaling);
BENCHMARK_CAPTURE(BM_Import, IKEntries, EShape::IKEntries)->Apply(Scaling);
BENCHMARK(BM_ExportTrackPerFrame)->Apply(Scaling);
