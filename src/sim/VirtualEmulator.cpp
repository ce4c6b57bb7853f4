/*
 * Plays the device end of the emulator's USB protocol and runs the target's program behind it.
 * hostWrites checks and carries out one request under the mutex, its handler queues an answer in
 * answers_, and hostReads drains that queue. A run request only sets running_ and run_; a separate
 * thread then executes the core in small pieces and records the stop through stopAt. The mutex
 * guards the state both sides share, so private helpers and handlers expect it held, while public
 * methods take it themselves. For a chip without a simulated core, runs and steps only move pc_.
 */
#include "sim/VirtualEmulator.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace lumo::sim {

namespace {

namespace command = emulator::command;
namespace errorCode = emulator::errorCode;
using emulator::acknowledgeMark;
using emulator::dataBytesPerPacket;
using emulator::dataOffset;
using emulator::packetStart;
using emulator::responseEnd;
using emulator::little16;
using emulator::little24;
using emulator::standardLength;

// The classes the firmware takes in setMcuType: the device's own view, which
// a test ties to the host's chip profiles. For a type its simulator does not
// run, run and step move the PC only.
bool supportedClass(int chipClass)
{
    return chipClass == 41 || (chipClass >= 52 && chipClass <= 55);
}

} // namespace

VirtualEmulator::VirtualEmulator(const VirtualSettings& settings)
    : versionText_(settings.version.value_or(settings.kind == DeviceKind::mtp ? currentMtpVersion : currentOtpVersion)),
      boardCode_(settings.board), supplyCode_(settings.supply.value_or(-4)),
      workMode_(settings.mode.value_or(0)), faults_(settings.faults), faultsAfter_(settings.faultsAfter), random_(settings.seed),
      program_(programCapacity, 0), breakpoints_(breakpointCapacity, 0)
{
    // The thread starts in the body, once every member is initialised, because runnerLoop uses the
    // mutex, the condition variable and the flags at once.
    runner_ = std::thread([this] { runnerLoop(); });
}

VirtualEmulator::~VirtualEmulator()
{
    {
        // The flags change under the mutex so that the run thread cannot test its wait condition
        // just before the change and then sleep through the notification.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        running_ = false;
    }
    runWake_.notify_all();
    // The thread uses the members until it ends, so it must be joined before they are destroyed.
    // It sees stopping_ at the latest after finishing its current slice.
    runner_.join();
}

// Every lock taken from outside the run thread says so, so that a run lets
// it in after one chunk of instructions instead of a whole slice.
std::unique_lock<std::mutex> VirtualEmulator::hostLock() const
{
    // The count goes up before the thread blocks and down once it owns the mutex, so it is above
    // zero while someone waits. The run thread reads it without needing the lock to change hands.
    ++hostWaiting_;
    std::unique_lock lock(mutex_);
    --hostWaiting_;
    return lock;
}

// Runs the core in slices while a run lasts; between slices the device
// answers the host.
void VirtualEmulator::runnerLoop()
{
    // A slice runs in chunks; between two chunks the device looks whether
    // a host request waits, and lets it in after at most one chunk.
    constexpr std::uint64_t chunk = 256;
    // One slice is at most 64 chunks (16384 / 256), after which the mutex is released even when no
    // request was seen waiting.
    constexpr std::uint64_t slice = 16384;
    // The lock stays held while the core executes. It is given up only in the two waits and
    // between slices, so a handler finds the core between instructions.
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // running_ alone is not enough: a chip without a core can be marked running too, and then
        // there is nothing for this thread to execute.
        runWake_.wait(lock, [this] { return stopping_ || (running_ && core_.has_value()); });
        if (stopping_)
            break;
        StopReason reason = StopReason::budget;
        for (std::uint64_t done = 0; done < slice && reason == StopReason::budget; done += chunk) {
            // Only the chunk budget is set here; the end condition and the use of breakpoints stay
            // as startRun left them.
            run_.budget = chunk;
            reason = core_->run(run_);
            // The first chunk may execute an instruction that has a breakpoint, so a run can leave
            // the place where it stopped. Later chunks must not: if chunk one ends with the PC on
            // a breakpoint, chunk two has to stop there before executing it.
            run_.continuing = true;
            // A relaxed load will do, as the count is only a hint here: a missed value costs one
            // more chunk, and the mutex orders the data itself. Leaving the loop keeps the reason
            // at budget, so the code below releases the lock and the run goes on later.
            if (hostWaiting_.load(std::memory_order_relaxed) > 0)
                break;
        }
        if (reason == StopReason::sleep) {
            // A sleeping core waits for an interrupt; the target still runs.
            runWake_.wait_for(lock, std::chrono::milliseconds(5));
            // running_ stays true, and the timed wait releases the mutex, so the host can query,
            // halt or change pins meanwhile. After at most about 5 ms, or earlier on a
            // notification, the core is run again.
            continue;
        }
        if (reason != StopReason::budget) {
            // A breakpoint, a finished step or a brk ends the run here. The stop address belongs
            // to this run only and is removed, or it would also stop later ones.
            core_->setStopAddress(-1);
            stopAt(core_->pc());
            continue;
        }
        // Let the waiting requests in between two slices.
        lock.unlock();
        // A mutex does not promise to serve waiting threads in order, so this thread could take it
        // straight back. It yields at least once and then until no host thread waits.
        do
            std::this_thread::yield();
        while (hostWaiting_.load() > 0);
        lock.lock();
    }
}

