// Stands in for DirectXMath: 4-wide SSE2 single-precision vectors, row-major 4x4 matrices, row vectors.
// Differs where the platform misleads or guesses: the quaternion product is named by its order
// (QuaternionProduct is the Hamilton a·b, b applying first; QuaternionFirstThen(first, second)), and
// MatrixDecompose refuses an axis of no length instead of inventing one.
//
// Conventions, the same everywhere in the system:
// - a point or direction is a row vector multiplied from the left: p' = p·M, so A·B applies A first;
//   a matrix's translation sits in row 3; the coordinate system is left-handed;
// - Rx(a) has rows (1, 0, 0), (0, cos a, sin a), (0, -sin a, cos a): a positive angle about X turns Y
//   toward Z, about Y turns Z toward X, about Z turns X toward Y;
// - a quaternion is (x, y, z, w) with w the scalar part; the rotation by a about the unit axis u is
//   (u·sin(a/2), cos(a/2)); it turns v into q·v·q* (Hamilton product), the same as v·R(q).
// Storage records (Float2, Float3, Float4, Float4x4) are plain and trivially copyable; Vector and
// Matrix are 16-byte aligned, which containers keep through C++17's over-aligned operator new.
#pragma once

#include "Platform/Types.h"

#include <cmath>
#include <emmintrin.h>
#include <limits>

namespace Platform {

using Vector = __m128;

struct Matrix {
    Vector r[4];
};

static_assert(alignof(Vector) == 16 && alignof(Matrix) == 16);

struct Float2 {
    float x, y;
};

struct Float3 {
    float x, y, z;
};

struct Float4 {
    float x, y, z, w;
};

struct Float4x4 {
    float m[4][4];
};

inline constexpr float Pi = 3.1415927f;
inline constexpr float HalfPi = 1.5707964f;
inline constexpr float TwoPi = 6.2831855f;

// ---------------------------------------------------------------------------------------------------
// Vectors

inline Vector VectorZero() {
    return _mm_setzero_ps();
}
inline Vector VectorSet(float x, float y, float z, float w) {
    return _mm_setr_ps(x, y, z, w);
}
inline Vector VectorReplicate(float value) {
    return _mm_set1_ps(value);
}

namespace MathDetail {

template <int X, int Y, int Z, int W> inline Vector Swizzle(Vector v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(W, Z, Y, X));
}

// All lanes hold the sum of the four lanes of v.
inline Vector SumAcross(Vector v) {
    v = _mm_add_ps(v, Swizzle<2, 3, 0, 1>(v));
    return _mm_add_ps(v, Swizzle<1, 0, 3, 2>(v));
}

inline Vector MaskXYZ() {
    return _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
}

// Lanes A0, A1 of sum + term followed by lanes S0, S1 of sum - term: one step of a formula that adds in
// some lanes and subtracts in the others. Each lane takes the very operation the scalar formula writes
// (rather than adding a negated term), so that even a not-a-number keeps the sign the scalar formula
// gives it; the lanes come out in a new order, which the next step's operands follow.
template <int A0, int A1, int S0, int S1> inline Vector AddThenSubtract(Vector sum, Vector term) {
    return _mm_shuffle_ps(_mm_add_ps(sum, term), _mm_sub_ps(sum, term), _MM_SHUFFLE(S1, S0, A1, A0));
}

// v divided by length in every lane, with the platform's rules: a zero length gives zero and an
// infinite one gives not-a-number in every lane.
inline Vector DivideByLength(Vector v, float lengthSq) {
    if (lengthSq == 0.0f)
        return VectorZero();
    if (std::isinf(lengthSq))
        return VectorReplicate(std::numeric_limits<float>::quiet_NaN());
    return _mm_div_ps(v, _mm_set1_ps(std::sqrt(lengthSq)));
}

} // namespace MathDetail

inline float VectorGetX(Vector v) {
    return _mm_cvtss_f32(v);
}
inline float VectorGetY(Vector v) {
    return _mm_cvtss_f32(MathDetail::Swizzle<1, 1, 1, 1>(v));
}
inline float VectorGetZ(Vector v) {
    return _mm_cvtss_f32(MathDetail::Swizzle<2, 2, 2, 2>(v));
}
inline float VectorGetW(Vector v) {
    return _mm_cvtss_f32(MathDetail::Swizzle<3, 3, 3, 3>(v));
}

