#include "ui/debug/DebugFrontEnd.h"

#include "debugger/DebugController.h"
#include "debugger/DebugSession.h"
#include "debugger/Watch.h"
#include "ui/debug/DisassemblyPane.h"
#include "workspace/FrameSink.h"
#include "ui/debug/PinsPane.h"
#include "debugger/Stimulus.h"
#include "sim/VirtualEmulator.h"
#include "ui/debug/HexView.h"
#include "ui/debug/RegistersPane.h"
#include "ui/debug/VariablesPane.h"
#include "ui/debug/WatchPane.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTime>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QSet>

namespace lumo::ui::debug {

namespace {

namespace id = debugger::commandId;

// The hex views start with zero bytes: 256 for the RAM panes, 2048 for ROM.
constexpr int ramViewBytes = 256;
constexpr int romViewBytes = 2048;

// The kind of virtual emulator a chip needs unless the settings name one.
std::optional<sim::DeviceKind> kindFor(const ChipRecord* chip)
{
    if (chip == nullptr)
        return std::nullopt;
    return debugger::virtualKindFor(chip->Class, chip->SubClass);
}

QByteArray bytesOf(const std::vector<std::uint8_t>& bytes, std::size_t first, std::size_t count)
{
    QByteArray data(static_cast<qsizetype>(count), '\0');
    for (std::size_t i = 0; i < count && first + i < bytes.size(); ++i)
        data[static_cast<qsizetype>(i)] = static_cast<char>(bytes[first + i]);
    return data;
}

} // namespace

DebugFrontEnd::DebugFrontEnd(FrontEndHost host, UserPrompt& prompt, ProjectWorkspace& workspace,
                             BuildDriver& builder, QObject* parent)
    : QObject(parent), host_(std::move(host)), prompt_(prompt), workspace_(workspace), builder_(builder)
{
    // The debugger's events are handled on this thread, in the order
    // posted; the thread that posts one goes on at once. The service ends
    // before this object, so its threads may count on it.
    QPointer<DebugFrontEnd> self(this);
    service_ = std::make_unique<debugger::DebugService>(workspace_, builder_, [this, self](debugger::DebugEvent event) {
        ++eventsPending_;
        QMetaObject::invokeMethod(
            qApp,
            [self, event = std::move(event)] {
                if (!self)
                    return;
                --self->eventsPending_;
                self->handleEvent(event);
            },
            Qt::QueuedConnection);
    });
    createPanes();
    if (host_.cyclePane != nullptr)
        host_.cyclePane->installEventFilter(this);
}

bool DebugFrontEnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == host_.cyclePane && event->type() == QEvent::MouseButtonDblClick) {
        clearCycleCounter();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool DebugFrontEnd::framePostsPending() const
{
    return eventsPending_ > 0;
}

DebugFrontEnd::~DebugFrontEnd()
{
    shutDown();
}

void DebugFrontEnd::shutDown()
{
    shuttingDown_ = true;
    // A command that asks this thread for the editors is answered until it
    // ends; the worker posts to this thread and never waits for it.
    waitForJob();
    service_->detach();
}

void DebugFrontEnd::createPanes()
{
    registers_ = new RegistersPane;
    variables_ = new VariablesPane;
    for (int i = 0; i < 4; ++i) {
        watches_[i] = new WatchPane;
        watches_[i]->setAccessibleName(QStringLiteral("Watch %1").arg(i + 1));
        connect(watches_[i], &WatchPane::valueEdited, this, [this](const QString& name, const QString& text) {
            if (debugger::DebugController* controller = service_->controller())
                controller->editWatchValue(name.toStdString(), text.toStdString());
        });
    }
    connect(registers_, &RegistersPane::registerEdited, this, [this](const QString& name, const QString& text) {
        if (debugger::DebugController* controller = service_->controller())
            controller->editRegister(name.toStdString(), text.toStdString());
    });
    const auto hex = [](const QString& name, int capacity, bool readOnly) {
        auto* view = new HexView;
        view->setAccessibleName(name);
        view->setCapacity(capacity);
        view->setReadOnly(readOnly);
        view->setData(QByteArray(capacity, '\0'), 0);
        return view;
    };
    ramB0_ = hex(QStringLiteral("RAM B0"), ramViewBytes, false);
    ramB1_ = hex(QStringLiteral("RAM B1"), ramViewBytes, false);
    eeprom_ = hex(QStringLiteral("EEPROM"), ramViewBytes, false);
    rom_ = hex(QStringLiteral("ROM"), romViewBytes, true);
    // Program memory holds words: a row's address is its first word's, as
    // the PC counts.
    rom_->setBytesPerAddress(2);
    // Enter writes the bytes the user changed into the RAM copy, where the
    // pane's window lies.
    for (HexView* view : {ramB0_, eeprom_}) {
        connect(view, &HexView::committed, this, [this, view](const QByteArray& data) {
            debugger::DebugController* controller = service_->controller();
            if (controller == nullptr || !view_.valid())
                return;
            const debugger::MemoryWindows windows = debugger::memoryWindows(*view_.chip, view_.ram);
            const std::vector<std::uint8_t> bytes(data.begin(), data.end());
            controller->editMemoryWindow(view == ramB0_ ? windows.ramB0 : windows.eeprom, bytes);
        });
    }
    disassembly_ = new DisassemblyPane;
    connect(disassembly_, &DisassemblyPane::toggleBreakpointRequested, this, &DebugFrontEnd::toggleBreakpointAt);
    pins_ = new PinsPane;
    connect(pins_, &PinsPane::pinToggled, this, &DebugFrontEnd::setPin);
    log_ = new QPlainTextEdit;
    log_->setReadOnly(true);
    log_->setAccessibleName(QStringLiteral("Log"));
    log_->setMaximumBlockCount(5000);
    sessionLog_ = new QPlainTextEdit;
    sessionLog_->setReadOnly(true);
    sessionLog_->setAccessibleName(QStringLiteral("Debug"));
    sessionLog_->setMaximumBlockCount(5000);
    sessionLog_->setPlaceholderText(QStringLiteral("The debug sessions: their starts and ends, the stops and the "
                                                   "debugger's messages with their reasons."));
}

QWidget* DebugFrontEnd::paneWidget(int pane) const
{
    switch (pane) {
    case ui::PaneId::registersPane: return registers_;
    case ui::PaneId::variablesPane: return variables_;
    case ui::PaneId::watch1Pane: return watches_[0];
    case ui::PaneId::watch2Pane: return watches_[1];
    case ui::PaneId::watch3Pane: return watches_[2];
    case ui::PaneId::watch4Pane: return watches_[3];
    case ui::PaneId::ramB0Pane: return ramB0_;
    case ui::PaneId::ramB1Pane: return ramB1_;
    case ui::PaneId::eepromPane: return eeprom_;
    case ui::PaneId::romPane: return rom_;
    case ui::PaneId::disassemblyPane: return disassembly_;
    case ui::PaneId::pinsPane: return pins_;
    case ui::PaneId::logPane: return log_;
    case ui::PaneId::debugOutputPane: return sessionLog_;
    default: return nullptr;
    }
}

HexView* DebugFrontEnd::hexView(int pane) const
{
    return qobject_cast<HexView*>(paneWidget(pane));
}

// --- the emulator ---------------------------------------------------------------

bool DebugFrontEnd::attachEmulator(const std::optional<std::string>& setting, std::string& error)
{
    detachEmulator();
    debugger::AttachOptions options;
    options.emulator = setting;
    // Hot-plug events wait in the link's queue; this thread runs them.
    QPointer<DebugFrontEnd> self(this);
    options.linkWake = [self] {
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self && self->service_->attachment())
                    self->processLinkEvents();
            },
            Qt::QueuedConnection);
    };
    options.waitForUsb = false;
    options.trace = traceSink();
    // The stimulus is read at each start; a bad one is told then.
    options.checkStimulus = false;
    if (!service_->attach(options, error))
        return false;
    const ChipRecord* chip = workspace_.isOpen ? workspace_.currentChip : nullptr;
    virtualSetting_ = setting.value_or(std::string());
    virtualKind_ = kindFor(chip);
    emulatorVirtual_ = setting.has_value();
    // The arrival of a virtual emulator waits in the queue already.
    processLinkEvents();
    return true;
}

