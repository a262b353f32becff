// The scene named on the command line as the program opens it: one that cannot be read ends only a
// run nobody watches, and --play plays the scene's motion over and over.
#include "Doc/FileVKD.h"
#include "Marovindle/Frame/tests/DocumentFixture.h"

#include <QElapsedTimer>
#include <fstream>
#include <sys/stat.h>

namespace Application {
namespace {

using namespace Application::test;
namespace fs = std::filesystem;

class CommandLineSceneTest : public MainFrameTest {
protected:
    // The program's start with the command line, up to the message loop: whether it goes on.
    bool Start(const SCommandLine& commandLine) {
        program = std::make_unique<CMarovindleFramework>(manager, services, registry, direct3D, commandLine);
        app = std::make_unique<CMarovindleApp>(manager,
                                               ApplicationServices(platform, prompt, services, *program));
        program->SetApplication(app.get());
        return app->InitInstance() == 1;
    }
    void TearDown() override {
        if (app) {
            app->ExitInstance();
            program->DestroyMainFrame();
        }
        app.reset();
        program.reset();
    }
    static CString Text(const fs::path& path) { return CString(Platform::Utf8ToUtf16(path.string())); }

    CQtServices services{registry, /*unattended=*/true};
    std::unique_ptr<CMarovindleFramework> program;
    std::unique_ptr<CMarovindleApp> app;
};

// Damaged, a FIFO with no writer, a folder: each shows the loader's message at once. A run somebody
// watches goes on without a document; a run nobody watches ends, as it would otherwise wait forever
// for a picture of a scene it does not have.
TEST_F(CommandLineSceneTest, ASceneThatCannotBeReadEndsOnlyAnUnattendedRun) {
    const fs::path damaged = folder / "damaged.vkd", fifo = folder / "fifo.vkd",
                   directory = folder / "folder.vkd";
    std::ofstream(damaged) << "not a scene";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(directory);
    const std::pair<fs::path, std::string> scenes[] = {
        {damaged, "ファイルが壊れているか、別の形式のファイルです。"},
        {fifo, "通常のファイルではありません。"},
        {directory, "ファイルではなくフォルダです。"},
    };
    for (const auto& [scene, reason] : scenes) {
        for (const bool unattended : {false, true}) {
            SCOPED_TRACE(scene.filename().string() + (unattended ? ", unattended" : ", watched"));
            prompt.messages.clear();
            SCommandLine commandLine;
            commandLine.documentPath = Text(scene);
            commandLine.unattended = unattended;
            EXPECT_EQ(Start(commandLine), !unattended);
            EXPECT_EQ(prompt.messages, std::vector<std::string>{"VKDファイルのロードに失敗しました。\n" +
                                                                scene.string() + "\n" + reason});
            EXPECT_TRUE(app->GetDocuments().empty());
            TearDown();
        }
    }
}

// Nobody is there to look for the model file: the question is answered as cancelled, which gives the
// open up, and the run ends with a message that names the file, rather than with a picture of a scene
// without its model.
TEST_F(CommandLineSceneTest, AnUnattendedRunEndsAtAMissingModelFileAndNamesIt) {
    const fs::path model = folder / "Gone.pmx";
    fs::copy_file(Platform::Utf16ToUtf8(GetModuleDirectory().Str()) + "/Demo/Demo.pmx", model);
    DocData::CDocData scene;
    CStatus status;
    DocData::CDocModel figure;
    ASSERT_TRUE(figure.GetModelFile().LoadFile(Text(model), &status));
    DocData::CDocModelHandle handle;
    ASSERT_TRUE(scene.AddModel(std::move(figure), &handle, &status));
    ASSERT_TRUE(scene.AddModelHandle(handle, nullptr, &status));
    ASSERT_TRUE(handle.Get(&status)->InitElements(&status));
    ASSERT_TRUE(V7KFileUtil::CFileVKD().SaveDocument(Text(folder / "scene.vkd"), &scene, &status));
    fs::remove(model);

    SCommandLine commandLine;
    commandLine.documentPath = Text(folder / "scene.vkd");
    commandLine.unattended = true;
    EXPECT_FALSE(Start(commandLine));
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"VKDファイルのロードに失敗しました。\n" +
                                                        model.string() + "\nファイルが見つかりません。"});
    EXPECT_TRUE(app->GetDocuments().empty());
}

// The motion passes its last frame and goes on from its start, still playing.
TEST_F(CommandLineSceneTest, WithPlayTheScenesMotionPlaysOverAndOver) {
    SCommandLine commandLine;
    commandLine.documentPath = GetModuleDirectory() + u"/Demo/Demo.vkd";
    commandLine.play = true;
    ASSERT_TRUE(Start(commandLine));
    ASSERT_EQ(app->GetDocuments().size(), 1u);
    CMarovindleDoc& scene = *app->GetDocuments().front();
    uint32_t last = 0;
    scene.GetLastFrame(last);
    ASSERT_GT(last, 10u);
    // Played frames only grow until the motion starts again: the first frame lower than one before is
    // the repeat. The deadline only guards against a hang; a stopped motion ends the wait at once.
    uint32_t highest = 0, frame = 0;
    QElapsedTimer guard;
    guard.start();
    while (guard.elapsed() < 120000 && scene.GetMotionState().IsPlayingOrRecording()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        scene.GetCurrentFrame(frame);
        if (frame < highest)
            break;
        highest = frame;
    }
    EXPECT_TRUE(scene.GetMotionState().IsPlayingOrRecording());
    EXPECT_GT(highest, last / 2);
    EXPECT_LT(frame, highest);
}

} // namespace
} // namespace Application
