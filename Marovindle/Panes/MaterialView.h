// The material pane: the active model's materials in file order, each row with its name, its alpha
// and a three-state check box for its display mode (indeterminate normal, unchecked hidden, checked
// shown); a click moves normal → hidden → shown → normal. The context menu sets a mode on every
// selected material at once, one undo step.
#pragma once

#include "Common/Status.h"
#include "Marovindle/Panes/ListViewWithControl.h"
#include "Marovindle/Panes/SidePane.h"

namespace DocData {
class CDocMaterials;
} // namespace DocData

namespace Application {

class CButtonControl;

// The context menu's commands: a display mode for the selection, and select all.
enum : uint32_t {
    CommandMaterialNormal = 32816,
    CommandMaterialHidden = 32817,
    CommandMaterialShown = 32818,
    CommandMaterialSelectAll = 32819,
};

class CMaterialView : public CChildWindow {
    Q_OBJECT

public:
    explicit CMaterialView(QWidget* parent = nullptr);

    // The rows of the materials (none: no rows); StatusWrongState when they are not linked to a file.
    virtual BOOL FillRows(const DocData::CDocMaterials* pMaterials, CStatus* pStatus);
    virtual BOOL RefreshRows(const DocData::CDocMaterials* pMaterials, CStatus* pStatus);
    virtual BOOL SetRowDisplayState(int32_t row, uint32_t mode, CStatus* pStatus);

    // The context menu's commands go to this manager.
    void SetCommandManager(CMarovindleMan* pManager) { m_manager = pManager; }
    virtual BOOL IsCommandEnabled(uint32_t id) const;
    virtual void OnCommand(uint32_t id);

    CListViewWithControl& GetList() { return *m_list; }
    CButtonControl* GetRowCheckBox(int32_t row, CStatus* pStatus);
    // The check a row's box shows: 0 unchecked, 1 checked, 2 indeterminate.
    uint32_t GetRowCheck(int32_t row);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    BOOL SetRowCheck(int32_t row, uint32_t check, CStatus* pStatus);
    void SetSelectionMode(uint32_t mode);

    CListViewWithControl* m_list;
    QToolBar* m_toolBar;
    CMarovindleMan* m_manager = nullptr;
};

} // namespace Application
