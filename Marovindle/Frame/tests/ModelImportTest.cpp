// Models imported one after another as the user imports them, into the demo scene, a scene of several
// models and an empty one: by the File menu and by the model pane's add button, each import one undo
// step, undone and redone, models deleted, and the scene saved and read back whole.
#include "Doc/FileVKD.h"
#include "Marovindle/Core/FileChooser.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MarovindleView.h"
#include "Marovindle/Frame/tests/DocumentFixture.h"
#include "Marovindle/Panes/ModelView.h"
#include "Marovindle/Panes/MotionView.h"

#include <QTest>
#include <QToolButton>
#include <chrono>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace Application {
namespace {

using namespace Application::test;
namespace fs = std::filesystem;

// Gives the picked files to open in turn; none left, or a file to save, is the user's Cancel.
class CPickedFiles final : public IFileChooser {
public:
    BOOL ChooseFileToOpen(const SOpenFileRequest&, CString* pPath) override {
        if (paths.empty())
            return 0;
        *pPath = CString(Platform::Utf8ToUtf16(paths.front().string()));
        paths.pop_front();
        return 1;
    }
    BOOL ChooseFileToSave(const SSaveFileRequest&, CString*) override { return 0; }

    std::deque<fs::path> paths;
};

class ModelImportTest : public DocumentCloseTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DocumentCloseTest::SetUp());
        // The replays of undo and redo come to the manager, as they do once the program has started.
        CStatus status;
        ASSERT_TRUE(manager.Initialize(&status)) << std::hex << status.GetStatus();
        SCommandManagerServices services = manager.GetServices();
        services.fileChooser = &picked;
        manager.SetServices(services);
    }

    static fs::path DemoFile(const char* name) {
        return fs::path(Platform::Utf16ToUtf8(GetModuleDirectory().Str())) / "Demo" / name;
    }
    static CString Text(const fs::path& path) { return CString(Platform::Utf8ToUtf16(path.string())); }

    // A scene of that many demo figures, without a motion.
    fs::path WriteFigures(uint32_t count) {
        DocData::CDocData data;
        CStatus status;
        for (uint32_t i = 0; i < count; ++i) {
            DocData::CDocModel figure;
            EXPECT_TRUE(figure.GetModelFile().LoadFile(Text(DemoFile("Demo.pmx")), &status));
            DocData::CDocModelHandle handle;
            EXPECT_TRUE(data.AddModel(std::move(figure), &handle, &status));
            EXPECT_TRUE(data.AddModelHandle(handle, nullptr, &status));
            EXPECT_TRUE(handle.Get(&status)->InitElements(&status));
        }
        const fs::path scene = folder / "figures.vkd";
        EXPECT_TRUE(V7KFileUtil::CFileVKD().SaveDocument(Text(scene), &data, &status))
            << std::hex << status.GetStatus();
        return scene;
    }

    // The scene opened as the active document; none: a new document.
    void OpenScene(const fs::path& scene) {
        CStatus status;
        if (scene.empty())
            ASSERT_TRUE(framework.NewDocument(&status)) << std::hex << status.GetStatus();
        else
            ASSERT_TRUE(framework.OpenDocumentFile(Text(scene), &status)) << std::hex << status.GetStatus();
        QApplication::processEvents();
    }

    CMarovindleDoc& Active() { return *framework.GetMainFrame()->GetCurrentDoc(); }

    // The names of the active document's models in order, with the active one marked by "*".
    std::vector<std::string> Models() {
        std::vector<std::string> names;
        DocData::CDocData& data = Active().GetDocData();
        for (uint32_t i = 0; i < data.GetModelOrder().GetCount(); ++i) {
            CStatus status;
            DocData::CDocModel* pModel = data.GetModelAt(i, &status);
            CString name;
            if (pModel)
                pModel->GetModelFile().GetModelNameText(name);
            names.push_back((i == data.GetActiveModelIndex() ? "*" : "") + Platform::Utf16ToUtf8(name));
        }
        return names;
    }
    // The model pane as the user reads it: the rows' names, "*" on the selected one.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        CControlParentListCtrl& list = *ModelPane().GetList().GetListHwnd();
        for (int32_t row = 0; row < list.GetItemCount(); ++row)
            rows.push_back((list.IsRowSelected(row) ? "*" : "") +
                           list.topLevelItem(row)->text(0).toStdString());
        return rows;
    }
    // The model pane's tool button: 0 new, 1 delete, 2 up, 3 down.
    void ClickPaneButton(int index) {
        const auto buttons = ModelPane().GetList().findChildren<QToolButton*>();
        ASSERT_GT(buttons.size(), index);
        buttons[index]->click();
        QApplication::processEvents();
    }

    // Runs the window's events until the active document's view has shown count more frames of the
    // render thread.
    bool RunFrames(uint64_t count) {
        const CMarovindleView* pView = nullptr;
        for (const CChildFrame* pWindow : framework.GetMainFrame()->GetDocumentWindows())
            if (&pWindow->GetDocument() == &Active())
                pView = pWindow->GetActiveView();
        if (!pView)
            return false;
        const uint64_t start = pView->GetFrameCount();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60); // a hang only
        while (pView->GetFrameCount() < start + count && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return pView->GetFrameCount() >= start + count;
    }

    // Each bone's global matrix and pose of the active model, read as the render thread left them.
    std::vector<std::vector<float>> ActivePose() {
        Direct3DUtil::PCDevice3DManagerWithLock lock(framework.GetMainFrame()->GetDevice3DManager());
        CStatus status;
        const DocData::CDocModel* pModel = Active().GetActiveModel(&status);
        std::vector<std::vector<float>> pose;
        if (!pModel)
            return pose;
        const auto& records = pModel->GetBones().GetBoneMatrices();
        for (uint32_t i = 0; i < records.GetCount(); ++i) {
            Platform::Float4x4 global;
            Platform::StoreFloat4x4(&global, *records.GetAt(i)->GetBoneMatrix());
            Platform::Float4 rotation;
            Platform::StoreFloat4(&rotation, *records.GetAt(i)->GetPoseRotation());
            std::vector<float> values(&global.m[0][0], &global.m[0][0] + 16);
            values.insert(values.end(), {rotation.x, rotation.y, rotation.z, rotation.w});
            pose.push_back(values);
        }
        return pose;
    }

    // The timeline's rows that mark their bone's pose as changed from the motion.
    int MarkedRows() {
        const CMotionView& view = *framework.GetMainFrame()->findChild<CMotionView*>();
        int marked = 0;
        for (int32_t row = 0; row < view.GetList()->GetListHwnd()->GetItemCount(); ++row)
            if (CMotionControl* pStrip = view.GetStrip(row))
                marked += pStrip->GetMarkCurrentKey() ? 1 : 0;
        return marked;
    }

    CPickedFiles picked;
};