inline Vector LoadFloat2(const Float2* source) {
    return _mm_setr_ps(source->x, source->y, 0.0f, 0.0f);
}
inline Vector LoadFloat3(const Float3* source) {
    return _mm_setr_ps(source->x, source->y, source->z, 0.0f);
}
inline Vector LoadFloat4(const Float4* source) {
    return _mm_loadu_ps(&source->x);
}

inline void StoreFloat2(Float2* target, Vector v) {
    *target = {VectorGetX(v), VectorGetY(v)};
}
inline void StoreFloat3(Float3* target, Vector v) {
    *target = {VectorGetX(v), VectorGetY(v), VectorGetZ(v)};
}
inline void StoreFloat4(Float4* target, Vector v) {
    _mm_storeu_ps(&target->x, v);
}

inline Vector VectorAdd(Vector a, Vector b) {
    return _mm_add_ps(a, b);
}
inline Vector VectorSubtract(Vector a, Vector b) {
    return _mm_sub_ps(a, b);
}
inline Vector VectorMultiply(Vector a, Vector b) {
    return _mm_mul_ps(a, b);
} // lane by lane
inline Vector VectorScale(Vector v, float factor) {
    return _mm_mul_ps(v, _mm_set1_ps(factor));
}
inline Vector VectorNegate(Vector v) {
    return _mm_sub_ps(_mm_setzero_ps(), v);
}

inline float Vector3Dot(Vector a, Vector b) {
    return _mm_cvtss_f32(MathDetail::SumAcross(_mm_and_ps(_mm_mul_ps(a, b), MathDetail::MaskXYZ())));
}
inline float Vector4Dot(Vector a, Vector b) {
    return _mm_cvtss_f32(MathDetail::SumAcross(_mm_mul_ps(a, b)));
}

// (a × b, 0)
inline Vector Vector3Cross(Vector a, Vector b) {
    using MathDetail::Swizzle;
    Vector product = _mm_sub_ps(_mm_mul_ps(Swizzle<1, 2, 0, 3>(a), Swizzle<2, 0, 1, 3>(b)),
                                _mm_mul_ps(Swizzle<2, 0, 1, 3>(a), Swizzle<1, 2, 0, 3>(b)));
    return _mm_and_ps(product, MathDetail::MaskXYZ());
}

inline float Vector3LengthSq(Vector v) {
    return Vector3Dot(v, v);
}
inline float Vector3Length(Vector v) {
    return std::sqrt(Vector3LengthSq(v));
}
inline float Vector4Length(Vector v) {
    return std::sqrt(Vector4Dot(v, v));
}

// Every lane divided by the length of x, y, z; zero stays zero, an infinite length gives NaN.
inline Vector Vector3Normalize(Vector v) {
    return MathDetail::DivideByLength(v, Vector3LengthSq(v));
}
inline Vector Vector4Normalize(Vector v) {
    return MathDetail::DivideByLength(v, Vector4Dot(v, v));
}

// (x, y, z, w)·m
inline Vector Vector4Transform(Vector v, const Matrix& m) {
    using MathDetail::Swizzle;
    Vector result = _mm_mul_ps(Swizzle<0, 0, 0, 0>(v), m.r[0]);
    result = _mm_add_ps(result, _mm_mul_ps(Swizzle<1, 1, 1, 1>(v), m.r[1]));
    result = _mm_add_ps(result, _mm_mul_ps(Swizzle<2, 2, 2, 2>(v), m.r[2]));
    return _mm_add_ps(result, _mm_mul_ps(Swizzle<3, 3, 3, 3>(v), m.r[3]));
}

// A point: (x, y, z, 1)·m, w kept as it comes out.
inline Vector Vector3Transform(Vector v, const Matrix& m) {
    using MathDetail::Swizzle;
    Vector result = _mm_add_ps(_mm_mul_ps(Swizzle<0, 0, 0, 0>(v), m.r[0]), m.r[3]);
    result = _mm_add_ps(result, _mm_mul_ps(Swizzle<1, 1, 1, 1>(v), m.r[1]));
    return _mm_add_ps(result, _mm_mul_ps(Swizzle<2, 2, 2, 2>(v), m.r[2]));
}

