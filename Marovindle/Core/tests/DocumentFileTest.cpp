/*
 * Drives CMarovindleDoc through opening and saving scene files on disk, and the manager's IK
 * commands on top of that. Scenes are mostly written by the fixture straight through CFileVKD,
 * with no document involved, then opened in a second document that shares the fixture's manager,
 * device and prompt. Results are read back from the document data, the meshes, the recorded
 * prompts and the pixels a world draws. Failing opens and saves are held to the same standard: one
 * message, no half-built state, and the earlier file unchanged.
 */
#include "Common/tests/LogCapture.h"
#include "Doc/FileVKD.h"
#include "Marovindle/Core/RecentFileList.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Platform/tests/TestData.h"
#include "Platform/tests/UnwritableFiles.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace Application {
namespace {

namespace fs = std::filesystem;
using test::CCoreFixture;
using test::TestModel;
using test::Utf8;

constexpr const char* kModel = "mmt_test_model.pmx";

// A document the framework made for an open, closed again at the end of the test.
struct SOpenedDocument {
    explicit SOpenedDocument(CMarovindleMan& manager) : document(std::make_unique<CMarovindleDoc>(manager)) {}
    // Closing needs a live manager. An instance is a local of a test body, so it goes before the
    // fixture's members do. A failing close is not reported, since the status is dropped here.
    ~SOpenedDocument() {
        CStatus status;
        document->OnCloseDocument(&status);
    }
    CMarovindleDoc* operator->() const { return document.get(); }
    std::unique_ptr<CMarovindleDoc> document;
};

// Binary mode and an explicit length keep zero bytes and line ends as given. An existing file is
// replaced, and the unnamed stream closes at the end of the statement, so the file is complete
// when the function returns.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class DocumentFile : public ::testing::Test {
protected:
    void SetUp() override {
        MV_REQUIRE_TESTDATA();
        // The frame's constructor only notes whether a device came up. Without one
        // CountModelPixels returns 0 for any world, so the pixel checks would say nothing; a fatal
        // failure here keeps the test body from running.
        ASSERT_TRUE(core.frame.HasDevice());
    }

    // Only builds the path. The file, or even a folder within the name, need not exist, which the
    // failing cases use.
    CString PathOf(const char* name) const { return ToCString(folder.Path() / name); }

    // Stores a model read from the path (none for an empty path: the reader leaves such a model out)
    // with its first bone moved by offset and a motion that holds the rest pose at frame 0.
    static void AddStoredModel(DocData::CDocData& data, const CString& path, float offset) {
        // An ASSERT in here leaves only this helper. WriteScene carries on with its next model and
        // saves, but the test is already marked as failed.
        CStatus status;
        DocData::CDocModel model;
        if (!path.IsEmpty()) {
            ASSERT_TRUE(model.GetModelFile().LoadFile(path, &status));
        }
        // The local model is moved from by AddModel, so later steps must reach the stored one
        // through the handle.
        DocData::CDocModelHandle handle;
        ASSERT_TRUE(data.AddModel(std::move(model), &handle, &status));
        ASSERT_TRUE(data.AddModelHandle(handle, nullptr, &status));
        DocData::CDocModel* pModel = handle.Get(&status);
        ASSERT_TRUE(pModel->InitElements(&status));
        // Nothing was read for such a model, so there is no first bone to move and no motion is
        // made for it.
        if (path.IsEmpty())
            return;
        // Must come before the bone is moved. The motion then holds the rest pose while the bone
        // holds the offset, and that difference is what the test of the stored frame looks for.
        ASSERT_TRUE(pModel->GetMotions().CreateInitialMotion(*pModel, 0, 1, &status));
        *pModel->GetBones().GetBoneMatrices().GetAt(0)->GetPoseTranslation() = {offset, 0, 0};
    }

