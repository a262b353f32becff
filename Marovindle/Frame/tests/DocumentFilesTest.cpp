// The scene files as the user reaches them: the File menu's recent files, a scene named on the command
// line, and the saves that would write over work the document has not seen.
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/tests/DocumentFixture.h"
#include "Marovindle/Panes/QtText.h"
#include "Platform/Ini/DocumentsFolder.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <deque>
#include <fstream>
#include <functional>

namespace Application {
namespace {

using namespace Application::test;
namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

CString PathText(const fs::path& file) {
    return CString(Platform::Utf8ToUtf16(file.string()));
}

// Answers the modal dialogs as they come up, as the user does: each file dialog with the next of the
// files (Cancel when none is left), the question whether to replace a file with Yes.
class CDialogAnswers final : public QObject {
public:
    explicit CDialogAnswers(std::deque<fs::path> files) : m_files(std::move(files)) {
        connect(&m_timer, &QTimer::timeout, this, &CDialogAnswers::Answer);
        m_timer.start(10);
    }
    int fileDialogs = 0;
    int replaceQuestions = 0;

private:
    void Answer() {
        QWidget* pModal = QApplication::activeModalWidget();
        if (!pModal || pModal == m_answered)
            return;
        m_answered = pModal;
        if (auto* pBox = qobject_cast<QMessageBox*>(pModal)) {
            ++replaceQuestions;
            pBox->button(QMessageBox::Yes)->click();
            return;
        }
        auto* pDialog = qobject_cast<QFileDialog*>(pModal);
        if (!pDialog)
            return;
        ++fileDialogs;
        if (m_files.empty()) {
            pDialog->reject();
            return;
        }
        pDialog->selectFile(QString::fromStdString(m_files.front().string()));
        m_files.pop_front();
        // The question whether to replace the file comes up inside the dialog's accept.
        QTimer::singleShot(10, this, &CDialogAnswers::Answer);
        static_cast<QDialog*>(pDialog)->accept();
    }

    QTimer m_timer;
    QPointer<QWidget> m_answered;
    std::deque<fs::path> m_files;
};

class RecentFilesTest : public DocumentCloseTest {
protected:
    // The File menu's recent-file items as it opens: text, and whether it can be chosen.
    std::vector<std::pair<std::string, bool>> RecentItems() {
        std::vector<std::pair<std::string, bool>> items;
        // Finding an item opens its menu, which brings the recent files up to date.
        auto* pFileMenu = qobject_cast<QMenu*>(MenuItem(CommandFileOpen)->parent());
        for (QAction* pAction : pFileMenu->actions())
            if (pAction->data().isValid() && IsRecentFileCommand(pAction->data().toUInt()))
                items.emplace_back(pAction->text().toStdString(), pAction->isEnabled());
        return items;
    }
    // The active document saved to a file of the test's folder.
    CString SaveAs(const char* name) {
        const CString path(Platform::Utf8ToUtf16((folder / name).string()));
        CStatus status;
        EXPECT_TRUE(framework.GetMainFrame()->GetCurrentDoc()->DoSave(path, &status))
            << std::hex << status.GetStatus();
        return path;
    }
    static bool EndsWith(const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
    // The menu of the menu bar's item, clicked open with the mouse; null when it did not open.
    QMenu* ClickMenuBarItem(const QString& text) {
        QMenuBar* pBar = framework.GetMainFrame()->menuBar();
        for (QAction* pAction : pBar->actions())
            if (pAction->text() == text)
                QTest::mouseClick(pBar, Qt::LeftButton, {}, pBar->actionGeometry(pAction).center());
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    // The open menu's item of the command, pointed at and clicked.
    static void ClickMenuItem(QMenu& menu, uint32_t id) {
        for (QAction* pAction : menu.actions())
            if (pAction->data().isValid() && pAction->data().toUInt() == id) {
                const QPoint centre = menu.actionGeometry(pAction).center();
                QTest::mouseMove(&menu, centre);
                QTest::mouseClick(&menu, Qt::LeftButton, {}, centre);
                return;
            }
        ADD_FAILURE() << "no item " << id;
    }
};

TEST_F(RecentFilesTest, SavedAndOpenedScenesAreNumberedNewestFirstAndOneChosenOpens) {
    // None yet: the greyed placeholder.
    EXPECT_EQ(RecentItems(), (std::vector<std::pair<std::string, bool>>{{"最近使ったファイル", false}}));
    const CString first = SaveAs("first.vkd"), second = SaveAs("second.vkd");
    auto items = RecentItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].first.starts_with("&1 ") && EndsWith(items[0].first, "second.vkd"))
        << items[0].first;
    EXPECT_TRUE(items[1].first.starts_with("&2 ") && EndsWith(items[1].first, "first.vkd")) << items[1].first;
    EXPECT_TRUE(items[0].second && items[1].second);

