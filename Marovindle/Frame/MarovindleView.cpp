/*
 * Shows the images the render thread hands over and turns Qt's input events into camera
 * navigation. OnFrame copies an image into m_frame under m_frameLock and raises one queued notice;
 * ShowNewFrame and paintEvent then run on the user-interface thread and draw whatever image is
 * newest. Mouse events are converted to view coordinates and go to GetNavigation(), while messages
 * from the render side arrive as CWindowMessageEvent and are answered inside the event. The
 * cursor, capture and coordinate functions near the end are the ICursorControl side, which the
 * core receives at construction.
 */
#include "Marovindle/Frame/MarovindleView.h"

#include "Marovindle/Frame/MainFrameState.h"

#include <QApplication>
#include <QCursor>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>
#include <cstring>

namespace Application {

namespace {

using EButton = CViewCameraNavigation::EButton;

// Leaves *pButton unset when it returns false, so a caller must test the result before using its
// button; the extra mouse buttons go to QWidget instead.
bool ToNavigationButton(Qt::MouseButton button, EButton* pButton) {
    switch (button) {
    case Qt::LeftButton:
        *pButton = EButton::Left;
        return true;
    case Qt::RightButton:
        *pButton = EButton::Right;
        return true;
    case Qt::MiddleButton:
        *pButton = EButton::Middle;
        return true;
    default:
        return false;
    }
}

SViewPoint ToViewPoint(QPoint point) {
    return {point.x(), point.y()};
}

QPoint ToQPoint(SViewPoint point) {
    return {point.x, point.y};
}

} // namespace

QEvent::Type CWindowMessageEvent::EventType() {
    // registerEventType hands out a new id at each call; the static keeps the first one, so that
    // sender and view compare the same type.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// The core stands last in the base list, so the widget and ICursorControl parts are already built
// when it receives them. Virtual calls it made on them while it is being constructed would not yet
// reach the overrides here.
CMarovindleView::CMarovindleView(CMarovindleMan& manager, CMarovindleDoc& document,
                                 const SMainFrameState& frameState, uint32_t controlId, QWidget* parent)
    : QWidget(parent), CMarovindleViewCore(manager, document, this, *this), m_frameState(frameState) {
    SetControlId(controlId);
    // Every pixel is painted from the frame: nothing behind the view needs drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 48);
    setFocusPolicy(Qt::StrongFocus);
    // With this policy Qt delivers right-button presses and releases as plain mouse events, which
    // the navigation needs.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // A queued signal hands the render thread's notice over inside Qt's own event, where a queued
    // call would make its slot object on the render thread and free it on this one.
    connect(this, &CMarovindleView::NewFrameWaiting, this, &CMarovindleView::ShowNewFrame,
            Qt::QueuedConnection);
}

CMarovindleView::~CMarovindleView() {
    // Done in the destructor body, while the widget, the cursor overrides, m_frame and its lock
    // still exist; the members and the bases go only afterwards.
    OnDestroy();
}

void CMarovindleView::OnFrame(const void* pixels, UINT width, UINT height, UINT rowPitch,
                              Platform::Gfx::DXGI_FORMAT format) {
    const bool bgra = format == Platform::Gfx::DXGI_FORMAT_B8G8R8A8_UNORM;
    {
        std::lock_guard lock(m_frameLock);
        if (m_frame.width() != int(width) || m_frame.height() != int(height))
            m_frame = QImage(int(width), int(height), bgra ? QImage::Format_RGB32 : QImage::Format_RGBX8888);
        // Copied row by row because the source rows may be padded: a 100 pixel row has 400 bytes
        // of picture, yet with a rowPitch of 512 the next one starts 512 bytes on.
        for (UINT y = 0; y < height; ++y)
            std::memcpy(m_frame.scanLine(int(y)), static_cast<const uint8_t*>(pixels) + size_t{y} * rowPitch,
                        size_t{width} * 4);
    }
    // Frames come without vsync: one repaint waits at a time, later frames only replace its picture.
    if (!m_repaintPending.exchange(true))
        emit NewFrameWaiting();
}

void CMarovindleView::ShowNewFrame() {
    // Cleared before the painting itself, so a frame that arrives from here on asks for a repaint
    // of its own.
    m_repaintPending = false;
    update();
    // Counts the notices handled, not the frames rendered: three frames that arrive before one
    // notice runs add 1. fetch_add returns the old value, so the signal goes out once, at the
    // change from 0 to 1.
    if (m_frameCount.fetch_add(1) == 0)
        emit FirstFramePresented();
}

QImage CMarovindleView::GetLastFrame() const {
    std::lock_guard lock(m_frameLock);
    // A deep copy made under the lock, so the caller's image stays as it is when OnFrame
    // overwrites m_frame.
    return m_frame.copy();
}

SCameraSteps CMarovindleView::GetCameraSteps() {
    // Read from the frame state at each call, so a changed step or mode counts from the next call
    // without telling the view.
    SCameraSteps steps;
    steps.movementXY = m_frameState.unitOfMovementXY;
    steps.movementZ = m_frameState.unitOfMovementZ;
    steps.rotation = m_frameState.unitOfRotation;
    steps.adjustMovement = m_frameState.unitOfMovementAdjust;
    steps.subjectiveMode = m_frameState.subjectiveMode;
    return steps;
}

bool CMarovindleView::event(QEvent* event) {
    if (event->type() != CWindowMessageEvent::EventType())
        return QWidget::event(event);
    auto* pMessage = static_cast<CWindowMessageEvent*>(event);
    // The answer is left in the event object, so a sender that wants it has to send the event
    // synchronously and read it before the event is destroyed.
    pMessage->result = OnWindowMessage(pMessage->message, pMessage->wParam, pMessage->lParam);
    return true;
}

void CMarovindleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Held until the drawing ends, so OnFrame cannot replace rows halfway through; the render
    // thread waits that long.
    std::lock_guard lock(m_frameLock);
    if (m_frame.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // The image is drawn as opaque whatever its alpha holds.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(rect(), m_frame.convertToFormat(QImage::Format_RGB32));
}

void CMarovindleView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The clamp comes before the cast, as a negative size would turn into a huge unsigned one.
    OnSize(uint32_t(std::max(0, event->size().width())), uint32_t(std::max(0, event->size().height())));
}

void CMarovindleView::mousePressEvent(QMouseEvent* event) {
    // Asked before anything else: a press that ends the capture belongs to another widget and must
    // not start a camera drag as well.
    if (GetNavigation().EndCaptureForPressOffView(ToViewPoint(event->position().toPoint()))) {
        HandPressOn(*event);
        return;
    }
    EButton button;
    if (!ToNavigationButton(event->button(), &button))
        return QWidget::mousePressEvent(event);
    // Qt's buttons() already includes the button that caused this press, so held is the state
    // after it.
    CViewCameraNavigation::SButtons held;
    held.left = (event->buttons() & Qt::LeftButton) ? 1 : 0;
    held.right = (event->buttons() & Qt::RightButton) ? 1 : 0;
    held.middle = (event->buttons() & Qt::MiddleButton) ? 1 : 0;
    GetNavigation().OnButtonDown(button, ToViewPoint(event->position().toPoint()), held);
}

// The press goes to the window under it, as the window system would have delivered it had the view
// not held the mouse; the window then picks the widget and follows the press as its own. A press on
// another program's window is not ours to give.
void CMarovindleView::HandPressOn(const QMouseEvent& press) {
    const QPoint global = press.globalPosition().toPoint();
    QWidget* pTarget = QApplication::widgetAt(global);
    QWindow* pWindow = pTarget ? pTarget->window()->windowHandle() : nullptr;
    // No widget of this program lies there, or its window has no native handle: the press is
    // dropped.
    if (!pWindow)
        return;
    // The local position is relative to the target's top-level window, not to the view: with that
    // window at (100, 50), a press at (130, 90) becomes (30, 40).
    QMouseEvent handedOn(press.type(), QPointF(pWindow->mapFromGlobal(global)), press.globalPosition(),
                         press.button(), press.buttons(), press.modifiers(), press.pointingDevice());
    QCoreApplication::sendEvent(pWindow, &handedOn);
}

void CMarovindleView::mouseReleaseEvent(QMouseEvent* event) {
    EButton button;
    if (!ToNavigationButton(event->button(), &button))
        return QWidget::mouseReleaseEvent(event);
    GetNavigation().OnButtonUp(button);
}

void CMarovindleView::mouseMoveEvent(QMouseEvent* event) {
    GetNavigation().OnMouseMove(ToViewPoint(event->position().toPoint()));
}

void CMarovindleView::wheelEvent(QWheelEvent* event) {
    // Qt gives the angle in eighths of a degree, so a usual wheel notch is 120; a purely
    // horizontal scroll gives 0.
    GetNavigation().OnWheel(event->angleDelta().y());
}

void CMarovindleView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    emit Focused();
}

