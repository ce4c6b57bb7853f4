#include "debugger/DebugController.h"

#include "debugger/Watch.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace lumo::debugger {

DebugController::DebugController(emulator::EmulatorLink& link, BreakpointSet& breakpoints, EventPost post)
    : link_(link), breakpoints_(breakpoints), post_(std::move(post)), session_(link, breakpoints, post_)
{
    worker_ = std::thread([this] { workerLoop(); });
}

DebugController::DebugController(EmulatorAttachment& attachment, BreakpointSet& breakpoints, EventPost post)
    : DebugController(attachment.link(), breakpoints, std::move(post))
{
    attachment_ = &attachment;
    usePollPeriods(attachment.pollPeriods());
}

void DebugController::stopwatchAtStop()
{
    {
        const std::lock_guard lock(mutex_);
        if (!restartStopwatch_)
            return;
        restartStopwatch_ = false;
    }
    if (attachment_ != nullptr)
        attachment_->clearStopwatch();
}

DebugController::~DebugController()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void DebugController::usePollPeriods(const PollPeriods& periods)
{
    const std::lock_guard lock(mutex_);
    runPoll = periods.run;
    stepPoll = periods.step;
    stepSettle = periods.settle;
    sourceStepPause = periods.sourceStepPause;
}

void DebugController::setRunState(RunState runState)
{
    const std::lock_guard lock(mutex_);
    runState_ = runState;
}

bool DebugController::start(const ChipRecord& chip, const ProgramDatabase& program)
{
    {
        const std::lock_guard lock(mutex_);
        cProgram_ = program.cProgram;
        restartStopwatch_ = true;
        stopReason_ = "entry";
    }
    debugging_ = session_.start(chip, program);
    // The run state is the start-up sequence's: a start refused by a check
    // before it leaves the status bar as it was.
    if (session_.reachedStartUp())
        setRunState(RunState::halted);
    if (!debugging_)
        return false;
    // Marks set before the start beyond the chip's breakpoints: the first
    // ones are set, and the user is told the rest are not.
    const std::vector<BreakpointVerdict>& verdicts = session_.lastVerdicts();
    if (std::any_of(verdicts.begin(), verdicts.end(),
                    [](const BreakpointVerdict& verdict) { return verdict.refusal == text::tooManyBreakpoints; }))
        session_.fail(text::tooManyBreakpoints);
    // The start ends with one step: an assembly program's is done, a C
    // program's walks to its first source line.
    if (cProgram_)
        setRunState(RunState::sourceStep);
    else
        stopwatchAtStop();
    running();
    return true;
}

void DebugController::stop()
{
    // The worker leaves any poll or source-level step at its next look at
    // the run state; it is not waited for (a frame of another front end
    // may still make it wait for this thread).
    setRunState(RunState::stopped);
    session_.stop();
    debugging_ = false;
}

void DebugController::linkLost()
{
    if (!debugging_)
        return;
    stop();
    {
        const std::lock_guard lock(mutex_);
        busy_ = false;
    }
    session_.fail(text::disconnected);
    if (post_)
        post_(TerminatedEvent{});
}

void DebugController::wake()
{
    {
        const std::lock_guard lock(mutex_);
        woken_ = true;
        ++wakes_;
    }
    changed_.notify_all();
}

bool DebugController::waitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return sleeping_ && !woken_; });
}

RunState DebugController::runState() const
{
    const std::lock_guard lock(mutex_);
    return runState_;
}

bool DebugController::busy() const
{
    const std::lock_guard lock(mutex_);
    return busy_;
}

std::uint16_t DebugController::currentPc() const { return session_.currentPc(); }

int DebugController::currentLine() const
{
    const std::lock_guard lock(mutex_);
    return session_.currentLine();
}

std::vector<std::uint8_t> DebugController::ramCopy() const { return session_.ramCopy(); }

std::string DebugController::statusText() const
{
    const std::lock_guard lock(mutex_);
    return runStateText(runState_) + " | " + workModeText(workMode_) + " | " + supplyText(session_.supplyCode());
}

bool DebugController::command(RunState runState, bool (emulator::IceLink::*operation)(), const char* failure)
{
    if (!debugging_)
        return false;
    {
        const std::lock_guard lock(mutex_);
        runState_ = runState;
    }
    if (!(link_.ice().*operation)())
        return session_.failOnLink(failure);
    running();
    return true;
}

