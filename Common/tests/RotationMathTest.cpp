#include "Common/RotationMath.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

using namespace Platform;

using Lanes = std::array<float, 4>;

Lanes ToLanes(Vector v) {
    Float4 f;
    StoreFloat4(&f, v);
    return {f.x, f.y, f.z, f.w};
}

void ExpectVectorNear(Vector actual, const Lanes& expected, float tolerance) {
    const Lanes lanes = ToLanes(actual);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(lanes[i], expected[i], tolerance) << "lane " << i;
}

void ExpectMatrixNear(const Matrix& actual, const Matrix& expected, float tolerance) {
    Float4x4 a, e;
    StoreFloat4x4(&a, actual);
    StoreFloat4x4(&e, expected);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], e.m[r][c], tolerance) << "row " << r << " column " << c;
}

Vector Direction(float x, float y, float z) {
    return VectorSet(x, y, z, 0);
}

// ---------------------------------------------------------------------------------------------------

TEST(QuaternionFromTwoVectors, GivesTheShortestTurnForOrdinaryDirections) {
    struct Case {
        Vector from, to;
        Lanes expected;
    };
    const float r = 0.7071068f;
    const Case cases[] = {
        {Direction(1, 0, 0), Direction(0, 1, 0), {0, 0, r, r}},
        {Direction(0, 5, 0), Direction(0, 0, 0.2f), {r, 0, 0, r}}, // lengths do not matter
        {Direction(1, 2, 3), Direction(1, 2, 3), {0, 0, 0, 1}},
        {Direction(1, 2, 3), Direction(2, 4, 6), {0, 0, 0, 1}},
        {Direction(0, 0, 0), Direction(1, 0, 0), {0, 0, 0, 1}},
        {Direction(1, 0, 0), Direction(0, 0, 0), {0, 0, 0, 1}},
        {VectorSet(1, 0, 0, 1), VectorSet(0, 1, 0, 7), {0, 0, r, r}}, // w is ignored
    };
    for (const Case& c : cases)
        ExpectVectorNear(QuaternionFromTwoVectors(c.from, c.to), c.expected, 1e-6f);

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    ExpectVectorNear(QuaternionFromTwoVectors(Direction(nan, 0, 0), Direction(1, 0, 0)), {0, 0, 0, 1}, 0);
    ExpectVectorNear(QuaternionFromTwoVectors(Direction(1, 0, 0), Direction(0, inf, 0)), {0, 0, 0, 1}, 0);
}

TEST(QuaternionFromTwoVectors, OppositeDirectionsTurnHalfwayAboutTheFallbackAxis) {
    const float w = std::cos(HalfPi); // about -4.4e-8, the cosine of the single-precision pi/2
    struct Case {
        Vector from, to;
        Lanes expected;
    };
    const Case cases[] = {
        {Direction(1, 0, 0), Direction(-1, 0, 0), {0, -1, 0, w}}, // (1, 0, 0) × Z
        {Direction(0, 0, 1), Direction(0, 0, -1), {0, 1, 0, w}},  // along Z: (0, 0, 1) × X
        {Direction(0, 0, -3), Direction(0, 0, 2), {0, -1, 0, w}},
    };
    for (const Case& c : cases)
        ExpectVectorNear(QuaternionFromTwoVectors(c.from, c.to), c.expected, 1e-7f);

    // The normalised dot product of these two rounds to -1.00000012: still a half turn, never NaN.
    const Vector a = Direction(0.2f, 0.37f, 1.826f), b = Direction(-0.2f, -0.37f, -1.826f);
    ASSERT_LT(Vector3Dot(Vector3Normalize(a), Vector3Normalize(b)), -1.0f);
    const Vector q = QuaternionFromTwoVectors(a, b);
    EXPECT_NEAR(Vector4Length(q), 1, 1e-6f);
    ExpectVectorNear(Vector3Rotate(Vector3Normalize(a), q), ToLanes(Vector3Normalize(b)), 1e-6f);
}

