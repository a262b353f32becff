// The playback walk of the pose update gives the straightforward walk's poses bit for bit: on every
// model and motion of the test data, on a generated character, and on rigs whose update order makes it
// fall back; and its IK solves end early only where every later iteration would repeat the last.
#include "Doc/tests/GeneratedCharacter.h"
#include "Doc/tests/IKRig.h"
#include "Doc/tests/ModelMotion.h"
#include "Platform/tests/TestData.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace DocData {
namespace {

using namespace Platform;
using EUpdatePath = CDocBones::EUpdatePath;

// Every computed field of every pose record, the palette and the morph weights, bit for bit.
void ExpectSameBits(CDocModel& fast, CDocModel& straight, const std::string& what) {
    const CDocBones::BoneMatrices& a = fast.GetBones().GetBoneMatrices();
    const CDocBones::BoneMatrices& b = straight.GetBones().GetBoneMatrices();
    ASSERT_EQ(a.GetCount(), b.GetCount());
    for (uint32_t i = 0; i < a.GetCount(); ++i) {
        const CBoneMatrix &p = *a.GetAt(i), &q = *b.GetAt(i);
        const bool same =
            std::memcmp(p.GetBoneMatrix(), q.GetBoneMatrix(), sizeof(Matrix)) == 0 &&
            std::memcmp(p.GetIKRotation(), q.GetIKRotation(), sizeof(Vector)) == 0 &&
            std::memcmp(p.GetInheritRotation(), q.GetInheritRotation(), sizeof(Vector)) == 0 &&
            std::memcmp(p.GetInheritTranslation(), q.GetInheritTranslation(), sizeof(Float3)) == 0 &&
            std::memcmp(p.GetPoseRotation(), q.GetPoseRotation(), sizeof(Vector)) == 0 &&
            std::memcmp(p.GetPoseTranslation(), q.GetPoseTranslation(), sizeof(Float3)) == 0;
        ASSERT_TRUE(same) << what << ", bone " << i;
    }
    ASSERT_EQ(std::memcmp(fast.GetBones().GetPalette(), straight.GetBones().GetPalette(),
                          sizeof(Float4x4) * CDocBones::PaletteSize),
              0)
        << what << ", palette";
    for (uint32_t m = 0; m < fast.GetMorfs().GetWeights().GetCount(); ++m)
        ASSERT_EQ(fast.GetMorfs().GetWeight(m), straight.GetMorfs().GetWeight(m)) << what << ", morph " << m;
}

void PlayFrame(CDocModel& model, uint32_t time, bool reset) {
    CStatus status;
    if (reset)
        model.GetBones().ResetAllBones();
    model.ApplyMotion(time);
    ASSERT_TRUE(model.GetBones().UpdatePose(0, model.GetPlacement(), 1, 0, &status));
    ASSERT_TRUE(model.GetBones().UpdatePose(1, model.GetPlacement(), 1, 0, &status));
}

// 30 frames played in order through the motion (the computed parts carried from frame to frame), then
// 30 times seeked at random, each from reset computed parts as playback resets them.
void ExpectSamePlayback(CDocModel& fast, CDocModel& straight, const std::string& what) {
    straight.GetBones().SetUpdatePath(EUpdatePath::Straightforward);
    const uint32_t span = (fast.GetMotions().GetLastFrame() + 2) * TimePerFrame;
    std::mt19937 random(7);
    for (uint32_t k = 0; k < 60; ++k) {
        const bool inOrder = k < 30;
        const uint32_t time = inOrder ? k * span / 30 : uint32_t(random() % span);
        PlayFrame(fast, time, !inOrder);
        PlayFrame(straight, time, !inOrder);
        ExpectSameBits(fast, straight, what + " at time " + std::to_string(time));
        if (testing::Test::HasFatalFailure())
            return;
    }
}

std::vector<std::string> TestFiles(const char* extension) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(MvTest::TestDataDir()))
        if (entry.path().extension() == extension)
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(PlaybackPath, EveryTestModelWithEveryTestMotionPosesAsTheStraightforwardWalk) {
    MV_REQUIRE_TESTDATA();
    const std::vector<std::string> models = TestFiles(".pmx"), motions = TestFiles(".vmd");
    ASSERT_FALSE(models.empty());
    ASSERT_FALSE(motions.empty());
    uint32_t pairs = 0;
    for (const std::string& modelPath : models) {
        for (const std::string& motionPath : motions) {
            CDocModel fast, straight;
            CStatus status;
            std::set<uint32_t> frames;
            // A few models hold what the reader refuses (a deform type PMX 2.0 does not define).
            if (!LoadModelWithMotion(fast, modelPath, motionPath, &frames, &status))
                break;
            ASSERT_TRUE(LoadModelWithMotion(straight, modelPath, motionPath, &frames, &status)) << modelPath;
            ExpectSamePlayback(fast, straight, modelPath + " with " + motionPath);
            if (HasFatalFailure())
                return;
            ++pairs;
        }
    }
    EXPECT_GE(pairs, (models.size() - 2) * motions.size());
}

TEST(PlaybackPath, AGeneratedCharacterPosesAsTheStraightforwardWalk) {
    CDocModel fast, straight;
    CStatus status;
    ASSERT_TRUE(CGeneratedCharacter::Build(fast, &status));
    ASSERT_TRUE(CGeneratedCharacter::Build(straight, &status));
    ExpectSamePlayback(fast, straight, "generated character");
}

