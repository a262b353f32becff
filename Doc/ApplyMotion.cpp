#include "Doc/ApplyMotion.h"

#include "Doc/DocModel.h"

#include <vector>

namespace DocData {

namespace {

constexpr uint16_t BoneIK = MMDFileUtil::CFilePMX::BoneIK;

// The pose records and PMX bones the bone tracks write and read, looked up once for all tracks. Both
// arrays keep their records in one block, which the tracks read directly rather than through the
// arrays' accessors, as playback does this for every track of every frame.
struct SPosedBones {
    explicit SPosedBones(CDocModel& model)
        : SPosedBones(model.GetBones().GetBoneMatrices(), model.GetModelFile().GetBones()) {}
    SPosedBones(CDocBones::BoneMatrices& records, const CVecArray<MMDFileUtil::CFilePMX::CBone>& bones)
        : recordCount(records.GetCount()), boneCount(bones.GetCount()),
          recordData(recordCount > 0 ? records.GetAt(0) : nullptr),
          boneData(boneCount > 0 ? bones.GetAt(0) : nullptr) {}

    // The pose record a bone track writes: its bone must have both a PMX record and a pose record (an
    // unmatched track carries 0xFFFFFFFF) and must not be moved by physics. Null otherwise.
    CBoneMatrix* PosedRecord(const CDocMotionsBone& track) const {
        const uint32_t i = track.GetBoneIndex();
        if (i >= recordCount || i >= boneCount || boneData[i].GetPhysicsDriven())
            return nullptr;
        return &recordData[i];
    }

    // For a track with a pose record.
    bool IsIKBone(const CDocMotionsBone& track) const {
        return (boneData[track.GetBoneIndex()].GetFlags() & BoneIK) != 0;
    }

    const uint32_t recordCount, boneCount;
    CBoneMatrix* const recordData;
    const MMDFileUtil::CFilePMX::CBone* const boneData;
};

// IK is on wherever the track says nothing.
void ApplyIKSwitch(const CDocMotionsBone& track, uint32_t time, CBoneMatrix& record) {
    uint32_t enabled = 1;
    track.EvaluateIK(time / TimePerFrame, &enabled);
    *record.GetIKEnabled() = enabled;
}

// The pose of a track's bone at the time, or the rest pose before the first key (or without keys).
void PoseOrRest(BOOL evaluated, CBoneMatrix& record) {
    if (!evaluated) {
        *record.GetPoseTranslation() = {};
        *record.GetPoseRotation() = Platform::QuaternionIdentity();
    }
}

// Every bone track as ApplyBoneTrackAtTime applies it, a batch of tracks at a time so that their curves
// are computed side by side. A batch ends before a second track of a bone it holds, so that the later
// track still has the last word.
void ApplyBoneTracksAtTime(CDocModel& model, uint32_t time) {
    const CDocMotions::BoneTracks& tracks = model.GetMotions().GetBoneTracks();
    const SPosedBones posed(model);
    thread_local std::vector<const CDocMotionsBone*> batch;
    thread_local std::vector<CBoneMatrix*> records;
    thread_local std::vector<BOOL> evaluated;
    thread_local std::vector<bool> inBatch;
    // A call that ran out of memory may have left a batch behind.
    batch.clear();
    records.clear();
    inBatch.assign(posed.recordCount, false);
    const auto apply = [&] {
        evaluated.resize(batch.size());
        CDocMotionsBone::EvaluateTracks(batch.data(), records.data(), uint32_t(batch.size()), time,
                                        evaluated.data());
        for (size_t k = 0; k < batch.size(); ++k) {
            PoseOrRest(evaluated[k], *records[k]);
            if (posed.IsIKBone(*batch[k]))
                ApplyIKSwitch(*batch[k], time, *records[k]);
            inBatch[batch[k]->GetBoneIndex()] = false;
        }
        batch.clear();
        records.clear();
    };
    for (uint32_t k = 0; k < tracks.GetCount(); ++k) {
        const CDocMotionsBone& track = *tracks.GetAt(k);
        CBoneMatrix* record = posed.PosedRecord(track);
        if (!record)
            continue;
        if (inBatch[track.GetBoneIndex()])
            apply();
        inBatch[track.GetBoneIndex()] = true;
        batch.push_back(&track);
        records.push_back(record);
    }
    apply();
}

} // namespace

void ApplyMotionAtTime(CDocModel& model, uint32_t time) {
    uint32_t visible = 1;
    if (model.GetMotions().GetModelTrack().EvaluateAt(time / TimePerFrame, &visible))
        model.GetVisible() = visible;
    ApplyBoneTracksAtTime(model, time);
    for (uint32_t k = 0; k < model.GetMotions().GetMorfTracks().GetCount(); ++k)
        ApplyMorfTrackAtTime(model, k, time);
}

void ApplyBoneTrackAtTime(CDocModel& model, uint32_t track, uint32_t time) {
    const CDocMotions::BoneTracks& tracks = model.GetMotions().GetBoneTracks();
    if (track >= tracks.GetCount())
        return;
    const CDocMotionsBone& boneTrack = *tracks.GetAt(track);
    const SPosedBones posed(model);
    CBoneMatrix* record = posed.PosedRecord(boneTrack);
    if (!record)
        return;
    PoseOrRest(boneTrack.Evaluate(time, record), *record);
    if (posed.IsIKBone(boneTrack))
        ApplyIKSwitch(boneTrack, time, *record);
}

void ApplyMorfTrackAtTime(CDocModel& model, uint32_t track, uint32_t time) {
    const CDocMotions::MorfTracks& tracks = model.GetMotions().GetMorfTracks();
    if (track >= tracks.GetCount())
        return;
    const CDocMotionsMorf& morfTrack = *tracks.GetAt(track);
    const uint32_t index = morfTrack.GetMorfIndex();
    if (index >= model.GetMorfs().GetWeights().GetCount())
        return;
    float weight = 0.0f;
    morfTrack.EvaluateWeight(time, &weight);
    CStatus status; // only a fatal code matters, and it reaches the application by itself
    model.GetMorfs().SetWeight(index, weight, &status);
}

void ApplyIKStateAtTime(CDocModel& model, uint32_t time) {
    const CDocMotions::BoneTracks& tracks = model.GetMotions().GetBoneTracks();
    const SPosedBones posed(model);
    for (uint32_t k = 0; k < tracks.GetCount(); ++k) {
        const CDocMotionsBone& boneTrack = *tracks.GetAt(k);
        CBoneMatrix* record = posed.PosedRecord(boneTrack);
        if (record && posed.IsIKBone(boneTrack))
            ApplyIKSwitch(boneTrack, time, *record);
    }
}

} // namespace DocData
