// The steps of the pose update and of the IK solver that both ways of walking a phase take (the
// straightforward walk and the playback walk), so that both compute every value by the same operations
// and come out bit for bit the same.
#pragma once

#include "Doc/DocBone.h"

#include <cstring>
#include <vector>

namespace DocData {

using Platform::Matrix;
using Platform::Vector;

// (p, 1) for a rest position.
inline Vector RestPoint(const float* position) {
    return Platform::VectorSet(position[0], position[1], position[2], 1.0f);
}

// T(-p)·L·T(p): the local transform of pose record `pose` turned about rest position p. With L = R·T(t)
// this keeps R and moves the translation row to -p·R + t + p. Inline: the pose update and every link
// turn of IK compute it.
inline Matrix AboutRestPosition(const CBoneMatrix& pose, const float* restPosition) {
    using namespace Platform;
    Matrix local;
    pose.GetLocalMatrix(&local);
    const Vector p = VectorSet(restPosition[0], restPosition[1], restPosition[2], 0.0f);
    const Vector moved = VectorAdd(VectorSubtract(local.r[3], Vector3TransformNormal(p, local)), p);
    local.r[3] = VectorSet(VectorGetX(moved), VectorGetY(moved), VectorGetZ(moved), 1.0f);
    return local;
}

// Bone i and its ancestors up to the root (a parent cycle ends the walk where it would come back).
void AppendChainToRoot(const CDocBones& bones, uint32_t i, std::vector<uint32_t>* pChain);
// The IK work (CDocBones::IKWorkPerPose) of one iteration over `links` links pulling `target`.
uint64_t IKIterationWork(const CDocBones& bones, uint32_t target, uint32_t links);

// Puts a bone's marker on the bone's global matrix in the model's placement, grey, or blue-violet for a
// bone left unchecked while the markers show the checks.
inline void PlaceMarker(CBoneMarker& marker, const Matrix& global, const Matrix& placement, bool unchecked) {
    constexpr Platform::Float4 Plain = {0.5f, 0.5f, 0.5f, 0.2f};
    constexpr Platform::Float4 Unchecked = {0.3f, 0.2f, 0.8f, 0.2f};
    *marker.GetWorldMatrix() = Platform::MatrixMultiply(global, placement);
    *marker.GetColour() = unchecked ? Unchecked : Plain;
}

// The quaternion of a link's local rotation without IK, R(second · pose · inherit): what the angle
// limits of a limited link are measured against.
Vector IKLinkBase(const CBoneMatrix& pose);

// A link's new IK rotation: the turn that carries the effector's direction onto the goal's, seen from
// the parent's frame (P·R(turn)·P⁻¹, P⁻¹ = MatrixInverse(P) passed in, as a solve may reuse it while
// the parent stays put), applied after the IK rotation `ik` it has; a limited link is held to its limits
// as a whole local rotation over `base` (IKLinkBase).
Vector TurnedIKRotation(Vector ik, Vector base, const MMDFileUtil::CFilePMX::CIKLink& link,
                        const Matrix& parentGlobal, const Matrix& parentInverse, Vector turn, Vector toParent,
                        Vector toGoal, float progress);

// What the last IK iterations wrote. An iteration reads only what iterations write and what stays fixed
// through the solve, so once an iteration writes exactly what the one p iterations before it wrote, the
// iterations from there on repeat with period p (p = 1: nothing changes any more), and the state the
// full loop count ends in is one of the last p: the solve can end with that state put back. The state
// is the matrices of `matrixBones` and the IK rotations of `rotationBones`: a solve that reads only
// matrices built afresh from the rotations records the rotations alone.
class CIKIterationRecord {
public:
    static constexpr uint32_t LongestPeriod = 4;

    CIKIterationRecord(std::vector<Matrix>& matrices, std::vector<Platform::Float4>& rotations,
                       const std::vector<uint32_t>& matrixBones, const std::vector<uint32_t>& rotationBones)
        : m_matrices(matrices), m_rotations(rotations), m_matrixBones(matrixBones),
          m_rotationBones(rotationBones) {
        m_matrices.resize(LongestPeriod * matrixBones.size());
        m_rotations.resize(LongestPeriod * rotationBones.size());
    }

    // After iteration n of `loops`: whether the solve may end, with the bones holding the state the
    // full loop count ends in.
    bool Ends(CDocBones::BoneMatrices& poses, uint32_t n, uint32_t loops) {
        for (uint32_t p = 1; p <= LongestPeriod && p <= n; ++p) {
            if (!Repeats(poses, n - p))
                continue;
            // The states from n - p on repeat; iteration loops - 1 ends in this one.
            const uint32_t last = n - p + (loops - 1 - (n - p)) % p;
            if (last != n - p)
                PutBack(poses, last);
            return true;
        }
        Keep(poses, n);
        return false;
    }

private:
    static size_t Slot(uint32_t n, const std::vector<uint32_t>& bones) {
        return (n % LongestPeriod) * bones.size();
    }
    bool Repeats(const CDocBones::BoneMatrices& poses, uint32_t n) const {
        for (size_t k = 0, slot = Slot(n, m_rotationBones); k < m_rotationBones.size(); ++k)
            if (std::memcmp(&m_rotations[slot + k], poses.GetAt(m_rotationBones[k])->GetIKRotation(),
                            sizeof(Vector)) != 0)
                return false;
        for (size_t k = 0, slot = Slot(n, m_matrixBones); k < m_matrixBones.size(); ++k)
            if (std::memcmp(&m_matrices[slot + k], poses.GetAt(m_matrixBones[k])->GetBoneMatrix(),
                            sizeof(Matrix)) != 0)
                return false;
        return true;
    }
    void Keep(const CDocBones::BoneMatrices& poses, uint32_t n) {
        for (size_t k = 0, slot = Slot(n, m_rotationBones); k < m_rotationBones.size(); ++k)
            Platform::StoreFloat4(&m_rotations[slot + k], *poses.GetAt(m_rotationBones[k])->GetIKRotation());
        for (size_t k = 0, slot = Slot(n, m_matrixBones); k < m_matrixBones.size(); ++k)
            m_matrices[slot + k] = *poses.GetAt(m_matrixBones[k])->GetBoneMatrix();
    }
    void PutBack(CDocBones::BoneMatrices& poses, uint32_t n) const {
        for (size_t k = 0, slot = Slot(n, m_rotationBones); k < m_rotationBones.size(); ++k)
            *poses.GetAt(m_rotationBones[k])->GetIKRotation() = Platform::LoadFloat4(&m_rotations[slot + k]);
        for (size_t k = 0, slot = Slot(n, m_matrixBones); k < m_matrixBones.size(); ++k)
            *poses.GetAt(m_matrixBones[k])->GetBoneMatrix() = m_matrices[slot + k];
    }

    std::vector<Matrix>& m_matrices;
    std::vector<Platform::Float4>& m_rotations;
    const std::vector<uint32_t>& m_matrixBones;
    const std::vector<uint32_t>& m_rotationBones;
};

} // namespace DocData