// The target runs from the moment the emulator took the command: Break is
// usable at once, and Run, Step and the rest wait for the stop.
void DebugController::running()
{
    {
        const std::lock_guard lock(mutex_);
        busy_ = true;
    }
    wake();
}

bool DebugController::resetCommand()
{
    if (!debugging_)
        return false;
    {
        const std::lock_guard lock(mutex_);
        runState_ = RunState::halted;
        session_.setCurrentLine(-1);
        restartStopwatch_ = true;
    }
    emulator::IceLink& ice = link_.ice();
    if (!ice.resetTarget())
        return session_.failOnLink(text::resetFailed);
    // A reset clears breakpoint registers: they are sent again.
    if (session_.profile()->startUp.resetBeforeBreakpoints)
        session_.sendBreakpoints();
    std::this_thread::sleep_for(stepSettle);
    if (cProgram_)
        return stepCommand();
    if (ice.stepAndRead())
        session_.copyRam();
    stopwatchAtStop();
    session_.showStop();
    running();
    return true;
}

bool DebugController::runCommand() { return command(RunState::running, &emulator::IceLink::run, text::runFailed); }

bool DebugController::freeRunCommand() { return command(RunState::freeRunning, &emulator::IceLink::freeRun, text::freeRunFailed); }

bool DebugController::breakCommand()
{
    if (!debugging_)
        return false;
    {
        const std::lock_guard lock(mutex_);
        runState_ = RunState::halted;
    }
    link_.ice().haltAndRead();
    session_.copyRam();
    running();
    return true;
}

bool DebugController::stepCommand()
{
    if (!debugging_)
        return false;
    if (cProgram_) {
        setRunState(RunState::sourceStep);
        running();
        std::this_thread::sleep_for(stepSettle);
        return true;
    }
    // An assembly step is one instruction; it fails without a message.
    return instructionStepCommand();
}

bool DebugController::stepOverCommand()
{
    return command(cProgram_ ? RunState::sourceStepOver : RunState::stepping, &emulator::IceLink::stepOver, text::stepOverFailed);
}

bool DebugController::stepOutCommand()
{
    return command(cProgram_ ? RunState::sourceStepOut : RunState::stepping, &emulator::IceLink::stepOut, text::stepOutFailed);
}

bool DebugController::instructionStepCommand()
{
    if (!debugging_)
        return false;
    setRunState(RunState::halted);
    if (!link_.ice().stepAndRead())
        return false;
    session_.copyRam();
    running();
    std::this_thread::sleep_for(stepSettle);
    return true;
}

bool DebugController::instructionStepOverCommand()
{
    return command(RunState::stepping, &emulator::IceLink::stepOver, text::stepOverFailed);
}

bool DebugController::instructionStepOutCommand()
{
    return command(RunState::stepping, &emulator::IceLink::stepOut, text::stepOutFailed);
}

bool DebugController::runTo(const SourcePlace& place)
{
    if (!debugging_)
        return false;
    const ProgramDatabase* program = session_.program();
    const int address = program ? lineAddress(*program, place.file, place.line) : -1;
    if (address < 0)
        return false;
    setRunState(RunState::running);
    if (!link_.ice().runToAddress(static_cast<std::uint16_t>(address)))
        return session_.failOnLink(text::cursorFailed);
    running();
    return true;
}

bool DebugController::toggleBreakpoint(const SourcePlace& place)
{
    // Without a session there is no program to resolve the line in: the
    // mark in the editor is what a start collects.
    if (!debugging_)
        return false;
    const bool removed = !breakpoints_.toggle(place.file, place.line);
    const bool sent = session_.sendBreakpoints();
    // A line without code takes no mark and the command did nothing (the
    // verdict says why); one breakpoint too many is told.
    const std::vector<BreakpointVerdict>& verdicts = session_.lastVerdicts();
    if (!removed && !verdicts.empty() && verdicts.back().refusal == text::tooManyBreakpoints)
        return session_.fail(text::tooManyBreakpoints);
    if (!removed && !verdicts.empty() && !verdicts.back().set())
        return false;
    return sent;
}

bool DebugController::removeAllBreakpoints()
{
    breakpoints_.clear();
    return debugging_ && session_.sendBreakpoints();
}

bool DebugController::setBreakpoints(std::vector<BreakpointRecord> list)
{
    breakpoints_.replace(std::move(list));
    return !debugging_ || session_.sendBreakpoints();
}

