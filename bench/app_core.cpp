// What the user waits for in the application core: a model imported through the import command
// (file read, document model, mesh with its textures and physics bodies in the world, undo step,
// panes), and a long editing session's undo history: 1,000 key-frame steps pushed onto a motion of
// 36,000 keys, each holding the motion before and after, then all undone. The history keeps at most
// 512 MB; the counters give its size and the process's peak memory.
#include "Marovindle/Core/tests/Fakes.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

using namespace Application;
using DocData::CDocUndoAction;

constexpr uint32_t MotionKeys = 36000;
constexpr uint32_t BoneTracks = 120;

double PeakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void ReplaceDocument(test::CCoreFixture& core) {
    CStatus status;
    core.manager.ActivateDocument(core.document.get(), 0, &status);
    core.document->OnCloseDocument(&status);
    core.document = core.NewDocument();
    core.manager.ActivateDocument(core.document.get(), 1, &status);
    status.Clear();
}

void BM_ImportModelThroughTheCommand(benchmark::State& state) {
    test::CCoreFixture core;
    if (!core.frame.HasDevice()) {
        state.SkipWithError("no headless device");
        return;
    }
    const CString path = test::TestModel("mmt_test_model.pmx");
    for (auto _ : state) {
        state.PauseTiming();
        ReplaceDocument(core);
        state.ResumeTiming();
        CStatus status;
        core.ImportThroughCommand(path, &status);
        if (core.document->GetMeshes().GetCount() != 1) {
            state.SkipWithError("the model was not imported");
            break;
        }
    }
}
BENCHMARK(BM_ImportModelThroughTheCommand)->Unit(benchmark::kMillisecond);

// A motion of 36,000 bone keys over 120 tracks, as a real dance has.
DocData::CDocMotions DanceSizedMotion() {
    DocData::CDocMotions motion;
    CStatus status;
    motion.GetBoneTracks().Resize(BoneTracks, &status);
    for (uint32_t i = 0; i < BoneTracks; ++i)
        motion.GetBoneTracks().GetAt(i)->GetBoneKeys().Resize(MotionKeys / BoneTracks, &status);
    return motion;
}

CUnqP<DocData::CDocElement> CopyOf(const DocData::CDocMotions& motion) {
    CUnqP<DocData::CDocElement> copy;
    CStatus status;
    DocData::CloneElement(motion, &copy, &status);
    return copy;
}

void BM_PushAndUndoKeyFrameSteps(benchmark::State& state) {
    test::CCoreFixture core;
    const DocData::CDocMotions motion = DanceSizedMotion();
    const int64_t steps = state.range(0);
    uint64_t historyBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ReplaceDocument(core);
        state.ResumeTiming();
        CStatus status;
        for (int64_t i = 0; i < steps; ++i) {
            CDocUndoAction step(CDocUndoAction::KindKeyFramesChanged, {}, CopyOf(motion), CopyOf(motion), 1,
                                1, 0, 0);
            core.document->PushUndoAction(step, &status);
        }
        historyBytes = core.document->GetUndoHistoryBytes();
        while (core.document->UndoRedo(0, 0, &status))
            ;
        status.Clear();
    }
    state.counters["history_MB"] = double(historyBytes) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_PushAndUndoKeyFrameSteps)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
