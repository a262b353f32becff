/*
 * Checks how a document model's keyframe motion is written into bone pose records, morph weights,
 * IK switches and the visible flag. The fixture builds a four-bone, two-morph model with hand-made
 * tracks. Most tests first scribble odd values over the output, then apply the motion at a time
 * and compare, so that both a wrong write and an unwanted one show. Times count a hundred units to
 * a frame: key frame 10 is reached at time 1000. The last test needs no fixture; it compares, byte
 * for byte, applying the motion in one go with applying it track by track.
 */
#include "Doc/ApplyMotion.h"

#include "Doc/DocModel.h"
#include "Doc/tests/GeneratedCharacter.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace DocData {
namespace {

using namespace Platform;

constexpr uint16_t Movable = 0x0002 | 0x0004;
constexpr uint16_t IK = 0x0020;
constexpr uint32_t Unmatched = 0xFFFFFFFF;

// Bones: 0 posed by a track, 1 an IK bone with pose and IK keys, 2 driven by physics (with a track),
// 3 without a track. Morphs: 0 with keys, 1 without a track. Tracks that match nothing or point
// outside the model are skipped.
class ApplyMotion : public testing::Test {
protected:
    void SetUp() override {
        CStatus status;
        // Bones and morphs are sized before InitElements; after that call the tests reach four
        // pose records and two morph weights.
        auto& bones = model.GetModelFile().GetBones();
        ASSERT_TRUE(bones.Resize(4, &status));
        for (uint32_t i = 0; i < 4; ++i)
            bones.GetAt(i)->GetFlags() = Movable;
        // Overrides the flags set in the loop. The IK bit decides whether IK keys count: bone 2
        // has an IK key too, but without this bit, and its switch must stay as it was.
        bones.GetAt(1)->GetFlags() = Movable | IK;
        bones.GetAt(2)->GetPhysicsDriven() = 1;
        ASSERT_TRUE(model.GetModelFile().GetMorfs().Resize(2, &status));
        ASSERT_TRUE(model.InitElements(&status));

        CDocMotions& motions = model.GetMotions();
        // The order of these calls fixes the track indices that SingleTracksAndTheIKStateAlone
        // passes: bone tracks 0 to 4 in this order, then morph tracks 0 to 2.
        AddBoneTrack(0, {{10, {1, 0, 0}, Turn(0)}, {20, {3, 0, 0}, Turn(90)}}, {});
        AddBoneTrack(1, {{10, {0, 1, 0}, Turn(0)}}, {{10, 0}, {20, 1}});
        AddBoneTrack(2, {{0, {5, 5, 5}, Turn(45)}}, {{0, 0}});
        AddBoneTrack(Unmatched, {{0, {9, 9, 9}, Turn(10)}}, {});
        AddBoneTrack(99, {{0, {9, 9, 9}, Turn(10)}}, {});
        AddMorfTrack(0, {{10, 0.2f}, {20, 1.0f}});
        AddMorfTrack(Unmatched, {{0, 0.7f}});
        AddMorfTrack(7, {{0, 0.7f}});
        // The list type is spelled out because a range-for cannot deduce a type from nested
        // braces.
        for (const auto& [frame, visible] :
             std::initializer_list<std::pair<uint32_t, uint32_t>>{{10, 0}, {20, 1}}) {
            CVMDMotionModel key;
            key.GetFrame() = frame;
            key.GetVisible() = visible;
            ASSERT_TRUE(motions.GetModelTrack().GetKeys().Add(key, nullptr, &status));
        }
    }

    struct SBoneKey {
        uint32_t frame;
        Float3 position;
        Vector rotation;
    };
    struct SSwitchKey {
        uint32_t frame, enabled;
    };
    struct SWeightKey {
        uint32_t frame;
        float weight;
    };

    // Rotation about +Y. The axis is already of unit length, as the "Normal" variant requires; 90
    // degrees gives about (0, 0.7071, 0, 0.7071).
    static Vector Turn(float degrees) {
        return QuaternionRotationNormal(VectorSet(0, 1, 0, 0), degrees * Pi / 180);
    }

