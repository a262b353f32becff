// The motion of one model as tracks of key frames (one visibility track, one track per bone name and
// one per morph name met) and their evaluation at a time in hundredths of a frame.
#pragma once

#include "Common/ElementWrappers.h"
#include "Common/VecArray.h"
#include "Doc/BoneMatrix.h"
#include "Doc/DocElement.h"
#include "Doc/KeyFrame.h"
#include "File/FilePMX.h"
#include "File/FileVMD.h"
#include "Platform/String.h"

#include <cstdint>
#include <map>
#include <optional>

namespace DocData {

class CDocBones;
class CDocModel;
class CDocMorfs;
class CDocMotionsBoneFrameIterator;

using Platform::CString;

// Track names are the code page 932 bytes of the VMD file, zero-terminated.
inline constexpr uint32_t TrackNameBytes = 21;     // bone and model names (IK entries use 20)
inline constexpr uint32_t MorfTrackNameBytes = 16; // 15 bytes and the terminator
// The index of a track that matches no bone or morph of the model.
inline constexpr uint32_t UnmatchedIndex = 0xFFFFFFFF;

// What a track's evaluation keeps for the next one: where it found its key, the arc it blended along.
// The render thread writes it as it evaluates, also while the user-interface thread copies the motion
// for an undo step, so a copy or a move of a track neither reads it nor carries it: the new track
// starts without one. A memo read half written, or put back by undo over other keys, would turn a
// bone along the wrong arc.
template <class T> class CEvaluationMemo {
public:
    CEvaluationMemo() = default;
    CEvaluationMemo(const CEvaluationMemo&) noexcept {}
    CEvaluationMemo& operator=(const CEvaluationMemo&) noexcept {
        m_value = T();
        return *this;
    }
    ~CEvaluationMemo() = default;
    T& Get() const { return m_value; }

private:
    mutable T m_value = T();
};

// The tracks are final: the motion holds them by value, so playback's calls through references go
// straight to the members. They move without copying their keys, so the motion's track arrays grow
// by moves.
class CDocMotionsModel final {
public:
    using Keys = CVecArray<CVMDMotionModel>;

    CDocMotionsModel() = default;
    CDocMotionsModel(const CDocMotionsModel&) = default;
    CDocMotionsModel& operator=(const CDocMotionsModel&) = default;
    CDocMotionsModel(CDocMotionsModel&&) noexcept = default;
    CDocMotionsModel& operator=(CDocMotionsModel&&) noexcept = default;
    virtual ~CDocMotionsModel() = default;
    virtual const char* GetName() const { return m_name; }
    virtual const Keys& GetKeys() const { return m_keys; }
    virtual char* GetName() { return m_name; }
    virtual Keys& GetKeys() { return m_keys; }

    // No keys, or one key that shows the model.
    virtual BOOL IsTrivial() const;
    // Whether the visibility at the frame (shown where the track says nothing) differs from the model's.
    virtual BOOL DiffersAtFrame(uint32_t frame, uint32_t modelVisible) const;
    // The visibility at a whole frame; 0 and nothing written before the first key.
    virtual BOOL EvaluateAt(uint32_t frame, uint32_t* pVisible) const;

private:
    char m_name[TrackNameBytes] = {};
    Keys m_keys;
};

class CDocMotionsBone final {
public:
    using BoneKeys = CVecArray<CVMDMotionBone>;
    using IKKeys = CVecArray<CVMDMotionIK>;

    CDocMotionsBone() = default;
    CDocMotionsBone(const CDocMotionsBone&) = default;
    CDocMotionsBone& operator=(const CDocMotionsBone&) = default;
    CDocMotionsBone(CDocMotionsBone&&) noexcept = default;
    CDocMotionsBone& operator=(CDocMotionsBone&&) noexcept = default;
    virtual ~CDocMotionsBone() = default;
    virtual const char* GetName() const { return m_name; }
    virtual const CString& GetBoneName() const { return m_boneName; }
    virtual const uint32_t& GetBoneIndex() const { return m_boneIndex; }
    virtual const BoneKeys& GetBoneKeys() const { return m_boneKeys; }
    virtual const IKKeys& GetIKKeys() const { return m_ikKeys; }
    virtual char* GetName() { return m_name; }
    virtual CString& GetBoneName() { return m_boneName; }
    virtual uint32_t& GetBoneIndex() { return m_boneIndex; }
    virtual BoneKeys& GetBoneKeys() { return m_boneKeys; }
    virtual IKKeys& GetIKKeys() { return m_ikKeys; }

