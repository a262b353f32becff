// Where the file choosers start: beside the active scene, so that a file is looked for and written
// where the user works, and Save As proposes the scene's own file.
#include "Common/tests/LogCapture.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Platform/tests/TestData.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace Application {
namespace {

namespace fs = std::filesystem;
using test::CCoreFixture;
using test::TestModel;

TEST(FileChooserStart, EveryChooserStartsInTheActiveScenesFolderAndSaveAsProposesItsFile) {
    MV_REQUIRE_TESTDATA();
    CCoreFixture core;
    CTempFolder folder;
    CStatus status;
    ASSERT_TRUE(core.ImportThroughCommand(TestModel("mmt_test_model.pmx"), &status));
    // The choosers of each kind, the user cancelling each.
    const auto askEach = [&] {
        core.chooser.openRequests.clear();
        core.chooser.saveRequests.clear();
        core.manager.OnImportModel(0, &status);
        core.manager.ImportMotion(0, &status);
        core.manager.ExportMotion(0, &status);
        core.document->OnFileSaveAs(&status);
        status.Clear();
        ASSERT_EQ(core.chooser.openRequests.size(), 2u);
        ASSERT_EQ(core.chooser.saveRequests.size(), 2u);
    };

    // A scene never saved has no folder: each chooser starts where its kind was last chosen, and the
    // scene is proposed by its title.
    askEach();
    EXPECT_EQ(core.chooser.openRequests[0].kind, EFileKind::Model);
    EXPECT_EQ(core.chooser.openRequests[1].kind, EFileKind::Motion);
    EXPECT_EQ(core.chooser.saveRequests[0].kind, EFileKind::Motion);
    EXPECT_EQ(core.chooser.saveRequests[1].kind, EFileKind::Scene);
    for (const SOpenFileRequest& request : core.chooser.openRequests)
        EXPECT_TRUE(request.folder.IsEmpty());
    for (const SSaveFileRequest& request : core.chooser.saveRequests)
        EXPECT_TRUE(request.folder.IsEmpty());
    EXPECT_EQ(core.chooser.saveRequests[1].defaultName, u"Test");

    const CString scene = ToCString(folder.Path() / "scenes" / "scene.vkd");
    fs::create_directory(folder.Path() / "scenes");
    core.chooser.savePaths.push_back(scene);
    ASSERT_TRUE(core.document->OnFileSaveAs(&status)) << std::hex << status.GetStatus();
    askEach();
    const CString sceneFolder = ToCString(folder.Path() / "scenes");
    for (const SOpenFileRequest& request : core.chooser.openRequests)
        EXPECT_EQ(request.folder, sceneFolder);
    for (const SSaveFileRequest& request : core.chooser.saveRequests)
        EXPECT_EQ(request.folder, sceneFolder);
    // Save As offers the scene's own file, not a bare name in whatever folder the dialog opens.
    EXPECT_EQ(core.chooser.saveRequests[1].defaultName, scene);
}

} // namespace
} // namespace Application