void VirtualEmulator::startRun(RunUntil until, std::size_t depth, bool useBreakpoints)
{
    // A fresh request has `continuing` false, which lets the run start on a breakpoint. The caller
    // holds the mutex, so the run thread begins only after the handler has queued its answer and
    // the lock is free.
    run_ = RunRequest{.until = until, .depth = depth, .useBreakpoints = useBreakpoints};
    running_ = true;
    runWake_.notify_all();
}

void VirtualEmulator::loadCore()
{
    // Builds the core anew for the type in mcuType_. The old core goes and the run ends before the
    // model is looked up, so a type without a model leaves the device with no core, and the
    // handlers take their simple paths.
    const emulator::McuType type = emulator::decodeMcuType(mcuType_);
    profile_ = emulator::chipProfile(type.chipClass, type.subClass);
    running_ = false;
    core_.reset();
    const std::optional<CoreModel> model = coreModel(type.chipClass, type.subClass);
    if (!model)
        return;
    // The core works directly on the device's RAM array, so RAM reads by the host and setRam reach
    // the same bytes the program uses.
    core_.emplace(*model, std::span(ram_));
    std::vector<std::uint16_t> words(Core::programWords);
    // Program bytes are stored low byte first: 0x34, 0x12 make the word 0x1234. The loop reads two
    // bytes for each of the core's 4096 words, so program_ must hold at least 8192 bytes.
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>(program_[2 * i] | (program_[2 * i + 1] << 8));
    // A new core knows nothing of what the device was given earlier, so the program, the stimulus,
    // the watchdog setting and the breakpoint marks are all handed over again.
    core_->writeWords(0, words);
    core_->setStimulus(stimulus_);
    core_->setWatchdogAllowed(watchdogAllowed_);
    markBreakpoints(0, breakpoints_.size());
}

// The breakpoint image holds one 32-bit entry per program word: the word
// in its low bits and the chip's breakpoint flag above them. Chips with
// breakpoint registers use those instead.
void VirtualEmulator::markBreakpoints(std::size_t firstByte, std::size_t bytes)
{
    if (!core_ || profile_ == nullptr || profile_->breakpoints != emulator::BreakpointMechanism::programImage)
        return;
    const std::uint32_t flag = profile_->breakpointFlag;
    // The end is rounded up so that a partly covered entry counts as well: firstByte 64 with 64
    // bytes gives words 16 to 31. The second condition ends the loop before an entry that would
    // reach past the image.
    for (std::size_t word = firstByte / 4; word < (firstByte + bytes + 3) / 4 && 4 * word + 3 < breakpoints_.size(); ++word) {
        // The bytes stand low first: 0x34, 0x12, 0x01, 0x00 give 0x00011234. The top byte is
        // widened to unsigned before its shift, since a shift by 24 could reach the sign bit of an
        // int.
        const std::uint32_t entry = breakpoints_[4 * word] | (breakpoints_[4 * word + 1] << 8)
                                    | (breakpoints_[4 * word + 2] << 16) | (std::uint32_t{breakpoints_[4 * word + 3]} << 24);
        // The mark is set or cleared from the flag, so writing an entry without the flag removes a
        // breakpoint.
        core_->setBreakpoint(word, (entry & flag) != 0);
    }
}

std::uint64_t VirtualEmulator::cycles() const
{
    // The mutex is not recursive, so a method that takes hostLock must not be called from code
    // that already holds it, such as a request handler. The counters read 0 while there is no
    // core.
    const auto lock = hostLock();
    return core_ ? core_->cycles() : 0;
}

std::uint64_t VirtualEmulator::instructions() const
{
    const auto lock = hostLock();
    return core_ ? core_->instructions() : 0;
}

std::uint64_t VirtualEmulator::cyclesSinceReset() const
{
    const auto lock = hostLock();
    return core_ ? core_->cyclesSinceReset() : 0;
}

std::uint64_t VirtualEmulator::instructionsSinceReset() const
{
    const auto lock = hostLock();
    return core_ ? core_->instructionsSinceReset() : 0;
}

bool VirtualEmulator::setPin(int port, int bit, bool high)
{
    const auto lock = hostLock();
    // False when no core is loaded as well as when the chip lacks the port.
    return core_ && core_->setInput(port, bit, high);
}

std::optional<std::uint8_t> VirtualEmulator::accumulator() const
{
    const auto lock = hostLock();
    return core_ ? std::optional<std::uint8_t>(core_->accumulator()) : std::nullopt;
}

void VirtualEmulator::releasePins()
{
    const auto lock = hostLock();
    if (core_)
        core_->releaseInputs();
}

void VirtualEmulator::setWatchdogAllowed(bool allowed)
{
    const auto lock = hostLock();
    // The setting is kept here besides being passed on, because the core may not exist yet and
    // loadCore replaces it when the type changes.
    watchdogAllowed_ = allowed;
    if (core_)
        core_->setWatchdogAllowed(allowed);
}

