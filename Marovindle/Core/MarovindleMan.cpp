// The command manager's core: the hand models, the active document, undo and redo.
#include "Marovindle/Core/MarovindleMan.h"

#include "Common/CommonHelpers.h"
#include "Common/RelTrace.h"
#include "File/FileVMD.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/ProgressRunner.h"

namespace Application {

using VSKCommon::CRelTrace;
using VSKCommon::CRelTraceCategory;

CMarovindleMan& CMarovindleMan::GetInstance() {
    static CMarovindleMan instance;
    return instance;
}

CMarovindleMan::~CMarovindleMan() {
    // The target can only be learned by replacing it, so it is set to null first and put back if
    // it was not this manager. Without this, later replays would go through a destroyed object.
    DocData::IUndoCommandTarget* pPrevious = DocData::SetUndoCommandTarget(nullptr);
    // Another manager took the replays over since: it keeps them.
    if (pPrevious != this)
        DocData::SetUndoCommandTarget(pPrevious);
}

EPromptAnswer CMarovindleMan::ShowMessage(const CString& text, EPromptButtons buttons, EPromptIcon icon) {
    // A caller that asks a question gets the same answer here as when the user declines, so
    // nothing that needs a confirmation goes ahead without a prompt.
    if (!m_services.prompt)
        return EPromptAnswer::Cancel;
    return m_services.prompt->ShowMessage(text, buttons, icon);
}

CString CMarovindleMan::GetExecutableFolder() const {
    if (m_services.platform)
        return m_services.platform->GetExecutableFolder();
    return ::GetModuleDirectory();
}

BOOL CMarovindleMan::Initialize(CStatus* pStatus) {
    // Registered before the hands are loaded, so undo and redo have their target whatever becomes
    // of the hand files.
    DocData::SetUndoCommandTarget(this);
    CStatus hands;
    LoadHandModels(&hands);
    // A fatal status while loading the hands stops start-up; any other leaves plain hands.
    if (IsFatalCode(hands.GetStatus())) {
        *pStatus = std::move(hands);
        return PassThrough(pStatus);
    }
    hands.Clear();
    return SuccessReturn(pStatus);
}

// Plain physical hands replace the models after a message of the failing step.
BOOL CMarovindleMan::UsePlainHands(const char16_t* trace, const char16_t* message, EPromptIcon icon,
                                   CStatus* pStatus) {
    // The failing step has already filled pStatus, so this only reports and cleans up, and callers
    // return its result directly. Clearing the models also removes a hand that was added before
    // the other one failed, so there are two hands or none.
    CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"%s", trace);
    ShowMessage(message, EPromptButtons::OK, icon);
    m_handModels.ClearModels();
    return PassThrough(pStatus);
}

// Works in stages: read both models, store and list them, build their elements, then give them
// their motion. A failure in the first stage returns quietly, as nothing has been stored yet; from
// the second stage on, every failure goes through UsePlainHands.
BOOL CMarovindleMan::LoadHandModels(CStatus* pStatus) {
    const CString folder = GetExecutableFolder();
    DocData::CDocModel left;
    DocData::CDocModel right;
    // A hand model that cannot be read is no failure: the file layer traced it, the hands stay plain.
    if (!left.GetModelFile().LoadFile(folder + u"/Hand/Hand.pmx", pStatus) ||
        !right.GetModelFile().LoadFile(folder + u"/Hand/Hand.pmx", pStatus))
        return PassThrough(pStatus);
    // Both sides were read from the same file, and mirroring turns the second copy into the right
    // hand. It happens before the model is moved into the store.
    right.GetModelFile().MirrorCoordinates();

    DocData::CDocModelHandle leftHandle, rightHandle;
    // AddModel stores a model and yields its handle; AddModelHandle then puts the handle in the
    // list. The left hand has to be listed first, since users of the hand models expect it at
    // order 0 and its mirror image at 1.
    if (!m_handModels.AddModel(std::move(left), &leftHandle, pStatus) ||
        !m_handModels.AddModel(std::move(right), &rightHandle, pStatus) ||
        !m_handModels.AddModelHandle(leftHandle, nullptr, pStatus) ||
        !m_handModels.AddModelHandle(rightHandle, nullptr, pStatus))
        return UsePlainHands(u"Message: 物理手のPMXモデルデータが設定できませんでした(AddLast)。\n",
                             u"物理手のPMXモデルが追加できませんでした。\r\n従来の物理手を使用します。",
                             EPromptIcon::Question, pStatus);
    // The local models have been moved from, so the stored ones are reached through their handles.
    // The right handle is not resolved when the left one fails, which leaves the first failure in
    // pStatus.
    DocData::CDocModel* pLeft = leftHandle.Get(pStatus);
    DocData::CDocModel* pRight = pLeft ? rightHandle.Get(pStatus) : nullptr;
    if (!pRight || !pLeft->InitElements(pStatus) || !pRight->InitElements(pStatus))
        return UsePlainHands(u"Message: 物理手のPMXモデルデータが設定できませんでした(SetModelInfo)。\n",
                             u"物理手のPMXモデルデータが設定できませんでした。\r\n従来の物理手を使用します。",
                             EPromptIcon::Question, pStatus);

    MMDFileUtil::CFileVMD motion;
    if (!motion.LoadFile(folder + u"/Hand/Hand.vmd", pStatus))
        return UsePlainHands(u"Message: 物理手のVMDファイルのロードに失敗しました。\n",
                             u"物理手のVMDファイルロードに失敗しました。\r\n従来の物理手を使用します。",
                             EPromptIcon::None, pStatus);
    // The left hand takes its copy before the keys are mirrored in place. With these steps
    // swapped, both hands would play the right hand's motion.
    pLeft->GetMotionFile() = motion;
    motion.MirrorBoneKeys();
    pRight->GetMotionFile() = motion;
    if (!pLeft->InitMotions(pStatus) || !pRight->InitMotions(pStatus))
        return UsePlainHands(
            u"Message: 物理手のVMDファイルロードに失敗しました。\r\n従来の物理手を使用します。\n",
            u"物理手のモーションデータ設定に失敗しました。", EPromptIcon::None, pStatus);
    return SuccessReturn(pStatus);
}

