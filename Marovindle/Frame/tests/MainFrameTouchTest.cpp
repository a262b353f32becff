// The whole way of a controller command, offscreen with the simulated headset: a grip on the
// simulated Touch controller becomes a function the render thread posts, the main window takes it on
// its own thread and the command manager carries it out. Also the items whose rules read the running
// device manager through the command manager.
#include "Common/CommonHelpers.h"
#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Direct3DManager.h"
#include "Doc/DocModel.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/MessagePrompt.h"
#include "Marovindle/Frame/ChildFrame.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Marovindle/Frame/MarovindleView.h"
#include "Marovindle/Frame/tests/FrameFixture.h"
#include "Platform/TextCodec.h"
#include "Platform/VR/SimulatedRuntime.h"
#include "Platform/tests/TestData.h"
#include "Settings/SettingsControllerTables.h"

#include <QApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Application;

namespace {

// The program's one application object, on the test display's screens.
QApplication& TheApplication() {
    return test::Qt();
}

class CSilentPrompt final : public IMessagePrompt {
public:
    EPromptAnswer ShowMessage(const CString& text, EPromptButtons, EPromptIcon) override {
        messages.push_back(Platform::Utf16ToUtf8(text));
        return EPromptAnswer::OK;
    }
    std::vector<std::string> messages;
};

class CTempPlatform final : public IApplicationPlatform {
public:
    explicit CTempPlatform(const std::filesystem::path& folder) : m_folder(folder) {}
    CString GetDocumentsFolder() override { return CString(Platform::Utf8ToUtf16(m_folder.string())); }
    CString GetDataFolder() override { return GetDocumentsFolder(); }
    CString GetExecutableFolder() override { return GetModuleDirectory(); }
    CString GetExecutableName() override { return u"MarovindleFrame_tests"; }
    uint32_t GetSettingInteger(const CString&, uint32_t defaultValue) override { return defaultValue; }
    CString GetSettingText(const CString&, const CString& defaultValue) override { return defaultValue; }
    void PostQuit(int) override {}
    void EndProcess(int) override {}

private:
    std::filesystem::path m_folder;
};

class MainFrameTouchTest : public testing::Test {
protected:
    MainFrameTouchTest()
        : folder(std::filesystem::temp_directory_path() / ("mv_touch_" + std::to_string(getpid()))),
          platform(folder) {
        TheApplication();
        std::filesystem::create_directories(folder);
        registry.Load((folder / "Settings.reg").string());
        Platform::VR::SetRuntime(&runtime);
        SCommandManagerServices services;
        services.prompt = &prompt;
        services.platform = &platform;
        manager.SetServices(services);
    }
    ~MainFrameTouchTest() override {
        if (frame) {
            CStatus status;
            manager.ActivateDocument(document.get(), 0, &status);
            manager.SetMainFrame(nullptr);
            frame.reset();
        }
        document.reset();
        Platform::VR::SetRuntime(nullptr);
        std::filesystem::remove_all(folder);
    }

