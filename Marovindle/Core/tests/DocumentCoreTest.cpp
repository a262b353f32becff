/*
 * Tests the document without the command body around it: its title, an undo history bounded by
 * memory, edits of materials and morphs through index lists, and the hand models the manager loads
 * at start. The history tests push steps from MotionStep, whose size depends on the number of
 * keys. The element tests import a model first and clear the modified flag, so a later flag
 * belongs to the edit under test. The hand tests lay out a folder on disk, point a fake platform
 * at it and then initialize a manager of their own.
 */
#include "Common/CommonHelpers.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Platform/TextCodec.h"
#include "Platform/tests/TestData.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace Application {
namespace {

namespace fs = std::filesystem;
using DocData::CDocUndoAction;
using test::CCoreFixture;
using test::TestModel;

// A key-frame step of the size a motion of that many bone keys takes.
CDocUndoAction MotionStep(uint32_t keys) {
    auto motion = std::make_unique<DocData::CDocMotions>();
    CStatus status;
    motion->GetBoneTracks().Resize(1, &status);
    motion->GetBoneTracks().GetAt(0)->GetBoneKeys().Resize(keys, &status);
    // The release hands the motion over to the step, which owns it from here on.
    return CDocUndoAction(CDocUndoAction::KindKeyFramesChanged, {},
                          CUnqP<DocData::CDocElement>(motion.release()), {}, 0, 1, 0, 0);
}

TEST(DocumentCore, TheTitleKeepsExactlyOneModifiedMark) {
    CCoreFixture core;
    core.document->SetModifiedFlag(1);
    // Set twice on purpose: a mark added without looking at the title would give "Test**".
    core.document->SetModifiedFlag(1);
    EXPECT_EQ(core.document->GetTitle(), u"Test*");
    core.document->SetModifiedFlag(0);
    EXPECT_EQ(core.document->GetTitle(), u"Test");
    // The new title brings a mark of its own, and clearing the flag removes that one too.
    core.document->SetTitle(u"Star*");
    core.document->SetModifiedFlag(0);
    EXPECT_EQ(core.document->GetTitle(), u"Star");
    EXPECT_TRUE(core.frame.WasCalled("OnDocumentTitleChanged"));
}

TEST(DocumentCore, TheUndoHistoryDropsItsOldestStepsPastItsMemoryLimit) {
    CCoreFixture core;
    // The size is measured, not written down as a number, so the test holds when the key layout
    // changes. A limit of 3.5 steps has room for three steps but not for four.
    const uint64_t stepBytes = CMarovindleDoc::GetUndoActionBytes(MotionStep(4000));
    core.document->SetUndoHistoryLimit(stepBytes * 3 + stepBytes / 2);
    CStatus status;
    for (int i = 0; i < 10; ++i) {
        CDocUndoAction step = MotionStep(4000);
        // The index serves as a label here, so the survivors can be told apart after the older
        // steps are dropped.
        step.GetIndex() = static_cast<uint32_t>(i);
        ASSERT_TRUE(core.document->PushUndoAction(step, &status));
    }
    const auto& history = core.document->GetDocData().GetUndoManager();
    ASSERT_EQ(history.GetActions().GetCount(), 3u);
    // Ten pushes carry the labels 0 to 9. With room for three, 0 to 6 are dropped and 7, 8 and 9
    // remain.
    EXPECT_EQ(history.GetActions().GetAt(0)->GetIndex(), 7u);
    EXPECT_EQ(history.GetActions().GetAt(2)->GetIndex(), 9u);
    // The cursor comes down with the dropped steps and stands at the end of the shortened list,
    // not at 10.
    EXPECT_EQ(history.GetCursor(), 3u);
    EXPECT_LE(core.document->GetUndoHistoryBytes(), stepBytes * 3 + stepBytes / 2);
    EXPECT_TRUE(core.document->UndoRedo(0, 1, &status));

    // A step larger than the whole limit stays: it is the one just pushed.
    CDocUndoAction huge = MotionStep(40000);
    ASSERT_TRUE(core.document->PushUndoAction(huge, &status));
    // With ten times the keys this step exceeds the limit by itself, so the three older ones go
    // and it alone remains, still open to undo.
    EXPECT_EQ(history.GetActions().GetCount(), 1u);
    EXPECT_TRUE(core.document->UndoRedo(0, 1, &status));
    EXPECT_EQ(CMarovindleDoc::DefaultUndoHistoryLimit, uint64_t{512} << 20);
}

TEST(DocumentCore, UndoingThenPushingDropsTheRedoTailFromTheCount) {
    CCoreFixture core;
    CStatus status;
    for (int i = 0; i < 3; ++i) {
        CDocUndoAction step = MotionStep(1000);
        ASSERT_TRUE(core.document->PushUndoAction(step, &status));
    }
    const uint64_t three = core.document->GetUndoHistoryBytes();
    // Two steps undone: the cursor moves back without a replay (these steps name no model).
    core.document->GetDocData().GetUndoManager().GetCursor() -= 2;
    CDocUndoAction step = MotionStep(1000);
    ASSERT_TRUE(core.document->PushUndoAction(step, &status));
    // From three steps the cursor went back to 1. The push drops the two behind it and adds one,
    // which leaves 1 + 1 = 2.
    EXPECT_EQ(core.document->GetDocData().GetUndoManager().GetActions().GetCount(), 2u);
    // With steps of equal size s this compares 2s * 3 with 3s * 2, which needs no division. It
    // would fail if the bytes of the dropped tail were still counted.
    EXPECT_EQ(core.document->GetUndoHistoryBytes() * 3, three * 2);
}

TEST(DocumentCore, ADocumentWithoutADeviceManagerHasNoWorldAndCannotBeNewOrClosed) {
    CCoreFixture core;
    // Has to come before the document is constructed, so that it finds no device manager from the
    // start.
    core.frame.DropDeviceManager();
    CMarovindleDoc orphan(core.manager);
    CStatus status;
    EXPECT_FALSE(orphan.IsWorldValid());
    EXPECT_FALSE(orphan.OnNewDocument(&status));
    EXPECT_FALSE(orphan.OnCloseDocument(&status));
    status.Clear();
}

class DocumentElements : public ::testing::Test {
protected:
    // A fatal assertion in a helper leaves just the helper, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE. Otherwise they would go on with a null model.
    void Import(const char* name) {
        CStatus status;
        ASSERT_TRUE(core.ImportThroughCommand(TestModel(name), &status));
        core.document->SetModifiedFlag(0);
        model = core.document->GetActiveModel(&status);
        ASSERT_NE(model, nullptr);
    }
    CVecArray<uint32_t> List(std::initializer_list<uint32_t> indices) {
        CVecArray<uint32_t> list;
        CStatus status;
        for (uint32_t i : indices)
            list.Add(i, nullptr, &status);
        return list;
    }

