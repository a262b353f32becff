// A child window that talks to its parent the way the panes' controls do: a control identifier,
// notification records with an answer, commands (a hosted button was clicked) and horizontal
// scrolls (a hosted slider moved). A parent listens to these signals of its children and passes on
// what it does not handle itself; the connections are direct, so the answer arrives before the
// signal returns.
#pragma once

#include "Common/Status.h"
#include "Marovindle/Panes/PaneGeometry.h"
#include "Marovindle/Panes/PaneNotifications.h"
#include "Marovindle/Panes/QtText.h"
#include "Platform/String.h"

#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>

namespace Application {

class CChildWindow : public QWidget {
    Q_OBJECT

public:
    explicit CChildWindow(QWidget* parent = nullptr) : QWidget(parent) {}

    virtual uint32_t GetDlgCtrlID() const { return m_controlId; }
    virtual void SetDlgCtrlID(uint32_t id) { m_controlId = id; }

    // Places the window as a child of parent with the text, rectangle, identifier and, from style,
    // its visibility.
    BOOL CreateChild(const CString& text, uint32_t style, const RECT& rect, QWidget* parent, uint32_t id);

signals:
    // A notification; the receiver sets result where the code asks a question.
    void notify(Application::NMHDR& record, qintptr& result);
    // wParam: the control identifier in the low word, the control's own notification in the high word.
    void command(quint32 wParam, QWidget* from, qintptr& result);
    void hscroll(quint32 scrollCode, quint32 position, QWidget* from);

protected:
    // A modal window (a question, a dialog) has opened over this one, whoever opened it: a gesture of
    // the mouse that runs here (a capture, a band, an edge-scroll timer) ends now. Kept, a capture would
    // keep that window from its clicks, and a timer would go on changing things under it and ask again.
    virtual void EndMouseGesture() {}
    bool event(QEvent* event) override;

private:
    uint32_t m_controlId = 0;
};

inline QRect ToQRect(const RECT& rect) {
    return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

inline RECT ToRect(const QRect& rect) {
    return RECT{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

} // namespace Application
