// The program's automatic saves after a crash, with its own window and documents: the next start
// recovers each document as the user's own (under its scene file, or untitled), marked modified, so
// that saving writes the user's file; the copies never reach the recent files, and the dead run's
// folder goes.
#include "Common/tests/LogCapture.h"
#include "Marovindle/Core/tests/HeldImport.h"
#include "Marovindle/Core/tests/TexturedModel.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/ProgressDialog.h"
#include "Marovindle/Frame/tests/DocumentFixture.h"
#include "Platform/tests/LocalTimeText.h"
#include "Platform/tests/UnwritableFiles.h"
#include "Settings/SettingsController.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace Application {
namespace {

using namespace Application::test;
namespace fs = std::filesystem;

class CrashRecoveryTest : public MainFrameTest {
protected:
    // One run of the program, started as the program starts; a crash ends it without the
    // application's exit, as a killed process ends.
    void Start() {
        framework =
            std::make_unique<CMarovindleFramework>(manager, services, registry, direct3D, SCommandLine());
        framework->WatchEndSignals();
        app = std::make_unique<CMarovindleApp>(manager,
                                               ApplicationServices(platform, prompt, services, *framework));
        framework->SetApplication(app.get());
        ASSERT_EQ(app->InitInstance(), 1);
        QApplication::processEvents();
    }
    void Crash() {
        framework->DestroyMainFrame();
        app.reset();
        framework.reset();
    }
    // The end of the run as the program ends it, its event loop over; notes the worlds left in the
    // device manager when it goes.
    void End() {
        if (CMainFrame* pFrame = framework->GetMainFrame())
            direct3D.pDevice = pFrame->GetDevice3DManager();
        framework->DestroyMainFrame();
        app->ExitInstance();
        app.reset();
        framework.reset();
    }
    void TearDown() override {
        if (app)
            End();
    }

    CMarovindleDoc* DocumentTitled(const char16_t* title) {
        for (const auto& document : app->GetDocuments())
            if (document->GetTitle() == title)
                return document.get();
        return nullptr;
    }
    static uint32_t FrameOf(CMarovindleDoc& document) {
        uint32_t frame = 0;
        document.GetCurrentFrame(frame);
        return frame;
    }
    // The document's own work, which only its automatic save holds.
    static void Change(CMarovindleDoc& document, uint32_t frame) {
        CStatus status;
        ASSERT_TRUE(document.SetCurrentFrame(frame, 0, &status)) << std::hex << status.GetStatus();
        document.SetModifiedFlag(1);
    }
    fs::path AutoSaveFolder() const { return folder / "Vuskolab" / "MarovindleFrame_tests" / "AutoSave"; }
    // The folder, mark and index a run that died left, naming its copy of a scene never saved.
    fs::path LeaveDeadRun(const char* name, const char* copy) const {
        const fs::path dead = AutoSaveFolder() / name;
        fs::create_directories(dead);
        std::ofstream(dead / ".running").put('\n');
        CStatus status;
        EXPECT_TRUE(WriteAutoSaveIndex(CString(Platform::Utf8ToUtf16(dead.string())),
                                       {{Platform::Utf8ToUtf16(copy), {}, false, {}}}, &status));
        return dead;
    }
    // A scene of three demo figures, which opens in the progress dialog.
    CString WriteCrowdedScene(const fs::path& scene) {
        return WriteSceneOf(scene, GetModuleDirectory() + u"/Demo/Demo.pmx", 3);
    }
    // From now on SIGTERM comes once, as from outside, when an open in the progress dialog has read its
    // first model: the signal reaches the program while the open is under way.
    void SignalDuringTheNextOpen() {
        signalled = false;
        QObject::connect(&turns, &QTimer::timeout, [this] {
            const auto* pDialog =
                qobject_cast<const CDialogProgressProcedure*>(QApplication::activeModalWidget());
            if (pDialog && !pDialog->GetCounterText().isEmpty() && !std::exchange(signalled, true))
                ::raise(SIGTERM);
        });
        turns.start(0);
    }

