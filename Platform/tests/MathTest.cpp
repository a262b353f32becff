/*
 * Holds the vector, matrix and quaternion functions of Platform/Math.h to closed forms, to scalar
 * formulas and to one another. Results leave the library's types through ToLanes and ToRows and
 * are compared lane by lane with plain arrays, within a tolerance that suits the rounding of the
 * case. Matrices act on row vectors: the left factor of a product applies first, and the
 * translation stands in row 3. Quaternions are written x, y, z, w, and the right factor of their
 * product applies first. As q and -q are one rotation, some tests compare matrices and others the
 * sign as well.
 */
#include "Platform/Math.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace Platform;

using Lanes = std::array<float, 4>;
using Rows = std::array<Lanes, 4>;

Lanes ToLanes(Vector v) {
    Float4 f;
    StoreFloat4(&f, v);
    return {f.x, f.y, f.z, f.w};
}

Rows ToRows(const Matrix& m) {
    Float4x4 f;
    StoreFloat4x4(&f, m);
    Rows rows;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            rows[r][c] = f.m[r][c];
    return rows;
}

// The reverse of ToRows, so a test can write a matrix as it reads on paper: rows[3] becomes the
// translation row.
Matrix FromRows(const Rows& rows) {
    Float4x4 f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            f.m[r][c] = rows[r][c];
    return LoadFloat4x4(&f);
}

// A tolerance of 0 asks for equal values, but still takes 0 and -0 as equal. A NaN on either side
// fails, so tests that expect one use std::isnan or ExpectSameBits.
void ExpectVectorNear(Vector actual, const Lanes& expected, float tolerance) {
    const Lanes lanes = ToLanes(actual);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(lanes[i], expected[i], tolerance) << "lane " << i;
}

void ExpectMatrixNear(const Matrix& actual, const Rows& expected, float tolerance) {
    const Rows rows = ToRows(actual);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(rows[r][c], expected[r][c], tolerance) << "row " << r << " column " << c;
}

// For two results of the library that should agree, such as one rotation reached in two ways; it
// shows that they match, not that either is right.
void ExpectMatrixNear(const Matrix& actual, const Matrix& expected, float tolerance) {
    ExpectMatrixNear(actual, ToRows(expected), tolerance);
}

// Equal as rotations: q and -q are the same rotation.
void ExpectSameRotation(Vector actual, Vector expected, float tolerance) {
    // For unit quaternions the dot product is the cosine of half the angle between the rotations,
    // and fabs folds q and -q together. The cosine is flat near 1, so this is a coarse check: a
    // tolerance of 1e-6 still lets the rotations differ by about 0.0028 radians.
    EXPECT_NEAR(std::fabs(Vector4Dot(actual, expected)), 1.0f, tolerance);
}

const Rows kIdentityRows = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The seed is fixed and each test makes its own source, so the numbers a test draws do not depend
// on which tests ran before it.
struct RandomSource {
    std::mt19937 engine{12345};
    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(engine); }
    // Normalising a point of a cube favours the directions of its corners, so these are not spread
    // evenly over all rotations. They serve where a unit quaternion of mixed signs is enough.
    Vector UnitQuaternion() {
        return QuaternionNormalize(VectorSet(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)));
    }
    // Fills all sixteen entries, so the last column is not (0, 0, 0, 1) and the matrix may be
    // close to singular. A test that inverts one has to strengthen it first.
    Matrix AnyMatrix(float low, float high) {
        Rows rows;
        for (auto& row : rows)
            for (float& value : row)
                value = Uniform(low, high);
        return FromRows(rows);
    }
};

// The textbook product, row r of a with column c of b, kept free of the library's arithmetic so
// that it can judge MatrixMultiply.
Rows NaiveProduct(const Rows& a, const Rows& b) {
    Rows product{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                product[r][c] += a[r][k] * b[k][c];
    return product;
}

// ---------------------------------------------------------------------------------------------------

TEST(MathStorage, RecordsArePlainAndValuesStayAlignedInContainers) {
    // Checked when the test is compiled: a changed layout stops the build and not just this test.
    // A size of 12 for Float3 means three floats with no padding, so arrays of it are tightly
    // packed.
    static_assert(std::is_trivially_copyable_v<Float2> && std::is_trivially_copyable_v<Float3> &&
                  std::is_trivially_copyable_v<Float4> && std::is_trivially_copyable_v<Float4x4> &&
                  std::is_trivially_copyable_v<Matrix>);
    static_assert(sizeof(Float3) == 12 && sizeof(Float4x4) == 64 && sizeof(Matrix) == 64);

    // Aligned 128-bit loads and stores need addresses divisible by 16. Both a standard container
    // and a plain array new are tried, because each gets its memory from the heap, where the
    // type's alignment must be honoured too.
    std::vector<Matrix> matrices(5, MatrixIdentity());
    auto* heapVector = new Vector[3];
    for (const Matrix& m : matrices)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&m) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(heapVector) % 16, 0u);
    delete[] heapVector;
}

TEST(MathStorage, LoadsFillUnusedLanesWithZeroAndStoresRoundTrip) {
    const Float2 two{1, 2};
    const Float3 three{1, 2, 3};
    const Float4 four{1, 2, 3, 4};
    // The missing lanes become 0, w included. A point loaded from a Float3 therefore has w = 0,
    // and a transform that uses w, such as Vector4Transform, would leave out the translation for
    // it.
    ExpectVectorNear(LoadFloat2(&two), {1, 2, 0, 0}, 0);
    ExpectVectorNear(LoadFloat3(&three), {1, 2, 3, 0}, 0);
    ExpectVectorNear(LoadFloat4(&four), {1, 2, 3, 4}, 0);

    Float2 outTwo{};
    Float3 outThree{};
    // The source has four lanes with different values, so a store that took the wrong lanes would
    // show in the fields read below.
    StoreFloat2(&outTwo, VectorSet(5, 6, 7, 8));
    StoreFloat3(&outThree, VectorSet(5, 6, 7, 8));
    EXPECT_EQ(outTwo.x, 5);
    EXPECT_EQ(outTwo.y, 6);
    EXPECT_EQ(outThree.z, 7);

    const Rows rows = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    ExpectMatrixNear(FromRows(rows), rows, 0);
    // Tells rows from columns: r[2] is (9, 10, 11, 12), whose Y is 10, while column 2 would be (3,
    // 7, 11, 15) and give 7.
    EXPECT_EQ(VectorGetY(FromRows(rows).r[2]), 10);
}

