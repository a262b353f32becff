// One frame of a document's 3D world: the largest test model playing its own motion with physics,
// drawn at 1280x720 by the device manager and presented to a window, read back. The counters split
// the frame: morphs (the motion's morph weights applied to the mesh), pose (the world's update
// without a physics step), physics (one 1/60 s step) and draw (the device manager's render and
// present, whose read-back waits for it), in microseconds.
#include "Bullet/tests/PhysicsModels.h"
#include "Direct3DUtil/Device3DWorld11.h"
#include "Direct3DUtil/SceneTarget.h"
#include "Platform/TextCodec.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <vector>

namespace {

using namespace Direct3DUtil;
using Clock = std::chrono::steady_clock;

const std::filesystem::path Folder = std::filesystem::path(MV_TESTDATA_DIR) / "unity-mmd-loader";

struct SWorldScene {
    CSceneTarget scene;
    DocData::CDocModelStore models;
    DocData::CDocModelHandle model;
    CPrimitiveMeshHandle mesh;

    bool Build() {
        CStatus status;
        DocData::CDocModel loaded;
        if (!scene.Create(1280, 720, &status) ||
            !PhysicsUtil::LoadModelFile(loaded, Folder / "mmt_test_model.pmx", &status) ||
            !loaded.GetMotionFile().LoadFile(
                CString(Platform::Utf8ToUtf16((Folder / "mmt_test_model_test_motion.vmd").string())),
                &status) ||
            !models.AddWithHandle(std::move(loaded), &model, &status))
            return false;
        DocData::CDocModel& added = *model.Get(&status);
        added.AttachElements();
        if (!added.InitMotions(&status) || !scene.AddModel(model, &mesh, 1, &status))
            return false;
        scene.FrameModel(added.GetModelFile());
        CDevice3DMotionControl& clock = World().GetMotionControl();
        *clock.GetLastFrame() = added.GetMotions().GetLastFrame();
        *clock.GetMotionState()->GetState() = CMotionState::Playing;
        return true;
    }

    CDevice3DWorld11& World() { return scene.GetWorld(); }

    // Back to the start once the motion has played through.
    void WrapClock() {
        CDevice3DMotionControl& clock = World().GetMotionControl();
        if (*clock.GetTime() >= *clock.GetLastFrame() * 100)
            *clock.GetTime() = 0;
    }
};

void Lap(Clock::time_point* mark, double* total) {
    const Clock::time_point now = Clock::now();
    *total += std::chrono::duration<double, std::micro>(now - *mark).count();
    *mark = now;
}

void WorldFrameWithPhysics(benchmark::State& state) {
    SWorldScene scene;
    if (!scene.Build()) {
        state.SkipWithError("the scene could not be built (is ../shared/testdata present?)");
        return;
    }
    state.SetLabel("mmt_test_model + its motion, 1280x720");
    double morphs = 0, pose = 0, physics = 0, draw = 0;
    CStatus status;
    for (auto _ : state) {
        scene.WrapClock();
        Clock::time_point mark = Clock::now();
        CPrimitiveMesh11& mesh = *scene.mesh.Get(&status);
        scene.model.Get(&status)->ApplyMotion(*scene.World().GetMotionControl().GetTime() + 50);
        mesh.ApplyMorfWeights(&status);
        Lap(&mark, &morphs);
        scene.scene.GetState().GetEnablePhysics() = 0;
        scene.scene.UpdateWorlds(50, &status); // 1/60 s in ticks of 1/3000 s
        Lap(&mark, &pose);
        *scene.World().GetPhysicsWorld()->GetSettings()->GetFixedTimeStep() = 1.0f / 60.0f;
        scene.World().GetPhysicsWorld()->Step(ToMatrix(scene.scene.Pass().view));
        Lap(&mark, &physics);
        scene.scene.Render(&status);
        Lap(&mark, &draw);
    }
    const auto perFrame = [](double total) {
        return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    };
    state.counters["morphs_us"] = perFrame(morphs);
    state.counters["pose_us"] = perFrame(pose);
    state.counters["physics_us"] = perFrame(physics);
    state.counters["draw_us"] = perFrame(draw);
}

BENCHMARK(WorldFrameWithPhysics)->Unit(benchmark::kMicrosecond);

} // namespace