    CQtServices services{registry, /*unattended=*/true};
    // For a run whose message boxes come up and wait for their answers.
    CQtServices attended{registry, /*unattended=*/false};
    std::unique_ptr<CMarovindleFramework> framework;
    std::unique_ptr<CMarovindleApp> app;
    QTimer turns;
    bool signalled = false;
};

TEST_F(CrashRecoveryTest, ADocumentComesBackUnderItsOwnFileModifiedAndSavingWritesThatFile) {
    const fs::path userFile = folder / "a1.vkd";
    const CString userPath(Platform::Utf8ToUtf16(userFile.string()));
    Start();
    // The user's scene file, opened: a document with its file. The start's new document has none.
    CMarovindleDoc* pUntitled = framework->GetMainFrame()->GetCurrentDoc();
    ASSERT_NE(pUntitled, nullptr);
    CStatus status;
    ASSERT_TRUE(pUntitled->DoSave(userPath, &status)) << std::hex << status.GetStatus();
    ASSERT_TRUE(framework->OpenDocumentFile(userPath, &status)) << std::hex << status.GetStatus();
    CMarovindleDoc* pSaved = framework->GetMainFrame()->GetCurrentDoc();
    ASSERT_EQ(pSaved->GetTitle(), u"a1.vkd");
    Change(*pSaved, 37);
    Change(*pUntitled, 12);
    ASSERT_TRUE(app->AutoSaveDocuments(&status));
    const fs::path deadRun(Platform::Utf16ToUtf8(app->GetRunFolder().Str()));
    ASSERT_TRUE(fs::exists(deadRun / "a1.vkd"));
    Crash();

    prompt.messages.clear();
    prompt.answers = {EPromptAnswer::Yes};
    Start();
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_NE(prompt.messages[0].find("/a1.vkd (" + userFile.string() + ")"), std::string::npos)
        << prompt.messages[0];
    // The recovered ones, in place of the untouched new document of the start.
    ASSERT_EQ(app->GetDocuments().size(), 2u);
    CMarovindleDoc* pRecovered = DocumentTitled(u"a1.vkd*");
    ASSERT_NE(pRecovered, nullptr);
    EXPECT_EQ(pRecovered->GetPathName(), userPath);
    EXPECT_TRUE(pRecovered->IsModified());
    EXPECT_EQ(FrameOf(*pRecovered), 37u);
    CMarovindleDoc* pNeverSaved = DocumentTitled(u"Marovindle1*");
    ASSERT_NE(pNeverSaved, nullptr);
    EXPECT_TRUE(pNeverSaved->GetPathName().IsEmpty());
    EXPECT_EQ(FrameOf(*pNeverSaved), 12u);
    CMainFrame& frame = *framework->GetMainFrame();
    EXPECT_EQ(frame.GetRecentFiles().GetFiles(), std::vector<CString>{userPath});
    EXPECT_FALSE(fs::exists(deadRun));

    // 上書き保存 writes the user's file, with what the copy held.
    for (QMdiSubWindow* pChild : frame.GetMdiArea()->subWindowList())
        if (&qobject_cast<CChildFrame*>(pChild->widget())->GetDocument() == pRecovered)
            frame.GetMdiArea()->setActiveSubWindow(pChild);
    QApplication::processEvents();
    ASSERT_EQ(frame.GetCurrentDoc(), pRecovered);
    EXPECT_EQ(frame.windowTitle().toStdString(), "a1.vkd* - Marovindle");
    ASSERT_TRUE(framework->OnCommand(CommandFileSave, &status));
    EXPECT_FALSE(pRecovered->IsModified());
    ASSERT_TRUE(framework->CloseDocument(pRecovered, &status)) << std::hex << status.GetStatus();
    ASSERT_TRUE(framework->OpenDocumentFile(userPath, &status)) << std::hex << status.GetStatus();
    EXPECT_EQ(FrameOf(*app->GetDocuments().back()), 37u);
    EXPECT_EQ(frame.GetRecentFiles().GetFiles(), std::vector<CString>{userPath});

    // The one never saved asks for its file (the unattended chooser cancels), and closing it asks.
    EXPECT_FALSE(pNeverSaved->DoSave(pNeverSaved->GetPathName(), &status));
    prompt.messages.clear();
    prompt.answers = {EPromptAnswer::Cancel};
    EXPECT_FALSE(framework->CloseDocument(pNeverSaved, &status));
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"Marovindle1 への変更を保存しますか?"});
    status.Clear();
}

