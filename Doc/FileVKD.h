// The scene document file (".VKD", magic "VKD "): the path of each model's PMX file with the model's
// placement, visibility, material display modes, bone poses, morph weights and motion (an embedded VMD
// body), and the document's current model and frame. The models themselves stay in their PMX files and
// are loaded again when a document is read.
//
//     CFileVKD file;
//     file.SetQuestion(&prompt);                 // what to do when a model file cannot be loaded
//     if (!file.LoadDocument(path, &docData, pStatus)) return PassThrough(pStatus);
//
// A reader that shows its progress reads the models one at a time; LoadDocument does the same in one go:
//
//     if (!file.BeginLoad(path, &docData, pStatus)) return PassThrough(pStatus);
//     while (file.GetNextRecord() < file.GetFileRecords().size())
//         if (!file.LoadNextModel(pStatus)) return PassThrough(pStatus);   // asks as LoadDocument asks
//     if (!file.EndLoad(pStatus)) return PassThrough(pStatus);
//
// Loading leaves every model with its motion built into its tracks, so that a document loaded and saved
// again without an edit gives the same bytes. Before anything is built the model records are read once
// without loading a model: a document of more than 256 models is refused, and the model files are
// counted in record order against 2 GB in all. A model file that would take the count past it is not
// read: the user is asked about it as about a model file that cannot be loaded, told why. No model
// file's read takes more than it was counted at: a file that has grown since is refused as changed, so
// that the count holds for what is read (a retry with another file counts that file in its place). A
// save refuses a document beyond these bounds, so that it never writes one that does not read back. A
// relative model path is taken from the document's folder; the path saved is the one the file was
// found at, absolute and spelt as on the disk.
//
// The user is asked about a model file once: the answer (leave it out, or read another file in its
// place) holds for every later record that names the same file, so that a scene of many copies of one
// model whose file cannot be read asks one question, not one for each copy.
//
// A load may be cancelled from any thread (RequestCancel); the model files being read stop at their
// next piece.
//
// A model that is left out (the user ignores its load failure, or its record has no path) keeps its
// place in the model order as a placeholder with an empty path that reads and drops the rest of its
// record; the document's open removes such models afterwards. Sections are matched to the model by
// position: a model keeps one entry per PMX record, entries the file lacks keep their defaults and
// file entries beyond the model's are read and dropped.
//
// The document file stands above both the file formats and the document model it fills, so it lives
// with the document model; the PMX and VMD files stand on their own.
#pragma once

#include "File/FileBase.h"
#include "Platform/String.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace DocData {
class CDocData;
class CDocModel;
} // namespace DocData

namespace V7KFileUtil {

class CModelRecordReadAhead;

using FileUtil::CFileMemory;

// What the loader asks the user when a model file cannot be loaded: an abort/retry/ignore message box
// with a warning icon, and an open-file dialog for retry. The application adapts its own dialogs.
class IModelFileQuestion {
public:
    // The message box buttons' answers.
    enum : uint32_t { AnswerAbort = 3, AnswerRetry = 4, AnswerIgnore = 5 };

