// The physics of one PMX model in a scene: one bone body per bone (shaped after the bone's
// bone-following PMX body, else after the bone segment) with joints to the parent's, and the model's
// own PMX rigid bodies and 6-DOF spring joints, all in the dynamics world of the scene's CBulletWorld.
// Every frame the bodies that follow bones are put on the pose before the step
// (UpdateBodiesFromBones) and the bones of bodies a hand moved and of simulated bodies take the
// result after it (UpdateBonesFromBodies), within per-body budgets, with the bone recovery while a
// hand grabs. Left alone by the hands, a model keeps its pose: only physics moves its physics bones.
#pragma once

#include "Bullet/BulletWorld.h"
#include "Doc/DocModel.h"

#include <LinearMath/btAlignedObjectArray.h>
#include <LinearMath/btTransform.h>
#include <vector>

namespace PhysicsUtil {

class CBulletWorldModelPMX {
public:
    using PMXRigidBody = MMDFileUtil::CFilePMX::CRigidBody;
    using PMXJoint = MMDFileUtil::CFilePMX::CJoint;
    using PMXRigidBodies = CVecArray<PMXRigidBody>;
    using PMXJoints = CVecArray<PMXJoint>;
    using Bones = DocData::CDocBones;

    CBulletWorldModelPMX() = default;
    CBulletWorldModelPMX(const CBulletWorldModelPMX&) = delete;
    CBulletWorldModelPMX& operator=(const CBulletWorldModelPMX&) = delete;

    virtual const CBulletWorld* GetWorld() const { return m_world; }
    virtual const CRigidBodies& GetBoneBodySet() const { return m_boneBodies; }
    virtual const CJoints& GetBoneJointSet() const { return m_boneJoints; }
    virtual const CRigidBodies& GetPMXBodySet() const { return m_pmxBodies; }
    virtual const CJoints& GetPMXJointSet() const { return m_pmxJoints; }
    virtual CBulletWorld* GetWorld() { return m_world; }
    virtual CRigidBodies& GetBoneBodySet() { return m_boneBodies; }
    virtual CJoints& GetBoneJointSet() { return m_boneJoints; }
    virtual CRigidBodies& GetPMXBodySet() { return m_pmxBodies; }
    virtual CJoints& GetPMXJointSet() { return m_pmxJoints; }

    // Destroy, then binds the four sets to the world's dynamics world (the world must not be null).
    virtual void SetWorld(CBulletWorld* world);
    virtual ~CBulletWorldModelPMX();

    // Destroy, then builds the bone bodies, the bone joints, the PMX bodies and the PMX joints.
    virtual BOOL Create(DocData::CDocModel& model, CStatus* pStatus);
    // Empties the joint sets before the body sets they link.
    virtual void Destroy();
    // The world is going with this model: its joints go now, and its bodies stay in the world for the
    // world's own end to take out of the broadphase at once, rather than each leaving it through the
    // pair cache; Destroy deletes them once the world is gone, which it must be by then.
    virtual void AbandonWorld();
    virtual BOOL CreateBoneBodies(const Bones& bones, const PMXRigidBodies& rigidBodies, CStatus* pStatus);
    virtual BOOL CreateBoneJoints(const Bones& bones, const PMXRigidBodies& rigidBodies,
                                  const PMXJoints& joints, CStatus* pStatus);
    // A value of a record that is not finite takes a safe one: 0 for dampings, friction, restitution,
    // limits and springs, the place of the record's bone for a position, no turn for a rotation.
    virtual BOOL CreateRigidBodies(const Bones& bones, const PMXRigidBodies& rigidBodies, CStatus* pStatus);
    virtual BOOL CreateJoints(const Bones& bones, const PMXRigidBodies& rigidBodies, const PMXJoints& joints,
                              CStatus* pStatus);
    // The first mode-0 PMX body of the bone, in file order; StatusNotFound without one.
    virtual BOOL FindBoneRigidBody(const PMXRigidBody*& found, uint32_t bone, const Bones& bones,
                                   const PMXRigidBodies& rigidBodies, CStatus* pStatus) const;
    // The first PMX joint that links a body of the bone with a body of one of its ancestors;
    // StatusNotFound without one.
    virtual BOOL FindJointToAncestor(const PMXJoint*& found, uint32_t bone, const Bones& bones,
                                     const PMXRigidBodies& rigidBodies, const PMXJoints& joints,
                                     CStatus* pStatus) const;

