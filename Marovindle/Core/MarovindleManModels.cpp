// The model commands: import, delete, reorder and make active, each with its undo step, and the
// replays of those steps.
#include "Common/RelTrace.h"
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Core/FileChooser.h"
#include "Marovindle/Core/FileFailureText.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/ModelImportProcedure.h"

namespace Application {

using DocData::CDocUndoAction;
using VSKCommon::CRelTrace;
using VSKCommon::CRelTraceCategory;

namespace {

const char16_t* const PmxFilter = u"PMX Files(*.pmx)|*.pmx|All Files(*.*)|*.*||";

// A model the scene could not be read back with is not imported: the message names the bound.
CString ImportRefusal(const CString& path, const CStatus& status) {
    return FileFailureMessage(u"モデルが追加できませんでした。", path, status);
}

// Makes the payload of an active-model step: an element holding nothing but the index, cloned so
// that the step can own it. Callers test the returned pointer to see whether the clone was made.
CUnqP<DocData::CDocElement> ActiveIndexSnapshot(uint32_t index, CStatus* pStatus) {
    CUnqP<DocData::CDocElement> snapshot;
    DocData::CloneElement(DocData::CDocElementModel(index), &snapshot, pStatus);
    return snapshot;
}

} // namespace

// Traces and shows one of the model commands' failure messages, then fails with the status.
BOOL CMarovindleMan::FailWithMessage(const char16_t* message, CStatus* pStatus) {
    CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"Message: %s\n", message);
    ShowMessage(message, EPromptButtons::OK, EPromptIcon::None);
    // Nothing here sets a status, so it must already hold the failure. That is why ImportModel
    // moves the procedure's failure into it before calling.
    return PassThrough(pStatus);
}

// Call this after the change: the modified flag after the step is read from the document here,
// while modifiedBefore must have been read before the change. Both payloads are moved into the
// step, and its two frame numbers stay 0.
void CMarovindleMan::PushModelListStep(CMarovindleDoc& document, uint32_t kind,
                                       DocData::CDocModelHandle handle, CUnqP<DocData::CDocElement> before,
                                       CUnqP<DocData::CDocElement> after, BOOL modifiedBefore,
                                       uint32_t index) {
    CDocUndoAction action(kind, handle, std::move(before), std::move(after), modifiedBefore,
                          document.IsModified(), 0, 0);
    // The list position a replay of a move needs. The other kinds pass 0 and carry a handle or
    // payloads instead.
    action.GetIndex() = index;
    // A step that could not be pushed does not fail the command, because the list has already
    // changed by then.
    CStatus pushed;
    document.PushUndoAction(action, &pushed);
}

void CMarovindleMan::ClearMotionSelection() {
    if (m_mainFrame)
        m_mainFrame->ClearMotionSelection();
}

