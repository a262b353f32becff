// The 3D world's motion clock and frame order with a recording physics world, its physics reset, the
// model mesh's morphs on a small model made here, the physics debug and bone-marker passes read back,
// and a whole device-manager frame drawing a world that the world factory made.
#include "Direct3DUtil/Device3DWorld11.h"
#include "Direct3DUtil/SceneTarget.h"
#include "Direct3DUtil/tests/Device3DManagerDoubles.h"
#include "Direct3DUtil/tests/DeviceFixture.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btDefaultMotionState.h>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace Direct3DUtil;
using namespace Platform;
using DocData::CDocModel;
using DocData::CDocModelHandle;
using DocData::CDocModelStore;
using MMDFileUtil::CFilePMX;
using MMDFileUtil::STVertex;

namespace {

// All bits set, the "no index" mark. FillModel uses it for absent textures and for the root bone's
// missing parent; as the target of a material morph it reaches every material instead.
constexpr uint32_t None = 0xFFFFFFFF;

// The expectations put one frame at 100 time units and let the clock stop only once it stands on
// the last frame. From 9990, still frame 99, a step of 50 is taken whole and lands on 10040, past
// the 10000 where frame 100 starts; from 10000 or 10040 nothing is added. A last frame of 0
// therefore never lets the clock leave 0.
TEST(MotionClock, AdvancesOnlyWhilePlayingShortOfTheLastFrame) {
    struct Case {
        uint32_t state, lastFrame, time, interval, expected;
    } cases[] = {
        {CMotionState::Playing, 100, 0, 50, 50},        {CMotionState::Playing, 100, 9990, 50, 10040},
        {CMotionState::Playing, 100, 10000, 50, 10000}, {CMotionState::Playing, 100, 10040, 50, 10040},
        {CMotionState::Playing, 0, 0, 50, 0},           {CMotionState::Recording, 100, 0, 50, 0},
        {CMotionState::Seek, 100, 1500, 50, 1500},      {CMotionState::Stopped, 100, 0, 50, 0},
    };
    for (const Case& c : cases) {
        // A new clock for each case, so no time or state carries over from the case before.
        CDevice3DMotionControl clock;
        *clock.GetMotionState()->GetState() = c.state;
        *clock.GetLastFrame() = c.lastFrame;
        *clock.GetTime() = c.time;
        clock.Advance(c.interval);
        EXPECT_EQ(*clock.GetTime(), c.expected) << "state " << c.state << " time " << c.time;
    }
    CDevice3DMotionControl clock;
    *clock.GetTime() = 10040;
    // The overshoot still counts as the last frame: 10040 / 100 is cut down to 100, not rounded up
    // to 101.
    EXPECT_EQ(clock.GetFrame(), 100u);
}

// A physics world that records its steps and the time step each was given.
class CRecordingPhysics : public PhysicsUtil::CBulletWorld {
public:
    // Simulates nothing, as the base step is not called. It reads the time step from the settings
    // at the moment of the call, so a test sees the right value only if the world wrote it before
    // stepping.
    void Step(const Matrix&) override { steps.push_back(*GetSettings()->GetFixedTimeStep()); }
    std::vector<float> steps;
};

// A physics model that counts how often bodies were put on the bones.
class CRecordingBodies : public PhysicsUtil::CBulletWorldModelPMX {
public:
    // Counts the call and reports success without touching a body or a bone, so the counts depend
    // only on the mesh's decision to call.
    BOOL UpdateBodiesFromBones(DocData::CDocModel&, CStatus* pStatus) override {
        ++bodiesFromBones;
        return SuccessReturn(pStatus);
    }
    BOOL UpdateBonesFromBodies(DocData::CDocModel&, uint32_t, CStatus* pStatus) override {
        ++bonesFromBodies;
        return SuccessReturn(pStatus);
    }
    int bodiesFromBones = 0;
    int bonesFromBodies = 0;
};

// Puts the counting physics model in place of the mesh's own by overriding the virtual accessor.
// The mesh code has to reach its physics through GetPhysicsModel for the counts to be meaningful.
class CRecordingMesh : public CPrimitiveMesh11 {
public:
    using CPrimitiveMesh11::CPrimitiveMesh11;
    PhysicsUtil::CBulletWorldModelPMX& GetPhysicsModel() override { return bodies; }
    CRecordingBodies bodies;
};

// A quad of four vertices over two bones, one material, and the morphs a test gives.
void FillModel(CFilePMX& file, const std::vector<CFilePMX::CMorf>& morfs, uint32_t materials = 1) {
    CStatus status;
    // Every index is declared four bytes wide. The vertex index size has to agree with the faces
    // below, which are copied in as raw uint32_t values.
    for (uint8_t global : {CFilePMX::GlobalVertexIndexSize, CFilePMX::GlobalTextureIndexSize,
                           CFilePMX::GlobalMaterialIndexSize, CFilePMX::GlobalBoneIndexSize,
                           CFilePMX::GlobalMorfIndexSize, CFilePMX::GlobalRigidBodyIndexSize})
        file.GetGlobals()[global] = 4;
    std::vector<STVertex> vertices(4);
    // Left bottom, left top, right top, right bottom: the square from -1 to 1 in the plane z = 0,
    // with normals towards -Z where the cameras of these tests stand. The morph tests rely on
    // vertex 2 starting at x = 1 and on vertex 1 starting at u = 0.25.
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int i = 0; i < 4; ++i) {
        vertices[i].position[0] = corners[i][0];
        vertices[i].position[1] = corners[i][1];
        vertices[i].normal[2] = -1;
        vertices[i].uv[0] = 0.25f * float(i);
    }
    ASSERT_TRUE(file.SetVertices(vertices.data(), uint32_t(vertices.size()), &status));
    const uint32_t faces[6] = {0, 1, 2, 0, 2, 3};
    // The size is in bytes: six indices of four bytes, 24 in all, for the two triangles that share
    // the diagonal from vertex 0 to vertex 2.
    ASSERT_TRUE(file.GetFaces().Allocate(sizeof(faces), &status));
    std::memcpy(file.GetFaces().Lock(), faces, sizeof(faces));
    file.GetFaces().Unlock();
    ASSERT_TRUE(file.GetMaterials().Resize(materials, &status));
    for (uint32_t m = 0; m < materials; ++m) {
        auto& material = *file.GetMaterials().GetAt(m);
        std::fill_n(material.GetDiffuse(), 4, 1.0f);
        std::fill_n(material.GetAmbient(), 3, 1.0f);
        // The first material draws the whole quad. Further ones own no indices and exist only as
        // targets for material morphs.
        material.GetIndexCount() = m == 0 ? 6 : 0;
        material.GetTexture() = material.GetSphereTexture() = material.GetToon() = None;
    }
    ASSERT_TRUE(file.GetBones().Resize(2, &status));
    for (uint32_t i = 0; i < 2; ++i) {
        auto& bone = *file.GetBones().GetAt(i);
        // Bone 0 sits at the origin as the root and bone 1 one unit above it as its child, so bone
        // index 2 and above name no bone.
        bone.GetPosition()[1] = float(i);
        bone.GetParent() = i == 0 ? None : 0;
        bone.GetFlags() = 0x0002 | 0x0004;
    }
    ASSERT_TRUE(file.GetMorfs().Resize(uint32_t(morfs.size()), &status));
    for (size_t i = 0; i < morfs.size(); ++i)
        *file.GetMorfs().GetAt(uint32_t(i)) = morfs[i];
}