// The user's scene file, changed by another program after the document read it, before the crash:
// the recovered document asks before its save writes over that change, as the document itself would
// have, also when the change kept the size and put the write time back.
TEST_F(CrashRecoveryTest, ARecoveredDocumentAsksBeforeItWritesOverAChangeMadeBeforeTheCrash) {
    const fs::path scene = folder / "z.vkd";
    const CString path(Platform::Utf8ToUtf16(scene.string()));
    Start();
    CStatus status;
    ASSERT_TRUE(framework->GetMainFrame()->GetCurrentDoc()->DoSave(path, &status));
    ASSERT_TRUE(framework->OpenDocumentFile(path, &status)) << std::hex << status.GetStatus();
    CMarovindleDoc* pDocument = framework->GetMainFrame()->GetCurrentDoc();
    // Another program's version, as `cp -p` leaves it: the file's own size and write time.
    std::string others = ReadFileBytes(scene);
    others.back() ^= 1;
    const fs::file_time_type written = fs::last_write_time(scene);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ofstream(scene, std::ios::binary) << others;
    fs::last_write_time(scene, written);
    Change(*pDocument, 37);
    std::vector<CString> notKept;
    ASSERT_TRUE(app->SaveDocumentsForNextStart(&notKept, &status)) << std::hex << status.GetStatus();
    Crash();

    prompt.messages.clear();
    prompt.answers = {EPromptAnswer::Yes};
    Start();
    CMarovindleDoc* pRecovered = DocumentTitled(u"z.vkd*");
    ASSERT_NE(pRecovered, nullptr);
    EXPECT_EQ(pRecovered->GetPathName(), path);
    prompt.messages.clear();
    prompt.answers = {EPromptAnswer::Cancel};
    EXPECT_FALSE(pRecovered->DoSave(pRecovered->GetPathName(), &status));
    status.Clear();
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_NE(prompt.messages[0].find("ほかのプログラムで変更されています"), std::string::npos)
        << prompt.messages[0];
    EXPECT_EQ(ReadFileBytes(scene), others);
    EXPECT_TRUE(pRecovered->IsModified());

    prompt.answers = {EPromptAnswer::OK};
    EXPECT_TRUE(pRecovered->DoSave(pRecovered->GetPathName(), &status)) << std::hex << status.GetStatus();
    EXPECT_NE(ReadFileBytes(scene), others);
    EXPECT_FALSE(pRecovered->IsModified());
}

// Documents never saved, left by two runs that died, come back with names of their own, in place of
// the untouched document of the start; a new document after them takes a name none of them has.
TEST_F(CrashRecoveryTest, RecoveredDocumentsHaveNamesOfTheirOwn) {
    for (const uint32_t frame : {12u, 21u}) {
        prompt.answers = {EPromptAnswer::Cancel}; // the first run's work stays for later
        Start();
        CMarovindleDoc* pDocument = framework->GetMainFrame()->GetCurrentDoc();
        ASSERT_NE(pDocument, nullptr);
        ASSERT_EQ(pDocument->GetTitle(), u"Marovindle1");
        Change(*pDocument, frame);
        CStatus status;
        ASSERT_TRUE(app->AutoSaveDocuments(&status));
        Crash();
    }
    prompt.messages.clear();
    prompt.answers = {EPromptAnswer::Yes};
    Start();
    std::vector<std::u16string> titles;
    std::vector<uint32_t> frames;
    for (const auto& document : app->GetDocuments()) {
        titles.push_back(document->GetTitle().Str());
        frames.push_back(FrameOf(*document));
        EXPECT_TRUE(document->IsModified());
        EXPECT_TRUE(document->GetPathName().IsEmpty());
    }
    std::sort(frames.begin(), frames.end());
    EXPECT_EQ(frames, (std::vector<uint32_t>{12, 21}));
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Marovindle1*", u"Marovindle2*"}));
    CStatus status;
    ASSERT_TRUE(framework->OnCommand(CommandFileNew, &status));
    EXPECT_EQ(framework->GetMainFrame()->GetCurrentDoc()->GetTitle(), u"Marovindle3");
}

