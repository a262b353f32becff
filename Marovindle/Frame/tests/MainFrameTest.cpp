#include "Common/CommonHelpers.h"
#include "Direct3DUtil/Direct3DManager.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/MessagePrompt.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Platform/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Application;

// Under the leak checker of a sanitizer build: the font library keeps caches for the life of the
// process that it never frees; they are not the frame's leaks.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace {

QApplication& Qt() {
    static int argc = 1;
    static char name[] = "MarovindleFrame_tests";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

class CRecordingPrompt final : public IMessagePrompt {
public:
    EPromptAnswer ShowMessage(const CString& text, EPromptButtons, EPromptIcon) override {
        messages.push_back(Platform::Utf16ToUtf8(text));
        return EPromptAnswer::OK;
    }
    std::vector<std::string> messages;
};

class CFolderPlatform final : public IApplicationPlatform {
public:
    explicit CFolderPlatform(const std::filesystem::path& folder) : m_folder(folder) {}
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

// Notes what still stands when the device managers go.
class CWatchedDirect3D final : public Direct3DUtil::CDirect3DManager {
public:
    void DestroyDevice3DManagers() override {
        if (pFrame)
            panesWhenManagersWent = pFrame->findChildren<QDockWidget*>().size();
        Direct3DUtil::CDirect3DManager::DestroyDevice3DManagers();
    }
    const QObject* pFrame = nullptr;
    qsizetype panesWhenManagersWent = -1;
};

// The frame with a processor and a Direct3D start-up the test chooses.
class CTestFrame final : public CMainFrame {
public:
    using CMainFrame::CMainFrame;
    bool processorOk = true;
    uint32_t direct3DFailure = 0;

protected:
    bool HasRequiredProcessor() override { return processorOk; }
    BOOL InitDirect3DManager(CStatus* pStatus) override {
        if (direct3DFailure)
            return ErrorReturnHr(pStatus, direct3DFailure, 0x887A0001);
        return CMainFrame::InitDirect3DManager(pStatus);
    }
};

class MainFrameTest : public testing::Test {
protected:
    MainFrameTest()
        : folder(std::filesystem::temp_directory_path() /
                 ("mv_frame_" + std::to_string(getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name())),
          platform(folder) {
        Qt();
        std::filesystem::create_directories(folder);
        registry.Load((folder / "Settings.reg").string());
    }
    ~MainFrameTest() override { std::filesystem::remove_all(folder); }

    std::unique_ptr<CTestFrame> MakeFrame() {
        auto frame = std::make_unique<CTestFrame>(manager, prompt, platform, registry, direct3D);
        direct3D.pFrame = frame.get();
        manager.SetMainFrame(frame.get());
        return frame;
    }

    std::filesystem::path folder;
    CFolderPlatform platform;
    CRecordingPrompt prompt;
    Platform::CRegistry registry;
    CWatchedDirect3D direct3D;
    CMarovindleMan manager;
};

TEST_F(MainFrameTest, StartsWithEightPanesTheStatusTextsAndTheDeviceReport) {
    auto frame = MakeFrame();
    CStatus status;
    ASSERT_TRUE(frame->Create(&status)) << std::hex << status.GetStatus();
    ASSERT_NE(frame->GetDevice3DManager(), nullptr);
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("モデルビュー"), QStringLiteral("309")},
        {QStringLiteral("材質 ビュー"), QStringLiteral("311")},
        {QStringLiteral("ボーン ビュー"), QStringLiteral("134")},
        {QStringLiteral("出力"), QStringLiteral("149")},
        {QStringLiteral("プロパティ"), QStringLiteral("150")},
        {QStringLiteral("モーフ ビュー"), QStringLiteral("310")},
        {QStringLiteral("モーションビュー"), QStringLiteral("312")},
        {QStringLiteral("調整パネル"), QStringLiteral("317")},
    };
    ASSERT_EQ(frame->GetPanes().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(frame->GetPanes()[i]->windowTitle(), expected[i].first);
        EXPECT_EQ(frame->GetPanes()[i]->objectName(), expected[i].second);
    }
    // The default layout: the motion view on the left, the rest on the right, grouped as tabs.
    EXPECT_EQ(frame->dockWidgetArea(frame->GetPanes()[6]), Qt::LeftDockWidgetArea);
    EXPECT_EQ(frame->dockWidgetArea(frame->GetPanes()[4]), Qt::RightDockWidgetArea);
    EXPECT_TRUE(frame->tabifiedDockWidgets(frame->GetPanes()[4]).contains(frame->GetPanes()[3]));
    EXPECT_TRUE(frame->tabifiedDockWidgets(frame->GetPanes()[1]).contains(frame->GetPanes()[5]));
    EXPECT_EQ(frame->GetStatusTexts(),
              (QStringList{QStringLiteral("レディ"), QStringLiteral("－－－ fps"),
                           QStringLiteral("[ 主観モード ]"), QStringLiteral("[ VRなしモード ]")}));
    const QStringList lines = frame->GetOutputLines();
    for (const char* line :
         {"---------- VRモード ---------- ", "VRの初期化に失敗しました・・・", "VRモードは使用できません",
          "---------- モーションコントローラ ----------", "Leap Motion: 未インストール"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n"
                                                             << lines.join(u'\n').toStdString();
    // Menu and toolbar items keep their command ids.
    bool hasOpen = false;
    for (const QAction* action : frame->findChildren<QAction*>())
        hasOpen |= action->data().toUInt() == CommandFileOpen;
    EXPECT_TRUE(hasOpen);
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(MainFrameTest, StartUpFailuresTellTheUserAndGiveNoWindow) {
    const struct {
        bool processorOk;
        uint32_t failure;
        const char* message;
    } cases[] = {
        {false, 0, "XNA Math ライブラリが使用できません。\nアプリケーションを終了します。"},
        {true, 0x80000101,
         "シェーダファイル(*.cso)のロードでエラーが発生しました。\nアプリケーションを終了します。(Code="
         "80000101,887a0001)"},
        {true, 0x80000100,
         "シェーダファイル(*.hlsl)のコンパイルでエラーが発生しました。\nアプリケーションを終了します。(Code="
         "80000100,887a0001)"},
        {true, 0x8000001D,
         "Direct 3Dの初期化でエラーが発生しました。\nアプリケーションを終了します。(Code=8000001d,887a0001)"},
    };
    for (const auto& c : cases) {
        prompt.messages.clear();
        auto frame = MakeFrame();
        frame->processorOk = c.processorOk;
        frame->direct3DFailure = c.failure;
        CStatus status;
        EXPECT_FALSE(frame->Create(&status));
        EXPECT_EQ(frame->GetDevice3DManager(), nullptr);
        ASSERT_EQ(prompt.messages.size(), 1u) << c.message;
        EXPECT_EQ(prompt.messages[0], c.message);
        manager.SetMainFrame(nullptr);
    }
}

TEST_F(MainFrameTest, ClosingSavesTheSettingsOnceAndTheDeviceGoesBeforeThePanes) {
    auto frame = MakeFrame();
    CStatus status;
    ASSERT_TRUE(frame->Create(&status));
    frame->GetState().unitOfMovementZ = 4.5f;
    frame->close();
    Platform::CRegistry saved;
    ASSERT_EQ(saved.Load(registry.GetPath()), Platform::CRegistry::ELoadResult::Loaded);
    std::u16string text;
    EXPECT_TRUE(saved.GetText("AppSettings", u"UnitOfMovementZ", &text));
    EXPECT_EQ(text, u"4.50");
    uint32_t version = 0;
    EXPECT_TRUE(saved.GetDword("AppSettings", u"Version", &version));
    EXPECT_EQ(version, 850u);
    // A second close writes nothing more.
    frame->GetState().unitOfMovementZ = 6.0f;
    frame->close();
    saved.Load(registry.GetPath());
    saved.GetText("AppSettings", u"UnitOfMovementZ", &text);
    EXPECT_EQ(text, u"4.50");
    manager.SetMainFrame(nullptr);
    frame.reset();
    EXPECT_EQ(direct3D.panesWhenManagersWent, 8);
}

TEST_F(MainFrameTest, UnknownApplicationLookIsKeptAndDrawnAsTheFallback) {
    registry.SetDword("Workspace", u"ApplicationLook", 300);
    auto frame = MakeFrame();
    CStatus status;
    ASSERT_TRUE(frame->Create(&status));
    EXPECT_EQ(frame->GetApplicationLook(), 300u);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), LookPalette(215).color(QPalette::Window));
    frame->OnApplicationLook(216);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), LookPalette(216).color(QPalette::Window));
    uint32_t stored = 0;
    EXPECT_TRUE(registry.GetDword("Workspace", u"ApplicationLook", &stored));
    EXPECT_EQ(stored, 216u);
    manager.SetMainFrame(nullptr);
}

} // namespace