// Moves one vertex along X by dx at full weight. The vertex index is not checked here, which lets
// a test pass one beyond the quad.
CFilePMX::CMorf VertexMorf(uint32_t vertex, float dx) {
    CFilePMX::CMorf morf;
    morf.GetKind() = CFilePMX::MorfVertex;
    CStatus status;
    morf.GetVertexOffsets().Resize(1, &status);
    morf.GetVertexOffsets().GetAt(0)->GetVertex() = vertex;
    morf.GetVertexOffsets().GetAt(0)->GetOffset()[0] = dx;
    return morf;
}

// Each pair is the index of a member morph and the weight it has within the group. An index may
// name a morph that does not exist, or the group itself by way of another group; tests use both.
CFilePMX::CMorf GroupMorf(std::vector<std::pair<uint32_t, float>> members) {
    CFilePMX::CMorf morf;
    morf.GetKind() = CFilePMX::MorfGroup;
    CStatus status;
    morf.GetGroupEntries().Resize(uint32_t(members.size()), &status);
    for (size_t i = 0; i < members.size(); ++i) {
        morf.GetGroupEntries().GetAt(uint32_t(i))->GetMorf() = members[i].first;
        morf.GetGroupEntries().GetAt(uint32_t(i))->GetWeight() = members[i].second;
    }
    return morf;
}

// Fills only the diffuse colour, all four channels with the same value. In the tests operation 0
// ends up in the mesh's material factors and operation 1 in its material offsets.
CFilePMX::CMorf MaterialMorf(uint32_t material, uint8_t operation, float value) {
    CFilePMX::CMorf morf;
    morf.GetKind() = CFilePMX::MorfMaterial;
    CStatus status;
    morf.GetMaterialOffsets().Resize(1, &status);
    auto& offset = *morf.GetMaterialOffsets().GetAt(0);
    offset.GetMaterial() = material;
    offset.GetOperation() = operation;
    std::fill_n(offset.GetDiffuse(), 4, value);
    return morf;
}

// The quad model of FillModel, its elements initialised and linked, in the store.
CDocModelHandle AddModelTo(CDocModelStore& models, const std::vector<CFilePMX::CMorf>& morfs = {},
                           uint32_t materials = 1) {
    CDocModel model;
    FillModel(model.GetModelFile(), morfs, materials);
    CStatus status;
    EXPECT_TRUE(model.InitElements(&status)) << std::hex << status.GetStatus();
    CDocModelHandle handle;
    EXPECT_TRUE(models.AddWithHandle(std::move(model), &handle, &status));
    // Attached on the stored model and not on the local one, which has been moved from by now.
    handle.Get(&status)->AttachElements();
    return handle;
}

// Holds a world of its own on the scene target's device, apart from the world inside the target
// that RenderFrame draws. Members are destroyed in reverse order, so the world and its meshes go
// before the model store and the device they were built from.
class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        CStatus status;
        ASSERT_TRUE(target.Create(32, 32, &status)) << std::hex << status.GetStatus();
        ASSERT_TRUE(world.Create(target.GetDevice(), nullptr, nullptr, &status))
            << std::hex << status.GetStatus();
        params.SetState(&state);
        params.SetDevice(&target.GetDevice());
        params.SetWorld(&world);
    }

    CDocModelHandle AddDocModel(const std::vector<CFilePMX::CMorf>& morfs = {}, uint32_t materials = 1) {
        return AddModelTo(models, morfs, materials);
    }

    // Adds a mesh through the world, with physics unless told otherwise. The reference is to the
    // mesh held behind the handle, so it must not be used once the world's meshes are cleared.
    CPrimitiveMesh11& AddMesh(CDocModelHandle model, uint32_t withPhysics = 1) {
        CStatus status;
        CPrimitiveMeshHandle mesh;
        EXPECT_TRUE(world.AddModel(&target.GetDevice(), model, &mesh, nullptr, withPhysics, &status))
            << std::hex << status.GetStatus();
        return *mesh.Get(&status);
    }

    void SetMotion(uint32_t motionState) {
        *world.GetMotionControl().GetMotionState()->GetState() = motionState;
    }

    CRecordingPhysics& RecordPhysics() {
        auto recording = std::make_unique<CRecordingPhysics>();
        // Taken before the move. Moving the pointer hands over ownership but leaves the object
        // where it is, so the reference stays good as long as the world keeps it.
        CRecordingPhysics& result = *recording;
        // The meshes go first, because a mesh with physics refers to the world its bodies are in,
        // and the assignment below lets go of that world.
        world.GetMeshes().Clear();
        world.GetPhysicsWorld() = std::move(recording);
        return result;
    }

    CSceneTarget target;
    CDocModelStore models;
    CDevice3DWorld11 world;
    CDevice3DManagerState state;
    CDevice3DManagerParam11 params;
};

