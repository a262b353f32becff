// The bounds of the scene reader hold for every way a document grows: an import that would pass one is
// refused before anything changes, a save of a document whose model files grew past one on the disk
// fails and keeps the scene file, and an open asks about the model file that takes the scene past the
// sum of its model files, as about one that cannot be loaded, rather than call the scene damaged.
// The large model files are sparse: their length is there, their disk blocks are not.
#include "Common/CommonHelpers.h"
#include "Common/tests/LogCapture.h"
#include "Doc/FileVKD.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Marovindle/Core/tests/TexturedModel.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Application {
namespace {

namespace fs = std::filesystem;
using Question = V7KFileUtil::IModelFileQuestion;

constexpr uint64_t MiB = uint64_t(1) << 20;

std::string Contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class SceneBounds : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(core.frame.HasDevice()); }

    // A small model that reads whole from a file made length bytes long (0: as written).
    CString Model(const std::string& name, uint64_t length = 0) {
        const fs::path path = folder.Path() / name;
        test::WriteTexturedQuadModel(path, {});
        if (length != 0)
            fs::resize_file(path, length);
        return ToCString(path);
    }
    static void Grow(const CString& model, uint64_t length) {
        fs::resize_file(Platform::Utf16ToUtf8(model.Str()), length);
    }

    // A scene of the models, each in a record of its own.
    static void SaveScene(const CString& scene, const std::vector<CString>& models) {
        DocData::CDocData data;
        CStatus status;
        for (const CString& path : models) {
            DocData::CDocModel model;
            ASSERT_TRUE(model.GetModelFile().LoadFile(path, &status)) << std::hex << status.GetStatus();
            DocData::CDocModelHandle handle;
            ASSERT_TRUE(data.AddModel(std::move(model), &handle, &status));
            ASSERT_TRUE(data.AddModelHandle(handle, nullptr, &status));
            ASSERT_TRUE(handle.Get(&status)->InitElements(&status));
        }
        ASSERT_TRUE(V7KFileUtil::CFileVKD().SaveDocument(scene, &data, &status))
            << std::hex << status.GetStatus();
    }

    // What the user sees of the active document.
    struct SDocument {
        uint32_t models = 0;
        uint32_t undoSteps = 0;
        BOOL modified = 0;
        CString title;
        bool operator==(const SDocument&) const = default;
    };
    SDocument Seen() {
        return {core.document->GetDocData().GetModelOrder().GetCount(),
                core.document->GetDocData().GetUndoManager().GetActions().GetCount(),
                core.document->IsModified(), core.document->GetTitle()};
    }

    CTempFolder folder;
    test::CCoreFixture core;
};

