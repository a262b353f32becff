/*
 * Drives the view's mouse navigation with scripted presses, moves and wheel steps, and checks the
 * camera pose, the cursor and the requested view switches that result. A fake cursor keeps the
 * pointer in memory instead of moving the real one, and a fake host supplies one render parameter,
 * whose camera the tests read back, and the step settings. The mode flags and the zoom live in the
 * frame's shared device state, which tests set before they send input. A gesture runs as press,
 * moves, release, and a pose compared byte for byte must come from the same arithmetic, not merely
 * a close result.
 */
#include "Marovindle/Core/ViewCameraNavigation.h"

#include "Marovindle/Core/tests/Fakes.h"
#include "Platform/tests/TestData.h"

#include <cstring>
#include <gtest/gtest.h>

namespace Application {
namespace {

using Button = CViewCameraNavigation::EButton;
using test::CCoreFixture;

// A view window of 200 x 100 pixels at (1000, 500) of a 3000 x 2000 screen.
class CFakeCursor final : public ICursorControl {
public:
    void CaptureMouse() override { ++captures; }
    void ReleaseMouse() override { ++releases; }
    void ShowCursor(BOOL bShow) override { shown = bShow; }
    BOOL GetCursorPosition(SViewPoint* pPosition) override {
        *pPosition = position;
        return 1;
    }
    // Takes any target without clamping it to the screen, so a test reads back exactly the point
    // it was given.
    BOOL SetCursorPosition(SViewPoint target) override {
        position = target;
        return 1;
    }
    SViewRect GetClientRect() override { return {0, 0, 200, 100}; }
    SViewRect GetVirtualScreen() override { return {0, 0, 3000, 2000}; }
    SViewPoint ClientToScreen(SViewPoint point) override { return {point.x + 1000, point.y + 500}; }
    SViewPoint ScreenToClient(SViewPoint point) override { return {point.x - 1000, point.y - 500}; }
    // Takes a screen point. The right and bottom edges are exclusive, so client (199, 99) is on
    // the view and (200, 50) is not. Clearing viewAtCursor acts as another window covering the
    // whole view.
    BOOL IsViewAt(SViewPoint point) override {
        return viewAtCursor && point.x >= 1000 && point.x < 1200 && point.y >= 500 && point.y < 600;
    }

    SViewPoint position{10, 20};
    BOOL shown = 1;
    BOOL viewAtCursor = 1;
    int captures = 0;
    int releases = 0;
};

class CFakeViewHost final : public IViewNavigationHost {
public:
    // The same parameter comes back whatever state is passed, so a second navigation object built
    // on this host moves the same camera.
    Direct3DUtil::CDevice3DRenderParam11* RefRenderParam(Direct3DUtil::CDevice3DManagerState&) override {
        return &param;
    }
    SCameraSteps GetCameraSteps() override { return steps; }
    // Records the request only. The VR mode in the shared state stays as it was, so repeated
    // toggles ask for the same mode again.
    void ActivateView(uint32_t vrMode) override { activations.push_back(vrMode); }

    Direct3DUtil::CDevice3DRenderParam11 param;
    SCameraSteps steps;
    std::vector<uint32_t> activations;
};

class ViewCameraNavigation : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(core.frame.HasDevice()); }

    Direct3DUtil::CDevice3DManagerState& State() { return core.frame.GetDevice3DManager()->GetSharedState(); }
    Platform::Float4x4 Pose() { return *host.param.GetCamera().GetPoseMatrix(); }
    // The translation is the fourth row of the pose matrix.
    Platform::Float3 Position() {
        const Platform::Float4x4 pose = Pose();
        return {pose.m[3][0], pose.m[3][1], pose.m[3][2]};
    }
    // Replaces the translation only; a rotation left by earlier turns stays in the pose.
    void PlaceCamera(float x, float y, float z) {
        Platform::Float4x4 pose = Pose();
        pose.m[3][0] = x;
        pose.m[3][1] = y;
        pose.m[3][2] = z;
        host.param.GetCamera().SetPoseMatrix(&pose.m[0][0]);
    }
    // One press without other buttons held, a single move and the release, so the whole distance
    // arrives in one step.
    void Drag(Button button, SViewPoint from, SViewPoint to) {
        navigation.OnButtonDown(button, from, {});
        navigation.OnMouseMove(to);
        navigation.OnButtonUp(button);
    }

