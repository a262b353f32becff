// The IK solver: cyclic coordinate descent over the links of an IK bone, one link at a time, with
// per-link angle limits. It writes only the IK rotations of the pose records; baking folds them into
// the pose rotations.
#include "Common/RelTrace.h"
#include "Common/RotationMath.h"
#include "Doc/DocBone.h"
#include "Doc/DocBonesSteps.h"
#include "Doc/IKLinkLimits.h"

#include <algorithm>
#include <cmath>

namespace DocData {

using namespace Platform;

namespace {

using PMXLink = MMDFileUtil::CFilePMX::CIKLink;

Float3 ToFloat3(const float* values) {
    return {values[0], values[1], values[2]};
}

// The quaternion of R(a)·R(b)·R(c), a applying first.
Vector EulerRotation(const Matrix& a, const Matrix& b, const Matrix& c) {
    return QuaternionNormalize(QuaternionRotationMatrix(MatrixMultiply(MatrixMultiply(a, b), c)));
}

// The upper bound is applied last, so it wins if the bounds are crossed: angle 0 with lower 1 and
// upper -1 becomes 1, then -1. A NaN angle fails both comparisons and comes back unchanged.
float Clamped(float angle, float lower, float upper) {
    if (lower > angle)
        angle = lower;
    if (angle > upper)
        angle = upper;
    return angle;
}

Float3 Clamped(const Float3& angles, const Float3& lower, const Float3& upper) {
    return {Clamped(angles.x, lower.x, upper.x), Clamped(angles.y, lower.y, upper.y),
            Clamped(angles.z, lower.z, upper.z)};
}

} // namespace

// Replaces the rotation outright instead of adjusting it: the new one depends only on the two
// directions and the limits. Returns 0 and leaves the rotation as it was when the limits free more
// than one axis.
BOOL RotateIKHinge(Vector& rotation, Vector toParent, Vector toGoal, const Float3& lower,
                   const Float3& upper) {
    // Rounding can carry the cosine of (anti)parallel directions past ±1, as in a fully stretched leg.
    const float cosine =
        std::clamp(Vector3Dot(Vector3Normalize(toParent), Vector3Normalize(toGoal)), -1.0f, 1.0f);
    // A straight joint has the parent and the goal in opposite directions, so acos gives Pi and
    // the bend is 0. At a right angle the bend is 0.9 · Pi/2, about 1.41 radians.
    float bend = (Pi - std::acos(cosine)) * 0.9f;
    Matrix (*axisRotation)(float);
    float lo, hi;
    // An axis counts as locked only when both its limits are exactly 0. With all three locked this
    // first case matches, lo and hi are 0, and the result is the identity.
    if (lower.y == 0 && upper.y == 0 && lower.z == 0 && upper.z == 0) {
        axisRotation = MatrixRotationX;
        lo = lower.x, hi = upper.x;
    } else if (lower.x == 0 && upper.x == 0 && lower.z == 0 && upper.z == 0) {
        axisRotation = MatrixRotationY;
        lo = lower.y, hi = upper.y;
    } else if (lower.x == 0 && upper.x == 0 && lower.y == 0 && upper.y == 0) {
        axisRotation = MatrixRotationZ;
        lo = lower.z, hi = upper.z;
    } else {
        return 0;
    }
    const auto inside = [lo, hi](float a) {
        return lo <= a && a <= hi;
    };
    // acos gives no sign, so the limits choose it. With limits -3 to -0.01 a bend of 1.41 becomes
    // -1.41. If neither sign fits, as with 1.41 between -1 and 0, the positive bend goes to the
    // clamp and ends at 0.
    if (!inside(bend) && inside(-bend))
        bend = -bend;
    rotation = QuaternionNormalize(QuaternionRotationMatrix(axisRotation(Clamped(bend, lo, hi))));
    return 1;
}

// Holds a link's whole rotation to its limits. A progress of 0, the first iteration of a solve,
// uses the hinge start instead of clamping the Euler angles, so a link free on several axes passes
// that iteration unclamped.
void ApplyIKLinkLimits(Vector& rotation, Vector toParent, Vector toGoal, const Float3& lower,
                       const Float3& upper, float progress) {
    if (progress <= 0) {
        RotateIKHinge(rotation, toParent, toGoal, lower, upper);
        return;
    }
    // The axis with the widest range picks the Euler order, ties going to x, then y. That axis is
    // applied last and is never the middle rotation, whose angle covers only half a turn in such a
    // decomposition. Limits of -3 to 0 on x alone give the range (3, 0, 0) and the first case.
    const Float3 range = {upper.x - lower.x, upper.y - lower.y, upper.z - lower.z};
    Float3 angles;
    if (range.x >= range.y && range.x >= range.z) {
        // The angles are only meaningful for the order they were extracted in, so each case must
        // pair its extraction with the matching product below.
        QuaternionToEulerZ(rotation, &angles);
        angles = Clamped(angles, lower, upper);
        rotation =
            EulerRotation(MatrixRotationY(angles.y), MatrixRotationZ(angles.z), MatrixRotationX(angles.x));
    } else if (range.y >= range.x && range.y >= range.z) {
        QuaternionToEulerX(rotation, &angles);
        angles = Clamped(angles, lower, upper);
        rotation =
            EulerRotation(MatrixRotationZ(angles.z), MatrixRotationX(angles.x), MatrixRotationY(angles.y));
    } else {
        QuaternionToEulerY(rotation, &angles);
        angles = Clamped(angles, lower, upper);
        rotation =
            EulerRotation(MatrixRotationX(angles.x), MatrixRotationY(angles.y), MatrixRotationZ(angles.z));
    }
}

// The rotation onto which TurnedIKRotation multiplies the IK rotation before the limits are
// applied, and which it divides out again afterwards.
Vector IKLinkBase(const CBoneMatrix& pose) {
    Matrix localRotation;
    pose.GetLocalRotationMatrix(&localRotation);
    return QuaternionRotationMatrix(localRotation);
}

// Returns the link's new IK rotation without storing it. The limits apply to the IK rotation
// combined with the base, not to the IK rotation alone; if the clamp changes nothing, the base
// cancels and the turned rotation comes back.
Vector TurnedIKRotation(Vector ik, Vector base, const PMXLink& link, const Matrix& parentGlobal,
                        const Matrix& parentInverse, Vector turn, Vector toParent, Vector toGoal,
                        float progress) {
    // The turn is measured in model space while the IK rotation acts in the parent's space. Read
    // left to right, the product takes a vector out to model space, turns it and brings it back.
    // For a link without a parent both matrices are the identity.
    const Vector localTurn = QuaternionRotationMatrix(
        MatrixMultiply(MatrixMultiply(parentGlobal, MatrixRotationQuaternion(turn)), parentInverse));
    const Vector turned = QuaternionNormalize(QuaternionProduct(localTurn, ik));
    if (!link.GetHasLimit())
        return turned;
    Vector whole = QuaternionProduct(turned, base);
    ApplyIKLinkLimits(whole, toParent, toGoal, ToFloat3(link.GetLowerLimit()), ToFloat3(link.GetUpperLimit()),
                      progress);
    return QuaternionProduct(whole, QuaternionInverse(base));
}

namespace {

// Bone i's global matrix, recomputed as the solver asks for it, and where that puts its head.
struct SPlacedBone {
    // The solver relies on these defaults for a link without a parent, where no bone is placed.
    Matrix global = MatrixIdentity();
    Vector head = VectorZero();
};

// The result is also stored as the bone's matrix, so later calls without recurse build on it.
// Without recurse the parent's stored matrix must therefore be current.
SPlacedBone PlaceBone(CDocBones& bones, const CDocBones::PMXBones& source, uint32_t i, BOOL recurse) {
    SPlacedBone placed;
    bones.ComputeBoneMatrix(&placed.global, i, recurse, 1);
    placed.head = Vector3Transform(RestPoint(source.GetAt(i)->GetPosition()), placed.global);
    return placed;
}

} // namespace

// One flag serves both the loop and the link limit, so a model exceeding both still gets a single
// line, naming the first bone that was held.
void CDocBones::TraceIKClamp(const PMXBone& ikBone) {
    if (m_tracedIKClamp)
        return;
    m_tracedIKClamp = true;
    VSKCommon::CRelTrace::Trace(
        {}, VSKCommon::CRelTraceCategory::App(), 0,
        u"IK bone %s asks for %d loops over %u links: solved with at most %u over %u\n",
        ikBone.GetName().GetText(), int(ikBone.GetIKLoopCount()), unsigned(ikBone.GetIKLinks().GetCount()),
        unsigned(MostIKLoops), unsigned(MostIKLinks));
}

uint32_t CDocBones::SolvedLoopCount(const PMXBone& ikBone) {
    const int32_t loops = ikBone.GetIKLoopCount();
    // A count of 0 is kept: SolveIK then turns nothing and still succeeds.
    if (loops >= 0 && uint32_t(loops) <= MostIKLoops)
        return uint32_t(loops);
    TraceIKClamp(ikBone);
    return MostIKLoops;
}

uint32_t CDocBones::SolvedLinkCount(const PMXBone& ikBone) {
    const uint32_t links = ikBone.GetIKLinks().GetCount();
    if (links <= MostIKLinks)
        return links;
    TraceIKClamp(ikBone);
    return MostIKLinks;
}

void CDocBones::TraceIKBudget(const PMXBone& ikBone) {
    if (m_tracedIKBudget)
        return;
    m_tracedIKBudget = true;
    VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), 0,
                                u"IK work of this model exceeds %u bone placements a pose update at IK bone "
                                u"%s: its remaining solves are skipped\n",
                                unsigned(IKWorkPerPose), ikBone.GetName().GetText());
}

