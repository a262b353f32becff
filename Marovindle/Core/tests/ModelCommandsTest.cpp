/*
 * Runs the model commands (import, delete, reorder, activate) through the manager on a test core
 * with a recording frame, prompt and file chooser. After a command the tests compare what has to
 * agree: the model list, the meshes, the undo history, the modified mark and, where drawing
 * matters, the pixels of the model. Undo and redo then have to bring those back. Other tests cover
 * files that fail to load, a world that refuses a model, commands while playing or without a
 * document, and the reloading of textures under a tight memory limit.
 */
#include "Direct3DUtil/TextureBudget.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Marovindle/Core/tests/TexturedModel.h"
#include "Platform/Image/ImageDecoder.h"
#include "Platform/Image/tests/ImageFiles.h"
#include "Platform/TextCodec.h"
#include "Platform/tests/TestData.h"

#include <fstream>
#include <gtest/gtest.h>

namespace Application {
namespace {

using test::CCoreFixture;
using test::TestModel;

constexpr const char* kModel = "mmt_test_model.pmx";

class ModelCommands : public ::testing::Test {
protected:
    void SetUp() override {
        MV_REQUIRE_TESTDATA();
        ASSERT_TRUE(core.frame.HasDevice());
    }

    uint32_t ModelCount() { return core.document->GetDocData().GetModelOrder().GetCount(); }

    // Built anew for each test along with the fixture object, so no test sees another's models or
    // history.
    CCoreFixture core;
};

TEST_F(ModelCommands, ImportListsTheModelDrawsItAndUndoRedoFollowTheModifiedMark) {
    CStatus status;
    // Nothing is drawn yet, so a count above zero after the import can only come from the model.
    EXPECT_EQ(core.frame.CountModelPixels(core.document->GetWorldHandle()), 0u);
    ASSERT_TRUE(core.ImportThroughCommand(TestModel(kModel), &status)) << std::hex << status.GetStatus();

    ASSERT_EQ(ModelCount(), 1u);
    EXPECT_EQ(core.document->GetMeshes().GetCount(), 1u);
    EXPECT_EQ(core.chooser.openRequests.at(0).defaultExtension, u".pmx");
    EXPECT_TRUE(core.frame.WasCalled("FillModelView"));
    EXPECT_TRUE(core.frame.WasCalled("ClearMotionSelection"));
    // The start line has to be the very first output, while the end line is only searched for, so
    // other lines may follow it.
    EXPECT_EQ(core.frame.outputLines.front(), u"---------- モデル情報(START) ----------");
    EXPECT_NE(std::find(core.frame.outputLines.begin(), core.frame.outputLines.end(),
                        CString(u"---------- モデル情報(END)   ----------")),
              core.frame.outputLines.end());
    EXPECT_GT(core.frame.CountModelPixels(core.document->GetWorldHandle()), 0u);
    EXPECT_TRUE(core.document->IsModified());
    EXPECT_EQ(core.document->GetTitle(), u"Test*");
    // Copied by value, because the undo below takes the entry out of the list.
    const DocData::CDocModelHandle imported = *core.document->GetDocData().GetModelOrder().GetAt(0);

    ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status)) << std::hex << status.GetStatus();
    EXPECT_EQ(ModelCount(), 0u);
    EXPECT_EQ(core.document->GetMeshes().GetCount(), 0u);
    EXPECT_EQ(core.frame.CountModelPixels(core.document->GetWorldHandle()), 0u);
    EXPECT_FALSE(core.document->IsModified());
    EXPECT_EQ(core.document->GetTitle(), u"Test");

    ASSERT_TRUE(core.manager.UndoRedo(1, 0, &status)) << std::hex << status.GetStatus();
    ASSERT_EQ(ModelCount(), 1u);
    const DocData::CDocModelHandle back = *core.document->GetDocData().GetModelOrder().GetAt(0);
    // Key and generation both have to return, so that a handle kept from before the undo names the
    // model again after the redo.
    EXPECT_EQ(back.GetKey(), imported.GetKey());
    EXPECT_EQ(back.GetGeneration(), imported.GetGeneration());
    EXPECT_GT(core.frame.CountModelPixels(core.document->GetWorldHandle()), 0u);
    EXPECT_TRUE(core.document->IsModified());
    EXPECT_EQ(core.document->GetTitle(), u"Test*");
}

} // namespace
} // namespace Application

