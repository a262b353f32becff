// After a step: the bones of bone bodies a hand moved and of simulated PMX bodies take the bodies' result,
// within per-body budgets that keep a model from flying apart, and bones near a grabbing hand recover
// toward the motion's pose or the initial pose.
#include "Bullet/BulletMath.h"
#include "Bullet/BulletWorldModelPMX.h"
#include "Common/RotationMath.h"

#include <algorithm>
#include <btBulletDynamicsCommon.h>
#include <cmath>

namespace PhysicsUtil {

using DocData::CBoneMatrix;
using DocData::CDocBones;
using DocData::CDocModel;
using DocData::RotationAngle;
using Platform::Float3;
using Platform::Matrix;
using Platform::Vector;

namespace {

// Bone bodies: translation applied recently, its limit and its decay per quiet frame.
constexpr float TranslationBudget = 2.0f;
constexpr float TranslationDecay = 0.1f;
constexpr float SmallestTranslation = 0.05f;
// The same for rotation, in radians.
constexpr float RotationBudget = 0.7853982f;
constexpr float RotationDecay = 0.05f;
constexpr float SmallestRotation = 0.01f;
constexpr float SmallestAxis = 0.001f;
// Recovery: each frame keeps 75 % of the translation and 85 % of the rotation away from the target.
constexpr float RecoveryTranslationKept = 0.75f;
constexpr float RecoveryRotationKept = 0.85f;
constexpr float RecoveredDistance = 0.005f;
constexpr float RecoveredDot = 0.995f;
// Average joint stretch beyond which the bodies are not believed this frame.
constexpr float BoneJointStretchLimit = 0.1f;
constexpr float PMXJointStretchLimit = 1.0f;
// PMX bodies move their bone at most this far from its rest, and turn it at most this much a frame.
constexpr float PMXTranslationLimit = 0.5f;
constexpr float PMXRotationStep = 0.09817477f; // π/32

enum : uint16_t { BoneFixedAxis = 0x0400 };

Vector LoadVector(const Float3& v) {
    return Platform::LoadFloat3(&v);
}

Float3 StoreVector(Vector v) {
    Float3 result;
    Platform::StoreFloat3(&result, v);
    return result;
}

float Distance(Vector a, Vector b) {
    return Platform::Vector3Length(Platform::VectorSubtract(a, b));
}

Vector Axis(Vector q) {
    return Platform::VectorSet(Platform::VectorGetX(q), Platform::VectorGetY(q), Platform::VectorGetZ(q), 0);
}

// Holds the rotation delta to what is left of the budget. Returns the angle the delta turns: a delta
// of more than half a turn turns the other way, by 2π minus its angle.
float ClampRotation(Vector* pDelta, float budgetUsed) {
    const float angle = RotationAngle(*pDelta);
    const float turned = angle < Platform::Pi ? angle : Platform::TwoPi - angle;
    const Vector axis = Axis(*pDelta);
    if (Platform::Vector3Length(axis) <= SmallestAxis || turned + budgetUsed <= RotationBudget)
        return turned;
    const float allowed = RotationBudget - budgetUsed;
    *pDelta =
        Platform::QuaternionRotationAxis(axis, angle < Platform::Pi ? allowed : Platform::TwoPi - allowed);
    return allowed;
}

// The average distance between the two world frames of every 6-DOF spring joint the filter admits;
// 0 without one.
template <class Admit> float AverageStretch(const CJoints& joints, Admit admit) {
    float total = 0;
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < joints.GetCount(); ++slot) {
        const btGeneric6DofSpringConstraint* joint = joints.FindSpring(slot);
        if (!joint || !admit(slot))
            continue;
        total += joint->getCalculatedTransformA().getOrigin().distance(
            joint->getCalculatedTransformB().getOrigin());
        ++count;
    }
    return count ? total / float(count) : 0.0f;
}

// The move toward wanted that the translation budget still allows: all of it, or what is left.
struct SBudgetedMove {
    Vector to;
    float length;
};

SBudgetedMove BudgetedMove(Vector current, Vector wanted, float used) {
    const float distance = Distance(wanted, current);
    if (distance + used <= TranslationBudget)
        return {wanted, distance};
    const float left = TranslationBudget - used;
    return {Platform::VectorAdd(
                current, Platform::VectorScale(Platform::VectorSubtract(wanted, current), left / distance)),
            left};
}

// A move of at least the smallest step spends budget; a quieter frame gives some back.
void SpendOrDecay(float* pUsed, float spent, float smallest, float decay) {
    if (spent >= smallest)
        *pUsed += spent;
    else if (*pUsed > decay)
        *pUsed -= decay;
}

// The recovery target of a bone: its own track at the frame, else the rest pose the record starts at.
void RecoveryTarget(const DocData::CDocMotions& motions, uint32_t bone, uint32_t frame,
                    CBoneMatrix* pTarget) {
    uint32_t track = 0;
    CStatus status;
    if (motions.HasKeyFrames() && motions.FindBoneTrack(bone, &track, &status))
        motions.GetBoneTracks().GetAt(track)->Evaluate(DocData::TimeOfFrame(frame), pTarget);
    status.Clear();
}

// The rest position of a bone of bones known to be linked.
const float* HeadOf(const CDocBones& bones, uint32_t bone) {
    CStatus status;
    return bones.GetSourceBones(&status)->GetAt(bone)->GetPosition();
}

bool IsFinite(Vector v) {
    Platform::Float4 f;
    Platform::StoreFloat4(&f, v);
    return std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.z) && std::isfinite(f.w);
}

