/*
 * Manages a scene document's 3D world, active model, title and modified mark, and writes copies of
 * its data. The world is created with the document and destroyed on close, and m_world is the
 * handle through which the other methods reach it. Work on the world or the shared state first
 * begins a CDocumentEdit and gives up if that fails. The active model is an index into the model
 * order in m_docData, while the render side gets the matching handle through the device manager's
 * shared state, so activation has to set both.
 */
#include "Marovindle/Core/MarovindleDoc.h"

#include "Common/RelTrace.h"
#include "Direct3DUtil/Device3DManager11.h"
#include "Doc/FileVKD.h"
#include "Marovindle/Core/DocumentEdit.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleMan.h"

namespace Application {

using Direct3DUtil::CDevice3DManager11;
using Direct3DUtil::PCDevice3DManagerWithLock;
using VSKCommon::CRelTrace;
using VSKCommon::CRelTraceCategory;

namespace {

// Two handles name the same model only when issuer, generation and key all agree; an equal key
// with another generation counts as a different model.
bool SameHandle(const DocData::CDocModelHandle& a, const DocData::CDocModelHandle& b) {
    return a.GetIssuer() == b.GetIssuer() && a.GetGeneration() == b.GetGeneration() &&
           a.GetKey() == b.GetKey();
}

} // namespace

CMarovindleDoc::CMarovindleDoc(CMarovindleMan& manager) : m_manager(manager) {
    CDevice3DManager11* pDevice = DeviceManagerOrNull();
    // Without a device manager there is nothing to lock, so m_world keeps its default handle.
    if (!pDevice)
        return;
    PCDevice3DManagerWithLock lock(pDevice);
    CStatus status;
    // A failure here is only traced and the constructor still completes, so callers learn of it
    // through IsWorldValid or GetWorld.
    m_world = pDevice->CreateWorld(&manager.GetHandModels(), &status);
    if (!m_world.IsValid(&status))
        CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"ドキュメントのワールド初期化でエラー (doc:%p)\n",
                         static_cast<const void*>(this));
    else
        CRelTrace::Trace({}, CRelTraceCategory::App(), 1, u"ドキュメント作成 (doc:%p)\n",
                         static_cast<const void*>(this));
}

CMarovindleDoc::~CMarovindleDoc() {
    m_manager.ForgetDocument(this);
}

IMainFrame* CMarovindleDoc::MainFrame(CStatus* pStatus) const {
    return m_manager.GetMainFrame(pStatus);
}

CDevice3DManager11* CMarovindleDoc::DeviceManagerOrNull() const {
    IMainFrame* pFrame = m_manager.GetMainFrameOrNull();
    return pFrame ? pFrame->GetDevice3DManager() : nullptr;
}

void CMarovindleDoc::SetMotionModified(const uint32_t& modified) {
    m_motionModified = modified;
    // The flag is already stored and this status is dropped, so a missing main window leaves only
    // the slider as it was.
    CStatus status;
    UpdateFrameSliderEnable(&status);
}

BOOL CMarovindleDoc::IsWorldValid() const {
    CStatus status;
    Direct3DUtil::CDevice3DWorldHandle world = m_world;
    return world.IsValid(&status);
}

// The returned pointer is borrowed: the slot behind the handle keeps ownership, so it must not be
// kept past the world's destruction in OnCloseDocument.
Direct3DUtil::CDevice3DWorld11* CMarovindleDoc::GetWorld(CStatus* pStatus) {
    CUnqP<Direct3DUtil::IDevice3DWorld11>* pSlot = m_world.Get(pStatus);
    if (!pSlot) {
        PassThrough(pStatus);
        return nullptr;
    }
    auto* pWorld =
        dynamic_cast<Direct3DUtil::CDevice3DWorld11*>(static_cast<Direct3DUtil::IDevice3DWorld11*>(*pSlot));
    // The cast gives null both for an empty slot and for a world of another class, so both end as
    // StatusWrongState.
    if (!pWorld)
        ErrorReturn(pStatus, StatusWrongState);
    return pWorld;
}