// Each update outside a seek gives exactly one step. Its time step is 1 / rate only while playing
// at a rate above zero, and 0 otherwise. The playing case at rate 60 comes before those that
// expect 0, so a time step left over in the settings would show.
TEST_F(WorldTest, PhysicsStepsWithTheFrameRateWhilePlayingAndNeverWhileSeeking) {
    CRecordingPhysics& physics = RecordPhysics();
    struct Case {
        uint32_t motion, frameRate;
        std::vector<float> steps;
    } cases[] = {
        {CMotionState::Seek, 60, {}},          {CMotionState::Playing, 60, {1.0f / 60.0f}},
        {CMotionState::Playing, 0, {0.0f}},    {CMotionState::Stopped, 60, {0.0f}},
        {CMotionState::Recording, 60, {0.0f}},
    };
    for (const Case& c : cases) {
        physics.steps.clear();
        SetMotion(c.motion);
        state.GetFrameRate() = c.frameRate;
        CStatus status;
        EXPECT_TRUE(world.Update(params, &status));
        // Compares the whole list, so a second step in one update fails as well as a wrong value.
        // The floats must match exactly, which they do only if the world also computes 1.0f /
        // 60.0f in single precision.
        EXPECT_EQ(physics.steps, c.steps) << "motion " << c.motion << " rate " << c.frameRate;
    }
    // The motion is still Recording from the last case, which did step once, so an empty list here
    // comes from the switch alone.
    state.GetEnablePhysics() = 0;
    physics.steps.clear();
    CStatus status;
    world.Update(params, &status);
    EXPECT_TRUE(physics.steps.empty());
}

// The flag is tried as 1 and then as 0, so the second round shows that an update also takes the
// display mode back and does not merely set it.
TEST_F(WorldTest, BoneMarkersShowDisplayFlagsOnlyWhileBonesFollowTheirBodies) {
    CDocModelHandle model = AddDocModel();
    AddMesh(model);
    SetMotion(CMotionState::Stopped);
    CStatus status;
    for (const uint32_t following : {1u, 0u}) {
        *state.GetPhysicsSettings().GetUpdateBoneByBoneRigidBody() = following;
        ASSERT_TRUE(world.Update(params, &status)) << std::hex << status.GetStatus();
        EXPECT_EQ(model.Get(&status)->GetBones().GetDisplayMode(), following);
    }
}

// With the motion stopped and an interval of 10, bodies are placed once in 11 frames: 22 / 11 = 2.
// An interval of 0 means each frame, hence 22. While playing the interval has no effect and all 22
// frames place them.
TEST_F(WorldTest, BodiesFollowStillBonesEveryIntervalPlusOneFrames) {
    CDocModelHandle model = AddDocModel();
    *state.GetPhysicsSettings().GetEnableBoneJoint() = 1;
    struct Case {
        uint32_t motion, interval;
        int expected; // of 22 frames
    } cases[] = {
        {CMotionState::Stopped, 10, 2}, {CMotionState::Stopped, 0, 22}, {CMotionState::Playing, 10, 22}};
    for (const Case& c : cases) {
        // A new mesh per case starts both its call counts and its own frame counting from nothing.
        // It belongs to no world and is never built, so physics is switched on by hand and
        // UpdateFrame is called directly.
        CRecordingMesh mesh(&target.GetDevice(), model);
        mesh.GetPhysicsEnabled() = 1;
        CDevice3DMotionControl clock;
        *clock.GetMotionState()->GetState() = c.motion;
        state.GetBoneRigidBodySyncInterval() = c.interval;
        for (int frame = 0; frame < 22; ++frame)
            mesh.UpdateFrame(params, clock);
        EXPECT_EQ(mesh.bodies.bodiesFromBones, c.expected)
            << "motion " << c.motion << " interval " << c.interval;
    }
    CRecordingMesh seeking(&target.GetDevice(), model);
    seeking.GetPhysicsEnabled() = 1;
    CDevice3DMotionControl clock;
    *clock.GetMotionState()->GetState() = CMotionState::Seek;
    seeking.UpdateFrame(params, clock);
    EXPECT_EQ(seeking.bodies.bonesFromBodies, 0) << "a seek reads no bodies back before the motion";
    // Physics is not switched on for this mesh, so neither direction may be called at all,
    // whatever the motion state.
    CRecordingMesh without(&target.GetDevice(), model);
    without.UpdateFrame(params, clock);
    EXPECT_EQ(without.bodies.bodiesFromBones + without.bodies.bonesFromBodies, 0);
}

// The first mesh loses its model and cannot be rebuilt, so the reset fails. The second mesh comes
// after it and must still end up bound to the new world, not left pointing at the one that was
// replaced.
TEST_F(WorldTest, FailedPhysicsResetLeavesNoMeshInTheDeletedWorld) {
    CDocModelHandle first = AddDocModel(), second = AddDocModel();
    AddMesh(first);
    CPrimitiveMesh11& later = AddMesh(second);
    // Makes sure the second mesh really has bodies in the old world; without them the test would
    // prove nothing.
    ASSERT_GT(later.GetPhysicsModel().GetBoneBodySet().GetCount(), 0u);
    CStatus status;
    // Takes the model out of the store while its mesh stays in the world, which makes the rebuild
    // of that mesh fail.
    ASSERT_TRUE(models.RemoveByHandle(first, nullptr, &status));
    EXPECT_FALSE(world.ResetPhysicsWorld(target.GetDevice(), state, &status));
    EXPECT_EQ(later.GetPhysicsModel().GetWorld(), world.GetPhysicsWorld().get());
    // The meshes' destruction below must not reach the old world (AddressSanitizer watches).
    world.Clear();
}

