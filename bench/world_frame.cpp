// One frame of a document's 3D world: the largest test model playing its own motion with physics,
// drawn headless at 1280x720 and read back. The counters split the frame: morphs (the motion's morph
// weights applied to the mesh), pose (the world's update without a physics step), physics (one
// 1/60 s step) and draw (the main pass and the read-back that waits for it), in microseconds.
#include "Bullet/tests/PhysicsModels.h"
#include "Direct3DUtil/Device3DWorld11.h"
#include "Direct3DUtil/PrimitiveMeshTarget.h"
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
    CMeshTarget target;
    DocData::CDocModelStore models;
    DocData::CDocModelHandle model;
    CDevice3DWorld11 world;
    CPrimitiveMeshHandle mesh;
    CDevice3DManagerState state;
    CDevice3DManagerParam11 params;

    bool Build() {
        CStatus status;
        DocData::CDocModel loaded;
        if (!target.Create(1280, 720, &status) ||
            !PhysicsUtil::LoadModelFile(loaded, Folder / "mmt_test_model.pmx", &status) ||
            !loaded.GetMotionFile().LoadFile(
                CString(Platform::Utf8ToUtf16((Folder / "mmt_test_model_test_motion.vmd").string())),
                &status) ||
            !models.AddWithHandle(std::move(loaded), &model, &status))
            return false;
        DocData::CDocModel& added = *model.Get(&status);
        added.AttachElements();
        if (!added.InitMotions(&status) || !world.Create(target.GetDevice(), nullptr, nullptr, &status) ||
            !world.AddModel(&target.GetDevice(), model, &mesh, nullptr, 1, &status))
            return false;
        params.SetState(&state);
        params.SetDevice(&target.GetDevice());
        params.SetWorld(&world);
        FrameRestBoundingBox(added.GetModelFile(), 1280, 720, &params.GetViewMatrix(),
                             &params.GetProjectionMatrix());
        CDevice3DMotionControl& clock = world.GetMotionControl();
        *clock.GetLastFrame() = added.GetMotions().GetLastFrame();
        *clock.GetMotionState()->GetState() = CMotionState::Playing;
        params.GetFrameInterval() = 50; // 1/60 s in ticks of 1/3000 s
        return true;
    }

    // Back to the start once the motion has played through.
    void WrapClock() {
        CDevice3DMotionControl& clock = world.GetMotionControl();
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
    const float background[4] = {0, 0, 0, 1};
    std::vector<uint8_t> rgba;
    CStatus status;
    for (auto _ : state) {
        scene.WrapClock();
        Clock::time_point mark = Clock::now();
        CPrimitiveMesh11& mesh = *scene.mesh.Get(&status);
        scene.model.Get(&status)->ApplyMotion(*scene.world.GetMotionControl().GetTime() + 50);
        mesh.ApplyMorfWeights(&status);
        Lap(&mark, &morphs);
        scene.state.GetEnablePhysics() = 0;
        scene.world.Update(scene.params, &status);
        Lap(&mark, &pose);
        *scene.world.GetPhysicsWorld()->GetSettings()->GetFixedTimeStep() = 1.0f / 60.0f;
        scene.world.GetPhysicsWorld()->Step(ToMatrix(scene.params.GetViewMatrix()));
        Lap(&mark, &physics);
        scene.target.Clear(background);
        scene.world.Render(scene.params, &status);
        scene.target.ReadBack(rgba, &status);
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
