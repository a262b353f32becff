// The hosted windows of a list view with controls: one polymorphic owner per hosted window, a
// descriptor holding the factory of one kind, and typed access to what a list hosts.
//
//     static CWndControlClass strips(&CreateWndControl<CMotionControl>);
//     list.SetRowControlClass(&strips);
//     CMotionControl* strip = GetRowControl<CMotionControl>(list, row, pStatus);
#pragma once

#include "Common/Status.h"
#include "Marovindle/Panes/ChildWindow.h"
#include "Marovindle/Panes/PaneGeometry.h"
#include "Platform/String.h"

#include <QPointer>
#include <cstdint>
#include <new>

namespace Application {

class CWndControl {
public:
    CWndControl() = default;
    virtual ~CWndControl() = default;
    CWndControl(const CWndControl&) = delete;
    CWndControl& operator=(const CWndControl&) = delete;

    virtual BOOL Create(const CString& /*text*/, uint32_t /*style*/, const RECT& /*rect*/,
                        QWidget* /*parent*/, uint32_t /*id*/) {
        return 0;
    }
    virtual CChildWindow* GetWnd() { return nullptr; }
    virtual const CChildWindow* GetWnd() const { return nullptr; }
};

// Owns one window of kind T. The window is made with the holder; its parent may delete it first
// (Qt deletes a window's children with it), and the holder then has nothing left to destroy.
template <class T> class CWndControlTempl : public CWndControl {
public:
    CWndControlTempl() : m_window(new T) {}
    ~CWndControlTempl() override { delete m_window.data(); }

    BOOL Create(const CString& text, uint32_t style, const RECT& rect, QWidget* parent,
                uint32_t id) override {
        return m_window ? m_window->Create(text, style, rect, parent, id) : 0;
    }
    CChildWindow* GetWnd() override { return m_window.data(); }
    const CChildWindow* GetWnd() const override { return m_window.data(); }

private:
    QPointer<T> m_window;
};

using WndControlFactory = CWndControl* (*)();

class CWndControlClass {
public:
    CWndControlClass() = default;
    explicit CWndControlClass(WndControlFactory factory) : m_factory(factory) {}
    virtual ~CWndControlClass() = default;

    virtual const WndControlFactory& GetFactory() const { return m_factory; }
    virtual void SetFactory(WndControlFactory factory) { m_factory = factory; }

private:
    WndControlFactory m_factory = nullptr;
};

// The factory of kind T: a new holder with its window, or none when it cannot be made.
template <class T> CWndControl* CreateWndControl() {
    try {
        return new CWndControlTempl<T>();
    } catch (...) {
        return nullptr;
    }
}

// The window of kind T that holder owns; none with StatusFailed when it holds another kind.
template <class T> T* GetControl(CWndControl* holder, CStatus* pStatus) {
    auto* typed = dynamic_cast<CWndControlTempl<T>*>(holder);
    T* window = typed ? dynamic_cast<T*>(typed->GetWnd()) : nullptr;
    if (!window) {
        ErrorReturn(pStatus, StatusFailed);
        return nullptr;
    }
    SuccessReturn(pStatus);
    return window;
}

template <class T> const T* GetControl(const CWndControl* holder, CStatus* pStatus) {
    return GetControl<T>(const_cast<CWndControl*>(holder), pStatus);
}

// The window of kind T hosted in a row of list (any class with GetRowControls); StatusOutOfRange
// for a row without a control.
template <class T, class List> T* GetRowControl(List& list, int32_t row, CStatus* pStatus) {
    auto& controls = list.GetRowControls();
    if (row < 0 || static_cast<uint32_t>(row) >= controls.GetCount()) {
        ErrorReturn(pStatus, StatusOutOfRange);
        return nullptr;
    }
    return GetControl<T>(static_cast<CWndControl*>(*controls.GetAt(static_cast<uint32_t>(row))), pStatus);
}

template <class T, class List> const T* GetRowControl(const List& list, int32_t row, CStatus* pStatus) {
    return GetRowControl<T>(const_cast<List&>(list), row, pStatus);
}

} // namespace Application
