#include "Doc/DocMotion.h"
#include "Doc/DocMotionIK.h"
#include "Doc/tests/MotionModel.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace DocData {
namespace {

using namespace Platform;
using Frames = std::vector<uint32_t>;

enum : uint32_t { Arm, Hand, ArmIK };

Frames FramesOf(const auto& keys) {
    Frames frames;
    for (uint32_t i = 0; i < keys.GetCount(); ++i)
        frames.push_back(keys.GetAt(i)->GetFrame());
    return frames;
}

// An arm of one link from the origin to the hand at (0, 1, 0), pulled by its IK bone. The IK bone is
// keyed at the given frames, its goal turning about Z by one degree a frame from (1, 0, 0), so that
// every frame baked gives the arm a pose of its own.
class ApplyIKKeyFrames : public testing::Test {
protected:
    void SetUp() override {
        model = MakeModel({{u"腕"},
                           {u"手首", Posable, {0, 1, 0}, Arm},
                           {u"腕ＩＫ", Posable | IKBone, {1, 0, 0}, NoParent, Hand, {Arm}}});
        CStatus status;
        ASSERT_TRUE(model->GetMotions().CreateInitialMotion(*model, 0, 1, &status));
    }

    void KeyGoalAt(const Frames& frames) {
        CStatus status;
        uint32_t track = 0;
        ASSERT_TRUE(model->GetMotions().FindBoneTrack(ArmIK, &track, &status));
        for (uint32_t frame : frames) {
            const float angle = float(frame) * Pi / 180;
            CVMDMotionBone key;
            key.GetFrame() = frame;
            key.GetPosition()[0] = std::cos(angle) - 1;
            key.GetPosition()[1] = std::sin(angle);
            key.GetRotation()[3] = 1;
            ASSERT_TRUE(model->GetMotions().AddBoneKey(track, key, nullptr, &status));
        }
    }

    Frames ArmFrames() {
        uint32_t track = 0;
        CStatus status;
        EXPECT_TRUE(model->GetMotions().FindBoneTrack(Arm, &track, &status));
        return FramesOf(model->GetMotions().GetBoneTracks().GetAt(track)->GetBoneKeys());
    }

    std::unique_ptr<CDocModel> model;
};

// Runs a procedure the way the progress dialog does; beforeStep(n) may act before step n, and
// returning true from it presses the cancel button.
struct SDialogRun {
    int result = 0;
    uint32_t steps = 0;
    Frames shown;
};

SDialogRun RunDialog(CProgressProcedureBase& procedure, std::function<bool(uint32_t)> beforeStep = {}) {
    SDialogRun run;
    uint32_t first = 0, last = 0;
    procedure.GetRange(&first, &last);
    CStatus status;
    if (!procedure.Begin(&status)) {
        run.result = -1;
        return run;
    }
    for (uint32_t current = first;;) {
        if (beforeStep && beforeStep(run.steps)) {
            procedure.Cancel();
            return run;
        }
        if (!procedure.Step(&current, &status))
            break;
        ++run.steps;
        if (int32_t(current) > int32_t(last))
            break;
        run.shown.push_back(current);
    }
    run.result = IsFailureCode(status.GetStatus()) ? -1 : 0;
    return run;
}

TEST_F(ApplyIKKeyFrames, AllKeyFramesBakesFrameZeroAndEveryBoneKeyFrame) {
    KeyGoalAt({10, 20});
    CStatus status;
    ASSERT_TRUE(model->ApplyIKToKeyFrames(&status));
    EXPECT_EQ(ArmFrames(), (Frames{0, 10, 20}));
    // The arm's key at frame 20 points the hand at the goal of frame 20.
    model->ApplyMotion(2000);
    CStatus update;
    ASSERT_TRUE(model->GetBones().UpdatePose(0, MatrixIdentity(), 0, 0, &update));
    const Vector hand = Vector3Transform(VectorSet(0, 1, 0, 1), model->GetBones().GetBoneMatrix(Hand));
    EXPECT_NEAR(VectorGetX(hand), std::cos(20 * Pi / 180), 1e-3f);
    EXPECT_NEAR(VectorGetY(hand), std::sin(20 * Pi / 180), 1e-3f);
}

TEST_F(ApplyIKKeyFrames, RangeRunBakesTheKeyFramesInsideTheRange) {
    struct SCase {
        uint32_t first, last;
        Frames baked;
        uint32_t steps;
    };
    const SCase cases[] = {
        {15, 30, {20, 30}, 2},
        {0, 10, {0, 10}, 2},
        {25, 50, {30, 40}, 2}, // a step after the last frame ends the run well
        {40, 40, {40}, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "-" << c.last);
        SetUp();
        KeyGoalAt({0, 10, 20, 30, 40});
        CProgressProcApplyIKKeyFrameRange procedure(model.get(), c.first, c.last);
        const SDialogRun run = RunDialog(procedure);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.steps, c.steps);
        EXPECT_TRUE(procedure.IsFinished());
        Frames expected = c.baked;
        if (expected.front() != 0)
            expected.insert(expected.begin(), 0);
        EXPECT_EQ(ArmFrames(), expected);
    }
}

