// A document window: a splitter of up to two rows and two columns of 3D views of one document. Each
// pane is a view with its own render parameter and camera; the pane in the first row and column also
// carries the mirror target. The views are drawn only while the window is the active document window.
#pragma once

#include "Common/Status.h"

#include <QWidget>
#include <array>

class QSplitter;

namespace Application {

class CMarovindleDoc;
class CMarovindleMan;
class CMarovindleView;
struct SMainFrameState;

class CChildFrame final : public QWidget {
    Q_OBJECT
public:
    static constexpr uint32_t MaxRows = 2;
    static constexpr uint32_t MaxColumns = 2;

    CChildFrame(CMarovindleMan& manager, CMarovindleDoc& document, const SMainFrameState& frameState);
    ~CChildFrame() override;

    CMarovindleDoc& GetDocument() const { return m_document; }
    // The window with its first pane; FALSE (the view traced why) when the pane's view cannot start.
    BOOL Create(CStatus* pStatus);
    // Rows and columns of panes, each 1 or 2; panes that go free their views, new panes get new views.
    BOOL SetPanes(uint32_t rows, uint32_t columns, CStatus* pStatus);
    // The views in pane order (row by row), existing panes only.
    std::vector<CMarovindleView*> GetViews() const;
    // The pane the user last worked in, else the first.
    CMarovindleView* GetActiveView() const;
    // The views are drawn (active) or not; the first pane rebuilds the mirror target when shown.
    void SetActive(bool active);

signals:
    // A view presented its first frame.
    void FirstFramePresented();
    // The user closed the window (its tab's close button, or the window menu): the window stays until
    // its document decides whether it may close.
    void CloseRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CMarovindleView* CreateView(uint32_t row, uint32_t column, CStatus* pStatus);

    CMarovindleMan& m_manager;
    CMarovindleDoc& m_document;
    const SMainFrameState& m_frameState;
    QSplitter* m_rows = nullptr;
    std::array<QSplitter*, MaxRows> m_columns{};
    std::array<CMarovindleView*, MaxRows * MaxColumns> m_views{};
    CMarovindleView* m_lastFocused = nullptr;
    bool m_active = true;
};

} // namespace Application