std::size_t DebugController::editRam(long address, std::span<const std::uint8_t> bytes)
{
    const std::size_t size = session_.ramCopy().size();
    if (address < 0 || static_cast<std::size_t>(address) >= size)
        return 0;
    const std::size_t count = std::min(bytes.size(), size - static_cast<std::size_t>(address));
    session_.writeRamCopy(static_cast<std::size_t>(address), bytes.first(count));
    wake();
    return count;
}

bool DebugController::writeRam(long address, std::uint8_t value)
{
    const std::size_t size = session_.ramCopy().size();
    if (address < 0 || static_cast<std::size_t>(address) >= size)
        return false;
    session_.writeRamCopy(static_cast<std::size_t>(address), std::span(&value, 1));
    wake();
    return true;
}

bool DebugController::editRegister(const std::string& name, const std::string& valueText)
{
    const ChipRecord* chip = session_.chip();
    if (chip == nullptr)
        return false;
    const auto found = chip->Registers.find(name);
    return found != chip->Registers.end() && writeRam(found->second.address, readHexByte(valueText));
}

bool DebugController::editWatchValue(const std::string& name, const std::string& valueText)
{
    const ChipRecord* chip = session_.chip();
    const ProgramDatabase* program = session_.program();
    if (chip == nullptr || program == nullptr)
        return false;
    const std::optional<long> address = watchEditAddress(name, *chip, *program);
    if (!address)
        return false;
    std::uint8_t value = readHexByte(valueText);
    // A bit symbol's edit sets or clears its bit only; the other bits of
    // its byte stay as they are.
    if (const std::optional<int> bit = watchEditBit(name, *chip, *program)) {
        const std::vector<std::uint8_t> ram = ramCopy();
        if (*address < 0 || static_cast<std::size_t>(*address) >= ram.size())
            return false;
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << *bit);
        const std::uint8_t byte = ram[static_cast<std::size_t>(*address)];
        value = value != 0 ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
    }
    return writeRam(*address, value);
}

std::size_t DebugController::editMemoryWindow(const MemoryWindow& shown, std::span<const std::uint8_t> edited)
{
    if (!shown.shown)
        return 0;
    const std::size_t size = session_.ramCopy().size();
    std::size_t written = 0;
    // Only what the user changed: a stretch the chip shows as zero is left
    // as the RAM copy has it.
    for (std::size_t i = 0; i < edited.size() && i < shown.bytes.size(); ++i) {
        const std::size_t address = shown.ramOffset + i;
        if (edited[i] == shown.bytes[i] || address >= size)
            continue;
        session_.writeRamCopy(address, edited.subspan(i, 1));
        ++written;
    }
    if (written > 0)
        wake();
    return written;
}

bool DebugController::pause(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds duration, Wait wait)
{
    const std::uint64_t wakes = wakes_;
    changed_.wait_for(lock, duration, [&] { return stopping_ || (wait == Wait::poll && wakes_ != wakes); });
    return !stopping_;
}

void DebugController::workerLoop()
{
    std::unique_lock lock(mutex_);
    bool wasAwake = false;
    while (true) {
        // The stop is posted once the worker is done with it, and before it
        // counts as asleep: whoever waited for the sleep finds it posted. A
        // wake meanwhile is seen below.
        if (wasAwake)
            postStop(lock);
        sleeping_ = true;
        changed_.notify_all();
        wasAwake = true;
        changed_.wait(lock, [this] { return woken_ || stopping_; });
        if (stopping_)
            return;
        sleeping_ = false;
        while (woken_ && !stopping_)
            cycle(lock);
    }
}

