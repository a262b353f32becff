// Evaluating every bone and morph track of the largest test motion at 10,000 times spread over its
// length, as playback does; the rate is reported in evaluations per second.
#include "Doc/DocMotion.h"
#include "File/FileVMD.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace {

using namespace DocData;
using MMDFileUtil::CFileVMD;

// The largest VMD file of the test data.
std::filesystem::path LargestMotion() {
    std::filesystem::path largest;
    uintmax_t size = 0;
    // Without the test-data folder the path stays empty and the benchmark skips.
    std::error_code missing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(MV_TESTDATA_DIR, missing)) {
        // The extension is tested first, so sizes are asked only of .vmd entries; the match is
        // case-sensitive. Of files of equal size the first one met stays, and an empty file is not
        // chosen.
        if (entry.path().extension() == ".vmd" && entry.file_size() > size) {
            size = entry.file_size();
            largest = entry.path();
        }
    }
    return largest;
}

// Serves bone and morph keys alike, as both have GetFrame. The sort is not stable: keys on the
// same frame may end up in either order.
template <class Keys> void SortByFrame(Keys& keys) {
    std::sort(keys.GetBegin(), keys.GetEnd(),
              [](const auto& a, const auto& b) { return a.GetFrame() < b.GetFrame(); });
}

// One track per name, keys sorted by frame, as the document builds them from a file.
BOOL BuildTracks(const CFileVMD& vmd, CDocMotions* pMotions, CStatus* pStatus) {
    // Name to index in the track list. An index stays right however the list stores its tracks as
    // it grows.
    std::map<std::string, uint32_t> bones, morfs;
    for (uint32_t i = 0; i < vmd.GetBoneKeys().GetCount(); ++i) {
        const CFileVMD::STMotionBone& record = *vmd.GetBoneKeys().GetAt(i);
        // A name that fills its field may have no terminator, so the length is capped at the
        // field's size. Bytes after a terminator are ignored and do not split a track.
        const std::string name(record.name, strnlen(record.name, CFileVMD::NameBytes));
        // The count before the Add is the index the new track will get. Names a, b, a give 0, 1
        // and then 0 again, the last with added false, so no third track is made.
        auto [position, added] = bones.try_emplace(name, pMotions->GetBoneTracks().GetCount());
        if (added && !pMotions->GetBoneTracks().Add(CDocMotionsBone(), nullptr, pStatus))
            return 0;
        CVMDMotionBone key;
        key.GetFrame() = record.frame;
        std::memcpy(key.GetPosition(), record.position, sizeof record.position);
        std::memcpy(key.GetRotation(), record.rotation, sizeof record.rotation);
        std::memcpy(key.GetInterpolation(), record.interpolation, sizeof record.interpolation);
        if (!pMotions->GetBoneTracks().GetAt(position->second)->GetBoneKeys().Add(key, nullptr, pStatus))
            return 0;
        // The maximum runs over bone and morph keys together, so the motion lasts until the later
        // of the two, whatever the order of the records.
        pMotions->GetLastFrame() = std::max(pMotions->GetLastFrame(), record.frame);
    }
    for (uint32_t i = 0; i < vmd.GetMorphKeys().GetCount(); ++i) {
        const CFileVMD::STMotionMorf& record = *vmd.GetMorphKeys().GetAt(i);
        const std::string name(record.name, strnlen(record.name, CFileVMD::NameBytes));
        auto [position, added] = morfs.try_emplace(name, pMotions->GetMorfTracks().GetCount());
        if (added && !pMotions->GetMorfTracks().Add(CDocMotionsMorf(), nullptr, pStatus))
            return 0;
        CVMDMotionMorf key;
        key.GetFrame() = record.frame;
        key.GetWeight() = record.weight;
        if (!pMotions->GetMorfTracks().GetAt(position->second)->GetKeys().Add(key, nullptr, pStatus))
            return 0;
        pMotions->GetLastFrame() = std::max(pMotions->GetLastFrame(), record.frame);
    }
    // Sorted once when all keys are in, which spares keeping the order at each Add.
    for (uint32_t i = 0; i < pMotions->GetBoneTracks().GetCount(); ++i)
        SortByFrame(pMotions->GetBoneTracks().GetAt(i)->GetBoneKeys());
    for (uint32_t i = 0; i < pMotions->GetMorfTracks().GetCount(); ++i)
        SortByFrame(pMotions->GetMorfTracks().GetAt(i)->GetKeys());
    return 1;
}

void EvaluateEveryTrack(benchmark::State& state) {
    CFileVMD vmd;
    CDocMotions motions;
    CStatus status;
    const std::filesystem::path path = LargestMotion();
    if (!vmd.LoadFile(CString(path.u16string()), &status) || !BuildTracks(vmd, &motions, &status)) {
        state.SkipWithError("the test motion could not be loaded");
        return;
    }
    constexpr uint32_t Times = 10000;
    // One past the last frame, so that frame is covered too. 64 bits are needed for the product
    // below: at 100 time units per frame, 5,000 frames make a span of 500,000, and times 9,999
    // that exceeds 32 bits.
    const uint64_t span = uint64_t(motions.GetLastFrame() + 1) * TimePerFrame;
    const auto& bones = motions.GetBoneTracks();
    const auto& morfs = motions.GetMorfTracks();
    CBoneMatrix pose;
    float weight = 0.0f;
    for (auto _ : state) {
        for (uint32_t step = 0; step < Times; ++step) {
            // Multiplying before dividing spreads the times evenly. With a span of 100,000, step
            // 5,000 gives 50,000 and the last step 99,990, so the time stays below the span.
            const uint32_t time = uint32_t(span * step / Times);
            for (uint32_t i = 0; i < bones.GetCount(); ++i)
                benchmark::DoNotOptimize(bones.GetAt(i)->Evaluate(time, &pose));
            for (uint32_t i = 0; i < morfs.GetCount(); ++i)
                benchmark::DoNotOptimize(morfs.GetAt(i)->EvaluateWeight(time, &weight));
        }
        benchmark::ClobberMemory();
    }
    // One evaluation is one track at one time: 50 bone and 10 morph tracks would make 600,000 per
    // iteration.
    const uint64_t perIteration = uint64_t(Times) * (bones.GetCount() + morfs.GetCount());
    state.SetItemsProcessed(int64_t(state.iterations() * perIteration));
    state.counters["evaluations/s"] =
        benchmark::Counter(double(state.iterations() * perIteration), benchmark::Counter::kIsRate);
    // The file depends on the test data present, so its name goes beside the result.
    state.SetLabel(path.filename().string());
}

} // namespace

BENCHMARK(EvaluateEveryTrack)->Unit(benchmark::kMillisecond);
