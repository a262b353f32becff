/*
 * Composes a bone's local rotation and translation from its separate fields, clears those fields,
 * and decides whether two records hold nearly the same pose. The full reset clears the pose and
 * second fields, then relies on the computed reset for the rest. Comparison reads only the pose
 * translation and pose rotation, so records that differ in their second, inherited or IK fields
 * can still match.
 */
#include "Doc/BoneMatrix.h"

#include <algorithm>
#include <cmath>

namespace DocData {

using namespace Platform;

namespace {

Vector Sum(const Float3& a, const Float3& b, const Float3& c) {
    return VectorSet(a.x + b.x + c.x, a.y + b.y + c.y, a.z + b.z + c.z, 0.0f);
}

Vector Difference(const Float3& a, const Float3& b) {
    return VectorSet(a.x - b.x, a.y - b.y, a.z - b.z, 0.0f);
}

Vector XyzOf(Vector q) {
    return VectorSet(VectorGetX(q), VectorGetY(q), VectorGetZ(q), 0.0f);
}

// A zero vector stays zero.
Vector Normalised(Vector v) {
    const float length = Vector3Length(v);
    return length > 0.0f ? VectorScale(v, 1.0f / length) : VectorZero();
}

} // namespace

float RotationAngle(Vector q) {
    return 2.0f * std::acos(std::clamp(VectorGetW(q), -1.0f, 1.0f));
}

void CBoneMatrix::GetLocalRotationMatrix(Matrix* pMatrix) const {
    *pMatrix = MatrixRotationQuaternion(
        QuaternionProduct(QuaternionProduct(m_secondRotation, m_poseRotation), m_inheritRotation));
}

void CBoneMatrix::GetLocalTranslationMatrix(Matrix* pMatrix) const {
    *pMatrix = MatrixTranslationFromVector(Sum(m_secondTranslation, m_poseTranslation, m_inheritTranslation));
}

void CBoneMatrix::ResetComputed() {
    m_inheritRotation = QuaternionIdentity();
    m_inheritTranslation = {};
    m_ikRotation = QuaternionIdentity();
    m_boneMatrix = MatrixIdentity();
}

void CBoneMatrix::Reset() {
    m_poseRotation = QuaternionIdentity();
    m_poseTranslation = {};
    m_secondRotation = QuaternionIdentity();
    m_secondTranslation = {};
    ResetComputed();
}

BOOL CBoneMatrix::IsNearlyEqual(const CBoneMatrix& other) const {
    if (Vector3Length(Difference(m_poseTranslation, other.m_poseTranslation)) >= 0.01f)
        return 0;
    const Vector axis1 = XyzOf(m_poseRotation);
    const Vector axis2 = XyzOf(other.m_poseRotation);
    // A vector part this short has no dependable direction. Both rotations are then within about
    // 0.002 radians of none or of a full turn, so they match without comparing axes.
    if (Vector3Length(axis1) < 0.001f && Vector3Length(axis2) < 0.001f)
        return 1;
    const float angle1 = RotationAngle(m_poseRotation);
    const float angle2 = RotationAngle(other.m_poseRotation);
    const float cosine = Vector3Dot(Normalised(axis1), Normalised(axis2));
    if (cosine >= 0.99f)
        return std::fabs(angle1 - angle2) < 0.01f;
    // q and -q are the same rotation with opposite axes, and their angles add up to 2π: w = 0.5
    // gives 2.094, w = -0.5 gives 4.189, together 6.283.
    if (cosine < -0.99f)
        return std::fabs(angle1 + angle2 - TwoPi) < 0.01f;
    return 0;
}

} // namespace DocData

MV_INSTANTIATE_VEC_ARRAY(DocData::CBoneMatrix);
