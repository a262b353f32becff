/*
 * Builds, steps, resets and tears down one Bullet simulation. Create makes the Bullet objects in
 * dependency order and hands them to the body sets; Step then adjusts the panel, picks a time
 * step, runs the simulation and gathers what the hands touched. One atomic flag, owned by the
 * world, is shared by reference with the dispatcher, the solver and the dynamics world, so that
 * setting it from another thread cuts a running step short. The overlap filter decides which pairs
 * reach the narrow phase, by kind of body first and by groups and masks after that.
 */
#include "Bullet/BulletWorld.h"

#include "Bullet/BodyPairCache.h"
#include "Platform/Clock.h"

#include <btBulletDynamicsCommon.h>
#include <new>

namespace PhysicsUtil {

namespace {

// Step allows one sub-step per call. Short frames add up inside Bullet until 1/60 s is reached: at
// 5 ms a frame, the fourth one simulates. Long frames lose time: 40 ms holds two sub-steps, one is
// run, and about 6.7 ms is carried over.
constexpr float SubStep = 1.0f / 60.0f;
// Without a fixed step, frames closer than this are made up to it by sleeping (about 200 per second).
constexpr uint64_t ShortestStepMicroseconds = 5000;
// Tested before BoneRotatable, so flags of 0x0402, with both bits set, count as a fixed axis and
// are refused.
constexpr uint16_t BoneFixedAxis = 0x0400;
constexpr uint16_t BoneRotatable = 0x0002;

// The parts of a step that take long in a scene of many overlapping bodies, each given up once the
// world's stepping is stopped; until then each does what Bullet's own does.
class CStoppableDispatcher final : public btCollisionDispatcher {
public:
    CStoppableDispatcher(btCollisionConfiguration* configuration, const std::atomic<bool>& stopped)
        : btCollisionDispatcher(configuration), m_stopped(stopped) {}
    // Asked first by the narrow phase of every pair.
    bool needsCollision(const btCollisionObject* body0, const btCollisionObject* body1) override {
        // Relaxed order is enough: the flag publishes no other data, and seeing it a few pairs
        // late only costs a little time. A refused pair gets no contact computation.
        return !m_stopped.load(std::memory_order_relaxed) &&
               btCollisionDispatcher::needsCollision(body0, body1);
    }

private:
    // Refers to the flag in CBulletWorld, so this object has to be gone before that member is;
    // Destroy sees to it.
    const std::atomic<bool>& m_stopped;
};

class CStoppableSolver final : public btSequentialImpulseConstraintSolver {
public:
    explicit CStoppableSolver(const std::atomic<bool>& stopped) : m_stopped(stopped) {}
    btScalar solveGroup(btCollisionObject** bodies, int bodyCount, btPersistentManifold** manifolds,
                        int manifoldCount, btTypedConstraint** constraints, int constraintCount,
                        const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                        btDispatcher* dispatcher) override {
        // Read on entry only: a group whose solving has begun is finished.
        if (m_stopped.load(std::memory_order_relaxed))
            return 0;
        return btSequentialImpulseConstraintSolver::solveGroup(bodies, bodyCount, manifolds, manifoldCount,
                                                               constraints, constraintCount, info,
                                                               debugDrawer, dispatcher);
    }

private:
    const std::atomic<bool>& m_stopped;
};

class CStoppableDynamicsWorld final : public btDiscreteDynamicsWorld {
public:
    CStoppableDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                            btConstraintSolver* solver, btCollisionConfiguration* configuration,
                            const std::atomic<bool>& stopped)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration), m_stopped(stopped) {}
    // Bullet's own loop, given up between bodies: in a crowd each body's new box meets hundreds of
    // others in the broadphase.
    void updateAabbs() override {
        // Tested per object, so a stop leaves the remaining objects with their old boxes.
        for (int i = 0; i < m_collisionObjects.size() && !Stopped(); ++i) {
            btCollisionObject* object = m_collisionObjects[i];
            if (m_forceUpdateAllAabbs || object->isActive())
                updateSingleAabb(object);
        }
    }

protected:
    void calculateSimulationIslands() override {
        if (!Stopped())
            btDiscreteDynamicsWorld::calculateSimulationIslands();
    }
    // The solver works on the islands calculated just before it in the same step. StopStepping
    // only ever sets the flag, so a step that skipped the islands skips this as well and never
    // solves with stale ones.
    void solveConstraints(btContactSolverInfo& info) override {
        if (!Stopped())
            btDiscreteDynamicsWorld::solveConstraints(info);
    }

private:
    bool Stopped() const { return m_stopped.load(std::memory_order_relaxed); }

    const std::atomic<bool>& m_stopped;
};

} // namespace

