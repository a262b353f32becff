// A scene file that cannot be opened or saved, through the document's own open and save: the user reads
// the system's first line, the path of the file that failed and why, under a warning icon; the log
// has the status code; nothing is left behind, and an unsaved document stays unsaved.
#include "Common/CommonHelpers.h"
#include "Common/tests/LogCapture.h"
#include "Doc/FileVKD.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Platform/tests/PrintString.h"
#include "Platform/tests/UnwritableFiles.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Application {
namespace {

namespace fs = std::filesystem;
using Question = V7KFileUtil::IModelFileQuestion;

constexpr const char16_t* kLoadFailed = u"VKDファイルのロードに失敗しました。";
constexpr const char16_t* kSaveFailed = u"VKDファイルのセーブに失敗しました。";

using MvTest::CFileSizeLimit;
using MvTest::CWithoutPermissionBypass;

class SceneFileFailure : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        ASSERT_TRUE(core.frame.HasDevice());
    }

    CString PathOf(const char* name) const { return ToCString(files.Path() / name); }

    static fs::path DemoModel() {
        return Platform::Utf16ToUtf8(GetModuleDirectory().Str()) + "/Demo/Demo.pmx";
    }

    // A scene of demo figures, each read from a copy of its model file beside the scene; the copies.
    std::vector<CString> WriteSceneOfCopiedModels(const char* scene,
                                                  std::initializer_list<const char*> models) {
        DocData::CDocData data;
        CStatus status;
        std::vector<CString> copies;
        for (const char* model : models) {
            const fs::path copy = files.Path() / model;
            fs::copy_file(DemoModel(), copy);
            DocData::CDocModel figure;
            EXPECT_TRUE(figure.GetModelFile().LoadFile(ToCString(copy), &status));
            DocData::CDocModelHandle handle;
            EXPECT_TRUE(data.AddModel(std::move(figure), &handle, &status));
            EXPECT_TRUE(data.AddModelHandle(handle, nullptr, &status));
            EXPECT_TRUE(handle.Get(&status)->InitElements(&status));
            copies.push_back(ToCString(copy));
        }
        EXPECT_TRUE(V7KFileUtil::CFileVKD().SaveDocument(PathOf(scene), &data, &status))
            << std::hex << status.GetStatus();
        return copies;
    }
    CString WriteSceneOfCopiedModel(const char* scene, const char* model) {
        return WriteSceneOfCopiedModels(scene, {model}).front();
    }
    // Makes the model file one of a version this program does not read.
    static void MakeNewerVersion(const CString& model) {
        std::fstream file(Platform::Utf16ToUtf8(model.Str()),
                          std::ios::in | std::ios::out | std::ios::binary);
        const float version = 2.1f;
        file.seekp(4).write(reinterpret_cast<const char*>(&version), sizeof version);
    }

    // The one message shown: the first line, the file and the reason, with the warning icon.
    void ExpectToldOnce(const char16_t* firstLine, const CString& file, const char16_t* reason) {
        ASSERT_EQ(core.prompt.shown.size(), 1u);
        EXPECT_EQ(core.prompt.shown[0].text, CString(firstLine) + u"\n" + file + u"\n" + reason);
        EXPECT_EQ(core.prompt.shown[0].icon, EPromptIcon::Warning);
        EXPECT_EQ(core.prompt.shown[0].buttons, EPromptButtons::OK);
    }

    CTempFolder files;
    test::CCoreFixture core;
};

TEST_F(SceneFileFailure, AnOpenThatFailsNamesTheFileAndWhy) {
    const fs::path folder = files.Path();
    std::ofstream(folder / "empty.vkd").flush();
    // A first block whose count runs past the end of the file.
    std::ofstream(folder / "damaged.vkd", std::ios::binary).write("VKD \0\5\10\0\xF0\xFF\xFF\xFFrest", 16);
    fs::copy_file(Platform::Utf16ToUtf8(GetModuleDirectory().Str()) + "/Demo/Demo.pmx", folder / "model.vkd");
    fs::create_directory(folder / "folder.vkd");
    ASSERT_EQ(::mkfifo((folder / "fifo.vkd").c_str(), 0600), 0);
    // Scenes whose model file is gone, or is of another version, and the user gives up on it.
    const CString gone = WriteSceneOfCopiedModel("gone.vkd", "gone.pmx");
    fs::remove(Platform::Utf16ToUtf8(gone.Str()));
    const CString newer = WriteSceneOfCopiedModel("newer.vkd", "newer.pmx");
    MakeNewerVersion(newer);
    const struct {
        const char* scene;
        CString file;
        const char16_t* reason;
    } cases[] = {
        {"absent.vkd", PathOf("absent.vkd"), u"ファイルが見つかりません。"},
        {"empty.vkd", PathOf("empty.vkd"), u"ファイルが壊れています（途中で終わっています）。"},
        {"damaged.vkd", PathOf("damaged.vkd"), u"ファイルが壊れています（途中で終わっています）。"},
        {"model.vkd", PathOf("model.vkd"), u"ファイルが壊れているか、別の形式のファイルです。"},
        {"folder.vkd", PathOf("folder.vkd"), u"ファイルではなくフォルダです。"},
        {"fifo.vkd", PathOf("fifo.vkd"), u"通常のファイルではありません。"},
        {"gone.vkd", gone, u"ファイルが見つかりません。"},
        {"newer.vkd", newer, u"対応していないバージョンのファイルです。"},
    };
    test::CScriptedModelFileQuestion question; // answers Abort
    SCommandManagerServices services = core.manager.GetServices();
    services.modelFileQuestion = &question;
    core.manager.SetServices(services);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        core.prompt.shown.clear();
        auto document = std::make_unique<CMarovindleDoc>(core.manager);
        CStatus status;
        EXPECT_FALSE(document->OnOpenDocument(PathOf(c.scene), &status));
        status.Clear();
        ExpectToldOnce(kLoadFailed, c.file, c.reason);
        EXPECT_EQ(document->GetDocData().GetModelOrder().GetCount(), 0u);
        EXPECT_EQ(document->GetMeshes().GetCount(), 0u);
        EXPECT_TRUE(document->GetPathName().IsEmpty());
        document->OnCloseDocument(&status);
    }
    EXPECT_EQ(question.asked.size(), 2u);
    services.modelFileQuestion = nullptr;
    core.manager.SetServices(services);
    // The code and the system's error are for the log, not for the user.
    EXPECT_NE(ReadLog().find("(status:8000001f hr:80070002)"), std::string::npos);
}

