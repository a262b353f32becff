#include "Marovindle/Panes/ChildWindow.h"

#include <QEvent>

namespace Application {

BOOL CChildWindow::CreateChild(const CString& text, uint32_t style, const RECT& rect, QWidget* parent,
                               uint32_t id) {
    setParent(parent);
    setWindowTitle(ToQString(text));
    setGeometry(ToQRect(rect));
    SetDlgCtrlID(id);
    setVisible((style & WS_VISIBLE) != 0);
    return 1;
}

bool CChildWindow::event(QEvent* event) {
    // Sent to every widget of a window as a modal window opens over it, before that window runs.
    if (event->type() == QEvent::WindowBlocked)
        EndMouseGesture();
    return QWidget::event(event);
}

} // namespace Application