    CCoreFixture core;
    CFakeCursor cursor;
    CFakeViewHost host;
    // Declared last because it is built from the three members above, which must exist before it
    // and outlive it.
    CViewCameraNavigation navigation{core.manager, cursor, host};
};

TEST_F(ViewCameraNavigation, ARightDragOutAndBackEndsExactlyAtTheStartPose) {
    PlaceCamera(0, 1, -10);
    const Platform::Float4x4 start = Pose();
    navigation.OnButtonDown(Button::Right, {50, 50}, {});
    EXPECT_TRUE(navigation.IsDragging());
    navigation.OnMouseMove({150, 50});
    const Platform::Float3 turned = Position();
    // Shows that the move did change the pose; otherwise the equality after the way back would
    // prove nothing.
    EXPECT_NE(std::memcmp(&start, host.param.GetCamera().GetPoseMatrix(), sizeof start), 0);
    // Object mode orbits the origin: the distance stays.
    EXPECT_NEAR(turned.x * turned.x + turned.y * turned.y + turned.z * turned.z, 101.0f, 1e-3f);
    // The way back takes two moves of different length. Adding up a small turn for each move would
    // leave rounding errors, so the exact match below needs the pose to be worked out from the one
    // at the press.
    navigation.OnMouseMove({90, 50});
    navigation.OnMouseMove({50, 50});
    EXPECT_EQ(std::memcmp(&start, host.param.GetCamera().GetPoseMatrix(), sizeof start), 0);
    navigation.OnButtonUp(Button::Right);
    EXPECT_FALSE(navigation.IsDragging());
    EXPECT_EQ(cursor.captures, 1);
    EXPECT_EQ(cursor.releases, 1);
}

TEST_F(ViewCameraNavigation, MovesFollowTheModeAndTheDisplayZoomWhenAdjusted) {
    struct SCase {
        const char* name;
        uint32_t subjective;
        uint32_t adjust;
        SViewPoint to; // a middle drag from (100, 50); (0, 0): one wheel notch forward
        Platform::Float3 moved;
    } cases[] = {
        {"object: drag right moves the scene right", 0, 0, {110, 50}, {-0.5f, 0, 0}},
        {"object: drag down moves the scene down", 0, 0, {100, 60}, {0, 0.5f, 0}},
        {"object: wheel forward moves the scene away", 0, 0, {0, 0}, {0, 0, -2.0f}},
        {"object, zoom 2 adjusted: twice as far", 0, 1, {110, 50}, {-1.0f, 0, 0}},
        {"object, zoom 2 adjusted: wheel twice as far", 0, 1, {0, 0}, {0, 0, -4.0f}},
        {"subjective: the eye moves right", 1, 0, {110, 50}, {0.5f, 0, 0}},
        {"subjective: the eye moves down", 1, 0, {100, 60}, {0, -0.5f, 0}},
        {"subjective: the eye moves forward", 1, 0, {0, 0}, {0, 0, 2.0f}},
    };
    // Set for all cases, so those without adjustment also show that the zoom is ignored. Ten
    // pixels give 0.5 units, or 1.0 with the adjustment; a notch gives 2.0, or 4.0.
    State().GetZoom() = 2.0f;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.steps.subjectiveMode = c.subjective;
        host.steps.adjustMovement = c.adjust;
        PlaceCamera(0, 0, 0);
        if (c.to == SViewPoint{})
            navigation.OnWheel(CViewCameraNavigation::WheelNotch);
        else
            Drag(Button::Middle, {100, 50}, c.to);
        EXPECT_NEAR(Position().x, c.moved.x, 1e-5f);
        EXPECT_NEAR(Position().y, c.moved.y, 1e-5f);
        EXPECT_NEAR(Position().z, c.moved.z, 1e-5f);
    }
}