    CCoreFixture core;
    // Belongs to the document in core; the fixture merely borrows it.
    DocData::CDocModel* model = nullptr;
};

TEST_F(DocumentElements, AMaterialListWithABadIndexChangesNothing) {
    MV_REQUIRE_TESTDATA();
    ASSERT_NO_FATAL_FAILURE(Import("mmd-material-order-body-outline-interleave.pmx"));
    ASSERT_GE(model->GetMaterials().GetModes().GetCount(), 2u);
    using DocData::CMaterialEditable;
    CStatus status;
    // The bad index stands between two good ones. Index 0 would already be hidden if entries were
    // applied as they are read, so its normal mode below shows that the list is checked before the
    // first write.
    EXPECT_FALSE(
        core.document->SetMaterialDisplay(List({0, 999, 1}), CMaterialEditable::ModeHidden, &status));
    EXPECT_EQ(model->GetMaterials().GetModes().GetAt(0)->GetMode(), CMaterialEditable::ModeNormal);
    EXPECT_EQ(model->GetMaterials().GetModes().GetAt(1)->GetMode(), CMaterialEditable::ModeNormal);
    EXPECT_FALSE(core.document->IsModified());

    EXPECT_TRUE(core.document->SetMaterialDisplay(List({0, 1}), CMaterialEditable::ModeHidden, &status));
    EXPECT_EQ(model->GetMaterials().GetModes().GetAt(1)->GetMode(), CMaterialEditable::ModeHidden);
    EXPECT_TRUE(core.document->IsModified());
}

TEST_F(DocumentElements, AMorfListWithABadIndexChangesNothing) {
    MV_REQUIRE_TESTDATA();
    ASSERT_NO_FATAL_FAILURE(Import("test_vertex_morph.pmx"));
    const uint32_t morfs = model->GetMorfs().GetWeights().GetCount();
    ASSERT_GT(morfs, 0u);
    CStatus status;
    // Starts at a value that is neither 0 nor 1, so the 0 expected after the successful call must
    // have been written by it.
    uint32_t differs = 7;
    // The count itself is the first index past the end, which also catches a bounds check that is
    // off by one.
    EXPECT_FALSE(core.document->SetMorfWeights(List({0, morfs}), 0.5f, &differs, &status));
    EXPECT_EQ(model->GetMorfs().GetWeight(0), 0.0f);
    EXPECT_FALSE(core.document->IsModified());
    EXPECT_EQ(core.document->GetMotionModified(), 0u);

    EXPECT_TRUE(core.document->SetMorfWeights(List({0}), 0.5f, &differs, &status));
    EXPECT_EQ(model->GetMorfs().GetWeight(0), 0.5f);
    // The model has no motion to differ from: a change of the document, and nothing to commit.
    EXPECT_EQ(differs, 0u);
    EXPECT_TRUE(core.document->IsModified());
    EXPECT_EQ(core.document->GetMotionModified(), 0u);
    EXPECT_EQ(core.frame.frameSliderEnabled, std::optional<BOOL>(1));
}

// Copies the built hand model into a folder of its own, with or without its motion.
class HandModels : public ::testing::Test {
protected:
    void UseFolderWith(bool withMotion) {
        // The flag becomes 0 or 1 in the name, so the two variants don't share a folder. Clearing
        // it first removes files from an interrupted run, such as a motion that should be missing.
        folder = fs::temp_directory_path() / ("mv-core-hands-" + std::to_string(withMotion));
        fs::remove_all(folder);
        fs::create_directories(folder / "Hand");
        const fs::path built = fs::path(Platform::Utf16ToUtf8(GetModuleDirectory().Str())) / "Hand";
        fs::copy_file(built / "Hand.pmx", folder / "Hand/Hand.pmx");
        if (withMotion)
            fs::copy_file(built / "Hand.vmd", folder / "Hand/Hand.vmd");
    }
    // Also runs after a failed assertion, and does nothing if the folder was never created.
    void TearDown() override { fs::remove_all(folder); }