    // A scene file of models from the given paths (empty: a model without a file), each with its
    // first bone moved by offset.
    CString WriteScene(const char* name, const std::vector<CString>& paths, uint32_t active, uint32_t frame,
                       float offset) {
        DocData::CDocData data;
        for (const CString& path : paths)
            AddStoredModel(data, path, offset);
        // The index is stored as given, with no check against the number of models, so a test can
        // write one that is out of range.
        data.GetActiveModelIndex() = active;
        data.GetFrame() = frame;
        CStatus status;
        const CString scene = PathOf(name);
        // An EXPECT, because ASSERT macros return without a value and cannot be used in a function
        // that returns one.
        EXPECT_TRUE(V7KFileUtil::CFileVKD().SaveDocument(scene, &data, &status))
            << std::hex << status.GetStatus();
        return scene;
    }

    // Runs the document through the same writer as a save, but into memory. Two documents with
    // equal bytes therefore agree in everything the scene format stores, without a comparison
    // field by field.
    static std::string SceneBytes(CMarovindleDoc& document) {
        FileUtil::CFileMemory memory;
        CStatus status;
        EXPECT_TRUE(V7KFileUtil::CFileVKD().SaveDocumentToMemory(memory, &document.GetDocData(), &status));
        return std::string(reinterpret_cast<const char*>(memory.GetData()), memory.GetLength());
    }

    // Declared before core so that it is destroyed after it: the document is closed and the
    // manager terminated while the folder object still exists.
    CTempFolder folder;
    CCoreFixture core;
};

