// Export's side of the motion: the tracks merged by frame into the records of a VMD file.
#include "Doc/DocMotionExport.h"

#include "Common/ContainerBase.h"

#include <cstring>
#include <queue>
#include <tuple>
#include <vector>

namespace DocData {

using MMDFileUtil::CFileVMD;

namespace {

// Walks several key arrays, each sorted by frame, at once: by ascending frame and within one frame in
// array order, until every array is exhausted (no frame value is kept back as an end mark, so a key at
// the largest frame is visited too). countOf(i) and frameOf(i, k) describe array i; visit(i, k) takes
// each key and endFrame(frame) closes each frame visited, frame 0 always. Should an array hold a frame
// twice, its second key comes in a second round of that frame, closed again, after every array's first.
// The next key of each array waits in a heap, so a key costs the logarithm of the array count.
// Either callback may fail with the status set.
template <class CountOf, class FrameOf, class Visit, class EndFrame>
BOOL MergeByFrame(uint32_t arrayCount, CountOf countOf, FrameOf frameOf, Visit visit, EndFrame endFrame,
                  CStatus* pStatus) {
    struct SNext {
        uint32_t frame, round, array, key;
    };
    const auto later = [](const SNext& a, const SNext& b) {
        return std::tie(a.frame, a.round, a.array) > std::tie(b.frame, b.round, b.array);
    };
    BOOL merged = 0;
    if (!GuardedStorageStep(pStatus, [&] {
            std::priority_queue<SNext, std::vector<SNext>, decltype(later)> heap(later);
            for (uint32_t i = 0; i < arrayCount; ++i)
                if (countOf(i) > 0)
                    heap.push({frameOf(i, 0), 0, i, 0});
            uint32_t frame = 0, round = 0;
            while (!heap.empty()) {
                const SNext next = heap.top();
                heap.pop();
                if (next.frame != frame || next.round != round) {
                    if (!endFrame(frame))
                        return;
                    frame = next.frame;
                    round = next.round;
                }
                if (!visit(next.array, next.key))
                    return;
                const uint32_t key = next.key + 1;
                if (key < countOf(next.array)) {
                    const uint32_t keyFrame = frameOf(next.array, key);
                    heap.push({keyFrame, keyFrame == next.frame ? next.round + 1 : 0, next.array, key});
                }
            }
            merged = endFrame(frame);
        }))
        return PassThrough(pStatus);
    if (!merged)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// The sum of the key counts of every track, refused when it does not fit a section's u32 count.
template <class Tracks, class KeysOf>
BOOL CountKeys(const Tracks& tracks, KeysOf keysOf, uint32_t* pCount, CStatus* pStatus) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < tracks.GetCount(); ++i)
        total += keysOf(*tracks.GetAt(i)).GetCount();
    if (total > 0xFFFFFFFF)
        return ErrorReturn(pStatus, StatusTooLarge);
    *pCount = uint32_t(total);
    return SuccessReturn(pStatus);
}

// Merges every track's keys into one section's records, each filled by fill(track, key, record).
template <class Tracks, class KeysOf, class Records, class Fill>
BOOL MergeTracks(const Tracks& tracks, KeysOf keysOf, Records& records, Fill fill, CStatus* pStatus) {
    uint32_t total = 0;
    if (!CountKeys(tracks, keysOf, &total, pStatus) || !records.Resize(total, pStatus))
        return PassThrough(pStatus);
    uint32_t filled = 0;
    const auto trackKeys = [&](uint32_t i) -> const auto& {
        return keysOf(*tracks.GetAt(i));
    };
    const auto countOf = [&](uint32_t i) {
        return trackKeys(i).GetCount();
    };
    const auto frameOf = [&](uint32_t i, uint32_t k) {
        return trackKeys(i).GetAt(k)->GetFrame();
    };
    const auto write = [&](uint32_t track, uint32_t key) {
        if (filled < total)
            fill(*tracks.GetAt(track), *trackKeys(track).GetAt(key), *records.GetAt(filled));
        ++filled;
        return BOOL(1);
    };
    const auto endFrame = [](uint32_t) {
        return BOOL(1);
    };
    if (!MergeByFrame(tracks.GetCount(), countOf, frameOf, write, endFrame, pStatus))
        return PassThrough(pStatus);
    if (filled != total)
        return ErrorReturn(pStatus, StatusWrongState);
    return SuccessReturn(pStatus);
}

} // namespace