// Each import adds its model whole, makes it the active one and takes one undo step; undo takes the
// imports back one by one and redo brings them again; a deletion and its undo keep the list; the
// scene saved at the end reads back with every model. The model pane shows the document throughout.
TEST_F(ModelImportTest, ImportsOneAfterAnotherAreEachOneStepAndTheSavedSceneIsWhole) {
    const struct {
        const char* what;
        fs::path scene;
    } scenes[] = {
        {"the demo scene", DemoFile("Demo.vkd")},
        {"three figures without a motion", WriteFigures(3)},
        {"an empty new document", {}},
    };
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.what);
        ASSERT_NO_FATAL_FAILURE(OpenScene(scene.scene));
        std::vector<std::vector<std::string>> states{Models()};
        // By the menu, by the pane's add button, by the menu again; the same file and another.
        for (const char* file : {"Demo.pmx", "Demo.pmx", "Large.pmx"}) {
            picked.paths.push_back(DemoFile(file));
            if (states.size() == 2)
                ASSERT_NO_FATAL_FAILURE(ClickPaneButton(0));
            else
                ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(CommandImportModel));
            states.push_back(Models());
            ASSERT_EQ(states.back().size(), states[states.size() - 2].size() + 1) << file;
            EXPECT_EQ(states.back().back()[0], '*') << "the imported model is the active one";
            EXPECT_EQ(Rows(), states.back());
        }
        for (size_t undone = states.size() - 1; undone > 0; --undone) {
            ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(CommandEditUndo));
            EXPECT_EQ(Models().size(), states[undone - 1].size()) << "one step an import";
        }
        for (size_t redone = 1; redone < states.size(); ++redone) {
            ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(CommandEditRedo));
            EXPECT_EQ(Models(), states[redone]);
            EXPECT_EQ(Rows(), states[redone]);
        }
        // The second imported model selected alone in the pane and deleted with its button; undo puts
        // it back.
        const int32_t second = static_cast<int32_t>(states.front().size()) + 1;
        ASSERT_NO_FATAL_FAILURE(ClickRow(second));
        EXPECT_EQ(Models()[size_t(second)][0], '*');
        ASSERT_NO_FATAL_FAILURE(ClickPaneButton(1));
        EXPECT_EQ(Models().size(), states.back().size() - 1);
        ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(CommandEditUndo));
        ASSERT_EQ(Models().size(), states.back().size());

        const fs::path saved =
            folder / (std::string("saved") + std::to_string(states.front().size()) + ".vkd");
        CStatus status;
        ASSERT_TRUE(Active().DoSave(Text(saved), &status)) << std::hex << status.GetStatus();
        DocData::CDocData read;
        ASSERT_TRUE(V7KFileUtil::CFileVKD().LoadDocument(Text(saved), &read, &status))
            << std::hex << status.GetStatus();
        ASSERT_EQ(read.GetModelOrder().GetCount(), states.back().size());
        for (uint32_t i = 0; i < read.GetModelOrder().GetCount(); ++i) {
            CString name;
            read.GetModelAt(i, &status)->GetModelFile().GetModelNameText(name);
            const std::string& expected = states.back()[i];
            EXPECT_EQ(Platform::Utf16ToUtf8(name), expected[0] == '*' ? expected.substr(1) : expected);
        }
        EXPECT_TRUE(prompt.messages.size() == 1 && prompt.messages[0].starts_with("このモデルを削除しますか"))
            << "the deletion's question, and no failure";
        prompt.messages.clear();
    }
}