// Copies of one scene, left by two runs that died, that come back untitled (the user saved the scene
// file after both) are named as new documents are, the first as the next, and told apart by their
// tabs' tool tips: each names the scene file and the time of its copy. A document that comes back
// under its own file keeps the file's path as its tool tip. Back again after another crash, each
// untitled one keeps its name.
TEST_F(CrashRecoveryTest, UntitledCopiesOfOneSceneNameItAndTheirTimesInTheirTabsToolTips) {
    const fs::path scene = folder / "scene.vkd", other = folder / "other.vkd";
    const auto text = [](const fs::path& path) {
        return CString(Platform::Utf8ToUtf16(path.string()));
    };
    std::vector<fs::path> copies;
    for (const uint32_t frame : {12u, 21u}) {
        prompt.answers = {EPromptAnswer::Cancel}; // the first run's work stays for later
        Start();
        CMarovindleDoc* pNew = framework->GetMainFrame()->GetCurrentDoc();
        ASSERT_NE(pNew, nullptr);
        CStatus status;
        // The second run also has a scene of its own open.
        for (const fs::path& file : frame == 12u ? std::vector{scene} : std::vector{scene, other}) {
            if (!fs::exists(file))
                ASSERT_TRUE(pNew->DoSave(text(file), &status)) << std::hex << status.GetStatus();
            ASSERT_TRUE(framework->OpenDocumentFile(text(file), &status)) << std::hex << status.GetStatus();
            Change(*framework->GetMainFrame()->GetCurrentDoc(), frame);
        }
        ASSERT_TRUE(app->AutoSaveDocuments(&status));
        copies.push_back(fs::path(Platform::Utf16ToUtf8(app->GetRunFolder().Str())) / "scene.vkd");
        Crash();
    }
    const fs::file_time_type first = fs::file_time_type::clock::now() - std::chrono::hours(2);
    const std::vector<fs::file_time_type> written = {first, first + std::chrono::minutes(25)};
    for (size_t i = 0; i < copies.size(); ++i)
        fs::last_write_time(copies[i], written[i]);
    fs::last_write_time(copies[1].parent_path() / "other.vkd", written[1]);
    fs::last_write_time(scene, first + std::chrono::hours(1));
    fs::last_write_time(other, first);

    prompt.messages.clear();
    prompt.answers = {EPromptAnswer::Yes};
    Start();
    ASSERT_EQ(app->GetDocuments().size(), 3u);
    CMainFrame& frame = *framework->GetMainFrame();
    const QList<QMdiSubWindow*> windows = frame.GetMdiArea()->subWindowList();
    const QTabBar* pTabs = frame.GetMdiArea()->findChild<QTabBar*>();
    ASSERT_NE(pTabs, nullptr);
    ASSERT_EQ(pTabs->count(), windows.size());
    std::vector<std::string> untitledTips;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const CMarovindleDoc& document = qobject_cast<CChildFrame*>(windows[i]->widget())->GetDocument();
        const std::string tip = pTabs->tabToolTip(int(i)).toStdString();
        if (!document.GetPathName().IsEmpty()) {
            EXPECT_EQ(tip, other.string());
            continue;
        }
        EXPECT_NE(tip.find(scene.string()), std::string::npos) << tip;
        untitledTips.push_back(tip);
    }
    ASSERT_EQ(untitledTips.size(), 2u);
    for (const fs::file_time_type time : written) {
        const auto naming = [&](const std::string& tip) {
            return tip.find(MvTest::LocalTimeText(time)) != std::string::npos;
        };
        EXPECT_EQ(std::count_if(untitledTips.begin(), untitledTips.end(), naming), 1)
            << MvTest::LocalTimeText(time) << " in\n"
            << untitledTips[0] << "\n"
            << untitledTips[1];
    }
    const auto titles = [this] {
        std::vector<std::u16string> open;
        for (const auto& document : app->GetDocuments())
            open.push_back(document->GetTitle().Str());
        std::sort(open.begin(), open.end());
        return open;
    };
    const std::vector<std::u16string> recovered{u"Marovindle2*", u"Marovindle3*", u"other.vkd*"};
    EXPECT_EQ(titles(), recovered);

    CStatus status;
    ASSERT_TRUE(app->AutoSaveDocuments(&status)) << std::hex << status.GetStatus();
    Crash();
    prompt.answers = {EPromptAnswer::Yes};
    Start();
    EXPECT_EQ(titles(), recovered);
}

