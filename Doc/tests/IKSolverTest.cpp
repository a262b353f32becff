#include "Common/RotationMath.h"
#include "Doc/IKLinkLimits.h"
#include "Doc/tests/IKRig.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace DocData {
namespace {

using namespace Platform;

enum : uint32_t { Thigh, Knee, Ankle, LegIK };

const SIKLinkSpec KneeLink = {Knee, true, {-Pi, 0, 0}, {-0.008f, 0, 0}};

// A leg of two 5-unit links hanging down from the thigh's head at (0, 10, 0), and its IK bone at the
// ankle pulling the ankle; the knee bends about X only, to the negative side.
std::vector<SIKRigBone> Leg(int32_t loops, uint32_t target = Ankle) {
    return {
        {u"thigh", {0, 10, 0}},
        {u"knee", {0, 5, 0}, Thigh},
        {u"ankle", {0, 0, 0}, Knee},
        {u"leg IK", {0, 0, 0}, NoBone, Movable | IKFlag, target, loops, {KneeLink, {Thigh}}},
    };
}

void MoveGoal(CIKRig& rig, Float3 goal) {
    *rig.Pose(LegIK).GetPoseTranslation() = goal;
}

float Distance(Vector a, Vector b) {
    return Vector3Length(VectorSubtract(a, b));
}

Vector Point(Float3 p) {
    return VectorSet(p.x, p.y, p.z, 1);
}

// The knee's whole local rotation split with X as its widest axis.
Float3 KneeAngles(CIKRig& rig) {
    Matrix local;
    rig.Pose(Knee).GetLocalMatrix(&local);
    Float3 angles;
    QuaternionToEulerZ(QuaternionRotationMatrix(local), &angles);
    return angles;
}

bool IsFinite(Vector q) {
    return std::isfinite(VectorGetX(q)) && std::isfinite(VectorGetY(q)) && std::isfinite(VectorGetZ(q)) &&
           std::isfinite(VectorGetW(q));
}

void ExpectSameRotation(Vector actual, Vector expected, float tolerance = 1e-5f) {
    if (Vector4Dot(actual, expected) < 0)
        actual = VectorNegate(actual);
    for (int lane = 0; lane < 4; ++lane) {
        Float4 a, e;
        StoreFloat4(&a, actual);
        StoreFloat4(&e, expected);
        EXPECT_NEAR((&a.x)[lane], (&e.x)[lane], tolerance) << "lane " << lane;
    }
}

// Every field the solver or the update could write, for "nothing changed" checks.
std::vector<Float4x4> Snapshot(CIKRig& rig) {
    std::vector<Float4x4> values;
    for (uint32_t i = 0; i < rig.Element().GetBoneMatrices().GetCount(); ++i) {
        CBoneMatrix& pose = rig.Pose(i);
        Float4x4 m;
        StoreFloat4x4(&m, *pose.GetBoneMatrix());
        values.push_back(m);
        StoreFloat4(reinterpret_cast<Float4*>(m.m[0]), *pose.GetIKRotation());
        StoreFloat4(reinterpret_cast<Float4*>(m.m[1]), *pose.GetPoseRotation());
        values.push_back(m);
    }
    return values;
}

void ExpectUnchanged(const std::vector<Float4x4>& before, const std::vector<Float4x4>& after) {
    ASSERT_EQ(before.size(), after.size());
    for (size_t k = 0; k < before.size(); ++k)
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                EXPECT_EQ(before[k].m[row][column], after[k].m[row][column]) << k;
}

TEST(IKSolver, ReachableGoalIsMetWithTheKneeBentInsideItsLimits) {
    const Float3 goals[] = {{0, 3, 1}, {0, 4, -2}, {1, 2, 0.5f}, {-2, 6, 1}};
    for (const Float3& goal : goals) {
        SCOPED_TRACE(testing::Message() << goal.x << ", " << goal.y << ", " << goal.z);
        CIKRig rig(Leg(40));
        MoveGoal(rig, goal);
        rig.Update(1);
        EXPECT_LT(Distance(rig.Head(Ankle), Point(goal)), 0.01f);
        const Float3 knee = KneeAngles(rig);
        EXPECT_LT(knee.x, 0.0f);
        EXPECT_GE(knee.x, -Pi);
        EXPECT_LE(knee.x, -0.008f + 1e-5f);
        EXPECT_NEAR(knee.y, 0.0f, 1e-4f);
        EXPECT_NEAR(knee.z, 0.0f, 1e-4f);
        // The solve writes IK rotations only.
        for (uint32_t i : {Thigh, Knee})
            ExpectSameRotation(*rig.Pose(i).GetPoseRotation(), QuaternionIdentity());
    }
}

TEST(IKSolver, FirstIterationBendsTheKneeByNineTenthsOfItsMissingAngle) {
    CIKRig rig(Leg(1));
    const Float3 goal = {0, 3, 1};
    MoveGoal(rig, goal);
    rig.Update(1);
    // At the knee (0, 5, 0): the thigh's head lies straight up, the goal at (0, -2, 1).
    const float theta = std::acos(-2.0f / std::sqrt(5.0f));
    const float bend = -(Pi - theta) * 0.9f;
    ExpectSameRotation(*rig.Pose(Knee).GetIKRotation(), QuaternionRotationMatrix(MatrixRotationX(bend)));
}

TEST(IKSolver, GoalBeyondReachLeavesTheLegStretchedTowardsIt) {
    // The last goal lies on the leg's own line: the directions at the knee are exactly opposite.
    const Float3 goals[] = {{0, -5, 3}, {4, -8, -2}, {0, -20, 0}};
    for (const Float3& goal : goals) {
        SCOPED_TRACE(testing::Message() << goal.x << ", " << goal.y << ", " << goal.z);
        CIKRig rig(Leg(40));
        MoveGoal(rig, goal);
        rig.Update(1);
        for (uint32_t i : {Thigh, Knee})
            EXPECT_TRUE(IsFinite(*rig.Pose(i).GetIKRotation()));
        const Vector hip = rig.Head(Thigh);
        const Vector reach = VectorSubtract(rig.Head(Ankle), hip);
        EXPECT_GT(Vector3Length(reach), 9.99f);
        const Vector wanted = Vector3Normalize(VectorSubtract(Point(goal), hip));
        EXPECT_GT(Vector3Dot(Vector3Normalize(reach), wanted), 0.9999f);
    }
}

TEST(IKSolver, StretchedSlantedChainStaysFinite) {
    // A chain along a slanted line whose goal lies further along it: at the middle bone the directions
    // to the root and to the goal are opposite, and rounding carries their dot product below -1.
    const Float3 u = {0.37f, 0.22f, 1.0f};
    const auto along = [u](float k) {
        return Float3{k * u.x, k * u.y, k * u.z};
    };
    std::vector<SIKRigBone> chain = {
        {u"root", along(-1)},
        {u"middle", {0, 0, 0}, 0},
        {u"tip", along(2), 1},
        {u"IK", along(2), NoBone, Movable | IKFlag, 2, 10, {{1, true, {-Pi, 0, 0}, {-0.008f, 0, 0}}, {0}}},
    };
    CIKRig rig(chain);
    *rig.Pose(3).GetPoseTranslation() = along(2);
    rig.Update(1);
    for (uint32_t i : {0u, 1u})
        EXPECT_TRUE(IsFinite(*rig.Pose(i).GetIKRotation()));
    EXPECT_TRUE(IsFinite(rig.Head(2)));
    // The hinge estimate alone: a straight knee is bent to the nearest end of its range.
    const Vector direction = VectorSet(u.x, u.y, u.z, 0);
    Vector rotation = QuaternionIdentity();
    EXPECT_TRUE(RotateIKHinge(rotation, direction, VectorScale(direction, -2), {-Pi, 0, 0}, {-0.008f, 0, 0}));
    ExpectSameRotation(rotation, QuaternionRotationMatrix(MatrixRotationX(-0.008f)));
}

TEST(IKSolver, RefusedOrEmptySolvesChangeNothing) {
    struct Case {
        const char* name;
        int32_t loops;
        uint32_t target;
        uint32_t ikEnabled;
        BOOL result;
        uint32_t code;
    };
    const Case cases[] = {
        {"IK switched off", 40, Ankle, 0, 0, StatusWrongState},
        {"loop count 0", 0, Ankle, 1, 1, StatusSuccess},
        {"target none", 40, NoBone, 1, 0, StatusOutOfRange},
        {"target out of range", 40, 17, 1, 0, StatusOutOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIKRig rig(Leg(c.loops, c.target));
        MoveGoal(rig, {0, 3, 1});
        *rig.Pose(LegIK).GetIKEnabled() = c.ikEnabled;
        // An IK rotation left by an earlier solve must survive.
        *rig.Pose(Knee).GetIKRotation() = QuaternionRotationMatrix(MatrixRotationX(-0.25f));
        rig.Update(0);
        const std::vector<Float4x4> before = Snapshot(rig);
        CStatus status;
        EXPECT_EQ(rig.Element().SolveBoneIK(LegIK, &status), c.result);
        EXPECT_EQ(status.GetStatus(), c.code);
        ExpectUnchanged(before, Snapshot(rig));
        // The pose update goes on past such a bone.
        rig.Update(1);
        ExpectUnchanged(before, Snapshot(rig));
    }
}

TEST(IKSolver, SolveRefusesBonesThatAreNotIKBones) {
    CIKRig rig(Leg(40));
    CStatus status;
    EXPECT_FALSE(rig.Element().SolveBoneIK(Knee, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_FALSE(rig.Element().SolveBoneIK(9, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
}

TEST(IKSolver, BakingFoldsIKIntoThePoseWithoutMovingAnyBone) {
    CIKRig solved(Leg(40));
    CIKRig baked(Leg(40));
    for (CIKRig* rig : {&solved, &baked}) {
        MoveGoal(*rig, {1, 3, 1});
        *rig->Pose(Thigh).GetPoseRotation() = QuaternionRotationMatrix(MatrixRotationY(0.4f));
    }
    solved.Update(1);
    baked.Element().BakeIKIntoPose();
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ExpectSameRotation(*baked.Pose(i).GetIKRotation(), QuaternionIdentity(), 0.0f);
        Matrix expected, actual;
        solved.Pose(i).GetLocalMatrix(&expected);
        baked.Pose(i).GetLocalMatrix(&actual);
        ExpectSameRotation(QuaternionRotationMatrix(actual), QuaternionRotationMatrix(expected));
        EXPECT_LT(Distance(baked.Head(i), solved.Head(i)), 1e-4f);
    }
    // Without IK the baked pose stands as solved.
    baked.Update(0);
    EXPECT_LT(Distance(baked.Head(Ankle), Point({1, 3, 1})), 0.01f);
}

TEST(IKSolver, MovingAnIKBoneOntoItsTargetGivesItTheTargetsMatrix) {
    for (const uint32_t parent : {NoBone, uint32_t(Thigh)}) {
        SCOPED_TRACE(parent);
        std::vector<SIKRigBone> bones = Leg(40);
        bones[LegIK].parent = parent;
        bones[LegIK].position = {0.5f, 0.2f, -1};
        CIKRig rig(bones);
        *rig.Pose(Thigh).GetPoseRotation() = QuaternionRotationMatrix(MatrixRotationZ(0.3f));
        *rig.Pose(Knee).GetPoseRotation() = QuaternionRotationMatrix(MatrixRotationX(-0.7f));
        rig.Update(0);
        CStatus status;
        ASSERT_TRUE(rig.Element().MoveIKBoneToTarget(LegIK, Ankle, &status));
        Float4x4 target, moved;
        StoreFloat4x4(&target, rig.Element().GetBoneMatrix(Ankle));
        StoreFloat4x4(&moved, rig.Element().GetBoneMatrix(LegIK));
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                EXPECT_NEAR(moved.m[row][column], target.m[row][column], 1e-5f);
    }
    CIKRig rig(Leg(40));
    CStatus status;
    EXPECT_FALSE(rig.Element().MoveIKBoneToTarget(LegIK, 4, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_FALSE(rig.Element().MoveIKBoneToTarget(NoBone, Ankle, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
}

TEST(IKLinkLimits, HingeEstimatePicksTheOneFreeAxisAndItsSide) {
    const Vector up = VectorSet(0, 1, 0, 0);
    const Vector slanted = VectorSet(0, -2, 1, 0); // 0.9·(π − angle to up) = 0.4173
    const float bend = (Pi - std::acos(-2.0f / std::sqrt(5.0f))) * 0.9f;
    struct Case {
        const char* name;
        Float3 lower, upper;
        Matrix expected;
    };
    const Case cases[] = {
        {"X, negative side", {-Pi, 0, 0}, {-0.008f, 0, 0}, MatrixRotationX(-bend)},
        {"X, positive side", {0.008f, 0, 0}, {Pi, 0, 0}, MatrixRotationX(bend)},
        {"Y, both sides: kept", {0, -1, 0}, {0, 1, 0}, MatrixRotationY(bend)},
        {"Z, above the range: its upper end", {0, 0, -0.2f}, {0, 0, -0.1f}, MatrixRotationZ(-0.1f)},
        {"X, range beyond the estimate", {0, 0, 0}, {0.1f, 0, 0}, MatrixRotationX(0.1f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector rotation = QuaternionRotationMatrix(MatrixRotationY(1.0f));
        EXPECT_TRUE(RotateIKHinge(rotation, up, slanted, c.lower, c.upper));
        ExpectSameRotation(rotation, QuaternionRotationMatrix(c.expected));
    }
    // Limits on two axes: no hinge, nothing changed, also through the limits in the first iteration.
    const Vector start = QuaternionRotationMatrix(MatrixRotationY(1.0f));
    Vector rotation = start;
    EXPECT_FALSE(RotateIKHinge(rotation, up, slanted, {-1, -1, 0}, {1, 1, 0}));
    ExpectSameRotation(rotation, start, 0.0f);
    ApplyIKLinkLimits(rotation, up, slanted, {-1, -0.5f, 0}, {1, 0.5f, 0}, 0.0f);
    ExpectSameRotation(rotation, start, 0.0f);
}

TEST(IKLinkLimits, LaterIterationsClampEachAngle) {
    struct Case {
        const char* name;
        Matrix rotation;
        Float3 lower, upper;
        Matrix expected;
    };
    const Case cases[] = {
        {"knee inside", MatrixRotationX(-0.5f), {-Pi, 0, 0}, {-0.008f, 0, 0}, MatrixRotationX(-0.5f)},
        {"knee bent the wrong way",
         MatrixRotationX(0.5f),
         {-Pi, 0, 0},
         {-0.008f, 0, 0},
         MatrixRotationX(-0.008f)},
        {"knee twisted",
         MatrixMultiply(MatrixRotationY(0.3f), MatrixRotationX(-0.6f)),
         {-Pi, 0, 0},
         {-0.008f, 0, 0},
         MatrixRotationX(-0.6f)},
        {"Y widest",
         MatrixMultiply(MatrixRotationX(0.2f), MatrixRotationY(0.9f)),
         {-0.1f, -0.5f, 0},
         {0.1f, 0.5f, 0},
         MatrixMultiply(MatrixRotationX(0.1f), MatrixRotationY(0.5f))},
        {"Z widest",
         MatrixMultiply(MatrixRotationY(-0.3f), MatrixRotationZ(-1.2f)),
         {0, -0.2f, -1},
         {0, 0.2f, 1},
         MatrixMultiply(MatrixRotationY(-0.2f), MatrixRotationZ(-1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector rotation = QuaternionRotationMatrix(c.rotation);
        ApplyIKLinkLimits(rotation, VectorSet(0, 1, 0, 0), VectorSet(0, -1, 1, 0), c.lower, c.upper, 0.5f);
        ExpectSameRotation(rotation, QuaternionRotationMatrix(c.expected));
    }
}

// The leg posed twice, by the playback walk and by the straightforward one, gives the same bits
// everywhere; the playback solve's iteration count is returned.
uint32_t ExpectSameSolveOnBothPaths(const std::vector<SIKRigBone>& leg, Float3 goal) {
    CIKRig playback(leg), straightforward(leg);
    straightforward.Element().SetUpdatePath(CDocBones::EUpdatePath::Straightforward);
    for (CIKRig* rig : {&playback, &straightforward}) {
        MoveGoal(*rig, goal);
        rig->Update(1);
    }
    EXPECT_EQ(straightforward.Element().GetLastSolveIterations(), uint32_t(leg[LegIK].loops));
    for (uint32_t i = 0; i < leg.size(); ++i) {
        EXPECT_EQ(std::memcmp(playback.Pose(i).GetIKRotation(), straightforward.Pose(i).GetIKRotation(),
                              sizeof(Vector)),
                  0)
            << "bone " << i;
        EXPECT_EQ(std::memcmp(playback.Pose(i).GetBoneMatrix(), straightforward.Pose(i).GetBoneMatrix(),
                              sizeof(Matrix)),
                  0)
            << "bone " << i;
    }
    return playback.Element().GetLastSolveIterations();
}

TEST(IKSolver, AConvergingSolveEndsEarlyWithTheBitsOfTheFullLoopCount) {
    EXPECT_LT(ExpectSameSolveOnBothPaths(Leg(1000), {0, 3, 1}), 100u);
}

TEST(IKSolver, ASolveWithABoneBetweenItsLinksPosesAsTheStraightforwardWalk) {
    // The ankle and the thigh turn, the knee between them does not: the ankle is placed on the knee's
    // matrix as the iteration before left it, so that matrix is part of what iterations hand on, and
    // links whose rotations repeat do not yet end the solve. The last goal was found by a search: an
    // end there on repeating rotations alone changes the bits.
    std::vector<SIKRigBone> leg = Leg(1000, LegIK + 1);
    leg[LegIK].links = {{Ankle}, {Thigh}};
    leg[Knee].position = {0, 5, 0.5f};
    leg.push_back({u"toe", {0, -1, -2}, Ankle});
    for (const Float3 goal :
         {Float3{0, 3, 1}, Float3{2, 1, -3}, Float3{-0x1.b5d88p-3f, -0x1.a0271p+1f, 0x1.f699c4p+2f}}) {
        SCOPED_TRACE(testing::Message() << "goal " << goal.x << ", " << goal.y << ", " << goal.z);
        ExpectSameSolveOnBothPaths(leg, goal);
    }
}

TEST(IKSolver, ASolveThatNeverRepeatsAnIterationRunsEveryLoop) {
    // A thigh held to limits on all three axes against a goal out of reach: the Euler clamping keeps
    // the rotations moving between a few states (the values were found by a search).
    std::vector<SIKRigBone> leg = Leg(300);
    leg[LegIK].links[1] = SIKLinkSpec{Thigh,
                                      true,
                                      {0x1.ab9b18p+0f, 0x1.cdf198p+0f, 0x1.4bbb1p+0f},
                                      {0x1.899d88p+1f, 0x1.5b3b12p+1f, 0x1.db055cp+0f}};
    EXPECT_EQ(ExpectSameSolveOnBothPaths(leg, {-0x1.142ecep+3f, 0x1.514008p+3f, -0x1.cfb754p+2f}), 300u);
}

} // namespace
} // namespace DocData
