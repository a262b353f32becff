/*
 * Checks how a VMD motion file turns into the tracks of a document model and back again. Most
 * tests build a small model and a file in memory, pass the bytes through Import, which loads the
 * model's motion file and then builds the motion from it, and inspect the tracks or the bytes
 * Export returns. Names are compared as raw code page 932 bytes, because a fixed-width field can
 * end in the middle of a character. The tests share constants and helpers but no mutable state,
 * since each builds its own models. The last one repeats the round trip on test data files,
 * comparing records as unordered byte strings.
 */
#include "Doc/DocMotion.h"
#include "Doc/tests/MotionModel.h"
#include "Platform/tests/TestData.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

namespace DocData {
namespace {

using MMDFileUtil::CFileVMD;

// Bone 1's name is 16 bytes, so its 15-byte cut ends inside its last two-byte character; bone 2 is an
// IK bone whose name is longer than 15 bytes, so its pose keys and its IK entries name it differently.
const std::u16string Center = u"センター";
const std::u16string SplitName = u"ab左右上下前後中";
// Eight two-byte characters make 16 bytes: a bone record keeps 15 of them, while the 20-byte name
// field of an IK entry holds all 16 followed by zeros.
const std::u16string LongIK = u"右つま先ＩＫ補助";
// Ten two-byte characters make 20 bytes, so a bone record holds the first 15 and ends inside the
// eighth character. ThreeBoneModel has no bone of this name, which makes its records the unmatched
// ones.
const std::u16string Missing = u"存在しないボーンです";
const std::u16string Blink = u"まばたき";

// The positions in this list are the bone indices the tests expect: 0, 1 and 2, with Blink as
// morph 0. Reordering it changes the expected tracks and the bytes in export order.
std::unique_ptr<CDocModel> ThreeBoneModel() {
    return MakeModel({{Center}, {SplitName}, {LongIK, Posable | IKBone}}, {Blink});
}

// The x position differs in every bone record, so a key can be traced through export by its value.
// The two Missing records stand in reverse frame order, 7 before 2, so the expected {2, 7} also
// shows that import sorts keys by frame.
SMotionFile FileWithEveryKind() {
    return {{BoneRecord(Center, 5, 1), BoneRecord(SplitName, 3, 2), BoneRecord(LongIK, 4, 3),
             BoneRecord(Missing, 7, 4), BoneRecord(Missing, 2, 5)},
            {MorfRecord(Blink, 2, 0.5f), MorfRecord(u"なし", 6, 1.0f)},
            {ShowRecord(0, 1, {{LongIK, 1}}), ShowRecord(10, 0, {{LongIK, 0}})}};
}

// The explicit length keeps everything in the field, including half a character at the end or the
// zeros after a short name: Center gives 8 name bytes and 7 zeros.
std::string Bytes15(const std::u16string& name) {
    char field[15];
    SetName(field, name);
    return std::string(field, 15);
}

// Works on any key list whose elements have GetFrame, so bone, IK, morph and show keys share it.
// Frames come back in stored order, so comparing the result also checks the sorting.
std::vector<uint32_t> FramesOf(const auto& keys) {
    std::vector<uint32_t> frames;
    for (uint32_t i = 0; i < keys.GetCount(); ++i)
        frames.push_back(keys.GetAt(i)->GetFrame());
    return frames;
}

// Four tracks are expected: one for each of the three model bones and one that gathers both
// Missing records. A separate track for the IK entries of LongIK would make five.
TEST(MotionImport, MatchesTracksByTheirFirst15BytesInModelOrderThenUnmatchedInFileOrder) {
    auto model = ThreeBoneModel();
    Import(*model, FileBytes(FileWithEveryKind()));
    const CDocMotions& motion = model->GetMotions();
    ASSERT_EQ(motion.GetBoneTracks().GetCount(), 4u) << "the IK entries join the long-named bone's track";
    struct SExpected {
        std::u16string boneName;
        uint32_t index;
        std::vector<uint32_t> boneFrames;
    };
    // Model bones have a key at frame 0 although the file holds none there: Center is keyed at 5
    // and ends with {0, 5}. The unmatched track gets no such key, has an empty bone name and
    // carries UnmatchedIndex.
    const SExpected expected[] = {
        {Center, 0, {0, 5}}, {SplitName, 1, {0, 3}}, {LongIK, 2, {0, 4}}, {u"", UnmatchedIndex, {2, 7}}};
    for (uint32_t i = 0; i < 4; ++i) {
        const CDocMotionsBone& track = *motion.GetBoneTracks().GetAt(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(std::u16string_view(track.GetBoneName()), expected[i].boneName);
        EXPECT_EQ(track.GetBoneIndex(), expected[i].index);
        EXPECT_EQ(FramesOf(track.GetBoneKeys()), expected[i].boneFrames);
    }
    // An unmatched track has no model bone to name it, so its identity is the raw 15 bytes from
    // the file. Export needs them to write the records back.
    EXPECT_EQ(std::string(motion.GetBoneTracks().GetAt(3)->GetName(), 15), Bytes15(Missing));
    const CDocMotionsBone& ik = *motion.GetBoneTracks().GetAt(2);
    ASSERT_EQ(FramesOf(ik.GetIKKeys()), (std::vector<uint32_t>{0, 10}));
    EXPECT_EQ(ik.GetIKKeys().GetAt(1)->GetEnabled(), 0u);
    // This name has 16 bytes, one more than a bone record can hold, so the complete form can't
    // have come from the pose records alone.
    EXPECT_EQ(std::string(ik.GetName()), Platform::Utf16ToCodePage932(LongIK)) << "the whole IK name is kept";

    ASSERT_EQ(motion.GetMorfTracks().GetCount(), 2u);
    EXPECT_EQ(motion.GetMorfTracks().GetAt(0)->GetMorfIndex(), 0u);
    EXPECT_EQ(FramesOf(motion.GetMorfTracks().GetAt(0)->GetKeys()), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(motion.GetMorfTracks().GetAt(1)->GetMorfIndex(), UnmatchedIndex);
    // The frames of the show records land on the model track, while their IK entries go to the
    // bone tracks.
    EXPECT_EQ(FramesOf(motion.GetModelTrack().GetKeys()), (std::vector<uint32_t>{0, 10}));
    // The last bone key is at 7 and the last morph key at 6, so the 10 comes from the show record.
    EXPECT_EQ(motion.GetLastFrame(), 10u);
}

// A cut that keeps whole characters would give 14 bytes for the split name and match nothing.
TEST(MotionImport, NameCutInsideATwoByteCharacterStillMatches) {
    // The two size checks below guard the premise: the full name has 16 bytes, and a cut that
    // respects characters does not give 15. Without them a changed name could let the test pass
    // without splitting a character.
    auto model = ThreeBoneModel();
    const std::string full = Platform::Utf16ToCodePage932(SplitName);
    ASSERT_EQ(full.size(), 16u);
    ASSERT_NE(Platform::Utf16ToCodePage932(SplitName, 15).size(), 15u);
    Import(*model, FileBytes({{BoneRecord(SplitName, 3)}, {}, {}}));
    uint32_t track = 0;
    CStatus status;
    ASSERT_TRUE(model->GetMotions().FindBoneTrack(1, &track, &status));
    EXPECT_EQ(FramesOf(model->GetMotions().GetBoneTracks().GetAt(track)->GetBoneKeys()),
              (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(model->GetMotions().GetBoneTracks().GetCount(), 3u) << "no unmatched track";
}

// The same over the 20 bytes of an IK entry: 21 bytes, cut inside the last character.
TEST(MotionImport, IKNameCutInsideATwoByteCharacterStillMatches) {
    // One single-byte letter and ten two-byte characters. The 15-byte cut of the bone record falls
    // between characters (1 + 7 * 2), so here only the 20-byte cut of the IK entry splits one.
    const std::u16string name = u"a右足首先ＩＫ補助親ボ";
    ASSERT_EQ(Platform::Utf16ToCodePage932(name).size(), 21u);
    auto model = MakeModel({{Center}, {name, Posable | IKBone}});
    Import(*model,
           FileBytes(
               {{BoneRecord(name, 4)}, {}, {ShowRecord(0, 1, {{name, 1}}), ShowRecord(8, 0, {{name, 0}})}}));
    const CDocMotions& motion = model->GetMotions();
    ASSERT_EQ(motion.GetBoneTracks().GetCount(), 2u);
    const CDocMotionsBone& track = *motion.GetBoneTracks().GetAt(1);
    EXPECT_EQ(track.GetBoneIndex(), 1u);
    EXPECT_EQ(FramesOf(track.GetBoneKeys()), (std::vector<uint32_t>{0, 4}));
    EXPECT_EQ(FramesOf(track.GetIKKeys()), (std::vector<uint32_t>{0, 8}));
}

// Checks the exported file twice: parsed on its own, to see the records as written, and imported
// into a fresh model, to compare the two motions track by track.
TEST(MotionImport, ExportKeepsUnmatchedTracksUnderTheirNamesAndReimportsTheSameMotion) {
    auto model = ThreeBoneModel();
    Import(*model, FileBytes(FileWithEveryKind()));
    const std::string exported = Export(*model);

    CFileVMD written;
    CStatus status;
    ASSERT_TRUE(written.LoadFromMemory(exported.data(), uint32_t(exported.size()), &status));
    std::map<std::pair<std::string, uint32_t>, float> boneKeys;
    for (uint32_t i = 0; i < written.GetBoneKeys().GetCount(); ++i) {
        const auto& r = *written.GetBoneKeys().GetAt(i);
        boneKeys[{std::string(r.name, 15), r.frame}] = r.position[0];
    }
    // Indexing the map with an absent key yields 0, so a lost record fails here because both
    // expected positions are nonzero.
    EXPECT_EQ(boneKeys[std::make_pair(Bytes15(Missing), 7u)], 4.0f);
    EXPECT_EQ(boneKeys[std::make_pair(Bytes15(Missing), 2u)], 5.0f);
    // Blink at its added frame 0 and at 2, plus the unmatched morph at 6.
    EXPECT_EQ(written.GetMorphKeys().GetCount(), 3u);

    auto again = ThreeBoneModel();
    Import(*again, exported);
    const CDocMotions& a = model->GetMotions();
    const CDocMotions& b = again->GetMotions();
    ASSERT_EQ(a.GetBoneTracks().GetCount(), b.GetBoneTracks().GetCount());
    for (uint32_t t = 0; t < a.GetBoneTracks().GetCount(); ++t) {
        const CDocMotionsBone& x = *a.GetBoneTracks().GetAt(t);
        const CDocMotionsBone& y = *b.GetBoneTracks().GetAt(t);
        SCOPED_TRACE(t);
        EXPECT_EQ(std::memcmp(x.GetName(), y.GetName(), TrackNameBytes), 0);
        EXPECT_EQ(x.GetBoneIndex(), y.GetBoneIndex());
        // Fatal on a mismatch because the loop below indexes both key lists by the count of the
        // first.
        ASSERT_EQ(FramesOf(x.GetBoneKeys()), FramesOf(y.GetBoneKeys()));
        for (uint32_t k = 0; k < x.GetBoneKeys().GetCount(); ++k) {
            const CVMDMotionBone& p = *x.GetBoneKeys().GetAt(k);
            const CVMDMotionBone& q = *y.GetBoneKeys().GetAt(k);
            // Compares raw bytes rather than floats, so even a change in the sign of a zero would
            // fail.
            EXPECT_EQ(std::memcmp(p.GetPosition(), q.GetPosition(), 12), 0);
            EXPECT_EQ(std::memcmp(p.GetRotation(), q.GetRotation(), 16), 0);
            EXPECT_EQ(std::memcmp(p.GetInterpolation(), q.GetInterpolation(), 64), 0);
        }
        EXPECT_EQ(FramesOf(x.GetIKKeys()), FramesOf(y.GetIKKeys()));
    }
    ASSERT_EQ(a.GetMorfTracks().GetCount(), b.GetMorfTracks().GetCount());
    for (uint32_t t = 0; t < a.GetMorfTracks().GetCount(); ++t)
        EXPECT_EQ(FramesOf(a.GetMorfTracks().GetAt(t)->GetKeys()),
                  FramesOf(b.GetMorfTracks().GetAt(t)->GetKeys()));
    EXPECT_EQ(FramesOf(a.GetModelTrack().GetKeys()), FramesOf(b.GetModelTrack().GetKeys()));
    EXPECT_EQ(Export(*again), exported);
}

// A file in the order export writes (by frame, within a frame in model order, every bone and morph
// keyed at frame 0, a show record at frame 0) comes back byte for byte, the long IK name included.
TEST(MotionImport, FileInExportOrderIsWrittenBackByteForByte) {
    auto model = ThreeBoneModel();
    // At frame 8 Center comes before LongIK, as in the model, and SplitName follows at frame 9.
    // The show record at 12 has no IK entries and must come back without any.
    const std::string bytes =
        FileBytes({{BoneRecord(Center, 0), BoneRecord(SplitName, 0), BoneRecord(LongIK, 0),
                    BoneRecord(Center, 8, 2), BoneRecord(LongIK, 8, 1), BoneRecord(SplitName, 9, 3)},
                   {MorfRecord(Blink, 0, 0.0f), MorfRecord(Blink, 4, 0.25f)},
                   {ShowRecord(0, 1, {{LongIK, 1}}), ShowRecord(6, 0, {{LongIK, 0}}), ShowRecord(12, 1)}});
    Import(*model, bytes);
    EXPECT_EQ(Export(*model), bytes);
}

// With no motion file loaded, InitMotions still succeeds but reports StatusNop, and the motion
// stays linked to the model's motion file.
TEST(MotionImport, ModelWithoutMotionFileGetsNoTracks) {
    auto model = ThreeBoneModel();
    CStatus status;
    EXPECT_TRUE(model->InitMotions(&status));
    EXPECT_EQ(status.GetStatus(), StatusNop);
    EXPECT_FALSE(model->GetMotions().HasKeyFrames());
    EXPECT_EQ(model->GetMotions().GetSourceLink(), &model->GetMotionFile());
}

// Removing the morphs' source link makes the import fail with StatusWrongState. Comparing complete
// exports before and after would reveal a motion that was only partly replaced.
TEST(MotionImport, FailingImportLeavesTheMotionAsItWas) {
    auto model = ThreeBoneModel();
    Import(*model, FileBytes(FileWithEveryKind()));
    const std::string before = Export(*model);
    CStatus status;
    ASSERT_TRUE(model->GetMorfs().SetSourceLink(nullptr, &status));
    EXPECT_FALSE(model->GetMotions().ImportFromModel(*model, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_EQ(Export(*model), before);
}

// The long-named IK bone's IK keys share its pose track, so applying the motion poses the bone
// rather than resting it afterwards.
TEST(MotionImport, LongNamedIKBoneKeepsItsPoseDuringPlayback) {
    auto model = ThreeBoneModel();
    Import(*model, FileBytes({{BoneRecord(LongIK, 0, 2.5f, 0.5f), BoneRecord(LongIK, 20, 2.5f, 0.5f)},
                              {},
                              {ShowRecord(0, 1, {{LongIK, 1}}), ShowRecord(10, 0, {{LongIK, 0}})}}));
    // Both pose keys hold the same values, so the expected pose is the same at every sampled time
    // whatever the interpolation curve. An angle of 0.5 about y gives a quaternion y of sin(0.25).
    // IK must already be off at exactly 1000.
    for (uint32_t time : {0u, 1000u, 1550u, 2500u}) {
        SCOPED_TRACE(time);
        model->ApplyMotion(time);
        const CBoneMatrix& pose = *model->GetBones().GetBoneMatrices().GetAt(2);
        EXPECT_NEAR(pose.GetPoseTranslation()->x, 2.5f, 1e-6f);
        Platform::Float4 q;
        Platform::StoreFloat4(&q, *pose.GetPoseRotation());
        EXPECT_NEAR(q.y, std::sin(0.25f), 1e-6f);
        EXPECT_EQ(*pose.GetIKEnabled(), time < 1000 ? 1u : 0u);
    }
}

// Binary mode keeps line-end bytes untranslated, which a byte comparison needs.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Appends the fields one by one in argument order, so padding inside a record struct never enters
// the comparison. Arrays are taken by reference and copied whole; a pointer or container would
// contribute its own object bytes instead of its contents.
template <class... Fields> std::string RecordBytes(const Fields&... fields) {
    std::string bytes;
    (bytes.append(reinterpret_cast<const char*>(&fields), sizeof fields), ...);
    return bytes;
}

// A multiset ignores the order of records, which export may change, yet keeps duplicates
// countable. The 15-byte name followed by the frame is the layout IsFrameZeroDefault reads.
std::multiset<std::string> BoneRecords(const CFileVMD& vmd) {
    std::multiset<std::string> records;
    for (uint32_t i = 0; i < vmd.GetBoneKeys().GetCount(); ++i) {
        const auto& r = *vmd.GetBoneKeys().GetAt(i);
        records.insert(RecordBytes(r.name, r.frame, r.position, r.rotation, r.interpolation));
    }
    return records;
}

std::multiset<std::string> MorfRecords(const CFileVMD& vmd) {
    std::multiset<std::string> records;
    for (uint32_t i = 0; i < vmd.GetMorphKeys().GetCount(); ++i) {
        const auto& r = *vmd.GetMorphKeys().GetAt(i);
        records.insert(RecordBytes(r.name, r.frame, r.weight));
    }
    return records;
}

// The frame comes first here, not after a name. Entries are appended in file order, so a reordered
// entry list counts as a different record.
std::multiset<std::string> ShowRecords(const CFileVMD& vmd) {
    std::multiset<std::string> records;
    for (uint32_t i = 0; i < vmd.GetIKKeys().GetCount(); ++i) {
        const auto& r = *vmd.GetIKKeys().GetAt(i);
        std::string bytes = RecordBytes(r.frame, r.show);
        for (uint32_t e = 0; e < r.entries.GetCount(); ++e)
            bytes += RecordBytes(r.entries.GetAt(e)->name, r.entries.GetAt(e)->enabled);
        records.insert(bytes);
    }
    return records;
}

// The model of a test data file, or a model without bones or morphs for none.
std::unique_ptr<CDocModel> ModelFromFile(const char* file) {
    auto model = MakeModel({});
    if (!file)
        return model;
    CStatus status;
    const CString path(Platform::Utf8ToUtf16((std::filesystem::path(MV_TESTDATA_DIR) / file).string()));
    // MakeModel has already built elements for an empty model, so they must be initialized and
    // attached again once the file is loaded.
    EXPECT_TRUE(model->GetModelFile().LoadFile(path, &status)) << file;
    EXPECT_TRUE(model->InitElements(&status));
    model->AttachElements();
    return model;
}

// What export adds to a file: the rest-pose key at frame 0 of a model bone or morph the file does
// not key there, and the show record of frame 0.
bool IsFrameZeroDefault(const std::string& record) {
    // The name fills bytes 0 to 14, so the frame starts at 15. That offset is unaligned for a
    // 32-bit value, hence the memcpy.
    uint32_t frame = 0;
    std::memcpy(&frame, record.data() + 15, 4);
    return frame == 0;
}

// Every motion of the test data onto its model (onto a model without bones where the data lacks it,
// so that every track is unmatched). None of these files can come back byte for byte: export always
// writes a show record for frame 0, which none of them holds, writes bone keys by frame, and keys
// every model bone at frame 0. So every record of the file must come back unchanged, what export
// adds must be those frame-0 keys alone, the carried sections must pass through, and the exported
// file must come back byte for byte.
TEST(MotionImport, TestDataMotionsRoundTrip) {
    MV_REQUIRE_TESTDATA();
    struct SCase {
        const char* motion;
        const char* model;
    };
    const SCase cases[] = {
        {"unity-mmd-loader/mmt_test_model_test_motion.vmd", "unity-mmd-loader/mmt_test_model.pmx"},
        {"unity-mmd-loader/test_1bone_cube_motion.vmd", "unity-mmd-loader/test_1bone_cube.pmx"},
        {"unity-mmd-loader/test_append_bone.vmd", "unity-mmd-loader/test_append_bone.pmx"},
        {"unity-mmd-loader/test_vertex_morph_motion.vmd", "unity-mmd-loader/test_vertex_morph.pmx"},
        {"babylon-mmd/physics_toggle_test_yyb10th.vmd", nullptr},
        {"babylon-mmd/physics_toggle_test_v2_yyb10th.vmd", nullptr},
        {"babylon-mmd/physics_toggle_test_v3_yyb10th.vmd", nullptr},
    };
    const std::filesystem::path data = MV_TESTDATA_DIR;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.motion);
        auto model = ModelFromFile(c.model);
        CStatus status;
        const std::string original = ReadFile(data / c.motion);
        Import(*model, original);
        const std::string exported = Export(*model);
        CFileVMD before, after;
        // Both byte strings are parsed apart from the model, so the comparison does not depend on
        // the import being tested.
        ASSERT_TRUE(before.LoadFromMemory(original.data(), uint32_t(original.size()), &status));
        ASSERT_TRUE(after.LoadFromMemory(exported.data(), uint32_t(exported.size()), &status));
        EXPECT_EQ(std::memcmp(before.GetHeader(), after.GetHeader(), CFileVMD::HeaderBytes), 0);
        EXPECT_EQ(after.GetCameraKeys().GetCount(), before.GetCameraKeys().GetCount());
        EXPECT_EQ(after.GetLightKeys().GetCount(), before.GetLightKeys().GetCount());
        EXPECT_EQ(after.GetSelfShadowKeys().GetCount(), before.GetSelfShadowKeys().GetCount());
        // Returns what remains of the second set after removing every record of the first. It
        // works on its own copy and erases by iterator, one instance at a time: a record found
        // twice in the file must appear twice in the export.
        const auto added = [](const std::multiset<std::string>& from, std::multiset<std::string> to) {
            for (const std::string& record : from) {
                const auto found = to.find(record);
                EXPECT_NE(found, to.end()) << "a record of the file is lost";
                if (found != to.end())
                    to.erase(found);
            }
            return to;
        };
        for (const std::string& record : added(BoneRecords(before), BoneRecords(after)))
            EXPECT_TRUE(IsFrameZeroDefault(record));
        for (const std::string& record : added(MorfRecords(before), MorfRecords(after)))
            EXPECT_TRUE(IsFrameZeroDefault(record));
        // The first four bytes are the frame, so four zeros mean frame 0.
        for (const std::string& record : added(ShowRecords(before), ShowRecords(after)))
            EXPECT_EQ(record.substr(0, 4), std::string(4, '\0'));

        // The first export has already added the frame 0 keys and settled the order, so a second
        // pass through a fresh model must change nothing.
        auto again = ModelFromFile(c.model);
        Import(*again, exported);
        EXPECT_EQ(Export(*again), exported);
    }
}

} // namespace
} // namespace DocData