bool VirtualEmulator::watchdogAllowed() const
{
    const auto lock = hostLock();
    return watchdogAllowed_;
}

void VirtualEmulator::setStimulus(std::vector<PinEvent> events)
{
    const auto lock = hostLock();
    // The device keeps its own list and gives the core a copy, so that the same events can be
    // given to the next core.
    stimulus_ = std::move(events);
    if (core_)
        core_->setStimulus(stimulus_);
}

bool VirtualEmulator::emulatesCore() const
{
    const auto lock = hostLock();
    return core_.has_value();
}

bool VirtualEmulator::hostWrites(std::span<const std::uint8_t> bytes)
{
    const auto lock = hostLock();
    if (!attached_)
        return false;
    // The request is carried out before the call returns. True means only that the device took the
    // bytes: a refused request also returns true, and the host learns of it from the error frame.
    handle(bytes);
    return true;
}

int VirtualEmulator::hostReads(std::span<std::uint8_t> bytes, int)
{
    const auto lock = hostLock();
    if (!attached_)
        return -1;
    // Copies what is there, up to the buffer's size, and leaves the rest for the next read. With
    // nothing queued the result is 0, while -1 is kept for a detached device. The second parameter
    // is ignored, so the call does not wait for data.
    const std::size_t count = std::min(bytes.size(), answers_.size());
    std::copy_n(answers_.begin(), count, bytes.begin());
    answers_.erase(answers_.begin(), answers_.begin() + static_cast<std::ptrdiff_t>(count));
    return static_cast<int>(count);
}

void VirtualEmulator::pipeReset(std::uint8_t pipe)
{
    const auto lock = hostLock();
    if (pipe == emulator::inPipe)
        answers_.clear();
}

bool VirtualEmulator::attached() const
{
    const auto lock = hostLock();
    return attached_;
}

bool VirtualEmulator::takeRestart()
{
    // The device restarts once its last answer has gone out whole: a host
    // that read part of it (stray bytes ahead of it) still gets the rest.
    const auto lock = hostLock();
    if (!restartPending_ || !answers_.empty())
        return false;
    // The restart is reported once; later calls return false until another firmware update ends.
    restartPending_ = false;
    return true;
}

void VirtualEmulator::plug()
{
    const auto lock = hostLock();
    attached_ = true;
    answers_.clear();
}

void VirtualEmulator::unplug()
{
    const auto lock = hostLock();
    // Only the connection and the queued answers go. A run in progress continues, and the program,
    // RAM and settings are still there after plug().
    attached_ = false;
    answers_.clear();
}

void VirtualEmulator::setVersionText(const std::string& text)
{
    const auto lock = hostLock();
    versionText_ = text;
}

std::string VirtualEmulator::versionText() const
{
    const auto lock = hostLock();
    return versionText_;
}

void VirtualEmulator::setBoardCode(std::uint8_t code)
{
    const auto lock = hostLock();
    boardCode_ = code;
}

void VirtualEmulator::setSupplyCode(std::int8_t code)
{
    const auto lock = hostLock();
    supplyCode_ = code;
}

void VirtualEmulator::setWorkMode(std::uint8_t mode)
{
    const auto lock = hostLock();
    workMode_ = mode;
}

std::uint8_t VirtualEmulator::boardCode() const
{
    const auto lock = hostLock();
    const emulator::McuType type = emulator::decodeMcuType(mcuType_);
    // A code set explicitly wins; otherwise the board follows the current chip type, so class 52,
    // subclass 4 reports 6.
    return boardCode_.value_or(boardFor(type.chipClass, type.subClass));
}

// The board fitted for a chip: the device's own table, which a test ties
// to the boards the host's chip profiles accept.
std::uint8_t VirtualEmulator::boardFor(std::int32_t chipClass, std::int32_t subClass)
{
    struct Board {
        std::int32_t chipClass, subClass;
        std::uint8_t code;
    };
    static constexpr Board boards[] = {
        {52, 1, 1}, {52, 2, 1}, {52, 3, 1}, {52, 4, 6}, {52, 5, 6}, {52, 7, 7}, {52, 8, 9}, {52, 9, 0x11},
        {52, 10, 0x10}, {53, 1, 2}, {53, 2, 4}, {41, 1, 5}, {41, 2, 5}, {41, 3, 8},
    };
    for (const Board& board : boards) {
        if (board.chipClass == chipClass && board.subClass == subClass)
            return board.code;
    }
    // A pair without a row, for example any of class 54, gets 0.
    return 0;
}

std::int8_t VirtualEmulator::supplyCode() const
{
    const auto lock = hostLock();
    return supplyCode_;
}

void VirtualEmulator::setFaults(std::vector<FaultSetting> faults, std::uint32_t seed)
{
    const auto lock = hostLock();
    faults_ = std::move(faults);
    // Seeding again restarts the random sequence, so the same settings and the same requests
    // produce the same faults.
    random_.seed(seed);
}

std::vector<std::uint8_t> VirtualEmulator::program() const
{
    const auto lock = hostLock();
    return program_;
}

std::vector<std::uint8_t> VirtualEmulator::breakpointImage() const
{
    const auto lock = hostLock();
    return breakpoints_;
}