Matrix TranslationMatrix(const Float3& v) {
    return Platform::MatrixTranslation(v.x, v.y, v.z);
}

} // namespace

BOOL CBulletWorldModelPMX::ImpliedPose(const Bones& bones, uint32_t bone, const btTransform& current,
                                       const btTransform& start, const Matrix& inversePlacement,
                                       const Matrix* parentGlobal, Float3* pTranslation,
                                       Vector* pRotation) const {
    using namespace Platform;
    // M = S⁻¹·T·P⁻¹: the global matrix that would put the bone where its body is.
    Matrix global = MatrixMultiply(MatrixFromTransform(current * start.inverse()), inversePlacement);
    const uint32_t parent = bones.GetParentIndex(bone);
    if (parentGlobal)
        global = MatrixMultiply(global, MatrixInverse(*parentGlobal));
    else if (parent < bones.GetBoneCount())
        global = MatrixMultiply(global, MatrixInverse(bones.GetBoneMatrix(parent)));
    const float* head = HeadOf(bones, bone);
    const Matrix local = MatrixMultiply(MatrixMultiply(MatrixTranslation(head[0], head[1], head[2]), global),
                                        MatrixTranslation(-head[0], -head[1], -head[2]));
    const CBoneMatrix& pose = *bones.GetBoneMatrices().GetAt(bone);
    const Matrix others =
        MatrixMultiply(MatrixMultiply(MatrixMultiply(MatrixRotationQuaternion(*pose.GetSecondRotation()),
                                                     MatrixRotationQuaternion(*pose.GetIKRotation())),
                                      TranslationMatrix(*pose.GetInheritTranslation())),
                       TranslationMatrix(*pose.GetSecondTranslation()));
    const Matrix poseMatrix = MatrixMultiply(
        MatrixMultiply(MatrixInverse(MatrixRotationQuaternion(*pose.GetInheritRotation())), local),
        MatrixInverse(others));
    StoreFloat3(pTranslation, poseMatrix.r[3]);
    *pRotation = QuaternionRotationMatrix(poseMatrix);
    return IsFinite(poseMatrix.r[3]) && IsFinite(*pRotation);
}

BOOL CBulletWorldModelPMX::IsBoneNearHand(const CDocModel& model, uint32_t bone) const {
    const float* head = HeadOf(model.GetBones(), bone);
    const Vector world = Platform::Vector3Transform(
        Platform::Vector3Transform(Platform::VectorSet(head[0], head[1], head[2], 1),
                                   model.GetBones().GetBoneMatrix(bone)),
        model.GetPlacement());
    const float range = *m_world->GetSettings()->GetEffectiveRangeOfBoneRestration();
    for (uint32_t hand = 0; hand < IPhysicsHands::HandCount; ++hand) {
        const btVector3& at = (*m_world->GetHandPositions())[hand];
        if ((*m_world->GetHandValid())[hand] &&
            Distance(world, Platform::VectorSet(at.x(), at.y(), at.z(), 0)) < range)
            return 1;
    }
    return 0;
}

