// The active model's motion as a whole: initial motion data, VMD import and export, the commit of the
// edited pose, the question before the model changes, deleting the motion or one track, fitting it to
// the model, the replay of a recorded motion, and the reset of the world's physics.
//
// A motion file step that fails leaves the model's file object and motion as they were: the file is
// read into an object of its own, and the model's file is put back should building the motion from it
// fail.
#include "Common/ContainerBase.h"
#include "Common/RelTrace.h"
#include "Direct3DUtil/Device3DManager11.h"
#include "Doc/DocMotionExport.h"
#include "Marovindle/Core/DocumentEdit.h"
#include "Marovindle/Core/FileFailureText.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/MotionCopy.h"

#include <cstring>

namespace Application {

using DocData::CDocModel;
using DocData::CDocMotions;
using MMDFileUtil::CFileVMD;
using VSKCommon::CRelTrace;
using VSKCommon::CRelTraceCategory;

namespace {

constexpr const char16_t* LoadFailed = u"VMDファイルのロードに失敗しました。";
constexpr const char16_t* SaveFailed = u"VMDファイルのセーブに失敗しました。";

// The message of a failed motion-file step: the base text with the step's number, or without one.
CString FailureText(const char16_t* base, int number) {
    return number ? CString::Formatted(u"%s(%d)", base, number) : CString(base);
}

// Traces and shows the message; called once the lock is released, so the render thread goes on
// drawing while the box is open.
BOOL ReportFileFailure(CMarovindleMan& manager, const CString& text, CStatus* pStatus) {
    CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"Message: %s\n", text);
    manager.ShowMessage(text, EPromptButtons::OK, EPromptIcon::None);
    return PassThrough(pStatus);
}

// A motion file that could not be written: the file and why, as a scene's save names them.
BOOL ReportWriteFailure(CMarovindleMan& manager, const CString& path, CStatus* pStatus) {
    manager.ShowMessage(FileFailureMessage(SaveFailed, path, *pStatus), EPromptButtons::OK,
                        EPromptIcon::Warning);
    return PassThrough(pStatus);
}

// Sets the model's motion file aside for the length of a change and gives it back unless the change
// is kept. The copy is made before the file changes.
class CMotionFileGuard {
public:
    explicit CMotionFileGuard(CDocModel& model) : m_model(model) {}
    BOOL Save(CStatus* pStatus) {
        return GuardedStorageStep(pStatus, [&] { m_saved = m_model.GetMotionFile(); });
    }
    void Keep() { m_keep = true; }
    ~CMotionFileGuard() {
        if (m_keep)
            return;
        CStatus restore; // running short of memory here is fatal and reported by itself
        GuardedStorageStep(&restore, [&] { m_model.GetMotionFile() = m_saved; });
    }

private:
    CDocModel& m_model;
    CFileVMD m_saved;
    bool m_keep = false;
};

// The model's track counts and model names, to tell whether a fit changed anything.
struct SMotionShape {
    uint32_t boneTracks;
    uint32_t morfTracks;
    char trackName[DocData::TrackNameBytes];
    char fileName[CFileVMD::ModelNameBytes];

