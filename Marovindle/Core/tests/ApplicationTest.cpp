#include "Marovindle/Core/AutoSaveFolder.h"
#include "Marovindle/Core/MarovindleApp.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Platform/File.h"
#include "Platform/TextCodec.h"
#include "Platform/tests/TestClock.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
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

// A document that notes, at each save, whether the render thread could have taken the device-manager
// lock meanwhile.
class CLockProbingDocument final : public CMarovindleDoc {
public:
    CLockProbingDocument(CMarovindleMan& manager, std::recursive_mutex& lock)
        : CMarovindleDoc(manager), m_lock(lock) {}
    BOOL SaveCopyAs(const CString& path, CStatus* pStatus) override {
        bool free = false;
        std::thread([&] {
            free = m_lock.try_lock();
            if (free)
                m_lock.unlock();
        }).join();
        lockFreeAtSave.push_back(free);
        return CMarovindleDoc::SaveCopyAs(path, pStatus);
    }
    std::vector<bool> lockFreeAtSave;

private:
    std::recursive_mutex& m_lock;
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
        services.clock = &clock;
        services.unattended = unattended;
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
    fs::path RunFolder() { return fs::path(Utf8(app->GetRunFolder())); }
    // The folder and mark a run that died left, with a scene file in it.
    fs::path LeaveDeadRun(const char* name) {
        const fs::path folder = root.path / "Documents/Vuskolab/Marovindle/AutoSave" / name;
        fs::create_directories(folder);
        std::ofstream(folder / ".running").put('\n');
        std::ofstream(folder / "Scene.vkd").put('\n');
        return folder;
    }
    // A run that dies: the process goes without its exit, and the system drops the mark's lock.
    // The next start opens no document.
    void Crash() {
        frame.currentDoc = nullptr;
        framework.commandLine = nullptr;
        app.reset();
    }
    bool Logged(const char* text) {
        const std::vector<std::string> lines = ReadLines(root.path / "bin" / "Marovindle.log");
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    void RaiseFatal(uint32_t code) { CStatus fatal(code); }

    TemporaryFolder root;
    test::CScriptedPrompt prompt;
    test::CScriptedFileChooser chooser;
    test::CFakePlatform platform;
    test::CHeadlessProgressRunner progress;
    test::CFakeUserInterfaceThread ui;
    test::CFakeFramework framework;
    test::CRecordingMainFrame frame;
    MvTest::CTestClock clock;
    bool unattended = false;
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

TEST_F(Application, WithoutDocumentsOrDataFolderAutomaticSaveIsOffWithOneTraceLine) {
    platform.documentsFolder = CString();
    MakeApp(manager);
    CMarovindleDoc* pDocument = nullptr;
    framework.commandLine = [&](CStatus* pStatus) {
        return (pDocument = app->NewDocument(pStatus)) != nullptr;
    };
    ASSERT_EQ(app->InitInstance(), 1);
    EXPECT_TRUE(app->GetAutoSaveFolder().IsEmpty());
    const std::vector<std::string> lines = ReadLines(root.path / "bin" / "Marovindle.log");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("自動保存は行いません") != std::string::npos;
                            }),
              1);
    // A fatal status then saves nothing and says the program ends.
    RaiseFatal(StatusFatalWrongState);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, u"致命的なエラーが発生しました。\nアプリケーションを終了します。");
    EXPECT_EQ(platform.quitCodes, (std::vector<int>{-1}));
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
    EXPECT_TRUE(fs::exists(RunFolder() / "Scene.vkd"));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text.Str().rfind(
                  u"致命的なエラーが発生したため、ドキュメントの自動保存を試行しました。", 0),
              0u);
    EXPECT_NE(prompt.shown[0].text.Str().find(app->GetRunFolder().Str()), std::u16string::npos);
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
    EXPECT_FALSE(fs::exists(RunFolder() / "Scene.vkd"));
    EXPECT_EQ(ui.RunPosted(), 1u);
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_TRUE(fs::exists(RunFolder() / "Scene.vkd"));
}

TEST_F(Application, TheIntervalSaveWritesModifiedDocumentsOnlyAndANormalExitRemovesThem) {
    CMarovindleDoc* pDocument = StartWithDocument();
    ASSERT_NE(pDocument, nullptr);
    ASSERT_FALSE(app->GetRunFolder().IsEmpty());
    EXPECT_EQ(RunFolder().parent_path(), AutoSaveFolder());
    CStatus status;
    EXPECT_TRUE(app->AutoSaveDocuments(&status));
    EXPECT_FALSE(fs::exists(RunFolder() / "Scene.vkd"));
    pDocument->SetModifiedFlag(1);
    EXPECT_TRUE(app->AutoSaveDocuments(&status));
    EXPECT_TRUE(fs::exists(RunFolder() / "Scene.vkd"));
    EXPECT_TRUE(fs::exists(RunFolder() / ".running"));
    // Saved under another name, the document is no longer modified: its automatic save goes. The
    // file's name is the scene file's.
    pDocument->SetTitle(u"Renamed.VKD");
    pDocument->SetModifiedFlag(0);
    EXPECT_TRUE(app->AutoSaveDocuments(&status));
    EXPECT_FALSE(fs::exists(RunFolder() / "Scene.vkd"));
    pDocument->SetModifiedFlag(1);
    EXPECT_TRUE(app->AutoSaveDocuments(&status));
    EXPECT_TRUE(fs::exists(RunFolder() / "Renamed.vkd"));
    const fs::path run = RunFolder();
    app->ExitInstance();
    EXPECT_FALSE(fs::exists(run));
}