    // After a step: the bones take what the bodies did (BulletBonesFromBodies.cpp). frame is the
    // motion time in whole frames, the target of the bone recovery.
    virtual BOOL UpdateBonesFromBodies(DocData::CDocModel& model, uint32_t frame, CStatus* pStatus);
    // Moves a bone that cannot be translated by turning its parent (or, past parents that cannot
    // turn, an ancestor); offset is in the parent's model space.
    virtual BOOL MoveBoneByParentRotation(Bones& bones, uint32_t bone, Platform::Vector offset,
                                          CStatus* pStatus);
    // Before a step: the bodies that follow bones go where the pose puts them (BulletBodiesFromBones.cpp).
    virtual BOOL UpdateBodiesFromBones(DocData::CDocModel& model, CStatus* pStatus);
    // Every body, simulated ones too, put at rest where the pose puts its bone: bodies made for a model
    // that already holds a pose (listed again by an undo) go on from that pose, not from the rest pose.
    virtual void PlaceBodiesOnPose(DocData::CDocModel& model);

    // Clears the pose of every shown bone whose head lies within 1.0 of the point (model space).
    virtual void ResetBonesNearPoint(Bones& bones, Platform::Vector point);
    // Adds the bone joints to the simulation or takes them out, as EnableBoneJoint says.
    virtual void UpdateBoneJoints();

    uint32_t GetBoneJointsInWorld() const { return m_boneJointsInWorld; }
    // 1 while the bone bodies take part in the simulation. Only hand bodies touch them and only the
    // bone joints link them, so without either (and while the debug view does not draw them) they
    // rest outside the world, put on their bones only while bones follow their bodies, and come back
    // on their bones as soon as one of these is there.
    uint32_t GetBoneBodiesInWorld() const { return m_boneBodiesInWorld; }

private:
    void PlaceBoneBodies(const DocData::CDocModel& model);
    void RefreshBoneBodyKinds(const DocData::CDocModel& model);
    void RefreshPMXBodyKinds(bool visible);
    void UpdatePMXBodiesFromBones(DocData::CDocModel& model);
    void UpdateBoneBodiesInWorld(bool wanted);
    // The bone's pose that would put its bone where the body is: transform T, start transform S. False
    // when that pose is not finite.
    BOOL ImpliedPose(const Bones& bones, uint32_t bone, const btTransform& current, const btTransform& start,
                     const Platform::Matrix& inversePlacement, const Platform::Matrix* parentGlobal,
                     Platform::Float3* pTranslation, Platform::Vector* pRotation) const;
    void UpdateBonesFromBoneBodies(DocData::CDocModel& model, uint32_t frame,
                                   const Platform::Matrix& inversePlacement);
    void UpdateBonesFromPMXBodies(DocData::CDocModel& model, const Platform::Matrix& inversePlacement);
    void UpdateBoneFromBody(DocData::CDocModel& model, uint32_t bone, uint32_t frame,
                            const Platform::Matrix& inversePlacement);
    // Eases a bone near a grabbing hand toward the recovery target.
    void RecoverBone(DocData::CDocModel& model, uint32_t bone, uint32_t frame, Platform::Vector translation,
                     Platform::Vector rotation);
    // Moves a bone toward the pose its body implies, within the body's budgets.
    void FollowBoneBody(Bones& bones, uint32_t bone, Platform::Vector translation, Platform::Vector rotation);
    BOOL IsBoneNearHand(const DocData::CDocModel& model, uint32_t bone) const;
    // Whether the bone body is still where the last placement put it.
    bool IsBoneBodyWherePlaced(uint32_t bone) const;
    // Which bone bodies a hand moved in the last step: those it touched and, while the bone joints
    // link them, every body linked to one of those.
    void MarkBoneBodiesMovedByHands(const Bones& bones);

    CBulletWorld* m_world = nullptr;
    CRigidBodies m_boneBodies;
    CJoints m_boneJoints;
    CRigidBodies m_pmxBodies;
    CJoints m_pmxJoints;
    uint32_t m_boneJointsInWorld = 0;
    uint32_t m_boneBodiesInWorld = 0;
    uint32_t m_boneBodiesPlaced = 0; // by the last UpdateBodiesFromBones
    // Where each bone body was last put on its bone (none before the first placement). A body still
    // there has been moved by nothing since (no hand, joint or step), so it holds nothing new for its
    // bone: only what the bone was when the body was put there, which may be stale by now (a seek or
    // the bodies' own bones changed the parents' matrices since).
    btAlignedObjectArray<btTransform> m_boneBodyPlacements;
    // Per bone body, whether a hand moved it in the last step (MarkBoneBodiesMovedByHands).
    std::vector<uint8_t> m_movedByHand;
    // What the collision kinds and joint tags were last set for (KindsFor bits); KindsUnset after
    // bodies are made.
    static constexpr uint32_t KindsForShown = 1, KindsForFollowing = 2, KindsUnset = 0xFFFFFFFF;
    uint32_t m_kindsSetFor = KindsUnset;
};

} // namespace PhysicsUtil
