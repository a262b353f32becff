// What the side panes (models, materials, bones, morphs, properties, output) share: their control ids,
// the toolbar every pane but the output pane carries, the way a list pane sets up its list, and the
// way a pane hands its list's notifications on as its own.
//
// A pane is a child window: its notify signal carries what its user did, re-addressed to the pane,
// and the main window answers it (PaneNotificationHandler.h). Context-menu commands go to the command
// manager the main window gives the pane.
#pragma once

#include "File/TextBuf.h"
#include "Marovindle/Panes/ChildWindow.h"
#include "Marovindle/Panes/ListViewWithControl.h"

#include <QMenu>
#include <QToolBar>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace Application {

class CMarovindleMan;

// The panes' control ids.
inline constexpr uint32_t ModelViewId = 309;
inline constexpr uint32_t MaterialViewId = 311;
inline constexpr uint32_t BoneViewId = 134;
inline constexpr uint32_t MorfViewId = 310;
inline constexpr uint32_t PropertiesWndId = 150;
inline constexpr uint32_t OutputWndId = 149;

// The window classes of the hosted cells, shared by every pane.
CWndControlClass& CheckBoxCellClass();
CWndControlClass& TextCellClass();
CWndControlClass& SliderCellClass();

// The pane toolbar across the top of pane. Its one button would carry a command nothing handles, and
// would only ever look as if it did something: the toolbar has no button and is not shown.
QToolBar* CreatePaneToolBar(QWidget* pane);

// A pane's list: the row and header cell classes and styles, the list font of height 12, made with its
// caption; the header cell then gets the list's font and its caption text. Column 0 is set to the name
// column by the caller.
BOOL CreatePaneList(CListViewWithControl& list, CWndControlClass& rowClass, uint32_t rowStyle,
                    const CString& caption, uint32_t style, QWidget* pane, uint32_t id,
                    const CString& headerText);

// The selected rows of a list, ascending.
CVecArray<uint32_t> SelectedRows(const CListViewWithControl& list);

// The text of a file's name field.
CString NameText(const FileUtil::CTextBuf& name);

// A context menu of (command id, text) entries, a null text for a separator, each enabled by
// isEnabled(id); the chosen command goes to run(id).
template <class IsEnabled, class Run>
void ShowCommandMenu(QWidget* owner, const QPoint& globalPoint,
                     std::initializer_list<std::pair<uint32_t, const char16_t*>> entries, IsEnabled isEnabled,
                     Run run) {
    QMenu menu(owner);
    for (const auto& [id, text] : entries) {
        if (!text) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromUtf16(text));
        action->setEnabled(isEnabled(id));
        QObject::connect(action, &QAction::triggered, owner, [run, id = id] { run(id); });
    }
    menu.exec(globalPoint);
}

// A notification of the pane's list, as the pane's own: from the pane, with the pane's id.
void ReaddressToPane(NMHDR& record, CChildWindow& pane);

} // namespace Application