    virtual uint32_t AskAbortRetryIgnore(const CString& text) = 0;
    // The chosen path, empty when the dialog is cancelled.
    virtual CString ChooseFileToOpen(const CString& filter, const CString& defaultExtension) = 0;

protected:
    ~IModelFileQuestion() = default;
};

// What one model record of a read file held, for diagnostics.
struct SVKDRecordInfo {
    CString name;
    CString path;           // as stored in the file
    uint32_t materialCount; // entries of each section in the file
    uint32_t boneCount;
    uint32_t morfCount;
    uint32_t hasMotion;
    uint32_t loaded; // 0 for a placeholder
};

// The HRESULT of a StatusTooLarge that names the bound of a document it would pass (the program's own
// values, with the customer bit set).
inline constexpr uint32_t HResultTooManyModels = 0xA0D00001;
inline constexpr uint32_t HResultModelFilesTooLarge = 0xA0D00002;
inline constexpr uint32_t HResultSceneNeedsMoreMemory = 0xA0D00003;

// What a model takes of memory once read and shown, at most, for each byte of its file: its vertices
// in the model's records and in the GPU buffer (which the software rasteriser keeps in the process),
// the rest of its records, its physics; the benchmark of a large model holds it there. Its textures,
// which are paid from the program's texture budget, are not counted.
inline constexpr uint64_t ModelMemoryPerFileByte = 5;

// The figures of a scene refused for the memory its models would need.
struct SMemoryShortage {
    uint64_t needed = 0;
    uint64_t available = 0;
};
// The user's words for it, naming both figures.
CString MemoryShortageReason(const SMemoryShortage& shortage);

// What a model file counts for against CFileVKD::MaxModelFileBytes: its size on the disk now; nothing
// when it cannot be measured or is longer than any load reads, since its load fails whatever the count.
uint64_t CountedModelFileBytes(const CString& path);
// Whether the document can take one more model, from the model file at path, and still be read back
// whole: StatusTooLarge naming the bound it would pass otherwise. The document's model files are
// counted as they are on the disk now, as a load counts them; *pLength is the length the file was
// measured at, which its load may not pass.
BOOL CheckRoomForModel(const DocData::CDocData& document, const CString& path, uint64_t* pLength,
                       CStatus* pStatus);
// The user's words for a refusal of the reader's own: a bound of the document passed, or a model file
// that changed after it was counted; null for any other failure.
const char16_t* ReaderRefusalReason(const CStatus& status);
// The first line of the question about a model file that cannot be loaded: the model it is of.
CString ModelFileQuestionFirstLine(const CString& modelName);

// A path as stored by a document written on Windows made into a path of this system: '\' becomes '/'
// and a drive letter ("C:") is dropped, so that the path starts at the root. Other paths stay as they
// are. Letter case is settled when the file is opened.
CString PathFromDocumentFile(const CString& stored);

class CFileVKD : public FileUtil::CFileBase {
public:
    static constexpr uint32_t MaxModels = 256;
    static constexpr uint64_t MaxModelFileBytes = uint64_t(2) << 30;

    CFileVKD();
    // A class that overrides LoadModelFile and reads ahead ends its loads (AbandonLoad) in its own
    // destructor: the workers call the override.
    ~CFileVKD() override;

    uint32_t GetMagic() const override;
    BOOL Serialize(CFileMemory& file, CStatus* pStatus) override;