// Relies on m_ikWork never passing m_ikWorkLimit, or the subtraction would wrap. With 524288 left,
// 1000 loops of 1000 placements do not fit, so 524 are granted. Work of 0 is tested first, which
// also avoids dividing by it.
uint32_t CDocBones::AffordableLoops(const PMXBone& ikBone, uint32_t loops, uint64_t iterationWork) {
    const uint64_t left = m_ikWorkLimit - m_ikWork;
    if (iterationWork == 0 || left / iterationWork >= loops) {
        m_ikWork += loops * iterationWork;
        return loops;
    }
    // The whole budget counts as spent, including the remainder the granted loops do not use, so
    // that later solves in the same pose update get no loops.
    m_ikWork = m_ikWorkLimit;
    TraceIKBudget(ikBone);
    return uint32_t(left / iterationWork);
}

void CDocBones::ChargeWalkAfterSolve() {
    // Charges no more than what is left, which keeps the subtraction in AffordableLoops from
    // wrapping.
    m_ikWork += std::min<uint64_t>(GetBoneCount(), m_ikWorkLimit - m_ikWork);
}

// The links are placed from their parents' stored matrices, so those must be up to date on entry.
// Bones that hang from the links without being part of the solve keep their old matrices until
// they are updated again.
BOOL CDocBones::SolveIK(const PMXBone& ikBone, CBoneMatrix& ikPose, const Matrix& ikGlobal,
                        CStatus* pStatus) {
    if (!(ikBone.GetFlags() & MMDFileUtil::CFilePMX::BoneIK))
        return ErrorReturn(pStatus, StatusOutOfRange);
    if (*ikPose.GetIKEnabled() == 0)
        return ErrorReturn(pStatus, StatusWrongState);
    // The linked bones and the pose records may differ in number; an index below the smaller count
    // is valid in both. NoBone is the largest uint32_t, so the same comparison also rejects it.
    const uint32_t posed = std::min(GetBoneCount(), m_boneMatrices.GetCount());
    const uint32_t target = LinkedIndex(ikBone.GetIKTarget());
    // A loaded IK bone may name no target (the index limit); there is nothing to pull.
    if (target >= posed)
        return ErrorReturn(pStatus, StatusOutOfRange);
    // The goal is the head of the IK bone and stays fixed for the whole solve.
    const Vector goal = Vector3Transform(RestPoint(ikBone.GetPosition()), ikGlobal);
    const uint32_t loops = SolvedLoopCount(ikBone);
    const uint32_t linkCount = SolvedLinkCount(ikBone);
    const CVecArray<PMXLink>& links = ikBone.GetIKLinks();
    m_lastSolveIterations = 0;
    const uint32_t affordable = AffordableLoops(ikBone, loops, IKIterationWork(*this, target, linkCount));
    // Only a spent budget is an error here; a bone that asks for 0 loops goes on to succeed.
    if (affordable == 0 && loops > 0)
        return ErrorReturn(pStatus, StatusTooLarge);
    // The playback path ends the solve once the iterations repeat; the straightforward one runs every
    // loop. An iteration writes the links' IK rotations and the matrices of the links,
    // their parents and the effector's chain up to the root.
    const bool stopsEarly = m_updatePath == EUpdatePath::Playback;
    std::vector<uint32_t> written;
    if (stopsEarly) {
        AppendChainToRoot(*this, target, &written);
        for (uint32_t l = 0; l < linkCount; ++l)
            if (const uint32_t j = LinkedIndex(links.GetAt(l)->GetBone()); j < posed) {
                written.push_back(j);
                if (const uint32_t p = GetParentIndex(j); p < posed)
                    written.push_back(p);
            }
    }
    CIKIterationRecord record(m_iterationMatrices, m_iterationRotations, written, written);
    for (uint32_t n = 0; n < affordable; ++n) {
        ++m_lastSolveIterations;
        for (uint32_t l = 0; l < linkCount; ++l) {
            const PMXLink& link = *links.GetAt(l);
            const uint32_t j = LinkedIndex(link.GetBone());
            if (j >= posed)
                continue;
            const Vector linkHead = PlaceBone(*this, *m_pSourceBones, j, 0).head;
            SPlacedBone parent;
            Vector toParent = VectorZero();
            if (const uint32_t p = GetParentIndex(j); p < posed) {
                parent = PlaceBone(*this, *m_pSourceBones, p, 0);
                toParent = VectorSubtract(parent.head, linkHead);
            }
            // Recomputed up the parents, because turning a link leaves the stored matrices of the
            // bones between it and the effector out of date.
            const Vector effector = PlaceBone(*this, *m_pSourceBones, target, 1).head;
            const Vector toGoal = VectorSubtract(goal, linkHead);
            // The turn about the link's head that brings the direction to the effector onto the
            // direction to the goal.
            const Vector turn = QuaternionFromTwoVectors(VectorSubtract(effector, linkHead), toGoal);
            // Progress is measured against the loops asked for, not those afforded: with 40 loops
            // it runs 0, 0.025, 0.05. It is 0 only in the first iteration, which selects the hinge
            // start.
            CBoneMatrix& pose = *m_boneMatrices.GetAt(j);
            *pose.GetIKRotation() = TurnedIKRotation(*pose.GetIKRotation(), IKLinkBase(pose), link,
                                                     parent.global, MatrixInverse(parent.global), turn,
                                                     toParent, toGoal, float(n) / float(loops));
            // Stores the link's matrix with its new rotation, since a later step on a child link
            // is placed from it.
            PlaceBone(*this, *m_pSourceBones, j, 0);
        }
        if (stopsEarly && record.Ends(m_boneMatrices, n, affordable))
            break;
    }
    return SuccessReturn(pStatus);
}

