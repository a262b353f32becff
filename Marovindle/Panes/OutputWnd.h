// The output pane: one tab, "メッセージ", holding the lines of text the program tells the user, in the
// order added. Its list's context menu copies lines to the clipboard (the selected ones, or all when
// none is selected), clears the list after asking, or hides the pane.
#pragma once

#include "Marovindle/Core/MessagePrompt.h"
#include "Marovindle/Panes/SidePane.h"

#include <QListWidget>
#include <QTabWidget>
#include <functional>

namespace Application {

enum : uint32_t {
    CommandOutputHide = 149,
    CommandOutputClear = 57632,
    CommandOutputCopy = 57634,
};

class CWidestLineDelegate;

// The list of lines; its commands tell the user through the prompt.
class COutputList : public QListWidget {
    Q_OBJECT

public:
    // Puts text on the clipboard; false when the clipboard did not take it.
    using ClipboardWriter = std::function<bool(const QString& text)>;

    explicit COutputList(QWidget* parent = nullptr);

    void SetPrompt(IMessagePrompt* pPrompt) { m_prompt = pPrompt; }
    void SetClipboardWriter(ClipboardWriter writer) { m_clipboard = std::move(writer); }

    virtual void OnEditCopy();
    virtual void OnEditClear();
    // Hides the pane that holds the list.
    virtual void OnViewOutput();
    // Every line, in order.
    std::vector<CString> GetLines() const;

signals:
    void hideRequested();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int first, int last) override;
    void reset() override;

private:
    EPromptAnswer Tell(const CString& text, EPromptButtons buttons);
    // Finds the widest line for the delegate: the rows from first on are measured in the list's font
    // against the widest before them (all rows, when the widest was among them).
    void MeasureLinesFrom(int first);

    IMessagePrompt* m_prompt = nullptr;
    ClipboardWriter m_clipboard;
    CWidestLineDelegate* m_delegate;
};

class COutputWnd : public CChildWindow {
    Q_OBJECT

public:
    explicit COutputWnd(QWidget* parent = nullptr);

    // The lines of text (split at "\n"), each after the prefix when one is given; the last line is
    // then the list's top line.
    virtual void AddMessage(const CString& text, const CString* pPrefix);

    COutputList& GetList() { return *m_list; }
    QTabWidget& GetTabs() { return *m_tabs; }

private:
    QTabWidget* m_tabs;
    COutputList* m_list;
};

} // namespace Application
