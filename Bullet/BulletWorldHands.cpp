// The desktop panel body and the tracked-hand bodies of the physics world.
#include "Bullet/BulletMath.h"
#include "Bullet/BulletWorld.h"

#include <algorithm>
#include <btBulletDynamicsCommon.h>
#include <cmath>

namespace PhysicsUtil {

namespace {

// Divided by the hand scale, then multiplied by the bone's box size per axis: with scale 2 and a
// box of 1.5, the half width is 1.2 / 2 · 1.5 = 0.9.
constexpr float HandBoxHalfExtent = 1.2f;
constexpr float GrabAngle = 2.0f;
constexpr float GripAngle = 3.1415f;
// The hands' mask, paired with group 0. No mask matches group 0, so the mask test alone never
// pairs a hand with anything; the overlap filter's hand rule does.
constexpr uint16_t EveryGroup = 0xFFFF;

// The panel's body: a 16:9 box, 6.4·s wide, 3.6·s high, 0.02·s thick.
const btVector3 PanelScaling(3.2f, 1.8f, 0.01f);
constexpr float PanelMass = 0.01f;
// Bullet scales velocity by (1 - damping)^dt, so about 93% is left after a 1/60 s sub-step and 1%
// after a second: the panel soon comes to rest after a push.
constexpr float PanelDamping = 0.99f;
// Beyond this distance (divided by ViewScale) from its place in front of the viewer the panel is pulled.
constexpr float PanelPullDistance = 10.0f;
// Closer than this to the eye the panel is not turned, so it does not spin about the viewer.
constexpr float PanelTurnDistance = 4.0f;

// Writes the body and its motion state together. CurrentTransform reads the motion state, and for
// kinematic bodies Bullet takes the new place from it at the next step, so setting the body alone
// would be lost. The body must have a btDefaultMotionState.
void SetWorldTransform(btRigidBody& body, const btTransform& transform) {
    body.setCenterOfMassTransform(transform);
    static_cast<btDefaultMotionState*>(body.getMotionState())->m_graphicsWorldTrans = transform;
}

const btTransform& CurrentTransform(const btRigidBody& body) {
    return static_cast<const btDefaultMotionState*>(body.getMotionState())->m_graphicsWorldTrans;
}

} // namespace

// Works as first creation and as rebuild after a scale change. The start transform is passed to
// CreateBody, but the panel is then put at the former panel's transform, or at the identity when
// there was none.
BOOL CBulletWorld::CreateImagePanelBody(CStatus* pStatus) {
    btTransform place = btTransform::getIdentity();
    // Copied by value before RemoveAll, because the reference points into the old body's motion
    // state.
    if (m_ownBodies.GetCount() > 0 && m_ownBodies.GetBody(0))
        place = CurrentTransform(*m_ownBodies.GetBody(0));
    m_ownBodies.RemoveAll();
    if (!m_ownBodies.Resize(1, pStatus))
        return PassThrough(pStatus);
    const float viewScale = *m_settings.GetViewScale();
    // The simulation works in scene units divided by ViewScale: panel size 1 at ViewScale 2 gives
    // 0.5, which PanelScaling turns into a half width of 1.6.
    const float size = *m_settings.GetImagePanelSize() / viewScale;
    auto* shape = new btBoxShape(btVector3(size, size, size));
    shape->setLocalScaling(PanelScaling);
    // Yaw -1.5 and pitch 0.4, in radians. At ViewScale 2 the origin is (-2.5, 5, -10).
    const btTransform start(btQuaternion(-1.5f, 0.4f, 0.0f), btVector3(-5, 10, -20) / viewScale);
    // Group 0, mask 0: only the hand bodies touch the panel.
    if (!m_ownBodies.CreateBody(0, shape, PanelMass, start, 0, 0, 1, pStatus)) {
        // An empty set is what Step and the panel methods take as having no panel.
        m_ownBodies.RemoveAll();
        return PassThrough(pStatus);
    }
    btRigidBody& panel = *m_ownBodies.GetBody(0);
    panel.setDamping(PanelDamping, PanelDamping);
    panel.setFriction(1.0f);
    SetWorldTransform(panel, place);
    if (!m_ownBodies.SetCollisionKind(0, CollisionKindPanel, 0, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Gives the panel a velocity towards its place before the viewer, rather than moving it, so the
// simulation carries it there.
void CBulletWorld::PullImagePanelCloser(const Platform::Matrix& view) {
    if (m_ownBodies.GetCount() == 0 || !m_ownBodies.GetBody(0))
        return;
    btRigidBody& panel = *m_ownBodies.GetBody(0);
    const float viewScale = *m_settings.GetViewScale();
    // The target is fixed in view space and taken to the scene by the inverse view matrix, then to
    // simulation units by dividing by ViewScale. A panel smaller than 1 is held farther off, at
    // depth 5 instead of 2.
    const float depth = *m_settings.GetImagePanelSize() < 1.0f ? 5.0f : 2.0f;
    const Platform::Vector target = Platform::VectorScale(
        Platform::Vector4Transform(Platform::VectorSet(-3, 0, depth, 1), Platform::MatrixInverse(view)),
        1.0f / viewScale);
    const btVector3 position = CurrentTransform(panel).getOrigin();
    btVector3 delta(Platform::VectorGetX(target) - position.x(), Platform::VectorGetY(target) - position.y(),
                    Platform::VectorGetZ(target) - position.z());
    // Makes up for Step, which afterwards cuts vertical speed to a third: a height difference of 1
    // gives 3 · 4 = 12, then 12 / 3 + 0.1 = 4.1, close to the 4 a sideways difference of 1 gets.
    // It also makes height count threefold in the distance test: at ViewScale 1, 4 units above the
    // place triggers the pull, 4 units beside it does not.
    delta.setY(delta.y() * 3);
    if (delta.length() > PanelPullDistance / viewScale) {
        panel.setLinearVelocity(delta * 4);
        // Setting a velocity does not wake a sleeping body.
        panel.activate();
    }
}

void CBulletWorld::TurnImagePanelToViewer(const Platform::Matrix& view) {
    if (m_ownBodies.GetCount() == 0 || !m_ownBodies.GetBody(0))
        return;
    btRigidBody& panel = *m_ownBodies.GetBody(0);
    // With row-vector matrices, row 3 of the inverse view is the eye's position in the scene.
    const Platform::Vector eye = Platform::MatrixInverse(view).r[3];
    const btVector3 position = CurrentTransform(panel).getOrigin();
    const float viewScale = *m_settings.GetViewScale();
    // Compared in scene units, so the position is multiplied by ViewScale. The turn distance is
    // therefore not divided by it, unlike the pull distance.
    const Platform::Vector toEye =
        Platform::VectorSubtract(eye, Platform::VectorSet(position.x() * viewScale, position.y() * viewScale,
                                                          position.z() * viewScale, 0));
    if (Platform::Vector3Length(toEye) < PanelTurnDistance)
        return;
    // The inverse of a look-to matrix is a placement whose z axis follows the given direction, so
    // the panel's z axis points away from the eye. The translation it contains is meaningless here
    // and is replaced by the panel's own position.
    const Platform::Matrix facing = Platform::MatrixInverse(
        Platform::MatrixLookToLH(toEye, Platform::VectorNegate(toEye), Platform::VectorSet(0, 1, 0, 0)));
    btTransform turned = TransformFromMatrix(facing);
    turned.setOrigin(position);
    SetWorldTransform(panel, turned);
}

// Only the origin is divided by the hand scale: a bone at x = 6 with scale 2 lands at 3. The basis
// is taken over as it is, so the bone matrix must carry rotation without scale.
btTransform CBulletWorld::HandBoneTransform(const IPhysicsHands& hands, uint32_t hand, uint32_t bone) const {
    btTransform transform = TransformFromMatrix(hands.GetBoneWorldMatrix(hand, bone));
    transform.setOrigin(transform.getOrigin() / *m_settings.GetHandScale());
    return transform;
}

BOOL CBulletWorld::CreateHandBodies(const IPhysicsHands& hands, CStatus* pStatus) {
    RemoveHandBodies();
    const float handScale = *m_settings.GetHandScale();
    for (uint32_t hand = 0; hand < IPhysicsHands::HandCount; ++hand) {
        CRigidBodies& bodies = m_handBodies[hand];
        if (!bodies.Resize(IPhysicsHands::BoneCount, pStatus) ||
            !m_handInWorld[hand].Resize(IPhysicsHands::BoneCount, pStatus))
            return PassThrough(pStatus);
        for (uint32_t bone = 0; bone < IPhysicsHands::BoneCount; ++bone) {
            const float half = HandBoxHalfExtent / handScale;
            auto* shape = new btBoxShape(btVector3(half, half, half));
            const Platform::Float3 box = hands.GetBoneBoxSize(bone);
            shape->setLocalScaling(btVector3(box.x, box.y, box.z));
            // The fourth root makes mass grow slowly with scale: 16 gives 2. It stays above zero
            // for a positive scale, since Bullet treats a body of zero mass as static.
            if (!bodies.CreateBody(bone, shape, std::pow(handScale, 0.25f),
                                   HandBoneTransform(hands, hand, bone), 0, EveryGroup, 0, pStatus))
                return PassThrough(pStatus);
            btRigidBody& body = *bodies.GetBody(bone);
            // Kinematic bodies push others but are not moved by contacts or gravity;
            // UpdateHandBodies alone moves them.
            body.setCollisionFlags(body.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            body.setActivationState(DISABLE_DEACTIVATION);
            body.setDamping(1.0f, 1.0f);
            body.setFriction(1.0f);
            body.setRestitution(0.0f);
            if (!bodies.SetCollisionKind(bone, CollisionKindHand, 0, pStatus))
                return PassThrough(pStatus);
            *m_handInWorld[hand].GetAt(bone) = 0;
        }
    }
    // Both hands count as untracked until the next UpdateHandBodies, which adds the bodies to the
    // world.
    m_handValid[0] = m_handValid[1] = 0;
    return SuccessReturn(pStatus);
}

// Clearing the flags along with the bodies matters: a flag left at 1 would keep UpdateHandBodies
// from adding a rebuilt body.
void CBulletWorld::RemoveHandBodies() {
    if (!m_dynamicsWorld)
        return;
    for (uint32_t hand = 0; hand < IPhysicsHands::HandCount; ++hand) {
        m_handBodies[hand].RemoveAll();
        InWorldFlags& inWorld = m_handInWorld[hand];
        std::fill(inWorld.GetBegin(), inWorld.GetEnd(), 0);
    }
    m_touchedByHands.clear();
}

BOOL CBulletWorld::HasHandBodiesInWorld() const {
    for (const InWorldFlags& inWorld : m_handInWorld)
        if (std::find(inWorld.GetBegin(), inWorld.GetEnd(), 1) != inWorld.GetEnd())
            return 1;
    return 0;
}

void CBulletWorld::PlaceHandBody(btRigidBody& body, const btTransform& transform) {
    SetWorldTransform(body, transform);
    // Bullet lets a body fall asleep when its speed is below the thresholds, and no speed is below
    // 0. This holds even after ResetScene has replaced DISABLE_DEACTIVATION with the plain active
    // state.
    body.setSleepingThresholds(0, 0);
}

void CBulletWorld::UpdateHandBodies(const IPhysicsHands& hands) {
    for (uint32_t hand = 0; hand < IPhysicsHands::HandCount; ++hand) {
        CRigidBodies& bodies = m_handBodies[hand];
        // Skips a hand whose bodies were never created or have been removed.
        if (bodies.GetCount() != IPhysicsHands::BoneCount || !m_dynamicsWorld)
            continue;
        const BOOL valid = hands.IsHandValid(hand);
        m_handValid[hand] = valid ? 1 : 0;
        for (uint32_t bone = 0; bone < IPhysicsHands::BoneCount; ++bone) {
            btRigidBody* body = bodies.GetBody(bone);
            int32_t& inWorld = *m_handInWorld[hand].GetAt(bone);
            if (!body)
                continue;
            // The flag makes adding and removing happen once per change of tracking, while placing
            // happens in every tracked frame.
            if (!valid) {
                if (inWorld) {
                    m_dynamicsWorld->removeRigidBody(body);
                    inWorld = 0;
                }
                continue;
            }
            if (!inWorld) {
                m_dynamicsWorld->addRigidBody(body, 0, EveryGroup);
                inWorld = 1;
            }
            const btTransform transform = HandBoneTransform(hands, hand, bone);
            PlaceHandBody(*body, transform);
            // Bone 0 stands for the hand's position, in simulation units. An untracked hand keeps
            // its last one, so readers need the valid flag too.
            if (bone == 0)
                m_handPosition[hand] = transform.getOrigin();
        }
    }
    // The larger angle decides, so one closed hand is enough. Gripping implies grabbing: 2.5 sets
    // only the grab flag, 3.2 sets both.
    const float grab = std::max(hands.GetGrabAngle(0), hands.GetGrabAngle(1));
    const bool anyValid = m_handValid[0] != 0 || m_handValid[1] != 0;
    m_isHandGrabbing = anyValid && grab > GrabAngle;
    m_isHandGripping = anyValid && grab > GripAngle;
    m_handModelMissing = hands.IsHandModelMissing();
}

// Walks the dispatcher's contact manifolds, so it is meaningful only right after a step. A body
// touched by several hand bodies is listed once per manifold, and readers must expect repeats.
void CBulletWorld::CollectBodiesTouchedByHands() {
    m_touchedByHands.clear();
    if (!m_dynamicsWorld || !HasHandBodiesInWorld() || GetSteppingStopped())
        return;
    const auto isHand = [](const btCollisionObject* body) {
        const CUserCollisionType* kind = CUserCollisionType::Of(body->getUserPointer());
        return kind && kind->GetType() == CollisionKindHand;
    };
    btDispatcher& dispatcher = *m_dynamicsWorld->getDispatcher();
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
        const btPersistentManifold& contact = *dispatcher.getManifoldByIndexInternal(i);
        const btCollisionObject* a = contact.getBody0();
        const btCollisionObject* b = contact.getBody1();
        // A manifold can exist for a pair whose boxes overlap without touching, hence the contact
        // count. Equal answers mean two hands or no hand at all.
        if (contact.getNumContacts() == 0 || isHand(a) == isHand(b))
            continue;
        const btCollisionObject* touched = isHand(a) ? b : a;
        m_touchedByHands.push_back({touched, uint32_t(touched->getUserIndex())});
    }
}

// Hand bodies come back outside the simulation, so UpdateHandBodies has to follow in the same
// frame. If the panel fails, the hands are left as they were.
BOOL CBulletWorld::RecreatePanelAndHandBodies(const IPhysicsHands& hands, CStatus* pStatus) {
    if (!CreateImagePanelBody(pStatus) || !CreateHandBodies(hands, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace PhysicsUtil