TEST_F(WorldTest, PhysicsResetRebuildsEveryMeshInTheNewWorld) {
    CPrimitiveMesh11& mesh = AddMesh(AddDocModel());
    // Kept only to compare addresses. It must not be dereferenced after the reset.
    const PhysicsUtil::CBulletWorld* old = world.GetPhysicsWorld().get();
    CStatus status;
    ASSERT_TRUE(world.ResetPhysicsWorld(target.GetDevice(), state, &status))
        << std::hex << status.GetStatus();
    EXPECT_NE(world.GetPhysicsWorld().get(), old);
    EXPECT_EQ(mesh.GetPhysicsModel().GetWorld(), world.GetPhysicsWorld().get());
    // Being bound to the new world is not enough: the bone bodies must have been made again too.
    EXPECT_GT(mesh.GetPhysicsModel().GetBoneBodySet().GetCount(), 0u);
}

// The keys turn bone 0 about Z from 0 degrees at frame 0 to 90 at frame 30. Time 1500 is frame 15,
// half way, so the pose is turned by 45 degrees. Seek sets the pose from the time alone, with no
// playing up to it.
TEST_F(WorldTest, SeekingHalfwayThroughATurnDrawsTheHalfTurnedPose) {
    CDocModelHandle handle = AddDocModel();
    CStatus status;
    CDocModel& model = *handle.Get(&status);
    DocData::CDocMotionsBone track;
    track.GetBoneIndex() = 0;
    for (auto [frame, degrees] : {std::pair{0u, 0.0f}, {30u, 90.0f}}) {
        DocData::CVMDMotionBone key;
        key.GetFrame() = frame;
        Float4 q;
        StoreFloat4(&q, QuaternionRotationNormal(VectorSet(0, 0, 1, 0), degrees * Pi / 180));
        const float rotation[4] = {q.x, q.y, q.z, q.w};
        std::copy(rotation, rotation + 4, key.GetRotation());
        ASSERT_TRUE(track.GetBoneKeys().Add(key, nullptr, &status));
    }
    ASSERT_TRUE(model.GetMotions().GetBoneTracks().Add(track, nullptr, &status));
    // Drawn by the scene's own world, as the program draws it.
    CPrimitiveMeshHandle shown;
    ASSERT_TRUE(target.AddModel(handle, &shown, 1, &status)) << std::hex << status.GetStatus();
    CPrimitiveMesh11& mesh = *shown.Get(&status);

    Float4x4 view, projection;
    // The eye is 10 units in front of the quad. With a 30 degree field of view about 2.68 units
    // are visible to each side of the centre, so the tips of the turned square at 1.41 are well
    // inside the picture.
    StoreFloat4x4(&view,
                  MatrixLookToLH(VectorSet(0, 0, -10, 1), VectorSet(0, 0, 1, 0), VectorSet(0, 1, 0, 0)));
    StoreFloat4x4(&projection, MatrixPerspectiveFovLH(30 * Pi / 180, 1, 0.01f, 100));
    target.SetView(view, projection);
    // Black, so that a first colour byte above 100 can only come from the drawn quad.
    target.GetState().GetClearColor() = {0, 0, 0, 1};
    CDevice3DMotionControl& clock = target.GetWorld().GetMotionControl();
    *clock.GetMotionState()->GetState() = CMotionState::Seek;
    *clock.GetTime() = 1500;
    ASSERT_TRUE(target.RenderFrame(0, &status)) << std::hex << status.GetStatus();
    const std::vector<uint8_t>& rgba = target.GetFrame();
    ASSERT_EQ(rgba.size(), size_t(target.GetWidth()) * target.GetHeight() * 4);

    const SMeshDrawPass pass = target.Pass();
    // Projects a point of the model's plane with the same matrix the mesh is drawn with, divides
    // by w and flips Y, since rows count downwards. On the 32 pixel target, for an unmoved model,
    // x = 1.25 gives 1.25 / 2.68 = 0.47 and so column 23. A point outside the picture makes at()
    // throw.
    auto lit = [&](float x, float y) {
        const Vector clip = Vector4Transform(VectorSet(x, y, 0, 1), mesh.GetModelToClip(pass));
        const float w = VectorGetW(clip);
        const int px = int((VectorGetX(clip) / w + 1) / 2 * target.GetWidth());
        const int py = int((1 - VectorGetY(clip) / w) / 2 * target.GetHeight());
        return rgba.at((size_t(py) * target.GetWidth() + px) * 4) > 100;
    };
    // Turned by 45 degrees the unit square is a diamond: its tips stand out past the square's sides,
    // its sides leave the square's corners empty.
    EXPECT_TRUE(lit(1.25f, 0)) << "tip on +X";
    EXPECT_TRUE(lit(0, 1.25f)) << "tip on +Y";
    // The diamond covers |x| + |y| up to 1.41. This point has 1.7 and is empty, though the
    // unturned square would cover it; (1.25, 0) is inside the diamond but outside the square.
    EXPECT_FALSE(lit(0.85f, 0.85f)) << "corner of the unturned square";
    EXPECT_TRUE(lit(0, 0));
}

