#include "sim/Core.h"

#include "emulator/ChipProfile.h"

#include <algorithm>
#include <array>

namespace lumo::sim {

using isa::Op;
using isa::Shape;

std::optional<CoreModel> coreModel(std::int32_t coreClass, std::int32_t subClass)
{
    const emulator::ChipProfile* profile = emulator::chipProfile(coreClass, subClass);
    if (profile == nullptr || !profile->virtualEmulator)
        return std::nullopt;
    CoreModel model;
    model.coreClass = coreClass;
    model.subClass = subClass;
    model.indirect = profile->indirect;
    model.pointer = profile->pointer;
    model.xRegister = profile->xRegister;
    model.status = profile->status;
    model.pcLow = profile->pcLow;
    model.pcHigh = profile->ramPc.high;
    model.pcMirror = profile->ramPc.low != profile->pcLow ? profile->ramPc.low : -1;
    model.interruptFlags = profile->interruptFlags;
    model.interruptEnables = profile->interruptEnables;
    model.portControlBase = profile->portControlBase;
    model.interruptVector = profile->interruptVector;
    model.interruptEnableInstruction = profile->interruptEnableInstruction;
    model.stackDepth = profile->stackDepth;
    model.paging = profile->paging;
    model.banks = profile->banks;
    model.timer = profile->timer;
    model.ports = profile->ports;
    model.watchdog = profile->watchdog;
    model.pinInterrupts = profile->pinInterrupts;
    model.eeprom = profile->eeprom;
    model.eepromBytes = profile->eepromWindow;
    return model;
}

// The operations a slot can hold. The instruction-set rows map onto these
// when a word is decoded.
// The ALU and unary functions have one each, so a step dispatches once.
enum class Core::Micro : std::uint8_t {
    invalid, aluAdd, aluAddCarry, aluSub, aluSubBorrow, aluAnd, aluOr, aluXor, move,
    unClear, unSet, unComplement, unIncrement, unDecrement, unRotateLeft, unRotateRight, unSwap, bitClear, bitSet, bitSkipClear, bitSkipSet, compareSkip, exchange, jump, call,
    ret, reti, retl, nop, sleep, clearWatchdog, enableInterrupts, disableInterrupts, softwareInterrupt,
    decimalAdjust, decimalAdjustSubtract, readControl, writeControl, readPort, writePort, tableLookup, tableRead,
    moveFromCode, push, pop, softwareBreak, selectBank, longCall, pagedJump, pagedCall,
};

namespace {

// Operand sources and the destination, in a slot's mode byte.
enum Source : std::uint8_t { fromA = 0, fromR = 1, fromK = 2 };
constexpr std::uint8_t xShift = 0, yShift = 2;
constexpr std::uint8_t toRegister = 0x10;
constexpr std::uint8_t skipIfZero = 0x20;
constexpr std::uint8_t setsZero = 0x40;
// The register is an ordinary one: no indirection, no PC, no interrupt
// registers, so the slot reaches RAM directly.
constexpr std::uint8_t plainRegister = 0x80;


constexpr std::uint8_t mode(Source x, Source y, bool toR) { return static_cast<std::uint8_t>((x << xShift) | (y << yShift) | (toR ? toRegister : 0)); }

} // namespace

Core::Core(const CoreModel& model, std::span<std::uint8_t> ram) : model_(model), ram_(ram), ordinary_(ram.size(), 1)
{
    // The addresses whose reads or writes do more than reach the byte.
    for (const int special : {static_cast<int>(model.indirect), static_cast<int>(model.pcLow),
                              static_cast<int>(model.interruptFlags), static_cast<int>(model.interruptEnables),
                              model.timer.counter, model.timer.control, model.watchdog.control, model.eeprom.control}) {
        if (special >= 0 && static_cast<std::size_t>(special) < ordinary_.size())
            ordinary_[static_cast<std::size_t>(special)] = 0;
    }
    for (int port = model.ports.first; port <= model.ports.last; ++port) {
        if (const auto address = static_cast<std::size_t>(model.ports.base + port); address < ordinary_.size())
            ordinary_[address] = 0;
    }
    set_ = isa::instructionSet(model.coreClass, model.subClass);
    for (std::size_t address = 0; address < programWords; ++address)
        slots_[address] = decodeSlot(address);
    reset();
}

void Core::reset()
{
    pc_ = 0;
    a_ = 0;
    depth_ = 0;
    sleeping_ = false;
    interruptsEnabled_ = !model_.interruptEnableInstruction;
    interruptPending_ = false;
    bankOffset_ = 0;
    ram_[model_.status] = static_cast<std::uint8_t>(ram_[model_.status] | powerDownBit | timeOutBit);
    // Timer 0 stopped: the families' control register takes its clock from
    // the pin (TSRC) and gives the prescaler to the watchdog (PSEL); the
    // sn-class's has T0EN clear.
    if (model_.timer.design != emulator::TimerDesign::none && model_.timer.control >= 0)
        ram_[static_cast<std::size_t>(model_.timer.control)] =
            model_.timer.design == emulator::TimerDesign::families ? 0x3F : 0x00;
    // Every pin an input, as the chips come out of reset.
    const emulator::PortProfile& ports = model_.ports;
    if (ports.directionBase >= 0) {
        for (int port = ports.first; port <= ports.last; ++port)
            ram_[static_cast<std::size_t>(ports.directionBase + port)] = ports.directionOneIsInput ? 0xFF : 0x00;
    }
    prescaleCount_ = 0;
    timerSynced_ = cycles_;
    resetCycles_ = cycles_;
    resetInstructions_ = instructions_;
    nextStimulus_ = 0;
    watchdogStart_ = cycles_;
    planTimer();
    publishPc();
}

// The watchdog's model: WDTE (bit 7 of its control register) runs it; its
// time-out comes 16384 cycles after its last clear, times 1 << PSR when the
// families' prescaler is assigned to it (PSEL set). The option code's
// setting can disable it altogether.
std::uint64_t Core::watchdogPeriod() const
{
    const int control = model_.watchdog.control;
    if (!watchdogAllowed_ || control < 0 || (ram_[static_cast<std::size_t>(control)] & 0x80) == 0)
        return 0;
    constexpr std::uint64_t basePeriod = 16384;
    if (model_.timer.design == emulator::TimerDesign::families && model_.timer.control >= 0) {
        const std::uint8_t timerControl = ram_[static_cast<std::size_t>(model_.timer.control)];
        if ((timerControl & 0x08) != 0)
            return basePeriod << (timerControl & 7);
    }
    return basePeriod;
}

void Core::setWatchdogAllowed(bool allowed)
{
    if (allowed && !watchdogAllowed_)
        watchdogStart_ = cycles_;
    watchdogAllowed_ = allowed;
    planEvents();
}

void Core::restartWatchdog()
{
    watchdogStart_ = cycles_;
    planEvents();
}

void Core::watchdogTimeOut()
{
    if (sleeping_) {
        // Woken: execution goes on after the sleep instruction.
        sleeping_ = false;
    } else {
        reset();
    }
    setFlag(timeOutBit, false);
    watchdogStart_ = cycles_;
    planEvents();
}

int Core::portOf(std::uint16_t reg) const
{
    const int port = static_cast<int>(reg) - model_.ports.base;
    return hasPort(port) ? port : -1;
}

std::uint8_t Core::outputMask(int port) const
{
    if (!hasPort(port) || model_.ports.directionBase < 0)
        return 0;
    const std::uint8_t direction = ram_[static_cast<std::size_t>(model_.ports.directionBase + port)];
    return model_.ports.directionOneIsInput ? static_cast<std::uint8_t>(~direction) : direction;
}

bool Core::pinIsOutput(int port, int bit) const
{
    return (outputMask(port) >> bit & 1) != 0;
}

bool Core::setInput(int port, int bit, bool high)
{
    if (!hasPort(port) || bit < 0 || bit > 7)
        return false;
    const bool wasHigh = (portValue(port) >> bit & 1) != 0;
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    inputs_[static_cast<std::size_t>(port)] =
        static_cast<std::uint8_t>(high ? inputs_[static_cast<std::size_t>(port)] | mask
                                       : inputs_[static_cast<std::size_t>(port)] & ~mask);
    const bool isHigh = (portValue(port) >> bit & 1) != 0;
    if (isHigh != wasHigh)
        pinChanged(port, bit, isHigh);
    return true;
}

void Core::releaseInputs()
{
    for (int port = 0; port < static_cast<int>(inputs_.size()); ++port) {
        for (int bit = 0; bit < 8; ++bit) {
            if ((inputs_[static_cast<std::size_t>(port)] >> bit & 1) != 0)
                setInput(port, bit, false);
        }
    }
}

void Core::pinChanged(int port, int bit, bool isHigh)
{
    const emulator::TimerProfile& timer = model_.timer;
    if (timer.design == emulator::TimerDesign::families && port == timer.clockPort && bit == timer.clockBit)
        timerClockEdge(isHigh);
    const emulator::PinInterruptProfile& pins = model_.pinInterrupts;
    std::uint8_t flags = 0;
    for (const emulator::PinChange& change : pins.change) {
        if (change.port == port
            && (change.enable < 0 || (ram_[static_cast<std::size_t>(change.enable)] >> bit & 1) != 0))
            flags = pins.changeFlag;
    }
    for (std::size_t i = 0; i < pins.external.size(); ++i) {
        const emulator::ExternalInterrupt& external = pins.external[i];
        if (external.flag == 0 || external.port != port || external.bit != bit)
            continue;
        // EXEDGE picks the first one's falling edge where the chip has it.
        bool falling = external.falling;
        if (i == 0 && pins.edgeSelect && timer.control >= 0)
            falling = (ram_[static_cast<std::size_t>(timer.control)] & 0x80) != 0;
        if (isHigh != falling)
            flags = static_cast<std::uint8_t>(flags | external.flag);
    }
    if (flags != 0)
        raiseFlags(flags);
}

void Core::timerClockEdge(bool isHigh)
{
    const std::uint8_t control = ram_[static_cast<std::size_t>(model_.timer.control)];
    // TSRC selects the pin; TEDGE its falling edge.
    if ((control & 0x20) == 0 || isHigh == ((control & 0x10) != 0))
        return;
    const std::uint32_t divide = (control & 0x08) != 0 ? 1u : 2u << (control & 7);
    if (++prescaleCount_ < divide)
        return;
    prescaleCount_ = 0;
    std::uint8_t& counter = ram_[static_cast<std::size_t>(model_.timer.counter)];
    counter = static_cast<std::uint8_t>(counter + 1);
    if (counter == 0)
        raiseFlags(model_.timer.flag);
}

// The EEPROM's model: RD copies the byte at EEADR to EEDAT at once; WR with
// WREN set writes EEDAT there after 4096 cycles (WR stays set until then,
// and the flag is raised at the end); WR without WREN sets WRERR and writes
// nothing. EEADR wraps at the EEPROM's size.
void Core::eepromControlWritten(std::uint8_t value)
{
    const emulator::EepromProfile& eeprom = model_.eeprom;
    const std::uint32_t size = model_.eepromBytes.bytes;
    std::uint8_t& control = ram_[static_cast<std::size_t>(eeprom.control)];
    // A write in progress keeps its WR bit.
    control = static_cast<std::uint8_t>((value & ~0x02) | (control & 0x02));
    const std::uint16_t address = static_cast<std::uint16_t>(ram_[static_cast<std::size_t>(eeprom.address)] % size);
    if ((value & 0x01) != 0) {
        ram_[static_cast<std::size_t>(eeprom.data)] = ram_[model_.eepromBytes.first + address];
        control = static_cast<std::uint8_t>(control & ~0x01);
    }
    if ((value & 0x02) != 0 && (control & 0x02) == 0) {
        if ((value & 0x04) == 0) {
            control = static_cast<std::uint8_t>(control | 0x08);
        } else {
            constexpr std::uint64_t writeCycles = 4096;
            eepromAddress_ = address;
            eepromByte_ = ram_[static_cast<std::size_t>(eeprom.data)];
            eepromDone_ = cycles_ + writeCycles;
            control = static_cast<std::uint8_t>(control | 0x02);
            planEvents();
        }
    }
}

void Core::eepromWriteDone()
{
    eepromDone_ = ~std::uint64_t{0};
    ram_[model_.eepromBytes.first + eepromAddress_] = eepromByte_;
    std::uint8_t& control = ram_[static_cast<std::size_t>(model_.eeprom.control)];
    control = static_cast<std::uint8_t>(control & ~0x02);
    if (model_.eeprom.flag != 0)
        raiseFlags(model_.eeprom.flag);
}

void Core::raiseFlags(std::uint8_t flags)
{
    ram_[model_.interruptFlags] = static_cast<std::uint8_t>(ram_[model_.interruptFlags] | flags);
    updateInterruptPending();
    // A flag whose enable bit is set wakes a sleeping core: the interrupt
    // is taken when interrupts are enabled, else it goes on after the sleep.
    if ((ram_[model_.interruptFlags] & ram_[model_.interruptEnables] & flags) != 0)
        sleeping_ = false;
}

std::uint8_t Core::inputs(int port) const
{
    return hasPort(port) ? inputs_[static_cast<std::size_t>(port)] : 0;
}

std::uint8_t Core::portValue(int port) const
{
    if (!hasPort(port))
        return 0;
    const std::uint8_t outputs = outputMask(port);
    const std::uint8_t latch = latches_[static_cast<std::size_t>(port)];
    return static_cast<std::uint8_t>((latch & outputs) | (inputs_[static_cast<std::size_t>(port)] & ~outputs));
}

void Core::setStimulus(std::vector<PinEvent> events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const PinEvent& a, const PinEvent& b) { return a.cycle < b.cycle; });
    stimulus_ = std::move(events);
    nextStimulus_ = 0;
    while (nextStimulus_ < stimulus_.size() && stimulus_[nextStimulus_].cycle < cyclesSinceReset())
        ++nextStimulus_;
    planEvents();
}

