#include "Marovindle/Core/tests/MotionFixture.h"
#include "Marovindle/Core/tests/RefusedSaves.h"
#include "Platform/TextCodec.h"
#include "Platform/tests/PrintString.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace Application {
namespace {

using test::CMotionFixture;
using test::MotionText;
using test::SameMotion;
using test::TestDataFile;
using test::TestModel;

namespace fs = std::filesystem;

CString PathText(const fs::path& path) {
    return CString(Platform::Utf8ToUtf16(path.string()));
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The motion the document layer builds from the file for the model, without the application.
std::string MotionOfFile(const char* model, const char* motion) {
    DocData::CDocModel direct;
    CStatus status;
    EXPECT_TRUE(direct.GetModelFile().LoadFile(TestModel(model), &status));
    EXPECT_TRUE(direct.InitElements(&status));
    direct.AttachElements();
    EXPECT_TRUE(direct.GetMotionFile().LoadFile(TestModel(motion), &status));
    EXPECT_TRUE(direct.InitMotions(&status));
    return MotionText(direct.GetMotions());
}

class MotionFiles : public CMotionFixture {
protected:
    void TearDown() override { fs::remove_all(m_folder); }
    fs::path Folder() {
        fs::create_directories(m_folder);
        return m_folder;
    }
    // The texts of the message boxes shown so far.
    std::vector<std::u16string> Messages() {
        std::vector<std::u16string> texts;
        for (const auto& shown : core.prompt.shown)
            texts.push_back(shown.text.Str());
        return texts;
    }

    // The test motion with what its key-frame tracks do not hold: a camera, a light and a self-shadow
    // key, and a model name of its own.
    CString WriteCameraMotion() {
        MMDFileUtil::CFileVMD file;
        CStatus status;
        EXPECT_TRUE(file.LoadFile(TestModel(test::MotionOfModel), &status));
        char* name = reinterpret_cast<char*>(file.GetHeader() + MMDFileUtil::CFileVMD::MagicBytes);
        std::memset(name, 0, MMDFileUtil::CFileVMD::ModelNameBytes);
        std::memcpy(name, "CameraModel", 11);
        MMDFileUtil::CFileVMD::STMotionCamera camera{};
        camera.frame = 10;
        camera.distance = -45.0f;
        camera.viewAngle = 30;
        MMDFileUtil::CFileVMD::STMotionLight light{};
        light.frame = 20;
        light.colour[0] = 0.6f;
        light.direction[1] = -1.0f;
        MMDFileUtil::CFileVMD::STMotionSelfShadow shadow{};
        shadow.frame = 30;
        shadow.mode = 1;
        shadow.distance = 0.1f;
        EXPECT_TRUE(file.GetCameraKeys().Add(camera, nullptr, &status));
        EXPECT_TRUE(file.GetLightKeys().Add(light, nullptr, &status));
        EXPECT_TRUE(file.GetSelfShadowKeys().Add(shadow, nullptr, &status));
        const CString path = PathText(Folder() / "camera.vmd");
        EXPECT_TRUE(file.SaveFile(path, &status)) << std::hex << status.GetStatus();
        return path;
    }
    // The bytes of the active model's motion exported through the command, and of the scene saved.
    std::string Exported() {
        const fs::path path = Folder() / "exported.vmd";
        core.chooser.savePaths.push_back(PathText(path));
        CStatus status;
        EXPECT_TRUE(core.manager.ExportMotion(0, &status)) << std::hex << status.GetStatus();
        return ReadBytes(path);
    }
    std::string SavedScene() {
        const fs::path path = Folder() / "scene.vkd";
        CStatus status;
        EXPECT_TRUE(core.document->OnSaveDocument(PathText(path), &status)) << std::hex << status.GetStatus();
        return ReadBytes(path);
    }
    bool UndoRedo(BOOL redo) {
        CStatus status;
        return core.manager.UndoRedo(redo, 0, &status) != 0;
    }

    fs::path m_folder = fs::temp_directory_path() / ("mv-motion-files-" + std::to_string(::getpid()));
};

// Every motion of the test data onto its model (the babylon motions onto the fixture's model, where
// most of their tracks match nothing): the keys are those the document layer reads from the file, the
// frame goes to 0, the document is modified and one step of kind 6 is recorded.
TEST_F(MotionFiles, ImportOfEveryTestMotionGivesTheFilesKeysAtFrameZero) {
    struct SCase {
        const char* model;
        const char* motion;
    };
    const SCase cases[] = {
        {"mmt_test_model.pmx", "mmt_test_model_test_motion.vmd"},
        {"test_1bone_cube.pmx", "test_1bone_cube_motion.vmd"},
        {"test_append_bone.pmx", "test_append_bone.vmd"},
        {"test_vertex_morph.pmx", "test_vertex_morph_motion.vmd"},
        {"mmt_test_model.pmx", "physics_toggle_test_yyb10th.vmd"},
        {"mmt_test_model.pmx", "physics_toggle_test_v2_yyb10th.vmd"},
        {"mmt_test_model.pmx", "physics_toggle_test_v3_yyb10th.vmd"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.motion);
        CStatus status;
        ASSERT_TRUE(core.ImportThroughCommand(TestModel(c.model), &status));
        core.document->SetCurrentFrame(25, 0, &status);
        core.document->SetModifiedFlag(0);
        const uint32_t steps = UndoCount();

        ASSERT_TRUE(ImportMotion(TestModel(c.motion)));
        EXPECT_TRUE(SameMotion(Motion(), MotionOfFile(c.model, c.motion)));
        EXPECT_EQ(CurrentFrame(), 0u);
        EXPECT_TRUE(core.document->IsModified());
        EXPECT_EQ(UndoCount(), steps + 1);
        EXPECT_EQ(LastUndoKind(), DocData::CDocUndoAction::KindMotionAndPoseChanged);
        EXPECT_TRUE(Messages().empty());
    }
}

// A file that is not a motion, a motion cut short and an empty file: the load's message, and the
// motion, its file's model name and the modified flag as they were. The command still records its
// step, as it does for every import.
TEST_F(MotionFiles, UnreadableFilesShowTheLoadMessageAndChangeNothing) {
    const std::string motion = ReadBytes(TestDataFile(test::MotionOfModel));
    WriteBytes(Folder() / "model.vmd", ReadBytes(TestDataFile(test::MotionModel)));
    WriteBytes(Folder() / "truncated.vmd", motion.substr(0, motion.size() / 2));
    WriteBytes(Folder() / "empty.vmd", "");
    for (const char* name : {"model.vmd", "truncated.vmd", "empty.vmd"}) {
        SCOPED_TRACE(name);
        core.document->SetModifiedFlag(0);
        core.prompt.shown.clear();
        const std::string before = MotionText(Motion());
        const std::string header(reinterpret_cast<const char*>(Model().GetMotionFile().GetHeader()),
                                 MMDFileUtil::CFileVMD::HeaderBytes);

        EXPECT_TRUE(ImportMotion(PathText(Folder() / name)));
        EXPECT_EQ(Messages(), std::vector<std::u16string>{u"VMDファイルのロードに失敗しました。"});
        EXPECT_TRUE(SameMotion(Motion(), before));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(Model().GetMotionFile().GetHeader()),
                              MMDFileUtil::CFileVMD::HeaderBytes),
                  header);
        EXPECT_FALSE(core.document->IsModified());
    }
}

