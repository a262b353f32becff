/*
 * Shows a model's bones as a checkable tree and turns ticks, selections and menu commands into
 * notifications or manager calls. FillBoneTree records each item in m_boneItems at its bone index
 * and stores the same index in the item, so either leads to the other. RefreshBoneChecks rereads
 * just the locks and relies on that earlier fill. m_notifyEnabled is 0 while code changes the
 * tree, which keeps those changes from being reported as the user's. Commands start from the
 * current item: IsCommandEnabled answers whether one applies, and OnCommand carries it out.
 */
#include "Marovindle/Panes/BoneView.h"

#include "Doc/DocBone.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Panes/PaneRows.h"

#include <QContextMenuEvent>
#include <QVBoxLayout>

namespace Application {

namespace {

// Any nonzero display flag counts as locked. An index past the matrices reads as unlocked and
// never reaches GetAt.
bool IsLocked(const DocData::CDocBones& bones, uint32_t bone) {
    const DocData::CDocBones::BoneMatrices& poses = bones.GetBoneMatrices();
    return bone < poses.GetCount() && *poses.GetAt(bone)->GetDisplayFlag() != 0;
}

Qt::CheckState CheckOfLock(bool locked) {
    return locked ? Qt::Checked : Qt::Unchecked;
}

} // namespace

CBoneView::CBoneView(QWidget* parent)
    : CChildWindow(parent), m_toolBar(CreatePaneToolBar(this)), m_tree(new QTreeWidget(this)) {
    SetDlgCtrlID(BoneViewId);
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setRootIsDecorated(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    // The stretch of 1 gives the tree all the height the tool bar leaves.
    layout->addWidget(m_tree, 1);
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { OnItemChanged(item); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { OnCurrentItemChanged(item); });
}

// An item without stored data would read as 0, the same as the first bone, so the index has to be
// set on each item.
uint32_t CBoneView::BoneOf(const QTreeWidgetItem* item) {
    return item->data(0, Qt::UserRole).toUInt();
}

QTreeWidgetItem* CBoneView::GetBoneItem(uint32_t bone) const {
    return bone < m_boneItems.size() ? m_boneItems[bone] : nullptr;
}

BOOL CBoneView::FillBoneTree(const DocData::CDocBones* pBones, CStatus* pStatus) {
    // Clearing the tree can change the current item and raise its signal, so notifications are off
    // until the old items are gone.
    m_notifyEnabled = 0;
    m_tree->clear();
    // The tree owns the items and clear() has just deleted them, so the pointers kept here must go
    // too.
    m_boneItems.clear();
    m_notifyEnabled = 1;
    if (!pBones)
        return SpecialSuccess(pStatus, StatusNop);
    const DocData::CDocBones::PMXBones* pSource = pBones->GetSourceBones(pStatus);
    if (!pSource)
        return PassThrough(pStatus);
    std::vector<uint32_t> fileParents(pSource->GetCount());
    for (uint32_t i = 0; i < pSource->GetCount(); ++i)
        fileParents[i] = pBones->GetParentIndex(i);
    // The whole parent list is gathered first because the tree links are worked out from all bones
    // together, before any item exists.
    const std::vector<uint32_t> parents = BoneTreeParents(fileParents);
    m_tree->hide();
    m_notifyEnabled = 0;
    m_boneItems.resize(parents.size());
    for (uint32_t i = 0; i < parents.size(); ++i) {
        // A child is created under its parent's item, so that item must already exist: a parent's
        // index has to be lower than i. With parents {NoTreeParent, 0, 1}, bone 0 becomes a root,
        // bone 1 its child and bone 2 its grandchild. An empty slot would leave the new item
        // outside the tree.
        QTreeWidgetItem* item = parents[i] == NoTreeParent ? new QTreeWidgetItem(m_tree)
                                                           : new QTreeWidgetItem(m_boneItems[parents[i]]);
        // The item is already in the tree here, so the text, the index and the check state each
        // raise itemChanged; the cleared flag swallows them.
        item->setText(0, ToQString(BoneItemText(NameText(pSource->GetAt(i)->GetName()), i)));
        item->setData(0, Qt::UserRole, i);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, CheckOfLock(IsLocked(*pBones, i)));
        m_boneItems[i] = item;
    }
    m_notifyEnabled = 1;
    m_tree->show();
    return SuccessReturn(pStatus);
}

// Works on the existing items, so selection and expansion survive. The bones should be those the
// tree was filled from, as items are matched by index alone.
BOOL CBoneView::RefreshBoneChecks(const DocData::CDocBones* pBones, CStatus* pStatus) {
    if (!pBones)
        return SpecialSuccess(pStatus, StatusNop);
    m_notifyEnabled = 0;
    for (uint32_t i = 0; i < m_boneItems.size(); ++i)
        m_boneItems[i]->setCheckState(0, CheckOfLock(IsLocked(*pBones, i)));
    m_notifyEnabled = 1;
    return SuccessReturn(pStatus);
}

// Adds the item before its children, so bone 3 with children 4 and 5, where 4 has child 6, gives
// 3, 4, 6, 5.
void CBoneView::CollectTreeItems(CVecArray<uint32_t>& bones, const QTreeWidgetItem* item,
                                 BOOL withDescendants) const {
    CStatus status;
    bones.Add(BoneOf(item), nullptr, &status);
    if (!withDescendants)
        return;
    for (int child = 0; child < item->childCount(); ++child)
        CollectTreeItems(bones, item->child(child), 1);
}

void CBoneView::SetLockWithChildren(QTreeWidgetItem* item, uint32_t lock) {
    CVecArray<uint32_t> bones;
    CollectTreeItems(bones, item, 1);
    // The boxes are set silently and the manager then gets the whole list in one call; otherwise
    // every box would send its own notification.
    m_notifyEnabled = 0;
    for (uint32_t i = 0; i < bones.GetCount(); ++i)
        m_boneItems[*bones.GetAt(i)]->setCheckState(0, CheckOfLock(lock != 0));
    m_notifyEnabled = 1;
    CStatus status;
    if (m_manager)
        m_manager->SetBonesLock(bones, lock, &status);
}

// Expanding is not a change of item data, so itemChanged stays quiet and the flag need not be
// touched.
void CBoneView::ExpandWithChildren(QTreeWidgetItem* item, BOOL expand) {
    item->setExpanded(expand != 0);
    for (int child = 0; child < item->childCount(); ++child)
        ExpandWithChildren(item->child(child), expand);
}

void CBoneView::ResetToMotion(QTreeWidgetItem* item, BOOL withDescendants) {
    CVecArray<uint32_t> bones;
    CollectTreeItems(bones, item, withDescendants);
    CStatus status;
    // The 0 goes with carrying the reset out; IsCommandEnabled passes 1 in the same place and uses
    // just the answer.
    if (m_manager)
        m_manager->ResetBonesToMotion(bones, 0, &status);
}

void CBoneView::ResetToInitialState(QTreeWidgetItem* item, BOOL withDescendants) {
    CVecArray<uint32_t> bones;
    CollectTreeItems(bones, item, withDescendants);
    CStatus status;
    if (m_manager)
        m_manager->ResetBonesToInitialState(bones, 0, &status);
}

// Having no manager or no active document also counts as playing, which keeps the reset commands
// disabled then.
BOOL CBoneView::IsPlaying() const {
    const CMarovindleDoc* pDocument = m_manager ? m_manager->GetActiveDocumentOrNull() : nullptr;
    return !pDocument || *pDocument->GetMotionState().GetState() != 0;
}

BOOL CBoneView::IsCommandEnabled(uint32_t id) const {
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item)
        return 0;
    const uint32_t bone = BoneOf(item);
    // The lock is read from the item's box, not from the document, so the boxes must be kept up to
    // date.
    const bool locked = item->checkState(0) == Qt::Checked;
    CVecArray<uint32_t> bones;
    // Descendants are collected just for the two resets that include them, so the manager is asked
    // about the same bones OnCommand would pass.
    CollectTreeItems(bones, item,
                     id == CommandBoneResetToMotionWithChildren ||
                         id == CommandBoneResetToInitialStateWithChildren);
    CStatus status;
    switch (id) {
    case CommandBoneExpandWithChildren:
    case CommandBoneCollapseWithChildren:
    case CommandBoneLockWithChildren:
    case CommandBoneUnlockWithChildren:
        return 1;
    case CommandBoneResetToMotion:
    case CommandBoneResetToInitialState:
        if (locked)
            return 0;
        // A locked current bone rules out the reset of that bone alone; the variants with children
        // skip this test and leave the decision to the manager.
        [[fallthrough]];
    case CommandBoneResetToMotionWithChildren:
    case CommandBoneResetToInitialStateWithChildren:
        if (!m_manager || IsPlaying())
            return 0;
        return id == CommandBoneResetToMotion || id == CommandBoneResetToMotionWithChildren
                   ? m_manager->ResetBonesToMotion(bones, 1, &status)
                   : m_manager->ResetBonesToInitialState(bones, 1, &status);
    case CommandBoneAlignIkToTarget:
        return !locked && m_manager && m_manager->AlignIkBoneToTarget(bone, 1, &status);
    default:
        return 0;
    }
}