BOOL CDocMotionsSaveSource::MergeBoneKeys(CFileVMD::BoneKeys& records, CStatus* pStatus) const {
    const auto keysOf = [](const CDocMotionsBone& track) -> const auto& {
        return track.GetBoneKeys();
    };
    const auto fill = [](const CDocMotionsBone& track, const CVMDMotionBone& key,
                         CFileVMD::STMotionBone& record) {
        std::memcpy(record.name, track.GetName(), CFileVMD::NameBytes);
        record.frame = key.GetFrame();
        std::memcpy(record.position, key.GetPosition(), sizeof record.position);
        std::memcpy(record.rotation, key.GetRotation(), sizeof record.rotation);
        std::memcpy(record.interpolation, key.GetInterpolation(), sizeof record.interpolation);
    };
    return MergeTracks(m_motion.GetBoneTracks(), keysOf, records, fill, pStatus);
}

BOOL CDocMotionsSaveSource::MergeMorphKeys(CFileVMD::MorphKeys& records, CStatus* pStatus) const {
    const auto keysOf = [](const CDocMotionsMorf& track) -> const auto& {
        return track.GetKeys();
    };
    const auto fill = [](const CDocMotionsMorf& track, const CVMDMotionMorf& key,
                         CFileVMD::STMotionMorf& record) {
        std::memcpy(record.name, track.GetName(), CFileVMD::NameBytes);
        record.frame = key.GetFrame();
        record.weight = key.GetWeight();
    };
    return MergeTracks(m_motion.GetMorfTracks(), keysOf, records, fill, pStatus);
}

// Array 0 of the merge is the visibility track, array i + 1 the IK keys of bone track i.
BOOL CDocMotionsSaveSource::MergeIKKeys(CFileVMD::IKKeys& records, CStatus* pStatus) const {
    const auto& visibility = m_motion.GetModelTrack().GetKeys();
    const auto& tracks = m_motion.GetBoneTracks();
    const auto countOf = [&](uint32_t i) {
        return i == 0 ? visibility.GetCount() : tracks.GetAt(i - 1)->GetIKKeys().GetCount();
    };
    const auto frameOf = [&](uint32_t i, uint32_t k) {
        return i == 0 ? visibility.GetAt(k)->GetFrame()
                      : tracks.GetAt(i - 1)->GetIKKeys().GetAt(k)->GetFrame();
    };
    CFileVMD::STMotionEnableIK record{};
    uint8_t show = 1;
    const auto visit = [&](uint32_t i, uint32_t k) {
        if (i == 0) {
            show = uint8_t(visibility.GetAt(k)->GetVisible());
            return BOOL(1);
        }
        const CDocMotionsBone& track = *tracks.GetAt(i - 1);
        CFileVMD::STIKInfo entry{};
        std::memcpy(entry.name, track.GetName(), CFileVMD::IKNameBytes);
        entry.enabled = uint8_t(track.GetIKKeys().GetAt(k)->GetEnabled());
        return record.entries.Add(entry, nullptr, pStatus);
    };
    const auto endFrame = [&](uint32_t frame) {
        record.frame = frame;
        record.show = show;
        if (!records.Add(record, nullptr, pStatus))
            return BOOL(0);
        record.entries.Clear();
        return BOOL(1);
    };
    records.Clear();
    if (!MergeByFrame(tracks.GetCount() + 1, countOf, frameOf, visit, endFrame, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace DocData
