// A slider cell of a list view with hosted controls: a plain horizontal slider that tells its moves as
// horizontal scrolls with the trackbar's codes, so that its list can tell a drag of the thumb (a series
// of TB_THUMBTRACK, then TB_THUMBPOSITION and TB_ENDTRACK on release) from a single step (a key, a
// click on the channel, the wheel: the step's code, then TB_ENDTRACK).
#pragma once

#include "Marovindle/Panes/ChildWindow.h"

#include <QSlider>

namespace Application {

enum : uint32_t {
    TB_LINEUP = 0,
    TB_LINEDOWN = 1,
    TB_PAGEUP = 2,
    TB_PAGEDOWN = 3,
    TB_THUMBPOSITION = 4,
    TB_THUMBTRACK = 5,
    TB_TOP = 6,
    TB_BOTTOM = 7,
    TB_ENDTRACK = 8,
};

class CSliderControl : public CChildWindow {
    Q_OBJECT

public:
    explicit CSliderControl(QWidget* parent = nullptr);

    // The text is not shown; style gives only the visibility.
    virtual BOOL Create(const CString& text, uint32_t style, const RECT& rect, QWidget* parent, uint32_t id);
    virtual void SetRange(int32_t minimum, int32_t maximum, BOOL bRedraw);
    virtual void SetPos(int32_t position);
    virtual int32_t GetPos() const { return m_slider->value(); }
    virtual QSlider& GetSlider() { return *m_slider; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnAction(int action);
    void Scroll(uint32_t code);

    QSlider* m_slider;
};

} // namespace Application