namespace Application {
namespace {

constexpr const char* kSmallModel = "test_1bone_cube.pmx";

// Tells models apart by the keys of their handles, since the five come from one file and are
// otherwise alike.
class ModelList : public ModelCommands {
protected:
    // Five models, their handles' keys in list order.
    std::vector<uint32_t> ImportFive() {
        CStatus status;
        // Each import makes its model the active one, so the tests begin with active index 4.
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(core.ImportThroughCommand(TestModel(kSmallModel), &status))
                << std::hex << status.GetStatus();
        return Keys();
    }
    std::vector<uint32_t> Keys() {
        std::vector<uint32_t> keys;
        const auto& order = core.document->GetDocData().GetModelOrder();
        for (uint32_t i = 0; i < order.GetCount(); ++i)
            keys.push_back(order.GetAt(i)->GetKey());
        return keys;
    }
    uint32_t UndoSteps() { return core.document->GetDocData().GetUndoManager().GetActions().GetCount(); }
    uint32_t ActiveIndex() { return core.document->GetDocData().GetActiveModelIndex(); }
    CVecArray<uint32_t> Positions(std::initializer_list<uint32_t> list) {
        CVecArray<uint32_t> positions;
        CStatus status;
        for (uint32_t p : list)
            positions.Add(p, nullptr, &status);
        return positions;
    }
};

TEST_F(ModelList, DeletingRowsOneAndThreeUndoesToTheOriginalOrderAndRedoesAgain) {
    const std::vector<uint32_t> original = ImportFive();
    ASSERT_EQ(original.size(), 5u);
    CStatus status;
    // Both positions count in the list as it was before the command. Taking out row 1 first and
    // then row 3 of the shortened list would remove original[4] instead of original[3].
    ASSERT_TRUE(core.manager.DeleteModels(Positions({1, 3}), &status)) << std::hex << status.GetStatus();
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{original[0], original[2], original[4]}));
    EXPECT_EQ(core.document->GetMeshes().GetCount(), 3u);
    // The active model was the last of the five; after the deletion the first one is active,
    // although the old one is still listed.
    EXPECT_EQ(ActiveIndex(), 0u);
    // Two rows are asked about in the plural; the next test expects the singular wording for one
    // row.
    EXPECT_NE(core.prompt.shown.back().text.Str().find(u"これらのモデルを削除しますか？"),
              std::u16string::npos);

    ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status));
    EXPECT_EQ(Keys(), original);
    EXPECT_EQ(core.document->GetMeshes().GetCount(), 5u);
    ASSERT_TRUE(core.manager.UndoRedo(1, 0, &status));
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{original[0], original[2], original[4]}));
}

TEST_F(ModelList, CancelOnTheQuestionOrAnEmptySelectionChangesNothing) {
    const std::vector<uint32_t> original = ImportFive();
    const uint32_t steps = UndoSteps();
    CStatus status;
    // Queued beforehand, because the command asks its question while it runs.
    core.prompt.answers.push_back(EPromptAnswer::Cancel);
    EXPECT_FALSE(core.manager.DeleteModels(Positions({2}), &status));
    EXPECT_EQ(status.GetStatus(), StatusCancelled);
    EXPECT_NE(core.prompt.shown.back().text.Str().find(u"このモデルを削除しますか？"), std::u16string::npos);
    // An empty selection is not an error: the call returns true with StatusNop. Position 7 lies
    // outside the five rows and makes the call return false.
    EXPECT_TRUE(core.manager.DeleteModels(Positions({}), &status));
    EXPECT_EQ(status.GetStatus(), StatusNop);
    EXPECT_FALSE(core.manager.DeleteModels(Positions({7}), &status));
    EXPECT_EQ(Keys(), original);
    EXPECT_EQ(UndoSteps(), steps);
}

