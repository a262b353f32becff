// A model with bones, rigid bodies and joints built in a few lines, and a created physics world with
// the model's physics in it.
#pragma once

#include "Bullet/BulletWorldModelPMX.h"
#include "Bullet/PhysicsFrame.h"
#include "PhysicsModels.h"

#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace PhysicsUtil {

// Fills the model file the way the PMX reader leaves it and links the model's elements.
inline void BuildModel(DocData::CDocModel& model, const std::vector<SRigBone>& bones,
                       const std::vector<SRigBody>& bodies, const std::vector<SRigJoint>& joints = {}) {
    CStatus status;
    ASSERT_TRUE(BuildRigModel(model, bones, bodies, joints, &status));
}

// A created world with one model's physics attached and built.
class CPhysicsScene {
public:
    CPhysicsScene() {
        CStatus status;
        EXPECT_TRUE(m_world.Create(&status));
    }
    CPhysicsScene(const CPhysicsScene&) = delete;

    BOOL Build(const std::vector<SRigBone>& bones, const std::vector<SRigBody>& bodies,
               const std::vector<SRigJoint>& joints = {}) {
        BuildModel(m_model, bones, bodies, joints);
        return Attach();
    }
    BOOL Attach() {
        CStatus status;
        m_physics.SetWorld(&m_world);
        const BOOL built = m_physics.Create(m_model, &status);
        EXPECT_EQ(status.GetStatus(), StatusSuccess);
        UpdatePose();
        return built;
    }
    void UpdatePose() {
        CStatus status;
        EXPECT_TRUE(m_model.GetBones().UpdatePose(0, m_model.GetPlacement(), 1, 0, &status));
        EXPECT_TRUE(m_model.GetBones().UpdatePose(1, m_model.GetPlacement(), 1, 0, &status));
    }
    void PlayFrame(uint32_t frame) {
        CStatus status;
        EXPECT_TRUE(
            PlayPhysicsFrame(m_world, m_physics, m_model, DocData::TimeOfFrame(frame), nullptr, &status));
    }
    void BonesFromBodies(uint32_t frame = 0) {
        CStatus status;
        EXPECT_TRUE(m_physics.UpdateBonesFromBodies(m_model, frame, &status));
    }
    void BodiesFromBones() {
        CStatus status;
        EXPECT_TRUE(m_physics.UpdateBodiesFromBones(m_model, &status));
    }

    CBulletWorld& World() { return m_world; }
    CBulletWorldModelPMX& Physics() { return m_physics; }
    DocData::CDocModel& Model() { return m_model; }
    DocData::CBoneMatrix& Pose(uint32_t bone) { return *m_model.GetBones().GetBoneMatrices().GetAt(bone); }
    btRigidBody& BoneBody(uint32_t bone) { return *m_physics.GetBoneBodySet().GetBody(bone); }
    btRigidBody& PMXBody(uint32_t k) { return *m_physics.GetPMXBodySet().GetBody(k); }
    btDefaultMotionState& PMXMotion(uint32_t k) { return *m_physics.GetPMXBodySet().GetMotionState(k); }
    btDefaultMotionState& BoneMotion(uint32_t bone) {
        return *m_physics.GetBoneBodySet().GetMotionState(bone);
    }

private:
    CBulletWorld m_world;
    DocData::CDocModel m_model;
    CBulletWorldModelPMX m_physics;
};

// Two hands whose bones stand in a row along X, each bone 0.1 further than the last.
class CFakeHands : public IPhysicsHands {
public:
    BOOL IsHandValid(uint32_t hand) const override { return valid[hand]; }
    float GetGrabAngle(uint32_t hand) const override { return grab[hand]; }
    Platform::Matrix GetBoneWorldMatrix(uint32_t hand, uint32_t bone) const override {
        return Platform::MatrixTranslation(origin[hand] + 0.1f * float(bone), height, 0);
    }
    Platform::Float3 GetBoneBoxSize(uint32_t) const override { return {0.01f, 0.02f, 0.03f}; }
    uint32_t IsHandModelMissing() const override { return missing; }

    BOOL valid[2] = {0, 0};
    float grab[2] = {0, 0};
    float origin[2] = {-1, 1};
    float height = 2;
    uint32_t missing = 0;
};

// Puts a body somewhere, as the simulation would have.
inline void MoveBodyTo(btRigidBody& body, btDefaultMotionState& motion, const btTransform& transform) {
    body.setCenterOfMassTransform(transform);
    motion.m_graphicsWorldTrans = transform;
}

} // namespace PhysicsUtil
