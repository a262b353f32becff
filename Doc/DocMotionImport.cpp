// A motion built from the model's motion file, and IK baked into the key frames of a motion.
#include "Doc/DocBone.h"
#include "Doc/DocModel.h"
#include "Doc/DocMotion.h"
#include "Doc/DocMotionIK.h"
#include "Doc/MotionEditing.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace DocData {

using MMDFileUtil::CFileVMD;

namespace {

// The motion at the frame as it was before the run, with IK solved and folded into the pose,
// committed as keys; the keeper takes each track before it changes. The keys baked at earlier frames
// are not read: at a frame between them and a later key they already hold a share of the IK's turn,
// which the IK would turn once more, and the frame would be baked from a pose it never showed.
BOOL BakeIKAtFrame(CDocModel& model, uint32_t frame, CDocMotionsKeeper& keeper, CStatus* pStatus) {
    CDocMotions& motion = model.GetMotions();
    keeper.SwapKept(motion);
    model.ApplyMotion(TimeOfFrame(frame));
    keeper.SwapKept(motion);
    model.GetBones().BakeIKIntoPose();
    if (!motion.CommitPoseAtFrameKeeping(frame, model, keeper, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// A track kept once, as it was when it was first handed over.
template <class Track> void KeepOnce(std::map<uint32_t, Track>& kept, uint32_t index, const Track& track) {
    if (!kept.count(index))
        kept.emplace(index, track);
}

// A file of many names adds as many tracks; the track arrays grow by moving them, so their keys are
// never copied on the way.
static_assert(std::is_nothrow_move_constructible_v<CDocMotionsBone> &&
              std::is_nothrow_move_constructible_v<CDocMotionsMorf> &&
              std::is_nothrow_move_assignable_v<CDocMotions>);

// Names are equal over their first bytes as C strings when their keys are.
std::string NameKey(const char* name, size_t bytes) {
    return std::string(name, strnlen(name, bytes));
}

// The first PMX record of each name key, built once per import: a file's many names then find their
// records without converting every record's name for each.
class CRecordIndex {
public:
    template <class Records> BOOL Build(const Records& records, size_t bytes, CStatus* pStatus) {
        m_bytes = bytes;
        if (!GuardedStorageStep(pStatus, [&] {
                for (uint32_t i = 0; i < records.GetCount(); ++i)
                    m_first.try_emplace(NameKey(CodePageName(records.GetAt(i)->GetName()).c_str(), bytes), i);
            }))
            return PassThrough(pStatus);
        return SuccessReturn(pStatus);
    }
    uint32_t Find(const char* name) const {
        const auto found = m_first.find(NameKey(name, m_bytes));
        return found == m_first.end() ? UnmatchedIndex : found->second;
    }

private:
    size_t m_bytes = 0;
    std::unordered_map<std::string, uint32_t> m_first;
};

// The tracks under each name key in track order, kept up as tracks are added or renamed, so that the
// first track of a name is found without a scan of every track.
class CTrackNames {
public:
    // names: how many names may come, so the table is sized once rather than rehashed as it fills.
    CTrackNames(size_t bytes, size_t names) : m_bytes(bytes) { m_tracks.reserve(names); }

    void Add(const char* name, uint32_t track) { m_tracks[NameKey(name, m_bytes)].push_back(track); }
    void Remove(const char* name, uint32_t track) {
        std::vector<uint32_t>& tracks = m_tracks[NameKey(name, m_bytes)];
        tracks.erase(std::find(tracks.begin(), tracks.end(), track));
    }
    const std::vector<uint32_t>& Of(const char* name) { return m_tracks[NameKey(name, m_bytes)]; }
    uint32_t First(const char* name) {
        const std::vector<uint32_t>& tracks = Of(name);
        return tracks.empty() ? UnmatchedIndex : tracks.front();
    }

private:
    size_t m_bytes;
    std::unordered_map<std::string, std::vector<uint32_t>> m_tracks;
};

// Keys of the file in file order, gathered per track and placed once all are read: sorted by frame
// (a stable sort, so the last of a frame's keys in the file wins, as adding them one by one would have
// it) and merged with the keys the track holds, a file key replacing a held one of its frame.
template <class Keys>
BOOL PlaceKeys(Keys& keys, std::vector<typename Keys::Element>& added, uint32_t& lastFrame,
               CStatus* pStatus) {
    using Key = typename Keys::Element;
    if (added.empty())
        return SuccessReturn(pStatus);
    std::stable_sort(added.begin(), added.end(),
                     [](const Key& a, const Key& b) { return a.GetFrame() < b.GetFrame(); });
    std::vector<Key> merged;
    merged.reserve(keys.GetCount() + added.size());
    uint32_t held = 0;
    for (size_t k = 0; k < added.size(); ++k) {
        if (k + 1 < added.size() && added[k + 1].GetFrame() == added[k].GetFrame())
            continue;
        const uint32_t frame = added[k].GetFrame();
        for (; held < keys.GetCount() && keys.GetAt(held)->GetFrame() <= frame; ++held)
            if (keys.GetAt(held)->GetFrame() < frame)
                merged.push_back(*keys.GetAt(held));
        merged.push_back(added[k]);
    }
    for (; held < keys.GetCount(); ++held)
        merged.push_back(*keys.GetAt(held));
    lastFrame = std::max(lastFrame, added.back().GetFrame());
    if (!keys.Resize(uint32_t(merged.size()), pStatus))
        return PassThrough(pStatus);
    std::copy(merged.begin(), merged.end(), keys.GetBegin());
    return SuccessReturn(pStatus);
}

// Builds a motion from a file's records with every name found through an index: the model's default
// keys at frame 0, then every key of the file over them, as if each were added in file order.
class CMotionBuilder {
public:
    CMotionBuilder(CDocMotions& motion, CDocModel& model)
        : m_motion(motion), m_file(model.GetMotionFile()), m_bones(model.GetModelFile().GetBones()),
          m_morfs(model.GetModelFile().GetMorfs()) {}

    BOOL Build(CDocModel& model, CStatus* pStatus) {
        if (!m_motion.CreateInitialMotion(model, 0, 1, pStatus) ||
            !m_bones15.Build(m_bones, KeyNameBytes, pStatus) ||
            !m_bones20.Build(m_bones, IKNameBytes, pStatus) ||
            !m_morfs15.Build(m_morfs, KeyNameBytes, pStatus))
            return PassThrough(pStatus);
        // A file too large for the memory left loses its keys, not the motion: only a fatal status goes
        // on, to the application.
        CStatus keys;
        GuardedStorageStep(&keys, [&] { AddBoneKeys(&keys) && AddMorfKeys(&keys) && AddShowKeys(&keys); });
        return SuccessReturn(pStatus);
    }

private:
    using Bones = CDocMotions::PMXBones;

    // Each pose (morph) record's key on the first track of its name, a new track where none has it.
    template <class Tracks, class Records, class Matched, class KeyOfRecord, class KeysOf>
    BOOL AddKeys(Tracks& tracks, const Records& records, size_t fieldBytes, const Matched& matched,
                 const CRecordIndex& matchIndex, KeyOfRecord keyOfRecord, KeysOf keysOf, CStatus* pStatus) {
        CTrackNames names(KeyNameBytes, tracks.GetCount() + records.GetCount());
        for (uint32_t t = 0; t < tracks.GetCount(); ++t)
            names.Add(tracks.GetAt(t)->GetName(), t);
        std::vector<std::vector<decltype(keyOfRecord(*records.GetAt(0)))>> added(tracks.GetCount());
        for (uint32_t i = 0; i < records.GetCount(); ++i) {
            const auto& record = *records.GetAt(i);
            uint32_t track = names.First(record.name);
            if (track == UnmatchedIndex && !NewTrack(tracks, record.name, KeyNameBytes, fieldBytes, matched,
                                                     matchIndex.Find(record.name), names, &track))
                continue;
            added.resize(tracks.GetCount());
            added[track].push_back(keyOfRecord(record));
        }
        for (uint32_t t = 0; t < added.size(); ++t)
            if (!PlaceKeys(keysOf(*tracks.GetAt(t)), added[t], m_motion.GetLastFrame(), pStatus))
                return PassThrough(pStatus);
        return SuccessReturn(pStatus);
    }

    BOOL AddBoneKeys(CStatus* pStatus) {
        return AddKeys(
            m_motion.GetBoneTracks(), m_file.GetBoneKeys(), TrackNameBytes, m_bones, m_bones15,
            BoneKeyOfRecord, [](CDocMotionsBone & track) -> auto& { return track.GetBoneKeys(); }, pStatus);
    }

    BOOL AddMorfKeys(CStatus* pStatus) {
        return AddKeys(
            m_motion.GetMorfTracks(), m_file.GetMorphKeys(), MorfTrackNameBytes, m_morfs, m_morfs15,
            MorfKeyOfRecord, [](CDocMotionsMorf & track) -> auto& { return track.GetKeys(); }, pStatus);
    }

    // The visibility of every show record, and each IK entry on the track of its name: found over 20
    // bytes, else the pose track of the bone it names that may take the longer name (it has a short
    // name and no IK keys yet), else a new track.
    BOOL AddShowKeys(CStatus* pStatus) {
        CDocMotions::BoneTracks& tracks = m_motion.GetBoneTracks();
        const size_t records = m_file.GetIKKeys().GetCount();
        CTrackNames names(IKNameBytes, tracks.GetCount() + records),
            shortNames(KeyNameBytes, tracks.GetCount());
        for (uint32_t t = 0; t < tracks.GetCount(); ++t) {
            names.Add(tracks.GetAt(t)->GetName(), t);
            if (IsShortName(tracks.GetAt(t)->GetName()))
                shortNames.Add(tracks.GetAt(t)->GetName(), t);
        }
        std::vector<CVMDMotionModel> shows;
        std::vector<std::vector<CVMDMotionIK>> added(tracks.GetCount());
        for (uint32_t i = 0; i < m_file.GetIKKeys().GetCount(); ++i) {
            const CFileVMD::STMotionEnableIK& record = *m_file.GetIKKeys().GetAt(i);
            CVMDMotionModel show;
            show.GetFrame() = record.frame;
            show.GetVisible() = record.show;
            shows.push_back(show);
            for (uint32_t e = 0; e < record.entries.GetCount(); ++e) {
                const CFileVMD::STIKInfo& entry = *record.entries.GetAt(e);
                uint32_t track = names.First(entry.name);
                if (track == UnmatchedIndex)
                    track = TakeIKName(entry.name, names, shortNames, added);
                if (track == UnmatchedIndex && !NewTrack(tracks, entry.name, IKNameBytes, TrackNameBytes,
                                                         m_bones, m_bones20.Find(entry.name), names, &track))
                    continue;
                added.resize(tracks.GetCount());
                CVMDMotionIK key;
                key.GetFrame() = record.frame;
                key.GetEnabled() = entry.enabled;
                added[track].push_back(key);
            }
        }
        CDocMotionsModel& model = m_motion.GetModelTrack();
        if (model.GetKeys().GetCount() == 0 && !shows.empty())
            SetNameField(model.GetName(), TrackNameBytes,
                         reinterpret_cast<const char*>(m_file.GetHeader() + CFileVMD::MagicBytes),
                         CFileVMD::ModelNameBytes);
        if (!PlaceKeys(model.GetKeys(), shows, m_motion.GetLastFrame(), pStatus))
            return PassThrough(pStatus);
        for (uint32_t t = 0; t < added.size(); ++t)
            if (!PlaceKeys(tracks.GetAt(t)->GetIKKeys(), added[t], m_motion.GetLastFrame(), pStatus))
                return PassThrough(pStatus);
        return SuccessReturn(pStatus);
    }

    // A bone track name that ends within 15 bytes.
    static bool IsShortName(const char* name) {
        return std::all_of(name + KeyNameBytes, name + IKNameBytes, [](char byte) { return byte == 0; });
    }

    // The first pose track that takes the IK name (renamed to it), UnmatchedIndex for none.
    uint32_t TakeIKName(const char* name, CTrackNames& names, CTrackNames& shortNames,
                        const std::vector<std::vector<CVMDMotionIK>>& added) {
        const uint32_t bone = m_bones20.Find(name);
        for (const uint32_t t : shortNames.Of(name)) {
            CDocMotionsBone& track = *m_motion.GetBoneTracks().GetAt(t);
            if ((t < added.size() && !added[t].empty()) || !TakesIKName(track, name, bone))
                continue;
            names.Remove(track.GetName(), t);
            shortNames.Remove(track.GetName(), t);
            SetNameField(track.GetName(), TrackNameBytes, name, IKNameBytes);
            names.Add(track.GetName(), t);
            return t;
        }
        return UnmatchedIndex;
    }

    // A track appended for a name no track has; false (the record skipped) when it cannot be.
    template <class Tracks, class Records>
    static BOOL NewTrack(Tracks& tracks, const char* name, size_t bytes, size_t fieldBytes,
                         const Records& records, uint32_t record, CTrackNames& names, uint32_t* pTrack) {
        CStatus status;
        if (!AddTrack(tracks, name, bytes, fieldBytes, records, record, pTrack, &status))
            return 0;
        names.Add(tracks.GetAt(*pTrack)->GetName(), *pTrack);
        return 1;
    }

    CDocMotions& m_motion;
    const CFileVMD& m_file;
    const Bones& m_bones;
    const CDocMotions::PMXMorfs& m_morfs;
    CRecordIndex m_bones15, m_bones20, m_morfs15;
};

} // namespace

// The motion is built aside and taken whole (a move, which cannot fail), so a failing import leaves
// the motion as it was.
BOOL CDocMotions::ImportFromModel(CDocModel& model, CStatus* pStatus) {
    CFileVMD& file = model.GetMotionFile();
    CDocMotions built;
    built.SetSourceLink(&file, pStatus);
    if (file.GetLoaded() && !CMotionBuilder(built, model).Build(model, pStatus))
        return PassThrough(pStatus);
    *this = std::move(built);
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
        CDocMotionsKeeper kept;
        kept.Begin(*this);
        for (; frames.Frame() != CDocMotionsBoneFrameIterator::Exhausted; frames.Advance()) {
            if (!BakeIKAtFrame(model, frames.Frame(), kept, pStatus))
                return PassThrough(pStatus);
        }
        return SuccessReturn(pStatus);
    });
}

void CDocMotionsKeeper::Begin(const CDocMotions& motion) {
    m_lastFrame = motion.GetLastFrame();
    m_modelTrack.reset();
    m_boneTracks.clear();
    m_morfTracks.clear();
}

void CDocMotionsKeeper::KeepModelTrack(const CDocMotions& motion) {
    if (!m_modelTrack)
        m_modelTrack = motion.GetModelTrack();
}

void CDocMotionsKeeper::KeepBoneTrack(const CDocMotions& motion, uint32_t track) {
    KeepOnce(m_boneTracks, track, *motion.GetBoneTracks().GetAt(track));
}

void CDocMotionsKeeper::KeepMorfTrack(const CDocMotions& motion, uint32_t track) {
    KeepOnce(m_morfTracks, track, *motion.GetMorfTracks().GetAt(track));
}

void CDocMotionsKeeper::SwapKept(CDocMotions& motion) {
    if (m_modelTrack)
        std::swap(motion.GetModelTrack(), *m_modelTrack);
    for (auto& [index, track] : m_boneTracks)
        std::swap(*motion.GetBoneTracks().GetAt(index), track);
    for (auto& [index, track] : m_morfTracks)
        std::swap(*motion.GetMorfTracks().GetAt(index), track);
}

void CDocMotionsKeeper::PutBack(CDocMotions& motion) {
    if (m_modelTrack)
        motion.GetModelTrack() = std::move(*m_modelTrack);
    for (auto& [index, track] : m_boneTracks)
        *motion.GetBoneTracks().GetAt(index) = std::move(track);
    for (auto& [index, track] : m_morfTracks)
        *motion.GetMorfTracks().GetAt(index) = std::move(track);
    motion.GetLastFrame() = m_lastFrame;
    Begin(motion);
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
    m_kept.Begin(motion);
    m_keeping = 1;
    return SuccessReturn(pStatus);
}

BOOL CProgressProcApplyIKKeyFrameRange::Step(uint32_t* pCurrent, CStatus* pStatus) {
    if (!FrameLeft()) {
        *pCurrent = m_last;
        SpecialSuccess(pStatus, StatusNop);
        return 0;
    }
    if (!BakeIKAtFrame(*m_pModel, m_iterator.Frame(), m_kept, pStatus)) {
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
    // Cancelled before the run began, nothing was changed and nothing is kept to put back.
    if (m_keeping)
        m_kept.PutBack(m_pModel->GetMotions());
}

} // namespace DocData
