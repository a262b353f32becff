// The read of an imported model file runs in the progress dialog, naming the file: a cancel, before
// the read or while it is under way, leaves the document as it was, and the read takes no more of the
// file than its length when it was counted against the scene's bounds.
#include "Common/tests/LogCapture.h"
#include "File/FileBase.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Marovindle/Core/tests/HeldImport.h"
#include "Marovindle/Core/tests/TexturedModel.h"
#include "Platform/tests/BytesRead.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace Application {
namespace {

namespace fs = std::filesystem;

class ModelImportRead : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(core.frame.HasDevice());
        test::WriteTexturedQuadModel(path, {});
    }

    // What the user sees of the document.
    struct SDocument {
        uint32_t models = 0;
        uint32_t meshes = 0;
        uint32_t undoSteps = 0;
        BOOL modified = 0;
        CString title;
        bool operator==(const SDocument&) const = default;
    };
    SDocument Seen() {
        return {core.document->GetDocData().GetModelOrder().GetCount(), core.document->GetMeshes().GetCount(),
                core.document->GetDocData().GetUndoManager().GetActions().GetCount(),
                core.document->IsModified(), core.document->GetTitle()};
    }

    CTempFolder folder;
    const fs::path path = folder.Path() / "quad.pmx";
    const CString model = ToCString(path);
    test::CCoreFixture core;
};

TEST_F(ModelImportRead, TheReadRunsInTheProgressDialogAndACancelOrAFileGrownSinceItWasCountedAddsNothing) {
    const CString caption = CString(u"モデルを読み込んでいます・・・ quad.pmx (") + model + u")";
    const struct {
        const char* name;
        std::optional<uint32_t> cancelAfterSteps;
        uint64_t grownTo; // the file's length once it was counted (0: as written)
        bool imported;
        bool told; // the load's failure shown
    } cases[] = {
        {"cancelled as the dialog comes up", 0u, 0, false, false},
        {"grown after it was counted: refused unread", {}, 64 * FileUtil::LoadPieceBytes, false, true},
        {"read whole", {}, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteTexturedQuadModel(path, {});
        core.prompt.shown.clear();
        core.progress.captions.clear();
        core.progress.cancelAfterSteps = c.cancelAfterSteps;
        uint32_t runningWhenRead = 0;
        core.progress.beforeBegin = [&] {
            runningWhenRead = core.manager.GetProcedureRunning();
            if (c.grownTo != 0)
                fs::resize_file(path, c.grownTo);
        };
        const SDocument before = Seen();
        const uint64_t readBefore = MvTest::BytesReadByProcess();
        CStatus status;
        EXPECT_TRUE(core.ImportThroughCommand(model, &status)) << std::hex << status.GetStatus();
        EXPECT_EQ(core.progress.captions, std::vector<CString>{caption});
        EXPECT_EQ(runningWhenRead, 1u) << "commands were not refused while the dialog ran";
        EXPECT_EQ(core.manager.GetProcedureRunning(), 0u);
        EXPECT_LT(MvTest::BytesReadByProcess() - readBefore, FileUtil::LoadPieceBytes);
        ASSERT_EQ(core.prompt.shown.size(), c.told ? 1u : 0u);
        if (c.told)
            EXPECT_EQ(core.prompt.shown[0].text, u"PMXファイルのロードに失敗しました。");
        const SDocument after = Seen();
        EXPECT_EQ(after.models, before.models + (c.imported ? 1 : 0));
        EXPECT_EQ(after.meshes, before.meshes + (c.imported ? 1 : 0));
        EXPECT_EQ(after.undoSteps, before.undoSteps + (c.imported ? 1 : 0));
        EXPECT_EQ(after.modified, c.imported ? 1 : before.modified);
    }
    core.progress.beforeBegin = nullptr;
    core.progress.cancelAfterSteps.reset();
}

// Clicks キャンセル once the read has come to its hold.
class CCancelWhileHeld final : public IProgressRunner {
public:
    explicit CCancelWhileHeld(test::CHeldImportProcedure& held) : m_held(held) {}
    int RunProcedure(DocData::CProgressProcedureBase& procedure, const CString&) override {
        uint32_t first = 0, last = 0;
        procedure.GetRange(&first, &last);
        CStatus status;
        if (!procedure.Begin(&status))
            return -1;
        while (!m_held.IsHolding())
            std::this_thread::yield();
        procedure.Cancel();
        return -1;
    }

private:
    test::CHeldImportProcedure& m_held;
};

// The read of a large file stops at its next piece when the user cancels it midway, and the document
// is as it was.
TEST_F(ModelImportRead, AReadCancelledMidwayStopsAtItsNextPieceAndChangesNothing) {
    fs::resize_file(path, 16 * FileUtil::LoadPieceBytes);
    test::CHeldImportProcedure held(model);
    CCancelWhileHeld runner(held);
    SCommandManagerServices services = core.manager.GetServices();
    services.progressRunner = &runner;
    core.manager.SetServices(services);
    const SDocument before = Seen();
    const uint64_t readBefore = MvTest::BytesReadByProcess();
    CStatus status;
    EXPECT_FALSE(core.manager.ImportModel(held, &status));
    EXPECT_EQ(status.GetStatus(), StatusCancelled);
    status.Clear();
    EXPECT_TRUE(held.IsCancelled());
    EXPECT_EQ(held.LooksAfterTheRequest(), 1u) << "the read went on after the cancel";
    // The first piece, and not the other fifteen.
    EXPECT_LT(MvTest::BytesReadByProcess() - readBefore, 2 * FileUtil::LoadPieceBytes);
    EXPECT_EQ(held.GetModel().GetModelFile().GetPath(), CString());
    EXPECT_TRUE(core.prompt.shown.empty());
    EXPECT_EQ(Seen(), before);
    EXPECT_EQ(core.manager.GetProcedureRunning(), 0u);
    services.progressRunner = &core.progress;
    core.manager.SetServices(services);
}

} // namespace
} // namespace Application