// Keeps the handle of the one model it builds, because weights are set on the document model while
// the mesh applies them. Build has to come before Apply and Weight.
class MorfTest : public WorldTest {
protected:
    CPrimitiveMesh11& Build(const std::vector<CFilePMX::CMorf>& morfs, uint32_t materials = 1) {
        handle = AddDocModel(morfs, materials);
        return AddMesh(handle, 0);
    }
    // Sets the weights in morph order and applies them once. Morphs beyond the end of the list
    // keep the weight they had, including one that a group gave them earlier.
    void Apply(CPrimitiveMesh11& mesh, std::vector<float> weights) {
        CStatus status;
        CDocModel& model = *handle.Get(&status);
        for (size_t i = 0; i < weights.size(); ++i)
            model.GetMorfs().SetWeight(uint32_t(i), weights[i], &status);
        ASSERT_TRUE(mesh.ApplyMorfWeights(&status)) << std::hex << status.GetStatus();
    }
    // Reads the vertex as the mesh reports it, not from the GPU; the upload test checks that the
    // two agree byte for byte.
    static STVertex Drawn(CPrimitiveMesh11& mesh, uint32_t vertex) {
        STVertex drawn{};
        CStatus status;
        EXPECT_TRUE(mesh.GetDrawnVertex(vertex, &drawn, &status));
        return drawn;
    }
    static float X(CPrimitiveMesh11& mesh, uint32_t vertex) { return Drawn(mesh, vertex).position[0]; }
    float Weight(uint32_t morf) {
        CStatus status;
        return handle.Get(&status)->GetMorfs().GetWeight(morf);
    }
    CDocModelHandle handle;
};

// Vertex 99 is not in the quad and its morph must be passed over without failing the call. For
// vertex 2 the positions are 1 + 0.3 and then 1 + 0.25 * 0.3 = 1.075, so the new weight replaces
// the old offset rather than adding to it. The way back allows for a small rounding error.
TEST_F(MorfTest, VertexMorfThereAndBackReturnsToTheBindPosition) {
    CPrimitiveMesh11& mesh = Build({VertexMorf(2, 0.3f), VertexMorf(99, 1.0f)});
    Apply(mesh, {1.0f, 1.0f});
    EXPECT_FLOAT_EQ(X(mesh, 2), 1.3f);
    Apply(mesh, {0.25f, 0.0f});
    EXPECT_FLOAT_EQ(X(mesh, 2), 1.075f);
    Apply(mesh, {0.0f, 0.0f});
    EXPECT_NEAR(X(mesh, 2), 1.0f, 1e-6f);
}

// A vertex upload that counts its calls and fails while a test says so.
class CCountingUploadMesh : public CPrimitiveMesh11 {
public:
    using CPrimitiveMesh11::CPrimitiveMesh11;
    // Counts the attempt before deciding whether to fail, so failed uploads are in the count as
    // well.
    BOOL UpdateVertexBuffer(CStatus* pStatus) override {
        ++uploads;
        return failUpload ? ErrorReturn(pStatus, StatusSystemError)
                          : CPrimitiveMesh11::UpdateVertexBuffer(pStatus);
    }
    bool failUpload = false;
    int uploads = 0;
};

// Its mesh stands outside the world, because the world would make a plain one; Create and
// BuildFromModel are therefore called here in that order. Being a member of the derived fixture,
// the mesh is destroyed before the base's models and device.
class MorfUploadTest : public MorfTest {
protected:
    CCountingUploadMesh& Build(const std::vector<CFilePMX::CMorf>& morfs) {
        handle = AddDocModel(morfs);
        CStatus status;
        mesh = std::make_unique<CCountingUploadMesh>(&target.GetDevice(), handle);
        EXPECT_TRUE(mesh->Create(&target.GetDevice(), &status));
        EXPECT_TRUE(mesh->BuildFromModel(&handle.Get(&status)->GetModelFile(), nullptr, nullptr, &status));
        return *mesh;
    }
    // Only sets the weights. The tests call ApplyMorfWeights themselves to look at its result and
    // at the number of uploads.
    void SetWeights(std::vector<float> weights) {
        CStatus status;
        for (size_t i = 0; i < weights.size(); ++i)
            handle.Get(&status)->GetMorfs().SetWeight(uint32_t(i), weights[i], &status);
    }
    std::unique_ptr<CCountingUploadMesh> mesh;
};

// The group sets morph 0 to 0.5 * 1.0 = 0.5 in place of its own 1.0, so vertex 2 ends at 1 + 0.5 *
// 0.5 = 1.25. Three active morphs on two vertices must share a single upload into the buffer
// object that was there before.
TEST_F(MorfUploadTest, AFrameOfMorfsUpdatesTheOneBufferOnceInPlace) {
    CCountingUploadMesh& mesh = Build({VertexMorf(2, 0.5f), VertexMorf(1, 0.25f), GroupMorf({{0, 1.0f}})});
    CVertexBufferStatic11& vertices = mesh.GetVertexBuffer();
    ID3D11Buffer* const buffer = vertices.GetBuffer();
    SetWeights({1.0f, 1.0f, 0.5f});
    CStatus status;
    ASSERT_TRUE(mesh.ApplyMorfWeights(&status)) << std::hex << status.GetStatus();
    EXPECT_EQ(mesh.uploads, 1);
    EXPECT_EQ(vertices.GetBuffer(), buffer);
    EXPECT_FLOAT_EQ(X(mesh, 2), 1.25f);
    std::vector<uint8_t> drawn;
    for (uint32_t v = 0; v < mesh.GetVertexCount(); ++v) {
        const STVertex vertex = Drawn(mesh, v);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&vertex);
        drawn.insert(drawn.end(), bytes, bytes + sizeof vertex);
    }
    // The comparison covers the full buffer, so a vertex left out of the upload, or a buffer of
    // another length than the four vertices, fails too.
    EXPECT_EQ(Testing::ReadBufferBytes(target.GetDevice(), buffer), drawn);
    // Nothing changed: no upload.
    ASSERT_TRUE(mesh.ApplyMorfWeights(&status));
    EXPECT_EQ(mesh.uploads, 1);
}