void Core::planEvents()
{
    const std::uint64_t period = watchdogPeriod();
    watchdogTimeOut_ = period != 0 ? watchdogStart_ + period : ~std::uint64_t{0};
    nextPeripheral_ = std::min({nextTimerEvent_, watchdogTimeOut_, eepromDone_});
    if (nextStimulus_ < stimulus_.size())
        nextPeripheral_ = std::min(nextPeripheral_, resetCycles_ + stimulus_[nextStimulus_].cycle);
    // A jump by PCL or a timer restart waits for the end of the instruction.
    nextEvent_ = jumpTo_ >= 0 || timerRestart_ ? 0 : nextPeripheral_;
}

void Core::peripheralEvent()
{
    if (timerRestart_) {
        timerRestart_ = false;
        timerSynced_ = cycles_;
    } else {
        syncTimer();
    }
    planTimer();
    while (nextStimulus_ < stimulus_.size() && resetCycles_ + stimulus_[nextStimulus_].cycle <= cycles_) {
        const PinEvent& event = stimulus_[nextStimulus_++];
        setInput(event.port, event.bit, event.high);
    }
    if (cycles_ >= eepromDone_)
        eepromWriteDone();
    planEvents();
    if (cycles_ >= watchdogTimeOut_)
        watchdogTimeOut();
}

