// The main window under test: a Qt application for the whole test program, a prompt that keeps its
// messages, folders of the test's own, a device layer that notes when it goes, and a frame whose
// processor check and Direct3D start-up the test chooses.
#pragma once

#include "Common/CommonHelpers.h"
#include "Direct3DUtil/Direct3DManager.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/MessagePrompt.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Platform/TextCodec.h"

#include <QApplication>
#include <QDockWidget>
#include <deque>
#include <filesystem>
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

inline QApplication& Qt() {
    static int argc = 1;
    static char name[] = "MarovindleFrame_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* pApplication = [] {
        auto* pCreated = new QApplication(argc, argv);
        testing::AddGlobalTestEnvironment(new CQtEnvironment(pCreated));
        return pCreated;
    }();
    return *pApplication;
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