TEST_F(ModelList, MovesSwapNeighboursWithUndoAndRefuseTheEnds) {
    const std::vector<uint32_t> original = ImportFive();
    CStatus status;
    // 99 is no position in a list of five, so the 1 read afterwards must have been written by the
    // call.
    uint32_t moved = 99;
    ASSERT_TRUE(core.manager.MoveModelUp(2, &moved, &status));
    EXPECT_EQ(moved, 1u);
    EXPECT_EQ(ActiveIndex(), 1u);
    EXPECT_EQ(Keys(),
              (std::vector<uint32_t>{original[0], original[2], original[1], original[3], original[4]}));
    // Position 3 counts in the list that the first move left; the rows 3 and 4 change places.
    ASSERT_TRUE(core.manager.MoveModelDown(3, &moved, &status));
    EXPECT_EQ(moved, 4u);
    EXPECT_EQ(Keys(),
              (std::vector<uint32_t>{original[0], original[2], original[1], original[4], original[3]}));

    ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status));
    ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status));
    EXPECT_EQ(Keys(), original);
    // One redo after two undos brings back the first move only.
    ASSERT_TRUE(core.manager.UndoRedo(1, 0, &status));
    EXPECT_EQ(Keys(),
              (std::vector<uint32_t>{original[0], original[2], original[1], original[3], original[4]}));

    const uint32_t steps = UndoSteps();
    EXPECT_FALSE(core.manager.MoveModelUp(0, &moved, &status));
    // A refused move still writes its output: moved held 4 from the move down and now reads 0. The
    // refusal at the other end is called without an output.
    EXPECT_EQ(moved, 0u);
    EXPECT_FALSE(core.manager.MoveModelDown(4, nullptr, &status));
    EXPECT_EQ(UndoSteps(), steps);
}

TEST_F(ModelList, MakingAModelActivePushesOneStepAndTheActiveOneAgainNone) {
    ImportFive();
    CStatus status;
    const uint32_t steps = UndoSteps();
    ASSERT_TRUE(core.manager.SetActiveModel(1, &status));
    EXPECT_EQ(ActiveIndex(), 1u);
    EXPECT_EQ(UndoSteps(), steps + 1);
    EXPECT_EQ(core.frame.panesActiveModel, 1);
    // Choosing the active model again succeeds with StatusNop and adds no second step.
    EXPECT_TRUE(core.manager.SetActiveModel(1, &status));
    EXPECT_EQ(status.GetStatus(), StatusNop);
    EXPECT_EQ(UndoSteps(), steps + 1);
    EXPECT_FALSE(core.manager.SetActiveModel(9, &status));

    ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status));
    // Back to the last of the five, which was active after the imports.
    EXPECT_EQ(ActiveIndex(), 4u);
    // The render thread's current model follows.
    EXPECT_EQ(core.frame.GetDevice3DManager()->GetSharedState().GetDocModel().GetKey(),
              core.document->GetDocData().GetModelOrder().GetAt(4)->GetKey());
}

// The panes are refilled for an imported model only once the import is whole: the model listed with
// its mesh and its one step in the history, so that nothing a pane starts comes before the step.
TEST_F(ModelList, AnImportIsWholeWithItsStepBeforeThePanesShowIt) {
    CStatus status;
    ASSERT_TRUE(core.ImportThroughCommand(TestModel(kModel), &status));
    const uint32_t steps = UndoSteps();
    std::vector<std::pair<uint32_t, uint32_t>> seen; // steps and meshes at each refill of the panes
    // Called from inside the import at the moment the panes are refilled, a state that a check
    // after the command could not see.
    core.frame.whenPanesUpdated = [&] {
        seen.emplace_back(UndoSteps(), core.document->GetMeshes().GetCount());
    };
    const BOOL imported = core.ImportThroughCommand(TestModel(kSmallModel), &status);
    // The callback refers to locals of this test, so it is taken away before an assertion can
    // leave the function.
    core.frame.whenPanesUpdated = nullptr;
    ASSERT_TRUE(imported);
    // Without this, an import that refilled no pane would pass the loop below with nothing
    // checked.
    ASSERT_FALSE(seen.empty());
    for (const auto& [stepsSeen, meshes] : seen) {
        EXPECT_EQ(stepsSeen, steps + 1);
        EXPECT_EQ(meshes, 2u);
    }
    EXPECT_EQ(core.frame.panesActiveModel, 1);
    EXPECT_EQ(UndoSteps(), steps + 1);
}