BOOL CMarovindleDoc::UpdateFrameSliderEnable(CStatus* pStatus) {
    IMainFrame* pFrame = MainFrame(pStatus);
    if (!pFrame)
        return PassThrough(pStatus);
    pFrame->SetFrameSliderEnable(m_motionModified == 0);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::SetActiveModel(uint32_t index, CStatus* pStatus) {
    if (!m_docData.GetModelOrder().IsValidIndex(index, pStatus))
        return PassThrough(pStatus);
    {
        // The render thread reads the current model from its locked copy of the shared state.
        CDocumentEdit edit;
        // This scope ends the edit once the handle is written, before the frame and baseline calls
        // below.
        if (!edit.Begin(*this, CDocumentEdit::EReach::Lock, pStatus))
            return PassThrough(pStatus);
        edit.Device().GetSharedState().GetDocModel() = *m_docData.GetModelOrder().GetAt(index);
    }
    // The seek, like the baseline below, reports into a status of its own, so its failure does not
    // fail the activation. The 0 passed is bCommitIfDifferent.
    CStatus seek;
    uint32_t frame = 0;
    SetCurrentFrame(*GetCurrentFrame(frame), 0, &seek);
    m_docData.GetActiveModelIndex() = index;
    CRelTrace::Trace({}, CRelTraceCategory::App(), 1, u"SetActiveModel (doc:%p)\n",
                     static_cast<const void*>(this));
    CStatus baseline;
    StoreDeformBaseline(&baseline);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::GetActiveModelIndex(uint32_t* pIndex, CStatus* pStatus) const {
    *pIndex = m_docData.GetActiveModelIndex();
    // Asked on every activation of an empty document: not a failure worth a trace line.
    if (*pIndex >= m_docData.GetModelOrder().GetCount())
        return SilentReturn(pStatus, StatusOutOfRange);
    return SuccessReturn(pStatus);
}

DocData::CDocModel* CMarovindleDoc::GetActiveModel(CStatus* pStatus) {
    return m_docData.GetModelAt(m_docData.GetActiveModelIndex(), pStatus);
}

const DocData::CDocModel* CMarovindleDoc::GetActiveModelConst(CStatus* pStatus) const {
    return const_cast<CMarovindleDoc*>(this)->GetActiveModel(pStatus);
}

// On failure *pHandle is left untouched, since the index is checked before the order is read.
BOOL CMarovindleDoc::GetActiveModelHandle(DocData::CDocModelHandle* pHandle, CStatus* pStatus) const {
    const uint32_t index = m_docData.GetActiveModelIndex();
    if (!m_docData.GetModelOrder().IsValidIndex(index, pStatus))
        return PassThrough(pStatus);
    *pHandle = *m_docData.GetModelOrder().GetAt(index);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::HasActiveModel() const {
    CStatus status;
    const uint32_t index = m_docData.GetActiveModelIndex();
    // Tested first so that an empty document answers 0 without asking for a model: with a count of
    // 0, every index is out of range.
    if (index >= m_docData.GetModelOrder().GetCount())
        return 0;
    return GetActiveModelConst(&status) != nullptr;
}

BOOL CMarovindleDoc::FindModelIndex(uint32_t* pIndex, const DocData::CDocModelHandle& handle,
                                    CStatus* pStatus) const {
    if (!IsListed(handle, pIndex))
        return ErrorReturn(pStatus, StatusNotFound);
    return SuccessReturn(pStatus);
}

// Searches the order from the front and writes *pIndex only on a match, so a caller must not read
// it after false.
bool CMarovindleDoc::IsListed(const DocData::CDocModelHandle& handle, uint32_t* pIndex) const {
    const DocData::CDocData::ModelOrder& order = m_docData.GetModelOrder();
    for (uint32_t i = 0; i < order.GetCount(); ++i) {
        if (SameHandle(*order.GetAt(i), handle)) {
            *pIndex = i;
            return true;
        }
    }
    return false;
}

BOOL CMarovindleDoc::ActivateInDevice3DManager(CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::Lock, pStatus))
        return PassThrough(pStatus);
    // An opened scene steps from here on, its window made (see CSceneOpenProcedure).
    CStatus world;
    // Done before the active model is looked up, so the world is released even when the document
    // has no model and the call then fails.
    if (Direct3DUtil::CDevice3DWorld11* pWorld = GetWorld(&world))
        pWorld->HoldFrames(0);
    world.Clear();
    DocData::CDocModelHandle handle;
    if (!GetActiveModelHandle(&handle, pStatus))
        return PassThrough(pStatus);
    edit.Device().GetSharedState().GetDocModel() = handle;
    // The model is already set in the shared state, so a failed frame change is not passed on. The
    // edit still holds the lock that SetWorldFrame requires.
    CStatus frame;
    SetWorldFrame(&edit.Device(), m_docData.GetFrame(), &frame);
    return SuccessReturn(pStatus);
}

void CMarovindleDoc::SetTitle(const CString& title) {
    // Stored before the window is told, because the window receives the document itself and may
    // read the title from it.
    m_title = title;
    if (IMainFrame* pFrame = m_manager.GetMainFrameOrNull())
        pFrame->OnDocumentTitleChanged(*this);
}

void CMarovindleDoc::SetModifiedFlag(BOOL bModified) {
    m_modified = bModified ? 1 : 0;
    // Stripping the old mark first keeps repeated calls from piling up stars: "scene*" becomes
    // "scene", then "scene*" again, not "scene**".
    CString title = TitleWithoutMark();
    if (m_modified)
        title += u"*";
    SetTitle(title);
}

// Changes only the text; m_modified keeps its value.
void CMarovindleDoc::RefreshTitle() {
    SetTitle(TitleWithoutMark());
}

CString CMarovindleDoc::TitleWithoutMark() const {
    const int length = m_title.GetLength();
    // The length test guards the index: an empty title would otherwise read position -1.
    if (length > 0 && m_title[length - 1] == u'*')
        return m_title.Left(length - 1);
    return m_title;
}

BOOL CMarovindleDoc::OnNewDocument(CStatus* pStatus) {
    CRelTrace::Trace({}, CRelTraceCategory::App(), 1, u"OnNewDocument (doc:%p)\n",
                     static_cast<const void*>(this));
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::World, pStatus))
        return PassThrough(pStatus);
    CStatus hands;
    // The document opens even when this fails. StatusNoData passes silently, while another failure
    // is traced and shown to the user as falling back to the conventional hands.
    if (!edit.World().CreateHandsDeviceObjects(edit.Device().GetDevice(),
                                               m_manager.GetSharedToonTexturePath().GetString(), &hands) &&
        hands.GetStatus() != StatusNoData) {
        CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"Message: 物理手モデルの作成に失敗しました。\n");
        m_manager.ShowMessage(u"物理手モデルの作成に失敗しました。従来の物理手を使用します。",
                              EPromptButtons::OK, EPromptIcon::None);
    }
    hands.Clear();
    return SuccessReturn(pStatus);
}

