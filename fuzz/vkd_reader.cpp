// The VKD reader over arbitrary bytes: it must fail cleanly or load, and a loaded document must save,
// load again and save to the same bytes. Model paths never reach the disk: "model.pmx" names a small
// built-in model, every other path fails to load and the model is ignored.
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

class CFuzzVKD : public CFileVKD, public IModelFileQuestion {
public:
    CFuzzVKD() { SetQuestion(this); }
    uint32_t AskAbortRetryIgnore(const CString&) override { return AnswerIgnore; }
    CString ChooseFileToOpen(const CString&, const CString&) override { return CString(); }

protected:
    BOOL LoadModelFile(DocData::CDocModel& model, const CString& path, CStatus* pStatus) override {
        if (path != CString(u"model.pmx") && path != FixtureModelPath())
            return ErrorReturn(pStatus, StatusOpenFailed);
        return CFileVKD::LoadModelFile(model, FixtureModelPath(), pStatus);
    }
};

std::string Save(DocData::CDocData& doc) {
    return SavedBytes([&](FileUtil::CFileMemory& file, CStatus* pStatus) {
        return CFuzzVKD().SaveDocumentToMemory(file, &doc, pStatus);
    });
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
        return 0;
    }
    const std::string saved = Save(doc);
    DocData::CDocData again;
    if (!CFuzzVKD().LoadDocumentFromMemory(saved.data(), uint32_t(saved.size()), &again, &status) ||
        Save(again) != saved)
        std::abort();
    return 0;
}