// The order of the tests matters: hidden wins over hand, and hand wins over the masks. Hand
// against panel shows why: the panel has group 0 and mask 0, so the mask test fails, yet exactly
// one side is a hand and the pair is accepted. Two hand bodies fall through to the masks, where
// their group 0 matches nothing.
bool CCustomCollisionFilterCallback::needBroadphaseCollision(btBroadphaseProxy* proxy0,
                                                             btBroadphaseProxy* proxy1) const {
    const bool masksCollide = (proxy1->m_collisionFilterMask & proxy0->m_collisionFilterGroup) != 0 &&
                              (proxy1->m_collisionFilterGroup & proxy0->m_collisionFilterMask) != 0;
    const auto kindOf = [](const btBroadphaseProxy* proxy) {
        // A proxy without an object, or an object without a kind, yields null and is left to the
        // groups and masks.
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return object ? CUserCollisionType::Of(object->getUserPointer()) : nullptr;
    };
    const CUserCollisionType* kind0 = kindOf(proxy0);
    const CUserCollisionType* kind1 = kindOf(proxy1);
    // A hidden model takes no part in the scene, not even for the hands.
    if ((kind0 && kind0->GetType() == CollisionKindHidden) ||
        (kind1 && kind1->GetType() == CollisionKindHidden))
        return false;
    const auto isHand = [](const CUserCollisionType* kind) {
        return kind && kind->GetType() == CollisionKindHand;
    };
    if (isHand(kind0) && kind1 && !isHand(kind1))
        return true;
    if (isHand(kind1) && kind0 && !isHand(kind0))
        return true;
    return masksCollide;
}

CCustomCollisionFilterCallback& CCustomCollisionFilterCallback::GetShared() {
    static CCustomCollisionFilterCallback filter;
    return filter;
}

// Out of line, where the Bullet classes its owners delete are complete.
CBulletWorld::CBulletWorld() = default;

// Members alone would be destroyed in the wrong order: the dynamics world would go before the body
// sets that still refer to it, and the collision configuration before the dispatcher that uses it.
CBulletWorld::~CBulletWorld() {
    Destroy();
}

// May be called again, as it starts by destroying what is there. It makes no bodies, so the panel
// and the hands have to be created afterwards. Neither it nor Destroy clears the stop flag: a
// world once stopped stays stopped.
BOOL CBulletWorld::Create(CStatus* pStatus) {
    Destroy();
    try {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 4096;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
        info.m_useEpaPenetrationAlgorithm = 1;
        m_collisionConfiguration =
            CUnqP<btDefaultCollisionConfiguration>(new btDefaultCollisionConfiguration(info));
        m_dispatcher = CUnqP<btCollisionDispatcher>(
            new CStoppableDispatcher(m_collisionConfiguration, m_steppingStopped));
        m_pairCache = CUnqP<CBodyPairCache>(new CBodyPairCache());
        // The broadphase is given the pair cache from outside, which is how RemoveAllPairs can
        // reach it directly.
        m_broadphase = CUnqP<btBroadphaseInterface>(new btDbvtBroadphase(m_pairCache));
        m_solver = CUnqP<btSequentialImpulseConstraintSolver>(new CStoppableSolver(m_steppingStopped));
        m_dynamicsWorld = CUnqP<btDiscreteDynamicsWorld>(new CStoppableDynamicsWorld(
            m_dispatcher, m_broadphase, m_solver, m_collisionConfiguration, m_steppingStopped));
    } catch (const std::bad_alloc&) {
        // Whatever was built before the allocation failed is released, so a failed Create leaves
        // no half-made world behind.
        ReleaseBulletObjects();
        return ErrorReturn(pStatus, StatusFatalNoMemory);
    }
    m_dynamicsWorld->setGravity(btVector3(0, -10, 0));
    // Motion states show where the last step left each body; Bullet's default shows it one step late,
    // so bones would take their bodies' result a frame behind the bodies they are put on.
    m_dynamicsWorld->setLatencyMotionStateInterpolation(false);
    ResetScene();
    // Bullet asks the filter when a pair is formed, so it is installed before the body sets learn
    // of the world.
    m_broadphase->getOverlappingPairCache()->setOverlapFilterCallback(
        &CCustomCollisionFilterCallback::GetShared());
    for (CRigidBodies& hand : m_handBodies)
        hand.SetWorld(m_dynamicsWorld);
    m_ownBodies.SetWorld(m_dynamicsWorld);
    // Keeps the time spent in Create out of the first measured step.
    m_clock.reset();
    return SuccessReturn(pStatus);
}

// Runs opposite to the order of creation: the dynamics world still uses the broadphase and
// dispatcher while it is destroyed, and the dispatcher uses the configuration's pools.
void CBulletWorld::ReleaseBulletObjects() {
    m_dynamicsWorld = CUnqP<btDiscreteDynamicsWorld>();
    m_solver = CUnqP<btSequentialImpulseConstraintSolver>();
    m_broadphase = CUnqP<btBroadphaseInterface>();
    m_pairCache = CUnqP<CBodyPairCache>();
    m_dispatcher = CUnqP<btCollisionDispatcher>();
    m_collisionConfiguration = CUnqP<btDefaultCollisionConfiguration>();
}

// The bodies go first, while the dynamics world they are in still exists; RemoveHandBodies would
// do nothing once it is gone.
void CBulletWorld::Destroy() {
    m_ownBodies.RemoveAll();
    RemoveHandBodies();
    ReleaseBulletObjects();
}