// Each row grows the document up to the bound, then imports the model that would pass it.
TEST_F(SceneBounds, AnImportThatWouldPassABoundOfTheReaderIsRefusedAndChangesNothing) {
    const struct {
        const char* name;
        uint32_t models;         // imported first, each from a file of its own
        uint64_t grownTo;        // the length their files then grow to on the disk (0: as written)
        uint64_t importedLength; // the length of the file imported last (0: as written)
        const char16_t* reason;  // the message's last line; null: the load's own message
    } cases[] = {
        {"the 257th model", V7KFileUtil::CFileVKD::MaxModels, 0, 0,
         u"シーンに入れられるモデルは256個までです。"},
        {"model files over 2 GB together", 2, 1000 * MiB, 100 * MiB,
         u"シーンのモデルファイルは合わせて2 GBまでです。"},
        {"a model file over 1 GB", 0, 0, (uint64_t(1) << 30) + 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CMarovindleDoc> document = core.NewDocument();
        std::swap(document, core.document);
        core.frame.currentDoc = core.document.get();
        CStatus status;
        ASSERT_TRUE(core.manager.ActivateDocument(core.document.get(), 1, &status));
        std::vector<CString> models;
        for (uint32_t i = 0; i < c.models; ++i) {
            models.push_back(Model(c.name + std::to_string(i) + ".pmx"));
            ASSERT_TRUE(core.ImportThroughCommand(models.back(), &status)) << std::hex << status.GetStatus();
        }
        for (const CString& model : models)
            if (c.grownTo != 0)
                Grow(model, c.grownTo);
        const SDocument before = Seen();
        ASSERT_EQ(before.models, c.models);
        core.prompt.shown.clear();

        const CString imported = Model(std::string(c.name) + ".pmx", c.importedLength);
        EXPECT_TRUE(core.ImportThroughCommand(imported, &status));
        status.Clear();
        EXPECT_TRUE(Seen() == before) << "the document changed";
        EXPECT_EQ(core.document->GetMeshes().GetCount(), c.models);
        ASSERT_EQ(core.prompt.shown.size(), 1u);
        EXPECT_EQ(core.prompt.shown[0].text,
                  c.reason ? CString(u"モデルが追加できませんでした。\n") + imported + u"\n" + c.reason
                           : CString(u"PMXファイルのロードに失敗しました。"));

        core.manager.ActivateDocument(core.document.get(), 0, &status);
        core.document->OnCloseDocument(&status);
        status.Clear();
        std::swap(document, core.document);
        core.frame.currentDoc = core.document.get();
        ASSERT_TRUE(core.manager.ActivateDocument(core.document.get(), 1, &status));
    }
}

// Its model files grew on the disk after they were imported: the scene would not read back whole.
TEST_F(SceneBounds, ASaveOfADocumentPastABoundFailsNamingItAndKeepsTheFile) {
    CStatus status;
    std::vector<CString> models;
    for (const char* name : {"a.pmx", "b.pmx", "c.pmx"}) {
        models.push_back(Model(name));
        ASSERT_TRUE(core.ImportThroughCommand(models.back(), &status)) << std::hex << status.GetStatus();
    }
    const CString scene = ToCString(folder.Path() / "scene.vkd");
    ASSERT_TRUE(core.document->OnSaveDocument(scene, &status)) << std::hex << status.GetStatus();
    const std::string saved = Contents(Platform::Utf16ToUtf8(scene.Str()));
    ASSERT_TRUE(core.ImportThroughCommand(Model("d.pmx"), &status));
    for (const CString& model : models)
        Grow(model, 700 * MiB);
    core.prompt.shown.clear();

    EXPECT_FALSE(core.document->OnSaveDocument(scene, &status));
    status.Clear();
    ASSERT_EQ(core.prompt.shown.size(), 1u);
    EXPECT_EQ(core.prompt.shown[0].text, CString(u"VKDファイルのセーブに失敗しました。\n") + scene +
                                             u"\nシーンのモデルファイルは合わせて2 GBまでです。");
    EXPECT_EQ(Contents(Platform::Utf16ToUtf8(scene.Str())), saved);
    EXPECT_TRUE(core.document->IsModified());
}

// Answers in turn; while the first question is up, the large model files are replaced by small ones,
// so that the test reads little of what the scene's records were counted at.
class CShrinkingQuestion final : public Question {
public:
    CShrinkingQuestion(std::vector<uint32_t> answers, std::vector<CString> shrunk, CString small,
                       CString chosen)
        : m_answers(std::move(answers)), m_shrunk(std::move(shrunk)), m_small(std::move(small)),
          m_chosen(std::move(chosen)) {}
    uint32_t AskAbortRetryIgnore(const CString& text) override {
        if (asked.empty())
            for (const CString& model : m_shrunk)
                fs::copy_file(Platform::Utf16ToUtf8(m_small.Str()), Platform::Utf16ToUtf8(model.Str()),
                              fs::copy_options::overwrite_existing);
        asked.push_back(text);
        return asked.size() <= m_answers.size() ? m_answers[asked.size() - 1] : uint32_t(AnswerAbort);
    }
    CString ChooseFileToOpen(const CString&, const CString&) override { return m_chosen; }

    std::vector<CString> asked;

private:
    std::vector<uint32_t> m_answers;
    std::vector<CString> m_shrunk;
    CString m_small, m_chosen;
};

// Three model files that open alone but not together, after one whose file is gone: the third is the
// one asked about, with the reason, and the scene is never called damaged.
TEST_F(SceneBounds, TheModelFileThatTakesASceneOverTheSumIsAskedAboutWithTheReason) {
    const CString small = Model("small.pmx");
    const std::vector<CString> models = {Model("gone.pmx"), Model("first.pmx"), Model("second.pmx"),
                                         Model("third.pmx")};
    // Saved while its files were small: a save refuses the document once they have grown.
    const CString scene = ToCString(folder.Path() / "scene.vkd");
    ASSERT_NO_FATAL_FAILURE(SaveScene(scene, models));
    CStatus status;
    // Each record read when its step comes, after the question about the first.
    core.manager.GetSceneDecodeWorkers() = 0;

    const struct {
        const char* name;
        uint32_t answer;
        BOOL opened;
        uint32_t models;
    } cases[] = {
        {"retry with a file that fits", Question::AnswerRetry, 1, 3},
        {"abort", Question::AnswerAbort, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Platform::Utf16ToUtf8(models[0].Str()));
        Grow(models[1], 520 * MiB);
        Grow(models[2], 520 * MiB);
        Grow(models[3], 1024 * MiB);
        CShrinkingQuestion question({Question::AnswerIgnore, c.answer}, {models[1], models[2]}, small,
                                    Model("replacement.pmx"));
        SCommandManagerServices services = core.manager.GetServices();
        services.modelFileQuestion = &question;
        core.manager.SetServices(services);
        core.prompt.shown.clear();
        auto opened = std::make_unique<CMarovindleDoc>(core.manager);
        EXPECT_EQ(opened->OnOpenDocument(scene, &status), c.opened) << std::hex << status.GetStatus();
        status.Clear();
        ASSERT_EQ(question.asked.size(), 2u);
        EXPECT_EQ(question.asked[1], CString(u"\"\"のモデルファイル読み込みでエラーが発生しました。\n") +
                                         models[3] + u"\nシーンのモデルファイルは合わせて2 GBまでです。");
        EXPECT_EQ(opened->GetDocData().GetModelOrder().GetCount(), c.models);
        if (c.opened) {
            EXPECT_TRUE(core.prompt.shown.empty());
        } else {
            ASSERT_EQ(core.prompt.shown.size(), 1u);
            EXPECT_EQ(core.prompt.shown[0].text, CString(u"VKDファイルのロードに失敗しました。\n") +
                                                     models[3] +
                                                     u"\nシーンのモデルファイルは合わせて2 GBまでです。");
        }
        opened->OnCloseDocument(&status);
        status.Clear();
        services.modelFileQuestion = nullptr;
        core.manager.SetServices(services);
    }
}

// A scene whose model files, at what each byte of them takes once open, need more memory than the
// system has free is refused before any is read (the large files here hold nothing a read would
// take), naming both figures; one that needs no more than is free opens.
TEST_F(SceneBounds, ASceneWhoseModelsWouldNeedMoreMemoryThanIsFreeIsRefusedBeforeAnyIsRead) {
    // The files of the quad model are all of one length.
    const uint64_t quadBytes = fs::file_size(Platform::Utf16ToUtf8(Model("quad.pmx").Str()));
    const struct {
        const char* name;
        std::vector<uint64_t> lengths; // of the model files (0: the quad as written)
        uint64_t available;
        const char16_t* reason; // null: the scene opens
    } cases[] = {
        {"in GB",
         {0, 400 * MiB},
         uint64_t(1) << 30,
         u"シーンのモデルを開くには約2.0 GBのメモリが必要ですが、空いているのは1.0 GBです。"},
        {"in MB",
         {30 * MiB},
         100 * MiB,
         u"シーンのモデルを開くには約150 MBのメモリが必要ですが、空いているのは100 MBです。"},
        {"no more than is free", {0, 0}, 2 * V7KFileUtil::ModelMemoryPerFileByte * quadBytes, nullptr},
    };
    test::CScriptedModelFileQuestion question; // answers Abort
    SCommandManagerServices services = core.manager.GetServices();
    services.modelFileQuestion = &question;
    core.manager.SetServices(services);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CString> models;
        for (size_t i = 0; i < c.lengths.size(); ++i)
            models.push_back(Model(std::string(c.name) + std::to_string(i) + ".pmx"));
        const CString scene = ToCString(folder.Path() / (std::string(c.name) + ".vkd"));
        ASSERT_NO_FATAL_FAILURE(SaveScene(scene, models));
        for (size_t i = 0; i < c.lengths.size(); ++i)
            if (c.lengths[i] != 0)
                Grow(models[i], c.lengths[i]);
        CStatus status;
        core.platform.availableMemory = c.available;
        core.prompt.shown.clear();
        question.asked.clear();
        auto opened = std::make_unique<CMarovindleDoc>(core.manager);
        EXPECT_EQ(opened->OnOpenDocument(scene, &status), c.reason ? 0 : 1) << std::hex << status.GetStatus();
        status.Clear();
        EXPECT_TRUE(question.asked.empty());
        if (c.reason) {
            ASSERT_EQ(core.prompt.shown.size(), 1u);
            EXPECT_EQ(core.prompt.shown[0].text,
                      CString(u"VKDファイルのロードに失敗しました。\n") + scene + u"\n" + c.reason)
                << test::Utf8(core.prompt.shown[0].text);
            EXPECT_EQ(opened->GetDocData().GetModelOrder().GetCount(), 0u);
        } else {
            EXPECT_TRUE(core.prompt.shown.empty());
            EXPECT_EQ(opened->GetDocData().GetModelOrder().GetCount(), 2u);
        }
        opened->OnCloseDocument(&status);
        status.Clear();
    }
    services.modelFileQuestion = nullptr;
    core.manager.SetServices(services);
}

} // namespace
} // namespace Application
