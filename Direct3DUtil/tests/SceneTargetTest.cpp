// The scene drawn as the program draws it, through the device manager with a real camera: bone
// markers and physics bodies stand where the model's bones and bodies are, and the presented frame
// is opaque.
#include "Direct3DUtil/SceneTarget.h"

#include "Bullet/tests/PhysicsModels.h"

#include <gtest/gtest.h>

using namespace Direct3DUtil;
using namespace DocData;
using Platform::Float3;

namespace {

constexpr uint32_t Width = 320, Height = 240;

class SceneTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        CStatus status;
        ASSERT_TRUE(scene.Create(Width, Height, &status)) << std::hex << status.GetStatus();
        CDocModel built;
        ASSERT_TRUE(PhysicsUtil::BuildChainModel(built, &status));
        ASSERT_TRUE(models.AddWithHandle(std::move(built), &model, &status));
        ASSERT_TRUE(scene.AddModel(model, &mesh, 1, &status)) << std::hex << status.GetStatus();
        // The chains hang between heights 2.8 and 11 across x from -4.5 to 4.5; the camera stands off
        // the origin, so a drawable placed at another scale than the model's lands elsewhere.
        Platform::Float4x4 pose;
        Platform::StoreFloat4x4(&pose, Platform::MatrixTranslation(1.0f, 7.0f, -22.0f));
        scene.GetCamera().SetPoseMatrix(&pose.m[0][0]);
        CDevice3DManagerState& state = scene.GetState();
        state.GetClearColor() = {0, 0, 0, 1};
        state.GetEnablePhysics() = 0; // the bodies stay where the model places them
        PhysicsUtil::CBulletWorldSettings& physics = state.GetPhysicsSettings();
        *physics.GetRenderRigidBodyPMX() = 0;
        *physics.GetRenderJointPMX() = 0;
    }

    // The pixel where the mesh's own placement puts a model-space point.
    std::pair<int, int> Projected(const Float3& p) {
        CStatus status;
        const Platform::Matrix toClip = mesh.Get(&status)->GetModelToClip(scene.Pass());
        const Platform::Vector clip =
            Platform::Vector4Transform(Platform::VectorSet(p.x, p.y, p.z, 1), toClip);
        const float w = Platform::VectorGetW(clip);
        return {int((Platform::VectorGetX(clip) / w + 1) / 2 * Width),
                int((1 - Platform::VectorGetY(clip) / w) / 2 * Height)};
    }

    // Whether anything but the black background lies within three pixels of the point.
    bool DrawnNear(const Float3& p) {
        const auto [x, y] = Projected(p);
        const std::vector<uint8_t>& frame = scene.GetFrame();
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const int px = x + dx, py = y + dy;
                if (px < 0 || py < 0 || px >= int(Width) || py >= int(Height))
                    continue;
                const uint8_t* pixel = &frame[(size_t(py) * Width + px) * 4];
                if (pixel[0] > 4 || pixel[1] > 4 || pixel[2] > 4)
                    return true;
            }
        return false;
    }

    MMDFileUtil::CFilePMX& File() {
        CStatus status;
        return model.Get(&status)->GetModelFile();
    }

    void Draw() {
        CStatus status;
        ASSERT_TRUE(scene.RenderFrame(0, &status)) << std::hex << status.GetStatus();
        ASSERT_EQ(scene.GetFrame().size(), size_t(Width) * Height * 4);
    }

    CSceneTarget scene;
    CDocModelStore models;
    CDocModelHandle model;
    CPrimitiveMeshHandle mesh;
};

Float3 At(const float* p) {
    return {p[0], p[1], p[2]};
}

TEST_F(SceneTargetTest, EachBoneMarkerLiesOnItsBone) {
    scene.GetState().GetRenderBone() = 1;
    Draw();
    const auto& bones = File().GetBones();
    ASSERT_EQ(bones.GetCount(), 101u);
    for (uint32_t i = 0; i < bones.GetCount(); ++i) {
        const Float3 head = At(bones.GetAt(i)->GetPosition());
        const Float3 tail = At(bones.GetAt(i)->GetTailOffset());
        const Float3 middle = {head.x + tail.x / 2, head.y + tail.y / 2, head.z + tail.z / 2};
        EXPECT_TRUE(DrawnNear(middle)) << "bone " << i;
    }
    // Off the bones the frame stays empty: between two chains, halfway down.
    EXPECT_FALSE(DrawnNear({0, 6.0f, 0}));
}

TEST_F(SceneTargetTest, EachPhysicsBodyLiesWhereTheModelPlacesIt) {
    *scene.GetState().GetPhysicsSettings().GetRenderRigidBodyPMX() = 1;
    Draw();
    const auto& bodies = File().GetRigidBodies();
    ASSERT_EQ(bodies.GetCount(), 100u);
    for (uint32_t k = 0; k < bodies.GetCount(); ++k)
        EXPECT_TRUE(DrawnNear(At(bodies.GetAt(k)->GetPosition()))) << "body " << k;
    EXPECT_FALSE(DrawnNear({0, 6.0f, 0}));
}

TEST_F(SceneTargetTest, TheFrameIsOpaqueUnderTranslucentBodies) {
    *scene.GetState().GetPhysicsSettings().GetRenderRigidBodyPMX() = 1;
    *scene.GetState().GetPhysicsSettings().GetRenderJointPMX() = 1;
    scene.GetState().GetRenderBone() = 1;
    Draw();
    const std::vector<uint8_t>& frame = scene.GetFrame();
    size_t translucent = 0;
    for (size_t i = 3; i < frame.size(); i += 4)
        translucent += frame[i] != 255;
    EXPECT_EQ(translucent, 0u);
    EXPECT_TRUE(DrawnNear(At(File().GetRigidBodies().GetAt(0)->GetPosition())));
}

} // namespace