TEST_F(ViewCameraNavigation, SubjectiveTurnsKeepThePositionAndControllerStepsAddUp) {
    host.steps.subjectiveMode = 1;
    PlaceCamera(1, 2, 3);
    Drag(Button::Right, {0, 0}, {40, 10});
    // Compared exactly: a subjective turn may not disturb the translation even by rounding.
    EXPECT_EQ(Position().x, 1.0f);
    EXPECT_EQ(Position().y, 2.0f);
    EXPECT_EQ(Position().z, 3.0f);

    host.steps.subjectiveMode = 0;
    PlaceCamera(0, 0, -10);
    CStatus status;
    ASSERT_TRUE(navigation.RotateCamera(0, 0.25f, nullptr, &status));
    ASSERT_TRUE(navigation.RotateCamera(0, 0.25f, nullptr, &status));
    const Platform::Float3 twice = Position();
    // Only the position is reset, so this turn starts from an orientation already turned by the
    // two steps before. The comparison therefore covers the position alone.
    PlaceCamera(0, 0, -10);
    ASSERT_TRUE(navigation.RotateCamera(0, 0.5f, nullptr, &status));
    EXPECT_NEAR(Position().x, twice.x, 1e-4f);
    EXPECT_NEAR(Position().z, twice.z, 1e-4f);
    // Without this, turns that did nothing would pass, as x would be 0 both times. Half a radian
    // at distance 10 gives about 4.8.
    EXPECT_GT(std::abs(twice.x), 1.0f);
}

TEST_F(ViewCameraNavigation, WheelStepsBelowANotchAddUpAndRegisterAPendingDeformation) {
    MV_REQUIRE_TESTDATA();
    CStatus status;
    ASSERT_TRUE(core.ImportThroughCommand(test::TestModel("mmt_test_model.pmx"), &status));
    DocData::CDocModel* pModel = core.document->GetActiveModel(&status);
    ASSERT_NE(pModel, nullptr);
    *pModel->GetBones().GetBoneMatrices().GetAt(0)->GetPoseTranslation() = {0.25f, 0, 0};
    core.document->MarkDeformedByHand();
    ASSERT_TRUE(core.manager.RegisterBoneDeformUndo(1, 0, &status));

    PlaceCamera(0, 0, 0);
    navigation.OnWheel(60);
    EXPECT_EQ(Position().z, 0.0f);
    // The same call succeeded before the wheel step. Half a notch is enough to change its answer,
    // although the camera has not moved yet.
    EXPECT_FALSE(core.manager.RegisterBoneDeformUndo(1, 0, &status));
    EXPECT_EQ(status.GetStatus(), StatusNoData);
    status.Clear();
    navigation.OnWheel(60);
    EXPECT_NEAR(Position().z, -2.0f, 1e-6f);
    // Neither the -90 nor the +90 that cancels it completes a notch, so the camera stays where the
    // two halves of 60 brought it.
    navigation.OnWheel(-90);
    navigation.OnWheel(90);
    EXPECT_NEAR(Position().z, -2.0f, 1e-6f);
}

TEST_F(ViewCameraNavigation, BothButtonsToggleTheVrModeAndEndARotateDrag) {
    State().GetPelinoxMode() = 1;
    navigation.OnButtonDown(Button::Right, {10, 10}, {});
    ASSERT_TRUE(navigation.IsDragging());
    navigation.OnButtonDown(Button::Left, {10, 10}, {.right = 1});
    EXPECT_FALSE(navigation.IsDragging());
    EXPECT_EQ(host.activations, std::vector<uint32_t>{1});
    EXPECT_EQ(cursor.releases, 1);

    // The chord works in either order, and here the right press must not start a drag of its own.
    navigation.OnButtonDown(Button::Right, {10, 10}, {.left = 1});
    EXPECT_FALSE(navigation.IsDragging());
    // The second request is again for mode 1, since the fake host never switched the shared state.
    EXPECT_EQ(host.activations, (std::vector<uint32_t>{1, 1}));
}

