// The main window's frame timer: the one place where the user-interface side follows the render
// thread. Each tick stops a playing motion at the end of the vertical selection or of the motion (or
// plays it again from the start, when the program was started to repeat playback),
// moves the current frame on while recording, brings pose changes made by VR input or physics into
// the motion view, polls the hand-tracking and Touch connections, and restarts the timer with an
// interval that pays back the time lost in this and earlier late ticks. The window, the document and
// the clock are behind small interfaces, so the tests drive ticks with a clock of their own.
//
// While a long operation runs in the progress dialog, whose turns of the event loop run the ticks, a
// tick only waits for the next: its steps take the device-manager lock, and each take waits for the
// render thread's frame, so that every step of the operation would wait a frame or more for them (a
// long wait in the VR mode, whose frames are long). The first tick after the operation catches up.
#pragma once

#include "Marovindle/Frame/MainFrameState.h"

#include <cstdint>

namespace Direct3DUtil {
class CDevice3DManagerState;
} // namespace Direct3DUtil

namespace Application {

// The current document as the timer uses it.
class IFrameTimerDocument {
public:
    virtual uint32_t GetCurrentFrame() = 0;
    // The largest last frame of all models.
    virtual uint32_t GetLastFrame() = 0;
    // Motion state 0: playback or recording stops.
    virtual void StopMotion() = 0;
    // bRecord 1 records the pose at the new frame.
    virtual void SetCurrentFrame(uint32_t frame, BOOL bRecord) = 0;
    // The motion view's rows of the active model again (nothing without one), keeping the vertical
    // selection.
    virtual void RefreshMotionView() = 0;
    // The user's hands or controllers changed the pose on the render thread: the document carries a
    // change not saved and a hand-made deformation, and awaits a commit while the pose differs from
    // the motion.
    virtual void MarkPoseChanged() = 0;

protected:
    ~IFrameTimerDocument() = default;
};

class IFrameTimerHost {
public:
    // Milliseconds of a steady clock that wraps at 2^32.
    virtual uint32_t GetTickCount() = 0;
    // 2 playing, 3 recording, 4 without a current document, other values idle.
    virtual uint32_t GetMotionState() = 0;
    // A long operation runs in the progress dialog, whose turns of the event loop run the ticks.
    virtual BOOL IsProcedureRunning() = 0;
    virtual IFrameTimerDocument* GetCurrentDocument() = 0;
    virtual BOOL GetVerticalSelectionRange(uint32_t* pFrom, uint32_t* pTo) = 0;
    // The motion view and the morph pane follow the document's current frame.
    virtual void UpdateCurrentFrameViews() = 0;
    // The shared state with the device-manager lock taken (null, and no lock, without a device
    // manager); UnlockState releases it.
    virtual Direct3DUtil::CDevice3DManagerState* LockState() = 0;
    virtual void UnlockState() = 0;
    // Called with the lock held: bit 0 the left Touch controller, bit 1 the right.
    virtual uint32_t GetConnectedControllers() = 0;
    virtual BOOL IsLeapConnected() = 0;
    // The output pane's lines for a changed connection.
    virtual void UpdateLeapMotionStatus() = 0;
    virtual void UpdateOculusTouchStatus() = 0;
    // The platform timer, in milliseconds.
    virtual void StartTimer(uint32_t intervalMilliseconds) = 0;
    virtual void StopTimer() = 0;

protected:
    ~IFrameTimerHost() = default;
};

// The budget of one tick, and the most lag carried to later ticks.
inline constexpr int32_t FrameTimerBudget = 33;
inline constexpr uint32_t FrameTimerMaxLag = 200;

// The next interval (0..22 ms) after a tick that began at tickStart and ended at now, the timer having
// been started at timerStart; lag is the lag carried so far and is updated.
uint32_t NextFrameTimerInterval(uint32_t timerStart, uint32_t tickStart, uint32_t now, uint32_t& lag);

class CFrameTimer {
public:
    CFrameTimer(IFrameTimerHost& host, SMainFrameState& frame) : m_host(host), m_frame(frame) {}

    // Starts the timer with the interval, FrameTimerBudget when it is negative.
    void Start(int32_t intervalMilliseconds);
    void OnTick();

private:
    void FollowPlayback();
    // Playback reached the end of the range start..end: it stops at its end, or goes on from its start
    // while the frame state repeats playback.
    void EndPlayback(IFrameTimerDocument& document, uint32_t start, uint32_t end);
    void StepRecording();
    void PushRenderPose();
    void PollLeap();
    void PollTouch();

    IFrameTimerHost& m_host;
    SMainFrameState& m_frame;
};

} // namespace Application