    // Appends one track, even when the model already has one for the same bone. ASSERT_TRUE leaves
    // only this helper on failure; the caller runs on, though the test is marked as failed.
    void AddBoneTrack(uint32_t bone, std::initializer_list<SBoneKey> keys,
                      std::initializer_list<SSwitchKey> ik) {
        CStatus status;
        CDocMotionsBone track;
        track.GetBoneIndex() = bone;
        for (const SBoneKey& k : keys) {
            CVMDMotionBone key; // zero curve bytes: a straight line, to within the curve search
            key.GetFrame() = k.frame;
            key.GetPosition()[0] = k.position.x;
            key.GetPosition()[1] = k.position.y;
            key.GetPosition()[2] = k.position.z;
            // The rotation goes through a Float4 because the key holds four plain floats in the
            // order x, y, z, w.
            Float4 q;
            StoreFloat4(&q, k.rotation);
            const float rotation[4] = {q.x, q.y, q.z, q.w};
            std::copy(rotation, rotation + 4, key.GetRotation());
            ASSERT_TRUE(track.GetBoneKeys().Add(key, nullptr, &status));
        }
        for (const SSwitchKey& k : ik) {
            CVMDMotionIK key;
            key.GetFrame() = k.frame;
            key.GetEnabled() = k.enabled;
            ASSERT_TRUE(track.GetIKKeys().Add(key, nullptr, &status));
        }
        ASSERT_TRUE(model.GetMotions().GetBoneTracks().Add(track, nullptr, &status));
    }

    void AddMorfTrack(uint32_t morf, std::initializer_list<SWeightKey> keys) {
        CStatus status;
        CDocMotionsMorf track;
        track.GetMorfIndex() = morf;
        for (const SWeightKey& k : keys) {
            CVMDMotionMorf key;
            key.GetFrame() = k.frame;
            key.GetWeight() = k.weight;
            ASSERT_TRUE(track.GetKeys().Add(key, nullptr, &status));
        }
        ASSERT_TRUE(model.GetMotions().GetMorfTracks().Add(track, nullptr, &status));
    }

    CBoneMatrix& Pose(uint32_t i) { return *model.GetBones().GetBoneMatrices().GetAt(i); }

    // Marks every value the motion may write, so that what it leaves alone shows.
    void Scribble() {
        // The values differ from every result expected of a write: no key has position 7 or a turn
        // of 33 degrees, the switch is otherwise 0 or 1, and no expected weight is 0.5.
        CStatus status;
        for (uint32_t i = 0; i < 4; ++i) {
            *Pose(i).GetPoseTranslation() = {7, 7, 7};
            *Pose(i).GetPoseRotation() = Turn(33);
            *Pose(i).GetIKEnabled() = 5;
        }
        model.GetMorfs().SetWeight(0, 0.5f, &status);
        model.GetMorfs().SetWeight(1, 0.5f, &status);
    }

