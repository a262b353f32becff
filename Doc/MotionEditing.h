// What the motion editing files share: track names as VMD files hold them and the rule that a failing
// edit leaves the motion as it was.
#pragma once

#include "Common/ContainerBase.h"
#include "Doc/DocMotion.h"
#include "File/TextBuf.h"
#include "Platform/TextCodec.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace DocData {

// Names are code page 932 bytes compared as C strings over their first 15 bytes (bone and morph keys)
// or 20 bytes (IK entries).
inline constexpr size_t KeyNameBytes = MMDFileUtil::CFileVMD::NameBytes;
inline constexpr size_t IKNameBytes = MMDFileUtil::CFileVMD::IKNameBytes;

inline bool NamesEqual(const char* a, const char* b, size_t bytes) {
    return std::strncmp(a, b, bytes) == 0;
}

// The document's keys of a file's pose and morph records.
inline CVMDMotionBone BoneKeyOfRecord(const MMDFileUtil::CFileVMD::STMotionBone& record) {
    CVMDMotionBone key;
    key.GetFrame() = record.frame;
    std::memcpy(key.GetPosition(), record.position, sizeof record.position);
    std::memcpy(key.GetRotation(), record.rotation, sizeof record.rotation);
    std::memcpy(key.GetInterpolation(), record.interpolation, sizeof record.interpolation);
    return key;
}
inline CVMDMotionMorf MorfKeyOfRecord(const MMDFileUtil::CFileVMD::STMotionMorf& record) {
    CVMDMotionMorf key;
    key.GetFrame() = record.frame;
    key.GetWeight() = record.weight;
    return key;
}

// A model record's name in code page 932, converted whole: a cut to 15 or 20 bytes may then fall
// inside a two-byte character, whose bytes are compared as they are, as VMD writers cut them.
inline std::string CodePageName(const FileUtil::CTextBuf& name) {
    return Platform::Utf16ToCodePage932(name.GetText());
}

// The first record whose name equals the given one over the bytes; UnmatchedIndex without one.
template <class Records> uint32_t FindRecordByName(const Records& records, const char* name, size_t bytes) {
    for (uint32_t i = 0; i < records.GetCount(); ++i) {
        if (NamesEqual(CodePageName(records.GetAt(i)->GetName()).c_str(), name, bytes))
            return i;
    }
    return UnmatchedIndex;
}

// A zeroed name field of fieldBytes that receives `bytes` bytes of the name exactly as given (what
// follows a terminator included, so that a file's names are written back unchanged).
// The name may be the field itself.
inline void SetNameField(char* field, size_t fieldBytes, const char* name, size_t bytes) {
    char copy[TrackNameBytes] = {};
    std::memcpy(copy, name, bytes < sizeof copy ? bytes : sizeof copy);
    std::memset(field, 0, fieldBytes);
    std::memcpy(field, copy, bytes < fieldBytes ? bytes : fieldBytes);
}

// The name cut to its first `bytes` bytes in a zero-padded field, the form the editing operations
// take names in.
template <size_t FieldBytes> void CutName(char (&field)[FieldBytes], const std::string& name) {
    std::memset(field, 0, FieldBytes);
    std::memcpy(field, name.data(), name.size() < FieldBytes ? name.size() : FieldBytes);
}

// The model record a track is matched to, by kind of track.
inline uint32_t& MatchedIndex(CDocMotionsBone& track) {
    return track.GetBoneIndex();
}
inline uint32_t& MatchedIndex(CDocMotionsMorf& track) {
    return track.GetMorfIndex();
}
inline CString& MatchedName(CDocMotionsBone& track) {
    return track.GetBoneName();
}
inline CString& MatchedName(CDocMotionsMorf& track) {
    return track.GetMorfName();
}

// A new track under the name, matched to the record (or unmatched), appended.
template <class Tracks, class Records>
BOOL AddTrack(Tracks& tracks, const char* name, size_t bytes, size_t fieldBytes, const Records& records,
              uint32_t record, uint32_t* pTrack, CStatus* pStatus) {
    typename Tracks::Element track;
    SetNameField(track.GetName(), fieldBytes, name, bytes);
    if (record != UnmatchedIndex) {
        MatchedIndex(track) = record;
        if (!GuardedStorageStep(pStatus,
                                [&] { MatchedName(track) = records.GetAt(record)->GetName().GetText(); }))
            return PassThrough(pStatus);
    }
    if (!tracks.Add(track, nullptr, pStatus))
        return PassThrough(pStatus);
    if (pTrack)
        *pTrack = tracks.GetCount() - 1;
    return SuccessReturn(pStatus);
}

// Whether the bone's pose track, named with the first 15 bytes of a longer IK name, can take that
// name's IK keys: it carries no IK name or keys yet and is matched to the bone the IK name matches.
inline BOOL TakesIKName(const CDocMotionsBone& track, const char* name, uint32_t bone) {
    const char* field = track.GetName();
    const BOOL shortName =
        std::all_of(field + KeyNameBytes, field + IKNameBytes, [](char byte) { return byte == 0; });
    return shortName && track.GetIKKeys().GetCount() == 0 && track.GetBoneIndex() == bone &&
           NamesEqual(field, name, KeyNameBytes);
}

// The curve of a new bone key: control points (20, 20) and (107, 107) for all four channels.
inline void SetDefaultInterpolation(uint8_t* interpolation) {
    std::memset(interpolation, 0, 64);
    std::memset(interpolation, 20, 8);
    std::memset(interpolation + 8, 107, 8);
}

// Runs an edit that may stop part-way; when it fails (running out of memory included), the motion is
// put back as it was before.
template <class Edit> BOOL EditOrRestore(CDocMotions& motion, CStatus* pStatus, Edit edit) {
    CDocMotions before;
    if (!GuardedStorageStep(pStatus, [&] { before = motion; }))
        return PassThrough(pStatus);
    BOOL edited = 0;
    if (GuardedStorageStep(pStatus, [&] { edited = edit(); }) && edited)
        return SuccessReturn(pStatus);
    CStatus restore; // running short of memory here is fatal and reported by itself
    GuardedStorageStep(&restore, [&] { motion = before; });
    return PassThrough(pStatus);
}

} // namespace DocData
