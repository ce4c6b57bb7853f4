// Debugging in the window, offscreen, on the virtual emulator: whole
// sessions through the window's own commands, the panes, the status bar,
// a removal mid-run and a build during a session.
#include "app/Commands.h"
#include "app/MainFrame.h"
#include "debugger/DebugController.h"
#include "support/RecordingPrompt.h"
#include "support/TempFolder.h"
#include "ui/SourceEditor.h"
#include "ui/debug/DebugFrontEnd.h"
#include "ui/debug/DisassemblyPane.h"
#include "ui/debug/HexView.h"
#include "ui/debug/RegistersPane.h"
#include "ui/debug/WatchPane.h"

#include <QAccessible>
#include <QDockWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QtTest>

#include <filesystem>

namespace fs = std::filesystem;
using namespace lumo;
namespace command = lumo::app::command;
namespace pane = lumo::ui::debug::paneId;

namespace {

fs::path copyExample(const test::TempFolder& temp, const char* name)
{
    fs::copy(test::binFolder() / "examples" / name, temp / name);
    return temp / name / (std::string(name) + ".mpj");
}

// A window on an example with its main source open and the virtual
// emulator attached through the environment, as a user starts it.
struct DebugWindow {
    test::TempFolder temp;
    test::RecordingPrompt prompt;
    std::unique_ptr<app::MainFrame> frame;
    ui::SourceEditor* editor = nullptr;

    explicit DebugWindow(const char* example, const char* emulator = "virtual")
    {
        qputenv("LUMO_VIRTUAL_EMULATOR", emulator);
        frame = std::make_unique<app::MainFrame>(&prompt);
        qunsetenv("LUMO_VIRTUAL_EMULATOR");
        const fs::path project = copyExample(temp, example);
        frame->openProjectFile(QString::fromStdString(project.string()));
        editor = frame->editorFor(QString::fromStdString((project.parent_path() / "main.asm").string()));
        if (editor == nullptr)
            editor = frame->activeEditor();
        frame->resize(1200, 800);
        frame->show();
    }
    ui::debug::DebugFrontEnd& debug() { return *frame->debugFrontEnd(); }
    QString status(int index) const { return frame->statusPane(index)->text(); }
    bool idle() { return !debug().commandInProgress() && debug().controller() && !debug().controller()->busy(); }
};

} // namespace

class DebugWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QSettings().clear(); }

    void anAssemblySessionThroughTheMenu()
    {
        DebugWindow window("blink52");
        QTRY_VERIFY2(window.status(2).startsWith(QStringLiteral("USB Link: On--")), qPrintable(window.status(2)));
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(!window.frame->commandEnabled(command::step));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        // Panes shown, the execution mark one instruction after the reset.
        for (int id : {pane::registers, pane::variables, pane::watch1, pane::ramB0, pane::rom, pane::disassembly})
            QVERIFY2(!window.frame->pane(id)->isHidden(), qPrintable(QString::number(id)));
        QTRY_COMPARE(window.editor->executionRow(), 36);
        QCOMPARE(window.status(3), QStringLiteral("ICE Status: Break"));
        QVERIFY(window.debug().hexView(pane::rom)->data().left(2) != QByteArray(2, '\0'));

        // Step: the next line; a watch on a register shows what the
        // Registers pane shows.
        QVERIFY(window.frame->runCommand(command::step));
        QTRY_VERIFY(window.idle() && window.editor->executionRow() == 37);
        QTreeWidgetItem* first = window.debug().registersPane()->topLevelItem(0);
        QVERIFY(first != nullptr);
        window.debug().watchPane(1)->addWatch(first->text(0));
        QCOMPARE(window.debug().watchPane(1)->topLevelItem(0)->text(1), first->text(1));

        // A breakpoint with F9 on the "btc P60" line, and Run to it.
        window.editor->goToRow(42);
        QVERIFY(window.frame->runCommand(command::breakpoint));
        QTRY_VERIFY(window.idle() && window.editor->breakpointRows().contains(42));
        QVERIFY(window.frame->runCommand(command::run));
        QTRY_VERIFY(window.idle() && window.editor->executionRow() == 42);
        // The disassembly's mark follows the PC.
        const auto pc = window.debug().controller()->currentPc();
        QCOMPARE(window.debug().disassemblyPane()->currentAddress(), std::optional<quint32>(pc));

        // Free Run and Break.
        QVERIFY(window.frame->runCommand(command::freeRun));
        QTRY_COMPARE(window.status(3), QStringLiteral("ICE Status: Free Run"));
        QVERIFY(!window.frame->commandEnabled(command::step));
        QVERIFY(window.frame->runCommand(command::breakTarget));
        QTRY_VERIFY(window.idle() && window.frame->commandEnabled(command::step));

        // Stop hides the panes and takes the mark away.
        QVERIFY(window.frame->runCommand(command::stopDebugging));
        QTRY_VERIFY(!window.debug().debugging());
        QVERIFY(window.frame->pane(pane::registers)->isHidden());
        QCOMPARE(window.editor->executionRow(), -1);
        QVERIFY(window.prompt.messages.empty());
    }

    void aRegisterEditReachesTheWatchAndTheStatusBarIsAccessible()
    {
        DebugWindow window("blink52");
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        window.debug().watchPane(0)->addWatch(QStringLiteral("40"));
        QVERIFY(window.debug().controller()->editWatchValue("40", "5A"));
        QTRY_COMPARE(window.debug().watchPane(0)->topLevelItem(0)->text(1), QStringLiteral("5A"));
        // A screen reader reads the status bar and a Registers row.
        QAccessibleInterface* link = QAccessible::queryAccessibleInterface(window.frame->statusPane(2));
        QVERIFY(link != nullptr);
        QVERIFY(link->text(QAccessible::Name).startsWith(QStringLiteral("USB Link: On")));
        QAccessibleInterface* registers = QAccessible::queryAccessibleInterface(window.debug().registersPane());
        QVERIFY(registers != nullptr);
        bool rowRead = false;
        std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
            if (node == nullptr || depth > 4 || rowRead)
                return;
            if (node->text(QAccessible::Name) == window.debug().registersPane()->topLevelItem(0)->text(0))
                rowRead = true;
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i), depth + 1);
        };
        walk(registers, 0);
        QVERIFY(rowRead);
    }

    void takingTheEmulatorAwayStopsARunningSession()
    {
        DebugWindow window("blink52");
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        QVERIFY(window.frame->runCommand(command::freeRun));
        QTRY_VERIFY(window.frame->commandEnabled(command::virtualEmulator));
        QVERIFY(window.debug().controller()->busy());
        QVERIFY(window.frame->runCommand(command::virtualEmulator));
        QTRY_VERIFY(!window.debug().debugging());
        QTRY_COMPARE(window.status(2), QStringLiteral("USB Link: Off"));
        QCOMPARE(window.prompt.messageTexts(), std::vector<std::string>{"ICE usb link disconnected!!!"});
        QVERIFY(window.frame->pane(pane::registers)->isHidden());
        QVERIFY(!window.frame->commandEnabled(command::startDebugging));
    }

    void aBuildDuringASessionStopsItFirst()
    {
        DebugWindow window("blink52");
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        QVERIFY(window.frame->runCommand(command::build));
        QVERIFY(!window.debug().debugging());
        QVERIFY(window.frame->waitForBuild(60000));
        QVERIFY(window.editor->executionRow() == -1);
    }

    void refusedStartsShowTheirMessage_data()
    {
        QTest::addColumn<QString>("example");
        QTest::addColumn<QString>("emulator");
        QTest::addColumn<QString>("message");
        QTest::newRow("kind") << "blink52" << "virtual,kind=mtp" << "IDE Type Err!";
        QTest::newRow("board") << "blink52" << "virtual,board=6" << "请更换仿真上板KV01或KV03";
        QTest::newRow("chip") << "pages54" << "virtual" << "Current MCU type not supported";
        QTest::newRow("firmware") << "blink52" << "virtual,version=0.1.4.0-230315" << "请升级固件！";
    }

    void refusedStartsShowTheirMessage()
    {
        QFETCH(QString, example);
        QFETCH(QString, emulator);
        QFETCH(QString, message);
        DebugWindow window(qPrintable(example), qPrintable(emulator));
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        const QString before = window.status(3);
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(!window.debug().commandInProgress());
        QVERIFY(!window.debug().debugging());
        const std::vector<std::string> shown = window.prompt.messageTexts();
        QVERIFY2(shown == std::vector<std::string>{message.toStdString()},
                 shown.empty() ? "nothing" : shown.front().c_str());
        QVERIFY(window.frame->pane(pane::registers)->isHidden());
        QCOMPARE(window.status(3), before);
    }

    // Debug > Log Link Traffic shows the pane and each exchange in it; off,
    // the log stays as it is.
    void theLogShowsTheLinksTrafficWhileAsked()
    {
        DebugWindow window("blink52");
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        auto* log = qobject_cast<QPlainTextEdit*>(window.frame->pane(pane::log)->widget());
        QVERIFY(log != nullptr);
        QVERIFY(window.frame->runCommand(command::logLinkTraffic));
        QVERIFY(window.frame->commandChecked(command::logLinkTraffic));
        QVERIFY(!window.frame->pane(pane::log)->isHidden());
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        // The start sets the chip's type first: request and acknowledgement.
        QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("> 41 00 05 52 01 00 00 E0")));
        QVERIFY(log->toPlainText().contains(QStringLiteral("< 41 00 05 A1")));
        QVERIFY(window.frame->runCommand(command::logLinkTraffic));
        QVERIFY(!window.frame->commandChecked(command::logLinkTraffic));
        QCoreApplication::processEvents();
        const QString before = log->toPlainText();
        QVERIFY(window.frame->runCommand(command::step));
        QTRY_VERIFY(window.idle());
        QCoreApplication::processEvents();
        QCOMPARE(log->toPlainText(), before);
    }

    // Closing the window while the target runs ends at once: the worker may
    // be waiting for the window's thread when the window goes.
    void closingDuringARunEndsAtOnce()
    {
        DebugWindow window("blink52");
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        QVERIFY(window.frame->runCommand(command::run));
        QTRY_VERIFY(window.debug().controller()->busy());
        // A deadlock here hangs the test until its time-out.
        QVERIFY(window.frame->close());
        window.frame.reset();
    }
};

QTEST_MAIN(DebugWindowTest)
#include "DebugWindowTest.moc"
