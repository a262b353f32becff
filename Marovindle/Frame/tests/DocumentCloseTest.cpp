/*
 * Drives the closing of documents through the user's own routes, a click on the tab or File, 閉じる,
 * and checks what is asked, saved and left behind. The tests share one pattern: set the modified
 * flag, queue the answers in prompt.answers, close, then compare prompt.messages with the counts
 * of documents and windows. Later tests follow the effects outward: which document the manager
 * calls active, whether the main window may close, what its title says and which toolbar buttons
 * are enabled. Each test begins with the single open document of the fixture, and further
 * documents are opened through the framework.
 */
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/tests/DocumentFixture.h"

#include <QToolBar>
#include <functional>
#include <map>

namespace Application {
namespace {

using namespace Application::test;
namespace fs = std::filesystem;

// Runs the three answers through both ways of closing. The answer that closes the document stands
// last in the table, because every case works on Document() and the two before it must leave it
// open.
TEST_F(DocumentCloseTest, ClosingTheTabOrChoosingCloseClosesTheDocumentUnlessTheUserKeepsIt) {
    const struct {
        const char* name;
        bool modified;
        std::deque<EPromptAnswer> answers;
        bool asked;
        bool closed;
    } cases[] = {
        {"Cancel keeps it open", true, {EPromptAnswer::Cancel}, true, false},
        // The file chooser of an unattended run cancels: nothing saved, nothing closed.
        {"Yes without a file to save to", true, {EPromptAnswer::Yes}, true, false},
        {"No closes it unsaved", true, {EPromptAnswer::No}, true, true},
    };
    const struct {
        const char* name;
        std::function<void()> close;
    } ways[] = {
        {"the tab's close button",
         [this] {
             CloseTab();
         }},
        {"File, 閉じる",
         [this] {
             ChooseMenuItem(CommandFileClose);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        CStatus status;
        // The first way uses the document the test starts with. Its last case closes that one, so
        // the second way needs a new document.
        if (Documents() == 0) {
            ASSERT_TRUE(framework.NewDocument(&status)) << std::hex << status.GetStatus();
        }
        // Each new document has a name of its own.
        const std::string name = Platform::Utf16ToUtf8(Document().GetTitle());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Document().SetModifiedFlag(c.modified);
            // The prompt gathers messages from case to case, so without this the second case would
            // find the first one's question as well.
            prompt.messages.clear();
            prompt.answers = c.answers;
            way.close();
            // The question names the document without its modified mark. The name was read before
            // the flag was set, so a document X is asked about as X while its title reads X*.
            EXPECT_EQ(prompt.messages, c.asked ? std::vector<std::string>{name + " への変更を保存しますか?"}
                                               : std::vector<std::string>{});
            EXPECT_EQ(Documents(), c.closed ? 0u : 1u);
            EXPECT_EQ(Windows(), c.closed ? 0u : 1u);
            if (!c.closed) {
                EXPECT_EQ(Platform::Utf16ToUtf8(Document().GetTitle()), name + "*");
                EXPECT_TRUE(Document().IsModified());
            }
        }
    }
    // Without a document there is nothing to close.
    EXPECT_FALSE(MenuItem(CommandFileClose)->isEnabled());
    // The window's views freed their render parameters while the document's world still existed.
    Direct3DUtil::PCDevice3DManagerWithLock lock(framework.GetMainFrame()->GetDevice3DManager());
    // Counted after both ways have closed a document, so parameters left behind by either one
    // would lift the count above the starting figure.
    EXPECT_EQ(State().GetRenderParams().GetCount(), renderParamsWithoutDocument);
}

TEST_F(DocumentCloseTest, AnUnmodifiedDocumentClosesWithoutAQuestionAndYesSavesToItsFile) {
    // Unmodified: no question.
    CloseTab();
    EXPECT_TRUE(prompt.messages.empty());
    EXPECT_EQ(Documents(), 0u);
    EXPECT_EQ(Windows(), 0u);

    // Yes saves to the document's file, then it closes.
    CStatus status;
    ASSERT_TRUE(framework.NewDocument(&status)) << std::hex << status.GetStatus();
    const fs::path scene = folder / "scene.vkd";
    // With a path set, Yes has a file to write to and needs no file chooser, which in an
    // unattended run would cancel the close.
    Document().SetPathName(CString(Platform::Utf8ToUtf16(scene.string())));
    Document().SetModifiedFlag(1);
    prompt.answers = {EPromptAnswer::Yes};
    CloseTab();
    // The close of the unmodified document added no message, so the single one here belongs to
    // this close.
    EXPECT_EQ(prompt.messages.size(), 1u);
    EXPECT_TRUE(fs::exists(scene));
    EXPECT_EQ(Documents(), 0u);
}

TEST_F(DocumentCloseTest, TheActiveWindowsDocumentIsTheActiveDocument) {
    CMarovindleDoc* pFirst = &Document();
    EXPECT_EQ(manager.GetActiveDocumentOrNull(), pFirst);
    CStatus status;
    ASSERT_TRUE(framework.NewDocument(&status)) << std::hex << status.GetStatus();
    CMarovindleDoc* pSecond = app->GetDocuments().back().get();
    EXPECT_EQ(manager.GetActiveDocumentOrNull(), pSecond);
    // Choosing the other tab makes its document the active one.
    QMdiArea* pArea = framework.GetMainFrame()->GetMdiArea();
    // The list is in order of creation, so its front is the window of the first document.
    pArea->setActiveSubWindow(pArea->subWindowList().front());
    EXPECT_EQ(manager.GetActiveDocumentOrNull(), pFirst);
    // Closing the active document's window leaves the other one active.
    CloseTab();
    ASSERT_EQ(Documents(), 1u);
    EXPECT_EQ(manager.GetActiveDocumentOrNull(), pSecond);
}

// The main window's close puts the same question for its modified document. Cancel makes close()
// return false and the window stays visible.
TEST_F(DocumentCloseTest, TheMainWindowStaysWhileAModifiedDocumentIsKept) {
    Document().SetModifiedFlag(1);
    prompt.answers = {EPromptAnswer::Cancel};
    EXPECT_FALSE(framework.GetMainFrame()->close());
    EXPECT_TRUE(framework.GetMainFrame()->isVisible());
    EXPECT_EQ(Documents(), 1u);
    // No lets the window close; the document goes with the application.
    prompt.answers = {EPromptAnswer::No};
    EXPECT_TRUE(framework.GetMainFrame()->close());
    // Messages are not cleared between the two attempts: one question for Cancel and one for No.
    EXPECT_EQ(prompt.messages.size(), 2u);
}

TEST_F(DocumentCloseTest, TheWindowTitleNamesTheActiveDocumentAndCloseClosesThatOne) {
    CMainFrame& frame = *framework.GetMainFrame();
    CMarovindleDoc* pFirst = &Document();
    // Fixed titles keep the expected texts independent of the names given to new documents.
    pFirst->SetTitle(u"first.vkd");
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("first.vkd - Marovindle"));
    CStatus status;
    ASSERT_TRUE(framework.NewDocument(&status)) << std::hex << status.GetStatus();
    CMarovindleDoc* pSecond = app->GetDocuments().back().get();
    pSecond->SetTitle(u"second.vkd");
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("second.vkd - Marovindle"));
    // Choosing the first tab names its document.
    frame.GetMdiArea()->setActiveSubWindow(frame.GetMdiArea()->subWindowList().front());
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("first.vkd - Marovindle"));
    // Close closes the active document, not the newest.
    ChooseMenuItem(CommandFileClose);
    ASSERT_EQ(Documents(), 1u);
    // One document is left, so comparing addresses shows that the older, active one went and the
    // newer stayed.
    EXPECT_EQ(&Document(), pSecond);
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("second.vkd - Marovindle"));
    // Without a document the program's name stands alone.
    CloseTab();
    EXPECT_EQ(Documents(), 0u);
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Marovindle"));
}

