// Marovindle [FILE.vkd] [--play] [--screenshot OUT.png] [--help]
// Opens the scene file as the first document (a new document without one). --play plays its motion
// over and over; --screenshot waits for the first frame the 3D view shows, writes a picture of the
// whole window and closes it. Such a run waits for nobody: every question is answered "キャンセル"
// (CQtServices, unattended), a scene that cannot be read ends it with exit code 1, and so does a
// picture that does not come or cannot be written. It reads the user's settings and writes none of
// them: the recent files, the window layout and the rest stay as they were. The command line, and
// whether the picture can be written, are checked before the window system is opened, so --help, a
// mistyped argument and a picture with nowhere to go are answered on any terminal, with or without a
// display and before a long open; without a display the program says so in one line and ends with
// exit code 1.

#include "Direct3DUtil/Direct3DManager.h"
#include "Marovindle/Core/FileFailureText.h"
#include "Marovindle/Core/MarovindleApp.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Frame/ApplicationStyle.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Marovindle/Frame/MarovindleFramework.h"
#include "Marovindle/Frame/QtServices.h"
#include "Marovindle/Panes/QtText.h"
#include "Platform/Registry/Registry.h"
#include "Platform/SafeFile.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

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
            // Absolute, so that the recent files and the automatic saves name it from any folder.
            const QString path = QFileInfo(argument).absoluteFilePath();
            pArguments->commandLine.documentPath =
                CString(std::u16string(reinterpret_cast<const char16_t*>(path.utf16()), size_t(path.size())));
        } else {
            *pError = QStringLiteral("only one scene file can be opened: ") + argument;
            return false;
        }
    }
    return true;
}

// Why a picture cannot be written to the file: the reason a failed save gives the user.
QString PictureFileFailure(HRESULT result) {
    return ToQString(FileFailureReason(CStatus(StatusShortWrite, uint32_t(result))));
}

// Whether a picture can be written at the path: Qt writes pictures of the kind its name ends in, and
// the picture's save could write the file now (links followed, its folder given a new file; a FIFO
// refused without waiting). False with the reason.
bool CheckPictureTarget(const QString& path, QString* pError) {
    const QString kind = QFileInfo(path).suffix().toLower();
    if (!QImageWriter::supportedImageFormats().contains(kind.toLatin1())) {
        *pError = QStringLiteral("a picture cannot be written to %1: pictures of the kind \"%2\" cannot be "
                                 "made (give a name such as OUT.png)")
                      .arg(path, kind);
        return false;
    }
    if (const HRESULT result = Platform::CanWriteFile(QFile::encodeName(path).toStdString())) {
        *pError =
            QStringLiteral("a picture cannot be written to %1: %2").arg(path, PictureFileFailure(result));
        return false;
    }
    return true;
}

// The arguments as the application object would decode them, without one.
QStringList ArgumentList(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// How long an unattended run may take to show its first frame: far beyond what a start takes on a busy
// machine, only so that a run nobody watches ends whatever holds it.
constexpr int UnattendedRunLimitSeconds = 180;

// The picture in the kind its name ends in, made in memory first and then saved as scenes are: beside
// its target, then put in its place, so that a picture that cannot be written whole (a full disk, say)
// leaves the one that was there as it was and no file behind. False with the reason.
bool WritePicture(const QImage& picture, const QString& path, QString* pError) {
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    QImageWriter writer(&encoded, QFileInfo(path).suffix().toLower().toLatin1());
    if (!writer.write(picture)) {
        *pError = writer.errorString();
        return false;
    }
    Platform::CSafeOutputFile file;
    if (!file.Create(QFile::encodeName(path).toStdString()) ||
        !file.Write(encoded.data().constData(), uint64_t(encoded.data().size())) || !file.Commit()) {
        *pError = PictureFileFailure(file.GetResult());
        return false;
    }
    return true;
}

// Once the first frame is shown: the window's picture, then the window closes, which ends the run;
// *pWritten says whether the picture was written.
void TakeScreenshotOnFirstFrame(CMarovindleApp& app, CMainFrame& frame, const QString& path, bool* pWritten) {
    QObject::connect(&frame, &CMainFrame::FirstFramePresented, &frame, [&app, &frame, path, pWritten] {
        std::printf("first frame presented\n");
        std::fflush(stdout);
        QTimer::singleShot(300, &frame, [&app, &frame, path, pWritten] {
            QString error;
            *pWritten = WritePicture(frame.grab().toImage(), path, &error);
            if (*pWritten)
                std::printf("screenshot written: %s\n", qPrintable(path));
            else
                std::fprintf(stderr, "Marovindle: the picture could not be written to %s: %s\n",
                             qPrintable(path), qPrintable(error));
            std::printf("window title: %s\n", qPrintable(frame.windowTitle()));
            for (const QString& row : frame.GetModelPaneRows())
                std::printf("model pane: %s\n", qPrintable(row));
            std::fflush(stdout);
            // A run that makes a picture saves nothing: the closing window does not ask about changes
            // (its question would be answered "キャンセル", which would keep it open).
            for (const auto& document : app.GetDocuments())
                document->SetModifiedFlag(0);
            frame.close();
        });
    });
    QTimer::singleShot(UnattendedRunLimitSeconds * 1000, &frame, [] {
        std::fprintf(stderr, "Marovindle: no picture within %d s; the run ends\n", UnattendedRunLimitSeconds);
        QApplication::exit(1);
    });
}

// Qt ends the process in its platform plug-in when no display can be opened (exit 134, with advice
// to reinstall). While the window system starts, its messages are held: a fatal one becomes the one
// line below and exit code 1, the others are passed on once it has started.
std::vector<std::pair<QtMsgType, QString>> HeldStartMessages;

void HoldStartMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        HeldStartMessages.emplace_back(type, message);
        return;
    }
    std::fputs("Marovindle: needs a display, and none could be opened; `xvfb-run -a Marovindle FILE "
               "--screenshot OUT.png` gives it one (so does `bash scripts/run.sh`, from the source folder)\n",
               stderr);
    std::_Exit(1);
}