void DebugFrontEnd::waitForJob()
{
    if (!job_)
        return;
    // The events processed here may include the job's own ending, which
    // joins it.
    while (job_ && !jobEnded_)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (job_) {
        job_->join();
        job_.reset();
    }
    endBusyCursor();
}

void DebugFrontEnd::endBusyCursor()
{
    if (busyCursor_)
        QApplication::restoreOverrideCursor();
    busyCursor_ = false;
}

void DebugFrontEnd::processLinkEvents()
{
    if (!service_->attachment())
        return;
    // The attachment is looked up when the job runs: it may have gone by then.
    runJob(0, [this] { return service_->processLinkEvents(); });
}

void DebugFrontEnd::detachEmulator()
{
    if (!service_->attachment())
        return;
    // Taking the emulator away is a removal: a session ends with the
    // removal's message.
    waitForJob();
    service_->detach();
    if (sessionShown_)
        stopSession();
    if (host_.linkPane)
        host_.linkPane->setText(QString::fromUtf8(emulator::linkText::off));
    emulatorVirtual_ = false;
}

void DebugFrontEnd::chipChanged()
{
    if (job_) {
        // The emulator's arrival may be running: after it.
        chipChangePending_ = true;
        return;
    }
    chipChangePending_ = false;
    // Another project (or none): the pins the user set and the counters
    // described the last one's target.
    const std::string project = workspace_.isOpen ? workspace_.filePath : std::string();
    if (project != shownProject_) {
        shownProject_ = project;
        if (sim::VirtualEmulator* device = service_->attachment() ? service_->attachment()->virtualDevice() : nullptr)
            device->releasePins();
        service_->clearStopwatch();
        updateCycleCounter();
    }
    debugger::EmulatorAttachment* attachment = service_->attachment();
    if (attachment == nullptr || !attachment->virtualKindFollowsChip() || debugging() || startAfterBuild_)
        return;
    std::string error;
    const std::optional<sim::DeviceKind> needed = kindFor(workspace_.isOpen ? workspace_.currentChip : nullptr);
    if (needed && needed != virtualKind_)
        attachEmulator(virtualSetting_, error);
}