// ---------------------------------------------------------------------------------------------------

TEST(MathVector, DotCrossAndLengthAgainstClosedForms) {
    // The w lanes are large on purpose: the 3-wide dot product is 7.5 and the 4-wide one 707.5, so
    // a w that slips into a 3-wide function cannot hide in the tolerance.
    const Vector a = VectorSet(1, 2, 3, 100), b = VectorSet(-4, 5, 0.5f, 7);
    EXPECT_FLOAT_EQ(Vector3Dot(a, b), -4 + 10 + 1.5f); // w is left out
    EXPECT_FLOAT_EQ(Vector4Dot(a, b), -4 + 10 + 1.5f + 700);
    // Comes to (-14, -12.5, 13), with w = 0 although the inputs have 100 and 7 there.
    ExpectVectorNear(Vector3Cross(a, b), {2 * 0.5f - 3 * 5, 3 * -4 - 1 * 0.5f, 1 * 5 - 2 * -4, 0}, 1e-6f);
    // Left-handed or not, x × y = z in coordinates.
    ExpectVectorNear(Vector3Cross(VectorSet(1, 0, 0, 0), VectorSet(0, 1, 0, 0)), {0, 0, 1, 0}, 0);
    // 9 + 16 + 144 = 169 gives 13; with w the sum would be 250. The 4-wide length below is the
    // root of 1 + 4 + 4 + 16 = 25.
    EXPECT_FLOAT_EQ(Vector3Length(VectorSet(3, 4, 12, 9)), 13);
    EXPECT_FLOAT_EQ(Vector4Length(VectorSet(1, 2, 2, 4)), 5);
    ExpectVectorNear(VectorAdd(a, b), {-3, 7, 3.5f, 107}, 0);
    ExpectVectorNear(VectorSubtract(a, b), {5, -3, 2.5f, 93}, 0);
    ExpectVectorNear(VectorScale(a, 2), {2, 4, 6, 200}, 0);
    ExpectVectorNear(VectorMultiply(a, b), {-4, 10, 1.5f, 700}, 0);
    ExpectVectorNear(VectorNegate(a), {-1, -2, -3, -100}, 0);
}

TEST(MathVector, NormaliseKeepsZeroAndTurnsInfiniteLengthIntoNaN) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Lanes input;
        // Picks Vector4Normalize over Vector3Normalize. Both return four lanes, and they differ in
        // whether w counts towards the length.
        bool fourWide;
        Lanes expected; // NaN marks "not-a-number in every lane"
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the first case the length of (3, 0, 4) is 5, so w = 10 becomes 2 rather than staying as
    // it was. In the last, 3e20 squared is 9e40, beyond the largest float of about 3.4e38, so a
    // finite input ends as NaN just as an infinite one does.
    const Case cases[] = {
        {{3, 0, 4, 10}, false, {0.6f, 0, 0.8f, 2}}, // every lane divided by the 3-length
        {{0, 0, 0, 5}, false, {0, 0, 0, 0}},        // zero length stays zero, w included
        {{0, 0, 0, 0}, true, {0, 0, 0, 0}},
        {{1, 2, 2, 4}, true, {0.2f, 0.4f, 0.4f, 0.8f}},
        {{inf, 0, 0, 0}, false, {nan, nan, nan, nan}},
        {{1, -inf, 0, 0}, true, {nan, nan, nan, nan}},
        {{3e20f, 0, 0, 0}, false, {nan, nan, nan, nan}}, // the squared length overflows
    };
    for (const Case& c : cases) {
        const Vector v = VectorSet(c.input[0], c.input[1], c.input[2], c.input[3]);
        const Lanes result = ToLanes(c.fourWide ? Vector4Normalize(v) : Vector3Normalize(v));
        for (int i = 0; i < 4; ++i) {
            // A NaN compares unequal to everything, itself included, so EXPECT_NEAR could not
            // accept it.
            if (std::isnan(c.expected[i]))
                EXPECT_TRUE(std::isnan(result[i])) << "lane " << i;
            else
                EXPECT_NEAR(result[i], c.expected[i], 1e-6f) << "lane " << i;
        }
    }
}

TEST(MathVector, PointsTakeTheTranslationRowDirectionsDoNot) {
    // Turns first, then moves: (1, 0, 0) goes to (0, 1, 0) and on to (10, 21, 30). As a direction
    // it stops at (0, 1, 0).
    const Matrix m = MatrixMultiply(MatrixRotationZ(HalfPi), MatrixTranslation(10, 20, 30));
    const Vector v = VectorSet(1, 0, 0, 123); // w is ignored by the 3-wide transforms
    ExpectVectorNear(Vector3Transform(v, m), {10, 21, 30, 1}, 1e-5f);
    ExpectVectorNear(Vector3TransformNormal(v, m), {0, 1, 0, 0}, 1e-6f);
    // Here the input's w counts, and it multiplies the translation: (0, 1, 0) + 2 * (10, 20, 30) =
    // (20, 41, 60), with w still 2.
    ExpectVectorNear(Vector4Transform(VectorSet(1, 0, 0, 2), m), {20, 41, 60, 2}, 1e-5f);

    Matrix projective = MatrixIdentity();
    // Makes the transformed w equal to 4 for a point, so the division turns (4, 8, 12) into (1, 2,
    // 3). The input's own w of 0 has to be taken as 1, or the divisor would be 0.
    projective.r[3] = VectorSet(0, 0, 0, 4);
    ExpectVectorNear(Vector3TransformCoord(VectorSet(4, 8, 12, 0), projective), {1, 2, 3, 1}, 0);
}

