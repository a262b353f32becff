#include "Doc/tests/BoneRig.h"

#include <cmath>
#include <gtest/gtest.h>

namespace DocData {
namespace {

using namespace Platform;

constexpr float Degree = Pi / 180.0f;
constexpr uint16_t Movable = 0x0002 | 0x0004;
constexpr uint16_t InheritRotation = 0x0100;
constexpr uint16_t InheritTranslation = 0x0200;
constexpr uint16_t LocalInherit = 0x0080;
constexpr uint16_t IK = 0x0020;
constexpr uint16_t AfterPhysics = 0x1000;

void ExpectMatrixNear(const Matrix& actual, const Matrix& expected, float tolerance = 1e-5f) {
    Float4x4 a, e;
    StoreFloat4x4(&a, actual);
    StoreFloat4x4(&e, expected);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(a.m[row][column], e.m[row][column], tolerance)
                << "row " << row << " column " << column;
}

void ExpectFloat3Near(const Float3& actual, const Float3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// The rotation a quaternion stands for, as the same rotation with a non-negative w.
void ExpectSameRotation(Vector actual, Vector expected) {
    if (VectorGetW(actual) < 0)
        actual = VectorNegate(actual);
    if (VectorGetW(expected) < 0)
        expected = VectorNegate(expected);
    EXPECT_NEAR(VectorGetX(actual), VectorGetX(expected), 1e-5f);
    EXPECT_NEAR(VectorGetY(actual), VectorGetY(expected), 1e-5f);
    EXPECT_NEAR(VectorGetZ(actual), VectorGetZ(expected), 1e-5f);
    EXPECT_NEAR(VectorGetW(actual), VectorGetW(expected), 1e-5f);
}

Vector Turn(float x, float y, float z, float degrees) {
    return QuaternionRotationAxis(VectorSet(x, y, z, 0), degrees * Degree);
}

Matrix Rows(std::initializer_list<float> values) {
    Float4x4 m;
    auto it = values.begin();
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            m.m[row][column] = *it++;
    return LoadFloat4x4(&m);
}

// Root at the origin turned 90° about Z; its child at (0, 1, 0) moved by (1, 0, 0); the grandchild at
// (0, 2, 0) turned 90° about X. Worked out by hand with row vectors (x turns onto y about Z, y onto z
// about X): the grandchild's tail (0, 3, 0) ends at (−2, 1, 1).
const Matrix ChainGlobal[3] = {
    Rows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
    Rows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1}),
    Rows({0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, -2, 1, -2, 1}),
};

std::vector<SRigBone> Chain() {
    return {{{0, 0, 0}}, {{0, 1, 0}, 0}, {{0, 2, 0}, 1}};
}

void PoseChain(CBoneRig<>& rig) {
    *rig.Pose(0).GetPoseRotation() = Turn(0, 0, 1, 90);
    *rig.Pose(1).GetPoseTranslation() = {1, 0, 0};
    *rig.Pose(2).GetPoseRotation() = Turn(1, 0, 0, 90);
}

TEST(PoseUpdate, ChainGivesTheHandWorkedGlobalMatricesByEveryRoute) {
    CBoneRig<> rig(Chain());
    PoseChain(rig);
    for (uint32_t i = 0; i < 3; ++i) {
        Matrix recursive;
        rig.Element().ComputeBoneMatrixRecursive(&recursive, i);
        ExpectMatrixNear(recursive, ChainGlobal[i]);
        ExpectMatrixNear(*rig.Pose(i).GetBoneMatrix(), MatrixIdentity()); // nothing stored
    }

    // Recomputing the grandchild with recursion and storing stores its whole chain.
    Matrix global;
    rig.Element().ComputeBoneMatrix(&global, 2, 1, 1);
    for (uint32_t i = 0; i < 3; ++i)
        ExpectMatrixNear(*rig.Pose(i).GetBoneMatrix(), ChainGlobal[i]);

    CBoneRig<> updated(Chain());
    PoseChain(updated);
    updated.Update();
    for (uint32_t i = 0; i < 3; ++i) {
        ExpectMatrixNear(*updated.Pose(i).GetBoneMatrix(), ChainGlobal[i]);
        ExpectMatrixNear(LoadFloat4x4(&updated.Element().GetPalette()[i]), MatrixTranspose(ChainGlobal[i]));
    }
    const Vector tail = Vector3TransformCoord(VectorSet(0, 3, 0, 1), *updated.Pose(2).GetBoneMatrix());
    EXPECT_NEAR(VectorGetX(tail), -2, 1e-5f);
    EXPECT_NEAR(VectorGetY(tail), 1, 1e-5f);
    EXPECT_NEAR(VectorGetZ(tail), 1, 1e-5f);
}

TEST(PoseUpdate, StoredParentStepAndRecursiveStepWithoutStore) {
    CBoneRig<> rig(Chain());
    PoseChain(rig);
    // From stored (identity) parents only the bone's own turn about its head counts.
    Matrix global;
    rig.Element().ComputeBoneMatrix(&global, 2, 0, 0);
    ExpectMatrixNear(global, Rows({1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 2, -2, 1}));
    ExpectMatrixNear(*rig.Pose(2).GetBoneMatrix(), MatrixIdentity());

    // Recursing without store recomputes and stores the parent from its stored parent, not bone 2.
    *rig.Pose(0).GetBoneMatrix() = ChainGlobal[0];
    rig.Element().ComputeBoneMatrix(&global, 2, 1, 0);
    ExpectMatrixNear(global, ChainGlobal[2]);
    ExpectMatrixNear(*rig.Pose(1).GetBoneMatrix(), ChainGlobal[1]);
    ExpectMatrixNear(*rig.Pose(2).GetBoneMatrix(), MatrixIdentity());
}

TEST(PoseUpdate, IndicesOutsideTheBonesGiveTheIdentityAndAreNeverFollowed) {
    // Bone 1's parent and inherit parent lie outside the bones; bone 2 has fewer pose records than PMX
    // bones would allow (records are resized below).
    CBoneRig<> rig({{{0, 0, 0}}, {{0, 1, 0}, 7, Movable | InheritRotation | InheritTranslation, 0, 9, 0.5f}});
    *rig.Pose(1).GetPoseRotation() = Turn(0, 0, 1, 90);
    *rig.Pose(1).GetInheritRotation() = Turn(1, 0, 0, 10);
    *rig.Pose(1).GetInheritTranslation() = {1, 2, 3};
    rig.Element().ApplyInherit(1);
    ExpectSameRotation(*rig.Pose(1).GetInheritRotation(), Turn(1, 0, 0, 10));
    ExpectFloat3Near(*rig.Pose(1).GetInheritTranslation(), {1, 2, 3});

    Matrix global;
    for (const uint32_t i : {2u, 1000u, NoBone}) {
        rig.Element().ComputeBoneMatrix(&global, i, 1, 1);
        ExpectMatrixNear(global, MatrixIdentity());
        rig.Element().ComputeBoneMatrixRecursive(&global, i);
        ExpectMatrixNear(global, MatrixIdentity());
        rig.Element().UpdateBone(i, MatrixIdentity());
        rig.Element().ApplyInherit(i);
    }
    // The invalid parent is no parent: the bone turns about its own head.
    rig.Element().ComputeBoneMatrixRecursive(&global, 1);
    Matrix local;
    rig.Pose(1).GetLocalMatrix(&local);
    ExpectMatrixNear(global, MatrixMultiply(MatrixMultiply(MatrixTranslation(0, -1, 0), local),
                                            MatrixTranslation(0, 1, 0)));

    // Fewer pose records than PMX bones: the bone without a record is left alone.
    CStatus status;
    ASSERT_TRUE(rig.Element().GetBoneMatrices().Resize(1, &status));
    rig.Element().UpdatePoseNoIK(0, MatrixIdentity());
    rig.Element().ComputeBoneMatrix(&global, 1, 1, 1);
    ExpectMatrixNear(global, MatrixIdentity());
}

TEST(PoseUpdate, InheritedRotationIsTheSourcesWholeRotationShapedByTheRatio) {
    // Bone 0 turns 90° about Y in its pose, 20° about Y by IK and carries an inherited 30° about Y of its
    // own (from bone 2 when it is itself an inheriting bone): 140° about Y in all, which bone 1 inherits
    // whether the inheritance is local or not and whatever bone 0 inherits itself.
    struct Case {
        uint16_t flags;
        float ratio;
        bool chained;
        Vector expected;
    } cases[] = {
        {InheritRotation, 1.0f, false, Turn(0, 1, 0, 140)},
        {InheritRotation, 0.5f, false, Turn(0, 1, 0, 70)},
        {InheritRotation, -1.0f, false, Turn(0, 1, 0, -140)},
        {InheritRotation, 0.0f, false, QuaternionIdentity()},
        {InheritRotation | LocalInherit, 1.0f, false, Turn(0, 1, 0, 140)},
        {InheritTranslation, 1.0f, false, QuaternionIdentity()}, // rotation not inherited
        {InheritRotation, 1.0f, true, Turn(0, 1, 0, 140)},
        {InheritRotation, 0.5f, true, Turn(0, 1, 0, 70)},
        {InheritRotation | LocalInherit, -1.0f, true, Turn(0, 1, 0, -140)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "flags " << c.flags << " ratio " << c.ratio << " chained " << c.chained);
        const uint16_t sourceFlags = c.chained ? Movable | InheritRotation : Movable;
        CBoneRig<> rig({{{0, 0, 0}, NoBone, sourceFlags, 0, 2, 1.0f},
                        {{0, 1, 0}, NoBone, uint16_t(Movable | c.flags), 0, 0, c.ratio},
                        {{0, 2, 0}}});
        *rig.Pose(0).GetPoseRotation() = Turn(0, 1, 0, 90);
        *rig.Pose(0).GetIKRotation() = Turn(0, 1, 0, 20);
        *rig.Pose(0).GetInheritRotation() = Turn(0, 1, 0, 30);
        rig.Element().ApplyInherit(1);
        ExpectSameRotation(*rig.Pose(1).GetInheritRotation(), c.expected);
    }
    // The parts compose in the order of the local matrix: the inherited rotation first, then the pose,
    // the bone morph and IK.
    CBoneRig<> rig({{{0, 0, 0}}, {{0, 1, 0}, NoBone, uint16_t(Movable | InheritRotation), 0, 0, 1.0f}});
    *rig.Pose(0).GetIKRotation() = Turn(0, 0, 1, 90);
    *rig.Pose(0).GetSecondRotation() = Turn(0, 1, 0, 90);
    *rig.Pose(0).GetPoseRotation() = Turn(1, 0, 0, 90);
    *rig.Pose(0).GetInheritRotation() = Turn(0, 0, 1, -90);
    rig.Element().ApplyInherit(1);
    const Vector first = Turn(0, 0, 1, -90), second = Turn(1, 0, 0, 90), third = Turn(0, 1, 0, 90),
                 last = Turn(0, 0, 1, 90);
    ExpectSameRotation(*rig.Pose(1).GetInheritRotation(),
                       QuaternionProduct(last, QuaternionProduct(third, QuaternionProduct(second, first))));
}

TEST(PoseUpdate, InheritedTranslationFollowsTheRatioAndTheLocalFlag) {
    // Bone 0's pose moves it by (1, 0, 0), its bone morph by (0, 2, 0) and its own inheritance by
    // (0, 0, 4); the local form leaves out the parent's inherited part, the other form keeps all three.
    struct Case {
        uint16_t flags;
        float ratio;
        Float3 parentSecond, parentInherit, expected;
    } cases[] = {
        {InheritTranslation, 1.0f, {}, {}, {1, 0, 0}},
        {InheritTranslation | LocalInherit, 1.0f, {}, {}, {1, 0, 0}},
        {InheritTranslation, 1.0f, {0, 2, 0}, {0, 0, 4}, {1, 2, 4}},
        {InheritTranslation | LocalInherit, 1.0f, {0, 2, 0}, {0, 0, 4}, {1, 2, 0}},
        {InheritTranslation, 0.5f, {0, 2, 0}, {0, 0, 4}, {0.5f, 1, 2}},
        {InheritTranslation, -1.0f, {}, {}, {-1, 0, 0}},
        {InheritRotation, 1.0f, {}, {}, {0, 0, 0}}, // translation not inherited
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " ratio " << c.ratio);
        CBoneRig<> rig({{{0, 0, 0}}, {{0, 1, 0}, NoBone, uint16_t(Movable | c.flags), 0, 0, c.ratio}});
        *rig.Pose(0).GetPoseTranslation() = {1, 0, 0};
        *rig.Pose(0).GetSecondTranslation() = c.parentSecond;
        *rig.Pose(0).GetInheritTranslation() = c.parentInherit;
        rig.Element().ApplyInherit(1);
        ExpectFloat3Near(*rig.Pose(1).GetInheritTranslation(), c.expected);
    }
}