void DebugFrontEnd::setLogTraffic(bool on)
{
    logTraffic_ = on;
    if (service_->attachment())
        service_->attachment()->setTrace(traceSink());
    if (on && host_.showPane)
        host_.showPane(ui::PaneId::logPane, true);
}

emulator::IceLink::TraceSink DebugFrontEnd::traceSink()
{
    if (!logTraffic_)
        return {};
    // Called on the thread of the exchange: the line is appended on this
    // one. The front end outlives its attachment, and so the trace.
    return [this](std::string_view line) {
        QMetaObject::invokeMethod(
            this, [this, text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))] {
                log_->appendPlainText(text);
            },
            Qt::QueuedConnection);
    };
}

void DebugFrontEnd::toggleVirtualEmulator()
{
    std::string error;
    if (emulatorVirtual_) {
        // Back to the USB emulator, which arrives when it is plugged in.
        attachEmulator(std::nullopt, error);
        return;
    }
    if (!attachEmulator(std::string("virtual"), error))
        prompt_.showMessage(error, MessageIcon::Error);
}

// --- commands -----------------------------------------------------------------

debugger::DebugState DebugFrontEnd::state() const
{
    debugger::DebugState state = service_->state();
    state.building = host_.buildRunning && host_.buildRunning();
    state.commandInProgress = job_ != nullptr || startAfterBuild_;
    return state;
}

bool DebugFrontEnd::debugging() const
{
    return service_->debugging();
}

std::optional<std::string> DebugFrontEnd::refusal(int command) const
{
    if (command == frontCommand::virtualEmulator)
        return job_ ? std::optional<std::string>(debugger::commandRunningText) : std::nullopt;
    if (command == frontCommand::logLinkTraffic)
        return std::nullopt;
    return debugger::debugCommandRefusal(command, state());
}

bool DebugFrontEnd::commandEnabled(int command) const
{
    return !refusal(command);
}

bool DebugFrontEnd::commandChecked(int command) const
{
    return (command == frontCommand::virtualEmulator && emulatorVirtual_)
           || (command == frontCommand::logLinkTraffic && logTraffic_);
}