TEST_F(MotionFiles, ImportWithoutAModelShowsTheFirstNumberedMessage) {
    std::unique_ptr<CMarovindleDoc> empty = core.NewDocument();
    CStatus status;
    EXPECT_FALSE(empty->ImportMotion(TestModel(test::MotionOfModel), &status));
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"VMDファイルのロードに失敗しました。(1)"});
    EXPECT_FALSE(empty->ExportMotion(PathText(Folder() / "none.vmd"), &status));
    EXPECT_EQ(Messages().back(), u"VMDファイルのセーブに失敗しました。(1)");
    empty->OnCloseDocument(&status);
}

// Export asks for a VMD name: ".txt" is refused before anything is written, ".VMD" is a motion file;
// the exported motion imports as the same motion and the export leaves the modified flag alone.
TEST_F(MotionFiles, ExportWritesOnlyVmdNamesAndReimportsTheSameMotion) {
    CStatus status;
    core.chooser.savePaths.push_back(PathText(Folder() / "motion.txt"));
    EXPECT_FALSE(core.manager.ExportMotion(0, &status));
    EXPECT_EQ(status.GetStatus(), StatusNotSupported);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{u"サポートしていない拡張子です。"});
    EXPECT_FALSE(fs::exists(Folder() / "motion.txt"));
    EXPECT_EQ(core.chooser.saveRequests.at(0).filter, u"VMD Files(*.vmd)|*.vmd||");

    core.document->SetModifiedFlag(0);
    const std::string exported = MotionText(Motion());
    core.chooser.savePaths.push_back(PathText(Folder() / "motion.VMD"));
    ASSERT_TRUE(core.manager.ExportMotion(0, &status)) << std::hex << status.GetStatus();
    ASSERT_TRUE(fs::exists(Folder() / "motion.VMD"));
    EXPECT_FALSE(core.document->IsModified());
    EXPECT_EQ(Messages().size(), 1u);

    core.chooser.savePaths.push_back(std::nullopt);
    EXPECT_FALSE(core.manager.ExportMotion(0, &status));
    EXPECT_EQ(status.GetStatus(), StatusCancelled);

    ASSERT_TRUE(core.ImportThroughCommand(TestModel(test::MotionModel), &status));
    ASSERT_TRUE(ImportMotion(PathText(Folder() / "motion.VMD")));
    EXPECT_TRUE(SameMotion(Motion(), exported));
}

