// The windows of the documents as the user sees them: a second window on a document with a view and a
// camera of its own, numbered beside the first in the tabs and the title, closed without a question
// while another shows the document; and documents of the same name told apart by their folders.
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MarovindleView.h"
#include "Marovindle/Frame/tests/DocumentFixture.h"
#include "Marovindle/Panes/QtText.h"

#include <QTabBar>

namespace Application {
namespace {

using namespace Application::test;
namespace fs = std::filesystem;

class DocumentWindowsTest : public DocumentCloseTest {
protected:
    CMainFrame& Frame() { return *framework.GetMainFrame(); }
    QTabBar& Tabs() { return *Frame().GetMdiArea()->findChild<QTabBar*>(); }
    std::vector<std::string> TabTexts(bool toolTips = false) {
        std::vector<std::string> texts;
        for (int tab = 0; tab < Tabs().count(); ++tab)
            texts.push_back((toolTips ? Tabs().tabToolTip(tab) : Tabs().tabText(tab)).toStdString());
        return texts;
    }
    // The scene files written from the new document, which then closes, opened each as a document in
    // its window; the menu bar of an open document comes on the window's idle beat.
    void OpenScenes(const std::vector<fs::path>& files) {
        CStatus status;
        for (const fs::path& file : files) {
            fs::create_directories(file.parent_path());
            ASSERT_TRUE(Document().DoSave(CString(Platform::Utf8ToUtf16(file.string())), &status))
                << std::hex << status.GetStatus();
        }
        ASSERT_TRUE(framework.CloseDocument(&Document(), &status));
        for (const fs::path& file : files)
            ASSERT_TRUE(framework.OpenDocumentFile(CString(Platform::Utf8ToUtf16(file.string())), &status))
                << std::hex << status.GetStatus();
        RunIdleBeat();
    }
    void CloseTabAt(int tab) {
        Frame().GetMdiArea()->subWindowList().at(tab)->close();
        QApplication::processEvents();
    }
    // The camera of the view's render parameter, and the world it draws.
    Direct3DUtil::CCamera Camera(CMarovindleView& view) {
        Direct3DUtil::CCamera camera;
        CStatus status;
        EXPECT_TRUE(view.GetCamera(&camera, &status)) << std::hex << status.GetStatus();
        return camera;
    }
    const void* World(CMarovindleView& view) {
        Direct3DUtil::PCDevice3DManagerWithLock lock(Frame().GetDevice3DManager());
        CStatus status;
        const Direct3DUtil::CDevice3DRenderParam11* pParam = view.GetRenderParam(State(), &status);
        if (!pParam)
            return nullptr;
        Direct3DUtil::CDevice3DWorldHandle world = pParam->GetWorld();
        return world.Get(&status);
    }
    static Platform::Float3 Position(Direct3DUtil::CCamera camera) {
        const Platform::Float4x4& pose = *camera.GetPoseMatrix();
        return {pose.m[3][0], pose.m[3][1], pose.m[3][2]};
    }
    CMarovindleView& ViewOfTab(int tab) {
        return *Frame().GetDocumentWindows().at(size_t(tab))->GetViews().at(0);
    }
};

TEST_F(DocumentWindowsTest, ANewWindowShowsTheDocumentInAViewOfItsOwnUntilOneOfThemCloses) {
    ASSERT_NO_FATAL_FAILURE(OpenScenes({folder / "scene.vkd"}));
    const uint32_t params = State().GetRenderParams().GetCount();
    ChooseMenuItem(CommandWindowNew);
    ASSERT_EQ(Windows(), 2u);
    EXPECT_EQ(Documents(), 1u);
    EXPECT_EQ(&Frame().GetDocumentWindows()[1]->GetDocument(), &Document());
    EXPECT_EQ(TabTexts(), (std::vector<std::string>{"scene.vkd:1", "scene.vkd:2"}));
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("scene.vkd:2 - Marovindle"));
    EXPECT_EQ(manager.GetActiveDocumentOrNull(), &Document());

    // A render parameter of its own on the same world, with the camera every view starts with.
    {
        Direct3DUtil::PCDevice3DManagerWithLock lock(Frame().GetDevice3DManager());
        EXPECT_EQ(State().GetRenderParams().GetCount(), params + 1);
    }
    CMarovindleView& first = ViewOfTab(0);
    CMarovindleView& second = ViewOfTab(1);
    EXPECT_NE(World(second), nullptr);
    EXPECT_EQ(World(second), World(first));
    const Platform::Float3 start = Position(Camera(second));
    EXPECT_EQ(std::vector<float>({start.x, start.y, start.z}), std::vector<float>({0, 10, -30}));
    Direct3DUtil::CCamera moved = Camera(first);
    moved.SetPosition(Platform::VectorSet(5, 6, 7, 1));
    CStatus status;
    ASSERT_TRUE(first.SetCamera(moved, &status));
    EXPECT_EQ(Position(Camera(second)).x, 0.0f);
    EXPECT_EQ(Position(Camera(first)).x, 5.0f);

    // Either window closes without a question while the other shows the document, the unsaved change
    // included; the last one asks.
    for (const int closed : {0, 1}) {
        SCOPED_TRACE(closed);
        if (Windows() < 2)
            ChooseMenuItem(CommandWindowNew);
        Document().SetModifiedFlag(1);
        prompt.messages.clear();
        CloseTabAt(closed);
        EXPECT_TRUE(prompt.messages.empty());
        EXPECT_EQ(Documents(), 1u);
        ASSERT_EQ(Windows(), 1u);
        EXPECT_EQ(TabTexts(), std::vector<std::string>{"scene.vkd*"});
        EXPECT_EQ(Frame().windowTitle(), QStringLiteral("scene.vkd* - Marovindle"));
        EXPECT_EQ(manager.GetActiveDocumentOrNull(), &Document());
        Direct3DUtil::PCDevice3DManagerWithLock lock(Frame().GetDevice3DManager());
        EXPECT_EQ(State().GetRenderParams().GetCount(), params);
    }
    prompt.answers = {EPromptAnswer::No};
    CloseTabAt(0);
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"scene.vkd への変更を保存しますか?"});
    EXPECT_EQ(Documents(), 0u);
    EXPECT_EQ(Windows(), 0u);
}

// Two scenes of the same name from two folders: each tab names as much of its folder as tells them
// apart, and its tool tip the whole path.
TEST_F(DocumentWindowsTest, DocumentsOfTheSameNameShowTheirFolders) {
    const std::vector<fs::path> files = {folder / "a" / "scene.vkd", folder / "b" / "scene.vkd",
                                         folder / "b" / "other.vkd"};
    ASSERT_NO_FATAL_FAILURE(OpenScenes(files));
    EXPECT_EQ(TabTexts(), (std::vector<std::string>{"a/scene.vkd", "b/scene.vkd", "other.vkd"}));
    EXPECT_EQ(TabTexts(true),
              (std::vector<std::string>{files[0].string(), files[1].string(), files[2].string()}));
    Tabs().setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("b/scene.vkd - Marovindle"));
    // Once the other has gone, the name alone tells it.
    CStatus status;
    ASSERT_TRUE(framework.CloseDocument(&Document(), &status));
    QApplication::processEvents();
    EXPECT_EQ(TabTexts(), (std::vector<std::string>{"scene.vkd", "other.vkd"}));
}

} // namespace
} // namespace Application
