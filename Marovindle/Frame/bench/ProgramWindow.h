// The program as the window benchmarks run it: its own main window (on Qt's offscreen platform) with
// its render thread, started as it starts without a scene file, in a home of the benchmark's own; it
// opens scenes as File → Open opens the file chosen and closes their windows as the user closes them.
// The benchmarks run in a Qt application of their own (RunBenchmarks).
#pragma once

#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Direct3DManager.h"
#include "Marovindle/Core/MarovindleApp.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Marovindle/Frame/MarovindleFramework.h"
#include "Marovindle/Frame/QtServices.h"
#include "Platform/Registry/Registry.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace BenchWindow {

// Far beyond what an open or a frame takes on a busy machine: only a hang waits it out.
constexpr auto Patience = std::chrono::seconds(120);

// A home of the benchmark's own for the settings, documents and automatic saves, gone at its end.
class CHomeOfItsOwn {
public:
    explicit CHomeOfItsOwn(const std::string& name)
        : m_path(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))) {
        std::filesystem::create_directories(m_path / "Documents");
        setenv("HOME", m_path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_path / ".config").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (m_path / "Documents").c_str(), 1);
    }
    ~CHomeOfItsOwn() {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class CProgram {
public:
    CProgram() {
        using namespace Application;
        SApplicationServices services;
        services.platform = &m_services;
        services.framework = &m_framework;
        services.prompt = &m_services;
        services.fileChooser = &m_services;
        services.progressRunner = &m_services;
        services.userInterfaceThread = &m_services;
        m_app = std::make_unique<CMarovindleApp>(m_manager, services);
        m_framework.SetApplication(m_app.get());
        m_started = m_app->InitInstance() == 1;
        if (m_started)
            QObject::connect(m_framework.GetMainFrame(), &CMainFrame::FirstFramePresented,
                             [this] { m_framePresented = true; });
    }
    ~CProgram() {
        if (m_started)
            m_app->ExitInstance();
        m_framework.DestroyMainFrame();
    }
    bool Started() const { return m_started; }
    Application::CMarovindleFramework& Framework() { return m_framework; }
    Application::CMainFrame& MainFrame() { return *m_framework.GetMainFrame(); }

    // The scene opened as File → Open opens the file chosen: its document is in its window.
    bool OpenDocument(const CString& scene) {
        CStatus status;
        return m_framework.OpenDocumentFile(scene, &status);
    }
    // The scene opened, until its window has shown a frame.
    bool Open(const CString& scene) {
        m_framePresented = false;
        if (!OpenDocument(scene))
            return false;
        return Await([&] { return m_framePresented; });
    }

    // The window opened last closed as the user closes it (the program answers the request later),
    // until the render thread has run a frame after it went.
    bool CloseLastWindow() {
        QMdiArea& area = *m_framework.GetMainFrame()->GetMdiArea();
        const qsizetype windows = area.subWindowList().size();
        if (windows == 0)
            return false;
        area.subWindowList().back()->close();
        if (!Await([&] { return area.subWindowList().size() < windows; }))
            return false;
        // What the window left to be deleted goes first: its view lets go of its render target.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Direct3DUtil::CDevice3DManager11& device = *m_framework.GetMainFrame()->GetDevice3DManager();
        const uint32_t begun = device.GetRenderProgress().begun;
        return Await([&] { return int32_t(device.GetRenderProgress().ended - begun) > 0; });
    }

    // The window's events, as long as done() is false (at most Patience).
    template <class Done> static bool Await(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::processEvents();
        return done();
    }

private:
    Platform::CRegistry m_registry;
    Application::CQtServices m_services{m_registry, /*unattended=*/true};
    Application::CMarovindleMan m_manager;
    Direct3DUtil::CDirect3DManager m_direct3D;
    Application::CMarovindleFramework m_framework{m_manager, m_services, m_registry, m_direct3D,
                                                  Application::SCommandLine()};
    std::unique_ptr<Application::CMarovindleApp> m_app;
    bool m_started = false;
    bool m_framePresented = false;
};

// The benchmarks of the command line, run in a Qt application on the offscreen platform; the
// application lives on the stack, so that it goes before the statics of Qt that it uses.
inline int RunBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace BenchWindow
