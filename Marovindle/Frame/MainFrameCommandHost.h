// The main window as its commands, its frame timer and the controller commands see it: the window's
// document, views, panes, device-manager lock and clock behind the interfaces those take.
#pragma once

#include "Marovindle/Frame/FrameCommandRules.h"
#include "Marovindle/Frame/FrameTimer.h"

#include <memory>

namespace Direct3DUtil {
// A forward declaration is enough because the lock is held only through a std::unique_ptr; the
// destructor is therefore defined in the .cpp, where the type is complete.
class PCDevice3DManagerWithLock;
} // namespace Direct3DUtil

namespace Application {

class CMainFrame;
class CMarovindleView;

// The current document is the timer's document too.
class CMainFrameCommandHost final : public IFrameCommandHost,
                                    public IFrameTimerHost,
                                    public IFrameTimerDocument {
public:
    explicit CMainFrameCommandHost(CMainFrame& frame);
    ~CMainFrameCommandHost();
    CMainFrameCommandHost(const CMainFrameCommandHost&) = delete;
    CMainFrameCommandHost& operator=(const CMainFrameCommandHost&) = delete;

    // IModeCommandHost, IFrameTimerHost
    Direct3DUtil::CDevice3DManagerState* LockState() override;
    void UnlockState() override;
    SMainFrameState& GetFrameState() override;
    BOOL HasCurrentView() override;
    BOOL IsViewDragging() override;
    BOOL SetViewMouseCapture(BOOL bOn, CStatus* pStatus) override;
    ISettingsDialog& GetSettingsDialog() override;
    // Asks for the stop under a short lock of its own and completes it after releasing that lock,
    // since the server thread needs the lock to end. A caller still holding LockState's lock would
    // keep it from that thread.
    void StopPhoneStream() override;

    // IFrameCommandHost
    CMarovindleMan& GetManager() override;
    BOOL HasCurrentDoc() override;
    BOOL IsMotionPlayingOrRecording() override;
    uint32_t GetCurrentFrame() override;
    IFrameMotionView* GetMotionView() override;
    CVecArray<uint32_t> GetSelectedModels() override;
    uint32_t GetRecentFileCount() override;
    void ClearMotionSelection() override;
    BOOL GetViewCamera(Direct3DUtil::CCamera* pCamera, CStatus* pStatus) override;
    BOOL SetViewCamera(const Direct3DUtil::CCamera& camera, CStatus* pStatus) override;
    BOOL RotateViewCamera(float pitch, float yaw, CStatus* pStatus) override;
    BOOL MoveViewCamera(float x, float y, float z, CStatus* pStatus) override;
    void RefreshMorfViewOfCurrentModel() override;
    // Prefers the active modal widget to the active window. In a message box 1 presses OK, 2
    // Cancel, 6 Yes and other numbers No, if the box has that button; other dialogs take only 1
    // and 2.
    void PressActiveWindowButton(uint32_t button) override;

    // IFrameTimerHost
    uint32_t GetTickCount() override;
    uint32_t GetMotionState() override;
    BOOL IsProcedureRunning() override;
    // Returns this object itself, or null without a document. The IFrameTimerDocument calls look
    // the document up afresh, so a kept pointer acts on whichever document is current then; with
    // none they do nothing or read 0.
    IFrameTimerDocument* GetCurrentDocument() override;
    BOOL GetVerticalSelectionRange(uint32_t* pFrom, uint32_t* pTo) override;
    void UpdateCurrentFrameViews() override;
    uint32_t GetConnectedControllers() override;
    BOOL IsLeapConnected() override;
    void UpdateLeapMotionStatus() override;
    void UpdateOculusTouchStatus() override;
    void StartTimer(uint32_t intervalMilliseconds) override;
    void StopTimer() override;

    // IFrameTimerDocument, on the current document
    uint32_t GetLastFrame() override;
    void StopMotion() override;
    void SetCurrentFrame(uint32_t frame, BOOL bRecord) override;
    void RefreshMotionView() override;
    // Flags the document as modified even without an active model; only the pose follow-up needs
    // one.
    void MarkPoseChanged() override;

private:
    CMarovindleView* ActiveView() const;

    CMainFrame& m_frame;
    std::unique_ptr<Direct3DUtil::PCDevice3DManagerWithLock> m_lock;
};

} // namespace Application