bool DebugFrontEnd::runCommand(int command)
{
    if (!commandEnabled(command))
        return false;
    // While the disassembly has the focus, stepping goes by instructions.
    const bool byInstruction = disassembly_->hasFocus() || disassembly_->isAncestorOf(QApplication::focusWidget());
    debugger::DebugService* service = service_.get();
    switch (command) {
    case frontCommand::virtualEmulator: toggleVirtualEmulator(); break;
    case frontCommand::logLinkTraffic: setLogTraffic(!logTraffic_); break;
    case id::startDebugging:
        if (workspace_.lastBuildOk == 0) {
            // The build runs first; a failed build cancels the start.
            startAfterBuild_ = true;
            host_.startBuild();
        } else {
            startSession();
        }
        break;
    case id::stopDebugging: stopSession(); break;
    default: {
        const debugger::CommandRoute* route = debugger::routeForCommand(command);
        if (route == nullptr)
            return false;
        const auto granularity = byInstruction ? debugger::Granularity::instruction : debugger::Granularity::line;
        // Run to Cursor and Breakpoint act on the active editor's caret line,
        // read here on the window's thread before the command's thread starts.
        std::optional<debugger::SourcePlace> place;
        if (route->atPlace != nullptr && host_.caretPlace)
            place = host_.caretPlace();
        // Breakpoint on a line the breakpoint cannot take says why, as a
        // margin click does.
        const auto finished = [this, command](bool done) {
            const debugger::DebugController* controller = service_->controller();
            if (command != id::breakpoint || done || controller == nullptr || !host_.showStatus)
                return;
            const std::vector<debugger::BreakpointVerdict>& verdicts = controller->breakpointVerdicts();
            if (!verdicts.empty() && verdicts.back().refusal == debugger::text::noCodeAtLine)
                host_.showStatus(QStringLiteral("This line holds no instruction: a breakpoint there would never stop."));
        };
        runJob(command, [service, command, granularity, place] {
            return service->execute(command, granularity, place).done;
        }, finished);
        break;
    }
    }
    if (host_.commandsChanged)
        host_.commandsChanged();
    return true;
}

void DebugFrontEnd::runJob(int command, std::function<bool()> work, std::function<void(bool)> finished)
{
    if (shuttingDown_)
        return;
    if (job_) {
        // One command at a time: the link's events wait for the next turn.
        if (command == 0)
            QMetaObject::invokeMethod(this, [this, work, finished] { runJob(0, work, finished); }, Qt::QueuedConnection);
        return;
    }
    if (command != 0) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        busyCursor_ = true;
    }
    jobEnded_ = false;
    const std::uint64_t serial = ++jobSerial_;
    job_ = std::make_unique<std::thread>([this, command, work, finished, serial] {
        const bool result = work();
        jobEnded_ = true;
        QMetaObject::invokeMethod(
            this,
            [this, command, finished, result, serial] {
                // A wait for the job may have joined it already, and a
                // later job may be running by now.
                if (job_ && serial == jobSerial_) {
                    job_->join();
                    job_.reset();
                }
                endBusyCursor();
                if (finished)
                    finished(result);
                // The emulator left during the command: the session ended
                // with the removal's message.
                if (sessionShown_ && !debugging())
                    stopSession();
                if (chipChangePending_ && !job_)
                    chipChanged();
                updateCycleCounter();
                if (host_.commandsChanged)
                    host_.commandsChanged();
                emit commandFinished(command, result);
            },
            Qt::QueuedConnection);
    });
    if (host_.commandsChanged)
        host_.commandsChanged();
}

// --- the session ------------------------------------------------------------------

void DebugFrontEnd::buildFinished()
{
    if (!startAfterBuild_)
        return;
    startAfterBuild_ = false;
    if (workspace_.lastBuildOk != 0 && builder_.program.valid && commandEnabled(id::startDebugging))
        startSession();
    else if (host_.commandsChanged)
        host_.commandsChanged();
}

void DebugFrontEnd::startSession()
{
    if (workspace_.currentChip == nullptr || !service_->controller())
        return;
    sessionShown_ = true;
    cProgram_ = builder_.program.cProgram;
    // The build has run: the start takes the virtual emulator's stimulus
    // (read anew for every session) and the option code's watchdog, then
    // loads the target; what refuses it is shown as the debugger's
    // messages are.
    debugger::DebugService* service = service_.get();
    runJob(id::startDebugging, [service] { return service->start(false).done; },
           [this](bool started) { sessionStarted(started); });
}

