/*
 * Turns mouse input over a view into camera moves: a right drag rotates, a middle drag or the
 * wheel moves, and left clicks switch the capture mode. A press records m_homePoint and
 * m_lastPoint in client coordinates, OnMouseMove measures from the last point, and the release
 * ends the drag. At most one of m_rotating and m_moving is set, as each press handler refuses
 * while the other drag runs. In capture mode the cursor is put back at the home point after each
 * move, so a drag has no screen edge to stop at. The camera is reached through the host's render
 * parameters, under the device-manager lock.
 */
#include "Marovindle/Core/ViewCameraNavigation.h"

#include "Common/RelTrace.h"
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleMan.h"

#include <algorithm>

namespace Application {

using Direct3DUtil::CDevice3DManager11;
using Direct3DUtil::CDevice3DManagerState;
using Direct3DUtil::PCDevice3DManagerWithLock;
using namespace Platform;

namespace {

constexpr float Pi = 3.1415927f;
// How close to a screen edge the held cursor may come, and to a small window's edge the home point.
constexpr int32_t ScreenMargin = 8;
constexpr int32_t WindowMargin = 32;

// With low above high the result would be low; both callers check the size against twice the
// margin first, so their ranges are never inverted.
int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return std::max(low, std::min(value, high));
}

// Logs which object is absent and fails with StatusWrongState, so a caller can return the result
// directly.
BOOL TraceMissing(const char16_t* what, CStatus* pStatus) {
    VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), 0, u"%s がありません\n", what);
    return ErrorReturn(pStatus, StatusWrongState);
}

} // namespace

// With adjustMovement off, steps keep their plain size whatever the zoom. The phone's factor
// counts only while the VR mode runs through it: a zoom of 2 and a factor of 0.5 then give 1, and
// without the phone 2.
float ViewStepScale(uint32_t adjustMovement, const CDevice3DManagerState& state) {
    if (!adjustMovement)
        return 1.0f;
    const bool phoneTakesVr = state.GetVRMode() && state.GetPelinoxMode() && !state.GetNoneVRMode();
    return state.GetZoom() * (phoneTakesVr ? state.GetPelinoxZoomFactor() : 1.0f);
}

CViewCameraNavigation::CViewCameraNavigation(CMarovindleMan& manager, ICursorControl& cursor,
                                             IViewNavigationHost& host)
    : m_manager(manager), m_cursor(cursor), m_host(host) {}

// Null without a main frame, so the public handlers check it before they call helpers that use the
// pointer unchecked.
CDevice3DManager11* CViewCameraNavigation::DeviceManager() const {
    IMainFrame* pFrame = m_manager.GetMainFrameOrNull();
    return pFrame ? pFrame->GetDevice3DManager() : nullptr;
}

// Switching to the state already held changes nothing and reports StatusNop.
BOOL CViewCameraNavigation::SetMouseCapture(BOOL bOn, CStatus* pStatus) {
    if (bOn && !m_captureMode) {
        m_cursor.CaptureMouse();
        // Set before CenterCursor, because the call below that undoes a failed start acts only
        // while the mode is on.
        m_captureMode = 1;
        m_cursor.ShowCursor(0);
        m_cursor.GetCursorPosition(&m_savedCursor);
        // The saved position is in screen coordinates and serves only to put the cursor back at
        // the end; the drag points start again from zero.
        m_homePoint = m_lastPoint = SViewPoint{};
        // When the cursor cannot be held in the view, the capture ends at once and the cursor
        // returns to where it was. The call still reports success, so m_captureMode tells whether
        // the capture lasted.
        if (!CenterCursor())
            SetMouseCapture(0, pStatus);
        return SuccessReturn(pStatus);
    }
    if (!bOn && m_captureMode) {
        EndCapture(m_savedCursor);
        return SuccessReturn(pStatus);
    }
    return SpecialSuccess(pStatus, StatusNop);
}

