// The panes' list control: a report list under a caption strip whose every row hosts a child window
// (a check box, a text, a slider, a key-frame strip) right of its text columns, and whose header
// hosts one more child window over the same range (a text, the frame ruler).
//
// The list keeps the hosted windows on their rows as rows are filled, the list is resized or
// scrolled and columns are tracked; the text columns take fixed fractions of the width and the
// hosted cell the rest. It runs a rubber band over the hosted cells with edge scrolling, and reports
// all it learns to its parent as NMLISTVIEWWITHCONTROL notifications through notify.
//
//     list.SetRowControlClass(&strips);            // before Create
//     list.Create(u"モーション", style, rect, pane, 1);
//     list.InsertColumn(1, u"ステータス", 1, 12, LVCFMT_CENTER, pStatus);
//     list.DeleteAllRows(); for each row: list.InsertRow(text, data, -1, group);
//     list.RecalcLayout(1, pStatus);               // one hosted control per row
#pragma once

#include "Common/ElementWrappers.h"
#include "Common/Status.h"
#include "Common/VecArray.h"
#include "Common/VecArrayMove.h"
#include "Marovindle/Panes/ChildWindow.h"
#include "Marovindle/Panes/ControlParentListCtrl.h"
#include "Marovindle/Panes/WndControl.h"

#include <QFont>
#include <QLabel>
#include <QRubberBand>
#include <QToolButton>
#include <cstdint>
#include <functional>
#include <vector>

namespace Application {

class CListViewWithControl : public CChildWindow {
    Q_OBJECT

public:
    using CColumnShares = CVecArray<CStdType<int, INT32_MIN, INT32_MAX>>;

    // While one lives the program is changing the rows or their selection: no change is told as the
    // user's selection, and no row is refused. The list holds one itself while it removes, inserts or
    // regroups rows, so that a list being refilled tells its owner of no selection the user made.
    class CProgramChange {
    public:
        explicit CProgramChange(CListViewWithControl& list) : m_list(list) { ++m_list.m_programChanges; }
        ~CProgramChange() { --m_list.m_programChanges; }
        CProgramChange(const CProgramChange&) = delete;
        CProgramChange& operator=(const CProgramChange&) = delete;

    private:
        CListViewWithControl& m_list;
    };

    explicit CListViewWithControl(QWidget* parent = nullptr);
    ~CListViewWithControl() override;

    // Makes the window, its inner list, fonts and header control; the classes, styles and font
    // heights are set before. 0 when the first column cannot be set.
    virtual BOOL Create(const CString& caption, uint32_t style, const RECT& rect, QWidget* parent,
                        uint32_t id);
    // Adds the four standard tool buttons (new, delete, up, down) to the caption strip.
    virtual void SetStandardButtons();

    virtual CVecArrayMove<CUnqP<CWndControl>>& GetRowControls() { return m_rowControls; }
    virtual CUnqP<CWndControl>& GetHeaderControl() { return m_headerControl; }
    virtual uint32_t& GetRowControlStyle() { return m_rowControlStyle; }
    virtual uint32_t& GetHeaderControlStyle() { return m_headerControlStyle; }
    virtual CWndControlClass*& GetRowControlClass() { return m_rowControlClass; }
    virtual CWndControlClass*& GetHeaderControlClass() { return m_headerControlClass; }
    virtual QFont& GetListFont() { return m_listFont; }
    virtual int32_t& GetListFontHeight() { return m_listFontHeight; }
    virtual QFont& GetHeaderFont() { return m_headerFont; }
    virtual int32_t& GetHeaderFontHeight() { return m_headerFontHeight; }
    virtual uint32_t& GetAutoScrollTimerFlag() { return m_autoScroll; }
    virtual CColumnShares& GetColumnWeights() { return m_columnWeights; }
    virtual CColumnShares& GetColumnDivisors() { return m_columnDivisors; }
    virtual const CVecArrayMove<CUnqP<CWndControl>>& GetRowControls() const { return m_rowControls; }
    virtual const CUnqP<CWndControl>& GetHeaderControl() const { return m_headerControl; }
    virtual const uint32_t& GetRowControlStyle() const { return m_rowControlStyle; }
    virtual const uint32_t& GetHeaderControlStyle() const { return m_headerControlStyle; }
    virtual CWndControlClass* const& GetRowControlClass() const { return m_rowControlClass; }
    virtual CWndControlClass* const& GetHeaderControlClass() const { return m_headerControlClass; }
    virtual const QFont& GetListFont() const { return m_listFont; }
    virtual const int32_t& GetListFontHeight() const { return m_listFontHeight; }
    virtual const QFont& GetHeaderFont() const { return m_headerFont; }
    virtual const int32_t& GetHeaderFontHeight() const { return m_headerFontHeight; }
    virtual const CColumnShares& GetColumnWeights() const { return m_columnWeights; }
    virtual const CColumnShares& GetColumnDivisors() const { return m_columnDivisors; }

