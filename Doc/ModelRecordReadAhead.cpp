/*
 * Reads records on worker threads, each slot of m_reads passing from the worker that claims it to
 * the reader once done is set. Claims, done and the stop flag are guarded by m_mutex, while the
 * read function runs outside it. The reader can poll with WaitFor, then collect the results with
 * Take.
 */
#include "Doc/ModelRecordReadAhead.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace V7KFileUtil {

CModelRecordReadAhead::CModelRecordReadAhead(uint32_t workers, std::vector<CString> paths, Read read)
    : m_read(std::move(read)), m_reads(paths.size()) {
    for (size_t i = 0; i < paths.size(); ++i)
        m_reads[i].path = std::move(paths[i]);
    const size_t threads = std::min<size_t>(workers, m_reads.size());
    for (size_t i = 0; i < threads; ++i)
        m_workers.emplace_back([this] { Work(); });
}

CModelRecordReadAhead::~CModelRecordReadAhead() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
    }
    // The joins must come before the members go: a running read still writes into its slot of
    // m_reads.
    for (std::thread& worker : m_workers)
        worker.join();
    // A failure nobody took was nobody's: the reader stopped before its record.
    for (SRead& read : m_reads)
        read.status.Clear();
}

void CModelRecordReadAhead::Work() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping && m_nextRead < m_reads.size()) {
        // Kept in a local, as other workers advance m_nextRead while this one reads unlocked.
        const uint32_t record = uint32_t(m_nextRead++);
        SRead& read = m_reads[record];
        if (!read.path.IsEmpty()) {
            lock.unlock();
            const BOOL whole = m_read(record, read.path, read.model, read.info, &read.status);
            lock.lock();
            read.whole = whole;
        }
        read.done = true;
        m_changed.notify_all();
    }
}

BOOL CModelRecordReadAhead::WaitFor(uint32_t record, uint32_t milliseconds) {
    // Such a record counts as over, so a caller polling before Take meets the wrong-state error
    // there instead of polling on.
    if (record >= m_reads.size() || m_workers.empty())
        return 1;
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [&] { return m_reads[record].done; });
}

BOOL CModelRecordReadAhead::Take(uint32_t record, DocData::CDocModel* pModel, SVKDRecordInfo* pInfo,
                                 CStatus* pStatus) {
    if (record >= m_reads.size() || m_workers.empty())
        return ErrorReturn(pStatus, StatusWrongState);
    std::unique_lock lock(m_mutex);
    SRead& read = m_reads[record];
    m_changed.wait(lock, [&] { return read.done; });
    *pModel = std::move(read.model);
    *pInfo = read.info;
    *pStatus = std::move(read.status);
    // A record with an empty path ends here too, its whole flag still 0.
    if (!read.whole)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace V7KFileUtil