    virtual BOOL SaveDocument(const CString& path, DocData::CDocData* pDocData, CStatus* pStatus);
    virtual BOOL LoadDocument(const CString& path, DocData::CDocData* pDocData, CStatus* pStatus);
    // The load of LoadDocument in its three parts: the document file and everything before its models
    // (the bounds a document must keep checked), one model record each LoadNextModel, and what follows
    // the models. A failing part ends the load; the document data keeps the models read so far.
    virtual BOOL BeginLoad(const CString& path, DocData::CDocData* pDocData, CStatus* pStatus);
    virtual BOOL LoadNextModel(CStatus* pStatus);
    virtual BOOL EndLoad(CStatus* pStatus);
    // While a load runs: the file's model records as BeginLoad found them (name and path only), and
    // the index of the record LoadNextModel reads next.
    const std::vector<SVKDRecordInfo>& GetFileRecords() const { return m_fileRecords; }
    uint32_t GetNextRecord() const { return m_nextRecord; }
    // How many worker threads read the model records of a load in parts ahead of LoadNextModel, side by
    // side: each record's model file, then the rest of the record into the model, its motion built into
    // its tracks. Each record's model is taken when LoadNextModel comes to it, and the user is asked
    // about a failed model file load then, as without them. 0 (the default): each LoadNextModel reads
    // its own record. LoadModelFile then runs on the workers. Takes effect at the next BeginLoad.
    void SetReadAheadWorkers(uint32_t workers) { m_readAheadWorkers = workers; }
    // Whether LoadNextModel can take the next record without waiting for its read ahead, after waiting
    // at most the given time for it; a reader that keeps a window responsive waits a slice at a time.
    BOOL WaitForNextModel(uint32_t milliseconds);
    // Stops a load in parts: the workers' model file reads stop at their next piece and are joined,
    // the models read ahead freed and the file idle again; the document data keeps the models read so
    // far.
    void AbandonLoad();
    // Callable from any thread while a load runs: the model files being read stop at their next piece,
    // nobody is asked about them, and the load fails with StatusCancelled (at the latest at its next
    // LoadNextModel).
    void RequestCancel() { m_cancel.Request(); }
    virtual BOOL SerializeModels(CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeMaterialSection(CFileMemory& file, uint32_t modelIndex, CStatus* pStatus);
    virtual BOOL SerializeBoneSection(CFileMemory& file, uint32_t modelIndex, CStatus* pStatus);
    virtual BOOL SerializeMorfSection(CFileMemory& file, uint32_t modelIndex, CStatus* pStatus);
    virtual BOOL SerializeMotionSection(CFileMemory& file, uint32_t modelIndex, CStatus* pStatus);

    // Null (the default): a model file that cannot be loaded fails the whole load, as Abort does.
    void SetQuestion(IModelFileQuestion* pQuestion) { m_pQuestion = pQuestion; }
    // The memory the system can give now. A document whose model files, each counted as
    // ModelMemoryPerFileByte times its bytes, would need more is refused before any model is read:
    // StatusTooLarge with HResultSceneNeedsMoreMemory, its figures in GetMemoryShortage. 0 (the
    // default): not checked.
    void SetAvailableMemory(uint64_t bytes) { m_availableMemory = bytes; }
    // The figures of the last load's refusal for memory; zero when it was not refused for it.
    const SMemoryShortage& GetMemoryShortage() const { return m_memoryShortage; }
    // The model records of the last load, in file order.
    const std::vector<SVKDRecordInfo>& GetRecords() const { return m_records; }
    // The model file whose failed load ended the last load (the user's Abort, or nobody to ask), as it
    // was looked for; empty when the document file itself failed or the load succeeded.
    const CString& GetAbortedModelPath() const { return m_abortedModelPath; }

    // Load and save the document through memory, as LoadDocument and SaveDocument do around their
    // disk access.
    BOOL LoadDocumentFromMemory(const void* pData, uint32_t size, DocData::CDocData* pDocData,
                                CStatus* pStatus);
    BOOL SaveDocumentToMemory(CFileMemory& file, DocData::CDocData* pDocData, CStatus* pStatus);

protected:
    // Loads the PMX file at path into the model within the limits; the document loader's only disk
    // access besides the document file itself.
    virtual BOOL LoadModelFile(DocData::CDocModel& model, const CString& path,
                               const FileUtil::SLoadLimits& limits, CStatus* pStatus);
    // The question about the model file at path whose load failed: its first line, and the reason
    // when the reader itself refused the file. A reader that can tell every failure in the user's words
    // asks its own.
    virtual CString ModelFileQuestion(const CString& modelName, const CString& path,
                                      const CStatus& failure) const;

private:
    // The parts of Serialize around the model records, and the records' count with its bounds.
    BOOL SerializeStart(CFileMemory& file, CStatus* pStatus);
    BOOL SerializeModelCount(CFileMemory& file, uint32_t* pCount, CStatus* pStatus);
    BOOL SerializeEnd(CFileMemory& file, CStatus* pStatus);
    BOOL SerializeModel(CFileMemory& file, uint32_t recordIndex, CStatus* pStatus);
    // What a record holds after its name and path, for the model at modelIndex.
    BOOL SerializeModelState(CFileMemory& file, DocData::CDocModel& model, uint32_t modelIndex,
                             CStatus* pStatus);
    BOOL SerializeNameAndPath(CFileMemory& file, DocData::CDocModel* pModel, CString* pName, CString* pPath,
                              CStatus* pStatus);
    // The model records read once without loading any model, for the bounds a document must keep.
    BOOL CheckModelFiles(CFileMemory& file, CStatus* pStatus);
    // The reading of every record with a model file begins on the workers, in record order.
    void StartReadingAhead();
    // On a worker: the record's model file loaded into the model and the rest of the record read into
    // it, as LoadNextModel reads it; info.loaded tells whether the model file loaded.
    BOOL ReadRecordAhead(uint32_t recordIndex, const CString& path, DocData::CDocModel& model,
                         SVKDRecordInfo& info, CStatus* pStatus);
    // The records over a copy of the reading position; start: where the copy begins in the file.
    BOOL CheckRecords(CFileMemory& records, uint64_t start, CStatus* pStatus);
    // Whether the model files counted fit the available memory.
    BOOL CheckMemoryForModels(CStatus* pStatus);
    // The folder of the document file being read; empty for a document read from memory.
    CString DocumentFolder() const;
    // The record's model file on the disk; empty when the record names none.
    CString ModelPathOnDisk(const CString& storedPath) const;
    // A new model loaded from the record's path (asking the user while that fails), or a placeholder;
    // *pReadAhead: the rest of the record was read into the model ahead, with the record's counts.
    BOOL LoadModel(uint32_t recordIndex, SVKDRecordInfo& record, DocData::CDocModel* pModel, BOOL* pReadAhead,
                   CStatus* pStatus);
    // Asks the user about the failed load of the record's model file at path until a retry loads, or
    // the user ignores the failure (a placeholder) or gives up (the failure ends the load). A file
    // answered for an earlier record is not asked about again: that answer is taken.
    BOOL AskWhileLoadFails(uint32_t recordIndex, const CString& name, CString path, CStatus& failure,
                           DocData::CDocModel* pModel, uint32_t* pLoaded, CStatus* pStatus);
    // The record's model from the file at path in place of its own, the record's share taken again
    // for that file; the failure in *pFailure.
    BOOL LoadInPlace(uint32_t recordIndex, const CString& path, DocData::CDocModel* pModel,
                     CStatus* pFailure);
    // What a record's model file may take of MaxModelFileBytes, as the records are checked in record
    // order (and again for a retry's file): its length on the disk, which its read may not pass, and
    // what it counts for; a file that does not fit counts for nothing and is not read.
    struct SModelFileShare {
        uint64_t length = 0;
        uint64_t counted = 0;
        bool fits = true;
    };
    SModelFileShare TakeShare(const CString& path);
    void ReleaseShare(uint32_t recordIndex);
    // The retry's model file at path in place of the record's own, whose share was released;
    // StatusTooLarge when it does not fit.
    BOOL TakeShareForRetry(uint32_t recordIndex, const CString& path, CStatus* pStatus);
    FileUtil::SLoadLimits LimitsOf(uint32_t recordIndex) const;
    BOOL SerializePlacement(CFileMemory& file, DocData::CDocModel& model, CStatus* pStatus);
    BOOL SerializeEmptyBlock(CFileMemory& file, CStatus* pStatus);
    // The section's count (the model's count when saving) and, per entry, the two names, the values
    // and an empty block. serializeEntry(i, scratch) serializes entry i of the model, or into scratch
    // values for an entry beyond the model's.
    template <class Names, class Entry>
    BOOL SerializeEntries(CFileMemory& file, uint32_t modelCount, uint32_t valueBytes, uint32_t* pFileCount,
                          Names names, Entry serializeEntry, CStatus* pStatus);
    DocData::CDocModel* ModelAt(uint32_t modelIndex, CStatus* pStatus);
    SVKDRecordInfo* CurrentRecord();

    DocData::CDocData* m_pDocData = nullptr;
    IModelFileQuestion* m_pQuestion = nullptr;
    std::vector<SVKDRecordInfo> m_records;
    CString m_abortedModelPath;
    // What the user answered about each model file of this load that failed, by the path it was
    // looked for at: the file read in its place, or empty when it is left out.
    std::map<std::u16string, CString> m_answeredFiles;
    // While CheckModelFiles runs: models are not loaded, their files are counted.
    BOOL m_checking = 0;
    // Each record's share, and what the shares count for together.
    std::vector<SModelFileShare> m_shares;
    uint64_t m_modelFileBytes = 0;
    uint64_t m_availableMemory = 0;
    SMemoryShortage m_memoryShortage;
    // Looked at by every model file read of a load, on the workers too.
    FileUtil::CLoadCancel m_cancel;
    // A load in parts: the document file's bytes, its records as checked and the next one to read.
    CFileMemory m_loading;
    std::vector<SVKDRecordInfo> m_fileRecords;
    uint32_t m_nextRecord = 0;
    // Where each record starts in m_loading, and where the last one ends.
    std::vector<uint64_t> m_recordStarts;
    uint32_t m_readAheadWorkers = 0;
    // Last: its workers are joined before any other member goes.
    std::unique_ptr<CModelRecordReadAhead> m_readAhead;
};

} // namespace V7KFileUtil
