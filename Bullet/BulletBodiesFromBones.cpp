// Before a step: the bodies that follow bones are put where the pose says, the PMX bodies are kept
// awake, and the collision kinds and joint tags follow the model's visibility and the settings.
#include "Bullet/BulletMath.h"
#include "Bullet/BulletWorldModelPMX.h"

#include <algorithm>
#include <btBulletDynamicsCommon.h>
#include <cmath>

namespace PhysicsUtil {

using DocData::CDocBones;
using DocData::CDocModel;

namespace {

enum : uint16_t { BoneIK = 0x0020 };
enum : int { TagHidden = 0, TagPMXJoint = 1, TagBoneJointFollowing = 2, TagBoneJointIgnored = 3 };
// A simulated body further than this from where its bone puts it has flown off and is put back.
constexpr float TeleportDistance = 5.0f;

// X = S·M·P: the start transform S taken along by the bone's global matrix M and the placement P.
btTransform FollowingTransform(const btDefaultMotionState& motionState, const Platform::Matrix& boneInWorld) {
    // Bullet composes right to left, so the start transform is applied first here, although the
    // formula above, in the row-vector order of the matrices, writes it leftmost.
    return TransformFromMatrix(boneInWorld) * motionState.m_startWorldTrans;
}

// Writes the motion state along with the body, because later code reads the position from
// m_graphicsWorldTrans and would otherwise see the place before the move. Velocities are left as
// they are; a caller that wants the body at rest zeroes them itself.
void MoveBody(btRigidBody& body, btDefaultMotionState& motionState, const btTransform& transform) {
    body.setCenterOfMassTransform(transform);
    motionState.m_graphicsWorldTrans = transform;
}

bool IsFinite(const btTransform& transform) {
    const btVector3& origin = transform.getOrigin();
    const btQuaternion rotation = transform.getRotation();
    return std::isfinite(origin.x()) && std::isfinite(origin.y()) && std::isfinite(origin.z()) &&
           std::isfinite(rotation.x()) && std::isfinite(rotation.y()) && std::isfinite(rotation.z()) &&
           std::isfinite(rotation.w());
}

// A slot for which FindSpring gives no joint is passed over, so callers may run through slots
// without checking them first.
void SetTag(CJoints& joints, uint32_t slot, int tag) {
    if (btGeneric6DofSpringConstraint* joint = joints.FindSpring(slot))
        joint->setUserConstraintType(tag);
}

} // namespace

BOOL CBulletWorldModelPMX::UpdateBodiesFromBones(CDocModel& model, CStatus* pStatus) {
    if (!m_world)
        return SuccessReturn(pStatus);
    const CBulletWorldSettings& settings = *m_world->GetSettings();
    // Bone bodies are simulated only while something can move them (a hand body or the bone joints)
    // or the debug view, which draws the world's bodies, shows them.
    const bool boneBodiesWanted = m_world->HasHandBodiesInWorld() || *settings.GetEnableBoneJoint() != 0 ||
                                  *settings.GetRenderBoneRigidBody() != 0;
    // Bodies about to enter are placed even when the setting that makes them follow bones is off;
    // otherwise they would start from wherever they were last left.
    const bool entering = boneBodiesWanted && m_boneBodiesInWorld == 0;
    // Resting bodies are put on their bones only for bones that follow them; they come back on them.
    const bool bodiesFollowBones = *settings.GetUpdateBoneRigidBodyByBone() != 0;
    const bool bonesFollowBodies = bodiesFollowBones && *settings.GetUpdateBoneByBoneRigidBody() != 0;
    // Kept as a member because UpdateBonesFromBodies reads it after the step: with no bone body in
    // the world and none placed here, it takes nothing from them.
    m_boneBodiesPlaced = entering || (bodiesFollowBones && (boneBodiesWanted || bonesFollowBodies));
    if (m_boneBodiesPlaced)
        PlaceBoneBodies(model);
    // The kinds and tags depend on the model being shown and, while bones follow their bodies, on
    // each bone's display flag: set again only when that may have changed them.
    const bool visible = model.GetVisible() != 0;
    const uint32_t kindsFor = (visible ? KindsForShown : 0) | (bonesFollowBodies ? KindsForFollowing : 0);
    if (kindsFor != m_kindsSetFor || bonesFollowBodies)
        RefreshBoneBodyKinds(model);
    if (kindsFor != m_kindsSetFor)
        RefreshPMXBodyKinds(visible);
    // Stored only after both comparisons. Stored any earlier, the second test would find the
    // values equal and the PMX bodies would keep the kinds of the former state.
    m_kindsSetFor = kindsFor;
    UpdatePMXBodiesFromBones(model);
    UpdateBoneJoints();
    // Comes after the placing, so that a body this call brings in already stands on its bone, and
    // after the test for entering, which needs the count from before this call.
    UpdateBoneBodiesInWorld(boneBodiesWanted);
    return SuccessReturn(pStatus);
}

// Body slot i belongs to bone i, so the shorter of the two lists bounds the loop.
void CBulletWorldModelPMX::PlaceBoneBodies(const CDocModel& model) {
    const CDocBones& bones = model.GetBones();
    const Platform::Matrix& placement = model.GetPlacement();
    const uint32_t count = std::min(m_boneBodies.GetCount(), bones.GetBoneMatrices().GetCount());
    m_boneBodyPlacements.resize(int(count), btTransform::getIdentity());
    for (uint32_t i = 0; i < count; ++i) {
        btRigidBody* body = m_boneBodies.GetBody(i);
        btDefaultMotionState* motionState = m_boneBodies.GetMotionState(i);
        if (!body || !motionState)
            continue;
        // The placement is remembered so that IsBoneBodyWherePlaced can compare it with the motion
        // state after the step. That test is for exact equality, so MoveBody must be given this
        // same value.
        m_boneBodyPlacements[int(i)] =
            FollowingTransform(*motionState, Platform::MatrixMultiply(bones.GetBoneMatrix(i), placement));
        MoveBody(*body, *motionState, m_boneBodyPlacements[int(i)]);
        // Speed left from an earlier step would carry the body off the pose it was just given.
        body->setLinearVelocity(btVector3(0, 0, 0));
        body->setAngularVelocity(btVector3(0, 0, 0));
    }
}

void CBulletWorldModelPMX::RefreshBoneBodyKinds(const CDocModel& model) {
    const CBulletWorldSettings& settings = *m_world->GetSettings();
    const bool visible = model.GetVisible() != 0;
    const bool bonesFollowBodies =
        *settings.GetUpdateBoneRigidBodyByBone() != 0 && *settings.GetUpdateBoneByBoneRigidBody() != 0;
    const CDocBones& bones = model.GetBones();
    CStatus status;
    const CDocBones::PMXBones* source = bones.GetSourceBones(&status);
    // Without source bones the count is 0: a visible model's bodies then keep their kinds, while
    // those of a hidden model are still set to hidden.
    const uint32_t boneCount = source ? std::min(source->GetCount(), bones.GetBoneMatrices().GetCount()) : 0;
    for (uint32_t i = 0; i < m_boneBodies.GetCount(); ++i) {
        if (!visible) {
            m_boneBodies.SetCollisionKind(i, CollisionKindHidden, 0, &status);
            SetTag(m_boneJoints, i, TagHidden);
            continue;
        }
        if (i >= boneCount)
            continue;
        // A display flag of 0 lets the bone follow its body; any other value leaves the body
        // marked as ignored by its bone.
        const bool follows = bonesFollowBodies && *bones.GetBoneMatrices().GetAt(i)->GetDisplayFlag() == 0;
        const bool ikBone = (source->GetAt(i)->GetFlags() & BoneIK) != 0;
        m_boneBodies.SetCollisionKind(i, ikBone ? CollisionKindIKBone : CollisionKindBone,
                                      follows ? 0 : CollisionFlagBoneIgnoresBody, &status);
        if (i < m_boneJoints.GetCount())
            SetTag(m_boneJoints, i, follows ? TagBoneJointFollowing : TagBoneJointIgnored);
    }
    status.Clear();
}

void CBulletWorldModelPMX::RefreshPMXBodyKinds(bool visible) {
    CStatus status;
    for (uint32_t k = 0; k < m_pmxBodies.GetCount(); ++k)
        m_pmxBodies.SetCollisionKind(k, visible ? CollisionKindPMX : CollisionKindHidden, 0, &status);
    status.Clear();
    for (uint32_t k = 0; k < m_pmxJoints.GetCount(); ++k)
        SetTag(m_pmxJoints, k, visible ? TagPMXJoint : TagHidden);
}

// Runs before each step and moves only what must be moved: bodies in mode 0 or 2 go onto their
// bones each time, others only once they have flown off.
void CBulletWorldModelPMX::UpdatePMXBodiesFromBones(CDocModel& model) {
    const CDocBones& bones = model.GetBones();
    const Platform::Matrix& placement = model.GetPlacement();
    const uint32_t boneCount = std::min(bones.GetBoneCount(), bones.GetBoneMatrices().GetCount());
    const PMXRigidBodies& records = model.GetModelFile().GetRigidBodies();
    const bool pmxBodiesFollowBones = *m_world->GetSettings()->GetUpdateRigidBodyByBone() != 0;
    for (uint32_t k = 0; k < records.GetCount() && k < m_pmxBodies.GetCount(); ++k) {
        const PMXRigidBody& record = *records.GetAt(k);
        btRigidBody* body = m_pmxBodies.GetBody(k);
        btDefaultMotionState* motionState = m_pmxBodies.GetMotionState(k);
        const uint32_t bone = bones.LinkedIndex(record.GetBone());
        if (!pmxBodiesFollowBones || bone >= boneCount || !body || !motionState)
            continue;
        // Bullet stops simulating a body that has rested for a while. The argument forces the
        // waking, even for static and kinematic bodies.
        body->activate(true);
        const btTransform onBone =
            FollowingTransform(*motionState, Platform::MatrixMultiply(bones.GetBoneMatrix(bone), placement));
        const btTransform& current = motionState->m_graphicsWorldTrans;
        // Finiteness is tested first because a NaN distance compares false with the limit and
        // would pass as near. A body 5.0 away stays, one 5.1 away is put back. This must be
        // settled before MoveBody, which overwrites what `current` refers to.
        const bool flownOff =
            !IsFinite(current) || current.getOrigin().distance(onBone.getOrigin()) > TeleportDistance;
        const uint8_t mode = record.GetPhysicsMode();
        if (mode == 0 || mode == 2 || flownOff)
            MoveBody(*body, *motionState, onBone);
        // Bodies placed as a matter of course keep their velocities; only one that flew off loses
        // them, since the same speed would throw it out again.
        if (flownOff) {
            body->setLinearVelocity(btVector3(0, 0, 0));
            body->setAngularVelocity(btVector3(0, 0, 0));
        }
    }
}

// Puts bodies on the pose whatever the follow settings, the physics mode or the distance, and
// stops them, so that the next step starts from rest. PMX bodies without a usable bone stay where
// they are.
void CBulletWorldModelPMX::PlaceBodiesOnPose(CDocModel& model) {
    if (!m_world)
        return;
    PlaceBoneBodies(model);
    const CDocBones& bones = model.GetBones();
    const uint32_t boneCount = std::min(bones.GetBoneCount(), bones.GetBoneMatrices().GetCount());
    const PMXRigidBodies& records = model.GetModelFile().GetRigidBodies();
    for (uint32_t k = 0; k < records.GetCount() && k < m_pmxBodies.GetCount(); ++k) {
        btRigidBody* body = m_pmxBodies.GetBody(k);
        btDefaultMotionState* motionState = m_pmxBodies.GetMotionState(k);
        const uint32_t bone = bones.LinkedIndex(records.GetAt(k)->GetBone());
        if (bone >= boneCount || !body || !motionState)
            continue;
        MoveBody(*body, *motionState,
                 FollowingTransform(*motionState, Platform::MatrixMultiply(bones.GetBoneMatrix(bone),
                                                                           model.GetPlacement())));
        body->setLinearVelocity(btVector3(0, 0, 0));
        body->setAngularVelocity(btVector3(0, 0, 0));
    }
}

} // namespace PhysicsUtil
