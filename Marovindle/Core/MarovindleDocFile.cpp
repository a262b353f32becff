// The document as a scene file: open builds a mesh for every model read, restores the stored frame
// without moving a pose and prepares the tracked hands (as the steps of CSceneOpenProcedure); save
// writes the document data. Both hold the device-manager lock while they touch the world, and ask and
// show their messages only outside it, so that the head-mounted display keeps drawing while a message
// box is open.
#include "Common/RelTrace.h"
#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Device3DWorldSteps.h"
#include "Doc/FileVKD.h"
#include "Marovindle/Core/AutoSaveFolder.h"
#include "Marovindle/Core/FileChooser.h"
#include "Marovindle/Core/FileFailureText.h"
#include "Marovindle/Core/FileOnDisk.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/OpenDocuments.h"
#include "Marovindle/Core/ProgressRunner.h"
#include "Marovindle/Core/RecentFileList.h"
#include "Marovindle/Core/SceneOpenProcedure.h"
#include "Platform/Process.h"

namespace Application {

using Direct3DUtil::CDevice3DManager11;
using Direct3DUtil::PCDevice3DManagerWithLock;
using VSKCommon::CRelTrace;
using VSKCommon::CRelTraceCategory;

namespace {

constexpr const char16_t* kMotionFailed = u"VKDファイルのロードに失敗しました。(1)";
constexpr const char16_t* kMeshFailed = u"VKDファイルのロードに失敗しました。(2)";
constexpr const char16_t* kMeshListFailed = u"VKDファイルのロードに失敗しました。(3)";
constexpr const char16_t* kHandsFailed = u"物理手モデルの作成に失敗しました。従来の物理手を使用します。";
constexpr const char16_t* kSaveFailed = u"VKDファイルのセーブに失敗しました。";
constexpr char16_t kCannotSaveTo[] = u"このファイルには保存できません。\n%s\n%s別の名前を指定してください。";
constexpr const char16_t* kOpenElsewhere = u"このファイルは別のウィンドウで開いています。";
constexpr const char16_t* kReadAsModel = u"このファイルは開いているシーンがモデルとして読み込んでいます。";
constexpr const char16_t* kReadAsMotion =
    u"このファイルは開いているシーンがモーションとして読み込んでいます。";
constexpr char16_t kChangedOnDisk[] =
    u"%s\nこのファイルは、読み込みまたは前回の保存の後に、ほかのプログラムで変更されています。\n\n"
    u"読み込み・前回の保存の時点: %s\n現在のファイル: %s\n異なる点: "
    u"%s\n\n上書きしますか？\n(「キャンセル」では"
    u"保存しません。変更は残るため、名前を付けて保存できます)";

bool HasModelFile(const DocData::CDocModel& model) {
    return !model.GetModelFile().GetPath().IsEmpty();
}

// What the progress dialog says while the scene opens, until the first model is read.
CString OpenCaption(const CString& path) {
    return CString::Formatted(u"シーンを開いています・・・ %s", FileNameOf(path));
}

// A scene file opened or saved becomes the newest of the File menu's recent files.
void AddToRecentFiles(const CMarovindleMan& manager, const CString& path) {
    if (IRecentFiles* pRecent = manager.GetServices().recentFiles)
        pRecent->AddRecentFile(path);
}

} // namespace

BOOL CMarovindleDoc::OnOpenDocument(const CString& path, CStatus* pStatus) {
    CRelTrace::Trace({}, CRelTraceCategory::App(), 1, u"OnOpenDocument (doc:%p)\n",
                     static_cast<const void*>(this));
    // As the file is before the read: a write meanwhile shows at the next save.
    const SFileStamp seen = ReadFileStamp(path);
    CSceneOpenProcedure procedure(*this);
    const BOOL opened = RunOpen(procedure, path, pStatus);
    // What only the open needed is freed (the file's bytes, the decoded pictures, a failed open's
    // models), much of it by the workers that read and decoded it: its pages go back to the system.
    Platform::ReleaseFreedMemory();
    // The lock is released and the dialog closed: the messages may wait for the user as long as they
    // like.
    for (const SOpenMessages::SMessage& message : procedure.GetMessages())
        m_manager.ShowMessage(message.text, EPromptButtons::OK, message.icon);
    if (!opened)
        return PassThrough(pStatus);
    SetPathName(path);
    m_fileSeen = seen;
    m_title = FileNameOf(path);
    MarkSaved();
    AddToRecentFiles(m_manager, path);
    return SuccessReturn(pStatus);
}

// A scene of more than one model opens in the progress dialog; one of a single model, whose open is
// short, opens straight away.
BOOL CMarovindleDoc::RunOpen(CSceneOpenProcedure& procedure, const CString& path, CStatus* pStatus) {
    if (!procedure.ReadStart(path, pStatus))
        return PassThrough(pStatus);
    if (procedure.GetModelRecordCount() > 1)
        m_manager.RunProcedure(procedure, OpenCaption(path));
    else
        RunStraightThrough(procedure);
    if (procedure.IsFinished())
        return SuccessReturn(pStatus);
    procedure.Abandon();
    if (procedure.IsCancelled())
        return SilentReturn(pStatus, StatusCancelled);
    *pStatus = std::move(procedure.GetFailure());
    return PassThrough(pStatus);
}

void CMarovindleDoc::MarkSaved() {
    SetModifiedFlag(0);
    m_docData.GetUndoManager().RecordSavedState();
    // A hand-made deformation not yet recorded is in the file: the baseline's pose is not.
    m_deformBaselineModified = HasPendingDeformation() ? 1 : 0;
}

BOOL CMarovindleDoc::HasPendingDeformation() const {
    const auto* pBaseline = dynamic_cast<const DocData::CDocElementModel*>(
        static_cast<const DocData::CDocElement*>(m_deformBaseline));
    CStatus status;
    DocData::CDocModelHandle handle;
    const DocData::CDocModel* pModel =
        HasActiveModel() && GetActiveModelHandle(&handle, &status) ? handle.GetConst(&status) : nullptr;
    if (!pBaseline || !pModel)
        return 0;
    // The render thread writes the bones and its report every frame; a report the frame timer has not
    // passed on yet is about the shared state's model.
    CDevice3DManager11* pDevice = DeviceManagerOrNull();
    PCDevice3DManagerWithLock lock(pDevice);
    const BOOL reportWaiting = pDevice && pDevice->GetSharedState().GetPoseChangedByRenderer() &&
                               Direct3DUtil::IsSameModel(pDevice->GetSharedState().GetDocModel(), handle);
    if (!m_deformedByHand && !reportWaiting)
        return 0;
    return !pModel->GetBones().IsSamePose(pBaseline->GetBones());
}

// Models whose model file the reader left out are taken out of the list. The active index follows
// its model; when that model was dropped, or the index named none, the first model becomes active.
void CMarovindleDoc::DropModelsWithoutFile() {
    DocData::CDocData::ModelOrder& order = m_docData.GetModelOrder();
    const uint32_t storedActive = m_docData.GetActiveModelIndex();
    bool activeKept = storedActive < order.GetCount();
    uint32_t active = storedActive;
    uint32_t original = 0;
    for (uint32_t i = 0; i < order.GetCount(); ++original) {
        CStatus status;
        DocData::CDocModelHandle handle = *order.GetAt(i);
        const DocData::CDocModel* pModel = handle.GetConst(&status);
        if (pModel && HasModelFile(*pModel)) {
            ++i;
            continue;
        }
        order.RemoveAt(i, nullptr, &status);
        if (original < storedActive)
            --active;
        else if (original == storedActive)
            activeKept = false;
    }
    m_docData.GetActiveModelIndex() = activeKept ? active : 0;
}

BOOL CMarovindleDoc::BuildMesh(uint32_t index, CDevice3DManager11& device,
                               Direct3DUtil::CDevice3DWorld11& world, SOpenMessages* pMessages,
                               CStatus* pStatus) {
    DocData::CDocModelHandle handle = *m_docData.GetModelOrder().GetAt(index);
    DocData::CDocModel* pModel = handle.Get(pStatus);
    // The reader built the model's motion into its tracks already.
    if (!pModel)
        return FailOpen(kMotionFailed, pMessages, pStatus);
    Direct3DUtil::CPrimitiveMeshHandle mesh;
    if (!world.AddModel(device.GetDevice(), handle, &mesh, m_manager.GetSharedToonTexturePath().GetString(),
                        1, pStatus))
        return FailOpen(kMeshFailed, pMessages, pStatus);
    if (!m_meshes.Add(mesh, nullptr, pStatus)) {
        CStatus removed;
        world.RemoveModel(mesh, &removed);
        return FailOpen(kMeshListFailed, pMessages, pStatus);
    }
    Direct3DUtil::CPrimitiveMesh11* pMesh = mesh.Get(pStatus);
    if (!pMesh)
        return FailOpen(kMeshListFailed, pMessages, pStatus);
    Platform::StoreFloat4x4(&pMesh->GetWorldMatrix(), pModel->GetPlacement());
    return SuccessReturn(pStatus);
}

// Once every mesh is built: the stored frame without a pose change, the meshes posed from the shared
// state, the active model's IK and the tracked hands.
void CMarovindleDoc::FinishOpen(CDevice3DManager11& device, Direct3DUtil::CDevice3DWorld11& world,
                                SOpenMessages* pMessages) {
    CStatus frame;
    SetWorldFrame(&device, m_docData.GetFrame(), &frame);
    UpdateMeshesFromSharedState(device, world);
    const BOOL poseDiffers = PrepareActiveModelIk(device);
    CStatus hands;
    if (!world.CreateHandsDeviceObjects(device.GetDevice(), m_manager.GetSharedToonTexturePath().GetString(),
                                        &hands) &&
        hands.GetStatus() != StatusNoData) {
        CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"Message: %s\n", kHandsFailed);
        // The open goes on: the user is only told.
        pMessages->shown.push_back({kHandsFailed, EPromptIcon::None});
    }
    hands.Clear();
    SetMotionModified(poseDiffers);
    CStatus baseline;
    StoreDeformBaseline(&baseline);
}

