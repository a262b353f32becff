// The owner sets of every Bullet body and constraint of the system, and the collision kind each body
// carries as its Bullet user pointer. A set is bound to one dynamics world, sized first and then filled
// slot by slot; slot i always stands for the same thing (a hand bone, a model bone, a PMX record).
#pragma once

#include "Common/ElementWrappers.h"
#include "Common/VecArray.h"

#include <LinearMath/btAlignedObjectArray.h>
#include <LinearMath/btVector3.h>
#include <cstdint>
#include <memory>

class btCollisionShape;
class btDefaultMotionState;
class btDiscreteDynamicsWorld;
class btDynamicsWorld;
class btConeTwistConstraint;
class btGeneric6DofSpringConstraint;
class btRigidBody;
class btShapeHull;
class btTransform;
class btTypedConstraint;

namespace PhysicsUtil {

// The kind of body the overlap filter and the physics exchange see.
enum : uint32_t {
    CollisionKindHidden = 0, // a body of a hidden model
    CollisionKindHand = 1,
    CollisionKindPanel = 2,
    CollisionKindBone = 3,
    CollisionKindIKBone = 4,
    CollisionKindPMX = 5,
};
// Flag bit 0 of a bone body's kind: its bone does not follow the body.
inline constexpr uint64_t CollisionFlagBoneIgnoresBody = 1;

// Bullet's constraint type numbers, by which joints are recognised.
inline constexpr int ConeTwistConstraintType = 5;
inline constexpr int SpringConstraintType = 9;

// Two per-body motion budgets, both 0 when the body is made (used by the bones-from-bodies step).
class CRigidBodyParam {
public:
    virtual ~CRigidBodyParam() = default;
    virtual const float& GetTranslationBudgetUsed() const { return m_translationBudgetUsed; }
    virtual const float& GetRotationBudgetUsed() const { return m_rotationBudgetUsed; }
    virtual float& GetTranslationBudgetUsed() { return m_translationBudgetUsed; }
    virtual float& GetRotationBudgetUsed() { return m_rotationBudgetUsed; }

private:
    float m_translationBudgetUsed = 0;
    float m_rotationBudgetUsed = 0;
};

// A body's collision kind and flag word. Eight shared instances serve every ordinary body; a capsule
// body gets a private one that also holds the convex hull its debug drawing uses, which every capsule
// of the same size shares.
class CUserCollisionType {
public:
    using HullPoints = btAlignedObjectArray<btVector3>;

    CUserCollisionType(uint32_t kind, uint64_t flags) : m_type(kind), m_flags(flags) {}
    CUserCollisionType(const CUserCollisionType&) = delete;
    CUserCollisionType& operator=(const CUserCollisionType&) = delete;
    virtual ~CUserCollisionType();

    virtual const uint32_t& GetType() const { return m_type; }
    virtual const uint64_t& GetFlags() const { return m_flags; }
    // The hull is shared: it is only ever read.
    virtual const btShapeHull* GetHull() const { return m_hull.get(); }
    virtual uint32_t& GetType() { return m_type; }
    virtual uint64_t& GetFlags() { return m_flags; }
    // The point array starts empty for the drawing to fill.
    virtual void SetHull(std::shared_ptr<const btShapeHull> hull);
    HullPoints& GetHullPoints() { return m_hullPoints; }

    // The shared instance for a kind and flag word: kinds 3 and 4 by bit 0 of the flags, the others
    // ignore the flags; null for a kind outside 0 to 5.
    static CUserCollisionType* GetShared(uint32_t kind, uint64_t flags);
    // The kind a body carries; null when it carries none.
    static const CUserCollisionType* Of(const void* userPointer) {
        return static_cast<const CUserCollisionType*>(userPointer);
    }

private:
    uint32_t m_type;
    uint64_t m_flags;
    std::shared_ptr<const btShapeHull> m_hull;
    HullPoints m_hullPoints;
};

class CRigidBodies {
public:
    using Bodies = CVecArray<CStdP<btRigidBody>>;
    using Params = CVecArray<CRigidBodyParam>;

    CRigidBodies() = default;
    CRigidBodies(const CRigidBodies&) = delete;
    CRigidBodies& operator=(const CRigidBodies&) = delete;
    virtual ~CRigidBodies();

