// A model with bones, rigid bodies and joints built in a few lines, and a created physics world with
// the model's physics in it.
#pragma once

#include "Bullet/BulletWorldModelPMX.h"
#include "Bullet/PhysicsFrame.h"

#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace PhysicsUtil {

inline constexpr uint32_t NoBone = 0xFFFFFFFF;

struct SRigBone {
    Platform::Float3 position = {};
    uint32_t parent = NoBone;
    Platform::Float3 tail = {0, 1, 0}; // tail offset
    uint16_t flags = 0x0002 | 0x0004;  // rotatable, translatable
};

struct SRigBody {
    uint32_t bone = 0;
    uint8_t shape = 0; // 0 sphere, 1 box, 2 capsule
    Platform::Float3 size = {0.5f, 0.5f, 0.5f};
    Platform::Float3 position = {};
    Platform::Float3 rotation = {};
    uint8_t mode = 0;
    float mass = 1.0f;
    uint8_t group = 0;
    uint16_t mask = 0xFFFF;
};

struct SRigJoint {
    uint32_t bodyA = 0, bodyB = 1;
    Platform::Float3 position = {}, rotation = {};
    Platform::Float3 linearLower = {}, linearUpper = {}, angularLower = {}, angularUpper = {};
    Platform::Float3 linearSpring = {}, angularSpring = {};
};

inline void SetFloats(float* target, const Platform::Float3& v) {
    target[0] = v.x;
    target[1] = v.y;
    target[2] = v.z;
}

// Fills the model file the way the PMX reader leaves it and links the model's elements.
inline void BuildModel(DocData::CDocModel& model, const std::vector<SRigBone>& bones,
                       const std::vector<SRigBody>& bodies, const std::vector<SRigJoint>& joints = {}) {
    CStatus status;
    MMDFileUtil::CFilePMX& file = model.GetModelFile();
    ASSERT_TRUE(file.GetBones().Resize(uint32_t(bones.size()), &status));
    for (uint32_t i = 0; i < bones.size(); ++i) {
        auto& bone = *file.GetBones().GetAt(i);
        SetFloats(bone.GetPosition(), bones[i].position);
        SetFloats(bone.GetTailOffset(), bones[i].tail);
        SetFloats(bone.GetFixedAxis(), bones[i].tail);
        bone.GetParent() = bones[i].parent;
        bone.GetFlags() = bones[i].flags;
    }
    ASSERT_TRUE(file.GetRigidBodies().Resize(uint32_t(bodies.size()), &status));
    for (uint32_t k = 0; k < bodies.size(); ++k) {
        auto& body = *file.GetRigidBodies().GetAt(k);
        const SRigBody& rig = bodies[k];
        body.GetBone() = rig.bone;
        body.GetShape() = rig.shape;
        SetFloats(body.GetSize(), rig.size);
        SetFloats(body.GetPosition(), rig.position);
        SetFloats(body.GetRotation(), rig.rotation);
        body.GetPhysicsMode() = rig.mode;
        body.GetMass() = rig.mass;
        body.GetGroup() = rig.group;
        body.GetNoCollisionMask() = rig.mask;
        if (rig.mode != 0 && rig.bone < bones.size())
            file.GetBones().GetAt(rig.bone)->GetPhysicsDriven() = 1;
    }
    ASSERT_TRUE(file.GetJoints().Resize(uint32_t(joints.size()), &status));
    for (uint32_t k = 0; k < joints.size(); ++k) {
        auto& joint = *file.GetJoints().GetAt(k);
        const SRigJoint& rig = joints[k];
        joint.GetBodyA() = rig.bodyA;
        joint.GetBodyB() = rig.bodyB;
        SetFloats(joint.GetPosition(), rig.position);
        SetFloats(joint.GetRotation(), rig.rotation);
        SetFloats(joint.GetLinearLowerLimit(), rig.linearLower);
        SetFloats(joint.GetLinearUpperLimit(), rig.linearUpper);
        SetFloats(joint.GetAngularLowerLimit(), rig.angularLower);
        SetFloats(joint.GetAngularUpperLimit(), rig.angularUpper);
        SetFloats(joint.GetLinearSpring(), rig.linearSpring);
        SetFloats(joint.GetAngularSpring(), rig.angularSpring);
    }
    ASSERT_TRUE(model.InitElements(&status));
    model.AttachElements();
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
        EXPECT_TRUE(PlayPhysicsFrame(m_world, m_physics, m_model, frame, nullptr, &status));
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
