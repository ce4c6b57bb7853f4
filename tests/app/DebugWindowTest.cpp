// Debugging in the window, offscreen, on the virtual emulator: whole
// sessions through the window's own commands, the panes, the status bar,
// a removal mid-run and a build during a session.
#include "app/Commands.h"
#include "app/MainFrame.h"
#include "debugger/DebugController.h"
#include "support/RecordingPrompt.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "ui/BuildPane.h"
#include "ui/SourceEditor.h"
#include "ui/debug/DebugFrontEnd.h"
#include "ui/debug/DisassemblyPane.h"
#include "ui/debug/HexView.h"
#include "ui/debug/PinsPane.h"
#include "ui/debug/RegistersPane.h"
#include "ui/debug/VariablesPane.h"
#include "ui/debug/WatchPane.h"

#include <QAccessible>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <filesystem>

namespace fs = std::filesystem;
using namespace lumo;
namespace command = lumo::app::command;
namespace pane = lumo::ui;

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
    QString status(app::StatusPaneId pane) const { return frame->statusPane(pane)->text(); }
    bool idle() { return !debug().commandInProgress() && debug().controller() && !debug().controller()->busy(); }
};

// Types `text` into a cell's in-place editor and presses Enter, as a user does.
void typeInto(QTreeWidget& tree, QTreeWidgetItem* row, int column, const QString& text)
{
    tree.editItem(row, column);
    auto* editor = tree.viewport()->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(tree.viewport()->findChild<QLineEdit*>() == nullptr);
}

// A drag of `data` entering the list and dropped on it.
void dropOnto(QAbstractItemView& list, const QMimeData& data)
{
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(QPoint(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &drop);
}

} // namespace

class DebugWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QSettings().clear(); }

    void anAssemblySessionThroughTheMenu()
    {
        DebugWindow window("blink52");
        QTRY_VERIFY2(window.status(app::StatusPaneId::link).startsWith(QStringLiteral("USB Link: On--")), qPrintable(window.status(app::StatusPaneId::link)));
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(!window.frame->commandEnabled(command::step));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        // Panes shown, the execution mark one instruction after the reset.
        for (int id : {pane::registersPane, pane::variablesPane, pane::watch1Pane, pane::ramB0Pane, pane::romPane, pane::disassemblyPane})
            QVERIFY2(!window.frame->pane(id)->isHidden(), qPrintable(QString::number(id)));
        QTRY_COMPARE(window.editor->executionRow(), 36);
        QTRY_COMPARE(window.status(app::StatusPaneId::runState), QStringLiteral("ICE Status: Break"));
        QVERIFY(window.debug().hexView(pane::romPane)->data().left(2) != QByteArray(2, '\0'));

        // Step: the next line; a watch on a register shows what the
        // Registers pane shows.
        QVERIFY(window.frame->runCommand(command::step));
        QTRY_VERIFY(window.idle() && window.editor->executionRow() == 37);
        QTreeWidgetItem* first = window.debug().registersPane()->topLevelItem(ui::debug::RegistersPane::coreRows);
        QVERIFY(first != nullptr);
        window.debug().watchPane(1)->addWatch(first->text(0));
        QCOMPARE(window.debug().watchPane(1)->topLevelItem(0)->text(1), first->text(1));

        // A breakpoint with F9 on the "btc P60" line, and Run to it.
        window.editor->goToRow(42);
        QVERIFY(window.frame->runCommand(command::breakpoint));
        QTRY_VERIFY(window.idle() && window.editor->breakpointRows().contains(42));
        QVERIFY(window.frame->runCommand(command::run));
        QTRY_VERIFY(window.idle() && window.editor->executionRow() == 42);
        // The disassembly's mark follows the PC (its refresh comes after
        // the stop's).
        const auto pc = window.debug().controller()->currentPc();
        QTRY_COMPARE(window.debug().disassemblyPane()->currentAddress(), std::optional<quint32>(pc));

        // Free Run and Break.
        QVERIFY(window.frame->runCommand(command::freeRun));
        QTRY_COMPARE(window.status(app::StatusPaneId::runState), QStringLiteral("ICE Status: Free Run"));
        QVERIFY(!window.frame->commandEnabled(command::step));
        QVERIFY(window.frame->runCommand(command::breakTarget));
        QTRY_VERIFY(window.idle() && window.frame->commandEnabled(command::step));

        // Stop hides the panes and takes the mark away.
        QVERIFY(window.frame->runCommand(command::stopDebugging));
        QTRY_VERIFY(!window.debug().debugging());
        QVERIFY(window.frame->pane(pane::registersPane)->isHidden());
        QCOMPARE(window.editor->executionRow(), -1);
        QVERIFY(window.prompt.messages.empty());
    }

    // The C example as a user meets it: F7 builds it with Lumo's C
    // toolchain, Start Debugging stops on main's first line, Step goes into
    // util.c (its editor opens) and back, and the Variables pane shows what
    // the program computed at a breakpoint on a C line.
    void aCSessionStepsByCLinesAcrossFiles()
    {
        if (!fs::exists(test::binFolder() / "libexec" / "sdcc" / "bin" / "sdcc"))
            QSKIP("the C compiler is not installed; ./dev.sh test installs it");
        DebugWindow window("counterc");
        QVERIFY(window.frame->runCommand(command::build));
        QVERIFY(window.frame->waitForBuild(60000));
        QVERIFY2(window.frame->workspace().lastBuildOk, qPrintable(window.frame->buildPane()->toPlainText()));
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        const fs::path folder = fs::path(window.frame->workspace().folder);
        const QString mainPath = QString::fromStdString((folder / "main.c").string());
        const QString utilPath = QString::fromStdString((folder / "util.c").string());
        QTRY_VERIFY(window.frame->editorFor(mainPath) != nullptr);
        ui::SourceEditor* main = window.frame->editorFor(mainPath);
        QTRY_COMPARE(main->executionRow(), 14);
        QVERIFY(!window.frame->pane(pane::variablesPane)->isHidden());

        QVERIFY(window.frame->runCommand(command::step));
        QTRY_VERIFY(window.idle() && main->executionRow() == 15);
        QVERIFY(window.frame->runCommand(command::step));
        QTRY_VERIFY(window.idle() && window.frame->editorFor(utilPath) != nullptr);
        QTRY_COMPARE(window.frame->editorFor(utilPath)->executionRow(), 5);
        QVERIFY(window.frame->runCommand(command::stepOut));
        QTRY_VERIFY(window.idle() && main->executionRow() == 15);

        // F9 on "port_image = ticks;" and Run to it: eight rounds done.
        main->goToRow(19);
        QVERIFY(window.frame->runCommand(command::breakpoint));
        QTRY_VERIFY(window.idle() && main->breakpointRows().contains(19));
        QVERIFY(window.frame->runCommand(command::run));
        QTRY_VERIFY(window.idle() && main->executionRow() == 19);
        std::map<QString, QString> values;
        QTreeWidget* variables = window.debug().variablesPane();
        QTRY_VERIFY(variables->topLevelItemCount() >= 3);
        for (int row = 0; row < variables->topLevelItemCount(); ++row)
            values[variables->topLevelItem(row)->text(0)] = variables->topLevelItem(row)->text(1);
        QCOMPARE(values[QStringLiteral("ticks")], QStringLiteral("24"));
        QCOMPARE(values[QStringLiteral("total")], QStringLiteral("00DC"));
        QVERIFY(window.prompt.messages.empty());
        QVERIFY(window.frame->runCommand(command::stopDebugging));
        QTRY_VERIFY(!window.debug().debugging());
    }

    // The Pins pane of blink52 (P60 drives the LED, the key is on P61): the
    // directions the program set, the key pressed by a click, and the
    // program counting it. An output does not take a click.
    void thePinsPaneShowsThePortsAndAClickPressesTheKey()
    {
        DebugWindow window("blink52");
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        QVERIFY(!window.frame->pane(pane::pinsPane)->isHidden());
        ui::debug::PinsPane& pins = *window.debug().pinsPane();
        const auto spoken = [&](int port, int bit) {
            QTableWidgetItem* cell = pins.cell(port, bit);
            return cell != nullptr ? cell->data(Qt::AccessibleTextRole).toString() : QStringLiteral("no cell");
        };
        // After the reset every pin is an input.
        QCOMPARE(spoken(6, 0), QStringLiteral("P60 input 0"));
        window.editor->goToRow(40); // loop: after "iw P6"
        QVERIFY(window.frame->runCommand(command::breakpoint));
        QTRY_VERIFY(window.idle() && window.editor->breakpointRows().contains(40));
        QVERIFY(window.frame->runCommand(command::run));
        QTRY_VERIFY(window.idle() && window.editor->executionRow() == 40);
        QTRY_COMPARE(spoken(6, 0), QStringLiteral("P60 output 0"));
        QCOMPARE(spoken(6, 1), QStringLiteral("P61 input 0"));
        QCOMPARE(spoken(5, 7), QStringLiteral("P57 input 0"));
        QVERIFY(pins.cell(6, 1)->background().color() != pins.cell(6, 0)->background().color());

        // A click on the output: nothing asked of the emulator.
        QSignalSpy toggles(&pins, &ui::debug::PinsPane::pinToggled);
        QTableWidget& table = *pins.table();
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualItemRect(pins.cell(6, 0)).center());
        QCOMPARE(toggles.count(), 0);
        // A click on the key presses it; the run then reaches the count.
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualItemRect(pins.cell(6, 1)).center());
        QCOMPARE(toggles.count(), 1);
        QCOMPARE(spoken(6, 1), QStringLiteral("P61 input 1"));
        QVERIFY(window.frame->runCommand(command::breakpoint)); // off at 40
        QTRY_VERIFY(window.idle() && !window.editor->breakpointRows().contains(40));
        window.editor->goToRow(47); // ij presses
        QVERIFY(window.frame->runCommand(command::breakpoint));
        QTRY_VERIFY(window.idle() && window.editor->breakpointRows().contains(47));
        QVERIFY(window.frame->runCommand(command::run));
        QTRY_VERIFY(window.idle() && window.editor->executionRow() == 47);
        QCOMPARE(spoken(6, 1), QStringLiteral("P61 input 1"));
        // The pane is read by its accessible name.
        QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(&pins);
        QVERIFY(pane != nullptr);
        QCOMPARE(pane->text(QAccessible::Name), QStringLiteral("Pins"));
    }

    // A stimulus file named in the virtual emulator's settings presses the
    // key at every start; one naming no pin of the chip stops the start
    // with the reason.
    void aStimulusInTheSettingsPressesTheKey()
    {
        DebugWindow window("blink52", "virtual,stimulus=key.stim");
        const fs::path file = window.temp / "blink52" / "key.stim";
        window.temp.write("blink52/key.stim", "1000 P61 1\n");
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        // A breakpoint set before the start: the editor's mark is its view.
        window.frame->workspace().breakpoints.toggle(window.editor->path().toStdString(), 47); // ij presses
        QTRY_VERIFY(window.editor->breakpointRows().contains(47));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        QVERIFY(window.frame->runCommand(command::run));
        QTRY_VERIFY(window.idle() && window.editor->executionRow() == 47);
        QCOMPARE(window.debug().pinsPane()->cell(6, 1)->data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("P61 input 1"));
        QVERIFY(window.frame->runCommand(command::stopDebugging));
        QTRY_VERIFY(!window.debug().debugging() && window.frame->commandEnabled(command::startDebugging));

        window.temp.write("blink52/key.stim", "10 P99 1\n");
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(!window.prompt.messages.empty());
        QCOMPARE(window.prompt.messageTexts(),
                 std::vector<std::string>{file.string() + ": line 1: the chip has no pin 'P99'"});
        QVERIFY(!window.debug().debugging());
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
        QAccessibleInterface* link = QAccessible::queryAccessibleInterface(window.frame->statusPane(app::StatusPaneId::link));
        QVERIFY(link != nullptr);
        QVERIFY2(link->text(QAccessible::Name).startsWith(QStringLiteral("USB Link: On")), qPrintable(link->text(QAccessible::Name) + " / " + window.status(app::StatusPaneId::link)));
        QAccessibleInterface* registers = QAccessible::queryAccessibleInterface(window.debug().registersPane());
        QVERIFY(registers != nullptr);
        bool rowRead = false;
        std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
            if (node == nullptr || depth > 4 || rowRead)
                return;
            if (node->text(QAccessible::Name) == window.debug().registersPane()->topLevelItem(ui::debug::RegistersPane::coreRows)->text(0))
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
        QTRY_COMPARE(window.status(app::StatusPaneId::link), QStringLiteral("USB Link: Off"));
        QTRY_COMPARE(window.prompt.messageTexts(), std::vector<std::string>{"ICE usb link disconnected!!!"});
        QVERIFY(window.frame->pane(pane::registersPane)->isHidden());
        QVERIFY(!window.frame->commandEnabled(command::startDebugging));
    }

    // Build asks before it ends the session; Rebuild builds and starts the
    // session again without asking. While debugging, Rebuild and Project
    // Options are usable, and neither is while a build runs.
    void aBuildDuringASession()
    {
        DebugWindow window("blink52");
        app::MainFrame& frame = *window.frame;
        QTRY_VERIFY(frame.commandEnabled(command::startDebugging));
        QVERIFY(!frame.commandEnabled(command::rebuild));
        QVERIFY(frame.runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        QVERIFY(frame.commandEnabled(command::rebuild));
        QVERIFY(frame.commandEnabled(command::projectOptions));

        // No: nothing happens.
        window.prompt.answers.push_back(false);
        QVERIFY(frame.runCommand(command::build));
        QCOMPARE(window.prompt.questions, std::vector<std::string>{"Stop debugging?"});
        QVERIFY(window.debug().debugging());
        QVERIFY(!frame.buildRunning());

        // Steps counted, then Rebuild: the same program runs again from its
        // start, the counters from 0.
        QVERIFY(frame.runCommand(command::step));
        QTRY_VERIFY(window.idle() && window.status(app::StatusPaneId::cycles).startsWith(QStringLiteral("Instructions: 1 ")));
        QVERIFY(frame.runCommand(command::rebuild));
        QCOMPARE(window.prompt.questions.size(), std::size_t{1});
        // The build thread ends only when this thread hears of it.
        QVERIFY(frame.buildRunning());
        for (int id : {command::rebuild, command::build, command::projectOptions, command::openProject})
            QVERIFY2(!frame.commandEnabled(id), qPrintable(QString::number(id)));
        QVERIFY(frame.commandEnabled(command::stopBuild));
        QVERIFY(frame.waitForBuild(60000));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        QTRY_COMPARE(window.editor->executionRow(), 36);
        QTRY_COMPARE(window.status(app::StatusPaneId::cycles), QStringLiteral("Instructions: 0  Cycles: 0"));

        // Yes: the session ends, the build runs and nothing restarts it.
        window.prompt.answers.push_back(true);
        QVERIFY(frame.runCommand(command::build));
        QCOMPARE(window.prompt.questions.size(), std::size_t{2});
        QVERIFY(!window.debug().debugging());
        QVERIFY(frame.waitForBuild(60000));
        QVERIFY(frame.workspace().lastBuildOk);
        QVERIFY(!window.debug().debugging());
        QCOMPARE(window.editor->executionRow(), -1);
        QVERIFY(!frame.commandEnabled(command::rebuild));
    }

    void refusedStartsShowTheirMessage_data()
    {
        QTest::addColumn<QString>("example");
        QTest::addColumn<QString>("emulator");
        QTest::addColumn<QString>("message");
        QTest::newRow("kind") << "blink52" << "virtual,kind=mtp" << "IDE Type Err!";
        QTest::newRow("board") << "blink52" << "virtual,board=6" << "请更换仿真上板KV01或KV03";
        QTest::newRow("firmware") << "blink52" << "virtual,version=0.1.4.0-230315" << "请升级固件！";
    }

    void refusedStartsShowTheirMessage()
    {
        QFETCH(QString, example);
        QFETCH(QString, emulator);
        QFETCH(QString, message);
        DebugWindow window(qPrintable(example), qPrintable(emulator));
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        const QString before = window.status(app::StatusPaneId::runState);
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(!window.debug().commandInProgress());
        QVERIFY(!window.debug().debugging());
        const std::vector<std::string> shown = window.prompt.messageTexts();
        QVERIFY2(shown == std::vector<std::string>{message.toStdString()},
                 shown.empty() ? "nothing" : shown.front().c_str());
        // The start ran off the window's thread; its message was shown on it.
        QCOMPARE(window.prompt.callsOffThread(), 0);
        QVERIFY(window.frame->pane(pane::registersPane)->isHidden());
        QCOMPARE(window.status(app::StatusPaneId::runState), before);
    }

    // A register dragged onto a watch list shows what the Registers pane
    // shows. A value typed into a watch goes into the RAM copy, so every
    // pane shows it at once; the emulator has no command that writes the
    // target's RAM, so the next stop shows the target's value again. The
    // value of a register that changed is red, and black after a stop that
    // left it.
    void dragsAndEditsOfTheRamCopy()
    {
        DebugWindow window("blink52");
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        ui::debug::RegistersPane& registers = *window.debug().registersPane();
        ui::debug::WatchPane& watch = *window.debug().watchPane(1);
        QTreeWidgetItem* first = registers.topLevelItem(ui::debug::RegistersPane::coreRows);
        std::unique_ptr<QMimeData> dragged(registers.model()->mimeData({registers.indexFromItem(first, 0)}));
        QVERIFY(dragged != nullptr);
        dropOnto(watch, *dragged);
        QCOMPARE(watch.names(), QStringList{first->text(0)});
        QCOMPARE(watch.topLevelItem(0)->text(1), first->text(1));

        // RAM byte 0x50 in two watch lists; one of them edited in place.
        watch.addWatch(QStringLiteral("50"));
        ui::debug::WatchPane& other = *window.debug().watchPane(2);
        other.addWatch(QStringLiteral("50"));
        // The stop's last refresh is in before the cell is edited.
        QTRY_VERIFY(window.debug().controller()->waitIdle(std::chrono::milliseconds(0)));
        QCoreApplication::processEvents();
        typeInto(watch, watch.topLevelItem(1), 1, QStringLiteral("5A"));
        QCOMPARE(window.debug().controller()->ramCopy().at(0x50), std::uint8_t{0x5A});
        QTRY_COMPARE(other.topLevelItem(0)->text(1), QStringLiteral("5A"));
        QCOMPARE(watch.topLevelItem(1)->text(1), QStringLiteral("5A"));

        // Step: "mov a,@0xFE" changes the accumulator; the RAM read at the
        // stop brings the target's 00 back.
        QVERIFY(window.frame->runCommand(command::step));
        QTRY_VERIFY(window.idle() && window.editor->executionRow() == 37);
        QTRY_COMPARE(other.topLevelItem(0)->text(1), QStringLiteral("00"));
        // The core's rows: the accumulator, and the whole PC (LU5201's 1K
        // words take three digits).
        QCOMPARE(registers.topLevelItem(0)->text(0), QStringLiteral("A"));
        QCOMPARE(registers.topLevelItem(0)->text(1), QStringLiteral("FE"));
        QCOMPARE(registers.topLevelItem(1)->text(0), QStringLiteral("PC"));
        QCOMPARE(registers.topLevelItem(1)->text(1),
                 QStringLiteral("%1").arg(window.debug().controller()->currentPc(), 3, 16, QLatin1Char('0')).toUpper());
        // "iw P6": a value is red exactly when this stop changed it.
        QStringList before;
        for (int i = 0; i < registers.topLevelItemCount(); ++i)
            before.append(registers.topLevelItem(i)->text(1));
        QVERIFY(window.frame->runCommand(command::step));
        QTRY_VERIFY(window.idle() && window.editor->executionRow() == 38);
        int changed = 0;
        for (int i = 0; i < registers.topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = registers.topLevelItem(i);
            const bool differs = row->text(1) != before.at(i);
            changed += differs ? 1 : 0;
            QCOMPARE(row->foreground(1).color(), differs ? QColor(255, 0, 0) : QColor(0, 0, 0));
        }
        QVERIFY(changed > 0);
        QVERIFY(window.prompt.messages.empty());
    }

    // On a chip whose RAM B0 view holds 256 bytes, Enter in the view puts
    // the typed bytes into the RAM copy: a watch on the byte shows them.
    // The virtual emulator, attached before the project opened, takes the
    // kind this chip needs (the reprogrammable one).
    // Another project during a session: the session ends first, after a
    // question ("no" keeps it), and the new project's session starts with
    // its own registers, program and pins: blink52 and ticks52 run on the
    // same chip, whose emulator keeps its core between them.
    void aProjectChangeEndsTheSession()
    {
        DebugWindow window("blink52");
        const fs::path ticks = copyExample(window.temp, "ticks52");
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        ui::debug::PinsPane& pins = *window.debug().pinsPane();
        QTableWidget& table = *pins.table();
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualItemRect(pins.cell(6, 1)).center());
        QCOMPARE(pins.cell(6, 1)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("P61 input 1"));
        const std::string blink = window.frame->workspace().filePath;

        window.prompt.answers = {false};
        QVERIFY(!window.frame->openProjectFile(QString::fromStdString(ticks.string())));
        QCOMPARE(window.prompt.questions.back(), std::string("Stop debugging?"));
        QVERIFY(window.debug().debugging());
        QCOMPARE(window.frame->workspace().filePath, blink);

        window.prompt.answers = {true};
        QVERIFY(window.frame->openProjectFile(QString::fromStdString(ticks.string())));
        QVERIFY(!window.debug().debugging());
        QVERIFY(!window.frame->commandEnabled(command::step));
        QVERIFY(window.frame->pane(pane::registersPane)->isHidden());
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        QCOMPARE(window.debug().stopView().program->files, window.frame->builder().program.files);
        QCOMPARE(pins.cell(6, 1)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("P61 input 0"));

        // Close Project asks too; afterwards nothing steps.
        window.prompt.answers = {true};
        QVERIFY(window.frame->runCommand(command::closeProject));
        QVERIFY(!window.debug().debugging());
        QVERIFY(!window.frame->commandEnabled(command::step));
        QVERIFY(!window.frame->commandEnabled(command::startDebugging));
    }

    // Stop Debugging's keys: the one the menu shows is left alone by the
    // desktops, Alt+F4 (which a window manager takes to close the window)
    // still works where it reaches the window. Both stop a session.
    void stopDebuggingHasAKeyTheDesktopLeavesAlone()
    {
        DebugWindow window("table53");
        const QList<QKeySequence> keys{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F4), QKeySequence(Qt::ALT | Qt::Key_F4)};
        QCOMPARE(window.frame->action(command::stopDebugging)->shortcuts(), keys);
        QApplication::setActiveWindow(window.frame.get());
        QVERIFY(QTest::qWaitForWindowActive(window.frame.get()));
        for (const QKeySequence& key : keys) {
            QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
            QVERIFY(window.frame->runCommand(command::startDebugging));
            QTRY_VERIFY(window.debug().debugging() && window.idle());
            window.editor->setFocus();
            QTest::keySequence(window.editor, key);
            QTRY_VERIFY2(!window.debug().debugging(), qPrintable(key.toString()));
        }
    }

    // At 1024 x 768 the status bar shows the chip, the link, the run state,
    // the work mode, the supply and the counters whole; the counters'
    // digits are grouped.
    void theStatusBarFitsItsTextsAt1024()
    {
        DebugWindow window("timer55");
        window.frame->resize(1024, 768);
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        // A run long enough for thousands of cycles, broken.
        QVERIFY(window.frame->runCommand(command::freeRun));
        QTest::qWait(50);
        QVERIFY(window.frame->runCommand(command::breakTarget));
        QTRY_VERIFY(window.idle() && window.status(app::StatusPaneId::cycles).contains(QLatin1Char(',')));
        QVERIFY2(window.status(app::StatusPaneId::cycles).contains(QRegularExpression(QStringLiteral("Cycles: \\d{1,3}(,\\d{3})+$"))),
                 qPrintable(window.status(app::StatusPaneId::cycles)));
        QCoreApplication::processEvents();
        for (const app::StatusPaneId id : {app::StatusPaneId::mcuType, app::StatusPaneId::link, app::StatusPaneId::runState,
                                           app::StatusPaneId::workMode, app::StatusPaneId::supply, app::StatusPaneId::cycles}) {
            QLabel* label = window.frame->statusPane(id);
            const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin();
            QVERIFY2(label->contentsRect().width() >= needed,
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(label->text()).arg(label->contentsRect().width()).arg(needed)));
        }
    }

    // What the editor tells during a session: a name's tip has its value at
    // the stop, an edit of the program's source is noted until the session
    // ends, and a stop on no line of the source says so and shows the
    // Disassembly.
    void theEditorTellsTheSessionsFacts()
    {
        DebugWindow window("blink52");
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        QVERIFY(window.debug().controller()->editWatchValue("FLAGS", "A5"));
        QTRY_VERIFY(window.editor->hoverText && window.editor->hoverText(QStringLiteral("FLAGS")).endsWith(QStringLiteral("At the stop: A5")));
        QVERIFY(!window.editor->hoverText(QStringLiteral("no_such_name")).contains(QStringLiteral("At the stop")));

        QCOMPARE(window.status(app::StatusPaneId::spare).trimmed(), QString());
        window.editor->setCursorPosition(0, 0);
        window.editor->insert(QStringLiteral("; a note\n"));
        QTRY_COMPARE(window.status(app::StatusPaneId::spare), QStringLiteral("Source changed since the build"));

        window.frame->pane(pane::disassemblyPane)->hide();
        window.debug().handleEvent(debugger::StoppedEvent{0x3FF, std::nullopt, {}});
        QVERIFY(!window.frame->pane(pane::disassemblyPane)->isHidden());
        QVERIFY2(window.status(app::StatusPaneId::message).contains(QStringLiteral("0x03FF")),
                 qPrintable(window.status(app::StatusPaneId::message)));

        QVERIFY(window.frame->runCommand(command::stopDebugging));
        QCOMPARE(window.status(app::StatusPaneId::spare).trimmed(), QString());
        QVERIFY(!window.editor->hoverText(QStringLiteral("FLAGS")).contains(QStringLiteral("At the stop")));
    }

    // A project keeps its breakpoints and watches: closed and opened again
    // (here, as after a restart) it has them back. The Debug tab tells the
    // sessions, their stops and the messages.
    void theProjectKeepsItsBreakpointsAndWatches()
    {
        DebugWindow window("blink52");
        const QString project = QString::fromStdString(window.frame->workspace().filePath);
        const std::string source = window.editor->path().toStdString();
        window.frame->workspace().breakpoints.toggle(source, 42);
        window.debug().addWatch(2, QStringLiteral("FLAGS"));
        QVERIFY(window.frame->runCommand(command::closeProject));
        QVERIFY(window.frame->workspace().breakpoints.empty());
        QCOMPARE(window.debug().watchPane(1)->names(), QStringList());

        QVERIFY(window.frame->openProjectFile(project));
        QCOMPARE(window.frame->workspace().breakpoints.lines(source), std::vector<int>{42});
        QCOMPARE(window.debug().watchPane(1)->names(), QStringList{QStringLiteral("FLAGS")});

        // The session stops at the kept breakpoint; the Debug tab says so.
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        QVERIFY(window.frame->runCommand(command::run));
        window.editor = window.frame->editorFor(QString::fromStdString(source));
        QVERIFY(window.editor != nullptr);
        QTRY_VERIFY(window.idle() && window.editor->executionRow() == 42);
        auto* log = qobject_cast<QPlainTextEdit*>(window.debug().paneWidget(pane::debugOutputPane));
        QVERIFY(log != nullptr);
        QCOMPARE(log->accessibleName(), QStringLiteral("Debug"));
        QTRY_VERIFY2(log->toPlainText().contains(QStringLiteral("main.asm line 42 (breakpoint)")), qPrintable(log->toPlainText()));
        QVERIFY(log->toPlainText().contains(QStringLiteral("Debugging blink52 on LU5201 (virtual emulator)")));
    }

    // The memory panes follow the chip: only those it has are shown, an
    // edit in RAM B0 (whatever its size and first address) reaches the
    // watches, the bytes a stop changed are red, and the ROM pane counts
    // its rows by program word as the PC does.
    void theMemoryPanesFollowTheChip()
    {
        const struct {
            const char* example;
            int ramBytes;
            quint32 firstAddress;
            int editAddress;
            bool eeprom;
        } chips[] = {
            {"timer55", 256, 0x00, 0x71, true},
            {"blink52", 48, 0x10, 0x21, false}, // LU5201: 48 bytes, no second bank, no EEPROM
        };
        for (const auto& chip : chips) {
            const QByteArray where(chip.example);
            DebugWindow window(chip.example);
            QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
            QVERIFY(window.frame->runCommand(command::startDebugging));
            QTRY_VERIFY2(window.debug().debugging() && window.idle(),
                         window.prompt.messages.empty() ? "no message" : window.prompt.messages.front().text.c_str());
            QVERIFY2(!window.frame->pane(pane::ramB0Pane)->isHidden(), where);
            QVERIFY2(window.frame->pane(pane::ramB1Pane)->isHidden(), where);
            QCOMPARE(window.frame->pane(pane::eepromPane)->isHidden(), !chip.eeprom);

            ui::debug::WatchPane& watch = *window.debug().watchPane(0);
            const QString name = QString::number(chip.editAddress, 16);
            watch.addWatch(name);
            ui::debug::HexView& ram = *window.debug().hexView(pane::ramB0Pane);
            QCOMPARE(ram.data().size(), chip.ramBytes);
            QCOMPARE(ram.firstAddress(), chip.firstAddress);
            ram.setFocus();
            // The caret to the byte (8 bytes a row), two digits, Enter.
            const int index = chip.editAddress - static_cast<int>(chip.firstAddress);
            for (int row = 0; row < index / 8; ++row)
                QTest::keyClick(&ram, Qt::Key_Down);
            for (int column = 0; column < index % 8; ++column)
                QTest::keyClick(&ram, Qt::Key_Right);
            QTest::keyClicks(&ram, QStringLiteral("3c"));
            QTest::keyClick(&ram, Qt::Key_Return);
            QTRY_COMPARE(watch.topLevelItem(0)->text(1), QStringLiteral("3C"));
            QCOMPARE(static_cast<quint8>(ram.data().at(index)), quint8{0x3C});

            // A watch's edit changes the byte: red at the stop it shows. The
            // next stop brings the target's byte back (the target kept its
            // RAM): red are the bytes that stop changed, and only those.
            QVERIFY(window.debug().controller()->editWatchValue(name.toStdString(), "5A"));
            QTRY_COMPARE(static_cast<quint8>(ram.data().at(index)), quint8{0x5A});
            QVERIFY2(ram.changedAt(index), where);
            const QByteArray before = ram.data();
            QVERIFY(window.frame->runCommand(command::step));
            QTRY_VERIFY(window.idle() && static_cast<quint8>(ram.data().at(index)) != 0x5A);
            for (int i = 0; i < ram.data().size(); ++i)
                QCOMPARE(ram.changedAt(i), ram.data().at(i) != before.at(i));
            QVERIFY2(ram.changedAt(index), where);

            // ROM row 2 holds program words 0x10 to 0x13.
            QVERIFY2(window.debug().hexView(pane::romPane)->rowText(2).startsWith(QStringLiteral("0008:")),
                     qPrintable(window.debug().hexView(pane::romPane)->rowText(2)));
            QVERIFY(window.prompt.messages.empty());
        }
    }

    // A program with a call: Step goes into it, Step Out back, Step Over
    // across it, Run to Cursor to the caret's line, Reset to the start.
    void stepOverOutRunToCursorAndReset()
    {
        DebugWindow window("table53");
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        QTRY_COMPARE(window.editor->executionRow(), 27);
        // The stopwatch starts at the stop of a Reset; a Step counts its one
        // instruction.
        const struct {
            int command;
            int row;
            const char* stopwatch = nullptr;
        } moves[] = {
            {command::step, 28},  {command::step, 29}, {command::step, 41},
            {command::stepOut, 30},
            {command::reset, 27, "Instructions: 0  Cycles: 0"},
            {command::step, 28, "Instructions: 1  Cycles: 1"},
            {command::step, 29},  {command::stepOver, 30},
        };
        for (const auto& move : moves) {
            QVERIFY(window.frame->runCommand(move.command));
            QTRY_VERIFY2(window.idle() && window.editor->executionRow() == move.row,
                         qPrintable(QStringLiteral("command %1: row %2, not %3")
                                        .arg(move.command)
                                        .arg(window.editor->executionRow())
                                        .arg(move.row)));
            if (move.stopwatch != nullptr)
                QTRY_COMPARE(window.status(app::StatusPaneId::cycles), QString::fromLatin1(move.stopwatch));
        }
        // Run to Cursor: the loop comes round to the call again.
        window.editor->goToRow(29);
        QVERIFY(window.frame->runCommand(command::runToCursor));
        QTRY_VERIFY(window.idle() && window.editor->executionRow() == 29);
        QCOMPARE(window.status(app::StatusPaneId::runState), QStringLiteral("ICE Status: Stop"));
        QVERIFY(window.prompt.messages.empty());
    }

    // Class 55 has two breakpoint registers: F9 on a third line is refused
    // with the text lumo debug and lumo dap give, and takes no mark.
    void oneBreakpointTooManyIsRefused()
    {
        DebugWindow window("timer55");
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        for (int row : {24, 25, 27}) {
            window.editor->goToRow(row);
            QVERIFY(window.frame->runCommand(command::breakpoint));
            QTRY_VERIFY(window.idle());
        }
        QTRY_COMPARE(window.prompt.messageTexts(), std::vector<std::string>{"断点数量超出2个"});
        QCOMPARE(window.editor->breakpointRows(), (QList<int>{24, 25}));
    }

    // Help > Update with the virtual emulator: a progress dialog counts the
    // bytes written and read back, and a message box ends it.
    void theFirmwareUpdateShowsItsProgress()
    {
        DebugWindow window("blink52");
        QTRY_VERIFY(window.status(app::StatusPaneId::link).startsWith(QStringLiteral("USB Link: On--")));
        QTRY_VERIFY(window.frame->commandEnabled(command::update));
        const fs::path firmware = window.temp.write("new.QZE", std::string(4096, '\x5A'));
        window.prompt.fileChoices.push_back(FileChoice{firmware.string(), 1});
        QVERIFY(window.frame->runCommand(command::update));
        auto* dialog = window.frame->findChild<QProgressDialog*>();
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isModal() || dialog->windowModality() == Qt::WindowModal);
        auto* bar = dialog->findChild<QProgressBar*>();
        auto* label = dialog->findChild<QLabel*>();
        QVERIFY(bar != nullptr && label != nullptr);
        // The label is set before the bar at each step.
        QStringList seen;
        QObject::connect(bar, &QProgressBar::valueChanged, bar,
                         [&seen, label](int value) { seen.append(QStringLiteral("%1% ").arg(value) + label->text()); });
        QTRY_VERIFY_WITH_TIMEOUT(!window.debug().commandInProgress(), 60000);
        QCOMPARE(window.prompt.messageTexts(),
                 std::vector<std::string>{"Firmware updated: the emulator restarts with it."});
        QVERIFY2(seen.contains(QStringLiteral("50% Firmware write: 2048 of 4096 bytes")), qPrintable(seen.join('|')));
        QVERIFY2(seen.contains(QStringLiteral("100% Firmware verify: 4096 of 4096 bytes")), qPrintable(seen.join('|')));
        // The emulator restarts with the new firmware: a removal, then an arrival.
        QTRY_VERIFY_WITH_TIMEOUT(window.status(app::StatusPaneId::link).startsWith(QStringLiteral("USB Link: On--")), 10000);
        // The file was asked for on the window's thread, before the
        // transfer's thread began.
        QCOMPARE(window.prompt.dialogs.size(), std::size_t{1});
        QCOMPARE(window.prompt.callsOffThread(), 0);

        // A file that cannot be read: the transfer's failure is shown, with
        // the file and why under the message, on the window's thread.
        window.prompt.messages.clear();
        window.prompt.fileChoices.push_back(FileChoice{(window.temp / "missing.QZE").string(), 1});
        QVERIFY(window.frame->runCommand(command::update));
        QTRY_VERIFY_WITH_TIMEOUT(!window.debug().commandInProgress(), 60000);
        QTRY_COMPARE(window.prompt.messageTexts(), std::vector<std::string>{"打开固件文件失败"});
        QCOMPARE(window.prompt.callsOffThread(), 0);
    }

    // Debug > Log Link Traffic shows the pane and each exchange in it; off,
    // the log stays as it is.
    void theLogShowsTheLinksTrafficWhileAsked()
    {
        DebugWindow window("blink52");
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        auto* log = qobject_cast<QPlainTextEdit*>(window.frame->pane(pane::logPane)->widget());
        QVERIFY(log != nullptr);
        QVERIFY(window.frame->runCommand(command::logLinkTraffic));
        QVERIFY(window.frame->commandChecked(command::logLinkTraffic));
        QVERIFY(!window.frame->pane(pane::logPane)->isHidden());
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

    // Closing the window during a session asks first; once the user says
    // so it ends at once, also while the target runs and what the worker
    // posted still waits for the window's thread.
    void closingDuringARunEndsAtOnce()
    {
        DebugWindow window("blink52");
        QTRY_VERIFY(window.frame->commandEnabled(command::startDebugging));
        QVERIFY(window.frame->runCommand(command::startDebugging));
        QTRY_VERIFY(window.debug().debugging() && window.idle());
        QVERIFY(window.frame->runCommand(command::run));
        QTRY_VERIFY(window.debug().controller()->busy());
        // This thread handles no event until the worker's status is posted.
        QVERIFY(test::waitFor([&] { return window.debug().framePostsPending(); }));
        window.prompt.answers = {false, true};
        QVERIFY(!window.frame->close());
        QCOMPARE(window.prompt.questions, std::vector<std::string>{"Stop debugging and close the window?"});
        QVERIFY(window.debug().debugging());
        // A deadlock here hangs the test until its time-out.
        QVERIFY(window.frame->close());
        window.frame.reset();
    }
};

QTEST_MAIN(DebugWindowTest)
#include "DebugWindowTest.moc"
