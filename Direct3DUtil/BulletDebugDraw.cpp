/*
 * Draws a Bullet world's collision bodies, spring joints and hand ranges as plain spheres, cubes
 * and hull meshes. DrawDebugBodies is the way in: it rebuilds the primitives when the device
 * changes, gathers the settings and hand state into one SPass, then hands bodies to DrawBody,
 * constraints to DrawJoint and the hands to DrawRecoveryRange. DrawBody chooses colour and
 * visibility, and DrawShape turns the collision shape into a placement. The paths meet in
 * DrawPrimitive, which overwrites the matrix and colour of a shared primitive just before drawing
 * it, so draws have to run one after another.
 */
#include "Direct3DUtil/BulletDebugDraw.h"

#include "Bullet/BulletMath.h"
#include "Bullet/RigidBodies.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btShapeHull.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpringConstraint.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <bit>

namespace Direct3DUtil {

using PhysicsUtil::CUserCollisionType;
using PhysicsUtil::MatrixFromTransform;
using Platform::Float4;
using Platform::Matrix;

namespace {

// Compared with CUserCollisionType::GetType, so the numbers must agree with the ones the bodies
// are tagged with.
enum : uint32_t { KindHiddenModel = 0, KindHand, KindImagePanel, KindBone, KindIKBone, KindPMX };
// Compared with a constraint's user constraint type; DrawJoint leaves out joints with another
// value.
enum : int { TagPMXJoint = 1, TagBoneJointFollowing = 2, TagBoneJointIgnored = 3 };
// Bit 0 of a bone body's flag word: its bone does not follow the body.
constexpr uint64_t FlagBoneIgnoresBody = 1;

// Indexed by the lowest bit of a PMX body's collision group.
constexpr Float4 kGroupColours[16] = {
    {1.0f, 0.8f, 0.5f, 0.15f}, {0.8f, 1.0f, 0.5f, 0.15f}, {0.5f, 1.0f, 0.5f, 0.15f},
    {0.0f, 1.0f, 0.8f, 0.15f}, {0.5f, 0.7f, 1.0f, 0.15f}, {0.3f, 0.3f, 0.8f, 0.15f},
    {0.9f, 0.5f, 1.0f, 0.15f}, {1.0f, 0.3f, 0.2f, 0.15f}, {1.0f, 1.0f, 0.0f, 0.15f},
    {0.0f, 1.0f, 0.0f, 0.15f}, {0.0f, 1.0f, 1.0f, 0.15f}, {0.0f, 0.0f, 1.0f, 0.15f},
    {0.3f, 0.0f, 1.0f, 0.15f}, {1.0f, 0.0f, 1.0f, 0.15f}, {1.0f, 0.0f, 0.0f, 0.15f},
    {0.5f, 0.5f, 0.0f, 0.15f},
};
// Alpha also selects the pass: DrawBody sends a colour with w below 1 to the translucent one. This
// colour and the whole group table are below 1, so PMX bodies appear only there.
constexpr Float4 kUngroupedColour = {1.0f, 1.0f, 1.0f, 0.2f};
constexpr Float4 kIgnoredBoneColour = {0.2f, 0.2f, 0.2f, 0.15f};
constexpr Float4 kHandColour = {0.8f, 0.6f, 0.6f, 1.0f};
constexpr Float4 kHandGripColour = {1.0f, 1.0f, 1.0f, 0.8f};
constexpr Float4 kHandGrabColour = {0.0f, 1.0f, 1.0f, 1.0f};
// Half edges, since the cube mesh is scaled by half extents: 0.025 gives a cube 0.05 across,
// before the view scale.
constexpr float kJointCubeSizeA = 0.025f;
constexpr float kJointCubeSizeB = 0.05f;

Matrix Scaling(float s) {
    return Platform::MatrixScaling(s, s, s);
}

Matrix Scaling(const btVector3& s) {
    return Platform::MatrixScaling(s.x(), s.y(), s.z());
}

// The transform the body is shown at: a rigid body's graphics transform when it has a motion state.
btTransform ShownTransform(const btCollisionObject& object) {
    // upcast gives null for a collision object that is not a rigid body; such an object is shown
    // at its world transform.
    const btRigidBody* body = btRigidBody::upcast(&object);
    if (!body || !body->getMotionState())
        return object.getWorldTransform();
    btTransform shown;
    body->getMotionState()->getWorldTransform(shown);
    return shown;
}

Float4 GroupColour(const btCollisionObject& object) {
    const btBroadphaseProxy* proxy = object.getBroadphaseHandle();
    // An object without a broadphase proxy counts as group 0. The mask keeps the table index
    // within 0 to 15, and zero has to be caught before the lookup because countr_zero(0) is 32.
    // Group 0x0014 has bits 2 and 4 set, so it takes entry 2.
    const uint32_t group = proxy ? uint32_t(proxy->m_collisionFilterGroup) & 0xFFFFu : 0;
    return group ? kGroupColours[std::countr_zero(group)] : kUngroupedColour;
}

} // namespace

// What one call draws with: the device, the pass, the world's settings and hand state, and S(ViewScale).
struct CBulletDebugDraw11::SPass {
    CDevice3D11* device;
    BOOL translucent;
    const PhysicsUtil::CBulletWorld& world;
    const PhysicsUtil::CBulletWorldSettings& settings;
    // Multiplied in last, after the placement, so it scales positions as well as sizes.
    Matrix viewScale;
    // Both flags already include the bone restore mode, so the drawing code need not test it
    // again. With both hand states set, mode 2 leaves only grabbing true; mode 3 makes both true,
    // and gripping then wins.
    BOOL grabbing;
    BOOL gripping;
};

BOOL CBulletDebugDraw11::Create(CDevice3D11* device, CStatus* pStatus) {
    // Cleared first, so a failure part way leaves no device recorded and the next DrawDebugBodies
    // tries again.
    m_createdOn = nullptr;
    for (CPrimitive11* primitive : std::initializer_list<CPrimitive11*>{&m_sphere, &m_cube, &m_simpleMesh})
        if (!primitive->Create(device, pStatus))
            return PassThrough(pStatus);
    m_createdOn = device;
    return SuccessReturn(pStatus);
}

void CBulletDebugDraw11::Release() {
    m_sphere.ReleaseBuffers();
    m_cube.ReleaseBuffers();
    m_simpleMesh.ReleaseBuffers();
    // Forgetting the device makes the next DrawDebugBodies rebuild the primitives.
    m_createdOn = nullptr;
}

BOOL CBulletDebugDraw11::DrawPrimitive(CPrimitive11& primitive, const Matrix& placement, const Float4& colour,
                                       CDevice3D11* device, CStatus* pStatus) {
    // Matrix and colour stay in the primitive afterwards, so each call must supply both. The image
    // panel passes in its own colour, which leaves it unchanged.
    Platform::StoreFloat4x4(primitive.GetMatrix(), placement);
    *primitive.GetColorRef() = colour;
    return primitive.Draw(device, pStatus);
}

BOOL CBulletDebugDraw11::DrawDebugBodies(PhysicsUtil::CBulletWorld& world, CDevice3D11* device,
                                         BOOL translucentPass, CStatus* pStatus) {
    if (!device)
        return ErrorReturn(pStatus, StatusBadArgument);
    if (m_createdOn != device && !Create(device, pStatus))
        return PassThrough(pStatus);
    btDiscreteDynamicsWorld* dynamics = world.GetDynamicsWorld();
    // No dynamics world means nothing to draw, which counts as success.
    if (!dynamics)
        return SuccessReturn(pStatus);
    const PhysicsUtil::CBulletWorldSettings& settings = *std::as_const(world).GetSettings();
    const uint32_t restoreMode = *settings.GetBoneRestoreMode();
    const SPass pass = {device,
                        translucentPass,
                        world,
                        settings,
                        Scaling(*settings.GetViewScale()),
                        *world.GetHandGrabbing() && restoreMode != 0,
                        *world.GetHandGripping() && restoreMode == 3};

    // Bodies without a kind get colours that drift apart from one object to the next.
    uint32_t c1 = 199, c2 = 199, c3 = 199;
    const btCollisionObjectArray& objects = dynamics->getCollisionObjectArray();
    // The counters step for every object, drawn or not, so a colour depends on the index in the
    // array. Object 0 gets 199/256, about 0.78, in each channel; object 1 gets 15, 7 and 3 over
    // 256, nearly black. Alpha is 1, which puts these bodies in the opaque pass.
    for (int i = 0; i < objects.size(); ++i, c1 += 16, c2 += 8, c3 += 4)
        DrawBody(pass, *objects[i], {(c1 % 200) / 256.0f, (c2 % 200) / 256.0f, (c3 % 200) / 256.0f, 1.0f});
    // The pass flag filters bodies only; joints and hand ranges do not consult it.
    for (int i = 0; i < dynamics->getNumConstraints(); ++i)
        DrawJoint(pass, *dynamics->getConstraint(i));
    DrawRecoveryRange(pass);
    // Failures of single draws are dropped along the way, so one bad body neither stops the rest
    // nor changes this result.
    return SuccessReturn(pStatus);
}

void CBulletDebugDraw11::DrawBody(const SPass& pass, const btCollisionObject& object,
                                  const Float4& counterColour) {
    const CUserCollisionType* kind = CUserCollisionType::Of(object.getUserPointer());
    const BOOL ignoredBone = kind && (kind->GetFlags() & FlagBoneIgnoresBody);
    Float4 colour = counterColour;
    // ~0u stands for a body without a kind, which keeps the counter colour.
    switch (kind ? kind->GetType() : ~0u) {
    case ~0u:
        break;
    case KindHand:
        if (!*pass.world.GetHandModelMissing())
            return;
        colour = kHandColour;
        break;
    case KindImagePanel:
        if (*pass.settings.GetRenderImagePanel() && !pass.translucent && m_panel &&
            object.getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE) {
            // The extents without margin are the smaller ones: a half extent of 1.0 with a margin
            // of 0.04 gives 0.96. DrawShape uses the full extents for its boxes.
            const auto* box = static_cast<const btBoxShape*>(object.getCollisionShape());
            CStatus dropped;
            DrawPrimitive(*m_panel,
                          Platform::MatrixMultiply(
                              Platform::MatrixMultiply(Scaling(box->getHalfExtentsWithoutMargin()),
                                                       MatrixFromTransform(ShownTransform(object))),
                              pass.viewScale),
                          *m_panel->GetColorRef(), pass.device, &dropped);
        }
        // Panels never reach DrawShape, whether or not one was drawn here.
        return;
    case KindBone:
    case KindIKBone:
        if (!*pass.settings.GetRenderBoneRigidBody())
            return;
        // The flag outranks the kind, so an ignored IK bone is grey too. All three colours have
        // alpha 0.15 and belong to the translucent pass.
        colour = ignoredBone                   ? kIgnoredBoneColour
                 : kind->GetType() == KindBone ? Float4{0.0f, 0.3f, 0.6f, 0.15f}
                                               : Float4{0.8f, 0.3f, 0.3f, 0.15f};
        break;
    case KindPMX:
        if (!*pass.settings.GetRenderRigidBodyPMX())
            return;
        colour = GroupColour(object);
        break;
    default: // the hidden model's bodies and unknown kinds
        return;
    }
    // Each body that gets this far matches exactly one of the two passes: a bone at 0.15 the
    // translucent one, a hand at 1.0 the opaque one.
    if ((colour.w < 1.0f) != bool(pass.translucent))
        return;
    // The hands' grab state colours them only after the pass is chosen, so they stay opaque.
    if (kind && kind->GetType() == KindHand)
        colour = pass.gripping ? kHandGripColour : pass.grabbing ? kHandGrabColour : colour;
    DrawShape(pass, object, colour);
}

BOOL CBulletDebugDraw11::DrawShape(const SPass& pass, const btCollisionObject& object, const Float4& colour) {
    // Holds position and rotation but no size of the shape; the box and sphere cases put their own
    // scaling in front.
    const Matrix shown =
        Platform::MatrixMultiply(MatrixFromTransform(ShownTransform(object)), pass.viewScale);
    const btCollisionShape* shape = object.getCollisionShape();
    CStatus dropped;
    switch (shape->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
        const btVector3 halfExtents = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
        return DrawPrimitive(m_cube, Platform::MatrixMultiply(Scaling(halfExtents), shown), colour,
                             pass.device, &dropped);
    }
    case SPHERE_SHAPE_PROXYTYPE: {
        const float radius = static_cast<const btSphereShape*>(shape)->getRadius();
        return DrawPrimitive(m_sphere, Platform::MatrixMultiply(Scaling(radius), shown), colour, pass.device,
                             &dropped);
    }
    case CAPSULE_SHAPE_PROXYTYPE: {
        const CUserCollisionType* kind = CUserCollisionType::Of(object.getUserPointer());
        // The hull comes from the body's kind, so a capsule without a kind or without a hull is
        // not drawn.
        const btShapeHull* hull = kind ? kind->GetHull() : nullptr;
        if (!hull)
            return 0;
        // The hull's memory is lent to the mesh for the upload; the mesh never frees a view.
        *m_simpleMesh.GetVertexArray() =
            ByteArray(reinterpret_cast<uint8_t*>(const_cast<btVector3*>(hull->getVertexPointer())),
                      uint32_t(hull->numVertices() * sizeof(btVector3)));
        *m_simpleMesh.GetIndexArray() =
            ByteArray(reinterpret_cast<uint8_t*>(const_cast<unsigned int*>(hull->getIndexPointer())),
                      uint32_t(hull->numIndices() * sizeof(unsigned int)));
        // One mesh serves all capsules, so it is created again with the current hull before each
        // draw. The hull's points already carry the capsule's size, hence no scaling.
        return m_simpleMesh.Create(pass.device, &dropped) &&
               DrawPrimitive(m_simpleMesh, shown, colour, pass.device, &dropped);
    }
    default:
        // Other shapes are skipped; DrawBody ignores the result.
        return 0;
    }
}