void DebugFrontEnd::sessionStarted(bool started)
{
    workspace_.debugging = started ? 1 : 0;
    if (!started) {
        // A refused start leaves the status bar as it was: only the
        // worker's status block sets the run state's pane.
        sessionShown_ = false;
        return;
    }
    logSession(QStringLiteral("Debugging %1 on %2 (%3)")
                   .arg(QString::fromStdString(workspace_.name), QString::fromStdString(workspace_.currentChip->Name),
                        emulatorVirtual_ ? QStringLiteral("virtual emulator") : QStringLiteral("USB emulator")));
    view_ = StopView{};
    if (host_.notePane)
        host_.notePane->setText(QStringLiteral(" "));
    view_.chip = workspace_.currentChip;
    view_.program = service_->controller()->session().programSnapshot();
    view_.previousInstructionSet = workspace_.previousInstructionSet == 1;
    registers_->rebuild(*view_.chip);
    variables_->rebuild(*view_.program);
    pins_->rebuild(*view_.chip, service_->attachment() && service_->attachment()->virtualDevice() != nullptr);
    disassembly_->setProgram(view_);
    breakpointsChanged();
    const std::vector<std::uint8_t>& image = view_.program->image;
    rom_->setData(bytesOf(image, 0, std::min<std::size_t>(image.size(), romViewBytes)), 0);
    // The first stop marks no byte changed.
    ramB0_->clearChanges();
    eeprom_->clearChanges();
    ramB0_->setData({}, 0);
    eeprom_->setData({}, 0);
    showPanes(true);
    refreshPanes();
}

void DebugFrontEnd::stopSession()
{
    if (sessionShown_)
        logSession(QStringLiteral("Debugging stopped."));
    service_->stop();
    sessionShown_ = false;
    workspace_.debugging = 0;
    showPanes(false);
    if (workspace_.mainWindow != nullptr)
        workspace_.mainWindow->removeExecutionMarks();
    disassembly_->setPc(0xFFFF);
    breakpointsChanged();
    if (host_.notePane)
        host_.notePane->setText(QStringLiteral(" "));
    if (host_.runStatePane)
        host_.runStatePane->setText(QString::fromStdString(debugger::runStateText(debugger::RunState::stopped)));
    if (host_.commandsChanged)
        host_.commandsChanged();
}

void DebugFrontEnd::stopForBuild()
{
    if (sessionShown_)
        stopSession();
}

void DebugFrontEnd::showPanes(bool show)
{
    if (!host_.showPane)
        return;
    // The memory panes the chip has: RAM B0 always, EEPROM where the chip
    // has one; no chip has a second RAM bank to show.
    const debugger::MemoryWindows windows =
        show && view_.valid() ? debugger::memoryWindows(*view_.chip, {}) : debugger::MemoryWindows{};
    for (int pane : {ui::PaneId::registersPane, ui::PaneId::variablesPane, ui::PaneId::pinsPane, ui::PaneId::watch1Pane, ui::PaneId::watch2Pane,
                     ui::PaneId::watch3Pane, ui::PaneId::watch4Pane, ui::PaneId::ramB0Pane, ui::PaneId::romPane,
                     ui::PaneId::disassemblyPane})
        host_.showPane(pane, show);
    host_.showPane(ui::PaneId::ramB1Pane, false);
    host_.showPane(ui::PaneId::eepromPane, show && windows.eeprom.shown);
    if (show) {
        host_.showPane(ui::PaneId::autoPane, false);
        // The first pane of each group in front.
        for (int pane : {ui::PaneId::registersPane, ui::PaneId::watch1Pane, ui::PaneId::ramB0Pane})
            host_.showPane(pane, true);
    }
}

void DebugFrontEnd::refreshPanes()
{
    debugger::DebugController* controller = service_->controller();
    if (controller == nullptr || !view_.valid())
        return;
    view_.ram = controller->ramCopy();
    view_.pc = controller->currentPc();
    sim::VirtualEmulator* device = service_->attachment() ? service_->attachment()->virtualDevice() : nullptr;
    view_.accumulator = device != nullptr ? device->accumulator() : std::nullopt;
    const debugger::MemoryWindows windows = debugger::memoryWindows(*view_.chip, view_.ram);
    // The bytes the stop changed are red, as the registers' and watches'
    // values are.
    const auto show = [](HexView* view, const debugger::MemoryWindow& window) {
        if (!window.shown)
            return;
        view->showStop(QByteArray(reinterpret_cast<const char*>(window.bytes.data()),
                                  static_cast<qsizetype>(window.bytes.size())),
                       window.firstAddress);
    };
    show(ramB0_, windows.ramB0);
    show(eeprom_, windows.eeprom);
    registers_->refresh(view_);
    variables_->refresh(view_);
    pins_->refresh(view_);
    for (WatchPane* watch : watches_)
        watch->evaluate(view_);
    disassembly_->setPc(view_.pc);
}