    // The folder and the services must be in place before the manager initializes, as it looks for
    // the hand files then. The services point at members of the fixture, which outlive the manager
    // local to the test.
    BOOL Initialize(CMarovindleMan& manager, CStatus* pStatus) {
        platform.executableFolder = CString(Platform::Utf8ToUtf16(folder.string()));
        SCommandManagerServices services;
        services.prompt = &prompt;
        services.platform = &platform;
        manager.SetServices(services);
        return manager.Initialize(pStatus);
    }

    fs::path folder;
    test::CScriptedPrompt prompt;
    test::CFakePlatform platform;
};

TEST_F(HandModels, BothFilesGiveTheHandAndItsMirrorImageWithMirroredKeys) {
    UseFolderWith(true);
    CMarovindleMan manager;
    CStatus status;
    ASSERT_TRUE(Initialize(manager, &status));
    EXPECT_TRUE(prompt.shown.empty());
    DocData::CDocData& hands = manager.GetHandModels();
    ASSERT_EQ(hands.GetModelOrder().GetCount(), 2u);
    DocData::CDocModel* left = hands.GetModelAt(0, &status);
    DocData::CDocModel* right = hands.GetModelAt(1, &status);
    ASSERT_TRUE(left && right);

    // The expected right hand is built separately from the same file, so it doesn't depend on the
    // manager's own mirroring.
    DocData::CDocModel expected;
    ASSERT_TRUE(expected.GetModelFile().LoadFile(
        CString(Platform::Utf8ToUtf16((folder / "Hand/Hand.pmx").string())), &status));
    expected.GetModelFile().MirrorCoordinates();
    auto& expectedVertices = expected.GetModelFile().GetVertexRecords();
    auto& rightVertices = right->GetModelFile().GetVertexRecords();
    ASSERT_EQ(rightVertices.GetCount(), expectedVertices.GetCount());
    EXPECT_EQ(std::memcmp(rightVertices.Lock(), expectedVertices.Lock(), expectedVertices.GetCount()), 0);
    // The left hand must differ from the mirrored data. Without this, a mirroring that changes
    // nothing would pass the comparison above.
    EXPECT_NE(std::memcmp(left->GetModelFile().GetVertexRecords().Lock(), expectedVertices.Lock(),
                          expectedVertices.GetCount()),
              0);
    rightVertices.Unlock();
    expectedVertices.Unlock();
    left->GetModelFile().GetVertexRecords().Unlock();

    // Mirrors a copy, because MirrorBoneKeys works in place and the left hand's motion belongs to
    // the manager.
    MMDFileUtil::CFileVMD mirrored = left->GetMotionFile();
    mirrored.MirrorBoneKeys();
    const auto& rightKeys = right->GetMotionFile().GetBoneKeys();
    ASSERT_GT(rightKeys.GetCount(), 0u);
    ASSERT_EQ(rightKeys.GetCount(), mirrored.GetBoneKeys().GetCount());
    // Compares the keys as one block of bytes from the first key on, which is why the counts are
    // checked to be equal and above zero first.
    EXPECT_EQ(std::memcmp(rightKeys.GetAt(0), mirrored.GetBoneKeys().GetAt(0),
                          sizeof(*rightKeys.GetAt(0)) * rightKeys.GetCount()),
              0);
    EXPECT_GT(left->GetMotions().GetBoneTracks().GetCount(), 0u);
}

TEST_F(HandModels, AMissingMotionGivesOneMessageAndPlainHands) {
    UseFolderWith(false);
    CMarovindleMan manager;
    CStatus status;
    // A missing motion is no failure of the start: the manager initializes, tells the user once
    // and keeps no hand models, although the model file is there.
    EXPECT_TRUE(Initialize(manager, &status));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text,
              u"物理手のVMDファイルロードに失敗しました。\r\n従来の物理手を使用します。");
    EXPECT_EQ(manager.GetHandModels().GetModelOrder().GetCount(), 0u);
}

TEST_F(HandModels, AMissingModelGivesPlainHandsWithoutAMessage) {
    CMarovindleMan manager;
    // This folder isn't created, so neither hand file is found. Unlike a missing motion alone,
    // that is passed over in silence.
    folder = fs::temp_directory_path() / "mv-core-hands-none";
    CStatus status;
    EXPECT_TRUE(Initialize(manager, &status));
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(manager.GetHandModels().GetModelOrder().GetCount(), 0u);
}

} // namespace
} // namespace Application
