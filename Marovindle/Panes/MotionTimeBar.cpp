/*
 * Paints the frame ruler and turns mouse events into notifications for its owner. Painting goes
 * from back to front: the face, then the selection band, then the labels, all measured with the
 * data base class so that they agree with the frame reported for a mouse position. A left press
 * that could be delivered starts a drag, and moves are reported until the release or a cancelled
 * gesture clears the flag.
 */
#include "Marovindle/Panes/MotionTimeBar.h"

#include "Marovindle/Panes/TimelineColours.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace Application {

namespace {

constexpr int LabelFontHeight = 10;

} // namespace

CMotionTimeBar::CMotionTimeBar(QWidget* parent) : CChildWindow(parent), m_labelFont(QApplication::font()) {
    m_labelFont.setPixelSize(LabelFontHeight);
}

BOOL CMotionTimeBar::Create(const CString& text, uint32_t style, const RECT& rect, QWidget* parent,
                            uint32_t id) {
    return CreateChild(text, style, rect, parent, id);
}

void CMotionTimeBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const RECT client = GetClientRect();
    painter.fillRect(rect(), WindowColour(*this));
    RECT area = client;
    area.left += ColumnsLeft;
    if (area.IsEmpty())
        return;
    painter.setPen(QPen(ButtonShadowColour(*this), 1));
    painter.setBrush(ButtonFaceColour(*this));
    // QPainter draws an outline one pixel wider and higher than the size given, so one is taken
    // off each to keep the border inside the area.
    painter.drawRect(area.left, area.top, area.Width() - 1, area.Height() - 1);
    const CMotionControlParam param = GetParam();
    if (!param.HasColumns())
        return;

    const uint32_t from = GetSelectionFrom();
    const uint32_t to = GetSelectionTo();
    int32_t bandLeft = 0;
    int32_t bandRight = 0;
    if (GetSelectionBandSpan(from, to, GetFirstFrame(), param.GetCell(), ColumnsLeft, area, bandLeft,
                             bandRight))
        painter.fillRect(QRect(bandLeft, 0, bandRight - bandLeft, client.Height()), SelectionBandColour);

    painter.setFont(m_labelFont);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(m_labelFont);
    for (const int32_t column : GetLabelColumns()) {
        // The sum wraps on purpose: a first frame of -5 and column 5 give frame 0. GetLabelColumns
        // leaves out columns before frame 0, so the number printed is not negative.
        const uint32_t frame = GetFirstFrame() + static_cast<uint32_t>(column);
        const QString text = QString::number(static_cast<int32_t>(frame));
        const int w = metrics.horizontalAdvance(text);
        const int h = metrics.height();
        const QRect box(ColumnCentreX(column) - w / 2, (client.Height() - h) / 2, w, h);
        // Each label sits on a box of the colour beneath it.
        painter.fillRect(box, from <= frame && frame <= to ? SelectionBandColour : ButtonFaceColour(*this));
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, text);
    }
}

BOOL CMotionTimeBar::SendNotification(uint32_t code, int32_t x) {
    if (!parentWidget() || !parentWidget()->parentWidget())
        return 0;
    NMMOTIONTIMEBAR record;
    record.hwndFrom = this;
    record.idFrom = GetDlgCtrlID();
    record.code = code;
    record.pTimeBar = this;
    // The frame can be negative while the ruler starts before frame 0; the receiver has to clamp
    // it.
    record.frame = FrameFromX(x);
    qintptr result = 0;
    // The record lives on this stack frame, so a receiver must not keep a pointer to it.
    emit notify(record, result);
    return 1;
}

void CMotionTimeBar::mousePressEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    // The press is delivered before the drag flag is set, so a ruler without an owner starts no
    // drag and the event goes to the base class.
    if (event->button() == Qt::LeftButton && SendNotification(MTBN_LBUTTONDOWN, x)) {
        // The press grabs the mouse until the release, as a capture would.
        GetDragging() = 1;
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton && SendNotification(MTBN_RBUTTONDOWN, x)) {
        event->accept();
        return;
    }
    CChildWindow::mousePressEvent(event);
}

void CMotionTimeBar::mouseMoveEvent(QMouseEvent* event) {
    if (GetDragging()) {
        SendNotification(MTBN_DRAG, event->position().toPoint().x());
        event->accept();
        return;
    }
    CChildWindow::mouseMoveEvent(event);
}

void CMotionTimeBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && GetDragging()) {
        // The last position is reported before the flag is cleared; a release without a delivered
        // press sends nothing.
        SendNotification(MTBN_LBUTTONUP, event->position().toPoint().x());
        GetDragging() = 0;
    }
    CChildWindow::mouseReleaseEvent(event);
}

// The drag's release goes to the window now in front; the range made so far stays.
void CMotionTimeBar::EndMouseGesture() {
    GetDragging() = 0;
}

} // namespace Application
