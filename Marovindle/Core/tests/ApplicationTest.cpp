#include "Common/tests/LogCapture.h"
#include "Marovindle/Core/AutoSaveFolder.h"
#include "Marovindle/Core/MarovindleApp.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Platform/File.h"
#include "Platform/TextCodec.h"
#include "Platform/tests/DeadSave.h"
#include "Platform/tests/LocalTimeText.h"
#include "Platform/tests/TestClock.h"
#include "Platform/tests/UnwritableFiles.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <map>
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
    // The folder, mark and index a run that died left, with the copies named in it, of scenes never
    // saved.
    fs::path LeaveDeadRun(const char* name, std::vector<const char*> copies = {"Scene.vkd"}) {
        const fs::path folder = root.path / "Documents/Vuskolab/Marovindle/AutoSave" / name;
        fs::create_directories(folder);
        std::ofstream(folder / ".running").put('\n');
        std::vector<SAutoSaveEntry> index;
        for (const char* copy : copies) {
            std::ofstream(folder / copy).put('\n');
            index.push_back({Platform::Utf8ToUtf16(copy), {}, false, {}});
        }
        CStatus status;
        EXPECT_TRUE(WriteAutoSaveIndex(Text(folder), index, &status));
        return folder;
    }
    // Each copy that opens becomes an open, modified document, as the program's framework makes it.
    void RecoverAsTheProgramDoes() {
        framework.whenRecovered = [this](const CString& copy, const CString& scene) {
            CStatus status;
            CMarovindleDoc* pDocument = app->NewDocument(&status);
            ASSERT_NE(pDocument, nullptr);
            pDocument->SetPathName(scene);
            pDocument->SetTitle(scene.IsEmpty() ? Text(fs::path(Utf8(copy)).stem())
                                                : Text(fs::path(Utf8(scene)).filename()));
            pDocument->SetModifiedFlag(1);
        };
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

// A step of overlapping bodies takes seconds: a close that let them go on would wait for one at each
// lock it takes. The close, and the end of the program, stop them before the first.
TEST_F(Application, AClosingDocumentsWorldStepsNoMoreFromTheCloseOn) {
    CMarovindleDoc* pDocument = StartWithDocument();
    ASSERT_NE(pDocument, nullptr);
    CStatus status;
    Direct3DUtil::CDevice3DWorld11* pWorld = pDocument->GetWorld(&status);
    ASSERT_NE(pWorld, nullptr);
    std::vector<bool> stoppedAtDeactivation;
    frame.whenPanesUpdated = [&] {
        stoppedAtDeactivation.push_back(pWorld->GetFramesStopped());
    };
    EXPECT_TRUE(app->CloseDocument(pDocument, &status)) << std::hex << status.GetStatus();
    frame.whenPanesUpdated = nullptr;
    EXPECT_EQ(stoppedAtDeactivation, std::vector<bool>{true});

    CMarovindleDoc* pOther = app->NewDocument(&status);
    ASSERT_NE(pOther, nullptr);
    pWorld = pOther->GetWorld(&status);
    ASSERT_NE(pWorld, nullptr);
    EXPECT_FALSE(pWorld->GetFramesStopped());
    app->ExitInstance();
    EXPECT_TRUE(pWorld->GetFramesStopped());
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

// Ended from outside, the run saves its modified documents, automatic save on or off, and its exit
// leaves them for the next start; a run with nothing modified ends as a normal run does.
TEST_F(Application, ARunEndedFromOutsideKeepsItsModifiedDocumentsForTheNextStart) {
    const struct {
        uint32_t autoSaveEnable;
        bool modified;
    } cases[] = {{1, true}, {0, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "automatic save " << c.autoSaveEnable << ", modified " << c.modified);
        platform.integers[u"AutoSaveEnable"] = c.autoSaveEnable;
        CMarovindleDoc* pDocument = StartWithDocument();
        ASSERT_NE(pDocument, nullptr);
        pDocument->SetModifiedFlag(c.modified ? 1 : 0);
        const fs::path run = RunFolder();
        CStatus status;
        EXPECT_TRUE(app->SaveDocumentsForNextStart(nullptr, &status)) << std::hex << status.GetStatus();
        app->ExitInstance();
        EXPECT_EQ(fs::exists(run / "Scene.vkd"), c.modified);
        EXPECT_EQ(fs::exists(run), c.modified);
        Crash();

        prompt.shown.clear();
        MakeApp(manager);
        prompt.answers = {EPromptAnswer::No};
        ASSERT_EQ(app->InitInstance(), 1);
        EXPECT_EQ(prompt.shown.size(), c.modified ? 1u : 0u);
        app->ExitInstance();
        app.reset();
    }
}

// An automatic-save folder that cannot take the copies, read-only from the start or on a full disk,
// is told at the first interval save that fails: in the output pane and in one message box, with the
// folder and the reason. An end from outside then names the documents whose changes are lost.
TEST_F(Application, AnAutoSaveFolderThatCannotBeWrittenIsToldOnceAndAnEndNamesWhatIsLost) {
    const fs::path autoSave = root.path / "Documents/Vuskolab/Marovindle/AutoSave";
    const struct {
        const char* name;
        bool readOnly;
        const char16_t* reason;
    } cases[] = {
        {"a read-only folder", true, u"アクセスが拒否されました。"},
        {"a full disk", false, u"ディスクの空き容量が足りません。"},
    };
    std::string notSetUp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(autoSave);
        if (c.readOnly)
            fs::permissions(autoSave, fs::perms::owner_read | fs::perms::owner_exec);
        prompt.shown.clear();
        frame.outputLines.clear();
        std::vector<CString> lost;
        bool saved = true;
        {
            // Only around the run: the test's own files are written as usual.
            MvTest::CWithoutPermissionBypass withoutBypass;
            MvTest::CFileSizeLimit limit(c.readOnly ? RLIM_INFINITY : 16);
            const bool unwritable = !MvTest::CWithoutPermissionBypass::MayWrite(autoSave.c_str());
            if (!limit.IsSet() || (c.readOnly && !unwritable)) {
                notSetUp += std::string(notSetUp.empty() ? "" : "; ") + c.name + " cannot be set up here";
                continue;
            }
            CMarovindleDoc* pDocument = StartWithDocument();
            ASSERT_NE(pDocument, nullptr);
            pDocument->SetModifiedFlag(1);
            for (int interval = 0; interval < 2; ++interval) {
                clock.Sleep(app->GetAutoSaveInterval());
                app->OnAutoSaveTimer();
            }
            CStatus status;
            saved = app->SaveDocumentsForNextStart(&lost, &status);
            status.Clear();
            app->ExitInstance();
            Crash();
        }
        fs::permissions(autoSave, fs::perms::owner_all);
        ASSERT_EQ(prompt.shown.size(), 1u);
        const CString told =
            CString(u"ドキュメントを自動保存できませんでした。\n") + Text(autoSave) + u"\n" + c.reason;
        EXPECT_TRUE(prompt.shown[0].text.Str().starts_with(told.Str())) << Utf8(prompt.shown[0].text);
        EXPECT_NE(prompt.shown[0].text.Str().find(u"Scene"), std::u16string::npos);
        EXPECT_EQ(prompt.shown[0].icon, EPromptIcon::Warning);
        EXPECT_NE(std::find(frame.outputLines.begin(), frame.outputLines.end(), CString(c.reason)),
                  frame.outputLines.end());
        EXPECT_FALSE(saved);
        EXPECT_EQ(lost, std::vector<CString>{u"Scene"});
        // The full disk takes the log's lines too.
        if (c.readOnly)
            EXPECT_TRUE(Logged("変更は失われます: Scene"));
        fs::remove_all(autoSave);
    }
    if (!notSetUp.empty())
        GTEST_SKIP() << notSetUp;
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

TEST_F(Application, DocumentsLeftByADeadRunAreOfferedRecoveredDiscardedOrKept) {
    RecoverAsTheProgramDoes();
    const struct {
        EPromptAnswer answer;
        bool recovered;
        bool kept;    // the dead run's folder is still there
        bool offered; // at the next start
    } cases[] = {
        {EPromptAnswer::Yes, true, false, false},
        {EPromptAnswer::No, false, false, false},
        {EPromptAnswer::Cancel, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.answer));
        const fs::path dead = LeaveDeadRun("4242");
        framework.recovered.clear();
        prompt.shown.clear();
        MakeApp(manager);
        prompt.answers = {c.answer};
        ASSERT_EQ(app->InitInstance(), 1);
        ASSERT_EQ(prompt.shown.size(), 1u);
        // A copy of a scene never saved comes back untitled.
        EXPECT_NE(prompt.shown[0].text.Str().find(u"4242/Scene.vkd (未保存)"), std::u16string::npos)
            << Utf8(prompt.shown[0].text);
        ASSERT_EQ(framework.recovered.size(), c.recovered ? 1u : 0u);
        if (c.recovered) {
            EXPECT_EQ(Utf8(framework.recovered[0].first), (dead / "Scene.vkd").string());
            EXPECT_TRUE(framework.recovered[0].second.IsEmpty());
        }
        EXPECT_EQ(fs::exists(dead), c.kept);
        app->ExitInstance();
        app.reset();

        prompt.shown.clear();
        MakeApp(manager);
        prompt.answers = {EPromptAnswer::Cancel};
        ASSERT_EQ(app->InitInstance(), 1);
        EXPECT_EQ(prompt.shown.size(), c.offered ? 1u : 0u);
        app->ExitInstance();
        app.reset();
        fs::remove_all(dead);
    }
}

// After a crash the documents come back as the user's own: a saved scene under its file, a scene
// never saved untitled. The dead run's folder goes once this run holds copies of them, which a
// second crash does not lose.
TEST_F(Application, RecoveredDocumentsKeepTheirSceneFilesAndSurviveASecondCrash) {
    const fs::path userFile = root.path / "user" / "a1.vkd";
    CMarovindleDoc* pSaved = StartWithDocument();
    ASSERT_NE(pSaved, nullptr);
    pSaved->SetPathName(Text(userFile));
    pSaved->SetTitle(u"a1.vkd");
    pSaved->SetModifiedFlag(1);
    CStatus status;
    CMarovindleDoc* pUntitled = app->NewDocument(&status);
    ASSERT_NE(pUntitled, nullptr);
    pUntitled->SetTitle(u"Marovindle2");
    pUntitled->SetModifiedFlag(1);
    ASSERT_TRUE(app->AutoSaveDocuments(&status));
    const fs::path firstRun = RunFolder();
    Crash();

    const std::vector<std::pair<std::string, std::string>> expected = {{"Marovindle2.vkd", ""},
                                                                       {"a1.vkd", userFile.string()}};
    const auto recoveredNames = [&] {
        std::vector<std::pair<std::string, std::string>> names;
        for (const auto& [copy, scene] : framework.recovered)
            names.emplace_back(fs::path(Utf8(copy)).filename().string(), Utf8(scene));
        return names;
    };
    MakeApp(manager);
    RecoverAsTheProgramDoes();
    prompt.answers = {EPromptAnswer::Yes};
    ASSERT_EQ(app->InitInstance(), 1);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_NE(prompt.shown[0].text.Str().find(Platform::Utf8ToUtf16("/a1.vkd (" + userFile.string() + ")")),
              std::u16string::npos)
        << Utf8(prompt.shown[0].text);
    EXPECT_EQ(recoveredNames(), expected);
    EXPECT_FALSE(fs::exists(firstRun));
    EXPECT_TRUE(fs::exists(RunFolder() / "a1.vkd"));
    EXPECT_TRUE(fs::exists(RunFolder() / "Marovindle2.vkd"));
    const fs::path secondRun = RunFolder();
    Crash();

    framework.recovered.clear();
    MakeApp(manager);
    prompt.answers = {EPromptAnswer::Yes};
    ASSERT_EQ(app->InitInstance(), 1);
    EXPECT_EQ(recoveredNames(), expected);
    EXPECT_FALSE(fs::exists(secondRun));
}

// A copy written before the user last saved its scene file holds older work than the file: the
// question says so with both times, and that copy comes back untitled, never under the newer file,
// which a save would overwrite. A copy newer than its file, or whose file is gone, keeps the file.
TEST_F(Application, ACopyOlderThanItsSceneFileIsNamedSoAndRecoversUntitled) {
    std::tm at{};
    at.tm_year = 2026 - 1900;
    at.tm_mon = 2;
    at.tm_mday = 14;
    at.tm_hour = 7;
    at.tm_min = 40;
    at.tm_isdst = -1;
    const fs::file_time_type copyWritten =
        std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&at)));
    const fs::path user = root.path / "user";
    fs::create_directories(user);
    const struct {
        const char* name;
        std::chrono::minutes sceneSavedAfterCopy;
        bool sceneExists;
        bool untitled;
    } cases[] = {
        {"newer.vkd", std::chrono::minutes(8), true, true},
        {"older.vkd", std::chrono::minutes(-8), true, false},
        {"gone.vkd", std::chrono::minutes(0), false, false},
    };
    const fs::path dead = LeaveDeadRun("4242", {"newer.vkd", "older.vkd", "gone.vkd"});
    std::vector<SAutoSaveEntry> index;
    for (const auto& c : cases) {
        index.push_back({Platform::Utf8ToUtf16(c.name), Text(user / c.name), true, {}});
        fs::last_write_time(dead / c.name, copyWritten);
        if (c.sceneExists) {
            std::ofstream(user / c.name).put('\n');
            fs::last_write_time(user / c.name, copyWritten + c.sceneSavedAfterCopy);
        }
    }
    CStatus status;
    ASSERT_TRUE(WriteAutoSaveIndex(Text(dead), index, &status));
    RecoverAsTheProgramDoes();
    MakeApp(manager);
    prompt.answers = {EPromptAnswer::Yes};
    ASSERT_EQ(app->InitInstance(), 1);
    ASSERT_EQ(prompt.shown.size(), 1u);
    const std::string question = Utf8(prompt.shown[0].text);
    EXPECT_NE(question.find(MvTest::LocalTimeText(copyWritten)), std::string::npos) << question;
    EXPECT_NE(question.find(MvTest::LocalTimeText(copyWritten + std::chrono::minutes(8))), std::string::npos)
        << question;
    EXPECT_EQ(question.find(MvTest::LocalTimeText(copyWritten - std::chrono::minutes(8))), std::string::npos)
        << question;
    // Said of that copy alone, on its own line.
    size_t noticed = 0;
    for (size_t at = question.find("無題で開きます"); at != std::string::npos;
         at = question.find("無題で開きます", at + 1))
        ++noticed;
    EXPECT_EQ(noticed, 1u) << question;
    ASSERT_EQ(framework.recovered.size(), 3u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found =
            std::find_if(framework.recovered.begin(), framework.recovered.end(),
                         [&](const auto& r) { return fs::path(Utf8(r.first)).filename() == c.name; });
        ASSERT_NE(found, framework.recovered.end());
        EXPECT_EQ(Utf8(found->second), c.untitled ? std::string() : (user / c.name).string());
    }
}

