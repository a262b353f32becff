#include "Bullet/BulletWorld.h"

#include "Bullet/BodyPairCache.h"
#include "Platform/Clock.h"

#include <btBulletDynamicsCommon.h>
#include <new>

namespace PhysicsUtil {

namespace {

constexpr float SubStep = 1.0f / 60.0f;
// Without a fixed step, frames closer than this are made up to it by sleeping (about 200 per second).
constexpr uint64_t ShortestStepMicroseconds = 5000;
constexpr uint16_t BoneFixedAxis = 0x0400;
constexpr uint16_t BoneRotatable = 0x0002;

} // namespace

bool CCustomCollisionFilterCallback::needBroadphaseCollision(btBroadphaseProxy* proxy0,
                                                             btBroadphaseProxy* proxy1) const {
    const bool masksCollide = (proxy1->m_collisionFilterMask & proxy0->m_collisionFilterGroup) != 0 &&
                              (proxy1->m_collisionFilterGroup & proxy0->m_collisionFilterMask) != 0;
    const auto kindOf = [](const btBroadphaseProxy* proxy) {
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

CBulletWorld::~CBulletWorld() {
    Destroy();
}

BOOL CBulletWorld::Create(CStatus* pStatus) {
    Destroy();
    try {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 4096;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
        info.m_useEpaPenetrationAlgorithm = 1;
        m_collisionConfiguration =
            CUnqP<btDefaultCollisionConfiguration>(new btDefaultCollisionConfiguration(info));
        m_dispatcher = CUnqP<btCollisionDispatcher>(new btCollisionDispatcher(m_collisionConfiguration));
        m_pairCache = CUnqP<CBodyPairCache>(new CBodyPairCache());
        m_broadphase = CUnqP<btBroadphaseInterface>(new btDbvtBroadphase(m_pairCache));
        m_solver = CUnqP<btSequentialImpulseConstraintSolver>(new btSequentialImpulseConstraintSolver());
        m_dynamicsWorld = CUnqP<btDiscreteDynamicsWorld>(
            new btDiscreteDynamicsWorld(m_dispatcher, m_broadphase, m_solver, m_collisionConfiguration));
    } catch (const std::bad_alloc&) {
        ReleaseBulletObjects();
        return ErrorReturn(pStatus, StatusFatalNoMemory);
    }
    m_dynamicsWorld->setGravity(btVector3(0, -10, 0));
    // Motion states show where the last step left each body; Bullet's default shows it one step late,
    // so bones would take their bodies' result a frame behind the bodies they are put on.
    m_dynamicsWorld->setLatencyMotionStateInterpolation(false);
    ResetScene();
    m_broadphase->getOverlappingPairCache()->setOverlapFilterCallback(
        &CCustomCollisionFilterCallback::GetShared());
    for (CRigidBodies& hand : m_handBodies)
        hand.SetWorld(m_dynamicsWorld);
    m_ownBodies.SetWorld(m_dynamicsWorld);
    m_clock.reset();
    return SuccessReturn(pStatus);
}

void CBulletWorld::ReleaseBulletObjects() {
    m_dynamicsWorld = CUnqP<btDiscreteDynamicsWorld>();
    m_solver = CUnqP<btSequentialImpulseConstraintSolver>();
    m_broadphase = CUnqP<btBroadphaseInterface>();
    m_pairCache = CUnqP<CBodyPairCache>();
    m_dispatcher = CUnqP<btCollisionDispatcher>();
    m_collisionConfiguration = CUnqP<btDefaultCollisionConfiguration>();
}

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
        if (auto* motionState = static_cast<btDefaultMotionState*>(body->getMotionState())) {
            motionState->m_graphicsWorldTrans = motionState->m_startWorldTrans;
            body->setCenterOfMassTransform(motionState->m_startWorldTrans);
            body->setInterpolationWorldTransform(motionState->m_startWorldTrans);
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
}

float CBulletWorld::TakeTimeStep() {
    if (m_settings.GetFixedTimeStep()[0] != 0)
        return *m_settings.GetFixedTimeStep();
    uint64_t elapsed = m_clock.getTimeMicroseconds();
    m_clock.reset();
    if (elapsed < ShortestStepMicroseconds) {
        Platform::Sleep(uint32_t((ShortestStepMicroseconds - elapsed) / 1000));
        elapsed += m_clock.getTimeMicroseconds();
        m_clock.reset();
    }
    return float(elapsed) / 1000000.0f;
}

void CBulletWorld::Step(const Platform::Matrix& view) {
    if (*m_settings.GetRenderImagePanelCloser() != 0)
        PullImagePanelCloser(view);
    if (*m_settings.GetRenderImagePanelFacing() != 0)
        TurnImagePanelToViewer(view);
    if (m_ownBodies.GetCount() > 0 && m_ownBodies.GetBody(0)) {
        // The panel hovers: written directly, so the body is not woken.
        btRigidBody* panel = m_ownBodies.GetBody(0);
        btVector3 velocity = panel->getLinearVelocity();
        velocity.setY(velocity.y() / 3 + 0.1f);
        panel->setLinearVelocity(velocity);
    }
    const float timeStep = TakeTimeStep();
    if (m_dynamicsWorld)
        m_dynamicsWorld->stepSimulation(timeStep, 1, SubStep);
}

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

void CBulletWorld::SetBoneRotationChecked(DocData::CDocBones& bones, uint32_t bone, Platform::Vector q) {
    CStatus status;
    if (IsBoneRotatable(bones, bone, &status))
        bones.SetBoneRotation(bone, q);
    status.Clear();
}

} // namespace PhysicsUtil