TEST(QuaternionFromTwoVectors, NearlyOppositeDirectionsLandExactlyOnTheTarget) {
    // Cosines between -1 and -0.9999: a fixed axis would turn from by the right angle but away from to.
    const Vector cases[][2] = {
        {Direction(1, 0, 0), Direction(-1, 0.01f, 0)},
        {Direction(1, 0, 0), Direction(-1, 0, -0.005f)},
        {Direction(0, 0, 1), Direction(0.01f, 0, -1)},
        {Direction(0, 0, -2), Direction(0, -0.003f, 5)},
        {Direction(0.3f, -0.4f, 0.5f), Direction(-0.3f, 0.401f, -0.5f)},
    };
    for (const auto& c : cases) {
        const Vector a = Vector3Normalize(c[0]), b = Vector3Normalize(c[1]);
        ASSERT_LT(Vector3Dot(a, b), -0.9999f);
        const Vector q = QuaternionFromTwoVectors(c[0], c[1]);
        EXPECT_NEAR(Vector4Length(q), 1, 1e-6f);
        ExpectVectorNear(Vector3Rotate(a, q), ToLanes(b), 2e-5f);
    }
}

TEST(QuaternionFromTwoVectors, RandomDirectionsAreCarriedOntoEachOther) {
    std::mt19937 engine(7);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::uniform_real_distribution<float> logScale(-4, 0);
    for (int i = 0; i < 500; ++i) {
        const Vector from = Direction(uniform(engine), uniform(engine), uniform(engine));
        // Every third case is close to the opposite of from, down to 1e-4 away.
        const float nudge = std::pow(10.0f, logScale(engine));
        Vector to = Direction(uniform(engine), uniform(engine), uniform(engine));
        if (i % 3 == 0)
            to = VectorAdd(VectorNegate(from), VectorScale(to, nudge));
        if (Vector3Length(from) < 0.01f || Vector3Length(to) < 0.01f)
            continue;
        const Vector q = QuaternionFromTwoVectors(from, to);
        EXPECT_NEAR(Vector4Length(q), 1, 1e-6f);
        EXPECT_GE(VectorGetW(q), -1e-7f); // the angle lies in [0, pi]
        // Near the half turn the single-precision arc cosine resolves the angle to about 1e-3.
        const float tolerance = i % 3 == 0 ? 1e-3f : 1e-5f;
        ExpectVectorNear(Vector3Rotate(Vector3Normalize(from), q), ToLanes(Vector3Normalize(to)), tolerance);
    }
}

// ---------------------------------------------------------------------------------------------------

using Split = BOOL (*)(Vector, Float3*);

// The rotation R_1·R_2·R_3 of angles about the axes named by index (0 X, 1 Y, 2 Z), first applied first.
Matrix Compose(const int (&order)[3], const Float3& angles) {
    const float values[3] = {angles.x, angles.y, angles.z};
    Matrix m = MatrixIdentity();
    for (int axis : order) {
        const Matrix turn = axis == 0   ? MatrixRotationX(values[0])
                            : axis == 1 ? MatrixRotationY(values[1])
                                        : MatrixRotationZ(values[2]);
        m = MatrixMultiply(m, turn);
    }
    return m;
}

struct SplitKind {
    const char* name;
    Split split;
    int order[3];
};

const SplitKind kSplits[] = {
    {"EulerY", QuaternionToEulerY, {0, 1, 2}},
    {"EulerX", QuaternionToEulerX, {2, 0, 1}},
    {"EulerZ", QuaternionToEulerZ, {1, 2, 0}},
};

TEST(QuaternionToEuler, ExamplesIncludingBothGimbalSigns) {
    struct Case {
        const SplitKind& kind;
        Float3 composed; // angles about X, Y, Z that build the rotation in the split's order
        Float3 expected;
        BOOL regular;
        float tolerance = 1e-5f;
    };
    const SplitKind& y = kSplits[0];
    const SplitKind& x = kSplits[1];
    const SplitKind& z = kSplits[2];
    const Case cases[] = {
        {y, {0.3f, -0.5f, 0.7f}, {0.3f, -0.5f, 0.7f}, 1},
        {y, {-2.5f, 0.3f, 0.4f}, {-2.5f + TwoPi, 0.3f, 0.4f}, 1}, // the first angle mirrored
        {y, {0.3f, HalfPi, 0.5f}, {0, HalfPi, 0.2f}, 0},
        {y, {0.3f, -HalfPi, 0.5f}, {0, -HalfPi, 0.8f}, 0},
        {x, {HalfPi, 0.4f, 0.5f}, {HalfPi, -0.1f, 0}, 0},
        {x, {-HalfPi, 0.4f, 0.5f}, {-HalfPi, 0.9f, 0}, 0},
        {z, {0.3f, 0.4f, HalfPi}, {-0.1f, 0, HalfPi}, 0},
        {z, {0.3f, 0.4f, -HalfPi}, {0.7f, 0, -HalfPi}, 0},
        {x, {0.2f, -0.6f, 1.1f}, {0.2f, -0.6f, 1.1f}, 1},
        {z, {-0.4f, 2.0f, 0.9f}, {-0.4f, 2.0f, 0.9f}, 1},
        // A first angle of a quarter turn, where its sine ratio rounds above 1 (and the arcsine is
        // steep, hence the tolerance).
        {y, {HalfPi, -1.5f, 0}, {HalfPi, -1.5f, 0}, 1, 1e-2f},
        {y, {HalfPi, -1.5f, 0.2f}, {HalfPi, -1.5f, 0.2f}, 1, 1e-2f},
    };
    for (const Case& c : cases) {
        const Vector q = QuaternionRotationMatrix(Compose(c.kind.order, c.composed));
        Float3 angles{};
        EXPECT_EQ(c.kind.split(q, &angles), c.regular) << c.kind.name << " " << c.composed.x;
        EXPECT_NEAR(angles.x, c.expected.x, c.tolerance) << c.kind.name;
        EXPECT_NEAR(angles.y, c.expected.y, c.tolerance) << c.kind.name;
        EXPECT_NEAR(angles.z, c.expected.z, c.tolerance) << c.kind.name;
    }
}