// The timer runs every second; the save comes once the interval has passed on the clock since the
// start or since the last save. What it wrote is offered by the next start after the run died.
TEST_F(Application, TheTimerSavesEveryIntervalAndTheNextStartAfterACrashOffersTheFiles) {
    platform.integers[u"AutoSaveInterval"] = 60000;
    CMarovindleDoc* pDocument = StartWithDocument();
    ASSERT_NE(pDocument, nullptr);
    EXPECT_EQ(framework.autoSaveTimerPeriods,
              std::vector<uint32_t>{CMarovindleApp::AutoSaveCheckMilliseconds});
    pDocument->SetModifiedFlag(1);
    const fs::path saved = RunFolder() / "Scene.vkd";
    for (int interval = 1; interval <= 2; ++interval) {
        SCOPED_TRACE(interval);
        clock.Sleep(59999);
        app->OnAutoSaveTimer();
        EXPECT_FALSE(fs::exists(saved));
        clock.Sleep(1);
        app->OnAutoSaveTimer();
        EXPECT_TRUE(fs::exists(saved));
        fs::remove(saved);
        app->OnAutoSaveTimer();
        EXPECT_FALSE(fs::exists(saved));
    }
    clock.Sleep(60000);
    app->OnAutoSaveTimer();
    ASSERT_TRUE(fs::exists(saved));
    const fs::path run = RunFolder();
    Crash();

    MakeApp(manager);
    prompt.answers = {EPromptAnswer::Cancel};
    ASSERT_EQ(app->InitInstance(), 1);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].buttons, EPromptButtons::YesNoCancel);
    EXPECT_NE(prompt.shown[0].text.Str().find(Platform::Utf8ToUtf16(run.filename().string() + "/Scene.vkd")),
              std::u16string::npos)
        << Utf8(prompt.shown[0].text);
    // Cancel keeps them for the next start.
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_NE(RunFolder(), run);
}