// Two failed attempts come before the good one. If a failure left its offsets in place, vertex 2
// would gain 0.75 each time and reach 3.25; taken back each time, it ends at 1 + 0.5 + 0.25 =
// 1.75.
TEST_F(MorfUploadTest, FailedUploadTakesTheChangesBackAndNeverAppliesAMorfTwice) {
    CCountingUploadMesh& mesh = Build({VertexMorf(2, 0.5f), VertexMorf(2, 0.25f)});
    mesh.failUpload = true;
    SetWeights({1.0f, 1.0f});
    CStatus status;
    EXPECT_FALSE(mesh.ApplyMorfWeights(&status));
    EXPECT_EQ(status.GetStatus(), StatusSystemError);
    EXPECT_FALSE(mesh.ApplyMorfWeights(&status));
    EXPECT_FLOAT_EQ(X(mesh, 2), 1.0f);
    mesh.failUpload = false;
    // The weights are not set again, so this works only if a failed call leaves the morphs marked
    // as not yet applied.
    EXPECT_TRUE(mesh.ApplyMorfWeights(&status));
    EXPECT_FLOAT_EQ(X(mesh, 2), 1.75f);
}

// At full weight the extra morph leaves u at 0.25 and only its applied weight shows 1.0. The plain
// one at weight 0.5 moves u to 0.25 + 0.5 * 0.5 = 0.5 and v to 0 - 0.25.
TEST_F(MorfTest, UVMorfMovesTexturesAndExtraUVMorfsOnlyRecordTheirWeight) {
    CFilePMX::CMorf uv, extra;
    CStatus status;
    for (auto [morf, kind] : {std::pair{&uv, uint8_t(3)}, {&extra, uint8_t(4)}}) {
        morf->GetKind() = kind;
        morf->GetUVOffsets().Resize(1, &status);
        morf->GetUVOffsets().GetAt(0)->GetVertex() = 1;
        morf->GetUVOffsets().GetAt(0)->GetOffset()[0] = 0.5f;
        morf->GetUVOffsets().GetAt(0)->GetOffset()[1] = -0.5f;
    }
    CPrimitiveMesh11& mesh = Build({uv, extra});
    Apply(mesh, {0.0f, 1.0f});
    EXPECT_FLOAT_EQ(Drawn(mesh, 1).uv[0], 0.25f);
    EXPECT_EQ(mesh.GetAppliedMorfWeights().GetAt(1)->GetWeight(), 1.0f);
    Apply(mesh, {0.5f, 1.0f});
    EXPECT_FLOAT_EQ(Drawn(mesh, 1).uv[0], 0.5f);
    EXPECT_FLOAT_EQ(Drawn(mesh, 1).uv[1], -0.25f);
}

// At weight 0.5 the translation of 2 becomes 1 and the 90 degree turn becomes 45. A quaternion
// holds half the angle, so z and w are the sine and cosine of 22.5 degrees, 0.383 and 0.924; a
// blend with the identity left unnormalised would give 0.354 and 0.854.
TEST_F(MorfTest, BoneMorfWritesSlerpedRotationAndScaledTranslation) {
    CFilePMX::CMorf bone;
    bone.GetKind() = CFilePMX::MorfBone;
    CStatus status;
    bone.GetBoneOffsets().Resize(2, &status);
    auto& offset = *bone.GetBoneOffsets().GetAt(0);
    offset.GetBone() = 1;
    offset.GetTranslation()[1] = 2.0f;
    const float half = std::sqrt(0.5f); // 90 degrees about Z
    offset.GetRotation()[2] = half;
    offset.GetRotation()[3] = half;
    bone.GetBoneOffsets().GetAt(1)->GetBone() = 7; // no such bone
    CPrimitiveMesh11& mesh = Build({bone});
    Apply(mesh, {0.5f});
    const DocData::CBoneMatrix& pose = *handle.Get(&status)->GetBones().GetBoneMatrices().GetAt(1);
    EXPECT_FLOAT_EQ(pose.GetSecondTranslation()->y, 1.0f);
    const float quarter = std::sin(Pi / 8); // 45 degrees
    EXPECT_NEAR(VectorGetZ(*pose.GetSecondRotation()), quarter, 1e-6f);
    EXPECT_NEAR(VectorGetW(*pose.GetSecondRotation()), std::cos(Pi / 8), 1e-6f);
}

// Later morphs overwrite earlier ones on the same material. Factor 0.2 replaces 0.5, and the
// offset is 0.4 * 0.5 = 0.2. Material 5 does not exist and its morph is ignored, so material 1
// keeps a factor of 1.
TEST_F(MorfTest, MaterialMorfsWriteTheirValuesAndTheLastOneWins) {
    CPrimitiveMesh11& mesh =
        Build({MaterialMorf(0, 0, 0.5f), MaterialMorf(0, 0, 0.2f), MaterialMorf(0, 1, 0.4f),
               MaterialMorf(None, 1, 0.1f), MaterialMorf(5, 0, 0.0f)},
              2);
    Apply(mesh, {1.0f, 1.0f, 0.5f, 0.0f, 1.0f});
    EXPECT_FLOAT_EQ(mesh.GetMaterialFactors().GetAt(0)->diffuse[0], 0.2f) << "not the product 0.1";
    EXPECT_FLOAT_EQ(mesh.GetMaterialOffsets().GetAt(0)->diffuse[0], 0.2f);
    EXPECT_FLOAT_EQ(mesh.GetMaterialFactors().GetAt(1)->diffuse[0], 1.0f);
    // Now the morph without a material index is active. Its 0.1 reaches both materials and on
    // material 0 replaces the 0.2 instead of adding up to 0.3.
    Apply(mesh, {1.0f, 1.0f, 0.5f, 1.0f, 1.0f});
    for (uint32_t m = 0; m < 2; ++m)
        EXPECT_FLOAT_EQ(mesh.GetMaterialOffsets().GetAt(m)->diffuse[0], 0.1f)
            << "index -1 reaches material " << m;
}