std::uint32_t Core::timerDivisor() const
{
    const emulator::TimerProfile& timer = model_.timer;
    if (timer.design == emulator::TimerDesign::none || timer.control < 0)
        return 0;
    const std::uint8_t control = ram_[static_cast<std::size_t>(timer.control)];
    if (timer.design == emulator::TimerDesign::snClass) {
        // T0EN starts it; T0PS 0..7 divides the cycles by 256, 128 .. 2.
        if ((control & 0x80) == 0)
            return 0;
        return 256u >> ((control >> 4) & 7);
    }
    // TSRC: the clock pin's edges count it (timerClockEdge), not cycles.
    if ((control & 0x20) != 0)
        return 0;
    // PSEL clear: the prescaler divides by 2 << PSR; set: it is the
    // watchdog's, and the timer counts every cycle.
    return (control & 0x08) != 0 ? 1u : 2u << (control & 7);
}

std::uint8_t Core::timerCount() const
{
    const int counter = model_.timer.counter;
    if (counter < 0)
        return 0;
    const std::uint8_t stored = ram_[static_cast<std::size_t>(counter)];
    const std::uint32_t divisor = timerDivisor();
    if (divisor == 0)
        return stored;
    // No overflow lies between the last sync and now: the next one is
    // handled as soon as its cycle is reached.
    return static_cast<std::uint8_t>(stored + (prescaleCount_ + (cycles_ - timerSynced_)) / divisor);
}

void Core::syncTimer()
{
    const std::uint32_t divisor = timerDivisor();
    const std::uint64_t elapsed = cycles_ - timerSynced_;
    timerSynced_ = cycles_;
    if (divisor == 0 || model_.timer.counter < 0)
        return;
    const std::uint64_t total = prescaleCount_ + elapsed;
    prescaleCount_ = static_cast<std::uint32_t>(total % divisor);
    std::uint8_t& counter = ram_[static_cast<std::size_t>(model_.timer.counter)];
    const std::uint64_t counted = counter + total / divisor;
    counter = static_cast<std::uint8_t>(counted);
    if (counted > 0xFF) {
        ram_[model_.interruptFlags] = static_cast<std::uint8_t>(ram_[model_.interruptFlags] | model_.timer.flag);
        updateInterruptPending();
    }
}

void Core::planTimer()
{
    const std::uint32_t divisor = timerDivisor();
    if (divisor == 0 || model_.timer.counter < 0) {
        nextTimerEvent_ = ~std::uint64_t{0};
        planEvents();
        return;
    }
    const std::uint64_t toOverflow = 256u - ram_[static_cast<std::size_t>(model_.timer.counter)];
    nextTimerEvent_ = timerSynced_ + toOverflow * divisor - prescaleCount_;
    planEvents();
}

void Core::timerWritten(std::uint16_t reg)
{
    // A write to the counter clears the prescaler. The writing instruction's
    // own cycles count nothing: the timer goes on from its end (the event
    // check after every instruction does that at once).
    if (reg == model_.timer.counter)
        prescaleCount_ = 0;
    timerRestart_ = true;
    nextEvent_ = 0;
}

void Core::setBreakpoint(std::size_t address, bool on)
{
    std::uint8_t& mark = breakpoints_[address % programWords];
    mark = static_cast<std::uint8_t>(on ? mark | breakpointMark : mark & ~breakpointMark);
}

void Core::setStopAddress(int address)
{
    if (stopAddress_ >= 0)
        breakpoints_[static_cast<std::size_t>(stopAddress_)] &= static_cast<std::uint8_t>(~stopMark);
    stopAddress_ = address >= 0 ? address % static_cast<int>(programWords) : -1;
    if (stopAddress_ >= 0)
        breakpoints_[static_cast<std::size_t>(stopAddress_)] |= stopMark;
}

void Core::clearBreakpoints()
{
    for (std::uint8_t& mark : breakpoints_)
        mark = static_cast<std::uint8_t>(mark & ~breakpointMark);
}