BOOL CMarovindleDoc::FailOpen(const char16_t* message, SOpenMessages* pMessages, CStatus* pStatus) {
    CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"Message: %s\n", message);
    pMessages->shown.push_back({message, EPromptIcon::Warning});
    return PassThrough(pStatus);
}

// A failed open leaves nothing behind: the meshes built so far leave the world, the models the list.
void CMarovindleDoc::RemoveBuiltModels(Direct3DUtil::CDevice3DWorld11& world) {
    for (uint32_t i = 0; i < m_meshes.GetCount(); ++i) {
        CStatus removed;
        world.RemoveModel(*m_meshes.GetAt(i), &removed);
    }
    m_meshes.Clear();
    m_docData.ClearModels();
    m_docData.GetActiveModelIndex() = 0;
}

void CMarovindleDoc::UpdateMeshesFromSharedState(CDevice3DManager11& device,
                                                 Direct3DUtil::CDevice3DWorld11& world) {
    for (uint32_t i = 0; i < m_meshes.GetCount(); ++i) {
        CStatus updated;
        world.UpdateModel(*m_meshes.GetAt(i), device.GetSharedState(), &updated);
    }
}

// The motion view's IK check boxes and, with the automatic IK-off setting on while IK is off, the
// active model's IK bones; whether the active model's stored state differs from its motion.
BOOL CMarovindleDoc::PrepareActiveModelIk(CDevice3DManager11& device) {
    IMainFrame* pFrame = m_manager.GetMainFrameOrNull();
    CStatus status;
    DocData::CDocModel* pModel = HasActiveModel() ? GetActiveModel(&status) : nullptr;
    if (!pFrame || !pModel)
        return 0;
    const uint32_t enableIk = device.GetSharedState().GetEnableIK();
    if (!m_manager.GetAutoIkOff()) {
        pFrame->SetMotionViewIkEnabled(1);
    } else {
        pFrame->SetMotionViewIkEnabled(enableIk);
        if (!enableIk)
            pModel->GetBones().SetIKEnabledAll(0, &status);
    }
    return pModel->GetMotions().MarkChangesAtFrame(m_docData.GetFrame(), *pModel, nullptr) ? 1 : 0;
}