void CBulletWorld::RemoveAllPairs() {
    if (m_pairCache && m_dispatcher)
        m_pairCache->RemoveAllPairs(m_dispatcher);
}

void CBulletWorld::ResetScene() {
    if (!m_dynamicsWorld)
        return;
    btCollisionObjectArray& objects = m_dynamicsWorld->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        btRigidBody* body = btRigidBody::upcast(objects[i]);
        if (!body)
            continue;
        // The cast relies on motion states being btDefaultMotionState. Motion state, body and
        // interpolation transform are set together, or the next reader or step would still see the
        // old place.
        if (auto* motionState = static_cast<btDefaultMotionState*>(body->getMotionState())) {
            motionState->m_graphicsWorldTrans = motionState->m_startWorldTrans;
            body->setCenterOfMassTransform(motionState->m_startWorldTrans);
            body->setInterpolationWorldTransform(motionState->m_startWorldTrans);
            // Forced, because the ordinary setter leaves a body marked DISABLE_DEACTIVATION
            // unchanged.
            body->forceActivationState(ACTIVE_TAG);
            body->activate();
            body->setDeactivationTime(0);
        }
        if (!body->isStaticObject()) {
            body->setLinearVelocity(btVector3(0, 0, 0));
            body->setAngularVelocity(btVector3(0, 0, 0));
        }
    }
    m_broadphase->resetPool(m_dispatcher);
    m_solver->reset();
    // The list describes contacts at the places the bodies have just left.
    m_touchedByHands.clear();
}

// A fixed step returns without touching the clock, so the first measured step after a fixed one
// covers the whole time between.
float CBulletWorld::TakeTimeStep() {
    if (m_settings.GetFixedTimeStep()[0] != 0)
        return *m_settings.GetFixedTimeStep();
    uint64_t elapsed = m_clock.getTimeMicroseconds();
    m_clock.reset();
    if (elapsed < ShortestStepMicroseconds) {
        // Sleep takes whole milliseconds: 3200 µs elapsed leaves 1800 and asks for 1 ms. What was
        // really slept is then measured and added rather than assumed.
        Platform::Sleep(uint32_t((ShortestStepMicroseconds - elapsed) / 1000));
        elapsed += m_clock.getTimeMicroseconds();
        m_clock.reset();
    }
    return float(elapsed) / 1000000.0f;
}

void CBulletWorld::Step(const Platform::Matrix& view) {
    if (GetSteppingStopped())
        return;
    if (*m_settings.GetRenderImagePanelCloser() != 0)
        PullImagePanelCloser(view);
    if (*m_settings.GetRenderImagePanelFacing() != 0)
        TurnImagePanelToViewer(view);
    if (m_ownBodies.GetCount() > 0 && m_ownBodies.GetBody(0)) {
        // The panel hovers: written directly, so the body is not woken.
        btRigidBody* panel = m_ownBodies.GetBody(0);
        // A third of the vertical speed is kept, plus a small lift against gravity: -3 becomes
        // -0.9, and 0 becomes 0.1. This comes after the pull, whose vertical speed it cuts too.
        btVector3 velocity = panel->getLinearVelocity();
        velocity.setY(velocity.y() / 3 + 0.1f);
        panel->setLinearVelocity(velocity);
    }
    const float timeStep = TakeTimeStep();
    if (m_dynamicsWorld)
        m_dynamicsWorld->stepSimulation(timeStep, 1, SubStep);
    // Has to follow the simulation, since it reads the contacts that step left in the dispatcher.
    CollectBodiesTouchedByHands();
}

// Only sets the flag and returns. It does not wait for a step under way, so the caller still has
// to before destroying the world.
void CBulletWorld::StopStepping() {
    m_steppingStopped.store(true, std::memory_order_relaxed);
}

// A result of 0 has two meanings, told apart by the status: flags of 0x0000 give 0 with success,
// while a fixed axis, missing source bones or a bad index give 0 with a failure.
BOOL CBulletWorld::IsBoneRotatable(const DocData::CDocBones& bones, uint32_t bone, CStatus* pStatus) const {
    const DocData::CDocBones::PMXBones* source = bones.GetSourceBones(pStatus);
    if (!source)
        return PassThrough(pStatus);
    if (!source->IsValidIndex(bone, pStatus))
        return PassThrough(pStatus);
    const uint16_t flags = source->GetAt(bone)->GetFlags();
    if ((flags & BoneFixedAxis) != 0)
        return SilentReturn(pStatus, StatusFailed);
    SuccessReturn(pStatus);
    return (flags & BoneRotatable) != 0;
}

// Failures are dropped on purpose: a bone that is refused or out of range keeps its rotation, and
// the caller is told nothing.
void CBulletWorld::SetBoneRotationChecked(DocData::CDocBones& bones, uint32_t bone, Platform::Vector q) {
    CStatus status;
    if (IsBoneRotatable(bones, bone, &status))
        bones.SetBoneRotation(bone, q);
    status.Clear();
}

} // namespace PhysicsUtil
