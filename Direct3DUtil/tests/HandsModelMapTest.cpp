/*
 * Checks the map from hand slots 0 to 16 onto the bones of a PMX hand model, and what is derived
 * from it: a frame lying on the palm, a box matrix for a slot and the motion track of a slot. The
 * model is loaded anew for a test, and MapBones has to run first, since the other steps read the
 * indices it leaves. Expected positions come from the model file's rest positions, not from the
 * map. The last two suites check free functions that turn Touch controller input into finger
 * motion times and a grab angle.
 */
#include "Direct3DUtil/HandsModelMap.h"

#include "Doc/DocModel.h"
#include "Platform/TextCodec.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace Direct3DUtil {
namespace {

using namespace Platform;

// The generated hand model beside this test program.
class HandModelMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Hand" / "Hand.pmx";
        CStatus status;
        ASSERT_TRUE(m_model.GetModelFile().LoadFile(CString(Utf8ToUtf16(path.string())), &status) &&
                    m_model.InitElements(&status))
            << std::hex << status.GetStatus();
        m_model.AttachElements();
    }

    // The argument is a bone index of the model file, not a hand slot, so callers translate a slot
    // through GetBoneIndices first.
    Vector Rest(uint32_t bone) {
        const float* p = m_model.GetModelFile().GetBones().GetAt(bone)->GetPosition();
        return VectorSet(p[0], p[1], p[2], 1);
    }

    DocData::CDocModel m_model;
};

TEST_F(HandModelMapTest, GeneratedModelMapsEveryHandBoneAndItsFrameLiesOnThePalm) {
    CHandModelMap map;
    CStatus status;
    ASSERT_EQ(map.MapBones(m_model, LeftHandBoneNames, &status), 1);
    for (uint32_t bone = 0; bone < HandBoneCount; ++bone)
        EXPECT_LT(map.GetBoneIndices()[bone], m_model.GetBones().GetBoneCount()) << bone;
    EXPECT_EQ(map.GetBoneIndices()[0], map.GetBoneIndices()[1]); // palm and wrist: the wrist bone
    ASSERT_EQ(map.ComputeHandFrame(0, m_model, &status), 1);

    // Wrist to middle finger runs along -z, the index tip lies on -x of the little tip (left hand).
    const Matrix& frame = map.GetHandFrame();
    const Vector wrist = Vector3TransformCoord(Rest(map.GetBoneIndices()[0]), frame);
    const Vector middle = Vector3TransformCoord(Rest(map.GetBoneIndices()[8]), frame);
    EXPECT_NEAR(VectorGetX(middle) - VectorGetX(wrist), 0, 1e-5);
    // For a wrist-to-middle length of 4 the wrist lands at z = 3 and the middle finger at z = -1,
    // which gives -0.25 * (3 + 1) = -1 in the check below.
    EXPECT_LT(VectorGetZ(middle), VectorGetZ(wrist));
    // The origin is three quarters of the way from the wrist to the middle finger.
    EXPECT_NEAR(VectorGetZ(middle), -0.25f * (VectorGetZ(wrist) - VectorGetZ(middle)), 1e-5);
    const Vector indexTip = Vector3TransformCoord(Rest(map.GetBoneIndices()[7]), frame);
    const Vector littleTip = Vector3TransformCoord(Rest(map.GetBoneIndices()[16]), frame);
    EXPECT_LT(VectorGetX(indexTip), VectorGetX(littleTip));

    // The right side turns the same hand half round about z: the index finger lies on +x and the
    // fingers still point along -z.
    ASSERT_EQ(map.ComputeHandFrame(1, m_model, &status), 1);
    const Matrix& right = map.GetHandFrame();
    // Half a turn about z negates x and y and keeps z: a tip at x = -0.2 moves to 0.2, so the x
    // order flips and the z order stays.
    EXPECT_GT(VectorGetX(Vector3TransformCoord(Rest(map.GetBoneIndices()[7]), right)),
              VectorGetX(Vector3TransformCoord(Rest(map.GetBoneIndices()[16]), right)));
    EXPECT_LT(VectorGetZ(Vector3TransformCoord(Rest(map.GetBoneIndices()[8]), right)),
              VectorGetZ(Vector3TransformCoord(Rest(map.GetBoneIndices()[0]), right)));
}