TEST_F(DocumentFile, ModelsWithoutFileAreDroppedAndTheActiveIndexFollowsItsModel) {
    const CString model = TestModel(kModel);
    // The stored index counts the dropped models, the expected one does not. In the first case
    // index 2 has one dropped model before it and becomes 1; in the second, 0 has none before it
    // and stays. When the active model itself is dropped, or the index is 7 in a list of three,
    // the first remaining model becomes active.
    struct SCase {
        const char* name;
        std::vector<CString> paths;
        uint32_t storedActive;
        uint32_t models;
        uint32_t active;
    } cases[] = {
        {"active after the dropped one", {model, u"", model}, 2, 2, 1},
        {"active before the dropped one", {model, u"", model}, 0, 2, 0},
        {"active one dropped", {u"", model, u"", model}, 2, 2, 0},
        {"index out of range", {model, u"", model}, 7, 2, 0},
        {"every model dropped", {u"", u""}, 1, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round writes over the same file. That works because the document of the round
        // before was closed at the end of its loop body.
        const CString scene = WriteScene("dropped.vkd", c.paths, c.storedActive, 0, 0);
        SOpenedDocument opened(core.manager);
        CStatus status;
        ASSERT_TRUE(opened->OnOpenDocument(scene, &status)) << std::hex << status.GetStatus();
        EXPECT_EQ(opened->GetDocData().GetModelOrder().GetCount(), c.models);
        EXPECT_EQ(opened->GetMeshes().GetCount(), c.models);
        EXPECT_EQ(opened->GetDocData().GetActiveModelIndex(), c.active);
        // With no models left the index is 0 as well, so only HasActiveModel tells that state from
        // the first model being active.
        EXPECT_EQ(bool(opened->HasActiveModel()), c.models > 0);
        // Leaving out a model that has no file is not worth a message to the user.
        EXPECT_TRUE(core.prompt.shown.empty());
        EXPECT_EQ(opened->GetTitle(), u"dropped.vkd");
        EXPECT_FALSE(opened->IsModified());
        EXPECT_EQ(opened->GetPathName(), scene);
        if (c.models > 0) {
            EXPECT_GT(core.frame.CountModelPixels(opened->GetWorldHandle()), 0u);
        }
    }
}

TEST_F(DocumentFile, TheStoredFrameComesBackWithoutAPoseChangeAndAMovedPoseIsUncommitted) {
    const CString model = TestModel(kModel);
    // With 0 the stored pose equals the motion's rest pose; with 1.5 the first bone stands where
    // no key puts it.
    for (const float offset : {0.0f, 1.5f}) {
        SCOPED_TRACE(offset);
        // The middle model is dropped on opening, so the two that remain are found at positions 0
        // and 1 below.
        const CString scene = WriteScene("posed.vkd", {model, u"", model}, 2, 5, offset);
        SOpenedDocument opened(core.manager);
        CStatus status;
        ASSERT_TRUE(opened->OnOpenDocument(scene, &status)) << std::hex << status.GetStatus();
        uint32_t frame = 0;
        EXPECT_EQ(*opened->GetCurrentFrame(frame), 5u);
        EXPECT_EQ(opened->GetDocData().GetFrame(), 5u);
        for (uint32_t i = 0; i < 2; ++i) {
            const DocData::CDocModel* pModel = opened->GetDocData().GetModelAt(i, &status);
            ASSERT_NE(pModel, nullptr);
            // Going to frame 5 must not apply the motion again. That would put the bone back to
            // the rest pose, and the 1.5 the scene was saved with would be lost.
            EXPECT_EQ(pModel->GetBones().GetBoneMatrices().GetAt(0)->GetPoseTranslation()->x, offset);
        }
        // The moved pose counts as an uncommitted change: for 1.5 the mark is 1 and the slider is
        // disabled, for 0 the mark is 0 and the slider is enabled.
        EXPECT_EQ(opened->GetMotionModified(), offset != 0 ? 1u : 0u);
        EXPECT_EQ(core.frame.frameSliderEnabled, std::optional<BOOL>(offset == 0 ? 1 : 0));
    }
}

TEST_F(DocumentFile, ASavedSceneOpensWithEveryModelStateAndAFailedSaveKeepsTheOldFile) {
    CStatus status;
    ASSERT_TRUE(core.ImportThroughCommand(TestModel(kModel), &status));
    ASSERT_TRUE(core.ImportThroughCommand(TestModel(kModel), &status));
    DocData::CDocModel* pModel = core.document->GetDocData().GetModelAt(1, &status);
    ASSERT_NE(pModel, nullptr);
    // The second model gets a placement, visibility, material mode, pose and morph weight of its
    // own, so that a state the file fails to carry shows up in the byte comparison, and so does
    // one that lands on the wrong model.
    pModel->GetPlacement() = Platform::MatrixTranslation(1, 2, 3);
    pModel->GetVisible() = 0;
    pModel->GetMaterials().GetModes().GetAt(0)->GetMode() = 2;
    *pModel->GetBones().GetBoneMatrices().GetAt(0)->GetPoseTranslation() = {0.5f, 0, 0};
    // The test model need not have morphs; without any, the weight is simply not part of the
    // comparison.
    if (pModel->GetMorfs().GetWeights().GetCount() > 0)
        pModel->GetMorfs().GetWeights().GetAt(0)->GetWeight() = 0.75f;
    ASSERT_TRUE(pModel->GetMotions().CreateInitialMotion(*pModel, 1, 1, &status));
    // Taken before the save, so it is the user's state that the reopened scene is compared with,
    // not whatever the save might leave behind in the document.
    const std::string saved = SceneBytes(*core.document);

    // The chooser hands this path out when OnFileSaveAs asks for one.
    core.chooser.savePaths.push_back(PathOf("scene.vkd"));
    ASSERT_TRUE(core.document->OnFileSaveAs(&status)) << std::hex << status.GetStatus();
    EXPECT_EQ(core.chooser.saveRequests.at(0).defaultExtension, u".VKD");
    EXPECT_FALSE(core.document->IsModified());
    EXPECT_EQ(core.document->GetTitle(), u"scene.vkd");
    EXPECT_EQ(core.document->GetPathName(), PathOf("scene.vkd"));

    SOpenedDocument opened(core.manager);
    ASSERT_TRUE(opened->OnOpenDocument(PathOf("scene.vkd"), &status)) << std::hex << status.GetStatus();
    EXPECT_EQ(SceneBytes(*opened.document), saved);
    ASSERT_EQ(opened->GetMeshes().GetCount(), 2u);
    Direct3DUtil::CPrimitiveMeshHandle mesh = *opened->GetMeshes().GetAt(1);
    Direct3DUtil::CPrimitiveMesh11* pMesh = mesh.Get(&status);
    ASSERT_NE(pMesh, nullptr);
    // Row 3 of the matrix holds the translation, so [3][1] is the y of (1, 2, 3). The check shows
    // that the placement reached the mesh that is drawn, and not just the document data.
    EXPECT_EQ(pMesh->GetWorldMatrix().m[3][1], 2.0f);

    // A save that cannot be written leaves the modified mark and whatever was at the path.
    core.document->SetModifiedFlag(1);
    const std::string before = ReadFileBytes(folder.Path() / "scene.vkd");
    // A folder under the target's name blocks the first save; the second target lies in a folder
    // that does not exist.
    fs::create_directory(folder.Path() / "taken.vkd");
    const CString targets[] = {PathOf("taken.vkd"), PathOf("missing/scene.vkd")};
    for (const CString& target : targets) {
        SCOPED_TRACE(Utf8(target));
        // Prompts pile up across saves, so the list is emptied for the count of exactly one to
        // hold in each round.
        core.prompt.shown.clear();
        EXPECT_FALSE(core.document->OnSaveDocument(target, &status));
        status.Clear();
        EXPECT_TRUE(core.document->IsModified());
        ASSERT_EQ(core.prompt.shown.size(), 1u);
        // Only the start is compared; what follows the line break is left open.
        EXPECT_TRUE(Utf8(core.prompt.shown[0].text).starts_with("VKDファイルのセーブに失敗しました。\n"));
    }
    EXPECT_TRUE(fs::is_directory(folder.Path() / "taken.vkd"));
    EXPECT_EQ(ReadFileBytes(folder.Path() / "scene.vkd"), before);
}

TEST_F(DocumentFile, ScenesOpenedOrSavedBecomeRecentFilesAndFailuresDoNot) {
    struct CRecorder final : IRecentFiles {
        void AddRecentFile(const CString& path) override { added.push_back(path); }
        std::vector<CString> added;
    } recent;
    // SetServices takes the whole set, so the current one is fetched and a single entry changed.
    // Starting from an empty struct would take away the prompt and the chooser.
    SCommandManagerServices services = core.manager.GetServices();
    services.recentFiles = &recent;
    core.manager.SetServices(services);
    // Written without a document, so this does not itself add a recent file.
    const CString scene = WriteScene("scene.vkd", {TestModel(kModel)}, 0, 0, 0);
    CStatus status;
    for (const CString& path : {scene, PathOf("absent.vkd")}) {
        SOpenedDocument opened(core.manager);
        // The result is ignored on purpose: the first open works and the second cannot, and just
        // the recorded list is judged at the end.
        opened->OnOpenDocument(path, &status);
        status.Clear();
    }
    core.chooser.savePaths.push_back(PathOf("saved.vkd"));
    ASSERT_TRUE(core.document->OnFileSaveAs(&status)) << std::hex << status.GetStatus();
    fs::create_directory(folder.Path() / "taken.vkd");
    EXPECT_FALSE(core.document->OnSaveDocument(PathOf("taken.vkd"), &status));
    status.Clear();
    // The automatic save's copies are no files of the user's.
    ASSERT_TRUE(core.document->SaveCopyAs(PathOf("copy.vkd"), &status));
    // Both content and order count: the opened scene, then the one saved under a new name. The
    // absent file, the blocked save and the copy must not appear.
    EXPECT_EQ(recent.added, (std::vector<CString>{scene, PathOf("saved.vkd")}));
}

TEST_F(DocumentFile, AFolderWithoutWriteAccessKeepsTheOldFile) {
    const CString scene = WriteScene("scene.vkd", {TestModel(kModel)}, 0, 0, 0);
    const std::string before = ReadFileBytes(folder.Path() / "scene.vkd");
    // Only the folder loses its write permission, not the scene in it. The old file stays
    // readable, while nothing in the folder can be created, renamed or removed.
    fs::permissions(folder.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    CStatus status;
    core.document->SetModifiedFlag(1);
    {
        MvTest::CWithoutPermissionBypass withoutBypass;
        // Permissions do not bind every user, so the folder is probed first. If it can still be
        // written, the save would succeed and the test has nothing to show.
        if (MvTest::CWithoutPermissionBypass::MayWrite(folder.Path().c_str())) {
            // GTEST_SKIP returns at once, so write access has to come back before it; otherwise
            // the folder's content could not be deleted.
            fs::permissions(folder.Path(), fs::perms::owner_all);
            GTEST_SKIP() << "this user writes into read-only folders";
        }
        // An EXPECT, not an ASSERT, so that a failure still reaches the line that gives the
        // permissions back.
        EXPECT_FALSE(core.document->OnSaveDocument(scene, &status));
    }
    status.Clear();
    fs::permissions(folder.Path(), fs::perms::owner_all);
    EXPECT_TRUE(core.document->IsModified());
    EXPECT_EQ(ReadFileBytes(folder.Path() / "scene.vkd"), before);
}

TEST_F(DocumentFile, DamagedTruncatedAndForeignFilesShowTheirMessageAndLeaveNothingBehind) {
    const CString good = WriteScene("good.vkd", {TestModel(kModel)}, 0, 0, 0);
    const std::string bytes = ReadFileBytes(folder.Path() / "good.vkd");
    WriteBytes(folder.Path() / "empty.vkd", "");
    // Keeps the first half, so the file starts as a good scene and ends too early.
    WriteBytes(folder.Path() / "truncated.vkd", bytes.substr(0, bytes.size() / 2));
    std::string damaged = bytes;
    // Overwrites bytes 8, 15, 22 and so on. The first eight stay, so the file begins like a good
    // one and goes wrong further in.
    for (size_t i = 8; i < damaged.size(); i += 7)
        damaged[i] = static_cast<char>(0xFF);
    WriteBytes(folder.Path() / "damaged.vkd", damaged);
    // A model file under a scene's name: intact content of the wrong kind.
    WriteBytes(folder.Path() / "foreign.vkd", ReadFileBytes(test::TestDataFile(kModel)));
    struct SCase {
        const char* file;
        // Makes the world turn down the model after the scene file itself was read without
        // trouble. That is a later failure than in the other cases, and its message begins
        // differently.
        bool refuseModels;
        std::string message;
    } cases[] = {
        {"empty.vkd", false, "VKDファイルのロードに失敗しました。\n"},
        {"truncated.vkd", false, "VKDファイルのロードに失敗しました。\n"},
        {"damaged.vkd", false, "VKDファイルのロードに失敗しました。\n"},
        {"foreign.vkd", false, "VKDファイルのロードに失敗しました。\n"},
        {"absent.vkd", false, "VKDファイルのロードに失敗しました。\n"},
        {"good.vkd", true, "VKDファイルのロードに失敗しました。(2)"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.file);
        core.prompt.shown.clear();
        core.frame.RefuseModels() = c.refuseModels;
        bool lockFreeWhileShown = false;
        core.prompt.whileShown = [&] {
            // Probed from a second thread because the lock is recursive: on this thread try_lock
            // would succeed even if the caller already held it.
            std::thread other([&] {
                std::recursive_mutex& lock = core.frame.GetDevice3DManager()->GetLock();
                lockFreeWhileShown = lock.try_lock();
                if (lockFreeWhileShown)
                    lock.unlock();
            });
            // Joining before the callback returns means the flag is final when it is checked, and
            // the thread does not outlive the locals it refers to.
            other.join();
        };
        SOpenedDocument opened(core.manager);
        CStatus status;
        EXPECT_FALSE(opened->OnOpenDocument(PathOf(c.file), &status));
        status.Clear();
        ASSERT_EQ(core.prompt.shown.size(), 1u);
        EXPECT_TRUE(Utf8(core.prompt.shown[0].text).starts_with(c.message))
            << Utf8(core.prompt.shown[0].text);
        EXPECT_EQ(core.prompt.shown[0].icon, EPromptIcon::Warning);
        EXPECT_TRUE(lockFreeWhileShown);
        // Data, meshes and drawn world are checked separately, because a failing open could undo
        // one of them and leave a model in another.
        EXPECT_EQ(opened->GetDocData().GetModelOrder().GetCount(), 0u);
        EXPECT_EQ(opened->GetMeshes().GetCount(), 0u);
        EXPECT_EQ(core.frame.CountModelPixels(opened->GetWorldHandle()), 0u);
    }
    // The window still works: the open document takes a model as before.
    core.frame.RefuseModels() = false;
    // The callback refers to a flag local to the loop body, so it must be gone before anything can
    // show a prompt again.
    core.prompt.whileShown = nullptr;
    CStatus status;
    EXPECT_TRUE(core.ImportThroughCommand(TestModel(kModel), &status)) << std::hex << status.GetStatus();
    EXPECT_GT(core.frame.CountModelPixels(core.document->GetWorldHandle()), 0u);
}

TEST_F(DocumentFile, AMissingModelFileIsAskedAboutAndTheAnswerDecidesTheOpen) {
    using Question = V7KFileUtil::IModelFileQuestion;
    // The scene names a copy of the model that is gone by the time the scene opens.
    const fs::path copy = folder.Path() / "moved.pmx";
    // The fixture loads the model while it writes the scene, so the file has to exist until then
    // and can be removed only afterwards.
    fs::copy_file(test::TestDataFile(kModel), copy);
    const CString scene = WriteScene("moved.vkd", {ToCString(copy)}, 0, 0, 0);
    fs::remove(copy);
    // Each retry takes one entry from paths, and an empty one acts as a cancelled file choice,
    // after which the question comes again. In the third case that gives retry, empty path, second
    // question, ignore: asked twice, opened, no models.
    const struct {
        const char* name;
        std::deque<uint32_t> answers;
        std::deque<CString> paths;
        BOOL opened;
        uint32_t models;
        size_t asked;
    } cases[] = {
        {"ignore: the model is left out", {Question::AnswerIgnore}, {}, 1, 0, 1},
        {"retry with the file chosen", {Question::AnswerRetry}, {TestModel(kModel)}, 1, 1, 1},
        {"retry, cancel, then ignore", {Question::AnswerRetry, Question::AnswerIgnore}, {CString()}, 1, 0, 2},
        {"abort: the open fails", {Question::AnswerAbort}, {}, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::CScriptedModelFileQuestion question;
        question.answers = c.answers;
        question.paths = c.paths;
        // The question object tries this lock whenever it is asked and notes whether it was free.
        question.lockToProbe = &core.frame.GetDevice3DManager()->GetLock();
        SCommandManagerServices services = core.manager.GetServices();
        services.modelFileQuestion = &question;
        core.manager.SetServices(services);
        core.prompt.shown.clear();
        SOpenedDocument opened(core.manager);
        CStatus status;
        EXPECT_EQ(opened->OnOpenDocument(scene, &status), c.opened) << std::hex << status.GetStatus();
        status.Clear();
        // Fatal, because the text check below reads the first entry.
        ASSERT_EQ(question.asked.size(), c.asked);
        // The render thread keeps drawing (a headset's frames) while the user decides.
        EXPECT_EQ(question.lockFreeWhenAsked, std::vector<bool>(c.asked, true));
        EXPECT_NE(Utf8(question.asked[0]).find("のモデルファイル読み込みでエラーが発生しました。"),
                  std::string::npos);
        EXPECT_EQ(opened->GetDocData().GetModelOrder().GetCount(), c.models);
        EXPECT_EQ(opened->GetMeshes().GetCount(), c.models);
        // The user who aborts gets one message about the failed open; leaving a model out or
        // finding its file needs none.
        EXPECT_EQ(core.prompt.shown.size(), c.opened ? 0u : 1u);
        // The question object ends with this loop body, so the manager must not keep a pointer to
        // it.
        services.modelFileQuestion = nullptr;
        core.manager.SetServices(services);
    }
}

TEST_F(DocumentFile, TheIkSwitchPressedTwiceRestoresTheIkStatesWithAutomaticIkOff) {
    CStatus status;
    ASSERT_TRUE(core.ImportThroughCommand(TestModel(kModel), &status));
    DocData::CDocModel* pModel = core.document->GetActiveModel(&status);
    ASSERT_NE(pModel, nullptr);
    ASSERT_TRUE(pModel->GetMotions().CreateInitialMotion(*pModel, 1, 1, &status));
    // Reads the bones anew at each call, so the results before, between and after the two presses
    // can be compared.
    const auto ikStates = [&] {
        std::vector<uint32_t> states;
        const auto& bones = pModel->GetBones().GetBoneMatrices();
        for (uint32_t i = 0; i < bones.GetCount(); ++i)
            states.push_back(*bones.GetAt(i)->GetIKEnabled());
        return states;
    };
    const std::vector<uint32_t> before = ikStates();
    // At least one bone must start with IK on, or switching it off would change nothing and the
    // comparison below could not tell.
    ASSERT_NE(std::count(before.begin(), before.end(), 1u), 0);
    core.manager.GetAutoIkOff() = 1;
    // A reference into the shared state, so each later check sees the value the last command left
    // there.
    const uint32_t& enableIk = core.frame.GetDevice3DManager()->GetSharedState().GetEnableIK();
    ASSERT_EQ(enableIk, 1u);

    ASSERT_TRUE(core.manager.OnEnableIk(&status));
    EXPECT_EQ(enableIk, 0u);
    EXPECT_NE(ikStates(), before);
    test::CRecordingUpdateItem whilePlaying;
    core.manager.OnUpdateEnableIkWhileMotionPlay(whilePlaying);
    // The play-only switch can be used while IK is off; further down, with IK on again, it is
    // disabled.
    EXPECT_EQ(whilePlaying.enabled, std::optional<BOOL>(1));

    ASSERT_TRUE(core.manager.OnEnableIk(&status));
    EXPECT_EQ(enableIk, 1u);
    EXPECT_EQ(ikStates(), before);
    EXPECT_TRUE(core.frame.WasCalled("RefreshMotionView"));

    // While IK is on the play-only switch is greyed; its mark still shows the stored value.
    const uint32_t& onlyWhilePlaying =
        core.frame.GetDevice3DManager()->GetSharedState().GetEnableIKWhileMotionPlay();
    // Worked out before the command runs, because onlyWhilePlaying refers to the live value. A
    // stored 0 must become 1, and anything else 0.
    const int switched = onlyWhilePlaying ? 0 : 1;
    // Greying is left to the update handler: the command itself still flips the stored value while
    // IK is on.
    ASSERT_TRUE(core.manager.OnEnableIkWhileMotionPlay(&status));
    EXPECT_EQ(onlyWhilePlaying, uint32_t(switched));
    test::CRecordingUpdateItem ik;
    core.manager.OnUpdateEnableIk(ik);
    core.manager.OnUpdateEnableIkWhileMotionPlay(whilePlaying);
    EXPECT_EQ(ik.check, std::optional<int>(1));
    EXPECT_EQ(whilePlaying.enabled, std::optional<BOOL>(0));
    EXPECT_EQ(whilePlaying.check, std::optional<int>(switched));
}

TEST_F(DocumentFile, OpeningWithIkOffAndAutomaticIkOffSwitchesTheActiveModelsIkBonesOff) {
    const CString scene = WriteScene("ik.vkd", {TestModel(kModel)}, 0, 0, 0);
    core.manager.GetAutoIkOff() = 1;
    // Set directly and not through the command, so the bones found switched off later can only owe
    // it to the open.
    core.frame.GetDevice3DManager()->GetSharedState().GetEnableIK() = 0;
    SOpenedDocument opened(core.manager);
    CStatus status;
    ASSERT_TRUE(opened->OnOpenDocument(scene, &status)) << std::hex << status.GetStatus();
    DocData::CDocModel* pModel = opened->GetActiveModel(&status);
    ASSERT_NE(pModel, nullptr);
    const auto& bones = pModel->GetBones().GetBoneMatrices();
    uint32_t ikBones = 0;
    for (uint32_t i = 0; i < bones.GetCount(); ++i) {
        // Bone matrices and the model file's bones share their order, so index i names the same
        // bone in both. Bones without the IK flag are not part of this rule.
        if (!(pModel->GetModelFile().GetBones().GetAt(i)->GetFlags() & MMDFileUtil::CFilePMX::BoneIK))
            continue;
        ++ikBones;
        EXPECT_EQ(*bones.GetAt(i)->GetIKEnabled(), 0u) << i;
    }
    // Guards against a pass with nothing checked, should the model have no IK bones.
    EXPECT_GT(ikBones, 0u);
}

} // namespace
} // namespace Application