void CMarovindleMan::Terminate() {
    m_handModels.ClearModels();
}

IMainFrame* CMarovindleMan::GetMainFrame(CStatus* pStatus) {
    if (!m_mainFrame)
        ErrorReturn(pStatus, StatusWrongState);
    return m_mainFrame;
}

CMarovindleDoc* CMarovindleMan::GetActiveDocument(CStatus* pStatus) {
    if (!m_activeDocument)
        ErrorReturn(pStatus, StatusWrongState);
    return m_activeDocument;
}

BOOL CMarovindleMan::ActivateDocument(CMarovindleDoc* pDocument, BOOL bActivate, CStatus* pStatus) {
    // Without a main window there is nothing to refill, so only the pointer changes. Deactivating
    // a document that is not the active one leaves the pointer alone.
    if (!m_mainFrame) {
        if (bActivate)
            m_activeDocument = pDocument;
        else if (pDocument == m_activeDocument)
            m_activeDocument = nullptr;
        return SuccessReturn(pStatus);
    }
    // The panes read the active document while they fill (the frame counter its last frame): it is
    // the one they show from the start.
    if (bActivate && pDocument) {
        // Traced before the assignment, because the trace reads m_activeDocument as the document
        // being left.
        TraceActivation(pDocument);
        CMarovindleDoc* pPrevious = m_activeDocument;
        m_activeDocument = pDocument;
        if (!ShowDocument(*m_mainFrame, *pDocument, pStatus)) {
            // Puts the pointer back when the new document cannot be shown, so commands go on
            // working on the earlier one. Panes that were already refilled are not restored.
            m_activeDocument = pPrevious;
            return PassThrough(pStatus);
        }
    } else if (!bActivate && pDocument && pDocument == m_activeDocument) {
        // Reached only for the document that is active now. If B was activated before A's
        // deactivation arrives, A matches no branch and B stays active with its panes untouched.
        CRelTrace::Trace({}, CRelTraceCategory::App(), 1, u"Deactiveate (doc:%p)\n",
                         static_cast<const void*>(pDocument));
        m_activeDocument = nullptr;
        m_mainFrame->UpdateAllPanes(nullptr, -1, 0, 0);
    } else if (!pDocument) {
        // A null document clears the pointer whether bActivate is 1 or 0, and the panes are not
        // refilled.
        m_activeDocument = nullptr;
    }
    m_mainFrame->ClearMotionSelection();
    return SuccessReturn(pStatus);
}

void CMarovindleMan::TraceActivation(const CMarovindleDoc* pDocument) const {
    if (m_activeDocument)
        CRelTrace::Trace({}, CRelTraceCategory::App(), 1, u"Activeate (doc:%p,%p)\n",
                         static_cast<const void*>(m_activeDocument), static_cast<const void*>(pDocument));
    else
        CRelTrace::Trace({}, CRelTraceCategory::App(), 1, u"Activeate (doc:%p)\n",
                         static_cast<const void*>(pDocument));
}

