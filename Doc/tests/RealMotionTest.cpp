// Real motions written by the usual editing tools, posed as other players pose them: each channel's
// curve from its own row of the interpolation block, and chains of inheriting bones.
#include "Doc/tests/ModelMotion.h"
#include "Platform/tests/TestData.h"

#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace DocData {
namespace {

using namespace Platform;

const std::string Folder = MV_TESTDATA_DIR "/unity-mmd-loader/";

uint32_t BoneNamed(CDocModel& model, std::u16string_view name) {
    uint32_t index = 0;
    CStatus status;
    EXPECT_TRUE(model.GetBones().FindBoneByName(name, &index, &status));
    return index;
}

void PoseAt(CDocModel& model, uint32_t time) {
    CStatus status;
    model.GetBones().ResetAllBones();
    model.ApplyMotion(time);
    ASSERT_TRUE(model.GetBones().UpdatePose(0, model.GetPlacement(), 1, 0, &status));
    ASSERT_TRUE(model.GetBones().UpdatePose(1, model.GetPlacement(), 1, 0, &status));
}

TEST(RealMotion, TheZTranslationFollowsTheCurveOfTheZRow) {
    MV_REQUIRE_TESTDATA();
    CDocModel model;
    CStatus status;
    std::set<uint32_t> frames;
    ASSERT_TRUE(LoadModelWithMotion(model, Folder + "mmt_test_model.pmx",
                                    Folder + "mmt_test_model_test_motion.vmd", &frames, &status));
    PoseAt(model, 2 * TimePerFrame);
    const uint32_t center = BoneNamed(model, u"センター");
    // The first row's reading took the editor's physics switch for the Z curve and gave 1.826.
    EXPECT_NEAR(model.GetBones().GetBoneMatrices().GetAt(center)->GetPoseTranslation()->z, 0.9123f, 1e-3f);
}

TEST(RealMotion, ABoneInheritingFromAnInheritingBoneTakesItsWholeRotation) {
    MV_REQUIRE_TESTDATA();
    CDocModel model;
    CStatus status;
    std::set<uint32_t> frames;
    ASSERT_TRUE(LoadModelWithMotion(model, Folder + "test_append_bone.pmx", Folder + "test_append_bone.vmd",
                                    &frames, &status));
    // A and B turn from 0° to 45° about X between frames 0 and 5 on linear curves, B also inherits A's
    // turn, and D inherits B's whole turn with ratio -1: D turns by -18° a frame up to -90° at frame 5.
    const uint32_t d = BoneNamed(model, u"D");
    for (uint32_t frame = 0; frame <= 10; ++frame) {
        PoseAt(model, frame * TimePerFrame);
        const float degrees = -18.0f * float(std::min(frame, 5u));
        const float half = degrees * Pi / 360.0f;
        Vector rotation = *model.GetBones().GetBoneMatrices().GetAt(d)->GetInheritRotation();
        if (VectorGetW(rotation) < 0)
            rotation = VectorNegate(rotation);
        EXPECT_NEAR(VectorGetX(rotation), std::sin(half), 1e-4f) << "frame " << frame;
        EXPECT_NEAR(VectorGetY(rotation), 0.0f, 1e-4f) << "frame " << frame;
        EXPECT_NEAR(VectorGetZ(rotation), 0.0f, 1e-4f) << "frame " << frame;
        EXPECT_NEAR(VectorGetW(rotation), std::cos(half), 1e-4f) << "frame " << frame;
    }
}

} // namespace
} // namespace DocData
