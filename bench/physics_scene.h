// The scenes the physics benchmarks time: test_hair_physics.pmx (16 bodies, 14 joints built) and a
// generated model of 100 bodies and 120 joints in chains, each swung by a generated motion, and the
// generated dancer of a real character's shape (about 300 bones, 102 bodies, 125 joints) in its dance.
#pragma once

#include "Bullet/PhysicsFrame.h"
#include "Bullet/tests/PhysicsModels.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

namespace PhysicsBench {

using namespace PhysicsUtil;

constexpr uint32_t MotionFrames = 600;

struct SScene {
    CBulletWorld world;
    DocData::CDocModel model;
    CBulletWorldModelPMX physics;
    uint32_t frame = 0;

    ~SScene() { physics.Destroy(); }
    // The next frame of the motion, wrapping at its end.
    uint32_t NextFrame() {
        frame = frame >= MotionFrames ? 0 : frame + 1;
        return frame;
    }
};

enum EScene : int64_t { Hair, Chains, Dancer };

inline BOOL LoadScene(DocData::CDocModel& model, int64_t which, CStatus* pStatus) {
    switch (which) {
    case Hair:
        return LoadModelFile(
            model, std::filesystem::path(MV_TESTDATA_DIR) / "unity-mmd-loader" / "test_hair_physics.pmx",
            pStatus);
    case Chains:
        return BuildChainModel(model, pStatus);
    default:
        return CDancerPhysics::Build(model, pStatus);
    }
}

// Built, attached, and played for a second so that the bodies are in motion.
inline bool BuildScene(SScene& scene, int64_t which) {
    CStatus status;
    if (!LoadScene(scene.model, which, &status) || !scene.world.Create(&status))
        return false;
    scene.physics.SetWorld(&scene.world);
    if (!scene.physics.Create(scene.model, &status) ||
        (which != Dancer && !AddSwing(scene.model, SwingBone(scene.model), MotionFrames, &status)))
        return false;
    for (uint32_t i = 0; i < 60; ++i) {
        if (!PlayPhysicsFrame(scene.world, scene.physics, scene.model, scene.NextFrame(), nullptr, &status))
            return false;
    }
    return true;
}

inline const char* SceneName(int64_t which) {
    static const char* const names[] = {"test_hair_physics", "generated_100_bodies_120_joints",
                                        "generated_dancer"};
    return names[which];
}

// Skips the benchmark with a message when the scene cannot be built (the test data is missing).
inline bool Prepare(benchmark::State& state, SScene& scene) {
    state.SetLabel(SceneName(state.range(0)));
    if (BuildScene(scene, state.range(0)))
        return true;
    state.SkipWithError("the scene could not be built (is ../shared/testdata present?)");
    return false;
}

} // namespace PhysicsBench
