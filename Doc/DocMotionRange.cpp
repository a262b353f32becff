// Edits of a whole motion: the initial motion of a model, shifting keys, deleting a frame range, merging
// and inserting another motion, and fitting a motion to its model.
#include "Doc/DocBone.h"
#include "Doc/DocModel.h"
#include "Doc/DocMorf.h"
#include "Doc/DocMotion.h"
#include "Doc/MotionEditing.h"

namespace DocData {

using namespace Platform;
using MMDFileUtil::CFilePMX;
using MMDFileUtil::CFileVMD;

namespace {

// Works in place through the reference that GetFrame returns. The addition is modulo 2^32, so a
// delta of 0u - 5 moves keys five frames back; from must then be at least 5, or an early frame
// would wrap to a huge number. Keys at or after from move by the same amount and so keep their
// distances from each other.
template <class Keys> void ShiftArray(Keys& keys, uint32_t from, uint32_t delta) {
    for (uint32_t i = 0; i < keys.GetCount(); ++i) {
        uint32_t& frame = keys.GetAt(i)->GetFrame();
        if (frame >= from)
            frame += delta;
    }
}

// Erases the keys of frames first to last; tells whether one sat on the given last frame.
template <class Keys> BOOL EraseRange(Keys& keys, uint32_t first, uint32_t last, uint32_t lastFrame) {
    BOOL erasedLast = 0;
    uint32_t i = 0;
    while (i < keys.GetCount()) {
        // The frame is copied out because it is still needed after the tests, while the key itself
        // may be about to go.
        const uint32_t frame = keys.GetAt(i)->GetFrame();
        if (frame < first || frame > last) {
            ++i;
            continue;
        }
        erasedLast |= frame == lastFrame;
        // The index stays put after an erase: the array closes the gap, so the next key to test
        // now sits at i. Advancing here would skip one of two neighbouring keys that both fall in
        // the range.
        keys.Erase(keys.GetAt(i));
    }
    return erasedLast;
}

// The model's PMX bones and morphs through its linked elements.
BOOL LinkedSources(CDocModel& model, const CDocMotions::PMXBones** ppBones,
                   const CDocMotions::PMXMorfs** ppMorfs, CStatus* pStatus) {
    *ppBones = model.GetBones().GetSourceBones(pStatus);
    if (!*ppBones)
        return PassThrough(pStatus);
    *ppMorfs = model.GetMorfs().GetSourceMorfs(pStatus);
    // When this second lookup fails, *ppBones has already been set, so callers may use the two
    // outputs only after success.
    if (!*ppMorfs)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Each key of the array moved on by the offset and handed to add.
template <class Keys, class Add>
BOOL AddOffsetKeys(const Keys& keys, uint32_t offset, CStatus* pStatus, Add add) {
    for (uint32_t k = 0; k < keys.GetCount(); ++k) {
        // The key is copied so that the offset changes only what is handed on; the source array is
        // const and keeps its frames.
        auto key = *keys.GetAt(k);
        key.GetFrame() += offset;
        // A failing add has already filled the shared status, so it is only passed through. Keys
        // added before the failure stay in the target; dealing with them is left to the
        // EditOrRestore call around the whole edit.
        if (!add(key))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// The source's keys, offset, over the target's. A source track's pose keys go to the target's track
// of their 15-byte name and its IK keys to the track of their 20-byte name, which is the same track
// unless the target keeps the bone's IK keys apart.
BOOL MergeInto(CDocMotions& target, const CDocMotions::PMXBones& bones, const CDocMotions::PMXMorfs& morfs,
               const CDocMotions& source, uint32_t offset, CStatus* pStatus) {
    const CDocMotionsModel::Keys& visibility = source.GetModelTrack().GetKeys();
    // The target's own track name is passed along, so the source's model track name is not carried
    // over.
    if (!AddOffsetKeys(visibility, offset, pStatus, [&](const CVMDMotionModel& key) {
            return target.AddModelKey(target.GetModelTrack().GetName(), key, nullptr, pStatus);
        }))
        return PassThrough(pStatus);
    for (uint32_t t = 0; t < source.GetBoneTracks().GetCount(); ++t) {
        const CDocMotionsBone& from = *source.GetBoneTracks().GetAt(t);
        const CDocMotionsBone::BoneKeys& boneKeys = from.GetBoneKeys();
        const CDocMotionsBone::IKKeys& ikKeys = from.GetIKKeys();
        uint32_t track = 0;
        // A track with IK keys alone skips this step, so no pose track is looked up or added under
        // its name. A track with no keys of either kind does enter, and its track is still found
        // or added in the target, just without keys.
        if (boneKeys.GetCount() > 0 || ikKeys.GetCount() == 0) {
            if (!target.FindOrAddBoneTrack(from.GetName(), bones, &track, pStatus) ||
                !AddOffsetKeys(boneKeys, offset, pStatus, [&](const CVMDMotionBone& key) {
                    return target.AddBoneKey(track, key, nullptr, pStatus);
                }))
                return PassThrough(pStatus);
        }
        if (ikKeys.GetCount() == 0)
            continue;
        // The IK lookup overwrites track, as the index found for the pose keys need not be the one
        // that holds the IK keys.
        if (!target.FindOrAddIKTrack(from.GetName(), bones, &track, pStatus) ||
            !AddOffsetKeys(ikKeys, offset, pStatus, [&](const CVMDMotionIK& key) {
                return target.AddIKKey(track, key, nullptr, pStatus);
            }))
            return PassThrough(pStatus);
    }
    for (uint32_t t = 0; t < source.GetMorfTracks().GetCount(); ++t) {
        const CDocMotionsMorf& from = *source.GetMorfTracks().GetAt(t);
        uint32_t track = 0;
        if (!target.FindOrAddMorfTrack(from.GetName(), morfs, &track, pStatus) ||
            !AddOffsetKeys(from.GetKeys(), offset, pStatus, [&](const CVMDMotionMorf& key) {
                return target.AddMorfKey(track, key, nullptr, pStatus);
            }))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// A source that is the target itself is merged from a copy, since the merge changes the target.
template <class Edit>
BOOL WithSeparateSource(const CDocMotions& target, const CDocMotions& source, CStatus* pStatus, Edit edit) {
    // Identity is judged by address: two separate motions with equal content need no copy.
    if (&source != &target)
        return edit(source);
    CDocMotions copy;
    if (!GuardedStorageStep(pStatus, [&] { copy = source; }))
        return PassThrough(pStatus);
    // The copy lives in this call's frame, so edit must be done with it on return and must not
    // keep a pointer to it.
    return edit(copy);
}

// One edit of the target by another motion, given the model's bones and morphs and a source kept apart
// from the target.
template <class Edit>
BOOL EditFromSource(CDocMotions& target, CDocModel& model, const CDocMotions& source, CStatus* pStatus,
                    Edit edit) {
    const CDocMotions::PMXBones* bones = nullptr;
    const CDocMotions::PMXMorfs* morfs = nullptr;
    // The lookup and the possible copy come before EditOrRestore, so a failure in either returns
    // before the target has been touched. The two pointers are dereferenced only inside the
    // innermost call, after this check.
    if (!LinkedSources(model, &bones, &morfs, pStatus))
        return PassThrough(pStatus);
    return WithSeparateSource(target, source, pStatus, [&](const CDocMotions& from) {
        return EditOrRestore(target, pStatus, [&] { return edit(from, *bones, *morfs); });
    });
}

} // namespace

// Leaves m_lastFrame alone. Both callers in this file, DeleteFrames and InsertMotion, adjust it
// themselves, and a new caller has to do the same.
void CDocMotions::ShiftKeys(uint32_t from, uint32_t delta) {
    ShiftArray(m_modelTrack.GetKeys(), from, delta);
    for (uint32_t i = 0; i < m_boneTracks.GetCount(); ++i) {
        ShiftArray(m_boneTracks.GetAt(i)->GetBoneKeys(), from, delta);
        ShiftArray(m_boneTracks.GetAt(i)->GetIKKeys(), from, delta);
    }
    for (uint32_t i = 0; i < m_morfTracks.GetCount(); ++i)
        ShiftArray(m_morfTracks.GetAt(i)->GetKeys(), from, delta);
}

// Nothing here can fail once the range is accepted, so the motion is never left half-edited.
BOOL CDocMotions::DeleteFrames(uint32_t first, uint32_t last, CStatus* pStatus) {
    if (first > last)
        return ErrorReturn(pStatus, StatusOutOfRange);
    // The comparisons all use m_lastFrame as it was on entry; it must not be recomputed until
    // every array has been gone through.
    BOOL erasedLast = EraseRange(m_modelTrack.GetKeys(), first, last, m_lastFrame);
    for (uint32_t i = 0; i < m_boneTracks.GetCount(); ++i) {
        erasedLast |= EraseRange(m_boneTracks.GetAt(i)->GetBoneKeys(), first, last, m_lastFrame);
        erasedLast |= EraseRange(m_boneTracks.GetAt(i)->GetIKKeys(), first, last, m_lastFrame);
    }
    for (uint32_t i = 0; i < m_morfTracks.GetCount(); ++i)
        erasedLast |= EraseRange(m_morfTracks.GetAt(i)->GetKeys(), first, last, m_lastFrame);
    // The last frame can lie beyond the last key, so it is recomputed only when a key on it was
    // erased. Otherwise the empty frames at the end still count towards the length.
    if (erasedLast)
        RecomputeLastFrame();
    // The range reaches the end, so no later keys have to close up. With a last frame of 100 that
    // holds no key, deleting 50 to 120 makes the last frame 49; a first of 0 gives 0 instead of
    // wrapping below zero. Returning here also keeps last + 1 further down from overflowing.
    if (last >= m_lastFrame) {
        if (first <= m_lastFrame)
            m_lastFrame = first == 0 ? 0 : first - 1;
        return SuccessReturn(pStatus);
    }
    const uint32_t width = last - first + 1;
    // Closes the gap by adding the negative width modulo 2^32. Deleting 10 to 14 gives a width of
    // 5: the key at 20 moves to 15, and a last frame of 30 becomes 25. The range has been emptied
    // by now, so moved keys cannot land on keys that were due to be erased.
    ShiftKeys(last + 1, 0u - width);
    m_lastFrame -= width;
    return SuccessReturn(pStatus);
}

// Writes one visibility key, one pose key per PMX bone, one IK key per IK bone and one key per
// morph, all at frame 0. Each goes through the same functions that take VMD records, so names are
// first converted to the code page and cut to the record's field. Without clearFirst the keys are
// added to the tracks already there.
BOOL CDocMotions::CreateInitialMotion(CDocModel& model, BOOL useCurrentPose, BOOL clearFirst,
                                      CStatus* pStatus) {
    const PMXBones* bones = nullptr;
    const PMXMorfs* morfs = nullptr;
    if (!LinkedSources(model, &bones, &morfs, pStatus))
        return PassThrough(pStatus);
    return EditOrRestore(*this, pStatus, [&] {
        if (clearFirst) {
            std::memset(m_modelTrack.GetName(), 0, TrackNameBytes);
            m_modelTrack.GetKeys().Clear();
            m_boneTracks.Clear();
            m_morfTracks.Clear();
            m_lastFrame = 0;
        }
        // Value initialisation zeroes the record, which places the key at frame 0; the same holds
        // for the bone and morph records below.
        VMD::STMotionEnableIK show{};
        show.show = uint8_t(model.GetVisible());
        if (!AddModelKeyFromVMD(show, model.GetMotionFile(), nullptr, pStatus))
            return PassThrough(pStatus);
        const CDocBones::BoneMatrices& records = model.GetBones().GetBoneMatrices();
        const CBoneMatrix rest;
        for (uint32_t i = 0; i < bones->GetCount(); ++i) {
            const CFilePMX::CBone& bone = *bones->GetAt(i);
            // The matrix records may be fewer than the PMX bones; a bone without one gets the
            // default record, which also serves as the rest pose in the comparison below.
            const CBoneMatrix& record = i < records.GetCount() ? *records.GetAt(i) : rest;
            VMD::STMotionBone key{};
            CutName(key.name, CodePageName(bone.GetName()));
            // The zeroed record would hold the quaternion (0, 0, 0, 0), which is no rotation; w =
            // 1 makes it the identity.
            key.rotation[3] = 1.0f;
            SetDefaultInterpolation(key.interpolation);
            // A bone keeps the identity key unless the current pose was asked for, physics does
            // not drive the bone, and its record differs from rest by more than the comparison's
            // tolerance.
            if (useCurrentPose && !bone.GetPhysicsDriven() && !record.IsNearlyEqual(rest)) {
                const Float3& t = *record.GetPoseTranslation();
                Float4 q;
                StoreFloat4(&q, *record.GetPoseRotation());
                key.position[0] = t.x, key.position[1] = t.y, key.position[2] = t.z;
                key.rotation[0] = q.x, key.rotation[1] = q.y, key.rotation[2] = q.z, key.rotation[3] = q.w;
            }
            if (!AddBoneKeyFromVMD(key, *bones, pStatus))
                return PassThrough(pStatus);
            if (!(bone.GetFlags() & CFilePMX::BoneIK))
                continue;
            VMD::STIKInfo entry{};
            CutName(entry.name, CodePageName(bone.GetName()));
            // The IK state comes from the record even when useCurrentPose is off; that flag
            // governs only bone poses and morph weights.
            entry.enabled = uint8_t(*record.GetIKEnabled());
            if (!AddIKKeyFromVMD(0, entry, *bones, pStatus))
                return PassThrough(pStatus);
        }
        for (uint32_t i = 0; i < morfs->GetCount(); ++i) {
            VMD::STMotionMorf key{};
            CutName(key.name, CodePageName(morfs->GetAt(i)->GetName()));
            // The weight is read by position, so the model's morph list must run in the same order
            // as the PMX morphs.
            key.weight = useCurrentPose ? model.GetMorfs().GetWeight(i) : 0.0f;
            if (!AddMorfKeyFromVMD(key, *morfs, pStatus))
                return PassThrough(pStatus);
        }
        return SuccessReturn(pStatus);
    });
}

BOOL CDocMotions::MergeMotion(CDocModel& model, const CDocMotions& source, uint32_t offset,
                              CStatus* pStatus) {
    return EditFromSource(*this, model, source, pStatus,
                          [&](const CDocMotions& from, const PMXBones& bones, const PMXMorfs& morfs) {
                              // Only the source is moved: with an offset of 100 its key at frame 5
                              // lands on 105, while the target's keys stay where they are.
                              return MergeInto(*this, bones, morfs, from, offset, pStatus);
                          });
}

BOOL CDocMotions::InsertMotion(CDocModel& model, const CDocMotions& source, uint32_t frame,
                               CStatus* pStatus) {
    return EditFromSource(*this, model, source, pStatus,
                          [&](const CDocMotions& from, const PMXBones& bones, const PMXMorfs& morfs) {
                              // Frames count from 0, so a source ending at frame 29 is 30 frames
                              // long. Inserted at 10, it fills 10 to 39, and a target key at 10
                              // moves to 40.
                              const uint32_t length = from.GetLastFrame() + 1;
                              // The gap must be opened before the merge, or the shift would also
                              // move the keys just inserted. It is also why from must not be the
                              // target: its own keys would move before they were read.
                              ShiftKeys(frame, length);
                              m_lastFrame += length;
                              return MergeInto(*this, bones, morfs, from, frame, pStatus);
                          });
}

void CDocMotions::FitToModel(CDocModel& model) {
    const uint32_t boneCount = model.GetModelFile().GetBones().GetCount();
    const uint32_t morfCount = model.GetModelFile().GetMorfs().GetCount();
    // Runs from the back so that an erase does not disturb the indices still to be visited; an
    // empty array ends the loop at once. With 5 bones in the model, a track of bone index 4 stays
    // and one of index 5 goes.
    for (uint32_t i = m_boneTracks.GetCount(); i-- > 0;) {
        if (m_boneTracks.GetAt(i)->GetBoneIndex() >= boneCount)
            m_boneTracks.Erase(m_boneTracks.GetAt(i));
    }
    for (uint32_t i = m_morfTracks.GetCount(); i-- > 0;) {
        if (m_morfTracks.GetAt(i)->GetMorfIndex() >= morfCount)
            m_morfTracks.Erase(m_morfTracks.GetAt(i));
    }
    // Whole characters only, as the motion file cuts a model name it is given.
    const std::string name =
        Utf16ToCodePage932(model.GetModelFile().GetModelName().GetText(), CFileVMD::ModelNameBytes);
    // The model name field lies directly behind the magic bytes in the header, so this pointer
    // writes into the motion file itself.
    char* field = reinterpret_cast<char*>(model.GetMotionFile().GetHeader() + CFileVMD::MagicBytes);
    SetNameField(field, CFileVMD::ModelNameBytes, name.data(), name.size());
    // Filled from the header field just written, not from the string, so the order of these two
    // calls matters: the track name then follows what the file really holds.
    SetNameField(m_modelTrack.GetName(), TrackNameBytes, field, CFileVMD::ModelNameBytes);
}

} // namespace DocData