// The question about a model file that cannot be read names the model, the file and why, in the words
// of the message that follows when the user gives up on it.
TEST_F(SceneFileFailure, TheQuestionAboutAModelFileNamesTheFileAndWhy) {
    static constexpr uint64_t GiB = uint64_t(1) << 30;
    CStatus status;
    DocData::CDocModel demo;
    ASSERT_TRUE(demo.GetModelFile().LoadFile(ToCString(DemoModel()), &status));
    const CString firstLine =
        V7KFileUtil::ModelFileQuestionFirstLine(CString(demo.GetModelFile().GetModelName().GetText()));
    const auto onDisk = [](const CString& model) {
        return Platform::Utf16ToUtf8(model.Str());
    };
    // Each row writes its scene and spoils the model file asked about, which it gives.
    const struct {
        const char* name;
        const char* scene;
        std::function<CString(const char* scene)> setUp;
        const char16_t* reason;
        bool unreadable = false; // needs a file the test cannot read
    } cases[] = {
        {"missing", "missing.vkd",
         [&](const char* scene) {
             const CString model = WriteSceneOfCopiedModel(scene, "missing.pmx");
             fs::remove(onDisk(model));
             return model;
         },
         u"ファイルが見つかりません。"},
        {"a folder", "folder.vkd",
         [&](const char* scene) {
             const CString model = WriteSceneOfCopiedModel(scene, "folder.pmx");
             fs::remove(onDisk(model));
             fs::create_directory(onDisk(model));
             return model;
         },
         u"ファイルではなくフォルダです。"},
        {"access denied", "denied.vkd",
         [&](const char* scene) {
             const CString model = WriteSceneOfCopiedModel(scene, "denied.pmx");
             fs::permissions(onDisk(model), fs::perms::none);
             return model;
         },
         u"アクセスが拒否されました。", true},
        {"damaged", "damaged.vkd",
         [&](const char* scene) {
             const CString model = WriteSceneOfCopiedModel(scene, "damaged.pmx");
             fs::resize_file(onDisk(model), fs::file_size(onDisk(model)) / 2);
             return model;
         },
         u"ファイルが壊れています（途中で終わっています）。"},
        {"another version", "newer.vkd",
         [&](const char* scene) {
             const CString model = WriteSceneOfCopiedModel(scene, "newer.pmx");
             MakeNewerVersion(model);
             return model;
         },
         u"対応していないバージョンのファイルです。"},
        {"past the sum", "sum.vkd",
         [&](const char* scene) {
             // Counted at their sparse lengths when the scene opens; the second is a figure again by
             // the time it is read, and the third is not read.
             const std::vector<CString> models =
                 WriteSceneOfCopiedModels(scene, {"first.pmx", "second.pmx", "third.pmx"});
             fs::resize_file(onDisk(models[1]), GiB);
             fs::resize_file(onDisk(models[2]), GiB);
             core.progress.betweenSteps = [second = onDisk(models[1])] {
                 if (fs::file_size(second) == GiB)
                     fs::copy_file(DemoModel(), second, fs::copy_options::overwrite_existing);
             };
             return models[2];
         },
         u"シーンのモデルファイルは合わせて2 GBまでです。"},
    };
    // Each record read when its step comes, on this thread.
    core.manager.GetSceneDecodeWorkers() = 0;
    test::CScriptedModelFileQuestion question; // answers Abort
    SCommandManagerServices services = core.manager.GetServices();
    services.modelFileQuestion = &question;
    core.manager.SetServices(services);
    std::string notSetUp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CString model = c.setUp(c.scene);
        question.asked.clear();
        core.prompt.shown.clear();
        auto document = std::make_unique<CMarovindleDoc>(core.manager);
        {
            // Only around the open, which reads on this thread alone.
            CWithoutPermissionBypass withoutBypass;
            if (c.unreadable && ::faccessat(AT_FDCWD, onDisk(model).c_str(), R_OK, AT_EACCESS) == 0) {
                notSetUp = "a file without read access cannot be set up here";
                continue;
            }
            EXPECT_FALSE(document->OnOpenDocument(PathOf(c.scene), &status));
        }
        status.Clear();
        core.progress.betweenSteps = nullptr;
        ASSERT_EQ(question.asked.size(), 1u);
        EXPECT_EQ(question.asked[0], firstLine + u"\n" + model + u"\n" + c.reason)
            << test::Utf8(question.asked[0]);
        ExpectToldOnce(kLoadFailed, model, c.reason);
        document->OnCloseDocument(&status);
        status.Clear();
    }
    services.modelFileQuestion = nullptr;
    core.manager.SetServices(services);
    if (!notSetUp.empty())
        GTEST_SKIP() << notSetUp;
}

