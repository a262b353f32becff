// What a session of opening and closing scenes again and again keeps of the process's memory, as the
// program does it: the program's own main window (on Qt's offscreen platform) with its render thread,
// set up as the program sets its widgets up.
//
// OneCharacter: the scene of the real-size character (bench/scene_open.cpp tells it) opened as File →
// Open opens a file (the model records read ahead and the textures decoded on worker threads), shown in
// its window until the window has shown a frame, then that window closed as the user closes it, and the
// render thread left a frame to let go of it; eight times in one process. OpenAndCloseAsTheUserDoes:
// as many cycles the user's way, through the file dialog, the recent files and the tabs. The first two
// cycles make what stays for good (the render thread's compiled draws, the allocator's arenas, the
// widgets' cached pixmaps); from the third on, a cycle should give back all it took.
//
// The counters: the resident size after the start and after each close, its growth from the third close
// to the last, and the same growth of the bytes the heap holds in use, which tells what the program
// keeps from what the allocator keeps of freed memory. The time is that of the opens, up to their first
// frames.
//
// LargeModelBesideItsFile: the memory a model takes beside its file's bytes (tells it too).
#include "Common/CommonHelpers.h"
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
#include "Platform/TextCodec.h"
#include "Platform/tests/HeldMemory.h"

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
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace Application;
namespace fs = std::filesystem;

constexpr int Cycles = 8;
// The close after which the process has made what stays for good.
constexpr int SettledCycle = 3;
// Far beyond what an open or a frame takes on a busy machine: only a hang waits it out.
constexpr auto Patience = std::chrono::seconds(120);

double ToMiB(int64_t bytes) {
    return double(bytes) / double(MvTest::MiB);
}

// The process's resident size, as the system counts it.
int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * int64_t(sysconf(_SC_PAGESIZE));
}

// A home of the benchmark's own for the settings, documents and automatic saves, gone at its end.
class CHomeOfItsOwn {
public:
    CHomeOfItsOwn()
        : m_path(fs::temp_directory_path() / ("mv_bench_scene_reopen_" + std::to_string(getpid()))) {
        fs::create_directories(m_path / "Documents");
        setenv("HOME", m_path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_path / ".config").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (m_path / "Documents").c_str(), 1);
    }
    ~CHomeOfItsOwn() {
        std::error_code error;
        fs::remove_all(m_path, error);
    }

private:
    fs::path m_path;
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
    // The text of the last message box that showed; empty when none did.
    const CString& UnexpectedMessage() const { return m_unexpected; }

    // The scene opened as File → Open opens the file chosen, until its window has shown a frame.
    bool Open(const CString& scene) {
        m_framePresented = false;
        CStatus status;
        if (!m_framework.OpenDocumentFile(scene, &status))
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

    template <class Done> static bool Await(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::processEvents();
        return done();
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

// The counters of the resident size and the heap after each close, and their growth from the settled
// close on.
class CCloseCounters {
public:
    explicit CCloseCounters(benchmark::State& state) : m_state(state) {
        m_state.counters["rss_0_MiB"] = ToMiB(ResidentBytes());
    }
    void AfterClose() {
        ++m_cycle;
        const int64_t resident = ResidentBytes();
        const int64_t held = MvTest::ReadHeld().now;
        m_state.counters["rss_" + std::to_string(m_cycle) + "_MiB"] = ToMiB(resident);
        if (m_cycle == SettledCycle) {
            m_settledResident = resident;
            m_settledHeld = held;
        }
        if (m_cycle >= SettledCycle) {
            m_state.counters["rss_growth_from_3_MiB"] = ToMiB(resident - m_settledResident);
            m_state.counters["heap_growth_from_3_MiB"] = ToMiB(held - m_settledHeld);
        }
    }

private:
    benchmark::State& m_state;
    int m_cycle = 0;
    int64_t m_settledResident = 0, m_settledHeld = 0;
};

fs::path BenchmarkFolder() {
    return fs::path(Platform::Utf16ToUtf8(GetModuleDirectory()));
}

CString PathText(const fs::path& path) {
    return CString(Platform::Utf8ToUtf16(path.string()));
}

// Each iteration opens (the time is the open's) and closes, and the counters follow the closes. A message
// box that showed ends the benchmark with its text.
template <class Open, class Close>
void RunCycles(benchmark::State& state, const CProgram& program, Open open, Close close) {
    CCloseCounters counters(state);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!open() || !program.UnexpectedMessage().IsEmpty()) {
            state.SkipWithError(("a scene did not open or showed no frame: " +
                                 Platform::Utf16ToUtf8(program.UnexpectedMessage()))
                                    .c_str());
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!close()) {
            state.SkipWithError("the scene's windows did not close");
            return;
        }
        counters.AfterClose();
    }
}