// An export that the system refuses names the file and why under the warning icon, as a failed save of
// a scene does, and leaves nothing behind.
TEST_F(MotionFiles, AnExportThatCannotBeWrittenNamesTheFileAndWhy) {
    const fs::path folder = Folder();
    const test::CRefusedSaves saves(folder, ".vmd");
    const std::string notSetUp = saves.Run(
        [&](const test::SRefusedSave& save) {
            core.prompt.shown.clear();
            core.chooser.savePaths.push_back(PathText(save.target));
        },
        [&](const test::SRefusedSave&) {
            CStatus status;
            EXPECT_TRUE(core.manager.ExportMotion(0, &status)) << std::hex << status.GetStatus();
        },
        [&](const test::SRefusedSave& save) {
            ASSERT_EQ(core.prompt.shown.size(), 1u);
            EXPECT_EQ(core.prompt.shown[0].text, CString(u"VMDファイルのセーブに失敗しました。\n") +
                                                     PathText(save.target) + u"\n" + save.reason);
            EXPECT_EQ(core.prompt.shown[0].icon, EPromptIcon::Warning);
        });
    core.chooser.savePaths.clear(); // those of the cases not set up
    EXPECT_TRUE(fs::is_directory(folder / "taken.vmd"));
    EXPECT_TRUE(fs::is_empty(folder / "locked"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2);
    if (!notSetUp.empty())
        GTEST_SKIP() << notSetUp;
}

// Initial motion data empties the motion file and an import replaces it: undo puts the whole file back
// (camera, light and self-shadow keys, the model name), so that an export and a saved scene are the
// bytes they were before; redo gives the bytes of after.
TEST_F(MotionFiles, UndoAndRedoOfAStepThatReplacesTheMotionFileGiveBackTheWholeFile) {
    ASSERT_TRUE(ImportMotion(WriteCameraMotion()));
    const struct {
        const char* name;
        std::function<bool()> change;
    } cases[] = {
        {"initial motion",
         [&] {
             core.prompt.answers = {EPromptAnswer::OK};
             CStatus status;
             return core.manager.CreateInitialMotion(0, &status) != 0;
         }},
        {"import over the motion",
         [&] {
             return ImportMotion(TestModel(test::MotionOfModel));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string exportBefore = Exported(), sceneBefore = SavedScene();
        ASSERT_TRUE(c.change());
        const std::string exportAfter = Exported(), sceneAfter = SavedScene();
        ASSERT_TRUE(exportAfter != exportBefore) << "the change left the export as it was";

        ASSERT_TRUE(UndoRedo(0));
        EXPECT_TRUE(Exported() == exportBefore) << "the export after undo differs from the one before";
        EXPECT_TRUE(SavedScene() == sceneBefore) << "the scene after undo differs from the one before";
        ASSERT_TRUE(UndoRedo(1));
        EXPECT_TRUE(Exported() == exportAfter) << "the export after redo differs";
        EXPECT_TRUE(SavedScene() == sceneAfter) << "the scene after redo differs";
        ASSERT_TRUE(UndoRedo(0));
    }
    // The initial-motion question, and no failure.
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(MotionFiles, FileCommandsAreRefusedWhilePlaying) {
    CStatus status;
    ASSERT_TRUE(core.document->SetMotionState(Direct3DUtil::CMotionState::Playing, &status));
    for (BOOL query : {1, 0}) {
        EXPECT_FALSE(core.manager.ImportMotion(query, &status));
        EXPECT_EQ(status.GetStatus(), StatusWrongState);
        EXPECT_FALSE(core.manager.ExportMotion(query, &status));
        EXPECT_EQ(status.GetStatus(), StatusWrongState);
    }
    EXPECT_TRUE(core.chooser.openRequests.size() == 2u); // the fixture's model and motion only
    core.document->SetMotionState(Direct3DUtil::CMotionState::Stopped, &status);
}

} // namespace
} // namespace Application