// Places the IK bone from its parent's stored matrix, so the parent must have been updated first.
BOOL CDocBones::SolveBoneIK(uint32_t i, CStatus* pStatus) {
    if (!m_boneMatrices.IsValidIndex(i, pStatus))
        return PassThrough(pStatus);
    if (i >= GetBoneCount())
        return ErrorReturn(pStatus, StatusOutOfRange);
    Matrix global;
    ComputeBoneMatrix(&global, i, 0, 1);
    return SolveIK(*m_pSourceBones->GetAt(i), *m_boneMatrices.GetAt(i), global, pStatus);
}

// Solves T(-p)·L·T(p)·parent = target for the local matrix L, where p is the IK bone's rest
// position, and splits L into pose translation and rotation.
BOOL CDocBones::MoveIKBoneToTarget(uint32_t ikBone, uint32_t target, CStatus* pStatus) {
    if (!m_boneMatrices.IsValidIndex(ikBone, pStatus) || !m_boneMatrices.IsValidIndex(target, pStatus))
        return PassThrough(pStatus);
    if (ikBone >= GetBoneCount() || target >= GetBoneCount())
        return ErrorReturn(pStatus, StatusOutOfRange);
    const float* p = m_pSourceBones->GetAt(ikBone)->GetPosition();
    const uint32_t parent = GetParentIndex(ikBone);
    Matrix targetGlobal;
    Matrix local;
    // Without a parent the target's matrix is computed afresh from its own parent's stored one;
    // with a parent, both matrices are taken as stored and must be current.
    if (parent >= std::min(GetBoneCount(), m_boneMatrices.GetCount())) {
        ComputeBoneMatrix(&targetGlobal, target, 0, 1);
        local = targetGlobal;
    } else {
        targetGlobal = GetBoneMatrix(target);
        local = MatrixMultiply(targetGlobal, MatrixInverse(GetBoneMatrix(parent)));
    }
    // L := T(p)·(target's global · parent's global⁻¹)·T(−p).
    local = MatrixMultiply(MatrixMultiply(MatrixTranslation(p[0], p[1], p[2]), local),
                           MatrixTranslation(-p[0], -p[1], -p[2]));
    CBoneMatrix& pose = *m_boneMatrices.GetAt(ikBone);
    // Row 3 holds the translation. With p = (0, 1, 0), no parent and a target matrix of half a
    // turn about Z, it is (0, -1, 0) - (0, 1, 0) = (0, -2, 0), which moves the head from height 1
    // to -1.
    StoreFloat3(pose.GetPoseTranslation(), local.r[3]);
    *pose.GetPoseRotation() = QuaternionRotationMatrix(local);
    Matrix global;
    // Brings the stored matrix in line with the rewritten pose.
    ComputeBoneMatrix(&global, ikBone, 0, 1);
    return SuccessReturn(pStatus);
}

void CDocBones::BakeIKIntoPose() {
    // The solve starts from the pose alone, as every frame shown does: the turns an earlier solve left
    // in the IK rotations would otherwise be its start, and it would end elsewhere.
    ResetAllBones();
    // The phase before physics goes first, as in the update order. A phase that fails does not
    // stop the bake.
    for (const BOOL afterPhysics : {0, 1}) {
        CStatus status; // a fatal code still reaches the handler when it goes
        UpdatePose(afterPhysics, MatrixIdentity(), 1, 0, &status);
    }
    // The product has the order TurnedIKRotation uses, IK rotation before base. The IK rotation is
    // then cleared so that it does not act a second time on top of the pose.
    for (uint32_t i = 0; i < m_boneMatrices.GetCount(); ++i) {
        CBoneMatrix& pose = *m_boneMatrices.GetAt(i);
        *pose.GetPoseRotation() = QuaternionProduct(*pose.GetIKRotation(), *pose.GetPoseRotation());
        *pose.GetIKRotation() = QuaternionIdentity();
    }
}

} // namespace DocData
