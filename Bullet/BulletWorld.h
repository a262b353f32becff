// The rigid-body world of one 3D scene: the Bullet objects, the desktop panel body, the two sets of 17
// tracked-hand bodies, the physics settings and the hand state the bone recovery reads. The bodies of
// the models belong to each model's CBulletWorldModelPMX, attached to this world's dynamics world.
// There is no floor body.
//
// Calling order of the 3D world: construct, Create, CreateHandBodies, CreateImagePanelBody; then every
// frame: copy the settings, RecreatePanelAndHandBodies when a scale changed, UpdateHandBodies, each
// model's bones-from-bodies and bodies-from-bones steps, Step.
#pragma once

#include "Bullet/BulletWorldSettings.h"
#include "Bullet/PhysicsHands.h"
#include "Bullet/RigidBodies.h"
#include "Doc/DocBone.h"

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <LinearMath/btQuickprof.h>
#include <atomic>
#include <vector>

class btBroadphaseInterface;
class btCollisionObject;
class btCollisionDispatcher;
class btDefaultCollisionConfiguration;
class btSequentialImpulseConstraintSolver;

namespace PhysicsUtil {

class CBodyPairCache;

// Hand bodies touch every other body whatever its group and mask; a hidden model's bodies touch
// nothing; everything else follows the groups and masks.
class CCustomCollisionFilterCallback : public btOverlapFilterCallback {
public:
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override;
    static CCustomCollisionFilterCallback& GetShared();
};

class CBulletWorld {
public:
    using HandFlags = uint32_t[IPhysicsHands::HandCount];
    using HandPositions = btVector3[IPhysicsHands::HandCount];
    using InWorldFlags = CVecArray<int32_t>;

    CBulletWorld();
    CBulletWorld(const CBulletWorld&) = delete;
    CBulletWorld& operator=(const CBulletWorld&) = delete;

    virtual btDiscreteDynamicsWorld* GetDynamicsWorld() { return m_dynamicsWorld; }
    virtual CBulletWorldSettings* GetSettings() { return &m_settings; }
    virtual const HandFlags* GetHandValid() const { return &m_handValid; }
    virtual const uint32_t* GetHandGrabbing() const { return &m_isHandGrabbing; }
    virtual const uint32_t* GetHandGripping() const { return &m_isHandGripping; }
    virtual const HandPositions* GetHandPositions() const { return &m_handPosition; }
    virtual uint32_t* GetRestoringBones() { return &m_isRestoringBones; }
    virtual uint32_t* GetRestoringToInitialPose() { return &m_isRestoringToInitialPose; }
    virtual uint32_t* GetHandModelMissing() { return &m_handModelMissing; }
    virtual const btDiscreteDynamicsWorld* GetDynamicsWorld() const { return m_dynamicsWorld; }
    virtual const CBulletWorldSettings* GetSettings() const { return &m_settings; }
    virtual const uint32_t* GetRestoringBones() const { return &m_isRestoringBones; }
    virtual const uint32_t* GetRestoringToInitialPose() const { return &m_isRestoringToInitialPose; }
    virtual const uint32_t* GetHandModelMissing() const { return &m_handModelMissing; }
    // Destroy, then the members.
    virtual ~CBulletWorld();