// Group 1 at 0.5 gives morph 0 the weight 0.5 * 0.4 = 0.2, and its member 42 is skipped. Groups 2
// and 3 contain each other: the walk goes from 2 to 3, does not enter 2 again, and goes on to
// morph 0 with weight 1. That replaces the 0.2 from group 1, so vertex 2 stands at 2.0 and not
// 2.2.
TEST_F(MorfTest, GroupAppliesItsMembersAtItsWeightAndEndsOnACycle) {
    CPrimitiveMesh11& mesh = Build({VertexMorf(2, 1.0f), GroupMorf({{0, 0.4f}, {42, 1.0f}}),
                                    GroupMorf({{3, 1.0f}}), GroupMorf({{2, 1.0f}, {0, 1.0f}})});
    Apply(mesh, {0.0f, 0.5f});
    EXPECT_FLOAT_EQ(Weight(0), 0.2f);
    EXPECT_FLOAT_EQ(X(mesh, 2), 1.2f);
    Apply(mesh, {0.2f, 0.5f, 1.0f});
    EXPECT_FLOAT_EQ(Weight(0), 1.0f);
    EXPECT_FLOAT_EQ(X(mesh, 2), 2.0f);
}

TEST_F(MorfTest, AGroupReachingItselfThroughAMemberKeepsItsWeight) {
    // Group 1 reaches itself through group 2, each at half weight.
    CPrimitiveMesh11& mesh =
        Build({VertexMorf(2, 1.0f), GroupMorf({{2, 0.5f}}), GroupMorf({{1, 0.5f}, {0, 1.0f}})});
    Apply(mesh, {0.0f, 1.0f});
    // The weights are not set again between frames. Were group 1 written through its own cycle, it
    // would fall to 0.5 * 0.5 = 0.25 and shrink further with each frame; the exact comparison with
    // 1 rules that out. Morph 0 gets 0.5 * 1.0, which puts vertex 2 at 1.5.
    for (int frame = 0; frame < 3; ++frame) {
        CStatus status;
        ASSERT_TRUE(mesh.ApplyMorfWeights(&status));
        EXPECT_EQ(Weight(1), 1.0f) << "frame " << frame;
        EXPECT_FLOAT_EQ(Weight(2), 0.5f);
        EXPECT_FLOAT_EQ(X(mesh, 2), 1.5f);
    }
}

// A world on the drawing fixture's device (identity view and projection), with one quad model.
class WorldPassTest : public Testing::DrawingTest {
protected:
    void SetUp() override {
        DrawingTest::SetUp();
        CStatus status;
        ASSERT_TRUE(world.Create(device, nullptr, nullptr, &status)) << std::hex << status.GetStatus();
        params.SetState(&state);
        params.SetDevice(&device);
        params.SetWorld(&world);
        params.GetFactor() = 1.0f;
    }

    // Clears colour and depth together, so that each pass is judged on its own and not against
    // depth left by the one before.
    void ClearTarget() {
        CStatus status;
        target.ClearRenderTarget(context, nullptr, &status);
        target.ClearDepthStencil(context, &status);
    }

    // The presented pixel at a point of normalized device coordinates.
    Testing::Pixel PixelAt(float x, float y) {
        // X runs from -1 to 1 over the columns, while Y is flipped because rows count downwards.
        // The point (-0.5, 0) is a quarter of the way across and half way down.
        return Frame().At(uint32_t((x + 1.0f) / 2.0f * kWidth), uint32_t((1.0f - y) / 2.0f * kHeight));
    }

    CDocModelStore models;
    CDevice3DWorld11 world;
    CDevice3DManagerState state;
    CDevice3DManagerParam11 params;
};

TEST_F(WorldPassTest, ABodyInThePhysicsWorldShowsInTheOpaqueDebugPassOnly) {
    PhysicsUtil::CBulletWorld& physics = *world.GetPhysicsWorld();
    *physics.GetSettings()->GetViewScale() = 1.0f;
    CStatus status;
    // Drawn once before the body is added, to show that this pixel is otherwise empty and that the
    // change seen later is the body's.
    ASSERT_TRUE(world.RenderPhysicsWorld(params, 0, &status));
    EXPECT_EQ(PixelAt(-0.5f, 0), kClear) << "nothing of the world's own is drawn there";

    // A body without a kind object is drawn opaque.
    btBoxShape box(btVector3(0.2f, 0.2f, 0.2f));
    btDefaultMotionState placement(btTransform(btQuaternion::getIdentity(), btVector3(-0.5f, 0, 0.5f)));
    // Bullet keeps plain pointers to the motion state and the shape, and the physics world one to
    // the body. Nothing steps the world here, so the box stays at x -0.7 to -0.3 and depth 0.3 to
    // 0.7, inside the visible range at view scale 1.
    btRigidBody body(1.0f, &placement, &box);
    physics.GetDynamicsWorld()->addRigidBody(&body);
    ClearTarget();
    EXPECT_TRUE(world.RenderPhysicsWorld(params, 0, &status));
    EXPECT_NE(PixelAt(-0.5f, 0), kClear);
    ClearTarget();
    EXPECT_TRUE(world.RenderPhysicsWorld(params, 1, &status));
    EXPECT_EQ(PixelAt(-0.5f, 0), kClear);
    // The body lives on the stack and must leave the physics world before it is destroyed at the
    // end of the test.
    physics.GetDynamicsWorld()->removeRigidBody(&body);
}

// Uses the same box as the debug pass test, where it does show, so the empty pixel here is due to
// StopFrames. Both draw calls still report success: drawing nothing after a stop is not an error.
TEST_F(WorldPassTest, AStoppedWorldCutsItsPhysicsStepShortAndIsDrawnNoMore) {
    PhysicsUtil::CBulletWorld& physics = *world.GetPhysicsWorld();
    *physics.GetSettings()->GetViewScale() = 1.0f;
    btBoxShape box(btVector3(0.2f, 0.2f, 0.2f));
    btDefaultMotionState placement(btTransform(btQuaternion::getIdentity(), btVector3(-0.5f, 0, 0.5f)));
    btRigidBody body(1.0f, &placement, &box);
    physics.GetDynamicsWorld()->addRigidBody(&body);
    world.StopFrames();
    EXPECT_TRUE(physics.GetSteppingStopped()) << "a step under way gives up";
    ClearTarget();
    CStatus status;
    EXPECT_TRUE(world.RenderPhysicsWorld(params, 0, &status));
    EXPECT_TRUE(world.Render(params, &status));
    EXPECT_EQ(PixelAt(-0.5f, 0), kClear);
    physics.GetDynamicsWorld()->removeRigidBody(&body);
}

