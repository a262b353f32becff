// Frames of a real-sized character as the program plays it: the generated 280-bone character in its
// skin of 26,000 vertices and 30 materials, with physics and 24 face morphs changing every frame,
// dancing in a 3D world that the device manager draws at 1280x720 and presents to a window, read back.
// Per frame (1/60 s of the motion): the world update (motion, morphs, IK, physics), then render and
// present. The counters give the world update's median and 99th percentile, the median of render
// and present and of the whole frame, in milliseconds, over the iterations run.
#include "Direct3DUtil/SceneTarget.h"
#include "Direct3DUtil/tests/DrawnCharacter.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

using namespace Direct3DUtil;
using Clock = std::chrono::steady_clock;

constexpr uint32_t FrameInterval = 50; // 1/60 s in ticks of 1/3000 s

struct SCharacterScene {
    CSceneTarget scene;
    DocData::CDocModelStore models;
    DocData::CDocModelHandle model;

    BOOL Build(CStatus* pStatus) {
        DocData::CDocModel built;
        CPrimitiveMeshHandle mesh;
        if (!DocData::CDrawnCharacter::Build(built, pStatus) ||
            !models.AddWithHandle(std::move(built), &model, pStatus) || !scene.Create(1280, 720, pStatus) ||
            !scene.AddModel(model, &mesh, 1, pStatus))
            return PassThrough(pStatus);
        DocData::CDocModel& added = *model.Get(pStatus);
        scene.FrameModel(added.GetModelFile());
        CDevice3DMotionControl& clock = scene.GetWorld().GetMotionControl();
        *clock.GetLastFrame() = added.GetMotions().GetLastFrame();
        *clock.GetMotionState()->GetState() = CMotionState::Playing;
        return SuccessReturn(pStatus);
    }

    // Back to the start once the motion has played through.
    void WrapClock() {
        CDevice3DMotionControl& clock = scene.GetWorld().GetMotionControl();
        if (*clock.GetTime() >= *clock.GetLastFrame() * 100)
            *clock.GetTime() = 0;
    }
};

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double Percentile(std::vector<double> samples, double fraction) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(fraction * double(samples.size())))];
}

void BM_CharacterFrame1280x720(benchmark::State& state) {
    SCharacterScene character;
    CStatus status;
    if (!character.Build(&status)) {
        state.SkipWithError("the character scene could not be built");
        return;
    }
    state.SetLabel("26,000 vertices, 30 materials, 280 bones, physics, 24 face morphs");
    std::vector<double> updates, renders, frames;
    for (auto _ : state) {
        character.WrapClock();
        const Clock::time_point start = Clock::now();
        character.scene.UpdateWorlds(FrameInterval, &status);
        const Clock::time_point updated = Clock::now();
        if (!character.scene.Render(&status)) {
            state.SkipWithError("the frame failed");
            break;
        }
        const Clock::time_point presented = Clock::now();
        updates.push_back(Milliseconds(start, updated));
        renders.push_back(Milliseconds(updated, presented));
        frames.push_back(Milliseconds(start, presented));
    }
    state.counters["update_median_ms"] = Percentile(updates, 0.5);
    state.counters["update_p99_ms"] = Percentile(updates, 0.99);
    state.counters["render_present_median_ms"] = Percentile(renders, 0.5);
    state.counters["frame_median_ms"] = Percentile(frames, 0.5);
}
// Enough frames for a 99th percentile that is not the slowest frame alone.
BENCHMARK(BM_CharacterFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

} // namespace