    // No bone keys, or one key at the rest pose (exactly zero position, identity rotation).
    virtual BOOL IsTrivial() const;
    // No IK keys, or one key that leaves IK on.
    virtual BOOL IsIKTrivial() const;
    // Whether the track's pose at the frame (the rest pose where it says nothing) is not nearly the
    // current pose.
    virtual BOOL PoseDiffersAtFrame(uint32_t frame, const CBoneMatrix& current) const;
    // Whether the track's IK switch at the frame (on where it says nothing) differs from the current one.
    virtual BOOL IKDiffersAtFrame(uint32_t frame, const CBoneMatrix& current) const;
    // Writes the pose translation and rotation at the time; 0 and nothing written before the first key.
    virtual BOOL Evaluate(uint32_t time, CBoneMatrix* pPose) const;
    // The IK switch at a whole frame; 0 and nothing written before the first key.
    virtual BOOL EvaluateIK(uint32_t frame, uint32_t* pEnabled) const;

    // Evaluate of `count` tracks at one time, track k into pPoses[k] with its result in pEvaluated[k],
    // bit for bit as each track's own; the curves of several tracks are computed side by side.
    static void EvaluateTracks(const CDocMotionsBone* const* tracks, CBoneMatrix* const* pPoses,
                               uint32_t count, uint32_t time, BOOL* pEvaluated);

private:
    // Where a time falls among the bone keys: the key before it (null before the first key) and, strictly
    // between two keys, the one after it (null otherwise) with the ratio of the interval gone.
    struct SInterval {
        const CVMDMotionBone* from = nullptr;
        const CVMDMotionBone* to = nullptr;
        float ratio = 0.0f;
    };
    SInterval FindInterval(uint32_t time) const;
    // The pose of an interval with a `to` key, the curves of its channels given.
    void Blend(const SInterval& interval, const Platform::Float4& curve, CBoneMatrix* pPose) const;
    // The arc between the rotations of an interval with a `to` key.
    const Platform::SlerpArc& ArcOf(const SInterval& interval) const;

    char m_name[TrackNameBytes] = {};
    CString m_boneName;
    uint32_t m_boneIndex = UnmatchedIndex;
    BoneKeys m_boneKeys;
    IKKeys m_ikKeys;
    // Where the last evaluation found its key: where the next search starts.
    CEvaluationMemo<uint32_t> m_lastBoneKey;
    // The arc last blended along and the rotations of the keys it was taken from, as they were stored:
    // playback stays in one interval for many frames, and an edited key or another interval no longer
    // matches them.
    struct SArcMemo {
        Platform::Float4 from = {}, to = {};
        Platform::SlerpArc arc = {};
        bool taken = false;
    };
    CEvaluationMemo<SArcMemo> m_lastArc;
};

class CDocMotionsMorf final {
public:
    using Keys = CVecArray<CVMDMotionMorf>;

    CDocMotionsMorf() = default;
    CDocMotionsMorf(const CDocMotionsMorf&) = default;
    CDocMotionsMorf& operator=(const CDocMotionsMorf&) = default;
    CDocMotionsMorf(CDocMotionsMorf&&) noexcept = default;
    CDocMotionsMorf& operator=(CDocMotionsMorf&&) noexcept = default;
    virtual ~CDocMotionsMorf() = default;
    virtual const char* GetName() const { return m_name; }
    virtual const CString& GetMorfName() const { return m_morfName; }
    virtual const uint32_t& GetMorfIndex() const { return m_morfIndex; }
    virtual const Keys& GetKeys() const { return m_keys; }
    virtual char* GetName() { return m_name; }
    virtual CString& GetMorfName() { return m_morfName; }
    virtual uint32_t& GetMorfIndex() { return m_morfIndex; }
    virtual Keys& GetKeys() { return m_keys; }