void Core::writeWords(std::size_t address, std::span<const std::uint16_t> words)
{
    for (std::size_t i = 0; i < words.size(); ++i)
        words_[(address + i) % programWords] = words[i];
    // A word changes the decoding of its own slot and, for a two-word
    // instruction, of the one before it.
    for (std::size_t i = 0; i <= words.size(); ++i) {
        const std::size_t at = (address + programWords + i - 1) % programWords;
        slots_[at] = decodeSlot(at);
    }
}

Core::Slot Core::decodeSlot(std::size_t address) const
{
    Slot slot;
    if (set_ == nullptr)
        return slot;
    const std::uint16_t pair[2] = {words_[address], words_[(address + 1) % programWords]};
    const std::optional<isa::Decoded> decoded = set_->decode(pair);
    if (!decoded)
        return slot;
    const isa::Operation& operation = *decoded->operation;
    const Shape shape = decoded->form->shape;
    const auto x = static_cast<std::uint16_t>(decoded->operands[0]);
    const auto y = static_cast<std::uint16_t>(decoded->operands[1]);
    const bool sn = model_.coreClass == 41;
    slot.cycles = operation.cycles;
    slot.words = decoded->words;
    slot.reg = x;
    slot.value = y;

    const auto alu = [&](Micro function) {
        slot.micro = function;
        const bool subtracting = function == Micro::aluSub || function == Micro::aluSubBorrow;
        switch (shape) {
        case Shape::accReg:
            // The families subtract A from the register; the sn-class writes
            // destination <- destination op source, A - M here.
            slot.mode = subtracting && !sn ? mode(fromR, fromA, false) : mode(fromA, fromR, false);
            break;
        case Shape::regAcc:
            // The register less A, in both designs.
            slot.mode = subtracting ? mode(fromR, fromA, true) : mode(fromA, fromR, true);
            break;
        case Shape::accImm:
            slot.value = x;
            slot.mode = subtracting && !sn ? mode(fromK, fromA, false) : mode(fromA, fromK, false);
            break;
        default: // class 53's one-register forms: into A, or into the register
            slot.mode = subtracting ? mode(fromR, fromA, false) : mode(fromA, fromR, false);
            break;
        }
    };
    const auto unary = [&](Micro function, bool toR, bool skip) {
        slot.micro = function;
        slot.mode = static_cast<std::uint8_t>((toR ? toRegister : 0) | (skip ? skipIfZero : 0));
    };

    // How each operation becomes a slot: its micro-operation and what the
    // form adds.
    enum class Fill : std::uint8_t {
        plain,          // the micro-operation alone
        value,          // and the first operand as the slot's value
        alu,            // an ALU function, operands by the form's shape
        aluToRegister,  // an ALU function whose result goes to the register
        unary,          // a unary function on the register, into it
        unaryToA,       // into A
        unarySkip,      // into the register, skipping on zero
        unaryToASkip,   // into A, skipping on zero
        clearA,         // A cleared
        move,           // by the form's shape
        compare,        // with an immediate or a register
    };
    struct OpRow {
        Op op;
        Micro micro;
        Fill fill;
    };
    static constexpr OpRow opRows[] = {
        {Op::add, Micro::aluAdd, Fill::alu},
        {Op::addBank0, Micro::aluAdd, Fill::alu},
        {Op::addWithCarry, Micro::aluAddCarry, Fill::alu},
        {Op::addWithCarryToRegister, Micro::aluAddCarry, Fill::aluToRegister},
        {Op::subtract, Micro::aluSub, Fill::alu},
        {Op::subtractWithCarry, Micro::aluSubBorrow, Fill::alu},
        {Op::subtractWithCarryToRegister, Micro::aluSubBorrow, Fill::aluToRegister},
        {Op::logicalAnd, Micro::aluAnd, Fill::alu},
        {Op::logicalOr, Micro::aluOr, Fill::alu},
        {Op::logicalXor, Micro::aluXor, Fill::alu},
        {Op::move, Micro::move, Fill::move},
        {Op::moveBank0, Micro::move, Fill::move},
        {Op::clear, Micro::unClear, Fill::unary},
        {Op::setRegister, Micro::unSet, Fill::unary},
        {Op::clearAccumulator, Micro::unClear, Fill::clearA},
        {Op::complement, Micro::unComplement, Fill::unary},
        {Op::complementToAccumulator, Micro::unComplement, Fill::unaryToA},
        {Op::increment, Micro::unIncrement, Fill::unary},
        {Op::incrementToAccumulator, Micro::unIncrement, Fill::unaryToA},
        {Op::incrementSkipZero, Micro::unIncrement, Fill::unarySkip},
        {Op::incrementToAccumulatorSkipZero, Micro::unIncrement, Fill::unaryToASkip},
        {Op::decrement, Micro::unDecrement, Fill::unary},
        {Op::decrementToAccumulator, Micro::unDecrement, Fill::unaryToA},
        {Op::decrementSkipZero, Micro::unDecrement, Fill::unarySkip},
        {Op::decrementToAccumulatorSkipZero, Micro::unDecrement, Fill::unaryToASkip},
        {Op::rotateLeft, Micro::unRotateLeft, Fill::unary},
        {Op::rotateLeftToAccumulator, Micro::unRotateLeft, Fill::unaryToA},
        {Op::rotateRight, Micro::unRotateRight, Fill::unary},
        {Op::rotateRightToAccumulator, Micro::unRotateRight, Fill::unaryToA},
        {Op::swapNibbles, Micro::unSwap, Fill::unary},
        {Op::swapNibblesToAccumulator, Micro::unSwap, Fill::unaryToA},
        {Op::bitClear, Micro::bitClear, Fill::plain},
        {Op::bitClearBank0, Micro::bitClear, Fill::plain},
        {Op::bitSet, Micro::bitSet, Fill::plain},
        {Op::bitSetBank0, Micro::bitSet, Fill::plain},
        {Op::bitTestSkipClear, Micro::bitSkipClear, Fill::plain},
        {Op::bitTestSkipClearBank0, Micro::bitSkipClear, Fill::plain},
        {Op::bitTestSkipSet, Micro::bitSkipSet, Fill::plain},
        {Op::bitTestSkipSetBank0, Micro::bitSkipSet, Fill::plain},
        {Op::compareSkip, Micro::compareSkip, Fill::compare},
        {Op::exchange, Micro::exchange, Fill::plain},
        {Op::exchangeBank0, Micro::exchange, Fill::plain},
        {Op::jump, Micro::jump, Fill::value},
        {Op::call, Micro::call, Fill::value},
        {Op::longJump, Micro::jump, Fill::value},
        {Op::longCall, Micro::longCall, Fill::value},
        {Op::selectBank, Micro::selectBank, Fill::value},
        {Op::returnFromCall, Micro::ret, Fill::plain},
        {Op::returnFromInterrupt, Micro::reti, Fill::plain},
        {Op::returnWithLiteral, Micro::retl, Fill::value},
        {Op::noOperation, Micro::nop, Fill::plain},
        {Op::subroutineJump, Micro::nop, Fill::plain},
        {Op::sleep, Micro::sleep, Fill::plain},
        {Op::clearWatchdog, Micro::clearWatchdog, Fill::plain},
        {Op::enableInterrupts, Micro::enableInterrupts, Fill::plain},
        {Op::disableInterrupts, Micro::disableInterrupts, Fill::plain},
        {Op::softwareInterrupt, Micro::softwareInterrupt, Fill::plain},
        {Op::decimalAdjust, Micro::decimalAdjust, Fill::plain},
        {Op::decimalAdjustSubtract, Micro::decimalAdjustSubtract, Fill::plain},
        {Op::readControl, Micro::readControl, Fill::plain},
        {Op::writeControl, Micro::writeControl, Fill::plain},
        {Op::readPort, Micro::readPort, Fill::plain},
        {Op::writePort, Micro::writePort, Fill::plain},
        {Op::tableLookup, Micro::tableLookup, Fill::plain},
        {Op::tableRead, Micro::tableRead, Fill::plain},
        {Op::moveFromCode, Micro::moveFromCode, Fill::plain},
        {Op::push, Micro::push, Fill::plain},
        {Op::pop, Micro::pop, Fill::plain},
        {Op::breakpoint, Micro::softwareBreak, Fill::plain},
    };
    static const std::array<const OpRow*, 256> rowOf = [] {
        std::array<const OpRow*, 256> rows{};
        for (const OpRow& row : opRows)
            rows[static_cast<std::uint8_t>(row.op)] = &row;
        return rows;
    }();
    const OpRow* row = rowOf[static_cast<std::uint8_t>(operation.op)];
    if (row == nullptr)
        return slot;
    switch (row->fill) {
    case Fill::plain: slot.micro = row->micro; break;
    case Fill::value: slot.micro = row->micro; slot.value = x; break;
    case Fill::alu: alu(row->micro); break;
    case Fill::aluToRegister: alu(row->micro); slot.mode |= toRegister; break;
    case Fill::unary: unary(row->micro, true, false); break;
    case Fill::unaryToA: unary(row->micro, false, false); break;
    case Fill::unarySkip: unary(row->micro, true, true); break;
    case Fill::unaryToASkip: unary(row->micro, false, true); break;
    case Fill::clearA: unary(Micro::unClear, false, false); slot.reg = 0xFFFF; break;
    case Fill::move:
        slot.micro = Micro::move;
        switch (shape) {
        case Shape::accReg: slot.mode = static_cast<std::uint8_t>((fromR << xShift) | setsZero); break;
        case Shape::regAcc: slot.mode = static_cast<std::uint8_t>((fromA << xShift) | toRegister); break;
        case Shape::accImm: slot.mode = fromK << xShift; slot.value = x; break;
        case Shape::regReg: slot.mode = static_cast<std::uint8_t>((fromR << xShift) | toRegister | setsZero); break;
        case Shape::regImm: // b0mov M,#I: one of the system registers 0x80 to 0x87
            slot.reg = static_cast<std::uint16_t>(0x80 | (x & 7));
            slot.mode = static_cast<std::uint8_t>((fromK << xShift) | toRegister);
            break;
        default: break;
        }
        break;
    case Fill::compare:
        slot.micro = Micro::compareSkip;
        slot.mode = shape == Shape::accImm ? fromK : fromR;
        slot.value = x;
        break;
    }
    // call and jmp within their page: the next instruction's, or the one the
    // STATUS bit selects when they run.
    const emulator::CodePaging& paging = model_.paging;
    if ((operation.op == Op::jump || operation.op == Op::call) && paging.rule != emulator::JumpPaging::none) {
        const auto inPage = static_cast<std::uint16_t>(x & (paging.words - 1));
        if (paging.rule == emulator::JumpPaging::currentPage) {
            const auto page = static_cast<std::uint16_t>((address + 1) % programWords & ~std::size_t{paging.words - 1u});
            slot.value = static_cast<std::uint16_t>(page | inPage);
        } else {
            slot.micro = operation.op == Op::jump ? Micro::pagedJump : Micro::pagedCall;
            slot.value = inPage;
        }
    }
    const std::uint16_t reg = slot.reg;
    const bool banked = model_.banks.offset != 0 && reg >= model_.banks.first && reg <= model_.banks.last;
    if (!banked && reg != model_.indirect && reg < ram_.size() && ordinary_[reg] != 0)
        slot.mode |= plainRegister;
    return slot;
}

