// The 3D view: one pane of a document window. It keeps its render parameter and window render target
// in the device manager's shared state (CMarovindleViewCore) and shows the frames the render thread
// presents into them: each finished image comes to OnFrame (the device layer's frame sink), is copied
// and painted on the user-interface thread, always opaque, scaled to the view's size. The mouse turns
// and moves the view's camera.
#pragma once

#include "Marovindle/Core/MarovindleViewCore.h"
#include "Platform/Gfx/Gfx.h"

#include <QEvent>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <mutex>

namespace Application {

class CMarovindleDoc;
struct SMainFrameState;

// A message the render side sends to a view's window, with the message id and the parameters the
// device layer gives it. The view answers it with result.
class CWindowMessageEvent final : public QEvent {
public:
    static QEvent::Type EventType();
    CWindowMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
        : QEvent(EventType()), message(message), wParam(wParam), lParam(lParam) {}

    const uint32_t message;
    const uintptr_t wParam;
    const intptr_t lParam;
    intptr_t result = 0;
};

class CMarovindleView : public QWidget,
                        public Platform::Gfx::IFrameSink,
                        private ICursorControl,
                        public CMarovindleViewCore {
    Q_OBJECT
public:
    // frameState holds the camera steps the mouse moves by; it outlives the view.
    CMarovindleView(CMarovindleMan& manager, CMarovindleDoc& document, const SMainFrameState& frameState,
                    uint32_t controlId, QWidget* parent = nullptr);
    // The render parameter and the view's own window render target go with the view.
    ~CMarovindleView() override;

    // Any thread: the frame is copied and the view repainted later.
    void OnFrame(const void* pixels, UINT width, UINT height, UINT rowPitch,
                 Platform::Gfx::DXGI_FORMAT format) override;
    // The last frame shown (empty before the first).
    QImage GetLastFrame() const;
    uint64_t GetFrameCount() const { return m_frameCount.load(); }

    SCameraSteps GetCameraSteps() override;

signals:
    // Emitted on the user-interface thread once the first frame arrived.
    void FirstFramePresented();
    // The view took the keyboard focus: the user works in this pane now.
    void Focused();
    // Emitted on the render thread when a frame waits to be shown; queued to ShowNewFrame.
    void NewFrameWaiting();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void FocusWindow() override;

private:
    void ShowNewFrame();
    // A press that capture mode took from the widget it was meant for goes on to that widget.
    void HandPressOn(const QMouseEvent& press);

    // ICursorControl
    void CaptureMouse() override;
    void ReleaseMouse() override;
    void ShowCursor(BOOL bShow) override;
    BOOL GetCursorPosition(SViewPoint* pPosition) override;
    BOOL SetCursorPosition(SViewPoint position) override;
    SViewRect GetClientRect() override;
    SViewRect GetVirtualScreen() override;
    SViewPoint ClientToScreen(SViewPoint point) override;
    SViewPoint ScreenToClient(SViewPoint point) override;
    BOOL IsViewAt(SViewPoint position) override;

    const SMainFrameState& m_frameState;
    mutable std::mutex m_frameLock;
    QImage m_frame;
    std::atomic<uint64_t> m_frameCount{0};
    std::atomic<bool> m_repaintPending{false};
};

} // namespace Application