// A deformation waits only where the current model's bones differ from a baseline of its own: models
// stored beside it (as an import is before it is listed) move the store's models but leave the
// baseline readable, and a model made current by the model list alone has none waiting.
TEST_F(ModelList, OnlyTheCurrentModelsOwnBaselineMakesADeformationWait) {
    CStatus status;
    ASSERT_TRUE(core.ImportThroughCommand(TestModel(kModel), &status));
    // Uses the query form, which only asks, and a status of its own, so the outer one is left as
    // it was.
    const auto waiting = [&] {
        CStatus query;
        return core.manager.RegisterBoneDeformUndo(1, 0, &query) != 0;
    };
    // Asking after each stored model catches a lost baseline whichever addition moves the store.
    for (int stored = 0; stored < 4; ++stored) {
        DocData::CDocModel model;
        ASSERT_TRUE(model.GetModelFile().LoadFile(TestModel(kSmallModel), &status));
        ASSERT_TRUE(core.document->AddModelData(std::move(model), nullptr, &status));
        EXPECT_FALSE(waiting()) << stored;
    }
    // The bone is changed first and the document told after it; from then on the difference of 1
    // from the baseline counts as waiting.
    core.document->GetActiveModel(&status)->GetBones().GetBoneMatrices().GetAt(0)->GetPoseTranslation()->y +=
        1.0f;
    core.document->MarkDeformedByHand();
    EXPECT_TRUE(waiting());
    // Registers the deformation now, so that none is left over when the next model is imported.
    ASSERT_TRUE(core.manager.RegisterBoneDeformUndo(0, 0, &status));

    ASSERT_TRUE(core.ImportThroughCommand(TestModel(kSmallModel), &status));
    const uint32_t steps = UndoSteps();
    // SelectModel changes the active index without a step in the history, unlike SetActiveModel.
    // The count was taken before this call and has to hold to the end.
    ASSERT_TRUE(core.manager.SelectModel(0, &status));
    ASSERT_EQ(ActiveIndex(), 0u);
    EXPECT_FALSE(waiting());
    EXPECT_FALSE(core.manager.RegisterBoneDeformUndo(0, 0, &status));
    EXPECT_EQ(status.GetStatus(), StatusNoData);
    EXPECT_EQ(UndoSteps(), steps);
}

TEST_F(ModelCommands, BadFilesShowTheLoadMessageAddNothingAndLeaveTheDocumentUnmodified) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "mv-core-bad-input";
    std::filesystem::create_directories(folder);
    const std::filesystem::path damaged = folder / "damaged.pmx";
    {
        // The unnamed output stream closes at the end of its statement and the source at the end
        // of the block, so the damaged file is complete before the import opens it.
        std::ifstream source(test::TestDataFile(kModel), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(source)), {});
        // The first third of a real model begins like a good file and breaks off later.
        bytes.resize(bytes.size() / 3);
        std::ofstream(damaged, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    // Three ways for a load to fail: a file that breaks off, a folder in place of a file, and a
    // path with nothing there.
    const std::filesystem::path cases[] = {damaged, folder, folder / "missing.pmx"};
    for (const std::filesystem::path& path : cases) {
        SCOPED_TRACE(path.string());
        // Emptied so that the count of one message holds for this path alone.
        core.prompt.shown.clear();
        CStatus status;
        // The command returns true even though the load fails; the failure shows in the message
        // and in the unchanged document.
        EXPECT_TRUE(core.ImportThroughCommand(CString(Platform::Utf8ToUtf16(path.string())), &status));
        ASSERT_EQ(core.prompt.shown.size(), 1u);
        EXPECT_EQ(core.prompt.shown[0].text, u"PMXファイルのロードに失敗しました。");
        EXPECT_EQ(ModelCount(), 0u);
        EXPECT_FALSE(core.document->IsModified());
        EXPECT_EQ(core.document->GetDocData().GetUndoManager().GetActions().GetCount(), 0u);
    }
    std::filesystem::remove_all(folder);
}