// Checks only that there is a current item. Whether the command applies is for the caller to ask
// through IsCommandEnabled first.
void CBoneView::OnCommand(uint32_t id) {
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item)
        return;
    CStatus status;
    switch (id) {
    case CommandBoneExpandWithChildren:
    case CommandBoneCollapseWithChildren:
        ExpandWithChildren(item, id == CommandBoneExpandWithChildren);
        break;
    case CommandBoneLockWithChildren:
    case CommandBoneUnlockWithChildren:
        SetLockWithChildren(item, id == CommandBoneLockWithChildren);
        break;
    case CommandBoneResetToMotion:
    case CommandBoneResetToMotionWithChildren:
        ResetToMotion(item, id == CommandBoneResetToMotionWithChildren);
        break;
    case CommandBoneResetToInitialState:
    case CommandBoneResetToInitialStateWithChildren:
        ResetToInitialState(item, id == CommandBoneResetToInitialStateWithChildren);
        break;
    case CommandBoneAlignIkToTarget:
        if (m_manager)
            m_manager->AlignIkBoneToTarget(BoneOf(item), 0, &status);
        break;
    default:
        break;
    }
}

// Qt raises itemChanged for any data of an item, not just its box, so code that alters text or
// data must clear m_notifyEnabled around it.
void CBoneView::OnItemChanged(QTreeWidgetItem* item) {
    if (!m_notifyEnabled)
        return;
    NMBONEVIEWCHECK record;
    record.hwndFrom = this;
    record.idFrom = 0;
    record.code = BoneCheckChanged;
    record.pView = this;
    record.bone = BoneOf(item);
    record.state = item->checkState(0) == Qt::Checked ? BoneStateChecked : BoneStateUnchecked;
    qintptr result = 0;
    // The record lives on this stack frame, so a receiver must copy what it wants to keep.
    emit notify(record, result);
}

