#pragma once

#include "emulator/ChipProfile.h"
#include "isa/InstructionSet.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The instruction-set simulators of the emulated cores (classes 41 and 52
// to 55). One design for all: program memory is decoded once through the
// instruction-set rows into compact slots (again only for the words a
// write changes), and a tight loop runs the slots against the target's RAM,
// where the special registers live. docs/cores.md says what each
// instruction does.
namespace lumo::sim {

// Where a core keeps its special registers in RAM, and its sizes: the
// simulator's copy of the chip profile's row; a test checks it against the
// chip catalogue.
struct CoreModel {
    std::int32_t coreClass = 0;
    std::int32_t subClass = 0;
    // Indirect data register: an access to it reaches the RAM byte the
    // pointer names (the families' PTR; the sn-class's ZL).
    std::uint16_t indirect = 0;
    std::uint16_t pointer = 0;
    std::uint16_t status = 0;
    std::uint16_t pcLow = 0;
    // Where the PC's high byte is published, and a second place of its low
    // byte besides PCL (none: -1).
    int pcHigh = -1;
    int pcMirror = -1;
    std::uint16_t interruptFlags = 0;
    std::uint16_t interruptEnables = 0;
    // First RAM address of the port control registers that ior/iow reach
    // (none: -1).
    int portControlBase = -1;
    // The sn-class's X register (movc puts the high byte of a code word there).
    int xRegister = -1;
    std::uint16_t interruptVector = 0x0008;
    bool interruptEnableInstruction = true;
    std::uint8_t stackDepth = 8;
    emulator::CodePaging paging;
    emulator::RegisterBanks banks;
    // Timer 0 (see emulator::TimerProfile).
    emulator::TimerProfile timer;
    emulator::PortProfile ports;
    emulator::WatchdogProfile watchdog;
    emulator::PinInterruptProfile pinInterrupts;
    emulator::EepromProfile eeprom;
    // The EEPROM's bytes in RAM (its window in the RAM image).
    emulator::MemoryWindow eepromBytes;
};

// The model of a chip's core; none for a core the simulator does not run
// (its profile says so) or unknown.
std::optional<CoreModel> coreModel(std::int32_t coreClass, std::int32_t subClass);

// Status bits (the same place in every core).
inline constexpr std::uint8_t carryBit = 0x01;
inline constexpr std::uint8_t digitCarryBit = 0x02;
inline constexpr std::uint8_t zeroBit = 0x04;
inline constexpr std::uint8_t powerDownBit = 0x08;
inline constexpr std::uint8_t timeOutBit = 0x10;

// Why a run of the core ended.
enum class StopReason {
    budget,     // the instruction budget is used up
    breakpoint, // the next instruction has a breakpoint
    condition,  // the run's own end (a step over or out finished)
    sleep,      // the core went to sleep
    softwareBreak, // a brk instruction
};

// When a run ends besides breakpoints and its budget.
enum class RunUntil {
    breakpointsOnly,
    returnToDepth, // the stack is back at `depth` (or below) after a return
};

// A pin set by the host's stimulus: at `cycle` cycles after the core's
// reset, pin `bit` of port `port` (its number: 6 for P6) goes to `high`.
struct PinEvent {
    std::uint64_t cycle = 0;
    int port = 0;
    int bit = 0;
    bool high = false;
};

// One call of Core::run: at most `budget` instructions. The instruction at
// the PC where the run starts executes even when it has a breakpoint; a
// skipped instruction is not executed, so its breakpoint does not stop the
// run. Without `useBreakpoints` (a free run) only the budget, a brk and
// sleep end it. `continuing`: the run goes on from the last call's budget,
// so a breakpoint at the PC stops it before anything executes.
struct RunRequest {
    std::uint64_t budget = 0;
    RunUntil until = RunUntil::breakpointsOnly;
    std::size_t depth = 0;
    bool useBreakpoints = true;
    bool continuing = false;
};

class Core {
public:
    static constexpr std::size_t programWords = 4096;

    Core(const CoreModel& model, std::span<std::uint8_t> ram);

    const CoreModel& model() const { return model_; }

    // Program memory: words as the image holds them, decoded as they come.
    void writeWords(std::size_t address, std::span<const std::uint16_t> words);
    std::uint16_t word(std::size_t address) const { return words_[address % programWords]; }
    // Breakpoint marks, one per word.
    void setBreakpoint(std::size_t address, bool on);
    void clearBreakpoints();