// The caller picks where the cursor reappears, in screen coordinates: the saved position for a
// normal end, the pressed point when a press off the view ends the capture.
void CViewCameraNavigation::EndCapture(SViewPoint cursor) {
    m_cursor.ReleaseMouse();
    m_captureMode = 0;
    m_cursor.SetCursorPosition(cursor);
    m_cursor.ShowCursor(1);
}

// While a drag runs, every press belongs to it (the other button switches the VR mode).
BOOL CViewCameraNavigation::EndCaptureForPressOffView(SViewPoint point) {
    if (!m_captureMode || IsDragging())
        return 0;
    // The press arrives in client coordinates, while the view test and the cursor position use
    // screen coordinates.
    const SViewPoint pressed = m_cursor.ClientToScreen(point);
    if (m_cursor.IsViewAt(pressed))
        return 0;
    EndCapture(pressed);
    return 1;
}

// The centre of the window, or, when the cursor may not go there, the old home point kept at least
// a margin inside the window.
BOOL CViewCameraNavigation::CenterCursor() {
    // WarpCursor reads its target from m_homePoint, so the old point is kept aside while the
    // centre is tried. In a client area of 800 by 600 starting at 0, the centre is (400, 300); if
    // that fails with an old home of (0, 0), the margin makes it (32, 32).
    const SViewPoint old = m_homePoint;
    const SViewRect client = m_cursor.GetClientRect();
    m_homePoint = {client.left + (client.right - client.left) / 2,
                   client.top + (client.bottom - client.top) / 2};
    if (!WarpCursor()) {
        m_homePoint = old;
        if (client.right - client.left < 2 * WindowMargin || client.bottom - client.top < 2 * WindowMargin)
            return 0;
        m_homePoint.x = Clamp(m_homePoint.x, client.left + WindowMargin, client.right - WindowMargin);
        m_homePoint.y = Clamp(m_homePoint.y, client.top + WindowMargin, client.bottom - WindowMargin);
        if (!WarpCursor())
            return 0;
    }
    // The last point follows the home point, so the jump to it does not count as mouse travel.
    m_lastPoint = m_homePoint;
    return 1;
}

// If the cursor's position cannot be read, both points stay as they were.
void CViewCameraNavigation::SetHomeToCursor() {
    SViewPoint cursor;
    if (!m_cursor.GetCursorPosition(&cursor))
        return;
    m_homePoint = m_lastPoint = m_cursor.ScreenToClient(cursor);
}

// Puts the cursor at the home point, held inside the virtual screen by the margin: on a screen
// from 0 to 1920, a target x of 1930 becomes 1912. It fails without moving the cursor when the
// view is not at that place.
BOOL CViewCameraNavigation::WarpCursor() {
    const SViewRect screen = m_cursor.GetVirtualScreen();
    if (screen.right - screen.left < 2 * ScreenMargin || screen.bottom - screen.top < 2 * ScreenMargin)
        return 0;
    SViewPoint target = m_cursor.ClientToScreen(m_homePoint);
    target.x = Clamp(target.x, screen.left + ScreenMargin, screen.right - ScreenMargin);
    target.y = Clamp(target.y, screen.top + ScreenMargin, screen.bottom - ScreenMargin);
    if (!m_cursor.IsViewAt(target) || !m_cursor.SetCursorPosition(target))
        return 0;
    // The target may have been clamped, so the home point is taken back from where the cursor
    // really went; otherwise HoldCursorAtHome would aim at a different place.
    m_homePoint = m_cursor.ScreenToClient(target);
    return 1;
}

