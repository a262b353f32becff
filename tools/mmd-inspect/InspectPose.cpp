// mmd-inspect --pose MODEL.pmx [--motion MOTION.vmd] --frames 0,10,15.5
//     prints, for each time (in frames, kept to hundredths), every bone's global matrix (16 numbers, row
//     by row) and its local rotation (quaternion x, y, z, w) and translation as its pose record composes
//     them, and every morph's weight, after the motion was applied and the pose updated (inheritance and
//     IK, no physics).
// mmd-inspect --bench MODEL.pmx --motion MOTION.vmd --count N
//     times N successive whole frames of playback after a warm-up of 1,000, wrapping at the motion's
//     last frame, each as the 3D world plays it (the motion applied, inheritance and IK reset, both
//     bone phases updated with IK), and prints {"frames": N, "seconds": s, "us_per_frame": x}.
#include "Doc/DocModel.h"
#include "Inspect.h"
#include "Platform/TextCodec.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace DocData;
using MMDFileUtil::CFilePMX;

namespace {

constexpr uint32_t WarmUpFrames = 1000;
constexpr uint64_t MostBenchFrames = 1000000000;

struct SArguments {
    bool bench = false;
    std::string model, motion;
    std::vector<uint32_t> times; // hundredths of a frame
    uint64_t count = 0;
    bool physics = false;
};

int Usage(const char* problem) {
    std::fprintf(stderr, "mmd-inspect: %s\n", problem);
    std::fprintf(stderr,
                 "usage: mmd-inspect --pose MODEL.pmx [--motion MOTION.vmd] --frames 0,10,15.5 [--physics]\n"
                 "       mmd-inspect --bench MODEL.pmx --motion MOTION.vmd --count N [--physics]\n");
    return 2;
}

// A time in frames, a fraction kept as hundredths; refused unless it is a plain non-negative number
// whose hundredths fit the motion clock.
bool ParseTime(const std::string& text, uint32_t* pTime) {
    char* end = nullptr;
    const double frames = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(frames) || frames < 0)
        return false;
    const double hundredths = std::round(frames * TimePerFrame);
    if (hundredths > double(UINT32_MAX))
        return false;
    *pTime = uint32_t(hundredths);
    return true;
}

bool ParseTimes(const std::string& list, std::vector<uint32_t>* pTimes) {
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        uint32_t time = 0;
        if (!ParseTime(list.substr(start, comma - start), &time))
            return false;
        pTimes->push_back(time);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

bool ParseCount(const std::string& text, uint64_t* pCount) {
    char* end = nullptr;
    const unsigned long long count = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || count == 0 || count > MostBenchFrames)
        return false;
    *pCount = count;
    return true;
}

// 0 when the arguments hold together, else the usage exit code.
int ParseArguments(int argc, char** argv, SArguments* pArguments) {
    if (argc < 3)
        return Usage("a model file is needed");
    pArguments->bench = std::string_view(argv[1]) == "--bench";
    pArguments->model = argv[2];
    bool haveTimes = false;
    for (int i = 3; i < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--physics") {
            pArguments->physics = true;
            --i; // a switch, without a value
            continue;
        }
        if (i + 1 >= argc)
            return Usage((std::string(option) + " lacks its value").c_str());
        const std::string value = argv[i + 1];
        if (option == "--motion") {
            pArguments->motion = value;
        } else if (option == "--frames" && !pArguments->bench) {
            if (!ParseTimes(value, &pArguments->times))
                return Usage("--frames takes non-negative frame numbers separated by commas");
            haveTimes = true;
        } else if (option == "--count" && pArguments->bench) {
            if (!ParseCount(value, &pArguments->count))
                return Usage("--count takes a whole number of frames from 1 to 1000000000");
        } else {
            return Usage(("unknown option " + std::string(option)).c_str());
        }
    }
    if (pArguments->bench && (pArguments->motion.empty() || pArguments->count == 0))
        return Usage("--bench needs --motion and --count");
    if (!pArguments->bench && !haveTimes)
        return Usage("--pose needs --frames");
    return 0;
}

