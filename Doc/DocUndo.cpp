/*
 * Keeps a linear undo history and plays recorded actions back through one command target installed
 * for the whole process. UndoRedo picks the action next to the cursor and hands it to Replay,
 * which bundles the action with the payload and frame for the direction taken; ReplayKind then
 * turns the action's kind into calls on the target. Those calls run through Step, which gathers
 * the first failure, and a failure puts the cursor back. The cursor is the number of actions
 * currently in effect, and it must stay between 0 and the number of actions. Models live in a
 * separate store, which has to outlast the actions that hold handles to them.
 */
#include "Doc/DocUndo.h"

#include "Doc/DocElementModel.h"

#include <atomic>
#include <utility>

namespace DocData {

namespace {

// Not owned: the interface's destructor is protected, so nothing can be deleted through this
// pointer. Whoever installs a target must keep it alive until another one, or null, has replaced
// it.
std::atomic<IUndoCommandTarget*> g_commandTarget{nullptr};

// What one replay needs of an action, seen from the direction it goes.
struct SReplay {
    // References and raw pointers only, so a replay record is valid just for the duration of the
    // Replay call that builds it.
    IUndoCommandTarget& target;
    const CDocUndoAction& action;
    const CDocElement* pPayload; // before for undo, after for redo
    uint32_t frame;              // frame before for undo, frame after for redo
    bool redo;
    CStatus* pFailure; // the first failing step's status
};

// Each replay call gets a status of its own: a failing step does not stop the replay (a model list
// goes on with its other models); the first failure is the replay's.
template <class Call> void Step(const SReplay& r, Call call) {
    // Success is judged by this status alone. The BOOL a target operation returns is dropped, so
    // an operation that fails has to say so in the status it was given.
    CStatus status;
    call(&status);
    if (IsFailureCode(status.GetStatus()) && !IsFailureCode(r.pFailure->GetStatus()))
        *r.pFailure = std::move(status);
}

template <class T> const T* PayloadAs(const SReplay& r) {
    // Gives null for a missing payload as well as for one of another type. Callers then skip their
    // step, which does not count as a failure.
    return dynamic_cast<const T*>(r.pPayload);
}

void ReplayPose(const SReplay& r, bool withMotions) {
    const auto* pSnapshot = PayloadAs<CDocElementModel>(r);
    if (!pSnapshot)
        return;
    // The motion view shows the motion file's model name: the file goes back first.
    if (withMotions && pSnapshot->HasMotionFile())
        Step(r, [&](CStatus* s) {
            r.target.RestoreMotionFile(r.action.GetHandle(), pSnapshot->GetMotionFile(), s);
        });
    Step(r, [&](CStatus* s) {
        r.target.RestoreModelState(r.action.GetHandle(), &pSnapshot->GetBones(), &pSnapshot->GetMorfs(),
                                   &pSnapshot->GetVisible(), withMotions ? &pSnapshot->GetMotions() : nullptr,
                                   r.frame, s);
    });
}

// Kind 1 keeps one list, the last removed model first, and replays it in both directions.
void ReplayDeletedModels(const SReplay& r) {
    // Reads the before list directly instead of pPayload, which would be the after payload on
    // redo. Undo inserts in the reverse order of removal, which suits an index taken as each model
    // left: if B and then C were removed from A, B, C, each at index 1, undo inserts C at 1 and
    // then B at 1. Redo removes by handle and needs no index.
    ForEachModelElement(dynamic_cast<const CDocElementLink*>(r.action.GetBefore()),
                        [&](const CDocElementModel& snapshot) {
                            Step(r, [&](CStatus* s) {
                                if (r.redo)
                                    r.target.RemoveModel(snapshot.GetHandle(), s);
                                else
                                    r.target.InsertModel(snapshot.GetHandle(), snapshot.GetIndex(), s);
                            });
                        });
}

void ReplayPlacements(const SReplay& r) {
    ForEachModelElement(PayloadAs<CDocElementLink>(r), [&](const CDocElementModel& snapshot) {
        Step(r, [&](CStatus* s) {
            r.target.RestoreModelPlacement(snapshot.GetHandle(), snapshot.GetPlacement(), s);
        });
    });
}

void ReplayKind(const SReplay& r) {
    IUndoCommandTarget& t = r.target;
    const CDocUndoAction& a = r.action;
    const uint32_t index = a.GetIndex();
    switch (a.GetKind()) {
    case CDocUndoAction::KindModelImported:
        Step(r, [&](CStatus* s) { r.redo ? t.AddModel(a.GetHandle(), s) : t.RemoveModel(a.GetHandle(), s); });
        break;
    case CDocUndoAction::KindModelsDeleted:
        ReplayDeletedModels(r);
        break;
    case CDocUndoAction::KindModelMovedUp:
        // The index is the model's place before the move. A model moved up from 3 now stands at 2,
        // so undo moves the one at index - 1 = 2 down again.
        Step(r,
             [&](CStatus* s) { r.redo ? t.UndoMoveModelUp(index, s) : t.UndoMoveModelDown(index - 1, s); });
        break;
    case CDocUndoAction::KindModelMovedDown:
        // The mirror case: a model moved down from 3 now stands at 4, so undo moves the one at
        // index + 1 = 4 up.
        Step(r,
             [&](CStatus* s) { r.redo ? t.UndoMoveModelDown(index, s) : t.UndoMoveModelUp(index + 1, s); });
        break;
    case CDocUndoAction::KindActiveModelChanged:
        // Here the payload's index names the model to make active; the action's own handle and
        // index are not used.
        if (const auto* p = PayloadAs<CDocElementModel>(r))
            Step(r, [&](CStatus* s) { t.RestoreActiveModel(p->GetIndex(), 0, s); });
        break;
    case CDocUndoAction::KindPoseChanged:
        ReplayPose(r, false);
        break;
    case CDocUndoAction::KindMotionAndPoseChanged:
        ReplayPose(r, true);
        break;
    case CDocUndoAction::KindMaterialsChanged:
        if (const auto* p = PayloadAs<CDocMaterials>(r))
            Step(r, [&](CStatus* s) { t.RestoreMaterials(a.GetHandle(), *p, s); });
        break;
    case CDocUndoAction::KindBonesChanged:
        if (const auto* p = PayloadAs<CDocBones>(r))
            Step(r, [&](CStatus* s) { t.RestoreBonesAndMorfs(a.GetHandle(), p, nullptr, 0, r.frame, s); });
        break;
    case CDocUndoAction::KindMorfsChanged:
        if (const auto* p = PayloadAs<CDocMorfs>(r))
            Step(r, [&](CStatus* s) { t.RestoreBonesAndMorfs(a.GetHandle(), nullptr, p, 0, r.frame, s); });
        break;
    case CDocUndoAction::KindVisibilityChanged:
        if (const auto* p = PayloadAs<CDocElementModel>(r))
            Step(r, [&](CStatus* s) { t.RestoreVisible(a.GetHandle(), p->GetVisible(), s); });
        break;
    case CDocUndoAction::KindKeyFramesChanged:
        if (const auto* p = PayloadAs<CDocMotions>(r))
            Step(r, [&](CStatus* s) { t.RestoreMotions(a.GetHandle(), *p, r.frame, 1, s); });
        break;
    case CDocUndoAction::KindAutoAdjustIKOn:
    case CDocUndoAction::KindAutoAdjustIKOff: {
        // Undo of "switched on" switches it off, and the other way round.
        const bool switchedOn = a.GetKind() == CDocUndoAction::KindAutoAdjustIKOn;
        // The comparison covers four cases: "on" redone and "off" undone give 1, "on" undone and
        // "off" redone give 0. The switch is replayed before the pose, and also when there is no
        // pose payload.
        Step(r, [&](CStatus* s) { t.SetAutoAdjustIKBoneToTarget(switchedOn == r.redo ? 1 : 0, s); });
        ReplayPose(r, false);
        break;
    }
    case CDocUndoAction::KindPlacementChanged:
        ReplayPlacements(r);
        break;
    default:
        break;
    }
}

} // namespace

IUndoCommandTarget* SetUndoCommandTarget(IUndoCommandTarget* target) {
    return g_commandTarget.exchange(target);
}

// Does not take the index, which stays 0. Move actions must have it set through GetIndex() before
// they are replayed, since undoing a move up computes index - 1.
CDocUndoAction::CDocUndoAction(uint32_t kind, CDocModelHandle handle, CUnqP<CDocElement> before,
                               CUnqP<CDocElement> after, BOOL modifiedBefore, BOOL modifiedAfter,
                               uint32_t frameBefore, uint32_t frameAfter)
    : m_kind(kind), m_handle(std::move(handle)), m_before(std::move(before)), m_after(std::move(after)),
      m_modifiedBefore(modifiedBefore), m_modifiedAfter(modifiedAfter), m_frameBefore(frameBefore),
      m_frameAfter(frameAfter) {}

CDocUndoAction& CDocUndoAction::operator=(CDocUndoAction&& source) noexcept {
    if (&source == this)
        return *this;
    // The move constructor goes through this assignment too, so a member added to the class must
    // be added here, or it is lost whenever an action is moved, as PushAction does.
    m_kind = source.m_kind;
    m_handle = source.m_handle;
    m_before = std::move(source.m_before);
    m_after = std::move(source.m_after);
    m_modifiedBefore = source.m_modifiedBefore;
    m_modifiedAfter = source.m_modifiedAfter;
    m_index = source.m_index;
    m_frameBefore = source.m_frameBefore;
    m_frameAfter = source.m_frameAfter;
    return *this;
}

CDocUndoAction::~CDocUndoAction() {
    // Emptying both payloads here fixes the order after, then before, whatever the order in which
    // the members are declared.
    m_after = CUnqP<CDocElement>();
    m_before = CUnqP<CDocElement>();
}

void CDocUndoManager::AttachStoredModels() {
    // Has to follow any step that may relocate models in the store, including additions made
    // directly through GetModelStore().
    for (uint32_t i = 0; i < m_modelStore.GetCount(); ++i)
        m_modelStore.GetAt(i)->AttachElements();
}

CDocUndoManager::~CDocUndoManager() {
    // m_modelStore is declared after m_actions and would therefore be destroyed first. Clearing
    // here lets the actions and their handles go while the store still exists.
    Clear();
}

void CDocUndoManager::Clear() {
    m_actions.Clear();
    m_cursor = 0;
}

BOOL CDocUndoManager::StoreModel(CDocModel&& model, CDocModelHandle* pHandle, CStatus* pStatus) {
    // The result is kept until the models are attached again. Attaching takes no status, so the
    // one a failed add has set survives for the return.
    const BOOL stored = m_modelStore.AddWithHandle(std::move(model), pHandle, pStatus);
    // Growing the store may have moved every model, whether or not the new one went in.
    AttachStoredModels();
    if (!stored)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDocUndoManager::PushAction(CDocUndoAction&& action, CStatus* pStatus) {
    // Undone actions go from the end backwards. With 5 actions and the cursor at 3, actions 4 and
    // 3 are erased, the new one becomes action 3 and the cursor moves to 4. If the add fails, the
    // undone actions are already gone, but the cursor still equals the count.
    while (m_actions.GetCount() > m_cursor)
        m_actions.Erase(m_actions.GetEnd() - 1);
    if (!m_actions.Add(std::move(action), nullptr, pStatus))
        return PassThrough(pStatus);
    m_cursor = m_actions.GetCount();
    return SuccessReturn(pStatus);
}

void CDocUndoManager::RecordSavedState() {
    // Action i leads from state i to state i + 1; the cursor names the saved state.
    for (uint32_t i = 0; i < m_actions.GetCount(); ++i) {
        CDocUndoAction& action = *m_actions.GetAt(i);
        // With 4 actions and the cursor at 2, only action 1's after flag and action 2's before
        // flag become 0. At either end of the history there is just one such neighbour, and with
        // no actions nothing is recorded.
        action.GetModifiedBefore() = i != m_cursor ? 1 : 0;
        action.GetModifiedAfter() = i + 1 != m_cursor ? 1 : 0;
    }
}

BOOL CDocUndoManager::UndoRedo(uint32_t redo, uint32_t checkOnly, CStatus* pStatus) {
    const bool forward = redo != 0;
    if (m_actions.GetCount() == 0 || (!forward && m_cursor == 0) ||
        (forward && m_cursor >= m_actions.GetCount()))
        return ErrorReturn(pStatus, StatusNoData);
    if (checkOnly)
        return SuccessReturn(pStatus);
    const uint32_t cursor = m_cursor;
    // Undo steps back before it picks the action, redo steps forward after it. With the cursor at
    // 2, undo replays action 1 and leaves 1; redo replays action 2 and leaves 3.
    if (!forward)
        --m_cursor;
    // This reference points into the action array, so the array must not change during the replay.
    // The target's operations must therefore never push an action.
    const CDocUndoAction& action = *m_actions.GetAt(m_cursor);
    if (forward)
        ++m_cursor;
    // A step that could not be put back stays where it was in the history.
    if (!Replay(action, forward, pStatus)) {
        m_cursor = cursor;
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CDocUndoManager::Replay(const CDocUndoAction& action, bool redo, CStatus* pStatus) {
    IUndoCommandTarget* pTarget = g_commandTarget.load();
    // With no target installed the replay counts as done, so the cursor still moves although the
    // document does not change.
    if (!pTarget)
        return SuccessReturn(pStatus);
    CStatus failure;
    const SReplay replay{*pTarget,
                         action,
                         redo ? action.GetAfter() : action.GetBefore(),
                         redo ? action.GetFrameAfter() : action.GetFrameBefore(),
                         redo,
                         &failure};
    ReplayKind(replay);
    // Checked only after the whole kind has been replayed, so steps that succeeded before or after
    // the failing one remain in effect.
    if (IsFailureCode(failure.GetStatus())) {
        *pStatus = std::move(failure);
        return PassThrough(pStatus);
    }
    Step(replay, [&](CStatus* s) {
        pTarget->SetModifiedFlag(redo ? action.GetModifiedAfter() : action.GetModifiedBefore(), s);
    });
    return SuccessReturn(pStatus);
}

} // namespace DocData

MV_INSTANTIATE_VEC_ARRAY_MOVE(DocData::CDocUndoAction);
