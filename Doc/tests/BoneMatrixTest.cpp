/*
 * Checks the per-bone record that holds pose, second, inherited and IK transforms and combines
 * them into a local matrix. The tests fill single fields through the pointers the getters return
 * and compare the composed matrices with products built by hand. They also pin down which fields
 * each kind of reset clears, what counts as a nearly equal pose, and that the rotation angle stays
 * a number for quaternions over unit length.
 */
#include "Doc/BoneMatrix.h"

#include <cmath>
#include <gtest/gtest.h>

namespace DocData {
namespace {

using namespace Platform;

constexpr float Degree = Pi / 180.0f;

// Stores both matrices to plain floats and compares all sixteen elements, naming row and column on
// failure. The tolerance is absolute, so it suits the small values used here.
void ExpectMatrixNear(const Matrix& actual, const Matrix& expected, float tolerance = 1e-5f) {
    Float4x4 a, e;
    StoreFloat4x4(&a, actual);
    StoreFloat4x4(&e, expected);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(a.m[row][column], e.m[row][column], tolerance)
                << "row " << row << " column " << column;
}

Vector Turn(float x, float y, float z, float degrees) {
    return QuaternionRotationAxis(VectorSet(x, y, z, 0), degrees * Degree);
}

TEST(BoneMatrix, FreshRecordIsTheIdentity) {
    CBoneMatrix record;
    Matrix local;
    record.GetLocalMatrix(&local);
    ExpectMatrixNear(local, MatrixIdentity());
    // A new record has IK switched on and its display flag off; ResetsKeepTheirOwnFields sets the
    // opposite of both to show that resets leave them alone.
    EXPECT_EQ(*record.GetIKEnabled(), 1u);
    EXPECT_EQ(*record.GetDisplayFlag(), 0u);
}

TEST(BoneMatrix, LocalMatrixAppliesInheritThenPoseThenSecondThenIK) {
    CBoneMatrix record;
    // Four different axes and angles, so that swapping two factors gives another matrix and the
    // order is really tested.
    const Vector pose = Turn(1, 0, 0, 30), second = Turn(0, 1, 0, 20), inherit = Turn(0, 0, 1, 45),
                 ik = Turn(1, 1, 0, 60);
    *record.GetPoseRotation() = pose;
    *record.GetSecondRotation() = second;
    *record.GetInheritRotation() = inherit;
    *record.GetIKRotation() = ik;
    *record.GetPoseTranslation() = {1, 2, 3};
    *record.GetSecondTranslation() = {0.5f, 0, 0};
    *record.GetInheritTranslation() = {0, 0, -1};

    // Row vectors: the rotation applied first is the leftmost factor.
    const Matrix rotation = MatrixMultiply(
        MatrixMultiply(MatrixMultiply(MatrixRotationQuaternion(inherit), MatrixRotationQuaternion(pose)),
                       MatrixRotationQuaternion(second)),
        MatrixRotationQuaternion(ik));
    Matrix local;
    record.GetLocalMatrix(&local);
    // Translations add up and are applied after the rotation, unrotated: x 1 + 0.5 + 0, y 2, z 3 +
    // 0 - 1, giving (1.5, 2, 2).
    ExpectMatrixNear(local, MatrixMultiply(rotation, MatrixTranslation(1.5f, 2, 2)));

    // The rotation-only matrix leaves out the IK turn, unlike the full local matrix above.
    const Matrix withoutIK =
        MatrixMultiply(MatrixMultiply(MatrixRotationQuaternion(inherit), MatrixRotationQuaternion(pose)),
                       MatrixRotationQuaternion(second));
    record.GetLocalRotationMatrix(&local);
    ExpectMatrixNear(local, withoutIK);
    record.GetLocalTranslationMatrix(&local);
    ExpectMatrixNear(local, MatrixTranslation(1.5f, 2, 2));
}

TEST(BoneMatrix, ResetsKeepTheirOwnFields) {
    CBoneMatrix record;
    *record.GetPoseRotation() = Turn(1, 0, 0, 30);
    *record.GetPoseTranslation() = {1, 2, 3};
    *record.GetSecondRotation() = Turn(0, 1, 0, 30);
    *record.GetInheritRotation() = Turn(0, 0, 1, 30);
    *record.GetInheritTranslation() = {4, 5, 6};
    *record.GetIKRotation() = Turn(0, 0, 1, 30);
    *record.GetBoneMatrix() = MatrixTranslation(7, 8, 9);
    *record.GetDisplayFlag() = 1;
    *record.GetIKEnabled() = 0;
    *record.GetPoseDiffers() = 1;
    *record.GetIKDiffers() = 1;

    // Each reset works on its own copy, so both start from the same filled record.
    CBoneMatrix computedOnly = record;
    computedOnly.ResetComputed();
    Matrix local;
    computedOnly.GetLocalMatrix(&local);
    // ResetComputed keeps pose and second rotation but clears the inherited and IK parts and the
    // bone matrix. Had the inherited translation stayed, the result would be (5, 7, 9) instead of
    // (1, 2, 3).
    ExpectMatrixNear(local, MatrixMultiply(MatrixMultiply(MatrixRotationQuaternion(Turn(1, 0, 0, 30)),
                                                          MatrixRotationQuaternion(Turn(0, 1, 0, 30))),
                                           MatrixTranslation(1, 2, 3)));
    ExpectMatrixNear(*computedOnly.GetBoneMatrix(), MatrixIdentity());

    CBoneMatrix all = record;
    all.Reset();
    all.GetLocalMatrix(&local);
    ExpectMatrixNear(local, MatrixIdentity());
    ExpectMatrixNear(*all.GetBoneMatrix(), MatrixIdentity());
    // The flags were set to values that differ from the cleared state and must survive both
    // resets.
    for (const CBoneMatrix* reset : {&computedOnly, &all}) {
        EXPECT_EQ(*reset->GetDisplayFlag(), 1u);
        EXPECT_EQ(*reset->GetIKEnabled(), 0u);
        EXPECT_EQ(*reset->GetPoseDiffers(), 1u);
        EXPECT_EQ(*reset->GetIKDiffers(), 1u);
    }
}

TEST(BoneMatrix, NearlyEqualComparesPoseOnly) {
    struct Case {
        const char* what;
        Vector rotation1, rotation2;
        Float3 translation1, translation2;
        BOOL expected;
    };
    // Both vector parts are shorter than 0.001, too short to give a usable axis, so the pair
    // counts as equal although w of 0.2 and -0.9 mean about 157 and 308 degrees.
    const Vector tiny1 = VectorSet(0.0004f, 0, 0, 0.2f), tiny2 = VectorSet(0, 0.0009f, 0, -0.9f);
    // The pair about +X and -X has the same w, so comparing angles alone would wrongly call it
    // equal. The two translation cases place the limit above 0.009 and no higher than 0.01.
    const Case cases[] = {
        {"same turn", Turn(0, 1, 0, 40), Turn(0, 1, 0, 40), {}, {}, 1},
        {"q and -q", Turn(0, 1, 0, 40), VectorNegate(Turn(0, 1, 0, 40)), {}, {}, 1},
        {"10 degrees about +X and -X", Turn(1, 0, 0, 10), Turn(-1, 0, 0, 10), {}, {}, 0},
        {"different angles", Turn(0, 1, 0, 40), Turn(0, 1, 0, 42), {}, {}, 0},
        {"different axes", Turn(0, 1, 0, 40), Turn(1, 0, 0, 40), {}, {}, 0},
        {"tiny axes, any angle", tiny1, tiny2, {}, {}, 1},
        {"translation 0.009 apart", QuaternionIdentity(), QuaternionIdentity(), {0, 0, 0}, {0.009f, 0, 0}, 1},
        {"translation 0.01 apart", QuaternionIdentity(), QuaternionIdentity(), {0, 0, 0}, {0, 0.01f, 0}, 0},
        // Slightly over unit length: acos of w beyond 1 must not make the comparison NaN.
        {"unnormalised identity-like",
         VectorSet(0.002f, 0, 0, 1.0001f),
         VectorSet(0.002f, 0, 0, 1.00005f),
         {},
         {},
         1},
    };
    for (const Case& c : cases) {
        CBoneMatrix a, b;
        *a.GetPoseRotation() = c.rotation1;
        *b.GetPoseRotation() = c.rotation2;
        *a.GetPoseTranslation() = c.translation1;
        *b.GetPoseTranslation() = c.translation2;
        *b.GetSecondRotation() = Turn(1, 0, 0, 90); // not compared
        EXPECT_EQ(a.IsNearlyEqual(b), c.expected) << c.what;
        // The comparison must not depend on which record is asked.
        EXPECT_EQ(b.IsNearlyEqual(a), c.expected) << c.what << ", swapped";
    }
}

TEST(BoneMatrix, RotationAngleNeverNaN) {
    // acos is undefined outside -1 to 1, and rounding can push w slightly past either end, so w
    // has to be limited first.
    for (float w : {1.5f, 1.0000001f, -1.0000001f, -3.0f, 0.0f})
        EXPECT_FALSE(std::isnan(RotationAngle(VectorSet(0, 0, 0, w)))) << w;
    // With w limited to 1 the angle is 2 * acos(1) = 0; limited to -1 it is 2 * acos(-1), a full
    // turn.
    EXPECT_FLOAT_EQ(RotationAngle(VectorSet(0, 0, 0, 1.2f)), 0.0f);
    EXPECT_FLOAT_EQ(RotationAngle(VectorSet(0, 0, 0, -1.2f)), TwoPi);
}

} // namespace
} // namespace DocData
