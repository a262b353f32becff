// Physics of a model with a 1-byte bone index and 300 bones: a stored 255 is no bone, as the reader
// reads it, not bone 255.
#include "PhysicsRig.h"

namespace PhysicsUtil {
namespace {

constexpr uint32_t BoneCount = 300;
constexpr uint32_t NoneByte = 0xFF;

class ByteIndexModelTest : public ::testing::Test {
protected:
    // Every bone is a root but bone 1, a child of bone 0. Bones 1 and 256 only turn, so that each
    // would get a joint to its parent. Body 0 is simulated, body 1 follows its bone; both name the
    // none byte.
    void SetUp() override {
        std::vector<SRigBone> bones(BoneCount, SRigBone{.parent = NoneByte});
        for (uint32_t i = 0; i < BoneCount; ++i)
            bones[i].position = {0.01f * float(i), 0, 0};
        bones[1].parent = 0;
        bones[1].flags = bones[256].flags = 0x0002;
        m_scene.Model().GetModelFile().GetGlobals()[MMDFileUtil::CFilePMX::GlobalBoneIndexSize] = 1;
        ASSERT_TRUE(
            m_scene.Build(bones, {{.bone = NoneByte, .position = {5, 0, 0}, .mode = 1},
                                  {.bone = NoneByte, .shape = 2, .position = {-5, 0, 0}, .group = 1}}));
    }
    CPhysicsScene m_scene;
};

TEST_F(ByteIndexModelTest, BodiesOnTheNoneByteFollowAndMoveNoBone) {
    // Bone 255 builds its own body, not one from the record that names the none byte.
    EXPECT_EQ(m_scene.BoneBody(NoneByte).getCollisionShape()->getShapeType(), BOX_SHAPE_PROXYTYPE);

    *m_scene.Pose(NoneByte).GetPoseTranslation() = {0, 3, 0};
    m_scene.UpdatePose();
    m_scene.BodiesFromBones();
    EXPECT_EQ(m_scene.PMXMotion(1).m_graphicsWorldTrans.getOrigin(), btVector3(-5, 0, 0))
        << "the following body stays off bone 255";

    // Only the PMX bodies move bones here: bone 255's own body took the pose above.
    *m_scene.World().GetSettings()->GetUpdateBoneByBoneRigidBody() = 0;
    *m_scene.Pose(NoneByte).GetPoseTranslation() = {};
    MoveBodyTo(m_scene.PMXBody(0), m_scene.PMXMotion(0),
               btTransform(btQuaternion(btVector3(0, 0, 1), 0.5f), btVector3(5, -1, 0)));
    m_scene.BonesFromBodies();
    const Platform::Float3& moved = *m_scene.Pose(NoneByte).GetPoseTranslation();
    EXPECT_EQ(moved.x, 0.0f);
    EXPECT_EQ(moved.y, 0.0f);
    EXPECT_EQ(moved.z, 0.0f);
    EXPECT_EQ(Platform::VectorGetW(*m_scene.Pose(NoneByte).GetPoseRotation()), 1.0f)
        << "the simulated body leaves bone 255 unturned";

    for (uint32_t frame = 1; frame <= 10; ++frame)
        m_scene.PlayFrame(frame);
    EXPECT_EQ(m_scene.Pose(NoneByte).GetPoseTranslation()->y, 0.0f);
}

TEST_F(ByteIndexModelTest, ABoneWhoseParentIsTheNoneByteGetsNoJoint) {
    const CJoints& joints = m_scene.Physics().GetBoneJointSet();
    EXPECT_NE(joints.FindSpring(1), nullptr);
    EXPECT_EQ(joints.FindSpring(256), nullptr);
}

} // namespace
} // namespace PhysicsUtil