// The demo scene as it opens, at its first frame and at a frame inside the dance: the figure deleted
// from the menu and brought back with Undo stands as it stood, with no bone marked as changed on the
// timeline, and is the selected row of the model pane again.
TEST_F(ModelImportTest, ADeletionUndoneShowsTheFigureAsItStood) {
    for (const uint32_t frame : {0u, 37u}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_NO_FATAL_FAILURE(OpenScene(DemoFile("Demo.vkd")));
        CStatus status;
        ASSERT_TRUE(manager.SetCurrentFrame(frame, &status)) << std::hex << status.GetStatus();
        ASSERT_TRUE(RunFrames(10)) << "the view shows no frames";
        const std::vector<std::vector<float>> before = ActivePose();
        const std::vector<std::string> rows = Rows();
        const int marked = MarkedRows();
        ASSERT_EQ(rows, (std::vector<std::string>{"*デモ人形"}));

        ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(CommandDeleteModel));
        ASSERT_TRUE(Models().empty());
        ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(CommandEditUndo));
        ASSERT_TRUE(RunFrames(3));

        const std::vector<std::vector<float>> after = ActivePose();
        ASSERT_EQ(after.size(), before.size());
        const auto& bones = Active().GetActiveModel(&status)->GetModelFile().GetBones();
        // The ponytail's bones go on swinging with their bodies meanwhile (the document's tests step
        // them frame by frame); every other bone stands as the motion put it.
        for (uint32_t i = 0; i < after.size(); ++i)
            for (size_t k = 0; k < after[i].size() && !bones.GetAt(i)->GetPhysicsDriven(); ++k)
                ASSERT_NEAR(after[i][k], before[i][k], 1e-4f) << "bone " << i << " value " << k;
        EXPECT_EQ(MarkedRows(), marked);
        EXPECT_EQ(Rows(), rows);
        EXPECT_EQ(Models(), rows);
        ASSERT_NO_FATAL_FAILURE(CloseTab());
        prompt.messages.clear();
    }
}

} // namespace
} // namespace Application
