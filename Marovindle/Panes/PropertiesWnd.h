// The properties pane: the rows the document builds for the material, bone or morph selected in its
// pane, as a grid of groups, sub-groups and value rows with a description area below. It is a viewer:
// rows are disabled unless their record enables them, and an edit in an enabled row changes only what
// the grid shows (drawn bold as modified); nothing goes back to the document.
#pragma once

#include "Common/Status.h"
#include "Common/VecArray.h"
#include "Marovindle/Core/PropertyRows.h"
#include "Marovindle/Panes/SidePane.h"

#include <QLabel>
#include <QTreeWidget>

namespace Application {

class CPropertiesWnd : public CChildWindow {
    Q_OBJECT

public:
    explicit CPropertiesWnd(QWidget* parent = nullptr);

    // The grid of the rows (none: an empty grid). Kinds past the folder row are skipped.
    virtual BOOL RebuildGrid(const CVecArray<CPropItem>* pItems, CStatus* pStatus);

    QTreeWidget& GetGrid() { return *m_grid; }
    QLabel& GetDescription() { return *m_description; }

private:
    QTreeWidgetItem* MakeProperty(const CPropItem& row, QTreeWidgetItem* parent);
    void AddValueWidget(QTreeWidgetItem* item, const CPropItem& row);
    void AddColourWidget(QTreeWidgetItem* item, const CPropItem& row);
    void AddPathWidget(QTreeWidgetItem* item, const CPropItem& row);
    void ShowValueList(QTreeWidgetItem* group);
    void OnCurrentItemChanged(QTreeWidgetItem* item);
    void MarkModified(QTreeWidgetItem* item);

    QToolBar* m_toolBar;
    QTreeWidget* m_grid;
    QLabel* m_description;
    bool m_building = false;
};

} // namespace Application
