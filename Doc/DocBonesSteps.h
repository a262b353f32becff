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
// this keeps R and moves the translation row to -p·R + t + p.
Matrix AboutRestPosition(const CBoneMatrix& pose, const float* restPosition);

// Bone i and its ancestors up to the root (a parent cycle ends the walk where it would come back).
void AppendChainToRoot(const CDocBones& bones, uint32_t i, std::vector<uint32_t>* pChain);

// The quaternion of a link's local rotation without IK, R(second · pose · inherit): what the angle
// limits of a limited link are measured against.
Vector IKLinkBase(const CBoneMatrix& pose);

// A link's new IK rotation: the turn that carries the effector's direction onto the goal's, seen from
// the parent's frame (P·R(turn)·P⁻¹), applied after the IK rotation `ik` it has; a limited link is held
// to its limits as a whole local rotation over `base` (IKLinkBase).
Vector TurnedIKRotation(Vector ik, Vector base, const MMDFileUtil::CFilePMX::CIKLink& link,
                        const Matrix& parentGlobal, Vector turn, Vector toParent, Vector toGoal,
                        float progress);

// What one IK iteration wrote: once an iteration writes exactly what the one before it wrote, every
// later iteration would too (an iteration reads only what iterations write and what stays fixed
// through the solve), so the solve can end there with the full loop count's result.
class CIKIterationRecord {
public:
    CIKIterationRecord(std::vector<Matrix>& matrices, std::vector<Vector>& rotations)
        : m_matrices(matrices), m_rotations(rotations) {
        m_matrices.clear();
    }

    // Whether the bones' matrices and IK rotations are bit for bit those of the last call; records them.
    bool Repeats(const CDocBones::BoneMatrices& poses, const std::vector<uint32_t>& bones) {
        bool same = m_matrices.size() == bones.size();
        m_matrices.resize(bones.size());
        m_rotations.resize(bones.size());
        for (size_t k = 0; k < bones.size(); ++k) {
            const CBoneMatrix& pose = *poses.GetAt(bones[k]);
            same = same && std::memcmp(&m_matrices[k], pose.GetBoneMatrix(), sizeof(Matrix)) == 0 &&
                   std::memcmp(&m_rotations[k], pose.GetIKRotation(), sizeof(Vector)) == 0;
            m_matrices[k] = *pose.GetBoneMatrix();
            m_rotations[k] = *pose.GetIKRotation();
        }
        return same;
    }

private:
    std::vector<Matrix>& m_matrices;
    std::vector<Vector>& m_rotations;
};

} // namespace DocData
