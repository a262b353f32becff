/*
 * Joins a titled group, a text field and a track into one control whose single source of truth is
 * the track's position. User moves and Enter in the field end in OnScroll, which refreshes the
 * text and emits Scrolled for the owner. Values set by code go through SetPosition and emit
 * nothing, so showing a setting does not write it back.
 */
#include "Marovindle/Frame/AdjustmentSlider.h"

#include "Marovindle/Panes/QtText.h"

#include <QAbstractSlider>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <algorithm>

namespace Application {

CAdjustmentSlider::CAdjustmentSlider(QWidget* pParent)
    : QWidget(pParent), m_group(new QGroupBox(this)), m_edit(new QLineEdit(m_group)),
      m_slider(new QSlider(Qt::Horizontal, m_group)) {
    auto* pOuter = new QHBoxLayout(this);
    pOuter->setContentsMargins(0, 0, 0, 0);
    pOuter->addWidget(m_group);
    auto* pInner = new QHBoxLayout(m_group);
    pInner->addWidget(m_edit);
    pInner->addWidget(m_slider, 1);

    m_edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Wide enough for "1234.000", whatever the font.
    const QMargins margins = m_edit->textMargins();
    m_edit->setFixedWidth(m_edit->fontMetrics().horizontalAdvance(QStringLiteral("1234.000")) +
                          margins.left() + margins.right() +
                          2 * m_edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8);
    // Both children are watched, so Enter and Escape are handled the same whichever has the focus.
    m_edit->installEventFilter(this);
    m_slider->setTickPosition(QSlider::TicksBothSides);
    m_slider->installEventFilter(this);
    // actionTriggered reports actions on the slider, unlike valueChanged, which setValue would
    // also raise.
    connect(m_slider, &QAbstractSlider::actionTriggered, this, &CAdjustmentSlider::OnSliderAction);
    // Ends a drag with one last notification after the tracking ones.
    connect(m_slider, &QAbstractSlider::sliderReleased, this, [this] { OnScroll(ScrollThumbPosition); });
}

int32_t CAdjustmentSlider::GetValueInt() const {
    return Formatter().PositionToInt(m_slider->value());
}

float CAdjustmentSlider::GetValueFloat() const {
    return Formatter().PositionToFloat(m_slider->value());
}

void CAdjustmentSlider::SetValueInt(int32_t value) {
    SetPosition(Formatter().IntToPosition(value));
    UpdateEditText();
}

void CAdjustmentSlider::SetValueFloat(float value) {
    SetPosition(Formatter().FloatToPosition(value));
    UpdateEditText();
}

void CAdjustmentSlider::SetPosition(int32_t position) {
    const QSignalBlocker quiet(m_slider);
    // Typed text can give the lowest or highest 32-bit position: "0" on a logarithmic zoom from
    // 0.01 becomes the minimum position and shows 0.01.
    m_slider->setValue(std::clamp(position, m_slider->minimum(), m_slider->maximum()));
}

// Also the point where a changed label or format becomes visible.
void CAdjustmentSlider::UpdateEditText() {
    m_group->setTitle(ToQString(m_label));
    m_edit->setText(ToQString(FormatPosition(m_slider->value())));
}

CString CAdjustmentSlider::FormatPosition(int32_t position) const {
    return Formatter().FormatValue(position);
}

int32_t CAdjustmentSlider::ParseText(const CString& text) const {
    return Formatter().ParseText(text);
}

// The text is rewritten from the position reached, so it may differ from what was typed: with
// scale and log factor 100, "3" maps to position 248 and shows as 3.02 under "%2.2f".
void CAdjustmentSlider::OnOK() {
    SetPosition(ParseText(FromQString(m_edit->text())));
    UpdateEditText();
    OnScroll(ScrollThumbPosition);
}

// The text is refreshed before the signal, so listeners find field and track in agreement.
void CAdjustmentSlider::OnScroll(int code) {
    UpdateEditText();
    emit Scrolled(this, code, m_slider->value());
}

void CAdjustmentSlider::OnSliderAction(int action) {
    // The slider has taken its new position but not yet its value: take it now, so the owner reads
    // the value it is told about.
    {
        // Keeps valueChanged quiet; the owner hears of the move through Scrolled.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(m_slider->sliderPosition());
    }
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        return OnScroll(ScrollLineRight);
    case QAbstractSlider::SliderSingleStepSub:
        return OnScroll(ScrollLineLeft);
    case QAbstractSlider::SliderPageStepAdd:
        return OnScroll(ScrollPageRight);
    case QAbstractSlider::SliderPageStepSub:
        return OnScroll(ScrollPageLeft);
    case QAbstractSlider::SliderToMinimum:
        return OnScroll(ScrollLeft);
    case QAbstractSlider::SliderToMaximum:
        return OnScroll(ScrollRight);
    case QAbstractSlider::SliderMove:
        return OnScroll(ScrollThumbTrack);
    // An action with no scroll code of its own is not announced.
    default:
        return;
    }
}

bool CAdjustmentSlider::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pEvent->type() != QEvent::KeyPress && pEvent->type() != QEvent::ShortcutOverride)
        return QWidget::eventFilter(pWatched, pEvent);
    // The cast is valid because both event types that get this far are key events.
    const int key = static_cast<QKeyEvent*>(pEvent)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!enter && key != Qt::Key_Escape)
        return QWidget::eventFilter(pWatched, pEvent);
    // Both keys stay with the slider: a dialog around it neither closes nor takes its default button.
    pEvent->accept();
    // One key stroke can arrive as ShortcutOverride and then as KeyPress; acting on the second
    // alone applies the text once. Escape is swallowed without restoring the old text.
    if (pEvent->type() == QEvent::KeyPress && enter)
        OnOK();
    // True stops the key press from reaching the child; a ShortcutOverride is accepted but still
    // passed on.
    return pEvent->type() == QEvent::KeyPress;
}

} // namespace Application
