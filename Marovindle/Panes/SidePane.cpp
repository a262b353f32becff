/*
 * Provides the building blocks of the panes: cell classes, a toolbar, a list set up in one call,
 * and helpers for selections, names and notification records. CreatePaneList takes the caller's
 * cell class for the rows but uses text cells for the header. The only state kept here is the cell
 * classes, each built on first use and then shared by reference.
 */
#include "Marovindle/Panes/SidePane.h"

#include "Marovindle/Panes/HostedControls.h"
#include "Marovindle/Panes/SliderControl.h"

namespace Application {

namespace {

constexpr int32_t PaneListFontHeight = 12;
// The header cell's text: centred, with an ellipsis at its end when it does not fit.
constexpr uint32_t HeaderCellStyle = 0x4001;

} // namespace

CWndControlClass& CheckBoxCellClass() {
    static CWndControlClass cells(&CreateWndControl<CButtonControl>);
    return cells;
}

CWndControlClass& TextCellClass() {
    static CWndControlClass cells(&CreateWndControl<CStaticControl>);
    return cells;
}

CWndControlClass& SliderCellClass() {
    static CWndControlClass cells(&CreateWndControl<CSliderControl>);
    return cells;
}

QToolBar* CreatePaneToolBar(QWidget* pane) {
    auto* toolBar = new QToolBar(pane);
    toolBar->setMovable(false);
    toolBar->setIconSize(QSize(16, 16));
    // An explicit hide keeps the toolbar from appearing when its parent is shown, and a hidden
    // widget takes no room in a layout.
    toolBar->hide();
    return toolBar;
}

BOOL CreatePaneList(CListViewWithControl& list, CWndControlClass& rowClass, uint32_t rowStyle,
                    const CString& caption, uint32_t style, QWidget* pane, uint32_t id,
                    const CString& headerText) {
    list.SetRowControlClass(&rowClass);
    list.SetRowControlStyle(rowStyle);
    list.SetHeaderControlClass(&TextCellClass());
    list.GetHeaderControlStyle() = HeaderCellStyle;
    list.GetListFontHeight() = PaneListFontHeight;
    if (!list.Create(caption, style, RECT{}, pane, id))
        return 0;
    // The header control or its window may be absent; the list still counts as made, only without
    // the header's font and text.
    if (CChildWindow* header = list.GetHeaderControl() ? list.GetHeaderControl()->GetWnd() : nullptr) {
        header->setFont(list.GetListFont());
        header->setWindowTitle(ToQString(headerText));
        header->update();
    }
    return 1;
}

CVecArray<uint32_t> SelectedRows(const CListViewWithControl& list) {
    CVecArray<uint32_t> rows;
    int32_t position = list.GetFirstSelectedRow();
    // GetNextSelectedRow moves position on, and the loop ends once it is no longer positive.
    while (position > 0) {
        const int32_t row = list.GetNextSelectedRow(position);
        CStatus status;
        rows.Add(static_cast<uint32_t>(row), nullptr, &status);
    }
    return rows;
}

CString NameText(const FileUtil::CTextBuf& name) {
    const char16_t* text = name.GetText();
    // A null text becomes an empty string, so callers need no check of their own.
    return text ? CString(text) : CString();
}

// Changes the record in place. The code and the fields of a derived record go on as the list
// filled them.
void ReaddressToPane(NMHDR& record, CChildWindow& pane) {
    record.hwndFrom = &pane;
    record.idFrom = pane.GetDlgCtrlID();
}

} // namespace Application