// One cycle of the worker. The lock is let go around every exchange with
// the emulator and every message to the frame, so commands and the panes
// are never held up by it.
void DebugController::cycle(std::unique_lock<std::mutex>& lock)
{
    if (!link_.linkUp) {
        // Nothing runs without the link: a command's wait for its stop ends.
        woken_ = false;
        busy_ = false;
        return;
    }
    emulator::IceLink& ice = link_.ice();
    lock.unlock();
    const std::uint8_t workMode = ice.queryStatus();
    lock.lock();
    workMode_ = workMode;
    // The wake flag is reset before the stop is shown, so that a command's
    // wake arriving meanwhile starts another cycle instead of being lost.
    const auto stopped = [&] {
        runState_ = RunState::stoppedAtEnd;
        woken_ = false;
        busy_ = false;
        lock.unlock();
        session_.copyRam();
        lock.lock();
        showStop(lock);
    };
    switch (runState_) {
    case RunState::running: {
        busy_ = true;
        if (!pause(lock, runPoll, Wait::poll))
            return;
        if (runState_ != RunState::running)
            break;
        lock.unlock();
        const std::uint8_t state = ice.queryRunStop();
        lock.lock();
        if (state == emulator::targetStopped && runState_ == RunState::running) {
            if (cProgram_) {
                lock.unlock();
                const int line = session_.lineOfPc();
                lock.lock();
                if (line != 0)
                    session_.setCurrentLine(line);
            }
            stopped();
        }
        break;
    }
    case RunState::freeRunning:
        busy_ = true;
        if (!pause(lock, runPoll, Wait::poll))
            return;
        break;
    case RunState::stepping: {
        busy_ = true;
        if (!pause(lock, stepPoll, Wait::poll))
            return;
        if (runState_ != RunState::stepping)
            break;
        lock.unlock();
        const std::uint8_t state = ice.queryStepStop(true);
        lock.lock();
        if (state == emulator::targetStopped && runState_ == RunState::stepping)
            stopped();
        break;
    }
    case RunState::sourceStep:
        sourceStep(lock);
        break;
    case RunState::sourceStepOver:
        sourceStepPoll(lock, &emulator::IceLink::stepOver);
        break;
    case RunState::sourceStepOut:
        sourceStepPoll(lock, &emulator::IceLink::stepOut);
        break;
    default:
        // A stop by a command (a step, a reset, Break): busy until it is shown.
        woken_ = false;
        showStop(lock);
        if (!woken_)
            busy_ = false;
        break;
    }
    const StatusEvent status{DebugStatus{runState_, workMode_, session_.supplyCode()}};
    lock.unlock();
    if (post_)
        post_(status);
    lock.lock();
}

// Source-level Step of a C program: one instruction after another until
// the PC reaches a line. A line of the same number as the last stop's ends
// the cycle only, and the next cycle steps on.
void DebugController::sourceStep(std::unique_lock<std::mutex>& lock)
{
    const bool paused = session_.profile()->pausedSourceSteps;
    if (!pause(lock, paused ? sourceStepPause : std::chrono::milliseconds(1)))
        return;
    busy_ = true;
    emulator::IceLink& ice = link_.ice();
    int line = 0;
    // The session's first step walks from the reset to main's first line.
    const bool startWalk = session_.currentLine() < 0;
    std::uint64_t walked = 0;
    while (line == 0) {
        lock.unlock();
        const bool stepped = ice.stepToPc();
        if (stepped)
            line = session_.lineOfPc();
        lock.lock();
        // A failed step ends the cycle; Break, Stop Debugging and the
        // controller's end interrupt a walk through code without lines.
        if (!stepped || stopping_ || runState_ != RunState::sourceStep)
            return;
        if (line == 0 && startWalk && ++walked >= startWalkLimit) {
            // A program that never comes to its C code (an image for
            // another core, start-up code that loops): stop where it is
            // and say so, rather than walk on in silence.
            lock.unlock();
            session_.fail(text::noSourceLineReached);
            lock.lock();
            finishAtLine(lock, 0);
            return;
        }
    }
    if (line != session_.currentLine())
        finishAtLine(lock, line);
}

// Source-level Step Over and Step Out: the emulator runs the step; when it
// stops on the same line number, the step is issued again.
void DebugController::sourceStepPoll(std::unique_lock<std::mutex>& lock, bool (emulator::IceLink::*again)())
{
    const RunState state = runState_;
    const bool paused = state == RunState::sourceStepOver && session_.profile()->pausedSourceSteps;
    if (!pause(lock, paused ? sourceStepPause : std::chrono::milliseconds(1)))
        return;
    busy_ = true;
    emulator::IceLink& ice = link_.ice();
    lock.unlock();
    const std::uint8_t poll = ice.queryStepStop(false);
    lock.lock();
    if (poll != emulator::targetStopped || runState_ != state)
        return;
    lock.unlock();
    const int line = session_.lineOfPc();
    lock.lock();
    if (line != session_.currentLine()) {
        finishAtLine(lock, line);
        return;
    }
    lock.unlock();
    (ice.*again)();
    lock.lock();
}

void DebugController::finishAtLine(std::unique_lock<std::mutex>& lock, int line)
{
    emulator::IceLink& ice = link_.ice();
    lock.unlock();
    const bool read = ice.readRam();
    lock.lock();
    // Without the RAM the worker goes on polling.
    if (!read)
        return;
    session_.setCurrentLine(line);
    woken_ = false;
    lock.unlock();
    session_.copyRam();
    stopwatchAtStop();
    lock.lock();
    showStop(lock);
    if (!pause(lock, std::chrono::milliseconds(10)))
        return;
    busy_ = false;
    runState_ = RunState::stoppedAtEnd;
}