// A point through a projective matrix: (x, y, z, 1)·m divided by its w.
inline Vector Vector3TransformCoord(Vector v, const Matrix& m) {
    Vector result = Vector3Transform(v, m);
    return _mm_div_ps(result, MathDetail::Swizzle<3, 3, 3, 3>(result));
}

// A direction: (x, y, z, 0)·m, unaffected by the translation row.
inline Vector Vector3TransformNormal(Vector v, const Matrix& m) {
    return Vector3Transform(v, Matrix{{m.r[0], m.r[1], m.r[2], VectorZero()}});
}

// ---------------------------------------------------------------------------------------------------
// Matrices

inline Matrix LoadFloat4x4(const Float4x4* source) {
    return {{_mm_loadu_ps(source->m[0]), _mm_loadu_ps(source->m[1]), _mm_loadu_ps(source->m[2]),
             _mm_loadu_ps(source->m[3])}};
}

inline void StoreFloat4x4(Float4x4* target, const Matrix& m) {
    for (int row = 0; row < 4; ++row)
        _mm_storeu_ps(target->m[row], m.r[row]);
}

inline Matrix MatrixSet(float m00, float m01, float m02, float m03, float m10, float m11, float m12,
                        float m13, float m20, float m21, float m22, float m23, float m30, float m31,
                        float m32, float m33) {
    return {{VectorSet(m00, m01, m02, m03), VectorSet(m10, m11, m12, m13), VectorSet(m20, m21, m22, m23),
             VectorSet(m30, m31, m32, m33)}};
}