    virtual void SetRowControlClass(CWndControlClass* rowClass) { m_rowControlClass = rowClass; }
    virtual void SetHeaderControlClass(CWndControlClass* headerClass) { m_headerControlClass = headerClass; }
    // The edge timer without a drag: the owner's own drag (of the ruler) scrolls at the edges too.
    virtual void SetAutoScrollTimer(const uint32_t& on);
    virtual void SetRowControlStyle(uint32_t style) { m_rowControlStyle = style; }
    virtual void SetItemText(int32_t row, int32_t column, const CString& text);
    virtual void DeleteAllRows();
    virtual BOOL DeleteRow(int32_t row);
    // Selected rows, 1-based: start with the first position and take rows until the position is 0.
    virtual int32_t GetFirstSelectedRow() const;
    virtual int32_t GetNextSelectedRow(int32_t& position) const;
    virtual BOOL DeselectRow(int32_t row);
    virtual BOOL SelectAllRows();
    virtual int32_t EnableGroupView(BOOL enable);
    virtual int32_t InsertGroup(int32_t index, const LVGROUP* group);
    // Removes every group, so that groups made anew take their new headers.
    virtual void RemoveAllGroups();
    virtual int32_t InsertRow(const CString& text, intptr_t itemData, int32_t index, int32_t groupId);
    virtual int32_t FindRow(int32_t groupId, intptr_t itemData, CStatus* pStatus) const;
    virtual BOOL GetRowItem(int32_t row, LVITEMW& out, CStatus* pStatus) const;
    virtual BOOL GetControlCellSize(SIZE& out) const;
    virtual BOOL InsertColumn(int32_t column, const CString& text, int32_t weight, int32_t divisor,
                              int32_t format, CStatus* pStatus);
    virtual BOOL SetColumn(int32_t column, const CString& text, int32_t weight, int32_t divisor,
                           int32_t format, CStatus* pStatus);
    // With resizable columns a text column the user drags to a width keeps it, in place of its share,
    // until it is given back (width 0). Off at first: every column takes its share.
    virtual void SetColumnsResizable(BOOL resizable) { m_columnsResizable = resizable != 0; }
    // The width the user gave the column, 0 while it takes its share.
    virtual int32_t GetColumnWidth(int32_t column) const;
    // The column is to show its title and the texts of its first rows whole where its share is
    // narrower, as far as the text columns together keep within half the usable width; the texts are
    // measured now, and the list laid out.
    virtual void FitColumnToTexts(int32_t column, int32_t rows);
    // Sets the column's width as the user's (0: its share again) and lays the list out.
    virtual void SetColumnWidth(int32_t column, int32_t width);
    // The owner scrolled the hosted content by dx pixels under a running drag: the drag keeps its
    // anchor on the same content.
    virtual void AddAutoScrollDelta(int32_t dx);
    // Asks the parent whether a rubber band may start from the press point (screen coordinates).
    virtual qintptr NotifyBeginDrag(const POINT& pressed);
    virtual void EraseDragRect(RECT* pOut);
    virtual void DrawDragRectTo(const POINT& point);
    virtual BOOL EndDrag();

    // Leaves exactly row selected; 0 without an inner list.
    virtual BOOL SelectItem(int32_t row);
    // The row the framework calls selected (the first), or -1.
    virtual int32_t GetSelItem() const;
    virtual CControlParentListCtrl* GetListHwnd() const { return m_list; }

