/*
 * Checks how key-frame tracks for bones, morphs, IK and model visibility answer for a given time,
 * and when a track counts as trivial or as different from a state. Evaluate and EvaluateWeight
 * take hundredths of a frame, so 1150 is frame 11.5, while the IK, visibility and difference calls
 * take whole frames. The Add helpers append keys to a track, and the tests call them in ascending
 * frame order. Outputs are filled with marker values such as 7, 77 or -5 beforehand where a test
 * has to see that nothing was written.
 */
#include "Doc/DocMotion.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace DocData {
namespace {

using namespace Platform;

constexpr float Degree = Pi / 180.0f;

// The same curve (x1, y1, x2, y2) for all four channels of an interpolation block.
struct SCurve {
    uint8_t x1, y1, x2, y2;
};
// Both control points lie on the diagonal, so the curve is the straight line.
constexpr SCurve Linear = {20, 20, 107, 107};
constexpr SCurve EaseIn = {64, 0, 127, 127};
constexpr SCurve EaseOut = {0, 0, 64, 127};

void AddBoneKey(CDocMotionsBone& track, uint32_t frame, Float3 position, Vector rotation,
                SCurve curve = Linear) {
    CVMDMotionBone key;
    key.GetFrame() = frame;
    std::memcpy(key.GetPosition(), &position, sizeof position);
    StoreFloat4(reinterpret_cast<Float4*>(key.GetRotation()), rotation);
    // A channel takes 16 bytes and its four values sit 4 bytes apart. For channel 2 the row starts
    // at byte 32, with x1 at 32, y1 at 36, x2 at 40 and y2 at 44.
    for (uint32_t channel = 0; channel < 4; ++channel) {
        uint8_t* row = key.GetInterpolation() + 16 * channel;
        row[0] = curve.x1;
        row[4] = curve.y1;
        row[8] = curve.x2;
        row[12] = curve.y2;
    }
    CStatus status;
    ASSERT_TRUE(track.GetBoneKeys().Add(key, nullptr, &status));
}

// ASSERT needs a function returning void, and its failure leaves this helper, not the test that
// called it.
template <class Keys, class Key> void AddKey(Keys& keys, Key key) {
    CStatus status;
    ASSERT_TRUE(keys.Add(key, nullptr, &status));
}

void AddIKKey(CDocMotionsBone& track, uint32_t frame, uint32_t enabled) {
    CVMDMotionIK key;
    key.GetFrame() = frame;
    key.GetEnabled() = enabled;
    AddKey(track.GetIKKeys(), key);
}

void AddMorfKey(CDocMotionsMorf& track, uint32_t frame, float weight) {
    CVMDMotionMorf key;
    key.GetFrame() = frame;
    key.GetWeight() = weight;
    AddKey(track.GetKeys(), key);
}

Vector Turn(float x, float y, float z, float degrees) {
    return QuaternionRotationAxis(VectorSet(x, y, z, 0), degrees * Degree);
}

float PoseX(const CBoneMatrix& pose) {
    return pose.GetPoseTranslation()->x;
}

TEST(BoneTrack, InterpolatesWithTheCurveOfTheLaterKey) {
    CDocMotionsBone track;
    AddBoneKey(track, 10, {0, 0, 0}, QuaternionIdentity(), EaseOut); // shapes the approach to frame 10 only
    AddBoneKey(track, 12, {10, 20, -40}, Turn(0, 1, 0, 90), EaseIn);

    struct Case {
        uint32_t time;
        // From frame 11 on the ratio is (time / 100 - 10) / 2, so 1150 gives 0.75 and 1199 gives
        // 0.995. During frame 10 itself, up to 1099, the first key is held, which is why 1050
        // gives 0 and not 0.25. Past frame 12 the last key holds.
        float expectedRatio; // before the curve
    };
    const Case cases[] = {{1000, 0.0f},  {1050, 0.0f},   {1099, 0.0f}, {1100, 0.5f},
                          {1150, 0.75f}, {1199, 0.995f}, {1200, 1.0f}, {5000, 1.0f}};
    for (const Case& c : cases) {
        CBoneMatrix pose;
        ASSERT_TRUE(track.Evaluate(c.time, &pose)) << c.time;
        // The exact ends bypass the curve. EvalBezierCurve takes both x values before both y
        // values, unlike the order in SCurve.
        const float shaped =
            c.expectedRatio == 0.0f || c.expectedRatio == 1.0f
                ? c.expectedRatio
                : EvalBezierCurve(EaseIn.x1, EaseIn.x2, EaseIn.y1, EaseIn.y2, c.expectedRatio);
        EXPECT_NEAR(pose.GetPoseTranslation()->x, 10 * shaped, 1e-4) << c.time;
        EXPECT_NEAR(pose.GetPoseTranslation()->y, 20 * shaped, 1e-4) << c.time;
        EXPECT_NEAR(pose.GetPoseTranslation()->z, -40 * shaped, 1e-4) << c.time;
        const Vector expected = QuaternionSlerp(QuaternionIdentity(), Turn(0, 1, 0, 90), shaped);
        EXPECT_NEAR(Vector4Dot(*pose.GetPoseRotation(), expected), 1.0f, 1e-5) << c.time;
    }
    // The ease-in curve halfway is well below the halfway ratio: the later key's curve was used.
    CBoneMatrix halfway;
    // Frame 11 is ratio 0.5, where a straight line would give 5 and the first key's ease-out more
    // than 5.
    track.Evaluate(1100, &halfway);
    EXPECT_NEAR(PoseX(halfway), 2.76f, 0.02f);
}

TEST(BoneTrack, AdjacentKeysAreNeverInterpolated) {
    CDocMotionsBone track;
    AddBoneKey(track, 10, {1, 0, 0}, QuaternionIdentity());
    AddBoneKey(track, 11, {2, 0, 0}, QuaternionIdentity());
    // Steps of 11 end exactly on 1099, the last time before the next key.
    for (uint32_t time = 1000; time < 1100; time += 11) {
        CBoneMatrix pose;
        track.Evaluate(time, &pose);
        EXPECT_EQ(PoseX(pose), 1.0f) << time;
    }
    CBoneMatrix pose;
    track.Evaluate(1100, &pose);
    EXPECT_EQ(PoseX(pose), 2.0f);
}

TEST(BoneTrack, GivesNothingBeforeItsFirstKey) {
    CDocMotionsBone empty, single;
    AddBoneKey(single, 30, {3, 0, 0}, Turn(1, 0, 0, 10));
    CBoneMatrix pose;
    *pose.GetPoseTranslation() = {7, 7, 7};
    EXPECT_FALSE(empty.Evaluate(0, &pose));
    EXPECT_FALSE(single.Evaluate(0, &pose));
    EXPECT_FALSE(single.Evaluate(2999, &pose));
    EXPECT_EQ(PoseX(pose), 7.0f) << "nothing written";
    // The last value is the largest 32-bit time, where rounding up or adding an offset would wrap
    // round to a small one.
    for (uint32_t time : {3000u, 3001u, 100000u, 0xFFFFFFFFu}) {
        ASSERT_TRUE(single.Evaluate(time, &pose)) << time;
        EXPECT_EQ(PoseX(pose), 3.0f) << time;
    }
}

TEST(BoneTrack, SlerpTakesTheShorterArc) {
    // The same rotation written with opposite signs on two neighbours: halfway must be that rotation,
    // not a half turn the long way round.
    const Vector q = Turn(0, 1, 0, 60);
    CDocMotionsBone track;
    AddBoneKey(track, 0, {}, q);
    // Negating a quaternion keeps its rotation, but the dot product of these two keys is -1, which
    // a plain slerp would take as far apart.
    AddBoneKey(track, 10, {}, VectorNegate(q));
    CBoneMatrix pose;
    track.Evaluate(500, &pose);
    // Either sign is accepted, as both stand for the same rotation; normalising leaves only the
    // direction to compare.
    EXPECT_NEAR(std::fabs(Vector4Dot(QuaternionNormalize(*pose.GetPoseRotation()), q)), 1.0f, 1e-5);

    // 0 to 90 degrees through keys of opposite hemispheres: halfway is 45 degrees.
    CDocMotionsBone turning;
    AddBoneKey(turning, 0, {}, QuaternionIdentity());
    AddBoneKey(turning, 10, {}, VectorNegate(Turn(0, 1, 0, 90)));
    turning.Evaluate(500, &pose);
    EXPECT_NEAR(std::fabs(Vector4Dot(QuaternionNormalize(*pose.GetPoseRotation()), Turn(0, 1, 0, 45))), 1.0f,
                1e-5);
}

TEST(BoneTrack, AKeyRotatedInPlaceIsBlendedAsANewTrackBlendsIt) {
    // The track keeps the arc of the interval it blended last; an edit of either key's rotation
    // between two evaluations in that interval must not leave the old arc in use.
    for (const uint32_t edited : {0u, 1u}) {
        CDocMotionsBone played, fresh;
        for (CDocMotionsBone* track : {&played, &fresh}) {
            AddBoneKey(*track, 0, {}, Turn(1, 0, 0, 10));
            AddBoneKey(*track, 10, {}, Turn(0, 1, 0, 90));
        }
        CBoneMatrix before, after, expected;
        // Makes played keep the arc of the unedited keys; fresh is first evaluated after the edit
        // and so has nothing to reuse.
        played.Evaluate(500, &before);
        for (CDocMotionsBone* track : {&played, &fresh})
            StoreFloat4(reinterpret_cast<Float4*>(track->GetBoneKeys().GetAt(edited)->GetRotation()),
                        Turn(0, 0, 1, 40));
        played.Evaluate(500, &after);
        fresh.Evaluate(500, &expected);
        // Compared byte by byte, so an arc that is merely close fails. The second check makes sure
        // that the edit really changes the result, without which the first would prove nothing.
        EXPECT_EQ(std::memcmp(after.GetPoseRotation(), expected.GetPoseRotation(), sizeof(Vector)), 0)
            << "key " << edited;
        EXPECT_NE(std::memcmp(after.GetPoseRotation(), before.GetPoseRotation(), sizeof(Vector)), 0)
            << "key " << edited;
    }
}

TEST(BoneTrack, IKAndVisibilityHoldTheEarlierKey) {
    CDocMotionsBone track;
    AddIKKey(track, 5, 0);
    AddIKKey(track, 9, 1);
    CDocMotionsModel model;
    CVMDMotionModel hidden;
    hidden.GetFrame() = 5;
    AddKey(model.GetKeys(), hidden);
    CVMDMotionModel shown;
    shown.GetFrame() = 9;
    shown.GetVisible() = 1;
    AddKey(model.GetKeys(), shown);

    struct Case {
        uint32_t frame;
        BOOL found;
        uint32_t value;
    };
    // Frame 4 lies before both keys and leaves the 77 in place. Frame 8 still gives the 0 of frame
    // 5, as on and off cannot be blended.
    for (const Case& c : {Case{4, 0, 77}, Case{5, 1, 0}, Case{8, 1, 0}, Case{9, 1, 1}, Case{1000, 1, 1}}) {
        uint32_t enabled = 77, visible = 77;
        EXPECT_EQ(track.EvaluateIK(c.frame, &enabled), c.found) << c.frame;
        EXPECT_EQ(enabled, c.value) << c.frame;
        EXPECT_EQ(model.EvaluateAt(c.frame, &visible), c.found) << c.frame;
        EXPECT_EQ(visible, c.value) << c.frame;
    }
}

TEST(MorfTrack, InterpolatesLinearly) {
    CDocMotionsMorf track;
    AddMorfKey(track, 1, 0.0f);
    AddMorfKey(track, 11, 1.0f);
    struct Case {
        uint32_t time;
        BOOL found;
        float weight;
    };
    // Between the keys the weight is (time / 100 - 1) / 10, so 600 gives 0.5 and 1050 gives 0.95.
    // Time 199 is still in the first key's frame and holds 0.
    for (const Case& c : {Case{0, 0, -5}, Case{99, 0, -5}, Case{100, 1, 0}, Case{199, 1, 0},
                          Case{600, 1, 0.5f}, Case{1050, 1, 0.95f}, Case{1100, 1, 1}, Case{9999, 1, 1}}) {
        float weight = -5;
        EXPECT_EQ(track.EvaluateWeight(c.time, &weight), c.found) << c.time;
        EXPECT_NEAR(weight, c.weight, 1e-6) << c.time;
    }
}

TEST(Tracks, DifferenceTestsUseTheRestValuesWhereTheTrackIsSilent) {
    CDocMotionsBone bone;
    CBoneMatrix rest, moved;
    *moved.GetPoseTranslation() = {1, 0, 0};
    EXPECT_FALSE(bone.PoseDiffersAtFrame(0, rest));
    EXPECT_TRUE(bone.PoseDiffersAtFrame(0, moved));
    AddBoneKey(bone, 10, {1, 0, 0}, QuaternionIdentity());
    EXPECT_FALSE(bone.PoseDiffersAtFrame(9, rest)) << "before the first key";
    EXPECT_TRUE(bone.PoseDiffersAtFrame(10, rest));
    // The frame times 100 does not fit in 32 bits, yet the last key's position has to be the one
    // compared.
    EXPECT_FALSE(bone.PoseDiffersAtFrame(0xFFFFFFFF, moved)) << "a frame beyond the clock holds the last key";

    CBoneMatrix ikOff;
    *ikOff.GetIKEnabled() = 0;
    EXPECT_FALSE(bone.IKDiffersAtFrame(3, rest));
    EXPECT_TRUE(bone.IKDiffersAtFrame(3, ikOff));

    CDocMotionsMorf morf;
    EXPECT_FALSE(morf.DiffersAtFrame(3, 0.0f));
    EXPECT_TRUE(morf.DiffersAtFrame(3, 0.25f));
    AddMorfKey(morf, 0, 0.25f);
    EXPECT_FALSE(morf.DiffersAtFrame(3, 0.25f));

    CDocMotionsModel model;
    // With no keys a model counts as visible, just as a morph counts as weight 0.
    EXPECT_FALSE(model.DiffersAtFrame(3, 1));
    EXPECT_TRUE(model.DiffersAtFrame(3, 0));
}

TEST(Tracks, TrivialTracksCarryOnlyTheRestState) {
    CDocMotionsBone bone;
    EXPECT_TRUE(bone.IsTrivial());
    AddBoneKey(bone, 0, {0, 0, 0}, QuaternionIdentity());
    EXPECT_TRUE(bone.IsTrivial());
    CDocMotionsBone movedBone;
    AddBoneKey(movedBone, 0, {0, 0.001f, 0}, QuaternionIdentity());
    EXPECT_FALSE(movedBone.IsTrivial());
    // The second key repeats the rest pose, so it is the key count alone that ends the trivial
    // state.
    AddBoneKey(bone, 1, {0, 0, 0}, QuaternionIdentity());
    EXPECT_FALSE(bone.IsTrivial()) << "two keys";

    EXPECT_TRUE(bone.IsIKTrivial());
    AddIKKey(bone, 0, 1);
    EXPECT_TRUE(bone.IsIKTrivial());
    CDocMotionsBone ikOff;
    AddIKKey(ikOff, 0, 0);
    EXPECT_FALSE(ikOff.IsIKTrivial());

    CDocMotionsMorf morf;
    AddMorfKey(morf, 4, 0.0f);
    EXPECT_TRUE(morf.IsTrivial());
    CDocMotionsMorf weighted;
    AddMorfKey(weighted, 4, 0.5f);
    EXPECT_FALSE(weighted.IsTrivial());

    CDocMotionsModel model;
    EXPECT_TRUE(model.IsTrivial());
    CVMDMotionModel hidden;
    // A newly made key has visible 0, unlike the rest state of 1.
    AddKey(model.GetKeys(), hidden);
    EXPECT_FALSE(model.IsTrivial());
}

TEST(Motions, CloneCopiesAndClearEmpties) {
    CDocMotions motions;
    EXPECT_FALSE(motions.HasKeyFrames());
    CStatus status;
    ASSERT_TRUE(motions.GetBoneTracks().Add(CDocMotionsBone(), nullptr, &status));
    EXPECT_TRUE(motions.HasKeyFrames()) << "a track without keys counts";
    AddBoneKey(*motions.GetBoneTracks().GetAt(0), 8, {1, 2, 3}, QuaternionIdentity());
    std::strcpy(motions.GetModelTrack().GetName(), "model");
    motions.GetLastFrame() = 8;

    CUnqP<CDocElement> clone;
    // A motion's Clone makes an independent copy, unlike that of a CDocElementLink, which moves
    // its chain out.
    ASSERT_TRUE(motions.Clone(&clone, &status));
    const auto* copy = dynamic_cast<const CDocMotions*>(static_cast<CDocElement*>(clone));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetBoneTracks().GetCount(), 1u);
    EXPECT_EQ(copy->GetBoneTracks().GetAt(0)->GetBoneKeys().GetAt(0)->GetPosition()[2], 3.0f);
    EXPECT_STREQ(copy->GetModelTrack().GetName(), "model");
    EXPECT_EQ(copy->GetLastFrame(), 8u);
    EXPECT_EQ(copy->GetBoneTracks().GetAt(0)->GetBoneIndex(), UnmatchedIndex);

    motions.Clear();
    EXPECT_FALSE(motions.HasKeyFrames());
    EXPECT_STREQ(motions.GetModelTrack().GetName(), "");
    EXPECT_EQ(motions.GetLastFrame(), 0u);
    EXPECT_EQ(copy->GetBoneTracks().GetCount(), 1u) << "the clone is independent";
}

} // namespace
} // namespace DocData
