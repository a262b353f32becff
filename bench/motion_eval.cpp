// Evaluating every bone track of a character's dance frame after frame, as playback does: the generated
// 280-bone character's motion, a key every 5 to 9 frames on every bone with a curve of its own on every
// channel, over 10,000 successive frames (wrapping at its end). The time reported is per frame.
#include "Doc/tests/GeneratedCharacter.h"

#include <benchmark/benchmark.h>

namespace {

using namespace DocData;

void BM_EvaluateEveryTrack(benchmark::State& state) {
    CDocModel model;
    CStatus status;
    if (!CGeneratedCharacter::Build(model, &status)) {
        state.SkipWithError("the character could not be built");
        return;
    }
    const CDocMotions::BoneTracks& tracks = model.GetMotions().GetBoneTracks();
    CBoneMatrix pose;
    uint32_t frame = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < tracks.GetCount(); ++i)
            benchmark::DoNotOptimize(tracks.GetAt(i)->Evaluate(frame * TimePerFrame + 50, &pose));
        benchmark::ClobberMemory();
        frame = frame >= CGeneratedCharacter::MotionFrames ? 0 : frame + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * tracks.GetCount());
    state.SetLabel("280 tracks, per frame");
}
BENCHMARK(BM_EvaluateEveryTrack)->Iterations(10000)->Unit(benchmark::kMicrosecond);

} // namespace