    // Builds the simulation: default collision configuration, dispatcher, DBVT broadphase with the
    // shared overlap filter, sequential-impulse solver, discrete dynamics world with gravity (0, -10, 0).
    virtual BOOL Create(CStatus* pStatus);
    // Every body of this world and the Bullet objects; model bodies must be detached or abandoned
    // (CBulletWorldModelPMX::AbandonWorld) before.
    virtual void Destroy();
    // Before the bodies of every model leave together, as the world goes: their overlaps go in one
    // pass, rather than in a pass over all of them for each body that leaves.
    virtual void RemoveAllPairs();
    // Every rigid body back to its start transform, at rest; then the broadphase and solver reset.
    virtual void ResetScene();
    // One step of at most one 1/60 s sub-step; the view matrix of the frame serves the panel.
    virtual void Step(const Platform::Matrix& view);
    // From any thread, for a world that is going: no step starts from here on, and one under way gives
    // up what it has left to do (per body, per pair, before the islands and the solver), so that the
    // thread that steps it lets go of the world within a fraction of the step. A step never stopped
    // computes exactly what it would without this; what a cut step leaves is never to be read.
    virtual void StopStepping();
    BOOL GetSteppingStopped() const { return m_steppingStopped.load(std::memory_order_relaxed); }
    virtual void PullImagePanelCloser(const Platform::Matrix& view);
    virtual void TurnImagePanelToViewer(const Platform::Matrix& view);
    // 17 kinematic box bodies per hand, outside the simulation until their hand is tracked.
    virtual BOOL CreateHandBodies(const IPhysicsHands& hands, CStatus* pStatus);
    virtual void RemoveHandBodies();
    // Once a frame, before the models' physics exchange: adds or removes each hand's bodies as its
    // tracking comes and goes, places them on the hand bones and takes the grab state.
    virtual void UpdateHandBodies(const IPhysicsHands& hands);
    // The panel's box body; a rebuilt panel keeps the place of the one before.
    virtual BOOL CreateImagePanelBody(CStatus* pStatus);
    virtual BOOL RecreatePanelAndHandBodies(const IPhysicsHands& hands, CStatus* pStatus);
    // The bone's pose rotation, only when IsBoneRotatable allows it.
    virtual void SetBoneRotationChecked(DocData::CDocBones& bones, uint32_t bone, Platform::Vector q);
    // 0 with StatusFailed (untraced) for a fixed-axis bone; otherwise the bone's rotatable flag.
    virtual BOOL IsBoneRotatable(const DocData::CDocBones& bones, uint32_t bone, CStatus* pStatus) const;

    // The panel (body 0) and the hand body sets, for the debug drawing and tests.
    const CRigidBodies& GetOwnBodies() const { return m_ownBodies; }
    const CRigidBodies& GetHandBodies(uint32_t hand) const { return m_handBodies[hand]; }
    const InWorldFlags& GetHandInWorld(uint32_t hand) const { return m_handInWorld[hand]; }
    // Whether any hand body takes part in the simulation: only then can a bone body be touched.
    BOOL HasHandBodiesInWorld() const;
    // A body that a hand body touched in the last step, with its slot in its set, both taken while it
    // existed: a model finds its own bodies by the slot and the body together.
    struct STouchedBody {
        const btCollisionObject* body;
        uint32_t slot;
    };
    const std::vector<STouchedBody>& GetBodiesTouchedByHands() const { return m_touchedByHands; }

private:
    // The simulated time of this step in seconds: the fixed step, or the time since the last step,
    // made up to at least 5 ms by sleeping.
    float TakeTimeStep();
    void ReleaseBulletObjects();
    btTransform HandBoneTransform(const IPhysicsHands& hands, uint32_t hand, uint32_t bone) const;
    void PlaceHandBody(btRigidBody& body, const btTransform& transform);
    // After a step: the bodies in contact with a hand body.
    void CollectBodiesTouchedByHands();

    btClock m_clock;
    // The broadphase's pairs, which it does not own.
    CUnqP<CBodyPairCache> m_pairCache;
    CUnqP<btBroadphaseInterface> m_broadphase;
    CUnqP<btCollisionDispatcher> m_dispatcher;
    CUnqP<btSequentialImpulseConstraintSolver> m_solver;
    CUnqP<btDefaultCollisionConfiguration> m_collisionConfiguration;
    CRigidBodies m_handBodies[IPhysicsHands::HandCount];
    InWorldFlags m_handInWorld[IPhysicsHands::HandCount];
    CRigidBodies m_ownBodies;
    CUnqP<btDiscreteDynamicsWorld> m_dynamicsWorld;
    CBulletWorldSettings m_settings;
    HandFlags m_handValid = {};
    uint32_t m_isHandGrabbing = 0;
    uint32_t m_isHandGripping = 0;
    HandPositions m_handPosition = {btVector3(0, 0, 0), btVector3(0, 0, 0)};
    uint32_t m_isRestoringBones = 0;
    uint32_t m_isRestoringToInitialPose = 0;
    uint32_t m_handModelMissing = 0;
    std::vector<STouchedBody> m_touchedByHands;
    // Read by the dispatcher, the dynamics world and the solver during a step.
    std::atomic<bool> m_steppingStopped = false;
};

} // namespace PhysicsUtil
