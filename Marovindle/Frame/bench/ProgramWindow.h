// The program as the window benchmarks run it: its own main window (on Qt's offscreen platform) with
// its render thread, started as it starts without a scene file, in a home of the benchmark's own; it
// opens scenes as File → Open opens the file chosen, or the user's way through the file dialog and the
// recent files, and closes their windows as the user closes them. The benchmarks run in a Qt
// application of their own, set up as the program sets its widgets up (RunBenchmarks).
#pragma once

#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Direct3DManager.h"
#include "Marovindle/Core/MarovindleApp.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Frame/ApplicationStyle.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Marovindle/Frame/MarovindleFramework.h"
#include "Marovindle/Frame/QtServices.h"
#include "Marovindle/Panes/QtText.h"
#include "Platform/Registry/Registry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace BenchWindow {

using namespace Application;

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

// The program as it starts without a scene file: its main window with a new document. Attended, its
// file dialog and message boxes show as they show the user.
class CProgram {
public:
    explicit CProgram(bool attended = false) : m_services(m_registry, /*unattended=*/!attended) {
        SApplicationServices services;
        services.platform = &m_services;
        services.framework = &m_framework;
        services.prompt = &m_services;
        services.fileChooser = &m_services;
        services.progressRunner = &m_services;
        services.userInterfaceThread = &m_services;
        m_app = std::make_unique<CMarovindleApp>(m_manager, services);
        m_framework.SetApplication(m_app.get());
        // A message box nobody expects is closed and remembered, so that the benchmark tells it and
        // never waits on it.
        if (attended) {
            QObject::connect(&m_unexpectedBoxes, &QTimer::timeout, [this] {
                if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    m_unexpected = FromQString(pBox->text());
                    pBox->reject();
                }
            });
            m_unexpectedBoxes.start(50);
        }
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
    CMarovindleFramework& Framework() { return m_framework; }
    CMainFrame& MainFrame() { return *m_framework.GetMainFrame(); }
    // The text of the last message box that showed; empty when none did.
    const CString& UnexpectedMessage() const { return m_unexpected; }

    // The scene opened as File → Open opens the file chosen: its document is in its window.
    bool OpenDocument(const CString& scene) {
        CStatus status;
        return m_framework.OpenDocumentFile(scene, &status);
    }
    // The scene opened, until its window has shown a frame.
    bool Open(const CString& scene) {
        m_framePresented = false;
        return OpenDocument(scene) && AwaitFrame();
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
        return AwaitRenderFrame();
    }

    // The scene chosen in the file dialog of File → Open, the command's item picked from the menu: the
    // dialog goes to the scene's folder, the scene's name is typed into its file name box and Open
    // clicked once the dialog enables it.
    bool OpenThroughFileDialog(const CString& scene) {
        const QFileInfo file(ToQString(scene));
        bool answered = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* pName = pDialog ? pDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            auto* pButtons = pDialog ? pDialog->findChild<QDialogButtonBox*>() : nullptr;
            QPushButton* pOpen = pButtons ? pButtons->button(QDialogButtonBox::Open) : nullptr;
            if (!pName || !pOpen)
                return;
            if (pDialog->directory() != file.absoluteDir())
                pDialog->setDirectory(file.absoluteDir());
            if (pName->text() != file.fileName())
                pName->setText(file.fileName());
            if (pOpen->isEnabled()) {
                pOpen->click();
                answered = true;
            }
        });
        answer.start(20);
        return PickFromFileMenu([](QAction* pItem) { return pItem->data().toUInt() == CommandFileOpen; }) &&
               AwaitFrame() && answered;
    }

    // The scene picked from the File menu's recent files.
    bool OpenRecent(const CString& scene) {
        return PickFromFileMenu([&](QAction* pItem) {
                   return IsRecentFileCommand(pItem->data().toUInt()) &&
                          pItem->statusTip() == ToQString(scene);
               }) &&
               AwaitFrame();
    }

    // The scene's file put at the front of the recent files, as an earlier session leaves it.
    void AddRecentFile(const CString& scene) { m_framework.GetMainFrame()->AddRecentFile(scene); }

    // Every document window closed by the close button of its tab, the last first, until the render
    // thread has run a frame after they went.
    bool CloseEveryTab() {
        QMdiArea& area = *m_framework.GetMainFrame()->GetMdiArea();
        auto* pTabs = area.findChild<QTabBar*>();
        while (pTabs && pTabs->count() > 0) {
            const int tabs = pTabs->count();
            auto* pClose = qobject_cast<QAbstractButton*>(pTabs->tabButton(tabs - 1, QTabBar::RightSide));
            if (!pClose)
                return false;
            pClose->click();
            if (!Await([&] { return pTabs->count() < tabs; }))
                return false;
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return AwaitRenderFrame();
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
    // The File menu opened as the user opens it (it lists the recent files as it shows), and the item
    // that matches clicked once it has closed.
    template <class Matches> bool PickFromFileMenu(Matches matches) {
        const QList<QAction*> menus = m_framework.GetMainFrame()->menuBar()->actions();
        QMenu* pFile = menus.isEmpty() ? nullptr : menus.first()->menu();
        if (!pFile)
            return false;
        pFile->popup(QPoint(0, 0));
        QApplication::processEvents();
        QAction* pItem = nullptr;
        for (QAction* pAction : pFile->actions())
            if (!pItem && matches(pAction))
                pItem = pAction;
        pFile->hide();
        if (!pItem)
            return false;
        m_framePresented = false;
        pItem->trigger();
        return true;
    }

    bool AwaitFrame() {
        return Await([&] { return m_framePresented; });
    }

    bool AwaitRenderFrame() {
        Direct3DUtil::CDevice3DManager11& device = *m_framework.GetMainFrame()->GetDevice3DManager();
        const uint32_t begun = device.GetRenderProgress().begun;
        return Await([&] { return int32_t(device.GetRenderProgress().ended - begun) > 0; });
    }

    Platform::CRegistry m_registry;
    CQtServices m_services;
    CMarovindleMan m_manager;
    Direct3DUtil::CDirect3DManager m_direct3D;
    CMarovindleFramework m_framework{m_manager, m_services, m_registry, m_direct3D, SCommandLine()};
    std::unique_ptr<CMarovindleApp> m_app;
    QTimer m_unexpectedBoxes;
    CString m_unexpected;
    bool m_started = false;
    bool m_framePresented = false;
};

// The benchmarks of the command line, run in a Qt application on the offscreen platform with the
// widgets set up as the program sets them up; the application lives on the stack, so that it goes
// before the statics of Qt that it uses.
inline int RunBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    SetApplicationFont();
    LimitWidgetPixmapCache();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace BenchWindow
