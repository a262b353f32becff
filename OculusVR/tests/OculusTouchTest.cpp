/*
 * Runs COculusTouch against a simulated runtime and checks the scene matrices and the input record
 * it returns. The fixture installs the runtime, initialises the library and opens a session before
 * a test, and undoes those steps in reverse afterwards. The tests script the runtime first and
 * then read through the handle, so the expected numbers follow from the scripted poses and
 * buttons.
 */
#include "OculusVR/OculusTouch.h"

#include "Platform/VR/SimulatedRuntime.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace Platform;
using namespace Platform::VR;

namespace {

// A simulated runtime with one open session handed to a Touch handle.
class OculusTouchTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetRuntime(&runtime);
        ASSERT_EQ(ovr_Initialize(nullptr), ovrSuccess);
        ASSERT_EQ(ovr_Create(&session, nullptr), ovrSuccess);
        touch.SetSession(&session);
    }
    void TearDown() override {
        ovr_Destroy(session);
        ovr_Shutdown();
        // The runtime is a member of the fixture and dies with it, so the global pointer must not
        // outlive the test.
        SetRuntime(nullptr);
    }

    CSimulatedRuntime runtime;
    ovrSession session = nullptr;
    COculusTouch touch;
};

// Drops the w component. Row 3 holds the translation and row 2 is where (0, 0, 1) ends up.
Float3 Row(const Matrix& m, int row) {
    return {VectorGetX(m.r[row]), VectorGetY(m.r[row]), VectorGetZ(m.r[row])};
}

void ExpectNear(const Float3& actual, const Float3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

TEST_F(OculusTouchTest, ControllerPosesBecomeSceneMatricesAboveTheEyeBase) {
    // A quaternion holds the half angle: sin 45° = cos 45° = sqrt(0.5) makes a turn of 90 degrees.
    const float s = std::sqrt(0.5f);
    struct Case {
        ovrPosef pose;   // runtime: right-handed, metres
        Float3 position; // scene units
        Float3 forward;  // where the scene's forward axis (0, 0, 1) points after the rotation
    };
    // One metre is 10 units, z changes sign and y gains 10: (0.2, 0.5, 0.1) becomes (2, 5 + 10,
    // -1).
    const Case cases[] = {
        {{{0, 0, 0, 1}, {0, 0, 0}}, {0, 10, 0}, {0, 0, 1}},
        {{{0, 0, 0, 1}, {0, 0, -0.5f}}, {0, 10, 5}, {0, 0, 1}},
        {{{0, 0, 0, 1}, {0.2f, 0.5f, 0.1f}}, {2, 15, -1}, {0, 0, 1}},
        // Turned 90 degrees to the left about up: the controller's forward now points to the left.
        {{{0, s, 0, s}, {0, 0, 0}}, {0, 10, 0}, {-1, 0, 0}},
        // Tilted up 90 degrees about its right axis: forward points up.
        {{{s, 0, 0, s}, {0, 0, 0}}, {0, 10, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.x << "," << c.position.y << "," << c.position.z);
        runtime.SetHandPose(ovrHand_Left, c.pose);
        // The right hand stays one metre to the right in every case, so mixing up the hands would
        // show.
        runtime.SetHandPose(ovrHand_Right, {{0, 0, 0, 1}, {1, 0, 0}});
        Matrix left, right;
        touch.ReadTrackingState(&left, &right);
        ExpectNear(Row(left, 3), c.position);
        EXPECT_FLOAT_EQ(VectorGetW(left.r[3]), 1.0f);
        ExpectNear(Row(left, 2), c.forward);
        ExpectNear(Row(right, 3), {10, 10, 0});
    }
}

TEST_F(OculusTouchTest, InputIsTheRuntimesRecordAndAllZeroWithoutControllersOrSession) {
    ovrInputState scripted{};
    scripted.Buttons = ovrButton_A | ovrButton_X;
    scripted.Touches = ovrTouch_LThumbRest;
    scripted.IndexTrigger[1] = 0.5f;
    scripted.HandTriggerNoDeadzone[0] = 0.75f;
    scripted.Thumbstick[0] = {-1.0f, 0.25f};
    scripted.ThumbstickNoDeadzone[1] = {0.125f, 1.0f};
    runtime.SetInputState(scripted);

    Settings::STouchInputState state;
    touch.ReadInputState(&state);
    EXPECT_EQ(state.buttons, Settings::TouchButtonA | Settings::TouchButtonX);
    EXPECT_EQ(state.touches, Settings::TouchLeftThumbRest);
    EXPECT_FLOAT_EQ(state.indexTrigger[Settings::HandRight], 0.5f);
    EXPECT_FLOAT_EQ(state.handTriggerNoDeadzone[Settings::HandLeft], 0.75f);
    EXPECT_FLOAT_EQ(state.thumbstick[0].x, -1.0f);
    EXPECT_FLOAT_EQ(state.thumbstickNoDeadzone[1].y, 1.0f);

    // The state still holds the buttons and the 0.5 read above, so zeros here prove that the read
    // overwrites it.
    runtime.SetConnectedControllerTypes(ovrControllerType_None);
    touch.ReadInputState(&state);
    EXPECT_EQ(state.buttons, 0u);
    EXPECT_FLOAT_EQ(state.indexTrigger[1], 0.0f);

    // A copy made before the session opened keeps a null session and reads nothing.
    runtime.SetConnectedControllerTypes(ovrControllerType_Touch);
    // Controllers are connected again by now, so what this handle reads comes from its missing
    // session alone.
    COculusTouch early;
    EXPECT_EQ(early.GetSession(), nullptr);
    early.ReadInputState(&state);
    EXPECT_EQ(state.buttons, 0u);
    Matrix left, right;
    early.ReadTrackingState(&left, &right);
    ExpectNear(Row(left, 3), {0, 10, 0});
}

} // namespace