TEST(QuaternionToEuler, IdentityZeroAndScaledQuaternions) {
    const Vector q = QuaternionNormalize(VectorSet(0.1f, -0.3f, 0.2f, 0.9f));
    for (const SplitKind& kind : kSplits) {
        for (const Vector& neutral : {QuaternionIdentity(), VectorZero()}) {
            Float3 angles{9, 9, 9};
            EXPECT_EQ(kind.split(neutral, &angles), 1) << kind.name;
            EXPECT_EQ(angles.x, 0) << kind.name;
            EXPECT_EQ(angles.y, 0) << kind.name;
            EXPECT_EQ(angles.z, 0) << kind.name;
        }
        Float3 unit{}, scaled{};
        EXPECT_EQ(kind.split(q, &unit), 1);
        EXPECT_EQ(kind.split(VectorScale(q, 3.5f), &scaled), 1);
        EXPECT_NEAR(unit.x, scaled.x, 1e-6f) << kind.name;
        EXPECT_NEAR(unit.y, scaled.y, 1e-6f) << kind.name;
        EXPECT_NEAR(unit.z, scaled.z, 1e-6f) << kind.name;
    }
}

TEST(QuaternionToEuler, EverySplitRecomposesTheSameRotation) {
    std::mt19937 engine(99);
    std::uniform_real_distribution<float> angle(-Pi, Pi);
    for (int i = 0; i < 400; ++i) {
        // Random rotations, every fourth one built from a middle angle close to a quarter turn.
        Vector q = QuaternionRotationRollPitchYaw(angle(engine), angle(engine), angle(engine));
        if (i % 4 == 0)
            q = QuaternionProduct(
                QuaternionRotationAxis(VectorSet(0, 1, 0, 0), HalfPi + angle(engine) * 0.01f), q);
        const Matrix expected = MatrixRotationQuaternion(q);
        for (const SplitKind& kind : kSplits) {
            Float3 angles{};
            const BOOL regular = kind.split(q, &angles);
            const float values[3] = {angles.x, angles.y, angles.z};
            const float first = values[kind.order[0]], middle = values[kind.order[1]],
                        last = values[kind.order[2]];
            EXPECT_TRUE(first >= -HalfPi && first <= 1.5f * Pi) << kind.name << " " << first;
            EXPECT_TRUE(middle >= -HalfPi && middle <= HalfPi) << kind.name << " " << middle;
            EXPECT_TRUE(last >= -Pi && last <= Pi) << kind.name << " " << last;
            // Both arcsines are steep near a quarter turn, so the split carries rounding of up to a
            // few 1e-4 there; close to gimbal lock the first angle comes from a ratio over a small
            // cosine, and past the threshold the fallback drops a turn of up to acos(0.9999).
            Float4x4 entries;
            StoreFloat4x4(&entries, expected);
            const float tested = entries.m[kind.order[0]][kind.order[2]];
            const float tolerance = std::fabs(tested) > 0.995f ? 0.03f : 5e-4f;
            EXPECT_EQ(regular, std::fabs(tested) <= 0.9999f) << kind.name << " " << tested;
            ExpectMatrixNear(Compose(kind.order, angles), expected, tolerance);
        }
    }
}

} // namespace
