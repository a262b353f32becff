// Playback of one model frame by frame as the 3D world plays it: the motion applied at the frame, the
// computed parts reset (inheritance and IK), then both bone phases with IK. Two models: the 114-bone
// test model with its motion, and a generated character of 280 bones with the IK of a real one (17
// chains: legs, toe IK bones pulling toe tips listed after them, knee helpers, one-link chains in its
// hair and skirt; shadow legs and twist bones that inherit) dancing with curved keys on every channel.
// Each runs on the playback walk and, for comparison, on the straightforward one, played frame after
// frame or seeked to frames in a random order; the time reported is per frame, in microseconds.
//
// What it measures now: Release, medians of 5 repetitions, CPU µs per frame, on the shared development
// machine at a load average of 7-9 on 8 cores, where the medians of one case spread by ±15 % from run
// to run (at a load of 1.0 the character's playback walk took 92 played, 99 seeked); and the
// instructions a frame of the character's playback walk over the 601 frames of its dance under
// callgrind, which the load does not move:
//                              114-bone model     280-bone character
//                              played  seeked     played   seeked    instructions (played / seeked)
//   playback walk                53-59   58-59      97-130   115-162   0.919 M / 0.961 M
//   straightforward walk        564-659 559-594    461-595  470-516
// The character's playback frame is about 56 % IK (318 link steps over 199 iterations: the two knee
// helper chains run 39.5 of their 40 loops, the legs all 20, the one-link chains 5-7 of 10), 30 %
// motion evaluation and 14 % the walk itself.
#include "Doc/tests/GeneratedCharacter.h"
#include "Doc/tests/ModelMotion.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace DocData;
using EUpdatePath = CDocBones::EUpdatePath;

const std::string Folder = MV_TESTDATA_DIR "/unity-mmd-loader/";

enum : int64_t { TestModel, GeneratedCharacter };
enum : int64_t { Played, Seeked };

// The frames of the motion in the order they are posed: one after another, or shuffled.
std::vector<uint32_t> FrameOrder(uint32_t lastFrame, int64_t how) {
    std::vector<uint32_t> frames(lastFrame + 1);
    for (uint32_t frame = 0; frame <= lastFrame; ++frame)
        frames[frame] = frame;
    if (how == Seeked)
        std::shuffle(frames.begin(), frames.end(), std::mt19937(7));
    return frames;
}

BOOL LoadModel(int64_t which, CDocModel& model, CStatus* pStatus) {
    if (which == GeneratedCharacter)
        return CGeneratedCharacter::Build(model, pStatus);
    std::set<uint32_t> frames;
    return LoadModelWithMotion(model, Folder + "mmt_test_model.pmx",
                               Folder + "mmt_test_model_test_motion.vmd", &frames, pStatus);
}

void BM_PlaybackFrame(benchmark::State& state) {
    CDocModel model;
    CStatus status;
    if (!LoadModel(state.range(0), model, &status)) {
        state.SkipWithError("the model or its motion could not be read");
        return;
    }
    const EUpdatePath path = state.range(1) ? EUpdatePath::Straightforward : EUpdatePath::Playback;
    CDocBones& bones = model.GetBones();
    bones.SetUpdatePath(path);
    const std::vector<uint32_t> frames = FrameOrder(model.GetMotions().GetLastFrame(), state.range(2));
    size_t next = 0;
    for (auto _ : state) {
        bones.ResetAllBones();
        model.ApplyMotion(frames[next] * TimePerFrame);
        bones.UpdatePose(0, model.GetPlacement(), 1, 0, &status);
        bones.UpdatePose(1, model.GetPlacement(), 1, 0, &status);
        benchmark::DoNotOptimize(bones.GetPalette());
        next = next + 1 == frames.size() ? 0 : next + 1;
    }
    state.SetLabel(std::string(state.range(0) == TestModel ? "114-bone test model" : "280-bone character") +
                   (path == EUpdatePath::Playback ? ", playback walk" : ", straightforward walk") +
                   (state.range(2) == Played ? ", played" : ", seeked"));
}
BENCHMARK(BM_PlaybackFrame)
    ->ArgsProduct({{TestModel, GeneratedCharacter}, {0, 1}, {Played, Seeked}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
