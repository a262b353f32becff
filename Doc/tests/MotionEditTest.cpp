/*
 * Checks the edits a motion offers: adding and erasing keys, committing a model's current pose,
 * marking what differs, deleting, shifting, inserting and merging frames, fitting tracks to a
 * model, and refusing requests without side effects. Each test builds a small model, creates
 * tracks by name, fills them through the Add helpers, runs an edit and compares the frames that
 * are left. The helpers hand out track indices that later calls take, and they check with EXPECT,
 * so a test runs on after a failed setup step.
 */
#include "Doc/DocMotion.h"
#include "Doc/tests/MotionModel.h"

#include <gtest/gtest.h>
#include <vector>

namespace DocData {
namespace {

using namespace Platform;
using Frames = std::vector<uint32_t>;

// Keeps the stored order instead of sorting, so a comparison with an expected list checks that the
// keys are in order as well as which frames they have.
Frames FramesOf(const auto& keys) {
    Frames frames;
    for (uint32_t i = 0; i < keys.GetCount(); ++i)
        frames.push_back(keys.GetAt(i)->GetFrame());
    return frames;
}

// Bone 0 is plain, bone 1 an IK bone, bone 2 cannot be seen (it takes no part in commits).
std::unique_ptr<CDocModel> EditModel() {
    return MakeModel({{u"腕"}, {u"足ＩＫ", Posable | IKBone}, {u"隠し", 0x0002 | 0x0004 | 0x0010}},
                     {u"笑い"});
}

// Gives the index of the track with this name, adding the track if there is none. The name need
// not belong to a bone of the model: the FitToModel test makes such a track.
uint32_t BoneTrack(CDocMotions& motion, CDocModel& model, const std::u16string& name) {
    char field[TrackNameBytes];
    SetName(field, name);
    uint32_t track = 0;
    CStatus status;
    EXPECT_TRUE(motion.FindOrAddBoneTrack(field, model.GetModelFile().GetBones(), &track, &status));
    return track;
}

uint32_t MorfTrack(CDocMotions& motion, CDocModel& model, const std::u16string& name) {
    char field[TrackNameBytes];
    SetName(field, name);
    uint32_t track = 0;
    CStatus status;
    EXPECT_TRUE(motion.FindOrAddMorfTrack(field, model.GetModelFile().GetMorfs(), &track, &status));
    return track;
}

void AddBone(CDocMotions& motion, uint32_t track, uint32_t frame, float x = 0) {
    CVMDMotionBone key;
    key.GetFrame() = frame;
    key.GetPosition()[0] = x;
    key.GetRotation()[3] = 1;
    // No byte of the default curve that the commit test reads back is 99 (it expects 20, 107 and
    // 0), so a curve left in place would show.
    std::fill_n(key.GetInterpolation(), 64, uint8_t(99));
    CStatus status;
    EXPECT_TRUE(motion.AddBoneKey(track, key, nullptr, &status));
}

void AddIK(CDocMotions& motion, uint32_t track, uint32_t frame, uint32_t enabled) {
    CVMDMotionIK key;
    key.GetFrame() = frame;
    key.GetEnabled() = enabled;
    CStatus status;
    EXPECT_TRUE(motion.AddIKKey(track, key, nullptr, &status));
}

// Visibility belongs to the motion's single model track, hence no track index. The name passed
// along is the one the insert test later expects the motion to keep.
void AddVisibility(CDocMotions& motion, uint32_t frame, uint32_t visible) {
    CVMDMotionModel key;
    key.GetFrame() = frame;
    key.GetVisible() = visible;
    const char modelName[20] = "model"; // a model name field is 20 bytes
    CStatus status;
    EXPECT_TRUE(motion.AddModelKey(modelName, key, nullptr, &status));
}

void AddMorf(CDocMotions& motion, uint32_t track, uint32_t frame, float weight) {
    CVMDMotionMorf key;
    key.GetFrame() = frame;
    key.GetWeight() = weight;
    CStatus status;
    EXPECT_TRUE(motion.AddMorfKey(track, key, nullptr, &status));
}

TEST(MotionEdit, AddKeepsKeysSortedAndReplacesTheKeyOfItsFrame) {
    auto model = EditModel();
    CDocMotions& motion = model->GetMotions();
    const uint32_t track = BoneTrack(motion, *model, u"腕");
    for (uint32_t frame : {10u, 30u, 20u, 5u})
        AddBone(motion, track, frame, float(frame));
    // Frame 20 already has a key, so this one replaces it: the count stays at four and index 2 now
    // has x = 7 instead of 20.
    AddBone(motion, track, 20, 7.0f);
    auto& keys = motion.GetBoneTracks().GetAt(track)->GetBoneKeys();
    EXPECT_EQ(FramesOf(keys), (Frames{5, 10, 20, 30}));
    EXPECT_EQ(keys.GetAt(2)->GetPosition()[0], 7.0f);
    EXPECT_EQ(motion.GetLastFrame(), 30u);

    CStatus status;
    EXPECT_TRUE(motion.EraseBoneKey(track, keys.GetAt(3), nullptr, &status));
    EXPECT_EQ(motion.GetLastFrame(), 20u) << "erasing the key on the last frame recomputes it";
    // GetEnd is one past the last key, so it points at no key of the track; track 9 below does not
    // exist either. Both calls must fail and leave the keys alone.
    EXPECT_FALSE(motion.EraseBoneKey(track, keys.GetEnd(), nullptr, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_FALSE(motion.AddBoneKey(9, *keys.GetAt(0), nullptr, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_EQ(FramesOf(keys), (Frames{5, 10, 20}));
}

TEST(MotionEdit, CommitAddsNoPoseOrWeightKeyToAKeylessTrackButAddsIKAndVisibilityKeys) {
    auto model = EditModel();
    CDocMotions& motion = model->GetMotions();
    const uint32_t arm = BoneTrack(motion, *model, u"腕");
    const uint32_t ik = BoneTrack(motion, *model, u"足ＩＫ");
    const uint32_t smile = MorfTrack(motion, *model, u"笑い");
    model->GetBones().GetBoneMatrices().GetAt(0)->GetPoseTranslation()->x = 3;
    *model->GetBones().GetBoneMatrices().GetAt(1)->GetIKEnabled() = 0;
    CStatus status;
    ASSERT_TRUE(model->GetMorfs().SetWeight(0, 0.5f, &status));
    model->GetVisible() = 0;

    ASSERT_TRUE(motion.CommitPoseAtFrame(10, *model, &status));
    EXPECT_EQ(motion.GetBoneTracks().GetAt(arm)->GetBoneKeys().GetCount(), 0u);
    EXPECT_EQ(motion.GetMorfTracks().GetAt(smile)->GetKeys().GetCount(), 0u);
    EXPECT_EQ(FramesOf(motion.GetBoneTracks().GetAt(ik)->GetIKKeys()), (Frames{10}));
    EXPECT_EQ(motion.GetBoneTracks().GetAt(ik)->GetIKKeys().GetAt(0)->GetEnabled(), 0u);
    ASSERT_EQ(FramesOf(motion.GetModelTrack().GetKeys()), (Frames{10}));
    EXPECT_EQ(motion.GetModelTrack().GetKeys().GetAt(0)->GetVisible(), 0u);
    EXPECT_EQ(motion.GetLastFrame(), 10u);

    // With keys, the commit writes the pose and the weight, and resets the curve of a key it
    // overwrites to the default.
    AddBone(motion, arm, 0);
    // This key starts with x = 0 and a curve of 99s. The commit at frame 20 overwrites it with the
    // pose still set above, x = 3, so index 1 shows both changes.
    AddBone(motion, arm, 20);
    AddMorf(motion, smile, 0, 0.0f);
    ASSERT_TRUE(motion.CommitPoseAtFrame(20, *model, &status));
    const CVMDMotionBone& posed = *motion.GetBoneTracks().GetAt(arm)->GetBoneKeys().GetAt(1);
    EXPECT_EQ(posed.GetPosition()[0], 3.0f);
    EXPECT_EQ(posed.GetInterpolation()[0], 20);
    EXPECT_EQ(posed.GetInterpolation()[8], 107);
    EXPECT_EQ(posed.GetInterpolation()[16], 0);
    EXPECT_EQ(FramesOf(motion.GetMorfTracks().GetAt(smile)->GetKeys()), (Frames{0, 20}));
}

// Visibility and IK switches are step functions: a key that repeats the key before it says nothing.
TEST(MotionEdit, CommitRemovesAVisibilityKeyThatRepeatsTheOneBefore) {
    // The values go with the frames one to one. The model is set to visible and committed at
    // frame; expected lists the frames that still have a key afterwards.
    struct SCase {
        Frames frames;
        std::vector<uint32_t> values;
        uint32_t visible;
        uint32_t frame;
        Frames expected;
    };
    // A value holds until the next key, so at frame 5 the motion still says 1 from frame 0. In the
    // second row key 10 turns from 0 to 1, repeats key 0 and goes; frame 10 then still reads 1.
    const SCase cases[] = {
        {{0, 10, 20}, {1, 0, 0}, 0, 20, {0, 10}}, // equal to the motion, but a repeat: erased
        {{0, 10}, {1, 0}, 1, 10, {0}},            // overwritten with the value before it: erased
        {{0, 10}, {1, 0}, 1, 5, {0, 10}},         // equal to the motion between keys: nothing
        {{0, 10}, {1, 0}, 0, 5, {0, 5, 10}},      // differs: a new key
        {{10}, {0}, 1, 10, {10}},                 // the first key is never a repeat
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.frame);
        auto model = EditModel();
        CDocMotions& motion = model->GetMotions();
        for (size_t i = 0; i < c.frames.size(); ++i)
            AddVisibility(motion, c.frames[i], c.values[i]);
        model->GetVisible() = c.visible;
        CStatus status;
        ASSERT_TRUE(motion.CommitPoseAtFrame(c.frame, *model, &status));
        EXPECT_EQ(FramesOf(motion.GetModelTrack().GetKeys()), c.expected);
        // Erasing a repeat must not alter what the motion says at that frame, so model and motion
        // agree after each commit.
        EXPECT_FALSE(motion.MarkModelChangeAtFrame(c.frame, *model, nullptr)) << "the motion now says it";
    }
}

TEST(MotionEdit, MarksTellWhatDiffersAndWhetherAMarkChanged) {
    auto model = EditModel();
    CDocMotions& motion = model->GetMotions();
    const uint32_t arm = BoneTrack(motion, *model, u"腕");
    BoneTrack(motion, *model, u"隠し");
    AddBone(motion, arm, 0);
    model->GetBones().GetBoneMatrices().GetAt(0)->GetPoseTranslation()->x = 1;
    model->GetBones().GetBoneMatrices().GetAt(2)->GetPoseTranslation()->x = 1;
    BOOL changed = 0;
    // The return value says whether something differs from the motion; the flag says whether this
    // call switched a mark. The second call below finds the same difference with the mark already
    // set, so it returns true and leaves the flag false.
    EXPECT_TRUE(motion.MarkChangesAtFrame(0, *model, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(*model->GetBones().GetBoneMatrices().GetAt(0)->GetPoseDiffers(), 1u);
    EXPECT_EQ(*model->GetBones().GetBoneMatrices().GetAt(2)->GetPoseDiffers(), 0u)
        << "a hidden bone takes no part";
    changed = 0;
    EXPECT_TRUE(motion.MarkChangesAtFrame(0, *model, &changed));
    EXPECT_FALSE(changed);
    CStatus status;
    ASSERT_TRUE(motion.CommitPoseAtFrame(0, *model, &status));
    EXPECT_FALSE(motion.MarkChangesAtFrame(0, *model, &changed));
    EXPECT_EQ(*model->GetBones().GetBoneMatrices().GetAt(0)->GetPoseDiffers(), 0u);
}

// Every key family carries the same frames, so each table row checks all four.
CDocMotions MotionWithKeysAt(CDocModel& model, const Frames& frames) {
    CDocMotions motion;
    // The IK bone holds both pose and IK keys, so one bone track, at index 0, covers two of the
    // four families.
    const uint32_t ik = BoneTrack(motion, model, u"足ＩＫ");
    const uint32_t smile = MorfTrack(motion, model, u"笑い");
    for (uint32_t frame : frames) {
        AddVisibility(motion, frame, frame % 2);
        AddBone(motion, ik, frame, float(frame));
        AddIK(motion, ik, frame, frame % 2);
        AddMorf(motion, smile, frame, float(frame));
    }
    return motion;
}

void ExpectFramesEverywhere(const CDocMotions& motion, const Frames& frames) {
    EXPECT_EQ(FramesOf(motion.GetModelTrack().GetKeys()), frames);
    EXPECT_EQ(FramesOf(motion.GetBoneTracks().GetAt(0)->GetBoneKeys()), frames);
    EXPECT_EQ(FramesOf(motion.GetBoneTracks().GetAt(0)->GetIKKeys()), frames);
    EXPECT_EQ(FramesOf(motion.GetMorfTracks().GetAt(0)->GetKeys()), frames);
}

// Each key's pose carries the frame it was made at, so the keys that moved can be told.
TEST(MotionEdit, DeleteFramesErasesTheRangeAndClosesTheGap) {
    struct SCase {
        Frames keys;
        uint32_t first, last;
        Frames expected;
        Frames madeAt;
        uint32_t lastFrame;
    };
    // Deleting 10 to 19 removes ten frames: keys 10 and 15 go, 20 and 30 move back to 10 and 20.
    // Deleting 6 to 6 hits no key, yet 10 and 30 still move to 9 and 29. With no key left the last
    // frame is 0.
    const SCase cases[] = {
        {{5, 10, 15, 20, 30}, 10, 19, {5, 10, 20}, {5, 20, 30}, 20},
        {{5, 10, 15, 20, 30}, 0, 40, {}, {}, 0},
        {{5, 10, 15, 20, 30}, 35, 40, {5, 10, 15, 20, 30}, {5, 10, 15, 20, 30}, 30},
        {{5, 10, 30}, 25, 40, {5, 10}, {5, 10}, 10},
        {{5, 10, 30}, 6, 6, {5, 9, 29}, {5, 10, 30}, 29},
        {{0, 10}, 0, 0, {9}, {10}, 9},
    };
    auto model = EditModel();
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "-" << c.last);
        CDocMotions motion = MotionWithKeysAt(*model, c.keys);
        CStatus status;
        ASSERT_TRUE(motion.DeleteFrames(c.first, c.last, &status));
        ExpectFramesEverywhere(motion, c.expected);
        EXPECT_EQ(motion.GetLastFrame(), c.lastFrame);
        const auto& keys = motion.GetBoneTracks().GetAt(0)->GetBoneKeys();
        for (uint32_t k = 0; k < keys.GetCount(); ++k)
            EXPECT_EQ(keys.GetAt(k)->GetPosition()[0], float(c.madeAt[k]));
    }
    CDocMotions motion = MotionWithKeysAt(*model, {5});
    CStatus status;
    EXPECT_FALSE(motion.DeleteFrames(6, 5, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    ExpectFramesEverywhere(motion, {5});
}

TEST(MotionEdit, ShiftAndInsertMoveTheKeysFromAFrameOn) {
    struct SCase {
        Frames keys;
        uint32_t from, delta;
        Frames expected;
    };
    // The delta is added in 32-bit unsigned arithmetic, so 0u - 5 moves keys back: 20 plus
    // 4294967291 wraps to 15. Keys before from keep their frames.
    const SCase cases[] = {
        {{4, 5, 9}, 5, 10, {4, 15, 19}},
        {{0, 10, 20}, 0, 3, {3, 13, 23}},
        {{0, 10, 20}, 11, 0u - 5, {0, 10, 15}},
        {{0, 10, 20}, 21, 7, {0, 10, 20}},
    };
    auto model = EditModel();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.from);
        CDocMotions motion = MotionWithKeysAt(*model, c.keys);
        const uint32_t lastFrame = motion.GetLastFrame();
        motion.ShiftKeys(c.from, c.delta);
        ExpectFramesEverywhere(motion, c.expected);
        // ShiftKeys leaves the stored last frame as it was, so a caller that shifts keys cannot
        // rely on GetLastFrame to follow.
        EXPECT_EQ(motion.GetLastFrame(), lastFrame);
    }

    // A source whose last frame is 9 opens a gap of 10 at frame 5, and its keys land in it.
    CDocMotions& motion = model->GetMotions();
    motion = MotionWithKeysAt(*model, {4, 5});
    const CDocMotions source = MotionWithKeysAt(*model, {0, 9});
    CStatus status;
    ASSERT_TRUE(motion.InsertMotion(*model, source, 5, &status));
    // Key 4 lies before the gap and stays, key 5 moves by ten to 15, and the source's 0 and 9
    // arrive at 5 and 14. Tracks of the same name are joined, so the bone track count stays at
    // one.
    ExpectFramesEverywhere(motion, {4, 5, 14, 15});
    EXPECT_EQ(motion.GetLastFrame(), 15u);
    EXPECT_EQ(motion.GetBoneTracks().GetCount(), 1u);
    EXPECT_EQ(std::string(motion.GetModelTrack().GetName()), "model") << "the motion keeps its name";
}

TEST(MotionEdit, MergeOverwritesTheKeysAtTheOffsetFrames) {
    auto model = EditModel();
    CDocMotions& motion = model->GetMotions();
    motion = MotionWithKeysAt(*model, {0, 10});
    CStatus status;
    ASSERT_TRUE(motion.MergeMotion(*model, motion, 10, &status)) << "a motion merged into itself";
    ExpectFramesEverywhere(motion, {0, 10, 20});
    EXPECT_EQ(motion.GetBoneTracks().GetAt(0)->GetBoneKeys().GetAt(1)->GetPosition()[0], 0.0f)
        << "the source's frame 0 overwrote frame 10";
    EXPECT_EQ(motion.GetLastFrame(), 20u);
}

TEST(MotionEdit, FitToModelDropsUnmatchedTracksAndTakesTheModelName) {
    auto model = EditModel();
    model->GetModelFile().GetModelName().SetText(u"とても長いモデルの名前です");
    CDocMotions& motion = model->GetMotions();
    BoneTrack(motion, *model, u"腕");
    BoneTrack(motion, *model, u"ないボーン");
    MorfTrack(motion, *model, u"ないモーフ");
    motion.FitToModel(*model);
    ASSERT_EQ(motion.GetBoneTracks().GetCount(), 1u);
    EXPECT_EQ(motion.GetBoneTracks().GetAt(0)->GetBoneIndex(), 0u);
    EXPECT_EQ(motion.GetMorfTracks().GetCount(), 0u);
    // In code page 932 each of these ten characters takes two bytes, so they fill the 20-byte name
    // field exactly and the last three characters of the full name are cut.
    const std::string name = Utf16ToCodePage932(u"とても長いモデルの名", 20);
    EXPECT_EQ(std::string(motion.GetModelTrack().GetName()), name);
    // A VMD header has its model name after a 30-byte signature. A full field has no terminator,
    // so the length is given.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(model->GetMotionFile().GetHeader()) + 30, 20), name);
}

TEST(MotionEdit, EditsThatFailLeaveTheMotionAsItWas) {
    auto model = EditModel();
    CDocMotions& motion = model->GetMotions();
    motion = MotionWithKeysAt(*model, {0, 10});
    model->GetVisible() = 0;
    CStatus status;
    // With the source link removed from the morphs, each of the three edits below is refused.
    ASSERT_TRUE(model->GetMorfs().SetSourceLink(nullptr, &status));
    EXPECT_FALSE(motion.CommitPoseAtFrame(5, *model, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_FALSE(motion.CreateInitialMotion(*model, 1, 1, &status));
    EXPECT_FALSE(motion.MergeMotion(*model, motion, 3, &status));
    ExpectFramesEverywhere(motion, {0, 10});
    EXPECT_EQ(motion.GetBoneTracks().GetCount(), 1u);
}

} // namespace
} // namespace DocData
