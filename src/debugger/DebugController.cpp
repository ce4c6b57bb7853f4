#include "debugger/DebugController.h"

namespace lumo::debugger {

namespace {

constexpr auto stepSettle = std::chrono::milliseconds(20);

} // namespace

DebugController::DebugController(emulator::EmulatorLink& link, UserPrompt& prompt, FrameSink& frame)
    : link_(link), frame_(frame), session_(link, prompt, frame)
{
    worker_ = std::thread([this] { workerLoop(); });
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

bool DebugController::start(const ChipRecord& chip, const ProgramDatabase& program)
{
    {
        const std::lock_guard lock(mutex_);
        runState_ = 1;
    }
    debugging_ = session_.start(chip, program);
    if (debugging_)
        wake();
    return debugging_;
}

void DebugController::stop()
{
    session_.stop();
    debugging_ = false;
    const std::lock_guard lock(mutex_);
    runState_ = 0;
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
}

void DebugController::wake()
{
    {
        const std::lock_guard lock(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

bool DebugController::waitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return sleeping_ && !woken_; });
}

int DebugController::runState() const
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

std::vector<std::uint8_t> DebugController::ramCopy() const { return session_.ramCopy(); }

std::string DebugController::statusText() const
{
    const std::lock_guard lock(mutex_);
    return runStateText(runState_) + " | " + workModeText(workMode_) + " | " + supplyText(session_.supplyCode());
}

bool DebugController::command(int runState, bool (emulator::IceLink::*operation)(), const char* failure)
{
    {
        const std::lock_guard lock(mutex_);
        runState_ = runState;
    }
    if (!(link_.ice().*operation)())
        return session_.fail(failure);
    wake();
    return true;
}

bool DebugController::resetCommand()
{
    {
        const std::lock_guard lock(mutex_);
        runState_ = 1;
    }
    emulator::IceLink& ice = link_.ice();
    if (!ice.resetTarget())
        return session_.fail(text::resetFailed);
    std::this_thread::sleep_for(stepSettle);
    if (ice.stepAndRead())
        session_.copyRam();
    session_.showStop();
    wake();
    return true;
}

bool DebugController::runCommand() { return command(2, &emulator::IceLink::run, text::runFailed); }

bool DebugController::freeRunCommand() { return command(3, &emulator::IceLink::freeRun, text::freeRunFailed); }

bool DebugController::breakCommand()
{
    {
        const std::lock_guard lock(mutex_);
        runState_ = 1;
    }
    link_.ice().haltAndRead();
    session_.copyRam();
    wake();
    return true;
}

bool DebugController::stepCommand()
{
    {
        const std::lock_guard lock(mutex_);
        runState_ = 1;
    }
    // An assembly step fails without a message.
    if (!link_.ice().stepAndRead())
        return false;
    session_.copyRam();
    wake();
    std::this_thread::sleep_for(stepSettle);
    return true;
}

bool DebugController::stepOverCommand() { return command(4, &emulator::IceLink::stepOver, text::stepOverFailed); }

bool DebugController::stepOutCommand() { return command(4, &emulator::IceLink::stepOut, text::stepOutFailed); }

bool DebugController::runToAddress(std::uint16_t address)
{
    {
        const std::lock_guard lock(mutex_);
        runState_ = 2;
    }
    if (!link_.ice().runToAddress(address))
        return session_.fail(text::cursorFailed);
    wake();
    return true;
}

bool DebugController::pause(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds duration)
{
    return !changed_.wait_for(lock, duration, [this] { return stopping_; });
}

void DebugController::workerLoop()
{
    std::unique_lock lock(mutex_);
    while (true) {
        sleeping_ = true;
        changed_.notify_all();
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
        woken_ = false;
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
        runState_ = 10;
        woken_ = false;
        busy_ = false;
        lock.unlock();
        session_.copyRam();
        session_.showStop();
        lock.lock();
    };
    switch (runState_) {
    case 2: {
        busy_ = true;
        if (!pause(lock, runPoll))
            return;
        lock.unlock();
        const std::uint8_t state = ice.queryRunStop();
        lock.lock();
        if (state == emulator::targetStopped && runState_ == 2)
            stopped();
        break;
    }
    case 3:
        busy_ = true;
        if (!pause(lock, runPoll))
            return;
        break;
    case 4: {
        busy_ = true;
        if (!pause(lock, stepPoll))
            return;
        lock.unlock();
        const std::uint8_t state = ice.queryStepStop(true);
        lock.lock();
        if (state == emulator::targetStopped && runState_ == 4)
            stopped();
        break;
    }
    default:
        busy_ = false;
        woken_ = false;
        lock.unlock();
        session_.showStop();
        lock.lock();
        break;
    }
    FrameMessage status;
    status.bytes = {workMode_, static_cast<std::uint8_t>(runState_), static_cast<std::uint8_t>(session_.supplyCode())};
    lock.unlock();
    frame_.send(FrameCode::EmulatorStatus, status);
    lock.lock();
}

} // namespace lumo::debugger
