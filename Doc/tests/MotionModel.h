// Models and motion files built in a few lines for the key-frame editing tests: named PMX bones and
// morphs in a document model with its elements linked, and VMD records named the way VMD writers cut
// names (code page 932 bytes, the first 15 or 20 of them).
#pragma once

#include "Doc/DocModel.h"
#include "Doc/DocMotionExport.h"
#include "File/FileVMD.h"
#include "Platform/TextCodec.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace DocData {

// Visible, enabled, rotatable and translatable: a bone that takes part in commits.
inline constexpr uint16_t Posable = 0x0002 | 0x0004 | 0x0008 | 0x0010;
inline constexpr uint16_t IKBone = 0x0020;
inline constexpr uint32_t NoParent = 0xFFFFFFFF;

struct SModelBone {
    std::u16string name;
    uint16_t flags = Posable;
    Platform::Float3 position = {};
    uint32_t parent = NoParent;
    uint32_t ikTarget = NoParent;
    std::vector<uint32_t> ikLinks = {};
};

// A model is stored by value and linked to itself, so tests hold it where it stays.
inline std::unique_ptr<CDocModel> MakeModel(const std::vector<SModelBone>& bones,
                                            const std::vector<std::u16string>& morfs = {}) {
    auto model = std::make_unique<CDocModel>();
    CStatus status;
    auto& pmxBones = model->GetModelFile().GetBones();
    EXPECT_TRUE(pmxBones.Resize(uint32_t(bones.size()), &status));
    for (uint32_t i = 0; i < bones.size(); ++i) {
        auto& bone = *pmxBones.GetAt(i);
        bone.GetName().SetText(bones[i].name);
        bone.GetFlags() = bones[i].flags;
        bone.GetPosition()[0] = bones[i].position.x;
        bone.GetPosition()[1] = bones[i].position.y;
        bone.GetPosition()[2] = bones[i].position.z;
        bone.GetParent() = bones[i].parent;
        bone.GetIKTarget() = bones[i].ikTarget;
        bone.GetIKLoopCount() = 8;
        EXPECT_TRUE(bone.GetIKLinks().Resize(uint32_t(bones[i].ikLinks.size()), &status));
        for (uint32_t l = 0; l < bones[i].ikLinks.size(); ++l)
            bone.GetIKLinks().GetAt(l)->GetBone() = bones[i].ikLinks[l];
    }
    EXPECT_TRUE(model->GetModelFile().GetMorfs().Resize(uint32_t(morfs.size()), &status));
    for (uint32_t i = 0; i < morfs.size(); ++i)
        model->GetModelFile().GetMorfs().GetAt(i)->GetName().SetText(morfs[i]);
    EXPECT_TRUE(model->InitElements(&status));
    model->AttachElements();
    return model;
}

// The name's code page 932 bytes, cut to the field as they fall (a two-byte character may be split).
template <size_t Bytes> void SetName(char (&field)[Bytes], const std::u16string& name) {
    const std::string bytes = Platform::Utf16ToCodePage932(name);
    std::memset(field, 0, Bytes);
    std::memcpy(field, bytes.data(), std::min(Bytes, bytes.size()));
}

inline MMDFileUtil::CFileVMD::STMotionBone BoneRecord(const std::u16string& name, uint32_t frame, float x = 0,
                                                      float angle = 0) {
    MMDFileUtil::CFileVMD::STMotionBone record{};
    SetName(record.name, name);
    record.frame = frame;
    record.position[0] = x;
    record.rotation[1] = std::sin(angle / 2);
    record.rotation[3] = std::cos(angle / 2);
    for (uint32_t i = 0; i < 64; ++i)
        record.interpolation[i] = uint8_t(i + frame); // a custom curve, told apart from the default
    return record;
}

inline MMDFileUtil::CFileVMD::STMotionMorf MorfRecord(const std::u16string& name, uint32_t frame,
                                                      float weight) {
    MMDFileUtil::CFileVMD::STMotionMorf record{};
    SetName(record.name, name);
    record.frame = frame;
    record.weight = weight;
    return record;
}

struct SIKEntry {
    std::u16string name;
    uint8_t enabled;
};

inline MMDFileUtil::CFileVMD::STMotionEnableIK ShowRecord(uint32_t frame, uint8_t show,
                                                          const std::vector<SIKEntry>& entries = {}) {
    MMDFileUtil::CFileVMD::STMotionEnableIK record{};
    record.frame = frame;
    record.show = show;
    CStatus status;
    for (const SIKEntry& e : entries) {
        MMDFileUtil::CFileVMD::STIKInfo info{};
        SetName(info.name, e.name);
        info.enabled = e.enabled;
        EXPECT_TRUE(record.entries.Add(info, nullptr, &status));
    }
    return record;
}

// A motion file's bytes with the given records, written by the file object itself.
struct SMotionFile {
    std::vector<MMDFileUtil::CFileVMD::STMotionBone> bones;
    std::vector<MMDFileUtil::CFileVMD::STMotionMorf> morfs;
    std::vector<MMDFileUtil::CFileVMD::STMotionEnableIK> shows;
};

inline std::string FileBytes(const SMotionFile& motion, const std::u16string& modelName = u"モデル") {
    MMDFileUtil::CFileVMD vmd;
    vmd.Reset(CString(modelName));
    CStatus status;
    for (const auto& r : motion.bones)
        EXPECT_TRUE(vmd.GetBoneKeys().Add(r, nullptr, &status));
    for (const auto& r : motion.morfs)
        EXPECT_TRUE(vmd.GetMorphKeys().Add(r, nullptr, &status));
    for (const auto& r : motion.shows)
        EXPECT_TRUE(vmd.GetIKKeys().Add(r, nullptr, &status));
    FileUtil::CFileMemory file;
    EXPECT_TRUE(vmd.SaveToMemory(file, &status));
    return std::string(reinterpret_cast<const char*>(file.GetData()), size_t(file.GetLength()));
}

// Loads the bytes into the model's motion file and builds the motion from it.
inline void Import(CDocModel& model, const std::string& bytes) {
    CStatus status;
    ASSERT_TRUE(model.GetMotionFile().LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status))
        << std::hex << status.GetStatus();
    ASSERT_TRUE(model.InitMotions(&status)) << std::hex << status.GetStatus();
}

// The model's motion written back through its motion file.
inline std::string Export(CDocModel& model) {
    FileUtil::CFileMemory file;
    CStatus status;
    const CDocMotionsSaveSource source(model.GetMotions());
    model.GetMotionFile().SetSaveSource(&source);
    EXPECT_TRUE(model.GetMotionFile().SaveToMemory(file, &status)) << std::hex << status.GetStatus();
    model.GetMotionFile().SetSaveSource(nullptr);
    return std::string(reinterpret_cast<const char*>(file.GetData()), size_t(file.GetLength()));
}

} // namespace DocData
