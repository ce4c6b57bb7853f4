#pragma once

#include "builder/BuildDriver.h"
#include "debugger/Breakpoints.h"
#include "debugger/DebugCommands.h"
#include "debugger/DebugSession.h"
#include "debugger/DebugService.h"
#include "debugger/EmulatorAttachment.h"
#include "ui/debug/StopView.h"
#include "ui/PaneIds.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/UserPrompt.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace lumo::debugger {
class DebugController;
}

namespace lumo::ui::debug {

class DisassemblyPane;
class PinsPane;
class HexView;
class RegistersPane;
class VariablesPane;
class WatchPane;

// Command numbers of ours beside the Debug menu's.
namespace frontCommand {
inline constexpr int virtualEmulator = 33200;
// The link's traffic in the Log pane (checkable).
inline constexpr int logLinkTraffic = 33201;
// Help > Update, whose transfer runs as a command of the front end.
inline constexpr int update = 33092;
} // namespace frontCommand

// What the window gives the debugger: its layout, status bar and build.
struct FrontEndHost {
    // Shows (and raises) or hides a docking pane by id.
    std::function<void(int id, bool show)> showPane;
    // The commands' enabled states may have changed.
    std::function<void()> commandsChanged;
    // Starts a build; the window calls buildFinished when it ends.
    std::function<void()> startBuild;
    std::function<bool()> buildRunning;
    // The editor area: moves the caret of a file's editor to a row (opening it).
    std::function<void(const std::string& file, int row)> showRow;
    // The active editor's file and caret line (Run to Cursor, Breakpoint).
    std::function<std::optional<debugger::SourcePlace>()> caretPlace;
    // Puts the execution mark on a line of a file (opening it).
    std::function<void(const std::string& file, int line)> showExecutionLine;
    // A passing message in the status bar.
    std::function<void(const QString& text)> showStatus;
    // Status-bar panes 2 to 7 (7: the session's note on its source).
    QLabel* linkPane = nullptr;
    QLabel* runStatePane = nullptr;
    QLabel* workModePane = nullptr;
    QLabel* supplyPane = nullptr;
    QLabel* cyclePane = nullptr;
    QLabel* notePane = nullptr;
};

// The window's debugger: it owns the debug service, runs the Debug menu's
// commands (the long ones off the user-interface thread, one at a time),
// handles the service's events and the emulator's arrivals and removals,
// fills the debug panes from one snapshot of each stop, and owns
// status-bar panes 2 to 6.
class DebugFrontEnd : public QObject {
    Q_OBJECT
public:
    DebugFrontEnd(FrontEndHost host, UserPrompt& prompt, ProjectWorkspace& workspace, BuildDriver& builder,
                  QObject* parent = nullptr);
    ~DebugFrontEnd() override;

    // Attaches the emulator named by `setting` ("virtual[,key=value...]"),
    // or the USB one when none. False with a message for bad settings.
    bool attachEmulator(const std::optional<std::string>& setting, std::string& error);
    // The project's chip changed: a virtual emulator whose settings name no
    // kind is put back on the cable as the kind the new chip needs.
    void chipChanged();

    // The debug panes' widgets by pane id (null for other ids).
    QWidget* paneWidget(int id) const;

    // The Debug menu and our commands: whether one is enabled, checked,
    // and running it (false when it is disabled).
    bool commandEnabled(int id) const;
    bool commandChecked(int id) const;
    std::optional<std::string> refusal(int id) const;
    bool runCommand(int id);
    bool updateEnabled() const;
    void updateFirmware();

    // One of the debugger's events, on the user-interface thread (they are
    // posted here as they come).
    void handleEvent(const debugger::DebugEvent& event);
    // A name's value at the stop shown, as a watch reads it; empty without a
    // session or for a name with no value.
    QString stopValue(const QString& name) const;
    // A source file was edited during the session: the session's lines
    // are the last build's until a rebuild.
    void sourceEdited(const QString& path);
    // The breakpoint list changed: the disassembly's marks follow it.
    void breakpointsChanged();
    // Whether a stop may be shown now: from the start of a session until it
    // ends.
    bool showsStops() const { return sessionShown_; }

