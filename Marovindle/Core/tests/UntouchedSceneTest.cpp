// A scene nobody touches tells the truth: whatever the render thread's frames do while no hand,
// controller or command moves a bone (physics on or off, playback, frame steps), the document stays
// unmodified and no commit question comes; a bone reset by hand is offered for commit, and committed as
// that bone's key alone.
#include "Bullet/tests/PhysicsModels.h"
#include "Common/tests/LogCapture.h"
#include "Doc/MotionEditing.h"
#include "Doc/tests/GeneratedCharacter.h"
#include "Marovindle/Core/tests/MotionFixture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Application {
namespace {

using Direct3DUtil::PCDevice3DManagerWithLock;
using PhysicsUtil::SRigBody;
using PhysicsUtil::SRigBone;
using PhysicsUtil::SRigJoint;

constexpr uint16_t Plain = 0x0002 | 0x0008 | 0x0010; // rotatable, visible, operable
constexpr uint16_t Translatable = 0x0004, AfterPhysics = 0x1000;
constexpr uint32_t PlayedFrames = 60, SteppedFrames = 10;

// Turns the bone's track to the rotation at the frame, keeping its other keys.
BOOL KeyTurn(DocData::CDocModel& model, uint32_t bone, uint32_t frame, Platform::Vector rotation,
             CStatus* pStatus) {
    uint32_t track = 0;
    if (!model.GetMotions().FindBoneTrack(bone, &track, pStatus))
        return PassThrough(pStatus);
    DocData::CVMDMotionBone key;
    key.GetFrame() = frame;
    Platform::StoreFloat4(reinterpret_cast<Platform::Float4*>(key.GetRotation()), rotation);
    DocData::SetDefaultInterpolation(key.GetInterpolation());
    return model.GetMotions().AddBoneKey(track, key, nullptr, pStatus);
}

// A head with a strand of hair of two simulated links, an ornament hung from the strand's tip and a
// bone of the head updated after physics, each keyed at rest at frame 0, the head turned at frame 30.
// When the head turns the strand swings behind it; the head, the ornament and the bone after physics
// keep the motion's pose all the same.
BOOL BuildHairFigure(DocData::CDocModel& model, CStatus* pStatus) {
    const std::vector<SRigBone> bones{
        {.position = {0, 0, 0}, .tail = {0, 1, 0}, .flags = Plain | Translatable},
        {.position = {0, 10, 0}, .parent = 0, .tail = {0, 2, 0}, .flags = Plain},
        {.position = {0, 11, -1}, .parent = 1, .tail = {0, -1, 0}, .flags = Plain},
        {.position = {0, 10, -1}, .parent = 2, .tail = {0, -1, 0}, .flags = Plain},
        {.position = {0, 9, -1}, .parent = 3, .tail = {0, -0.5f, 0}, .flags = Plain},
        {.position = {0.5f, 12, 0}, .parent = 1, .tail = {0, 0.5f, 0}, .flags = Plain | AfterPhysics},
    };
    const std::vector<SRigBody> bodies{
        {.bone = 1, .size = {1, 1, 1}, .position = {0, 11, 0}, .mode = 0, .group = 0, .mask = 0xFFFE},
        {.bone = 2,
         .shape = 2,
         .size = {0.2f, 0.6f, 0},
         .position = {0, 10.5f, -1},
         .mode = 1,
         .group = 1,
         .mask = 0xFFFC},
        {.bone = 3,
         .shape = 2,
         .size = {0.2f, 0.6f, 0},
         .position = {0, 9.5f, -1},
         .mode = 1,
         .group = 1,
         .mask = 0xFFFC},
    };
    // Loose joints: the links hang a little away from where their bones would put them.
    const auto loose = [](uint32_t a, uint32_t b, Platform::Float3 at) {
        return SRigJoint{.bodyA = a,
                         .bodyB = b,
                         .position = at,
                         .linearLower = {-0.3f, -0.3f, -0.3f},
                         .linearUpper = {0.3f, 0.3f, 0.3f},
                         .angularLower = {-0.5f, -0.5f, -0.5f},
                         .angularUpper = {0.5f, 0.5f, 0.5f}};
    };
    if (!PhysicsUtil::BuildRigModel(model, bones, bodies,
                                    {loose(0, 1, {0, 11, -1}), loose(1, 2, {0, 10, -1})}, pStatus))
        return PassThrough(pStatus);
    const char16_t* names[] = {u"全ての親", u"頭", u"髪1", u"髪2", u"飾り", u"頭飾り"};
    for (uint32_t i = 0; i < bones.size(); ++i)
        model.GetModelFile().GetBones().GetAt(i)->GetName().SetText(names[i]);
    if (!model.GetMotions().CreateInitialMotion(model, 0, 1, pStatus) ||
        !KeyTurn(model, 1, 30, Platform::QuaternionRotationRollPitchYaw(0.3f, 0.5f, 0), pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

enum class EScene { File, HairFigure, Dancer, Character };

struct SScene {
    const char* name;
    EScene kind = EScene::File;
    const char* model = nullptr;
    const char* motion = nullptr; // none: the initial motion, with the root turned at frame 30
};

const SScene Scenes[] = {
    {"HairFigure", EScene::HairFigure},
    {"Dancer", EScene::Dancer},
    {"GeneratedCharacter", EScene::Character},
    {"mmt_test_model", EScene::File, "mmt_test_model.pmx", "mmt_test_model_test_motion.vmd"},
    {"test_1bone_cube", EScene::File, "test_1bone_cube.pmx", "test_1bone_cube_motion.vmd"},
    {"test_append_bone", EScene::File, "test_append_bone.pmx", "test_append_bone.vmd"},
    {"test_vertex_morph", EScene::File, "test_vertex_morph.pmx", "test_vertex_morph_motion.vmd"},
    {"test_hair_physics", EScene::File, "test_hair_physics.pmx"},
    {"test_basic_bone", EScene::File, "test_basic_bone.pmx"},
    {"test_semi_basic_bone", EScene::File, "test_semi_basic_bone.pmx"},
    {"test_given_bone_comprehensive", EScene::File, "test_given_bone_comprehensive.pmx"},
    {"test_fix_axis", EScene::File, "test_fix_axis.pmx"},
    {"bdef2_two_bone_strip", EScene::File, "bdef2-two-bone-strip.pmx"},
    {"bdef4_twist_cylinder", EScene::File, "bdef4-twist-cylinder.pmx"},
    {"sdef_two_bone_elbow", EScene::File, "sdef-two-bone-elbow.pmx"},
    {"mmd_png_hair_shadow", EScene::File, "mmd-png-hair-shadow-alpha-morph-blend.pmx"},
    {"bone_flag_test", EScene::File, "bone_flag_test.pmx"},
    {"bone_hierarchy_test", EScene::File, "bone_hierarchy_test.pmx"},
    {"bone_hierarchy_test2", EScene::File, "bone_hierarchy_test2.pmx"},
    {"constraint_test", EScene::File, "constraint_test.pmx"},
    {"constraint_test2", EScene::File, "constraint_test2.pmx"},
    {"constraint_test3", EScene::File, "constraint_test3.pmx"},
    {"constraint_test4", EScene::File, "constraint_test4.pmx"},
    {"uv_morph_test", EScene::File, "uv_morph_test.pmx"},
};

class UntouchedScene : public ::testing::TestWithParam<std::tuple<SScene, bool>> {
protected:
    void SetUp() override {
        ASSERT_TRUE(core.frame.HasDevice());
        const SScene& scene = std::get<0>(GetParam());
        if (scene.kind == EScene::File) {
            MV_REQUIRE_TESTDATA();
            ImportScene(scene);
        } else {
            AddFigure(scene.kind);
        }
        if (HasFatalFailure())
            return;
        {
            PCDevice3DManagerWithLock lock(&Device());
            Device().GetSharedState().GetEnablePhysics() = std::get<1>(GetParam()) ? 1 : 0;
        }
        // Saved as it stands: from here on nothing is to be saved or committed.
        ASSERT_TRUE(core.document->OnSaveDocument(ToCString(folder.Path() / "scene.vkd"), Status()));
        ASSERT_FALSE(core.document->IsModified());
        core.prompt.shown.clear();
    }

    // The model and its motion through the import commands, as the user brings them in; a model
    // without a motion gets the initial one, with its root turned at frame 30.
    void ImportScene(const SScene& scene) {
        ASSERT_TRUE(core.ImportThroughCommand(test::TestModel(scene.model), Status()))
            << std::hex << status.GetStatus();
        if (scene.motion) {
            core.chooser.openPaths.push_back(test::TestModel(scene.motion));
            ASSERT_TRUE(core.manager.ImportMotion(0, Status())) << std::hex << status.GetStatus();
            return;
        }
        ASSERT_TRUE(core.manager.CreateInitialMotion(0, Status())) << std::hex << status.GetStatus();
        PCDevice3DManagerWithLock lock(&Device());
        ASSERT_TRUE(
            KeyTurn(Model(), 0, 30, Platform::QuaternionRotationRollPitchYaw(0.2f, 0.4f, 0.1f), Status()));
    }

    // A figure the test builds, with its motion, added to the document as a loaded model is.
    void AddFigure(EScene kind) {
        DocData::CDocModel model;
        const BOOL built = kind == EScene::HairFigure ? BuildHairFigure(model, Status())
                           : kind == EScene::Dancer   ? PhysicsUtil::CDancerPhysics::Build(model, Status())
                                                      : DocData::CGeneratedCharacter::Build(model, Status());
        ASSERT_TRUE(built) << std::hex << status.GetStatus();
        DocData::CDocModelHandle handle;
        ASSERT_TRUE(core.document->AddModelData(std::move(model), &handle, Status()));
        ASSERT_TRUE(core.document->AddModel(handle, Status())) << std::hex << status.GetStatus();
        ASSERT_TRUE(core.document->SetActiveModel(0, Status()));
        ASSERT_TRUE(core.document->SetCurrentFrame(0, 0, Status()));
    }

    CStatus* Status() {
        status.Clear();
        return &status;
    }
    Direct3DUtil::CDevice3DManager11& Device() { return *core.frame.GetDevice3DManager(); }
    DocData::CDocModel& Model() { return *core.document->GetActiveModel(Status()); }

    // Render-thread frames, each followed by the main window's frame timer: a pose the render side
    // changed marks the document and its motion.
    void RunFrames(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            core.frame.RunRenderFrame();
            PCDevice3DManagerWithLock lock(&Device());
            uint32_t& changed = Device().GetSharedState().GetPoseChangedByRenderer();
            if (changed) {
                ++pushes;
                core.document->SetModifiedFlag(1);
                core.document->SetMotionModified(1);
            }
            changed = 0;
        }
    }
    uint32_t CurrentFrame() {
        uint32_t frame = 0;
        return *core.document->GetCurrentFrame(frame);
    }
    // The next frame, as ">" moves to it.
    BOOL StepFrame() { return core.manager.SetCurrentFrame(CurrentFrame() + 1, Status()); }

    // Still frames, playback, the stop and frame steps, with the render thread's frames between.
    void LeaveTheSceneAlone() {
        RunFrames(10);
        ASSERT_TRUE(core.manager.PlayMotion(nullptr, Status())) << std::hex << status.GetStatus();
        RunFrames(PlayedFrames);
        if (core.document->GetMotionState().IsPlaying()) {
            ASSERT_TRUE(core.manager.PlayMotion(nullptr, Status())) << std::hex << status.GetStatus();
        }
        RunFrames(3);
        for (uint32_t i = 0; i < SteppedFrames; ++i) {
            ASSERT_TRUE(StepFrame()) << std::hex << status.GetStatus();
            RunFrames(3);
        }
    }

    // A bone the motion keys and a reset moves: operable, visible, not moved by physics, posed away
    // from its rest pose at the current frame.
    bool FindPosedBone(uint32_t* pBone) {
        const auto& bones = Model().GetModelFile().GetBones();
        const auto& tracks = Model().GetMotions().GetBoneTracks();
        for (uint32_t t = 0; t < tracks.GetCount(); ++t) {
            const uint32_t bone = tracks.GetAt(t)->GetBoneIndex();
            if (bone >= bones.GetCount() || (bones.GetAt(bone)->GetFlags() & Plain) != Plain ||
                bones.GetAt(bone)->GetPhysicsDriven())
                continue;
            const DocData::CBoneMatrix& pose = *Model().GetBones().GetBoneMatrices().GetAt(bone);
            const Platform::Float3& t3 = *pose.GetPoseTranslation();
            if (std::fabs(Platform::Vector4Dot(*pose.GetPoseRotation(), Platform::QuaternionIdentity())) <
                    0.999f ||
                std::fabs(t3.x) + std::fabs(t3.y) + std::fabs(t3.z) > 0.1f) {
                *pBone = bone;
                return true;
            }
        }
        return false;
    }

    CTempFolder folder;
    test::CCoreFixture core;
    CStatus status;
    uint32_t pushes = 0;
};

TEST_P(UntouchedScene, StaysUnmodifiedAndAsksNothingAndCommitsOnlyTheResetBone) {
    LeaveTheSceneAlone();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(pushes, 0u) << "the render thread reported a pose change nobody made";
    EXPECT_FALSE(core.document->IsModified());
    EXPECT_EQ(core.document->GetMotionModified(), 0u);
    EXPECT_TRUE(core.prompt.shown.empty()) << test::Utf8(core.prompt.shown.front().text);

    uint32_t bone = 0;
    if (!FindPosedBone(&bone))
        return;
    DocData::CDocMotions expected;
    expected = Model().GetMotions();
    const uint32_t frame = CurrentFrame();
    CVecArray<uint32_t> reset;
    ASSERT_TRUE(reset.Add(bone, nullptr, Status()));
    ASSERT_TRUE(core.manager.ResetBonesToInitialState(reset, 0, Status())) << std::hex << status.GetStatus();
    RunFrames(3);
    EXPECT_TRUE(core.document->IsModified());
    EXPECT_EQ(core.document->GetMotionModified(), 1u) << "the reset bone is not offered for commit";
    core.prompt.answers = {EPromptAnswer::Yes};
    ASSERT_TRUE(StepFrame()) << std::hex << status.GetStatus();
    ASSERT_EQ(core.prompt.shown.size(), 1u);
    EXPECT_EQ(core.prompt.shown[0].text, u"モーションの変更を確定しますか？");

    // The motion as it was, with the reset bone's key at the frame as the commit wrote it: the rest pose.
    uint32_t track = 0;
    ASSERT_TRUE(Model().GetMotions().FindBoneTrack(bone, &track, Status()));
    const auto& keys = Model().GetMotions().GetBoneTracks().GetAt(track)->GetBoneKeys();
    const DocData::CVMDMotionBone* committed = nullptr;
    for (uint32_t k = 0; k < keys.GetCount(); ++k)
        if (keys.GetAt(k)->GetFrame() == frame)
            committed = keys.GetAt(k);
    ASSERT_NE(committed, nullptr) << "no key of the reset bone at frame " << frame;
    Platform::Float4 keyed;
    std::memcpy(&keyed, committed->GetRotation(), sizeof(keyed));
    EXPECT_GT(std::fabs(keyed.w), 0.9999f);
    ASSERT_TRUE(expected.AddBoneKey(track, *committed, nullptr, Status()));
    EXPECT_TRUE(test::SameMotion(Model().GetMotions(), expected));
}

std::string SceneName(const ::testing::TestParamInfo<std::tuple<SScene, bool>>& info) {
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Physics" : "_NoPhysics");
}

INSTANTIATE_TEST_SUITE_P(Scenes, UntouchedScene,
                         ::testing::Combine(::testing::ValuesIn(Scenes), ::testing::Bool()), SceneName);

} // namespace
} // namespace Application