TEST(MathVector, RotateByQuaternionMatchesItsRotationMatrix) {
    RandomSource random;
    for (int i = 0; i < 50; ++i) {
        const Vector q = random.UnitQuaternion();
        const Vector v = VectorSet(random.Uniform(-5, 5), random.Uniform(-5, 5), random.Uniform(-5, 5), 0);
        // Sets the direct rotation against the detour through a matrix. The quaternion has to be
        // of unit length, since the matrix of any other also stretches the vector.
        ExpectVectorNear(Vector3Rotate(v, q), ToLanes(Vector3TransformNormal(v, MatrixRotationQuaternion(q))),
                         1e-5f);
    }
}

// ---------------------------------------------------------------------------------------------------

TEST(MathMatrix, MultiplyAppliesTheLeftMatrixFirst) {
    // Move along X, then turn a quarter about Z: the origin ends on +Y.
    const Matrix moveThenTurn = MatrixMultiply(MatrixTranslation(1, 0, 0), MatrixRotationZ(HalfPi));
    // The other order: the turn leaves the origin where it is, and the move then puts it at (1, 0,
    // 0).
    const Matrix turnThenMove = MatrixMultiply(MatrixRotationZ(HalfPi), MatrixTranslation(1, 0, 0));
    ExpectVectorNear(Vector3Transform(VectorZero(), moveThenTurn), {0, 1, 0, 1}, 1e-6f);
    ExpectVectorNear(Vector3Transform(VectorZero(), turnThenMove), {1, 0, 0, 1}, 1e-6f);

    RandomSource random;
    for (int i = 0; i < 20; ++i) {
        const Matrix a = random.AnyMatrix(-3, 3), b = random.AnyMatrix(-3, 3);
        // Sums four products of at most 9 each, so an entry stays within 36, where neighbouring
        // floats are about 4e-6 apart. The tolerance leaves room for only a few rounding steps.
        ExpectMatrixNear(MatrixMultiply(a, b), NaiveProduct(ToRows(a), ToRows(b)), 1e-5f);
        Rows transposed;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                transposed[r][c] = ToRows(a)[c][r];
        // Transposing moves values without arithmetic, hence the tolerance of 0.
        ExpectMatrixNear(MatrixTranspose(a), transposed, 0);
    }
}

TEST(MathMatrix, InverseTimesMatrixIsIdentityForWellConditionedMatrices) {
    RandomSource random;
    for (int i = 0; i < 100; ++i) {
        // A scaled rigid pose, and a general matrix kept away from singular by a dominant diagonal.
        const Matrix pose = MatrixMultiply(
            MatrixMultiply(
                MatrixScaling(random.Uniform(0.5f, 2), random.Uniform(0.5f, 2), random.Uniform(0.5f, 2)),
                MatrixRotationQuaternion(random.UnitQuaternion())),
            MatrixTranslation(random.Uniform(-20, 20), random.Uniform(-20, 20), random.Uniform(-20, 20)));
        Matrix general = random.AnyMatrix(-1, 1);
        // Row r of the identity times 3 adds 3 to the diagonal entry alone. The diagonal then lies
        // between 2 and 4, against other entries of at most 1 in size.
        for (int r = 0; r < 4; ++r)
            general.r[r] = VectorAdd(general.r[r], VectorScale(MatrixIdentity().r[r], 3));
        for (const Matrix& m : {pose, general}) {
            float determinant = 0;
            const Matrix inverse = MatrixInverse(m, &determinant);
            // The tolerance is relative, because the determinant of a pose is the product of its
            // three scales and may lie anywhere from 0.125 to 8. If MatrixInverse left the 0 in
            // place, the tolerance would be 0 too and the check would fail.
            EXPECT_NEAR(determinant, MatrixDeterminant(m), 1e-4f * std::fabs(determinant));
            // Both orders are tried: in exact arithmetic one follows from the other, but the
            // rounding errors of the computed inverse enter the two products differently.
            ExpectMatrixNear(MatrixMultiply(inverse, m), kIdentityRows, 2e-4f);
            ExpectMatrixNear(MatrixMultiply(m, inverse), kIdentityRows, 2e-4f);
        }
    }
}

TEST(MathMatrix, DeterminantAndSingularInverse) {
    EXPECT_FLOAT_EQ(MatrixDeterminant(MatrixScaling(2, 3, 4)), 24);
    // Turning and moving keep volumes, so the determinant stays 1 whatever the angle and the
    // offset.
    EXPECT_FLOAT_EQ(MatrixDeterminant(MatrixMultiply(MatrixRotationX(0.7f), MatrixTranslation(4, 5, 6))), 1);
    // The upper rows are the X, Y and Z axes in cyclic order, which takes two swaps to undo and so
    // keeps the sign positive. The 2 in the corner is then the whole determinant.
    const Rows rows = {{{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 2}}};
    EXPECT_FLOAT_EQ(MatrixDeterminant(FromRows(rows)), 2);

    // Starts at 1, so the 0 expected below must have been written by the call.
    float determinant = 1;
    const Rows inverse = ToRows(MatrixInverse(MatrixScaling(1, 0, 1), &determinant));
    EXPECT_EQ(determinant, 0);
    // A singular matrix still yields a result, with infinities or NaNs in it, and either passes
    // here. A caller has to look at the determinant to tell.
    EXPECT_FALSE(std::isfinite(inverse[1][1]));
}

