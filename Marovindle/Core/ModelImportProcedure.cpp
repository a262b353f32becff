/*
 * Reads a model file on a std::async thread while the caller polls it from its own. CheckRoom has
 * to come before Begin, because Begin hands the length counted there to the read as its limit.
 * Begin starts the thread, and Step polls the future until it holds a result. In between, the
 * model and the failure status belong to the reading thread, so this side touches them only after
 * a get or a wait on the future.
 */
#include "Marovindle/Core/ModelImportProcedure.h"

#include "Doc/FileVKD.h"
#include "Marovindle/Core/FileOnDisk.h"

#include <chrono>
#include <utility>

namespace Application {

namespace {

// How long the step waits for the read before it lets the dialog run.
constexpr std::chrono::milliseconds ReadSlice(100);

} // namespace

CModelImportProcedure::CModelImportProcedure(CString path) : m_path(std::move(path)) {}

CModelImportProcedure::~CModelImportProcedure() {
    StopReading();
}

BOOL CModelImportProcedure::CheckRoom(const DocData::CDocData& document, CStatus* pStatus) {
    if (!V7KFileUtil::CheckRoomForModel(document, m_path, &m_countedLength, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

void CModelImportProcedure::GetRange(uint32_t* pFirst, uint32_t* pLast) const {
    *pFirst = 0;
    *pLast = 0;
}

BOOL CModelImportProcedure::Begin(CStatus* pStatus) {
    if (m_read.valid() || m_finished || m_cancelled)
        return ErrorReturn(pStatus, StatusWrongState);
    m_read = std::async(std::launch::async, [this] {
        return LoadModelFile(m_model, m_path, FileUtil::SLoadLimits{m_countedLength, &m_cancel}, &m_failure);
    });
    return SuccessReturn(pStatus);
}

BOOL CModelImportProcedure::Step(uint32_t* pCurrent, CStatus* pStatus) {
    if (!m_read.valid())
        return ErrorReturn(pStatus, StatusWrongState);
    // A large file takes seconds: the step ends without the model while it is still read.
    if (m_read.wait_for(ReadSlice) != std::future_status::ready)
        return SuccessReturn(pStatus);
    // get() empties the future: a further Step is refused as a wrong state, and StopReading finds
    // nothing to wait for.
    const BOOL read = m_read.get();
    *pCurrent = 1;
    if (!read)
        return SilentReturn(pStatus, StatusFailed);
    m_finished = 1;
    return SuccessReturn(pStatus);
}

void CModelImportProcedure::Cancel() {
    // A finished read keeps its model, even when the cancel comes late.
    if (m_finished)
        return;
    StopReading();
    m_cancelled = 1;
}

void CModelImportProcedure::StopReading() {
    if (!m_read.valid())
        return;
    // The request has to precede the wait, which would otherwise last for the whole rest of the
    // file.
    m_cancel.Request();
    m_read.wait();
    m_read = {};
    // A read cut short failed for nobody; its model's memory goes at once.
    m_failure.Clear();
    m_model = DocData::CDocModel();
}

CString CModelImportProcedure::GetStepCaption() const {
    return CString::Formatted(u"モデルを読み込んでいます・・・ %s (%s)", FileNameOf(m_path), m_path);
}

BOOL CModelImportProcedure::LoadModelFile(DocData::CDocModel& model, const CString& path,
                                          const FileUtil::SLoadLimits& limits, CStatus* pStatus) {
    if (!model.GetModelFile().LoadFile(path, limits, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace Application