// The angles are in radians and apply to pStart, or to the camera's current pose when it is null.
// The lock is held from reading the pose to writing it, so the render thread sees no half-made
// change.
BOOL CViewCameraNavigation::RotateCamera(float pitch, float yaw, const Float4x4* pStart, CStatus* pStatus) {
    CDevice3DManager11* pDevice = DeviceManager();
    if (!pDevice)
        return TraceMissing(u"デバイスマネージャー", pStatus);
    PCDevice3DManagerWithLock lock(pDevice);
    Direct3DUtil::CDevice3DRenderParam11* pParam = m_host.RefRenderParam(pDevice->GetSharedState());
    if (!pParam)
        return TraceMissing(u"レンダーパラメーター", pStatus);
    Direct3DUtil::CCamera& camera = pParam->GetCamera();
    const Matrix start = LoadFloat4x4(pStart ? pStart : camera.GetPoseMatrix());
    if (m_host.GetCameraSteps().subjectiveMode) {
        // The eye turns in place: yaw first, then pitch, after the start rotation.
        const Vector turn = QuaternionFirstThen(Direct3DUtil::QuaternionRotationY(yaw),
                                                Direct3DUtil::QuaternionRotationX(pitch));
        camera.SetRotation(QuaternionFirstThen(QuaternionRotationMatrix(start), turn));
    } else {
        // The whole pose, position included, turns about the world origin.
        Float4x4 pose;
        StoreFloat4x4(&pose, MatrixMultiply(start, MatrixRotationQuaternion(
                                                       QuaternionRotationRollPitchYaw(pitch, yaw, 0))));
        camera.SetPoseMatrix(&pose.m[0][0]);
    }
    return SuccessReturn(pStatus);
}

// The step is along the eye's own axes: the position is taken into view space, shifted there and
// brought back through the inverse view. Only the position is set, not the rotation.
BOOL CViewCameraNavigation::MoveCamera(float x, float y, float z, CStatus* pStatus) {
    CDevice3DManager11* pDevice = DeviceManager();
    if (!pDevice)
        return TraceMissing(u"デバイスマネージャー", pStatus);
    PCDevice3DManagerWithLock lock(pDevice);
    Direct3DUtil::CDevice3DRenderParam11* pParam = m_host.RefRenderParam(pDevice->GetSharedState());
    if (!pParam)
        return TraceMissing(u"レンダーパラメーター", pStatus);
    if (!m_host.GetCameraSteps().subjectiveMode) {
        // The scene moves by the step as seen from the eye: the eye moves the other way.
        x = -x;
        y = -y;
        z = -z;
    }
    Direct3DUtil::CCamera& camera = pParam->GetCamera();
    const Float4x4& pose = *camera.GetPoseMatrix();
    const Vector position = VectorSet(pose.m[3][0], pose.m[3][1], pose.m[3][2], 1.0f);
    Float4x4 viewStored;
    const Matrix view = LoadFloat4x4(camera.GetViewMatrix(&viewStored));
    const Vector inEye = VectorAdd(Vector3TransformCoord(position, view), VectorSet(x, y, z, 0.0f));
    camera.SetPosition(Vector3TransformCoord(inEye, MatrixInverse(view)));
    return SuccessReturn(pStatus);
}

// The helpers below run in handlers that found the device manager.
BOOL CViewCameraNavigation::IsVrModeWithoutCapture() const {
    CDevice3DManager11* pDevice = DeviceManager();
    PCDevice3DManagerWithLock lock(pDevice);
    return pDevice->GetSharedState().GetVRMode() && !m_captureMode;
}

// The lock ends with this call, so the answer can be out of date later; OnRightButtonDown looks
// the parameters up again before it uses them.
BOOL CViewCameraNavigation::HasRenderParam() const {
    CDevice3DManager11* pDevice = DeviceManager();
    PCDevice3DManagerWithLock lock(pDevice);
    return m_host.RefRenderParam(pDevice->GetSharedState()) != nullptr;
}

// Called before a drag or wheel step touches the camera. The status is dropped, so a failure here
// does not stop the navigation.
void CViewCameraNavigation::RegisterPendingDeformation() {
    CStatus status;
    m_manager.RegisterBoneDeformUndo(0, 0, &status);
    status.Clear();
}

