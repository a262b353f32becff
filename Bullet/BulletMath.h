// Conversions between the system's row-vector matrices (p' = p·M, translation in row 3) and Bullet's
// transforms (p' = B·p + o): the basis is the transposed upper 3×3 and the origin the translation row.
// Quaternions (x, y, z, w) mean the same rotation in both.
#pragma once

#include "Platform/Math.h"

#include <LinearMath/btTransform.h>

namespace PhysicsUtil {

inline btTransform TransformFromMatrix(const Platform::Matrix& m) {
    Platform::Float4x4 a;
    Platform::StoreFloat4x4(&a, m);
    const btMatrix3x3 basis(a.m[0][0], a.m[1][0], a.m[2][0], //
                            a.m[0][1], a.m[1][1], a.m[2][1], //
                            a.m[0][2], a.m[1][2], a.m[2][2]);
    return btTransform(basis, btVector3(a.m[3][0], a.m[3][1], a.m[3][2]));
}

inline Platform::Matrix MatrixFromTransform(const btTransform& t) {
    const btMatrix3x3& b = t.getBasis();
    const btVector3& o = t.getOrigin();
    return Platform::MatrixSet(b[0][0], b[1][0], b[2][0], 0, //
                               b[0][1], b[1][1], b[2][1], 0, //
                               b[0][2], b[1][2], b[2][2], 0, //
                               o.x(), o.y(), o.z(), 1);
}

inline btQuaternion QuaternionToBullet(Platform::Vector q) {
    return btQuaternion(Platform::VectorGetX(q), Platform::VectorGetY(q), Platform::VectorGetZ(q),
                        Platform::VectorGetW(q));
}

inline btVector3 VectorToBullet(const float (&v)[3]) {
    return btVector3(v[0], v[1], v[2]);
}

inline btVector3 VectorToBullet(const float* v) {
    return btVector3(v[0], v[1], v[2]);
}

// A PMX rotation (rx, ry, rz) in radians: Z applies first, then X, then Y (qY·qX·qZ), which is
// Bullet's yaw-pitch-roll order.
inline btQuaternion QuaternionFromPMXRotation(const float* r) {
    return btQuaternion(r[1], r[0], r[2]);
}

} // namespace PhysicsUtil
