#include "Marovindle/Frame/tests/DocumentFixture.h"

namespace Application {
namespace {

using namespace Application::test;
namespace fs = std::filesystem;

TEST_F(DocumentCloseTest, ClosingTheTabClosesTheDocumentUnlessTheUserKeepsIt) {
    const std::string question = "Marovindle1 への変更を保存しますか?";
    const struct {
        const char* name;
        bool modified;
        std::deque<EPromptAnswer> answers;
        std::vector<std::string> asked;
        bool closed;
    } cases[] = {
        {"Cancel keeps it open", true, {EPromptAnswer::Cancel}, {question}, false},
        // The file chooser of an unattended run cancels: nothing saved, nothing closed.
        {"Yes without a file to save to", true, {EPromptAnswer::Yes}, {question}, false},
        {"No closes it unsaved", true, {EPromptAnswer::No}, {question}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document().SetModifiedFlag(c.modified);
        prompt.messages.clear();
        prompt.answers = c.answers;
        CloseTab();
        EXPECT_EQ(prompt.messages, c.asked);
        EXPECT_EQ(Documents(), c.closed ? 0u : 1u);
        EXPECT_EQ(Windows(), c.closed ? 0u : 1u);
        if (!c.closed) {
            EXPECT_EQ(Platform::Utf16ToUtf8(Document().GetTitle()), "Marovindle1*");
            EXPECT_TRUE(Document().IsModified());
        }
    }
    // The window's views freed their render parameters while the document's world still existed.
    Direct3DUtil::PCDevice3DManagerWithLock lock(framework.GetMainFrame()->GetDevice3DManager());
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
    Document().SetPathName(CString(Platform::Utf8ToUtf16(scene.string())));
    Document().SetModifiedFlag(1);
    prompt.answers = {EPromptAnswer::Yes};
    CloseTab();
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
    pArea->setActiveSubWindow(pArea->subWindowList().front());
    EXPECT_EQ(manager.GetActiveDocumentOrNull(), pFirst);
    // Closing the active document's window leaves the other one active.
    CloseTab();
    ASSERT_EQ(Documents(), 1u);
    EXPECT_EQ(manager.GetActiveDocumentOrNull(), pSecond);
}

TEST_F(DocumentCloseTest, TheMainWindowStaysWhileAModifiedDocumentIsKept) {
    Document().SetModifiedFlag(1);
    prompt.answers = {EPromptAnswer::Cancel};
    EXPECT_FALSE(framework.GetMainFrame()->close());
    EXPECT_TRUE(framework.GetMainFrame()->isVisible());
    EXPECT_EQ(Documents(), 1u);
    // No lets the window close; the document goes with the application.
    prompt.answers = {EPromptAnswer::No};
    EXPECT_TRUE(framework.GetMainFrame()->close());
    EXPECT_EQ(prompt.messages.size(), 2u);
}

} // namespace
} // namespace Application