void DebugFrontEnd::setPin(int port, int bit, bool high)
{
    sim::VirtualEmulator* device = service_->attachment() ? service_->attachment()->virtualDevice() : nullptr;
    if (device == nullptr || !debugging())
        return;
    if (device->setPin(port, bit, high))
        pins_->showInput(port, bit, high);
}

void DebugFrontEnd::toggleBreakpointAt(quint32 address)
{
    if (!debugging() || !view_.valid())
        return;
    const std::optional<debugger::SourcePlace> place = service_->placeAt(address);
    if (!place)
        return;
    // The Breakpoint command acts on the caret line of the file's editor.
    if (host_.showRow)
        host_.showRow(place->file, place->line);
    runCommand(id::breakpoint);
}

void DebugFrontEnd::addWatch(int list, const QString& name)
{
    if (list >= 1 && list <= 4 && !name.trimmed().isEmpty())
        watches_[list - 1]->addWatch(name.trimmed());
}

// --- the debugger's events -----------------------------------------------------------

void DebugFrontEnd::handleEvent(const debugger::DebugEvent& event)
{
    if (const auto* message = std::get_if<debugger::DebugMessage>(&event)) {
        logSession(QString::fromStdString(message->reason.empty() ? message->text : message->text + " (" + message->reason + ")"));
        prompt_.showFailure(message->text, message->reason);
    } else if (const auto* stop = std::get_if<debugger::StoppedEvent>(&event)) {
        // A stop that arrives after the session ended is not shown.
        if (!sessionShown_)
            return;
        QString where = QStringLiteral("Stopped at 0x%1").arg(stop->pc, 4, 16, QLatin1Char('0'));
        if (stop->place)
            where += QStringLiteral(", %1 line %2")
                         .arg(QFileInfo(QString::fromStdString(stop->place->file)).fileName())
                         .arg(stop->place->line);
        if (!stop->reason.empty())
            where += QStringLiteral(" (%1)").arg(QString::fromStdString(stop->reason));
        logSession(where);
        if (stop->place && host_.showExecutionLine)
            host_.showExecutionLine(stop->place->file, stop->place->line);
        // A PC on no line of the source (start-up code, a library without
        // lines): said, and shown where it is.
        if (!stop->place) {
            if (host_.showPane)
                host_.showPane(ui::PaneId::disassemblyPane, true);
            if (host_.showStatus)
                host_.showStatus(QStringLiteral("The PC (0x%1) is on no line of the program's source: the Disassembly shows it.")
                                     .arg(stop->pc, 4, 16, QLatin1Char('0'))
                                     .toUpper()
                                     .replace(QStringLiteral("0X"), QStringLiteral("0x")));
        }
        refreshPanes();
        // A stop without a source line still moves the disassembly's mark.
        disassembly_->setPc(stop->pc);
    } else if (const auto* status = std::get_if<debugger::StatusEvent>(&event)) {
        if (sessionShown_) {
            setStatus(status->status);
            if (debugger::DebugController* controller = service_->controller())
                disassembly_->setPc(controller->currentPc());
        }
        if (host_.commandsChanged)
            host_.commandsChanged();
    } else if (std::holds_alternative<debugger::TerminatedEvent>(event)) {
        logSession(QStringLiteral("The session ended: the emulator left."));
        // The emulator left: the removal's message says so.
        if (sessionShown_ && !job_)
            stopSession();
    } else if (const auto* link = std::get_if<debugger::LinkEvent>(&event)) {
        if (host_.linkPane)
            host_.linkPane->setText(QString::fromStdString(link->text));
    }
}

QString DebugFrontEnd::stopValue(const QString& name) const
{
    if (!sessionShown_ || !view_.valid() || name.isEmpty())
        return {};
    const std::optional<std::string> value = debugger::evaluateWatch(name.toStdString(), *view_.chip, *view_.program, view_.ram);
    if (!value || value->empty() || *value == debugger::unknownSymbolText)
        return {};
    return QString::fromStdString(*value);
}

