// The main window under test: a Qt application for the whole test program, a prompt that keeps its
// messages, folders of the test's own, a device layer that notes when it goes, and a frame whose
// processor check and Direct3D start-up the test chooses.
#pragma once

#include "Common/CommonHelpers.h"
#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Direct3DManager.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/MessagePrompt.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Platform/TextCodec.h"

#include <QApplication>
#include <QDockWidget>
#include <QScreen>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace Application::test {

// The application goes when the test program's environment is torn down, while Qt's own globals
// still exist (a static one would go after them, in the exit handlers).
class CQtEnvironment final : public testing::Environment {
public:
    explicit CQtEnvironment(QApplication* pApplication) : m_application(pApplication) {}
    void TearDown() override { delete m_application; }

private:
    QApplication* m_application;
};

// How long a test waits for the main window's activation, which Qt's own wait gives five seconds: only
// a hang waits it out.
inline constexpr int ActivationWaitMs = 60000;

// The screens of the offscreen display the tests run on, side by side from the left: a small one (the
// primary one), a common desktop, a screen between them, and a wide laptop screen lower than the first.
inline constexpr QSize TestScreenSizes[] = {{1280, 800}, {1920, 1080}, {1600, 1000}, {1366, 768}};

// The offscreen platform with those screens, given as a file of its own (unless another platform is
// asked for).
inline std::string OffscreenScreensOption() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "offscreen")
        return {};
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("mv_frame_screens_" + std::to_string(getpid()) + ".json");
    std::string screens;
    int x = 0;
    for (const QSize& size : TestScreenSizes) {
        screens += (screens.empty() ? "" : ",") + std::string("{\"name\": \"Screen") + std::to_string(x) +
                   "\", \"x\": " + std::to_string(x) +
                   ", \"y\": 0, \"width\": " + std::to_string(size.width()) +
                   ", \"height\": " + std::to_string(size.height()) +
                   ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}";
        x += size.width();
    }
    std::ofstream(file) << "{\"windowFrameMargins\": false, \"screens\": [" << screens << "]}";
    return "offscreen:configfile=" + file.string();
}

inline QApplication& Qt() {
    static char name[] = "MarovindleFrame_tests";
    static char platformFlag[] = "-platform";
    static std::string platform = OffscreenScreensOption();
    static char* argv[] = {name, platformFlag, platform.data(), nullptr};
    static int argc = platform.empty() ? 1 : 3;
    static QApplication* pApplication = [] {
        auto* pCreated = new QApplication(argc, argv);
        testing::AddGlobalTestEnvironment(new CQtEnvironment(pCreated));
        // Read once the platform has started.
        std::error_code error;
        if (!platform.empty())
            std::filesystem::remove(platform.substr(platform.find('=') + 1), error);
        return pCreated;
    }();
    return *pApplication;
}

// The test display's screen of that size; null when the tests run on another platform.
inline QScreen* TestScreen(QSize size) {
    for (QScreen* pScreen : QGuiApplication::screens())
        if (pScreen->geometry().size() == size)
            return pScreen;
    return nullptr;
}

// Keeps every message and answers with the next scripted answer (OK when none is left).
class CRecordingPrompt final : public IMessagePrompt {
public:
    EPromptAnswer ShowMessage(const CString& text, EPromptButtons, EPromptIcon) override {
        messages.push_back(Platform::Utf16ToUtf8(text));
        if (whileShown)
            whileShown();
        if (answers.empty())
            return EPromptAnswer::OK;
        const EPromptAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<std::string> messages;
    std::deque<EPromptAnswer> answers;
    // Runs inside every message, while it is up (a test reads the window there).
    std::function<void()> whileShown;
};

class CFolderPlatform final : public IApplicationPlatform {
public:
    explicit CFolderPlatform(const std::filesystem::path& folder) : m_folder(folder) {}
    CString GetDocumentsFolder() override { return CString(Platform::Utf8ToUtf16(m_folder.string())); }
    CString GetDataFolder() override { return GetDocumentsFolder(); }
    CString GetExecutableFolder() override {
        return executableFolder.empty() ? GetModuleDirectory()
                                        : CString(Platform::Utf8ToUtf16(executableFolder.string()));
    }
    CString GetExecutableName() override { return u"MarovindleFrame_tests"; }
    uint32_t GetSettingInteger(const CString&, uint32_t defaultValue) override { return defaultValue; }
    CString GetSettingText(const CString&, const CString& defaultValue) override { return defaultValue; }
    void PostQuit(int) override {}
    void EndProcess(int) override {}

    // Empty: the test program's own folder.
    std::filesystem::path executableFolder;

private:
    std::filesystem::path m_folder;
};

// Notes what still stands when the device managers go.
class CWatchedDirect3D final : public Direct3DUtil::CDirect3DManager {
public:
    void DestroyDevice3DManagers() override {
        if (pFrame)
            panesWhenManagersWent = pFrame->findChildren<QDockWidget*>().size();
        if (pDevice)
            worldsWhenManagersWent = pDevice->GetWorlds().GetCount();
        pDevice = nullptr;
        Direct3DUtil::CDirect3DManager::DestroyDevice3DManagers();
    }
    const QObject* pFrame = nullptr;
    qsizetype panesWhenManagersWent = -1;
    // The worlds still in this device manager when it went: each is a document's that outlived it.
    Direct3DUtil::CDevice3DManager11* pDevice = nullptr;
    int64_t worldsWhenManagersWent = -1;
};

// The frame with a processor and a Direct3D start-up the test chooses.
class CTestFrame final : public CMainFrame {
public:
    using CMainFrame::CMainFrame;
    bool processorOk = true;
    uint32_t direct3DFailure = 0;
    // The folders the user picks in turn; none left is the user's Cancel.
    std::deque<std::filesystem::path> pickedFolders;

protected:
    CString ChooseFolder(const CString&) override {
        if (pickedFolders.empty())
            return CString();
        const std::filesystem::path folder = pickedFolders.front();
        pickedFolders.pop_front();
        return CString(Platform::Utf8ToUtf16(folder.string()));
    }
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

} // namespace Application::test
