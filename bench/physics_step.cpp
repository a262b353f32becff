// One physics step of a scene per 60 Hz frame: the bodies put on the bones, then the world's step,
// next to Bullet's bare stepSimulation of the same world, so that the glue's own share shows. Times
// are in microseconds per frame.
#include "physics_scene.h"

#include <btBulletDynamicsCommon.h>

namespace {

using namespace PhysicsBench;

void StepWithBodiesFollowingBones(benchmark::State& state) {
    SScene scene;
    if (!Prepare(state, scene))
        return;
    CStatus status;
    for (auto _ : state) {
        scene.physics.UpdateBodiesFromBones(scene.model, &status);
        scene.world.Step(Platform::MatrixIdentity());
    }
}

void BareStepSimulation(benchmark::State& state) {
    SScene scene;
    if (!Prepare(state, scene))
        return;
    btDiscreteDynamicsWorld& dynamics = *scene.world.GetDynamicsWorld();
    for (auto _ : state)
        dynamics.stepSimulation(1.0f / 60, 1, 1.0f / 60);
}

BENCHMARK(StepWithBodiesFollowingBones)->Arg(Hair)->Arg(Chains)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareStepSimulation)->Arg(Hair)->Arg(Chains)->Unit(benchmark::kMicrosecond);

} // namespace