    virtual const Params& GetParams() const { return m_params; }
    virtual Params& GetParams() { return m_params; }
    // Empties the set, then binds it to the world (null allowed).
    virtual void SetWorld(btDiscreteDynamicsWorld* world);
    // Makes a body into an empty slot; the set owns the body, its motion state and its shape (from the
    // call on: a failed call frees the shape). The body's Bullet user index is its slot.
    virtual BOOL CreateBody(uint32_t slot, btCollisionShape* shape, float mass, const btTransform& transform,
                            uint16_t group, uint16_t mask, BOOL addToWorld, CStatus* pStatus);
    virtual BOOL RemoveBody(uint32_t slot, BOOL deleteShape, CStatus* pStatus);
    // Bound: every body leaves the world, then goes; otherwise (see ForgetWorld) the bodies just go.
    virtual void RemoveAll();
    // The world is going with the bodies still in it, its own end taking them out of the broadphase at
    // once rather than one by one: the set lets go of it, to delete its bodies once the world is gone.
    virtual void ForgetWorld() { m_world = nullptr; }
    virtual BOOL SetCollisionKind(uint32_t slot, uint32_t kind, uint64_t flags, CStatus* pStatus);

    BOOL Resize(uint32_t count, CStatus* pStatus);
    uint32_t GetCount() const { return m_bodies.GetCount(); }
    // The body in a slot, null for an empty slot; the slot must be within the set.
    btRigidBody* GetBody(uint32_t slot) const { return *m_bodies.GetAt(slot); }
    // The body's motion state with its start transform; null for an empty slot or a body without one.
    btDefaultMotionState* GetMotionState(uint32_t slot) const;
    btDiscreteDynamicsWorld* GetWorld() const { return m_world; }

private:
    // The body, its motion state, its own kind and, when asked, its shape.
    void DeleteBody(uint32_t slot, BOOL deleteShape);

    btDiscreteDynamicsWorld* m_world = nullptr;
    Bodies m_bodies;
    Params m_params;
};

class CJoints {
public:
    using Constraints = CVecArray<CStdVP<btTypedConstraint>>;

    CJoints() = default;
    CJoints(const CJoints&) = delete;
    CJoints& operator=(const CJoints&) = delete;
    virtual ~CJoints();

    virtual void SetWorld(btDiscreteDynamicsWorld* world);
    // The constraint in the slot when it is of that kind, else null with a status.
    virtual btGeneric6DofSpringConstraint* GetSpringJoint(uint32_t slot, CStatus* pStatus);
    virtual btConeTwistConstraint* GetConeTwistJoint(uint32_t slot, CStatus* pStatus);
    // Neither checks the slot: the owner has sized the array.
    virtual BOOL CreateSpringJoint(uint32_t slot, btRigidBody& a, btRigidBody& b, const btTransform& frameInA,
                                   const btTransform& frameInB, BOOL useLinearReferenceFrameA,
                                   BOOL addToWorld, CStatus* pStatus);
    virtual BOOL CreateConeTwistJoint(uint32_t slot, btRigidBody& a, btRigidBody& b,
                                      const btTransform& frameInA, const btTransform& frameInB,
                                      BOOL addToWorld, CStatus* pStatus);
    virtual BOOL RemoveJoint(uint32_t slot, CStatus* pStatus);
    // As for bodies: without a world (see ForgetWorld) the constraints are deleted without leaving it.
    virtual void RemoveAll();
    // The world is going: the constraints are deleted without leaving it, before it and its bodies go.
    virtual void ForgetWorld() { m_world = nullptr; }

    Constraints& GetConstraints() { return m_constraints; }
    const Constraints& GetConstraints() const { return m_constraints; }
    uint32_t GetCount() const { return m_constraints.GetCount(); }
    // The 6-DOF spring in a slot within the set, or null (empty slot or another kind), without a status.
    btGeneric6DofSpringConstraint* FindSpring(uint32_t slot) const;
    btDiscreteDynamicsWorld* GetWorld() const { return m_world; }

private:
    BOOL StoreJoint(uint32_t slot, btTypedConstraint* joint, BOOL addToWorld, CStatus* pStatus);

    btDiscreteDynamicsWorld* m_world = nullptr;
    Constraints m_constraints;
};

} // namespace PhysicsUtil

// The arrays of body and constraint pointers are compiled with the foundation library's own.
MV_EXTERN_VEC_ARRAY(CStdP<btRigidBody>);
MV_EXTERN_VEC_ARRAY(CStdVP<btTypedConstraint>);
MV_EXTERN_VEC_ARRAY(PhysicsUtil::CRigidBodyParam);
