// A motion built from the model's motion file, and IK baked into the key frames of a motion.
#include "Doc/DocBone.h"
#include "Doc/DocModel.h"
#include "Doc/DocMotion.h"
#include "Doc/DocMotionIK.h"
#include "Doc/MotionEditing.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace DocData {

using MMDFileUtil::CFileVMD;

namespace {

// The motion at the frame, with IK solved and folded into the pose, committed as keys.
BOOL BakeIKAtFrame(CDocModel& model, uint32_t frame, CStatus* pStatus) {
    model.ApplyMotion(TimeOfFrame(frame));
    model.GetBones().BakeIKIntoPose();
    if (!model.GetMotions().CommitPoseAtFrame(frame, model, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// A key of the file that cannot be added is skipped; only a fatal status goes on, to the application.
template <class Add> void AddFileKey(Add add) {
    CStatus status;
    add(&status);
}

// The first track of each key name, kept up with the tracks appended since, so that each of a file's
// many keys finds its track without a scan of every track. Tracks are only appended while keys are
// added (one made for a key that fails is taken off again before the next lookup).
template <class Tracks> class CTrackIndex {
public:
    explicit CTrackIndex(const Tracks& tracks) : m_tracks(tracks) {}

    // The track keys of the name join, UnmatchedIndex when a key of the name makes a new one.
    BOOL Find(const char* name, uint32_t* pTrack, CStatus* pStatus) {
        if (!GuardedStorageStep(pStatus, [&] {
                for (; m_indexed < m_tracks.GetCount(); ++m_indexed)
                    m_first.try_emplace(KeyOf(m_tracks.GetAt(m_indexed)->GetName()), m_indexed);
                const auto found = m_first.find(KeyOf(name));
                *pTrack = found == m_first.end() ? UnmatchedIndex : found->second;
            }))
            return PassThrough(pStatus);
        return SuccessReturn(pStatus);
    }

private:
    // Names equal over their first bytes as C strings have one key.
    static std::string KeyOf(const char* name) { return std::string(name, strnlen(name, KeyNameBytes)); }

    const Tracks& m_tracks;
    uint32_t m_indexed = 0;
    std::unordered_map<std::string, uint32_t> m_first;
};

// Each record's key added to the track of its name, found through the index; a record whose name has
// no track yet goes through the name match of the motion.
template <class Records, class Tracks, class AddToTrack, class AddByName>
BOOL AddFileKeys(const Records& records, const Tracks& tracks, CStatus* pStatus, AddToTrack addToTrack,
                 AddByName addByName) {
    CTrackIndex<Tracks> index(tracks);
    for (uint32_t i = 0; i < records.GetCount(); ++i) {
        const auto& record = *records.GetAt(i);
        uint32_t track = UnmatchedIndex;
        if (!index.Find(record.name, &track, pStatus))
            return PassThrough(pStatus);
        if (track == UnmatchedIndex)
            AddFileKey([&](CStatus* pKey) { addByName(record, pKey); });
        else
            AddFileKey([&](CStatus* pKey) { addToTrack(track, record, pKey); });
    }
    return SuccessReturn(pStatus);
}

// The model's default keys at frame 0, then every key of the file over them, in file order.
BOOL BuildFromFile(CDocMotions& motion, CDocModel& model, CStatus* pStatus) {
    const CFileVMD& file = model.GetMotionFile();
    const CDocMotions::PMXBones& bones = model.GetModelFile().GetBones();
    const CDocMotions::PMXMorfs& morfs = model.GetModelFile().GetMorfs();
    if (!motion.CreateInitialMotion(model, 0, 1, pStatus))
        return PassThrough(pStatus);
    if (!AddFileKeys(
            file.GetBoneKeys(), motion.GetBoneTracks(), pStatus,
            [&](uint32_t track, const CFileVMD::STMotionBone& record, CStatus* pKey) {
                motion.AddBoneKey(track, BoneKeyOfRecord(record), nullptr, pKey);
            },
            [&](const CFileVMD::STMotionBone& record, CStatus* pKey) {
                motion.AddBoneKeyFromVMD(record, bones, pKey);
            }) ||
        !AddFileKeys(
            file.GetMorphKeys(), motion.GetMorfTracks(), pStatus,
            [&](uint32_t track, const CFileVMD::STMotionMorf& record, CStatus* pKey) {
                motion.AddMorfKey(track, MorfKeyOfRecord(record), nullptr, pKey);
            },
            [&](const CFileVMD::STMotionMorf& record, CStatus* pKey) {
                motion.AddMorfKeyFromVMD(record, morfs, pKey);
            }))
        return PassThrough(pStatus);
    for (uint32_t i = 0; i < file.GetIKKeys().GetCount(); ++i) {
        const CFileVMD::STMotionEnableIK& record = *file.GetIKKeys().GetAt(i);
        AddFileKey([&](CStatus* pKey) { motion.AddModelKeyFromVMD(record, file, nullptr, pKey); });
        for (uint32_t e = 0; e < record.entries.GetCount(); ++e)
            AddFileKey([&](CStatus* pKey) {
                motion.AddIKKeyFromVMD(record.frame, *record.entries.GetAt(e), bones, pKey);
            });
    }
    return SuccessReturn(pStatus);
}

} // namespace

// The motion is built aside and taken whole, so a failing import leaves the motion as it was.
BOOL CDocMotions::ImportFromModel(CDocModel& model, CStatus* pStatus) {
    CFileVMD& file = model.GetMotionFile();
    CDocMotions built;
    built.SetSourceLink(&file, pStatus);
    if (file.GetLoaded() && !BuildFromFile(built, model, pStatus))
        return PassThrough(pStatus);
    if (!GuardedStorageStep(pStatus, [&] { *this = built; }))
        return PassThrough(pStatus);
    if (!file.GetLoaded())
        return SpecialSuccess(pStatus, StatusNop);
    return SuccessReturn(pStatus);
}

BOOL CDocMotions::CreateBoneFrameIterator(CDocMotionsBoneFrameIterator* pIterator, CStatus* pStatus) {
    if (!pIterator->Init(this, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// One edit: should a frame fail, the motion is put back as it was before the run.
BOOL CDocMotions::ApplyIKToAllKeyFrames(CDocModel& model, CStatus* pStatus) {
    if (&model.GetMotions() != this)
        return ErrorReturn(pStatus, StatusBadArgument);
    return EditOrRestore(*this, pStatus, [&] {
        CDocMotionsBoneFrameIterator frames;
        if (!CreateBoneFrameIterator(&frames, pStatus))
            return PassThrough(pStatus);
        for (; frames.Frame() != CDocMotionsBoneFrameIterator::Exhausted; frames.Advance()) {
            if (!BakeIKAtFrame(model, frames.Frame(), pStatus))
                return PassThrough(pStatus);
        }
        return SuccessReturn(pStatus);
    });
}

BOOL CDocModel::InitMotions(CStatus* pStatus) {
    if (!GetMotions().ImportFromModel(*this, pStatus))
        return PassThrough(pStatus);
    return 1; // the import's success code (nothing to import) stays for the caller
}

BOOL CDocModel::ApplyIKToKeyFrames(CStatus* pStatus) {
    if (!GetMotions().ApplyIKToAllKeyFrames(*this, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDocMotionsBoneFrameIterator::Init(const CDocMotions* pMotion, CStatus* pStatus) {
    m_pMotion = pMotion;
    m_frame = Exhausted;
    m_positions.Clear();
    if (!m_positions.Resize(pMotion->GetBoneTracks().GetCount(), pStatus))
        return PassThrough(pStatus);
    m_frame = 0;
    return SuccessReturn(pStatus);
}

void CDocMotionsBoneFrameIterator::Advance() {
    if (!m_pMotion || m_frame == Exhausted)
        return;
    const CDocMotions::BoneTracks& tracks = m_pMotion->GetBoneTracks();
    const uint32_t target = m_frame + 1;
    uint32_t next = Exhausted;
    for (uint32_t i = 0; i < m_positions.GetCount() && i < tracks.GetCount(); ++i) {
        const CDocMotionsBone::BoneKeys& keys = tracks.GetAt(i)->GetBoneKeys();
        uint32_t& position = *m_positions.GetAt(i);
        if (position < keys.GetCount() && keys.GetAt(position)->GetFrame() < target)
            ++position;
        if (position < keys.GetCount() && keys.GetAt(position)->GetFrame() >= target &&
            keys.GetAt(position)->GetFrame() < next)
            next = keys.GetAt(position)->GetFrame();
    }
    m_frame = next;
}

void CProgressProcApplyIKKeyFrameRange::GetRange(uint32_t* pFirst, uint32_t* pLast) const {
    *pFirst = m_first;
    *pLast = m_last;
}

BOOL CProgressProcApplyIKKeyFrameRange::FrameLeft() const {
    return m_iterator.Frame() != CDocMotionsBoneFrameIterator::Exhausted && m_iterator.Frame() <= m_last;
}

BOOL CProgressProcApplyIKKeyFrameRange::Begin(CStatus* pStatus) {
    CDocMotions& motion = m_pModel->GetMotions();
    if (!motion.CreateBoneFrameIterator(&m_iterator, pStatus))
        return PassThrough(pStatus);
    while (m_iterator.Frame() < m_first)
        m_iterator.Advance();
    if (!FrameLeft())
        return ErrorReturn(pStatus, StatusNoData);
    if (!GuardedStorageStep(pStatus, [&] { m_backup = motion; }))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CProgressProcApplyIKKeyFrameRange::Step(uint32_t* pCurrent, CStatus* pStatus) {
    if (!FrameLeft()) {
        *pCurrent = m_last;
        SpecialSuccess(pStatus, StatusNop);
        return 0;
    }
    if (!BakeIKAtFrame(*m_pModel, m_iterator.Frame(), pStatus)) {
        Cancel();
        return PassThrough(pStatus);
    }
    m_iterator.Advance();
    *pCurrent = m_iterator.Frame();
    return SuccessReturn(pStatus);
}

BOOL CProgressProcApplyIKKeyFrameRange::IsFinished() const {
    return !FrameLeft();
}

void CProgressProcApplyIKKeyFrameRange::Cancel() {
    CStatus status; // running short of memory here is fatal and reported by itself
    GuardedStorageStep(&status, [&] { m_pModel->GetMotions() = m_backup; });
}

} // namespace DocData
