// The motion of one model as tracks of key frames (one visibility track, one track per bone name and
// one per morph name met) and their evaluation at a time in hundredths of a frame.
#pragma once

#include "Common/ElementWrappers.h"
#include "Common/VecArray.h"
#include "Doc/BoneMatrix.h"
#include "Doc/DocElement.h"
#include "Doc/KeyFrame.h"
#include "Platform/String.h"

#include <cstdint>

namespace MMDFileUtil {
class CFileVMD;
}

namespace DocData {

using Platform::CString;

// Track names are the code page 932 bytes of the VMD file, zero-terminated.
inline constexpr uint32_t TrackNameBytes = 21;     // bone and model names (IK entries use 20)
inline constexpr uint32_t MorfTrackNameBytes = 16; // 15 bytes and the terminator
// The index of a track that matches no bone or morph of the model.
inline constexpr uint32_t UnmatchedIndex = 0xFFFFFFFF;

class CDocMotionsModel {
public:
    using Keys = CVecArray<CVMDMotionModel>;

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

class CDocMotionsBone {
public:
    using BoneKeys = CVecArray<CVMDMotionBone>;
    using IKKeys = CVecArray<CVMDMotionIK>;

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

private:
    char m_name[TrackNameBytes] = {};
    CString m_boneName;
    uint32_t m_boneIndex = UnmatchedIndex;
    BoneKeys m_boneKeys;
    IKKeys m_ikKeys;
};

class CDocMotionsMorf {
public:
    using Keys = CVecArray<CVMDMotionMorf>;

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
};

class CDocMotions : public CDocElement {
public:
    using BoneTracks = CVecArray<CDocMotionsBone>;
    using MorfTracks = CVecArray<CDocMotionsMorf>;

    CDocMotions() = default;
    CDocMotions(const CDocMotions&) = default;
    CDocMotions& operator=(const CDocMotions&) = default;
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

private:
    MMDFileUtil::CFileVMD* m_pSource = nullptr;
    CDocMotionsModel m_modelTrack;
    BoneTracks m_boneTracks;
    MorfTracks m_morfTracks;
    uint32_t m_lastFrame = 0;
};

} // namespace DocData
