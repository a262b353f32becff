#include "Marovindle/Core/SceneOpenProcedure.h"

#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/TextureFilePrefetch.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Marovindle/Core/FileFailureText.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Platform/Clock.h"
#include "Platform/SystemMemory.h"

#include <algorithm>

namespace Application {

using Direct3DUtil::CDevice3DManager11;
using Direct3DUtil::CDevice3DWorld11;
using Direct3DUtil::PCDevice3DManagerWithLock;

namespace {

constexpr const char16_t* kLoadFailed = u"VKDファイルのロードに失敗しました。";
// How long a reading step waits for its record's model file before it lets the dialog run.
constexpr uint32_t ReadSliceMilliseconds = 100;
// The longest a building step holds the device-manager lock, as the bake of IK into key frames does.
constexpr uint32_t BuildSliceMilliseconds = CMarovindleDoc::IkBakeSliceMilliseconds;

} // namespace

CString CSceneOpenProcedure::CSceneFile::ModelFileQuestion(const CString& modelName, const CString& path,
                                                           const CStatus& failure) const {
    return FileFailureMessage(V7KFileUtil::ModelFileQuestionFirstLine(modelName).GetString(), path, failure);
}

CSceneOpenProcedure::CSceneOpenProcedure(CMarovindleDoc& document) : m_document(document) {}

CSceneOpenProcedure::~CSceneOpenProcedure() {
    Abandon();
}

BOOL CSceneOpenProcedure::ReadStart(const CString& path, CStatus* pStatus) {
    if (!m_document.DeviceManagerOrNull() || !m_document.IsWorldValid())
        return SilentReturn(pStatus, StatusWrongState);
    m_path = path;
    const SCommandManagerServices& services = m_document.m_manager.GetServices();
    m_file.SetQuestion(services.modelFileQuestion);
    // A scene that would not fit is refused before its first model is read.
    m_file.SetAvailableMemory(services.platform ? services.platform->GetAvailableMemory()
                                                : Platform::GetAvailableMemory());
    // The records are read ahead on workers of their own; each reading step takes its record's model.
    m_file.SetReadAheadWorkers(m_document.m_manager.GetSceneDecodeWorkers());
    if (!m_file.BeginLoad(path, &m_document.m_docData, pStatus)) {
        TellLoadFailed(*pStatus);
        return PassThrough(pStatus);
    }
    m_records = uint32_t(m_file.GetFileRecords().size());
    return SuccessReturn(pStatus);
}

void CSceneOpenProcedure::GetRange(uint32_t* pFirst, uint32_t* pLast) const {
    *pFirst = 0;
    *pLast = LastStep();
}

BOOL CSceneOpenProcedure::Begin(CStatus* pStatus) {
    if (!HoldWorldFrames(1, pStatus))
        return Fail(pStatus);
    // Made before the first model is read: until the builds are over nothing else takes from the budget.
    // Without workers it decodes nothing ahead, but still makes each file once for all the models.
    m_prefetch =
        std::make_unique<Direct3DUtil::CTextureFilePrefetch>(m_document.m_manager.GetSceneDecodeWorkers());
    m_next = 0;
    if (m_records == 0 && !EndReading(pStatus))
        return Fail(pStatus);
    return SuccessReturn(pStatus);
}

// The render thread reads the flag in its frame, under the lock.
BOOL CSceneOpenProcedure::HoldWorldFrames(BOOL held, CStatus* pStatus) {
    CDevice3DManager11* pDevice = m_document.DeviceManagerOrNull();
    PCDevice3DManagerWithLock lock(pDevice);
    CDevice3DWorld11* pWorld = pDevice ? m_document.GetWorld(pStatus) : nullptr;
    if (!pWorld)
        return SilentReturn(pStatus, StatusWrongState);
    pWorld->HoldFrames(held);
    return SuccessReturn(pStatus);
}

BOOL CSceneOpenProcedure::Step(uint32_t* pCurrent, CStatus* pStatus) {
    const uint32_t step = *pCurrent;
    BOOL done = 0;
    if (step < FirstBuildStep())
        done = ReadModel(step, pStatus);
    else if (step < FirstBuildStep() + m_models)
        done = BuildModel(step - FirstBuildStep(), pStatus);
    else
        done = Finish(pStatus);
    if (!done)
        return Fail(pStatus);
    *pCurrent = m_next;
    return SuccessReturn(pStatus);
}

BOOL CSceneOpenProcedure::ReadModel(uint32_t record, CStatus* pStatus) {
    // A large model file takes seconds: the step ends without the record while it is still read, so
    // that the dialog handles the user's input (Cancel among it) between the slices of the wait.
    if (!m_file.WaitForNextModel(ReadSliceMilliseconds))
        return SuccessReturn(pStatus);
    if (!m_file.LoadNextModel(pStatus)) {
        TellLoadFailed(*pStatus);
        return PassThrough(pStatus);
    }
    DocData::CDocModel* pModel = m_document.m_docData.GetModelAt(record, pStatus);
    if (!pModel)
        return PassThrough(pStatus);
    if (m_file.GetRecords().back().loaded)
        m_prefetch->QueueModel(pModel->GetModelFile(),
                               m_document.m_manager.GetSharedToonTexturePath().GetString());
    m_next = record + 1;
    if (m_next == m_records && !EndReading(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// What follows the models in the file, then the document's own list: models whose file was left out
// go, and the builds begin.
BOOL CSceneOpenProcedure::EndReading(CStatus* pStatus) {
    if (!m_file.EndLoad(pStatus)) {
        TellLoadFailed(*pStatus);
        return PassThrough(pStatus);
    }
    CDevice3DManager11* pDevice = m_document.DeviceManagerOrNull();
    PCDevice3DManagerWithLock lock(pDevice);
    CDevice3DWorld11* pWorld = pDevice ? m_document.GetWorld(pStatus) : nullptr;
    if (!pWorld)
        return SilentReturn(pStatus, StatusWrongState);
    m_document.m_meshes.Clear();
    m_document.DropModelsWithoutFile();
    m_models = m_document.m_docData.GetModelOrder().GetCount();
    m_next = m_models ? FirstBuildStep() : LastStep();
    return SuccessReturn(pStatus);
}

// A step builds models under one take of the lock for as long as it waited for the lock: while the
// render thread's frames are short, one model a step, as the lock is free at once; while they are long
// (the head-mounted display's on a software rasteriser), the builds and the frames share the lock
// about half and half, instead of a whole frame's wait for each model.
BOOL CSceneOpenProcedure::BuildModel(uint32_t model, CStatus* pStatus) {
    // The decodes are waited for before the lock: the render thread goes on drawing meanwhile.
    m_prefetch->WaitForModel(model);
    Platform::IClock& clock = Clock();
    const uint32_t asked = clock.GetTickCount();
    CDevice3DManager11* pDevice = m_document.DeviceManagerOrNull();
    PCDevice3DManagerWithLock lock(pDevice);
    CDevice3DWorld11* pWorld = pDevice ? m_document.GetWorld(pStatus) : nullptr;
    if (!pWorld)
        return SilentReturn(pStatus, StatusWrongState);
    const uint32_t taken = clock.GetTickCount();
    const uint32_t slice = std::min(taken - asked, BuildSliceMilliseconds);
    pWorld->SetTextureFileLoader(m_prefetch.get());
    BOOL built = 1;
    do {
        built = m_document.BuildMesh(model++, *pDevice, *pWorld, &m_messages, pStatus);
    } while (built && model < m_models && clock.GetTickCount() - taken < slice &&
             m_prefetch->IsModelDecoded(model));
    pWorld->SetTextureFileLoader(nullptr);
    if (!built)
        return PassThrough(pStatus);
    m_next = model < m_models ? FirstBuildStep() + model : LastStep();
    return SuccessReturn(pStatus);
}

Platform::IClock& CSceneOpenProcedure::Clock() const {
    Platform::IClock* pClock = m_document.m_manager.GetServices().clock;
    return pClock ? *pClock : Platform::GetPlatformClock();
}

BOOL CSceneOpenProcedure::Finish(CStatus* pStatus) {
    m_prefetch.reset();
    CDevice3DManager11* pDevice = m_document.DeviceManagerOrNull();
    PCDevice3DManagerWithLock lock(pDevice);
    CDevice3DWorld11* pWorld = pDevice ? m_document.GetWorld(pStatus) : nullptr;
    if (!pWorld)
        return SilentReturn(pStatus, StatusWrongState);
    // The frames stay held until the document is activated in the device manager: its window takes
    // the lock a few times on the way there, and each take would wait for a step of a scene nobody has
    // seen yet.
    m_document.FinishOpen(*pDevice, *pWorld, &m_messages);
    m_finished = 1;
    m_next = LastStep() + 1;
    return SuccessReturn(pStatus);
}

void CSceneOpenProcedure::TellLoadFailed(const CStatus& status) {
    const CString& model = m_file.GetAbortedModelPath();
    const CString& path = model.IsEmpty() ? m_path : model;
    const V7KFileUtil::SMemoryShortage& shortage = m_file.GetMemoryShortage();
    const CString message = shortage.needed ? FileFailureMessage(kLoadFailed, path, status,
                                                                 V7KFileUtil::MemoryShortageReason(shortage))
                                            : FileFailureMessage(kLoadFailed, path, status);
    m_messages.shown.push_back({message, EPromptIcon::Warning});
}

BOOL CSceneOpenProcedure::Fail(CStatus* pStatus) {
    m_failure = std::move(*pStatus);
    return SilentReturn(pStatus, StatusFailed);
}

void CSceneOpenProcedure::Cancel() {
    Abandon();
    m_cancelled = 1;
}

void CSceneOpenProcedure::Abandon() {
    if (m_finished || m_abandoned)
        return;
    m_abandoned = 1;
    // The decodes stop before the budget is counted again, the records read ahead before the models go.
    m_prefetch.reset();
    m_file.AbandonLoad();
    CDevice3DManager11* pDevice = m_document.DeviceManagerOrNull();
    PCDevice3DManagerWithLock lock(pDevice);
    CStatus status;
    CDevice3DWorld11* pWorld = pDevice ? m_document.GetWorld(&status) : nullptr;
    if (pWorld) {
        m_document.RemoveBuiltModels(*pWorld);
        pWorld->HoldFrames(0);
    } else {
        m_document.m_docData.ClearModels();
    }
    status.Clear();
}

CString CSceneOpenProcedure::GetStepCaption() const {
    if (m_next < FirstBuildStep()) {
        if (m_next >= m_file.GetFileRecords().size())
            return CString();
        const V7KFileUtil::SVKDRecordInfo& record = m_file.GetFileRecords()[m_next];
        return CString::Formatted(u"モデルを読み込んでいます・・・ %s (%s)", record.name, record.path);
    }
    if (m_next < FirstBuildStep() + m_models) {
        CStatus status;
        DocData::CDocModel* pModel = m_document.m_docData.GetModelAt(m_next - FirstBuildStep(), &status);
        status.Clear();
        if (pModel)
            return CString::Formatted(u"モデルの表示を準備しています・・・ %s (%s)",
                                      CString(pModel->GetModelFile().GetModelName().GetText()),
                                      pModel->GetModelFile().GetPath());
    }
    return CString(u"シーンの表示を準備しています・・・");
}

} // namespace Application
