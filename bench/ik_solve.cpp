// The IK of the 114-bone test model: both legs (200 loops over knee and thigh each) solved for 10,000
// frames of its motion, the two legs taking turns, one solve per iteration, so the time reported is
// per solve, in microseconds. Between solves, outside the timing, the motion is applied at the next
// time (hundredths of a frame through the motion) and the pose updated without IK.
// And the pose update of a model whose IK asks for far more work than a frame can take (100 IK bones
// over one 256-link chain, some 25 million link steps): held to the model's IK budget, on both walks,
// in milliseconds per pose update (50 ms at most is the aim).
#include "Doc/tests/HostileRigs.h"
#include "Doc/tests/ModelMotion.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace {

using namespace DocData;
using MMDFileUtil::CFilePMX;

constexpr int64_t Frames = 10000;
const std::string Folder = MV_TESTDATA_DIR "/unity-mmd-loader/";

// The IK bones that turn more than one link: the legs.
std::vector<uint32_t> LegIKBones(CDocModel& model) {
    std::vector<uint32_t> legs;
    CVecArray<CFilePMX::CBone>& bones = model.GetModelFile().GetBones();
    for (uint32_t i = 0; i < bones.GetCount(); ++i)
        if ((bones.GetAt(i)->GetFlags() & CFilePMX::BoneIK) && bones.GetAt(i)->GetIKLinks().GetCount() > 1)
            legs.push_back(i);
    return legs;
}

void PoseWithoutIK(CDocModel& model, uint32_t time) {
    CDocBones& bones = model.GetBones();
    bones.ResetAllBones();
    model.ApplyMotion(time);
    bones.UpdatePoseNoIK(0, model.GetPlacement());
    bones.UpdatePoseNoIK(1, model.GetPlacement());
}

void BM_SolveLegIK(benchmark::State& state) {
    CDocModel model;
    CStatus status;
    std::set<uint32_t> frames;
    if (!LoadModelWithMotion(model, Folder + "mmt_test_model.pmx", Folder + "mmt_test_model_test_motion.vmd",
                             &frames, &status)) {
        state.SkipWithError("the test model or its motion could not be read");
        return;
    }
    const std::vector<uint32_t> legs = LegIKBones(model);
    if (legs.size() != 2) {
        state.SkipWithError("the test model does not have two leg IK bones");
        return;
    }
    const uint32_t span = model.GetMotions().GetLastFrame() * TimePerFrame + 1;
    int64_t solve = 0;
    for (auto _ : state) {
        if (solve % 2 == 0) {
            state.PauseTiming();
            PoseWithoutIK(model, uint32_t(solve / 2) % span);
            state.ResumeTiming();
        }
        if (!model.GetBones().SolveBoneIK(legs[solve % 2], &status))
            std::abort();
        benchmark::DoNotOptimize(model.GetBones().GetBoneMatrices().GetAt(0));
        ++solve;
    }
    state.SetLabel("per solve");
}
BENCHMARK(BM_SolveLegIK)->Iterations(2 * Frames)->Unit(benchmark::kMicrosecond);

void BM_PoseOverIKBudget(benchmark::State& state) {
    CIKRig rig(SharedLongChain());
    rig.Element().SetUpdatePath(state.range(0) ? CDocBones::EUpdatePath::Straightforward
                                               : CDocBones::EUpdatePath::Playback);
    CStatus status;
    for (auto _ : state) {
        rig.Element().ResetAllBones();
        if (!rig.Element().UpdatePose(0, Platform::MatrixIdentity(), 1, 0, &status))
            std::abort();
        benchmark::DoNotOptimize(rig.Element().GetBoneMatrices().GetAt(0));
    }
    state.SetLabel(state.range(0) ? "straightforward walk" : "playback walk");
}
BENCHMARK(BM_PoseOverIKBudget)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