    // Choosing the second opens it as a document of its own, and it becomes the newest.
    ChooseMenuItem(CommandFileMruFirst + 1);
    ASSERT_EQ(Documents(), 2u);
    EXPECT_EQ(framework.GetMainFrame()->GetCurrentDoc()->GetPathName(), first);
    items = RecentItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(EndsWith(items[0].first, "first.vkd")) << items[0].first;

    // The list is in the settings store for the next start.
    std::u16string stored;
    EXPECT_TRUE(registry.GetText(CSettingsStore::RecentFilesKey, u"File1", &stored));
    EXPECT_EQ(CString(stored), first);
    EXPECT_TRUE(registry.GetText(CSettingsStore::RecentFilesKey, u"File2", &stored));
    EXPECT_EQ(CString(stored), second);
    // The window of the next start reads them (its own device layer: this one's stays with the window).
    CWatchedDirect3D nextDirect3D;
    CMainFrame next(manager, prompt, platform, registry, nextDirect3D);
    EXPECT_EQ(next.GetRecentFiles().GetFiles(), (std::vector<CString>{first, second}));
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(RecentFilesTest, ScenesWhoseShortNamesReadAlikeShowTheirFoldersAndTheStatusBarTheWholePath) {
    // The same scene of two copies of a folder, deep enough to be shortened.
    const fs::path tail = fs::path("Marovindle") / "App" / "Demo";
    std::vector<CString> saved;
    for (const char* copy : {"one", "two"}) {
        fs::create_directories(folder / copy / tail);
        saved.push_back(SaveAs((fs::path(copy) / tail / "Demo.vkd").string().c_str()));
    }
    const auto items = RecentItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NE(items[0].first.substr(3), items[1].first.substr(3));
    EXPECT_TRUE(EndsWith(items[0].first, "/two/Marovindle/App/Demo/Demo.vkd")) << items[0].first;
    EXPECT_TRUE(EndsWith(items[1].first, "/one/Marovindle/App/Demo/Demo.vkd")) << items[1].first;
    auto* pFileMenu = qobject_cast<QMenu*>(MenuItem(CommandFileOpen)->parent());
    QStringList tips;
    for (QAction* pAction : pFileMenu->actions())
        if (pAction->data().isValid() && IsRecentFileCommand(pAction->data().toUInt()))
            tips.append(pAction->statusTip());
    EXPECT_EQ(tips, QStringList({ToQString(saved[1]), ToQString(saved[0])}));
}

TEST_F(RecentFilesTest, AFileThatNoLongerOpensLeavesTheListAfterItsMessage) {
    const CString kept = SaveAs("kept.vkd"), gone = SaveAs("gone.vkd");
    fs::remove(folder / "gone.vkd");
    ChooseMenuItem(CommandFileMruFirst);
    EXPECT_EQ(prompt.messages,
              std::vector<std::string>{"VKDファイルのロードに失敗しました。\n" + Platform::Utf16ToUtf8(gone) +
                                       "\nファイルが見つかりません。"});
    EXPECT_EQ(Documents(), 1u);
    EXPECT_EQ(framework.GetMainFrame()->GetRecentFiles().GetFiles(), std::vector<CString>{kept});
    const auto items = RecentItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(EndsWith(items[0].first, "kept.vkd")) << items[0].first;
    std::u16string stored;
    EXPECT_FALSE(registry.GetText(CSettingsStore::RecentFilesKey, u"File2", &stored));
}

// File → 上書き保存 over a scene file another program rewrote since the document read it: the user
// is asked; Cancel leaves the other program's file and the document unsaved, and so does Cancel at the
// close's question; overwrite writes the document's scene.
TEST_F(RecentFilesTest, SavingOverASceneFileChangedOnDiskAsksFirst) {
    const fs::path scene = folder / "scene.vkd";
    fs::copy_file(Platform::Utf16ToUtf8(GetModuleDirectory().Str()) + "/Demo/Demo.vkd", scene);
    CStatus status;
    ASSERT_TRUE(framework.OpenDocumentFile(PathText(scene), &status)) << std::hex << status.GetStatus();
    CMarovindleDoc& document = *framework.GetMainFrame()->GetCurrentDoc();
    ASSERT_TRUE(document.SetModelVisible(0, 0, &status)) << std::hex << status.GetStatus();
    document.SetModifiedFlag(1);
    std::ofstream(scene, std::ios::binary) << "another program's scene";
    const std::string changed = ReadBytes(scene);
    // The menus of a window with documents.
    RunIdleBeat();

    prompt.answers = {EPromptAnswer::Cancel};
    ChooseMenuItem(CommandFileSave);
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_TRUE(prompt.messages[0].starts_with(scene.string() + "\n")) << prompt.messages[0];
    EXPECT_EQ(ReadBytes(scene), changed);
    EXPECT_TRUE(document.IsModified());

    // The close asks whether to save, then about the file: Cancel keeps the document open.
    prompt.answers = {EPromptAnswer::Yes, EPromptAnswer::Cancel};
    framework.GetMainFrame()->GetMdiArea()->subWindowList().back()->close();
    QApplication::processEvents();
    EXPECT_EQ(prompt.messages.size(), 3u);
    EXPECT_EQ(Documents(), 2u);
    EXPECT_EQ(ReadBytes(scene), changed);

    prompt.answers = {EPromptAnswer::OK};
    ChooseMenuItem(CommandFileSave);
    EXPECT_EQ(prompt.messages.size(), 4u);
    EXPECT_FALSE(document.IsModified());
    // The scene as the document has it: its model hidden.
    CMarovindleDoc written(manager);
    ASSERT_TRUE(written.OnOpenDocument(PathText(scene), &status)) << std::hex << status.GetStatus();
    uint32_t visible = 1;
    EXPECT_TRUE(written.GetModelVisible(0, &visible, &status));
    EXPECT_EQ(visible, 0u);
    written.OnCloseDocument(&status);
}

// A recent scene open in another tab, chosen as a user chooses it (the Edit menu opened and closed with
// Escape first, then the File menu's item clicked): its tab comes up once the menu has done with its
// action, so that nothing the activation rebuilds (panes, the window's menus) goes from under the
// menu's own code, which the program's sanitizers watch.
TEST_F(RecentFilesTest, ARecentSceneOpenInAnotherTabComesUpOnceTheMenuHasDoneWithItsAction) {
    CMainFrame& frame = *framework.GetMainFrame();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    CStatus status;
    ASSERT_TRUE(framework.OpenDocumentFile(GetModuleDirectory() + u"/Demo/Demo.vkd", &status))
        << std::hex << status.GetStatus();
    CMarovindleDoc* pScene = frame.GetCurrentDoc();
    // Unsaved work in the scene; the other tab comes up.
    ASSERT_TRUE(pScene->SetModelVisible(0, 0, &status)) << std::hex << status.GetStatus();
    pScene->SetModifiedFlag(1);
    QMdiArea& area = *frame.GetMdiArea();
    area.setActiveSubWindow(area.subWindowList().front());
    RunIdleBeat();
    ASSERT_NE(frame.GetCurrentDoc(), pScene);

    bool menuDone = false, broughtUpInsideMenu = false;
    // Watches while the test's values live.
    QObject watcher;
    QObject::connect(&area, &QMdiArea::subWindowActivated, &watcher, [&] {
        if (frame.GetCurrentDoc() == pScene)
            broughtUpInsideMenu = !menuDone;
    });
    QMenu* pEdit = ClickMenuBarItem(QStringLiteral("編集(&E)"));
    ASSERT_NE(pEdit, nullptr);
    QTest::keyClick(pEdit, Qt::Key_Escape);
    QMenu* pFile = ClickMenuBarItem(QStringLiteral("ファイル(&F)"));
    ASSERT_NE(pFile, nullptr);
    QObject::connect(pFile, &QMenu::triggered, &watcher, [&] { menuDone = true; });
    ClickMenuItem(*pFile, CommandFileMruFirst);
    QApplication::processEvents();

    EXPECT_TRUE(menuDone);
    EXPECT_EQ(frame.GetCurrentDoc(), pScene);
    EXPECT_FALSE(broughtUpInsideMenu);
    EXPECT_EQ(Documents(), 2u);
    EXPECT_TRUE(pScene->IsModified());
    uint32_t visible = 1;
    EXPECT_TRUE(pScene->GetModelVisible(0, &visible, &status));
    EXPECT_EQ(visible, 0u);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(prompt.messages.empty());
}

// The scene file of another document, chosen in Save As and replaced at the dialog's question: the user
// is told it is open in another window and the dialog comes back; the other document and its file
// stay as they were.
TEST_F(MainFrameTest, SaveAsOntoTheFileOfAnotherOpenDocumentIsRefusedAndTheDialogComesBack) {
    CQtServices services(registry, /*unattended=*/false);
    CMarovindleFramework program(manager, services, registry, direct3D, SCommandLine());
    CMarovindleApp app(manager, ApplicationServices(platform, prompt, services, program));
    program.SetApplication(&app);
    CStatus status;
    ASSERT_NE(program.CreateMainFrame(&status), nullptr) << std::hex << status.GetStatus();
    CMainFrame& frame = *program.GetMainFrame();
    frame.show();
    ASSERT_TRUE(program.NewDocument(&status)) << std::hex << status.GetStatus();
    CMarovindleDoc* pSaving = frame.GetCurrentDoc();
    const fs::path held = folder / "held.vkd", chosen = folder / "mine.vkd";
    ASSERT_TRUE(pSaving->DoSave(PathText(held), &status)) << std::hex << status.GetStatus();
    ASSERT_TRUE(program.OpenDocumentFile(PathText(held), &status)) << std::hex << status.GetStatus();
    CMarovindleDoc* pHolder = frame.GetCurrentDoc();
    ASSERT_TRUE(pHolder->SetCurrentFrame(37, 0, &status)) << std::hex << status.GetStatus();
    pHolder->SetModifiedFlag(1);
    const std::string heldBytes = ReadBytes(held);
    frame.GetMdiArea()->setActiveSubWindow(frame.GetMdiArea()->subWindowList().front());
    QApplication::processEvents();
    ASSERT_EQ(frame.GetCurrentDoc(), pSaving);
    pSaving->SetModifiedFlag(1);

    CDialogAnswers answers({held, chosen});
    QAction* pSaveAs = nullptr;
    for (QAction* pAction : frame.menuBar()->findChildren<QAction*>())
        if (pAction->data().isValid() && pAction->data().toUInt() == CommandFileSaveAs &&
            pAction->isVisible())
            pSaveAs = pAction;
    ASSERT_NE(pSaveAs, nullptr);
    pSaveAs->trigger();
    QApplication::processEvents();

    EXPECT_EQ(answers.fileDialogs, 2);
    EXPECT_EQ(answers.replaceQuestions, 1);
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"このファイルには保存できません。\n" + held.string() +
                                                        "\nこのファイルは別のウィンドウで開いています。"
                                                        "別の名前を指定してください。"});
    EXPECT_EQ(pSaving->GetPathName(), PathText(chosen));
    EXPECT_FALSE(pSaving->IsModified());
    EXPECT_EQ(ReadBytes(held), heldBytes);
    EXPECT_EQ(pHolder->GetPathName(), PathText(held));
    EXPECT_TRUE(pHolder->IsModified());
    uint32_t current = 0;
    EXPECT_EQ(*pHolder->GetCurrentFrame(current), 37u);
    status.Clear();
    program.DestroyMainFrame();
}

// One document a file: a scene already open, asked for again by any route and however its path is
// spelled, brings its own window up with the work in it; no second document reads the file.
TEST_F(MainFrameTest, ASceneAlreadyOpenIsActivatedFromEveryRouteAndNotReadAgain) {
    const fs::path scene = folder / "a.vkd";
    fs::create_symlink(scene, folder / "link.vkd");
    const CString spelledOtherwise(Platform::Utf8ToUtf16((folder / "." / "a.vkd").string()));
    SCommandLine commandLine;
    commandLine.documentPath = spelledOtherwise;
    // A watched run: File → 開く asks the file dialog, which the test answers.
    CQtServices services(registry, /*unattended=*/false);
    CMarovindleFramework program(manager, services, registry, direct3D, commandLine);
    CMarovindleApp app(manager, ApplicationServices(platform, prompt, services, program));
    program.SetApplication(&app);
    CStatus status;
    ASSERT_NE(program.CreateMainFrame(&status), nullptr) << std::hex << status.GetStatus();
    CMainFrame& frame = *program.GetMainFrame();
    frame.show();
    ASSERT_TRUE(program.NewDocument(&status)) << std::hex << status.GetStatus();
    CMarovindleDoc* pOther = frame.GetCurrentDoc();
    const CString scenePath(Platform::Utf8ToUtf16(scene.string()));
    ASSERT_TRUE(pOther->DoSave(scenePath, &status)) << std::hex << status.GetStatus();
    ASSERT_TRUE(program.OpenDocumentFile(scenePath, &status)) << std::hex << status.GetStatus();
    CMarovindleDoc* pScene = frame.GetCurrentDoc();
    ASSERT_NE(pScene, pOther);
    // The user's work, only in the open document.
    ASSERT_TRUE(pScene->SetCurrentFrame(37, 0, &status)) << std::hex << status.GetStatus();
    pScene->SetModifiedFlag(1);

    const auto chooseInFileDialog = [](const fs::path& file) {
        QTimer::singleShot(0, [file] {
            auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!pDialog) {
                ADD_FAILURE() << "no file dialog";
                return;
            }
            pDialog->selectFile(QString::fromStdString(file.string()));
            static_cast<QDialog*>(pDialog)->accept();
            if (pDialog->isVisible())
                pDialog->reject();
        });
    };
    const struct {
        const char* route;
        std::function<void()> open;
    } routes[] = {
        {"the command line's scene",
         [&] {
             EXPECT_TRUE(program.ProcessCommandLine(&status));
         }},
        {"the recent files",
         [&] {
             EXPECT_TRUE(program.OnCommand(CommandFileMruFirst, &status));
         }},
        {"File → 開く, through a link",
         [&] {
             chooseInFileDialog(folder / "link.vkd");
             EXPECT_TRUE(program.OnCommand(CommandFileOpen, &status));
         }},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.route);
        CChildFrame* pOtherWindow = frame.GetDocumentWindows().front();
        frame.GetMdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(pOtherWindow->parentWidget()));
        QApplication::processEvents();
        ASSERT_EQ(frame.GetCurrentDoc(), pOther);
        route.open();
        QApplication::processEvents();
        ASSERT_EQ(app.GetDocuments().size(), 2u);
        EXPECT_EQ(frame.GetDocumentWindows().size(), 2u);
        EXPECT_EQ(frame.GetCurrentDoc(), pScene);
        EXPECT_EQ(manager.GetActiveDocument(&status), pScene);
        EXPECT_TRUE(pScene->IsModified());
        uint32_t current = 0;
        pScene->GetCurrentFrame(current);
        EXPECT_EQ(current, 37u);
    }
    EXPECT_TRUE(prompt.messages.empty());
    status.Clear();
    program.DestroyMainFrame();
}