void OpenAndCloseAgainAndAgain(benchmark::State& state, const char* sceneFile) {
    const fs::path scene = BenchmarkFolder() / "RealCharacter" / sceneFile;
    if (!fs::exists(scene)) {
        state.SkipWithError(
            ("the optimised build makes the real-size character's scenes: " + scene.string() + " is missing")
                .c_str());
        return;
    }
    const CHomeOfItsOwn home;
    CProgram program;
    if (!program.Started()) {
        state.SkipWithError("the program did not start");
        return;
    }
    RunCycles(
        state, program, [&] { return program.Open(PathText(scene)); },
        [&] { return program.CloseLastWindow(); });
}

// The user's way in the same program, attended: the character's scene chosen in File → Open's file
// dialog, the demo scene picked from the File menu's recent files into a second tab, and both tabs
// closed by their close buttons, which leaves the program without a document between the cycles (the
// first closes the new document it starts with too). The time is that of both opens.
void OpenAndCloseAsTheUserDoes(benchmark::State& state) {
    const fs::path character = BenchmarkFolder() / "RealCharacter" / "Scene1.vkd",
                   demo = BenchmarkFolder() / "Demo" / "Demo.vkd";
    if (!fs::exists(character) || !fs::exists(demo)) {
        state.SkipWithError("the optimised build makes the real-size character's and the demo's scenes "
                            "beside the benchmark");
        return;
    }
    const CHomeOfItsOwn home;
    CProgram program(/*attended=*/true);
    if (!program.Started()) {
        state.SkipWithError("the program did not start");
        return;
    }
    program.AddRecentFile(PathText(demo));
    RunCycles(
        state, program,
        [&] {
            return program.OpenThroughFileDialog(PathText(character)) && program.OpenRecent(PathText(demo));
        },
        [&] { return program.CloseEveryTab(); });
}

BENCHMARK_CAPTURE(OpenAndCloseAgainAndAgain, OneCharacter, "Scene1.vkd")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Cycles);

// The peak resident size of the process so far, and its reset to the present.
int64_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}
void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// What the large model costs the process: the resident size with its scene open over that with the
// demo scene open, beside the model file's bytes, and the same of the peak while each opens.
void LargeModelBesideItsFile(benchmark::State& state) {
    const fs::path folder = BenchmarkFolder();
    const fs::path large = folder / "RealCharacter" / "LargeModel.vkd", demo = folder / "Demo" / "Demo.vkd";
    if (!fs::exists(large) || !fs::exists(demo)) {
        state.SkipWithError("the optimised build makes the large model's and the demo's scenes beside the "
                            "benchmark");
        return;
    }
    const CHomeOfItsOwn home;
    CProgram program;
    if (!program.Started()) {
        state.SkipWithError("the program did not start");
        return;
    }
    const auto openMeasured = [&](const fs::path& scene, int64_t* pResident, int64_t* pPeak) {
        ResetPeakResident();
        if (!program.Open(PathText(scene)))
            return false;
        *pResident = ResidentBytes();
        *pPeak = PeakResidentBytes();
        return program.CloseLastWindow();
    };
    int64_t demoResident = 0, demoPeak = 0, largeResident = 0, largePeak = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!openMeasured(demo, &demoResident, &demoPeak) ||
            !openMeasured(large, &largeResident, &largePeak)) {
            state.SkipWithError("a scene did not open, show a frame or close");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double fileBytes = double(fs::file_size(folder / "RealCharacter" / "LargeModel.pmx"));
    state.counters["file_MiB"] = fileBytes / double(MvTest::MiB);
    state.counters["rss_over_demo_MiB"] = ToMiB(largeResident - demoResident);
    state.counters["rss_over_demo_x_file"] = double(largeResident - demoResident) / fileBytes;
    state.counters["peak_over_demo_x_file"] = double(largePeak - demoPeak) / fileBytes;
}

BENCHMARK(OpenAndCloseAsTheUserDoes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(Cycles);

BENCHMARK(LargeModelBesideItsFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// The Qt application lives on main's stack, so that it goes before the statics of Qt that it uses.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // As the program sets its widgets up.
    SetApplicationFont();
    LimitWidgetPixmapCache();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