    // No keys, or one key of weight exactly 0.
    virtual BOOL IsTrivial() const;
    // Whether the track's weight at the frame (0 where it says nothing) differs from the current one.
    virtual BOOL DiffersAtFrame(uint32_t frame, float current) const;
    // The weight at the time, linear between keys; 0 and nothing written before the first key.
    virtual BOOL EvaluateWeight(uint32_t time, float* pWeight) const;

private:
    char m_name[MorfTrackNameBytes] = {};
    CString m_morfName;
    uint32_t m_morfIndex = UnmatchedIndex;
    Keys m_keys;
    CEvaluationMemo<uint32_t> m_lastKey;
};

class CDocMotionsKeeper;

class CDocMotions : public CDocElement {
public:
    using BoneTracks = CVecArray<CDocMotionsBone>;
    using MorfTracks = CVecArray<CDocMotionsMorf>;

    CDocMotions() = default;
    CDocMotions(const CDocMotions&) = default;
    CDocMotions& operator=(const CDocMotions&) = default;
    CDocMotions(CDocMotions&&) noexcept = default;
    CDocMotions& operator=(CDocMotions&&) noexcept = default;
    ~CDocMotions() override = default;

    virtual const CDocMotionsModel& GetModelTrack() const { return m_modelTrack; }
    virtual const BoneTracks& GetBoneTracks() const { return m_boneTracks; }
    virtual const MorfTracks& GetMorfTracks() const { return m_morfTracks; }
    virtual const uint32_t& GetLastFrame() const { return m_lastFrame; }
    virtual CDocMotionsModel& GetModelTrack() { return m_modelTrack; }
    virtual BoneTracks& GetBoneTracks() { return m_boneTracks; }
    virtual MorfTracks& GetMorfTracks() { return m_morfTracks; }
    virtual uint32_t& GetLastFrame() { return m_lastFrame; }

    // The model's VMD file object the motion was built from; not owned.
    virtual BOOL SetSourceLink(MMDFileUtil::CFileVMD* pSource, CStatus* pStatus);
    virtual MMDFileUtil::CFileVMD* GetSourceLink() const { return m_pSource; }
    virtual BOOL Clone(CUnqP<CDocElement>* pClone, CStatus* pStatus) const;
    // Whether any visibility key or any track (with keys or not) exists.
    virtual BOOL HasKeyFrames() const;
    virtual void Clear();

    // Key and track editing (DocMotionEdit.cpp, DocMotionRange.cpp, DocMotionImport.cpp).
    using PMXBones = CVecArray<MMDFileUtil::CFilePMX::CBone>;
    using PMXMorfs = CVecArray<MMDFileUtil::CFilePMX::CMorf>;
    using VMD = MMDFileUtil::CFileVMD;
    using ModelKey = CDocMotionsModel::Keys::Iterator;
    using BoneKey = CDocMotionsBone::BoneKeys::Iterator;
    using IKKey = CDocMotionsBone::IKKeys::Iterator;
    using MorfKey = CDocMotionsMorf::Keys::Iterator;