std::uint16_t Core::resolve(std::uint16_t reg) const
{
    if (reg == model_.indirect)
        return ram_[model_.pointer];
    if (bankOffset_ != 0 && reg >= model_.banks.first && reg <= model_.banks.last)
        return static_cast<std::uint16_t>(reg + bankOffset_);
    return reg;
}

std::uint8_t Core::read(std::uint16_t reg) const
{
    reg = resolve(reg);
    // The PC has moved on to the next instruction when PCL is read.
    if (reg == model_.pcLow)
        return static_cast<std::uint8_t>((pc_ + 1) & 0xFF);
    if (reg == model_.timer.counter)
        return timerCount();
    if (const int port = portOf(reg); port >= 0)
        return portValue(port);
    return ram_[reg];
}

void Core::write(std::uint16_t reg, std::uint8_t value)
{
    reg = resolve(reg);
    if (const int port = portOf(reg); port >= 0) {
        latches_[static_cast<std::size_t>(port)] = value;
        ram_[reg] = portValue(port);
        return;
    }
    if (reg == model_.timer.counter || reg == model_.timer.control) {
        syncTimer();
        ram_[reg] = value;
        timerWritten(reg);
        return;
    }
    if (reg == model_.eeprom.control) {
        eepromControlWritten(value);
        return;
    }
    if (reg == model_.watchdog.control) {
        // Enabling the watchdog starts its count.
        const bool wasOn = watchdogPeriod() != 0;
        ram_[reg] = value;
        if (!wasOn)
            watchdogStart_ = cycles_;
        planEvents();
        return;
    }
    ram_[reg] = value;
    if (reg == model_.pcLow) {
        jumpTo_ = static_cast<int>(((pc_ + 1) & 0xFF00) | value);
        nextEvent_ = 0;
    } else if (reg == model_.interruptFlags || reg == model_.interruptEnables) {
        updateInterruptPending();
    }
}

