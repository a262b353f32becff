// Small hostile models and motions pose a frame with bounded work and finite results: IK loop counts
// and link lists beyond reason, IK work beyond the model's budget, keys that are not finite, and index fields
// holding the file's "none".
#include "Doc/DocModel.h"
#include "Doc/tests/GeneratedCharacter.h"
#include "Doc/tests/HostileRigs.h"
#include "Doc/tests/IKRig.h"
#include "File/tests/PmxFixture.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace DocData {
namespace {

using namespace Platform;
using EUpdatePath = CDocBones::EUpdatePath;

bool IsFinite(const Matrix& m) {
    Float4x4 values;
    StoreFloat4x4(&values, m);
    for (const auto& row : values.m)
        for (const float value : row)
            if (!std::isfinite(value))
                return false;
    return true;
}

// A leg whose IK bone asks for the given loop count.
std::vector<SIKRigBone> Leg(int32_t loops) {
    return {
        {u"thigh", {0, 10, 0}},
        {u"knee", {0, 5, 0.1f}, 0},
        {u"ankle", {0, 0, 0}, 1},
        {u"leg IK",
         {0, 0, 0},
         NoBone,
         Movable | IKFlag,
         2,
         loops,
         {{1, true, {-Pi, 0, 0}, {-0.008f, 0, 0}}, {0}}},
    };
}

TEST(HostileModel, LoopCountsBeyondTheLimitOrNegativeAreSolvedWithTheLimit) {
    for (const int32_t loops : {0x7FFFFFFF, -1, 1001}) {
        SCOPED_TRACE(loops);
        for (const EUpdatePath path : {EUpdatePath::Playback, EUpdatePath::Straightforward}) {
            CIKRig rig(Leg(loops));
            rig.Element().SetUpdatePath(path);
            *rig.Pose(3).GetPoseTranslation() = {0, 30, 4}; // out of reach: the solve never settles early
            rig.Update(1);
            EXPECT_LE(rig.Element().GetLastSolveIterations(), CDocBones::MostIKLoops);
            if (path == EUpdatePath::Straightforward) {
                EXPECT_EQ(rig.Element().GetLastSolveIterations(), CDocBones::MostIKLoops);
            }
            for (uint32_t i = 0; i < 4; ++i)
                EXPECT_TRUE(IsFinite(*rig.Pose(i).GetBoneMatrix())) << "bone " << i;
        }
    }
}

TEST(HostileModel, AChainOfTwoThousandLinksTurnsOnlyItsFirstLinks) {
    // A hanging chain of 2,000 bones pulled at its end by an IK bone listing every one of them, from
    // the end up, at 255 loops.
    constexpr uint32_t Length = 2000;
    std::vector<SIKRigBone> bones;
    std::vector<SIKLinkSpec> links;
    for (uint32_t i = 0; i < Length; ++i) {
        bones.push_back({u"link", {0.001f * float(i % 7), -float(i), 0}, i == 0 ? NoBone : i - 1});
        if (i + 1 < Length)
            links.push_back({Length - 2 - i});
    }
    bones.push_back({u"IK", {3, -float(Length) + 50, 2}, NoBone, Movable | IKFlag, Length - 1, 255, links});
    CIKRig rig(bones);
    rig.Update(1);
    for (uint32_t i = 0; i <= Length; ++i)
        ASSERT_TRUE(IsFinite(*rig.Pose(i).GetBoneMatrix())) << "bone " << i;
    // Links past the first 256 keep their rotation.
    const Vector untouched = *rig.Pose(Length - 2 - CDocBones::MostIKLinks).GetIKRotation();
    EXPECT_EQ(std::memcmp(&untouched, &static_cast<const Vector&>(QuaternionIdentity()), sizeof(Vector)), 0);
    EXPECT_NE(VectorGetW(*rig.Pose(Length - 2).GetIKRotation()), 1.0f);
}

TEST(HostileModel, ManyIKBonesOverOneLongChainStopAtTheModelsIKBudget) {
    const std::vector<SIKRigBone> bones = SharedLongChain();
    CIKRig fast(bones), straight(bones);
    straight.Element().SetUpdatePath(EUpdatePath::Straightforward);
    for (CIKRig* rig : {&fast, &straight}) {
        CStatus status;
        ASSERT_TRUE(rig->Element().UpdatePose(0, MatrixIdentity(), 1, 0, &status));
        EXPECT_EQ(rig->Element().GetLastPoseIKWork(), CDocBones::IKWorkPerPose);
        // The last IK bone's solve was skipped.
        EXPECT_EQ(rig->Element().GetLastSolveIterations(), 0u);
    }
    // Both walks stop at the same iteration of the same solve.
    for (uint32_t i = 0; i < bones.size(); ++i) {
        ASSERT_TRUE(IsFinite(*fast.Pose(i).GetBoneMatrix())) << "bone " << i;
        ASSERT_EQ(std::memcmp(fast.Pose(i).GetBoneMatrix(), straight.Pose(i).GetBoneMatrix(), sizeof(Matrix)),
                  0)
            << "bone " << i;
        ASSERT_EQ(std::memcmp(fast.Pose(i).GetIKRotation(), straight.Pose(i).GetIKRotation(), sizeof(Vector)),
                  0)
            << "bone " << i;
    }
    // The chain was turned before the budget ran out.
    EXPECT_NE(VectorGetW(*fast.Pose(bones.size() - 102).GetIKRotation()), 1.0f);
}

TEST(HostileModel, ACharacterSizedModelNeedsAFractionOfTheIKBudget) {
    CDocModel model;
    CStatus status;
    ASSERT_TRUE(CGeneratedCharacter::Build(model, &status));
    for (const uint32_t frame : {0u, 100u, 333u}) {
        model.GetBones().ResetAllBones();
        model.ApplyMotion(frame * TimePerFrame);
        ASSERT_TRUE(model.GetBones().UpdatePose(0, model.GetPlacement(), 1, 0, &status));
        EXPECT_GT(model.GetBones().GetLastPoseIKWork(), 0u);
        EXPECT_LT(model.GetBones().GetLastPoseIKWork(), CDocBones::IKWorkPerPose / 32) << "frame " << frame;
    }
}

CVMDMotionBone Key(uint32_t frame, Float3 position, Float4 rotation) {
    CVMDMotionBone key;
    key.GetFrame() = frame;
    std::memcpy(key.GetPosition(), &position, sizeof position);
    std::memcpy(key.GetRotation(), &rotation, sizeof rotation);
    for (uint32_t row = 0; row < 4; ++row) {
        key.GetInterpolation()[16 * row] = key.GetInterpolation()[16 * row + 4] = 20;
        key.GetInterpolation()[16 * row + 8] = key.GetInterpolation()[16 * row + 12] = 107;
    }
    return key;
}

TEST(HostileMotion, KeysThatAreNotFinitePoseFinitelyAndKeepTheirBytes) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float Inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Float3 position;
        Float4 rotation;
        Float3 expectedPosition; // what the key stands for when posed
        bool identity;           // whether its rotation counts as none
    } cases[] = {
        {"NaN position", {NaN, 1, 2}, {0, 0, 0, 1}, {0, 0, 0}, true},
        {"infinite position", {1, -Inf, 2}, {0, 0, 0, 1}, {0, 0, 0}, true},
        {"NaN rotation", {1, 2, 3}, {0, NaN, 0, 1}, {1, 2, 3}, true},
        {"infinite rotation", {1, 2, 3}, {Inf, 0, 0, 1}, {1, 2, 3}, true},
        {"huge rotation", {1, 2, 3}, {3e38f, 3e38f, 3e38f, 3e38f}, {1, 2, 3}, true},
        {"finite key", {1, 2, 3}, {0, 0.6f, 0, 0.8f}, {1, 2, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDocMotionsBone track;
        CStatus status;
        const CVMDMotionBone bad = Key(10, c.position, c.rotation);
        ASSERT_TRUE(track.GetBoneKeys().Add(Key(0, {0, 0, 0}, {0, 0, 0, 1}), nullptr, &status));
        ASSERT_TRUE(track.GetBoneKeys().Add(bad, nullptr, &status));
        for (const uint32_t time : {500u, 1000u, 1500u}) {
            CBoneMatrix pose;
            ASSERT_TRUE(track.Evaluate(time, &pose));
            Matrix local;
            pose.GetLocalMatrix(&local);
            EXPECT_TRUE(IsFinite(local)) << "time " << time;
            if (time < 1000)
                continue;
            EXPECT_EQ(pose.GetPoseTranslation()->x, c.expectedPosition.x);
            EXPECT_EQ(pose.GetPoseTranslation()->y, c.expectedPosition.y);
            EXPECT_EQ(pose.GetPoseTranslation()->z, c.expectedPosition.z);
            EXPECT_EQ(VectorGetW(*pose.GetPoseRotation()), c.identity ? 1.0f : 0.8f);
        }
        // What export writes is the key as it was read.
        const CVMDMotionBone& kept = *track.GetBoneKeys().GetAt(1);
        EXPECT_EQ(std::memcmp(kept.GetPosition(), bad.GetPosition(), 3 * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(kept.GetRotation(), bad.GetRotation(), 4 * sizeof(float)), 0);
    }
}

// A model of 300 bones with 1-byte bone indices, so that 255 in an index field means none: bones 256
// on have the parent byte 0xFF, the second-last inherits from 0xFF, the last is an IK bone whose
// target and link are 0xFF, and one simulated rigid body names bone 0xFF.
std::vector<uint8_t> ModelWithOneByteBoneIndices() {
    PmxFixture::SGlobals globals;
    globals.boneIndexSize = 1;
    globals.extraUVCount = 0;
    PmxFixture::CWriter w(globals);
    w.Header();
    for (const char* text : {"model", "model", "", ""})
        w.Text(text);
    for (int section = 0; section < 4; ++section) // vertices, faces, textures, materials
        w.U32(0);
    w.U32(300);
    for (uint32_t b = 0; b < 300; ++b) {
        w.Text("bone" + std::to_string(b));
        w.Text("");
        w.Floats({float(b % 10), float(b / 10), 0});
        w.Index(1, b == 0 || b > 255 ? PmxFixture::None : int64_t(b) - 1);
        w.I32(0);
        const uint16_t flags = b == 298 ? 0x011E : b == 299 ? 0x003E : 0x001E;
        w.U16(flags);
        w.Floats({0, 1, 0});
        if (b == 298) {
            w.Index(1, PmxFixture::None);
            w.F32(1.0f);
        }
        if (b == 299) {
            w.Index(1, PmxFixture::None);
            w.I32(10);
            w.F32(1.0f);
            w.U32(1);
            w.Index(1, PmxFixture::None);
            w.U8(0);
        }
    }
    w.U32(0); // morphs
    w.U32(0); // display groups
    w.U32(1);
    w.Text("body");
    w.Text("");
    w.Index(1, PmxFixture::None);
    w.U8(0);       // group
    w.U16(0xFFFF); // collides with every group
    w.U8(0);       // sphere
    w.Floats({1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0.5f, 0.5f, 0, 0.5f});
    w.U8(1);  // simulated
    w.U32(0); // joints
    return w.Bytes();
}

TEST(HostileModel, TheIndexLimitOfAOneByteBoneIndexNamesNoBone) {
    const std::vector<uint8_t> bytes = ModelWithOneByteBoneIndices();
    for (const EUpdatePath path : {EUpdatePath::Playback, EUpdatePath::Straightforward}) {
        CDocModel model;
        CStatus status;
        ASSERT_TRUE(model.GetModelFile().LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status));
        ASSERT_TRUE(model.InitElements(&status));
        model.AttachElements();
        CDocBones& bones = model.GetBones();
        bones.SetUpdatePath(path);
        // Bone 255 turns and moves; nothing may follow it.
        bones.SetBoneRotationRaw(255, QuaternionRotationAxis(VectorSet(0, 0, 1, 0), HalfPi));
        bones.SetBoneTranslationRaw(255, {5, 0, 0});
        ASSERT_TRUE(bones.UpdatePose(0, MatrixIdentity(), 1, 0, &status));
        ASSERT_TRUE(bones.UpdatePose(1, MatrixIdentity(), 1, 0, &status));
        for (uint32_t i = 256; i < 300; ++i) {
            Float4x4 global;
            StoreFloat4x4(&global, bones.GetBoneMatrix(i));
            for (int row = 0; row < 4; ++row)
                for (int column = 0; column < 4; ++column)
                    ASSERT_EQ(global.m[row][column], row == column ? 1.0f : 0.0f) << "bone " << i;
        }
        EXPECT_EQ(bones.GetParentIndex(256), CDocBones::NoBone);
        EXPECT_EQ(model.GetModelFile().GetBones().GetAt(255)->GetPhysicsDriven(), 0u)
            << "the body on bone 0xFF drives no bone";
    }
}

} // namespace
} // namespace DocData
