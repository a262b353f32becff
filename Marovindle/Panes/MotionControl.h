// The key-frame strip of one timeline row: the row's key marks as diamonds over the visible frame
// columns, a grid line every fifth frame, the current frame as a red line, the vertical selection
// as a purple band, shaded spans where the element is switched off, the preview of a drag, and an
// optional check box at the left edge.
//
// The strip takes no mouse input of its own: presses and drags fall through to the list beneath,
// which runs rubber bands and the motion view's key drags. Its only message is the check box's
// click, sent to the parent as a command with the strip's identifier.
#pragma once

#include "Marovindle/Panes/ChildWindow.h"
#include "Marovindle/Panes/MotionControlData.h"

#include <QCheckBox>
#include <QPainter>

namespace Application {

class CMotionControl : public CChildWindow, public CMotionControlData {
    Q_OBJECT

public:
    explicit CMotionControl(QWidget* parent = nullptr);

    virtual BOOL Create(const CString& text, uint32_t style, const RECT& rect, QWidget* parent, uint32_t id);
    // The check box goes to the left edge, 15 by 15 pixels, and the frame columns begin right of it.
    virtual void LayoutCheckButton();
    virtual void ShowCheckButton(BOOL show);
    virtual void EnableCheckButton(BOOL enable);
    virtual BOOL GetCheck() const;
    virtual void SetCheck(BOOL check);
    // One on/off key at frame, the next key at nextFrame (0xFFFFFFFF: none), and the span up to it
    // shaded when the key switches off.
    virtual void DrawEnableKey(QPainter& painter, const RECT& area, uint32_t frame, uint32_t nextFrame,
                               uint32_t on, uint32_t selected, uint32_t atCurrent);
    virtual void DrawKeyFrame(QPainter& painter, const RECT& area, uint32_t frame, uint32_t selected,
                              uint32_t highlight);

    RECT GetClientRect() const override { return ToRect(rect()); }

protected:
    void Invalidate() override { update(); }
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintEnableKeys(QPainter& painter, const RECT& area, uint32_t currentFrame);
    void PaintKeyFrames(QPainter& painter, const RECT& area, uint32_t currentFrame);
    void DrawCurrentFrameLine(QPainter& painter, const RECT& area, int64_t column);
    void DrawDiamond(QPainter& painter, int64_t x, int32_t centreY, int32_t radius, const QBrush& fill);

    QCheckBox* m_checkBox;
    QPen m_shadowPen;
    QBrush m_background;
};

} // namespace Application
