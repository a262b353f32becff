// Opening a scene file into a new document step by step, so that the progress dialog shows which model
// is being read, the window keeps painting and the user may cancel. The steps, over the range 0 to
// 2N for a file of N model records:
//
//     0 .. N-1    read model record k: its model file (asking the user about one that cannot be
//                 loaded, as the scene file's reader asks) and its stored state, both of which worker
//                 threads read ahead from the start; its textures start decoding on worker threads.
//                 While a worker still reads the record, the step ends without moving on, so that the
//                 dialog stays responsive; a cancel stops the workers' reads at their next piece
//     N .. N+M-1  build the mesh of the i-th of the M models read in the document's world, and of
//                 the models after it while the step's slice of the device-manager lock lasts
//     2N          restore the stored frame and prepare the tracked hands
//
// Reading needs no device-manager lock (the models go into the document's own store); each build and
// the last step take it. The world's frames are held from the start to the end, so that the render
// thread, which draws between the steps, neither moves nor steps the half-built scene: the document
// comes out as one that was built in one go. A finished open leaves them held: the document's
// activation in the device manager lets them go. A run that fails or is cancelled leaves nothing
// behind: the meshes leave the world, the models the document, and the budget gets its shares back.
//
//     CSceneOpenProcedure procedure(document);
//     if (!procedure.ReadStart(path, pStatus)) ...;      // the file's start; its record count
//     runner.RunProcedure(procedure, caption);           // or the steps straight through
//     if (!procedure.IsFinished()) procedure.Abandon();
#pragma once

#include "Doc/FileVKD.h"
#include "Doc/ProgressProcedure.h"
#include "Marovindle/Core/MarovindleDoc.h"

#include <memory>

namespace Direct3DUtil {
class CTextureFilePrefetch;
} // namespace Direct3DUtil

namespace Platform {
class IClock;
} // namespace Platform

namespace Application {

class CSceneOpenProcedure final : public DocData::CProgressProcedureBase {
public:
    explicit CSceneOpenProcedure(CMarovindleDoc& document);
    ~CSceneOpenProcedure() override;

    // Reads the file and what stands before its models; a failure has its message among the messages.
    BOOL ReadStart(const CString& path, CStatus* pStatus);
    uint32_t GetModelRecordCount() const { return m_records; }

    void GetRange(uint32_t* pFirst, uint32_t* pLast) const override;
    BOOL Begin(CStatus* pStatus) override;
    BOOL Step(uint32_t* pCurrent, CStatus* pStatus) override;
    BOOL IsFinished() const override { return m_finished; }
    // The user's cancel: as Abandon, and the open ends as cancelled.
    void Cancel() override;
    CString GetStepCaption() const override;

    // Takes back everything the steps so far did; nothing happens once the open has finished.
    void Abandon();
    BOOL IsCancelled() const { return m_cancelled; }
    // The failure that ended the steps (a success when none did).
    CStatus& GetFailure() { return m_failure; }
    // What the user is to be told once the steps are over and the lock is free.
    const std::vector<CMarovindleDoc::SOpenMessages::SMessage>& GetMessages() const {
        return m_messages.shown;
    }

private:
    // The scene file's reader: its question about a model file that cannot be loaded names the file
    // and the reason, as the message after the user gives up on it does.
    class CSceneFile final : public V7KFileUtil::CFileVKD {
    protected:
        CString ModelFileQuestion(const CString& modelName, const CString& path,
                                  const CStatus& failure) const override;
    };

    BOOL ReadModel(uint32_t record, CStatus* pStatus);
    BOOL EndReading(CStatus* pStatus);
    // Builds the model's mesh and, while the step's slice of the lock lasts, those of the models after it.
    BOOL BuildModel(uint32_t model, CStatus* pStatus);
    Platform::IClock& Clock() const;
    BOOL Finish(CStatus* pStatus);
    BOOL HoldWorldFrames(BOOL held, CStatus* pStatus);
    // The file that failed is the scene file or the model file whose load the user gave up on.
    void TellLoadFailed(const CStatus& status);
    // Ends a step that failed: the open's failure keeps the status.
    BOOL Fail(CStatus* pStatus);
    uint32_t FirstBuildStep() const { return GetModelRecordCount(); }
    uint32_t LastStep() const { return 2 * GetModelRecordCount(); }

    CMarovindleDoc& m_document;
    CSceneFile m_file;
    CString m_path;
    std::unique_ptr<Direct3DUtil::CTextureFilePrefetch> m_prefetch;
    CMarovindleDoc::SOpenMessages m_messages;
    CStatus m_failure;
    // The file's model records, the step the next Step runs, and the models the reading left.
    uint32_t m_records = 0;
    uint32_t m_next = 0;
    uint32_t m_models = 0;
    BOOL m_finished = 0;
    BOOL m_cancelled = 0;
    BOOL m_abandoned = 0;
};

} // namespace Application