BOOL CMarovindleMan::OnImportModel(BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps guard;
    // An import must also work in a scene that has no model yet.
    guard.needsModel = 0;
    SCommandContext context;
    if (!BeginCommand(guard, &context, pStatus))
        return PassThrough(pStatus);
    // A query ends after the guard's checks, before any dialog opens.
    if (bQueryOnly)
        return SuccessReturn(pStatus);
    SOpenFileRequest request;
    request.filter = PmxFilter;
    request.defaultExtension = u".pmx";
    request.mustExist = 1;
    request.kind = EFileKind::Model;
    request.folder = SceneFolder(context.pDocument->GetPathName());
    CString path;
    // Without a file chooser the command ends as if the user had cancelled the dialog.
    if (!m_services.fileChooser || !m_services.fileChooser->ChooseFileToOpen(request, &path))
        return ErrorReturn(pStatus, StatusCancelled);
    context.pFrame->SetMessageText(u"モデルファイルロード中...");
    // The import has shown its own message for each failure.
    CStatus imported;
    // The result is dropped, so the command reports success even when the import failed. No return
    // lies between here and the idle text, so the loading message is replaced either way.
    ImportModel(path, &imported);
    context.pFrame->SetIdleMessageText();
    context.pFrame->ClearMotionSelection();
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::ImportModel(const CString& path, CStatus* pStatus) {
    CModelImportProcedure procedure(path);
    if (!ImportModel(procedure, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// The order keeps a refused, cancelled or failed load away from the document: room is checked
// first, then the file is loaded into the procedure, and only a finished procedure hands over its
// model.
BOOL CMarovindleMan::ImportModel(CModelImportProcedure& procedure, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    // The frame is asked for only once there is a document, so the status keeps the first failure.
    IMainFrame* pFrame = pDocument ? GetMainFrame(pStatus) : nullptr;
    if (!pFrame)
        return PassThrough(pStatus);
    CRelTrace::Trace({}, CRelTraceCategory::App(), 1, u"ImportModel (doc:%p)\n",
                     static_cast<const void*>(pDocument));
    // The refusal text is a temporary that lives until the whole return statement is done, so its
    // pointer stays valid while the message is shown.
    if (!procedure.CheckRoom(pDocument->GetDocData(), pStatus))
        return FailWithMessage(ImportRefusal(procedure.GetPath(), *pStatus).GetString(), pStatus);
    RunProcedure(procedure, procedure.GetStepCaption());
    // The outcome is read from the procedure itself. Cancelling is tested before the unfinished
    // case, so a user who cancels does not get the load failure message.
    if (procedure.IsCancelled())
        return SilentReturn(pStatus, StatusCancelled);
    if (!procedure.IsFinished()) {
        *pStatus = std::move(procedure.GetFailure());
        return FailWithMessage(u"PMXファイルのロードに失敗しました。", pStatus);
    }
    // Read before the model data goes in, since the step needs the flag as it was without the
    // model.
    const BOOL modifiedBefore = pDocument->IsModified();
    DocData::CDocModelHandle handle;
    // The document takes the model over here and gives back a handle. ListAddedModel then adds
    // that handle to the document's models.
    if (!pDocument->AddModelData(std::move(procedure.GetModel()), &handle, pStatus))
        return FailWithMessage(u"モデルが追加できませんでした(Undo情報)。", pStatus);
    if (!ListAddedModel(*pDocument, handle, pStatus))
        return FailWithMessage(u"モデルが追加できませんでした。", pStatus);
    DocData::CDocModel* pModel = handle.Get(pStatus);
    if (!pModel)
        return PassThrough(pStatus);
    // The import is whole, its step in the history, before the panes show it: whatever they start
    // (a selection, a pending deformation registered) comes after it and finds the model complete.
    PushModelListStep(*pDocument, CDocUndoAction::KindModelImported, handle, {}, {}, modifiedBefore, 0);
    ShowAddedModel(*pDocument);
    WriteModelInformation(*pFrame, *pModel);
    return SuccessReturn(pStatus);
}

void CMarovindleMan::WriteModelInformation(IMainFrame& frame, DocData::CDocModel& model) {
    CString name, comment;
    model.GetModelFile().GetModelNameText(name);
    model.GetModelFile().GetCommentText(comment);
    // A model named A gets the prefix "A：" for its comment. The framing lines and the closing
    // empty line go out without a prefix.
    const CString prefix = name + u"：";
    frame.AddOutputMessage(u"---------- モデル情報(START) ----------", nullptr);
    frame.AddOutputMessage(comment, &prefix);
    frame.AddOutputMessage(u"---------- モデル情報(END)   ----------", nullptr);
    frame.AddOutputMessage(u"", nullptr);
}

// Adds a model whose data the document already holds, known by its handle. Unlike ImportModel it
// pushes no undo step, and a failure is traced but not shown in a message box.
BOOL CMarovindleMan::AddModel(DocData::CDocModelHandle handle, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    if (!pDocument || !ListAddedModel(*pDocument, handle, pStatus))
        return PassThrough(pStatus);
    ShowAddedModel(*pDocument);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::ListAddedModel(CMarovindleDoc& document, DocData::CDocModelHandle handle,
                                    CStatus* pStatus) {
    if (!document.AddModel(handle, pStatus)) {
        CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"モデルが追加できませんでした。\n");
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// Selects the model the document reports as active, not a position passed in by the caller.
// Failures stay in the local status, because ImportModel has already pushed its step when it gets
// here.
void CMarovindleMan::ShowAddedModel(CMarovindleDoc& document) {
    uint32_t position = 0;
    CStatus indexStatus;
    document.GetActiveModelIndex(&position, &indexStatus);
    SelectModel(position, &indexStatus);
    ClearMotionSelection();
}

// Puts a model back at a given position rather than where AddModel would place it. No undo step is
// pushed, and the selection goes to that position.
BOOL CMarovindleMan::InsertModel(DocData::CDocModelHandle handle, uint32_t position, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    if (!pDocument)
        return PassThrough(pStatus);
    if (!pDocument->InsertModel(handle, position, pStatus))
        return FailWithMessage(u"モデルが追加できませんでした。(4)", pStatus);
    CStatus selected;
    SelectModel(position, &selected);
    ClearMotionSelection();
    return SuccessReturn(pStatus);
}

// Fails only when there is no active document. The outcome of the selection itself is dropped,
// which lets SelectFirstModel ask for position 0 even when the list is empty.
BOOL CMarovindleMan::SelectModel(uint32_t position, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    if (!pDocument)
        return PassThrough(pStatus);
    CStatus selected;
    pDocument->SelectModel(position, &selected);
    return SuccessReturn(pStatus);
}

// The positions come by value because RemoveInListOrder uses the array up and renumbers it along
// the way.
BOOL CMarovindleMan::DeleteModels(CVecArray<uint32_t> positions, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    if (!pDocument)
        return PassThrough(pStatus);
    if (positions.GetCount() == 0)
        return SpecialSuccess(pStatus, StatusNop);
    CString names;
    DocData::CDocData& data = pDocument->GetDocData();
    // Looking up every name first also checks every position, so a bad one ends the command before
    // the question and before any removal.
    for (uint32_t i = 0; i < positions.GetCount(); ++i) {
        DocData::CDocModel* pModel = data.GetModelAt(*positions.GetAt(i), pStatus);
        if (!pModel)
            return PassThrough(pStatus);
        CString name;
        pModel->GetModelFile().GetModelNameText(name);
        names += name + u"\r\n";
    }
    const CString question =
        (positions.GetCount() == 1 ? CString(u"このモデルを削除しますか？\r\n\r\n")
                                   : CString(u"これらのモデルを削除しますか？\r\n\r\n")) +
        names;
    if (!Confirm(question, pStatus))
        return PassThrough(pStatus);
    // Tested before the first removal, so a missing device leaves the list as it was.
    Direct3DUtil::CDevice3DManager11* pDevice = m_mainFrame ? m_mainFrame->GetDevice3DManager() : nullptr;
    if (!pDevice)
        return ErrorReturn(pStatus, StatusWrongState);
    // Held until the method returns, so it covers the removals, the undo step and the new
    // selection.
    Direct3DUtil::PCDevice3DManagerWithLock lock(pDevice);
    const BOOL modifiedBefore = pDocument->IsModified();
    DocData::CDocElementLink removed;
    RemoveInListOrder(*pDocument, positions, removed);
    CUnqP<DocData::CDocElement> before;
    CStatus listStatus;
    // The step gets its own copy of the chain. It needs no handle of its own, as each link carries
    // a model's handle and position.
    removed.Clone(&before, &listStatus);
    PushModelListStep(*pDocument, CDocUndoAction::KindModelsDeleted, {}, std::move(before), {},
                      modifiedBefore, 0);
    SelectFirstModel(*pDocument);
    return SuccessReturn(pStatus);
}

// Each removal shifts the positions after it down by one; the list ends with the last removal first.
void CMarovindleMan::RemoveInListOrder(CMarovindleDoc& document, CVecArray<uint32_t>& positions,
                                       DocData::CDocElementLink& removed) {
    // Positions 1, 3, 2 in the list A B C D: B goes and the rest become 2, 1; D goes at 2 and 1
    // stays; C goes at 1. The chain then reads C at 1, D at 2, B at 1, and inserting in that order
    // gives A B C D again. No position may occur twice, since an equal one is not shifted and
    // would name the model that moved up into the gap.
    while (positions.GetCount() > 0) {
        const uint32_t position = *positions.GetAt(0);
        // Read before the removal, after which this position belongs to the next model.
        const DocData::CDocModelHandle handle = *document.GetDocData().GetModelOrder().GetAt(position);
        CStatus status;
        CUnqP<DocData::CDocElementLink> link;
        // Only a removal that succeeded gets a link, so a replay does not insert a model that
        // never left.
        if (document.RemoveModel(position, &status) &&
            DocData::CDocElementModel::RemovedAt(handle, position).CreateLink(&link, &status))
            removed.Prepend(std::move(link));
        positions.Erase(positions.GetBegin());
        for (uint32_t i = 0; i < positions.GetCount(); ++i) {
            if (*positions.GetAt(i) > position)
                --*positions.GetAt(i);
        }
    }
}

void CMarovindleMan::SelectFirstModel(CMarovindleDoc& document) {
    CStatus selected;
    SelectModel(0, &selected);
    CStatus active;
    // Deleting the last model leaves nothing to activate. The document is called directly because
    // this class's SetActiveModel would push an undo step of its own in the middle of a delete or
    // a replay.
    if (document.GetDocData().GetModelOrder().GetCount() > 0)
        document.SetActiveModel(0, &active);
    ClearMotionSelection();
}

// Finds the model by handle, as its position may have changed since the handle was stored. A model
// that is not in the list is no failure: the first model is selected all the same. No undo step is
// pushed.
BOOL CMarovindleMan::RemoveModel(DocData::CDocModelHandle handle, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    if (!pDocument)
        return PassThrough(pStatus);
    uint32_t position = 0;
    CStatus found;
    if (pDocument->FindModelIndex(&position, handle, &found)) {
        CStatus removed;
        pDocument->RemoveModel(position, &removed);
    }
    SelectFirstModel(*pDocument);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::MoveModelUp(uint32_t position, uint32_t* pNewPosition, CStatus* pStatus) {
    return MoveModelWithUndo(position, CDocUndoAction::KindModelMovedUp, pNewPosition, pStatus);
}

BOOL CMarovindleMan::MoveModelDown(uint32_t position, uint32_t* pNewPosition, CStatus* pStatus) {
    return MoveModelWithUndo(position, CDocUndoAction::KindModelMovedDown, pNewPosition, pStatus);
}

BOOL CMarovindleMan::MoveModelWithUndo(uint32_t position, uint32_t kind, uint32_t* pNewPosition,
                                       CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    if (!pDocument)
        return PassThrough(pStatus);
    CStatus pending;
    // A pending bone deformation gets its step first, so that undo meets the move before the
    // deformation. The flag below is read afterwards and so describes the move alone.
    RegisterBoneDeformUndo(0, 0, &pending);
    const BOOL modifiedBefore = pDocument->IsModified();
    // Any kind other than the move up moves the model down.
    const BOOL moved = kind == CDocUndoAction::KindModelMovedUp
                           ? pDocument->MoveModelUp(position, pNewPosition, pStatus)
                           : pDocument->MoveModelDown(position, pNewPosition, pStatus);
    if (!moved)
        return PassThrough(pStatus);
    // The recorded index is the position before the move; the new one goes only to the caller.
    // Kind and index describe the whole step, so it has no payloads.
    PushModelListStep(*pDocument, kind, {}, {}, {}, modifiedBefore, position);
    return SuccessReturn(pStatus);
}

// A bare move for replays: it registers no deformation and pushes no step. The position is used as
// given, so the caller must name the model's place at the time of this call.
BOOL CMarovindleMan::UndoMoveModelUp(uint32_t position, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    if (!pDocument || !pDocument->MoveModelUp(position, nullptr, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::UndoMoveModelDown(uint32_t position, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    if (!pDocument || !pDocument->MoveModelDown(position, nullptr, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleMan::SetActiveModel(uint32_t position, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    IMainFrame* pFrame = pDocument ? GetMainFrame(pStatus) : nullptr;
    if (!pFrame)
        return PassThrough(pStatus);
    uint32_t active = 0;
    CStatus indexStatus;
    // Kept apart from the index, because active starts at 0 and would otherwise make position 0
    // look active when no model is.
    const BOOL hasActive = pDocument->GetActiveModelIndex(&active, &indexStatus);
    indexStatus.Clear();
    if (hasActive && active == position)
        return SpecialSuccess(pStatus, StatusNop);
    // Registered while the previous model is still the active one.
    CStatus pending;
    RegisterBoneDeformUndo(0, 0, &pending);
    // 0xFFFFFFFF in the payload records that no model was active. The snapshot is taken before the
    // switch, so a failure here changes nothing.
    CUnqP<DocData::CDocElement> before = ActiveIndexSnapshot(hasActive ? active : 0xFFFFFFFF, pStatus);
    if (!before)
        return PassThrough(pStatus);
    const BOOL modifiedBefore = pDocument->IsModified();
    if (!pDocument->SetActiveModel(position, pStatus))
        return PassThrough(pStatus);
    CUnqP<DocData::CDocElement> after = ActiveIndexSnapshot(position, pStatus);
    if (!after)
        return PassThrough(pStatus);
    PushModelListStep(*pDocument, CDocUndoAction::KindActiveModelChanged, {}, std::move(before),
                      std::move(after), modifiedBefore, 0);
    ShowActiveModel(*pFrame, *pDocument, position);
    pFrame->ClearMotionSelection();
    return SuccessReturn(pStatus);
}

void CMarovindleMan::ShowActiveModel(IMainFrame& frame, CMarovindleDoc& document, uint32_t position) {
    uint32_t currentFrame = 0;
    frame.UpdateAllPanes(&document.GetDocData(), static_cast<int32_t>(position),
                         *document.GetCurrentFrame(currentFrame), 0);
}

// Unlike SetActiveModel it pushes no step, leaves the motion selection alone, and refreshes the
// panes even when the position is already active.
BOOL CMarovindleMan::RestoreActiveModel(uint32_t position, uint32_t, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    IMainFrame* pFrame = pDocument ? GetMainFrame(pStatus) : nullptr;
    if (!pFrame || !pDocument->SetActiveModel(position, pStatus))
        return PassThrough(pStatus);
    ShowActiveModel(*pFrame, *pDocument, position);
    return SuccessReturn(pStatus);
}

} // namespace Application