float CViewCameraNavigation::StepScale() const {
    CDevice3DManager11* pDevice = DeviceManager();
    PCDevice3DManagerWithLock lock(pDevice);
    return ViewStepScale(m_host.GetCameraSteps().adjustMovement, pDevice->GetSharedState());
}

// Takes m_rotating or m_moving by reference and clears it. In capture mode the mouse stays
// captured, since that capture belongs to the mode and EndCapture releases it.
void CViewCameraNavigation::EndDrag(BOOL& dragging) {
    dragging = 0;
    if (!m_captureMode)
        m_cursor.ReleaseMouse();
}

// A rotation under way ends first, so it does not carry on into the other mode.
void CViewCameraNavigation::ToggleVrMode() {
    if (m_rotating)
        EndDrag(m_rotating);
    CDevice3DManager11* pDevice = DeviceManager();
    uint32_t vrMode = 0;
    {
        PCDevice3DManagerWithLock lock(pDevice);
        vrMode = pDevice->GetSharedState().GetVRMode();
    }
    // Runs after the lock's block has closed, so the host does not switch views while this method
    // holds the lock.
    m_host.ActivateView(vrMode ? 0 : 1);
}

BOOL CViewCameraNavigation::OnButtonDown(EButton button, SViewPoint point, SButtons held) {
    if (!DeviceManager())
        return 1;
    switch (button) {
    case EButton::Left:
        return OnLeftButtonDown(held);
    case EButton::Right:
        return OnRightButtonDown(point, held);
    case EButton::Middle:
        return OnMiddleButtonDown(point);
    }
    return 1;
}

// A left click switches the capture mode while the VR mode can run; with the right button held it
// switches the VR mode.
BOOL CViewCameraNavigation::OnLeftButtonDown(SButtons held) {
    uint32_t vrMode = 0;
    {
        CDevice3DManager11* pDevice = DeviceManager();
        PCDevice3DManagerWithLock lock(pDevice);
        const CDevice3DManagerState& state = pDevice->GetSharedState();
        if (state.GetNoneVRMode() || (!state.GetVRAvailable() && !state.GetPelinoxMode()))
            return 1;
        vrMode = state.GetVRMode();
    }
    // A middle drag under way takes the click without effect, even with the right button held.
    if (m_moving)
        return 1;
    if (held.right) {
        // Tested before m_rotating, because holding the right button has normally started a
        // rotation already; ToggleVrMode ends it.
        ToggleVrMode();
    } else if (!m_rotating && vrMode) {
        CStatus status;
        SetMouseCapture(m_captureMode ? 0 : 1, &status);
    }
    return 1;
}

BOOL CViewCameraNavigation::OnRightButtonDown(SViewPoint point, SButtons held) {
    if (!HasRenderParam() || m_moving)
        return 1;
    if (held.left) {
        ToggleVrMode();
        return 1;
    }
    if (IsVrModeWithoutCapture())
        return 1;
    // A further right press during a rotation registers and captures nothing again, but still
    // restarts the measurement from the new point and pose.
    if (!m_rotating) {
        RegisterPendingDeformation();
        m_cursor.CaptureMouse();
        m_rotating = 1;
    }
    m_homePoint = m_lastPoint = point;
    CDevice3DManager11* pDevice = DeviceManager();
    PCDevice3DManagerWithLock lock(pDevice);
    // The pose is copied by value: OnMouseMove applies the whole angle since the press to it, so
    // rounding does not build up from move to move.
    if (Direct3DUtil::CDevice3DRenderParam11* pParam = m_host.RefRenderParam(pDevice->GetSharedState()))
        m_dragStartPose = *pParam->GetCamera().GetPoseMatrix();
    return 1;
}

BOOL CViewCameraNavigation::OnMiddleButtonDown(SViewPoint point) {
    if (!HasRenderParam() || m_rotating || IsVrModeWithoutCapture())
        return 1;
    if (!m_moving) {
        RegisterPendingDeformation();
        m_cursor.CaptureMouse();
        m_moving = 1;
    }
    m_homePoint = m_lastPoint = point;
    return 1;
}

