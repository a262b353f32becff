/*
 * Converts the runtime's right-handed tracking data into the scene's left-handed space and hands
 * out controller poses and input. Poses pass through ToSceneOrientation and ToScenePosition into
 * one matrix per hand, while the layer's eyes use ToSceneDirection, which leaves out lift and
 * scale.
 */
#include "OculusVR/OculusTouch.h"

#include <algorithm>

using namespace Platform;
using namespace Platform::VR;

namespace OculusVRUtil {

Vector ToSceneOrientation(const ovrQuatf& q) {
    // Mirroring z reverses turns about x and y but not about z. A quarter turn left, (0, 0.707, 0,
    // 0.707), becomes (0, -0.707, 0, 0.707), which takes forward (0, 0, 1) to (-1, 0, 0).
    return VectorSet(-q.x, -q.y, q.z, q.w);
}

Vector ToSceneDirection(const ovrVector3f& p) {
    return VectorSet(p.x, p.y, -p.z, 0);
}

Vector ToScenePosition(const ovrVector3f& p) {
    // Lifted in metres, then scaled: (0.1, 1.5, -0.3) gives (1, 25, 3).
    return VectorScale(VectorAdd(ToSceneDirection(p), VectorSet(0, kEyeBaseHeight, 0, 0)),
                       kSceneUnitsPerMetre);
}

} // namespace OculusVRUtil

namespace {

Matrix ToSceneMatrix(const ovrPosef& pose) {
    Matrix m = MatrixRotationQuaternion(OculusVRUtil::ToSceneOrientation(pose.Orientation));
    // The position comes with w = 0; adding 1 makes the row a translation.
    m.r[3] = VectorAdd(OculusVRUtil::ToScenePosition(pose.Position), VectorSet(0, 0, 0, 1));
    return m;
}

template <class T> void CopyHands(T (&to)[2], const T (&from)[2]) {
    std::copy(from, from + 2, to);
}

} // namespace

void COculusTouch::ReadTrackingState(Matrix* pLeft, Matrix* pRight) {
    const double displayTime = ovr_GetPredictedDisplayTime(m_session, 0);
    const ovrTrackingState state = ovr_GetTrackingState(m_session, displayTime, ovrFalse);
    // A controller that is not tracked gives whatever pose the runtime reports for it.
    *pLeft = ToSceneMatrix(state.HandPoses[ovrHand_Left].ThePose);
    *pRight = ToSceneMatrix(state.HandPoses[ovrHand_Right].ThePose);
}

void COculusTouch::ReadInputState(Settings::STouchInputState* pState) {
    ovrInputState input{};
    // The layer leaves the record all zero when it cannot be read, which is the answer then.
    ovr_GetInputState(m_session, ovrControllerType_Active, &input);
    *pState = {};
    // Members not copied below keep the zero from the reset above.
    pState->buttons = input.Buttons;
    pState->touches = input.Touches;
    CopyHands(pState->indexTrigger, input.IndexTrigger);
    CopyHands(pState->handTrigger, input.HandTrigger);
    CopyHands(pState->indexTriggerNoDeadzone, input.IndexTriggerNoDeadzone);
    CopyHands(pState->handTriggerNoDeadzone, input.HandTriggerNoDeadzone);
    for (int hand = 0; hand < ovrHand_Count; ++hand) {
        pState->thumbstick[hand] = {input.Thumbstick[hand].x, input.Thumbstick[hand].y};
        pState->thumbstickNoDeadzone[hand] = {input.ThumbstickNoDeadzone[hand].x,
                                              input.ThumbstickNoDeadzone[hand].y};
    }
}

uint32_t COculusTouch::GetConnectedControllerTypes() {
    return ovr_GetConnectedControllerTypes(m_session);
}