TEST_F(Application, TheTimerWaitsOutMessageBoxesDialogsAndProcedures) {
    CMarovindleDoc* pDocument = StartWithDocument();
    ASSERT_NE(pDocument, nullptr);
    pDocument->SetModifiedFlag(1);
    const fs::path saved = RunFolder() / "Scene.vkd";
    std::vector<bool> savedWhileShown;
    prompt.whileShown = [&] {
        app->OnAutoSaveTimer();
        savedWhileShown.push_back(fs::exists(saved));
    };
    const struct {
        const char* name;
        std::function<void()> during;
    } cases[] = {
        {"a message box",
         [&] {
             app->ShowMessage(u"?", EPromptButtons::OK, EPromptIcon::None);
         }},
        {"a modal window",
         [&] {
             framework.modalWindowOpen = true;
             app->OnAutoSaveTimer();
             framework.modalWindowOpen = false;
         }},
        {"a progress procedure",
         [&] {
             manager.GetProcedureRunning() = 1;
             app->OnAutoSaveTimer();
             manager.GetProcedureRunning() = 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.Sleep(app->GetAutoSaveInterval());
        c.during();
        EXPECT_FALSE(fs::exists(saved));
        app->OnAutoSaveTimer();
        EXPECT_TRUE(fs::exists(saved));
        fs::remove(saved);
    }
    EXPECT_EQ(savedWhileShown, std::vector<bool>{false});
}

TEST_F(Application, WithAutomaticSaveOffTheTimerNeitherStartsNorSaves) {
    platform.integers[u"AutoSaveEnable"] = 0;
    CMarovindleDoc* pDocument = StartWithDocument();
    ASSERT_NE(pDocument, nullptr);
    EXPECT_TRUE(framework.autoSaveTimerPeriods.empty());
    pDocument->SetModifiedFlag(1);
    clock.Sleep(app->GetAutoSaveInterval());
    app->OnAutoSaveTimer();
    EXPECT_FALSE(fs::exists(RunFolder() / "Scene.vkd"));
}

// The interval save and the fatal-status save read the scene while the render thread is kept out;
// a render thread that does not let go within the wait does not stop the fatal save, which says so
// in the log.
TEST_F(Application, TheSavesHoldTheDeviceLockAndTheFatalSaveWaitsABoundedTime) {
    MakeApp(manager);
    ASSERT_EQ(app->InitInstance(), 1);
    ASSERT_NE(frame.GetDevice3DManager(), nullptr);
    std::recursive_mutex& lock = frame.GetDevice3DManager()->GetLock();
    auto owned = std::make_unique<CLockProbingDocument>(manager, lock);
    CLockProbingDocument* pDocument = owned.get();
    app->AddDocument(std::move(owned));
    pDocument->SetTitle(u"Scene");
    pDocument->SetModifiedFlag(1);
    CStatus status;
    EXPECT_TRUE(app->AutoSaveDocuments(&status));
    prompt.answers = {EPromptAnswer::Cancel, EPromptAnswer::Cancel};
    RaiseFatal(StatusFatalWrongState);
    EXPECT_EQ(pDocument->lockFreeAtSave, (std::vector<bool>{false, false}));
    EXPECT_FALSE(Logged("ロックなしで自動保存します"));

    std::promise<void> held, release;
    std::thread renderThread([&] {
        std::lock_guard frameLock(lock);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    fs::remove(RunFolder() / "Scene.vkd");
    const uint32_t before = clock.Passed();
    RaiseFatal(StatusFatalWrongState);
    release.set_value();
    renderThread.join();
    EXPECT_TRUE(fs::exists(RunFolder() / "Scene.vkd"));
    EXPECT_EQ(clock.Passed() - before, 2000u);
    EXPECT_TRUE(Logged("ロックなしで自動保存します"));
    EXPECT_EQ(prompt.shown.size(), 2u);
}

TEST_F(Application, DocumentsLeftByADeadRunAreOfferedOpenedDiscardedOrKept) {
    const struct {
        EPromptAnswer answer;
        bool opened;
        bool kept;    // the files are still there
        bool offered; // at the next start
    } cases[] = {
        {EPromptAnswer::Yes, true, true, false},
        {EPromptAnswer::No, false, false, false},
        {EPromptAnswer::Cancel, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.answer));
        const fs::path dead = LeaveDeadRun("4242");
        framework.openedFiles.clear();
        prompt.shown.clear();
        MakeApp(manager);
        prompt.answers = {c.answer};
        ASSERT_EQ(app->InitInstance(), 1);
        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_NE(prompt.shown[0].text.Str().find(u"4242/Scene.vkd"), std::u16string::npos);
        EXPECT_EQ(framework.openedFiles.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            EXPECT_EQ(Utf8(framework.openedFiles[0]), (dead / "Scene.vkd").string());
        }
        EXPECT_EQ(fs::exists(dead / "Scene.vkd"), c.kept);
        app->ExitInstance();

        prompt.shown.clear();
        MakeApp(manager);
        prompt.answers = {EPromptAnswer::Cancel};
        ASSERT_EQ(app->InitInstance(), 1);
        EXPECT_EQ(prompt.shown.size(), c.offered ? 1u : 0u);
        app->ExitInstance();
        fs::remove_all(dead);
    }
}

// A second instance that starts and ends while the first runs neither offers nor removes the first's
// automatic saves; once the first dies, they are offered.
TEST_F(Application, ARunningInstancesSavesAreNotOfferedAndOutliveAnotherInstance) {
    CMarovindleDoc* pDocument = StartWithDocument();
    ASSERT_NE(pDocument, nullptr);
    pDocument->SetModifiedFlag(1);
    CStatus status;
    ASSERT_TRUE(app->AutoSaveDocuments(&status));
    const fs::path firstRun = RunFolder();
    frame.currentDoc = nullptr; // the second instance opens no document
    {
        CMarovindleMan secondManager;
        test::CFakeFramework secondFramework;
        secondFramework.mainFrame = &frame;
        SApplicationServices services;
        services.platform = &platform;
        services.framework = &secondFramework;
        services.prompt = &prompt;
        services.fileChooser = &chooser;
        services.progressRunner = &progress;
        services.userInterfaceThread = &ui;
        services.clock = &clock;
        CMarovindleApp second(secondManager, services);
        ASSERT_EQ(second.InitInstance(), 1);
        EXPECT_TRUE(prompt.shown.empty());
        EXPECT_NE(second.GetRunFolder(), app->GetRunFolder());
        second.ExitInstance();
    }
    EXPECT_TRUE(fs::exists(firstRun / "Scene.vkd"));
    EXPECT_TRUE(Platform::IsFileLocked(CString(Platform::Utf8ToUtf16((firstRun / ".running").string()))));

    Crash();
    MakeApp(manager);
    prompt.answers = {EPromptAnswer::Cancel};
    ASSERT_EQ(app->InitInstance(), 1);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_NE(prompt.shown[0].text.Str().find(Platform::Utf8ToUtf16(firstRun.filename().string())),
              std::u16string::npos);
}

// Nobody answers an unattended run's questions: the documents of a dead run stay, not offered.
TEST_F(Application, AnUnattendedRunKeepsTheDocumentsOfADeadRun) {
    const fs::path dead = LeaveDeadRun("4242");
    unattended = true;
    MakeApp(manager);
    ASSERT_EQ(app->InitInstance(), 1);
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_TRUE(framework.openedFiles.empty());
    app->ExitInstance();
    EXPECT_TRUE(fs::exists(dead / "Scene.vkd"));
    EXPECT_TRUE(fs::exists(dead / ".running"));
    EXPECT_TRUE(Logged("無人の実行では開かず、残します"));
}

} // namespace
} // namespace Application
