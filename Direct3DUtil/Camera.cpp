/*
 * Keeps a camera-to-world pose and inverts it each time a view matrix is asked for, so no cached
 * view can go stale. Rotation arrives as a quaternion written over the axes, position as the last
 * row, and neither setter disturbs the other's part for a unit quaternion. The projection depends
 * on the aspect ratio alone and is rebuilt with it.
 */
#include "Direct3DUtil/Camera.h"

#include <cmath>
#include <cstring>

namespace Direct3DUtil {

using namespace Platform;

namespace {

// Rows 0 to 2 of the rotation matrix of (x, y, z, w), as the camera's axes.
void WriteAxes(Float4x4& pose, Vector q) {
    const float x = VectorGetX(q), y = VectorGetY(q), z = VectorGetZ(q), w = VectorGetW(q);
    const float rows[3][4] = {{1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y, 0},
                              {2 * x * y - 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x, 0},
                              {2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y, 0}};
    // Copies 12 floats, so row 3, the position, keeps its values. With q = (0, 0, 0.7071, 0.7071)
    // row 0 becomes (0, 1, 0): the camera's x axis points along world y.
    std::memcpy(pose.m, rows, sizeof(rows));
}

Float4x4 Identity() {
    Float4x4 identity{};
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    return identity;
}

} // namespace

CCamera::CCamera() : m_pose(Identity()), m_aux{0, 1, 0}, m_projection{}, m_aspectRatio(1.0f) {
    SetAspectRatio(1.0f);
}

void CCamera::SetPoseMatrix(const float values[16]) {
    std::memcpy(m_pose.m, values, sizeof(m_pose.m));
}

void CCamera::SetAuxVector(const float values[3]) {
    m_aux = {values[0], values[1], values[2]};
}

void CCamera::SetRotation(Vector q) {
    WriteAxes(m_pose, q);
    m_pose.m[3][3] = 1.0f;
}

void CCamera::SetPosition(Vector p) {
    WriteAxes(m_pose, QuaternionRotationMatrix(LoadFloat4x4(&m_pose)));
    m_pose.m[3][0] = VectorGetX(p);
    m_pose.m[3][1] = VectorGetY(p);
    m_pose.m[3][2] = VectorGetZ(p);
    m_pose.m[3][3] = 1.0f;
}

Float4x4* CCamera::GetViewMatrix(Float4x4* view) const {
    StoreFloat4x4(view, MatrixInverse(LoadFloat4x4(&m_pose)));
    return view;
}

void CCamera::SetAspectRatio(float aspect) {
    m_aspectRatio = aspect;
    // The cotangent of half the field of view, about 2.414; at aspect 2 the x scale is half that,
    // 1.207. The aspect is a divisor, so it must not be 0.
    const float s = std::cos(Pi / 8) / std::sin(Pi / 8);
    // far / (far - near) and -near × far / (far - near), rounded to single precision.
    const float depthScale = float(1000.0 / (1000.0 - 0.01));
    const float depthOffset = float(-0.01 * 1000.0 / (1000.0 - 0.01));
    m_projection = {};
    m_projection.m[0][0] = s / aspect;
    m_projection.m[1][1] = s;
    m_projection.m[2][2] = depthScale;
    // Puts view z into w, so after the divide depth runs from 0 at z = 0.01 to 1 at z = 1000.
    m_projection.m[2][3] = 1.0f;
    m_projection.m[3][2] = depthOffset;
}

Vector QuaternionRotationX(float angle) {
    return VectorSet(std::sin(angle / 2), 0, 0, std::cos(angle / 2));
}
Vector QuaternionRotationY(float angle) {
    return VectorSet(0, std::sin(angle / 2), 0, std::cos(angle / 2));
}
Vector QuaternionRotationZ(float angle) {
    return VectorSet(0, 0, std::sin(angle / 2), std::cos(angle / 2));
}

} // namespace Direct3DUtil
