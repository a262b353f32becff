// Key-by-key and track-by-track editing of a motion: single keys, tracks found or made by name,
// committing the model's state as keys, and the marks of what differs from the motion.
#include "Doc/DocBone.h"
#include "Doc/DocModel.h"
#include "Doc/DocMorf.h"
#include "Doc/DocMotion.h"
#include "Doc/MotionEditing.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace DocData {

using namespace Platform;
using MMDFileUtil::CFilePMX;
using MMDFileUtil::CFileVMD;

namespace {

// A bone takes part in commits and marks only when the user can see and move it.
constexpr uint16_t BoneVisible = 0x0008;
constexpr uint16_t BoneEnabled = 0x0010;
constexpr uint16_t BoneIK = CFilePMX::BoneIK;

// Inserts the key in frame order, or replaces the key already at its frame.
template <class Keys>
BOOL InsertSorted(Keys& keys, const typename Keys::Element& key, typename Keys::Iterator* pAt,
                  CStatus* pStatus) {
    // The position is the key at the frame when there is one, otherwise the key before it. With
    // keys at 0, 10 and 20, frame 10 gives an exact match at index 1 and is replaced in place,
    // while frame 15 gives index 1 as the key before.
    const SKeyPosition position = FindKeyPosition(keys, key.GetFrame());
    typename Keys::Iterator at = nullptr;
    if (position.kind == SKeyPosition::Exact) {
        at = keys.GetAt(position.index);
        *at = key;
    } else {
        // A new key goes right after the key before it, or to the front when there is none. For
        // keys at 0, 10 and 20, frame 15 goes in at index 1 + 1 = 2, so the array stays in frame
        // order, which FindKeyPosition and RecomputeLastFrame build on.
        const uint32_t index = position.kind == SKeyPosition::None ? 0 : position.index + 1;
        if (!keys.Insert(keys.GetBegin() + index, key, &at, pStatus))
            return PassThrough(pStatus);
    }
    if (pAt)
        *pAt = at;
    return SuccessReturn(pStatus);
}

// Erases one key and hands its frame back, so that the caller can tell whether the motion's last
// frame may have gone with it.
template <class Keys>
BOOL EraseKey(Keys& keys, typename Keys::Iterator key, typename Keys::Iterator* pNext, uint32_t* pFrame,
              CStatus* pStatus) {
    const uint32_t index = keys.IndexOf(key, pStatus);
    // A key that is not found in this array ends the call here, with the array, the frame and
    // pNext untouched. The frame has to be read before the erase, because the key is gone
    // afterwards.
    if (index == NoIndex)
        return PassThrough(pStatus);
    *pFrame = key->GetFrame();
    typename Keys::Iterator next = keys.Erase(key);
    if (pNext)
        *pNext = next;
    return SuccessReturn(pStatus);
}

template <class Tracks> BOOL CheckTrack(const Tracks& tracks, uint32_t track, CStatus* pStatus) {
    if (!tracks.IsValidIndex(track, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// The keys of one track, picked by the track's non-const accessor.
template <class Track, class Keys> using KeysOf = Keys& (Track::*)();

// The steps shared by the bone, IK and morph keys. The accessor picks which key array of the track
// is edited, and lastFrame is the motion's own field passed by reference.
template <class Tracks, class Track, class Keys>
BOOL AddTrackKey(Tracks& tracks, uint32_t track, KeysOf<Track, Keys> keysOf,
                 const typename Keys::Element& key, typename Keys::Iterator* pKey, uint32_t& lastFrame,
                 CStatus* pStatus) {
    // The index check must stay first: the second operand reaches into the track, and || evaluates
    // it only after the check has passed.
    if (!CheckTrack(tracks, track, pStatus) ||
        !InsertSorted((tracks.GetAt(track)->*keysOf)(), key, pKey, pStatus))
        return PassThrough(pStatus);
    // Adding can only move the end outwards. With a last frame of 100, a key at 120 makes it 120
    // and a key at 50 leaves it at 100. A failed insertion returns before this point and leaves
    // the value alone.
    if (lastFrame < key.GetFrame())
        lastFrame = key.GetFrame();
    return SuccessReturn(pStatus);
}

// The counterpart of AddTrackKey. It takes the motion itself rather than its last frame, since a
// shrinking end can be found only by looking at the other tracks too.
template <class Tracks, class Track, class Keys>
BOOL EraseTrackKey(CDocMotions& motion, Tracks& tracks, uint32_t track, KeysOf<Track, Keys> keysOf,
                   typename Keys::Iterator key, typename Keys::Iterator* pNext, CStatus* pStatus) {
    uint32_t frame = 0;
    if (!CheckTrack(tracks, track, pStatus) ||
        !EraseKey((tracks.GetAt(track)->*keysOf)(), key, pNext, &frame, pStatus))
        return PassThrough(pStatus);
    // Only a key at the very end can lower the last frame, so erasing any other key skips the
    // scan. The scan is still needed here, because another track may hold a key at the same frame,
    // and then the value stays.
    if (frame == motion.GetLastFrame())
        motion.RecomputeLastFrame();
    return SuccessReturn(pStatus);
}

// The first track that matches wins. A name without a track gives UnmatchedIndex, which callers
// must test before using the result as an index.
template <class Tracks> uint32_t FindTrackByName(const Tracks& tracks, const char* name, size_t bytes) {
    for (uint32_t i = 0; i < tracks.GetCount(); ++i) {
        if (NamesEqual(tracks.GetAt(i)->GetName(), name, bytes))
            return i;
    }
    return UnmatchedIndex;
}

// Runs the search as a guarded step, so that trouble while searching comes back as a status.
// Success says only that the search ran; the caller still has to look at *pRecord.
template <class Records>
BOOL MatchRecord(const Records& records, const char* name, size_t bytes, uint32_t* pRecord,
                 CStatus* pStatus) {
    if (!GuardedStorageStep(pStatus, [&] { *pRecord = FindRecordByName(records, name, bytes); }))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Two widths are at work: the name is compared and read with `bytes`, while `fieldBytes` is the
// size of the name field in the track. The records are searched only when a track has to be made,
// so a found track keeps the link it has.
template <class Tracks, class Records>
BOOL FindOrAddTrack(Tracks& tracks, const char* name, size_t bytes, size_t fieldBytes, const Records& records,
                    uint32_t* pTrack, CStatus* pStatus) {
    const uint32_t found = FindTrackByName(tracks, name, bytes);
    if (found != UnmatchedIndex) {
        if (pTrack)
            *pTrack = found;
        return SuccessReturn(pStatus);
    }
    uint32_t record = UnmatchedIndex;
    if (!MatchRecord(records, name, bytes, &record, pStatus) ||
        !AddTrack(tracks, name, bytes, fieldBytes, records, record, pTrack, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// A pose key from a pose record.
CVMDMotionBone PoseKey(uint32_t frame, const CBoneMatrix& record) {
    CVMDMotionBone key;
    key.GetFrame() = frame;
    const Float3& t = *record.GetPoseTranslation();
    key.GetPosition()[0] = t.x;
    key.GetPosition()[1] = t.y;
    key.GetPosition()[2] = t.z;
    Float4 q;
    StoreFloat4(&q, *record.GetPoseRotation());
    key.GetRotation()[0] = q.x;
    key.GetRotation()[1] = q.y;
    key.GetRotation()[2] = q.z;
    key.GetRotation()[3] = q.w;
    // A pose record carries no curve, so the key gets the default one. CCommitPlan::Overwrite
    // assigns whole keys, so committing over an existing key replaces its curve as well as its
    // position and rotation.
    SetDefaultInterpolation(key.GetInterpolation());
    return key;
}

// The pose record of a track's bone when the bone takes part in commits and marks (and, with ik, is
// an IK bone); null otherwise.
template <class Records>
auto TakingPart(const CDocMotions::PMXBones& bones, Records& records, const CDocMotionsBone& track, BOOL ik)
    -> decltype(records.GetAt(0)) {
    // The index is used on both arrays, so it has to lie inside both. A track whose bone index
    // lies past either end takes no part.
    const uint32_t i = track.GetBoneIndex();
    if (i >= bones.GetCount() || i >= records.GetCount())
        return nullptr;
    const CFilePMX::CBone& bone = *bones.GetAt(i);
    // All the needed bits must be set, not just one of them. Without ik the mask is 0x0008 |
    // 0x0010 = 0x0018, so a bone with flags 0x0008 is visible but still left out. A physics-driven
    // bone is left out whatever its flags.
    const uint16_t needed = BoneVisible | BoneEnabled | (ik ? BoneIK : 0);
    if (bone.GetPhysicsDriven() || (bone.GetFlags() & needed) != needed)
        return nullptr;
    return records.GetAt(i);
}

// The linked PMX bones, or none when the element is not linked.
const CDocMotions::PMXBones* LinkedBones(const CDocBones& bones) {
    // The status stays local because the callers treat a missing link as nothing to mark and
    // report no failure for it.
    CStatus status;
    const CDocMotions::PMXBones* linked = bones.GetSourceBones(&status);
    return linked;
}

// Sets a mark and tells whether it changed.
void SetMark(uint32_t* pMark, BOOL value, BOOL* pChanged) {
    // Any non-zero value becomes 1, so the comparison below sees a real change and not two
    // spellings of true. *pChanged is set but never cleared here, which lets one flag collect the
    // result of a whole loop.
    const uint32_t mark = value ? 1 : 0;
    if (*pMark == mark)
        return;
    *pMark = mark;
    *pChanged = 1;
}

// These two overloads give PlanSwitchKey one name for the value of either key type. They return a
// reference, so the same call reads a key in the motion and fills a new one.
uint32_t& SwitchValue(CVMDMotionModel& key) {
    return key.GetVisible();
}
uint32_t& SwitchValue(CVMDMotionIK& key) {
    return key.GetEnabled();
}

// The changes of one commit, gathered before any is made. Adds are the only changes that can fail
// (they allocate): they are made first and taken back should one fail; overwrites and erases follow
// and cannot fail. Each key array receives at most one change, so the positions planned stay right.
class CCommitPlan {
public:
    // The plan holds the array by reference and the key by copy. Between planning and Carry no
    // track may be added, removed or moved, or the stored references would point at the wrong
    // place.
    template <class Keys> void Add(Keys& keys, const typename Keys::Element& key) {
        m_adds.push_back(
            [&keys, key](CStatus* pStatus) { return InsertSorted(keys, key, nullptr, pStatus); });
        // The undo step looks the key up by its frame when it runs, since no index exists at
        // planning time. The planners add only where no key holds the frame, so the key found
        // there is the one that was added.
        m_takeBacks.push_back(
            [&keys, frame = key.GetFrame()] { keys.Erase(keys.GetAt(FindKeyPosition(keys, frame).index)); });
        m_changed = 1;
    }
    template <class Keys> void Overwrite(Keys& keys, uint32_t index, const typename Keys::Element& key) {
        m_changes.push_back([&keys, index, key] { *keys.GetAt(index) = key; });
        m_changed = 1;
    }
    // Sets m_erased and leaves m_changed alone: an erase can lower the last frame but not raise
    // it, and CommitPose handles the two cases separately.
    template <class Keys> void Erase(Keys& keys, uint32_t index) {
        m_changes.push_back([&keys, index] { keys.Erase(keys.GetAt(index)); });
        m_erased = 1;
    }

    // Carries the plan as all or nothing. Since the adds run first, a failure can be undone before
    // a single old key has been overwritten or erased.
    BOOL Carry(CStatus* pStatus) {
        for (size_t i = 0; i < m_adds.size(); ++i) {
            if (m_adds[i](pStatus))
                continue;
            // Undoes the adds that succeeded, newest first. If the add at index 2 fails, the loop
            // takes back 1 and then 0; the failed one is not touched. If the first add fails, the
            // loop does nothing.
            while (i-- > 0)
                m_takeBacks[i]();
            return PassThrough(pStatus);
        }
        for (const auto& change : m_changes)
            change();
        return SuccessReturn(pStatus);
    }
    BOOL Changed() const { return m_changed; }
    BOOL Erased() const { return m_erased; }
    // Counts planned changes. CommitPose compares the count before and after planning a track to
    // learn whether that track is affected.
    size_t Count() const { return m_adds.size() + m_changes.size(); }

private:
    std::vector<std::function<BOOL(CStatus*)>> m_adds;
    // Runs parallel to m_adds: entry i undoes add i, so both must be filled together.
    std::vector<std::function<void()>> m_takeBacks;
    std::vector<std::function<void()>> m_changes;
    BOOL m_changed = 0;
    BOOL m_erased = 0;
};

// Visibility and IK switches: a value that differs from the motion becomes a key at the frame, and a
// key at the frame that only repeats the key before it goes.
template <class Keys>
void PlanSwitchKey(CCommitPlan& plan, Keys& keys, uint32_t frame, uint32_t value, BOOL differs) {
    const SKeyPosition position = FindKeyPosition(keys, frame);
    const BOOL atFrame = position.kind == SKeyPosition::Exact;
    // The first key of a track never counts as a repeat, because there is no key before it to
    // supply the value. The index test also keeps index - 1 from wrapping below zero.
    const BOOL repeatsPrevious =
        atFrame && position.index > 0 && SwitchValue(*keys.GetAt(position.index - 1)) == value;
    typename Keys::Element key;
    key.GetFrame() = frame;
    SwitchValue(key) = value;
    // Even without a difference the key at the frame may be redundant. With "on" at 0 and "on" at
    // 10, committing "on" at 10 erases the second key, as the first already gives that value.
    if (!differs) {
        if (repeatsPrevious)
            plan.Erase(keys, position.index);
        return;
    }
    // Going back to the earlier value needs no key. With "on" at 0 and "off" at 10, committing
    // "on" at 10 erases the key at 10 instead of rewriting it. With "on" at 0 only, committing
    // "off" at 10 adds a key.
    if (repeatsPrevious)
        plan.Erase(keys, position.index);
    else if (atFrame)
        plan.Overwrite(keys, position.index, key);
    else
        plan.Add(keys, key);
}

// Pose and weight keys: only a track that has keys receives one.
template <class Keys>
void PlanValueKey(CCommitPlan& plan, Keys& keys, const typename Keys::Element& key, BOOL differs) {
    // Unlike PlanSwitchKey, this works only on tracks with keys and never erases. A key that
    // happens to match its neighbours stays, and an empty track stays empty even when the model's
    // value differs.
    if (!differs || keys.GetCount() == 0)
        return;
    const SKeyPosition position = FindKeyPosition(keys, key.GetFrame());
    if (position.kind == SKeyPosition::Exact)
        plan.Overwrite(keys, position.index, key);
    else
        plan.Add(keys, key);
}

} // namespace

BOOL CDocMotions::AddModelKey(const char* modelName, const CVMDMotionModel& key, ModelKey* pKey,
                              CStatus* pStatus) {
    // Has to be asked before the insertion, after which the count is no longer zero.
    const BOOL firstKey = m_modelTrack.GetKeys().GetCount() == 0;
    if (!InsertSorted(m_modelTrack.GetKeys(), key, pKey, pStatus))
        return PassThrough(pStatus);
    // The name is written once the key is in, so a failed insertion leaves the old name. Later
    // keys do not rename the track, whatever modelName they come with.
    if (firstKey)
        SetNameField(m_modelTrack.GetName(), TrackNameBytes, modelName, CFileVMD::ModelNameBytes);
    if (m_lastFrame < key.GetFrame())
        m_lastFrame = key.GetFrame();
    return SuccessReturn(pStatus);
}

BOOL CDocMotions::AddModelKeyFromVMD(const VMD::STMotionEnableIK& record, const VMD& file, ModelKey* pKey,
                                     CStatus* pStatus) {
    CVMDMotionModel key;
    key.GetFrame() = record.frame;
    key.GetVisible() = record.show;
    // In the file header the model name follows directly after the magic bytes.
    const char* modelName = reinterpret_cast<const char*>(file.GetHeader() + CFileVMD::MagicBytes);
    if (!AddModelKey(modelName, key, pKey, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDocMotions::EraseModelKey(ModelKey key, ModelKey* pNext, CStatus* pStatus) {
    uint32_t frame = 0;
    if (!EraseKey(m_modelTrack.GetKeys(), key, pNext, &frame, pStatus))
        return PassThrough(pStatus);
    // The same rule as in EraseTrackKey; the model track is a single one and needs no index check.
    if (frame == m_lastFrame)
        RecomputeLastFrame();
    return SuccessReturn(pStatus);
}

// A bone's IK keys and pose keys live in separate arrays of the same track. The accessor passed
// here is what tells AddIKKey from AddBoneKey.
BOOL CDocMotions::AddIKKey(uint32_t track, const CVMDMotionIK& key, IKKey* pKey, CStatus* pStatus) {
    return AddTrackKey(m_boneTracks, track, &CDocMotionsBone::GetIKKeys, key, pKey, m_lastFrame, pStatus);
}

BOOL CDocMotions::EraseIKKey(uint32_t track, IKKey key, IKKey* pNext, CStatus* pStatus) {
    return EraseTrackKey(*this, m_boneTracks, track, &CDocMotionsBone::GetIKKeys, key, pNext, pStatus);
}

BOOL CDocMotions::AddBoneKey(uint32_t track, const CVMDMotionBone& key, BoneKey* pKey, CStatus* pStatus) {
    return AddTrackKey(m_boneTracks, track, &CDocMotionsBone::GetBoneKeys, key, pKey, m_lastFrame, pStatus);
}

BOOL CDocMotions::EraseBoneKey(uint32_t track, BoneKey key, BoneKey* pNext, CStatus* pStatus) {
    return EraseTrackKey(*this, m_boneTracks, track, &CDocMotionsBone::GetBoneKeys, key, pNext, pStatus);
}

BOOL CDocMotions::AddMorfKey(uint32_t track, const CVMDMotionMorf& key, MorfKey* pKey, CStatus* pStatus) {
    return AddTrackKey(m_morfTracks, track, &CDocMotionsMorf::GetKeys, key, pKey, m_lastFrame, pStatus);
}

BOOL CDocMotions::EraseMorfKey(uint32_t track, MorfKey key, MorfKey* pNext, CStatus* pStatus) {
    return EraseTrackKey(*this, m_morfTracks, track, &CDocMotionsMorf::GetKeys, key, pNext, pStatus);
}

// A key for a track found or made by name; a track made for it goes again when the key cannot be added.
template <class Tracks, class FindOrAdd, class AddKey>
static BOOL AddKeyByName(Tracks& tracks, FindOrAdd findOrAdd, AddKey addKey, CStatus* pStatus) {
    // Taken before the lookup, so that a failure further down can tell a track made by this call
    // from one that was already there.
    const uint32_t count = tracks.GetCount();
    uint32_t track = 0;
    if (!findOrAdd(&track))
        return PassThrough(pStatus);
    if (addKey(track))
        return SuccessReturn(pStatus);
    // A grown count means the track was made for this key and would be left without it. A track
    // that was merely found is kept together with its other keys.
    if (tracks.GetCount() > count)
        tracks.Erase(tracks.GetAt(track));
    return PassThrough(pStatus);
}

// Besides a track made for the key, a pose track that took the IK name for it gives the name back
// should the key fail.
BOOL CDocMotions::AddIKKeyFromVMD(uint32_t frame, const VMD::STIKInfo& entry, const PMXBones& bones,
                                  CStatus* pStatus) {
    CVMDMotionIK key;
    key.GetFrame() = frame;
    key.GetEnabled() = entry.enabled;
    const uint32_t count = m_boneTracks.GetCount();
    // Must be asked before FindOrAddIKTrack, because that call may write the IK name into a pose
    // track, after which the name would be found in either case.
    const BOOL named = FindTrackByName(m_boneTracks, entry.name, IKNameBytes) != UnmatchedIndex;
    uint32_t track = 0;
    if (!FindOrAddIKTrack(entry.name, bones, &track, pStatus))
        return PassThrough(pStatus);
    if (AddIKKey(track, key, nullptr, pStatus))
        return SuccessReturn(pStatus);
    // There are three cases: a track made here is erased, a pose track that was renamed here has
    // the bytes past KeyNameBytes cleared so that its shorter name remains, and a track that
    // already had the IK name is left alone.
    if (m_boneTracks.GetCount() > count)
        m_boneTracks.Erase(m_boneTracks.GetAt(track));
    else if (!named)
        std::memset(m_boneTracks.GetAt(track)->GetName() + KeyNameBytes, 0, TrackNameBytes - KeyNameBytes);
    return PassThrough(pStatus);
}

BOOL CDocMotions::AddBoneKeyFromVMD(const VMD::STMotionBone& record, const PMXBones& bones,
                                    CStatus* pStatus) {
    const CVMDMotionBone key = BoneKeyOfRecord(record);
    return AddKeyByName(
        m_boneTracks,
        [&](uint32_t* pTrack) { return FindOrAddBoneTrack(record.name, bones, pTrack, pStatus); },
        [&](uint32_t track) { return AddBoneKey(track, key, nullptr, pStatus); }, pStatus);
}

BOOL CDocMotions::AddMorfKeyFromVMD(const VMD::STMotionMorf& record, const PMXMorfs& morfs,
                                    CStatus* pStatus) {
    const CVMDMotionMorf key = MorfKeyOfRecord(record);
    return AddKeyByName(
        m_morfTracks,
        [&](uint32_t* pTrack) { return FindOrAddMorfTrack(record.name, morfs, pTrack, pStatus); },
        [&](uint32_t track) { return AddMorfKey(track, key, nullptr, pStatus); }, pStatus);
}

BOOL CDocMotions::FindOrAddBoneTrack(const char* name, const PMXBones& bones, uint32_t* pTrack,
                                     CStatus* pStatus) {
    // The name is matched with KeyNameBytes, but the field is TrackNameBytes wide, which leaves
    // room for the longer name that FindOrAddIKTrack may write into the same track later.
    return FindOrAddTrack(m_boneTracks, name, KeyNameBytes, TrackNameBytes, bones, pTrack, pStatus);
}

BOOL CDocMotions::FindOrAddMorfTrack(const char* name, const PMXMorfs& morfs, uint32_t* pTrack,
                                     CStatus* pStatus) {
    return FindOrAddTrack(m_morfTracks, name, KeyNameBytes, MorfTrackNameBytes, morfs, pTrack, pStatus);
}

// An IK bone whose name is longer than 15 bytes is named with 15 bytes by its pose keys and with 20 by
// its IK entries. Its IK keys join its pose track, which keeps the 20-byte name for export: a second
// track of the same bone without pose keys would rest the bone whenever the motion is applied.
BOOL CDocMotions::FindOrAddIKTrack(const char* name, const PMXBones& bones, uint32_t* pTrack,
                                   CStatus* pStatus) {
    // A track that already answers to the full IK name is taken first, so repeated entries of one
    // bone end up on one track.
    const uint32_t found = FindTrackByName(m_boneTracks, name, IKNameBytes);
    if (found != UnmatchedIndex) {
        if (pTrack)
            *pTrack = found;
        return SuccessReturn(pStatus);
    }
    uint32_t bone = UnmatchedIndex;
    if (!MatchRecord(bones, name, IKNameBytes, &bone, pStatus))
        return PassThrough(pStatus);
    // Next comes a pose track of the same bone that can take over the longer name. This must run
    // before AddTrack below, or the bone would get a second track.
    for (uint32_t i = 0; i < m_boneTracks.GetCount(); ++i) {
        CDocMotionsBone& track = *m_boneTracks.GetAt(i);
        if (!TakesIKName(track, name, bone))
            continue;
        SetNameField(track.GetName(), TrackNameBytes, name, IKNameBytes);
        if (pTrack)
            *pTrack = i;
        return SuccessReturn(pStatus);
    }
    if (!AddTrack(m_boneTracks, name, IKNameBytes, TrackNameBytes, bones, bone, pTrack, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Searches by the bone's index in the model, not by name, and returns the first match. *pTrack is
// written only on success, so callers must check the result before using it.
BOOL CDocMotions::FindBoneTrack(uint32_t bone, uint32_t* pTrack, CStatus* pStatus) const {
    for (uint32_t i = 0; i < m_boneTracks.GetCount(); ++i) {
        if (m_boneTracks.GetAt(i)->GetBoneIndex() == bone) {
            *pTrack = i;
            return SuccessReturn(pStatus);
        }
    }
    // A model bone without a track is common (a motion moves few of them): an answer, not a failure.
    return SilentReturn(pStatus, StatusNotFound);
}

BOOL CDocMotions::FindMorfTrack(uint32_t morf, uint32_t* pTrack, CStatus* pStatus) const {
    for (uint32_t i = 0; i < m_morfTracks.GetCount(); ++i) {
        if (m_morfTracks.GetAt(i)->GetMorfIndex() == morf) {
            *pTrack = i;
            return SuccessReturn(pStatus);
        }
    }
    // As with bones, a morph without a track is an ordinary answer and is reported quietly.
    return SilentReturn(pStatus, StatusNotFound);
}

BOOL CDocMotions::RemoveBoneTrack(uint32_t track, CStatus* pStatus) {
    if (!m_boneTracks.RemoveAt(track, nullptr, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDocMotions::RemoveMorfTrack(uint32_t track, CStatus* pStatus) {
    if (!m_morfTracks.RemoveAt(track, nullptr, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Replaces the keys of the target and leaves its name and bone link alone. Keys the target had
// before are lost, as nothing is merged.
BOOL CDocMotions::CopyBoneTrackKeys(uint32_t source, uint32_t target, CStatus* pStatus) {
    if (!CheckTrack(m_boneTracks, source, pStatus) || !CheckTrack(m_boneTracks, target, pStatus))
        return PassThrough(pStatus);
    const CDocMotionsBone& from = *m_boneTracks.GetAt(source);
    CDocMotionsBone& to = *m_boneTracks.GetAt(target);
    // Both arrays are copied here before the target is touched, so a failure while copying leaves
    // the target with its old pose keys and IK keys.
    CDocMotionsBone::BoneKeys boneKeys;
    CDocMotionsBone::IKKeys ikKeys;
    if (!GuardedStorageStep(pStatus, [&] {
            boneKeys = from.GetBoneKeys();
            ikKeys = from.GetIKKeys();
        }))
        return PassThrough(pStatus);
    if (!GuardedStorageStep(pStatus, [&] {
            to.GetBoneKeys() = boneKeys;
            to.GetIKKeys() = ikKeys;
        }))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDocMotions::CopyMorfTrackKeys(uint32_t source, uint32_t target, CStatus* pStatus) {
    if (!CheckTrack(m_morfTracks, source, pStatus) || !CheckTrack(m_morfTracks, target, pStatus))
        return PassThrough(pStatus);
    const CDocMotionsMorf& from = *m_morfTracks.GetAt(source);
    CDocMotionsMorf& to = *m_morfTracks.GetAt(target);
    if (!GuardedStorageStep(pStatus, [&] { to.GetKeys() = from.GetKeys(); }))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

void CDocMotions::RecomputeLastFrame() {
    // Remains 0 when the motion has no keys at all.
    uint32_t last = 0;
    // Keys are kept in frame order, so the last one of each array is enough. An empty array must
    // be skipped first, since it has no element at count - 1.
    const auto consider = [&last](const auto& keys) {
        if (keys.GetCount() > 0 && keys.GetAt(keys.GetCount() - 1)->GetFrame() > last)
            last = keys.GetAt(keys.GetCount() - 1)->GetFrame();
    };
    consider(m_modelTrack.GetKeys());
    for (uint32_t i = 0; i < m_boneTracks.GetCount(); ++i) {
        consider(m_boneTracks.GetAt(i)->GetBoneKeys());
        consider(m_boneTracks.GetAt(i)->GetIKKeys());
    }
    for (uint32_t i = 0; i < m_morfTracks.GetCount(); ++i)
        consider(m_morfTracks.GetAt(i)->GetKeys());
    m_lastFrame = last;
}

BOOL CDocMotions::CommitPoseAtFrame(uint32_t frame, CDocModel& model, CStatus* pStatus) {
    return CommitPose(frame, model, nullptr, pStatus);
}

BOOL CDocMotions::CommitPoseAtFrameKeeping(uint32_t frame, CDocModel& model, CDocMotionsKeeper& keeper,
                                           CStatus* pStatus) {
    return CommitPose(frame, model, &keeper, pStatus);
}

// The plan is made first; each track whose planning added a change goes to the keeper before any
// change is carried.
BOOL CDocMotions::CommitPose(uint32_t frame, CDocModel& model, CDocMotionsKeeper* pKeeper, CStatus* pStatus) {
    // Both links are fetched before any planning, so a model without source bones or morphs fails
    // with the motion unchanged.
    const PMXBones* bones = model.GetBones().GetSourceBones(pStatus);
    if (!bones)
        return PassThrough(pStatus);
    const PMXMorfs* morfs = model.GetMorfs().GetSourceMorfs(pStatus);
    if (!morfs)
        return PassThrough(pStatus);
    CCommitPlan plan;
    // Whether planning since `count` added a change to the track: then the keeper takes it first.
    const auto keepIfPlanned = [&](size_t count, auto keep) {
        if (pKeeper && plan.Count() != count)
            keep();
    };
    // Planning allocates, so it runs as a guarded step, and a failure returns before any key is
    // touched. The keeper is called during planning and may by then have received tracks whose
    // keys stay as they were.
    if (!GuardedStorageStep(pStatus, [&] {
            PlanSwitchKey(plan, m_modelTrack.GetKeys(), frame, model.GetVisible(),
                          m_modelTrack.DiffersAtFrame(frame, model.GetVisible()));
            // The plan was empty before the model track, hence the count of 0.
            keepIfPlanned(0, [&] { pKeeper->KeepModelTrack(*this); });
            CDocBones::BoneMatrices& records = model.GetBones().GetBoneMatrices();
            for (uint32_t i = 0; i < m_boneTracks.GetCount(); ++i) {
                CDocMotionsBone& track = *m_boneTracks.GetAt(i);
                const CBoneMatrix* record = TakingPart(*bones, records, track, 0);
                if (!record)
                    continue;
                // One count spans both the pose and the IK planning, so the keeper receives a bone
                // track once even when both of its arrays change.
                const size_t count = plan.Count();
                PlanValueKey(plan, track.GetBoneKeys(), PoseKey(frame, *record),
                             track.PoseDiffersAtFrame(frame, *record));
                // Asks again with the IK bit, as a bone may take part with its pose and still have
                // no switch. Unlike the pose key, an IK key can be planned for a track that has no
                // IK keys yet.
                if (TakingPart(*bones, records, track, 1))
                    PlanSwitchKey(plan, track.GetIKKeys(), frame, *record->GetIKEnabled(),
                                  track.IKDiffersAtFrame(frame, *record));
                keepIfPlanned(count, [&] { pKeeper->KeepBoneTrack(*this, i); });
            }
            for (uint32_t i = 0; i < m_morfTracks.GetCount(); ++i) {
                CDocMotionsMorf& track = *m_morfTracks.GetAt(i);
                // A track whose morph is not in the model has no weight to read and is passed
                // over.
                if (track.GetMorfIndex() >= morfs->GetCount())
                    continue;
                CVMDMotionMorf key;
                key.GetFrame() = frame;
                key.GetWeight() = model.GetMorfs().GetWeight(track.GetMorfIndex());
                const size_t count = plan.Count();
                PlanValueKey(plan, track.GetKeys(), key, track.DiffersAtFrame(frame, key.GetWeight()));
                keepIfPlanned(count, [&] { pKeeper->KeepMorfTrack(*this, i); });
            }
        }))
        return PassThrough(pStatus);
    // Read before Carry, because carrying the plan may add the first key.
    const BOOL hadVisibility = m_modelTrack.GetKeys().GetCount() > 0;
    if (!plan.Carry(pStatus))
        return PassThrough(pStatus);
    // The first visibility key names the track after the model, as the motion file does.
    if (!hadVisibility && m_modelTrack.GetKeys().GetCount() > 0)
        SetNameField(m_modelTrack.GetName(), TrackNameBytes,
                     reinterpret_cast<const char*>(model.GetMotionFile().GetHeader() + CFileVMD::MagicBytes),
                     CFileVMD::ModelNameBytes);
    // Runs after Carry, so the scan sees the added keys as well as the erased ones gone.
    if (plan.Erased())
        RecomputeLastFrame();
    // Covers commits that erased nothing. With a last frame of 80, an add at 100 raises it to 100,
    // and a change at 50 leaves it at 80.
    if (plan.Changed() && m_lastFrame < frame)
        m_lastFrame = frame;
    return SuccessReturn(pStatus);
}

// Gives two separate answers. The return value tells whether the model differs from the motion;
// *pChanged tells whether a mark flipped. A pose that differed before and still does returns 1
// without setting *pChanged. The flag is never cleared here, so the caller must start it at 0.
BOOL CDocMotions::MarkChangesAtFrame(uint32_t frame, CDocModel& model, BOOL* pChanged) {
    BOOL changed = 0;
    BOOL differs = MarkModelChangeAtFrame(frame, model, &changed);
    // The results are joined with |= and not ||, because every call has to run to bring its own
    // marks up to date, even after a difference is known. UnmatchedIndex stands for all morphs or
    // all bones.
    differs |= MarkPoseChangesAtFrame(frame, model.GetBones(), &changed);
    differs |= MarkMorfChangesAtFrame(frame, model.GetMorfs(), UnmatchedIndex, &changed);
    differs |= MarkIKChangesAtFrame(frame, model.GetBones(), UnmatchedIndex, &changed);
    if (pChanged && changed)
        *pChanged = 1;
    return differs;
}

BOOL CDocMotions::MarkModelChangeAtFrame(uint32_t frame, CDocModel& model, BOOL* pChanged) {
    BOOL changed = 0;
    const BOOL differs = m_modelTrack.DiffersAtFrame(frame, model.GetVisible());
    SetMark(&model.GetVisibleDiffers(), differs, &changed);
    if (pChanged && changed)
        *pChanged = 1;
    return differs;
}

BOOL CDocMotions::MarkPoseChangesAtFrame(uint32_t frame, CDocBones& bones, BOOL* pChanged) {
    const PMXBones* source = LinkedBones(bones);
    if (!source)
        return 0;
    BOOL changed = 0;
    BOOL differs = 0;
    for (uint32_t i = 0; i < m_boneTracks.GetCount(); ++i) {
        const CDocMotionsBone& track = *m_boneTracks.GetAt(i);
        // Bones that take no part are skipped, and their mark keeps the value it had.
        CBoneMatrix* record = TakingPart(*source, bones.GetBoneMatrices(), track, 0);
        if (!record)
            continue;
        const BOOL poseDiffers = track.PoseDiffersAtFrame(frame, *record);
        // Set in both directions, so a bone moved back to its place in the motion loses its mark.
        SetMark(record->GetPoseDiffers(), poseDiffers, &changed);
        differs |= poseDiffers;
    }
    if (pChanged && changed)
        *pChanged = 1;
    return differs;
}

BOOL CDocMotions::MarkMorfChangesAtFrame(uint32_t frame, CDocMorfs& morfs, uint32_t morf, BOOL* pChanged) {
    BOOL changed = 0;
    BOOL differs = 0;
    for (uint32_t i = 0; i < m_morfTracks.GetCount(); ++i) {
        const CDocMotionsMorf& track = *m_morfTracks.GetAt(i);
        const uint32_t index = track.GetMorfIndex();
        // The index must be inside both the morph list and the weights. The last condition narrows
        // the pass to one morph unless the caller asked for all with UnmatchedIndex.
        if (index >= morfs.GetMorfCount() || index >= morfs.GetWeights().GetCount() ||
            (morf != UnmatchedIndex && index != morf))
            continue;
        CMorfWeight& weight = *morfs.GetWeights().GetAt(index);
        const BOOL weightDiffers = track.DiffersAtFrame(frame, weight.GetWeight());
        SetMark(&weight.GetDiffers(), weightDiffers, &changed);
        differs |= weightDiffers;
    }
    if (pChanged && changed)
        *pChanged = 1;
    return differs;
}

BOOL CDocMotions::MarkIKChangesAtFrame(uint32_t frame, CDocBones& bones, uint32_t bone, BOOL* pChanged) {
    const PMXBones* source = LinkedBones(bones);
    if (!source)
        return 0;
    BOOL changed = 0;
    BOOL differs = 0;
    for (uint32_t i = 0; i < m_boneTracks.GetCount(); ++i) {
        const CDocMotionsBone& track = *m_boneTracks.GetAt(i);
        CBoneMatrix* record = TakingPart(*source, bones.GetBoneMatrices(), track, 1);
        // Only IK bones reach this point with a record. When one bone is asked for, the marks of
        // the others stay untouched, and the result speaks for that bone alone.
        if (!record || (bone != UnmatchedIndex && track.GetBoneIndex() != bone))
            continue;
        const BOOL ikDiffers = track.IKDiffersAtFrame(frame, *record);
        SetMark(record->GetIKDiffers(), ikDiffers, &changed);
        differs |= ikDiffers;
    }
    if (pChanged && changed)
        *pChanged = 1;
    return differs;
}

// The read-only counterpart of MarkIKChangesAtFrame: it applies the same choice of bones, sets no
// marks and can therefore stop at the first difference. Unlinked bones give 0.
BOOL CDocMotions::IKDiffersAtFrame(uint32_t frame, const CDocBones& bones, uint32_t bone) const {
    const PMXBones* source = LinkedBones(bones);
    if (!source)
        return 0;
    for (uint32_t i = 0; i < m_boneTracks.GetCount(); ++i) {
        const CDocMotionsBone& track = *m_boneTracks.GetAt(i);
        const CBoneMatrix* record = TakingPart(*source, bones.GetBoneMatrices(), track, 1);
        if (record && (bone == UnmatchedIndex || track.GetBoneIndex() == bone) &&
            track.IKDiffersAtFrame(frame, *record))
            return 1;
    }
    return 0;
}

} // namespace DocData
