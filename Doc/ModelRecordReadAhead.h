// The model records of a document read on worker threads, side by side and in record order, ahead of
// the reader, which goes through the records one by one and takes each record's model when it comes
// to it. Only the first load of each record's model file moves, with the rest of the record read into
// the model: what the user is asked about a load that failed, and a retry with another file, stay with
// the reader, in record order. Every record is read, since the document keeps every model; a reader
// that stops early drops the rest.
//
//     CModelRecordReadAhead ahead(workers, paths, read);   // paths[k] empty: record k has no file
//     ahead.Take(k, &model, &info, pStatus);               // record k's read, waited for
#pragma once

#include "Doc/DocModel.h"
#include "Doc/FileVKD.h"
#include "Platform/String.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace V7KFileUtil {

class CModelRecordReadAhead {
public:
    // Reads the record whose model file is at path into the model and its info (loaded: the model file
    // loaded, whether or not the rest of the record could be read); called on the workers, several at once.
    using Read = std::function<BOOL(uint32_t record, const CString& path, DocData::CDocModel& model,
                                    SVKDRecordInfo& info, CStatus* pStatus)>;

    CModelRecordReadAhead(uint32_t workers, std::vector<CString> paths, Read read);
    CModelRecordReadAhead(const CModelRecordReadAhead&) = delete;
    CModelRecordReadAhead& operator=(const CModelRecordReadAhead&) = delete;
    // Starts no further read and waits for the running ones, which only the read function's own cancel
    // cuts short; the models nobody took are freed.
    ~CModelRecordReadAhead();

    // The record's model and info as its read left them, once the read is over; a failed read's status
    // in pStatus.
    BOOL Take(uint32_t record, DocData::CDocModel* pModel, SVKDRecordInfo* pInfo, CStatus* pStatus);
    // Whether the record's read is over, after waiting at most the given time for it.
    BOOL WaitFor(uint32_t record, uint32_t milliseconds);

private:
    struct SRead {
        CString path;
        DocData::CDocModel model;
        SVKDRecordInfo info{};
        CStatus status;
        BOOL whole = 0; // the record was read whole
        bool done = false;
    };

    void Work();

    Read m_read;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Sized once: a worker's read stays where it is.
    std::vector<SRead> m_reads;
    size_t m_nextRead = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

} // namespace V7KFileUtil