void DebugController::showStop(std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    const bool shown = session_.showStop();
    lock.lock();
    stopShown_ = stopShown_ || shown;
}

void DebugController::postStop(std::unique_lock<std::mutex>& lock)
{
    if (!stopShown_)
        return;
    stopShown_ = false;
    StoppedEvent stop{session_.currentPc(), session_.stopPlace(), std::exchange(stopReason_, std::string())};
    // Posted without the lock: a front end may call back at once.
    lock.unlock();
    if (post_ && debugging_)
        post_(std::move(stop));
    lock.lock();
}

namespace {

using Controller = DebugController;
constexpr CommandRoute routes[] = {
    {commandId::reset, "reset", "restart", &Controller::resetCommand, nullptr, nullptr, "entry", true},
    {commandId::run, "run", "continue", &Controller::runCommand, nullptr, nullptr, "breakpoint", false},
    {commandId::freeRun, "freerun", "", &Controller::freeRunCommand, nullptr, nullptr, "pause", false},
    {commandId::breakTarget, "break", "pause", &Controller::breakCommand, nullptr, nullptr, "pause", true},
    {commandId::step, "step", "stepIn", &Controller::stepCommand, &Controller::instructionStepCommand, nullptr, "step",
     true},
    {commandId::stepOver, "over", "next", &Controller::stepOverCommand, &Controller::instructionStepOverCommand, nullptr,
     "step", false},
    {commandId::stepOut, "out", "stepOut", &Controller::stepOutCommand, &Controller::instructionStepOutCommand, nullptr,
     "step", false},
    {commandId::runToCursor, "cursor", "", nullptr, nullptr, &Controller::runTo, "breakpoint", false},
    {commandId::breakpoint, "bp", "", nullptr, nullptr, &Controller::toggleBreakpoint, "", false},
    {commandId::removeAllBreakpoints, "clearbp", "", &Controller::removeAllBreakpoints, nullptr, nullptr, "", false},
};

template <typename Match> const CommandRoute* findRoute(Match match)
{
    const auto found = std::find_if(std::begin(routes), std::end(routes), match);
    return found == std::end(routes) ? nullptr : found;
}

} // namespace

std::span<const CommandRoute> commandRoutes() { return routes; }

const CommandRoute* routeForCommand(int id)
{
    return findRoute([id](const CommandRoute& route) { return route.id == id; });
}

const CommandRoute* routeForVerb(std::string_view verb)
{
    return findRoute([verb](const CommandRoute& route) { return !verb.empty() && route.verb == verb; });
}

const CommandRoute* routeForRequest(std::string_view request)
{
    return findRoute([request](const CommandRoute& route) { return !request.empty() && route.request == request; });
}

CommandResult DebugController::execute(int id, Granularity granularity, const std::optional<SourcePlace>& place)
{
    CommandResult result;
    const CommandRoute* route = routeForCommand(id);
    if (route == nullptr)
        return result;
    const FailureCapture capture;
    {
        const std::lock_guard lock(mutex_);
        stopReason_ = std::string(route->stopReason);
    }
    if (route->atPlace != nullptr) {
        result.done = place.has_value() && (this->*route->atPlace)(*place);
    } else {
        const auto operation = granularity == Granularity::instruction && route->instruction != nullptr
                                   ? route->instruction
                                   : route->line;
        result.done = (this->*operation)();
    }
    if (!result.done)
        result.failure = capture.failure();
    return result;
}

DebugState debugState(const ProjectWorkspace& workspace, const emulator::EmulatorLink* link,
                      const DebugController* controller)
{
    DebugState state;
    state.projectOpen = workspace.isOpen != 0;
    // Start Debugging builds first when the last build is not good; the
    // breakpoint commands need a session, which needs a good build.
    state.lastBuildOk = workspace.lastBuildOk != 0;
    state.linkUp = link != nullptr && link->linkUp;
    state.debugging = controller != nullptr && controller->debugging();
    state.busy = state.debugging && controller->busy();
    if (workspace.isOpen && workspace.currentChip != nullptr) {
        state.chipClass = workspace.currentChip->Class;
        state.subClass = workspace.currentChip->SubClass;
    }
    return state;
}

} // namespace lumo::debugger