// 再試行 whose file dialog the user cancels asks again about the file that failed, and 中止 then names
// that file, not an empty one.
TEST_F(SceneFileFailure, ARetryWithoutAChosenFileAsksAgainAboutTheFileThatFailed) {
    const CString model = WriteSceneOfCopiedModel("missing.vkd", "missing.pmx");
    fs::remove(Platform::Utf16ToUtf8(model.Str()));
    test::CScriptedModelFileQuestion question;
    question.answers = {Question::AnswerRetry, Question::AnswerAbort}; // no path: the dialog cancelled
    SCommandManagerServices services = core.manager.GetServices();
    services.modelFileQuestion = &question;
    core.manager.SetServices(services);
    CMarovindleDoc document(core.manager);
    CStatus status;
    EXPECT_FALSE(document.OnOpenDocument(PathOf("missing.vkd"), &status));
    status.Clear();
    ASSERT_EQ(question.asked.size(), 2u);
    EXPECT_EQ(question.asked[1], question.asked[0]) << test::Utf8(question.asked[1]);
    EXPECT_NE(question.asked[0].Str().find(model.Str()), std::u16string::npos);
    ExpectToldOnce(kLoadFailed, model, u"ファイルが見つかりません。");
    document.OnCloseDocument(&status);
    status.Clear();
    services.modelFileQuestion = nullptr;
    core.manager.SetServices(services);
}

TEST_F(SceneFileFailure, ASaveThatFailsNamesTheFileAndWhyAndTheDocumentStaysUnsaved) {
    const fs::path folder = files.Path();
    fs::create_directory(folder / "taken.vkd");
    fs::create_directory(folder / "locked");
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    enum class ESetUp { AsItIs, WithoutWriteAccess, DiskFull };
    const struct {
        const char* name;
        ESetUp setUp;
        CString target;
        const char16_t* reason;
    } cases[] = {
        {"a folder that is gone", ESetUp::AsItIs, PathOf("gone/scene.vkd"), u"フォルダが見つかりません。"},
        {"a folder in its place", ESetUp::AsItIs, PathOf("taken.vkd"), u"ファイルではなくフォルダです。"},
        {"a folder without write access", ESetUp::WithoutWriteAccess, PathOf("locked/scene.vkd"),
         u"アクセスが拒否されました。"},
        {"the disk full", ESetUp::DiskFull, PathOf("full.vkd"), u"ディスクの空き容量が足りません。"},
    };
    std::string notSetUp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core.prompt.shown.clear();
        core.document->SetModifiedFlag(1);
        CStatus status;
        {
            // Only around the save: the test's other files are written as usual.
            CWithoutPermissionBypass withoutBypass;
            CFileSizeLimit limit(c.setUp == ESetUp::DiskFull ? 16 : RLIM_INFINITY);
            const bool locked = !CWithoutPermissionBypass::MayWrite((folder / "locked").c_str());
            if (!limit.IsSet() || (c.setUp == ESetUp::WithoutWriteAccess && !locked)) {
                notSetUp += std::string(notSetUp.empty() ? "" : "; ") + c.name + " cannot be set up here";
                continue;
            }
            EXPECT_FALSE(core.document->OnSaveDocument(c.target, &status));
        }
        status.Clear();
        ExpectToldOnce(kSaveFailed, c.target, c.reason);
        EXPECT_TRUE(core.document->IsModified());
    }
    fs::permissions(folder / "locked", fs::perms::owner_all);
    // Nothing half written is left beside the targets.
    EXPECT_TRUE(fs::is_directory(folder / "taken.vkd"));
    EXPECT_TRUE(fs::is_empty(folder / "locked"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2);
    // Save As still offers another file, and the document is saved there.
    core.chooser.savePaths.push_back(PathOf("saved.vkd"));
    CStatus status;
    EXPECT_TRUE(core.document->DoSave(CString(), &status)) << std::hex << status.GetStatus();
    EXPECT_FALSE(core.document->IsModified());
    if (!notSetUp.empty())
        GTEST_SKIP() << notSetUp;
}

} // namespace
} // namespace Application
