// The camera of one view: its pose in the world, a perspective projection and the aspect ratio the
// projection was built for. Matrices are row-major in the row-vector convention.
#pragma once

#include "Platform/Math.h"

namespace Direct3DUtil {

class CCamera {
public:
    // Identity pose, vector (0, 1, 0), aspect ratio 1 and its projection.
    CCamera();
    CCamera(const CCamera&) = default;
    CCamera& operator=(const CCamera&) = default;
    virtual ~CCamera() = default;

    // Camera to world: rows 0 to 2 the camera's axes, row 3 its position.
    virtual Platform::Float4x4* GetPoseMatrix() { return &m_pose; }
    // Kept for the views; the camera's own operations do not read it.
    virtual Platform::Float3* GetAuxVector() { return &m_aux; }
    virtual Platform::Float4x4* GetProjectionMatrix() { return &m_projection; }
    virtual float* GetAspectRatio() { return &m_aspectRatio; }
    virtual void SetPoseMatrix(const float values[16]);
    virtual void SetAuxVector(const float values[3]);

    // Rows 0 to 2 become the rotation matrix of q (not normalised first); the position stays.
    void SetRotation(Platform::Vector q);
    // Rebuilds the axes from the quaternion of the current rotation (dropping any scale or shear)
    // and moves the camera to p.
    void SetPosition(Platform::Vector p);
    // The inverse of the pose, written to view and returned.
    Platform::Float4x4* GetViewMatrix(Platform::Float4x4* view) const;
    // Left-handed perspective: vertical field of view pi/4, near 0.01, far 1000.
    void SetAspectRatio(float aspect);

private:
    Platform::Float4x4 m_pose;
    Platform::Float3 m_aux;
    Platform::Float4x4 m_projection;
    float m_aspectRatio;
};

// Rotation quaternions (x, y, z, w) about one axis, as the roll-pitch-yaw quaternion with the other
// two angles 0.
Platform::Vector QuaternionRotationX(float angle);
Platform::Vector QuaternionRotationY(float angle);
Platform::Vector QuaternionRotationZ(float angle);

} // namespace Direct3DUtil
