// The scene files as the user reaches them: the File menu's recent files, and a scene named on the
// command line.
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/tests/DocumentFixture.h"

#include <fstream>

namespace Application {
namespace {

using namespace Application::test;
namespace fs = std::filesystem;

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

TEST_F(RecentFilesTest, AFileThatNoLongerOpensLeavesTheListAfterItsMessage) {
    const CString kept = SaveAs("kept.vkd"), gone = SaveAs("gone.vkd");
    fs::remove(folder / "gone.vkd");
    ChooseMenuItem(CommandFileMruFirst);
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"VKDファイルのロードに失敗しました。"});
    EXPECT_EQ(Documents(), 1u);
    EXPECT_EQ(framework.GetMainFrame()->GetRecentFiles().GetFiles(), std::vector<CString>{kept});
    const auto items = RecentItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(EndsWith(items[0].first, "kept.vkd")) << items[0].first;
    std::u16string stored;
    EXPECT_FALSE(registry.GetText(CSettingsStore::RecentFilesKey, u"File2", &stored));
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
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"VKDファイルのロードに失敗しました。"});
    program.ShowMainWindow();
    EXPECT_TRUE(program.GetMainFrame()->isVisible());
    EXPECT_TRUE(app.GetDocuments().empty());
    EXPECT_EQ(program.GetMainFrame()->windowTitle(), QStringLiteral("Marovindle"));
    program.DestroyMainFrame();
}

} // namespace
} // namespace Application
