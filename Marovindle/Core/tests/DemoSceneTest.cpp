// The demo scene the build makes, opened as the program opens it: what a newcomer sees first.
#include "Common/CommonHelpers.h"
#include "Marovindle/Core/tests/Fakes.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace Application {
namespace {

class DemoScene : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(core.frame.HasDevice());
        scene = std::make_unique<CMarovindleDoc>(core.manager);
        CStatus status;
        ASSERT_TRUE(scene->OnOpenDocument(GetModuleDirectory() + u"/Demo/Demo.vkd", &status))
            << std::hex << status.GetStatus();
        ASSERT_TRUE(core.manager.ActivateDocument(scene.get(), 1, &status));
        model = scene->GetActiveModel(&status);
        ASSERT_NE(model, nullptr);
    }
    void TearDown() override {
        CStatus status;
        core.manager.ActivateDocument(core.document.get(), 1, &status);
        if (scene)
            scene->OnCloseDocument(&status);
    }

    // The bones and morphs the model's display groups put on the timeline.
    std::set<uint32_t> Shown(uint8_t kind) const {
        std::set<uint32_t> shown;
        const auto& groups = model->GetModelFile().GetDisplayGroups();
        for (uint32_t g = 0; g < groups.GetCount(); ++g)
            for (uint32_t e = 0; e < groups.GetAt(g)->GetElements().GetCount(); ++e)
                if (groups.GetAt(g)->GetElements().GetAt(e)->GetKind() == kind)
                    shown.insert(groups.GetAt(g)->GetElements().GetAt(e)->GetIndex());
        return shown;
    }

    test::CCoreFixture core;
    std::unique_ptr<CMarovindleDoc> scene;
    DocData::CDocModel* model = nullptr;
};

// Every track names a bone or morph of the figure and has its row on the timeline, the face has a
// morph with keys, the ponytail hangs on simulated bodies, and the scene opens unmodified with its
// pose as the motion has it, so that moving the frame asks nothing.
TEST_F(DemoScene, OpensUnmodifiedWithEveryTrackMatchedAndShown) {
    EXPECT_FALSE(scene->IsModified());
    EXPECT_EQ(scene->GetMotionModified(), 0u);

    const std::set<uint32_t> bones = Shown(0), morfs = Shown(1);
    const auto& boneTracks = model->GetMotions().GetBoneTracks();
    uint32_t keyedBones = 0;
    for (uint32_t t = 0; t < boneTracks.GetCount(); ++t) {
        const DocData::CDocMotionsBone& track = *boneTracks.GetAt(t);
        ASSERT_NE(track.GetBoneIndex(), DocData::UnmatchedIndex) << test::Utf8(track.GetBoneName());
        EXPECT_TRUE(bones.count(track.GetBoneIndex())) << test::Utf8(track.GetBoneName());
        keyedBones += track.IsTrivial() ? 0 : 1;
    }
    EXPECT_GE(keyedBones, 5u);
    const auto& morfTracks = model->GetMotions().GetMorfTracks();
    ASSERT_GE(morfTracks.GetCount(), 1u);
    for (uint32_t t = 0; t < morfTracks.GetCount(); ++t) {
        const DocData::CDocMotionsMorf& track = *morfTracks.GetAt(t);
        ASSERT_NE(track.GetMorfIndex(), DocData::UnmatchedIndex) << test::Utf8(track.GetMorfName());
        EXPECT_TRUE(morfs.count(track.GetMorfIndex()));
        EXPECT_FALSE(track.IsTrivial());
        // A face morph: eyebrows, eyes or mouth.
        const uint8_t panel = model->GetModelFile().GetMorfs().GetAt(track.GetMorfIndex())->GetPanel();
        EXPECT_TRUE(panel >= 1 && panel <= 3) << int(panel);
    }
    const auto& bodies = model->GetModelFile().GetRigidBodies();
    bool simulated = false;
    for (uint32_t b = 0; b < bodies.GetCount(); ++b)
        simulated = simulated || bodies.GetAt(b)->GetPhysicsMode() != 0;
    EXPECT_TRUE(simulated);

    CStatus status;
    ASSERT_TRUE(core.manager.SetCurrentFrame(30, &status)) << std::hex << status.GetStatus();
    EXPECT_TRUE(core.prompt.shown.empty());
}

} // namespace
} // namespace Application