BOOL CMarovindleMan::ShowDocument(IMainFrame& frame, CMarovindleDoc& document, CStatus* pStatus) {
    uint32_t active = 0;
    CStatus indexStatus;
    // Any failure to get the index is taken as a scene without an active model, which the panes
    // are told by a null document and the index -1. It does not fail the activation.
    if (!document.GetActiveModelIndex(&active, &indexStatus)) {
        indexStatus.Clear();
        // A scene without models, opened, is held until its activation all the same.
        CStatus device;
        document.ActivateInDevice3DManager(&device);
        device.Clear();
        frame.UpdateAllPanes(nullptr, -1, 0, 0);
        return SuccessReturn(pStatus);
    }
    // The model view is the only step here that can fail the activation, and it comes first: on
    // failure the device manager and the other panes have not been touched.
    if (!frame.FillModelView(&document.GetDocData(), static_cast<int32_t>(active), pStatus))
        return PassThrough(pStatus);
    // A device that cannot be activated does not keep the document from being shown, so its status
    // is not passed on.
    CStatus device;
    document.ActivateInDevice3DManager(&device);
    uint32_t currentFrame = 0;
    frame.UpdateAllPanes(&document.GetDocData(), static_cast<int32_t>(active),
                         *document.GetCurrentFrame(currentFrame), 0);
    return SuccessReturn(pStatus);
}

void CMarovindleMan::ForgetDocument(const CMarovindleDoc* pDocument) {
    // The pointer is only compared, not followed, so this may be called while the document is
    // being destroyed. The panes are not refreshed.
    if (pDocument == m_activeDocument)
        m_activeDocument = nullptr;
}

BOOL CMarovindleMan::SetModifiedFlag(BOOL bModified, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    if (!pDocument)
        return PassThrough(pStatus);
    pDocument->SetModifiedFlag(bModified);
    return SuccessReturn(pStatus);
}

void CMarovindleMan::RunProcedure(DocData::CProgressProcedureBase& procedure, const CString& caption) {
    IProgressRunner* pRunner = m_services.progressRunner;
    // Without a runner the steps run inside this call and m_procedureRunning is left as it is.
    if (!pRunner) {
        RunStraightThrough(procedure);
        return;
    }
    // The dialog lets queued commands and timer ticks through: they are refused meanwhile.
    m_procedureRunning = 1;
    // The flag drops as soon as this returns, so a runner must not come back before the procedure
    // has ended. Otherwise commands would be let in while it still works on the document.
    pRunner->RunProcedure(procedure, caption);
    m_procedureRunning = 0;
}

BOOL CMarovindleMan::UndoRedo(BOOL bRedo, BOOL bQueryOnly, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    if (!pDocument)
        return PassThrough(pStatus);
    // Refused for the query form too, which disables the menu items during playback and while a
    // procedure runs.
    if (pDocument->GetMotionState().IsPlayingOrRecording() || m_procedureRunning)
        return ErrorReturn(pStatus, StatusWrongState);
    if (!bRedo) {
        // In the query form a waiting deformation enables Undo even with an empty history.
        // Otherwise it is recorded as an action, which the call below takes back at once: with 3
        // actions applied it becomes the fourth, and the cursor ends at 3 again. Having none
        // waiting is normal, so a failure stays in the local status. Redo skips this, because a
        // push would cut off the actions it is about to replay.
        CStatus pending;
        // A hand-made deformation waiting to be recorded is what Undo takes back first.
        if (RegisterBoneDeformUndo(bQueryOnly, 1, &pending) && bQueryOnly)
            return SuccessReturn(pStatus);
    }
    if (!pDocument->UndoRedo(bRedo, bQueryOnly, pStatus))
        return PassThrough(pStatus);
    // The replay may have changed the pose. Without a new baseline that change would look like a
    // deformation made by hand, and the next Undo would record it as an action. A replay can also
    // leave the document without an active model, and then no baseline is taken.
    if (!bQueryOnly && pDocument->HasActiveModel()) {
        CStatus baseline;
        StoreDeformBaseline(nullptr, &baseline);
    }
    return SuccessReturn(pStatus);
}

void CMarovindleMan::ClearClipboard() {
    m_clipboard.Clear();
}

} // namespace Application
