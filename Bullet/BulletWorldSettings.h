// The switches and values that steer a physics world: debug drawing, which way transforms flow between
// bones and bodies, bone recovery, the desktop panel and the per-frame scales and time step. One copy
// travels in the shared render state; the 3D world copies it into each physics world every frame.
#pragma once

#include <cstdint>

namespace PhysicsUtil {

class CBulletWorldSettings {
public:
    CBulletWorldSettings() = default;
    CBulletWorldSettings(const CBulletWorldSettings&) = default;
    CBulletWorldSettings& operator=(const CBulletWorldSettings&) = default;
    virtual ~CBulletWorldSettings() = default;
    virtual uint32_t* GetRenderImagePanel() { return &m_renderImagePanel; }
    virtual uint32_t* GetRenderBoneRigidBody() { return &m_renderBoneRigidBody; }
    virtual uint32_t* GetRenderBoneJoint() { return &m_renderBoneJoint; }
    virtual uint32_t* GetRenderRigidBodyPMX() { return &m_renderRigidBodyPMX; }
    virtual uint32_t* GetRenderJointPMX() { return &m_renderJointPMX; }
    virtual uint32_t* GetUpdateBoneByBoneRigidBody() { return &m_updateBoneByBoneRigidBody; }
    virtual uint32_t* GetUpdateBoneByRigidBody() { return &m_updateBoneByRigidBody; }
    virtual uint32_t* GetUpdateBoneRigidBodyByBone() { return &m_updateBoneRigidBodyByBone; }
    virtual uint32_t* GetUpdateRigidBodyByBone() { return &m_updateRigidBodyByBone; }
    virtual uint32_t* GetBoneRestoreMode() { return &m_boneRestoreMode; }
    virtual uint32_t* GetRenderImagePanelCloser() { return &m_renderImagePanelCloser; }
    virtual uint32_t* GetRenderImagePanelFacing() { return &m_renderImagePanelFacing; }
    virtual float* GetImagePanelSize() { return &m_imagePanelSize; }
    virtual float* GetFixedTimeStep() { return &m_fixedTimeStep; }
    virtual float* GetHandScale() { return &m_handScale; }
    virtual float* GetViewScale() { return &m_viewScale; }
    virtual uint32_t* GetEnableBoneJoint() { return &m_enableBoneJoint; }
    virtual float* GetEffectiveRangeOfBoneRestration() { return &m_effectiveRangeOfBoneRestration; }
    virtual const uint32_t* GetRenderImagePanel() const { return &m_renderImagePanel; }
    virtual const uint32_t* GetRenderBoneRigidBody() const { return &m_renderBoneRigidBody; }
    virtual const uint32_t* GetRenderBoneJoint() const { return &m_renderBoneJoint; }
    virtual const uint32_t* GetRenderRigidBodyPMX() const { return &m_renderRigidBodyPMX; }
    virtual const uint32_t* GetRenderJointPMX() const { return &m_renderJointPMX; }
    virtual const uint32_t* GetUpdateBoneByBoneRigidBody() const { return &m_updateBoneByBoneRigidBody; }
    virtual const uint32_t* GetUpdateBoneByRigidBody() const { return &m_updateBoneByRigidBody; }
    virtual const uint32_t* GetUpdateBoneRigidBodyByBone() const { return &m_updateBoneRigidBodyByBone; }
    virtual const uint32_t* GetUpdateRigidBodyByBone() const { return &m_updateRigidBodyByBone; }
    virtual const uint32_t* GetBoneRestoreMode() const { return &m_boneRestoreMode; }
    virtual const uint32_t* GetRenderImagePanelCloser() const { return &m_renderImagePanelCloser; }
    virtual const uint32_t* GetRenderImagePanelFacing() const { return &m_renderImagePanelFacing; }
    virtual const float* GetImagePanelSize() const { return &m_imagePanelSize; }
    virtual const float* GetFixedTimeStep() const { return &m_fixedTimeStep; }
    virtual const float* GetHandScale() const { return &m_handScale; }
    virtual const float* GetViewScale() const { return &m_viewScale; }
    virtual const uint32_t* GetEnableBoneJoint() const { return &m_enableBoneJoint; }
    virtual const float* GetEffectiveRangeOfBoneRestration() const {
        return &m_effectiveRangeOfBoneRestration;
    }

private:
    uint32_t m_renderImagePanel = 1;
    uint32_t m_renderBoneRigidBody = 0;
    uint32_t m_renderBoneJoint = 0;
    uint32_t m_renderRigidBodyPMX = 0;
    uint32_t m_renderJointPMX = 0;
    uint32_t m_updateBoneByBoneRigidBody = 1;
    uint32_t m_updateBoneByRigidBody = 1;
    uint32_t m_updateBoneRigidBodyByBone = 1; // set to 1 whenever the settings are loaded
    uint32_t m_updateRigidBodyByBone = 1;     // loaded as a copy of UpdateBoneByRigidBody
    uint32_t m_boneRestoreMode = 1; // 0 none, 1 to the motion, 2 to the initial pose, 3 both by grip
    uint32_t m_renderImagePanelCloser = 1;
    uint32_t m_renderImagePanelFacing = 1;
    float m_imagePanelSize = 1.0f;
    float m_fixedTimeStep = 0.0f; // seconds a step simulates; 0: the measured time
    float m_handScale = 1.0f;     // divides hand sizes and positions
    float m_viewScale = 1.0f;     // divides panel sizes and positions
    uint32_t m_enableBoneJoint = 0;
    float m_effectiveRangeOfBoneRestration = 1.5f; // recovery range in physics units
};

} // namespace PhysicsUtil
