// The pose record of one bone: one field for each writer (motions and edits, bone morphs, inheritance,
// IK), composed by the bone update into the bone's global matrix that physics, hands and the skinning
// palette read.
#pragma once

#include "Common/VecArray.h"
#include "Platform/Math.h"
#include "Platform/Types.h"

#include <cstdint>

namespace DocData {

using Platform::Float3;
using Platform::Float4x4;
using Platform::Matrix;
using Platform::Vector;

// Final: the element holds the records by value, so the pose update's many calls through references
// go straight to the accessors instead of through the vtable.
class CBoneMatrix final {
public:
    CBoneMatrix() = default;
    CBoneMatrix(const CBoneMatrix&) = default;
    CBoneMatrix& operator=(const CBoneMatrix&) = default;
    virtual ~CBoneMatrix() = default;

    virtual const Vector* GetPoseRotation() const { return &m_poseRotation; }
    virtual const Float3* GetPoseTranslation() const { return &m_poseTranslation; }
    virtual const Vector* GetSecondRotation() const { return &m_secondRotation; }
    virtual const Float3* GetSecondTranslation() const { return &m_secondTranslation; }
    virtual const Vector* GetInheritRotation() const { return &m_inheritRotation; }
    virtual const Float3* GetInheritTranslation() const { return &m_inheritTranslation; }
    virtual const Vector* GetIKRotation() const { return &m_ikRotation; }
    virtual const Matrix* GetBoneMatrix() const { return &m_boneMatrix; }
    virtual const uint32_t* GetDisplayFlag() const { return &m_displayFlag; }
    virtual const uint32_t* GetIKEnabled() const { return &m_ikEnabled; }
    virtual const uint32_t* GetPoseDiffers() const { return &m_poseDiffers; }
    virtual const uint32_t* GetIKDiffers() const { return &m_ikDiffers; }
    virtual Vector* GetPoseRotation() { return &m_poseRotation; }
    virtual Float3* GetPoseTranslation() { return &m_poseTranslation; }
    virtual Vector* GetSecondRotation() { return &m_secondRotation; }
    virtual Float3* GetSecondTranslation() { return &m_secondTranslation; }
    virtual Vector* GetInheritRotation() { return &m_inheritRotation; }
    virtual Float3* GetInheritTranslation() { return &m_inheritTranslation; }
    virtual Vector* GetIKRotation() { return &m_ikRotation; }
    virtual Matrix* GetBoneMatrix() { return &m_boneMatrix; }
    virtual uint32_t* GetDisplayFlag() { return &m_displayFlag; }
    virtual uint32_t* GetIKEnabled() { return &m_ikEnabled; }
    virtual uint32_t* GetPoseDiffers() { return &m_poseDiffers; }
    virtual uint32_t* GetIKDiffers() { return &m_ikDiffers; }

    // R(IK · second · pose · inherit)·T(inherit + pose + second): the inherited rotation applies first,
    // the IK rotation last; the product is not normalised.
    virtual void GetLocalMatrix(Matrix* pMatrix) const;
    // R(second · pose · inherit), without translation or IK.
    virtual void GetLocalRotationMatrix(Matrix* pMatrix) const;
    // T(second + pose + inherit), without rotation.
    virtual void GetLocalTranslationMatrix(Matrix* pMatrix) const;
    // Clears what the bone update computes: inheritance, IK and the bone matrix.
    virtual void ResetComputed();
    // Clears every rotation, translation and the bone matrix; the flags and marks stay.
    virtual void Reset();
    // Whether the pose translations lie within 0.01 and the pose rotations turn by nearly the same
    // angle about nearly the same (or the opposite) axis.
    virtual BOOL IsNearlyEqual(const CBoneMatrix& other) const;

private:
    Vector m_poseRotation = Platform::QuaternionIdentity();
    Float3 m_poseTranslation = {};
    Vector m_secondRotation = Platform::QuaternionIdentity();
    Float3 m_secondTranslation = {};
    Vector m_inheritRotation = Platform::QuaternionIdentity();
    Float3 m_inheritTranslation = {};
    Vector m_ikRotation = Platform::QuaternionIdentity();
    Matrix m_boneMatrix = Platform::MatrixIdentity();
    uint32_t m_displayFlag = 0;
    uint32_t m_ikEnabled = 1;
    uint32_t m_poseDiffers = 0;
    uint32_t m_ikDiffers = 0;
};

// The bone's whole local rotation, IK · second · pose · inherit (the inherited rotation applies first),
// not normalised, and its local translation, inherit + pose + second: what GetLocalMatrix composes.
// Inline, as the pose update and IK compose them for every bone and every link turn.
inline Vector LocalRotation(const CBoneMatrix& pose) {
    using Platform::QuaternionProduct;
    return QuaternionProduct(
        QuaternionProduct(QuaternionProduct(*pose.GetIKRotation(), *pose.GetSecondRotation()),
                          *pose.GetPoseRotation()),
        *pose.GetInheritRotation());
}

inline Float3 LocalTranslation(const CBoneMatrix& pose) {
    const Float3 &a = *pose.GetInheritTranslation(), &b = *pose.GetPoseTranslation(),
                 &c = *pose.GetSecondTranslation();
    Float3 translation;
    Platform::StoreFloat3(&translation,
                          Platform::VectorSet(a.x + b.x + c.x, a.y + b.y + c.y, a.z + b.z + c.z, 0.0f));
    return translation;
}

inline void CBoneMatrix::GetLocalMatrix(Matrix* pMatrix) const {
    *pMatrix = Platform::MatrixRotationQuaternion(LocalRotation(*this));
    const Float3 translation = LocalTranslation(*this);
    pMatrix->r[3] = Platform::VectorSet(translation.x, translation.y, translation.z, 1.0f);
}

// The angle, in radians, a quaternion's w part stands for: 2·acos(w), with w held to [-1, 1] so that a
// slightly unnormalised quaternion gives 0 or 2π rather than NaN.
float RotationAngle(Vector q);

} // namespace DocData

MV_EXTERN_VEC_ARRAY(DocData::CBoneMatrix);