void CMarovindleDoc::StopWorldFrames() {
    // Without the lock: the UI thread alone adds and destroys worlds, and the flag is atomic.
    CStatus world;
    if (Direct3DUtil::CDevice3DWorld11* pWorld = GetWorld(&world))
        pWorld->StopFrames();
    world.Clear();
}

BOOL CMarovindleDoc::OnCloseDocument(CStatus* pStatus) {
    CDocumentEdit edit;
    // Nothing has changed yet if this fails, so the document can stay open.
    if (!edit.Begin(*this, CDocumentEdit::EReach::Lock, pStatus))
        return PassThrough(pStatus);
    CRelTrace::Trace({}, CRelTraceCategory::App(), 1, u"OnCloseDocument (doc:%p)\n",
                     static_cast<const void*>(this));
    // Comes before the world is destroyed, so the shared state stops naming a model of a document
    // that is going away.
    ForgetSharedModelHandle(edit.Device());
    CStatus destroyed;
    edit.Device().DestroyWorld(m_world, &destroyed);
    // Resetting the handle keeps later GetWorld calls from using the destroyed world's handle.
    m_world = Direct3DUtil::CDevice3DWorldHandle();
    // A closed document is never the active one, whatever its frame's last activation said.
    m_manager.ForgetDocument(this);
    return SuccessReturn(pStatus);
}

void CMarovindleDoc::ForgetSharedModelHandle(CDevice3DManager11& device) {
    // A reference, so the assignment below writes into the shared state itself. A handle this
    // document does not list is kept, as it may be another document's current model.
    DocData::CDocModelHandle& shared = device.GetSharedState().GetDocModel();
    uint32_t index = 0;
    if (IsListed(shared, &index))
        shared = DocData::CDocModelHandle();
}

BOOL CMarovindleDoc::SaveCopyAs(const CString& path, CStatus* pStatus) {
    V7KFileUtil::CFileVKD file;
    // Only the document data goes to the writer; the modified flag is not cleared, so a modified
    // document still counts as unsaved afterwards.
    if (!file.SaveDocument(path, &m_docData, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace Application