// The end of a run, again and again, with several documents, one of them recovered from the run the
// end before saved, and a signal that comes while a scene opens: every document goes before the device
// manager that holds its world, and none is closed a second time.
TEST_F(CrashRecoveryTest, TheEndClosesEveryDocumentOnceBeforeItsWorldsDeviceGoes) {
    const CString scene = WriteCrowdedScene(folder / "crowd.vkd");
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        prompt.messages.clear();
        if (run > 0)
            prompt.answers = {EPromptAnswer::Yes};
        Start();
        // What the end before saved comes back, in place of the start's new document: each run
        // changes one document more.
        EXPECT_EQ(prompt.messages.size(), run == 0 ? 0u : 1u);
        const auto& documents = app->GetDocuments();
        EXPECT_EQ(
            std::count_if(documents.begin(), documents.end(), [](const auto& d) { return d->IsModified(); }),
            run);
        CStatus status;
        ASSERT_TRUE(framework->OnCommand(CommandFileNew, &status));
        Change(*framework->GetMainFrame()->GetCurrentDoc(), 12);
        ASSERT_TRUE(framework->OnCommand(CommandFileNew, &status));
        SignalDuringTheNextOpen();
        QTimer::singleShot(0, [&] { framework->OpenDocumentFile(scene, &status); });
        EXPECT_EQ(QApplication::exec(), 0);
        turns.stop();
        EXPECT_TRUE(signalled);
        End();
        EXPECT_EQ(direct3D.worldsWhenManagersWent, 0);
        status.Clear();
    }
}

// A signal while a recovered document opens ends that open as its キャンセル does: the copy it was
// opening stays in the automatic-save folder, and the next start offers it again.
TEST_F(CrashRecoveryTest, ASignalDuringARecoveredOpenKeepsTheCopyForTheNextStart) {
    const fs::path dead = LeaveDeadRun("4242", "crowd.vkd");
    WriteCrowdedScene(dead / "crowd.vkd");
    prompt.answers = {EPromptAnswer::Yes};
    SignalDuringTheNextOpen();
    Start();
    EXPECT_EQ(QApplication::exec(), 0);
    turns.stop();
    EXPECT_TRUE(signalled);
    EXPECT_EQ(DocumentTitled(u"crowd*"), nullptr);
    End();
    EXPECT_TRUE(fs::exists(dead / "crowd.vkd"));

    prompt.messages.clear();
    prompt.answers = {EPromptAnswer::Yes};
    Start();
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_NE(prompt.messages[0].find("4242/crowd.vkd (未保存)"), std::string::npos) << prompt.messages[0];
    CMarovindleDoc* pRecovered = DocumentTitled(u"crowd*");
    ASSERT_NE(pRecovered, nullptr);
    EXPECT_EQ(pRecovered->GetDocData().GetModelOrder().GetCount(), 3u);
    EXPECT_FALSE(fs::exists(dead));
}

// A signal while an imported model file is read ends the read at its next piece, as its キャンセル
// does, and the run with the document as it was: nothing of the import is kept.
TEST_F(CrashRecoveryTest, ASignalDuringTheReadOfAnImportEndsItAndTheRunWithTheDocumentAsItWas) {
    const fs::path model = folder / "large.pmx";
    test::WriteTexturedQuadModel(model, {});
    fs::resize_file(model, 16 * FileUtil::LoadPieceBytes);
    Start();
    CMarovindleDoc* pDocument = framework->GetMainFrame()->GetCurrentDoc();
    ASSERT_NE(pDocument, nullptr);
    test::CHeldImportProcedure held(CString(Platform::Utf8ToUtf16(model.string())));
    // SIGTERM comes once, as from outside, while the dialog is up and the read holds.
    QObject::connect(&turns, &QTimer::timeout, [&] {
        if (qobject_cast<const CDialogProgressProcedure*>(QApplication::activeModalWidget()) &&
            held.IsHolding() && !std::exchange(signalled, true))
            ::raise(SIGTERM);
    });
    turns.start(0);
    CStatus status;
    BOOL imported = 1;
    QTimer::singleShot(0, [&] { imported = manager.ImportModel(held, &status); });
    EXPECT_EQ(QApplication::exec(), 0);
    turns.stop();
    EXPECT_TRUE(signalled);
    EXPECT_FALSE(imported);
    EXPECT_EQ(status.GetStatus(), StatusCancelled);
    status.Clear();
    EXPECT_EQ(held.LooksAfterTheRequest(), 1u) << "the read went on after the signal";
    EXPECT_EQ(pDocument->GetDocData().GetModelOrder().GetCount(), 0u);
    EXPECT_EQ(pDocument->GetDocData().GetUndoManager().GetActions().GetCount(), 0u);
    EXPECT_FALSE(pDocument->IsModified());
    End();
}