BOOL CMarovindleDoc::OnSaveDocument(const CString& path, CStatus* pStatus) {
    CDevice3DManager11* pDevice = DeviceManagerOrNull();
    if (!pDevice)
        return SilentReturn(pStatus, StatusWrongState);
    const bool ownFile = !m_pathName.IsEmpty() && IsSameFile(path, m_pathName);
    // The file as the user let it be written over: as the document saw it, or as the question showed it.
    SFileStamp accepted = m_fileSeen;
    BOOL saved = 0;
    for (;;) {
        if (ownFile && !MayWriteOverOwnFile(path, &accepted, pStatus))
            return PassThrough(pStatus);
        PCDevice3DManagerWithLock lock(pDevice);
        // Written while the question was up: that work is asked about too.
        if (ownFile && IsChangedFrom(path, accepted))
            continue;
        saved = SaveCopyAs(path, pStatus);
        if (saved)
            MarkSaved();
        break;
    }
    if (!saved) {
        m_manager.ShowMessage(FileFailureMessage(kSaveFailed, path, *pStatus), EPromptButtons::OK,
                              EPromptIcon::Warning);
        return PassThrough(pStatus);
    }
    if (ownFile)
        RememberFileOnDisk();
    AddToRecentFiles(m_manager, path);
    return SuccessReturn(pStatus);
}