TEST_F(ViewCameraNavigation, VrModeWithoutCaptureLeavesTheCameraAndALeftClickCapturesTheCursor) {
    State().GetPelinoxMode() = 1;
    State().GetVRMode() = 1;
    const Platform::Float4x4 start = Pose();
    Drag(Button::Right, {0, 0}, {50, 50});
    Drag(Button::Middle, {0, 0}, {50, 50});
    navigation.OnWheel(240);
    EXPECT_EQ(std::memcmp(&start, host.param.GetCamera().GetPoseMatrix(), sizeof start), 0);
    // No capture was ever taken, so the drags did not even begin.
    EXPECT_EQ(cursor.captures, 0);

    const SViewPoint before = cursor.position;
    navigation.OnButtonDown(Button::Left, {5, 5}, {});
    ASSERT_TRUE(navigation.IsCaptureMode());
    EXPECT_FALSE(cursor.shown);
    // The centre of the view: client (100, 50) plus the window's origin (1000, 500).
    EXPECT_EQ(cursor.position, (SViewPoint{1100, 550}));
    // A rotate drag in capture mode measures the whole way, however often the cursor is put back.
    navigation.OnButtonDown(Button::Right, {100, 50}, {});
    for (int step = 0; step < 3; ++step) {
        // Plays the user's hand: the pointer is 30 pixels right of the centre each time, and the
        // navigation has to put it back.
        cursor.position = {1130, 550};
        EXPECT_FALSE(navigation.OnMouseMove({130, 50}));
        EXPECT_EQ(cursor.position, (SViewPoint{1100, 550}));
    }
    // Turns the same camera once by the whole way, 3 times 30 pixels at 0.01 pi each, about 2.83
    // radians. An exact match shows that the drag turned the start pose by one summed angle
    // instead of chaining three turns.
    CViewCameraNavigation reference{core.manager, cursor, host};
    Platform::Float4x4 swept = Pose();
    host.param.GetCamera().SetPoseMatrix(&start.m[0][0]);
    CStatus status;
    reference.RotateCamera(0, 90 * 0.01f * 3.1415927f, &start, &status);
    EXPECT_EQ(std::memcmp(&swept, host.param.GetCamera().GetPoseMatrix(), sizeof swept), 0);
    navigation.OnButtonUp(Button::Right);

    // A home point that falls on another window ends capture mode and gives the cursor back.
    cursor.viewAtCursor = 0;
    navigation.OnMouseMove({100, 50});
    EXPECT_FALSE(navigation.IsCaptureMode());
    EXPECT_TRUE(cursor.shown);
    // The position from before the capture, not the centre where the cursor was held.
    EXPECT_EQ(cursor.position, before);
}

TEST_F(ViewCameraNavigation, APressOffTheViewInCaptureModeEndsItWithTheCursorWherePressed) {
    const struct {
        const char* name;
        BOOL capture;
        BOOL rotating;
        SViewPoint pressed; // client coordinates
        BOOL handedOn;
    } cases[] = {
        {"on the menu bar above the view", 1, 0, {-950, -490}, 1},
        {"beside the view", 1, 0, {200, 50}, 1},
        {"on the view", 1, 0, {199, 99}, 0},
        {"without capture mode", 0, 0, {-950, -490}, 0},
        {"while a rotate drag runs", 1, 1, {-950, -490}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CStatus status;
        navigation.SetMouseCapture(c.capture, &status);
        if (c.rotating)
            navigation.OnButtonDown(Button::Right, {100, 50}, {});
        // Taken after the capture and the press, so in capture mode this is the centre of the
        // view.
        const SViewPoint held = cursor.position;
        EXPECT_EQ(navigation.EndCaptureForPressOffView(c.pressed), c.handedOn);
        EXPECT_EQ(navigation.IsCaptureMode(), c.capture && !c.handedOn);
        EXPECT_EQ(cursor.shown, !navigation.IsCaptureMode());
        // A press handed on leaves the cursor at its own point in screen coordinates: (-950, -490)
        // becomes (50, 10). Otherwise the cursor must not move.
        const SViewPoint expected = c.handedOn ? SViewPoint{c.pressed.x + 1000, c.pressed.y + 500} : held;
        EXPECT_EQ(cursor.position, expected);
        if (c.rotating)
            navigation.OnButtonUp(Button::Right);
        // The cases share one navigation object, so capture must be off before the next one
        // starts.
        navigation.SetMouseCapture(0, &status);
    }
}

} // namespace
} // namespace Application