std::vector<std::uint8_t> VirtualEmulator::optionBytes() const
{
    const auto lock = hostLock();
    return options_;
}

std::array<std::uint8_t, VirtualEmulator::ramCapacity> VirtualEmulator::ram() const
{
    const auto lock = hostLock();
    return ram_;
}

void VirtualEmulator::setRam(std::size_t address, std::uint8_t value)
{
    const auto lock = hostLock();
    if (address < ram_.size())
        ram_[address] = value;
}

std::uint16_t VirtualEmulator::mcuType() const
{
    const auto lock = hostLock();
    return mcuType_;
}

std::uint16_t VirtualEmulator::configureValue() const
{
    const auto lock = hostLock();
    return configure_;
}

std::uint16_t VirtualEmulator::hardwareBreakpointCount() const
{
    const auto lock = hostLock();
    return hardwareCount_;
}

std::array<std::uint16_t, 2> VirtualEmulator::hardwareBreakpoints() const
{
    const auto lock = hostLock();
    return hardwareAddresses_;
}

std::uint16_t VirtualEmulator::pc() const
{
    const auto lock = hostLock();
    // During a run this is the PC as of the last request handled, since the core's own PC is
    // copied into pc_ only then and at a stop.
    return pc_;
}

bool VirtualEmulator::running() const
{
    const auto lock = hostLock();
    return running_;
}

std::vector<std::uint8_t> VirtualEmulator::firmware() const
{
    const auto lock = hostLock();
    return firmware_;
}

std::size_t VirtualEmulator::requestsAnswered() const
{
    const auto lock = hostLock();
    return answered_;
}

std::vector<Fault> VirtualEmulator::lastFaults() const
{
    const auto lock = hostLock();
    return lastFaults_;
}

bool VirtualEmulator::hits(Fault fault)
{
    // The first faultsAfter_ answers go out undisturbed. Dropped answers are not counted, as
    // answer() returns before raising the count.
    if (answered_ < faultsAfter_)
        return false;
    for (const FaultSetting& setting : faults_) {
        // A number is drawn only for a setting of the fault asked for, so the order of the hits()
        // calls is part of what a seed reproduces. The draw lies from 0 up to 1: a rate of 0 never
        // strikes, and 0.25 strikes about one time in four.
        if (setting.fault == fault && std::uniform_real_distribution<double>(0.0, 1.0)(random_) < setting.rate) {
            lastFaults_.push_back(fault);
            return true;
        }
    }
    return false;
}

// Every answer leaves through here, where the faults strike.
void VirtualEmulator::answer(std::vector<std::uint8_t> response)
{
    // The handler has already done its work when a fault strikes, so a lost or replaced answer
    // does not mean that the request had no effect. An unplug also discards earlier answers not
    // yet read.
    if (hits(Fault::unplug)) {
        attached_ = false;
        answers_.clear();
        return;
    }
    if (hits(Fault::drop))
        return;
    if (hits(Fault::nak)) {
        static constexpr std::uint8_t codes[] = {errorCode::unspecified, errorCode::header, errorCode::crc,
                                                 errorCode::undefinedCommand, 0x42};
        // Byte 2 of an answer is its command code, which the error frame repeats.
        const std::uint8_t command = response.size() > 2 ? response[2] : 0;
        response = emulator::errorFrame(
            command, codes[std::uniform_int_distribution<std::size_t>(0, std::size(codes) - 1)(random_)]);
    }
    // Sealing comes after the possible swap for an error frame, so that frame is valid too, and
    // before the crc fault, which would otherwise be sealed over.
    emulator::sealPacket(response);
    if (hits(Fault::crc))
        response.back() ^= 0x5A;
    if (hits(Fault::shift)) {
        // Stray bytes, none of which can start a frame.
        const std::size_t stray = std::uniform_int_distribution<std::size_t>(1, 7)(random_);
        for (std::size_t i = 0; i < stray; ++i) {
            const auto byte = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random_));
            answers_.push_back(byte == packetStart ? 0x40 : byte);
        }
    }
    // The mutex is held during this sleep, so a running core and other callers wait as well.
    if (hits(Fault::delay))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    answers_.insert(answers_.end(), response.begin(), response.end());
    ++answered_;
}

void VirtualEmulator::refuse(std::uint8_t code)
{
    // Refusals go straight into the queue and not through answer(), so no fault changes or drops
    // them. The frame carries 0 as its command, and it counts as an answered request.
    std::vector<std::uint8_t> frame = emulator::errorFrame(0, code);
    emulator::sealPacket(frame);
    answers_.insert(answers_.end(), frame.begin(), frame.end());
    ++answered_;
}

std::size_t VirtualEmulator::programWords() const
{
    return programCapacity / 2;
}