// Another program, or another instance of this one, may have written the file since this document
// read or last wrote it (or since the user last let it be written over, *pAccepted): its work goes
// only when the user says so, and *pAccepted becomes the file as the question showed it. A file that
// is gone is written.
BOOL CMarovindleDoc::MayWriteOverOwnFile(const CString& path, SFileStamp* pAccepted, CStatus* pStatus) {
    const SFileStamp now = ReadFileStamp(path);
    if (!now.exists || now == *pAccepted)
        return SuccessReturn(pStatus);
    const EPromptAnswer answer =
        m_manager.ShowMessage(CString::Formatted(kChangedOnDisk, path, FileStampText(m_fileSeen),
                                                 FileStampText(now), FileStampDifferences(m_fileSeen, now)),
                              EPromptButtons::OKCancel, EPromptIcon::Warning);
    if (answer != EPromptAnswer::OK)
        return SilentReturn(pStatus, StatusCancelled);
    *pAccepted = now;
    return SuccessReturn(pStatus);
}

bool CMarovindleDoc::IsChangedFrom(const CString& path, const SFileStamp& stamp) {
    const SFileStamp now = ReadFileStamp(path);
    return now.exists && now != stamp;
}

void CMarovindleDoc::RememberFileOnDisk() {
    m_fileSeen = ReadFileStamp(m_pathName);
}

void CMarovindleDoc::TakeOverFromCopy(const SLeftDocument& copy, BOOL untitled) {
    SetPathName(untitled ? CString() : copy.scenePath);
    SetRecoveredCopy({copy.scenePath, copy.copyWritten});
    // A change of the file after that document saw it, before or after the crash, is asked about at
    // the first save over it, as that document would have asked.
    if (!untitled && copy.sceneSeen)
        m_fileSeen = *copy.sceneSeen;
    else
        RememberFileOnDisk();
}