TEST(PoseUpdate, PhasesFollowTransformLevelsThenPhysics) {
    // Each bone inherits the translation of the one before it in the intended order 2, 1, 0, then 3;
    // indices run the other way, so only the order by levels passes the full translation down.
    CBoneRig<> rig({
        {{0, 0, 0}, NoBone, Movable | InheritTranslation, 2, 1, 1.0f},
        {{0, 0, 0}, NoBone, Movable | InheritTranslation, 1, 2, 1.0f},
        {{0, 0, 0}, NoBone, Movable, 0},
        {{0, 0, 0}, NoBone, Movable | InheritTranslation | AfterPhysics, 0, 0, 1.0f},
    });
    *rig.Pose(2).GetPoseTranslation() = {1, 0, 0};
    CStatus status;
    ASSERT_TRUE(rig.Element().UpdatePose(0, MatrixIdentity(), 0, 0, &status));
    ExpectFloat3Near(*rig.Pose(1).GetInheritTranslation(), {1, 0, 0});
    ExpectFloat3Near(*rig.Pose(0).GetInheritTranslation(), {1, 0, 0});
    ExpectMatrixNear(*rig.Pose(0).GetBoneMatrix(), MatrixTranslation(1, 0, 0));
    // The after-physics bone waits for its own phase.
    ExpectFloat3Near(*rig.Pose(3).GetInheritTranslation(), {0, 0, 0});
    ExpectMatrixNear(*rig.Pose(3).GetBoneMatrix(), MatrixIdentity());

    ASSERT_TRUE(rig.Element().UpdatePose(1, MatrixIdentity(), 0, 0, &status));
    ExpectFloat3Near(*rig.Pose(3).GetInheritTranslation(), {1, 0, 0});
    ExpectMatrixNear(*rig.Pose(3).GetBoneMatrix(), MatrixTranslation(1, 0, 0));
}