    // Runs the window's events until the condition holds; FALSE after a minute, which only a hang
    // waits out (the first frames with the model take a busy machine tens of seconds).
    static bool RunUntil(const std::function<bool()>& condition) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!condition()) {
            if (elapsed.elapsed() > 60000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // The right grip pressed until the function it is mapped to has come through, then released.
    bool Grip(int32_t function, const std::function<bool()>& done) {
        {
            Direct3DUtil::PCDevice3DManagerWithLock lock(frame->GetDevice3DManager());
            Settings::CSettingsController& mapping =
                frame->GetDevice3DManager()->GetSharedState().GetControllerSettings();
            mapping.GetFunctionEntry(0, Settings::InputGripR, 0)->GetFunctionId() = function;
        }
        Platform::VR::ovrInputState input{};
        input.ControllerType = Platform::VR::ovrControllerType_Touch;
        input.HandTrigger[Platform::VR::ovrHand_Right] = 1.0f;
        input.HandTriggerNoDeadzone[Platform::VR::ovrHand_Right] = 1.0f;
        runtime.SetInputState(input);
        const bool reached = RunUntil(done);
        // The mapping fires once per press: the release must reach a few frames before the next one.
        runtime.SetInputState(Platform::VR::ovrInputState{});
        const uint64_t framesAtRelease = view->GetFrameCount();
        return reached && RunUntil([&] { return view->GetFrameCount() >= framesAtRelease + 3; });
    }

    bool HasKeys() {
        CStatus status;
        DocData::CDocModel* pModel = document->GetActiveModel(&status);
        return pModel && pModel->GetMotions().HasKeyFrames();
    }
    uint32_t UndoCount() { return document->GetDocData().GetUndoManager().GetActions().GetCount(); }

    std::filesystem::path folder;
    CTempPlatform platform;
    CSilentPrompt prompt;
    Platform::CRegistry registry;
    Platform::VR::CSimulatedRuntime runtime;
    Direct3DUtil::CDirect3DManager direct3D;
    CMarovindleMan manager;
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<CMarovindleDoc> document;
    CMarovindleView* view = nullptr;
};

TEST_F(MainFrameTouchTest, AGripOnTheSimulatedControllerRunsEnterAndUndoThroughTheWindow) {
    MV_REQUIRE_TESTDATA();
    frame = std::make_unique<CMainFrame>(manager, prompt, platform, registry, direct3D);
    manager.SetMainFrame(frame.get());
    CStatus status;
    ASSERT_TRUE(frame->Create(&status)) << std::hex << status.GetStatus();
    document = std::make_unique<CMarovindleDoc>(manager);
    CChildFrame* window = frame->AddDocumentWindow(*document, &status);
    ASSERT_TRUE(window) << std::hex << status.GetStatus();
    view = window->GetViews().front();
    ASSERT_TRUE(manager.ActivateDocument(document.get(), 1, &status));
    // Without physics nothing but the commands changes the pose, so Undo takes back the Enter.
    {
        Direct3DUtil::PCDevice3DManagerWithLock lock(frame->GetDevice3DManager());
        frame->GetDevice3DManager()->GetSharedState().GetEnablePhysics() = 0;
    }
    std::vector<uint32_t> posted;
    QObject::connect(frame.get(), &CMainFrame::ControllerCommand,
                     [&posted](uint32_t function, int64_t) { posted.push_back(function); });
    const std::string model = (MvTest::TestDataDir() / "unity-mmd-loader" / "mmt_test_model.pmx").string();
    ASSERT_TRUE(manager.ImportModel(CString(Platform::Utf8ToUtf16(model)), &status))
        << std::hex << status.GetStatus();
    ASSERT_FALSE(HasKeys());
    const uint32_t undoBefore = UndoCount();

    // Enter on a motion without keys makes the pose at the current frame its first keys.
    ASSERT_TRUE(Grip(Settings::FunctionEnterMotion, [&] { return HasKeys(); })) << "Enter never arrived";
    EXPECT_EQ(UndoCount(), undoBefore + 1);
    uint32_t frameNow = 1;
    EXPECT_EQ(*document->GetCurrentFrame(frameNow), 0u);

    const auto canRedo = [&] {
        CStatus query;
        return manager.UndoRedo(1, 1, &query) != 0;
    };
    ASSERT_FALSE(canRedo());
    // Undo takes one step back through the same way.
    ASSERT_TRUE(Grip(Settings::FunctionUndo, canRedo)) << "Undo never arrived";
    EXPECT_EQ(posted, (std::vector<uint32_t>{Settings::FunctionEnterMotion, Settings::FunctionUndo}));
    // The only message was the manager's question before the first keys, answered OK.
    EXPECT_EQ(prompt.messages,
              std::vector<std::string>{"初期モーションデータを作成します。\r\nよろしいですか？"});
}

TEST_F(MainFrameTouchTest, IkWhilePlayingIsGreyedWhileIkIsOn) {
    frame = std::make_unique<CMainFrame>(manager, prompt, platform, registry, direct3D);
    manager.SetMainFrame(frame.get());
    CStatus status;
    ASSERT_TRUE(frame->Create(&status)) << std::hex << status.GetStatus();
    Direct3DUtil::CDevice3DManagerState& state = frame->GetDevice3DManager()->GetSharedState();
    for (const uint32_t ik : {1u, 0u}) {
        {
            Direct3DUtil::PCDevice3DManagerWithLock lock(frame->GetDevice3DManager());
            state.GetEnableIK() = ik;
        }
        SFrameCommandState commandState;
        commandState.device = &state;
        EXPECT_EQ(FrameCommandItemState(CommandEnableIkWhileMotionPlay, commandState, manager),
                  (SCommandItemState{ik ? 0 : 1, 1}))
            << ik;
        EXPECT_EQ(FrameCommandItemState(CommandEnableIk, commandState, manager).check, int(ik)) << ik;
    }
}

} // namespace
