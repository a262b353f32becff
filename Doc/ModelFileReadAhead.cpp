/*
 * Loads files on worker threads and hands each result to the reader by record number. Workers
 * claim slots in order by advancing m_nextLoad under m_mutex, load with the mutex released, then
 * set done and signal m_changed. Take waits for that flag before it moves the result out.
 */
#include "Doc/ModelFileReadAhead.h"

#include <algorithm>
#include <utility>

namespace V7KFileUtil {

CModelFileReadAhead::CModelFileReadAhead(uint32_t workers, std::vector<CString> paths, Load load)
    : m_load(std::move(load)), m_loads(paths.size()) {
    for (size_t i = 0; i < paths.size(); ++i)
        m_loads[i].path = std::move(paths[i]);
    // With 8 workers and 3 paths, 3 threads start; with 0 workers none do, and Take then fails
    // rather than wait forever.
    const size_t threads = std::min<size_t>(workers, m_loads.size());
    for (size_t i = 0; i < threads; ++i)
        m_workers.emplace_back([this] { Work(); });
}

CModelFileReadAhead::~CModelFileReadAhead() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
    }
    for (std::thread& worker : m_workers)
        worker.join();
    // A failure nobody took was nobody's: the reader stopped before its record.
    for (SLoad& load : m_loads)
        load.status.Clear();
}

void CModelFileReadAhead::Work() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping && m_nextLoad < m_loads.size()) {
        SLoad& load = m_loads[m_nextLoad++];
        if (!load.path.IsEmpty()) {
            // Until done is set the claimed slot is this worker's alone, so loads can run side by
            // side without the mutex.
            lock.unlock();
            const BOOL loaded = m_load(load.model, load.path, &load.status);
            lock.lock();
            load.loaded = loaded;
        }
        load.done = true;
        m_changed.notify_all();
    }
}

BOOL CModelFileReadAhead::Take(uint32_t record, DocData::CDocModel* pModel, CStatus* pStatus) {
    if (record >= m_loads.size() || m_workers.empty())
        return ErrorReturn(pStatus, StatusWrongState);
    std::unique_lock lock(m_mutex);
    SLoad& load = m_loads[record];
    m_changed.wait(lock, [&] { return load.done; });
    *pModel = std::move(load.model);
    *pStatus = std::move(load.status);
    if (!load.loaded)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace V7KFileUtil
