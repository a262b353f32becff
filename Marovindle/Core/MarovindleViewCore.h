// What one 3D view window keeps in step with the device manager's shared state: its render parameter
// (its own window render target, its camera, the document's world), the mirror target the first
// splitter pane builds on its window, the enabled flag that follows the window being shown, and the
// messages the render side posts to the window. The view never draws; the render thread does.
//
// The window system stays outside: the Qt view derives from this class, passes its window's events
// to the On... handlers and supplies the cursor, the focus and the camera steps.
//
//     class CView : public QWidget, public CMarovindleViewCore { ... };
//     view.OnCreate(width(), height(), &status);      // FALSE: the window must go
#pragma once

#include "Common/Status.h"
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Core/ViewCameraNavigation.h"
#include "Marovindle/Core/Views3D.h"

namespace Application {

class CMarovindleDoc;
class CMarovindleMan;

class CMarovindleViewCore : public IView3D, public IViewNavigationHost {
public:
    // The first pane id of a splitter; a pane's id is the first plus 16 times its row plus its column.
    static constexpr uint32_t FirstPaneId = 59648;
    // column + 2 * row for the panes of a two-by-two splitter, -1 for any other id.
    static int32_t PaneIndexOfControlId(uint32_t id);

    // window is the sink the view's window render targets present to.
    CMarovindleViewCore(CMarovindleMan& manager, CMarovindleDoc& document, Platform::Gfx::HWND window,
                        ICursorControl& cursor);
    CMarovindleViewCore(const CMarovindleViewCore&) = delete;
    CMarovindleViewCore& operator=(const CMarovindleViewCore&) = delete;
    virtual ~CMarovindleViewCore() = default;

    CMarovindleDoc& GetDocument() const { return m_document; }
    Platform::Gfx::HWND GetWindow() const { return m_window; }
    // The splitter pane's id; only the view of pane 0 builds the mirror target.
    void SetControlId(uint32_t id) { m_controlId = id; }
    int32_t GetPaneIndex() const { return PaneIndexOfControlId(m_controlId); }
    CViewCameraNavigation& GetNavigation() { return m_navigation; }
    const Direct3DUtil::CWindowRenderTargetHandle& GetWindowRenderTarget() const { return m_renderTarget; }

    // The view's render parameter: the first whose window render target shows on this view's window.
    // Null (traced, StatusNotFound) when there is none.
    Direct3DUtil::CDevice3DRenderParam11* RefRenderParam(Direct3DUtil::CDevice3DManagerState& state,
                                                         CStatus* pStatus);
    const Direct3DUtil::CDevice3DRenderParam11*
    GetRenderParam(const Direct3DUtil::CDevice3DManagerState& state, CStatus* pStatus);
    // Removes the view's render parameter; the holder only witnesses that the lock is held.
    BOOL FreeRenderParam(const Direct3DUtil::PCDevice3DManagerWithLock& lock, CStatus* pStatus);
    BOOL FreeRenderParam(Direct3DUtil::CDevice3DManagerState& state, CStatus* pStatus);
    // IView3D: copies of the whole camera, under the lock.
    BOOL GetCamera(Direct3DUtil::CCamera* pCamera, CStatus* pStatus) override;
    BOOL SetCamera(const Direct3DUtil::CCamera& camera, CStatus* pStatus) override;
    // A new window render target of the size, and the render parameter made (bNew) or re-pointed at
    // it. *ppParam receives the render parameter (null when none could be appended).
    BOOL CreateRenderParam(const Direct3DUtil::PCDevice3DManagerWithLock& lock, uint32_t width,
                           uint32_t height, Direct3DUtil::CDevice3DRenderParam11** ppParam, BOOL bNew,
                           CStatus* pStatus);
    void ReleaseWindowRenderTarget(const Direct3DUtil::PCDevice3DManagerWithLock& lock);
    // The shared state's mirror target, rebuilt on this view's window at the manager's output size.
    BOOL CreateWindowRenderTarget(const Direct3DUtil::PCDevice3DManagerWithLock& lock, CStatus* pStatus);
    // VR mode on or off, the capture mode with it, the home point at the cursor, the window focused.
    BOOL ActivateView(BOOL bVRMode, CStatus* pStatus);

    // The window's events. OnCreate's FALSE means the window must not live on.
    BOOL OnCreate(uint32_t width, uint32_t height, CStatus* pStatus);
    void OnSize(uint32_t width, uint32_t height);
    void OnShowWindow(BOOL bShow);
    void OnDestroy();
    // A message the render side posted to the window (the output size changed, an unsupported phone
    // client); the message's result, 0 for a message the view does not know.
    intptr_t OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // IViewNavigationHost
    Direct3DUtil::CDevice3DRenderParam11* RefRenderParam(Direct3DUtil::CDevice3DManagerState& state) override;
    void ActivateView(uint32_t vrMode) override;

protected:
    // Makes the view's window the active window and gives it the focus.
    virtual void FocusWindow() = 0;

private:
    Direct3DUtil::CDevice3DManager11* DeviceManager() const;
    bool ShowsOnThisWindow(const Direct3DUtil::CDevice3DRenderParam11& param) const;
    int32_t FindRenderParam(const Direct3DUtil::CDevice3DManagerState& state) const;
    // The same; when there is none, the operation's missing-parameter line and StatusNotFound.
    int32_t FindRenderParamTraced(const Direct3DUtil::CDevice3DManagerState& state, const char16_t* operation,
                                  CStatus* pStatus) const;
    // "<operation>でRenderParamが見つかりませんでした" with the document and the view.
    void TraceMissing(const char16_t* operation, uint32_t level) const;
    intptr_t OnDeviceManagerNotify();
    intptr_t OnPelinoxClientVersionError();

    CMarovindleMan& m_manager;
    CMarovindleDoc& m_document;
    Platform::Gfx::HWND m_window;
    Direct3DUtil::CDevice3DManager11* m_device = nullptr;
    CViewCameraNavigation m_navigation;
    uint32_t m_controlId = FirstPaneId;
    Direct3DUtil::CWindowRenderTargetHandle m_renderTarget;
};

} // namespace Application
