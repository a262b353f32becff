// The document's undo history. Each key-frame step holds a whole copy of a motion, so the history is
// bounded by the memory its payloads take: past the limit the oldest steps go, never the newest.
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"

namespace Application {

using namespace DocData;

namespace {

// The count is widened to 64 bits before the multiplication, so a large array cannot wrap at 32
// bits. GetAt(0) stands inside sizeof and is not evaluated, so an empty array gives 0 without
// being read.
template <class Array> uint64_t ArrayBytes(const Array& array) {
    return uint64_t{array.GetCount()} * sizeof(*array.GetAt(0));
}

// Each bone and morph track adds its own size besides its keys, so a motion with many empty tracks
// still weighs something in the history.
uint64_t MotionBytes(const CDocMotions& motions) {
    uint64_t bytes = sizeof(CDocMotions) + ArrayBytes(motions.GetModelTrack().GetKeys());
    for (uint32_t i = 0; i < motions.GetBoneTracks().GetCount(); ++i) {
        const CDocMotionsBone& track = *motions.GetBoneTracks().GetAt(i);
        bytes += sizeof(track) + ArrayBytes(track.GetBoneKeys()) + ArrayBytes(track.GetIKKeys());
    }
    for (uint32_t i = 0; i < motions.GetMorfTracks().GetCount(); ++i) {
        const CDocMotionsMorf& track = *motions.GetMorfTracks().GetAt(i);
        bytes += sizeof(track) + ArrayBytes(track.GetKeys());
    }
    return bytes;
}

uint64_t ModelSnapshotBytes(const CDocElementModel& snapshot) {
    return sizeof(snapshot) + ArrayBytes(snapshot.GetBones().GetBoneMatrices()) +
           ArrayBytes(snapshot.GetMorfs().GetWeights()) + ArrayBytes(snapshot.GetMaterials().GetModes()) +
           MotionBytes(snapshot.GetMotions());
}

// What a payload holds, near enough to bound the history: the key frames and per-element arrays,
// which are all but the whole of a large payload.
uint64_t PayloadBytes(const CDocElement* pPayload) {
    if (!pPayload)
        return 0;
    if (const auto* pMotions = dynamic_cast<const CDocMotions*>(pPayload))
        return MotionBytes(*pMotions);
    if (const auto* pSnapshot = dynamic_cast<const CDocElementModel*>(pPayload))
        return ModelSnapshotBytes(*pSnapshot);
    if (const auto* pBones = dynamic_cast<const CDocBones*>(pPayload))
        return sizeof(*pBones) + ArrayBytes(pBones->GetBoneMatrices());
    if (const auto* pMorfs = dynamic_cast<const CDocMorfs*>(pPayload))
        return sizeof(*pMorfs) + ArrayBytes(pMorfs->GetWeights());
    if (const auto* pMaterials = dynamic_cast<const CDocMaterials*>(pPayload))
        return sizeof(*pMaterials) + ArrayBytes(pMaterials->GetModes());
    // A payload that matched no type above is tried as a chain of links, with a recursive call for
    // each link's element: two links holding one motion each count as two links plus both motions.
    // If it is no link either, the loop does not run and the result is 0.
    uint64_t bytes = 0;
    for (const auto* pLink = dynamic_cast<const CDocElementLink*>(pPayload); pLink; pLink = pLink->GetNext())
        bytes += sizeof(*pLink) + PayloadBytes(pLink->GetElement());
    return bytes;
}

} // namespace

uint64_t CMarovindleDoc::GetUndoActionBytes(const CDocUndoAction& action) {
    return sizeof(action) + PayloadBytes(action.GetBefore()) + PayloadBytes(action.GetAfter());
}

// Keeps m_undoBytes parallel to the action list, entry i holding the size of action i, so the
// limit can be applied without measuring the whole history at every push.
BOOL CMarovindleDoc::PushUndoAction(CDocUndoAction& action, CStatus* pStatus) {
    CDocUndoManager& history = m_docData.GetUndoManager();
    // Different counts mean the list was changed without its sizes, so all are measured again.
    // Only the counts are compared: code that alters a stored action's payload in place has to
    // recount by itself.
    if (m_undoBytes.size() != history.GetActions().GetCount())
        RecountUndoBytes();
    // The cursor and the size are both taken before the push, because the action is handed over by
    // move.
    const uint32_t kept = history.GetCursor();
    const uint64_t bytes = GetUndoActionBytes(action);
    if (!history.PushAction(std::move(action), pStatus))
        return PassThrough(pStatus);
    // The sizes of undone actions past the old cursor are cut off first. With 5 actions and the
    // cursor at 3, entries 3 and 4 go and the new size becomes entry 3.
    m_undoBytes.resize(kept);
    m_undoBytes.push_back(bytes);
    DropOldestUndoActions();
    // The action is already in the history here, so a failed baseline stays in its own status and
    // the push still succeeds.
    CStatus baseline;
    StoreDeformBaseline(&baseline);
    return SuccessReturn(pStatus);
}

// Removes the last applied action without replaying it: the modified flag goes back to its earlier
// value, but whatever the action recorded stays in the document.
BOOL CMarovindleDoc::TakeBackLastUndoAction(CStatus* pStatus) {
    CDocUndoManager& history = m_docData.GetUndoManager();
    CDocUndoManager::Actions& actions = history.GetActions();
    if (history.GetCursor() == 0 || history.GetCursor() > actions.GetCount())
        return ErrorReturn(pStatus, StatusNoData);
    // With the cursor at 3, kept becomes 2. Action 2 supplies the flag, so it is read before the
    // loop erases from the end down to 2 actions, undone ones included.
    const uint32_t kept = --history.GetCursor();
    SetModifiedFlag(actions.GetAt(kept)->GetModifiedBefore());
    while (actions.GetCount() > kept)
        actions.Erase(actions.GetEnd() - 1);
    RecountUndoBytes();
    CStatus baseline;
    StoreDeformBaseline(&baseline);
    return SuccessReturn(pStatus);
}

uint64_t CMarovindleDoc::GetUndoHistoryBytes() const {
    uint64_t total = 0;
    for (const uint64_t bytes : m_undoBytes)
        total += bytes;
    return total;
}

void CMarovindleDoc::RecountUndoBytes() {
    const CDocUndoManager::Actions& actions = m_docData.GetUndoManager().GetActions();
    m_undoBytes.clear();
    for (uint32_t i = 0; i < actions.GetCount(); ++i)
        m_undoBytes.push_back(GetUndoActionBytes(*actions.GetAt(i)));
}

void CMarovindleDoc::DropOldestUndoActions() {
    CDocUndoManager& history = m_docData.GetUndoManager();
    uint64_t total = GetUndoHistoryBytes();
    // With a limit of 100 and sizes 60, 50 and 40, the total of 150 falls to 90 after one drop and
    // the loop ends. The last entry stays even when it alone exceeds the limit. Size, action and
    // cursor change together: the cursor counts from the oldest action and would otherwise point
    // one too far.
    while (total > m_undoHistoryLimit && m_undoBytes.size() > 1) {
        total -= m_undoBytes.front();
        m_undoBytes.erase(m_undoBytes.begin());
        history.GetActions().Erase(history.GetActions().GetBegin());
        --history.GetCursor();
    }
}

BOOL CMarovindleDoc::UndoRedo(BOOL bRedo, BOOL bQueryOnly, CStatus* pStatus) {
    if (!m_docData.GetUndoManager().UndoRedo(bRedo ? 1 : 0, bQueryOnly ? 1 : 0, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace Application
