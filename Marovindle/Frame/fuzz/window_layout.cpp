// Outside bytes as the saved window layout, restored on the program's own main window offscreen as its
// start restores it: no value crashes the window, and a value that does not check out changes nothing
// in it. With bit 0 of the first byte set, the rest is given its check first, so that values the
// fuzzer makes reach the fields' checks and the window beyond them.
#include "Common/CommonHelpers.h"
#include "Direct3DUtil/Direct3DManager.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/MessagePrompt.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Marovindle/Frame/SettingsStore.h"
#include "Platform/Registry/Registry.h"
#include "Platform/TextCodec.h"

#include <QApplication>
#include <QDockWidget>
#include <QToolBar>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace Application;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

class CAnswerCancel final : public IMessagePrompt {
public:
    EPromptAnswer ShowMessage(const CString&, EPromptButtons, EPromptIcon) override {
        return EPromptAnswer::Cancel;
    }
};

// A folder of the run's own for the program's files; the executable's folder for its shaders.
class CFuzzPlatform final : public IApplicationPlatform {
public:
    explicit CFuzzPlatform(const std::filesystem::path& folder)
        : m_folder(Platform::Utf8ToUtf16(folder.string())) {}
    CString GetDocumentsFolder() override { return m_folder; }
    CString GetDataFolder() override { return m_folder; }
    CString GetExecutableFolder() override { return GetModuleDirectory(); }
    CString GetExecutableName() override { return GetModuleFileNamePart(); }
    uint32_t GetSettingInteger(const CString&, uint32_t defaultValue) override { return defaultValue; }
    CString GetSettingText(const CString&, const CString& defaultValue) override { return defaultValue; }
    void PostQuit(int) override {}
    void EndProcess(int) override {}

private:
    CString m_folder;
};

// The main window, started and shown once for the whole run.
struct SWindow {
    SWindow() {
        std::filesystem::create_directories(folder);
        CMarovindleMan::GetInstance().SetMainFrame(&frame);
        CStatus status;
        Require(frame.Create(&status));
        frame.show();
        QApplication::processEvents();
    }

    // Where every pane and the toolbar are, and the window's size.
    std::string Places() const {
        std::string places;
        for (QDockWidget* pPane : frame.GetPanes())
            places += std::to_string(frame.dockWidgetArea(pPane)) + (pPane->isFloating() ? "f" : "") +
                      (pPane->isHidden() ? "h" : "") +
                      std::to_string(frame.tabifiedDockWidgets(pPane).size()) + ";";
        places += std::to_string(frame.toolBarArea(frame.findChild<QToolBar*>("StandardToolBar")));
        return places + ";" + std::to_string(frame.width()) + "x" + std::to_string(frame.height());
    }

    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("mv_fuzz_window_layout_" + std::to_string(::getpid()));
    CAnswerCancel prompt;
    CFuzzPlatform platform{folder};
    Platform::CRegistry registry;
    CMainFrame frame{CMarovindleMan::GetInstance(), prompt, platform, registry,
                     Direct3DUtil::CDirect3DManager::GetInstance()};
};

SWindow& Window() {
    static SWindow* pWindow = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "window_layout";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        auto* pCreated = new SWindow;
        // The window and Qt stay to the end of the process (Qt's own globals go before an exit handler
        // could destroy them in order); its render thread ends before the singletons it uses go.
        std::atexit([] {
            CMarovindleMan::GetInstance().SetMainFrame(nullptr);
            Direct3DUtil::CDirect3DManager::GetInstance().DestroyDevice3DManagers();
            std::error_code error;
            std::filesystem::remove_all(pWindow->folder, error);
        });
        return pCreated;
    }();
    return *pWindow;
}

} // namespace

// The font and X libraries keep caches for the life of the process that they never free; their
// allocations are not this program's leaks.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libX11.so\nleak:libxcb.so\nleak:libdbus-1.so\n";
}

// The window starts once, before the inputs, whose runs the fuzzer checks for leaks.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Window();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SWindow& window = Window();
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool seal = !bytes.empty() && (bytes.front() & 1) != 0;
    if (!bytes.empty())
        bytes.remove_prefix(1);
    const CString value = seal ? SealWindowLayout(bytes) : CString(Platform::Utf8ToUtf16(bytes));
    window.registry.SetText(CSettingsStore::WindowLayoutKey, u"Layout", value.Str());
    SWindowLayout layout;
    const bool checksOut = ParseWindowLayout(value, &layout);
    const std::string before = window.Places();
    window.frame.RestoreWindowLayout();
    QApplication::processEvents();
    Require(checksOut || window.Places() == before);
    return 0;
}