    BOOL RecalcLayout(uint32_t recreate, CStatus* pStatus);

    // The width the columns and hosted cells share: the client width less the list's frame and its
    // vertical scroll bar.
    int32_t GetUsableWidth() const;
    // The running edge timer, for a test to tick it; 0 while it is off.
    int GetEdgeTimerId() const { return m_edgeTimerId; }
    // Where the cursor is, in global coordinates; tests may put it elsewhere.
    void SetCursorSource(std::function<QPoint()> source) { m_cursorSource = std::move(source); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void EndMouseGesture() override;

private:
    void CreateList();
    BOOL RepositionControls(uint32_t recreate, CStatus* pStatus);
    BOOL RecreateRowControls(int32_t count, CStatus* pStatus);
    void PlaceRowControl(int32_t row, CWndControl& control, uint32_t recreate, int32_t usableWidth);
    void PlaceHeaderControl(int32_t usableWidth);
    BOOL SetColumnShare(int32_t column, int32_t weight, int32_t divisor, CStatus* pStatus);
    // widths: each text column's width by its share or the user's, -1 for a column without one.
    void WidenColumnsToTexts(std::vector<int64_t>& widths, int64_t usable) const;
    void OnColumnResized(int32_t column, int32_t width);
    BOOL SetColumnTitle(int32_t column, const CString& text, int32_t format);
    int32_t GetCaptionHeight() const;

    qintptr Send(NMLISTVIEWWITHCONTROL& record);
    NMLISTVIEWWITHCONTROL MakeRecord(uint32_t code, int32_t value) const;
    void OnListCommand(quint32 wParam, QWidget* from, qintptr& result);
    void OnListScroll(quint32 scrollCode, quint32 position, QWidget* from);
    void OnRowSelecting(int32_t row, qintptr& refusal);
    void OnSelectionChanged();
    void OnButtonClicked(int32_t buttonId);

    BOOL OnViewportMouse(QMouseEvent* event);
    // pressed in screen coordinates, cursor in the list view's.
    void BeginDrag(const QPoint& pressed, const QPoint& cursor);
    void StartEdgeTimer();
    void StopEdgeTimer();
    void OnEdgeTimer();
    // Tells the parent when the cursor is in an edge zone.
    void ScrollAtEdge(const RECT& row0);
    QPoint CursorPosition() const;
    BOOL GetRow0Bounds(RECT& out) const;
    QRect GetDragClip() const;
    void ShowDragRect();

    CVecArrayMove<CUnqP<CWndControl>> m_rowControls;
    CUnqP<CWndControl> m_headerControl;
    uint32_t m_rowControlStyle = 0;
    uint32_t m_headerControlStyle = 0;
    CWndControlClass* m_rowControlClass = nullptr;
    CWndControlClass* m_headerControlClass = nullptr;
    QFont m_listFont;
    int32_t m_listFontHeight = 0;
    QFont m_headerFont;
    int32_t m_headerFontHeight = 0;
    uint32_t m_dragging = 0;
    POINT m_dragAnchor;
    POINT m_dragEnd{-1, -1};
    uint32_t m_autoScroll = 0;
    CColumnShares m_columnWeights;
    CColumnShares m_columnDivisors;
    bool m_columnsResizable = false;
    // The widths the user gave the text columns by column; 0: the column's share.
    std::vector<int32_t> m_columnWidths;
    // The widths the text columns' titles and texts ask for by column, where fitted; 0: none.
    std::vector<int32_t> m_columnTextWidths;
    // The layout is setting the columns' widths: their changes are not the user's.
    bool m_layingOutColumns = false;
    // Program changes under way (CProgramChange).
    uint32_t m_programChanges = 0;

    CControlParentListCtrl* m_list = nullptr;
    QWidget* m_captionStrip;
    QLabel* m_caption;
    QRubberBand* m_dragBand;
    int m_edgeTimerId = 0;
    bool m_pressInCells = false;
    QPoint m_pressPoint;
    std::function<QPoint()> m_cursorSource;
};

} // namespace Application