    void reset();
    // Runs as the request says (see RunRequest); `run(budget)` is a run
    // that stops at breakpoints.
    StopReason run(const RunRequest& request);
    StopReason run(std::uint64_t budget) { return run(RunRequest{.budget = budget}); }
    // A stop address for the next runs besides the breakpoints (run to an
    // address); none with -1.
    void setStopAddress(int address);
    // One instruction (an interrupt taken first counts as its own step).
    StopReason step();

    // State.
    std::uint16_t pc() const { return pc_; }
    void setPc(std::uint16_t pc) { pc_ = static_cast<std::uint16_t>(pc % programWords); }
    std::uint8_t accumulator() const { return a_; }
    void setAccumulator(std::uint8_t value) { a_ = value; }
    std::size_t stackDepth() const { return depth_; }
    std::uint64_t cycles() const { return cycles_; }
    std::uint64_t instructions() const { return instructions_; }
    bool sleeping() const { return sleeping_; }
    bool interruptsEnabled() const { return interruptsEnabled_; }
    std::uint8_t controlRegister() const { return control_; }
    // Whether the instruction at the PC is a call (a step over runs it to
    // its return).
    bool atCall() const;
    // Publishes the PC bytes where the debugger reads them.
    void publishPc();
    // Timer 0's counter as the program reads it now.
    std::uint8_t timerCount() const;

    // The pins. A port reads its output latch where its pins are outputs
    // and the levels the host set where they are inputs; an output pin
    // ignores the level set for it. False for a port the chip lacks.
    bool hasPort(int port) const { return port >= model_.ports.first && port <= model_.ports.last; }
    bool setInput(int port, int bit, bool high);
    // Every level the host set goes back to low.
    void releaseInputs();
    std::uint8_t inputs(int port) const;
    std::uint8_t portValue(int port) const;
    // A pin is an output where its direction register says so.
    bool pinIsOutput(int port, int bit) const;
    std::uint8_t outputMask(int port) const;
    // Pin changes at cycle counts after a reset, applied as the core runs
    // past them (again after every reset).
    void setStimulus(std::vector<PinEvent> events);
    // The option code's watchdog setting: disabled, the watchdog never runs
    // whatever its control register says.
    void setWatchdogAllowed(bool allowed);
    // Cycles and instructions since the last reset.
    std::uint64_t cyclesSinceReset() const { return cycles_ - resetCycles_; }
    std::uint64_t instructionsSinceReset() const { return instructions_ - resetInstructions_; }

private:
    enum class Micro : std::uint8_t;
    struct Slot {
        Micro micro{};
        std::uint8_t mode = 0; // operand sources and destination, flags
        std::uint8_t cycles = 1;
        // The instruction's words (a skip passes over all of them).
        std::uint8_t words = 1;
        std::uint16_t reg = 0;
        std::uint16_t value = 0; // immediate, target or bit number
    };

    CoreModel model_;
    std::span<std::uint8_t> ram_;
    // Per RAM address: 1 where a read or write only reaches the byte (no
    // special register, no port).
    std::vector<std::uint8_t> ordinary_;
    const isa::InstructionSet* set_ = nullptr;
    std::array<std::uint16_t, programWords> words_{};
    std::array<Slot, programWords> slots_{};
    // Per word: a breakpoint, and the run's stop address, in one byte that
    // the run loop tests once.
    static constexpr std::uint8_t breakpointMark = 0x01;
    static constexpr std::uint8_t stopMark = 0x02;
    std::array<std::uint8_t, programWords> breakpoints_{};
    std::array<std::uint16_t, 16> stack_{};
    std::size_t depth_ = 0;
    std::uint16_t pc_ = 0;
    std::uint8_t a_ = 0;
    std::uint8_t control_ = 0;
    // Where the selected register bank's registers lie beyond bank 0's.
    std::uint16_t bankOffset_ = 0;
    std::uint8_t savedA_ = 0;
    std::uint8_t savedStatus_ = 0;
    std::uint64_t cycles_ = 0;
    std::uint64_t instructions_ = 0;
    bool sleeping_ = false;
    bool interruptsEnabled_ = false;
    bool interruptPending_ = false;
    // Set by a write to PCL: where the program continues.
    int jumpTo_ = -1;
    int stopAddress_ = -1;
    // Timer 0: the cycle count its counter was last brought up to date at,
    // the prescaler's count of cycles since the counter's last increment,
    // and the cycle count of its next overflow (none: the largest count).
    std::uint64_t timerSynced_ = 0;
    std::uint32_t prescaleCount_ = 0;
    std::uint64_t nextTimerEvent_ = ~std::uint64_t{0};
    // A timer register was written by the instruction executing: the timer
    // starts again from its end.
    bool timerRestart_ = false;
    // The next cycle count at which a peripheral has something to do: the
    // smaller of the timer's overflow and the next stimulus event.
    std::uint64_t nextEvent_ = ~std::uint64_t{0};
    // The peripherals' own next event (nextEvent_ is now while a jump by
    // PCL or a timer restart waits for the end of the instruction).
    std::uint64_t nextPeripheral_ = ~std::uint64_t{0};
    // The ports' output latches (what the program wrote) and the levels the
    // host set; the port's RAM byte shows what a read gives.
    std::array<std::uint8_t, 8> latches_{};
    std::array<std::uint8_t, 8> inputs_{};
    std::vector<PinEvent> stimulus_;
    std::size_t nextStimulus_ = 0;
    std::uint64_t resetCycles_ = 0;
    std::uint64_t resetInstructions_ = 0;
    // The watchdog: the cycle count its time-out runs from (a clear, a
    // sleep, a reset or its enabling) and the cycle count of the time-out
    // (none: the largest count).
    std::uint64_t watchdogStart_ = 0;
    bool watchdogAllowed_ = true;
    std::uint64_t watchdogTimeOut_ = ~std::uint64_t{0};
    // An EEPROM write in progress: its address, byte and the cycle count it
    // ends at (none: the largest count).
    std::uint16_t eepromAddress_ = 0;
    std::uint8_t eepromByte_ = 0;
    std::uint64_t eepromDone_ = ~std::uint64_t{0};

