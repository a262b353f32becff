#include "Marovindle/Panes/ChildWindow.h"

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

} // namespace Application