TEST_F(WorldPassTest, BoneMarkersOfVisibleModelsAreDrawnAtThePassScale) {
    CDocModelHandle handle = AddModelTo(models);
    CStatus status;
    CDocModel& model = *handle.Get(&status);
    // Bone 0 stands upright at the origin, 0.8 tall once placed; bone 1 is placed off the target.
    model.GetModelFile().GetBones().GetAt(0)->GetTailOffset()[1] = 0.2f;
    // Scales first and then moves, so the depth of 0.5 is not scaled. Bone 0's tail at 0.2 comes
    // to 0.8, and bone 1 at height 1 comes to 4, far above the target. The small Z scale keeps the
    // markers within the depth range.
    model.GetPlacement() = MatrixMultiply(MatrixScaling(4, 4, 0.1f), MatrixTranslation(0, 0, 0.5f));
    CPrimitiveMeshHandle mesh;
    ASSERT_TRUE(world.AddModel(&device, handle, &mesh, nullptr, 0, &status))
        << std::hex << status.GetStatus();
    // Called directly because this test runs no world update that would bring the model's bones up
    // to date.
    ASSERT_TRUE(world.UpdateModel(mesh, state, &status)) << std::hex << status.GetStatus();

    struct Case {
        uint32_t visible;
        float factor;
        bool nearHead, nearTail;
    } cases[] = {{1, 1.0f, true, true}, {1, 0.25f, true, false}, {0, 1.0f, false, false}};
    // At factor 1 the marker reaches 0.8 and covers both heights. At 0.25 it reaches only 0.2,
    // which still covers 0.05 but not 0.5. An invisible model shows neither.
    for (const Case& c : cases) {
        model.GetVisible() = c.visible;
        params.GetFactor() = c.factor;
        ClearTarget();
        EXPECT_TRUE(world.RenderBones(params, &status)) << std::hex << status.GetStatus();
        const Testing::CFrameKeeper& frame = Frame();
        const auto lit = [&](float y) {
            return frame.At(kWidth / 2, uint32_t((1.0f - y) / 2.0f * kHeight)) != kClear;
        };
        EXPECT_EQ(lit(0.05f), c.nearHead) << "visible " << c.visible << " factor " << c.factor;
        EXPECT_EQ(lit(0.5f), c.nearTail) << "visible " << c.visible << " factor " << c.factor;
    }
    // Without a device the pass must refuse with a bad-argument status rather than draw.
    params.SetDevice(nullptr);
    EXPECT_FALSE(world.RenderBones(params, &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
}

// Store, factory and API object are declared before the manager and so outlive it; the services
// hold only a pointer to the factory.
TEST(WorldInManager, AHeadlessFrameDrawsAModelAddedToAWorldTheFactoryMade) {
    CDocModelStore models;
    CDevice3DWorldFactory factory;
    CDirect3D11 api;
    CDevice3DManagerServices services;
    services.worldFactory = &factory;
    CDevice3DManager11 manager(&api, std::move(services));
    CStatus status;
    ASSERT_TRUE(manager.CreateDeviceAndPipelineForVR(nullptr, 0.5f, 0.5f, &status))
        << std::hex << status.GetStatus();
    CDevice3DWorldHandle worldHandle = manager.CreateWorld(nullptr, &status);
    ASSERT_TRUE(worldHandle.IsValid(&status)) << std::hex << status.GetStatus();
    // The handle yields the interface, while AddModel is called on the concrete world. The cast
    // gives null if the factory made another kind, which the next line catches.
    auto* world = dynamic_cast<CDevice3DWorld11*>(static_cast<IDevice3DWorld11*>(*worldHandle.Get(&status)));
    ASSERT_NE(world, nullptr);
    CPrimitiveMeshHandle mesh;
    ASSERT_TRUE(world->AddModel(manager.GetDevice(), AddModelTo(models), &mesh, nullptr, 1, &status))
        << std::hex << status.GetStatus();

    test::CCapturedWindow window;
    SRenderTargetParams targetParams;
    targetParams.window = &window;
    targetParams.width = manager.GetWidth();
    targetParams.height = manager.GetHeight();
    CDevice3DRenderParam11 view;
    ASSERT_TRUE(manager.CreateWindowRenderTarget(&view.GetRenderTarget(), targetParams, &status));
    view.GetWorld() = worldHandle;
    // Ten units in front of the quad, looking at it along +Z.
    view.GetCamera().GetPoseMatrix()->m[3][2] = -10.0f;
    // Matches the camera to the target's proportions, so the quad is not stretched.
    view.GetCamera().SetAspectRatio(float(manager.GetWidth()) / float(manager.GetHeight()));
    ASSERT_TRUE(manager.GetSharedState().GetRenderParams().Add(view, nullptr, &status));
    manager.GetSharedState().GetClearColor() = test::ClearColour;

    // Has to come after the view and the clear colour are set in the shared state and before the
    // update and the frame, so that both work with the view just added.
    manager.GetRenderState() = manager.GetSharedState();
    manager.UpdateWorlds(&status);
    ASSERT_TRUE(manager.RenderFrame(&status)) << std::hex << status.GetStatus();
    ASSERT_EQ(window.frames, 1u);
    // The clear colour as the window's four bytes. The centre must differ from it because the quad
    // is there, and the pixel near the corner must equal it because from ten units away the quad
    // does not reach that far.
    const std::array<uint8_t, 4> clear = {0, 0, 255, 255};
    EXPECT_NE(window.PixelAt(manager.GetWidth() / 2, manager.GetHeight() / 2), clear);
    EXPECT_EQ(window.PixelAt(5, 5), clear);
}

} // namespace