BOOL CViewCameraNavigation::OnButtonUp(EButton button) {
    // For the left button the reference falls on m_moving, but the test below keeps a left release
    // from ending a drag.
    BOOL& dragging = button == EButton::Right ? m_rotating : m_moving;
    if (button != EButton::Left && dragging)
        EndDrag(dragging);
    return !m_captureMode;
}

// Deltas below a notch (touchpads, fine-grained wheels) are kept until they add up to one, so that
// they move the camera too.
BOOL CViewCameraNavigation::OnWheel(int32_t delta) {
    if (!DeviceManager() || IsVrModeWithoutCapture())
        return 1;
    RegisterPendingDeformation();
    const int32_t total = m_wheelRemainder + delta;
    // Division truncates towards zero, so the remainder keeps the sign of the total: three
    // quarters of a notch kept plus half a notch gives one notch and keeps a quarter, and the same
    // backwards gives minus one and minus a quarter.
    const int32_t notches = total / WheelNotch;
    m_wheelRemainder = total - notches * WheelNotch;
    if (notches != 0) {
        CStatus status;
        MoveCamera(0, 0, StepScale() * (static_cast<float>(notches) * m_host.GetCameraSteps().movementZ),
                   &status);
    }
    return 1;
}

BOOL CViewCameraNavigation::OnMouseMove(SViewPoint point) {
    if (!DeviceManager() || IsVrModeWithoutCapture())
        return 1;
    const SCameraSteps steps = m_host.GetCameraSteps();
    CStatus status;
    if (m_rotating) {
        // Measured from the drag's start and applied to the start pose each time.
        const float yaw = static_cast<float>(point.x - m_lastPoint.x) * steps.rotation * Pi;
        // With a rotation step of 0.005, a drag of 100 pixels gives 0.5 times Pi, a quarter turn.
        const float pitch = static_cast<float>(point.y - m_lastPoint.y) * steps.rotation * Pi;
        RotateCamera(pitch, yaw, &m_dragStartPose, &status);
    } else if (m_moving) {
        const float scale = StepScale();
        const float x = scale * (static_cast<float>(point.x - m_lastPoint.x) * steps.movementXY);
        const float y = scale * (static_cast<float>(point.y - m_lastPoint.y) * steps.movementXY);
        // Client y grows downwards, so its sign is turned to make a downward drag a negative step.
        MoveCamera(x, -y, 0, &status);
        // A move adds to the current position, so each event must count only the way since the
        // previous one; a rotation leaves the last point alone.
        m_lastPoint = point;
    }
    status.Clear();
    if (!m_captureMode)
        return 1;
    // Comes after the drag has used the last point, because it shifts that point for the next
    // event.
    HoldCursorAtHome();
    return 0;
}

// The cursor goes back to the home point and the last point takes the jump, so drags measure the
// whole way the mouse travelled.
void CViewCameraNavigation::HoldCursorAtHome() {
    CStatus status;
    const SViewPoint home = m_cursor.ClientToScreen(m_homePoint);
    // Starting from home makes the correction below zero if the position cannot be read.
    SViewPoint cursor = home;
    m_cursor.GetCursorPosition(&cursor);
    if (!(cursor == home) && !m_cursor.SetCursorPosition(home)) {
        SetMouseCapture(0, &status);
        return;
    }
    if (!m_cursor.IsViewAt(home)) {
        SetMouseCapture(0, &status);
        return;
    }
    // With home at 400 and the cursor at 410, a rotation's last point of 400 becomes 390; a next
    // event at 405 then measures 15, the 10 already travelled plus 5. In a move the last point was
    // just set to 410, so it returns to 400.
    m_lastPoint.x += home.x - cursor.x;
    m_lastPoint.y += home.y - cursor.y;
}

} // namespace Application