TEST_F(ApplyIKKeyFrames, RangeWithoutKeyFramesFailsAtBeginAndChangesNothing) {
    KeyGoalAt({0, 10, 20});
    for (auto [first, last] : {std::pair{12u, 18u}, std::pair{21u, 30u}}) {
        CProgressProcApplyIKKeyFrameRange procedure(model.get(), first, last);
        CStatus status;
        EXPECT_FALSE(procedure.Begin(&status));
        EXPECT_EQ(status.GetStatus(), StatusNoData);
        EXPECT_EQ(ArmFrames(), (Frames{0}));
    }
}

TEST_F(ApplyIKKeyFrames, CancelOrAFailingStepRestoresTheMotion) {
    KeyGoalAt({0, 10, 20, 30, 40});
    const CDocMotions before = model->GetMotions();
    const std::string beforeBytes = Export(*model);
    {
        CProgressProcApplyIKKeyFrameRange procedure(model.get(), 0, 40);
        const SDialogRun run = RunDialog(procedure, [](uint32_t step) { return step == 2; });
        EXPECT_EQ(run.steps, 2u);
        EXPECT_EQ(Export(*model), beforeBytes);
    }
    {
        CProgressProcApplyIKKeyFrameRange procedure(model.get(), 0, 40);
        const SDialogRun run = RunDialog(procedure, [&](uint32_t step) {
            CStatus status;
            if (step == 2) { // the model loses its morphs' link: the next commit fails
                EXPECT_TRUE(model->GetMorfs().SetSourceLink(nullptr, &status));
            }
            return false;
        });
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.steps, 2u);
        EXPECT_EQ(Export(*model), beforeBytes);
    }
    { // the user cancels before the first step: Begin never ran and the motion stays
        CProgressProcApplyIKKeyFrameRange procedure(model.get(), 0, 40);
        procedure.Cancel();
        EXPECT_EQ(Export(*model), beforeBytes);
    }
}

// The arm's pose as a frame shows it: the motion at the frame, IK solved from the pose alone.
std::vector<Float4x4> ShownAt(CDocModel& model, uint32_t frame) {
    model.ApplyMotion(TimeOfFrame(frame));
    CDocBones& bones = model.GetBones();
    bones.ResetAllBones();
    CStatus status;
    for (const BOOL afterPhysics : {0, 1})
        EXPECT_TRUE(bones.UpdatePose(afterPhysics, MatrixIdentity(), 1, 0, &status));
    std::vector<Float4x4> globals(bones.GetBoneMatrices().GetCount());
    for (uint32_t i = 0; i < globals.size(); ++i)
        StoreFloat4x4(&globals[i], bones.GetBoneMatrix(i));
    return globals;
}

// With the goal swinging out of the plane it turns in, each solve turns the arm about its own length
// by as much as where it starts from: at every baked frame, with IK on, the arm shows the pose it
// showed before the bake, however the frames before it were baked and whatever solve the bones last
// held (here frame 40's).
TEST_F(ApplyIKKeyFrames, EveryBakedFrameShowsThePoseItShowedBefore) {
    const Frames keyed = {0, 10, 20, 30, 40};
    const struct {
        const char* what;
        uint32_t first, last;
    } runs[] = {{"the whole motion", 0, 40}, {"the range 10-30", 10, 30}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        SetUp();
        uint32_t track = 0;
        CStatus status;
        ASSERT_TRUE(model->GetMotions().FindBoneTrack(ArmIK, &track, &status));
        for (uint32_t frame : keyed) {
            const float angle = float(frame) * 3 * Pi / 180;
            CVMDMotionBone key;
            key.GetFrame() = frame;
            key.GetPosition()[0] = std::cos(angle) - 1;
            key.GetPosition()[1] = std::sin(angle);
            key.GetPosition()[2] = 0.6f * std::sin(2 * angle);
            key.GetRotation()[3] = 1;
            ASSERT_TRUE(model->GetMotions().AddBoneKey(track, key, nullptr, &status));
        }
        std::vector<std::vector<Float4x4>> shown;
        for (uint32_t frame : keyed)
            shown.push_back(ShownAt(*model, frame));
        if (run.first == 0) {
            ASSERT_TRUE(model->ApplyIKToKeyFrames(&status));
        } else {
            CProgressProcApplyIKKeyFrameRange procedure(model.get(), run.first, run.last);
            ASSERT_EQ(RunDialog(procedure).result, 0);
        }
        for (uint32_t k = 0; k < keyed.size(); ++k) {
            const std::vector<Float4x4> now = ShownAt(*model, keyed[k]);
            for (uint32_t bone = 0; bone < now.size(); ++bone)
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_NEAR(now[bone].m[r][c], shown[k][bone].m[r][c], 1e-4f)
                            << "frame " << keyed[k] << " bone " << bone;
        }
    }
}

} // namespace
} // namespace DocData