TEST_F(HandModelMapTest, PalmBoxSpansTheWristToTheMiddleFingerAndFollowsThePlacement) {
    CHandModelMap map;
    CStatus status;
    ASSERT_EQ(map.MapBones(m_model, LeftHandBoneNames, &status), 1);
    ASSERT_EQ(map.ComputeHandFrame(0, m_model, &status), 1);
    const Matrix placement = MatrixTranslation(3, 4, 5);
    struct SCase {
        uint32_t bone;
        Vector head, tail;
    } cases[] = {
        {0, Rest(map.GetBoneIndices()[0]), Rest(map.GetBoneIndices()[8])},
        {9, Rest(map.GetBoneIndices()[9]),
         Rest(map.GetBoneIndices()[10])}, // tail offset ends at the next bone
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.bone);
        const Matrix box = map.GetBoxMatrix(m_model, c.bone, placement);
        // A head at (0, 0, 0) and a tail at (0, 0, -2) have their middle at (0, 0, -1), which the
        // placement moves to (3, 4, 4).
        const Vector mid = VectorAdd(VectorScale(VectorAdd(c.head, c.tail), 0.5f), VectorSet(3, 4, 5, 0));
        const Vector offCentre = VectorSubtract(box.r[3], mid);
        EXPECT_NEAR(VectorGetX(offCentre), 0, 1e-4);
        EXPECT_NEAR(VectorGetY(offCentre), 0, 1e-4);
        EXPECT_NEAR(VectorGetZ(offCentre), 0, 1e-4);
        // Its -z axis runs from head to tail.
        const Vector along = Vector3Normalize(VectorSubtract(c.tail, c.head));
        EXPECT_NEAR(Vector3Dot(VectorNegate(box.r[2]), along), 1, 1e-4);
    }
    // Slot 17 is one past the last, and the result is the bare identity: the placement is not
    // applied to it.
    const Matrix none = map.GetBoxMatrix(m_model, 17, placement);
    const Matrix identity = MatrixIdentity();
    EXPECT_EQ(std::memcmp(&none, &identity, sizeof(Matrix)), 0);
}

TEST_F(HandModelMapTest, MotionTracksAreFoundByBoneAndUntrackedBonesKeepNone) {
    CHandModelMap map;
    CStatus status;
    ASSERT_EQ(map.MapBones(m_model, LeftHandBoneNames, &status), 1);
    // Slot 12 gets its track before slot 8, so matching by bone gives 0 and 1, while numbering the
    // tracks in slot order would give them the other way round.
    for (uint32_t bone : {map.GetBoneIndices()[12], map.GetBoneIndices()[8]}) {
        DocData::CDocMotionsBone track;
        track.GetBoneIndex() = bone;
        ASSERT_TRUE(m_model.GetMotions().GetBoneTracks().Add(track, nullptr, &status));
    }
    ASSERT_EQ(map.MapMotionTracks(m_model, &status), 1);
    EXPECT_EQ(map.GetTrackIndices()[12], 0u);
    EXPECT_EQ(map.GetTrackIndices()[8], 1u);
    EXPECT_EQ(map.GetTrackIndices()[5], NoHandBone);
}

