/*
 * Checks how a motion's tracks are written as VMD data. A test fills a CDocMotions directly, and a
 * CDocMotionsSaveSource over it is attached to a CFileVMD for the length of one save; bone, morph
 * and show records then come from the motion, while the header and the camera keys come from the
 * file object. The result is mostly read back through a second CFileVMD, and once as raw bytes.
 * The file object holds only a pointer to the source, so it must be detached before the source
 * goes away.
 */
#include "Doc/DocMotion.h"
#include "Doc/DocMotionExport.h"
#include "File/FileVMD.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace DocData {
namespace {

using MMDFileUtil::CFileVMD;

// Returns a reference into the track list. The tests finish filling one track before adding the
// next, since a growing array may move its elements.
CDocMotionsBone& AddBoneTrack(CDocMotions& motions, const char* name) {
    CDocMotionsBone track;
    std::strncpy(track.GetName(), name, TrackNameBytes - 1);
    CDocMotionsBone* added = nullptr;
    CStatus status;
    EXPECT_TRUE(motions.GetBoneTracks().Add(track, &added, &status));
    return *added;
}

CDocMotionsMorf& AddMorfTrack(CDocMotions& motions, const char* name) {
    CDocMotionsMorf track;
    std::strncpy(track.GetName(), name, MorfTrackNameBytes - 1);
    CDocMotionsMorf* added = nullptr;
    CStatus status;
    EXPECT_TRUE(motions.GetMorfTracks().Add(track, &added, &status));
    return *added;
}

// Adds to the key list itself, not through the motion's own edit calls, so callers give their
// frames in ascending order. A failed ASSERT returns from this helper only, not from the test.
template <class Keys, class Key> void Append(Keys& keys, const Key& key) {
    CStatus status;
    ASSERT_TRUE(keys.Add(key, nullptr, &status));
}

// Bone keys carry their frame in position x so that the written order can be read back.
void AddBoneKeys(CDocMotionsBone& track, std::vector<uint32_t> frames, float tag) {
    for (uint32_t frame : frames) {
        CVMDMotionBone key;
        key.GetFrame() = frame;
        // Position x tells which track a written key came from, and the last curve byte repeats
        // the low byte of its frame.
        key.GetPosition()[0] = tag;
        key.GetRotation()[3] = 1;
        key.GetInterpolation()[63] = uint8_t(frame);
        Append(track.GetBoneKeys(), key);
    }
}

void AddIKKey(CDocMotionsBone& track, uint32_t frame, uint32_t enabled) {
    CVMDMotionIK key;
    key.GetFrame() = frame;
    key.GetEnabled() = enabled;
    Append(track.GetIKKeys(), key);
}

void AddVisibility(CDocMotions& motions, uint32_t frame, uint32_t visible) {
    CVMDMotionModel key;
    key.GetFrame() = frame;
    key.GetVisible() = visible;
    Append(motions.GetModelTrack().GetKeys(), key);
}

void AddMorfKey(CDocMotionsMorf& track, uint32_t frame, float weight) {
    CVMDMotionMorf key;
    key.GetFrame() = frame;
    key.GetWeight() = weight;
    Append(track.GetKeys(), key);
}

std::string Export(CFileVMD& vmd, const CDocMotions& motions, CStatus* pStatus) {
    FileUtil::CFileMemory file;
    const CDocMotionsSaveSource source(motions);
    vmd.SetSaveSource(&source);
    const BOOL saved = vmd.SaveToMemory(file, pStatus);
    // Detached before the result is looked at, so that neither a good nor a failed save leaves vmd
    // pointing at the local source.
    vmd.SetSaveSource(nullptr);
    if (!saved)
        return {};
    return std::string(reinterpret_cast<const char*>(file.GetData()), size_t(file.GetLength()));
}

// Exports and reads the file back.
void ExportAndLoad(CFileVMD& vmd, const CDocMotions& motions, CFileVMD* pLoaded) {
    CStatus status;
    const std::string bytes = Export(vmd, motions, &status);
    ASSERT_EQ(status.GetStatus(), 0u);
    ASSERT_TRUE(pLoaded->LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status))
        << std::hex << status.GetStatus();
}

