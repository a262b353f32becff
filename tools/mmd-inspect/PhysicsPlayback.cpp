// mmd-inspect --pose MODEL.pmx [--motion MOTION.vmd] --frames 0,10,60 --physics
//     plays the motion from frame 0 with the model's physics as the program does: 60 steps of 1/60 s
//     a second, the motion 30 frames a second, so half a motion frame a step; prints every bone's
//     global matrix (16 numbers, row by row) at each frame asked. Physics moves in half frames, so a
//     time between two steps is taken at the step before it; a frame asked before the one reached
//     starts again from 0.
// mmd-inspect --bench MODEL.pmx --motion MOTION.vmd --count N --physics
//     times N successive steps with physics after a warm-up of 1,000, wrapping at the motion's last
//     frame, and prints {"frames", "seconds", "us_per_frame", "physics_us_per_frame"}, the last being
//     the share of the physics step and of moving bones and bodies.
#include "Bullet/PhysicsFrame.h"
#include "Doc/DocModel.h"
#include "Inspect.h"
#include "Platform/TextCodec.h"

#include <chrono>
#include <cstdio>

using namespace DocData;
using namespace PhysicsUtil;

namespace {

constexpr uint32_t WarmUpFrames = 1000;
// The motion time one 1/60 s step moves on, in hundredths of a frame: motions play at 30 frames a second.
constexpr uint32_t TimePerStep = TimePerFrame / 2;

// The model's physics in a world of its own, and the next step to play.
class CPlayback {
public:
    CPlayback() = default;
    CPlayback(const CPlayback&) = delete;
    ~CPlayback() { m_physics.Destroy(); }

    // From the rest pose at frame 0, with every body at its start.
    BOOL Start(CDocModel& model, CStatus* pStatus) {
        model.GetBones().ResetBones(0);
        m_physics.Destroy();
        if (!m_world.Create(pStatus))
            return PassThrough(pStatus);
        m_physics.SetWorld(&m_world);
        if (!m_physics.Create(model, pStatus))
            return PassThrough(pStatus);
        m_next = 0;
        return SuccessReturn(pStatus);
    }

    // Plays every step up to the one of the time (in hundredths of a frame).
    BOOL PlayTo(CDocModel& model, uint32_t time, CStatus* pStatus) {
        const uint32_t step = time / TimePerStep;
        if (step + 1 < m_next && !Start(model, pStatus))
            return PassThrough(pStatus);
        while (m_next <= step) {
            if (!PlayStep(model, m_next * TimePerStep, nullptr, pStatus))
                return PassThrough(pStatus);
            ++m_next;
        }
        return SuccessReturn(pStatus);
    }

    BOOL PlayStep(CDocModel& model, uint32_t time, SPhysicsFrameTimes* pTimes, CStatus* pStatus) {
        return PlayPhysicsFrame(m_world, m_physics, model, time, pTimes, pStatus);
    }

private:
    CBulletWorld m_world;
    CBulletWorldModelPMX m_physics;
    uint32_t m_next = 0;
};

void WriteBones(CJsonWriter& json, CDocModel& model, uint32_t time) {
    json.BeginObject();
    json.Field("frame", double(time) / TimePerFrame);
    json.Key("bones");
    json.BeginArray();
    CVecArray<MMDFileUtil::CFilePMX::CBone>& bones = model.GetModelFile().GetBones();
    for (uint32_t i = 0; i < bones.GetCount(); ++i) {
        json.BeginObject();
        json.Field("name", Platform::Utf16ToUtf8(bones.GetAt(i)->GetName().GetText()));
        Platform::Float4x4 global;
        Platform::StoreFloat4x4(&global, model.GetBones().GetBoneMatrix(i));
        json.Key("global");
        json.Numbers(&global.m[0][0], 16);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

int WritePoses(CPlayback& playback, CDocModel& model, const std::vector<uint32_t>& times) {
    CJsonWriter json;
    json.BeginObject();
    json.Key("poses");
    json.BeginArray();
    CStatus status;
    for (const uint32_t time : times) {
        if (!playback.PlayTo(model, time, &status))
            return PrintFailure(status);
        WriteBones(json, model, time - time % TimePerStep);
    }
    json.EndArray();
    json.EndObject();
    std::fwrite(json.GetText().data(), 1, json.GetText().size(), stdout);
    return 0;
}

// Printed as one line, so that scripts can read it.
int Bench(CPlayback& playback, CDocModel& model, uint64_t count) {
    const uint32_t lastTime = TimeOfFrame(model.GetMotions().GetLastFrame());
    uint32_t time = 0;
    CStatus status;
    auto playFrames = [&](uint64_t frames, SPhysicsFrameTimes* pTimes) {
        for (uint64_t n = 0; n < frames; ++n) {
            if (!playback.PlayStep(model, time, pTimes, &status))
                return false;
            time = time >= lastTime ? 0 : time + TimePerStep;
        }
        return true;
    };
    if (!playFrames(WarmUpFrames, nullptr))
        return PrintFailure(status);
    time = 0;
    SPhysicsFrameTimes times;
    const auto start = std::chrono::steady_clock::now();
    if (!playFrames(count, &times))
        return PrintFailure(status);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "{\"frames\": %llu, \"seconds\": %.9g, \"us_per_frame\": %.9g, \"physics_us_per_frame\": %.9g}\n",
        (unsigned long long)count, seconds, seconds * 1e6 / double(count),
        (times.glue + times.step) / double(count));
    return 0;
}

} // namespace

int InspectPhysics(CDocModel& model, bool bench, const std::vector<uint32_t>& times, uint64_t count) {
    CPlayback playback;
    CStatus status;
    if (!playback.Start(model, &status))
        return PrintFailure(status);
    return bench ? Bench(playback, model, count) : WritePoses(playback, model, times);
}