// The untouched document the start made gives its place to the recovered ones; a scene the user
// opened, or a start whose copies did not open, keeps its document. A copy of the scene the user
// opened comes back untitled beside it: one file has one document.
TEST_F(Application, RecoveredDocumentsTakeThePlaceOfTheUntouchedStartUpDocument) {
    RecoverAsTheProgramDoes();
    framework.whenClosed = [this](CMarovindleDoc* pDocument, CStatus* pStatus) {
        if (frame.currentDoc == pDocument)
            frame.currentDoc = nullptr;
        return app->CloseDocument(pDocument, pStatus);
    };
    const struct {
        const char* what;
        bool copyOpens;
        const char16_t* startUpPath;
        const char16_t* copyOf;
        bool startUpStays;
    } cases[] = {
        {"a new document", true, u"", u"", false},
        {"a scene the user opened", true, u"/home/u/scene.vkd", u"", true},
        {"a copy of the scene the user opened", true, u"/home/u/scene.vkd", u"/home/u/scene.vkd", true},
        {"a copy that does not open", false, u"", u"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dead = LeaveDeadRun("4242", {"Marovindle1.vkd"});
        CStatus status;
        ASSERT_TRUE(
            WriteAutoSaveIndex(Text(dead), {{u"Marovindle1.vkd", c.copyOf, c.copyOf[0] != 0, {}}}, &status));
        framework.unreadableCopy = c.copyOpens ? CString() : CString(u"Marovindle1.vkd");
        framework.recovered.clear();
        MakeApp(manager);
        CMarovindleDoc* pStartUp = nullptr;
        framework.commandLine = [&](CStatus* pStatus) {
            pStartUp = app->NewDocument(pStatus);
            pStartUp->SetTitle(c.startUpPath[0] ? u"scene.vkd" : u"Marovindle1");
            pStartUp->SetPathName(c.startUpPath);
            frame.currentDoc = pStartUp;
            return 1;
        };
        prompt.answers = {EPromptAnswer::Yes};
        ASSERT_EQ(app->InitInstance(), 1);
        const auto& documents = app->GetDocuments();
        const bool startUpOpen = std::any_of(documents.begin(), documents.end(), [&](const auto& document) {
            return document.get() == pStartUp;
        });
        EXPECT_EQ(startUpOpen, c.startUpStays);
        EXPECT_EQ(documents.size(), size_t(c.startUpStays) + size_t(c.copyOpens));
        if (c.copyOpens) {
            ASSERT_EQ(framework.recovered.size(), 1u);
            EXPECT_TRUE(framework.recovered[0].second.IsEmpty());
        }
        app->ExitInstance();
        app.reset();
        frame.currentDoc = nullptr;
        fs::remove_all(dead);
    }
}

// A copy that does not open is not lost with the ones that did: it stays, offered at the next start.
TEST_F(Application, ACopyThatDoesNotOpenStaysForTheNextStart) {
    const fs::path dead = LeaveDeadRun("4242", {"Broken.vkd", "Scene.vkd"});
    framework.unreadableCopy = u"Broken.vkd";
    RecoverAsTheProgramDoes();
    MakeApp(manager);
    prompt.answers = {EPromptAnswer::Yes};
    ASSERT_EQ(app->InitInstance(), 1);
    ASSERT_EQ(framework.recovered.size(), 1u);
    EXPECT_FALSE(fs::exists(dead / "Scene.vkd"));
    EXPECT_TRUE(fs::exists(dead / "Broken.vkd"));
    app->ExitInstance();
    app.reset();

    prompt.shown.clear();
    MakeApp(manager);
    prompt.answers = {EPromptAnswer::No};
    ASSERT_EQ(app->InitInstance(), 1);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_NE(prompt.shown[0].text.Str().find(u"4242/Broken.vkd"), std::u16string::npos);
    EXPECT_EQ(prompt.shown[0].text.Str().find(u"4242/Scene.vkd"), std::u16string::npos);
    EXPECT_FALSE(fs::exists(dead));
}

// Runs killed before their first save leave a folder with a mark, an index and nothing else: it goes
// at the next start, unasked, also in a run nobody watches. A folder without a mark is not a run's and
// stays.
TEST_F(Application, EmptyFoldersOfDeadRunsGoAtStart) {
    for (const bool watched : {true, false}) {
        SCOPED_TRACE(watched);
        const fs::path dead = LeaveDeadRun("4242", {});
        // The index named the copy before its save began.
        CStatus status;
        ASSERT_TRUE(WriteAutoSaveIndex(Text(dead), {{u"Marovindle1.vkd", {}, false, {}}}, &status));
        // The temporaries of saves that died with the run: of its index and of a copy never written.
        ASSERT_FALSE(MvTest::LeaveDeadSave(dead / ".scenes").empty());
        ASSERT_FALSE(MvTest::LeaveDeadSave(dead / "Marovindle1.vkd").empty());
        const fs::path foreign = dead.parent_path() / "mine";
        fs::create_directories(foreign);
        unattended = !watched;
        prompt.shown.clear();
        MakeApp(manager);
        ASSERT_EQ(app->InitInstance(), 1);
        EXPECT_TRUE(prompt.shown.empty());
        EXPECT_FALSE(fs::exists(dead));
        EXPECT_TRUE(fs::exists(foreign));
        app->ExitInstance();
        app.reset();
    }
}

// The documents of a dead run discarded, its folder loses what the run wrote there, the temporaries of
// its saves that died with it among them, and nothing else: files of the user's stay, hidden ones,
// those that only look like the program's temporaries and the program's temporaries of other files.
TEST_F(Application, TheCleanUpOfADeadRunRemovesOnlyWhatTheRunWrote) {
    const std::string longCopy = std::string(40, 'n') + ".vkd";
    const fs::path dead = LeaveDeadRun("4242", {"Scene.vkd", longCopy.c_str()});
    // The index names the copy whose first save died too: it named it before the save.
    CStatus status;
    ASSERT_TRUE(WriteAutoSaveIndex(Text(dead),
                                   {{u"Scene.vkd", {}, false, {}},
                                    {Platform::Utf8ToUtf16(longCopy), {}, false, {}},
                                    {u"Marovindle1.vkd", {}, false, {}}},
                                   &status));
    const struct {
        const char* name;
        fs::path target; // a save of it that died leaves the file; empty: the user's file of that name
        const char* file;
        bool goes;
    } cases[] = {
        {"a hidden file of the user's", {}, ".mynotes.backup", false},
        {"a name of a temporary's form", {}, ".report.abcdefgh-12345678", false},
        {"a plain file", {}, "notes.txt", false},
        {"the temporary of the user's file", dead / "notes.txt", nullptr, false},
        {"the temporary of a file beside the copy", dead / "Scene.vkd.bak", nullptr, false},
        {"the index's temporary", dead / ".scenes", nullptr, true},
        {"a copy's temporary", dead / "Scene.vkd", nullptr, true},
        {"the temporary of a copy with a long name", dead / longCopy, nullptr, true},
        {"the temporary of a copy never written", dead / "Marovindle1.vkd", nullptr, true},
    };
    std::vector<std::string> files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.target.empty())
            std::ofstream(dead / c.file) << "the user's";
        files.push_back(c.target.empty() ? c.file : MvTest::LeaveDeadSave(c.target));
        ASSERT_FALSE(files.back().empty());
    }
    MakeApp(manager);
    prompt.answers = {EPromptAnswer::No};
    ASSERT_EQ(app->InitInstance(), 1);
    ASSERT_EQ(prompt.shown.size(), 1u);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(fs::exists(dead / files[i]), !cases[i].goes) << cases[i].name;
    for (const char* runFile : {".running", ".scenes", "Scene.vkd"})
        EXPECT_FALSE(fs::exists(dead / runFile)) << runFile;
    EXPECT_FALSE(fs::exists(dead / longCopy));
}