// A stored motion with a camera key and a bone key, whose header and carried sections pass through.
CFileVMD StoredMotion() {
    CFileVMD vmd;
    vmd.Reset(CString(u"stored"));
    CStatus status;
    CFileVMD::STMotionCamera camera{};
    camera.frame = 12;
    camera.viewAngle = 30;
    EXPECT_TRUE(vmd.GetCameraKeys().Add(camera, nullptr, &status));
    CFileVMD::STMotionBone bone{};
    // Exports must not contain this key, as the bone section comes from the motion; frame 99 would
    // give it away.
    bone.frame = 99;
    EXPECT_TRUE(vmd.GetBoneKeys().Add(bone, nullptr, &status));
    return vmd;
}

TEST(MotionExport, EmptyMotionWritesTheStoredSectionsAndOneShowRecord) {
    CFileVMD vmd = StoredMotion();
    CDocMotions motions;
    CFileVMD loaded;
    ExportAndLoad(vmd, motions, &loaded);
    EXPECT_EQ(std::memcmp(loaded.GetHeader(), vmd.GetHeader(), CFileVMD::HeaderBytes), 0);
    EXPECT_EQ(loaded.GetBoneKeys().GetCount(), 0u);
    EXPECT_EQ(loaded.GetMorphKeys().GetCount(), 0u);
    ASSERT_EQ(loaded.GetCameraKeys().GetCount(), 1u);
    EXPECT_EQ(loaded.GetCameraKeys().GetAt(0)->viewAngle, 30u);
    // With no visibility or IK keys there is still one record: frame 0, shown, no IK entries.
    ASSERT_EQ(loaded.GetIKKeys().GetCount(), 1u);
    EXPECT_EQ(loaded.GetIKKeys().GetAt(0)->frame, 0u);
    EXPECT_EQ(loaded.GetIKKeys().GetAt(0)->show, 1);
    EXPECT_EQ(loaded.GetIKKeys().GetAt(0)->entries.GetCount(), 0u);
    EXPECT_EQ(vmd.GetBoneKeys().GetCount(), 1u) << "the stored keys stay";
    EXPECT_EQ(vmd.GetSaveSource(), nullptr);
}

TEST(MotionExport, KeysAreWrittenByFrameThenTrackOrder) {
    CDocMotions motions;
    AddBoneKeys(AddBoneTrack(motions, "first-track-name-longer"), {0, 10, 20}, 1);
    AddBoneKeys(AddBoneTrack(motions, "second"), {10, 15}, 2);
    AddBoneKeys(AddBoneTrack(motions, "keyless"), {}, 3);
    AddBoneKeys(AddBoneTrack(motions, "third"), {3}, 4);
    CFileVMD vmd;
    CFileVMD loaded;
    ExportAndLoad(vmd, motions, &loaded);

    struct Expected {
        uint32_t frame;
        float track;
    };
    // Pairs of frame and tag. The second track starts at 10, so the fourth, starting at 3, comes
    // before it; at frame 10 tag 1 precedes tag 2 because its track was added first.
    const Expected order[] = {{0, 1}, {3, 4}, {10, 1}, {10, 2}, {15, 2}, {20, 1}};
    ASSERT_EQ(loaded.GetBoneKeys().GetCount(), std::size(order));
    for (uint32_t i = 0; i < std::size(order); ++i) {
        const auto& key = *loaded.GetBoneKeys().GetAt(i);
        EXPECT_EQ(key.frame, order[i].frame) << i;
        EXPECT_EQ(key.position[0], order[i].track) << i;
        EXPECT_EQ(key.interpolation[63], uint8_t(order[i].frame)) << i;
        EXPECT_EQ(key.rotation[3], 1.0f) << i;
    }
    EXPECT_EQ(std::string(loaded.GetBoneKeys().GetAt(0)->name, 15), "first-track-nam") << "first 15 bytes";
}

