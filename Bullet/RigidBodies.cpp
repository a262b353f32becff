/*
 * Owns Bullet bodies and constraints by slot and keeps them in step with the dynamics world they
 * are registered in. A body brings its motion state, its shape and perhaps a private collision
 * kind, so they are freed together, while the shared kinds are left alone. Both sets follow one
 * cycle: bind a world, size the array, create into slots, then take each object out of the world
 * before deleting it. Constraints refer to their bodies, so joints have to go before the bodies
 * they link. Capsules of equal size share one hull through a cache that does not keep it alive.
 */
#include "Bullet/RigidBodies.h"

#include <BulletCollision/CollisionShapes/btShapeHull.h>
#include <BulletDynamics/ConstraintSolver/btConeTwistConstraint.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpringConstraint.h>
#include <btBulletDynamicsCommon.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>

namespace PhysicsUtil {

namespace {

// The body defaults every body shares, beside Bullet's own: additional damping on.
constexpr float AdditionalDampingFactor = 0.005f;
// Bullet compares this with squared speeds, so 0.01 stands for a speed of 0.1. CreateBody uses it
// for both the linear and the angular threshold.
constexpr float AdditionalDampingThresholdSq = 0.01f;
constexpr float AdditionalAngularDampingFactor = 0.01f;

// One per (kind, flag word): (0, 0), (1, 0), (2, 0), (3, 0), (3, 1), (4, 0), (4, 1), (5, 0).
CUserCollisionType SharedKinds[] = {
    {CollisionKindHidden, 0}, {CollisionKindHand, 0},   {CollisionKindPanel, 0},  {CollisionKindBone, 0},
    {CollisionKindBone, 1},   {CollisionKindIKBone, 0}, {CollisionKindIKBone, 1}, {CollisionKindPMX, 0},
};

// Goes by address, not by content, since a private kind can hold the same values as a shared one.
// DeleteBody depends on this so as not to delete an element of the static array.
bool IsShared(const CUserCollisionType* kind) {
    return kind >= std::begin(SharedKinds) && kind < std::end(SharedKinds);
}

// A Bullet object made with new; running out of memory is the system's fatal shortage.
template <class T, class... Arguments> T* NewObject(CStatus* pStatus, Arguments&&... arguments) {
    // The exception ends here and becomes a status with a null result, so callers test the pointer
    // and pass the status on.
    try {
        return new T(std::forward<Arguments>(arguments)...);
    } catch (const std::bad_alloc&) {
        ErrorReturn(pStatus, StatusFatalNoMemory);
        return nullptr;
    }
}

// The hull of a capsule, one for every capsule of its size as long as one holds it: the links of a
// model's chains and every copy of a model have equal capsules, and a hull takes longer to build than
// the body. Kinds are set where bodies are made and on the render thread.
std::shared_ptr<const btShapeHull> CapsuleHull(const btCapsuleShape& capsule, CStatus* pStatus) {
    using Size = std::tuple<float, float, float, int>;
    static std::mutex mutex;
    // The entries are weak: a hull is freed with the last kind that holds it, and the cache only
    // finds it while it lives.
    static std::map<Size, std::weak_ptr<const btShapeHull>> hulls;
    const Size size{capsule.getRadius(), capsule.getHalfHeight(), capsule.getMargin(), capsule.getUpAxis()};
    // Held through the build as well, so two threads asking for the same new size cannot both
    // build it.
    std::lock_guard lock(mutex);
    if (std::shared_ptr<const btShapeHull> held = hulls[size].lock())
        return held;
    btShapeHull* hull = NewObject<btShapeHull>(pStatus, &capsule);
    if (!hull)
        return nullptr;
    hull->buildHull(capsule.getMargin());
    std::shared_ptr<const btShapeHull> built(hull);
    // The lookup above inserted an empty entry if the size was new. It counts as expired and is
    // swept out with the dead ones, before the new hull is stored under its size.
    std::erase_if(hulls, [](const auto& entry) { return entry.second.expired(); });
    hulls[size] = built;
    return built;
}

} // namespace

CUserCollisionType::~CUserCollisionType() = default;

// Points gathered from the earlier hull would not fit the new one, so they are dropped with it.
void CUserCollisionType::SetHull(std::shared_ptr<const btShapeHull> hull) {
    m_hull = std::move(hull);
    m_hullPoints.clear();
}

// Kinds 0 to 2 are their own index in the table, while the two bone kinds pick from a pair: kind 3
// with flags 1 gives entry 4, kind 4 with flags 1 gives entry 6. Adding or reordering table
// entries means changing these indices too.
CUserCollisionType* CUserCollisionType::GetShared(uint32_t kind, uint64_t flags) {
    const bool flagged = (flags & CollisionFlagBoneIgnoresBody) != 0;
    switch (kind) {
    case CollisionKindHidden:
    case CollisionKindHand:
    case CollisionKindPanel:
        return &SharedKinds[kind];
    case CollisionKindBone:
        return &SharedKinds[flagged ? 4 : 3];
    case CollisionKindIKBone:
        return &SharedKinds[flagged ? 6 : 5];
    case CollisionKindPMX:
        return &SharedKinds[7];
    default:
        return nullptr;
    }
}

CRigidBodies::~CRigidBodies() {
    RemoveAll();
}

// The old bodies have to leave the old world, which RemoveBody reaches through m_world, so the
// pointer changes only after the set is empty.
void CRigidBodies::SetWorld(btDiscreteDynamicsWorld* world) {
    RemoveAll();
    m_world = world;
}

// Bodies and motion budgets are matched by slot number, so both arrays take the same count.
BOOL CRigidBodies::Resize(uint32_t count, CStatus* pStatus) {
    if (!m_bodies.Resize(count, pStatus) || !m_params.Resize(count, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

btDefaultMotionState* CRigidBodies::GetMotionState(uint32_t slot) const {
    const btRigidBody* body = GetBody(slot);
    // Every body of the set is made with a default motion state.
    return body ? static_cast<btDefaultMotionState*>(const_cast<btRigidBody*>(body)->getMotionState())
                : nullptr;
}

BOOL CRigidBodies::CreateBody(uint32_t slot, btCollisionShape* shape, float mass,
                              const btTransform& transform, uint16_t group, uint16_t mask, BOOL addToWorld,
                              CStatus* pStatus) {
    // The set owns the shape from the call on, so a failure frees it.
    std::unique_ptr<btCollisionShape> ownedShape(shape);
    if (!m_world)
        return ErrorReturn(pStatus, StatusWrongState);
    if (!m_bodies.IsValidIndex(slot, pStatus))
        return PassThrough(pStatus);
    btVector3 inertia(0, 0, 0);
    // Bullet treats mass 0 as a static body, which keeps zero inertia. Any other mass needs the
    // inertia of its shape in order to turn.
    if (mass != 0)
        shape->calculateLocalInertia(mass, inertia);
    btDefaultMotionState* motionState = NewObject<btDefaultMotionState>(pStatus, transform);
    if (!motionState)
        return PassThrough(pStatus);
    // With a motion state given, the body takes its start transform from there, so the transform
    // is not passed again.
    btRigidBody::btRigidBodyConstructionInfo info(mass, motionState, shape, inertia);
    info.m_additionalDamping = true;
    info.m_additionalDampingFactor = AdditionalDampingFactor;
    info.m_additionalLinearDampingThresholdSqr = AdditionalDampingThresholdSq;
    info.m_additionalAngularDampingThresholdSqr = AdditionalDampingThresholdSq;
    info.m_additionalAngularDampingFactor = AdditionalAngularDampingFactor;
    btRigidBody* body = NewObject<btRigidBody>(pStatus, info);
    if (!body) {
        // No body took the motion state over, so it is freed here, while the shape is freed by its
        // own guard.
        delete motionState;
        return PassThrough(pStatus);
    }
    // The slot goes with the body, so that a body met in the simulation leads back to its place.
    body->setUserIndex(int(slot));
    if (addToWorld)
        m_world->addRigidBody(body, int(group), int(mask));
    *m_bodies.GetAt(slot) = body;
    ownedShape.release(); // now the body's
    return SuccessReturn(pStatus);
}

BOOL CRigidBodies::RemoveBody(uint32_t slot, BOOL deleteShape, CStatus* pStatus) {
    if (!m_world)
        return ErrorReturn(pStatus, StatusWrongState);
    if (!m_bodies.IsValidIndex(slot, pStatus))
        return PassThrough(pStatus);
    btRigidBody* body = GetBody(slot);
    // An empty slot is a success with StatusNop, which lets RemoveAll call this for every slot
    // without looking first.
    if (!body)
        return SpecialSuccess(pStatus, StatusNop);
    // Out of the world first, so that nothing there meets the body's kind or motion state once freed.
    m_world->removeRigidBody(body);
    DeleteBody(slot, deleteShape);
    return SuccessReturn(pStatus);
}

// Needs an occupied slot, and the body must no longer be in a living world. The kind and the shape
// are reached through the body, so both pointers are read before it is deleted.
void CRigidBodies::DeleteBody(uint32_t slot, BOOL deleteShape) {
    btRigidBody* body = GetBody(slot);
    delete body->getMotionState();
    auto* kind = static_cast<CUserCollisionType*>(body->getUserPointer());
    if (kind && !IsShared(kind))
        delete kind;
    btCollisionShape* shape = body->getCollisionShape();
    delete body;
    *m_bodies.GetAt(slot) = nullptr;
    // Without deleteShape the shape outlives its body, and the caller has to hold a pointer to it
    // to free it later.
    if (deleteShape)
        delete shape;
}

void CRigidBodies::RemoveAll() {
    // The decrement sits in the condition, so a count of 3 visits slots 2, 1, 0 and a count of 0
    // visits none, without the unsigned index wrapping inside the loop.
    for (uint32_t slot = m_bodies.GetCount(); slot-- > 0;) {
        CStatus status;
        if (m_world)
            RemoveBody(slot, 1, &status);
        else if (GetBody(slot))
            DeleteBody(slot, 1);
    }
    m_bodies.Clear();
    m_params.Clear();
}

// A body of any other shape simply points at a shared kind. A capsule gets a private kind on its
// first call, and later calls change that one in place, so its hull and drawing points survive a
// change of kind.
BOOL CRigidBodies::SetCollisionKind(uint32_t slot, uint32_t kind, uint64_t flags, CStatus* pStatus) {
    if (!m_bodies.IsValidIndex(slot, pStatus))
        return PassThrough(pStatus);
    btRigidBody* body = GetBody(slot);
    if (!body)
        return SuccessReturn(pStatus);
    // Null for an unknown kind. The shortcut below is then skipped, a body that is not a capsule
    // ends up with no kind, and a capsule stores the values as given.
    CUserCollisionType* shared = CUserCollisionType::GetShared(kind, flags);
    // Set every frame, the kind rarely changes: a body that carries it already is left alone.
    const CUserCollisionType* current = CUserCollisionType::Of(body->getUserPointer());
    // Values are compared as well as addresses, because a capsule's private kind never has the
    // address of the shared one.
    if (shared && current &&
        (current == shared ||
         (current->GetType() == shared->GetType() && current->GetFlags() == shared->GetFlags())))
        return SuccessReturn(pStatus);
    btCollisionShape* shape = body->getCollisionShape();
    if (shape->getShapeType() != CAPSULE_SHAPE_PROXYTYPE) {
        body->setUserPointer(shared);
        return SuccessReturn(pStatus);
    }
    auto* own = static_cast<CUserCollisionType*>(body->getUserPointer());
    if (!own || IsShared(own)) {
        // The hull is obtained before the kind is made, so a failure of either leaves the body
        // with the kind it had.
        std::shared_ptr<const btShapeHull> hull = CapsuleHull(*static_cast<btCapsuleShape*>(shape), pStatus);
        if (!hull)
            return PassThrough(pStatus);
        own = NewObject<CUserCollisionType>(pStatus, kind, flags);
        if (!own)
            return PassThrough(pStatus);
        own->SetHull(std::move(hull));
        body->setUserPointer(own);
    }
    // Copying from the shared instance drops flags that the kind ignores: kind 5 with flags 1 is
    // stored as (5, 0). The comparison above then matches on the next call with the same
    // arguments.
    own->GetType() = shared ? shared->GetType() : kind;
    own->GetFlags() = shared ? shared->GetFlags() : flags;
    return SuccessReturn(pStatus);
}

CJoints::~CJoints() {
    RemoveAll();
}

void CJoints::SetWorld(btDiscreteDynamicsWorld* world) {
    RemoveAll();
    m_world = world;
}

btGeneric6DofSpringConstraint* CJoints::FindSpring(uint32_t slot) const {
    btTypedConstraint* joint = *m_constraints.GetAt(slot);
    // The type number is what makes the downcast below valid, so it is tested before the cast.
    if (!joint || joint->getConstraintType() != SpringConstraintType)
        return nullptr;
    return static_cast<btGeneric6DofSpringConstraint*>(joint);
}

namespace {

// The three failures stay distinguishable: a slot out of range passes on the array's status, an
// empty slot gives StatusNoData, and a joint of another type gives StatusWrongState.
template <class Joint>
Joint* GetJointOfType(const CJoints::Constraints& constraints, uint32_t slot, int type, CStatus* pStatus) {
    if (!constraints.IsValidIndex(slot, pStatus)) {
        PassThrough(pStatus);
        return nullptr;
    }
    btTypedConstraint* joint = *constraints.GetAt(slot);
    if (!joint) {
        ErrorReturn(pStatus, StatusNoData);
        return nullptr;
    }
    if (joint->getConstraintType() != type) {
        ErrorReturn(pStatus, StatusWrongState);
        return nullptr;
    }
    return static_cast<Joint*>(joint);
}

} // namespace

btGeneric6DofSpringConstraint* CJoints::GetSpringJoint(uint32_t slot, CStatus* pStatus) {
    return GetJointOfType<btGeneric6DofSpringConstraint>(m_constraints, slot, SpringConstraintType, pStatus);
}

btConeTwistConstraint* CJoints::GetConeTwistJoint(uint32_t slot, CStatus* pStatus) {
    return GetJointOfType<btConeTwistConstraint>(m_constraints, slot, ConeTwistConstraintType, pStatus);
}

// The callers have already checked the world and the slot. A null joint means that its allocation
// failed and the status is already set, so it only has to be passed on.
BOOL CJoints::StoreJoint(uint32_t slot, btTypedConstraint* joint, BOOL addToWorld, CStatus* pStatus) {
    if (!joint)
        return PassThrough(pStatus);
    // The true turns off collisions between the two linked bodies, which may overlap at the joint.
    if (addToWorld)
        m_world->addConstraint(joint, true);
    *m_constraints.GetAt(slot) = joint;
    return SuccessReturn(pStatus);
}

BOOL CJoints::CreateSpringJoint(uint32_t slot, btRigidBody& a, btRigidBody& b, const btTransform& frameInA,
                                const btTransform& frameInB, BOOL useLinearReferenceFrameA, BOOL addToWorld,
                                CStatus* pStatus) {
    if (!m_world)
        return ErrorReturn(pStatus, StatusWrongState);
    // A slot outside the array would write past it: refused, though owners size the array first.
    if (!m_constraints.IsValidIndex(slot, pStatus))
        return PassThrough(pStatus);
    return StoreJoint(slot,
                      NewObject<btGeneric6DofSpringConstraint>(pStatus, a, b, frameInA, frameInB,
                                                               useLinearReferenceFrameA != 0),
                      addToWorld, pStatus);
}

BOOL CJoints::CreateConeTwistJoint(uint32_t slot, btRigidBody& a, btRigidBody& b, const btTransform& frameInA,
                                   const btTransform& frameInB, BOOL addToWorld, CStatus* pStatus) {
    if (!m_world)
        return ErrorReturn(pStatus, StatusWrongState);
    if (!m_constraints.IsValidIndex(slot, pStatus))
        return PassThrough(pStatus);
    return StoreJoint(slot, NewObject<btConeTwistConstraint>(pStatus, a, b, frameInA, frameInB), addToWorld,
                      pStatus);
}

BOOL CJoints::RemoveJoint(uint32_t slot, CStatus* pStatus) {
    if (!m_world)
        return ErrorReturn(pStatus, StatusWrongState);
    if (!m_constraints.IsValidIndex(slot, pStatus))
        return PassThrough(pStatus);
    btTypedConstraint* joint = *m_constraints.GetAt(slot);
    if (!joint)
        return SpecialSuccess(pStatus, StatusNop);
    // This also drops the references that the two linked bodies keep to the joint, so both bodies
    // must still exist here.
    m_world->removeConstraint(joint);
    delete joint;
    *m_constraints.GetAt(slot) = nullptr;
    return SuccessReturn(pStatus);
}

void CJoints::RemoveAll() {
    for (uint32_t slot = m_constraints.GetCount(); slot-- > 0;) {
        CStatus status;
        // Without a world the constraint is deleted directly. An empty slot needs no test there,
        // as deleting null does nothing.
        if (m_world)
            RemoveJoint(slot, &status);
        else
            delete static_cast<btTypedConstraint*>(*m_constraints.GetAt(slot));
    }
    m_constraints.Clear();
}

} // namespace PhysicsUtil

MV_INSTANTIATE_VEC_ARRAY(PhysicsUtil::CRigidBodyParam);
