// Building a model's physics: bone bodies and bone joints from the bones, PMX bodies and joints from
// the model file's records.
#include "Bullet/BulletWorldModelPMX.h"

#include "Bullet/BulletMath.h"
#include "Common/RotationMath.h"

#include <algorithm>
#include <btBulletDynamicsCommon.h>
#include <cmath>

namespace PhysicsUtil {

using DocData::CBoneMatrix;
using DocData::CDocBones;
using Platform::Float3;
using Platform::Vector;

namespace {

// Bits of a bone's flag word. Several can be set at once, so they are tested with & and not
// compared.
enum : uint16_t {
    BoneTranslatable = 0x0004,
    BoneIK = 0x0020,
    BoneFixedAxis = 0x0400,
};
enum : uint8_t { ShapeSphere = 0, ShapeBox = 1, ShapeCapsule = 2 };
// Stored as each joint's user constraint type, so a constraint met in the world can be told apart
// as a model file's joint or one made between bones.
enum : int { TagPMXJoint = 1, TagBoneJoint = 2 };
// Group and mask 0: only the hand bodies touch a bone body.
constexpr int BoneBodyGroup = 0, BoneBodyMask = 0;

// Bounds for the mass a bone body gets from its size figure. The lower one also stands in for an
// unusable mass in SimulatedMass.
constexpr float LightestBoneBody = 0.05f;
constexpr float HeaviestBoneBody = 5.0f;
// Sizes from the file never reach Bullet as zero, negative or not-a-number extents.
constexpr float SmallestExtent = 0.01f;
constexpr int GroupBits = 16;

float Extent(float size) {
    return std::isfinite(size) && size > SmallestExtent ? size : SmallestExtent;
}

// Unlike an extent, a capsule's height may be 0: what is left is its two round caps, a sphere. Its
// size figure is then 0, which the mass clamp lifts to the lightest bone body.
float CapsuleHeight(float height) {
    return std::isfinite(height) && height > 0 ? height : 0;
}

// The shape of a PMX record and its size figure, which decides a bone body's mass; null for a shape
// value the system does not know.
btCollisionShape* CreateRecordShape(const CBulletWorldModelPMX::PMXRigidBody& record, float* pSizeFigure) {
    // The size figure leaves out constants such as pi, so it compares bodies roughly and is no
    // true volume. Only bone bodies use it; PMX bodies take the mass of their record.
    const float* size = record.GetSize();
    const float x = Extent(size[0]);
    switch (record.GetShape()) {
    case ShapeSphere:
        *pSizeFigure = x * x * x;
        return new btSphereShape(x);
    case ShapeBox: {
        const float y = Extent(size[1]), z = Extent(size[2]);
        *pSizeFigure = x * y * z;
        // Bullet takes half extents: a record of 1, 2, 3 makes a box of 2 by 4 by 6, with a size
        // figure of 6.
        return new btBoxShape(btVector3(x, y, z));
    }
    case ShapeCapsule: {
        const float height = CapsuleHeight(size[1]);
        *pSizeFigure = x * x * height;
        // Bullet measures a capsule's height between the centres of its caps, along local Y.
        // Radius 1 and height 2 make a body 4 long.
        return new btCapsuleShape(x, height);
    }
    default:
        // The size figure is left unwritten here, so callers start it at 0, and they must test the
        // shape before using it.
        return nullptr;
    }
}

// Collision group bit of a record; groups beyond the 16 bits Bullet is given have none.
uint16_t GroupBit(uint8_t group) {
    // Group 3 gives 8. The range test comes before the shift because the group is a byte from the
    // file, and shifting a 32-bit value by 32 or more is undefined.
    return group < GroupBits ? uint16_t(1u << group) : 0;
}

// A mass of 0 passes unchanged, and Bullet treats such a body as static. A negative or non-finite
// mass becomes 0.05, so the body stays a moving one.
float SimulatedMass(float mass) {
    return std::isfinite(mass) && mass >= 0 ? mass : LightestBoneBody;
}

// A damping, friction, restitution, limit or spring that is not a number takes 0: one such value
// would otherwise spread through the solver to every body it touches.
float Finite(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

// Mends each component by itself: (1, NaN, 3) becomes (1, 0, 3). Positions and rotations go
// through AllFinite instead, where one bad component discards the whole vector.
btVector3 FiniteVector(const float* v) {
    return btVector3(Finite(v[0]), Finite(v[1]), Finite(v[2]));
}

bool AllFinite(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A record's placement: its position, or the place given when that is not finite; its rotation, or
// none when that is not finite.
btTransform PlacementOf(const float* position, const float* rotation, const btVector3& place) {
    // Position and rotation are judged separately, so a record with a broken rotation still keeps
    // its place, and the other way round.
    const btQuaternion turn =
        AllFinite(rotation) ? QuaternionFromPMXRotation(rotation) : btQuaternion::getIdentity();
    return btTransform(turn, AllFinite(position) ? VectorToBullet(position) : place);
}

btVector3 BonePosition(const CDocBones::PMXBone& bone) {
    return VectorToBullet(bone.GetPosition());
}

// Where the bone points: its fixed axis, else from its head to its tail.
btVector3 BoneTail(const CDocBones& bones, const CDocBones::PMXBone& bone, uint32_t i) {
    // Callers subtract the head again, so for a fixed-axis bone they get the axis itself, and its
    // length sets the size of the segment: an axis of length 1 gives a half length of 0.5.
    if ((bone.GetFlags() & BoneFixedAxis) != 0)
        return BonePosition(bone) + VectorToBullet(bone.GetFixedAxis());
    Float3 tail;
    bones.GetTailPosition(&tail, i);
    return btVector3(tail.x, tail.y, tail.z);
}

// Where a record attached to the bone sits when its own position is not finite: the bone's head, or
// the model's origin for a record of no bone.
btVector3 BonePlace(const CDocBones& bones, uint32_t boneIndex) {
    // The status is local and cleared at once, because a failed lookup here only means the
    // fallback to the origin and is no error for the caller.
    CStatus status;
    const CDocBones::PMXBones* source = bones.GetSourceBones(&status);
    status.Clear();
    const uint32_t bone = bones.LinkedIndex(boneIndex);
    return source && bone < source->GetCount() ? BonePosition(*source->GetAt(bone)) : btVector3(0, 0, 0);
}

btTransform RecordTransform(const CDocBones& bones, const CBulletWorldModelPMX::PMXRigidBody& record) {
    return PlacementOf(record.GetPosition(), record.GetRotation(), BonePlace(bones, record.GetBone()));
}

// The rotation that lays a body's local Y along d, chosen by d's largest component (y wins a tie,
// then x).
btQuaternion SegmentRotation(const btVector3& d) {
    // Bullet's three-angle constructor takes yaw about Y, pitch about X and roll about Z. A zero d
    // lands in the first branch, where both atan2 calls give 0, so a bone whose tail sits on its
    // head gets no turn.
    const float ax = std::fabs(d.x()), ay = std::fabs(d.y()), az = std::fabs(d.z());
    if (ay >= ax && ay >= az) {
        const float roll = std::atan2(d.x(), d.y());
        return btQuaternion(0, std::atan2(d.z(), d.y()), d.y() > 0 ? -roll : roll);
    }
    // For d = (1, 0, 0) the yaw is 0 and the roll is 90 degrees, negated because x is positive;
    // turning by -90 degrees about Z takes local Y to +X.
    if (ax >= az) {
        const float roll = std::atan2(d.x(), d.y());
        return btQuaternion(-std::atan2(d.z(), d.x()), 0, d.x() > 0 ? -roll : roll);
    }
    // For d = (0, 0, 1) the yaw is 0 and the pitch is 90 degrees, which takes local Y to +Z.
    const float pitch = std::atan2(d.z(), d.y());
    return btQuaternion(std::atan2(d.x(), d.z()), d.z() < 0 ? -pitch : pitch, 0);
}

// The body of a bone segment: an IK bone's capsule or a box that thins for short bones.
btCollisionShape* CreateSegmentShape(float halfLength, bool ikBone, float* pSizeFigure) {
    // The capsule has radius 0.5 and its straight part is half the segment, but at least 0.5. A
    // segment of length 4 gives a height of 2, 3 with the caps, and a size figure of 0.5.
    if (ikBone) {
        const float height = std::max(halfLength, 0.5f);
        *pSizeFigure = 0.25f * height;
        return new btCapsuleShape(0.5f, height);
    }
    const float length = std::max(halfLength, 0.1f);
    // Length and width are half extents. The width meets 0.2 without a jump at a half length of
    // 0.4; a half length of 0.2 gives 0.2 - 0.2 * 0.3 = 0.14, and the length floor of 0.1 keeps it
    // from going below 0.11.
    const float width = halfLength >= 0.4f ? 0.2f : 0.2f - (0.4f - length) * 0.3f;
    *pSizeFigure = width * width * length;
    return new btBoxShape(btVector3(width, length, width));
}

// Slots are numbered like the bones or records they were made from, and a record of unknown shape
// leaves its slot empty. The range test comes first because joint records bring body indices
// straight from the file.
bool HoldsBody(const CRigidBodies& set, uint32_t slot) {
    return slot < set.GetCount() && set.GetBody(slot) != nullptr;
}

} // namespace

// A virtual call made in a destructor runs this class's own Destroy, not an override in a derived
// class, whose part is already gone by then.
CBulletWorldModelPMX::~CBulletWorldModelPMX() {
    Destroy();
}

void CBulletWorldModelPMX::SetWorld(CBulletWorld* world) {
    // Emptying comes before rebinding, so the old bodies and joints are removed while the sets are
    // still bound to the world they were made in.
    Destroy();
    m_world = world;
    btDiscreteDynamicsWorld* dynamics = world ? world->GetDynamicsWorld() : nullptr;
    m_boneBodies.SetWorld(dynamics);
    m_boneJoints.SetWorld(dynamics);
    m_pmxBodies.SetWorld(dynamics);
    m_pmxJoints.SetWorld(dynamics);
}

void CBulletWorldModelPMX::Destroy() {
    m_boneJoints.RemoveAll();
    m_boneBodies.RemoveAll();
    m_pmxJoints.RemoveAll();
    m_pmxBodies.RemoveAll();
    // The bookkeeping must fall back with the sets. A leftover in-world flag would make the next
    // switch return early or act on the wrong state, and old placements would describe bodies that
    // no longer exist.
    m_boneJointsInWorld = 0;
    m_boneBodiesInWorld = 0;
    m_boneBodiesPlaced = 0;
    m_boneBodyPlacements.clear();
    m_movedByHand.clear();
    m_kindsSetFor = KindsUnset;
}

void CBulletWorldModelPMX::AbandonWorld() {
    for (CJoints* joints : {&m_boneJoints, &m_pmxJoints}) {
        joints->ForgetWorld();
        joints->RemoveAll();
    }
    // The body sets only forget the world and keep their bodies until Destroy. With m_world null,
    // UpdateBoneJoints returns at once from here on.
    m_boneBodies.ForgetWorld();
    m_pmxBodies.ForgetWorld();
    m_world = nullptr;
}

BOOL CBulletWorldModelPMX::Create(DocData::CDocModel& model, CStatus* pStatus) {
    Destroy();
    const CDocBones& bones = model.GetBones();
    PMXRigidBodies& rigidBodies = model.GetModelFile().GetRigidBodies();
    PMXJoints& joints = model.GetModelFile().GetJoints();
    // The order matters: each joint step skips a joint whose bodies are not there, so joints built
    // before their bodies would be missing without an error. A failure stops the chain and leaves
    // what was already built until the next Destroy.
    if (!CreateBoneBodies(bones, rigidBodies, pStatus) ||
        !CreateBoneJoints(bones, rigidBodies, joints, pStatus) ||
        !CreateRigidBodies(bones, rigidBodies, pStatus) || !CreateJoints(bones, rigidBodies, joints, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CBulletWorldModelPMX::FindBoneRigidBody(const PMXRigidBody*& found, uint32_t bone, const Bones& bones,
                                             const PMXRigidBodies& rigidBodies, CStatus* pStatus) const {
    for (uint32_t k = 0; k < rigidBodies.GetCount(); ++k) {
        const PMXRigidBody& record = *rigidBodies.GetAt(k);
        // Mode 0 marks a body that follows its bone. The record's bone goes through LinkedIndex
        // first, so the comparison is between indices of the same kind. When nothing matches,
        // found is left as the caller set it.
        if (bones.LinkedIndex(record.GetBone()) == bone && record.GetPhysicsMode() == 0) {
            found = &record;
            return SuccessReturn(pStatus);
        }
    }
    return SilentReturn(pStatus, StatusNotFound);
}

namespace {

// Whether ancestor lies above bone in the parent chain; the walk stops at the root, at an index
// outside the bones, or after as many steps as there are bones (a parent cycle).
bool IsAncestor(const CDocBones& bones, uint32_t ancestor, uint32_t bone) {
    const uint32_t count = bones.GetBoneCount();
    uint32_t current = bone;
    for (uint32_t steps = 0; steps < count && current < count; ++steps) {
        current = bones.GetParentIndex(current);
        // The test follows the step upward, so a bone is not its own ancestor unless its parents
        // form a cycle. The range check keeps an ancestor index outside the bones, as a record
        // without a bone may give, from matching the equally invalid parent of a root.
        if (current == ancestor && current < count)
            return true;
    }
    return false;
}

} // namespace

BOOL CBulletWorldModelPMX::FindJointToAncestor(const PMXJoint*& found, uint32_t bone, const Bones& bones,
                                               const PMXRigidBodies& rigidBodies, const PMXJoints& joints,
                                               CStatus* pStatus) const {
    const CDocBones::PMXBones* source = bones.GetSourceBones(pStatus);
    if (!source)
        return PassThrough(pStatus);
    const uint32_t bodyCount = rigidBodies.GetCount();
    // Both arguments index the file's bodies and must be below bodyCount, which the loop checks
    // before calling this.
    const auto links = [&](uint32_t onBone, uint32_t onAncestor) {
        return bones.LinkedIndex(rigidBodies.GetAt(onBone)->GetBone()) == bone &&
               IsAncestor(bones, bones.LinkedIndex(rigidBodies.GetAt(onAncestor)->GetBone()), bone);
    };
    for (uint32_t k = 0; k < joints.GetCount(); ++k) {
        const PMXJoint& joint = *joints.GetAt(k);
        const uint32_t a = joint.GetBodyA(), b = joint.GetBodyB();
        if (a >= bodyCount || b >= bodyCount)
            continue;
        // A joint may name the bone's body as either A or B, so both directions are tried.
        if (links(b, a) || links(a, b)) {
            found = &joint;
            return SuccessReturn(pStatus);
        }
    }
    return SilentReturn(pStatus, StatusNotFound);
}

BOOL CBulletWorldModelPMX::CreateBoneBodies(const Bones& bones, const PMXRigidBodies& rigidBodies,
                                            CStatus* pStatus) {
    const CDocBones::PMXBones* source = bones.GetSourceBones(pStatus);
    if (!source || !m_boneBodies.Resize(source->GetCount(), pStatus))
        return PassThrough(pStatus);
    // Sized here, so that the frames' marking allocates nothing.
    m_movedByHand.assign(source->GetCount(), 0);
    // The bodies are created inside the world, so the flag starts at 1. Left at 0, a later
    // UpdateBoneBodiesInWorld(true) would add them a second time.
    m_boneBodiesInWorld = 1;
    m_kindsSetFor = KindsUnset;
    for (uint32_t i = 0; i < source->GetCount(); ++i) {
        const CDocBones::PMXBone& bone = *source->GetAt(i);
        const bool ikBone = (bone.GetFlags() & BoneIK) != 0;
        const PMXRigidBody* record = nullptr;
        float sizeFigure = 0;
        btCollisionShape* shape = nullptr;
        btTransform transform;
        CStatus search;
        // Finding no record is an ordinary case that leads to the segment shape, so the search has
        // its own status and leaves pStatus alone. A record of unknown shape does not fall back to
        // the segment: its bone stays without a body.
        if (FindBoneRigidBody(record, i, bones, rigidBodies, &search)) {
            shape = CreateRecordShape(*record, &sizeFigure);
            transform = RecordTransform(bones, *record);
            if (!shape)
                continue;
        } else {
            const btVector3 head = BonePosition(bone);
            const btVector3 d = BoneTail(bones, bone, i) - head;
            shape = CreateSegmentShape(d.length() / 2, ikBone, &sizeFigure);
            transform = btTransform(SegmentRotation(d), head + d / 2);
        }
        search.Clear();
        shape->setLocalScaling(btVector3(1, 1, 1));
        // A bone body's mass comes from its size, even when a record gives the shape: a box of 1,
        // 2, 3 has figure 6 and weighs 5, a sphere of radius 0.2 has 0.008 and weighs 0.05.
        const float mass = std::clamp(sizeFigure, LightestBoneBody, HeaviestBoneBody);
        if (!m_boneBodies.CreateBody(i, shape, mass, transform, BoneBodyGroup, BoneBodyMask, 1, pStatus))
            return PassThrough(pStatus);
        btRigidBody& body = *m_boneBodies.GetBody(i);
        // Full damping takes away all velocity in each step, so a bone body does not drift on
        // after a push.
        body.setDamping(1.0f, 1.0f);
        body.setFriction(1.0f);
        body.setRestitution(0.0f);
        // No speed is below a threshold of 0, so Bullet does not put the body to sleep, and it
        // keeps responding after resting.
        body.setSleepingThresholds(0, 0);
        if (!m_boneBodies.SetCollisionKind(i, ikBone ? CollisionKindIKBone : CollisionKindBone,
                                           CollisionFlagBoneIgnoresBody, pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CBulletWorldModelPMX::CreateBoneJoints(const Bones& bones, const PMXRigidBodies& rigidBodies,
                                            const PMXJoints& joints, CStatus* pStatus) {
    const CDocBones::PMXBones* source = bones.GetSourceBones(pStatus);
    if (!source || !m_boneJoints.GetConstraints().Resize(source->GetCount(), pStatus))
        return PassThrough(pStatus);
    m_kindsSetFor = KindsUnset;
    for (uint32_t i = 0; i < source->GetCount(); ++i) {
        const CDocBones::PMXBone& bone = *source->GetAt(i);
        const uint32_t parent = bones.GetParentIndex(i);
        const PMXJoint* linked = nullptr;
        CStatus search;
        // Skipped are roots, bones that may move away from their parent (the joint would pin
        // them), bones the file's own joints already tie to an ancestor, and pairs lacking a body.
        // The slot of a skipped bone stays empty.
        if (parent >= source->GetCount() || (bone.GetFlags() & BoneTranslatable) != 0 ||
            FindJointToAncestor(linked, i, bones, rigidBodies, joints, &search) ||
            !HoldsBody(m_boneBodies, parent) || !HoldsBody(m_boneBodies, i))
            continue;
        search.Clear();
        const bool fixedAxis = (bone.GetFlags() & BoneFixedAxis) != 0;
        const btVector3 head = BonePosition(bone);
        const btVector3 d = BoneTail(bones, bone, i) - head;
        // The frame sits at the bone's head with its Y turned toward the tail, so the Y part of
        // the angular limits below is the twist about the bone.
        const Vector q = QuaternionFromTwoVectors(Platform::VectorSet(0, 1, 0, 0),
                                                  Platform::VectorSet(d.x(), d.y(), d.z(), 0));
        const btTransform frame(QuaternionToBullet(q), head);
        btRigidBody& parentBody = *m_boneBodies.GetBody(parent);
        btRigidBody& body = *m_boneBodies.GetBody(i);
        // The same world frame is expressed in each body's own space, so the joint starts without
        // any error to correct. With an unturned body centred at y = 3 and the head at y = 2, the
        // frame's origin in that body is (0, -1, 0).
        const btTransform frameInA = m_boneBodies.GetMotionState(parent)->m_startWorldTrans.inverse() * frame;
        const btTransform frameInB = m_boneBodies.GetMotionState(i)->m_startWorldTrans.inverse() * frame;
        if (!m_boneJoints.CreateSpringJoint(i, parentBody, body, frameInA, frameInB, 0, 0, pStatus))
            return PassThrough(pStatus);
        btGeneric6DofSpringConstraint& joint = *m_boneJoints.FindSpring(i);
        // Equal lower and upper limits lock an axis in Bullet, so the child's head stays attached
        // to its parent.
        joint.setLinearLowerLimit(btVector3(0, 0, 0));
        joint.setLinearUpperLimit(btVector3(0, 0, 0));
        // A fixed-axis bone only twists about its axis.
        const float pi = SIMD_PI;
        joint.setAngularLowerLimit(fixedAxis ? btVector3(0, -pi, 0) : btVector3(-pi, -pi, -pi));
        joint.setAngularUpperLimit(fixedAxis ? btVector3(0, pi, 0) : btVector3(pi, pi, pi));
        for (int axis = 0; axis < 6; ++axis) {
            joint.enableSpring(axis, false);
            joint.setStiffness(axis, 0);
            joint.setDamping(axis, 0);
        }
        joint.setUserConstraintType(TagBoneJoint);
    }
    return SuccessReturn(pStatus);
}

BOOL CBulletWorldModelPMX::CreateRigidBodies(const Bones& bones, const PMXRigidBodies& rigidBodies,
                                             CStatus* pStatus) {
    // One slot per record, kept even for records that yield no body, so the body indices in the
    // joint records address this set directly.
    if (!m_pmxBodies.Resize(rigidBodies.GetCount(), pStatus))
        return PassThrough(pStatus);
    m_kindsSetFor = KindsUnset;
    for (uint32_t k = 0; k < rigidBodies.GetCount(); ++k) {
        const PMXRigidBody& record = *rigidBodies.GetAt(k);
        float sizeFigure = 0;
        btCollisionShape* shape = CreateRecordShape(record, &sizeFigure);
        if (!shape)
            continue;
        shape->setLocalScaling(btVector3(1, 1, 1));
        // A body that follows its bone is static for Bullet; its bone moves it.
        const float mass = record.GetPhysicsMode() == 0 ? 0.0f : SimulatedMass(record.GetMass());
        // The record's mask is handed over as it stands, not inverted, whatever its name suggests.
        if (!m_pmxBodies.CreateBody(k, shape, mass, RecordTransform(bones, record),
                                    GroupBit(record.GetGroup()), record.GetNoCollisionMask(), 1, pStatus))
            return PassThrough(pStatus);
        btRigidBody& body = *m_pmxBodies.GetBody(k);
        body.setDamping(Finite(record.GetLinearDamping()), Finite(record.GetAngularDamping()));
        body.setRestitution(Finite(record.GetRestitution()));
        body.setFriction(Finite(record.GetFriction()));
        body.setSleepingThresholds(0, 0);
        if (!m_pmxBodies.SetCollisionKind(k, CollisionKindPMX, 0, pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CBulletWorldModelPMX::CreateJoints(const Bones& bones, const PMXRigidBodies& rigidBodies,
                                        const PMXJoints& joints, CStatus* pStatus) {
    if (!m_pmxJoints.GetConstraints().Resize(joints.GetCount(), pStatus))
        return PassThrough(pStatus);
    for (uint32_t k = 0; k < joints.GetCount(); ++k) {
        const PMXJoint& record = *joints.GetAt(k);
        const uint32_t a = record.GetBodyA(), b = record.GetBodyB();
        // Covers indices outside the file's bodies as well as bodies skipped for an unknown shape.
        // It also makes the lookup of B's record below valid, since slots and records share their
        // numbering.
        if (!HoldsBody(m_pmxBodies, a) || !HoldsBody(m_pmxBodies, b))
            continue;
        // The joint's frame is placed and turned as the record says; its angular limits are authored in
        // that turned frame. A joint without a finite place sits at the bone of its body B.
        const btTransform frame = PlacementOf(record.GetPosition(), record.GetRotation(),
                                              BonePlace(bones, rigidBodies.GetAt(b)->GetBone()));
        const btTransform frameInA = m_pmxBodies.GetMotionState(a)->m_startWorldTrans.inverse() * frame;
        const btTransform frameInB = m_pmxBodies.GetMotionState(b)->m_startWorldTrans.inverse() * frame;
        if (!m_pmxJoints.CreateSpringJoint(k, *m_pmxBodies.GetBody(a), *m_pmxBodies.GetBody(b), frameInA,
                                           frameInB, 0, 1, pStatus))
            return PassThrough(pStatus);
        btGeneric6DofSpringConstraint& joint = *m_pmxJoints.FindSpring(k);
        // In Bullet a lower limit above the upper one frees the axis and equal ones lock it. A
        // value replaced by 0 takes part in that: -1 with a NaN upper limit allows -1 to 0, and
        // two NaN limits lock the axis.
        joint.setLinearLowerLimit(FiniteVector(record.GetLinearLowerLimit()));
        joint.setLinearUpperLimit(FiniteVector(record.GetLinearUpperLimit()));
        joint.setAngularLowerLimit(FiniteVector(record.GetAngularLowerLimit()));
        joint.setAngularUpperLimit(FiniteVector(record.GetAngularUpperLimit()));
        for (int axis = 0; axis < 3; ++axis) {
            // Bullet numbers the linear axes 0 to 2 and the angular ones 3 to 5.
            joint.setStiffness(axis, Finite(record.GetLinearSpring()[axis]));
            joint.setStiffness(axis + 3, Finite(record.GetAngularSpring()[axis]));
        }
        for (int axis = 0; axis < 6; ++axis)
            joint.enableSpring(axis, true);
        joint.setUserConstraintType(TagPMXJoint);
    }
    return SuccessReturn(pStatus);
}

void CBulletWorldModelPMX::UpdateBoneJoints() {
    if (!m_world || !m_world->GetDynamicsWorld())
        return;
    btDiscreteDynamicsWorld& dynamics = *m_world->GetDynamicsWorld();
    const bool enabled = *m_world->GetSettings()->GetEnableBoneJoint() != 0;
    // Acts only when the setting changes. Without this test, a call in every frame would add the
    // same joints again and again.
    if (enabled == (m_boneJointsInWorld != 0))
        return;
    for (uint32_t i = 0; i < m_boneJoints.GetCount(); ++i) {
        btTypedConstraint* joint = *m_boneJoints.GetConstraints().GetAt(i);
        if (!joint)
            continue;
        // The false keeps collisions between the two linked bodies enabled; their collision filter
        // still decides.
        if (enabled)
            dynamics.addConstraint(joint, false);
        else
            dynamics.removeConstraint(joint);
    }
    m_boneJointsInWorld = enabled ? 1 : 0;
}

void CBulletWorldModelPMX::UpdateBoneBodiesInWorld(bool wanted) {
    // m_world must be set by now: unlike in UpdateBoneJoints, it is used here without a test.
    btDiscreteDynamicsWorld* dynamics = m_world->GetDynamicsWorld();
    if (!dynamics || wanted == (m_boneBodiesInWorld != 0))
        return;
    for (uint32_t i = 0; i < m_boneBodies.GetCount(); ++i) {
        btRigidBody* body = m_boneBodies.GetBody(i);
        if (!body)
            continue;
        // Group and mask are given again, the same as at creation; the short form of addRigidBody
        // would choose Bullet's default filter instead.
        if (wanted)
            dynamics->addRigidBody(body, BoneBodyGroup, BoneBodyMask);
        else
            dynamics->removeRigidBody(body);
    }
    m_boneBodiesInWorld = wanted ? 1 : 0;
}

void CBulletWorldModelPMX::ResetBonesNearPoint(Bones& bones, Vector point) {
    CStatus status;
    const CDocBones::PMXBones* source = bones.GetSourceBones(&status);
    if (!source) {
        status.Clear();
        return;
    }
    // Both counts bound the loop, because the rest positions and the poses live in separate
    // arrays.
    for (uint32_t i = 0; i < source->GetCount() && i < bones.GetBoneMatrices().GetCount(); ++i) {
        CBoneMatrix& pose = *bones.GetBoneMatrices().GetAt(i);
        if (*pose.GetDisplayFlag() != 0)
            continue;
        const float* head = source->GetAt(i)->GetPosition();
        // The head's rest position is carried by the bone's current matrix to where the pose has
        // it. The w of 1 lets the matrix's translation take part.
        const Vector p = Platform::Vector3Transform(Platform::VectorSet(head[0], head[1], head[2], 1),
                                                    bones.GetBoneMatrix(i));
        // A head exactly 1.0 away is left alone.
        if (Platform::Vector3Length(Platform::VectorSubtract(p, point)) >= 1.0f)
            continue;
        // Both the bone's own pose and the part it inherits are cleared; with only the first
        // reset, the inherited offset or turn would remain.
        bones.SetBoneTranslation(i, Float3{0, 0, 0});
        bones.SetBoneRotation(i, Platform::QuaternionIdentity());
        *pose.GetInheritTranslation() = Float3{0, 0, 0};
        *pose.GetInheritRotation() = Platform::QuaternionIdentity();
    }
}

} // namespace PhysicsUtil
