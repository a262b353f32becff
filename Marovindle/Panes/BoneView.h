// The bone pane: the active model's bones as a tree along the file's parent links, each item reading
// "name(index)" with a check box for the bone's deformation lock. The context menu expands or
// collapses a subtree, locks or unlocks a bone with all below it, returns bones to the motion or the
// initial state and aligns an IK bone with its target; each change is one undo step.
#pragma once

#include "Common/Status.h"
#include "Common/VecArray.h"
#include "Marovindle/Panes/SidePane.h"

#include <QTreeWidget>
#include <vector>

namespace DocData {
class CDocBones;
} // namespace DocData

namespace Application {

// What the pane tells the main window: a lock box the user toggled (idFrom 0, code BoneCheckChanged),
// and a newly selected bone (idFrom 1, code TVN_SELCHANGEDW).
inline constexpr uint32_t BoneCheckChanged = 1;
inline constexpr uint32_t TVN_SELCHANGEDW = static_cast<uint32_t>(-451);
// A check box's state image: checked.
inline constexpr uint32_t BoneStateChecked = 0x2000;
inline constexpr uint32_t BoneStateUnchecked = 0x1000;

class CBoneView;

struct NMBONEVIEWCHECK : NMHDR {
    CBoneView* pView = nullptr;
    uint32_t bone = 0;
    uint32_t state = 0;
};

struct NMBONEVIEWSELECT : NMHDR {
    uint32_t bone = 0;
};

enum : uint32_t {
    CommandBoneLockWithChildren = 32824,
    CommandBoneUnlockWithChildren = 32825,
    CommandBoneExpandWithChildren = 32826,
    CommandBoneCollapseWithChildren = 32827,
    CommandBoneResetToMotion = 32837,
    CommandBoneResetToInitialState = 32838,
    CommandBoneResetToMotionWithChildren = 32839,
    CommandBoneResetToInitialStateWithChildren = 32840,
    CommandBoneAlignIkToTarget = 32853,
};

class CBoneView : public CChildWindow {
    Q_OBJECT

public:
    explicit CBoneView(QWidget* parent = nullptr);

    // The tree of the bones (none: an empty tree, status 1); StatusWrongState when they are not linked.
    virtual BOOL FillBoneTree(const DocData::CDocBones* pBones, CStatus* pStatus);
    virtual BOOL RefreshBoneChecks(const DocData::CDocBones* pBones, CStatus* pStatus);
    // The bone of item, then (withDescendants) every bone below it, depth first.
    virtual void CollectTreeItems(CVecArray<uint32_t>& bones, const QTreeWidgetItem* item,
                                  BOOL withDescendants) const;
    virtual void SetLockWithChildren(QTreeWidgetItem* item, uint32_t lock);
    virtual void ExpandWithChildren(QTreeWidgetItem* item, BOOL expand);
    virtual void ResetToMotion(QTreeWidgetItem* item, BOOL withDescendants);
    virtual void ResetToInitialState(QTreeWidgetItem* item, BOOL withDescendants);

    void SetCommandManager(CMarovindleMan* pManager) { m_manager = pManager; }
    // The commands act on the tree's current item.
    virtual BOOL IsCommandEnabled(uint32_t id) const;
    virtual void OnCommand(uint32_t id);

    QTreeWidget& GetTree() { return *m_tree; }
    // The item of bone i; null past the bones.
    QTreeWidgetItem* GetBoneItem(uint32_t bone) const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    static uint32_t BoneOf(const QTreeWidgetItem* item);
    void OnItemChanged(QTreeWidgetItem* item);
    void OnCurrentItemChanged(QTreeWidgetItem* item);
    BOOL IsPlaying() const;

    QToolBar* m_toolBar;
    QTreeWidget* m_tree;
    std::vector<QTreeWidgetItem*> m_boneItems;
    uint32_t m_notifyEnabled = 1;
    CMarovindleMan* m_manager = nullptr;
};

} // namespace Application