TEST_F(ModelCommands, AWorldRefusingAListedModelIsFatalAndReachesTheHandlerOnce) {
    // Made before the import so that it is there to record the fatal code when the world refuses
    // the model.
    test::CRecordingFatalHandler handler;
    core.frame.RefuseModels() = true;
    CStatus status;
    // The command returns true here as well; the failure is seen in the handler's one code and in
    // the prompt.
    EXPECT_TRUE(core.ImportThroughCommand(TestModel(kSmallModel), &status));
    ASSERT_EQ(handler.codes.size(), 1u);
    EXPECT_TRUE(IsFatalCode(handler.codes[0]));
    EXPECT_EQ(core.prompt.shown.back().text, u"モデルが追加できませんでした。");
}

TEST_F(ModelCommands, QueryFormsAreDisabledWithoutADocumentAndWhilePlaying) {
    CStatus status;
    // The argument 1 asks whether the command is available without running it.
    EXPECT_TRUE(core.manager.OnImportModel(1, &status));
    ASSERT_TRUE(core.ImportThroughCommand(TestModel(kSmallModel), &status));
    EXPECT_TRUE(core.manager.UndoRedo(0, 1, &status));

    ASSERT_TRUE(core.document->SetMotionState(Direct3DUtil::CMotionState::Playing, &status));
    EXPECT_FALSE(core.manager.OnImportModel(1, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_FALSE(core.manager.UndoRedo(0, 1, &status));
    EXPECT_FALSE(core.manager.UndoRedo(1, 1, &status));
    // Playing ends before the document is deactivated, so the refusals that follow are due to the
    // lack of an active document.
    ASSERT_TRUE(core.document->SetMotionState(Direct3DUtil::CMotionState::Stopped, &status));

    core.manager.ActivateDocument(core.document.get(), 0, &status);
    EXPECT_EQ(core.manager.GetActiveDocumentOrNull(), nullptr);
    EXPECT_FALSE(core.manager.OnImportModel(1, &status));
    EXPECT_FALSE(core.manager.UndoRedo(0, 1, &status));
    EXPECT_FALSE(core.manager.UndoRedo(1, 1, &status));
    // Only the real import may have opened the file chooser; the queries must not.
    EXPECT_TRUE(core.chooser.openRequests.size() == 1u);
}

TEST_F(ModelCommands, ClosingOrDestroyingTheActiveDocumentClearsIt) {
    CStatus status;
    std::unique_ptr<CMarovindleDoc> other = core.NewDocument();
    core.manager.ActivateDocument(other.get(), 1, &status);
    ASSERT_EQ(core.manager.GetActiveDocumentOrNull(), other.get());
    // The closed document still exists, held by other, so it is the close that has to clear the
    // active document here.
    ASSERT_TRUE(other->OnCloseDocument(&status));
    EXPECT_EQ(core.manager.GetActiveDocumentOrNull(), nullptr);

    core.manager.ActivateDocument(core.document.get(), 1, &status);
    // This document is destroyed without being closed first, so its destruction has to do the
    // clearing.
    core.document.reset();
    EXPECT_EQ(core.manager.GetActiveDocumentOrNull(), nullptr);
}

// The program's texture budget at another limit while it lives.
class CProgramTextureLimit {
public:
    explicit CProgramTextureLimit(uint64_t limit) { Direct3DUtil::CTextureBudget::Program().SetLimit(limit); }
    // The budget is shared by the whole process, so tests that run later depend on the limit being
    // put back. It returns to the constant ProgramLimit and not to the limit found at the start.
    ~CProgramTextureLimit() {
        Direct3DUtil::CTextureBudget::Program().SetLimit(Direct3DUtil::CTextureBudget::ProgramLimit);
    }
};

// Writes its own models and pictures to a temporary folder, so it does not ask for the test data
// as ModelCommands does.
class ModelTextures : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(core.frame.HasDevice()); }

    CString Import(const char* name) {
        const CString path(Platform::Utf8ToUtf16((folder / name).string()));
        CStatus status;
        EXPECT_TRUE(core.ImportThroughCommand(path, &status)) << std::hex << status.GetStatus();
        return path;
    }
    // Whether the model at position shows its one texture.
    bool Textured(uint32_t position) {
        CStatus status;
        const auto* mesh = core.document->GetMeshes().GetAt(position)->GetConst(&status);
        // A texture's place in the list does not prove that it was loaded, so its pointer is
        // checked too. A mesh that cannot be read counts as not textured.
        return mesh && mesh->GetTextures().GetCount() == 1 && mesh->GetTextures().GetAt(0)->Get() != nullptr;
    }

    CCoreFixture core;
    const MvTest::CTemporaryFolder folder;
};

