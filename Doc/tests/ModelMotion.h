// A model from a PMX file posed by the bone keys of a VMD file, for the tests and benchmarks that
// pose real models.
#pragma once

#include "Doc/DocModel.h"
#include "Platform/TextCodec.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace DocData {

// The bone keys of the model's motion file as tracks of its bones, matched by their first 15 code page
// 932 bytes; the key frames met are gathered on the way.
inline BOOL BuildBoneTracks(CDocModel& model, std::set<uint32_t>* pFrames, CStatus* pStatus) {
    using MMDFileUtil::CFileVMD;
    CVecArray<MMDFileUtil::CFilePMX::CBone>& bones = model.GetModelFile().GetBones();
    std::map<std::string, uint32_t> boneByName;
    for (uint32_t i = 0; i < bones.GetCount(); ++i)
        boneByName.try_emplace(
            Platform::Utf16ToCodePage932(bones.GetAt(i)->GetName().GetText(), CFileVMD::NameBytes), i);
    std::map<uint32_t, CDocMotionsBone> tracks;
    const auto& keys = model.GetMotionFile().GetBoneKeys();
    for (uint32_t k = 0; k < keys.GetCount(); ++k) {
        const CFileVMD::STMotionBone& record = *keys.GetAt(k);
        const auto bone = boneByName.find(std::string(record.name, strnlen(record.name, sizeof record.name)));
        if (bone == boneByName.end())
            continue;
        CVMDMotionBone key;
        key.GetFrame() = record.frame;
        std::memcpy(key.GetPosition(), record.position, sizeof record.position);
        std::memcpy(key.GetRotation(), record.rotation, sizeof record.rotation);
        std::memcpy(key.GetInterpolation(), record.interpolation, sizeof record.interpolation);
        CDocMotionsBone& track = tracks[bone->second];
        track.GetBoneIndex() = bone->second;
        if (!track.GetBoneKeys().Add(key, nullptr, pStatus))
            return PassThrough(pStatus);
        pFrames->insert(record.frame);
    }
    for (auto& [bone, track] : tracks) {
        std::stable_sort(track.GetBoneKeys().GetBegin(), track.GetBoneKeys().GetEnd(),
                         [](const auto& a, const auto& b) { return a.GetFrame() < b.GetFrame(); });
        if (!model.GetMotions().GetBoneTracks().Add(track, nullptr, pStatus))
            return PassThrough(pStatus);
    }
    model.GetMotions().GetLastFrame() = pFrames->empty() ? 0 : *pFrames->rbegin();
    return SuccessReturn(pStatus);
}

// Loads the model and its motion (paths in UTF-8) and builds the bone tracks.
inline BOOL LoadModelWithMotion(CDocModel& model, const std::string& modelPath, const std::string& motionPath,
                                std::set<uint32_t>* pFrames, CStatus* pStatus) {
    if (!model.GetModelFile().LoadFile(CString(Platform::Utf8ToUtf16(modelPath)), pStatus) ||
        !model.InitElements(pStatus))
        return PassThrough(pStatus);
    model.AttachElements();
    if (!model.GetMotionFile().LoadFile(CString(Platform::Utf8ToUtf16(motionPath)), pStatus) ||
        !BuildBoneTracks(model, pFrames, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace DocData