std::string Utf8(const FileUtil::CTextBuf& text) {
    return Platform::Utf16ToUtf8(text.GetText());
}

// One frame of playback without physics: the motion at the time, then both phases of the update.
void PoseAt(CDocModel& model, uint32_t time) {
    model.ApplyMotion(time);
    CStatus status;
    model.GetBones().UpdatePose(0, model.GetPlacement(), 1, 0, &status);
    model.GetBones().UpdatePose(1, model.GetPlacement(), 1, 0, &status);
}

void WritePose(CJsonWriter& json, CDocModel& model, uint32_t time) {
    // Each time is posed afresh, whatever was asked before it.
    model.GetBones().ResetAllBones();
    PoseAt(model, time);
    json.BeginObject();
    json.Field("frame", double(time) / TimePerFrame);
    json.Key("bones");
    json.BeginArray();
    CVecArray<CFilePMX::CBone>& bones = model.GetModelFile().GetBones();
    for (uint32_t i = 0; i < bones.GetCount(); ++i) {
        json.BeginObject();
        json.Field("name", Utf8(bones.GetAt(i)->GetName()));
        Platform::Float4x4 global;
        Platform::StoreFloat4x4(&global, model.GetBones().GetBoneMatrix(i));
        json.Key("global");
        json.Numbers(&global.m[0][0], 16);
        // What the motion, the inheritance and IK left in the record, to tell which of them a pose owes.
        const CBoneMatrix& record = *model.GetBones().GetBoneMatrices().GetAt(i);
        Platform::Float4 rotation;
        Platform::StoreFloat4(&rotation, LocalRotation(record));
        const Platform::Float3 translation = LocalTranslation(record);
        json.Key("local");
        json.BeginObject();
        json.Key("rotation");
        json.Numbers(&rotation.x, 4);
        json.Key("translation");
        json.Numbers(&translation.x, 3);
        json.EndObject();
        json.EndObject();
    }
    json.EndArray();
    json.Key("morphs");
    json.BeginArray();
    CVecArray<CFilePMX::CMorf>& morfs = model.GetModelFile().GetMorfs();
    for (uint32_t i = 0; i < morfs.GetCount(); ++i) {
        json.BeginObject();
        json.Field("name", Utf8(morfs.GetAt(i)->GetName()));
        json.Field("weight", model.GetMorfs().GetWeight(i));
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

// Printed as one line, so that scripts can read it.
void Bench(CDocModel& model, uint64_t count) {
    const uint32_t lastFrame = model.GetMotions().GetLastFrame();
    uint32_t frame = 0;
    auto playFrames = [&](uint64_t frames) {
        for (uint64_t n = 0; n < frames; ++n) {
            model.GetBones().ResetAllBones();
            PoseAt(model, frame * TimePerFrame);
            frame = frame >= lastFrame ? 0 : frame + 1;
        }
    };
    playFrames(WarmUpFrames);
    frame = 0;
    const auto start = std::chrono::steady_clock::now();
    playFrames(count);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"frames\": %llu, \"seconds\": %.9g, \"us_per_frame\": %.9g}\n", (unsigned long long)count,
                seconds, seconds * 1e6 / double(count));
}

} // namespace

int InspectPoseCommand(int argc, char** argv) {
    if (argc < 2 || (std::string_view(argv[1]) != "--pose" && std::string_view(argv[1]) != "--bench"))
        return -1;
    SArguments arguments;
    if (const int problem = ParseArguments(argc, argv, &arguments))
        return problem;
    CDocModel model;
    CStatus status;
    if (!LoadModelAndMotion(arguments.model, arguments.motion, model, &status))
        return PrintFailure(status);
    if (arguments.physics)
        return InspectPhysics(model, arguments.bench, arguments.times, arguments.count);
    if (arguments.bench) {
        Bench(model, arguments.count);
        return 0;
    }
    CJsonWriter json;
    json.BeginObject();
    json.Key("poses");
    json.BeginArray();
    for (const uint32_t time : arguments.times)
        WritePose(json, model, time);
    json.EndArray();
    json.EndObject();
    std::fwrite(json.GetText().data(), 1, json.GetText().size(), stdout);
    return 0;
}