// What only looks like a dead run's is the user's: a link in the automatic-save folder to a folder
// of the user's with a mark, an index and a scene, folders the user made there with a mark in them,
// a mark that is a link, and in a dead run's own folder a scene file of the user's and a link its
// index names as a copy. None is offered, none goes whatever the answer, and no link is followed.
TEST_F(Application, TheCleanUpTakesNoFileOfTheUsersAndFollowsNoLink) {
    const fs::path autoSave = root.path / "Documents/Vuskolab/Marovindle/AutoSave", user = root.path / "user";
    const auto leaveRunLike = [](const fs::path& folder) {
        fs::create_directories(folder);
        std::ofstream(folder / ".running") << "the user's mark";
        std::ofstream(folder / "scene.vkd") << "the user's scene";
        CStatus status;
        EXPECT_TRUE(WriteAutoSaveIndex(Text(folder), {{u"scene.vkd", {}, false, {}}}, &status));
    };
    for (const EPromptAnswer answer : {EPromptAnswer::Yes, EPromptAnswer::No}) {
        SCOPED_TRACE(int(answer));
        fs::remove_all(autoSave);
        fs::remove_all(user);
        fs::create_directories(autoSave);
        leaveRunLike(user / "folder");
        fs::create_directory_symlink(user / "folder", autoSave / "66666");
        fs::create_directories(autoSave / "77777");
        std::ofstream(autoSave / "77777" / ".running") << "the user's mark";
        std::ofstream(autoSave / "77777" / "scene.vkd") << "the user's scene";
        leaveRunLike(autoSave / "mine");
        leaveRunLike(autoSave / "88888");
        fs::remove(autoSave / "88888" / ".running");
        std::ofstream(user / "mark") << "the user's mark";
        fs::create_symlink(user / "mark", autoSave / "88888" / ".running");
        const fs::path dead = LeaveDeadRun("4242", {"Scene.vkd"});
        std::ofstream(dead / "mine.vkd") << "the user's scene";
        std::ofstream(user / "linked.vkd") << "the user's scene";
        fs::create_symlink(user / "linked.vkd", dead / "Linked.vkd");
        CStatus status;
        ASSERT_TRUE(WriteAutoSaveIndex(
            Text(dead), {{u"Scene.vkd", {}, false, {}}, {u"Linked.vkd", {}, false, {}}}, &status));
        std::map<fs::path, std::string> usersFiles;
        for (const fs::path& top : {user, autoSave})
            for (const auto& entry : fs::recursive_directory_iterator(top))
                if (entry.is_regular_file() && !fs::is_symlink(entry.path()) &&
                    entry.path().parent_path() != dead)
                    usersFiles[entry.path()] = ReadFileBytes(entry.path());
        usersFiles[dead / "mine.vkd"] = ReadFileBytes(dead / "mine.vkd");

        RecoverAsTheProgramDoes();
        framework.recovered.clear();
        prompt.shown.clear();
        MakeApp(manager);
        prompt.answers = {answer};
        ASSERT_EQ(app->InitInstance(), 1);
        ASSERT_EQ(prompt.shown.size(), 1u);
        const std::string question = Utf8(prompt.shown[0].text);
        EXPECT_NE(question.find("4242/Scene.vkd"), std::string::npos) << question;
        for (const char* shown : {"66666", "77777", "mine", "88888", "Linked.vkd"})
            EXPECT_EQ(question.find(shown), std::string::npos) << shown << " in\n" << question;
        EXPECT_EQ(framework.recovered.size(), answer == EPromptAnswer::Yes ? 1u : 0u);
        for (const auto& [file, bytes] : usersFiles) {
            ASSERT_TRUE(fs::exists(file)) << file;
            EXPECT_EQ(ReadFileBytes(file), bytes) << file;
        }
        for (const fs::path& link :
             {autoSave / "66666", autoSave / "88888" / ".running", dead / "Linked.vkd"})
            EXPECT_TRUE(fs::is_symlink(link)) << link;
        // The run's own files went; its folder stays with what the user put there.
        for (const char* runFile : {"Scene.vkd", ".scenes", ".running"})
            EXPECT_FALSE(fs::exists(dead / runFile)) << runFile;
        app->ExitInstance();
        app.reset();

        // Nothing is left to offer.
        prompt.shown.clear();
        MakeApp(manager);
        ASSERT_EQ(app->InitInstance(), 1);
        EXPECT_TRUE(prompt.shown.empty()) << Utf8(prompt.shown[0].text);
        app->ExitInstance();
        app.reset();
    }
}

