// The small windows the panes host in their list rows and headers: a centred check box and a
// centred text.
#pragma once

#include "Marovindle/Panes/ChildWindow.h"

#include <QCheckBox>

namespace Application {

// A cell holding one check box, centred; clicks beside the box fall through to the list beneath.
class CButtonControl : public CChildWindow {
    Q_OBJECT

public:
    explicit CButtonControl(QWidget* parent = nullptr);

    virtual QCheckBox& GetButton() { return *m_button; }
    virtual const QCheckBox& GetButton() const { return *m_button; }
    virtual BOOL Create(const CString& text, uint32_t style, const RECT& rect, QWidget* parent, uint32_t id);
    // The box is 12 pixels wide and keeps its own height, centred in the cell.
    virtual void LayoutButton();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCheckBox* m_button;
};

// A text drawn centred at the top of its cell in the cell's font.
class CStaticControl : public CChildWindow {
    Q_OBJECT

public:
    explicit CStaticControl(QWidget* parent = nullptr) : CChildWindow(parent) {}

    virtual BOOL Create(const CString& text, uint32_t style, const RECT& rect, QWidget* parent, uint32_t id) {
        return CreateChild(text, style, rect, parent, id);
    }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Application
