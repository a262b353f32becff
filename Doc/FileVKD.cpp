/*
 * Reads and writes a scene document: a magic number and version, one record per model (name, model
 * file path, placement, and material, bone, morph and motion state), then the active model index
 * and the frame. The same Serialize methods run in both directions, and GetMode() decides which
 * way values move. A load goes over the records twice: once with m_checking set, into placeholder
 * models, to find record starts and share out the model file bytes, then again to fill the
 * caller's document. A disk load is split into BeginLoad, one LoadNextModel per record and
 * EndLoad, while workers may read records ahead from the same bytes. A model file that fails to
 * load is put to m_pQuestion, which can abort, ignore it or name another file.
 */
#include "Doc/FileVKD.h"

#include "Doc/DocData.h"
#include "Doc/DocMotionExport.h"
#include "Doc/ModelRecordReadAhead.h"
#include "File/FilePath.h"
#include "File/TextBuf.h"
#include "Platform/SafeFile.h"
#include "Platform/TextCodec.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

namespace V7KFileUtil {

using DocData::CDocModel;
using FileUtil::CTextBuf;

namespace {

// Stamped on saved documents. A load overwrites the read version with the file's own, and the
// placement conversion depends on that value.
constexpr uint8_t VersionMajor = 0, VersionMinor = 8, VersionBuild = 5, VersionRevision = 0;
// The smallest model record: name and path counts, placement, visible, three section counts, block,
// has motion, block.
constexpr uint64_t MinimumRecordBytes = 4 + 4 + 64 + 4 + 3 * 4 + 4 + 4 + 4;
// Every section entry carries two name counts and a block count besides its values.
constexpr uint64_t EntryOverheadBytes = 3 * 4;

// Description and pattern pairs separated by bars and closed by two bars. Handed to the file
// chooser together with the extension when the user answers Retry.
constexpr char16_t ModelFileFilter[] = u"PMX Files(*.pmx)|*.pmx|X Files(*.x)|*.x|All Files(*.*)|*.*||";
constexpr char16_t ModelFileExtension[] = u".x";

bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Fails when a document of that many models, whose model files count for that many bytes, would not
// be read back whole.
BOOL CheckBounds(uint32_t models, uint64_t modelFileBytes, CStatus* pStatus) {
    if (models > CFileVKD::MaxModels)
        return ErrorReturnHr(pStatus, StatusTooLarge, HResultTooManyModels);
    if (modelFileBytes > CFileVKD::MaxModelFileBytes)
        return ErrorReturnHr(pStatus, StatusTooLarge, HResultModelFilesTooLarge);
    return SuccessReturn(pStatus);
}

// A file that is missing or can't be measured has length 0 rather than raising an error here; its
// failure shows when the file is actually loaded.
uint64_t ModelFileLength(const CString& path) {
    std::error_code unreadable;
    const uintmax_t size = std::filesystem::file_size(Platform::Utf16ToUtf8(path), unreadable);
    return unreadable ? 0 : uint64_t(size);
}

// A file above the single-file limit counts as nothing towards the scene's total. Its real length
// is still kept in the share, so the load of that file is given the true figure.
uint64_t CountedLength(uint64_t length) {
    return length > FileUtil::MaxLoadFileLength ? 0 : length;
}

// Sums per model, not per file: two models from the same 10 MB file count 20 MB. A model that
// can't be looked up adds nothing, and its status is cleared so that it doesn't leak into the
// caller's result.
uint64_t DocumentModelFileBytes(const DocData::CDocData& document) {
    uint64_t bytes = 0;
    const DocData::CDocData::ModelOrder& order = document.GetModelOrder();
    for (uint32_t i = 0; i < order.GetCount(); ++i) {
        CStatus status;
        DocData::CDocModelHandle handle = *order.GetAt(i);
        const CDocModel* pModel = handle.GetConst(&status);
        if (pModel)
            bytes += CountedModelFileBytes(pModel->GetModelFile().GetPath());
        status.Clear();
    }
    return bytes;
}

// Bytes as the user reads them: in GB with one decimal from 1 GB on, in MB below (units of 2^30 and
// 2^20 bytes, as the system counts memory).
CString MemoryFigure(uint64_t bytes) {
    // MB figures are rounded up, so any non-zero amount shows as at least 1 MB: 10,000,000 bytes
    // are 9.54 units and read "10 MB". From 2^30 bytes on the figure has one decimal:
    // 1,610,612,736 bytes read "1.5 GB".
    constexpr double MiB = double(1 << 20), GiB = double(1 << 30);
    if (double(bytes) >= GiB)
        return CString::Formatted(u"%.1f GB", double(bytes) / GiB);
    return CString::Formatted(u"%.0f MB", std::ceil(double(bytes) / MiB));
}

// The values of one bone entry as the file holds them.
struct STBoneState {
    uint32_t displayFlag;
    float rotation[4]; // quaternion x, y, z, w
    float translation[3];
    uint32_t ikEnabled;
};
// The struct goes to and from the file as raw bytes, so its layout is the file format: 4 + 16 + 12
// + 4 bytes without padding. Adding or reordering a field would make existing documents
// unreadable.
static_assert(sizeof(STBoneState) == 36);

} // namespace

uint64_t CountedModelFileBytes(const CString& path) {
    return CountedLength(ModelFileLength(path));
}

// Asks whether one more model would still give a document that can be read back, counting the new
// file on top of the models already present. *pLength is set before the check, so the caller has
// it on refusal too; it is 0 for a file that can't be measured.
BOOL CheckRoomForModel(const DocData::CDocData& document, const CString& path, uint64_t* pLength,
                       CStatus* pStatus) {
    *pLength = ModelFileLength(path);
    if (!CheckBounds(document.GetModelOrder().GetCount() + 1,
                     DocumentModelFileBytes(document) + CountedLength(*pLength), pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Returns null for a failure that has no wording here, and ModelFileQuestion then shows its first
// line alone. Status and HRESULT are compared together, because StatusTooLarge stands for several
// different refusals.
const char16_t* ReaderRefusalReason(const CStatus& status) {
    const uint32_t code = status.GetStatus(), hresult = status.GetHResult();
    if (code == StatusTooLarge && hresult == HResultTooManyModels)
        return u"シーンに入れられるモデルは256個までです。";
    if (code == StatusTooLarge && hresult == HResultModelFilesTooLarge)
        return u"シーンのモデルファイルは合わせて2 GBまでです。";
    if (code == StatusOpenFailed && hresult == uint32_t(FileUtil::HResultFileChanged))
        return u"読み込みの間にファイルが変わりました。";
    return nullptr;
}

CString MemoryShortageReason(const SMemoryShortage& shortage) {
    return CString::Formatted(u"シーンのモデルを開くには約%sのメモリが必要ですが、空いているのは%sです。",
                              MemoryFigure(shortage.needed), MemoryFigure(shortage.available));
}

CString ModelFileQuestionFirstLine(const CString& modelName) {
    return CString(u"\"") + modelName + u"\"のモデルファイル読み込みでエラーが発生しました。";
}

// Turns a stored Windows path into one with forward slashes and no drive: "C:\Models\a.pmx"
// becomes "/Models/a.pmx". A path without a drive letter only has its slashes changed, so
// "Models\a.pmx" stays relative.
CString PathFromDocumentFile(const CString& stored) {
    std::u16string path = stored.Str();
    std::replace(path.begin(), path.end(), u'\\', u'/');
    if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':')
        path.erase(0, 2);
    return CString(std::move(path));
}

CFileVKD::CFileVKD() {
    // The read version is only a starting value: SerializeStart reads the document's version over
    // it.
    GetReadVersion() = FileUtil::CFileVersion(VersionMajor, VersionMinor, VersionBuild, VersionRevision);
    GetWriteVersion() = GetReadVersion();
}

CFileVKD::~CFileVKD() {
    // Workers call back into this object and read its buffer, so they must be stopped before the
    // members go away.
    AbandonLoad();
}

uint32_t CFileVKD::GetMagic() const {
    return FileUtil::MakeMagic('V', 'K', 'D', ' ');
}

// The document is borrowed for the length of the call. m_pDocData is reset on failure as well,
// since several methods take a non-null pointer to mean that a document is being worked on.
BOOL CFileVKD::SaveDocument(const CString& path, DocData::CDocData* pDocData, CStatus* pStatus) {
    m_pDocData = pDocData;
    const BOOL saved = SaveFile(path, pStatus);
    m_pDocData = nullptr;
    if (!saved)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Runs the stepwise load in one go. No clean-up is needed on the failure paths, because the step
// that failed has already abandoned the load.
BOOL CFileVKD::LoadDocument(const CString& path, DocData::CDocData* pDocData, CStatus* pStatus) {
    if (!BeginLoad(path, pDocData, pStatus))
        return PassThrough(pStatus);
    while (m_nextRecord < m_fileRecords.size())
        if (!LoadNextModel(pStatus))
            return PassThrough(pStatus);
    if (!EndLoad(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Leaves the load open on success: m_loading, m_pDocData and the record tables stay in place until
// EndLoad or AbandonLoad, so the caller must keep the document alive that long. Any load still
// open is dropped first. The whole document file is read into memory here, and the cancel can
// already stop that read.
BOOL CFileVKD::BeginLoad(const CString& path, DocData::CDocData* pDocData, CStatus* pStatus) {
    AbandonLoad();
    Platform::CInputFile disk;
    if (!disk.Open(Platform::Utf16ToUtf8(path)))
        return ErrorReturnHr(pStatus, StatusOpenFailed, uint32_t(disk.GetResult()));
    if (!ReadDiskFile(disk, m_loading, FileUtil::SLoadLimits{FileUtil::MaxLoadFileLength, &m_cancel},
                      pStatus))
        return PassThrough(pStatus);
    BeginFile(path, ModeLoad, pStatus);
    m_pDocData = pDocData;
    uint32_t count = 0;
    // SerializeStart also runs the checking pass, which fills m_fileRecords, m_recordStarts and
    // m_shares. The count is then read again from the real position, which the checking pass left
    // untouched.
    if (!SerializeStart(m_loading, pStatus) || !SerializeModelCount(m_loading, &count, pStatus)) {
        AbandonLoad();
        return PassThrough(pStatus);
    }
    m_fileRecords.resize(count);
    // Workers may start only now: they use the read version, the record starts and the shares, and
    // none of these may change size while they run.
    if (m_readAheadWorkers != 0)
        StartReadingAhead();
    return SuccessReturn(pStatus);
}

// The paths are the ones LoadModel looks for first; a model file that does not fit is not read.
void CFileVKD::StartReadingAhead() {
    std::vector<CString> paths;
    // A record whose file doesn't fit gets an empty path instead of being left out, so that index
    // i means the same record in the paths, m_shares and m_recordStarts.
    for (uint32_t i = 0; i < m_fileRecords.size(); ++i)
        paths.push_back(m_shares[i].fits ? ModelPathOnDisk(m_fileRecords[i].path) : CString());
    m_readAhead = std::make_unique<CModelRecordReadAhead>(
        m_readAheadWorkers, std::move(paths),
        [this](uint32_t record, const CString& path, CDocModel& model, SVKDRecordInfo& info,
               CStatus* pStatus) { return ReadRecordAhead(record, path, model, info, pStatus); });
}

// A reader of its own reads the rest of the record over the record's bytes, into a document of its
// own: the workers share nothing of this file's but its bytes and LoadModelFile.
BOOL CFileVKD::ReadRecordAhead(uint32_t recordIndex, const CString& path, CDocModel& model,
                               SVKDRecordInfo& info, CStatus* pStatus) {
    if (!LoadModelFile(model, path, LimitsOf(recordIndex), pStatus))
        return PassThrough(pStatus);
    // Set as soon as the model file is in, before the rest of the record is tried. LoadModel uses
    // it to tell a bad model file, which the user is asked about, from a bad record, which fails
    // the document.
    info.loaded = 1;
    CFileVKD reader;
    // The placement's units depend on the document's version, and this reader never sees the file
    // header, so it must be given the version.
    reader.GetReadVersion() = GetReadVersion();
    if (!reader.BeginFile(GetCurrentPath(), ModeLoad, pStatus))
        return PassThrough(pStatus);
    DocData::CDocData document;
    reader.m_pDocData = &document;
    // The sections write their counts into the last record, and the motion section builds tracks
    // only when that record is marked as loaded.
    reader.m_records.push_back({});
    reader.m_records.back().loaded = 1;
    CFileMemory record;
    // m_recordStarts has one entry more than there are records, so the end of the last record is
    // found the same way as the others.
    const uint64_t start = m_recordStarts[recordIndex];
    record.AttachForReading(m_loading.GetData() + start, uint32_t(m_recordStarts[recordIndex + 1] - start));
    CString name;
    CString storedPath;
    DocData::CDocModelHandle handle;
    uint32_t modelIndex = 0;
    if (!reader.SerializeNameAndPath(record, nullptr, &name, &storedPath, pStatus) ||
        !document.AddModel(std::move(model), &handle, pStatus) ||
        !document.AddModelHandle(handle, &modelIndex, pStatus))
        return PassThrough(pStatus);
    CDocModel* pRead = reader.ModelAt(modelIndex, pStatus);
    if (!pRead || !reader.SerializeModelState(record, *pRead, modelIndex, pStatus))
        return PassThrough(pStatus);
    // The model was moved into the private document only so that the section methods could find it
    // by index; it is moved out again before that document is destroyed. The info returned has no
    // name or path, which LoadModel fills in from its own record.
    model = std::move(*pRead);
    info = reader.m_records.back();
    return SuccessReturn(pStatus);
}

BOOL CFileVKD::LoadNextModel(CStatus* pStatus) {
    if (m_pDocData == nullptr || m_nextRecord >= m_fileRecords.size())
        return ErrorReturn(pStatus, StatusWrongState);
    // Looked at before the record is begun. AbandonLoad clears the request, so the cancelled
    // status has to be reported here or it would be lost.
    if (m_cancel.IsRequested()) {
        AbandonLoad();
        return ErrorReturn(pStatus, StatusCancelled);
    }
    if (!SerializeModel(m_loading, m_nextRecord++, pStatus)) {
        AbandonLoad();
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// Must follow the last LoadNextModel, because the trailer is read from wherever the last record
// ended. AbandonLoad serves as the ordinary clean-up here and runs on success too, but only after
// the trailer has been read from the buffer it frees.
BOOL CFileVKD::EndLoad(CStatus* pStatus) {
    if (m_pDocData == nullptr || m_nextRecord < m_fileRecords.size())
        return ErrorReturn(pStatus, StatusWrongState);
    const BOOL ended = SerializeEnd(m_loading, pStatus);
    AbandonLoad();
    if (!ended)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Returns 1 at once when there is nothing to wait for: no reading ahead, or no record left. A
// caller can therefore wait and then call LoadNextModel without knowing whether workers are in
// use.
BOOL CFileVKD::WaitForNextModel(uint32_t milliseconds) {
    if (!m_readAhead || m_nextRecord >= m_fileRecords.size())
        return 1;
    return m_readAhead->WaitFor(m_nextRecord, milliseconds);
}

// Nothing runs afterwards: the cancel is free for the next load.
void CFileVKD::AbandonLoad() {
    // The order matters. The request makes running reads stop early, the reset ends the workers,
    // and only then may the cancel be cleared and the buffer and tables they read be released.
    m_cancel.Request();
    m_readAhead.reset();
    m_cancel.Clear();
    if (GetMode() != ModeIdle)
        EndFile();
    m_pDocData = nullptr;
    m_loading.FreeBuffer();
    m_fileRecords.clear();
    m_recordStarts.clear();
    m_nextRecord = 0;
}

// Takes the whole document through Serialize instead of the separate steps. Reading ahead isn't
// started on this path, so each model file is loaded when its record is reached.
BOOL CFileVKD::LoadDocumentFromMemory(const void* pData, uint32_t size, DocData::CDocData* pDocData,
                                      CStatus* pStatus) {
    m_cancel.Clear();
    m_pDocData = pDocData;
    const BOOL loaded = LoadFromMemory(pData, size, pStatus);
    m_pDocData = nullptr;
    if (!loaded)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CFileVKD::SaveDocumentToMemory(CFileMemory& file, DocData::CDocData* pDocData, CStatus* pStatus) {
    m_pDocData = pDocData;
    const BOOL saved = SaveToMemory(file, pStatus);
    m_pDocData = nullptr;
    if (!saved)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// BeginLoad, LoadNextModel and EndLoad go through the same parts in the same order; a change to
// the layout has to hold for both routes.
BOOL CFileVKD::Serialize(CFileMemory& file, CStatus* pStatus) {
    if (!SerializeStart(file, pStatus) || !SerializeModels(file, pStatus) || !SerializeEnd(file, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CFileVKD::SerializeStart(CFileMemory& file, CStatus* pStatus) {
    if (m_pDocData == nullptr)
        return ErrorReturn(pStatus, StatusWrongState);
    // Answers about failed model files last for one load: a file ignored last time is asked about
    // again.
    m_records.clear();
    m_abortedModelPath.Empty();
    m_answeredFiles.clear();
    const bool loading = GetMode() == ModeLoad;
    FileUtil::CFileVersion& version = loading ? GetReadVersion() : GetWriteVersion();
    // The version must be read before CheckModelFiles, which runs the record code that depends on
    // it. A save skips that check.
    if (!SerializeMagic(file, pStatus) || !SerializeData(file, version.GetVersion(), 4, pStatus) ||
        !SerializeEmptyBlock(file, pStatus) || (loading && !CheckModelFiles(file, pStatus)))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Both values are taken from the document first, so a save writes them and a load reads over the
// local copies. The document is changed only after both values and the block have been read.
BOOL CFileVKD::SerializeEnd(CFileMemory& file, CStatus* pStatus) {
    const bool loading = GetMode() == ModeLoad;
    uint32_t activeIndex = m_pDocData->GetActiveModelIndex();
    uint32_t frame = m_pDocData->GetFrame();
    if (!SerializeValue(file, activeIndex, pStatus) || !SerializeValue(file, frame, pStatus) ||
        !SerializeEmptyBlock(file, pStatus))
        return PassThrough(pStatus);
    if (loading) {
        // An index that names no model would make every later look-up of the current model fail.
        m_pDocData->GetActiveModelIndex() =
            activeIndex < m_pDocData->GetModelOrder().GetCount() ? activeIndex : 0;
        m_pDocData->GetFrame() = frame;
    }
    if (!CFileBase::Serialize(file, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CFileVKD::SerializeModelCount(CFileMemory& file, uint32_t* pCount, CStatus* pStatus) {
    if (m_pDocData == nullptr)
        return ErrorReturn(pStatus, StatusWrongState);
    // A load reads the file's count over this one. The size test multiplies in 64 bits, so a huge
    // count can't wrap: at 100 bytes for the smallest record, a count of 3 needs at least 300
    // bytes left.
    uint32_t count = m_pDocData->GetModelOrder().GetCount();
    if (!SerializeValue(file, count, pStatus))
        return PassThrough(pStatus);
    // A damaged count must not start a long loop over records the file cannot hold.
    if (GetMode() == ModeLoad && count * MinimumRecordBytes > file.GetRemaining())
        return ErrorReturn(pStatus, StatusShortRead);
    // Only a save counts the model files: a load counts each record's as it comes to it.
    if (!CheckBounds(count, GetMode() == ModeSave ? DocumentModelFileBytes(*m_pDocData) : 0, pStatus))
        return PassThrough(pStatus);
    *pCount = count;
    return SuccessReturn(pStatus);
}

BOOL CFileVKD::SerializeModels(CFileMemory& file, CStatus* pStatus) {
    uint32_t count = 0;
    if (!SerializeModelCount(file, &count, pStatus))
        return PassThrough(pStatus);
    for (uint32_t i = 0; i < count; ++i) {
        if (!SerializeModel(file, i, pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// On a load the record always adds a model, even an empty one when its file was ignored, so that
// the later sections still have a model to be read against. From there on the index given by
// AddModelHandle is used, not the record's.
BOOL CFileVKD::SerializeModel(CFileMemory& file, uint32_t recordIndex, CStatus* pStatus) {
    m_records.push_back({});
    // This reference stays valid only while m_records doesn't grow, so nothing called from here
    // may push another record.
    SVKDRecordInfo& record = m_records.back();
    uint32_t modelIndex = recordIndex;
    CDocModel* pModel = nullptr;
    if (GetMode() == ModeLoad) {
        CDocModel model;
        BOOL readAhead = 0;
        DocData::CDocModelHandle handle;
        if (!SerializeNameAndPath(file, nullptr, &record.name, &record.path, pStatus) ||
            !LoadModel(recordIndex, record, &model, &readAhead, pStatus) ||
            !m_pDocData->AddModel(std::move(model), &handle, pStatus) ||
            !m_pDocData->AddModelHandle(handle, &modelIndex, pStatus))
            return PassThrough(pStatus);
        // The model holds the rest of a record read ahead already.
        if (readAhead) {
            // The name and path have been read at this point. With the position at 1100 and the
            // next record starting at 5000, 3900 bytes are skipped, and the next record is read
            // from its proper place.
            file.Skip(m_recordStarts[recordIndex + 1] - file.GetPosition());
            return SuccessReturn(pStatus);
        }
        pModel = ModelAt(modelIndex, pStatus);
    } else {
        pModel = ModelAt(modelIndex, pStatus);
        if (pModel && !SerializeNameAndPath(file, pModel, &record.name, &record.path, pStatus))
            return PassThrough(pStatus);
        record.loaded = 1;
    }
    if (!pModel || !SerializeModelState(file, *pModel, modelIndex, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CFileVKD::SerializeModelState(CFileMemory& file, CDocModel& model, uint32_t modelIndex,
                                   CStatus* pStatus) {
    // The order of these calls is the order in the file. The model's own file must be loaded
    // before this, because the sections size their tables by its material, bone and morph counts.
    if (!SerializePlacement(file, model, pStatus) || !SerializeValue(file, model.GetVisible(), pStatus) ||
        !SerializeMaterialSection(file, modelIndex, pStatus) ||
        !SerializeBoneSection(file, modelIndex, pStatus) ||
        !SerializeMorfSection(file, modelIndex, pStatus) || !SerializeEmptyBlock(file, pStatus) ||
        !SerializeMotionSection(file, modelIndex, pStatus) || !SerializeEmptyBlock(file, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Both texts are UTF-16LE whatever the model file's encoding.
BOOL CFileVKD::SerializeNameAndPath(CFileMemory& file, CDocModel* pModel, CString* pName, CString* pPath,
                                    CStatus* pStatus) {
    // With a model the texts come from it and are written; without one the buffers start empty and
    // are filled from the file. Either way the caller gets the name and path that the record
    // holds.
    CTextBuf name;
    CTextBuf path;
    if (pModel) {
        name.SetText(pModel->GetModelFile().GetModelName().GetText());
        path.SetText(pModel->GetModelFile().GetPath());
    }
    if (!SerializeTextBuf(file, name, CTextBuf::EncodingUtf16, pStatus) ||
        !SerializeTextBuf(file, path, CTextBuf::EncodingUtf16, pStatus))
        return PassThrough(pStatus);
    *pName = name.GetText();
    *pPath = path.GetText();
    return SuccessReturn(pStatus);
}

// The records are read over a copy of the reading position into a document of placeholders, which
// costs what the document file holds and no more.
BOOL CFileVKD::CheckModelFiles(CFileMemory& file, CStatus* pStatus) {
    CFileMemory records;
    // A separate view of the remaining bytes: the caller's position doesn't move, so the real pass
    // starts at the same model count.
    records.AttachForReading(file.GetData() + file.GetPosition(), uint32_t(file.GetRemaining()));
    DocData::CDocData placeholders;
    DocData::CDocData* const pDocData = m_pDocData;
    m_pDocData = &placeholders;
    m_checking = 1;
    m_shares.clear();
    m_modelFileBytes = 0;
    m_memoryShortage = {};
    const BOOL read = CheckRecords(records, file.GetPosition(), pStatus) && CheckMemoryForModels(pStatus);
    m_pDocData = pDocData;
    m_checking = 0;
    // The records found become m_fileRecords, whose paths feed the reading ahead. m_records must
    // be empty again, as the real pass adds its own record for each model.
    m_fileRecords = std::move(m_records);
    m_records.clear();
    if (!read)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// The models' records as SerializeModels reads them, noting where each one starts in the document
// file (start: where records starts), and where the last one ends.
BOOL CFileVKD::CheckRecords(CFileMemory& records, uint64_t start, CStatus* pStatus) {
    uint32_t count = 0;
    if (!SerializeModelCount(records, &count, pStatus))
        return PassThrough(pStatus);
    m_recordStarts.clear();
    for (uint32_t i = 0; i < count; ++i) {
        // Positions in records are relative to where it was attached, while m_recordStarts holds
        // offsets into the whole document. With a start of 12 and the 4-byte count read, the first
        // record is noted at 16.
        m_recordStarts.push_back(start + records.GetPosition());
        if (!SerializeModel(records, i, pStatus))
            return PassThrough(pStatus);
    }
    m_recordStarts.push_back(start + records.GetPosition());
    return SuccessReturn(pStatus);
}

BOOL CFileVKD::CheckMemoryForModels(CStatus* pStatus) {
    // Only files that got a share are in the sum. An available memory of 0 switches the test off,
    // and a need exactly equal to what is available passes.
    const uint64_t needed = m_modelFileBytes * ModelMemoryPerFileByte;
    if (m_availableMemory != 0 && needed > m_availableMemory) {
        m_memoryShortage = {needed, m_availableMemory};
        return ErrorReturnHr(pStatus, StatusTooLarge, HResultSceneNeedsMoreMemory);
    }
    return SuccessReturn(pStatus);
}

CString CFileVKD::DocumentFolder() const {
    const std::filesystem::path document(Platform::Utf16ToUtf8(GetCurrentPath()));
    return CString(Platform::Utf8ToUtf16(document.parent_path().string()));
}

CString CFileVKD::ModelPathOnDisk(const CString& storedPath) const {
    return FileUtil::PathOnDisk(PathFromDocumentFile(storedPath), DocumentFolder());
}

// Success doesn't mean that a model was loaded: with an empty path or an ignored file the call
// succeeds, record.loaded stays 0 and *pModel remains empty. *pReadAhead is set only when the
// model already holds the whole record, which tells SerializeModel to skip the rest of it.
BOOL CFileVKD::LoadModel(uint32_t recordIndex, SVKDRecordInfo& record, CDocModel* pModel, BOOL* pReadAhead,
                         CStatus* pStatus) {
    record.loaded = 0;
    const CString path = ModelPathOnDisk(record.path);
    // The checking pass opens no model file; it only measures it and takes its share. Shares are
    // added in record order, which is why the later pass can look them up by recordIndex.
    if (m_checking) {
        m_shares.push_back(TakeShare(path));
        return SuccessReturn(pStatus);
    }
    if (path.IsEmpty())
        return SuccessReturn(pStatus);
    CDocModel attempt;
    CStatus loadStatus;
    // The refusal is made up here without reading the file, so the user can still ignore the model
    // or choose a smaller file.
    if (!m_shares[recordIndex].fits) {
        ErrorReturnHr(&loadStatus, StatusTooLarge, HResultModelFilesTooLarge);
    } else if (m_readAhead) {
        SVKDRecordInfo read{};
        const BOOL wholeRecord = m_readAhead->Take(recordIndex, &attempt, &read, &loadStatus);
        // A record whose model file loaded fails, if at all, where its reading here would have failed.
        if (read.loaded) {
            *pStatus = std::move(loadStatus);
            // The model file itself was fine and the rest of the record is damaged. Another model
            // file wouldn't help, so nobody is asked.
            if (!wholeRecord)
                return PassThrough(pStatus);
            *pModel = std::move(attempt);
            read.name = record.name;
            read.path = record.path;
            record = std::move(read);
            *pReadAhead = 1;
            return SuccessReturn(pStatus);
        }
    } else if (LoadModelFile(attempt, path, LimitsOf(recordIndex), &loadStatus)) {
        *pModel = std::move(attempt);
        record.loaded = 1;
        return SuccessReturn(pStatus);
    }
    if (!AskWhileLoadFails(recordIndex, record.name, path, loadStatus, pModel, &record.loaded, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CFileVKD::AskWhileLoadFails(uint32_t recordIndex, const CString& name, CString path, CStatus& failure,
                                 CDocModel* pModel, uint32_t* pLoaded, CStatus* pStatus) {
    // Answers are filed under the path the document names, not under the replacement, because
    // later records name the same path. An empty answer means ignore; any other is the file to
    // read instead. path itself changes as replacements are tried, so the key is copied first.
    const std::u16string named = path.Str();
    const auto answered = m_answeredFiles.find(named);
    if (answered != m_answeredFiles.end() && !m_cancel.IsRequested()) {
        // The share of the file that failed is given back before the replacement takes one;
        // otherwise this record would be counted twice.
        ReleaseShare(recordIndex);
        failure.Clear();
        if (answered->second.IsEmpty())
            return SuccessReturn(pStatus);
        path = answered->second;
        if (LoadInPlace(recordIndex, path, pModel, &failure)) {
            *pLoaded = 1;
            return SuccessReturn(pStatus);
        }
        // The file read in its place fails for this record: that failure is asked about.
    }
    for (;;) {
        // A cancelled read is no failure of the model file: nobody is asked about it.
        if (m_cancel.IsRequested()) {
            failure.Clear();
            return ErrorReturn(pStatus, StatusCancelled);
        }
        // Without anyone to ask, the failure counts as an abort and fails the load. Any answer
        // other than Ignore and Retry is treated the same way.
        const uint32_t answer = m_pQuestion
                                    ? m_pQuestion->AskAbortRetryIgnore(ModelFileQuestion(name, path, failure))
                                    : uint32_t(IModelFileQuestion::AnswerAbort);
        if (answer != IModelFileQuestion::AnswerIgnore && answer != IModelFileQuestion::AnswerRetry) {
            m_abortedModelPath = path;
            *pStatus = std::move(failure);
            return PassThrough(pStatus);
        }
        // May run several times for one record, for instance when Retry is answered but no file is
        // chosen. The second call subtracts 0, because the first one cleared the counted bytes.
        ReleaseShare(recordIndex);
        // The user was told and goes on: the failure is not the document's, however it failed.
        if (answer == IModelFileQuestion::AnswerIgnore) {
            failure.Clear();
            m_answeredFiles[named] = CString();
            return SuccessReturn(pStatus);
        }
        // No file chosen: the question comes again about the file that failed, as it failed.
        const CString chosen =
            FileUtil::PathOnDisk(m_pQuestion->ChooseFileToOpen(ModelFileFilter, ModelFileExtension));
        if (chosen.IsEmpty())
            continue;
        path = chosen;
        failure.Clear();
        if (LoadInPlace(recordIndex, path, pModel, &failure)) {
            m_answeredFiles[named] = path;
            *pLoaded = 1;
            return SuccessReturn(pStatus);
        }
    }
}

// The file is read into a model of its own and moved over only on success, so a failed attempt
// leaves *pModel as it was. A share taken for a file that then fails stays counted until the
// caller releases it.
BOOL CFileVKD::LoadInPlace(uint32_t recordIndex, const CString& path, CDocModel* pModel, CStatus* pFailure) {
    CDocModel attempt;
    if (!TakeShareForRetry(recordIndex, path, pFailure) ||
        !LoadModelFile(attempt, path, LimitsOf(recordIndex), pFailure))
        return PassThrough(pFailure);
    *pModel = std::move(attempt);
    return SuccessReturn(pFailure);
}

// Taken in record order: a file fits while the files before it leave room for it.
CFileVKD::SModelFileShare CFileVKD::TakeShare(const CString& path) {
    SModelFileShare share;
    // Under the 2 GB bound, with 1.5 GB taken, a 0.6 GB file doesn't fit and adds nothing, while a
    // 0.4 GB file after it still does. A replacement chosen later is measured against the shares
    // of the other records, including those not yet loaded.
    share.length = ModelFileLength(path);
    const uint64_t counted = CountedLength(share.length);
    share.fits = m_modelFileBytes + counted <= MaxModelFileBytes;
    if (share.fits) {
        share.counted = counted;
        m_modelFileBytes += counted;
    }
    return share;
}

// Keeps m_modelFileBytes equal to the sum of the counted shares. Clearing the entry makes a second
// release harmless; without it the unsigned total could wrap below zero.
void CFileVKD::ReleaseShare(uint32_t recordIndex) {
    m_modelFileBytes -= m_shares[recordIndex].counted;
    m_shares[recordIndex].counted = 0;
}

BOOL CFileVKD::TakeShareForRetry(uint32_t recordIndex, const CString& path, CStatus* pStatus) {
    m_shares[recordIndex] = TakeShare(path);
    if (!m_shares[recordIndex].fits)
        return ErrorReturnHr(pStatus, StatusTooLarge, HResultModelFilesTooLarge);
    return SuccessReturn(pStatus);
}

// The length is the one measured when the share was taken, not the file's length now. Workers call
// this as well, so m_shares may not be resized while they run.
FileUtil::SLoadLimits CFileVKD::LimitsOf(uint32_t recordIndex) const {
    return {m_shares[recordIndex].length, &m_cancel};
}

BOOL CFileVKD::LoadModelFile(CDocModel& model, const CString& path, const FileUtil::SLoadLimits& limits,
                             CStatus* pStatus) {
    if (!model.GetModelFile().LoadFile(path, limits, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

CString CFileVKD::ModelFileQuestion(const CString& modelName, const CString&, const CStatus& failure) const {
    CString question = ModelFileQuestionFirstLine(modelName);
    if (const char16_t* reason = ReaderRefusalReason(failure))
        question += CString(u"\n") + reason;
    return question;
}

BOOL CFileVKD::SerializePlacement(CFileMemory& file, CDocModel& model, CStatus* pStatus) {
    Platform::Float4x4 placement;
    Platform::StoreFloat4x4(&placement, model.GetPlacement());
    if (!SerializeData(file, placement.m, sizeof placement.m, pStatus))
        return PassThrough(pStatus);
    if (GetMode() == ModeLoad) {
        // The oldest documents stored placements in units ten times smaller.
        if (IsVersionAtMost(0, 0, 0, 9)) {
            // Row 3 holds the translation, and its fourth element is left alone: (1.5, 0, -2, 1)
            // becomes (15, 0, -20, 1). The rows for rotation and scale have no unit to convert.
            for (float& value : placement.m[3]) {
                if (&value != &placement.m[3][3])
                    value *= 10.0f;
            }
        }
        model.GetPlacement() = Platform::LoadFloat4x4(&placement);
    }
    return SuccessReturn(pStatus);
}

BOOL CFileVKD::SerializeEmptyBlock(CFileMemory& file, CStatus* pStatus) {
    CFileMemory block;
    if (!BeginBlock(file, block, pStatus) || !EndBlock(file, block, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Common loop of the material, bone and morph sections. The file's count rules how many entries
// are read, because the model file may have changed since the save. With 5 entries in the file and
// 3 in the model, entries 3 and 4 are read and dropped; with 2 in the file, the model's third
// keeps its initial value. serializeEntry must therefore always move valueBytes bytes, whether or
// not the entry is in the model.
template <class Names, class Entry>
BOOL CFileVKD::SerializeEntries(CFileMemory& file, uint32_t modelCount, uint32_t valueBytes,
                                uint32_t* pFileCount, Names names, Entry serializeEntry, CStatus* pStatus) {
    const bool loading = GetMode() == ModeLoad;
    uint32_t count = modelCount;
    if (!SerializeValue(file, count, pStatus))
        return PassThrough(pStatus);
    *pFileCount = count;
    // Refuses a damaged count before the loop. A bone entry takes at least 12 + 36 = 48 bytes, so
    // 10 bones need 480 bytes left.
    if (loading && count * (EntryOverheadBytes + valueBytes) > file.GetRemaining())
        return ErrorReturn(pStatus, StatusShortRead);
    for (uint32_t i = 0; i < count; ++i) {
        // Names are written as the model file holds them and read only to be dropped.
        for (int n = 0; n < 2; ++n) {
            if (loading) {
                uint32_t byteCount = 0;
                CFileMemory skipped;
                if (!SerializeValue(file, byteCount, pStatus))
                    return PassThrough(pStatus);
                // The byte count comes from the file and can be any 32-bit value, so it is held
                // against what is left before the name is read.
                if (byteCount > file.GetRemaining())
                    return ErrorReturn(pStatus, StatusShortRead);
                if (!skipped.ReadBytes(file, byteCount, pStatus))
                    return PassThrough(pStatus);
            } else {
                CTextBuf& text = names(i, n);
                if (!SerializeTextBuf(file, text, text.GetEncoding(), pStatus))
                    return PassThrough(pStatus);
            }
        }
        if (!serializeEntry(i, i < modelCount, pStatus) || !SerializeEmptyBlock(file, pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

CDocModel* CFileVKD::ModelAt(uint32_t modelIndex, CStatus* pStatus) {
    if (m_pDocData == nullptr) {
        ErrorReturn(pStatus, StatusWrongState);
        return nullptr;
    }
    CDocModel* pModel = m_pDocData->GetModelAt(modelIndex, pStatus);
    if (!pModel)
        PassThrough(pStatus);
    return pModel;
}

// The record being worked on is the last one. One is added if there is none, so the sections can
// always store their counts; the pointer goes stale as soon as another record is pushed.
SVKDRecordInfo* CFileVKD::CurrentRecord() {
    if (m_records.empty())
        m_records.push_back({});
    return &m_records.back();
}

BOOL CFileVKD::SerializeMaterialSection(CFileMemory& file, uint32_t modelIndex, CStatus* pStatus) {
    CDocModel* pModel = ModelAt(modelIndex, pStatus);
    if (!pModel)
        return PassThrough(pStatus);
    auto& pmx = pModel->GetModelFile().GetMaterials();
    auto& modes = pModel->GetMaterials().GetModes();
    const uint32_t count = pmx.GetCount();
    // The table is sized to the model file's materials, not to the document's entry count, before
    // any entry is read. The entry code relies on this to decide which modes it may store.
    if (GetMode() == ModeLoad &&
        (!pModel->GetMaterials().SetSourceLink(&pmx, pStatus) || !modes.Resize(count, pStatus)))
        return PassThrough(pStatus);
    const auto names = [&](uint32_t i, int n) -> CTextBuf& {
        return n == 0 ? pmx.GetAt(i)->GetName() : pmx.GetAt(i)->GetNameEnglish();
    };
    const auto entry = [&](uint32_t i, bool inModel, CStatus* s) {
        const bool present = inModel && i < modes.GetCount();
        uint8_t mode = present ? uint8_t(modes.GetAt(i)->GetMode()) : 0;
        if (!SerializeValue(file, mode, s))
            return PassThrough(s);
        if (GetMode() == ModeLoad && present)
            modes.GetAt(i)->GetMode() = mode;
        return SuccessReturn(s);
    };
    if (!SerializeEntries(file, count, 1, &CurrentRecord()->materialCount, names, entry, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CFileVKD::SerializeBoneSection(CFileMemory& file, uint32_t modelIndex, CStatus* pStatus) {
    CDocModel* pModel = ModelAt(modelIndex, pStatus);
    if (!pModel)
        return PassThrough(pStatus);
    auto& pmx = pModel->GetModelFile().GetBones();
    DocData::CDocBones& bones = pModel->GetBones();
    auto& records = bones.GetBoneMatrices();
    const uint32_t count = pmx.GetCount();
    const bool loading = GetMode() == ModeLoad;
    if (loading && (!bones.SetSourceLink(&pmx, pStatus) || !records.Resize(count, pStatus)))
        return PassThrough(pStatus);
    const auto names = [&](uint32_t i, int n) -> CTextBuf& {
        return n == 0 ? pmx.GetAt(i)->GetName() : pmx.GetAt(i)->GetNameEnglish();
    };
    const auto entry = [&](uint32_t i, bool inModel, CStatus* s) {
        // Null for an entry beyond the model's bones. On a load its 36 bytes are still read, so
        // that the next entry starts in the right place, and then dropped.
        DocData::CBoneMatrix* pRecord = inModel && i < records.GetCount() ? records.GetAt(i) : nullptr;
        STBoneState state{};
        state.ikEnabled = 1;
        if (pRecord && !loading) {
            state.displayFlag = *pRecord->GetDisplayFlag();
            Platform::StoreFloat4(reinterpret_cast<Platform::Float4*>(state.rotation),
                                  *pRecord->GetPoseRotation());
            const Platform::Float3& t = *pRecord->GetPoseTranslation();
            state.translation[0] = t.x;
            state.translation[1] = t.y;
            state.translation[2] = t.z;
            state.ikEnabled = *pRecord->GetIKEnabled();
        }
        if (!SerializeData(file, &state, sizeof state, s))
            return PassThrough(s);
        if (pRecord && loading) {
            *pRecord->GetDisplayFlag() = state.displayFlag;
            *pRecord->GetPoseRotation() =
                Platform::LoadFloat4(reinterpret_cast<const Platform::Float4*>(state.rotation));
            *pRecord->GetPoseTranslation() = {state.translation[0], state.translation[1],
                                              state.translation[2]};
            *pRecord->GetIKEnabled() = state.ikEnabled;
        }
        return SuccessReturn(s);
    };
    if (!SerializeEntries(file, count, sizeof(STBoneState), &CurrentRecord()->boneCount, names, entry,
                          pStatus))
        return PassThrough(pStatus);
    // Done once, after the whole section, when the bones are linked to their source and every
    // stored pose is in place.
    if (loading && !bones.BuildUpdateOrder(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CFileVKD::SerializeMorfSection(CFileMemory& file, uint32_t modelIndex, CStatus* pStatus) {
    CDocModel* pModel = ModelAt(modelIndex, pStatus);
    if (!pModel)
        return PassThrough(pStatus);
    auto& pmx = pModel->GetModelFile().GetMorfs();
    auto& weights = pModel->GetMorfs().GetWeights();
    const uint32_t count = pmx.GetCount();
    if (GetMode() == ModeLoad &&
        (!pModel->GetMorfs().SetSourceLink(&pmx, pStatus) || !weights.Resize(count, pStatus)))
        return PassThrough(pStatus);
    const auto names = [&](uint32_t i, int n) -> CTextBuf& {
        return n == 0 ? pmx.GetAt(i)->GetName() : pmx.GetAt(i)->GetNameEnglish();
    };
    const auto entry = [&](uint32_t i, bool inModel, CStatus* s) {
        // In the checking pass the placeholder model has no morphs, so no entry is present: the
        // weights are read past and nothing is kept.
        const bool present = inModel && i < weights.GetCount();
        float weight = present ? weights.GetAt(i)->GetWeight() : 0.0f;
        if (!SerializeValue(file, weight, s))
            return PassThrough(s);
        if (GetMode() == ModeLoad && present)
            weights.GetAt(i)->GetWeight() = weight;
        return SuccessReturn(s);
    };
    if (!SerializeEntries(file, count, sizeof(float), &CurrentRecord()->morfCount, names, entry, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// The motion is the model's VMD file object serialized into this file; when saving, its bone, morph
// and show/IK keys come from the model's motion tracks.
BOOL CFileVKD::SerializeMotionSection(CFileMemory& file, uint32_t modelIndex, CStatus* pStatus) {
    CDocModel* pModel = ModelAt(modelIndex, pStatus);
    if (!pModel)
        return PassThrough(pStatus);
    const bool loading = GetMode() == ModeLoad;
    DocData::CDocMotions& motions = pModel->GetMotions();
    // A save writes the flag from the tracks, and without key frames no motion body follows. On a
    // load any non-zero value means that a body follows.
    uint32_t hasMotion = loading ? 0 : (motions.HasKeyFrames() ? 1 : 0);
    if (!SerializeValue(file, hasMotion, pStatus))
        return PassThrough(pStatus);
    CurrentRecord()->hasMotion = hasMotion != 0 ? 1 : 0;
    if (hasMotion == 0)
        return SuccessReturn(pStatus);

    MMDFileUtil::CFileVMD& motionFile = pModel->GetMotionFile();
    if (loading && !motions.SetSourceLink(&motionFile, pStatus))
        return PassThrough(pStatus);
    const DocData::CDocMotionsSaveSource source(motions);
    motionFile.SetSaveSource(loading ? nullptr : &source);
    motionFile.SetMode(GetMode());
    const BOOL done = motionFile.Serialize(file, pStatus);
    // The source is a local object, so the motion file must drop its pointer before this method
    // returns. That and the return to idle happen before the result is tested, so a failure leaves
    // neither behind.
    motionFile.SetSaveSource(nullptr);
    motionFile.SetMode(ModeIdle);
    if (!done)
        return PassThrough(pStatus);
    // The tracks are the motion a later save writes; a placeholder's body is only read past.
    if (loading && CurrentRecord()->loaded && !pModel->InitMotions(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace V7KFileUtil