    // Each add keeps its key array sorted by frame with no frame twice (a key at a frame already held
    // replaces that key) and raises the last frame to the key's; each erase recomputes the last frame
    // when the key sat on it. A failing call leaves the motion as it was.
    virtual BOOL AddModelKey(const char* modelName, const CVMDMotionModel& key, ModelKey* pKey,
                             CStatus* pStatus);
    virtual BOOL AddModelKeyFromVMD(const VMD::STMotionEnableIK& record, const VMD& file, ModelKey* pKey,
                                    CStatus* pStatus);
    virtual BOOL EraseModelKey(ModelKey key, ModelKey* pNext, CStatus* pStatus);
    virtual BOOL AddIKKey(uint32_t track, const CVMDMotionIK& key, IKKey* pKey, CStatus* pStatus);
    virtual BOOL AddIKKeyFromVMD(uint32_t frame, const VMD::STIKInfo& entry, const PMXBones& bones,
                                 CStatus* pStatus);
    virtual BOOL EraseIKKey(uint32_t track, IKKey key, IKKey* pNext, CStatus* pStatus);
    virtual BOOL AddBoneKey(uint32_t track, const CVMDMotionBone& key, BoneKey* pKey, CStatus* pStatus);
    virtual BOOL AddBoneKeyFromVMD(const VMD::STMotionBone& record, const PMXBones& bones, CStatus* pStatus);
    virtual BOOL EraseBoneKey(uint32_t track, BoneKey key, BoneKey* pNext, CStatus* pStatus);
    virtual BOOL AddMorfKey(uint32_t track, const CVMDMotionMorf& key, MorfKey* pKey, CStatus* pStatus);
    virtual BOOL AddMorfKeyFromVMD(const VMD::STMotionMorf& record, const PMXMorfs& morfs, CStatus* pStatus);
    virtual BOOL EraseMorfKey(uint32_t track, MorfKey key, MorfKey* pNext, CStatus* pStatus);

    // The first track whose name equals the given one over 15 code page 932 bytes (20 for IK names),
    // else a new track matched to the first model record whose name does (unmatched without one). The
    // name must have that many readable bytes; they are kept as given, for export.
    virtual BOOL FindOrAddBoneTrack(const char* name, const PMXBones& bones, uint32_t* pTrack,
                                    CStatus* pStatus);
    virtual BOOL FindOrAddIKTrack(const char* name, const PMXBones& bones, uint32_t* pTrack,
                                  CStatus* pStatus);
    virtual BOOL FindOrAddMorfTrack(const char* name, const PMXMorfs& morfs, uint32_t* pTrack,
                                    CStatus* pStatus);
    // The first track matched to the model bone or morph; StatusNotFound, not traced, without one.
    virtual BOOL FindBoneTrack(uint32_t bone, uint32_t* pTrack, CStatus* pStatus) const;
    virtual BOOL FindMorfTrack(uint32_t morf, uint32_t* pTrack, CStatus* pStatus) const;
    virtual BOOL RemoveBoneTrack(uint32_t track, CStatus* pStatus);
    virtual BOOL RemoveMorfTrack(uint32_t track, CStatus* pStatus);
    // The target's keys become copies of the source's; the last frame stays.
    virtual BOOL CopyBoneTrackKeys(uint32_t source, uint32_t target, CStatus* pStatus);
    virtual BOOL CopyMorfTrackKeys(uint32_t source, uint32_t target, CStatus* pStatus);
    virtual void RecomputeLastFrame();

    // Writes the model's visibility, poses, IK switches and morph weights as keys at the frame where
    // they differ from the motion; tracks without pose or weight keys get none.
    virtual BOOL CommitPoseAtFrame(uint32_t frame, CDocModel& model, CStatus* pStatus);
    // The same, handing the keeper each track before the commit changes it.
    virtual BOOL CommitPoseAtFrameKeeping(uint32_t frame, CDocModel& model, CDocMotionsKeeper& keeper,
                                          CStatus* pStatus);
    // The mark passes set the marks that tell what differs from the motion at the frame; each returns
    // whether anything differs and sets *pChanged (when given) when a mark changed. An index of
    // UnmatchedIndex takes every bone or morph.
    virtual BOOL MarkChangesAtFrame(uint32_t frame, CDocModel& model, BOOL* pChanged);
    virtual BOOL MarkModelChangeAtFrame(uint32_t frame, CDocModel& model, BOOL* pChanged);
    virtual BOOL MarkPoseChangesAtFrame(uint32_t frame, CDocBones& bones, BOOL* pChanged);
    virtual BOOL MarkMorfChangesAtFrame(uint32_t frame, CDocMorfs& morfs, uint32_t morf, BOOL* pChanged);
    virtual BOOL MarkIKChangesAtFrame(uint32_t frame, CDocBones& bones, uint32_t bone, BOOL* pChanged);
    // Whether an IK switch at the frame differs from the bone's; marks nothing.
    virtual BOOL IKDiffersAtFrame(uint32_t frame, const CDocBones& bones, uint32_t bone) const;

