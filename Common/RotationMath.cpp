#include "Common/RotationMath.h"

#include <cmath>

using namespace Platform;

namespace {

// Below this length a cross product is rounding noise and gives no usable axis.
constexpr float kMinAxisLength = 0.0001f;
// Directions whose cosine lies below this are opposite for the fallback axis.
constexpr float kOppositeCosine = -0.9999f;
// A tested matrix entry beyond this (compared in double precision) means gimbal lock.
constexpr double kGimbalLockEntry = 0.9999;

// Clamps into [-1, 1] where rounding pushed a cosine or sine past it; not-a-number passes through.
float ClampUnit(float value) {
    return value > 1.0f ? 1.0f : (value < -1.0f ? -1.0f : value);
}

// An axis perpendicular to the unit direction a: a × Z, or a × X when a lies along Z.
Vector PerpendicularAxis(Vector a) {
    const Vector axis = Vector3Cross(a, VectorSet(0, 0, 1, 0));
    if (Vector3Length(axis) < kMinAxisLength)
        return Vector3Cross(a, VectorSet(1, 0, 0, 0));
    return axis;
}

// The axes of one split, as indices 0 (X), 1 (Y), 2 (Z), in the order their rotations apply.
struct EulerOrder {
    int first, middle, last;
};

// With M = R_first·R_middle·R_last and (a, b, c) those axes, the entries used are
// m[a][c] = -sin(middle), m[b][c] = sin(first)·cos(middle), m[c][c] = cos(first)·cos(middle) and
// (m[a][b], m[a][a]) = cos(middle)·(sin(last), cos(last)); at gimbal lock (m[b][b], -m[b][a]) hold the
// combined turn of the first and last axes.
BOOL SplitRotation(Vector q, const EulerOrder& order, Float3* out) {
    Float4x4 matrix;
    StoreFloat4x4(&matrix, MatrixRotationQuaternion(QuaternionNormalize(q)));
    const auto& m = matrix.m;
    const int a = order.first, b = order.middle, c = order.last;
    float angles[3];
    const float tested = m[a][c];
    BOOL regular =
        static_cast<double>(tested) <= kGimbalLockEntry && static_cast<double>(tested) >= -kGimbalLockEntry;
    if (regular) {
        angles[b] = std::asin(-tested);
        // The ratio is a sine, but rounding can push it past 1 near a quarter turn.
        angles[a] = std::asin(ClampUnit(m[b][c] / std::cos(angles[b])));
        regular = std::isfinite(angles[a]);
    }
    if (regular) {
        if (m[c][c] < 0.0f)
            angles[a] = Pi - angles[a];
        angles[c] = std::atan2(m[a][b], m[a][a]);
    } else {
        angles[a] = 0.0f;
        angles[b] = tested < 0.0f ? HalfPi : -HalfPi;
        angles[c] = std::atan2(-m[b][a], m[b][b]);
    }
    *out = {angles[0], angles[1], angles[2]};
    return regular;
}

} // namespace

Vector QuaternionFromTwoVectors(Vector from, Vector to) {
    const Vector a = Vector3Normalize(from);
    const Vector b = Vector3Normalize(to);
    const float cosine = ClampUnit(Vector3Dot(a, b));
    const float angle = std::acos(cosine);
    // Turning about a × b carries a exactly onto b, nearly opposite directions included, as long as
    // the cross product is longer than its rounding noise.
    const Vector axis = Vector3Cross(a, b);
    if (Vector3Length(axis) >= kMinAxisLength)
        return QuaternionRotationAxis(axis, angle);
    if (cosine < kOppositeCosine)
        return QuaternionRotationAxis(PerpendicularAxis(a), angle);
    return QuaternionIdentity();
}

BOOL QuaternionToEulerX(Vector q, Float3* angles) {
    return SplitRotation(q, {2, 0, 1}, angles);
}
BOOL QuaternionToEulerY(Vector q, Float3* angles) {
    return SplitRotation(q, {0, 1, 2}, angles);
}
BOOL QuaternionToEulerZ(Vector q, Float3* angles) {
    return SplitRotation(q, {1, 2, 0}, angles);
}
