// lumo-ide: the integrated development environment. Arguments: a project
// file opens the project, source files open in editors.
//   --grab FILE   saves a picture of the window once it is shown, and quits
//   --startup-time  prints the milliseconds from the start of the process to
//                   a shown, idle window (project and files open), and quits
#include "app/MainFrame.h"
#include "workspace/Version.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Milliseconds since the process started, from the kernel's record of it.
double processAgeMs()
{
    std::ifstream stat("/proc/self/stat");
    std::string field;
    for (int i = 0; i < 22 && stat >> field; ++i) {
    }
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = 0;
    uptimeFile >> uptime;
    const double startTicks = std::stod(field.empty() ? "0" : field);
    const double ticksPerSecond = 100.0;
    return (uptime - startTicks / ticksPerSecond) * 1000.0;
}

} // namespace

// What `lumo-ide --help` prints.
constexpr const char* usageText =
    "Usage: lumo-ide [PROJECT.mpj | FILE]...\n"
    "Opens the projects and files given (a project replaces the one before).\n"
    "  --version   print the version and end\n"
    "  --help      print this text and end\n";

int main(int argc, char* argv[])
{
    // Answered before the window system is reached, so they work without a
    // display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", lumo::versionLine("lumo-ide").c_str());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usageText, stdout);
            return 0;
        }
    }
    // Without a display the window system would abort the process: say so
    // and name the tool that needs none. A platform chosen on purpose
    // (offscreen, vnc, ...) is left to Qt.
    bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    for (int i = 1; i < argc; ++i)
        platformChosen = platformChosen || std::strcmp(argv[i], "-platform") == 0;
    if (!platformChosen && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("lumo-ide: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set);\n"
                   "lumo is the command-line tool, which needs none: see lumo --help\n",
                   stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumo"));
    QApplication::setApplicationName(QStringLiteral("lumo-ide"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));

    QString grabFile;
    bool startupTime = false;
    QStringList files;
    const QStringList arguments = QApplication::arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--grab") && i + 1 < arguments.size())
            grabFile = arguments[++i];
        else if (arguments[i] == QStringLiteral("--startup-time"))
            startupTime = true;
        else
            files.append(QFileInfo(arguments[i]).absoluteFilePath());
    }

    lumo::app::MainFrame frame;
    for (const QString& file : files) {
        if (file.endsWith(QStringLiteral(".mpj"), Qt::CaseInsensitive))
            frame.openProjectFile(file);
        else
            frame.dropFiles({file});
    }
    if (!grabFile.isEmpty() || startupTime)
        frame.resize(1280, 800);
    // As the last run left it (maximised or not); three quarters of the
    // screen the first time.
    frame.show();

    if (startupTime) {
        QTimer::singleShot(0, &frame, [] {
            std::printf("%.0f\n", processAgeMs());
            QApplication::quit();
        });
    } else if (!grabFile.isEmpty()) {
        QTimer::singleShot(800, &frame, [&frame, grabFile] {
            frame.grab().save(grabFile);
            QApplication::quit();
        });
    }
    return QApplication::exec();
}
