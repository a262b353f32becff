// A whole 60 Hz frame of a swung model with physics: bones from the last step's bodies, the motion,
// the bone update, bodies onto the bones, the step, the bone update after physics. Beside the time
// per frame: the share of Bullet's step and of the glue (bones from bodies, bodies from bones), in
// microseconds per frame.
#include "physics_scene.h"

namespace {

using namespace PhysicsBench;

void WholeFrameWithPhysics(benchmark::State& state) {
    SScene scene;
    if (!Prepare(state, scene))
        return;
    SPhysicsFrameTimes times;
    CStatus status;
    for (auto _ : state)
        PlayPhysicsFrame(scene.world, scene.physics, scene.model, DocData::TimeOfFrame(scene.NextFrame()),
                         &times, &status);
    const auto perFrame = [](double total) {
        return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    };
    state.counters["step_us"] = perFrame(times.step);
    state.counters["glue_us"] = perFrame(times.glue);
    state.counters["pose_us"] = perFrame(times.pose);
}

BENCHMARK(WholeFrameWithPhysics)->Arg(Hair)->Arg(Chains)->Arg(Dancer)->Unit(benchmark::kMicrosecond);

} // namespace
