#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// What the link, the debugger, the virtual emulator and the simulators need
// to know of a chip class and sub-class, one row each: whether it can be
// debugged, where it keeps its PC and special registers, how breakpoints
// reach it, which upper board the emulator needs, what the memory panes show
// and the class's own steps at the start of a session. Code asks the row;
// adding a sub-class means adding a row (and its catalogue data).
namespace lumo::emulator {

// Where a response's PC bytes (d4 high, d5 low) or a RAM read's PC are, as
// RAM addresses; -1: none.
struct PcPlaces {
    int high = -1;
    int low = -1;
};

// The emulator hardware a chip needs.
enum class NeededEmulator { otp, mtp };

// How the debugger's breakpoints reach the chip: a flag in a 32-bit entry
// per program word of the breakpoint image, or the emulator's breakpoint
// registers.
enum class BreakpointMechanism { programImage, registers };

// A run of RAM bytes shown by a memory pane; no bytes: no such pane.
struct MemoryWindow {
    std::uint32_t first = 0;
    std::uint32_t bytes = 0;
};

// Timer 0: its counter and control register, and its flag bit in the
// interrupt flag register (its enable bit in the enable register has the
// same place). The control register's bits follow the class's design: the
// families' PSR0-2 (bits 0-2), PSEL (3), TEDGE (4) and TSRC (5); the
// sn-class's T0PS0-2 (bits 4-6) and T0EN (7).
enum class TimerDesign { none, families, snClass };
struct TimerProfile {
    TimerDesign design = TimerDesign::families;
    int counter = 0x01;
    int control = -1;
    std::uint8_t flag = 0x01;
    // The families' clock pin (TSRC set: the timer counts its edges, rising
    // or, with TEDGE, falling): pin `clockBit` of port `clockPort`.
    int clockPort = 6;
    int clockBit = 2;
};

// The ports: port n's register at `base` + n, its direction register at
// `directionBase` + n, for n from `first` to `last`. A direction bit of 1
// makes its pin an input in the families and an output in the sn-class.
struct PortProfile {
    int base = 0;
    int directionBase = -1;
    int first = 5;
    int last = 6;
    bool directionOneIsInput = true;
};

// An external interrupt: an edge of pin `bit` of port `port` sets `flag` in
// INTF; a rising edge, or a falling one.
struct ExternalInterrupt {
    int port = -1;
    int bit = 0;
    std::uint8_t flag = 0;
    bool falling = false;
};

// A port whose input changes raise the change flag: every pin, or where
// `enable` names a wake-up register (WUCR, PnWUCR), the pins whose bit is
// set there.
struct PinChange {
    int port = -1;
    int enable = -1;
};

// The interrupts from pins. A change of an input of a `change` port sets
// `changeFlag` (the families' ICIF, INTF bit 1). The external interrupts
// as listed; the first one's edge is falling where `edgeSelect` says the
// chip has EXEDGE (bit 7 of the timer's control register) and it is set.
struct PinInterruptProfile {
    std::array<PinChange, 2> change{{{.port = 6}, {}}};
    std::uint8_t changeFlag = 0x02;
    std::array<ExternalInterrupt, 2> external{{{.port = 6, .bit = 0, .flag = 0x04}, {}}};
    bool edgeSelect = true;
};

// The data EEPROM's registers (EECR with RD, WR, WREN and WRERR in bits 0
// to 3, EEADR, EEDAT) and the flag a finished write sets in INTF (none: 0).
// Its bytes are the EEPROM window of the RAM image.
struct EepromProfile {
    int control = -1;
    int address = -1;
    int data = -1;
    std::uint8_t flag = 0;
};

// The watchdog's control register (WDTE in bit 7 enables it); none: no
// watchdog is modelled.
struct WatchdogProfile {
    int control = -1;
};

// How call and jmp, whose address field is narrower than the program,
// pick their page of `words` words: the field reaches every word (none);
// the page of the next instruction's address (the assemblers' page rule);
// or the page the STATUS bit `statusBit` selects (set: the second page).
enum class JumpPaging { none, currentPage, statusBit };
struct CodePaging {
    JumpPaging rule = JumpPaging::none;
    std::uint16_t words = 0;
    std::uint8_t statusBit = 0;
};

// Two register banks: in bank 1 the operand registers from `first` to
// `last` are `offset` bytes further up in RAM (`bank 1` selects it, `bank
// 0` and a reset the first). No offset: one bank.
struct RegisterBanks {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::uint16_t offset = 0;
};

// The class's own steps in the start-up sequence.
struct StartUpSteps {
    // How many of the image's option bytes are downloaded.
    std::size_t optionBytes = 8;
    // The option byte whose value configures the target (and names the supply).
    std::size_t configureByte = 8;
    // Reset before the breakpoints are sent (otherwise after).
    bool resetBeforeBreakpoints = false;
    // A failed first step fails the start (otherwise the stop is shown anyway).
    bool firstStepRequired = false;
    // Wait 1.52 s instead of 20 ms after the reset when option byte 3's two
    // low bits are clear (the slow oscillator's start-up).
    bool slowClockWait = false;
};

struct ChipProfile {
    std::int32_t chipClass = 0;
    std::int32_t firstSubClass = 0;
    std::int32_t lastSubClass = 0;
    // Whether the USB emulator's firmware runs the chip, and whether the
    // virtual emulator's simulator does.
    bool usbEmulator = true;
    bool virtualEmulator = true;
    NeededEmulator emulator = NeededEmulator::otp;
    // The upper boards the host accepts, and the message that asks for one;
    // no boards: the board is not asked for.
    std::vector<std::uint8_t> boards;
    const char* boardMessage = "";
    // Where an answer's PC bytes are stored in the RAM image; none when the
    // answers carry no PC.
    PcPlaces answerPc;
    // Where the PC is read from the RAM copy.
    PcPlaces ramPc;
    BreakpointMechanism breakpoints = BreakpointMechanism::programImage;
    // The breakpoint flag in an image entry, and the mask of the program
    // word below it.
    std::uint32_t breakpointFlag = 0x4000;
    std::uint32_t wordMask = 0x3FFF;
    // How many breakpoints the registers hold (image: no limit).
    std::size_t breakpointRegisters = 0;
    // Bytes the downloaded program image holds beyond its words.
    std::size_t programExtraBytes = 0;
    // The memory panes: the RAM view, a stretch of it shown as zero, and
    // the EEPROM view (taken from the RAM image from `first` on).
    MemoryWindow ramWindow;
    MemoryWindow ramWindowZeroed;
    MemoryWindow eepromWindow;
    // The core's special registers in RAM.
    std::uint16_t indirect = 0x00;
    std::uint16_t pointer = 0x04;
    std::uint16_t status = 0x03;
    std::uint16_t pcLow = 0x02;
    std::uint16_t interruptFlags = 0x0F;
    std::uint16_t interruptEnables = 0x4F;
    // The first port control register that ior/iow reach; -1: none.
    int portControlBase = -1;
    // The sn-class's X register (movc's high byte); -1: none.
    int xRegister = -1;
    std::uint16_t interruptVector = 0x0008;
    // Interrupts are enabled by an instruction (eni/ei) and disabled by
    // another; without such instructions (the sn-class) an interrupt is
    // taken whenever its flag and enable bit are set, except inside the
    // service routine (until reti).
    bool interruptEnableInstruction = true;
    std::uint8_t stackDepth = 8;
    CodePaging paging;
    RegisterBanks banks;
    TimerProfile timer;
    PortProfile ports;
    WatchdogProfile watchdog;
    PinInterruptProfile pinInterrupts;
    EepromProfile eeprom;
    StartUpSteps startUp;
    // Step Out (and the step over that needs it) is offered.
    bool stepOut = true;
    // The emulator needs a pause between the steps of one C line.
    bool pausedSourceSteps = false;

    bool covers(std::int32_t chipClass_, std::int32_t subClass) const
    {
        return chipClass_ == chipClass && subClass >= firstSubClass && subClass <= lastSubClass;
    }
    // Whether a list of `count` breakpoints has room for one more.
    bool roomForBreakpoint(std::size_t count) const
    {
        return breakpoints == BreakpointMechanism::programImage || count < breakpointRegisters;
    }
};

// The row of a chip; none for a class or sub-class without one.
const ChipProfile* chipProfile(std::int32_t chipClass, std::int32_t subClass);
std::span<const ChipProfile> chipProfiles();

} // namespace lumo::emulator