// The folder of the run that a signal ends, given to the test program run as that run, whether a
// dialog is up when the signal comes, and whether the run's automatic-save folder takes no copy.
constexpr const char* EndedRunFolder = "MV_ENDED_RUN_FOLDER";
constexpr const char* EndedRunInDialog = "MV_ENDED_RUN_IN_DIALOG";
constexpr const char* EndedRunUnwritable = "MV_ENDED_RUN_UNWRITABLE";

// That run: this test program again, running only this test, in the folder it is given (its log too).
// It starts as the program does, changes a document and a setting, says "ready", and runs until a
// signal ends it; with a dialog up, the dialog's loop ends, and so does the main one after it. It
// ends as the program does, with exit code 0 unless the document could not be kept, and says that code.
TEST(EndedRun, DISABLED_RunsUntilASignalEndsIt) {
    const char* given = std::getenv(EndedRunFolder);
    if (!given)
        GTEST_SKIP() << "run by CrashRecoveryTest.ASignal...";
    Qt();
    const fs::path folder(given);
    CFolderPlatform platform(folder);
    platform.executableFolder = folder;
    Platform::CRegistry registry;
    registry.Load((folder / "Settings.reg").string());
    CRecordingPrompt prompt;
    CWatchedDirect3D direct3D;
    CMarovindleMan manager;
    CQtServices services(registry, /*unattended=*/true);
    CMarovindleFramework framework(manager, services, registry, direct3D, SCommandLine());
    framework.WatchEndSignals();
    CMarovindleApp app(manager, ApplicationServices(platform, prompt, services, framework));
    framework.SetApplication(&app);
    ASSERT_EQ(app.InitInstance(), 1);
    CMarovindleDoc* pDocument = framework.GetMainFrame()->GetCurrentDoc();
    ASSERT_NE(pDocument, nullptr);
    CStatus status;
    ASSERT_TRUE(pDocument->SetCurrentFrame(37, 0, &status)) << std::hex << status.GetStatus();
    pDocument->SetModifiedFlag(1);
    framework.GetMainFrame()->GetState().unitOfMovementZ = 4.5f;
    // Read-only, for this thread (the one that saves) as for any user but root.
    const bool unwritable = std::getenv(EndedRunUnwritable) != nullptr;
    std::optional<MvTest::CWithoutPermissionBypass> withoutBypass;
    if (unwritable) {
        withoutBypass.emplace();
        const fs::path run(Platform::Utf16ToUtf8(app.GetRunFolder().Str()));
        fs::permissions(run, fs::perms::owner_read | fs::perms::owner_exec);
        if (MvTest::CWithoutPermissionBypass::MayWrite(run.c_str()))
            std::printf("cannot be set up\n");
    }
    std::printf("ready\n");
    std::fflush(stdout);
    if (std::getenv(EndedRunInDialog)) {
        QDialog dialog(framework.GetMainFrame());
        dialog.exec();
    }
    const int exitCode = QApplication::exec();
    framework.DestroyMainFrame();
    app.ExitInstance();
    std::printf("exit code %d\n", exitCode);
    EXPECT_EQ(exitCode != 0, unwritable) << exitCode;
    // No question was asked: nobody may be there to answer it.
    EXPECT_TRUE(prompt.messages.empty());
}

