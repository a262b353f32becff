// A scene file that cannot be opened or saved, through the document's own open and save: the user reads
// the system's first line, the path of the file that failed and why, under a warning icon; the log
// has the status code; nothing is left behind, and an unsaved document stays unsaved.
#include "Common/CommonHelpers.h"
#include "Common/tests/LogCapture.h"
#include "Doc/FileVKD.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Marovindle/Core/tests/PermissionBypass.h"
#include "Platform/tests/PrintString.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Application {
namespace {

namespace fs = std::filesystem;
using Question = V7KFileUtil::IModelFileQuestion;

constexpr const char16_t* kLoadFailed = u"VKDファイルのロードに失敗しました。";
constexpr const char16_t* kSaveFailed = u"VKDファイルのセーブに失敗しました。";

// While it lives, no file of this process grows past bytes: a write beyond fails as on a full disk.
class CFileSizeLimit {
public:
    explicit CFileSizeLimit(rlim_t bytes) {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        const rlimit limit{bytes, m_saved.rlim_max};
        m_set = m_set && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~CFileSizeLimit() {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    bool IsSet() const { return m_set; }

private:
    rlimit m_saved{};
    bool m_set = false;
    void (*m_signal)(int) = nullptr;
};

class SceneFileFailure : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        ASSERT_TRUE(core.frame.HasDevice());
    }

    CString PathOf(const char* name) const { return ToCString(files.Path() / name); }

    // A scene of one demo figure, read from a copy of its model file beside the scene.
    CString WriteSceneOfCopiedModel(const char* scene, const char* model) {
        const fs::path copy = files.Path() / model;
        fs::copy_file(Platform::Utf16ToUtf8(GetModuleDirectory().Str()) + "/Demo/Demo.pmx", copy);
        DocData::CDocData data;
        CStatus status;
        DocData::CDocModel figure;
        EXPECT_TRUE(figure.GetModelFile().LoadFile(ToCString(copy), &status));
        DocData::CDocModelHandle handle;
        EXPECT_TRUE(data.AddModel(std::move(figure), &handle, &status));
        EXPECT_TRUE(data.AddModelHandle(handle, nullptr, &status));
        EXPECT_TRUE(handle.Get(&status)->InitElements(&status));
        EXPECT_TRUE(V7KFileUtil::CFileVKD().SaveDocument(PathOf(scene), &data, &status))
            << std::hex << status.GetStatus();
        return ToCString(copy);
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
    {
        std::fstream model(Platform::Utf16ToUtf8(newer.Str()),
                           std::ios::in | std::ios::out | std::ios::binary);
        const float version = 2.1f;
        model.seekp(4).write(reinterpret_cast<const char*>(&version), sizeof version);
    }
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
            test::CWithoutPermissionBypass withoutBypass;
            CFileSizeLimit limit(c.setUp == ESetUp::DiskFull ? 16 : RLIM_INFINITY);
            const bool locked = !test::CWithoutPermissionBypass::MayWrite((folder / "locked").c_str());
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
