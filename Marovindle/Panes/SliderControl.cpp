/*
 * Wraps a QSlider and turns what the user does with it into hscroll signals. Steps and thumb moves
 * come through OnAction, while the end of a drag comes from the release handler in the
 * constructor. Both send their codes through Scroll, which adds the slider's position. SetRange
 * and SetPos block the inner slider's signals, so changes made by the program stay silent.
 */
#include "Marovindle/Panes/SliderControl.h"

namespace Application {

CSliderControl::CSliderControl(QWidget* parent)
    : CChildWindow(parent), m_slider(new QSlider(Qt::Horizontal, this)) {
    // Set positions report nothing; only the user's moves are scrolls.
    connect(m_slider, &QAbstractSlider::actionTriggered, this, &CSliderControl::OnAction);
    connect(m_slider, &QAbstractSlider::sliderReleased, this, [this] {
        Scroll(TB_THUMBPOSITION);
        Scroll(TB_ENDTRACK);
    });
}

BOOL CSliderControl::Create(const CString&, uint32_t style, const RECT& rect, QWidget* parent, uint32_t id) {
    if (!CreateChild(u"", style, rect, parent, id))
        return 0;
    m_slider->setGeometry(QRect(QPoint(0, 0), size()));
    m_slider->show();
    return 1;
}

void CSliderControl::SetRange(int32_t minimum, int32_t maximum, BOOL bRedraw) {
    // Narrowing the range can move the value, as 80 becomes 50 under a range of 0 to 50; the
    // blocker keeps that from being signalled.
    const QSignalBlocker quiet(m_slider);
    m_slider->setRange(minimum, maximum);
    if (bRedraw)
        m_slider->update();
}

void CSliderControl::SetPos(int32_t position) {
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(position);
}

void CSliderControl::resizeEvent(QResizeEvent* event) {
    CChildWindow::resizeEvent(event);
    m_slider->setGeometry(QRect(QPoint(0, 0), size()));
}

void CSliderControl::OnAction(int action) {
    switch (action) {
    case QAbstractSlider::SliderMove:
        // The wheel moves the slider without holding the thumb: a step of its own.
        if (m_slider->isSliderDown()) {
            // Leaves without TB_ENDTRACK because the drag is still going on; the release handler
            // sends it.
            Scroll(TB_THUMBTRACK);
            return;
        }
        Scroll(TB_THUMBPOSITION);
        break;
    // The down codes stand for a growing position, as on a trackbar, so the adding steps map to
    // them.
    case QAbstractSlider::SliderSingleStepAdd:
        Scroll(TB_LINEDOWN);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        Scroll(TB_LINEUP);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        Scroll(TB_PAGEDOWN);
        break;
    case QAbstractSlider::SliderPageStepSub:
        Scroll(TB_PAGEUP);
        break;
    case QAbstractSlider::SliderToMinimum:
        Scroll(TB_TOP);
        break;
    case QAbstractSlider::SliderToMaximum:
        Scroll(TB_BOTTOM);
        break;
    default:
        // Returning here avoids a TB_ENDTRACK with no step before it.
        return;
    }
    Scroll(TB_ENDTRACK);
}

void CSliderControl::Scroll(uint32_t code) {
    // While an action runs the slider's position already holds where it goes; its value follows after.
    emit hscroll(code, static_cast<quint32>(m_slider->sliderPosition()), this);
}

} // namespace Application