TEST_F(MainFrameTest, AFileDialogStartsInTheRequestsFolderElseWhereItsKindWasLastChosen) {
    CQtServices services(registry, /*unattended=*/false);
    const fs::path scenes = folder / "scenes", motions = folder / "motions", gone = folder / "gone";
    fs::create_directories(scenes);
    fs::create_directories(motions);
    const QString documents = ToQString(Platform::GetDocumentsFolder());
    const QString fallback = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    const struct {
        const char* name;
        bool save;
        EFileKind kind;
        fs::path requestFolder;
        std::string defaultName;
        // Where the dialog starts, the name it proposes, and the file the user chooses there.
        fs::path startsIn;
        const char* proposes;
        const char* chosen;
    } cases[] = {
        {"beside the scene", false, EFileKind::Scene, scenes, "", scenes, "", "a.vkd"},
        {"no scene: the folder last used for scenes", false, EFileKind::Scene, {}, "", scenes, "", nullptr},
        {"a scene folder that is gone", false, EFileKind::Scene, gone, "", scenes, "", nullptr},
        {"nothing used yet for motions",
         false,
         EFileKind::Motion,
         {},
         "",
         fs::path(fallback.toStdString()),
         "",
         nullptr},
        {"a motion saved beside the scene", true, EFileKind::Motion, motions, "", motions, "", "walk.vmd"},
        {"then a motion without a scene", false, EFileKind::Motion, {}, "", motions, "", nullptr},
        {"Save As of a saved scene", true, EFileKind::Scene, motions, (scenes / "a.vkd").string(), scenes,
         "a.vkd", nullptr},
        {"Save As of a new scene",
         true,
         EFileKind::Scene,
         {},
         "Marovindle1",
         scenes,
         "Marovindle1.vkd",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString startedIn, proposed;
        const QString chosen =
            c.chosen ? ToQString(CString(Platform::Utf8ToUtf16((c.startsIn / c.chosen).string())))
                     : QString();
        QTimer::singleShot(0, [&] {
            auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!pDialog) {
                ADD_FAILURE() << "no file dialog";
                if (QWidget* pModal = QApplication::activeModalWidget())
                    pModal->close();
                return;
            }
            startedIn = pDialog->directory().absolutePath();
            proposed = pDialog->selectedFiles().value(0);
            if (chosen.isEmpty()) {
                pDialog->reject();
                return;
            }
            pDialog->selectFile(chosen);
            // The dialog's own accept (QFileDialog keeps it protected); a dialog that refuses the file
            // is closed, so that the test fails instead of waiting.
            static_cast<QDialog*>(pDialog)->accept();
            if (pDialog->isVisible())
                pDialog->reject();
        });
        CString path;
        const CString requestFolder(Platform::Utf8ToUtf16(c.requestFolder.string()));
        const BOOL answered =
            c.save ? services.ChooseFileToSave({u"All Files(*.*)|*.*||", u".vkd",
                                                CString(Platform::Utf8ToUtf16(c.defaultName)), 1, c.kind,
                                                requestFolder},
                                               &path)
                   : services.ChooseFileToOpen({u"All Files(*.*)|*.*||", u".vkd", 0, c.kind, requestFolder},
                                               &path);
        EXPECT_EQ(startedIn.toStdString(), c.startsIn.string());
        if (*c.proposes)
            EXPECT_EQ(QFileInfo(proposed).fileName().toStdString(), c.proposes);
        EXPECT_EQ(answered, chosen.isEmpty() ? 0 : 1);
        if (!chosen.isEmpty())
            EXPECT_EQ(ToQString(path), chosen);
    }
    // The folders are kept with the settings, for the next start.
    std::u16string kept;
    EXPECT_TRUE(registry.GetText(CSettingsStore::WorkspaceKey, u"SceneFolder", &kept));
    EXPECT_EQ(Platform::Utf16ToUtf8(kept), scenes.string());
    EXPECT_TRUE(registry.GetText(CSettingsStore::WorkspaceKey, u"MotionFolder", &kept));
    EXPECT_EQ(Platform::Utf16ToUtf8(kept), motions.string());
}

