/*
 * Hosts a check box and a centred text as child windows; a click on the box goes out as a command
 * with its window's identifier, and the box is centred again whenever that window is resized.
 */
#include "Marovindle/Panes/HostedControls.h"

#include <QPainter>

namespace Application {

namespace {

constexpr int ButtonWidth = 12;

} // namespace

CButtonControl::CButtonControl(QWidget* parent) : CChildWindow(parent), m_button(new QCheckBox(this)) {
    connect(m_button, &QCheckBox::clicked, this, [this] {
        qintptr result = 0;
        // The mask keeps the identifier in the low word and leaves the high word 0, so 0x12345 is
        // sent as 0x2345.
        emit command(GetDlgCtrlID() & 0xFFFF, this, result);
    });
}

BOOL CButtonControl::Create(const CString& text, uint32_t style, const RECT& rect, QWidget* parent,
                            uint32_t id) {
    if (!CreateChild(text, style, rect, parent, id))
        return 0;
    m_button->setText(ToQString(text));
    LayoutButton();
    m_button->show();
    return 1;
}

void CButtonControl::LayoutButton() {
    const int buttonHeight = m_button->sizeHint().height();
    // In a window 40 wide the box starts at (40 - 12) / 2 = 14.
    m_button->setGeometry((width() - ButtonWidth) / 2, (height() - buttonHeight) / 2, ButtonWidth,
                          buttonHeight);
}

void CButtonControl::resizeEvent(QResizeEvent* event) {
    CChildWindow::resizeEvent(event);
    LayoutButton();
}

void CStaticControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop, windowTitle());
}

} // namespace Application