void DebugFrontEnd::sourceEdited(const QString& path)
{
    if (!sessionShown_ || !view_.valid() || host_.notePane == nullptr)
        return;
    if (view_.program->fileIndex(path.toStdString()) >= 0)
        host_.notePane->setText(QStringLiteral("Source changed since the build"));
}

void DebugFrontEnd::logSession(const QString& line)
{
    sessionLog_->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz  ")) + line);
}

void DebugFrontEnd::breakpointsChanged()
{
    // The disassembly marks the breakpoints the debugger resolved.
    QSet<quint32> addresses;
    if (debugging()) {
        for (const BreakpointRecord& record : workspace_.breakpoints.records()) {
            if (record.address != unresolvedAddress)
                addresses.insert(static_cast<quint32>(record.address));
        }
    }
    disassembly_->setBreakpoints(addresses);
}

void DebugFrontEnd::setStatus(const debugger::DebugStatus& status)
{
    if (host_.runStatePane)
        host_.runStatePane->setText(QString::fromStdString(debugger::runStateText(status.runState)));
    if (host_.workModePane)
        host_.workModePane->setText(QString::fromStdString(debugger::workModeText(status.workMode)));
    if (host_.supplyPane)
        host_.supplyPane->setText(QString::fromStdString(debugger::supplyText(status.supplyCode)));
    updateCycleCounter();
}

void DebugFrontEnd::updateCycleCounter()
{
    if (host_.cyclePane == nullptr)
        return;
    const std::optional<debugger::CycleCount> count = service_->stopwatch();
    if (!count || !sessionShown_) {
        host_.cyclePane->setText(QStringLiteral(" "));
        return;
    }
    // Grouped digits: a count of millions is read at a glance.
    const QLocale grouped(QLocale::English);
    host_.cyclePane->setText(QStringLiteral("Instructions: %1  Cycles: %2")
                                 .arg(grouped.toString(static_cast<qulonglong>(count->instructions)),
                                      grouped.toString(static_cast<qulonglong>(count->cycles))));
}

void DebugFrontEnd::clearCycleCounter()
{
    service_->clearStopwatch();
    updateCycleCounter();
}

// --- firmware update -----------------------------------------------------------------

bool DebugFrontEnd::updateEnabled() const
{
    return service_->attachment() && service_->attachment()->ice().isConnected() && !job_;
}

void DebugFrontEnd::updateFirmware()
{
    if (!updateEnabled())
        return;
    if (debugging()) {
        if (!prompt_.askYesNo(emulator::updateText::stopDebugging))
            return;
        stopSession();
    }
    emulator::EmulatorLink* link = &service_->attachment()->link();
    // The questions are asked here, on the window's thread; the transfer
    // asks nothing, and its failure is shown when it has ended.
    emulator::UpdateRequest request;
    request.baseFolder = QDir::currentPath().toStdString();
    const std::optional<std::string> file = emulator::askFirmwareFile(*link, prompt_, request);
    if (!file)
        return;
    auto* progress = new QProgressDialog(QStringLiteral("Updating the emulator's firmware..."), QString(), 0, 100,
                                         qobject_cast<QWidget*>(parent()));
    progress->setWindowTitle(QStringLiteral("Update"));
    progress->setAccessibleName(QStringLiteral("Firmware update progress"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    QPointer<QProgressDialog> shown(progress);
    request.progress = [shown](std::string_view phase, std::size_t done, std::size_t total) {
        const QString label = QStringLiteral("Firmware %1: %2 of %3 bytes")
                                  .arg(QString::fromUtf8(phase.data(), static_cast<qsizetype>(phase.size())))
                                  .arg(done)
                                  .arg(total);
        const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        QMetaObject::invokeMethod(
            qApp, [shown, label, percent] {
                if (shown) {
                    shown->setLabelText(label);
                    shown->setValue(percent);
                }
            },
            Qt::QueuedConnection);
    };
    auto failure = std::make_shared<std::optional<emulator::UpdateFailure>>();
    runJob(frontCommand::update, [link, file, failure, report = request.progress] {
        *failure = emulator::transferFirmware(*link, *file, report);
        return !failure->has_value();
    },
           [this, shown, failure](bool updated) {
               if (shown)
                   shown->deleteLater();
               if (updated)
                   prompt_.showMessage("Firmware updated: the emulator restarts with it.", MessageIcon::Information);
               else if (*failure)
                   prompt_.showFailure((*failure)->message, (*failure)->explanation);
           });
}

} // namespace lumo::ui::debug