// An indirect or banked access that lands on an ordinary byte takes it
// directly too.
inline std::uint8_t Core::readSlot(const Slot& slot) const
{
    if ((slot.mode & plainRegister) != 0)
        return ram_[slot.reg];
    const std::uint16_t address = resolve(slot.reg);
    return address < ordinary_.size() && ordinary_[address] != 0 ? ram_[address] : read(slot.reg);
}

inline void Core::writeSlot(const Slot& slot, std::uint8_t value)
{
    if ((slot.mode & plainRegister) != 0) {
        ram_[slot.reg] = value;
        return;
    }
    const std::uint16_t address = resolve(slot.reg);
    if (address < ordinary_.size() && ordinary_[address] != 0)
        ram_[address] = value;
    else
        write(slot.reg, value);
}

void Core::setFlag(std::uint8_t bit, bool on)
{
    std::uint8_t& status = ram_[model_.status];
    status = static_cast<std::uint8_t>(on ? status | bit : status & ~bit);
}

// The stack's depth is a power of two (8 or 16): its slots wrap by a mask.
inline void Core::push(std::uint16_t address)
{
    stack_[depth_ & (model_.stackDepth - 1u)] = address;
    ++depth_;
}

inline std::uint16_t Core::pop()
{
    depth_ = depth_ == 0 ? model_.stackDepth - 1u : depth_ - 1;
    return stack_[depth_ & (model_.stackDepth - 1u)];
}

void Core::updateInterruptPending()
{
    interruptPending_ = interruptsEnabled_ && (ram_[model_.interruptFlags] & ram_[model_.interruptEnables]) != 0;
}

void Core::takeInterrupt()
{
    push(pc_);
    pc_ = model_.interruptVector;
    interruptsEnabled_ = false;
    interruptPending_ = false;
    sleeping_ = false;
    cycles_ += 2;
}

void Core::publishPc()
{
    // A stop's RAM also shows the timer's counter and the ports as a read
    // would give them now.
    syncTimer();
    planTimer();
    for (int port = model_.ports.first; port <= model_.ports.last; ++port)
        ram_[static_cast<std::size_t>(model_.ports.base + port)] = portValue(port);
    ram_[model_.pcLow] = static_cast<std::uint8_t>(pc_ & 0xFF);
    if (model_.pcHigh >= 0)
        ram_[static_cast<std::size_t>(model_.pcHigh)] = static_cast<std::uint8_t>(pc_ >> 8);
    if (model_.pcMirror >= 0)
        ram_[static_cast<std::size_t>(model_.pcMirror)] = static_cast<std::uint8_t>(pc_ & 0xFF);
}

bool Core::atCall() const
{
    const Micro micro = slots_[pc_].micro;
    return micro == Micro::call || micro == Micro::longCall || micro == Micro::pagedCall
           || micro == Micro::softwareInterrupt;
}

template <Core::Micro Function>
[[gnu::always_inline]] inline void Core::alu(const Slot& slot)
{
    const auto source = [&](std::uint8_t which) -> unsigned {
        return which == fromA ? a_ : which == fromR ? readSlot(slot) : static_cast<std::uint8_t>(slot.value);
    };
    const unsigned x = source((slot.mode >> xShift) & 3);
    const unsigned y = source((slot.mode >> yShift) & 3);
    std::uint8_t& status = ram_[model_.status];
    // The flags it sets, and their new values: one write of STATUS.
    std::uint8_t touched = zeroBit;
    std::uint8_t flags = 0;
    unsigned result = 0;
    if constexpr (Function == Micro::aluAdd || Function == Micro::aluAddCarry) {
        const unsigned carry = Function == Micro::aluAddCarry && (status & carryBit) != 0 ? 1 : 0;
        result = x + y + carry;
        touched = carryBit | digitCarryBit | zeroBit;
        flags = static_cast<std::uint8_t>((result > 0xFF ? carryBit : 0)
                                          | ((x & 0xF) + (y & 0xF) + carry > 0xF ? digitCarryBit : 0));
    } else if constexpr (Function == Micro::aluSub || Function == Micro::aluSubBorrow) {
        const unsigned borrow = Function == Micro::aluSubBorrow && (status & carryBit) == 0 ? 1 : 0;
        result = x - y - borrow;
        touched = carryBit | digitCarryBit | zeroBit;
        flags = static_cast<std::uint8_t>((x >= y + borrow ? carryBit : 0)
                                          | ((x & 0xF) >= (y & 0xF) + borrow ? digitCarryBit : 0));
    } else if constexpr (Function == Micro::aluAnd) {
        result = x & y;
    } else if constexpr (Function == Micro::aluOr) {
        result = x | y;
    } else {
        result = x ^ y;
    }
    result &= 0xFF;
    if (result == 0)
        flags = static_cast<std::uint8_t>(flags | zeroBit);
    status = static_cast<std::uint8_t>((status & ~touched) | flags);
    if ((slot.mode & toRegister) != 0)
        writeSlot(slot, static_cast<std::uint8_t>(result));
    else
        a_ = static_cast<std::uint8_t>(result);
}