void PassHeldStartMessages(QtMessageHandler previous) {
    qInstallMessageHandler(previous);
    for (const auto& [type, message] : std::exchange(HeldStartMessages, {}))
        qt_message_output(type, QMessageLogContext(), message);
}

} // namespace

int main(int argc, char** argv) {
    Platform::FailWritesPastFileSizeLimit();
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
    if (!arguments.screenshot.isEmpty() && !CheckPictureTarget(arguments.screenshot, &error)) {
        std::fprintf(stderr, "Marovindle: %s\n", qPrintable(error));
        return 1;
    }
    const QtMessageHandler previousHandler = qInstallMessageHandler(HoldStartMessage);
    QApplication application(argc, argv);
    PassHeldStartMessages(previousHandler);
    SetApplicationFont();
    LimitWidgetPixmapCache();
    if (!InstallQtTranslations())
        std::fprintf(stderr, "Marovindle: Qt's Japanese translations (qtbase_ja.qm) are not installed; "
                             "its standard dialogs and buttons speak English\n");

    // A damaged file is kept aside (left in place by a run nobody watches); the main window says so.
    const bool unattended = !arguments.screenshot.isEmpty();
    Platform::CRegistry registry;
    registry.Load(Platform::CRegistry::DefaultPath("Marovindle"),
                  unattended ? Platform::CRegistry::EAccess::ReadOnly
                             : Platform::CRegistry::EAccess::ReadWrite);
    arguments.commandLine.unattended = unattended;
    CQtServices services(registry, unattended);
    CMarovindleMan& manager = CMarovindleMan::GetInstance();
    CMarovindleFramework framework(manager, services, registry, Direct3DUtil::CDirect3DManager::GetInstance(),
                                   arguments.commandLine);
    framework.WatchEndSignals();
    SApplicationServices appServices;
    appServices.platform = &services;
    appServices.framework = &framework;
    appServices.prompt = &services;
    appServices.fileChooser = &services;
    appServices.progressRunner = &services;
    appServices.userInterfaceThread = &services;
    appServices.unattended = unattended;
    int exitCode = 0;
    bool pictureWritten = false;
    {
        CMarovindleApp app(manager, appServices);
        framework.SetApplication(&app);
        const int started = app.InitInstance();
        if (started == 1) {
            if (unattended)
                TakeScreenshotOnFirstFrame(app, *framework.GetMainFrame(), arguments.screenshot,
                                           &pictureWritten);
            exitCode = QApplication::exec();
            // The window closes also when its picture could not be written: the run still failed.
            if (unattended && !pictureWritten)
                exitCode = 1;
        } else {
            if (unattended)
                std::fprintf(stderr, "Marovindle: the run ended before a picture was written\n");
            exitCode = 1;
        }
        // The documents with their windows and the render side first, then the application's exit.
        framework.DestroyMainFrame();
        app.ExitInstance();
    }
    return exitCode;
}