BOOL CBulletWorldModelPMX::UpdateBonesFromBodies(CDocModel& model, uint32_t frame, CStatus* pStatus) {
    if (!model.GetBones().GetSourceBones(pStatus))
        return PassThrough(pStatus);
    if (!m_world)
        return ErrorReturn(pStatus, StatusWrongState);
    const CBulletWorldSettings& settings = *m_world->GetSettings();
    const uint32_t mode = *settings.GetBoneRestoreMode();
    const bool grabbing = *m_world->GetHandGrabbing() != 0, gripping = *m_world->GetHandGripping() != 0;
    *m_world->GetRestoringBones() = mode != 0 && (grabbing || gripping);
    *m_world->GetRestoringToInitialPose() = (mode == 2 && grabbing) || (mode == 3 && gripping);
    const Matrix inversePlacement = Platform::MatrixInverse(model.GetPlacement());
    // Resting bone bodies left where they were at the last exchange hold nothing new for the bones.
    const bool boneBodiesCurrent = m_boneBodiesInWorld != 0 || m_boneBodiesPlaced != 0;
    if (*settings.GetUpdateBoneByBoneRigidBody() != 0 && boneBodiesCurrent)
        UpdateBonesFromBoneBodies(model, frame, inversePlacement);
    if (*settings.GetUpdateBoneByRigidBody() != 0)
        UpdateBonesFromPMXBodies(model, inversePlacement);
    return SuccessReturn(pStatus);
}

void CBulletWorldModelPMX::UpdateBonesFromBoneBodies(CDocModel& model, uint32_t frame,
                                                     const Matrix& inversePlacement) {
    CDocBones& bones = model.GetBones();
    const uint32_t count =
        std::min(std::min(bones.GetBoneCount(), bones.GetBoneMatrices().GetCount()), m_boneBodies.GetCount());
    const auto shown = [&](uint32_t i) {
        return i < count && *bones.GetBoneMatrices().GetAt(i)->GetDisplayFlag() == 0;
    };
    if (!*m_world->GetRestoringBones() && m_boneJointsInWorld &&
        AverageStretch(m_boneJoints, shown) > BoneJointStretchLimit)
        return;
    MarkBoneBodiesMovedByHands(bones);
    for (uint32_t i = 0; i < count; ++i) {
        if (shown(i) && m_boneBodies.GetMotionState(i))
            UpdateBoneFromBody(model, i, frame, inversePlacement);
    }
}

void CBulletWorldModelPMX::MarkBoneBodiesMovedByHands(const Bones& bones) {
    m_movedByHand.resize(m_boneBodies.GetCount());
    std::fill(m_movedByHand.begin(), m_movedByHand.end(), uint8_t(0));
    bool any = false;
    for (const CBulletWorld::STouchedBody& touched : m_world->GetBodiesTouchedByHands()) {
        if (touched.slot < m_boneBodies.GetCount() && m_boneBodies.GetBody(touched.slot) == touched.body) {
            m_movedByHand[touched.slot] = 1;
            any = true;
        }
    }
    if (!any || !m_boneJointsInWorld)
        return;
    // A joint holds a bone's body to its parent's: a touched body pulls the whole linked chain.
    for (bool spread = true; spread;) {
        spread = false;
        for (uint32_t i = 0; i < m_boneJoints.GetCount() && i < m_boneBodies.GetCount(); ++i) {
            const uint32_t parent = bones.GetParentIndex(i);
            if (!*m_boneJoints.GetConstraints().GetAt(i) || parent >= m_boneBodies.GetCount() ||
                m_movedByHand[i] == m_movedByHand[parent])
                continue;
            m_movedByHand[i] = m_movedByHand[parent] = 1;
            spread = true;
        }
    }
}

bool CBulletWorldModelPMX::IsBoneBodyWherePlaced(uint32_t bone) const {
    return bone < uint32_t(m_boneBodyPlacements.size()) &&
           m_boneBodies.GetMotionState(bone)->m_graphicsWorldTrans == m_boneBodyPlacements[int(bone)];
}

void CBulletWorldModelPMX::UpdateBoneFromBody(CDocModel& model, uint32_t i, uint32_t frame,
                                              const Matrix& inversePlacement) {
    // A bone follows only a hand that moved its body, never what gravity, the model's own joints or a
    // stale placement did to it; the recovery eases it toward its target either way.
    const bool restoring = *m_world->GetRestoringBones() != 0;
    if (!restoring && (!m_movedByHand[i] || IsBoneBodyWherePlaced(i)))
        return;
    CDocBones& bones = model.GetBones();
    const btDefaultMotionState& motionState = *m_boneBodies.GetMotionState(i);
    // With the bone joints on, the parent's body (not its bone) is where the child hangs from.
    const uint32_t parent = bones.GetParentIndex(i);
    Matrix parentBody;
    const Matrix* parentGlobal = nullptr;
    if (*m_world->GetSettings()->GetEnableBoneJoint() != 0 && parent < m_boneBodies.GetCount() &&
        m_boneBodies.GetMotionState(parent)) {
        const btTransform start = m_boneBodies.GetMotionState(parent)->m_startWorldTrans;
        parentBody = Platform::MatrixMultiply(
            MatrixFromTransform(m_boneBodies.GetBody(parent)->getWorldTransform() * start.inverse()),
            inversePlacement);
        parentGlobal = &parentBody;
    }
    Float3 translation;
    Vector rotation;
    // A body that has gone wrong leaves its bone where the motion put it.
    if (!ImpliedPose(bones, i, motionState.m_graphicsWorldTrans, motionState.m_startWorldTrans,
                     inversePlacement, parentGlobal, &translation, &rotation))
        return;

    if (restoring)
        RecoverBone(model, i, frame, LoadVector(translation), rotation);
    else
        FollowBoneBody(bones, i, LoadVector(translation), rotation);
}