TEST_F(DocumentCloseTest, TheToolbarFollowsTheRulesOfTheMenuItemsAndLooksIt) {
    QToolBar* pToolbar = framework.GetMainFrame()->findChild<QToolBar*>("StandardToolBar");
    const auto toolbarStates = [pToolbar] {
        // The idle beat comes first, so the states are read as the window's idle work leaves them.
        RunIdleBeat();
        std::map<uint32_t, bool> enabled;
        // Actions without a command, such as separators, are left out. The comparison covers the
        // whole map, so a missing or additional command fails as well as a wrong state, while the
        // order of the buttons does not matter.
        for (QAction* pAction : pToolbar->actions())
            if (pAction->data().isValid())
                enabled[pAction->data().toUInt()] = pAction->isEnabled();
        return enabled;
    };
    // The darkest grey the save button paints: its text.
    const auto saveButtonText = [pToolbar] {
        for (QAction* pAction : pToolbar->actions())
            if (pAction->data().toUInt() == CommandFileSave) {
                const QImage image = pToolbar->widgetForAction(pAction)->grab().toImage();
                int darkest = 255;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        darkest = std::min(darkest, qGray(image.pixel(x, y)));
                return darkest;
            }
        // Without a save button both readings are -1, and the later comparison fails, since -1 is
        // not above -1 + 40.
        return -1;
    };
    // A new document without models: nothing to cut, copy or paste.
    const std::map<uint32_t, bool> withDocument = {{CommandFileNew, true},   {CommandFileOpen, true},
                                                   {CommandFileSave, true},  {CommandEditCut, false},
                                                   {CommandEditCopy, false}, {CommandEditPaste, false}};
    EXPECT_EQ(toolbarStates(), withDocument);
    // Taken while Save is enabled, as the measure for the greyed look. If the text is black, 0,
    // the greyed text must come out at 41 or lighter.
    const int enabledText = saveButtonText();
    CloseTab();
    const std::map<uint32_t, bool> withoutDocument = {{CommandFileNew, true},   {CommandFileOpen, true},
                                                      {CommandFileSave, false}, {CommandEditCut, false},
                                                      {CommandEditCopy, false}, {CommandEditPaste, false}};
    // This must stay ahead of the second look at the save button: it runs the idle beat, which
    // saveButtonText does not do itself.
    EXPECT_EQ(toolbarStates(), withoutDocument);
    // A greyed button looks greyed, in the look the window starts with.
    EXPECT_GT(saveButtonText(), enabledText + 40);
    CStatus status;
    ASSERT_TRUE(framework.NewDocument(&status)) << std::hex << status.GetStatus();
    EXPECT_EQ(toolbarStates(), withDocument);
}

} // namespace
} // namespace Application
