// How the mouse moves the camera of one 3D view: a right drag turns it from the pose it had when the
// drag began, a middle drag and the wheel move it, and both buttons together switch the VR mode. In
// object mode the camera orbits the world origin and the scene moves with the mouse; in subjective
// mode the eye turns in place and moves itself.
//
// In capture mode (which goes with the VR mode) the mouse is captured, between drags too, and the
// hidden cursor is held at a home point, so that drags go on however far the mouse travels; the last
// point absorbs every jump back to the home point.
//
// The window system is reached through ICursorControl and the view through IViewNavigationHost, so
// that tests drive the camera without a real pointer. Every handler returns whether the window
// system's default processing of the event should follow. User-interface thread only.
#pragma once

#include "Common/Status.h"
#include "Direct3DUtil/Device3DManagerState.h"
#include "Platform/Math.h"

#include <cstdint>

namespace Direct3DUtil {
class CDevice3DManager11;
} // namespace Direct3DUtil

namespace Application {

class CMarovindleMan;

struct SViewPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const SViewPoint&) const = default;
};

struct SViewRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The pointer as the window system offers it to one view window.
class ICursorControl {
public:
    // While captured, every move of the mouse comes to the view, a button held or not, wherever the
    // pointer is.
    virtual void CaptureMouse() = 0;
    virtual void ReleaseMouse() = 0;
    virtual void ShowCursor(BOOL bShow) = 0;
    // Screen coordinates.
    virtual BOOL GetCursorPosition(SViewPoint* pPosition) = 0;
    virtual BOOL SetCursorPosition(SViewPoint position) = 0;
    virtual SViewRect GetClientRect() = 0;
    // The bounds of all screens together.
    virtual SViewRect GetVirtualScreen() = 0;
    virtual SViewPoint ClientToScreen(SViewPoint point) = 0;
    virtual SViewPoint ScreenToClient(SViewPoint point) = 0;
    // Whether the screen point falls on this view window.
    virtual BOOL IsViewAt(SViewPoint position) = 0;

protected:
    ~ICursorControl() = default;
};

// The step sizes of the main window's settings.
struct SCameraSteps {
    float movementXY = 0.05f;
    float movementZ = 2.0f;
    float rotation = 0.01f;
    // Movement steps scale with the 3D display zoom.
    uint32_t adjustMovement = 0;
    uint32_t subjectiveMode = 0;
};

// What the navigation needs of its view.
class IViewNavigationHost {
public:
    // The view's render parameter in the shared state; null when the view has none.
    virtual Direct3DUtil::CDevice3DRenderParam11*
    RefRenderParam(Direct3DUtil::CDevice3DManagerState& state) = 0;
    virtual SCameraSteps GetCameraSteps() = 0;
    // Switches the VR mode to the given flag (and the capture mode with it).
    virtual void ActivateView(uint32_t vrMode) = 0;

protected:
    ~IViewNavigationHost() = default;
};

// The factor movement steps are multiplied by: 1 without the adjustment, else the 3D display zoom,
// times the phone stream's zoom factor while the phone takes the VR output.
float ViewStepScale(uint32_t adjustMovement, const Direct3DUtil::CDevice3DManagerState& state);

class CViewCameraNavigation {
public:
    enum class EButton : uint32_t { Left, Right, Middle };
    // The buttons held when an event came.
    struct SButtons {
        BOOL left = 0;
        BOOL right = 0;
        BOOL middle = 0;
    };
    // One wheel notch.
    static constexpr int32_t WheelNotch = 120;

    CViewCameraNavigation(CMarovindleMan& manager, ICursorControl& cursor, IViewNavigationHost& host);

    BOOL IsDragging() const { return m_rotating || m_moving; }
    BOOL IsCaptureMode() const { return m_captureMode; }
    BOOL SetMouseCapture(BOOL bOn, CStatus* pStatus);
    BOOL CenterCursor();
    // The home point and the last point become the cursor's position (a view being activated).
    void SetHomeToCursor();
    BOOL WarpCursor();
    // Angles in radians; a null start pose turns from the current pose.
    BOOL RotateCamera(float pitch, float yaw, const Platform::Float4x4* pStart, CStatus* pStatus);
    // A step along the camera's own axes (object mode: the scene's step as seen from the eye).
    BOOL MoveCamera(float x, float y, float z, CStatus* pStatus);

    // A press that lands off the view while capture mode holds the mouse and no drag runs was meant
    // for what lies there: the pointer got there before the hold brought it back, or jumped there as
    // a pen, a touch screen or a remote desktop's pointer does. Capture mode ends with the cursor left
    // where it was pressed; TRUE then, and the caller hands the press on. The point is in client
    // coordinates.
    BOOL EndCaptureForPressOffView(SViewPoint point);

    // The mouse handlers; each returns whether the default processing follows. Points are in client
    // coordinates. Wheel deltas below one notch add up until they make one.
    BOOL OnButtonDown(EButton button, SViewPoint point, SButtons held);
    BOOL OnButtonUp(EButton button);
    BOOL OnWheel(int32_t delta);
    BOOL OnMouseMove(SViewPoint point);

private:
    Direct3DUtil::CDevice3DManager11* DeviceManager() const;
    // VR mode is on while the mouse is not captured: the mouse leaves the camera alone.
    BOOL IsVrModeWithoutCapture() const;
    BOOL OnLeftButtonDown(SButtons held);
    BOOL OnRightButtonDown(SViewPoint point, SButtons held);
    BOOL OnMiddleButtonDown(SViewPoint point);
    // Both buttons: a running rotate drag ends, and the VR mode switches.
    void ToggleVrMode();
    // The drag's flag goes down; the mouse stays captured while the capture mode holds the cursor.
    void EndDrag(BOOL& dragging);
    BOOL HasRenderParam() const;
    void RegisterPendingDeformation();
    float StepScale() const;
    // Leaves capture mode with the cursor shown at that screen point.
    void EndCapture(SViewPoint cursor);
    // Holds the hidden cursor at the home point; ends capture mode when it cannot.
    void HoldCursorAtHome();

    CMarovindleMan& m_manager;
    ICursorControl& m_cursor;
    IViewNavigationHost& m_host;
    BOOL m_rotating = 0;
    BOOL m_moving = 0;
    BOOL m_captureMode = 0;
    SViewPoint m_lastPoint;
    SViewPoint m_homePoint;
    SViewPoint m_savedCursor;
    Platform::Float4x4 m_dragStartPose{};
    int32_t m_wheelRemainder = 0;
};

} // namespace Application
