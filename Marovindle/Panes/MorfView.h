// The morph pane: the active model's morphs in file order, each row with its name, its weight as text
// and a slider from 0 to 100 that sets it. A drag of the thumb changes the weight live and leaves one
// undo step when it ends; the context menu sets a preset weight on every selected morph, one undo step.
#pragma once

#include "Common/Status.h"
#include "Marovindle/Panes/ListViewWithControl.h"
#include "Marovindle/Panes/SidePane.h"

namespace DocData {
class CDocMorfs;
} // namespace DocData

namespace Application {

class CSliderControl;

// The context menu's presets 0, 0.25, 0.5, 0.75 and 1, and select all.
enum : uint32_t {
    CommandMorfWeight0 = 32828,
    CommandMorfWeight1 = 32832,
    CommandMorfSelectAll = 32833,
};

class CMorfView : public CChildWindow {
    Q_OBJECT

public:
    explicit CMorfView(QWidget* parent = nullptr);

    virtual BOOL FillRows(const DocData::CDocMorfs* pMorfs, CStatus* pStatus);
    // Every row's slider and text from the weights; a row that cannot be set is skipped.
    virtual BOOL RefreshWeights(const DocData::CDocMorfs* pMorfs, CStatus* pStatus);
    virtual BOOL SetRowWeight(int32_t row, float weight, CStatus* pStatus);
    // The weight on every selected row, then on their morphs with one undo step.
    virtual void SetWeightOfSelection(float weight);

    void SetCommandManager(CMarovindleMan* pManager) { m_manager = pManager; }
    virtual BOOL IsCommandEnabled(uint32_t id) const;
    virtual void OnCommand(uint32_t id);

    CListViewWithControl& GetList() { return *m_list; }
    CSliderControl* GetRowSlider(int32_t row, CStatus* pStatus);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CListViewWithControl* m_list;
    QToolBar* m_toolBar;
    CMarovindleMan* m_manager = nullptr;
};

} // namespace Application