BOOL CMarovindleDoc::DoSave(const CString& path, CStatus* pStatus) {
    const BOOL saved = path.IsEmpty() ? OnFileSaveAs(pStatus) : OnSaveDocument(path, pStatus);
    SetModifiedFlag(IsModified());
    return saved ? SuccessReturn(pStatus) : PassThrough(pStatus);
}

BOOL CMarovindleDoc::SaveModified() {
    if (!IsModified())
        return 1;
    // The title keeps its modified mark while the question is up: the document is still unsaved.
    const EPromptAnswer answer =
        m_manager.ShowMessage(CString::Formatted(u"%s への変更を保存しますか?", TitleWithoutMark()),
                              EPromptButtons::YesNoCancel, EPromptIcon::Question);
    BOOL mayClose = answer == EPromptAnswer::No;
    if (answer == EPromptAnswer::Yes) {
        CStatus saved;
        mayClose = DoSave(GetPathName(), &saved);
        saved.Clear();
    }
    SetModifiedFlag(IsModified());
    return mayClose;
}

BOOL CMarovindleDoc::OnFileSaveAs(CStatus* pStatus) {
    IFileChooser* pChooser = m_manager.GetServices().fileChooser;
    if (!pChooser)
        return ErrorReturn(pStatus, StatusWrongState);
    SSaveFileRequest request;
    request.filter = u"VKD Files (*.VKD)|*.VKD|All Files(*.*)|*.*||";
    request.defaultExtension = u".VKD";
    // A saved scene is proposed as its own file, in its folder; a new one by its title, in the folder
    // the last scene was chosen in.
    request.defaultName = m_pathName.IsEmpty() ? TitleWithoutMark() : m_pathName;
    request.kind = EFileKind::Scene;
    request.folder = SceneFolder(m_pathName);
    CString path;
    for (;;) {
        if (!pChooser->ChooseFileToSave(request, &path))
            return SilentReturn(pStatus, StatusCancelled);
        const CString refused = WhyNotSaveTarget(path);
        if (refused.IsEmpty())
            break;
        m_manager.ShowMessage(CString::Formatted(kCannotSaveTo, path, refused), EPromptButtons::OK,
                              EPromptIcon::Warning);
        request.defaultName = path;
    }
    if (!OnSaveDocument(path, pStatus))
        return PassThrough(pStatus);
    SetPathName(path);
    RememberFileOnDisk();
    m_title = FileNameOf(path);
    RefreshTitle();
    return SuccessReturn(pStatus);
}

// One file has one document, or a second one would save over the first one's work; and a scene
// written over a model or a motion file would leave the scenes that read it without it.
CString CMarovindleDoc::WhyNotSaveTarget(const CString& path) const {
    const IOpenDocuments* pOpen = m_manager.GetServices().openDocuments;
    const CMarovindleDoc* pHolder = pOpen ? pOpen->FindDocumentOfFile(path) : nullptr;
    if (pHolder && pHolder != this)
        return kOpenElsewhere;
    switch (pOpen ? pOpen->FindUseOfFile(path) : UseOfFile(path)) {
    case EFileUse::Model:
        return kReadAsModel;
    case EFileUse::Motion:
        return kReadAsMotion;
    case EFileUse::None:
        break;
    }
    return CString();
}

EFileUse CMarovindleDoc::UseOfFile(const CString& path) const {
    const DocData::CDocData::ModelOrder& order = m_docData.GetModelOrder();
    for (uint32_t i = 0; i < order.GetCount(); ++i) {
        CStatus status;
        DocData::CDocModelHandle handle = *order.GetAt(i);
        const DocData::CDocModel* pModel = handle.GetConst(&status);
        if (!pModel)
            continue;
        for (const auto& [file, use] : {std::pair{&pModel->GetModelFile().GetPath(), EFileUse::Model},
                                        std::pair{&pModel->GetMotionFile().GetPath(), EFileUse::Motion}})
            if (!file->IsEmpty() && IsSameFile(*file, path))
                return use;
    }
    return EFileUse::None;
}

} // namespace Application
