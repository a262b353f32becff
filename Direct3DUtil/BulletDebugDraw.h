// The debug view of a physics world: its bodies as solids coloured by what they are, its 6-DOF joints
// as two small cubes at their frames, the desktop panel where its body is, and the bone-recovery range
// around each tracked hand while a hand grabs. It lives here rather than in the physics library
// because the drawables it uses sit above that library.
//
//     CBulletDebugDraw11 debug;
//     debug.SetImagePanel(&panel);                         // optional; owned by the caller
//     debug.DrawDebugBodies(physics, &device, 0, &status);  // the opaque parts, with the scene
//     debug.DrawDebugBodies(physics, &device, 1, &status);  // the translucent ones, afterwards
#pragma once

#include "Bullet/BulletWorld.h"
#include "Direct3DUtil/PrimitiveShapes.h"

class btCollisionObject;
class btTypedConstraint;

namespace Direct3DUtil {

class CBulletDebugDraw11 {
public:
    CBulletDebugDraw11() = default;
    CBulletDebugDraw11(const CBulletDebugDraw11&) = delete;
    CBulletDebugDraw11& operator=(const CBulletDebugDraw11&) = delete;
    virtual ~CBulletDebugDraw11() = default;

    // The drawable that shows the desktop panel's body; null draws no panel.
    virtual void SetImagePanel(CPrimitive11* panel) { m_panel = panel; }
    // The sphere, cube and simple mesh on the device; DrawDebugBodies makes them on first use and
    // again for another device.
    virtual BOOL Create(CDevice3D11* device, CStatus* pStatus);
    virtual void Release();
    // Draws the parts of the world that belong to the pass: opaque (0) or translucent (1), as the
    // world's display settings switch them. StatusBadArgument without a device; a failing single
    // draw skips that body and the rest goes on, so the status is cleared at the end.
    virtual BOOL DrawDebugBodies(PhysicsUtil::CBulletWorld& world, CDevice3D11* device, BOOL translucentPass,
                                 CStatus* pStatus);

protected:
    // Every draw of the debug view passes here: the primitive placed and coloured, then drawn.
    virtual BOOL DrawPrimitive(CPrimitive11& primitive, const Platform::Matrix& placement,
                               const Platform::Float4& colour, CDevice3D11* device, CStatus* pStatus);

    CPrimitiveSphere11& GetSphere() { return m_sphere; }
    CPrimitiveCube11& GetCube() { return m_cube; }
    CPrimitiveSimpleMesh11& GetSimpleMesh() { return m_simpleMesh; }

private:
    struct SPass;
    void DrawBody(const SPass& pass, const btCollisionObject& object, const Platform::Float4& counterColour);
    BOOL DrawShape(const SPass& pass, const btCollisionObject& object, const Platform::Float4& colour);
    void DrawJoint(const SPass& pass, btTypedConstraint& constraint);
    void DrawRecoveryRange(const SPass& pass);

    CPrimitiveSphere11 m_sphere;
    CPrimitiveCube11 m_cube;
    CPrimitiveSimpleMesh11 m_simpleMesh;
    CPrimitive11* m_panel = nullptr;
    CDevice3D11* m_createdOn = nullptr;
};

} // namespace Direct3DUtil
