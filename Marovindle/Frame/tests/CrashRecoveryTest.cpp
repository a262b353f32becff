// The program's automatic saves after a crash, with its own window and documents: the next start
// recovers each document as the user's own (under its scene file, or untitled), marked modified, so
// that saving writes the user's file; the copies never reach the recent files, and the dead run's
// folder goes.
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/tests/DocumentFixture.h"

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
    void TearDown() override {
        if (app) {
            framework->DestroyMainFrame();
            app->ExitInstance();
        }
        app.reset();
        framework.reset();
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

    CQtServices services{registry, /*unattended=*/true};
    std::unique_ptr<CMarovindleFramework> framework;
    std::unique_ptr<CMarovindleApp> app;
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

} // namespace
} // namespace Application