bool VirtualEmulator::breakpointAt(std::uint16_t address) const
{
    if (profile_ == nullptr)
        return false;
    if (profile_->breakpoints == emulator::BreakpointMechanism::registers) {
        // The count comes from the host and may exceed the two stored addresses, so it is capped
        // before it is used as a loop bound.
        for (std::uint16_t i = 0; i < std::min<std::uint16_t>(hardwareCount_, 2); ++i) {
            if (hardwareAddresses_[i] == address)
                return true;
        }
        return false;
    }
    // Each word has a four-byte entry: address 0x10 is looked up at bytes 64 to 67. An address
    // past the image has no breakpoint.
    const std::size_t at = std::size_t{address} * 4;
    if (at + 3 >= breakpoints_.size())
        return false;
    const std::uint32_t entry = breakpoints_[at] | (breakpoints_[at + 1] << 8) | (breakpoints_[at + 2] << 16)
                                | (std::uint32_t{breakpoints_[at + 3]} << 24);
    return (entry & profile_->breakpointFlag) != 0;
}

// The target stops at `pc`; chips whose answers carry the PC also find it
// in RAM where a RAM read puts it.
void VirtualEmulator::stopAt(std::uint16_t pc)
{
    // Clearing running_ is enough to end a run: the run thread cannot be executing while the
    // caller holds the mutex, and on its next turn it finds nothing to run.
    pc_ = pc;
    running_ = false;
    if (core_) {
        core_->setPc(pc);
        core_->publishPc();
        return;
    }
    // Without a core the PC bytes are put into RAM here: 0x0123 stores 0x01 in the high place and
    // 0x23 in the low one. A negative place is skipped.
    const emulator::PcPlaces places = profile_ != nullptr ? profile_->answerPc : emulator::PcPlaces{};
    if (places.high >= 0)
        ram_[static_cast<std::size_t>(places.high)] = static_cast<std::uint8_t>(pc >> 8);
    if (places.low >= 0)
        ram_[static_cast<std::size_t>(places.low)] = static_cast<std::uint8_t>(pc & 0xFF);
}

// A run that honours breakpoints stops at the next one after the PC.
void VirtualEmulator::advanceRun()
{
    // Serves chips without a core, whose run is settled at once by a search instead of by
    // executing.
    if (!running_ || !stopsAtBreakpoints_)
        return;
    const std::size_t words = programWords();
    // The search begins one word after the PC, wraps at the end of the program and tests the PC
    // itself last. If it finds nothing, the target stays marked as running until something such as
    // a halt or a reset stops it.
    for (std::size_t step = 1; step <= words; ++step) {
        const auto address = static_cast<std::uint16_t>((pc_ + step) % words);
        if (breakpointAt(address)) {
            stopAt(address);
            return;
        }
    }
}

// A request is checked against the command table (header, CRC, command,
// length), then handled by the command's handler.
void VirtualEmulator::handle(std::span<const std::uint8_t> request)
{
    using Handler = void (VirtualEmulator::*)(std::uint8_t, std::span<const std::uint8_t>);
    static constexpr std::pair<std::uint8_t, Handler> handlers[] = {
        {command::writeProgram, &VirtualEmulator::onWriteMemory},
        {command::writeBreakpointImage, &VirtualEmulator::onWriteMemory},
        {command::readProgram, &VirtualEmulator::onReadMemory},
        {command::readBreakpointImage, &VirtualEmulator::onReadMemory},
        {command::readRam, &VirtualEmulator::onReadMemory},
        {command::setMcuType, &VirtualEmulator::onSetMcuType},
        {command::writeOptions, &VirtualEmulator::onWriteOptions},
        {command::readOptions, &VirtualEmulator::onReadOptions},
        {command::stepInstruction, &VirtualEmulator::onStep},
        {command::stepToPc, &VirtualEmulator::onStep},
        {command::stepOver, &VirtualEmulator::onStepOverOrOut},
        {command::stepOut, &VirtualEmulator::onStepOverOrOut},
        {command::loadData, &VirtualEmulator::onAcknowledge},
        {command::commitBreakpoints, &VirtualEmulator::onAcknowledge},
        {command::freeRun, &VirtualEmulator::onRun},
        {command::run, &VirtualEmulator::onRun},
        {command::halt, &VirtualEmulator::onHalt},
        {command::queryRunStop, &VirtualEmulator::onQueryStop},
        {command::queryStepStop, &VirtualEmulator::onQueryStop},
        {command::runToAddress, &VirtualEmulator::onRunToAddress},
        {command::configure, &VirtualEmulator::onConfigure},
        {command::queryStatus, &VirtualEmulator::onQueryStatus},
        {command::resetTarget, &VirtualEmulator::onResetTarget},
        {command::setHardwareBreakpoints, &VirtualEmulator::onSetHardwareBreakpoints},
        {command::queryBoard, &VirtualEmulator::onQueryBoard},
        {command::queryVersion, &VirtualEmulator::onQueryVersion},
        {command::beginFirmware, &VirtualEmulator::onBeginFirmware},
        {command::writeFirmwareChunk, &VirtualEmulator::onFirmwareChunk},
        {command::readFirmwareChunk, &VirtualEmulator::onFirmwareChunk},
        {command::endFirmware, &VirtualEmulator::onEndFirmware},
    };
    // The list covers one request, so lastFaults() tells what struck the latest one.
    lastFaults_.clear();
    // The shortest request is an option write without option bytes: 7 bytes.
    if (request.size() < 7 || request[0] != packetStart || request[1] != 0)
        return refuse(errorCode::header);
    const std::uint8_t code = request[2];
    // The CRC is checked before the command is looked up, because in a damaged packet the command
    // byte itself may be wrong.
    if (!emulator::packetCrcMatches(request))
        return refuse(errorCode::crc);
    const emulator::CommandInfo* info = emulator::commandInfo(code);
    const auto handler = std::find_if(std::begin(handlers), std::end(handlers),
                                      [code](const auto& row) { return row.first == code; });
    if (info == nullptr || handler == std::end(handlers))
        return refuse(errorCode::undefinedCommand);
    // The length depends on the command and, for some, on the request's own contents. Handlers
    // index the request without checking its size, relying on this exact match.
    const std::size_t expected = emulator::requestLengthOf(*info, request);
    if (request.size() > expected)
        return refuse(errorCode::dataTooLong);
    if (request.size() < expected)
        return refuse(errorCode::header);
    // A run in progress moves the PC in the core.
    if (core_ && running_)
        pc_ = core_->pc();
    (this->*handler->second)(code, request);
}