TEST_F(HandModelMapTest, MissingBonesLeaveNoIndexAndAMissingIndexTipLeavesTheIdentityFrame) {
    CHandModelMap map;
    CStatus status;
    // The left-hand model has none of the right-hand names.
    ASSERT_EQ(map.MapBones(m_model, RightHandBoneNames, &status), 1);
    // MapBones returned 1 although no name was found, so a caller learns of a missing bone from
    // the NoHandBone in its slot.
    for (uint32_t bone = 0; bone < HandBoneCount; ++bone)
        EXPECT_EQ(map.GetBoneIndices()[bone], NoHandBone);

    // Slots 0 and 1 share the wrist bone, so here a slot's bone number is one lower: slot 6 is
    // bone 5, and the renamed bone 6 was slot 7, the index tip.
    m_model.GetModelFile().GetBones().GetAt(6)->GetName().SetText(u"別の骨"); // was 左人指３
    ASSERT_EQ(map.MapBones(m_model, LeftHandBoneNames, &status), 1);
    EXPECT_EQ(map.GetBoneIndices()[7], NoHandBone);
    EXPECT_EQ(map.GetBoneIndices()[6], 5u);
    EXPECT_EQ(map.ComputeHandFrame(0, m_model, &status), 0);
    EXPECT_EQ(status.GetStatus(), 0x80000011u);
    const Matrix identity = MatrixIdentity();
    EXPECT_EQ(std::memcmp(&map.GetHandFrame(), &identity, sizeof(Matrix)), 0);
}

// The rows fix these rules: the thumb counts when its touch bit is set and then takes 500 + 500 *
// grip, 600 at grip 0.2; the other three fingers take 1000 * grip; the index finger follows the
// trigger but stays at 0 without its touch bit, even at trigger 1.
TEST(TouchFingerTimesTest, GripTriggerAndTouchesGiveTheMotionTimes) {
    struct SCase {
        const char* name;
        uint32_t hand, touches;
        float trigger, grip;
        uint32_t thumb, index, others;
    } cases[] = {
        {"left thumb resting, grip released", 0, 0x800, 0, 0, 500, 0, 0},
        {"left thumb resting, grip pressed", 0, 0x800, 0, 1, 1000, 0, 1000},
        {"left index touching, nothing pressed", 0, 0x1000, 0, 0, 0, 200, 0},
        {"left index touching, both pressed", 0, 0x1000, 1, 1, 0, 1000, 1000},
        {"half grip, nothing touched", 0, 0, 0.7f, 0.5f, 0, 0, 500},
        {"right hand reads the right bits", 1, 0x8 | 0x10, 0.5f, 0.2f, 600, 450, 200},
        {"right hand ignores the left bits", 1, 0x800 | 0x1000, 1, 0, 0, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        Settings::STouchInputState input;
        input.touches = c.touches;
        input.indexTriggerNoDeadzone[c.hand] = c.trigger;
        input.handTriggerNoDeadzone[c.hand] = c.grip;
        input.indexTrigger[c.hand] = 0.9f; // the dead-zone values are not the ones read
        uint32_t times[HandBoneCount];
        ComputeTouchFingerTimes(input, c.hand, times);
        EXPECT_EQ(times[0] + times[1], 0u);
        for (uint32_t bone = 2; bone < HandBoneCount; ++bone)
            EXPECT_EQ(times[bone], bone < 5 ? c.thumb : bone < 8 ? c.index : c.others) << bone;
    }
}

// The first argument is a level: 1 gives 3.0, 2 gives more than 3.1415, and 0 and 3 give 0. The
// second is a bit set of controllers; with none set, level 2 gives 0 too.
TEST(TouchGrabAngleTest, LevelsPassThePhysicsThresholdsOnlyWithAController) {
    EXPECT_EQ(TouchGrabAngle(1, 0x1), 3.0f);
    EXPECT_GT(TouchGrabAngle(2, 0x2), 3.1415f);
    EXPECT_EQ(TouchGrabAngle(0, 0x3), 0.0f);
    EXPECT_EQ(TouchGrabAngle(3, 0x3), 0.0f);
    EXPECT_EQ(TouchGrabAngle(2, 0), 0.0f);
}

} // namespace
} // namespace Direct3DUtil