    CDocModel model;
};

// Compares a pose with tolerance. The absolute dot product of the two quaternions is 1 for equal
// rotations, also when one is the negative of the other, which stands for the same turn. A limit
// of 1e-4 lets turns differ by roughly 1.6 degrees, so it catches a wrong key or fraction, not
// fine rounding.
void ExpectPose(CBoneMatrix& record, Float3 position, Vector rotation) {
    EXPECT_NEAR(record.GetPoseTranslation()->x, position.x, 1e-4f);
    EXPECT_NEAR(record.GetPoseTranslation()->y, position.y, 1e-4f);
    EXPECT_NEAR(record.GetPoseTranslation()->z, position.z, 1e-4f);
    Float4 a, e;
    StoreFloat4(&a, *record.GetPoseRotation());
    StoreFloat4(&e, rotation);
    EXPECT_NEAR(std::fabs(a.x * e.x + a.y * e.y + a.z * e.z + a.w * e.w), 1.0f, 1e-4f) << "rotation";
}

TEST_F(ApplyMotion, WritesKeysBetweenKeysBeforeTheFirstAndAfterTheLast) {
    // Half way means time 1500, frame 15, between keys 10 and 20, so the fraction is 0.5: position
    // 1 + 0.5 * 2 = 2, turn 45 degrees, weight 0.2 + 0.5 * 0.8 = 0.6. The IK switch and visibility
    // do not blend; they hold the key at frame 10 until frame 20.
    struct Case {
        uint32_t time;
        Float3 position0;
        float degrees0;
        Float3 position1;
        uint32_t ik1;
        float weight0;
        uint32_t visibleBefore, visibleAfter;
    } cases[] = {
        {500, {0, 0, 0}, 0, {0, 0, 0}, 1, 0.0f, 0, 0},  // before every key: rest, IK on, weight 0, visibility
                                                        // kept
        {1000, {1, 0, 0}, 0, {0, 1, 0}, 0, 0.2f, 1, 0}, // exactly on the first keys
        {1099, {1, 0, 0}, 0, {0, 1, 0}, 0, 0.2f, 1, 0}, // still inside the key's own frame
        {1500, {2, 0, 0}, 45, {0, 1, 0}, 0, 0.6f, 1, 0}, // half way: a straight line and half the turn
        {2000, {3, 0, 0}, 90, {0, 1, 0}, 1, 1.0f, 0, 1}, // on the last keys
        {9000, {3, 0, 0}, 90, {0, 1, 0}, 1, 1.0f, 0, 1}, // after the end: the last keys held
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time);
        // Repeated for each case, since the previous one has left its own results in the records.
        Scribble();
        // From the first key on, the starting value is the opposite of the expected one, so a
        // missing write fails.
        model.GetVisible() = c.visibleBefore;
        model.ApplyMotion(c.time);
        ExpectPose(Pose(0), c.position0, Turn(c.degrees0));
        ExpectPose(Pose(1), c.position1, Turn(0));
        EXPECT_EQ(*Pose(1).GetIKEnabled(), c.ik1);
        EXPECT_NEAR(model.GetMorfs().GetWeight(0), c.weight0, 1e-6f);
        EXPECT_EQ(model.GetVisible(), c.visibleAfter);
        // Left alone: the physics-driven bone, the bone and the morph without a track.
        ExpectPose(Pose(2), {7, 7, 7}, Turn(33));
        EXPECT_EQ(*Pose(2).GetIKEnabled(), 5u);
        ExpectPose(Pose(3), {7, 7, 7}, Turn(33));
        EXPECT_EQ(*Pose(0).GetIKEnabled(), 5u); // not an IK bone
        EXPECT_FLOAT_EQ(model.GetMorfs().GetWeight(1), 0.5f);
    }
}

TEST_F(ApplyMotion, SingleTracksAndTheIKStateAlone) {
    Scribble();
    // The first argument is a track index, not a bone index; the two agree here only because
    // tracks 0 to 2 were added for bones 0 to 2.
    model.ApplyBoneTrack(0, 1500);
    ExpectPose(Pose(0), {2, 0, 0}, Turn(45));
    ExpectPose(Pose(1), {7, 7, 7}, Turn(33));
    model.ApplyBoneTrack(2, 1500); // physics-driven
    ExpectPose(Pose(2), {7, 7, 7}, Turn(33));
    // Tracks 3 and 4 exist but name no bone of the model; 99 and Unmatched lie beyond the five
    // tracks. The calls have to return without reaching for a bone.
    for (const uint32_t track : {3u, 4u, 99u, Unmatched})
        model.ApplyBoneTrack(track, 1500);
    model.ApplyMorfTrack(0, 1500);
    EXPECT_NEAR(model.GetMorfs().GetWeight(0), 0.6f, 1e-6f);
    // Morph tracks 1 and 2 name no morph of the model and 99 is no track, so morph 1 keeps its
    // scribbled weight.
    for (const uint32_t track : {1u, 2u, 99u})
        model.ApplyMorfTrack(track, 1500);
    EXPECT_FLOAT_EQ(model.GetMorfs().GetWeight(1), 0.5f);

    // Scribbled again so that bone 1's switch is 5 and its pose is known before only the IK state
    // is applied.
    Scribble();
    model.ApplyIKState(1000);
    EXPECT_EQ(*Pose(1).GetIKEnabled(), 0u);
    ExpectPose(Pose(1), {7, 7, 7}, Turn(33)); // poses untouched
    EXPECT_EQ(*Pose(2).GetIKEnabled(), 5u);
    // Going back before the first IK key switches IK on again, rather than keeping the 0 just
    // written.
    model.ApplyIKState(500);
    EXPECT_EQ(*Pose(1).GetIKEnabled(), 1u);
}