TEST(PoseUpdate, UpdateWithoutABuiltOrderFailsAndTouchesNothing) {
    CBoneRig<> rig(Chain());
    PoseChain(rig);
    CDocBones unordered; // linked and sized, but its order was never built
    CStatus status;
    unordered.SetSourceLink(&rig.Source(), &status);
    ASSERT_TRUE(unordered.GetBoneMatrices().Resize(3, &status));
    *unordered.GetBoneMatrices().GetAt(0)->GetPoseRotation() = Turn(0, 0, 1, 90);
    EXPECT_FALSE(unordered.UpdatePose(0, MatrixIdentity(), 0, 0, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    ExpectMatrixNear(*unordered.GetBoneMatrices().GetAt(0)->GetBoneMatrix(), MatrixIdentity());
    unordered.UpdatePoseNoIK(0, MatrixIdentity()); // lists no bone: updates none, reads nothing beyond
    ExpectMatrixNear(*unordered.GetBoneMatrices().GetAt(0)->GetBoneMatrix(), MatrixIdentity());
}

// Records the IK steps the update asks for; every IK bone "solves" by turning its pose a little.
class CRecordingIKBones : public CDocBones {
public:
    BOOL SolveBoneIK(uint32_t i, CStatus* pStatus) override {
        solved.push_back(i);
        return SuccessReturn(pStatus);
    }
    BOOL MoveIKBoneToTarget(uint32_t ikBone, uint32_t target, CStatus* pStatus) override {
        snapped.push_back({ikBone, target});
        return ErrorReturn(pStatus, StatusFailed); // a failure the update ignores
    }
    void UpdateBone(uint32_t i, const Matrix& placement) override {
        ++updates;
        updated.push_back(i);
        CDocBones::UpdateBone(i, placement);
    }
    std::vector<uint32_t> updated;
    std::vector<uint32_t> solved;
    std::vector<std::pair<uint32_t, uint32_t>> snapped;
    int updates = 0;
};

TEST(PoseUpdate, EachPhaseUpdatesItsBonesByLevelThenIndex) {
    struct Case {
        std::vector<std::pair<int32_t, uint16_t>> levelsAndFlags;
        std::vector<uint32_t> before, after;
    } cases[] = {
        {{{0, 0}, {2, 0}, {1, 0}, {0, AfterPhysics}}, {0, 2, 1}, {3}},
        {{{1, AfterPhysics}, {0, AfterPhysics}, {1, 0}, {0, 0}, {-1, 0}}, {3, 2, 4}, {1, 0}},
        {{{0, 0}, {0, 0}, {0, 0}}, {0, 1, 2}, {}},
    };
    for (const Case& c : cases) {
        std::vector<SRigBone> bones;
        for (const auto& [level, flags] : c.levelsAndFlags)
            bones.push_back({{0, 0, 0}, NoBone, uint16_t(Movable | flags), level});
        CBoneRig<CRecordingIKBones> rig(bones);
        CStatus status;
        ASSERT_TRUE(rig.Element().UpdatePose(0, MatrixIdentity(), 0, 0, &status));
        EXPECT_EQ(rig.Element().updated, c.before);
        rig.Element().updated.clear();
        rig.Element().UpdatePoseNoIK(1, MatrixIdentity());
        EXPECT_EQ(rig.Element().updated, c.after);
    }
}

TEST(PoseUpdate, EachIKSolveBringsTheWholePhaseUpToDateAgain) {
    CBoneRig<CRecordingIKBones> rig({
        {{0, 0, 0}},
        {{0, 1, 0}, 0, Movable | IK, 0, NoBone, 0, 0},
        {{0, 2, 0}, 0, Movable | IK, 0, NoBone, 0, 1},
        {{0, 3, 0}, 0, Movable | AfterPhysics},
    });
    CStatus status;
    ASSERT_TRUE(rig.Element().UpdatePose(0, MatrixIdentity(), 1, 1, &status));
    EXPECT_EQ(status.GetStatus(), StatusSuccess);
    EXPECT_EQ(rig.Element().solved, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(rig.Element().snapped, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {2, 1}}));
    EXPECT_EQ(rig.Element().updates, 3 + 3 + 3); // the phase's three bones, then twice again

    rig.Element().solved.clear();
    rig.Element().updates = 0;
    ASSERT_TRUE(rig.Element().UpdatePose(0, MatrixIdentity(), 0, 0, &status));
    EXPECT_TRUE(rig.Element().solved.empty());
    EXPECT_EQ(rig.Element().updates, 3);
}

TEST(PoseUpdate, MarkersAndPaletteFollowTheBones) {
    CBoneRig<> rig(Chain());
    PoseChain(rig);
    CDocBones::BoneMarkers markers;
    CStatus status;
    rig.Element().SetBonePrimitives(&markers, &status);
    rig.Update();               // no markers built yet: nothing is placed, nothing breaks
    for (int i = 0; i < 2; ++i) // fewer markers than bones
        ASSERT_TRUE(markers.Add(CBoneMarker(), nullptr, &status));
    *rig.Pose(1).GetDisplayFlag() = 1;
    rig.Element().GetDisplayMode() = 1;
    const Matrix placement = MatrixTranslation(0, 0, 5);
    for (uint32_t i = 0; i < 3; ++i)
        rig.Element().UpdateBone(i, placement);
    ExpectMatrixNear(*markers.GetAt(0)->GetWorldMatrix(), MatrixMultiply(ChainGlobal[0], placement));
    ExpectMatrixNear(*markers.GetAt(1)->GetWorldMatrix(), MatrixMultiply(ChainGlobal[1], placement));
    EXPECT_FLOAT_EQ(markers.GetAt(0)->GetColour()->z, 0.8f); // unchecked while the checks show
    EXPECT_FLOAT_EQ(markers.GetAt(1)->GetColour()->z, 0.5f);
    // The bone matrices and the palette stay in model space.
    ExpectMatrixNear(*rig.Pose(2).GetBoneMatrix(), ChainGlobal[2]);
    ExpectMatrixNear(LoadFloat4x4(&rig.Element().GetPalette()[2]), MatrixTranspose(ChainGlobal[2]));
}

TEST(PoseUpdate, BonesBeyondThePaletteAreStoredWithoutAnEntry) {
    std::vector<SRigBone> bones(1100);
    bones[1050].position = {0, 1, 0};
    CBoneRig<> rig(bones);
    *rig.Pose(1050).GetPoseTranslation() = {3, 0, 0};
    *rig.Pose(1023).GetPoseTranslation() = {2, 0, 0};
    rig.Update();
    ExpectMatrixNear(*rig.Pose(1050).GetBoneMatrix(), MatrixTranslation(3, 0, 0));
    ExpectMatrixNear(LoadFloat4x4(&rig.Element().GetPalette()[1023]),
                     MatrixTranspose(MatrixTranslation(2, 0, 0)));
}

TEST(PoseUpdate, ParentCyclesEndTheWalkAsIfAtTheRoot) {
    // 0 and 1 are each other's parent, 2 is its own, 3 hangs below the cycle.
    CBoneRig<> rig({{{0, 0, 0}, 1}, {{0, 1, 0}, 0}, {{0, 2, 0}, 2}, {{0, 3, 0}, 0}});
    for (uint32_t i = 0; i < 4; ++i) {
        *rig.Pose(i).GetPoseRotation() = Turn(0, 0, 1, 10.0f * float(i + 1));
        *rig.Pose(i).GetPoseTranslation() = {0.1f, 0, 0};
    }
    auto aboutHead = [&](uint32_t i) {
        Matrix local;
        rig.Pose(i).GetLocalMatrix(&local);
        const float* p = rig.Source().GetAt(i)->GetPosition();
        return MatrixMultiply(MatrixMultiply(MatrixTranslation(-p[0], -p[1], -p[2]), local),
                              MatrixTranslation(p[0], p[1], p[2]));
    };
    // From 3 the walk passes 0 and 1 and stops before coming back to 0.
    Matrix global;
    rig.Element().ComputeBoneMatrixRecursive(&global, 3);
    ExpectMatrixNear(global, MatrixMultiply(MatrixMultiply(aboutHead(3), aboutHead(0)), aboutHead(1)));
    rig.Element().ComputeBoneMatrix(&global, 3, 1, 1);
    ExpectMatrixNear(global, MatrixMultiply(MatrixMultiply(aboutHead(3), aboutHead(0)), aboutHead(1)));
    ExpectMatrixNear(*rig.Pose(1).GetBoneMatrix(), aboutHead(1));
    rig.Element().ComputeBoneMatrixRecursive(&global, 2);
    ExpectMatrixNear(global, aboutHead(2));

    // Frame after frame the update stays finite, and a bone that is its own parent does not build on
    // its own last matrix.
    for (int frame = 0; frame < 1000; ++frame)
        rig.Update();
    ExpectMatrixNear(*rig.Pose(2).GetBoneMatrix(), aboutHead(2));
    for (uint32_t i = 0; i < 4; ++i) {
        Float4x4 m;
        StoreFloat4x4(&m, *rig.Pose(i).GetBoneMatrix());
        for (const float value : m.m[3])
            EXPECT_TRUE(std::isfinite(value)) << "bone " << i;
    }
}

} // namespace
} // namespace DocData
