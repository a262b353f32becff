// The frame ruler above the key-frame strips: a label every fifth frame, the vertical selection as a
// purple band, and the mouse turned into notifications carrying the frame under the cursor (left
// press, drag, left release, right press). It has no current-frame mark of its own.
#pragma once

#include "Marovindle/Panes/ChildWindow.h"
#include "Marovindle/Panes/MotionTimeBarData.h"

#include <QFont>

namespace Application {

class CMotionTimeBar : public CChildWindow, public CMotionTimeBarData {
    Q_OBJECT

public:
    explicit CMotionTimeBar(QWidget* parent = nullptr);

    virtual BOOL Create(const CString& text, uint32_t style, const RECT& rect, QWidget* parent, uint32_t id);

    RECT GetClientRect() const override { return ToRect(rect()); }

protected:
    void Invalidate() override { update(); }
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void EndMouseGesture() override;

private:
    // Sends the code with the frame under x; 0 when the ruler has no one to tell.
    BOOL SendNotification(uint32_t code, int32_t x);

    QFont m_labelFont;
};

} // namespace Application
