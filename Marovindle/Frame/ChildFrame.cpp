/*
 * Lays out a document's views in nested splitters: a vertical one holds one horizontal splitter
 * per row, which holds that row's views. SetPanes makes every change to the grid, and Create is
 * its 1 by 1 case. The pointers in m_views and m_columns must match what the splitters hold,
 * because deletion, focus and the active state all go through them.
 */
#include "Marovindle/Frame/ChildFrame.h"

#include "Marovindle/Frame/MarovindleView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QSplitter>
#include <QVBoxLayout>

namespace Application {

CChildFrame::CChildFrame(CMarovindleMan& manager, CMarovindleDoc& document, const SMainFrameState& frameState)
    : m_manager(manager), m_document(document), m_frameState(frameState) {
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    m_rows = new QSplitter(Qt::Vertical, this);
    pLayout->addWidget(m_rows);
}

CChildFrame::~CChildFrame() {
    // The views free their render parameters while the document they show still exists.
    for (CMarovindleView*& pView : m_views) {
        delete pView;
        pView = nullptr;
    }
}

BOOL CChildFrame::Create(CStatus* pStatus) {
    return SetPanes(1, 1, pStatus);
}

CMarovindleView* CChildFrame::CreateView(uint32_t row, uint32_t column, CStatus* pStatus) {
    // A row's splitter is made with its first view and reused by later ones.
    if (!m_columns[row]) {
        m_columns[row] = new QSplitter(Qt::Horizontal);
        m_rows->insertWidget(int(row), m_columns[row]);
    }
    // Rows are 16 ids apart, so row 1, column 1 gets FirstPaneId + 17.
    const uint32_t controlId = CMarovindleViewCore::FirstPaneId + 16 * row + column;
    auto* pView = new CMarovindleView(m_manager, m_document, m_frameState, controlId);
    // Before the layout has given the splitter a size, the view starts at 640 by 480.
    const QSize size = m_rows->size().isEmpty() ? QSize(640, 480) : m_rows->size();
    if (!pView->OnCreate(uint32_t(size.width()), uint32_t(size.height()), pStatus)) {
        delete pView;
        return nullptr;
    }
    m_columns[row]->insertWidget(int(column), pView);
    connect(pView, &CMarovindleView::FirstFramePresented, this, &CChildFrame::FirstFramePresented);
    connect(pView, &CMarovindleView::Focused, this, [this, pView] { m_lastFocused = pView; });
    // A pane added to a window in the background is not drawn either.
    if (!m_active)
        pView->OnShowWindow(0);
    return pView;
}

BOOL CChildFrame::SetPanes(uint32_t rows, uint32_t columns, CStatus* pStatus) {
    if (rows < 1 || rows > MaxRows || columns < 1 || columns > MaxColumns)
        return ErrorReturn(pStatus, StatusBadArgument);
    for (uint32_t row = 0; row < MaxRows; ++row) {
        for (uint32_t column = 0; column < MaxColumns; ++column) {
            // The slot does not depend on the grid's current shape: row 1, column 0 is slot 2 even
            // with one column. Panes that stay therefore keep their views.
            CMarovindleView*& pView = m_views[column + MaxColumns * row];
            const bool wanted = row < rows && column < columns;
            if (!wanted) {
                // Cleared before the delete, or GetActiveView would return a freed view.
                if (m_lastFocused == pView)
                    m_lastFocused = nullptr;
                delete pView;
                pView = nullptr;
            } else if (!pView && !(pView = CreateView(row, column, pStatus))) {
                // Panes created before the failure stay in place.
                return PassThrough(pStatus);
            }
        }
        // The row's views are already deleted and their slots nulled. Deleting the splitter first
        // would destroy them as its children and leave m_views dangling.
        if (row >= rows && m_columns[row]) {
            delete m_columns[row];
            m_columns[row] = nullptr;
        }
    }
    return SuccessReturn(pStatus);
}

std::vector<CMarovindleView*> CChildFrame::GetViews() const {
    std::vector<CMarovindleView*> views;
    for (CMarovindleView* pView : m_views)
        if (pView)
            views.push_back(pView);
    return views;
}

CMarovindleView* CChildFrame::GetActiveView() const {
    // Null until the first pane exists.
    return m_lastFocused ? m_lastFocused : m_views[0];
}

void CChildFrame::closeEvent(QCloseEvent* event) {
    // The window is destroyed with its document, never on its own: a document with no window would
    // stay open unseen. The answer comes later (saving may ask the user).
    event->ignore();
    emit CloseRequested();
}

void CChildFrame::SetActive(bool active) {
    // Kept so that CreateView can hide panes added later.
    m_active = active;
    for (CMarovindleView* pView : m_views)
        if (pView)
            pView->OnShowWindow(active ? 1 : 0);
}

} // namespace Application
