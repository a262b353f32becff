/*
 * Routes the notifications of five panes to the command manager or the active document. Each
 * Attach connects a view's signal to a handler method, which picks the record's struct by its
 * code, acts on it and returns a value that the signal hands back through result. The document is
 * asked for anew at each notification and can be null, so steps that use it test it first. Between
 * notifications the only state kept is the start of a morph drag, taken at a slider move and let
 * go at the commit.
 */
#include "Marovindle/Panes/PaneNotificationHandler.h"

#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Panes/BoneView.h"
#include "Marovindle/Panes/HostedControls.h"
#include "Marovindle/Panes/MaterialView.h"
#include "Marovindle/Panes/ModelView.h"
#include "Marovindle/Panes/MorfView.h"
#include "Marovindle/Panes/MotionView.h"
#include "Marovindle/Panes/PaneRows.h"
#include "Marovindle/Panes/SliderControl.h"

namespace Application {

// The lambdas hold this handler by pointer, and view as the context object ends the connection
// when the view is destroyed. The handler must therefore outlive the views attached to it.
void CPaneNotificationHandler::Attach(CModelView& view) {
    view.SetActiveIndexSource([this] { return ActiveModelIndex(); });
    QObject::connect(&view, &CChildWindow::notify, &view, [this, &view](NMHDR& record, qintptr& result) {
        result = OnModelViewNotify(view, record);
    });
}

void CPaneNotificationHandler::Attach(CMaterialView& view) {
    view.SetCommandManager(&m_manager);
    QObject::connect(&view, &CChildWindow::notify, &view, [this, &view](NMHDR& record, qintptr& result) {
        result = OnMaterialViewNotify(view, record);
    });
}

void CPaneNotificationHandler::Attach(CBoneView& view) {
    view.SetCommandManager(&m_manager);
    QObject::connect(&view, &CChildWindow::notify, &view,
                     [this](NMHDR& record, qintptr& result) { result = OnBoneViewNotify(record); });
}

void CPaneNotificationHandler::Attach(CMorfView& view) {
    view.SetCommandManager(&m_manager);
    QObject::connect(&view, &CChildWindow::notify, &view,
                     [this](NMHDR& record, qintptr& result) { result = OnMorfViewNotify(record); });
}

void CPaneNotificationHandler::Attach(CMotionView& view) {
    QObject::connect(
        &view, &CMotionView::forwardNotify, &view,
        [this, &view](NMHDR& record, qintptr& result) { result = OnMotionViewNotify(view, record); });
}

// Gives -1 both without a document and when the document has no active index to give, so a
// comparison with a real row then always differs.
int32_t CPaneNotificationHandler::ActiveModelIndex() const {
    const CMarovindleDoc* pDocument = m_manager.GetActiveDocumentOrNull();
    uint32_t index = 0;
    CStatus status;
    return pDocument && pDocument->GetActiveModelIndex(&index, &status) ? static_cast<int32_t>(index) : -1;
}

qintptr CPaneNotificationHandler::OnModelViewNotify(CModelView& view, NMHDR& record) {
    CStatus status;
    // This code carries a combo record, not a list record, so it has to be answered before the
    // cast below.
    if (record.code == ModelComboSelected) {
        m_manager.SetActiveModel(static_cast<uint32_t>(static_cast<NMMODELVIEWCOMBO&>(record).index),
                                 &status);
        return 0;
    }
    const auto& list = static_cast<NMLISTVIEWWITHCONTROL&>(record);
    const int32_t row = list.value;
    CMarovindleDoc* pDocument = m_manager.GetActiveDocumentOrNull();
    switch (record.code) {
    case LVWCN_COMMAND:
        if (list.notifyCode == 0) {
            if (CButtonControl* box = view.GetRowCheckBox(row, &status))
                m_manager.ShowModel(box->GetButton().isChecked() ? 1 : 0, nullptr, &status);
        }
        return 0;
    case LVWCN_SELCHANGED:
        // While several rows are selected the active model stays as it is; it follows the
        // selection again once a single row is left.
        if (view.GetSelectedModels().GetCount() == 1)
            m_manager.SetActiveModel(static_cast<uint32_t>(row), &status);
        return 0;
    case LVWCN_SELCHANGING:
        // Another model becomes active only once a changed pose is committed or given up.
        return pDocument && row != ActiveModelIndex() ? pDocument->GetMotionModified() != 0 : 0;
    // The second half of a refused change: the user is asked here, and the refused row becomes
    // active only if the confirmation succeeds. Testing the row first avoids the question when
    // that model is already active.
    case LVWCN_SELREFUSED:
        if (row != ActiveModelIndex() && m_manager.ConfirmCommitMotion(&status))
            m_manager.SetActiveModel(static_cast<uint32_t>(row), &status);
        return 0;
    case LVWCN_BUTTON:
        break;
    default:
        return 0;
    }
    // Only button records get this far. Their value is the id of the button, not a row, so the row
    // to move comes from the list's own selection.
    uint32_t moved = 0;
    const int32_t selected = list.pList ? list.pList->GetSelItem() : -1;
    switch (list.value) {
    case ButtonNewId:
        m_manager.OnImportModel(0, &status);
        break;
    case ButtonDeleteId:
        m_manager.DeleteModels(view.GetSelectedModels(), &status);
        break;
    case ButtonUpId:
    case ButtonDownId:
        // Without a selection, -1 would turn into 4294967295 as an unsigned model index.
        if (selected < 0)
            break;
        // The selection follows the model to its new index, so pressing the button again moves the
        // same model on. A failed move leaves the selection alone.
        if (list.value == ButtonUpId ? m_manager.MoveModelUp(uint32_t(selected), &moved, &status)
                                     : m_manager.MoveModelDown(uint32_t(selected), &moved, &status))
            view.GetList().SelectItem(static_cast<int32_t>(moved));
        break;
    default:
        break;
    }
    return 0;
}

qintptr CPaneNotificationHandler::OnMaterialViewNotify(CMaterialView& view, NMHDR& record) {
    const auto& list = static_cast<NMLISTVIEWWITHCONTROL&>(record);
    CStatus status;
    CMarovindleDoc* pDocument = m_manager.GetActiveDocumentOrNull();
    if (record.code == LVWCN_COMMAND && list.notifyCode == 0) {
        const uint32_t mode = CMarovindleMan::MaterialModeOfCheck(view.GetRowCheck(list.value));
        m_manager.SetMaterialDisplayAt(static_cast<uint32_t>(list.value), mode, &status);
    } else if (record.code == LVWCN_SELCHANGED && pDocument) {
        pDocument->BuildMaterialPropItems(static_cast<uint32_t>(list.value), &status);
    }
    return 0;
}

qintptr CPaneNotificationHandler::OnBoneViewNotify(NMHDR& record) {
    CStatus status;
    CMarovindleDoc* pDocument = m_manager.GetActiveDocumentOrNull();
    // The sender's id and the code are tested together before either cast, because the two senders
    // use different record structs.
    if (record.idFrom == 0 && record.code == BoneCheckChanged) {
        const auto& check = static_cast<NMBONEVIEWCHECK&>(record);
        m_manager.SetBoneLock(check.bone, check.state == BoneStateChecked, &status);
    } else if (record.idFrom == 1 && record.code == TVN_SELCHANGEDW && pDocument) {
        pDocument->BuildBonePropItems(static_cast<NMBONEVIEWSELECT&>(record).bone, &status);
    }
    return 0;
}

qintptr CPaneNotificationHandler::OnMorfViewNotify(NMHDR& record) {
    const auto& list = static_cast<NMLISTVIEWWITHCONTROL&>(record);
    CStatus status;
    CMarovindleDoc* pDocument = m_manager.GetActiveDocumentOrNull();
    if (record.code == LVWCN_SELCHANGED && pDocument)
        pDocument->BuildMorfPropItems(static_cast<uint32_t>(list.value), &status);
    else if (record.code == LVWCN_HSCROLL)
        OnMorfScroll(list);
    return 0;
}

// A drag through weights 0.2, 0.5 and 0.7 takes its start once, before 0.2 is applied, sets each
// weight live without undo, and commits 0.7 against that start on release.
void CPaneNotificationHandler::OnMorfScroll(const NMLISTVIEWWITHCONTROL& record) {
    const uint32_t morf = static_cast<uint32_t>(record.value);
    const float weight = WeightOfSliderPosition(record.pos);
    CStatus status;
    switch (record.scrollCode) {
    case TB_THUMBTRACK: {
        // If the start cannot be taken, the weight stays unchanged, since a live change without it
        // could not be undone to where the drag began. The next move tries again.
        if (!m_dragStart && !m_manager.TakeMorfDragStart(&m_dragStart, &m_dragModified, &status))
            return;
        uint32_t changed = 0;
        m_manager.SetMorfWeightNoUndo(morf, weight, &changed, &status);
        return;
    }
    // Nothing is committed here; otherwise a release already handled by the default branch would
    // be committed twice.
    case TB_ENDTRACK:
        return;
    default:
        // The release of a drag, or a step of its own: one undo step from where it started.
        m_manager.CommitMorfWeight(morf, weight, m_dragStart, m_dragModified, &status);
        // Emptied so that the next drag takes a fresh start instead of undoing back to this one's.
        m_dragStart = CUnqP<DocData::CDocElement>();
        return;
    }
}

// A check box in a motion row: a bone row's switches its bone's IK, the model row's shows or hides the
// model; the other rows have none.
qintptr CPaneNotificationHandler::OnMotionViewNotify(CMotionView& view, NMHDR& record) {
    const auto& list = static_cast<NMLISTVIEWWITHCONTROL&>(record);
    CMotionItem item;
    CStatus status;
    // The code is tested first, so notifyCode is read and the row's item fetched only for command
    // records.
    if (record.code != LVWCN_COMMAND || list.notifyCode != 0 ||
        !view.GetMotionItem(list.value, item, &status))
        return 0;
    uint32_t bone = 0;
    if (item.elementKind == MotionRowModel)
        m_manager.ShowModel(item.checkState ? 1 : 0, nullptr, &status);
    else if (item.elementKind == MotionRowBone && BoneOfTrack(item.trackIndex, &bone))
        m_manager.SetBoneIkEnabled(bone, item.checkState != 0, &status);
    return 0;
}

// A track's position in the motion is not its bone's index, so the bone is read from the track
// itself. With three tracks, 0 to 2 are accepted and 3 gives 0, leaving pBone untouched.
BOOL CPaneNotificationHandler::BoneOfTrack(uint32_t track, uint32_t* pBone) const {
    CMarovindleDoc* pDocument = m_manager.GetActiveDocumentOrNull();
    CStatus status;
    DocData::CDocModel* pModel = pDocument ? pDocument->GetActiveModel(&status) : nullptr;
    if (!pModel || track >= pModel->GetMotions().GetBoneTracks().GetCount())
        return 0;
    *pBone = pModel->GetMotions().GetBoneTracks().GetAt(track)->GetBoneIndex();
    return 1;
}

} // namespace Application