// The user's files put in the running program's own folder stay through its automatic saves, its end
// from outside and its normal end; a copy whose name a file of the user's has takes another name.
TEST_F(Application, TheUsersFilesInTheRunsOwnFolderStay) {
    CMarovindleDoc* pDocument = StartWithDocument();
    ASSERT_NE(pDocument, nullptr);
    const fs::path run = RunFolder();
    std::ofstream(run / "Scene.vkd") << "the user's scene";
    std::ofstream(run / "mine.vkd") << "the user's scene";
    const auto usersFilesStay = [&] {
        for (const char* file : {"Scene.vkd", "mine.vkd"})
            EXPECT_EQ(ReadFileBytes(run / file), "the user's scene") << file;
    };
    pDocument->SetModifiedFlag(1);
    CStatus status;
    ASSERT_TRUE(app->AutoSaveDocuments(&status));
    EXPECT_TRUE(fs::exists(run / "Scene-2.vkd"));
    usersFilesStay();
    // Saved since: the document's copy goes, and nothing else.
    pDocument->SetModifiedFlag(0);
    ASSERT_TRUE(app->AutoSaveDocuments(&status));
    EXPECT_FALSE(fs::exists(run / "Scene-2.vkd"));
    usersFilesStay();
    // Ended from outside: the copy stays for the next start, which offers it alone.
    pDocument->SetModifiedFlag(1);
    ASSERT_TRUE(app->SaveDocumentsForNextStart(nullptr, &status)) << std::hex << status.GetStatus();
    app->ExitInstance();
    usersFilesStay();
    Crash();
    prompt.shown.clear();
    MakeApp(manager);
    prompt.answers = {EPromptAnswer::No};
    ASSERT_EQ(app->InitInstance(), 1);
    ASSERT_EQ(prompt.shown.size(), 1u);
    const std::string question = Utf8(prompt.shown[0].text);
    EXPECT_NE(question.find("/Scene-2.vkd"), std::string::npos) << question;
    EXPECT_EQ(question.find("/Scene.vkd"), std::string::npos) << question;
    EXPECT_EQ(question.find("mine.vkd"), std::string::npos) << question;
    EXPECT_FALSE(fs::exists(run / "Scene-2.vkd"));
    usersFilesStay();

    // A normal end takes the run's own files only.
    const fs::path second = RunFolder();
    std::ofstream(second / "mine.vkd") << "the user's scene";
    app->ExitInstance();
    EXPECT_EQ(ReadFileBytes(second / "mine.vkd"), "the user's scene");
    EXPECT_FALSE(fs::exists(second / ".running"));
    EXPECT_FALSE(fs::exists(second / ".scenes"));
}

