#include "Marovindle/Core/tests/Fakes.h"
#include "Platform/tests/TestData.h"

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

    CCoreFixture core;
};

TEST_F(ModelCommands, ImportListsTheModelDrawsItAndUndoRedoFollowTheModifiedMark) {
    CStatus status;
    EXPECT_EQ(core.frame.CountModelPixels(core.document->GetWorldHandle()), 0u);
    ASSERT_TRUE(core.ImportThroughCommand(TestModel(kModel), &status)) << std::hex << status.GetStatus();

    ASSERT_EQ(ModelCount(), 1u);
    EXPECT_EQ(core.document->GetMeshes().GetCount(), 1u);
    EXPECT_EQ(core.chooser.openRequests.at(0).defaultExtension, u".pmx");
    EXPECT_TRUE(core.frame.WasCalled("FillModelView"));
    EXPECT_TRUE(core.frame.WasCalled("ClearMotionSelection"));
    EXPECT_EQ(core.frame.outputLines.front(), u"---------- モデル情報(START) ----------");
    EXPECT_NE(std::find(core.frame.outputLines.begin(), core.frame.outputLines.end(),
                        CString(u"---------- モデル情報(END)   ----------")),
              core.frame.outputLines.end());
    EXPECT_GT(core.frame.CountModelPixels(core.document->GetWorldHandle()), 0u);
    EXPECT_TRUE(core.document->IsModified());
    EXPECT_EQ(core.document->GetTitle(), u"Test*");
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
    EXPECT_EQ(back.GetKey(), imported.GetKey());
    EXPECT_EQ(back.GetGeneration(), imported.GetGeneration());
    EXPECT_GT(core.frame.CountModelPixels(core.document->GetWorldHandle()), 0u);
    EXPECT_TRUE(core.document->IsModified());
    EXPECT_EQ(core.document->GetTitle(), u"Test*");
}

} // namespace
} // namespace Application