// The item is null when the tree is left without a current one; nothing is reported then.
void CBoneView::OnCurrentItemChanged(QTreeWidgetItem* item) {
    if (!m_notifyEnabled || !item)
        return;
    NMBONEVIEWSELECT record;
    record.hwndFrom = this;
    record.idFrom = 1;
    record.code = TVN_SELCHANGEDW;
    record.bone = BoneOf(item);
    qintptr result = 0;
    emit notify(record, result);
}

void CBoneView::contextMenuEvent(QContextMenuEvent* event) {
    // A right click picks the item under the cursor first.
    if (event->reason() == QContextMenuEvent::Mouse) {
        // itemAt expects viewport coordinates. The pick comes before the menu because the commands
        // act on the current item, and it notifies like any other selection. A click on empty
        // space, or a menu opened from the keyboard, keeps the current item.
        const QPoint point = m_tree->viewport()->mapFromGlobal(event->globalPos());
        if (QTreeWidgetItem* item = m_tree->itemAt(point))
            m_tree->setCurrentItem(item);
    }
    ShowCommandMenu(
        this, event->globalPos(),
        {{CommandBoneExpandWithChildren, u"展開(子ボーン含む)(&E)"},
         {CommandBoneCollapseWithChildren, u"折りたたみ(子ボーン含む)(&C)"},
         {0, nullptr},
         {CommandBoneLockWithChildren, u"変形ロック(子ボーン含む)(&L)"},
         {CommandBoneUnlockWithChildren, u"変形ロック解除(子ボーン含む)(&U)"},
         {0, nullptr},
         {CommandBoneResetToMotion, u"ボーン変形をモーションに戻す(選択ボーン)(&M)"},
         {CommandBoneResetToMotionWithChildren, u"ボーン変形をモーションに戻す(子ボーン含む)(&N)"},
         {CommandBoneResetToInitialState, u"ボーン変形を初期状態に戻す(選択ボーン)(&I)"},
         {CommandBoneResetToInitialStateWithChildren, u"ボーン変形を初期状態に戻す(子ボーン含む)(&J)"},
         {0, nullptr},
         {CommandBoneAlignIkToTarget, u"IKボーンをターゲットに合わせる(&A)"}},
        [this](uint32_t id) { return IsCommandEnabled(id); }, [this](uint32_t id) { OnCommand(id); });
}

} // namespace Application
