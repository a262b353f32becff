#include "Marovindle/Core/AutoSaveFolder.h"
#include "Marovindle/Core/MarovindleApp.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Platform/TextCodec.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace Application {
namespace {

namespace fs = std::filesystem;
using test::Utf8;

CString Text(const fs::path& path) {
    return CString(Platform::Utf8ToUtf16(path.string()));
}

std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// A folder of its own for each test, gone at its end.
class TemporaryFolder {
public:
    TemporaryFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = fs::temp_directory_path() / (std::string("mv-core-") + info->test_suite_name() + "-" +
                                            info->name() + "-" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TemporaryFolder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
    fs::path path;
};

// A document whose automatic save raises a fatal status, as a save that runs out of memory does.
class CFailingSaveDocument final : public CMarovindleDoc {
public:
    using CMarovindleDoc::CMarovindleDoc;
    BOOL SaveCopyAs(const CString&, CStatus* pStatus) override {
        ++saves;
        { CStatus fatal(StatusFatalNoMemory); }
        return ErrorReturn(pStatus, StatusFailed);
    }
    int saves = 0;
};

class CFailingManager final : public CMarovindleMan {
public:
    BOOL Initialize(CStatus* pStatus) override { return ErrorReturn(pStatus, StatusFailed); }
};

class Application : public ::testing::Test {
protected:
    void SetUp() override {
        platform.documentsFolder = Text(root.path / "Documents");
        platform.executableFolder = Text(root.path / "bin");
        fs::create_directories(root.path / "Documents");
        fs::create_directories(root.path / "bin");
        framework.mainFrame = &frame;
    }
    void TearDown() override { app.reset(); }

    void MakeApp(CMarovindleMan& commandManager) {
        SApplicationServices services;
        services.platform = &platform;
        services.framework = &framework;
        services.prompt = &prompt;
        services.fileChooser = &chooser;
        services.progressRunner = &progress;
        services.userInterfaceThread = &ui;
        app = std::make_unique<CMarovindleApp>(commandManager, services);
    }
    // Started, with one new document open and active.
    CMarovindleDoc* StartWithDocument() {
        MakeApp(manager);
        CMarovindleDoc* pDocument = nullptr;
        framework.commandLine = [&](CStatus* pStatus) {
            pDocument = app->NewDocument(pStatus);
            frame.currentDoc = pDocument;
            return pDocument != nullptr;
        };
        EXPECT_EQ(app->InitInstance(), 1);
        if (pDocument)
            pDocument->SetTitle(u"Scene");
        return pDocument;
    }
    fs::path AutoSaveFolder() { return fs::path(Utf8(app->GetAutoSaveFolder())); }
    void RaiseFatal(uint32_t code) { CStatus fatal(code); }