void CBulletWorldModelPMX::RecoverBone(CDocModel& model, uint32_t i, uint32_t frame, Vector wanted,
                                       Vector rotation) {
    if (!IsBoneNearHand(model, i))
        return;
    CDocBones& bones = model.GetBones();
    const CBoneMatrix& pose = *bones.GetBoneMatrices().GetAt(i);
    const Vector current = LoadVector(*pose.GetPoseTranslation());
    const Vector currentRotation = *pose.GetPoseRotation();
    const bool toInitial = *m_world->GetRestoringToInitialPose() != 0;
    CBoneMatrix target;
    if (!toInitial)
        RecoveryTarget(model.GetMotions(), i, frame, &target);
    if (Distance(wanted, current) > RecoveredDistance) {
        const Vector goal = LoadVector(*target.GetPoseTranslation());
        const Vector kept =
            Platform::VectorScale(Platform::VectorSubtract(current, goal), RecoveryTranslationKept);
        bones.SetBoneTranslation(i, StoreVector(Platform::VectorAdd(goal, kept)));
    }
    if (Platform::Vector4Dot(rotation, currentRotation) < RecoveredDot)
        bones.SetBoneRotation(
            i, Platform::QuaternionSlerp(*target.GetPoseRotation(), currentRotation, RecoveryRotationKept));
}

void CBulletWorldModelPMX::FollowBoneBody(CDocBones& bones, uint32_t i, Vector wanted, Vector rotation) {
    CBoneMatrix& pose = *bones.GetBoneMatrices().GetAt(i);
    CRigidBodyParam& budget = *m_boneBodies.GetParams().GetAt(i);
    if (!bones.IsBoneTranslatable(i)) {
        // Bone joints hold such a bone to its parent; without them the parent turns to follow.
        if (*m_world->GetSettings()->GetEnableBoneJoint() == 0 &&
            Platform::Vector3Length(wanted) >= SmallestTranslation) {
            CStatus status;
            MoveBoneByParentRotation(bones, i, wanted, &status);
            status.Clear();
        }
    } else {
        const SBudgetedMove move =
            BudgetedMove(LoadVector(*pose.GetPoseTranslation()), wanted, budget.GetTranslationBudgetUsed());
        SpendOrDecay(&budget.GetTranslationBudgetUsed(), move.length, SmallestTranslation, TranslationDecay);
        if (move.length >= SmallestTranslation)
            bones.SetBoneTranslation(i, StoreVector(move.to));
    }
    const Vector currentRotation = *pose.GetPoseRotation();
    Vector delta = Platform::QuaternionProduct(rotation, Platform::QuaternionInverse(currentRotation));
    const float applied = ClampRotation(&delta, budget.GetRotationBudgetUsed());
    SpendOrDecay(&budget.GetRotationBudgetUsed(), applied, SmallestRotation, RotationDecay);
    if (applied >= SmallestRotation)
        m_world->SetBoneRotationChecked(bones, i, Platform::QuaternionProduct(delta, currentRotation));
}