TEST_F(MainFrameTest, ASceneOnTheCommandLineThatCannotBeReadLeavesTheWindowWithoutADocument) {
    const fs::path scene = folder / "damaged.vkd";
    std::ofstream(scene) << "not a scene";
    CQtServices services(registry, /*unattended=*/true);
    SCommandLine commandLine;
    commandLine.documentPath = CString(Platform::Utf8ToUtf16(scene.string()));
    CMarovindleFramework program(manager, services, registry, direct3D, commandLine);
    CMarovindleApp app(manager, ApplicationServices(platform, prompt, services, program));
    program.SetApplication(&app);
    CStatus status;
    ASSERT_NE(program.CreateMainFrame(&status), nullptr) << std::hex << status.GetStatus();
    // The message, then the window goes on.
    EXPECT_TRUE(program.ProcessCommandLine(&status)) << std::hex << status.GetStatus();
    EXPECT_EQ(prompt.messages,
              std::vector<std::string>{"VKDファイルのロードに失敗しました。\n" + scene.string() +
                                       "\nファイルが壊れているか、別の形式のファイルです。"});
    program.ShowMainWindow();
    EXPECT_TRUE(program.GetMainFrame()->isVisible());
    EXPECT_TRUE(app.GetDocuments().empty());
    EXPECT_EQ(program.GetMainFrame()->windowTitle(), QStringLiteral("Marovindle"));
    program.DestroyMainFrame();
}

} // namespace
} // namespace Application