TEST(MotionExport, MorphKeysMergeLikeBoneKeys) {
    CDocMotions motions;
    CDocMotionsMorf& smile = AddMorfTrack(motions, "smile");
    AddMorfKey(smile, 5, 0.5f);
    AddMorfKey(smile, 6, 1.0f);
    CDocMotionsMorf& blink = AddMorfTrack(motions, "blink-a-long-nm");
    AddMorfKey(blink, 0, 0.25f);
    AddMorfKey(blink, 5, 0.75f);
    CFileVMD vmd;
    CFileVMD loaded;
    ExportAndLoad(vmd, motions, &loaded);
    const auto& keys = loaded.GetMorphKeys();
    ASSERT_EQ(keys.GetCount(), 4u);
    // Blink was added second but has the earliest key, so 0.25 comes first. At frame 5 both have a
    // key and smile, the earlier track, goes first: 0.5, then 0.75.
    const float weights[] = {0.25f, 0.5f, 0.75f, 1.0f};
    const uint32_t frames[] = {0, 5, 5, 6};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(keys.GetAt(i)->frame, frames[i]) << i;
        EXPECT_EQ(keys.GetAt(i)->weight, weights[i]) << i;
    }
    EXPECT_EQ(std::string(keys.GetAt(0)->name, 15), "blink-a-long-nm");
}

TEST(MotionExport, ShowRecordsJoinVisibilityAndIKByFrame) {
    CDocMotions motions;
    AddVisibility(motions, 5, 0);
    AddVisibility(motions, 20, 1);
    CDocMotionsBone& leg = AddBoneTrack(motions, "left-leg-IK-bone-20bytes");
    AddIKKey(leg, 10, 0);
    AddIKKey(leg, 30, 1);
    CDocMotionsBone& toe = AddBoneTrack(motions, "toe-IK");
    AddIKKey(toe, 5, 1);
    AddIKKey(toe, 30, 0);
    CFileVMD vmd;
    CFileVMD loaded;
    ExportAndLoad(vmd, motions, &loaded);

    struct Entry {
        const char* name;
        uint8_t enabled;
    };
    struct Expected {
        uint32_t frame;
        uint8_t show;
        std::vector<Entry> entries;
    };
    // One record for each frame that has a visibility or IK key, plus frame 0, which is shown by
    // default. Between visibility keys the last value carries on: 10 is hidden because of the key
    // at 5, and 30 is shown because of the key at 20. Entries name just the bones with a key at
    // that frame, with names cut to 20 bytes.
    const Expected records[] = {
        {0, 1, {}},
        {5, 0, {{"toe-IK", 1}}},
        {10, 0, {{"left-leg-IK-bone-20b", 0}}},
        {20, 1, {}},
        {30, 1, {{"left-leg-IK-bone-20b", 1}, {"toe-IK", 0}}},
    };
    const auto& keys = loaded.GetIKKeys();
    ASSERT_EQ(keys.GetCount(), std::size(records));
    for (uint32_t i = 0; i < std::size(records); ++i) {
        const auto& record = *keys.GetAt(i);
        EXPECT_EQ(record.frame, records[i].frame) << i;
        EXPECT_EQ(record.show, records[i].show) << i;
        ASSERT_EQ(record.entries.GetCount(), records[i].entries.size()) << i;
        for (uint32_t e = 0; e < record.entries.GetCount(); ++e) {
            EXPECT_EQ(std::string(record.entries.GetAt(e)->name, strnlen(record.entries.GetAt(e)->name, 20)),
                      records[i].entries[e].name)
                << i;
            EXPECT_EQ(record.entries.GetAt(e)->enabled, records[i].entries[e].enabled) << i;
        }
    }
}