void CMarovindleView::FocusWindow() {
    // The window is activated first, since a widget receives the keyboard focus only in an active
    // window.
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

// Moves without a button come to a widget only while it tracks the mouse.
void CMarovindleView::CaptureMouse() {
    setMouseTracking(true);
    grabMouse();
}

void CMarovindleView::ReleaseMouse() {
    releaseMouse();
    setMouseTracking(false);
}

void CMarovindleView::ShowCursor(BOOL bShow) {
    if (bShow)
        unsetCursor();
    else
        setCursor(Qt::BlankCursor);
}

BOOL CMarovindleView::GetCursorPosition(SViewPoint* pPosition) {
    *pPosition = ToViewPoint(QCursor::pos());
    return 1;
}

BOOL CMarovindleView::SetCursorPosition(SViewPoint position) {
    QCursor::setPos(ToQPoint(position));
    return 1;
}

SViewRect CMarovindleView::GetClientRect() {
    return {0, 0, width(), height()};
}

SViewRect CMarovindleView::GetVirtualScreen() {
    const QScreen* pScreen = screen() ? screen() : QApplication::primaryScreen();
    if (!pScreen)
        return {};
    const QRect bounds = pScreen->virtualGeometry();
    // Right and bottom are exclusive, hence the sums: QRect::right() would be one less. A desktop
    // that starts at -1280 and is 3200 wide ends at 1920.
    return {bounds.left(), bounds.top(), bounds.left() + bounds.width(), bounds.top() + bounds.height()};
}

SViewPoint CMarovindleView::ClientToScreen(SViewPoint point) {
    return ToViewPoint(mapToGlobal(ToQPoint(point)));
}

SViewPoint CMarovindleView::ScreenToClient(SViewPoint point) {
    return ToViewPoint(mapFromGlobal(ToQPoint(point)));
}

BOOL CMarovindleView::IsViewAt(SViewPoint position) {
    // Takes screen coordinates. True only when the view is the topmost widget there, so a popup or
    // another widget of this program over it gives 0.
    return QApplication::widgetAt(ToQPoint(position)) == this ? 1 : 0;
}

} // namespace Application
