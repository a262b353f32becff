// A scene of several models opened as the user opens it: the progress dialog names the model being
// read while the window's events go on being handled and its views painted, and its Cancel leaves no
// document behind.
#include "Marovindle/Frame/MainFrm.h"
#include "Marovindle/Frame/MarovindleView.h"
#include "Marovindle/Frame/ProgressDialog.h"
#include "Marovindle/Frame/tests/DocumentFixture.h"
#include "Platform/TextCodec.h"
#include "Platform/tests/TestData.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Application {
namespace {

using namespace Application::test;

class SceneOpenDialogTest : public DocumentCloseTest {
protected:
    void SetUp() override {
        MV_REQUIRE_TESTDATA();
        DocumentCloseTest::SetUp();
    }

    // A scene naming the test model count times.
    CString WriteScene(uint32_t count) {
        const CString model(Platform::Utf8ToUtf16(
            (MvTest::TestDataDir() / "unity-mmd-loader" / "mmt_test_model.pmx").string()));
        return WriteSceneOf(folder / "scene.vkd", model, count);
    }

    // Opens the scene with the event loop watched: each turn notes the progress dialog's caption
    // when the dialog is up, and hands the dialog to onTurn.
    BOOL OpenWatched(const CString& scene, const std::function<void(CDialogProgressProcedure&)>& onTurn) {
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            auto* pDialog = qobject_cast<CDialogProgressProcedure*>(QApplication::activeModalWidget());
            if (!pDialog)
                return;
            captions.push_back(pDialog->GetCaptionText().toStdString());
            if (onTurn)
                onTurn(*pDialog);
        });
        turns.start();
        CStatus status;
        const BOOL opened = framework.OpenDocumentFile(scene, &status);
        status.Clear();
        return opened;
    }

    std::vector<std::string> captions;
};

TEST_F(SceneOpenDialogTest, TheDialogNamesTheModelBeingReadWhileTheWindowsEventsGoOn) {
    const CString scene = WriteScene(3);
    // The window of the document already open goes on showing the render thread's frames while the
    // dialog is up: on its first turn the test waits for one more to be painted (the deadline only
    // guards against a hang).
    CMarovindleView* pOtherView = framework.GetMainFrame()->GetDocumentWindows().front()->GetActiveView();
    ASSERT_NE(pOtherView, nullptr);
    bool waited = false, paintedDuringTheOpen = false;
    ASSERT_TRUE(OpenWatched(scene, [&](CDialogProgressProcedure&) {
        if (std::exchange(waited, true))
            return;
        const uint64_t shown = pOtherView->GetFrameCount();
        QElapsedTimer elapsed;
        elapsed.start();
        while (pOtherView->GetFrameCount() == shown && elapsed.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        paintedDuringTheOpen = pOtherView->GetFrameCount() > shown;
    }));
    EXPECT_TRUE(paintedDuringTheOpen);
    EXPECT_EQ(Documents(), 2u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_FALSE(captions.empty());
    const auto seen = [&](const std::string& start) {
        for (const std::string& caption : captions)
            if (caption.starts_with(start))
                return true;
        return false;
    };
    EXPECT_TRUE(seen("モデルを読み込んでいます・・・ ")) << captions.front();
    EXPECT_TRUE(seen("モデルの表示を準備しています・・・ "));
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(SceneOpenDialogTest, TheDialogsCancelLeavesNoDocumentBehind) {
    const CString scene = WriteScene(3);
    const std::vector<CString> recent = framework.GetMainFrame()->GetRecentFiles().GetFiles();
    // Cancel once the meshes are being built, as a click on the button does.
    EXPECT_FALSE(OpenWatched(scene, [](CDialogProgressProcedure& dialog) {
        if (dialog.GetCaptionText().startsWith(QStringLiteral("モデルの表示を準備しています")))
            dialog.reject();
    }));
    EXPECT_EQ(Documents(), 1u);
    EXPECT_EQ(Windows(), 1u);
    EXPECT_EQ(framework.GetMainFrame()->GetRecentFiles().GetFiles(), recent);
    EXPECT_TRUE(prompt.messages.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace Application
