// The modified mark says whether the document still is what its file holds: unmodified exactly in the
// state last saved or opened, whichever way undo and redo reach it.
#include "Marovindle/Core/tests/MotionFixture.h"
#include "Platform/TextCodec.h"

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace Application {
namespace {

namespace fs = std::filesystem;

class ModifiedMark : public test::CMotionFixture {
protected:
    void TearDown() override {
        if (m_opened) {
            CStatus status;
            m_opened->OnCloseDocument(&status);
        }
        fs::remove_all(m_folder);
    }

    CString ScenePath() {
        fs::create_directories(m_folder);
        return CString(Platform::Utf8ToUtf16((m_folder / "scene.vkd").string()));
    }

    // One step of a case on the document the steps work on:
    //   e  an edit with its undo step (the model hidden or shown)
    //   d  a bone turned by hand, not yet recorded (the render thread's pose push marks the document)
    //   s  save
    //   o  the saved scene opened as a new document, which becomes the one worked on
    //   u  undo, r  redo
    void Run(char step) {
        CStatus status;
        switch (step) {
        case 'e':
            ASSERT_TRUE(core.manager.ShowModel(-1, nullptr, &status)) << std::hex << status.GetStatus();
            break;
        case 'd':
            TurnBone(0.5f, false);
            Document().SetModifiedFlag(1);
            break;
        case 's':
            ASSERT_TRUE(Document().OnSaveDocument(ScenePath(), &status)) << std::hex << status.GetStatus();
            break;
        case 'o':
            m_opened = std::make_unique<CMarovindleDoc>(core.manager);
            ASSERT_TRUE(m_opened->OnOpenDocument(ScenePath(), &status)) << std::hex << status.GetStatus();
            ASSERT_TRUE(core.manager.ActivateDocument(m_opened.get(), 1, &status));
            break;
        case 'u':
        case 'r':
            ASSERT_TRUE(core.manager.UndoRedo(step == 'r', 0, &status)) << std::hex << status.GetStatus();
            break;
        default:
            FAIL() << "no step " << step;
        }
    }
    CMarovindleDoc& Document() { return m_opened ? *m_opened : *core.document; }

    fs::path m_folder = fs::temp_directory_path() / ("mv-modified-mark-" + std::to_string(::getpid()));
    std::unique_ptr<CMarovindleDoc> m_opened;
};

TEST_F(ModifiedMark, IsClearExactlyInTheStateLastSavedOrOpened) {
    const struct {
        const char* steps;
        bool modified;
    } cases[] = {
        {"esu", true},   // the undo leaves the saved state
        {"seu", false},  // the undo comes back to it
        {"esur", false}, // and so does the redo
        {"oeu", false},
        {"dsu", true}, // the hand-made turn is in the file: taking it back leaves the saved state
        {"dsur", false},
        {"esuu", true},
        {"esue", true}, // the saved state is out of reach once the redo tail goes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        // Every case starts from a saved scene, on the fixture's document.
        CStatus status;
        if (m_opened) {
            ASSERT_TRUE(core.manager.ActivateDocument(core.document.get(), 1, &status));
            m_opened->OnCloseDocument(&status);
            m_opened.reset();
        }
        Run('s');
        for (const char* step = c.steps; *step; ++step)
            Run(*step);
        EXPECT_EQ(bool(Document().IsModified()), c.modified);
        EXPECT_EQ(Document().GetTitle().Str().ends_with(u"*"), c.modified)
            << test::Utf8(Document().GetTitle());
    }
}

} // namespace
} // namespace Application