// A document recovered untitled (its copy was older than its scene file) still belongs to that file:
// after a second crash its copy is offered with the file, comes back untitled again and keeps the file
// it belongs to. The copy of a document under its own file keeps what the document saw of the file.
TEST_F(Application, ACopyOfARecoveredDocumentKeepsItsSceneFileThroughASecondCrash) {
    const fs::path user = root.path / "user";
    fs::create_directories(user);
    const fs::path older = user / "older.vkd", own = user / "own.vkd";
    std::ofstream(own) << "the scene as the document saw it";
    CMarovindleDoc* pUntitled = StartWithDocument();
    ASSERT_NE(pUntitled, nullptr);
    pUntitled->SetTitle(u"Marovindle2");
    pUntitled->SetRecoveredCopy({Text(older), Platform::SLocalTime{2026, 3, 14, 7, 40, 0}});
    pUntitled->SetModifiedFlag(1);
    CStatus status;
    CMarovindleDoc* pOwn = app->NewDocument(&status);
    ASSERT_NE(pOwn, nullptr);
    pOwn->SetPathName(Text(own));
    pOwn->SetTitle(u"own.vkd");
    pOwn->RememberFileOnDisk();
    pOwn->SetModifiedFlag(1);
    const SFileStamp seen = pOwn->GetFileSeen();
    ASSERT_TRUE(seen.exists);
    ASSERT_TRUE(app->AutoSaveDocuments(&status));
    Crash();

    framework.whenRecovered = nullptr;
    MakeApp(manager);
    prompt.answers = {EPromptAnswer::Cancel};
    ASSERT_EQ(app->InitInstance(), 1);
    ASSERT_EQ(prompt.shown.size(), 1u);
    const std::string question = Utf8(prompt.shown[0].text);
    EXPECT_NE(question.find("/Marovindle2.vkd (" + older.string() + ")\n  前回の回復で無題で開いた"),
              std::string::npos)
        << question;
    app->ExitInstance();
    app.reset();
    const std::vector<SLeftDocuments> left =
        FindLeftDocuments(Text(root.path / "Documents/Vuskolab/Marovindle/AutoSave"));
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(left[0].documents.size(), 2u);
    const SLeftDocument& untitled = left[0].documents[0];
    EXPECT_EQ(Utf8(untitled.scenePath), older.string());
    EXPECT_FALSE(untitled.ownsScene);
    const SLeftDocument& owned = left[0].documents[1];
    EXPECT_EQ(Utf8(owned.scenePath), own.string());
    EXPECT_TRUE(owned.ownsScene);
    EXPECT_EQ(owned.sceneSeen, seen);

    prompt.shown.clear();
    framework.recovered.clear();
    MakeApp(manager);
    prompt.answers = {EPromptAnswer::Yes};
    ASSERT_EQ(app->InitInstance(), 1);
    ASSERT_EQ(framework.recovered.size(), 2u);
    EXPECT_TRUE(framework.recovered[0].second.IsEmpty());
    EXPECT_EQ(Utf8(framework.recovered[1].second), own.string());
}