    // Every key at or after the frame moves by delta (unsigned, so a step back is its two's
    // complement); the last frame stays.
    virtual void ShiftKeys(uint32_t from, uint32_t delta);
    // Erases the keys of frames first to last and closes the gap; StatusOutOfRange when first > last.
    virtual BOOL DeleteFrames(uint32_t first, uint32_t last, CStatus* pStatus);
    // One visibility key, one key per model bone and morph (the current pose and weights, or the rest
    // pose and 0) and each IK bone's current switch, all at frame 0, optionally into an empty motion.
    virtual BOOL CreateInitialMotion(CDocModel& model, BOOL useCurrentPose, BOOL clearFirst,
                                     CStatus* pStatus);
    // The source's keys, offset by the given frames, over this motion's keys (paste).
    virtual BOOL MergeMotion(CDocModel& model, const CDocMotions& source, uint32_t offset, CStatus* pStatus);
    // Opens a gap of the source's length at the frame and merges the source into it.
    virtual BOOL InsertMotion(CDocModel& model, const CDocMotions& source, uint32_t frame, CStatus* pStatus);
    // Drops the tracks that match nothing in the model and names the motion after the model.
    virtual void FitToModel(CDocModel& model);

    // Builds the tracks from the model's motion file, matched to its bones and morphs by name.
    virtual BOOL ImportFromModel(CDocModel& model, CStatus* pStatus);
    // An iterator over the frames that hold bone keys, at frame 0.
    virtual BOOL CreateBoneFrameIterator(CDocMotionsBoneFrameIterator* pIterator, CStatus* pStatus);
    // At frame 0 and at every frame that holds a bone key: the motion's pose with IK solved and baked
    // into the pose, committed as keys.
    virtual BOOL ApplyIKToAllKeyFrames(CDocModel& model, CStatus* pStatus);

private:
    BOOL CommitPose(uint32_t frame, CDocModel& model, CDocMotionsKeeper* pKeeper, CStatus* pStatus);

    MMDFileUtil::CFileVMD* m_pSource = nullptr;
    CDocMotionsModel m_modelTrack;
    BoneTracks m_boneTracks;
    MorfTracks m_morfTracks;
    uint32_t m_lastFrame = 0;
};

// The parts of a motion as they were before a run of commits first changed them: each track a commit
// was about to change, and the last frame. Putting them back undoes the run. A bake over a long motion
// changes only the few tracks that IK moves, so it keeps those instead of a copy of the whole motion.
class CDocMotionsKeeper {
public:
    virtual ~CDocMotionsKeeper() = default;
    // Starts over on the motion: nothing kept, its last frame noted.
    virtual void Begin(const CDocMotions& motion);
    // Keep the track as it is now, unless it is kept already. Each copies, and throws when the memory
    // runs out.
    virtual void KeepModelTrack(const CDocMotions& motion);
    virtual void KeepBoneTrack(const CDocMotions& motion, uint32_t track);
    virtual void KeepMorfTrack(const CDocMotions& motion, uint32_t track);
    // Moves every kept track and the last frame back into the motion; nothing is kept afterwards.
    virtual void PutBack(CDocMotions& motion);
    // Trades the kept tracks with the motion's own: once to read the motion as it was before the run,
    // once more to go on with the run's.
    virtual void SwapKept(CDocMotions& motion);

private:
    uint32_t m_lastFrame = 0;
    std::optional<CDocMotionsModel> m_modelTrack;
    std::map<uint32_t, CDocMotionsBone> m_boneTracks;
    std::map<uint32_t, CDocMotionsMorf> m_morfTracks;
};

} // namespace DocData

MV_EXTERN_VEC_ARRAY(DocData::CDocMotionsBone);
MV_EXTERN_VEC_ARRAY(DocData::CDocMotionsMorf);
