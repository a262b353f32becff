// Playback of one model frame by frame: the motion applied at the frame's time, then both phases of the
// pose update, for a generated 500-bone model (50 chains of 10 bones, every third bone inheriting a
// share of a bone in the next chain) over 10,000 successive frames. The time reported is per
// model-frame, in microseconds.
#include "Doc/DocModel.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>

namespace {

using namespace DocData;
using MMDFileUtil::CFilePMX;

constexpr uint32_t Chains = 50;
constexpr uint32_t ChainLength = 10;
constexpr uint32_t BoneCount = Chains * ChainLength;
constexpr uint32_t MorfCount = 50;
constexpr uint32_t KeySpacing = 10; // frames between keys
constexpr uint32_t MotionFrames = 600;
constexpr uint32_t Frames = 10000;

void Check(BOOL succeeded) {
    if (!succeeded)
        std::abort();
}

void BuildBones(CDocModel& model) {
    CStatus status;
    CVecArray<CFilePMX::CBone>& bones = model.GetModelFile().GetBones();
    Check(bones.Resize(BoneCount, &status));
    for (uint32_t i = 0; i < BoneCount; ++i) {
        CFilePMX::CBone& bone = *bones.GetAt(i);
        const uint32_t chain = i / ChainLength, link = i % ChainLength;
        bone.GetPosition()[0] = float(chain);
        bone.GetPosition()[1] = float(link);
        bone.GetParent() = link == 0 ? 0xFFFFFFFF : i - 1;
        bone.GetFlags() = 0x0002 | 0x0004;
        if (link % 3 == 2) {
            bone.GetFlags() |= CFilePMX::BoneInheritRotation | CFilePMX::BoneInheritTranslation;
            bone.GetInheritParent() = (i + ChainLength) % BoneCount;
            bone.GetInheritRatio() = 0.5f;
            bone.GetTransformLevel() = 1; // after the bone it inherits from
        }
    }
    Check(model.GetModelFile().GetMorfs().Resize(MorfCount, &status));
    Check(model.InitElements(&status));
}

// One track per bone and per morph, a key every ten frames with a curve on every interval.
void BuildMotion(CDocModel& model) {
    CStatus status;
    CDocMotions& motions = model.GetMotions();
    for (uint32_t i = 0; i < BoneCount; ++i) {
        CDocMotionsBone track;
        track.GetBoneIndex() = i;
        for (uint32_t frame = 0; frame <= MotionFrames; frame += KeySpacing) {
            CVMDMotionBone key;
            key.GetFrame() = frame;
            const float angle = 0.01f * float(frame + i);
            Platform::Float4 q;
            Platform::StoreFloat4(
                &q, Platform::QuaternionRotationAxis(Platform::VectorSet(1, float(i % 3), 0.5f, 0), angle));
            const float rotation[4] = {q.x, q.y, q.z, q.w};
            std::copy(rotation, rotation + 4, key.GetRotation());
            key.GetPosition()[1] = 0.1f * std::sin(angle);
            for (uint32_t b = 0; b < 16; ++b)
                key.GetInterpolation()[b] = uint8_t(b < 8 ? 20 : 107);
            Check(track.GetBoneKeys().Add(key, nullptr, &status));
        }
        Check(motions.GetBoneTracks().Add(track, nullptr, &status));
    }
    for (uint32_t m = 0; m < MorfCount; ++m) {
        CDocMotionsMorf track;
        track.GetMorfIndex() = m;
        for (uint32_t frame = 0; frame <= MotionFrames; frame += KeySpacing) {
            CVMDMotionMorf key;
            key.GetFrame() = frame;
            key.GetWeight() = float((frame / KeySpacing + m) % 2);
            Check(track.GetKeys().Add(key, nullptr, &status));
        }
        Check(motions.GetMorfTracks().Add(track, nullptr, &status));
    }
    motions.GetLastFrame() = MotionFrames;
}

// The argument picks the steps of a frame: 1 applies the motion, 2 updates the pose, 3 does both (the
// playback frame); the parts show where a frame's time goes.
enum : int64_t { StepApply = 1, StepUpdate = 2 };

void BM_PlaybackFrame(benchmark::State& state) {
    const int64_t steps = state.range(0);
    CDocModel model;
    BuildBones(model);
    BuildMotion(model);
    CDocBones& bones = model.GetBones();
    uint32_t frame = 0;
    CStatus status;
    for (auto _ : state) {
        if (steps & StepApply)
            model.ApplyMotion(frame * TimePerFrame);
        if (steps & StepUpdate) {
            bones.UpdatePose(0, model.GetPlacement(), 0, 0, &status);
            bones.UpdatePose(1, model.GetPlacement(), 0, 0, &status);
        }
        benchmark::DoNotOptimize(bones.GetPalette());
        frame = frame == MotionFrames ? 0 : frame + 1;
    }
    state.SetLabel(steps == (StepApply | StepUpdate) ? "per model-frame"
                   : steps == StepApply              ? "motion applied only"
                                                     : "pose update only");
}
BENCHMARK(BM_PlaybackFrame)
    ->Arg(StepApply | StepUpdate)
    ->Arg(StepApply)
    ->Arg(StepUpdate)
    ->Iterations(Frames)
    ->Unit(benchmark::kMicrosecond);

} // namespace
