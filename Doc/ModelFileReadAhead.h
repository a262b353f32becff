// The model files of a document's records loaded on worker threads, side by side and in record order,
// ahead of the reader, which goes through the records one by one and takes each record's model when it
// comes to it. Only the first load of each record's file moves: what the user is asked about a load
// that failed, and a retry with another file, stay with the reader, in record order. Every record's
// file is loaded, since the document keeps every model; a reader that stops early drops the rest.
//
//     CModelFileReadAhead ahead(workers, paths, load);   // paths[k] empty: record k has no file
//     ahead.Take(k, &model, pStatus);                    // record k's load, waited for
#pragma once

#include "Doc/DocModel.h"
#include "Platform/String.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace V7KFileUtil {

class CModelFileReadAhead {
public:
    // Loads the file at path into the model; called on the workers, several at once.
    using Load = std::function<BOOL(DocData::CDocModel& model, const CString& path, CStatus* pStatus)>;

    CModelFileReadAhead(uint32_t workers, std::vector<CString> paths, Load load);
    CModelFileReadAhead(const CModelFileReadAhead&) = delete;
    CModelFileReadAhead& operator=(const CModelFileReadAhead&) = delete;
    // Starts no further load and waits for the running ones; the models nobody took are freed.
    ~CModelFileReadAhead();

    // The record's model as its load left it, once the load is over; a failed load's status in pStatus.
    BOOL Take(uint32_t record, DocData::CDocModel* pModel, CStatus* pStatus);

private:
    struct SLoad {
        CString path;
        DocData::CDocModel model;
        CStatus status;
        BOOL loaded = 0;
        bool done = false;
    };

    void Work();

    Load m_load;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Sized once: a worker's load stays where it is.
    std::vector<SLoad> m_loads;
    size_t m_nextLoad = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

} // namespace V7KFileUtil