// What the run above writes on its standard output and its error output, in its folder.
std::string ReadRunOutput(const fs::path& file) {
    std::ifstream stream(file);
    return std::string((std::istreambuf_iterator<char>(stream)), {});
}

// Runs the run above in a process of its own until it says it is ready (in the file of what it writes,
// in its folder); its id, -1 when it did not get there (the deadline only guards against a hang).
pid_t StartEndedRun(const fs::path& folder, bool inDialog, bool unwritable = false) {
    const fs::path said = folder / "run.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder / "run.err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> environment = {std::string(EndedRunFolder) + "=" + folder.string()};
    if (inDialog)
        environment.push_back(std::string(EndedRunInDialog) + "=1");
    if (unwritable)
        environment.push_back(std::string(EndedRunUnwritable) + "=1");
    for (char** variable = environ; *variable; ++variable)
        environment.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string arguments[] = {"/proc/self/exe", "--gtest_filter=EndedRun.DISABLED_RunsUntilASignalEndsIt",
                               "--gtest_also_run_disabled_tests"};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), nullptr};
    pid_t child = -1;
    const bool spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned)
        return -1;
    const auto ready = [&] {
        return ReadRunOutput(said).find("\nready\n") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!ready() && ::waitpid(child, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!ready()) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ADD_FAILURE() << "the run did not get ready:\n"
                      << ReadRunOutput(said) << ReadRunOutput(folder / "run.err");
        return -1;
    }
    return child;
}

// How the process ended; the deadline only guards against a hang, after which it is killed.
int WaitForEnd(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
}