void CBulletDebugDraw11::DrawJoint(const SPass& pass, btTypedConstraint& constraint) {
    // This test is what makes the static_cast to btGeneric6DofSpringConstraint below valid, so it
    // has to stay ahead of it.
    if (constraint.getConstraintType() != D6_SPRING_CONSTRAINT_TYPE)
        return;
    const PhysicsUtil::CBulletWorldSettings& settings = pass.settings;
    Float4 colour;
    switch (constraint.getUserConstraintType()) {
    case TagPMXJoint:
        if (!*settings.GetRenderJointPMX())
            return;
        colour = {0.8f, 0.8f, 0.2f, 0.2f};
        break;
    case TagBoneJointFollowing:
    case TagBoneJointIgnored:
        if (!*settings.GetRenderBoneJoint())
            return;
        colour = constraint.getUserConstraintType() == TagBoneJointFollowing ? Float4{0.8f, 0.2f, 0.2f, 0.2f}
                                                                             : kIgnoredBoneColour;
        break;
    default:
        return;
    }
    const auto& joint = static_cast<const btGeneric6DofSpringConstraint&>(constraint);
    const auto cubeAt = [&](float size, const btTransform& frame, const btRigidBody& body) {
        // The frame is relative to its body, so body times frame is the joint's anchor in the
        // world. The body's world transform is used here, not the motion state's.
        const Matrix framed = MatrixFromTransform(body.getWorldTransform() * frame);
        CStatus dropped;
        return DrawPrimitive(
            m_cube, Platform::MatrixMultiply(Platform::MatrixMultiply(Scaling(size), framed), pass.viewScale),
            colour, pass.device, &dropped);
    };
    // Where both anchors coincide, the small A cube sits inside the B cube; a joint pulled apart
    // shows two separate cubes. If the first draw fails, the second is skipped.
    if (cubeAt(kJointCubeSizeA, joint.getFrameOffsetA(), joint.getRigidBodyA()))
        cubeAt(kJointCubeSizeB, joint.getFrameOffsetB(), joint.getRigidBodyB());
}