void VirtualEmulator::onWriteMemory(std::uint8_t code, std::span<const std::uint8_t> request)
{
    std::vector<std::uint8_t>& memory = code == command::writeProgram ? program_ : breakpoints_;
    // The address counts two-byte units in both memories. For the program, 0x20 means word 32 at
    // byte 64; in the breakpoint image the same byte 64 starts the entry of word 16. The field is
    // low byte first, unlike the type and run-to addresses.
    const std::size_t offset = std::size_t{little16(request, 3)} * 2;
    // Tested before anything is stored, so a refused packet leaves the memory as it was.
    if (offset + dataBytesPerPacket > memory.size())
        return refuse(errorCode::lengthOverflow);
    std::copy_n(request.begin() + dataOffset, dataBytesPerPacket, memory.begin() + static_cast<std::ptrdiff_t>(offset));
    // A worn cell: the packet's first bit is stored inverted, so the
    // read-back differs from what was written.
    if (code == command::writeProgram && hits(Fault::stuck))
        memory[offset] ^= 0x01;
    // The words are read back from program_ and not from the request, so the core also executes a
    // bit that the stuck fault inverted. Writing them during a run is possible, as the core is
    // between chunks.
    if (core_ && code == command::writeProgram) {
        std::array<std::uint16_t, dataBytesPerPacket / 2> words{};
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<std::uint16_t>(program_[offset + 2 * i] | (program_[offset + 2 * i + 1] << 8));
        core_->writeWords(offset / 2, words);
    } else if (code == command::writeBreakpointImage) {
        markBreakpoints(offset, dataBytesPerPacket);
    }
    answer(emulator::acknowledgementFrame(code));
}

void VirtualEmulator::onReadMemory(std::uint8_t code, std::span<const std::uint8_t> request)
{
    // RAM is addressed by byte, the other two memories by two-byte units.
    const std::size_t offset = code == command::readRam ? little16(request, 3) : std::size_t{little16(request, 3)} * 2;
    const std::uint8_t* memory = code == command::readProgram           ? program_.data()
                                 : code == command::readBreakpointImage ? breakpoints_.data()
                                                                        : ram_.data();
    const std::size_t size = code == command::readProgram           ? program_.size()
                             : code == command::readBreakpointImage ? breakpoints_.size()
                                                                    : ram_.size();
    if (offset + dataBytesPerPacket > size)
        return refuse(errorCode::lengthOverflow);
    std::vector<std::uint8_t> response(emulator::dataPacketLength, 0);
    // The answer begins with the request's own header, so the host can match the data to the
    // address it asked for.
    std::copy_n(request.begin(), dataOffset, response.begin());
    std::copy_n(memory + offset, dataBytesPerPacket, response.begin() + dataOffset);
    response[dataOffset + dataBytesPerPacket] = responseEnd;
    answer(std::move(response));
}

void VirtualEmulator::onSetMcuType(std::uint8_t code, std::span<const std::uint8_t> request)
{
    const auto type = static_cast<std::uint16_t>((request[3] << 8) | request[4]);
    // Refused before mcuType_ changes, so the previous type and its core stay in use.
    if (!supportedClass(emulator::decodeMcuType(type).chipClass))
        return refuse(errorCode::mcuType);
    // Setting the same type again keeps the core with its state and any run. A different type, or
    // one that has no core yet, goes through loadCore, which ends the run.
    if (type != mcuType_ || !core_) {
        mcuType_ = type;
        loadCore();
    }
    answer(emulator::acknowledgementFrame(code));
}

void VirtualEmulator::onWriteOptions(std::uint8_t code, std::span<const std::uint8_t> request)
{
    const std::size_t count = request[3];
    if (count > optionCapacity)
        return refuse(errorCode::dataTooLong);
    // The end mark must follow the last option byte: at index 4 with no options, at index 12 with
    // eight.
    if (request[count + 4] != emulator::requestEnd)
        return refuse(errorCode::optionFormat);
    options_.assign(request.begin() + 4, request.begin() + 4 + static_cast<std::ptrdiff_t>(count));
    answer(emulator::acknowledgementFrame(code));
}