// A logout or `kill PID` ends the program in order: the modified document goes into the automatic
// saves unasked, for the next start to offer, the settings are written, and the program ends with 0,
// also while a dialog is up.
TEST_F(CrashRecoveryTest, ASignalToEndTheProgramSavesItsWorkForTheNextStartAndItsSettings) {
    const struct {
        int signal;
        bool inDialog;
    } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}};
    for (const auto& c : cases) {
        const int signal = c.signal;
        SCOPED_TRACE(testing::Message() << "signal " << signal << (c.inDialog ? ", in a dialog" : ""));
        const pid_t child = StartEndedRun(folder, c.inDialog);
        ASSERT_GT(child, 0);
        ASSERT_EQ(::kill(child, signal), 0);
        const int status = WaitForEnd(child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << ReadRunOutput(folder / "run.out") << ReadRunOutput(folder / "run.err");

        Platform::CRegistry written;
        ASSERT_EQ(written.Load((folder / "Settings.reg").string()), Platform::CRegistry::ELoadResult::Loaded);
        std::u16string text;
        EXPECT_TRUE(written.GetText("AppSettings", u"UnitOfMovementZ", &text));
        EXPECT_EQ(text, u"4.50");

        prompt.messages.clear();
        prompt.answers = {EPromptAnswer::Yes};
        Start();
        ASSERT_EQ(prompt.messages.size(), 1u);
        EXPECT_NE(prompt.messages[0].find("Marovindle1.vkd (未保存)"), std::string::npos)
            << prompt.messages[0];
        CMarovindleDoc* pRecovered = DocumentTitled(u"Marovindle1*");
        ASSERT_NE(pRecovered, nullptr);
        EXPECT_EQ(FrameOf(*pRecovered), 37u);
        TearDown();
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
}

// Notes every message box as it comes up, with the boxes already up beneath it, and answers it with
// its Cancel, or its OK when it has none.
class CMessageBoxWatcher final : public QObject {
public:
    struct SBox {
        std::string text;
        int beneath;
    };
    CMessageBoxWatcher() { QApplication::instance()->installEventFilter(this); }
    ~CMessageBoxWatcher() override { QApplication::instance()->removeEventFilter(this); }
    std::vector<SBox> boxes;

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override {
        auto* pBox = qobject_cast<QMessageBox*>(pObject);
        if (!pBox || pEvent->type() != QEvent::Show)
            return false;
        int beneath = 0;
        for (QWidget* pWindow : QApplication::topLevelWidgets())
            beneath += pWindow != pBox && pWindow->isVisible() && qobject_cast<QMessageBox*>(pWindow);
        boxes.push_back({pBox->text().toStdString(), beneath});
        QTimer::singleShot(0, pBox, [pBox] {
            QAbstractButton* pCancel = pBox->button(QMessageBox::Cancel);
            (pCancel ? pCancel : pBox->button(QMessageBox::Ok))->click();
        });
        return false;
    }
};

// Gives the environment variable a value while it lives.
class CEnvironmentValue {
public:
    CEnvironmentValue(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~CEnvironmentValue() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A damaged mapping file and a dead run's copy to recover: the start tells the one and asks about the
// other in its order, the mapping as the window starts and then the recovery, never one box over
// another.
TEST_F(CrashRecoveryTest, TheStartsMessagesComeOneAfterTheOtherInItsOrder) {
    // The window's own services read the user's mapping file from the Documents folder the system
    // names: the test's folder. The file is cut short and overwritten at its end.
    const CEnvironmentValue documents("XDG_DOCUMENTS_DIR", folder.string());
    Settings::CSettingsController mapping;
    CStatus status;
    ASSERT_TRUE(mapping.Initialize(&status));
    const fs::path mappingFile = folder / "Vuskolab" / "MarovindleFrame_tests" / "MarovindleController.INI";
    fs::create_directories(mappingFile.parent_path());
    ASSERT_TRUE(mapping.SaveToIni(CString(Platform::Utf8ToUtf16(mappingFile.string())), &status));
    std::ifstream written(mappingFile, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(written), {}};
    written.close();
    std::ofstream(mappingFile, std::ios::binary)
        << bytes.substr(0, 5000) << "\x9f\x03garbage\n[Marovindle_Butt";
    const fs::path deadRun = LeaveDeadRun("4242", "Scene.vkd");
    std::ofstream(deadRun / "Scene.vkd").put('\n');

    // Boxes that are shown and wait for their answer, as the user sees them.
    CMessageBoxWatcher watcher;
    framework = std::make_unique<CMarovindleFramework>(manager, attended, registry, direct3D, SCommandLine());
    app = std::make_unique<CMarovindleApp>(manager,
                                           ApplicationServices(platform, attended, attended, *framework));
    framework->SetApplication(app.get());
    ASSERT_EQ(app->InitInstance(), 1);
    QApplication::processEvents();
    End();

    ASSERT_EQ(watcher.boxes.size(), 2u);
    EXPECT_NE(watcher.boxes[0].text.find(mappingFile.string()), std::string::npos) << watcher.boxes[0].text;
    EXPECT_NE(watcher.boxes[1].text.find("自動保存されたドキュメント"), std::string::npos)
        << watcher.boxes[1].text;
    for (const CMessageBoxWatcher::SBox& box : watcher.boxes)
        EXPECT_EQ(box.beneath, 0) << box.text;
    // Cancel kept the copy for a later start.
    EXPECT_TRUE(fs::exists(deadRun / "Scene.vkd"));
}

// A signal whose copies cannot be written, the run's automatic-save folder read-only, says on the error
// output and in the log which documents were not kept, and the program ends with a non-zero exit code.
TEST_F(CrashRecoveryTest, ASignalWhoseCopiesCannotBeWrittenNamesTheLostDocumentsAndEndsNonZero) {
    const pid_t child = StartEndedRun(folder, /*inDialog=*/false, /*unwritable=*/true);
    ASSERT_GT(child, 0);
    const bool setUp = ReadRunOutput(folder / "run.out").find("cannot be set up") == std::string::npos;
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    const int status = WaitForEnd(child);
    if (!setUp)
        GTEST_SKIP() << "a folder cannot be made read-only here";
    const std::string errors = ReadRunOutput(folder / "run.err");
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    const std::string said = ReadRunOutput(folder / "run.out");
    EXPECT_EQ(WEXITSTATUS(status), 0) << said << errors;
    EXPECT_NE(said.find("\nexit code 1\n"), std::string::npos) << said;
    EXPECT_NE(errors.find("Marovindle1"), std::string::npos) << errors;
    const std::string log = ReadRunOutput(folder / "MarovindleFrame_tests.log");
    EXPECT_NE(log.find("変更は失われます: Marovindle1"), std::string::npos) << log;
}

} // namespace
} // namespace Application
