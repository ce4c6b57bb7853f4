// Takes the README's pictures of the IDE: the main window with a project
// open after a build, the document split in four views, the project sheet's two pages, the editor showing
// a source with Chinese comments, and a debugging session stopped at a
// breakpoint on the virtual emulator (with Watch 1, RAM B0, ROM and the
// disassembly in front in turn), and a mistake the live analysis marks.
//   lumo_screenshots OUTPUT_FOLDER     (run with a display, e.g. under Xvfb;
//                                       QT_SCALE_FACTOR=2 for the 2x set)
#include "app/Commands.h"
#include "app/EditorPage.h"
#include "app/MainFrame.h"
#include "debugger/DebugController.h"
#include "ui/debug/DebugFrontEnd.h"
#include "ui/debug/WatchPane.h"
#include "ui/ProjectSheetDialog.h"
#include "ui/SourceEditor.h"
#include "workspace/ProjectSheet.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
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

// Runs the event loop until `done` holds, for at most `limit` ms.
template <typename Condition>
bool settleUntil(Condition done, int limit)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limit)
            return false;
        settle(20);
    }
    return true;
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
        frame.workspace().breakpoints.toggle(editor->path().toStdString(), 40);
        editor->goToRow(36);
    }
    frame.runCommand(33022); // Build
    frame.waitForBuild(30000);
    settle(500);
    frame.grab().save(output.filePath(QStringLiteral("main-window.png")));

    // The document in two by two views, each scrolled to its own place.
    frame.runCommand(lumo::app::command::splitHorizontally);
    frame.runCommand(lumo::app::command::splitVertically);
    if (auto* page = lumo::app::EditorPage::of(frame.activeEditor())) {
        const QList<lumo::ui::SourceEditor*> views = page->views();
        const int rows[] = {1, 23, 36, 44};
        for (int i = 0; i < views.size() && i < 4; ++i)
            views[i]->setFirstVisibleLine(rows[i] - 1);
    }
    settle(500);
    frame.grab().save(output.filePath(QStringLiteral("editor-split.png")));
    frame.runCommand(lumo::app::command::splitHorizontally);
    frame.runCommand(lumo::app::command::splitVertically);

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

    // Debugging on the virtual emulator: a breakpoint on "btc P60", Run to
    // it, watches on the program's RAM bytes.
    namespace command = lumo::app::command;
    namespace pane = lumo::ui;
    lumo::ui::debug::DebugFrontEnd& debug = *frame.debugFrontEnd();
    const auto idle = [&debug] {
        return !debug.commandInProgress() && debug.controller() != nullptr && !debug.controller()->busy();
    };
    frame.runCommand(command::virtualEmulator);
    frame.openDocument((folder / "main.asm").string());
    lumo::ui::SourceEditor* editor = frame.editorFor(QString::fromStdString((folder / "main.asm").string()));
    if (editor == nullptr || !settleUntil([&] { return frame.commandEnabled(command::startDebugging); }, 10000)) {
        std::fprintf(stderr, "lumo_screenshots: the virtual emulator did not come\n");
        return 1;
    }
    // The first picture's breakpoint goes; two further down come.
    const std::string source = (folder / "main.asm").string();
    for (const int row : {40, 42, 45})
        frame.workspace().breakpoints.toggle(source, row);
    editor->goToRow(42);
    frame.runCommand(command::startDebugging);
    settleUntil([&] { return debug.debugging() && idle(); }, 10000);
    frame.runCommand(command::run);
    if (!settleUntil([&] { return idle() && editor->executionRow() == 42; }, 10000)) {
        std::fprintf(stderr, "lumo_screenshots: the session did not stop at the breakpoint (row %d, %s)\n",
                     editor->executionRow(), qPrintable(frame.statusPane(lumo::app::StatusPaneId::runState)->text()));
        return 1;
    }
    for (const char* name : {"FLAGS", "READY", "count", "presses"})
        debug.watchPane(0)->addWatch(QString::fromLatin1(name));
    editor->setFocus();
    const struct {
        int pane;
        const char* file;
    } pictures[] = {{pane::watch1Pane, "debug-session.png"},
                    {pane::ramB0Pane, "debug-ram.png"},
                    {pane::romPane, "debug-rom.png"},
                    {pane::disassemblyPane, "debug-disassembly.png"},
                    {pane::pinsPane, "debug-pins.png"}};
    for (const auto& picture : pictures) {
        frame.pane(picture.pane)->raise();
        settle(500);
        frame.grab().save(output.filePath(QString::fromLatin1(picture.file)));
    }
    // The same stop in a window of 1024 x 768: the status bar whole.
    const QSize size = frame.size();
    frame.pane(pane::watch1Pane)->raise();
    frame.resize(1024, 768);
    settle(500);
    frame.grab().save(output.filePath(QStringLiteral("debug-1024.png")));
    frame.resize(size);
    settle(300);
    frame.runCommand(command::stopDebugging);
    settleUntil([&] { return !debug.debugging(); }, 5000);

    // A mistake typed into the source, underlined before any build.
    editor->setSelection(36, 12, 36, 14);
    editor->replaceSelectedText(QStringLiteral("iww"));
    settleUntil([&] { return !editor->diagnosticRows().isEmpty(); }, 5000);
    editor->goToRow(37);
    frame.pane(pane::watch1Pane)->hide();
    frame.pane(212)->raise(); // the build pane: no build has run
    settle(500);
    frame.grab().save(output.filePath(QStringLiteral("live-analysis.png")));

    // The C example built by the C toolchain, stopped at a breakpoint on a
    // C line after eight rounds, with the Variables pane. The mistake goes
    // first, so the project closes without a question.
    editor->undo();
    settle(200);
    const fs::path cFolder = fs::path(temp.path().toStdString()) / "counterc";
    fs::copy(examples / "counterc", cFolder);
    frame.openProjectFile(QString::fromStdString((cFolder / "counterc.mpj").string()));
    frame.runCommand(33022); // Build
    if (!frame.waitForBuild(60000) || !frame.workspace().lastBuildOk) {
        std::fprintf(stderr, "lumo_screenshots: the C example did not build (is the C toolchain installed?)\n");
        return 1;
    }
    frame.openDocument((cFolder / "main.c").string());
    lumo::ui::SourceEditor* cEditor = frame.editorFor(QString::fromStdString((cFolder / "main.c").string()));
    if (cEditor == nullptr)
        return 1;
    frame.workspace().breakpoints.toggle(cEditor->path().toStdString(), 19);
    frame.runCommand(command::startDebugging);
    settleUntil([&] { return debug.debugging() && idle(); }, 10000);
    frame.runCommand(command::run);
    if (!settleUntil([&] { return idle() && cEditor->executionRow() == 19; }, 10000)) {
        std::fprintf(stderr, "lumo_screenshots: the C session did not stop at its breakpoint\n");
        return 1;
    }
    frame.pane(pane::variablesPane)->raise();
    cEditor->setFocus();
    settle(500);
    frame.grab().save(output.filePath(QStringLiteral("debug-c.png")));
    frame.runCommand(command::stopDebugging);
    settleUntil([&] { return !debug.debugging(); }, 5000);
    return 0;
}
