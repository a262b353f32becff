/*
 * Checks the camera's pose, view and projection matrices against values worked out by hand, and
 * the single-axis quaternion helpers that feed its rotation. Matrices act on row vectors: rows 0
 * to 2 of the pose are the camera's axes and row 3 its position. The tests set a rotation or
 * position and then read the matrices back; where a setter may change a matrix already read, they
 * keep a copy first.
 */
#include "Direct3DUtil/Camera.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace Direct3DUtil;
using namespace Platform;

namespace {

// A tolerance of 0 demands equal values, which the default camera's checks rely on.
void ExpectMatrixNear(const Float4x4& actual, const float (&expected)[4][4], float tolerance) {
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(actual.m[row][column], expected[row][column], tolerance) << row << "," << column;
}

const float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

TEST(Camera, DefaultCameraHasIdentityViewAndTheSquareProjection) {
    CCamera camera;
    Float4x4 view;
    ExpectMatrixNear(*camera.GetViewMatrix(&view), kIdentity, 0);
    EXPECT_EQ(*camera.GetAspectRatio(), 1.0f);
    const Float3 aux = *camera.GetAuxVector();
    EXPECT_EQ(aux.y, 1.0f);
    // The cotangent of half a 45 degree field of view, about 2.414. It is formed as cosine over
    // sine because the comparison below allows no rounding difference.
    const float s = std::cos(Pi / 8) / std::sin(Pi / 8);
    const Float4x4& projection = *camera.GetProjectionMatrix();
    // The depth terms are exactly far / (far - near) and -near·far / (far - near) in single precision.
    const float expected[4][4] = {
        {s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, float(1000.0 / 999.99), 1}, {0, 0, float(-10.0 / 999.99), 0}};
    ExpectMatrixNear(projection, expected, 0);
    // With near 0.01 and far 1000 the terms are 1000 / 999.99 and -10 / 999.99.
    EXPECT_NEAR(projection.m[2][2], 1.00001f, 1e-6f);
    EXPECT_NEAR(projection.m[3][2], -0.0100001f, 1e-8f);
}

TEST(Camera, WiderAspectHalvesOnlyTheFirstDiagonalTerm) {
    CCamera camera;
    const Float4x4 square = *camera.GetProjectionMatrix();
    camera.SetAspectRatio(2.0f);
    Float4x4 expected = square;
    expected.m[0][0] = square.m[0][0] / 2;
    // Halving a float is exact, so all sixteen terms can be compared byte for byte.
    EXPECT_EQ(std::memcmp(camera.GetProjectionMatrix(), &expected, sizeof(expected)), 0);
    EXPECT_EQ(*camera.GetAspectRatio(), 2.0f);
}

TEST(Camera, ViewMatrixInvertsThePose) {
    CCamera camera;
    camera.SetRotation(QuaternionRotationY(Pi / 2));
    camera.SetPosition(VectorSet(10, 20, -30, 0));
    Float4x4 view;
    camera.GetViewMatrix(&view);
    // The camera's position goes to the origin and its forward axis (its row 2) to +z.
    const Vector position = Vector3TransformCoord(VectorSet(10, 20, -30, 1), LoadFloat4x4(&view));
    EXPECT_NEAR(VectorGetX(position), 0, 1e-4f);
    EXPECT_NEAR(VectorGetY(position), 0, 1e-4f);
    EXPECT_NEAR(VectorGetZ(position), 0, 1e-4f);
    const Float4x4& pose = *camera.GetPoseMatrix();
    // Transforms a direction, so the view's translation row plays no part.
    const Vector forward =
        Vector3TransformNormal(VectorSet(pose.m[2][0], pose.m[2][1], pose.m[2][2], 0), LoadFloat4x4(&view));
    EXPECT_NEAR(VectorGetZ(forward), 1, 1e-6f);
}

TEST(Camera, SetPositionKeepsAUnitRotationAndMovesRowThree) {
    CCamera camera;
    camera.SetRotation(QuaternionRotationX(0.7f));
    // A copy, since the pose is about to be rewritten. The axes are then compared with a small
    // tolerance because SetPosition rebuilds them.
    const Float4x4 rotated = *camera.GetPoseMatrix();
    camera.SetPosition(VectorSet(1, 2, 3, 0));
    const Float4x4& pose = *camera.GetPoseMatrix();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(pose.m[row][column], rotated.m[row][column], 1e-6f);
    EXPECT_EQ(pose.m[3][0], 1);
    EXPECT_EQ(pose.m[3][1], 2);
    EXPECT_EQ(pose.m[3][2], 3);
    EXPECT_EQ(pose.m[3][3], 1);
}

TEST(Camera, NonUnitQuaternionScalesTheAxesUntilSetPositionRebuildsThem) {
    CCamera camera;
    camera.SetRotation(VectorSet(0, 0, 1, 1)); // |q|² = 2: a scaled quarter turn about z
    const Float4x4 scaled = *camera.GetPoseMatrix();
    // For z = w = 1 the term is 2·z·w = 2 and the diagonal 1 - 2·z² = -1, where a unit quarter
    // turn would give 1 and 0. The row's length is √5 until it is rebuilt as 1.
    EXPECT_NEAR(scaled.m[0][1], 2.0f, 1e-6f);
    EXPECT_NEAR(scaled.m[0][0], -1.0f, 1e-6f);
    camera.SetPosition(VectorSet(0, 0, 0, 0));
    const Float4x4& rebuilt = *camera.GetPoseMatrix();
    const float length = std::sqrt(rebuilt.m[0][0] * rebuilt.m[0][0] + rebuilt.m[0][1] * rebuilt.m[0][1] +
                                   rebuilt.m[0][2] * rebuilt.m[0][2]);
    EXPECT_NEAR(length, 1.0f, 1e-5f);
}

TEST(Camera, SingleAxisQuaternions) {
    struct SCase {
        Vector q;
        float x, y, z, w;
    };
    // A turn by an angle stores the sine of its half on the axis and the cosine in w: a quarter
    // turn gives √0.5 for both, a half turn 1 and 0, and a negative angle flips only the axis
    // part.
    const float h = std::sqrt(0.5f);
    for (const SCase& c :
         {SCase{QuaternionRotationY(Pi), 0, 1, 0, 0}, SCase{QuaternionRotationX(Pi / 2), h, 0, 0, h},
          SCase{QuaternionRotationZ(-Pi / 2), 0, 0, -h, h}}) {
        EXPECT_NEAR(VectorGetX(c.q), c.x, 1e-6f);
        EXPECT_NEAR(VectorGetY(c.q), c.y, 1e-6f);
        EXPECT_NEAR(VectorGetZ(c.q), c.z, 1e-6f);
        EXPECT_NEAR(VectorGetW(c.q), c.w, 1e-6f);
    }
}

} // namespace
