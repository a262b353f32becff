// Marovindle [FILE.vkd] [--play] [--screenshot OUT.png] [--help]
// Opens the scene file as the first document (a new document without one). --play plays its motion
// over and over; --screenshot waits for the first frame the 3D view shows, writes a picture of the
// whole window and closes it, answering every message box itself (CQtServices, unattended). The
// command line is read before the window system is opened, so --help and a mistyped argument are
// answered on any terminal, with or without a display.

#include "Direct3DUtil/Direct3DManager.h"
#include "Marovindle/Core/MarovindleApp.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Frame/ApplicationStyle.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Marovindle/Frame/MarovindleFramework.h"
#include "Marovindle/Frame/QtServices.h"
#include "Platform/Registry/Registry.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <malloc.h>

using namespace Application;

// Under the leak checker of a sanitizer build: the font and X libraries keep caches for the life of
// the process that they never free; their allocations are not this program's leaks.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libX11.so\nleak:libxcb.so\nleak:libdbus-1.so\n";
}

namespace {

constexpr const char* Usage =
    "usage: Marovindle [FILE.vkd] [--play] [--screenshot OUT.png]\n"
    "  FILE.vkd             the scene to open (a new scene without one)\n"
    "  --play               plays the scene's motion over and over\n"
    "  --screenshot OUT.png writes a picture of the window once the scene is shown, then ends\n"
    "  --help               prints this\n";

struct SArguments {
    SCommandLine commandLine;
    QString screenshot;
    bool help = false;
};

// The arguments as the program was given them; false with the reason in *pError.
bool ParseArguments(const QStringList& arguments, SArguments* pArguments, QString* pError) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            pArguments->help = true;
        } else if (argument == QStringLiteral("--play")) {
            pArguments->commandLine.play = true;
        } else if (argument == QStringLiteral("--screenshot")) {
            if (i + 1 >= arguments.size()) {
                *pError = QStringLiteral("--screenshot needs a file name");
                return false;
            }
            pArguments->screenshot = arguments[++i];
        } else if (argument.startsWith(u'-')) {
            *pError = QStringLiteral("unknown argument: ") + argument;
            return false;
        } else if (pArguments->commandLine.documentPath.IsEmpty()) {
            pArguments->commandLine.documentPath = CString(
                std::u16string(reinterpret_cast<const char16_t*>(argument.utf16()), size_t(argument.size())));
        } else {
            *pError = QStringLiteral("only one scene file can be opened: ") + argument;
            return false;
        }
    }
    return true;
}

// A scene's textures decode on several threads while it opens, each taking and freeing blocks of
// tens of megabytes (the file, the decoder's output, the image). Left as it is, the allocator maps
// and unmaps every such block, or grows and shrinks a heap for each thread, and each of those calls
// holds up every other thread's page faults (the user-interface thread's texture uploads among
// them), which costs more than the decoding saves. One heap that keeps blocks of up to 32 MB, and
// gives memory back once 128 MB lie free at its end, serves them without those calls.
void KeepLargeBlocksInOneHeap() {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

// The arguments as the application object would decode them, without one.
QStringList ArgumentList(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// Once the first frame is shown: the window's picture, then the window closes, which ends the run.
void TakeScreenshotOnFirstFrame(CMainFrame& frame, const QString& path) {
    QObject::connect(&frame, &CMainFrame::FirstFramePresented, &frame, [&frame, path] {
        std::printf("first frame presented\n");
        std::fflush(stdout);
        QTimer::singleShot(300, &frame, [&frame, path] {
            const bool saved = frame.grab().save(path);
            std::printf("screenshot %s: %s\n", saved ? "written" : "not written", qPrintable(path));
            std::printf("window title: %s\n", qPrintable(frame.windowTitle()));
            for (const QString& row : frame.GetModelPaneRows())
                std::printf("model pane: %s\n", qPrintable(row));
            std::fflush(stdout);
            frame.close();
        });
    });
}

} // namespace

int main(int argc, char** argv) {
    KeepLargeBlocksInOneHeap();
    SArguments arguments;
    QString error;
    if (!ParseArguments(ArgumentList(argc, argv), &arguments, &error)) {
        std::fprintf(stderr, "Marovindle: %s\n%s", qPrintable(error), Usage);
        return 2;
    }
    if (arguments.help) {
        std::fputs(Usage, stdout);
        return 0;
    }
    QApplication application(argc, argv);
    SetApplicationFont();
    if (!InstallQtTranslations())
        std::fprintf(stderr, "Marovindle: Qt's Japanese translations (qtbase_ja.qm) are not installed; "
                             "its standard dialogs and buttons speak English\n");

    Platform::CRegistry registry;
    if (registry.Load(Platform::CRegistry::DefaultPath("Marovindle")) ==
        Platform::CRegistry::ELoadResult::Refused)
        std::fprintf(stderr, "Marovindle: the settings file was damaged; it was kept as %s.damaged\n",
                     registry.GetPath().c_str());
    const bool unattended = !arguments.screenshot.isEmpty();
    CQtServices services(registry, unattended);
    CMarovindleMan& manager = CMarovindleMan::GetInstance();
    CMarovindleFramework framework(manager, services, registry, Direct3DUtil::CDirect3DManager::GetInstance(),
                                   arguments.commandLine);
    SApplicationServices appServices;
    appServices.platform = &services;
    appServices.framework = &framework;
    appServices.prompt = &services;
    appServices.fileChooser = &services;
    appServices.progressRunner = &services;
    appServices.userInterfaceThread = &services;
    appServices.unattended = unattended;
    int exitCode = 0;
    {
        CMarovindleApp app(manager, appServices);
        framework.SetApplication(&app);
        const int started = app.InitInstance();
        if (started == 1) {
            if (unattended)
                TakeScreenshotOnFirstFrame(*framework.GetMainFrame(), arguments.screenshot);
            exitCode = QApplication::exec();
        }
        if (started != 1)
            exitCode = 1;
        app.ExitInstance();
        framework.DestroyMainFrame();
    }
    return exitCode;
}