    TemporaryFolder root;
    test::CScriptedPrompt prompt;
    test::CScriptedFileChooser chooser;
    test::CFakePlatform platform;
    test::CHeadlessProgressRunner progress;
    test::CFakeUserInterfaceThread ui;
    test::CFakeFramework framework;
    test::CRecordingMainFrame frame;
    CMarovindleMan manager;
    std::unique_ptr<CMarovindleApp> app;
};

TEST_F(Application, TheLogBeginsWithTheStartLinesAndEndsWithTheEndLine) {
    MakeApp(manager);
    ASSERT_EQ(app->InitInstance(), 1);
    EXPECT_EQ(framework.shown, 1u);
    app->ExitInstance();
    const std::vector<std::string> lines = ReadLines(root.path / "bin" / "Marovindle.log");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_NE(lines[0].find("アプリ起動 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("ProductVersion: "), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("Binary: x64"), std::string::npos) << lines[2];
    EXPECT_NE(lines.back().find("アプリ終了 "), std::string::npos) << lines.back();
}

TEST_F(Application, AFailingCommandManagerShowsItsCodeAndEndsStartUp) {
    CFailingManager failing;
    MakeApp(failing);
    EXPECT_EQ(app->InitInstance(), -1);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, u"アプリケーションの初期化に失敗しました(80000000)。終了します。");
    EXPECT_EQ(framework.shown, 0u);
    app->ExitInstance();
}

TEST_F(Application, StartUpFailuresOfTheWindowSystemEndIt) {
    framework.mainFrame = nullptr;
    MakeApp(manager);
    EXPECT_EQ(app->InitInstance(), 0);
    framework.mainFrame = &frame;
    framework.commandLine = [](CStatus* pStatus) {
        return ErrorReturn(pStatus, StatusOpenFailed);
    };
    EXPECT_EQ(app->InitInstance(), 0);
    EXPECT_EQ(framework.shown, 0u);
}

TEST_F(Application, TheAutoSaveFolderFollowsTheDocumentsAndExecutableNames) {
    struct SCase {
        bool documents;
        bool data;
        const char16_t* executable;
        const char* expected; // under the root; empty: automatic save off
    };
    const SCase cases[] = {
        {true, true, u"Marovindle.exe", "Documents/Vuskolab/Marovindle/AutoSave"},
        {true, false, u"Marovindle.EXE", "Documents/Vuskolab/Marovindle/AutoSave"},
        {true, false, u"Marovindle", "Documents/Vuskolab/Marovindle/AutoSave"},
        {true, false, u"tool.exe.bak", "Documents/Vuskolab/tool.exe.bak/AutoSave"},
        {false, true, u"Marovindle.exe", "share/Vuskolab/Marovindle/AutoSave"},
        {false, false, u"Marovindle", ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(Utf8(c.executable));
        test::CFakePlatform table;
        table.documentsFolder = c.documents ? Text(root.path / "Documents") : CString();
        table.dataFolder = c.data ? Text(root.path / "share") : CString();
        table.executableName = c.executable;
        const CString folder = GetAutoSaveFolder(table);
        if (*c.expected == '\0') {
            EXPECT_TRUE(folder.IsEmpty()) << Utf8(folder);
            continue;
        }
        EXPECT_EQ(Utf8(folder), (root.path / c.expected).string());
        EXPECT_TRUE(fs::is_directory(root.path / c.expected));
    }
}

TEST_F(Application, TheAutoSavePathSettingIsTakenAsItStands) {
    platform.texts[u"AutoSavePath"] = u"/nonexistent/autosave";
    platform.integers[u"AutoSaveInterval"] = 60000;
    platform.integers[u"AutoSaveEnable"] = 0;
    MakeApp(manager);
    ASSERT_EQ(app->InitInstance(), 1);
    EXPECT_EQ(app->GetAutoSaveFolder(), u"/nonexistent/autosave");
    EXPECT_EQ(frame.autoSaveFolder, u"/nonexistent/autosave");
    EXPECT_EQ(frame.autoSaveInterval, 60000u);
    EXPECT_EQ(frame.autoSaveEnable, 0u);
    EXPECT_FALSE(fs::exists("/nonexistent/autosave"));
}

TEST_F(Application, EveryMessageBoxRaisesTheModalDialogFlagWhileItIsUp) {
    MakeApp(manager);
    std::vector<uint32_t> seen;
    prompt.whileShown = [&] {
        seen.push_back(app->GetModalDialog());
    };
    app->ShowMessage(u"a", EPromptButtons::OK, EPromptIcon::None);
    manager.ShowMessage(u"b", EPromptButtons::OK, EPromptIcon::None);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(app->GetModalDialog(), 0u);
}

TEST_F(Application, AFatalStatusSavesEveryDocumentAsksAndEndsOnlyOnOK) {
    ASSERT_NE(StartWithDocument(), nullptr);
    prompt.answers = {EPromptAnswer::Cancel};
    RaiseFatal(StatusFatalWrongState);
    EXPECT_TRUE(fs::exists(AutoSaveFolder() / "Scene.vkd"));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text.Str().rfind(
                  u"致命的なエラーが発生したため、ドキュメントの自動保存を試行しました。", 0),
              0u);
    EXPECT_NE(prompt.shown[0].text.Str().find(app->GetAutoSaveFolder().Str()), std::u16string::npos);
    EXPECT_EQ(prompt.shown[0].buttons, EPromptButtons::OKCancel);
    EXPECT_EQ(prompt.shown[0].icon, EPromptIcon::Error);
    EXPECT_TRUE(platform.endCodes.empty());

    RaiseFatal(StatusFatalNoMemory);
    EXPECT_EQ(prompt.shown[1].text.Str().rfind(u"メモリ不足エラーが発生したため", 0), 0u);
    EXPECT_EQ(platform.endCodes, (std::vector<int>{CMarovindleApp::FatalExitCode}));
}

TEST_F(Application, AFatalStatusWithoutADocumentSaysTheProgramEndsAndQuits) {
    MakeApp(manager);
    ASSERT_EQ(app->InitInstance(), 1);
    RaiseFatal(StatusFatalNoMemory);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, u"メモリ不足エラーが発生しました。\nアプリケーションを終了します。");
    EXPECT_EQ(platform.quitCodes, (std::vector<int>{-1}));
    for (const auto& entry : fs::directory_iterator(AutoSaveFolder()))
        EXPECT_NE(entry.path().extension(), ".vkd") << entry.path();
}

TEST_F(Application, AFatalStatusDuringItsOwnSaveGivesTheSecondTextAndNoSecondSave) {
    MakeApp(manager);
    ASSERT_EQ(app->InitInstance(), 1);
    auto owned = std::make_unique<CFailingSaveDocument>(manager);
    CFailingSaveDocument* pDocument = owned.get();
    app->AddDocument(std::move(owned));
    prompt.answers = {EPromptAnswer::Cancel, EPromptAnswer::Cancel};
    RaiseFatal(StatusFatalWrongState);
    EXPECT_EQ(pDocument->saves, 1);
    ASSERT_EQ(prompt.shown.size(), 2u);
    // The nested call asks first, saying the save may have failed; then the first call asks.
    EXPECT_EQ(
        prompt.shown[0].text.Str().rfind(
            u"メモリ不足エラーが発生しました。\n(下記フォルダへドキュメントの自動保存を試行しましたが、", 0),
        0u);
    EXPECT_EQ(prompt.shown[1].text.Str().rfind(u"致命的なエラーが発生したため", 0), 0u);
}

TEST_F(Application, AFatalStatusOfAnotherThreadIsHandledOnTheUserInterfaceThreadOnce) {
    ASSERT_NE(StartWithDocument(), nullptr);
    prompt.answers = {EPromptAnswer::Cancel};
    std::thread worker([&] {
        RaiseFatal(StatusFatalWrongState);
        RaiseFatal(StatusFatalWrongState);
    });
    worker.join();
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_FALSE(fs::exists(AutoSaveFolder() / "Scene.vkd"));
    EXPECT_EQ(ui.RunPosted(), 1u);
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_TRUE(fs::exists(AutoSaveFolder() / "Scene.vkd"));
}

TEST_F(Application, TheIntervalSaveWritesModifiedDocumentsOnlyAndANormalExitRemovesThem) {
    CMarovindleDoc* pDocument = StartWithDocument();
    ASSERT_NE(pDocument, nullptr);
    CStatus status;
    EXPECT_TRUE(app->AutoSaveDocuments(&status));
    EXPECT_FALSE(fs::exists(AutoSaveFolder() / "Scene.vkd"));
    pDocument->SetModifiedFlag(1);
    EXPECT_TRUE(app->AutoSaveDocuments(&status));
    EXPECT_TRUE(fs::exists(AutoSaveFolder() / "Scene.vkd"));
    EXPECT_TRUE(fs::exists(AutoSaveFolder() / ".running"));
    app->ExitInstance();
    EXPECT_FALSE(fs::exists(AutoSaveFolder() / "Scene.vkd"));
    EXPECT_FALSE(fs::exists(AutoSaveFolder() / ".running"));
}

TEST_F(Application, DocumentsLeftByARunThatDidNotEndAreOfferedOpenedOrDiscarded) {
    const fs::path folder = root.path / "Documents/Vuskolab/Marovindle/AutoSave";
    fs::create_directories(folder);
    std::ofstream(folder / ".running").put('\n');
    std::ofstream(folder / "Scene.vkd").put('\n');

    MakeApp(manager);
    prompt.answers = {EPromptAnswer::Yes};
    ASSERT_EQ(app->InitInstance(), 1);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_NE(prompt.shown[0].text.Str().find(u"Scene.vkd"), std::u16string::npos);
    EXPECT_EQ(prompt.shown[0].buttons, EPromptButtons::YesNoCancel);
    ASSERT_EQ(framework.openedFiles.size(), 1u);
    EXPECT_EQ(Utf8(framework.openedFiles[0]), (folder / "Scene.vkd").string());

    prompt.answers = {EPromptAnswer::No};
    ASSERT_EQ(app->InitInstance(), 1);
    EXPECT_FALSE(fs::exists(folder / "Scene.vkd"));
    app->ExitInstance();

    // After a normal end nothing is offered.
    std::ofstream(folder / "Scene.vkd").put('\n');
    prompt.shown.clear();
    ASSERT_EQ(app->InitInstance(), 1);
    EXPECT_TRUE(prompt.shown.empty());
}

} // namespace
} // namespace Application
