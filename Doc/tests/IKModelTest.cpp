// The IK of a real model posed by its motion: the 114-bone test model with leg and toe IK.
#include "Doc/tests/ModelMotion.h"
#include "Platform/tests/TestData.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace DocData {
namespace {

using namespace Platform;
using MMDFileUtil::CFilePMX;

const std::string Folder = MV_TESTDATA_DIR "/unity-mmd-loader/";
constexpr float Tolerance = 0.05f;

Vector Head(CDocModel& model, uint32_t i) {
    const float* p = model.GetModelFile().GetBones().GetAt(i)->GetPosition();
    return Vector3Transform(VectorSet(p[0], p[1], p[2], 1), model.GetBones().GetBoneMatrix(i));
}

float RestDistance(CDocModel& model, uint32_t a, uint32_t b) {
    const float* p = model.GetModelFile().GetBones().GetAt(a)->GetPosition();
    const float* q = model.GetModelFile().GetBones().GetAt(b)->GetPosition();
    return Vector3Length(VectorSet(p[0] - q[0], p[1] - q[1], p[2] - q[2], 0));
}

// The distances from the chain's last link at which the target can meet the goal: the chain folds no
// shorter than its longest segment less the others.
struct SReach {
    float nearest, farthest;
};

SReach ChainReach(CDocModel& model, const CFilePMX::CBone& ikBone) {
    const auto& links = ikBone.GetIKLinks();
    float total = 0, longest = 0;
    uint32_t from = ikBone.GetIKTarget();
    for (uint32_t l = 0; l < links.GetCount(); ++l) {
        const uint32_t to = links.GetAt(l)->GetBone();
        const float length = RestDistance(model, from, to);
        total += length;
        longest = std::max(longest, length);
        from = to;
    }
    return {std::max(0.0f, 2 * longest - total), total};
}

TEST(IKModel, LegAndToeEffectorsReachTheirIKBonesAtEveryKeyFrame) {
    MV_REQUIRE_TESTDATA();
    CDocModel model;
    CStatus status;
    std::set<uint32_t> frames;
    ASSERT_TRUE(LoadModelWithMotion(model, Folder + "mmt_test_model.pmx",
                                    Folder + "mmt_test_model_test_motion.vmd", &frames, &status));
    ASSERT_FALSE(frames.empty());

    CVecArray<CFilePMX::CBone>& bones = model.GetModelFile().GetBones();
    std::vector<uint32_t> ikBones;
    for (uint32_t i = 0; i < bones.GetCount(); ++i)
        if (bones.GetAt(i)->GetFlags() & CFilePMX::BoneIK)
            ikBones.push_back(i);
    ASSERT_EQ(ikBones.size(), 4u);

    uint32_t checked = 0;
    for (const uint32_t frame : frames) {
        model.GetBones().ResetAllBones();
        model.ApplyMotion(frame * TimePerFrame);
        ASSERT_TRUE(model.GetBones().UpdatePose(0, model.GetPlacement(), 1, 0, &status));
        ASSERT_TRUE(model.GetBones().UpdatePose(1, model.GetPlacement(), 1, 0, &status));
        for (const uint32_t i : ikBones) {
            const CFilePMX::CBone& ikBone = *bones.GetAt(i);
            const uint32_t target = ikBone.GetIKTarget();
            const uint32_t root = ikBone.GetIKLinks().GetAt(ikBone.GetIKLinks().GetCount() - 1)->GetBone();
            const Vector goal = Head(model, i);
            const float reach = Vector3Length(VectorSubtract(goal, Head(model, root)));
            const SReach chain = ChainReach(model, ikBone);
            const float miss = Vector3Length(VectorSubtract(Head(model, target), goal));
            // A one-link chain reaches only one distance: goals off it by rounding still count.
            if (reach < chain.nearest - Tolerance / 2 || reach > chain.farthest + Tolerance / 2)
                continue;
            EXPECT_LT(miss, Tolerance) << "frame " << frame << ", IK bone " << i;
            ++checked;
        }
    }
    // Both key frames, both legs and both toes.
    EXPECT_EQ(checked, 4 * frames.size());
}

} // namespace
} // namespace DocData