void VirtualEmulator::onReadOptions(std::uint8_t code, std::span<const std::uint8_t>)
{
    // Four header bytes, the options, the end mark and two closing bytes: 7 bytes with no options,
    // 15 with eight.
    std::vector<std::uint8_t> response(options_.size() + 7, 0);
    response[0] = packetStart;
    response[2] = code;
    response[3] = static_cast<std::uint8_t>(options_.size());
    std::copy(options_.begin(), options_.end(), response.begin() + 4);
    response[options_.size() + 4] = responseEnd;
    answer(std::move(response));
}

// Step, and step to PC, whose answer carries the PC.
void VirtualEmulator::onStep(std::uint8_t code, std::span<const std::uint8_t>)
{
    if (core_) {
        // The core continues from pc_, the PC that the host was last told. Through stopAt a step
        // also ends a run that was in progress.
        core_->setPc(pc_);
        core_->step();
        stopAt(core_->pc());
    } else {
        stopAt(static_cast<std::uint16_t>((pc_ + 1) % programWords()));
    }
    // Only step to PC fills in the two PC bytes, high byte first; a plain step answers zeros
    // there.
    const bool withPc = code == command::stepToPc;
    answer(emulator::acknowledgementFrame(code, withPc ? static_cast<std::uint8_t>(pc_ >> 8) : 0,
                                          withPc ? static_cast<std::uint8_t>(pc_ & 0xFF) : 0));
}

void VirtualEmulator::onStepOverOrOut(std::uint8_t code, std::span<const std::uint8_t>)
{
    if (!core_) {
        stopAt(static_cast<std::uint16_t>((pc_ + 1) % programWords()));
    } else if (code == command::stepOver && !core_->atCall()) {
        // An instruction that is not a call has nothing to step over, so one step does it and the
        // stop is known at once.
        core_->step();
        stopAt(core_->pc());
    } else {
        // Over a call: until it returns; out: until the current
        // subroutine returns (from the top level, as a run).
        const std::size_t depth = core_->stackDepth();
        core_->setPc(pc_);
        // With the stack at depth 2, a step over lets the call go to 3 and ends when a return
        // brings it back to 2; a step out ends when it reaches 1. Breakpoints met on the way stop
        // either run earlier.
        if (code == command::stepOver)
            startRun(RunUntil::returnToDepth, depth, true);
        else if (depth > 0)
            startRun(RunUntil::returnToDepth, depth - 1, true);
        else
            startRun(RunUntil::breakpointsOnly, 0, true);
    }
    // For a step done as a run, this only confirms the start; the host finds out about the stop by
    // querying.
    answer(emulator::acknowledgementFrame(code));
}

void VirtualEmulator::onAcknowledge(std::uint8_t code, std::span<const std::uint8_t>)
{
    // These commands need no work of their own: a breakpoint image write already updates the
    // core's marks as each packet arrives.
    answer(emulator::acknowledgementFrame(code));
}

// Run honours breakpoints; free run does not.
void VirtualEmulator::onRun(std::uint8_t code, std::span<const std::uint8_t>)
{
    if (core_) {
        core_->setPc(pc_);
        startRun(RunUntil::breakpointsOnly, 0, code == command::run);
    } else {
        // The run thread ignores a device without a core, so advanceRun decides the outcome before
        // the answer is sent.
        running_ = true;
        stopsAtBreakpoints_ = code == command::run;
        advanceRun();
    }
    answer(emulator::acknowledgementFrame(code));
}

void VirtualEmulator::onHalt(std::uint8_t code, std::span<const std::uint8_t>)
{
    // A halt of a stopped target is harmless: it records and publishes the same PC again.
    stopAt(core_ ? core_->pc() : pc_);
    answer(emulator::acknowledgementFrame(code));
}

void VirtualEmulator::onQueryStop(std::uint8_t code, std::span<const std::uint8_t>)
{
    // handle() has just refreshed pc_ if a core is running, so the answer shows how far the run
    // has come, together with the run state.
    answer(emulator::acknowledgementFrame(code, static_cast<std::uint8_t>(pc_ >> 8), static_cast<std::uint8_t>(pc_ & 0xFF),
                                          running_ ? emulator::targetRunning : emulator::targetStopped));
}

void VirtualEmulator::onRunToAddress(std::uint8_t code, std::span<const std::uint8_t> request)
{
    const auto address = static_cast<std::uint16_t>((request[3] << 8) | request[4]);
    if (core_) {
        core_->setPc(pc_);
        // The address is set before the run starts, and runnerLoop removes it when the run stops
        // by itself. Without a core the target simply appears at the address.
        core_->setStopAddress(address);
        startRun(RunUntil::breakpointsOnly, 0, true);
    } else {
        stopAt(address);
    }
    answer(emulator::acknowledgementFrame(code));
}

void VirtualEmulator::onConfigure(std::uint8_t code, std::span<const std::uint8_t> request)
{
    // The value is only stored, for configureValue() to report.
    configure_ = static_cast<std::uint16_t>((request[3] << 8) | request[4]);
    answer(emulator::acknowledgementFrame(code));
}

void VirtualEmulator::onQueryStatus(std::uint8_t code, std::span<const std::uint8_t>)
{
    // A sleeping core reports the sleep mode (1).
    answer(emulator::acknowledgementFrame(code, core_ && core_->sleeping() ? std::uint8_t{1} : workMode_));
}

