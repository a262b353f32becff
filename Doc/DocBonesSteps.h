// The steps of the pose update and of the IK solver that both ways of walking a phase take (the
// straightforward walk and the playback walk), so that both compute every value by the same operations
// and come out bit for bit the same.
#pragma once

#include "Doc/DocBone.h"

#include <algorithm>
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
// matrices built afresh from the rotations records the rotations alone. The state an iteration left is
// read from the bones once, into a slot after the kept ones, and compared with those slot by slot.
class CIKIterationRecord {
public:
    static constexpr uint32_t LongestPeriod = 4;

    CIKIterationRecord(std::vector<Matrix>& matrices, std::vector<Platform::Float4>& rotations,
                       const std::vector<uint32_t>& matrixBones, const std::vector<uint32_t>& rotationBones)
        : m_matrices(matrices), m_rotations(rotations), m_matrixBones(matrixBones),
          m_rotationBones(rotationBones) {
        m_matrices.resize((LongestPeriod + 1) * matrixBones.size());
        m_rotations.resize((LongestPeriod + 1) * rotationBones.size());
    }

    // After iteration n of `loops`: whether the solve may end, with the bones holding the state the
    // full loop count ends in.
    bool Ends(CDocBones::BoneMatrices& poses, uint32_t n, uint32_t loops) {
        Gather(poses);
        for (uint32_t p = 1; p <= LongestPeriod && p <= n; ++p) {
            if (!Repeats(n - p))
                continue;
            // The states from n - p on repeat; iteration loops - 1 ends in this one.
            const uint32_t last = n - p + (loops - 1 - (n - p)) % p;
            if (last != n - p)
                PutBack(poses, last);
            return true;
        }
        Keep(n);
        return false;
    }

private:
    // The slot of the state just gathered.
    static constexpr uint32_t Gathered = LongestPeriod;

    static uint32_t Slot(uint32_t n) { return n % LongestPeriod; }
    template <class T> static T* Block(std::vector<T>& values, size_t size, uint32_t slot) {
        return values.data() + slot * size;
    }
    // Bit for bit, one record at a time: a comparison of a constant size compiles inline.
    template <class T> static bool SameBlocks(std::vector<T>& values, size_t size, uint32_t slot) {
        const T* kept = Block(values, size, slot);
        const T* gathered = Block(values, size, Gathered);
        for (size_t k = 0; k < size; ++k)
            if (std::memcmp(&kept[k], &gathered[k], sizeof(T)) != 0)
                return false;
        return true;
    }
    template <class T> static void KeepBlock(std::vector<T>& values, size_t size, uint32_t slot) {
        std::copy_n(Block(values, size, Gathered), size, Block(values, size, slot));
    }
    void Gather(const CDocBones::BoneMatrices& poses) {
        Platform::Float4* rotations = Block(m_rotations, m_rotationBones.size(), Gathered);
        for (size_t k = 0; k < m_rotationBones.size(); ++k)
            Platform::StoreFloat4(&rotations[k], *poses.GetAt(m_rotationBones[k])->GetIKRotation());
        Matrix* matrices = Block(m_matrices, m_matrixBones.size(), Gathered);
        for (size_t k = 0; k < m_matrixBones.size(); ++k)
            matrices[k] = *poses.GetAt(m_matrixBones[k])->GetBoneMatrix();
    }
    bool Repeats(uint32_t n) {
        return SameBlocks(m_rotations, m_rotationBones.size(), Slot(n)) &&
               SameBlocks(m_matrices, m_matrixBones.size(), Slot(n));
    }
    void Keep(uint32_t n) {
        KeepBlock(m_rotations, m_rotationBones.size(), Slot(n));
        KeepBlock(m_matrices, m_matrixBones.size(), Slot(n));
    }
    void PutBack(CDocBones::BoneMatrices& poses, uint32_t n) {
        const Platform::Float4* rotations = Block(m_rotations, m_rotationBones.size(), Slot(n));
        for (size_t k = 0; k < m_rotationBones.size(); ++k)
            *poses.GetAt(m_rotationBones[k])->GetIKRotation() = Platform::LoadFloat4(&rotations[k]);
        const Matrix* matrices = Block(m_matrices, m_matrixBones.size(), Slot(n));
        for (size_t k = 0; k < m_matrixBones.size(); ++k)
            *poses.GetAt(m_matrixBones[k])->GetBoneMatrix() = matrices[k];
    }

    std::vector<Matrix>& m_matrices;
    std::vector<Platform::Float4>& m_rotations;
    const std::vector<uint32_t>& m_matrixBones;
    const std::vector<uint32_t>& m_rotationBones;
};

} // namespace DocData
