// Takes the README's pictures of the IDE: the main window with a project
// open after a build, the project sheet's two pages, and the editor showing
// a source with Chinese comments.
//   lumo_screenshots OUTPUT_FOLDER     (run with a display, e.g. under Xvfb)
#include "app/MainFrame.h"
#include "ui/ProjectSheetDialog.h"
#include "ui/SourceEditor.h"
#include "workspace/ProjectSheet.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <filesystem>

namespace {

void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumo"));
    QApplication::setApplicationName(QStringLiteral("lumo-screenshots"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumo_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir temp;
    namespace fs = std::filesystem;
    const fs::path examples = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "examples";
    const fs::path folder = fs::path(temp.path().toStdString()) / "blink52";
    fs::copy(examples / "blink52", folder);

    lumo::app::MainFrame frame;
    frame.resize(1280, 800);
    frame.show();
    frame.openProjectFile(QString::fromStdString((folder / "blink52.mpj").string()));
    frame.openDocument((folder / "main.asm").string());
    if (auto* editor = frame.activeEditor()) {
        editor->toggleBookmark(36);
        editor->toggleBreakpoint(40);
        editor->goToRow(36);
    }
    frame.runCommand(33022); // Build
    frame.waitForBuild(30000);
    settle(500);
    frame.grab().save(output.filePath(QStringLiteral("main-window.png")));

    // The project sheet as New Project shows it, on a model of the catalogue.
    lumo::ProjectWorkspace& workspace = frame.workspace();
    {
        lumo::ProjectWorkspace fresh;
        fresh.catalogue.load(workspace.installFolder);
        fresh.language = lumo::languageAssembly;
        lumo::ProjectSheet sheet(fresh, lumo::ProjectSheet::Flow::NewProject);
        lumo::app::QtPrompt prompt(&frame);
        lumo::ui::ProjectSheetDialog dialog(sheet, prompt, &frame);
        dialog.resize(620, 480);
        dialog.show();
        dialog.selectModel(QStringLiteral("LU5301"));
        settle(300);
        dialog.grab().save(output.filePath(QStringLiteral("project-sheet-mcu.png")));
        dialog.pages()->setCurrentIndex(1);
        settle(300);
        dialog.grab().save(output.filePath(QStringLiteral("project-sheet-options.png")));
    }

    // A source written in GBK with Chinese comments.
    const QByteArray gbk =
        "; \xB5\xC6\xC9\xC1\xCB\xB8\xB3\xCC\xD0\xF2\xA3\xBA\xC3\xBF\xB4\xCE\xD1\xAD\xBB\xB7\xB7\xAD\xD7\xAA P6.0\r\n"
        "            include LU5201.ash\r\n\r\n"
        "DELAY       equ     32                  ; \xD1\xD3\xCA\xB1\xB4\xCE\xCA\xFD\r\n"
        "count       db      ?                   ; \xBC\xC6\xCA\xFD\xC6\xF7\r\n\r\n"
        "            org     0x10\r\n"
        "start:      mov     a,@0xFE             ; P6.0 \xCE\xAA\xCA\xE4\xB3\xF6\r\n"
        "            iw      P6\r\n"
        "loop:       bts     P60                 ; \xB5\xE3\xC1\xC1 LED\r\n"
        "            mov     a,@DELAY\r\n"
        "            mov     count,a\r\n"
        "@@:         dj      count               ; \xB5\xC8\xB4\xFD\r\n"
        "            jmp     @@\r\n"
        "            btc     P60                 ; \xCF\xA8\xC3\xF0 LED\r\n"
        "            jmp     loop\r\n";
    const QString chinese = QString::fromStdString((folder / "chinese.asm").string());
    QFile file(chinese);
    file.open(QIODevice::WriteOnly);
    file.write(gbk);
    file.close();
    frame.openDocument(chinese.toStdString());
    settle(500);
    frame.grab().save(output.filePath(QStringLiteral("editor-chinese.png")));
    return 0;
}
