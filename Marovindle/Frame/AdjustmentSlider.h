// A labelled slider: a group box with the label, an edit showing the value and a slider holding it
// as a position. A formatter turns positions into shown values and typed text into positions.
//
//     CAdjustmentSlider* zoom = new CAdjustmentSlider(page);
//     zoom->GetLabel() = u"拡大率(&Z)";
//     zoom->GetDisplayFormatter().GetScale() = 100;
//     zoom->GetSliderCtrl()->setRange(0, 300);
//     zoom->UpdateEditText();
//     connect(zoom, &CAdjustmentSlider::Scrolled, page, &Page::OnHScroll);
//
// Enter in the edit takes the typed value (clamped to the range) and notifies the owner as a drag
// would; Escape does nothing.
#pragma once

#include "Marovindle/Frame/AdjustmentFormatter.h"

#include <QWidget>

class QGroupBox;
class QLineEdit;
class QSlider;

namespace Application {

// Scroll codes of the notification, as the slider's owner tells a drag from a step.
enum EScrollCode : int32_t {
    ScrollLineLeft = 0,
    ScrollLineRight = 1,
    ScrollPageLeft = 2,
    ScrollPageRight = 3,
    ScrollThumbPosition = 4,
    ScrollThumbTrack = 5,
    ScrollLeft = 6,
    ScrollRight = 7,
};

class CAdjustmentSlider : public QWidget {
    Q_OBJECT
public:
    using CDisplayFormatter = CAdjustmentDisplayFormatter;

    explicit CAdjustmentSlider(QWidget* pParent = nullptr);

    virtual const CString& GetLabel() const { return m_label; }
    virtual const QSlider* GetSliderCtrl() const { return m_slider; }
    virtual const CDisplayFormatter& GetDisplayFormatter() const { return m_formatter; }
    virtual const CDisplayFormatter* GetCustomFormatter() const { return m_pCustomFormatter; }
    // The label shows once the owner calls ShowLabel or UpdateEditText.
    virtual CString& GetLabel() { return m_label; }
    virtual QSlider* GetSliderCtrl() { return m_slider; }
    virtual CDisplayFormatter& GetDisplayFormatter() { return m_formatter; }
    // A formatter the owner keeps, used in place of the slider's own; null for the own one.
    virtual void SetCustomFormatter(const CDisplayFormatter* pFormatter) { m_pCustomFormatter = pFormatter; }

    int32_t GetValueInt() const;
    float GetValueFloat() const;
    // The position of the value (clamped to the range), the edit refreshed; nothing is notified.
    void SetValueInt(int32_t value);
    void SetValueFloat(float value);
    // The label into the group box and the current position into the edit.
    void UpdateEditText();
    CString FormatPosition(int32_t position) const;
    int32_t ParseText(const CString& text) const;
    // Takes the edit's text as the position and notifies as a drag ending there.
    void OnOK();

    QLineEdit* GetEdit() const { return m_edit; }

signals:
    // The slider moved by the user: the scroll code and the position it moved to.
    void Scrolled(Application::CAdjustmentSlider* pSlider, int code, int position);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    const CDisplayFormatter& Formatter() const {
        return m_pCustomFormatter ? *m_pCustomFormatter : m_formatter;
    }
    void SetPosition(int32_t position);
    void OnScroll(int code);
    void OnSliderAction(int action);

    CString m_label;
    CDisplayFormatter m_formatter;
    const CDisplayFormatter* m_pCustomFormatter = nullptr;
    QGroupBox* m_group = nullptr;
    QLineEdit* m_edit = nullptr;
    QSlider* m_slider = nullptr;
};

} // namespace Application