TEST(MotionExport, KeysAtTheLargestFrameAreWrittenWithoutAFatalStatus) {
    CDocMotions motions;
    // The largest uint32 frame must be treated as an ordinary key: a merge that used it as its end
    // marker would lose these, and stepping past it would wrap to 0.
    AddBoneKeys(AddBoneTrack(motions, "a"), {0, 0xFFFFFFFF}, 1);
    AddBoneKeys(AddBoneTrack(motions, "b"), {0xFFFFFFFF}, 2);
    AddVisibility(motions, 0xFFFFFFFF, 0);
    AddIKKey(*motions.GetBoneTracks().GetAt(1), 0xFFFFFFFF, 0);
    CFileVMD vmd;
    CStatus status;
    const std::string bytes = Export(vmd, motions, &status);
    EXPECT_EQ(status.GetStatus(), 0u);

    // Header, then three bone records: frames 0, max (track a), max (track b).
    constexpr size_t bones = CFileVMD::HeaderBytes;
    const auto u32At = [&](size_t offset) {
        uint32_t value;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    };
    // A bone record is 111 bytes: name 15, frame 4, position 12, rotation 16 and curve 64. The
    // record count takes 4 bytes ahead of them, and each frame follows its name, hence the offsets
    // + 4 and + 15.
    ASSERT_GE(bytes.size(), bones + 4 + 3 * 111);
    EXPECT_EQ(u32At(bones), 3u);
    EXPECT_EQ(u32At(bones + 4 + 15), 0u);
    EXPECT_EQ(u32At(bones + 4 + 111 + 15), 0xFFFFFFFFu);
    EXPECT_EQ(bytes[bones + 4 + 111], 'a');
    EXPECT_EQ(bytes[bones + 4 + 222], 'b');
    // Then no morphs, cameras, lights, self-shadows, and two show records: frame 0 and the largest.
    const size_t showIK = bones + 4 + 3 * 111 + 4 * 4;
    // After the 4-byte count, each show record has frame 4, show 1 and entry count 4, 9 in all;
    // the second also has one entry of name 20 and switch 1. That makes 4 + 9 + 9 + 21 = 43 bytes
    // to the end of the data.
    ASSERT_EQ(bytes.size(), showIK + 4 + 9 + 9 + 21);
    EXPECT_EQ(u32At(showIK), 2u);
    EXPECT_EQ(u32At(showIK + 4 + 9), 0xFFFFFFFFu);
    EXPECT_EQ(bytes[showIK + 4 + 9 + 4], 0) << "hidden";
    EXPECT_EQ(u32At(showIK + 4 + 9 + 5), 1u) << "one IK entry";
    EXPECT_EQ(bytes[showIK + 4 + 9 + 9], 'b');
}

TEST(MotionExport, SaveMotionWritesTheFileAndForgetsTheSource) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "MotionExportTest";
    std::filesystem::create_directories(folder);
    CDocMotions motions;
    AddBoneKeys(AddBoneTrack(motions, "bone"), {1, 2}, 1);
    CFileVMD vmd = StoredMotion();
    CStatus status;
    // The source is a temporary that dies at the end of this statement, so SaveMotion has to drop
    // its pointer before it returns.
    ASSERT_TRUE(
        vmd.SaveMotion(CString(folder.u16string() + u"/out.vmd"), CDocMotionsSaveSource(motions), &status));
    EXPECT_EQ(vmd.GetSaveSource(), nullptr);
    CFileVMD loaded;
    ASSERT_TRUE(loaded.LoadFile(CString(folder.u16string() + u"/out.vmd"), &status));
    EXPECT_EQ(loaded.GetBoneKeys().GetCount(), 2u);
    EXPECT_EQ(loaded.GetCameraKeys().GetCount(), 1u);

    EXPECT_FALSE(vmd.SaveMotion(CString(folder.u16string() + u"/missing/out.vmd"),
                                CDocMotionsSaveSource(motions), &status));
    EXPECT_NE(status.GetStatus(), 0u);
    EXPECT_EQ(vmd.GetSaveSource(), nullptr) << "also after a failed save";
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace DocData