    explicit SMotionShape(const CDocModel& model)
        : boneTracks(model.GetMotions().GetBoneTracks().GetCount()),
          morfTracks(model.GetMotions().GetMorfTracks().GetCount()) {
        std::memcpy(trackName, model.GetMotions().GetModelTrack().GetName(), sizeof trackName);
        std::memcpy(fileName, model.GetMotionFile().GetHeader() + CFileVMD::MagicBytes, sizeof fileName);
    }
    bool operator==(const SMotionShape& other) const {
        return boneTracks == other.boneTracks && morfTracks == other.morfTracks &&
               std::memcmp(trackName, other.trackName, sizeof trackName) == 0 &&
               std::memcmp(fileName, other.fileName, sizeof fileName) == 0;
    }
};

// With the lock held: the file into an object of its own, then into the model, its motion and the
// motion view's rows. *pFailure is the number of the message of the step that failed (0: the file's).
BOOL ReadMotionFile(CDocModel& model, IMainFrame& frame, const CString& path, int* pFailure,
                    CStatus* pStatus) {
    *pFailure = 0;
    CFileVMD loaded;
    if (!loaded.LoadFile(path, pStatus))
        return PassThrough(pStatus);
    *pFailure = 5;
    CMotionFileGuard file(model);
    CDocMotions previous;
    if (!file.Save(pStatus) || !GuardedStorageStep(pStatus, [&] {
            previous = model.GetMotions();
            model.GetMotionFile() = loaded;
        }))
        return PassThrough(pStatus);
    if (!model.InitMotions(pStatus))
        return PassThrough(pStatus);
    *pFailure = 6;
    if (!frame.RebuildMotionView(&model, 0, pStatus)) {
        CStatus restore;
        GuardedStorageStep(&restore, [&] { model.GetMotions() = previous; });
        frame.RebuildMotionView(&model, AllFrames, &restore);
        return PassThrough(pStatus);
    }
    file.Keep();
    return SuccessReturn(pStatus);
}

} // namespace