void CBulletWorldModelPMX::UpdateBonesFromPMXBodies(CDocModel& model, const Matrix& inversePlacement) {
    const bool restoring = *m_world->GetRestoringBones() != 0;
    if (!restoring && AverageStretch(m_pmxJoints, [](uint32_t) { return true; }) > PMXJointStretchLimit)
        return;
    CDocBones& bones = model.GetBones();
    const uint32_t boneCount = std::min(bones.GetBoneCount(), bones.GetBoneMatrices().GetCount());
    const PMXRigidBodies& records = model.GetModelFile().GetRigidBodies();
    const Vector identity = Platform::QuaternionIdentity();
    for (uint32_t k = 0; k < records.GetCount() && k < m_pmxBodies.GetCount(); ++k) {
        const PMXRigidBody& record = *records.GetAt(k);
        const uint32_t b = bones.LinkedIndex(record.GetBone());
        if (record.GetPhysicsMode() == 0 || b >= boneCount || !m_pmxBodies.GetMotionState(k))
            continue;
        CBoneMatrix& pose = *bones.GetBoneMatrices().GetAt(b);
        // A bone that IK holds is not the bodies' to move.
        if (_mm_movemask_ps(_mm_cmpneq_ps(*pose.GetIKRotation(), identity)) != 0)
            continue;
        const btDefaultMotionState& motionState = *m_pmxBodies.GetMotionState(k);
        Float3 translation;
        Vector rotation;
        if (!ImpliedPose(bones, b, motionState.m_graphicsWorldTrans, motionState.m_startWorldTrans,
                         inversePlacement, nullptr, &translation, &rotation))
            continue;
        const Vector current = LoadVector(*pose.GetPoseTranslation());
        const Vector currentRotation = *pose.GetPoseRotation();
        Vector wanted = LoadVector(translation);
        // Physics mode 2 keeps the bone's position.
        if (record.GetPhysicsMode() == 1) {
            if (restoring) {
                if (Distance(wanted, current) > RecoveredDistance)
                    bones.SetBoneTranslation(
                        b, StoreVector(Platform::VectorScale(current, RecoveryTranslationKept)));
            } else {
                const float length = Platform::Vector3Length(wanted);
                if (length > PMXTranslationLimit)
                    wanted = Platform::VectorScale(wanted, PMXTranslationLimit / length);
                bones.SetBoneTranslation(b, StoreVector(wanted));
            }
        }
        if (restoring) {
            if (Platform::Vector4Dot(rotation, currentRotation) < RecoveredDot)
                bones.SetBoneRotation(
                    b, Platform::QuaternionSlerp(identity, currentRotation, RecoveryTranslationKept));
        } else {
            const float angle = RotationAngle(rotation);
            const bool tooFar =
                Platform::Vector3Length(Axis(rotation)) > SmallestAxis && angle > PMXRotationStep;
            m_world->SetBoneRotationChecked(
                bones, b,
                tooFar ? Platform::QuaternionSlerp(currentRotation, rotation, PMXRotationStep / angle)
                       : rotation);
        }
        // Records further down see this bone's new matrix.
        Matrix global;
        bones.ComputeBoneMatrix(&global, b, 0, 1);
    }
}

BOOL CBulletWorldModelPMX::MoveBoneByParentRotation(Bones& bones, uint32_t bone, Vector offset,
                                                    CStatus* pStatus) {
    const CDocBones::PMXBones* source = bones.GetSourceBones(pStatus);
    if (!source || !source->IsValidIndex(bone, pStatus))
        return PassThrough(pStatus);
    // The offset passes up through parents that cannot turn; a parent cycle ends it like the root.
    uint32_t child = bone;
    for (uint32_t steps = 0; steps < source->GetCount(); ++steps) {
        const uint32_t parent = bones.GetParentIndex(child);
        if (!source->IsValidIndex(parent, pStatus))
            return PassThrough(pStatus);
        CBoneMatrix& parentPose = *bones.GetBoneMatrices().GetAt(parent);
        if (*parentPose.GetDisplayFlag() != 0)
            return SilentReturn(pStatus, StatusFailed);
        Float3 tail;
        bones.GetTailPosition(&tail, parent);
        const float* head = source->GetAt(parent)->GetPosition();
        Matrix local;
        parentPose.GetLocalMatrix(&local);
        const Vector v = Platform::Vector4Transform(
            Platform::VectorSet(tail.x - head[0], tail.y - head[1], tail.z - head[2], 1), local);
        const Vector target = Platform::VectorAdd(v, offset);
        CStatus rotatableStatus;
        const BOOL rotatable = m_world->IsBoneRotatable(bones, parent, &rotatableStatus);
        rotatableStatus.Clear();
        if (!rotatable) {
            offset = Platform::VectorSubtract(target, v);
            child = parent;
            continue;
        }
        // The parent's budget is its bone body's; a parent without a slot has none to spend.
        if (Platform::Vector3LengthSq(v) != 0 && Platform::Vector3LengthSq(target) != 0 &&
            parent < m_boneBodies.GetCount()) {
            Vector q = QuaternionFromTwoVectors(v, target);
            float& used = m_boneBodies.GetParams().GetAt(parent)->GetRotationBudgetUsed();
            const float applied = ClampRotation(&q, used);
            if (applied >= SmallestRotation) {
                used += applied;
                m_world->SetBoneRotationChecked(
                    bones, parent, Platform::QuaternionProduct(q, *parentPose.GetPoseRotation()));
            }
        }
        return SuccessReturn(pStatus);
    }
    return SuccessReturn(pStatus);
}

} // namespace PhysicsUtil
