// The VKD reader over arbitrary bytes: it must fail cleanly or load. A loaded document is then opened
// as the application opens it (every model's motion built again from its motion file) and saved; that
// save, a document written by this system, must load again with every record it holds, and once
// reopened save back to exactly its own bytes, so a load that loses any part of a motion the open
// would have built shows. The same bytes read from a file by workers ahead of the reader, as a scene
// open reads them, must give the same document, or fail as the reading from memory fails. Model paths
// never reach the disk: "model.pmx" names a small built-in model, every other path fails to load and
// the model is ignored.
#include "Doc/DocData.h"
#include "Doc/FileVKD.h"
#include "File/tests/PmxFixture.h"
#include "Platform/TextCodec.h"
#include "fuzz/SavedBytes.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using V7KFileUtil::CFileVKD;
using V7KFileUtil::IModelFileQuestion;

// The built-in model as a file of its own, removed when the fuzzer exits.
class CFixtureModelFile {
public:
    CFixtureModelFile()
        : m_file((std::filesystem::temp_directory_path() /
                  ("vkd_reader_model_" + std::to_string(getpid()) + ".pmx"))
                     .string()) {
        const std::vector<uint8_t> bytes = PmxFixture::BuildModel(PmxFixture::SGlobals{}).Bytes();
        std::ofstream(m_file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        m_path = CString(Platform::Utf8ToUtf16(m_file));
    }
    ~CFixtureModelFile() { std::filesystem::remove(m_file); }
    const CString& Path() const { return m_path; }

private:
    std::string m_file;
    CString m_path;
};

const CString& FixtureModelPath() {
    static const CFixtureModelFile file;
    return file.Path();
}

// The input as a document file of its own, which the workers read ahead from; removed when the fuzzer
// exits.
class CInputDocumentFile {
public:
    CInputDocumentFile()
        : m_file((std::filesystem::temp_directory_path() /
                  ("vkd_reader_input_" + std::to_string(getpid()) + ".vkd"))
                     .string()),
          m_path(Platform::Utf8ToUtf16(m_file)) {}
    ~CInputDocumentFile() { std::filesystem::remove(m_file); }
    const CString& Write(const uint8_t* data, size_t size) {
        std::ofstream(m_file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), size);
        return m_path;
    }

private:
    std::string m_file;
    CString m_path;
};

class CFuzzVKD : public CFileVKD, public IModelFileQuestion {
public:
    CFuzzVKD() { SetQuestion(this); }
    uint32_t AskAbortRetryIgnore(const CString&) override { return AnswerIgnore; }
    CString ChooseFileToOpen(const CString&, const CString&) override { return CString(); }

protected:
    BOOL LoadModelFile(DocData::CDocModel& model, const CString& path, const FileUtil::SLoadLimits& limits,
                       CStatus* pStatus) override {
        // A relative "model.pmx" arrives made absolute from the working directory. The fixture stands in
        // for a file the reader found no length for.
        const std::u16string_view named(path);
        if (!named.ends_with(u"/model.pmx") && path != FixtureModelPath())
            return ErrorReturn(pStatus, StatusOpenFailed);
        return CFileVKD::LoadModelFile(model, FixtureModelPath(),
                                       FileUtil::SLoadLimits{FileUtil::MaxLoadFileLength, limits.pCancel},
                                       pStatus);
    }
};

std::string Save(DocData::CDocData& doc) {
    return SavedBytes([&](FileUtil::CFileMemory& file, CStatus* pStatus) {
        return CFuzzVKD().SaveDocumentToMemory(file, &doc, pStatus);
    });
}

// The save of a document written by this system, loaded again; such a document must load.
std::string Reopened(const std::string& saved) {
    DocData::CDocData doc;
    CStatus status;
    if (!CFuzzVKD().LoadDocumentFromMemory(saved.data(), uint32_t(saved.size()), &doc, &status))
        std::abort();
    return Save(doc);
}

// The input read from a file with two workers reading its records ahead: it loads where the reading
// from memory loaded, into a document that saves to the same bytes, and fails where that failed.
void CheckReadAhead(const uint8_t* data, size_t size, const std::string* pLoadedFromMemory) {
    static CInputDocumentFile input;
    DocData::CDocData doc;
    CStatus status;
    CFuzzVKD file;
    file.SetReadAheadWorkers(2);
    const BOOL loaded = file.LoadDocument(input.Write(data, size), &doc, &status);
    if (IsFatalCode(status.GetStatus()) || bool(loaded) != (pLoadedFromMemory != nullptr))
        std::abort();
    status.Clear();
    if (loaded && Save(doc) != *pLoadedFromMemory)
        std::abort();
}

// What the document's open does after the load: each model's tracks are built from its motion file.
void BuildMotions(DocData::CDocData& doc) {
    for (uint32_t i = 0; i < doc.GetModelOrder().GetCount(); ++i) {
        CStatus status;
        DocData::CDocModel* pModel = doc.GetModelAt(i, &status);
        if (!pModel || (!pModel->GetModelFile().GetPath().IsEmpty() && !pModel->InitMotions(&status)))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFF)
        return 0;
    DocData::CDocData doc;
    CStatus status;
    if (!CFuzzVKD().LoadDocumentFromMemory(data, uint32_t(size), &doc, &status)) {
        if (IsFatalCode(status.GetStatus()))
            std::abort();
        CheckReadAhead(data, size, nullptr);
        return 0;
    }
    const std::string loaded = Save(doc);
    CheckReadAhead(data, size, &loaded);
    BuildMotions(doc);
    // A track of a name the model lacks takes its place among the tracks where the file first names
    // it, and a save writes one frame's keys in track order, so the first reopening may order such
    // tracks anew. It keeps every record (records have fixed sizes: a lost one shortens the file);
    // from then on the document saves back to exactly its own bytes.
    const std::string saved = Save(doc);
    const std::string reopened = Reopened(saved);
    if (reopened.size() != saved.size() || Reopened(reopened) != reopened)
        std::abort();
    return 0;
}