    Slot decodeSlot(std::size_t address) const;
    std::uint16_t resolve(std::uint16_t reg) const;
    // The first word of the page the STATUS bit selects for call and jmp.
    std::uint16_t pageBase() const
    {
        return (ram_[model_.status] & model_.paging.statusBit) != 0 ? model_.paging.words : 0;
    }
    std::uint8_t read(std::uint16_t reg) const;
    void write(std::uint16_t reg, std::uint8_t value);
    std::uint8_t readSlot(const Slot& slot) const;
    void writeSlot(const Slot& slot, std::uint8_t value);
    void setFlag(std::uint8_t bit, bool on);
    bool flag(std::uint8_t bit) const { return (ram_[model_.status] & bit) != 0; }
    void push(std::uint16_t address);
    std::uint16_t pop();
    void updateInterruptPending();
    // Timer 0's cycles per increment; 0 while it does not count.
    std::uint32_t timerDivisor() const;
    // Brings the counter up to the cycle count (setting its flag on an
    // overflow), then plans the next overflow.
    void syncTimer();
    void planTimer();
    // An edge of the timer's clock pin: a count when TSRC selects the pin
    // and the edge is the one TEDGE picks.
    void timerClockEdge(bool isHigh);
    // The program wrote the counter or the control register.
    void timerWritten(std::uint16_t reg);
    // Applies the stimulus events that are due and plans the next event.
    void peripheralEvent();
    void planEvents();
    // The watchdog's period in cycles; 0 while it is off.
    std::uint64_t watchdogPeriod() const;
    void restartWatchdog();
    // A time-out: a sleeping core wakes, a running one is reset; TO clear.
    void watchdogTimeOut();
    // The flags a pin's change raises (ICIF, EXIF), and the wake-up of a
    // sleeping core by a raised flag whose enable bit is set.
    void pinChanged(int port, int bit, bool isHigh);
    // A write of EECR: a read, or the start of a write.
    void eepromControlWritten(std::uint8_t value);
    void eepromWriteDone();
    void raiseFlags(std::uint8_t flags);
    int portOf(std::uint16_t reg) const;
    void takeInterrupt();
    // The run loop's copies of the PC and the counts, kept in registers:
    // a store to RAM may alias any member, so members are reloaded after
    // every such store, and these are not.
    struct Hot {
        std::uint16_t pc;
        std::uint64_t cycles;
        std::uint64_t instructions;
    };
    // One ALU or unary micro-operation on a slot.
    template <Micro Function>
    void alu(const Slot& slot);
    template <Micro Function>
    void unary(const Slot& slot, std::uint16_t& next, std::uint64_t& cycles);
    // Executes the slot at the PC; true when the run must stop after it
    // (`reason` says why).
    bool execute(StopReason& reason, Hot& hot);
    template <bool UseBreakpoints, bool UntilReturn>
    StopReason runLoop(std::uint64_t budget, std::size_t depth, bool continuing);
};

} // namespace lumo::sim