TEST_F(Application, TheAutoSaveIndexReadsBackWhatItWroteAndRefusesAnythingElse) {
    const SFileStamp seen{true, 1234, -5, 1766000000123456789, 2049, 77};
    const std::vector<SAutoSaveEntry> entries = {
        {u"a1.vkd", u"/home/u/シーン/a1.vkd", true, seen},
        {u"b.vkd", u"/tmp/b\nwith\tcontrols.vkd", false, SFileStamp()},
        {u"Marovindle1.vkd", u"", false, SFileStamp()}};
    const std::string bytes = FormatAutoSaveIndex(entries);
    SAutoSaveIndex read;
    ASSERT_TRUE(ParseAutoSaveIndex(bytes, &read));
    EXPECT_TRUE(read.namesEveryCopy);
    ASSERT_EQ(read.entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.entries[i].copyName, entries[i].copyName);
        EXPECT_EQ(read.entries[i].scenePath, entries[i].scenePath);
        EXPECT_EQ(read.entries[i].ownsScene, entries[i].ownsScene);
        EXPECT_EQ(read.entries[i].sceneSeen, entries[i].sceneSeen);
    }
    // A path the reader would refuse is written as none: that copy comes back untitled.
    ASSERT_TRUE(ParseAutoSaveIndex(FormatAutoSaveIndex({{u"d.vkd", u"d.vkd", true, seen}}), &read));
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_TRUE(read.entries[0].scenePath.IsEmpty());
    EXPECT_FALSE(read.entries[0].ownsScene);
    // An index of the earlier version still reads: the copies of saved scenes, with nothing of what
    // their documents saw.
    const auto field = [](const std::string& text) {
        return text + '\0';
    };
    const std::string earlier = "Marovindle AutoSave index 1\n" + field("a1.vkd") + field("/home/u/a1.vkd");
    ASSERT_TRUE(ParseAutoSaveIndex(earlier, &read));
    EXPECT_FALSE(read.namesEveryCopy);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].scenePath, u"/home/u/a1.vkd");
    EXPECT_TRUE(read.entries[0].ownsScene);
    EXPECT_FALSE(read.entries[0].sceneSeen);

    const std::string header = FormatAutoSaveIndex({});
    const auto record = [&](const std::string& name, const std::string& path, const std::string& owns = "1",
                            const std::string& stamp = "1 2 3 4 5 6") {
        return field(name) + field(path) + field(owns) + field(stamp);
    };
    std::vector<std::pair<std::string, std::string>> damaged = {
        {"another header", "Marovindle AutoSave index 3\n" + record("a.vkd", "/a.vkd")},
        {"a name with a folder", header + record("../a.vkd", "/a.vkd")},
        {"a name that is not a scene file", header + record("a.txt", "/a.vkd")},
        {"an empty name", header + record("", "/a.vkd")},
        {"a relative scene path", header + record("a.vkd", "a.vkd")},
        {"its own scene file, none", header + record("a.vkd", "")},
        {"neither its own nor not", header + record("a.vkd", "/a.vkd", "2")},
        {"a stamp short of a number", header + record("a.vkd", "/a.vkd", "1", "1 2 3 4 5")},
        {"a stamp with one more", header + record("a.vkd", "/a.vkd", "1", "1 2 3 4 5 6 7")},
        {"a stamp not in numbers", header + record("a.vkd", "/a.vkd", "1", "1 2 3 4 5 x")},
        {"one copy twice", header + record("a.vkd", "/a.vkd") + record("a.vkd", "/b.vkd")},
        {"not UTF-8", header + record("a.vkd", "/\xff.vkd")},
        {"an untitled copy in an earlier index",
         "Marovindle AutoSave index 1\n" + field("a.vkd") + field("")},
    };
    // Every cut short of the whole that is not the end of a record (of four fields).
    std::vector<size_t> recordEnds = {header.size()};
    for (size_t at = header.size(), fields = 0; (at = bytes.find('\0', at)) != std::string::npos; ++at)
        if (++fields % 4 == 0)
            recordEnds.push_back(at + 1);
    for (size_t length = 0; length < bytes.size(); ++length)
        if (std::find(recordEnds.begin(), recordEnds.end(), length) == recordEnds.end())
            damaged.emplace_back("cut at " + std::to_string(length), bytes.substr(0, length));
    for (const auto& [name, text] : damaged) {
        SCOPED_TRACE(name);
        read = {true, {{u"x.vkd", u"/x.vkd", true, {}}}};
        EXPECT_FALSE(ParseAutoSaveIndex(text, &read));
        EXPECT_TRUE(read.entries.empty());
    }

    // A dead run whose index is damaged: its copies still come back, untitled.
    const fs::path dead = LeaveDeadRun("4242", {"a1.vkd"});
    std::ofstream(dead / ".scenes") << bytes.substr(0, bytes.size() - 1);
    const std::vector<SLeftDocuments> left =
        FindLeftDocuments(Text(root.path / "Documents/Vuskolab/Marovindle/AutoSave"));
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(left[0].documents.size(), 1u);
    EXPECT_TRUE(left[0].documents[0].scenePath.IsEmpty());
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