void VirtualEmulator::onResetTarget(std::uint8_t code, std::span<const std::uint8_t>)
{
    if (core_)
        core_->reset();
    // Besides setting the PC to 0, this ends a run in progress, so the target stays stopped after
    // a reset until the next run or step.
    stopAt(0);
    answer(emulator::acknowledgementFrame(code));
}

void VirtualEmulator::onSetHardwareBreakpoints(std::uint8_t code, std::span<const std::uint8_t> request)
{
    hardwareCount_ = little16(request, 3);
    hardwareAddresses_ = {little16(request, 5), little16(request, 7)};
    if (core_ && profile_ != nullptr && profile_->breakpoints == emulator::BreakpointMechanism::registers) {
        // Each request replaces the whole set, so the old marks go first; a count of 0 leaves
        // none.
        core_->clearBreakpoints();
        for (std::uint16_t i = 0; i < std::min<std::uint16_t>(hardwareCount_, 2); ++i)
            core_->setBreakpoint(hardwareAddresses_[i], true);
    }
    answer(emulator::acknowledgementFrame(code));
}

void VirtualEmulator::onQueryBoard(std::uint8_t code, std::span<const std::uint8_t>)
{
    const emulator::McuType type = emulator::decodeMcuType(mcuType_);
    // Works the code out as boardCode() does but cannot call it, since that method would lock the
    // mutex this handler already runs under.
    answer(emulator::acknowledgementFrame(code, boardCode_.value_or(boardFor(type.chipClass, type.subClass))));
}

void VirtualEmulator::onQueryVersion(std::uint8_t code, std::span<const std::uint8_t>)
{
    std::vector<std::uint8_t> response(emulator::versionResponseLength, 0);
    response[0] = packetStart;
    response[2] = code;
    response[3] = emulator::versionTextLength;
    // The text field has a fixed width: a shorter version is padded with spaces and a longer one
    // cut off. It starts at byte 4 and must end before the end mark at byte 18, so it can be at
    // most 14 characters.
    for (std::size_t i = 0; i < emulator::versionTextLength; ++i)
        response[4 + i] = i < versionText_.size() ? static_cast<std::uint8_t>(versionText_[i]) : ' ';
    response[18] = responseEnd;
    answer(std::move(response));
}

void VirtualEmulator::onBeginFirmware(std::uint8_t code, std::span<const std::uint8_t> request)
{
    if (!std::equal(std::begin(emulator::firmwareUnlock), std::end(emulator::firmwareUnlock), request.begin() + 3))
        return refuse(errorCode::header);
    // The length is three bytes, high byte first: 0x01, 0x80, 0x00 mean 98304 bytes. The image
    // starts as zeros, and a second begin throws away what was received before.
    firmwareLength_ = (std::size_t{request[11]} << 16) | (std::size_t{request[12]} << 8) | request[13];
    firmware_.assign(firmwareLength_, 0);
    firmwareUnlocked_ = true;
    answer(emulator::acknowledgementFrame(code));
}

void VirtualEmulator::onFirmwareChunk(std::uint8_t code, std::span<const std::uint8_t> request)
{
    // The offset is low byte first, unlike the total length in the begin request. The byte count
    // is in byte 6 and the data starts at byte 8.
    const std::size_t offset = little24(request, 3);
    const std::size_t chunk = request[6];
    if (!firmwareUnlocked_)
        return refuse(errorCode::header);
    if (chunk > dataBytesPerPacket)
        return refuse(errorCode::dataTooLong);
    // A chunk may end exactly at the announced length: with 100 bytes announced, 36 bytes at
    // offset 64 fit and 37 are refused.
    if (offset + chunk > firmwareLength_)
        return refuse(errorCode::lengthOverflow);
    if (code == command::writeFirmwareChunk) {
        std::copy_n(request.begin() + 8, chunk, firmware_.begin() + static_cast<std::ptrdiff_t>(offset));
        return answer({packetStart, 0, code, acknowledgeMark, 0, 0, 0, 0, responseEnd, 0, 0});
    }
    // Eight bytes stand before the data and two after it. The first seven repeat the request, so
    // offset and count come back with the bytes.
    std::vector<std::uint8_t> response(chunk + 10, 0);
    std::copy_n(request.begin(), 7, response.begin());
    response[7] = acknowledgeMark;
    std::copy_n(firmware_.begin() + static_cast<std::ptrdiff_t>(offset), chunk, response.begin() + 8);
    answer(std::move(response));
}

void VirtualEmulator::onEndFirmware(std::uint8_t code, std::span<const std::uint8_t> request)
{
    if (!firmwareUnlocked_
        || !std::equal(std::begin(emulator::firmwareCompletion), std::end(emulator::firmwareCompletion),
                       request.begin() + 3))
        return refuse(errorCode::header);
    // Further chunks are refused until a new begin request. The image stays readable through
    // firmware(), and takeRestart() reports the restart once the queue of answers is empty.
    firmwareUnlocked_ = false;
    restartPending_ = true;
    answer(emulator::acknowledgementFrame(code));
}

} // namespace lumo::sim