template <Core::Micro Function>
[[gnu::always_inline]] inline void Core::unary(const Slot& slot, std::uint16_t& next, std::uint64_t& cycles)
{
    const unsigned operand = slot.reg == 0xFFFF ? 0 : readSlot(slot);
    unsigned result = 0;
    std::uint8_t& status = ram_[model_.status];
    if constexpr (Function == Micro::unClear) {
        result = 0;
    } else if constexpr (Function == Micro::unSet) {
        result = 0xFF;
    } else if constexpr (Function == Micro::unComplement) {
        result = ~operand & 0xFF;
    } else if constexpr (Function == Micro::unIncrement) {
        result = (operand + 1) & 0xFF;
    } else if constexpr (Function == Micro::unDecrement) {
        result = (operand - 1) & 0xFF;
    } else if constexpr (Function == Micro::unRotateLeft) {
        result = ((operand << 1) | ((status & carryBit) != 0 ? 1 : 0)) & 0xFF;
        status = static_cast<std::uint8_t>((status & ~carryBit) | ((operand & 0x80) != 0 ? carryBit : 0));
    } else if constexpr (Function == Micro::unRotateRight) {
        result = (operand >> 1) | ((status & carryBit) != 0 ? 0x80 : 0);
        status = static_cast<std::uint8_t>((status & ~carryBit) | ((operand & 0x01) != 0 ? carryBit : 0));
    } else {
        result = ((operand << 4) | (operand >> 4)) & 0xFF;
    }
    // Z from clear, complement, increment and decrement, unless they skip.
    constexpr bool setsZeroFlag = Function == Micro::unClear || Function == Micro::unComplement || Function == Micro::unIncrement
                                  || Function == Micro::unDecrement;
    const bool skip = (slot.mode & skipIfZero) != 0;
    if (setsZeroFlag && !skip)
        status = static_cast<std::uint8_t>((status & ~zeroBit) | (result == 0 ? zeroBit : 0));
    if ((slot.mode & toRegister) != 0)
        writeSlot(slot, static_cast<std::uint8_t>(result));
    else
        a_ = static_cast<std::uint8_t>(result);
    if (skip && result == 0) {
        next = static_cast<std::uint16_t>(next + slots_[next % programWords].words);
        ++cycles;
    }
}

// Inlined into the run loops: a call per instruction costs a fifth of the time.
[[gnu::always_inline]] inline bool Core::execute(StopReason& reason, Hot& hot)
{
    const Slot& slot = slots_[hot.pc];
    std::uint16_t next = static_cast<std::uint16_t>(hot.pc + 1);
    std::uint64_t cycles = slot.cycles;
    bool stop = false;
    switch (slot.micro) {
    case Micro::aluAdd: alu<Micro::aluAdd>(slot); break;
    case Micro::aluAddCarry: alu<Micro::aluAddCarry>(slot); break;
    case Micro::aluSub: alu<Micro::aluSub>(slot); break;
    case Micro::aluSubBorrow: alu<Micro::aluSubBorrow>(slot); break;
    case Micro::aluAnd: alu<Micro::aluAnd>(slot); break;
    case Micro::aluOr: alu<Micro::aluOr>(slot); break;
    case Micro::aluXor: alu<Micro::aluXor>(slot); break;
    case Micro::move: {
        const std::uint8_t from = (slot.mode >> xShift) & 3;
        const std::uint8_t value =
            from == fromA ? a_ : from == fromR ? readSlot(slot) : static_cast<std::uint8_t>(slot.value);
        if ((slot.mode & setsZero) != 0)
            setFlag(zeroBit, value == 0);
        if ((slot.mode & toRegister) != 0)
            writeSlot(slot, value);
        else
            a_ = value;
        break;
    }
    case Micro::unClear: unary<Micro::unClear>(slot, next, cycles); break;
    case Micro::unSet: unary<Micro::unSet>(slot, next, cycles); break;
    case Micro::unComplement: unary<Micro::unComplement>(slot, next, cycles); break;
    case Micro::unIncrement: unary<Micro::unIncrement>(slot, next, cycles); break;
    case Micro::unDecrement: unary<Micro::unDecrement>(slot, next, cycles); break;
    case Micro::unRotateLeft: unary<Micro::unRotateLeft>(slot, next, cycles); break;
    case Micro::unRotateRight: unary<Micro::unRotateRight>(slot, next, cycles); break;
    case Micro::unSwap: unary<Micro::unSwap>(slot, next, cycles); break;
    case Micro::bitClear:
        writeSlot(slot, static_cast<std::uint8_t>(readSlot(slot) & ~(1u << (slot.value & 7))));
        break;
    case Micro::bitSet:
        writeSlot(slot, static_cast<std::uint8_t>(readSlot(slot) | (1u << (slot.value & 7))));
        break;
    case Micro::bitSkipClear:
    case Micro::bitSkipSet: {
        const bool set = (readSlot(slot) >> (slot.value & 7) & 1) != 0;
        if (set == (slot.micro == Micro::bitSkipSet)) {
            next = static_cast<std::uint16_t>(next + slots_[next % programWords].words);
            ++cycles;
        }
        break;
    }
    case Micro::compareSkip: {
        const unsigned operand = (slot.mode & 3) == fromK ? static_cast<std::uint8_t>(slot.value) : readSlot(slot);
        setFlag(carryBit, a_ >= operand);
        setFlag(zeroBit, a_ == operand);
        if (a_ == operand) {
            next = static_cast<std::uint16_t>(next + slots_[next % programWords].words);
            ++cycles;
        }
        break;
    }
    case Micro::exchange: {
        const std::uint8_t value = readSlot(slot);
        writeSlot(slot, a_);
        a_ = value;
        break;
    }
    case Micro::jump: next = slot.value; break;
    case Micro::call:
        push(next);
        next = slot.value;
        break;
    case Micro::longCall:
        push(static_cast<std::uint16_t>(hot.pc + 2));
        next = slot.value;
        break;
    case Micro::pagedJump: next = static_cast<std::uint16_t>(pageBase() | slot.value); break;
    case Micro::pagedCall:
        push(next);
        next = static_cast<std::uint16_t>(pageBase() | slot.value);
        break;
    case Micro::selectBank: bankOffset_ = (slot.value & 1) != 0 ? model_.banks.offset : 0; break;
    case Micro::ret: next = pop(); break;
    case Micro::reti:
        next = pop();
        interruptsEnabled_ = true;
        updateInterruptPending();
        break;
    case Micro::retl:
        a_ = static_cast<std::uint8_t>(slot.value);
        next = pop();
        break;
    case Micro::nop: break;
    case Micro::sleep:
        setFlag(powerDownBit, false);
        setFlag(timeOutBit, true);
        sleeping_ = true;
        restartWatchdog();
        reason = StopReason::sleep;
        stop = true;
        break;
    case Micro::clearWatchdog:
        setFlag(powerDownBit, true);
        setFlag(timeOutBit, true);
        restartWatchdog();
        break;
    case Micro::enableInterrupts:
        interruptsEnabled_ = true;
        updateInterruptPending();
        break;
    case Micro::disableInterrupts:
        interruptsEnabled_ = false;
        interruptPending_ = false;
        break;
    case Micro::softwareInterrupt:
        push(next);
        next = model_.interruptVector;
        interruptsEnabled_ = false;
        interruptPending_ = false;
        break;
    case Micro::decimalAdjust: {
        unsigned value = a_;
        if ((value & 0x0F) > 9 || flag(digitCarryBit))
            value += 0x06;
        if (value > 0x9F || flag(carryBit)) {
            value += 0x60;
            setFlag(carryBit, true);
        }
        a_ = static_cast<std::uint8_t>(value);
        break;
    }
    case Micro::decimalAdjustSubtract: {
        unsigned value = a_;
        if ((value & 0x0F) > 9 || !flag(digitCarryBit))
            value -= 0x06;
        if ((value & 0xFF) > 0x99 || !flag(carryBit)) {
            value -= 0x60;
            setFlag(carryBit, false);
        }
        a_ = static_cast<std::uint8_t>(value);
        break;
    }
    // The control register of classes 52 and 53 is OPTCR, port control
    // register 0 (which iow cannot reach: iow 0 is nop's word); class 55
    // keeps an internal one.
    case Micro::readControl:
        a_ = model_.portControlBase >= 0 ? ram_[static_cast<std::size_t>(model_.portControlBase)] : control_;
        break;
    case Micro::writeControl:
        if (model_.portControlBase >= 0) {
            const auto address = static_cast<std::uint16_t>(model_.portControlBase);
            syncTimer();
            ram_[address] = a_;
            timerWritten(address);
        } else {
            control_ = a_;
        }
        break;
    case Micro::readPort:
        if (model_.portControlBase >= 0)
            a_ = ram_[static_cast<std::size_t>(model_.portControlBase) + (slot.reg & 0x0F)];
        break;
    case Micro::writePort:
        if (model_.portControlBase >= 0) {
            // INTE, the timer's and the watchdog's control registers among
            // them act on their write.
            write(static_cast<std::uint16_t>(model_.portControlBase + (slot.reg & 0x0F)), a_);
        }
        break;
    case Micro::tableLookup:
        next = static_cast<std::uint16_t>((next & 0xFF00) | ((next + a_) & 0xFF));
        break;
    case Micro::tableRead: {
        const std::uint16_t word = words_[((readSlot(slot) << 8) | a_) % programWords];
        a_ = static_cast<std::uint8_t>(word & 0xFF);
        writeSlot(slot, static_cast<std::uint8_t>(word >> 8));
        break;
    }
    case Micro::moveFromCode: {
        const std::uint16_t word = words_[((ram_[model_.pointer + 1] << 8) | ram_[model_.pointer]) % programWords];
        a_ = static_cast<std::uint8_t>(word & 0xFF);
        if (model_.xRegister >= 0)
            ram_[static_cast<std::size_t>(model_.xRegister)] = static_cast<std::uint8_t>(word >> 8);
        break;
    }
    case Micro::push:
        savedA_ = a_;
        savedStatus_ = ram_[model_.status];
        break;
    case Micro::pop:
        a_ = savedA_;
        ram_[model_.status] = savedStatus_;
        break;
    case Micro::softwareBreak:
        reason = StopReason::softwareBreak;
        stop = true;
        break;
    case Micro::invalid:
        break; // a word no instruction encodes runs as nop
    }
    // The registers' copies go on in `hot`; the members are stored, never
    // read back here (RAM's bytes may alias them).
    hot.pc = static_cast<std::uint16_t>(next % programWords);
    hot.cycles += cycles;
    ++hot.instructions;
    pc_ = hot.pc;
    cycles_ = hot.cycles;
    instructions_ = hot.instructions;
    // One check for everything rare: a peripheral's event, a write of PCL
    // or of a timer register (which set the next event to now).
    if (hot.cycles >= nextEvent_) [[unlikely]] {
        if (jumpTo_ >= 0) {
            pc_ = static_cast<std::uint16_t>(jumpTo_ % programWords);
            jumpTo_ = -1;
            ++cycles_;
        }
        if (timerRestart_ || cycles_ >= nextPeripheral_)
            peripheralEvent();
        else
            nextEvent_ = nextPeripheral_;
        hot = Hot{pc_, cycles_, instructions_};
    }
    return stop;
}