TEST_F(ApplyMotion, TracksWithoutKeysRestTheBoneAndZeroTheMorph) {
    // The tracks stay in place with no keys left. That differs from having no track: the bone is
    // put to rest, whereas a bone without a track keeps its pose.
    for (const uint32_t track : {0u, 1u}) {
        model.GetMotions().GetBoneTracks().GetAt(track)->GetBoneKeys().Clear();
        model.GetMotions().GetBoneTracks().GetAt(track)->GetIKKeys().Clear();
    }
    model.GetMotions().GetMorfTracks().GetAt(0)->GetKeys().Clear();
    model.GetMotions().GetModelTrack().GetKeys().Clear();
    Scribble();
    // With no visibility key there is nothing to write, so this 0 must survive.
    model.GetVisible() = 0;
    model.ApplyMotion(1500);
    ExpectPose(Pose(0), {0, 0, 0}, Turn(0));
    ExpectPose(Pose(1), {0, 0, 0}, Turn(0));
    EXPECT_EQ(*Pose(1).GetIKEnabled(), 1u);
    EXPECT_FLOAT_EQ(model.GetMorfs().GetWeight(0), 0.0f);
    EXPECT_EQ(model.GetVisible(), 0u);
}

TEST_F(ApplyMotion, ALaterTrackOfTheSameBoneHasTheLastWord) {
    // Bone 0: its keyed track, then one without keys, which rests it. Bone 3: a track without keys,
    // then a keyed one.
    AddBoneTrack(0, {}, {});
    // Both orders are covered: bone 0 ends with the empty track, bone 3 with the keyed one. Time
    // 1500 is past bone 3's single key at frame 0, so that key's pose is held.
    AddBoneTrack(3, {}, {});
    AddBoneTrack(3, {{0, {2, 0, 0}, Turn(30)}}, {});
    Scribble();
    model.ApplyMotion(1500);
    ExpectPose(Pose(0), {0, 0, 0}, Turn(0));
    ExpectPose(Pose(3), {2, 0, 0}, Turn(30));
}

// Every bone's pose record as far as the motion writes it.
std::vector<uint8_t> PoseBytes(CDocModel& model) {
    // Bytes are compared rather than floats, so even 0 and -0 count as different. Fields are
    // appended one by one, which keeps padding and fields the motion does not write out of the
    // comparison.
    std::vector<uint8_t> bytes;
    const auto append = [&bytes](const void* data, size_t size) {
        const auto* begin = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), begin, begin + size);
    };
    for (uint32_t i = 0; i < model.GetBones().GetBoneMatrices().GetCount(); ++i) {
        const CBoneMatrix& pose = *model.GetBones().GetBoneMatrices().GetAt(i);
        append(pose.GetPoseTranslation(), sizeof(Float3));
        append(pose.GetPoseRotation(), sizeof(Vector));
        append(pose.GetIKEnabled(), sizeof(uint32_t));
    }
    return bytes;
}

TEST(ApplyMotionTracks, AllTracksAtOnceGiveTheBitsOfEachTrackAlone) {
    // Two models built the same way, one for each path. Neither is reset between times, so a
    // difference carried over from an earlier time would show as well.
    CDocModel together, alone;
    CStatus status;
    ASSERT_TRUE(CGeneratedCharacter::Build(together, &status));
    ASSERT_TRUE(CGeneratedCharacter::Build(alone, &status));
    // Played forward in hundredths, then jumping about.
    std::vector<uint32_t> times;
    // Steps of 37 are shorter than a frame, so a frame is sampled two or three times, at different
    // offsets within it.
    for (uint32_t time = 0; time < 3000; time += 37)
        times.push_back(time);
    // Jumps back and far ahead, so that a result depending on the previously applied time would
    // show.
    for (const uint32_t time : {59000u, 120u, 33333u, 0u, 60000u, 70000u})
        times.push_back(time);
    for (const uint32_t time : times) {
        ApplyMotionAtTime(together, time);
        for (uint32_t k = 0; k < alone.GetMotions().GetBoneTracks().GetCount(); ++k)
            ApplyBoneTrackAtTime(alone, k, time);
        ASSERT_EQ(PoseBytes(together), PoseBytes(alone)) << "time " << time;
    }
}

} // namespace
} // namespace DocData
