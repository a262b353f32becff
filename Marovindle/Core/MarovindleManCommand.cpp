// The one body of every edit command (MarovindleCommand.h).
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/UpdateItem.h"

namespace Application {

namespace {

// payload stays null when a command has no snapshot function, and frame stays 0 when it does not
// record frames.
struct SSnapshot {
    CUnqP<DocData::CDocElement> payload;
    BOOL modified = 0;
    uint32_t frame = 0;
};

// RunCommand calls this once before and once after the operation, so both ends of an undo step are
// gathered in the same way.
BOOL TakeSnapshot(const SCommandSteps& steps, SCommandContext& context, SSnapshot* pSnapshot,
                  CStatus* pStatus) {
    if (steps.snapshot) {
        pSnapshot->payload = steps.snapshot(context, pStatus);
        // A null payload from a snapshot function is a failure, unlike having no snapshot function
        // at all, which leaves the payload null and succeeds.
        if (!pSnapshot->payload)
            return PassThrough(pStatus);
    }
    pSnapshot->modified = context.pDocument->IsModified();
    if (steps.recordsFrame)
        context.pDocument->GetCurrentFrame(pSnapshot->frame);
    return SuccessReturn(pStatus);
}

BOOL TakesBackLastStep(const SCommandSteps& steps, SCommandContext& context) {
    const DocData::CDocUndoManager& history = context.pDocument->GetDocData().GetUndoManager();
    const uint32_t cursor = history.GetCursor();
    // The step done last sits just below the cursor: with the cursor at 3, GetAt(2) is asked. The
    // two bounds checks keep an empty history or a cursor past the end from reading outside the
    // array.
    return steps.takesBack && cursor > 0 && cursor <= history.GetActions().GetCount() &&
           steps.takesBack(context, *history.GetActions().GetAt(cursor - 1));
}

} // namespace

// Fills the context in order, document, then frame, then model, and stops at the first failure.
// The morph drag methods call it too, without going through RunCommand.
BOOL CMarovindleMan::BeginCommand(const SCommandSteps& steps, SCommandContext* pContext, CStatus* pStatus) {
    pContext->pDocument = GetActiveDocument(pStatus);
    if (!pContext->pDocument)
        return PassThrough(pStatus);
    pContext->pFrame = GetMainFrame(pStatus);
    if (!pContext->pFrame)
        return PassThrough(pStatus);
    if (steps.needsModel) {
        if (!pContext->pDocument->GetActiveModelHandle(&pContext->model, pStatus))
            return PassThrough(pStatus);
        pContext->pModel = pContext->model.Get(pStatus);
        if (!pContext->pModel)
            return PassThrough(pStatus);
    }
    // Playback refuses just the commands that ask for the guard; a running procedure refuses them
    // all.
    if (steps.playbackGuard && pContext->pDocument->GetMotionState().IsPlayingOrRecording())
        return ErrorReturn(pStatus, StatusWrongState);
    // The progress dialog lets queued commands through while its procedure walks the motion.
    if (m_procedureRunning)
        return ErrorReturn(pStatus, StatusWrongState);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::Confirm(const CString& question, CStatus* pStatus) {
    if (ShowMessage(question, EPromptButtons::OKCancel, EPromptIcon::None) != EPromptAnswer::OK)
        return ErrorReturn(pStatus, StatusCancelled);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::RunCommand(const SCommandSteps& steps, BOOL bQueryOnly, CStatus* pStatus) {
    SCommandContext context;
    if (!BeginCommand(steps, &context, pStatus))
        return PassThrough(pStatus);
    if (steps.check && !steps.check(context, pStatus))
        return PassThrough(pStatus);
    // A query ends here, so the check has run but the user is asked nothing and no step is
    // registered.
    if (bQueryOnly)
        return SuccessReturn(pStatus);
    // Must follow the check, which may work out the values compared here, as in ShowModel.
    // StatusNop counts as success and pushes no step.
    if (steps.changesNothing && steps.changesNothing(context))
        return SpecialSuccess(pStatus, StatusNop);
    if (!steps.confirmation.IsEmpty() && !Confirm(steps.confirmation, pStatus))
        return PassThrough(pStatus);
    if (steps.registersDeformation) {
        // Comes before the snapshot, so a pending deformation lies in the history below this
        // command's step. Its own status keeps "nothing pending" from stopping the command.
        CStatus pending;
        RegisterBoneDeformUndo(0, 0, &pending);
    }
    SSnapshot before;
    if (steps.kind != SCommandSteps::NoUndo && !TakeSnapshot(steps, context, &before, pStatus))
        return PassThrough(pStatus);
    // Asked before the change, of the step the history ends with now.
    const BOOL takenBack = TakesBackLastStep(steps, context);
    if (!steps.operation(context, pStatus))
        return PassThrough(pStatus);
    if (takenBack) {
        CStatus history;
        context.pDocument->TakeBackLastUndoAction(&history);
    } else if (steps.kind != SCommandSteps::NoUndo) {
        SSnapshot after;
        if (!TakeSnapshot(steps, context, &after, pStatus))
            return PassThrough(pStatus);
        // The payloads are moved into the action, so neither snapshot holds one afterwards.
        DocData::CDocUndoAction action(steps.kind,
                                       steps.namesModel ? context.model : DocData::CDocModelHandle(),
                                       std::move(before.payload), std::move(after.payload), before.modified,
                                       after.modified, before.frame, after.frame);
        action.GetIndex() = steps.index;
        // The operation is already done, so a failed push is not reported as a failed command.
        CStatus pushed;
        context.pDocument->PushUndoAction(action, &pushed);
    }
    if (steps.refresh)
        steps.refresh(context);
    return SuccessReturn(pStatus);
}

// A non-null item turns the call into a query; the item is enabled and checked only if that query
// succeeds.
BOOL CMarovindleMan::RunCommand(const SCommandSteps& steps, IUpdateItem* pItem, int check, CStatus* pStatus) {
    if (!RunCommand(steps, pItem != nullptr, pStatus))
        return PassThrough(pStatus);
    if (pItem) {
        pItem->Enable(1);
        pItem->SetCheck(check);
    }
    return SuccessReturn(pStatus);
}

} // namespace Application
