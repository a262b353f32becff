// What awaits a commit is whatever of the pose differs from what the motion gives at the current
// frame, and nothing else: an edit given up or taken back by hand leaves nothing to commit, and a
// document that is back in the state its file holds carries no modified mark.
#include "Marovindle/Core/tests/MotionFixture.h"
#include "Platform/TextCodec.h"

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace Application {
namespace {

namespace fs = std::filesystem;

constexpr const char16_t* CommitQuestion = u"モーションの変更を確定しますか？";

class UncommittedPose : public test::CMotionFixture {
public:
    // For the cases' edits.
    using CMotionFixture::core;
    using CMotionFixture::Model;

    // The model and motion of each case are imported by the case.
    void SetUp() override {
        MV_REQUIRE_TESTDATA();
        ASSERT_TRUE(core.frame.HasDevice());
        fs::create_directories(m_folder);
    }

    // The model with its motion at the middle of the motion, where it is not at rest, then the scene
    // saved: the state the file holds.
    void Load(const char* model, const char* motion) {
        CStatus status;
        ASSERT_TRUE(core.ImportThroughCommand(test::TestModel(model), &status))
            << std::hex << status.GetStatus();
        ASSERT_TRUE(ImportMotion(test::TestModel(motion)));
        ASSERT_TRUE(core.manager.SetCurrentFrame(Motion().GetLastFrame() / 2, &status))
            << std::hex << status.GetStatus();
        Save();
        m_savedMotion = test::MotionText(Motion());
        core.prompt.shown.clear();
    }
    void TearDown() override { fs::remove_all(m_folder); }

    void Save() {
        CStatus status;
        ASSERT_TRUE(core.document->OnSaveDocument(
            CString(Platform::Utf8ToUtf16((m_folder / "scene.vkd").string())), &status))
            << std::hex << status.GetStatus();
        ASSERT_FALSE(core.document->IsModified());
    }

    // The first morph the motion has a track for.
    uint32_t KeyedMorph() {
        const auto& tracks = Motion().GetMorfTracks();
        for (uint32_t t = 0; t < tracks.GetCount(); ++t) {
            if (tracks.GetAt(t)->GetMorfIndex() < Model().GetMorfs().GetWeights().GetCount())
                return tracks.GetAt(t)->GetMorfIndex();
        }
        ADD_FAILURE() << "no morph track";
        return 0;
    }
    // A slider's release at a weight, as the morph pane reports it.
    void SlideMorph(uint32_t morph, float weight) {
        CUnqP<DocData::CDocElement> holder;
        CStatus status;
        ASSERT_TRUE(
            core.manager.CommitMorfWeight(morph, weight, holder, core.document->IsModified(), &status))
            << std::hex << status.GetStatus();
    }
    // The keyed morph's slider moved to a weight the motion does not give it here.
    void SlideKeyedMorphAway() {
        const uint32_t morph = KeyedMorph();
        SlideMorph(morph, Model().GetMorfs().GetWeight(morph) < 0.5f ? 1.0f : 0.0f);
    }

    CVecArray<uint32_t> AllBones() {
        CVecArray<uint32_t> bones;
        CStatus status;
        for (uint32_t i = 0; i < Model().GetBones().GetBoneCount(); ++i)
            EXPECT_TRUE(bones.Add(i, nullptr, &status));
        return bones;
    }

    // The frame step of the ">" button, a question answered No.
    void StepForward() {
        core.prompt.answers = {EPromptAnswer::No};
        CStatus status;
        ASSERT_TRUE(core.manager.SetCurrentFrame(CurrentFrame() + 1, &status))
            << std::hex << status.GetStatus();
        core.prompt.answers.clear();
    }
    size_t CommitQuestions() const {
        size_t asked = 0;
        for (const auto& shown : core.prompt.shown)
            asked += shown.text == CommitQuestion;
        return asked;
    }

    // Nothing awaits a commit: the key-frame commands take the motion, and a key click or a frame
    // step asks nothing.
    void ExpectNothingToCommit() {
        EXPECT_EQ(core.document->GetMotionModified(), 0u);
        const MotionRows none;
        CStatus status;
        EXPECT_TRUE(core.manager.CutKeyFrames(&none, 0, 0, 1, &status)) << std::hex << status.GetStatus();
        EXPECT_TRUE(core.manager.CopyKeyFrames(&none, 0, 1, &status)) << std::hex << status.GetStatus();
        EXPECT_TRUE(core.manager.InsertFrames(1, 0, 0, 1, &status)) << std::hex << status.GetStatus();
        EXPECT_TRUE(core.manager.MoveKeyFrames(&none, 1, &status)) << std::hex << status.GetStatus();
    }
    // The document is as its file holds it: no "*", and closing it asks nothing.
    void ExpectSavedState() {
        EXPECT_TRUE(test::SameMotion(Motion(), m_savedMotion));
        EXPECT_FALSE(core.document->IsModified());
        EXPECT_FALSE(core.document->GetTitle().Str().ends_with(u"*"))
            << test::Utf8(core.document->GetTitle());
        const size_t shown = core.prompt.shown.size();
        EXPECT_TRUE(core.document->SaveModified());
        EXPECT_EQ(core.prompt.shown.size(), shown) << "closing asked to save";
    }

    fs::path m_folder = fs::temp_directory_path() / ("mv-uncommitted-" + std::to_string(::getpid()));
    std::string m_savedMotion;
};

// The test model with bones and IK, whose motion has no morph track, and one with morphs and a
// motion of morph keys.
constexpr const char* BonesModel[] = {test::MotionModel, test::MotionOfModel};
constexpr const char* MorphsModel[] = {"test_vertex_morph.pmx", "test_vertex_morph_motion.vmd"};

struct SEdit {
    const char* name;
    const char* const* files;
    void (*edit)(UncommittedPose&);
    // The frame step after the edit asks to commit (and is answered No).
    bool asks;
};

class GivenBack : public UncommittedPose, public ::testing::WithParamInterface<SEdit> {};

TEST_P(GivenBack, LeavesNothingToCommitAndTheDocumentAsItsFileHoldsIt) {
    ASSERT_NO_FATAL_FAILURE(Load(GetParam().files[0], GetParam().files[1]));
    GetParam().edit(*this);
    if (!GetParam().asks) {
        ExpectNothingToCommit();
        ExpectSavedState();
    }
    StepForward();
    EXPECT_EQ(CommitQuestions(), GetParam().asks ? 1u : 0u);
    ExpectNothingToCommit();
    ExpectSavedState();
}

INSTANTIATE_TEST_SUITE_P(
    Edits, GivenBack,
    ::testing::Values(
        // Given up at the frame step's question.
        SEdit{"MorphSliderMovedThenTheStepAnsweredNo", MorphsModel,
              [](UncommittedPose& t) {
                  t.SlideKeyedMorphAway();
                  EXPECT_EQ(t.core.document->GetMotionModified(), 1u);
                  EXPECT_TRUE(t.core.document->IsModified());
              },
              true},
        // Taken back by hand.
        SEdit{"VisibilityBoxOffAndOnAgain", BonesModel,
              [](UncommittedPose& t) {
                  CStatus status;
                  ASSERT_TRUE(t.core.manager.ShowModel(0, nullptr, &status))
                      << std::hex << status.GetStatus();
                  EXPECT_EQ(t.core.document->GetMotionModified(), 1u) << "the hidden model is a change";
                  ASSERT_TRUE(t.core.manager.ShowModel(1, nullptr, &status))
                      << std::hex << status.GetStatus();
              },
              false},
        SEdit{"EveryBoneToTheInitialStateThenBackToTheMotion", BonesModel,
              [](UncommittedPose& t) {
                  CStatus status;
                  ASSERT_TRUE(t.core.manager.ResetBonesToInitialState(t.AllBones(), 0, &status))
                      << std::hex << status.GetStatus();
                  EXPECT_EQ(t.core.document->GetMotionModified(), 1u) << "the rest pose is a change";
                  ASSERT_TRUE(t.core.manager.ResetBonesToMotion(t.AllBones(), 0, &status))
                      << std::hex << status.GetStatus();
              },
              false},
        SEdit{"MorphSliderMovedAndMovedBack", MorphsModel,
              [](UncommittedPose& t) {
                  const uint32_t morph = t.KeyedMorph();
                  const float weight = t.Model().GetMorfs().GetWeight(morph);
                  t.SlideKeyedMorphAway();
                  t.SlideMorph(morph, weight);
              },
              false}),
    [](const ::testing::TestParamInfo<SEdit>& info) { return std::string(info.param.name); });

class GivenUp : public UncommittedPose, public ::testing::WithParamInterface<SEdit> {};

// The mark goes only where the document is what its file holds.
TEST_P(GivenUp, LeavesTheModifiedMarkWhereTheDocumentStillDiffersFromItsFile) {
    ASSERT_NO_FATAL_FAILURE(Load(GetParam().files[0], GetParam().files[1]));
    GetParam().edit(*this);
    StepForward();
    EXPECT_EQ(CommitQuestions(), 1u);
    EXPECT_EQ(core.document->GetMotionModified(), 0u);
    EXPECT_TRUE(core.document->IsModified());
    EXPECT_TRUE(core.document->GetTitle().Str().ends_with(u"*")) << test::Utf8(core.document->GetTitle());
}

INSTANTIATE_TEST_SUITE_P(Edits, GivenUp,
                         ::testing::Values(SEdit{"ABoneLockedSinceTheSave", MorphsModel,
                                                 [](UncommittedPose& t) {
                                                     CStatus status;
                                                     ASSERT_TRUE(t.core.manager.SetBoneLock(0, 1, &status))
                                                         << std::hex << status.GetStatus();
                                                     t.SlideKeyedMorphAway();
                                                 },
                                                 true},
                                           // The file holds the moved weight, which the step gives up.
                                           SEdit{"AMorphMovedBeforeTheSave", MorphsModel,
                                                 [](UncommittedPose& t) {
                                                     t.SlideKeyedMorphAway();
                                                     t.Save();
                                                 },
                                                 true}),
                         [](const ::testing::TestParamInfo<SEdit>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace Application