StopReason Core::step()
{
    if (interruptPending_)
        takeInterrupt();
    StopReason reason = StopReason::condition;
    Hot hot{pc_, cycles_, instructions_};
    if (!sleeping_)
        execute(reason, hot);
    return reason;
}

template <bool UseBreakpoints, bool UntilReturn>
StopReason Core::runLoop(std::uint64_t budget, std::size_t depth, bool continuing)
{
    StopReason reason = StopReason::budget;
    Hot hot{pc_, cycles_, instructions_};
    for (std::uint64_t executed = 0; executed < budget; ++executed) {
        if (interruptPending_) [[unlikely]] {
            takeInterrupt();
            hot = Hot{pc_, cycles_, instructions_};
        }
        // The first instruction runs even on a breakpoint: a run continues
        // from where the last one stopped.
        if constexpr (UseBreakpoints) {
            if (breakpoints_[hot.pc] != 0 && (executed > 0 || continuing)) [[unlikely]]
                return StopReason::breakpoint;
        }
        if constexpr (UntilReturn) {
            const Micro micro = slots_[hot.pc].micro;
            if (execute(reason, hot))
                return reason;
            if (depth_ <= depth && (micro == Micro::ret || micro == Micro::reti || micro == Micro::retl))
                return StopReason::condition;
        } else {
            if (execute(reason, hot)) [[unlikely]]
                return reason;
        }
    }
    return reason;
}

StopReason Core::run(const RunRequest& request)
{
    // Time runs on in sleep for what does not need the instruction clock:
    // the stimulus's pin changes and the watchdog's own clock, each of which
    // may wake the core; the sleep's cycles are counted up to it.
    while (sleeping_ && !interruptPending_) {
        std::uint64_t next = std::min(watchdogTimeOut_, eepromDone_);
        if (nextStimulus_ < stimulus_.size())
            next = std::min(next, resetCycles_ + stimulus_[nextStimulus_].cycle);
        if (next == ~std::uint64_t{0})
            return StopReason::sleep;
        // The timer stands still in sleep.
        syncTimer();
        cycles_ = std::max(cycles_, next);
        timerSynced_ = cycles_;
        peripheralEvent();
    }
    const std::uint64_t budget = request.budget;
    const std::size_t depth = request.depth;
    const bool continuing = request.continuing;
    const bool untilReturn = request.until == RunUntil::returnToDepth;
    if (request.useBreakpoints)
        return untilReturn ? runLoop<true, true>(budget, depth, continuing)
                           : runLoop<true, false>(budget, depth, continuing);
    return untilReturn ? runLoop<false, true>(budget, depth, continuing) : runLoop<false, false>(budget, depth, continuing);
}

} // namespace lumo::sim
