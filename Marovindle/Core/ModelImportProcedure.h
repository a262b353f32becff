// Reading the model file of an import on a thread of its own, so that the progress dialog names the
// file, the window keeps painting, and the user's キャンセル or a request to end the program stops the
// read at its next piece. The read takes no more of the file than its length when it was counted
// against the scene's bounds: a file that has grown since is refused as changed. One step, over the
// range 0 to 0: it ends without moving on while the file is still read, so that the dialog stays
// responsive, and moves past the range once the read is over.
//
//     CModelImportProcedure procedure(path);
//     if (!procedure.CheckRoom(document, pStatus)) ...;  // the bounds; the length the read may take
//     manager.RunProcedure(procedure, caption);           // or the step straight through
//     if (procedure.IsFinished()) ... procedure.GetModel() ...
#pragma once

#include "Doc/DocModel.h"
#include "Doc/ProgressProcedure.h"
#include "File/FileBase.h"
#include "Platform/String.h"

#include <cstdint>
#include <future>

namespace DocData {
class CDocData;
} // namespace DocData

namespace Application {

class CModelImportProcedure : public DocData::CProgressProcedureBase {
public:
    explicit CModelImportProcedure(CString path);
    // A read still under way stops and is waited for. A class that overrides LoadModelFile stops it in
    // its own destructor (StopReading): the reading thread calls the override.
    ~CModelImportProcedure() override;

    // Whether the document can take one more model, from this file, and still be read back whole; the
    // file's length as measured for the count is what the read may take.
    BOOL CheckRoom(const DocData::CDocData& document, CStatus* pStatus);

    void GetRange(uint32_t* pFirst, uint32_t* pLast) const override;
    // Starts the read.
    BOOL Begin(CStatus* pStatus) override;
    BOOL Step(uint32_t* pCurrent, CStatus* pStatus) override;
    BOOL IsFinished() const override { return m_finished; }
    // The user's cancel: the read stops, what it read is freed.
    void Cancel() override;
    CString GetStepCaption() const override;

    const CString& GetPath() const { return m_path; }
    BOOL IsCancelled() const { return m_cancelled; }
    // The model read, once the read has finished.
    DocData::CDocModel& GetModel() { return m_model; }
    // The failure that ended the read (a success when none did).
    CStatus& GetFailure() { return m_failure; }

protected:
    // On the reading thread: the model file at path into the model, within the limits.
    virtual BOOL LoadModelFile(DocData::CDocModel& model, const CString& path,
                               const FileUtil::SLoadLimits& limits, CStatus* pStatus);
    // Stops a read under way at its next piece and waits for it; what it read is freed.
    void StopReading();

private:
    const CString m_path;
    uint64_t m_countedLength = 0;
    // Looked at by the read before each piece of the file and between the parts it parses.
    FileUtil::CLoadCancel m_cancel;
    // Written by the reading thread until m_read is ready.
    DocData::CDocModel m_model;
    CStatus m_failure;
    std::future<BOOL> m_read;
    BOOL m_finished = 0;
    BOOL m_cancelled = 0;
};

} // namespace Application