inline Matrix MatrixIdentity() {
    return MatrixSet(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// a·b: a applies first.
inline Matrix MatrixMultiply(const Matrix& a, const Matrix& b) {
    return {{Vector4Transform(a.r[0], b), Vector4Transform(a.r[1], b), Vector4Transform(a.r[2], b),
             Vector4Transform(a.r[3], b)}};
}

inline Matrix MatrixTranspose(const Matrix& m) {
    Vector low01 = _mm_unpacklo_ps(m.r[0], m.r[1]);  // m00 m10 m01 m11
    Vector high01 = _mm_unpackhi_ps(m.r[0], m.r[1]); // m02 m12 m03 m13
    Vector low23 = _mm_unpacklo_ps(m.r[2], m.r[3]);  // m20 m30 m21 m31
    Vector high23 = _mm_unpackhi_ps(m.r[2], m.r[3]); // m22 m32 m23 m33
    return {{_mm_movelh_ps(low01, low23), _mm_movehl_ps(low23, low01), _mm_movelh_ps(high01, high23),
             _mm_movehl_ps(high23, high01)}};
}

namespace MathDetail {

// The 2x2 minors of the upper two rows (s) and the lower two rows (c) from which the determinant and
// the adjugate of a 4x4 matrix are built.
struct Minors {
    float a[4][4];
    float s[6], c[6];
    float determinant;
};

inline Minors ComputeMinors(const Matrix& m) {
    Minors n;
    for (int row = 0; row < 4; ++row)
        _mm_storeu_ps(n.a[row], m.r[row]);
    const auto& a = n.a;
    n.s[0] = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    n.s[1] = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    n.s[2] = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    n.s[3] = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    n.s[4] = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    n.s[5] = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    n.c[0] = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    n.c[1] = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    n.c[2] = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    n.c[3] = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    n.c[4] = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    n.c[5] = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    n.determinant = n.s[0] * n.c[5] - n.s[1] * n.c[4] + n.s[2] * n.c[3] + n.s[3] * n.c[2] - n.s[4] * n.c[1] +
                    n.s[5] * n.c[0];
    return n;
}

} // namespace MathDetail

inline float MatrixDeterminant(const Matrix& m) {
    return MathDetail::ComputeMinors(m).determinant;
}

// General 4x4 inverse through the adjugate. A singular matrix gives non-finite entries, as on the
// platform; callers that can meet one ask for the determinant.
inline Matrix MatrixInverse(const Matrix& m, float* determinant = nullptr) {
    const MathDetail::Minors n = MathDetail::ComputeMinors(m);
    const auto& a = n.a;
    const float* s = n.s;
    const float* c = n.c;
    if (determinant)
        *determinant = n.determinant;
    Matrix adjugate = MatrixSet( //
        a[1][1] * c[5] - a[1][2] * c[4] + a[1][3] * c[3], -a[0][1] * c[5] + a[0][2] * c[4] - a[0][3] * c[3],
        a[3][1] * s[5] - a[3][2] * s[4] + a[3][3] * s[3], -a[2][1] * s[5] + a[2][2] * s[4] - a[2][3] * s[3],
        -a[1][0] * c[5] + a[1][2] * c[2] - a[1][3] * c[1], a[0][0] * c[5] - a[0][2] * c[2] + a[0][3] * c[1],
        -a[3][0] * s[5] + a[3][2] * s[2] - a[3][3] * s[1], a[2][0] * s[5] - a[2][2] * s[2] + a[2][3] * s[1],
        a[1][0] * c[4] - a[1][1] * c[2] + a[1][3] * c[0], -a[0][0] * c[4] + a[0][1] * c[2] - a[0][3] * c[0],
        a[3][0] * s[4] - a[3][1] * s[2] + a[3][3] * s[0], -a[2][0] * s[4] + a[2][1] * s[2] - a[2][3] * s[0],
        -a[1][0] * c[3] + a[1][1] * c[1] - a[1][2] * c[0], a[0][0] * c[3] - a[0][1] * c[1] + a[0][2] * c[0],
        -a[3][0] * s[3] + a[3][1] * s[1] - a[3][2] * s[0], a[2][0] * s[3] - a[2][1] * s[1] + a[2][2] * s[0]);
    const Vector scale = _mm_set1_ps(1.0f / n.determinant);
    for (Vector& row : adjugate.r)
        row = _mm_mul_ps(row, scale);
    return adjugate;
}

inline Matrix MatrixTranslation(float x, float y, float z) {
    return MatrixSet(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
}

inline Matrix MatrixTranslationFromVector(Vector v) {
    return MatrixTranslation(VectorGetX(v), VectorGetY(v), VectorGetZ(v));
}

inline Matrix MatrixScaling(float x, float y, float z) {
    return MatrixSet(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1);
}

inline Matrix MatrixRotationX(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return MatrixSet(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
}

inline Matrix MatrixRotationY(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return MatrixSet(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
}

inline Matrix MatrixRotationZ(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return MatrixSet(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// Rotation about a unit axis.
inline Matrix MatrixRotationNormal(Vector axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    const float x = VectorGetX(axis), y = VectorGetY(axis), z = VectorGetZ(axis);
    return MatrixSet(t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0, //
                     t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0, //
                     t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0, //
                     0, 0, 0, 1);
}

inline Matrix MatrixRotationAxis(Vector axis, float angle) {
    return MatrixRotationNormal(Vector3Normalize(axis), angle);
}

// R(q), built from q as it is: a quaternion that is not of unit length scales and shears the axes.
// Bit for bit the scalar rows
//     1 - 2(yy + zz), 2(xy + zw),     2(xz - yw),     0
//     2(xy - zw),     1 - 2(xx + zz), 2(yz + xw),     0
//     2(xz + yw),     2(yz - xw),     1 - 2(xx + yy), 0
inline Matrix MatrixRotationQuaternion(Vector q) {
    using MathDetail::MaskXYZ;
    using MathDetail::Swizzle;
    // Lane 3 of every operand is +0, so that lane 3 of every sum comes out +0 for the rows.
    const Vector xyz = _mm_and_ps(q, MaskXYZ());
    const Vector www = _mm_and_ps(Swizzle<3, 3, 3, 3>(q), MaskXYZ());
    const Vector two = _mm_set1_ps(2.0f);
    const Vector p = _mm_mul_ps(Swizzle<0, 0, 1, 3>(xyz), Swizzle<1, 2, 2, 3>(xyz)); // xy xz yz
    const Vector r = _mm_mul_ps(Swizzle<2, 1, 0, 3>(xyz), www);                      // zw yw xw
    const Vector sums = _mm_mul_ps(two, _mm_add_ps(p, r));
    const Vector differences = _mm_mul_ps(two, _mm_sub_ps(p, r));
    const Vector yxx = Swizzle<1, 0, 0, 3>(xyz), zzy = Swizzle<2, 2, 1, 3>(xyz);
    const Vector squares = _mm_add_ps(_mm_mul_ps(yxx, yxx), _mm_mul_ps(zzy, zzy)); // yy+zz xx+zz xx+yy
    const Vector diagonal = _mm_sub_ps(VectorSet(1, 1, 1, 0), _mm_mul_ps(two, squares));
    // Each row gathers its three entries from diagonal, sums and differences and its +0 from lane 3.
    const Vector row0 = _mm_shuffle_ps(_mm_unpacklo_ps(diagonal, sums), differences, _MM_SHUFFLE(3, 1, 1, 0));
    const Vector row1 = _mm_shuffle_ps(_mm_shuffle_ps(differences, diagonal, _MM_SHUFFLE(1, 1, 0, 0)), sums,
                                       _MM_SHUFFLE(3, 2, 2, 0));
    const Vector row2 = _mm_shuffle_ps(_mm_shuffle_ps(sums, differences, _MM_SHUFFLE(2, 2, 1, 1)), diagonal,
                                       _MM_SHUFFLE(3, 2, 2, 0));
    return {{row0, row1, row2, VectorSet(0, 0, 0, 1)}};
}

// Roll about Z applies first, then pitch about X, then yaw about Y.
inline Matrix MatrixRotationRollPitchYaw(float pitch, float yaw, float roll) {
    return MatrixMultiply(MatrixMultiply(MatrixRotationZ(roll), MatrixRotationX(pitch)),
                          MatrixRotationY(yaw));
}

// Left-handed perspective projection with a vertical field of view; depth maps near..far onto 0..1.
inline Matrix MatrixPerspectiveFovLH(float fovAngleY, float aspectRatio, float nearZ, float farZ) {
    const float halfAngle = 0.5f * fovAngleY;
    const float height = std::cos(halfAngle) / std::sin(halfAngle);
    const float width = height / aspectRatio;
    const float range = farZ / (farZ - nearZ);
    return MatrixSet(width, 0, 0, 0, 0, height, 0, 0, 0, 0, range, 1, 0, 0, -range * nearZ, 0);
}

// Left-handed view matrix of a camera at eye looking along direction with the given up vector: the
// camera's axes are its columns, so that world points come out in camera coordinates.
inline Matrix MatrixLookToLH(Vector eye, Vector direction, Vector up) {
    const Vector axisZ = _mm_and_ps(Vector3Normalize(direction), MathDetail::MaskXYZ());
    const Vector axisX = _mm_and_ps(Vector3Normalize(Vector3Cross(up, axisZ)), MathDetail::MaskXYZ());
    const Vector axisY = Vector3Cross(axisZ, axisX);
    Matrix view = MatrixTranspose(Matrix{{axisX, axisY, axisZ, VectorZero()}});
    const Vector toOrigin = VectorNegate(eye);
    view.r[3] =
        VectorSet(Vector3Dot(axisX, toOrigin), Vector3Dot(axisY, toOrigin), Vector3Dot(axisZ, toOrigin), 1);
    return view;
}

inline Matrix MatrixLookAtLH(Vector eye, Vector focus, Vector up) {
    return MatrixLookToLH(eye, VectorSubtract(focus, eye), up);
}

// ---------------------------------------------------------------------------------------------------
// Quaternions

inline Vector QuaternionIdentity() {
    return VectorSet(0, 0, 0, 1);
}

// The Hamilton product a·b, written as the math writes it: b applies first, then a. Each lane sums
// its four products from left to right, bit for bit the scalar
//     x: aw·bx + ax·bw + ay·bz - az·by     y: aw·by - ax·bz + ay·bw + az·bx
//     z: aw·bz + ax·by - ay·bx + az·bw     w: aw·bw - ax·bx - ay·by - az·bz
inline Vector QuaternionProduct(Vector a, Vector b) {
    using MathDetail::AddThenSubtract;
    using MathDetail::Swizzle;
    Vector sum = _mm_mul_ps(Swizzle<3, 3, 3, 3>(a), b); // the lanes hold x y z w
    sum = AddThenSubtract<0, 2, 1, 3>(sum, _mm_mul_ps(Swizzle<0, 0, 0, 0>(a), Swizzle<3, 2, 1, 0>(b)));
    // the lanes now hold x z y w
    sum = AddThenSubtract<0, 2, 1, 3>(sum, _mm_mul_ps(Swizzle<1, 1, 1, 1>(a), Swizzle<2, 0, 3, 1>(b)));
    // the lanes now hold x y z w
    sum = AddThenSubtract<1, 2, 0, 3>(sum, _mm_mul_ps(Swizzle<2, 2, 2, 2>(a), Swizzle<1, 0, 3, 2>(b)));
    // the lanes now hold y z x w
    return Swizzle<2, 0, 1, 3>(sum);
}

// The rotation that applies first, then second: the Hamilton product second·first.
inline Vector QuaternionFirstThen(Vector first, Vector second) {
    return QuaternionProduct(second, first);
}

inline Vector QuaternionConjugate(Vector q) {
    return _mm_xor_ps(q, VectorSet(-0.0f, -0.0f, -0.0f, 0.0f)); // flips the sign bits of x, y, z
}

// q* / |q|², and zero for a quaternion too short to invert.
inline Vector QuaternionInverse(Vector q) {
    const float lengthSq = Vector4Dot(q, q);
    if (lengthSq <= 1.192093e-7f)
        return VectorZero();
    return _mm_div_ps(QuaternionConjugate(q), _mm_set1_ps(lengthSq));
}

inline Vector QuaternionNormalize(Vector q) {
    return Vector4Normalize(q);
}

// The rotation about a unit axis.
inline Vector QuaternionRotationNormal(Vector axis, float angle) {
    const float half = 0.5f * angle, s = std::sin(half);
    return VectorSet(VectorGetX(axis) * s, VectorGetY(axis) * s, VectorGetZ(axis) * s, std::cos(half));
}

inline Vector QuaternionRotationAxis(Vector axis, float angle) {
    return QuaternionRotationNormal(Vector3Normalize(axis), angle);
}

// Roll about Z applies first, then pitch about X, then yaw about Y.
inline Vector QuaternionRotationRollPitchYaw(float pitch, float yaw, float roll) {
    const Vector pitchQ = QuaternionRotationNormal(VectorSet(1, 0, 0, 0), pitch);
    const Vector yawQ = QuaternionRotationNormal(VectorSet(0, 1, 0, 0), yaw);
    const Vector rollQ = QuaternionRotationNormal(VectorSet(0, 0, 1, 0), roll);
    return QuaternionProduct(QuaternionProduct(yawQ, pitchQ), rollQ);
}

// The rotation part of m as a unit quaternion. The pair (x, y) or (z, w) with the larger squares is
// chosen by m22, then the larger square of that pair decides which component is recovered from the
// diagonal; that component comes out positive, which fixes the sign callers store in motions. The
// recovered 4-vector is a positive multiple of the quaternion, so it is scaled to unit length.
inline Vector QuaternionRotationMatrix(const Matrix& m) {
    float a[4][4];
    for (int row = 0; row < 4; ++row)
        _mm_storeu_ps(a[row], m.r[row]);
    Vector multiple;
    if (a[2][2] <= 0.0f) {
        if (a[1][1] - a[0][0] <= 0.0f) // x² ≥ y²
            multiple = VectorSet(1 + a[0][0] - a[1][1] - a[2][2], a[0][1] + a[1][0], a[0][2] + a[2][0],
                                 a[1][2] - a[2][1]);
        else
            multiple = VectorSet(a[0][1] + a[1][0], 1 - a[0][0] + a[1][1] - a[2][2], a[1][2] + a[2][1],
                                 a[2][0] - a[0][2]);
    } else {
        if (a[0][0] + a[1][1] <= 0.0f) // z² ≥ w²
            multiple = VectorSet(a[0][2] + a[2][0], a[1][2] + a[2][1], 1 - a[0][0] - a[1][1] + a[2][2],
                                 a[0][1] - a[1][0]);
        else
            multiple = VectorSet(a[1][2] - a[2][1], a[2][0] - a[0][2], a[0][1] - a[1][0],
                                 1 + a[0][0] + a[1][1] + a[2][2]);
    }
    return _mm_div_ps(multiple, _mm_set1_ps(Vector4Length(multiple)));
}

// What QuaternionSlerp takes from its two rotations alone: the shorter arc's angle omega and its sine,
// and the sign that picks that arc; `plain` where the rotations are so nearly equal that plain weights
// stand in for the sine ratio, which loses its precision there. Computed once, it serves every point
// of the arc, as a motion interpolates between the same two keys frame after frame.
struct SlerpArc {
    Vector from, to;
    float sign, sinOmega, omega;
    bool plain;
};

inline SlerpArc QuaternionSlerpArc(Vector q0, Vector q1) {
    SlerpArc arc{q0, q1, 1.0f, 0.0f, 0.0f, true};
    float cosOmega = Vector4Dot(q0, q1);
    arc.sign = cosOmega < 0.0f ? -1.0f : 1.0f;
    cosOmega *= arc.sign;
    if (cosOmega < 1.0f - 0.00001f) {
        arc.plain = false;
        arc.sinOmega = std::sqrt(1.0f - cosOmega * cosOmega);
        arc.omega = std::atan2(arc.sinOmega, cosOmega);
    }
    return arc;
}

// The point t of the arc: QuaternionSlerp(arc's q0, arc's q1, t) bit for bit.
inline Vector QuaternionSlerpAlong(const SlerpArc& arc, float t) {
    float weight0 = 1.0f - t, weight1 = t;
    if (!arc.plain) {
        weight0 = std::sin(weight0 * arc.omega) / arc.sinOmega;
        weight1 = std::sin(weight1 * arc.omega) / arc.sinOmega;
    }
    return VectorAdd(VectorScale(arc.from, weight0), VectorScale(arc.to, weight1 * arc.sign));
}

// Spherical interpolation from q0 (t = 0) to q1 (t = 1) along the shorter arc; t outside [0, 1]
// extrapolates. Nearly equal rotations fall back to plain weights, where the sine ratio loses its
// precision. The result is not normalised.
inline Vector QuaternionSlerp(Vector q0, Vector q1, float t) {
    return QuaternionSlerpAlong(QuaternionSlerpArc(q0, q1), t);
}

// v turned by q: q·v·q*, the same as v·R(q) for a unit quaternion.
inline Vector Vector3Rotate(Vector v, Vector q) {
    const Vector pure = _mm_and_ps(v, MathDetail::MaskXYZ());
    return QuaternionProduct(QuaternionProduct(q, pure), QuaternionConjugate(q));
}

// Splits m into scale, rotation and translation (m = S·R(rotation)·T). A mirrored matrix gets a
// negative scale on its longest axis. Returns 0, with the identity rotation, when an axis has no
// length or the axes are not perpendicular, so that no rotation can be recovered.
inline BOOL MatrixDecompose(Vector* scale, Vector* rotation, Vector* translation, const Matrix& m) {
    constexpr float epsilon = 0.0001f;
    *translation = m.r[3];
    Vector axes[3];
    float lengths[3];
    int longest = 0;
    for (int i = 0; i < 3; ++i) {
        lengths[i] = Vector3Length(m.r[i]);
        axes[i] = _mm_and_ps(Vector3Normalize(m.r[i]), MathDetail::MaskXYZ());
        if (lengths[i] > lengths[longest])
            longest = i;
    }
    float handedness = Vector3Dot(Vector3Cross(axes[0], axes[1]), axes[2]);
    if (handedness < 0.0f) {
        lengths[longest] = -lengths[longest];
        axes[longest] = VectorNegate(axes[longest]);
        handedness = -handedness;
    }
    *scale = VectorSet(lengths[0], lengths[1], lengths[2], 0.0f);
    *rotation = QuaternionIdentity();
    const float shortest =
        std::fmin(std::fabs(lengths[0]), std::fmin(std::fabs(lengths[1]), std::fabs(lengths[2])));
    if (!(shortest >= epsilon) || (handedness - 1.0f) * (handedness - 1.0f) > epsilon)
        return 0;
    *rotation = QuaternionRotationMatrix(Matrix{{axes[0], axes[1], axes[2], VectorSet(0, 0, 0, 1)}});
    return 1;
}

} // namespace Platform