BOOL CMarovindleDoc::CreateInitialMotion(CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::ModelInWorld, pStatus))
        return PassThrough(pStatus);
    CDocModel& model = edit.Model();
    CMotionFileGuard file(model);
    if (!file.Save(pStatus))
        return PassThrough(pStatus);
    CString modelName;
    model.GetModelFile().GetModelNameText(modelName);
    model.GetMotionFile().Reset(modelName);
    if (!model.GetMotions().CreateInitialMotion(model, 1, 1, pStatus))
        return PassThrough(pStatus);
    file.Keep();
    CStatus seek;
    SetCurrentFrame(0, 0, &seek);
    SetModifiedFlag(1);
    SetMotionModified(0);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::ImportMotion(const CString& path, CStatus* pStatus) {
    CRelTrace::Trace({}, CRelTraceCategory::App(), 1, u"ImportMotion (doc:%p)\n",
                     static_cast<const void*>(this));
    // Each step on its own: the message's number names the one that failed.
    int failure = 1;
    BOOL read = 0;
    if (CDocModel* pModel = GetActiveModel(pStatus)) {
        failure = 2;
        if (IMainFrame* pFrame = MainFrame(pStatus)) {
            failure = 3;
            CDocumentEdit edit;
            if (edit.Begin(*this, CDocumentEdit::EReach::Lock, pStatus))
                read = ReadMotionFile(*pModel, *pFrame, path, &failure, pStatus);
        }
    }
    if (!read)
        return ReportFileFailure(m_manager, FailureText(LoadFailed, failure), pStatus);
    CStatus seek;
    SetCurrentFrame(0, 0, &seek);
    SetModifiedFlag(1);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::ExportMotion(const CString& path, CStatus* pStatus) {
    CRelTrace::Trace({}, CRelTraceCategory::App(), 1, u"ExportMotion (doc:%p)\n",
                     static_cast<const void*>(this));
    // Each step on its own: the message's number names the one that failed.
    int failure = 1;
    BOOL written = 0;
    if (CDocModel* pModel = GetActiveModel(pStatus)) {
        failure = 2;
        CDocumentEdit edit;
        if (edit.Begin(*this, CDocumentEdit::EReach::Lock, pStatus)) {
            failure = 3;
            if (GetWorld(pStatus)) {
                failure = 0;
                written = pModel->GetMotionFile().SaveMotion(
                    path, DocData::CDocMotionsSaveSource(pModel->GetMotions()), pStatus);
            }
        }
    }
    if (failure)
        return ReportFileFailure(m_manager, FailureText(SaveFailed, failure), pStatus);
    if (!written)
        return ReportWriteFailure(m_manager, path, pStatus);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::ConfirmCommitMotion(CStatus* pStatus) {
    CStatus modelStatus;
    const CDocModel* pModel = HasActiveModel() ? GetActiveModelConst(&modelStatus) : nullptr;
    if (!pModel || !pModel->GetMotions().HasKeyFrames() || !m_motionModified)
        return SpecialSuccess(pStatus, StatusNop);
    switch (m_manager.AskToCommitMotion()) {
    case EPromptAnswer::Yes:
        if (!m_manager.EnterMotion(0, pStatus))
            return PassThrough(pStatus);
        return SuccessReturn(pStatus);
    case EPromptAnswer::No:
        return SuccessReturn(pStatus);
    default:
        return ErrorReturn(pStatus, StatusCancelled);
    }
}

BOOL CMarovindleDoc::DeleteAllMotion(CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::Model, pStatus))
        return PassThrough(pStatus);
    if (m_motionState.IsPlayingOrRecording())
        return ErrorReturn(pStatus, StatusWrongState);
    CDocMotions& motion = edit.Model().GetMotions();
    motion.Clear();
    motion.SetSourceLink(&edit.Model().GetMotionFile(), pStatus);
    CStatus frame;
    SetWorldFrame(&edit.Device(), 0, &frame);
    SetModifiedFlag(1);
    SetMotionModified(0);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::ActiveModelHasKeyFrames(uint32_t* pHasKeys, CStatus* pStatus) const {
    const CDocModel* pModel = GetActiveModelConst(pStatus);
    if (!pModel)
        return PassThrough(pStatus);
    *pHasKeys = pModel->GetMotions().HasKeyFrames() ? 1 : 0;
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::DeleteMotionTrack(uint32_t kind, uint32_t track, CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::Model, pStatus))
        return PassThrough(pStatus);
    if (kind != MotionTrackBone && kind != MotionTrackMorf)
        return ErrorReturn(pStatus, StatusBadArgument);
    CDocMotions& motion = edit.Model().GetMotions();
    const BOOL removed = kind == MotionTrackBone ? motion.RemoveBoneTrack(track, pStatus)
                                                 : motion.RemoveMorfTrack(track, pStatus);
    if (!removed)
        return PassThrough(pStatus);
    motion.RecomputeLastFrame();
    SetModifiedFlag(1);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::EnterMotion(CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::Model, pStatus))
        return PassThrough(pStatus);
    uint32_t frame = 0;
    GetCurrentFrame(frame);
    CDocModel& model = edit.Model();
    CDocMotions& motion = model.GetMotions();
    const BOOL differs = motion.MarkChangesAtFrame(frame, model, nullptr) || m_motionModified;
    if (!motion.CommitPoseAtFrame(frame, model, pStatus))
        return PassThrough(pStatus);
    CStatus seek;
    SetCurrentFrame(frame, 0, &seek);
    if (differs)
        SetModifiedFlag(1);
    SetMotionModified(0);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::RestoreMotion(uint32_t model, const CDocMotions* pSource, uint32_t frame,
                                   BOOL bApplyPose, CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::Model, model, pStatus))
        return PassThrough(pStatus);
    CDocModel* pModel = &edit.Model();
    if (pSource) {
        if (!GuardedStorageStep(pStatus, [&] { pModel->GetMotions() = *pSource; }))
            return PassThrough(pStatus);
        pModel->GetMotions().SetSourceLink(&pModel->GetMotionFile(), pStatus);
        if (const auto* pCopy = dynamic_cast<const CMotionCopy*>(pSource))
            pCopy->RestoreFileModelName(*pModel);
    }
    CStatus moved;
    if (bApplyPose)
        SetCurrentFrame(frame, 0, &moved);
    else
        SetWorldFrame(&edit.Device(), frame, &moved);
    SetMotionModified(pModel->GetMotions().MarkChangesAtFrame(frame, *pModel, nullptr) ? 1 : 0);
    SetModifiedFlag(1);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::FitMotionToModel(CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::Model, pStatus))
        return PassThrough(pStatus);
    CDocModel& model = edit.Model();
    const SMotionShape before(model);
    model.GetMotions().FitToModel(model);
    // An unsaved fit would otherwise be lost on close without a question.
    if (!(SMotionShape(model) == before))
        SetModifiedFlag(1);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::ResetPhysicsWorld(CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::Lock, pStatus))
        return PassThrough(pStatus);
    if (!edit.Device().ResetWorldPhysics(Direct3DUtil::CDevice3DWorldHandle(m_world), pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace Application
