// The model pane: the active document's models in document order, each row with its name and a "show"
// check box (enabled on the active model's row only), and a drop-down list of the same names above
// that picks the active model. The pane keeps no model state; the main window fills and refreshes it
// and answers what the user does (PaneNotificationHandler.h).
#pragma once

#include "Common/Status.h"
#include "Common/VecArray.h"
#include "Marovindle/Panes/ListViewWithControl.h"
#include "Marovindle/Panes/SidePane.h"

#include <QComboBox>
#include <functional>

namespace DocData {
class CDocData;
} // namespace DocData

namespace Application {

class CButtonControl;

// The combo's pick, sent to the main window as code ModelComboSelected.
inline constexpr uint32_t ModelComboSelected = 4096;
struct NMMODELVIEWCOMBO : NMHDR {
    QComboBox* pCombo = nullptr;
    CListViewWithControl* pList = nullptr;
    int64_t index = -1;
};

class CModelView : public CChildWindow {
    Q_OBJECT

public:
    explicit CModelView(QWidget* parent = nullptr);

    // The rows for the data (none: no rows) with row activeIndex selected (-1: none). The same model
    // count keeps the rows and renames them; another count rebuilds them.
    virtual BOOL FillModelList(const DocData::CDocData* pData, int32_t activeIndex, CStatus* pStatus);
    // The check boxes again, and the selection moved to activeIndex when it is elsewhere.
    virtual BOOL RefreshModelList(const DocData::CDocData* pData, int32_t activeIndex, CStatus* pStatus);
    virtual BOOL SetModelCheck(int32_t row, BOOL checked, CStatus* pStatus);
    // The combo's index when that row is the one and only selected row; -1 otherwise.
    virtual int32_t GetSingleSelectedModel() const;
    virtual CVecArray<uint32_t> GetSelectedModels() const;

    CListViewWithControl& GetList() { return *m_list; }
    QComboBox& GetCombo() { return *m_combo; }
    // The check box of a row; null without one.
    CButtonControl* GetRowCheckBox(int32_t row, CStatus* pStatus);
    // What the main window makes active when the combo's row cannot be selected.
    void SetActiveIndexSource(std::function<int32_t()> source) { m_activeIndex = std::move(source); }

private:
    // The check boxes of every row: each set to its model's visibility, enabled only on activeIndex.
    BOOL SetChecks(const DocData::CDocData& data, int32_t activeIndex, CStatus* pStatus);
    void SelectQuietly(int32_t index);
    void OnComboChanged(int index);

    QComboBox* m_combo;
    CListViewWithControl* m_list;
    QToolBar* m_toolBar;
    std::function<int32_t()> m_activeIndex;
};

} // namespace Application