TEST(MathMatrix, AxisRotationsTurnEachAxisTowardTheNext) {
    struct Case {
        Matrix rotation;
        Lanes from, to;
    };
    // A quarter turn about X takes Y to Z, about Y takes Z to X, and about Z takes X to Y. The
    // axis (0, 0, 7) shows that MatrixRotationAxis normalises its axis, whereas
    // MatrixRotationNormal is given one of unit length. A third of a turn about (1, 1, 1) moves
    // each axis onto the next, and turning about -Y reverses the turn, so Z goes to -X.
    const Case cases[] = {
        {MatrixRotationX(HalfPi), {0, 1, 0, 0}, {0, 0, 1, 0}},
        {MatrixRotationY(HalfPi), {0, 0, 1, 0}, {1, 0, 0, 0}},
        {MatrixRotationZ(HalfPi), {1, 0, 0, 0}, {0, 1, 0, 0}},
        {MatrixRotationAxis(VectorSet(0, 0, 7, 0), HalfPi), {1, 0, 0, 0}, {0, 1, 0, 0}},
        {MatrixRotationAxis(VectorSet(1, 1, 1, 0), 2 * Pi / 3), {1, 0, 0, 0}, {0, 1, 0, 0}},
        {MatrixRotationNormal(VectorSet(0, -1, 0, 0), HalfPi), {0, 0, 1, 0}, {-1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Vector from = VectorSet(c.from[0], c.from[1], c.from[2], 0);
        ExpectVectorNear(Vector3TransformNormal(from, c.rotation), c.to, 1e-6f);
    }
    const float a = 0.3f, cosA = std::cos(a), sinA = std::sin(a);
    // Row 0 is where the X axis ends up: a positive angle about Y moves it towards -Z. Swapping
    // the two sines would give the opposite turn.
    ExpectMatrixNear(MatrixRotationY(a),
                     Rows{{{cosA, 0, -sinA, 0}, {0, 1, 0, 0}, {sinA, 0, cosA, 0}, {0, 0, 0, 1}}}, 1e-7f);
    // Reversing the axis is the same as negating the angle, and the axis length of 3 must not
    // matter.
    ExpectMatrixNear(MatrixRotationAxis(VectorSet(-3, 0, 0, 0), a), MatrixRotationX(-a), 1e-6f);
    // The vector's w of 9 is dropped: the corner entry has to be 1 for points to keep their w.
    ExpectMatrixNear(MatrixTranslationFromVector(VectorSet(1, 2, 3, 9)),
                     Rows{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}}, 0);
}

TEST(MathMatrix, RotationFromQuaternionUsesTheQuaternionAsItIs) {
    const float n = std::sqrt(30.0f);
    // Four different lanes, so that mixing up two of them or a sign shows in the entries. The
    // first entry is 1 - 2 * (4 + 9) / 30 = 2/15.
    const float x = 1 / n, y = 2 / n, z = 3 / n, w = 4 / n;
    const Rows unitRows = {{{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0},
                            {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0},
                            {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0},
                            {0, 0, 0, 1}}};
    ExpectMatrixNear(MatrixRotationQuaternion(VectorSet(x, y, z, w)), unitRows, 1e-6f);
    // (2/15, 5/15, 14/15) etc.: the integer closed form of the same quaternion.
    ExpectMatrixNear(MatrixRotationQuaternion(VectorSet(x, y, z, w)),
                     Rows{{{2.f / 15, 28.f / 30, -10.f / 30, 0},
                           {-20.f / 30, 10.f / 30, 20.f / 30, 0},
                           {22.f / 30, 4.f / 30, 20.f / 30, 0},
                           {0, 0, 0, 1}}},
                     1e-6f);
    // Not normalised first: (1, 0, 0, 1) scales the Y and Z axes by 2.
    ExpectMatrixNear(MatrixRotationQuaternion(VectorSet(1, 0, 0, 1)),
                     Rows{{{1, 0, 0, 0}, {0, -1, 2, 0}, {0, -2, -1, 0}, {0, 0, 0, 1}}}, 0);
    // The zero quaternion gives the identity.
    ExpectMatrixNear(MatrixRotationQuaternion(VectorZero()), kIdentityRows, 0);
}

TEST(MathMatrix, PerspectiveFromFieldOfViewLeftHanded) {
    // The cotangent of half the vertical field of view, about 2.414 for 45 degrees. It scales y
    // directly and x after division by the aspect ratio, so a wider picture shows more at the
    // sides and the same height.
    const float s = std::cos(Pi / 8) / std::sin(Pi / 8);
    for (float aspect : {1.0f, 2.0f, 16.0f / 9}) {
        // The depth terms are far / (far - near) = 1000 / 999.99, about 1.00001, and that times
        // -near, about -0.0100001. The 1 in row 2 copies the view depth into w for the later
        // division.
        ExpectMatrixNear(
            MatrixPerspectiveFovLH(Pi / 4, aspect, 0.01f, 1000.0f),
            Rows{{{s / aspect, 0, 0, 0}, {0, s, 0, 0}, {0, 0, 1.00001f, 1}, {0, 0, -0.0100001f, 0}}}, 1e-6f);
    }
    // Depth: the near plane maps to 0 and the far plane to 1.
    const Matrix projection = MatrixPerspectiveFovLH(Pi / 4, 1, 0.5f, 100);
    // Vector3TransformCoord divides by w, here the view depth. With the factor 100 / 99.5, a depth
    // of 100 gives (100 - 0.5) * 100 / 99.5 / 100 = 1, and a depth of 0.5 gives 0.
    EXPECT_NEAR(VectorGetZ(Vector3TransformCoord(VectorSet(0, 0, 0.5f, 0), projection)), 0, 1e-6f);
    EXPECT_NEAR(VectorGetZ(Vector3TransformCoord(VectorSet(0, 0, 100, 0), projection)), 1, 1e-6f);
}

TEST(MathMatrix, LookToAndLookAtInvertTheCameraPose) {
    struct Case {
        Lanes eye, focus, up;
        Lanes pointSeenStraightAhead; // a world point expected at camera (0, 0, distance)
    };
    // The last point of each case lies on the line from eye through focus: in the third the
    // direction is (3, -4, 4), and twice that from (1, 2, 3) is (7, -6, 11). That direction is
    // neither of unit length nor at right angles to up, so the function has to correct both.
    const Case cases[] = {
        {{0, 0, -5, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 3, 0}},
        {{5, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}},
        {{1, 2, 3, 0}, {4, -2, 7, 0}, {0, 1, 0, 0}, {7, -6, 11, 0}},
    };
    for (const Case& c : cases) {
        const Vector eye = VectorSet(c.eye[0], c.eye[1], c.eye[2], 1);
        const Vector focus = VectorSet(c.focus[0], c.focus[1], c.focus[2], 1);
        const Vector up = VectorSet(c.up[0], c.up[1], c.up[2], 0);
        const Matrix view = MatrixLookAtLH(eye, focus, up);
        // Looking at a point is looking along focus - eye. The difference is passed without
        // normalising it, so MatrixLookToLH must do that itself.
        ExpectMatrixNear(view, MatrixLookToLH(eye, VectorSubtract(focus, eye), up), 1e-6f);

        // The camera pose: right, up and forward as rows 0 to 2, the eye as row 3.
        const Vector forward = Vector3Normalize(VectorSubtract(focus, eye));
        // Up cross forward gives right, as Y cross Z gives X. The pose then takes its up from
        // forward cross right and not from the given vector, which keeps the three rows at right
        // angles.
        const Vector right = Vector3Normalize(Vector3Cross(up, forward));
        Matrix pose = {
            {right, Vector3Cross(forward, right), forward, VectorSet(c.eye[0], c.eye[1], c.eye[2], 1)}};
        // Clears w in the three axis rows, so that the pose has the last column (0, 0, 0, 1) of a
        // rigid transform whatever the cross products left there.
        for (int r = 0; r < 3; ++r)
            pose.r[r] = VectorMultiply(pose.r[r], VectorSet(1, 1, 1, 0));
        // The pose carries camera space into the world, and the view matrix goes the other way.
        ExpectMatrixNear(view, MatrixInverse(pose), 1e-5f);

        ExpectVectorNear(Vector3Transform(eye, view), {0, 0, 0, 1}, 1e-5f);
        const Vector ahead = VectorSet(c.pointSeenStraightAhead[0], c.pointSeenStraightAhead[1],
                                       c.pointSeenStraightAhead[2], 1);
        const Lanes seen = ToLanes(Vector3Transform(ahead, view));
        EXPECT_NEAR(seen[0], 0, 1e-5f);
        EXPECT_NEAR(seen[1], 0, 1e-5f);
        EXPECT_GT(seen[2], 0); // left-handed: the camera looks down +Z
    }
    // Left-handed: with +Y up and looking down +Z, world +X is the camera's right.
    const Matrix view = MatrixLookToLH(VectorZero(), VectorSet(0, 0, 1, 0), VectorSet(0, 1, 0, 0));
    ExpectMatrixNear(view, kIdentityRows, 0);
}

TEST(MathMatrix, RollPitchYawAppliesRollThenPitchThenYaw) {
    RandomSource random;
    for (int i = 0; i < 20; ++i) {
        const float pitch = random.Uniform(-3, 3), yaw = random.Uniform(-3, 3), roll = random.Uniform(-3, 3);
        // The leftmost factor acts first, so this is roll about Z, pitch about X, then yaw about
        // Y. The functions take the angles in another order: pitch, yaw, roll.
        const Matrix expected = MatrixMultiply(MatrixMultiply(MatrixRotationZ(roll), MatrixRotationX(pitch)),
                                               MatrixRotationY(yaw));
        ExpectMatrixNear(MatrixRotationRollPitchYaw(pitch, yaw, roll), expected, 1e-5f);
        // Compared as matrices, so the sign of the quaternion does not matter here; the
        // single-angle cases below settle it.
        ExpectMatrixNear(MatrixRotationQuaternion(QuaternionRotationRollPitchYaw(pitch, yaw, roll)), expected,
                         1e-5f);
    }
    const float a = 0.8f;
    // With one angle set, the quaternion holds the sine of half the angle on that axis and the
    // cosine in w. The tolerance of 0 demands the very values std::sin and std::cos return.
    ExpectVectorNear(QuaternionRotationRollPitchYaw(a, 0, 0), {std::sin(a / 2), 0, 0, std::cos(a / 2)}, 0);
    ExpectVectorNear(QuaternionRotationRollPitchYaw(0, a, 0), {0, std::sin(a / 2), 0, std::cos(a / 2)}, 0);
    ExpectVectorNear(QuaternionRotationRollPitchYaw(0, 0, a), {0, 0, std::sin(a / 2), std::cos(a / 2)}, 0);
    // The float nearest to half of pi is not exact, so its cosine comes out near -4e-8 and not 0;
    // hence the small tolerance.
    ExpectVectorNear(QuaternionRotationRollPitchYaw(0, Pi, 0), {0, 1, 0, 0}, 1e-7f);
}

TEST(MathMatrix, DecomposeRecoversScaleRotationAndTranslation) {
    const Vector q = QuaternionNormalize(VectorSet(0.2f, -0.4f, 0.1f, 0.9f));
    const Matrix rotation = MatrixRotationQuaternion(q);
    const Matrix translation = MatrixTranslation(5, -6, 7);
    struct Case {
        Lanes scale;
        Lanes expectedScale; // a mirrored matrix: negative scale on the longest axis
    };
    // A mirrored matrix has no unique split. In the third case scaling by (-2, 3, 0.5) equals
    // scaling by (2, -3, 0.5) followed by a half turn about Z, which negates x and y. The sign
    // thus lands on the longest axis, and the turn found differs from the rotation put in.
    const Case cases[] = {
        {{2, 3, 0.5f, 0}, {2, 3, 0.5f, 0}},
        {{1, 1, 1, 0}, {1, 1, 1, 0}},
        {{-2, 3, 0.5f, 0}, {2, -3, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        const Matrix m = MatrixMultiply(
            MatrixMultiply(MatrixScaling(c.scale[0], c.scale[1], c.scale[2]), rotation), translation);
        Vector scale, turn, move;
        ASSERT_EQ(MatrixDecompose(&scale, &turn, &move, m), 1);
        ExpectVectorNear(scale, c.expectedScale, 1e-5f);
        ExpectVectorNear(move, {5, -6, 7, 1}, 1e-6f);
        // Multiplying the parts together again is what judges the turn, as the mirrored case
        // returns another rotation than the one it was built from.
        const Matrix recomposed = MatrixMultiply(
            MatrixMultiply(MatrixScaling(VectorGetX(scale), VectorGetY(scale), VectorGetZ(scale)),
                           MatrixRotationQuaternion(turn)),
            MatrixTranslationFromVector(move));
        ExpectMatrixNear(recomposed, m, 1e-5f);
    }
    Vector scale, turn, move;
    // Without any scaling the turn has to be the original rotation itself, up to the quaternion's
    // sign.
    ASSERT_EQ(MatrixDecompose(&scale, &turn, &move, MatrixMultiply(rotation, translation)), 1);
    ExpectSameRotation(turn, q, 1e-6f);

    // No rotation can be recovered from a flattened axis or from a sheared basis.
    const Rows sheared = {{{1, 0, 0, 0}, {0.5f, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // The flattened matrix has a Y axis of length 0, with no direction to recover. In the sheared
    // one the first two rows have a dot product of 0.5, so they are not at right angles.
    for (const Matrix& m : {MatrixScaling(1, 0, 1), FromRows(sheared)}) {
        EXPECT_EQ(MatrixDecompose(&scale, &turn, &move, m), 0);
        // On failure the turn is the identity. It held q before the first call here, so the
        // function must have written it.
        ExpectVectorNear(turn, {0, 0, 0, 1}, 0);
    }
}

// ---------------------------------------------------------------------------------------------------

TEST(MathQuaternion, ProductOrderOnAKnownCase) {
    const Vector quarterX = QuaternionRotationAxis(VectorSet(1, 0, 0, 0), HalfPi);
    const Vector quarterY = QuaternionRotationAxis(VectorSet(0, 1, 0, 0), HalfPi);
    // Turning +Y a quarter about X gives +Z; a quarter about Y then takes +Z to +X.
    const Vector xThenY = QuaternionProduct(quarterY, quarterX);
    ExpectVectorNear(Vector3Rotate(VectorSet(0, 1, 0, 0), xThenY), {1, 0, 0, 0}, 1e-6f);
    // QuaternionFirstThen takes the rotations in the order they happen, the reverse of
    // QuaternionProduct's arguments.
    ExpectVectorNear(QuaternionFirstThen(quarterX, quarterY), ToLanes(xThenY), 0);
    // The other order turns about Y first, which leaves +Y in place, then about X: +Z.
    ExpectVectorNear(Vector3Rotate(VectorSet(0, 1, 0, 0), QuaternionProduct(quarterX, quarterY)),
                     {0, 0, 1, 0}, 1e-6f);
    // Hamilton basis products: i·j = k, j·i = -k.
    ExpectVectorNear(QuaternionProduct(VectorSet(1, 0, 0, 0), VectorSet(0, 1, 0, 0)), {0, 0, 1, 0}, 0);
    ExpectVectorNear(QuaternionProduct(VectorSet(0, 1, 0, 0), VectorSet(1, 0, 0, 0)), {0, 0, -1, 0}, 0);

    RandomSource random;
    for (int i = 0; i < 20; ++i) {
        const Vector a = random.UnitQuaternion(), b = random.UnitQuaternion();
        // a·b applies b first: its matrix is R(b)·R(a) in the row-vector convention.
        ExpectMatrixNear(MatrixRotationQuaternion(QuaternionProduct(a, b)),
                         MatrixMultiply(MatrixRotationQuaternion(b), MatrixRotationQuaternion(a)), 1e-5f);
    }
}

// The products as the scalar formulas write them, one lane at a time: the SIMD forms must give these
// bits.
Lanes ScalarProduct(const Lanes& a, const Lanes& b) {
    // Each lane adds its terms in the same order: those with aw, ax, ay and then az. Float
    // addition depends on its grouping, so a regrouped sum, or a multiply and add fused into one
    // rounding, could change the last bit.
    const float ax = a[0], ay = a[1], az = a[2], aw = a[3], bx = b[0], by = b[1], bz = b[2], bw = b[3];
    return {aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz};
}

// Doubles after adding and subtracts from 1 last. As with the product, this order of operations is
// part of what is being compared.
Rows ScalarRotation(const Lanes& q) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0},
             {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0},
             {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0},
             {0, 0, 0, 1}}};
}

// A NaN must meet a NaN, of either sign: the sign of a NaN that arithmetic makes is left open by the
// compilers (clang with AddressSanitizer turns a - b * c into a + -b * c, which flips it).
void ExpectSameBits(const Lanes& actual, const Lanes& expected, const char* what) {
    for (int i = 0; i < 4; ++i) {
        if (std::isnan(actual[i]) && std::isnan(expected[i]))
            continue;
        // Comparing the bit patterns also tells 0 from -0, which an ordinary float comparison
        // takes as equal.
        EXPECT_EQ(std::bit_cast<uint32_t>(actual[i]), std::bit_cast<uint32_t>(expected[i]))
            << what << " lane " << i << ": " << actual[i] << " vs " << expected[i];
    }
}

Vector FromLanes(const Lanes& lanes) {
    return VectorSet(lanes[0], lanes[1], lanes[2], lanes[3]);
}

TEST(MathQuaternion, ProductAndRotationMatrixGiveTheScalarFormulasBits) {
    constexpr float Inf = std::numeric_limits<float>::infinity();
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    // Half of it, 5e-41, can still be represented, so if one of the two forms flushed such values
    // to zero, the bits would differ.
    constexpr float Tiny = 1e-40f; // subnormal
    // Signed zeros decide the sign of a zero sum only when each lane adds and subtracts as written;
    // rounding shows in unnormalised and mixed-magnitude values; a large one overflows.
    const std::vector<Lanes> finite = {
        {0.0f, -0.0f, 0.0f, -0.0f}, {-0.0f, -0.0f, -0.0f, -0.0f}, {0.0f, 0.0f, 0.0f, 1.0f},
        {-0.0f, 0.0f, -0.0f, 1.0f}, {0.1f, -0.7f, 0.3f, 0.6f},    {1e-3f, 3.0f, -7.5f, 1e7f},
        {Tiny, -Tiny, 0.5f, -Tiny}, {3e38f, 1.0f, -2e38f, 0.25f}, {0.5f, 0.5f, -0.5f, -0.5f},
    };
    // Each holds one kind of value that is not finite, so any NaN comes out of a single source and its
    // sign is decided by the operations alone (which of two NaNs survives a sum is the compiler's
    // choice of operand order, in the scalar formula as much as here).
    const std::vector<Lanes> notFinite = {{Inf, 0.0f, 1.0f, -2.0f},
                                          {-Inf, -Inf, 0.5f, 0.0f},
                                          {NaN, 0.3f, -0.0f, 1.0f},
                                          {0.2f, 0.1f, 0.4f, -NaN}};
    // Nine finite values paired among themselves give 81 pairs, and with the four others in both
    // orders 72 more; the loop of random ones below adds 200. Two values from notFinite never
    // meet.
    std::vector<std::pair<Lanes, Lanes>> pairs;
    for (const Lanes& a : finite) {
        for (const Lanes& b : finite)
            pairs.push_back({a, b});
        // Both orders are needed, as the two factors play different parts in the product.
        for (const Lanes& b : notFinite) {
            pairs.push_back({a, b});
            pairs.push_back({b, a});
        }
    }
    RandomSource random;
    for (int i = 0; i < 200; ++i)
        pairs.push_back({ToLanes(VectorScale(random.UnitQuaternion(), random.Uniform(0.5f, 2.0f))),
                         ToLanes(random.UnitQuaternion())});
    for (const auto& [a, b] : pairs) {
        ExpectSameBits(ToLanes(QuaternionProduct(FromLanes(a), FromLanes(b))), ScalarProduct(a, b),
                       "product");
        // Only the left value of a pair goes through the matrix formula. That still reaches the
        // non-finite ones, since they were added on the left too, and the random ones, whose
        // lengths vary from 0.5 to 2.
        const Rows rows = ToRows(MatrixRotationQuaternion(FromLanes(a)));
        const Rows expected = ScalarRotation(a);
        for (int r = 0; r < 4; ++r)
            ExpectSameBits(rows[r], expected[r], "rotation row");
    }
}

TEST(MathQuaternion, ConjugateInverseAndNormalise) {
    const Vector q = VectorSet(1, -2, 3, 4);
    ExpectVectorNear(QuaternionConjugate(q), {-1, 2, -3, 4}, 0);
    // The squared length is 1 + 4 + 9 + 16 = 30, and the inverse is the conjugate divided by it.
    // Dividing by the length would do only for unit quaternions, where both are 1.
    ExpectVectorNear(QuaternionInverse(q), {-1.f / 30, 2.f / 30, -3.f / 30, 4.f / 30}, 1e-7f);
    ExpectVectorNear(QuaternionProduct(q, QuaternionInverse(q)), {0, 0, 0, 1}, 1e-6f);
    // Zero stays zero and does not become NaN from a division by 0, the same rule as for vectors.
    ExpectVectorNear(QuaternionNormalize(VectorZero()), {0, 0, 0, 0}, 0);
    ExpectVectorNear(QuaternionNormalize(q), ToLanes(VectorScale(q, 1 / std::sqrt(30.0f))), 1e-7f);

    // The cut-off is 1.192093e-7 = 2^-23, which (2^-12, 2^-12, 0, 0) meets exactly.
    const float half = std::ldexp(1.0f, -12);
    // A squared length equal to the cut-off still counts as zero, so the answer is the zero
    // quaternion and not one with lanes in the thousands.
    ExpectVectorNear(QuaternionInverse(VectorSet(half, half, 0, 0)), {0, 0, 0, 0}, 0);
    // The third lane adds only 2^-40 to the squared length, which just passes the cut-off. The
    // inverse is now worked out in full, with lanes near -2048, where floats are about 1e-4 apart;
    // hence the wider tolerance.
    ExpectVectorNear(QuaternionInverse(VectorSet(half, half, std::ldexp(1.0f, -20), 0)),
                     ToLanes(VectorScale(VectorSet(-half, -half, -std::ldexp(1.0f, -20), 0),
                                         1 / (std::ldexp(1.0f, -23) + std::ldexp(1.0f, -40)))),
                     1e-3f);
    ExpectVectorNear(QuaternionInverse(VectorZero()), {0, 0, 0, 0}, 0);
}

TEST(MathQuaternion, AxisAngleRotations) {
    // The axis has length 2, yet the result is that of a unit axis. The second call takes an axis
    // of unit length, and its stray w of 5 must not reach the result, whose w is the cosine of
    // half the angle.
    ExpectVectorNear(QuaternionRotationAxis(VectorSet(0, 0, 2, 0), HalfPi),
                     {0, 0, std::sin(Pi / 4), std::cos(Pi / 4)}, 1e-7f);
    ExpectVectorNear(QuaternionRotationNormal(VectorSet(1, 0, 0, 5), 0.5f),
                     {std::sin(0.25f), 0, 0, std::cos(0.25f)}, 0);
    RandomSource random;
    for (int i = 0; i < 20; ++i) {
        const Vector axis = VectorSet(random.Uniform(-2, 2), random.Uniform(-2, 2), random.Uniform(-2, 2), 0);
        const float angle = random.Uniform(-6, 6);
        // Angles up to 6 radians go past a half turn, where the quaternion's w turns negative.
        // Comparing matrices leaves that sign out.
        ExpectMatrixNear(MatrixRotationQuaternion(QuaternionRotationAxis(axis, angle)),
                         MatrixRotationAxis(axis, angle), 1e-5f);
    }
}

TEST(MathQuaternion, SlerpTakesTheShortArcAndExtrapolates) {
    const Vector z = VectorSet(0, 0, 1, 0);
    const auto turnZ = [&](float degrees) {
        return QuaternionRotationAxis(z, degrees * Pi / 180);
    };
    struct Case {
        Vector from, to;
        float t;
        Vector expected;
    };
    // Compared lane by lane, so the sign of the result counts. For 170 and -170 degrees the half
    // angles are 85 and -85, and the dot product is cos 170, about -0.98. Being negative, it makes
    // the function negate one end, and the midpoint is 180 degrees instead of 0.
    const Case cases[] = {
        {turnZ(10), turnZ(30), 0, turnZ(10)},
        {turnZ(10), turnZ(30), 1, turnZ(30)},
        {QuaternionIdentity(), turnZ(90), 0.5f, turnZ(45)},
        // -q is the same rotation: the short arc from 10 to 30 degrees, in the sign of the start.
        {turnZ(10), VectorNegate(turnZ(30)), 0.5f, turnZ(20)},
        {VectorNegate(turnZ(10)), turnZ(30), 0.25f, VectorNegate(turnZ(15))},
        // Neighbours across the half-turn: 170 and -170 degrees are 20 degrees apart.
        {turnZ(170), turnZ(-170), 0.5f, turnZ(180)},
        // Outside [0, 1] the arc goes on: a ratio of -1 turns the other way.
        {QuaternionIdentity(), turnZ(90), -1, turnZ(-90)},
        {QuaternionIdentity(), turnZ(40), 2, turnZ(80)},
    };
    for (const Case& c : cases)
        ExpectVectorNear(QuaternionSlerp(c.from, c.to, c.t), ToLanes(c.expected), 2e-6f);

    // Nearly equal rotations (cos ω ≥ 1 - 0.00001) use the plain weights 1 - t and t.
    const Vector a = QuaternionNormalize(VectorSet(0.1f, 0.2f, 0.3f, 0.9f));
    const Vector b = QuaternionNormalize(VectorAdd(a, VectorSet(0.001f, 0, 0, 0)));
    // Makes sure that the pair really falls into the nearly equal range; otherwise the checks
    // below would test the ordinary arc.
    ASSERT_GE(Vector4Dot(a, b), 1.0f - 0.00001f);
    // The expected value is the plain weighted sum, not normalised afterwards, and must match
    // exactly.
    ExpectVectorNear(QuaternionSlerp(a, b, 0.3f),
                     ToLanes(VectorAdd(VectorScale(a, 0.7f), VectorScale(b, 0.3f))), 0);
    // Negating b makes the dot product negative. Once the end is flipped back, the same sum has to
    // come out, bearing the sign of a.
    ExpectVectorNear(QuaternionSlerp(a, VectorNegate(b), 0.3f),
                     ToLanes(VectorAdd(VectorScale(a, 0.7f), VectorScale(b, 0.3f))), 0);
}

TEST(MathQuaternion, FromRotationMatrixFollowsThePlatformSignRule) {
    // The pair with the larger sum of squares, (x, y) or (z, w), is chosen first, then the larger of
    // that pair comes out positive.
    struct Case {
        Lanes q;
    };
    const float h = 0.5f;
    // The cases with four halves are ties and negatives of each other: the tie goes to (x, y) and
    // then to x, so both must give (0.5, -0.5, -0.5, 0.5). For (0.3, 0.5, 0.1, -0.8) the sums are
    // about 0.34 and 0.65, so w decides and the result is negated.
    const Case cases[] = {
        {{1, 0, 0, 0}},
        {{0, -1, 0, 0}},
        {{0, 0, -1, 0}},
        {{0, 0, 0, -1}},
        {{-h, h, h, -h}},
        {{h, -h, -h, h}},
        {{-0.8f, 0.1f, 0.3f, 0.5f}},
        {{0.1f, -0.8f, 0.5f, 0.3f}},
        {{0.3f, 0.1f, -0.8f, 0.5f}},
        {{0.3f, 0.5f, 0.1f, -0.8f}},
        // z has the largest square, but x² + y² > z² + w², so x decides the sign.
        {{-0.5244f, -0.5244f, 0.6708f, 0}},
    };
    // Gives the factor that turns q into the form the rule asks for. The deciding lane holds at
    // least half of the larger pair's sum, so at least a quarter of a unit quaternion's squared
    // length, and cannot be 0.
    const auto expectedSign = [](const Lanes& q) {
        const Lanes sq = {q[0] * q[0], q[1] * q[1], q[2] * q[2], q[3] * q[3]};
        const int decider =
            sq[0] + sq[1] >= sq[2] + sq[3] ? (sq[0] >= sq[1] ? 0 : 1) : (sq[2] >= sq[3] ? 2 : 3);
        return q[decider] > 0 ? 1.0f : -1.0f;
    };
    for (const Case& c : cases) {
        const Vector q = QuaternionNormalize(VectorSet(c.q[0], c.q[1], c.q[2], c.q[3]));
        const Lanes unit = ToLanes(q);
        const Vector expected = VectorScale(q, expectedSign(unit));
        // The matrix is the same for q and -q, so the sign of the input is lost on the way and the
        // rule alone decides the sign that returns.
        ExpectVectorNear(QuaternionRotationMatrix(MatrixRotationQuaternion(q)), ToLanes(expected), 2e-6f);
    }

    RandomSource random;
    for (int i = 0; i < 200; ++i) {
        const Vector q = random.UnitQuaternion();
        const Matrix m = MatrixRotationQuaternion(q);
        const Vector back = QuaternionRotationMatrix(m);
        ExpectVectorNear(back, ToLanes(VectorScale(q, expectedSign(ToLanes(q)))), 1e-5f);
        // Checks the rotation apart from the sign: even if the rule above changed, the matrix
        // would have to come back.
        ExpectMatrixNear(MatrixRotationQuaternion(back), m, 1e-5f);
    }

    // The translation row drops out; a scaled or sheared matrix still gives a unit quaternion.
    const Vector q = QuaternionNormalize(VectorSet(0.2f, 0.3f, -0.1f, 0.8f));
    const Matrix moved = MatrixMultiply(MatrixRotationQuaternion(q), MatrixTranslation(1, 2, 3));
    // Here w decides, as 0.64 + 0.01 outweighs 0.04 + 0.09, and it is positive, so q returns with
    // its own sign.
    ExpectVectorNear(QuaternionRotationMatrix(moved), ToLanes(q), 1e-6f);
    // These matrices are not pure rotations, and for the random one there is no exact answer to
    // compare with, so only the length is checked.
    for (const Matrix& distorted : {MatrixMultiply(MatrixScaling(3, 3, 3), moved), random.AnyMatrix(-2, 2)})
        EXPECT_NEAR(Vector4Length(QuaternionRotationMatrix(distorted)), 1, 1e-6f);
}

} // namespace