void CBulletDebugDraw11::DrawRecoveryRange(const SPass& pass) {
    if (!pass.grabbing && !pass.gripping)
        return;
    const Float4 colour = pass.gripping ? Float4{1.0f, 1.0f, 1.0f, 0.2f} : Float4{0.0f, 1.0f, 1.0f, 0.2f};
    // Acts as the sphere's radius. With a range of 0.5 and a view scale of 2, a hand at x = 3 gets
    // a sphere of radius 1 at x = 6.
    const Matrix range = Scaling(*pass.settings.GetEffectiveRangeOfBoneRestration());
    for (uint32_t hand = 0; hand < PhysicsUtil::IPhysicsHands::HandCount; ++hand) {
        // The grab and grip flags are shared by the hands, so every valid hand gets a sphere, and
        // the position of an invalid one is never read.
        if (!(*pass.world.GetHandValid())[hand])
            continue;
        const btVector3& at = (*pass.world.GetHandPositions())[hand];
        const Matrix placed = Platform::MatrixMultiply(
            Platform::MatrixMultiply(range, Platform::MatrixTranslation(at.x(), at.y(), at.z())),
            pass.viewScale);
        CStatus dropped;
        DrawPrimitive(m_sphere, placed, colour, pass.device, &dropped);
    }
}

} // namespace Direct3DUtil