    // The window's build ended; a start that waited for it goes on.
    void buildFinished();
    // A build is about to start: a session in progress ends first.
    void stopForBuild();
    // Starts the session again when the build now starting succeeds
    // (Rebuild).
    void startAfterBuild() { startAfterBuild_ = true; }
    // Shows or hides the session's panes (Registers, Variables, the watches,
    // the memory views and the disassembly).
    void showPanes(bool show);
    // Stops the session and ends the threads that may wait for this thread;
    // the window calls it before it closes.
    void shutDown();

    bool debugging() const;
    bool commandInProgress() const { return job_ != nullptr || startAfterBuild_; }
    // Events of the debugger posted to this thread and not handled yet.
    bool framePostsPending() const;
    debugger::DebugService& service() const { return *service_; }
    debugger::DebugController* controller() const { return service_->controller(); }
    debugger::EmulatorAttachment* attachment() const { return service_->attachment(); }
    // The snapshot of the last refresh.
    const StopView& stopView() const { return view_; }
    RegistersPane* registersPane() const { return registers_; }
    VariablesPane* variablesPane() const { return variables_; }
    WatchPane* watchPane(int index) const { return watches_[index]; }
    HexView* hexView(int id) const;
    DisassemblyPane* disassemblyPane() const { return disassembly_; }
    PinsPane* pinsPane() const { return pins_; }
    // Clears the cycle counter of status pane 6.
    void clearCycleCounter();
    // Adds a watch to a list (1 to 4): the editor's Add to Watch commands.
    void addWatch(int list, const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A command run off the user-interface thread has ended.
    void commandFinished(int id, bool done);

private:
    FrontEndHost host_;
    UserPrompt& prompt_;
    ProjectWorkspace& workspace_;
    BuildDriver& builder_;
    std::unique_ptr<debugger::DebugService> service_;
    std::atomic<int> eventsPending_{0};
    std::unique_ptr<std::thread> job_;
    bool startAfterBuild_ = false;
    bool sessionShown_ = false;
    bool cProgram_ = false;
    StopView view_;
    bool emulatorVirtual_ = false;
    // The virtual emulator's settings, and the kind it took for the chip
    // when they name none.
    std::string virtualSetting_;
    std::optional<sim::DeviceKind> virtualKind_;
    bool chipChangePending_ = false;
    // The project the pins and counters were last shown for.
    std::string shownProject_;
    bool logTraffic_ = false;
    bool shuttingDown_ = false;
    bool busyCursor_ = false;
    std::atomic<bool> jobEnded_{true};
    std::uint64_t jobSerial_ = 0;

    RegistersPane* registers_ = nullptr;
    VariablesPane* variables_ = nullptr;
    WatchPane* watches_[4] = {};
    HexView* ramB0_ = nullptr;
    HexView* ramB1_ = nullptr;
    HexView* eeprom_ = nullptr;
    HexView* rom_ = nullptr;
    DisassemblyPane* disassembly_ = nullptr;
    PinsPane* pins_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    // The Debug tab: the sessions, their stops and the debugger's messages.
    QPlainTextEdit* sessionLog_ = nullptr;
    void logSession(const QString& line);

    void createPanes();
    void processLinkEvents();
    // Lets a running command end, answering what it asks of this thread.
    void waitForJob();
    void endBusyCursor();
    void detachEmulator();
    debugger::DebugState state() const;
    // Runs `work` on the command thread with the commands disabled and a
    // busy cursor; `finished` runs on the user-interface thread after it.
    void runJob(int id, std::function<bool()> work, std::function<void(bool)> finished = {});
    void startSession();
    void sessionStarted(bool started);
    void stopSession();
    void refreshPanes();
    void setStatus(const debugger::DebugStatus& status);
    void updateCycleCounter();
    void toggleVirtualEmulator();
    void setLogTraffic(bool on);
    // What the link's trace goes to: the Log pane while logging, else nothing.
    emulator::IceLink::TraceSink traceSink();
    void toggleBreakpointAt(quint32 address);
    // An input pin clicked in the Pins pane: the virtual emulator takes
    // its new level at once.
    void setPin(int port, int bit, bool high);
};

} // namespace lumo::ui::debug