TEST_F(ModelTextures, UndoingTheRemovalOfAModelBringsItBackWithItsTextures) {
    // A JPEG of 512 × 512 (1 MiB of pixels) for one model, a BMP of 1024 × 512 (2 MiB) for another.
    constexpr uint32_t Side = 512;
    constexpr uint64_t JpegPixels = uint64_t(Side) * Side * 4;
    MvTest::WriteBytes((folder / "picture.jpg").string(),
                       MvTest::EncodeFlatJpeg(Side, Side, {0x22, 0x11, 0x11}, false));
    const MvTest::Bytes bmp = MvTest::EncodeBmp32(2 * Side, Side, MvTest::Bytes(2 * Side * Side * 4, 90));
    MvTest::WriteBytes((folder / "other.bmp").string(), bmp);
    test::WriteTexturedQuadModel(folder / "pictured.pmx", {u"picture.jpg"});
    test::WriteTexturedQuadModel(folder / "other.pmx", {u"other.bmp"});
    // Room for the loads as they first come, the BMP's beside the JPEG's pixels and no more: the
    // JPEG's load that the undo makes beside the BMP's pixels fits only when what it reserves is what
    // decoding it takes.
    Platform::Image::CImageMemory source(bmp);
    Platform::Image::CImageDecoder header;
    // Reading the header is enough to learn the sizes from which the BMP's load is reckoned,
    // without decoding the picture.
    ASSERT_EQ(header.ReadHeader(source, 0), Platform::Image::S_OK);
    const uint64_t bmpLoad =
        Direct3DUtil::TextureLoadBytes(header.GetPixelBytes(), bmp.size() + header.GetDecodeBytes());
    // Counts from what is already in use, so textures held elsewhere do not take up the room meant
    // for these two. It has to be set before the imports, which already load under it.
    const CProgramTextureLimit limit(Direct3DUtil::CTextureBudget::Program().GetUsed() + JpegPixels +
                                     bmpLoad);
    Import("pictured.pmx");
    Import("other.pmx");
    ASSERT_EQ(core.document->GetMeshes().GetCount(), 2u);
    ASSERT_TRUE(Textured(0));
    ASSERT_TRUE(Textured(1));

    CStatus status;
    // The JPEG's model goes while the BMP's stays and keeps its 2 MiB. The undo then loads the
    // JPEG again, so its file must still be in the folder.
    CVecArray<uint32_t> first;
    first.Add(0, nullptr, &status);
    ASSERT_TRUE(core.manager.DeleteModels(first, &status)) << std::hex << status.GetStatus();
    ASSERT_EQ(core.document->GetMeshes().GetCount(), 1u);
    ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status)) << std::hex << status.GetStatus();
    ASSERT_EQ(core.document->GetMeshes().GetCount(), 2u);
    EXPECT_TRUE(Textured(0));
    EXPECT_TRUE(Textured(1));
    // The output has gathered lines since the first import, so a line about textures from any of
    // the loads fails the test.
    for (const CString& line : core.frame.outputLines)
        EXPECT_EQ(line.Str().find(u"テクスチャ"), std::u16string::npos) << test::Utf8(line);
    EXPECT_GT(core.frame.CountModelPixels(core.document->GetWorldHandle()), 0u);
}

} // namespace
} // namespace Application