// A leg (hip, thigh, knee, ankle) pulled by an IK bone, with a bone that inherits the knee's turn and a
// toe IK bone on the leg IK bone turning the ankle towards the foot, arranged by a variant that sends
// some bone through the update before what it depends on.
struct SOrderCase {
    const char* name;
    int32_t levels[8];     // hip, thigh, knee, ankle, leg IK, shadow knee, foot, toe IK
    uint16_t afterPhysics; // a mask of bones updated after physics
};

std::vector<SRigBone> OrderRig(const SOrderCase& c) {
    const auto bone = [&](uint32_t i, Float3 position, uint32_t parent) {
        SRigBone b;
        b.position = position;
        b.parent = parent;
        b.level = c.levels[i];
        if (c.afterPhysics & (1u << i))
            b.flags |= 0x1000;
        return b;
    };
    std::vector<SRigBone> bones = {bone(0, {0, 10, 0}, NoBone), bone(1, {1, 9, 0}, 0),
                                   bone(2, {1, 5, 0.2f}, 1),    bone(3, {1, 1, 0}, 2),
                                   bone(4, {1, 1, 0}, 0),       bone(5, {1, 5, 0.2f}, 0),
                                   bone(6, {1, 0, -1}, 3),      bone(7, {1, 0, -1}, 4)};
    bones[4].flags |= IKFlag;
    bones[4].ikTarget = 3;
    bones[7].flags |= IKFlag;
    bones[7].ikTarget = 6;
    bones[5].flags |= 0x0100;
    bones[5].inheritParent = 2;
    bones[5].inheritRatio = 0.5f;
    return bones;
}

void AddLegLinks(CBoneRig<>& rig) {
    CStatus status;
    CDocBones::PMXBone& ik = *rig.Source().GetAt(4);
    ik.GetIKLoopCount() = 30;
    ASSERT_TRUE(ik.GetIKLinks().Resize(2, &status));
    ik.GetIKLinks().GetAt(0)->GetBone() = 2;
    ik.GetIKLinks().GetAt(0)->GetHasLimit() = 1;
    ik.GetIKLinks().GetAt(0)->GetLowerLimit()[0] = -3.1f;
    ik.GetIKLinks().GetAt(0)->GetUpperLimit()[0] = -0.01f;
    ik.GetIKLinks().GetAt(1)->GetBone() = 1;
    CDocBones::PMXBone& toe = *rig.Source().GetAt(7);
    toe.GetIKLoopCount() = 10;
    ASSERT_TRUE(toe.GetIKLinks().Resize(1, &status));
    toe.GetIKLinks().GetAt(0)->GetBone() = 3;
}

TEST(PlaybackPath, RigsWhoseUpdateOrderForbidsTheShortcutsPoseAsTheStraightforwardWalk) {
    const SOrderCase cases[] = {
        {"every bone after what it reads", {0, 0, 0, 0, 1, 1, 0, 1}, 0},
        {"a child before its parent", {1, 1, 0, 1, 2, 2, 1, 2}, 0},
        {"an inheriting bone before its source", {0, 0, 0, 0, 1, 0, 0, 1}, 0},
        {"the IK bones before their links", {1, 1, 1, 1, 0, 1, 1, 0}, 0},
        {"an IK bone after physics over a chain before it", {0, 0, 0, 0, 0, 0, 0, 0}, 1u << 4 | 1u << 7},
        {"a chain after physics under a root before it", {0, 0, 0, 0, 0, 0, 0, 0}, 0xFEu},
        {"a toe tip after its IK bone", {0, 0, 0, 0, 1, 1, 2, 1}, 0},
        {"a target after its IK bone, a link after the next", {0, 0, 0, 2, 1, 1, 2, 1}, 0},
        {"a target and a link after both IK bones", {0, 0, 0, 1, 0, 1, 1, 0}, 0},
    };
    for (const SOrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        CBoneRig<> fast(OrderRig(c)), straight(OrderRig(c));
        AddLegLinks(fast);
        AddLegLinks(straight);
        straight.Element().SetUpdatePath(EUpdatePath::Straightforward);
        for (uint32_t frame = 0; frame < 12; ++frame) {
            for (CBoneRig<>* rig : {&fast, &straight}) {
                const float t = 0.3f * float(frame);
                *rig->Pose(1).GetPoseRotation() =
                    QuaternionRotationAxis(VectorSet(1, 0.2f, 0, 0), 0.4f * std::sin(t));
                *rig->Pose(4).GetPoseTranslation() = {0.5f * std::sin(t), 2.0f + std::cos(t), 1.0f};
                *rig->Pose(0).GetPoseTranslation() = {0, -0.3f * std::sin(2 * t), 0};
                for (const BOOL afterPhysics : {0, 1}) {
                    CStatus status;
                    ASSERT_TRUE(rig->Element().UpdatePose(afterPhysics, MatrixIdentity(), 1, frame % 4 == 3,
                                                          &status));
                }
            }
            for (uint32_t i = 0; i < 8; ++i) {
                EXPECT_EQ(std::memcmp(fast.Pose(i).GetBoneMatrix(), straight.Pose(i).GetBoneMatrix(),
                                      sizeof(Matrix)),
                          0)
                    << "frame " << frame << ", bone " << i;
                EXPECT_EQ(std::memcmp(fast.Pose(i).GetIKRotation(), straight.Pose(i).GetIKRotation(),
                                      sizeof(Vector)),
                          0)
                    << "frame " << frame << ", bone " << i;
            }
            EXPECT_EQ(std::memcmp(fast.Element().GetPalette(), straight.Element().GetPalette(),
                                  8 * sizeof(Float4x4)),
                      0)
                << "frame " << frame;
        }
    }
}

} // namespace
} // namespace DocData
