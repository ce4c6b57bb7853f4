#include "emulator/ChipProfile.h"

namespace lumo::emulator {

namespace {

// A row names only what differs from the defaults of ChipProfile; the rest
// takes those on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// The sn-class's rows (class 41) differ only in their sub-classes, their
// board and their last port.
ChipProfile snClassRow(std::int32_t firstSubClass, std::int32_t lastSubClass, std::uint8_t board,
                       const char* boardMessage, int lastPort)
{
    return {.chipClass = 41, .firstSubClass = firstSubClass, .lastSubClass = lastSubClass,
            .boards = {board}, .boardMessage = boardMessage,
            .ramPc = {0xCF, 0xCE},
            .breakpointFlag = 0x10000, .wordMask = 0xFFFF, .programExtraBytes = 6,
            .ramWindow = {0, 128},
            .indirect = 0x80, .pointer = 0x83, .status = 0x86, .pcLow = 0xCE, .interruptFlags = 0xC8,
            .interruptEnables = 0xC9, .xRegister = 0x82, .interruptEnableInstruction = false,
            .timer = {.design = TimerDesign::snClass, .counter = 0xD9, .control = 0xD8, .flag = 0x10},
            .ports = {.base = 0xD0, .directionBase = 0xB8, .first = 0, .last = lastPort, .directionOneIsInput = false},
            .pinInterrupts = {.change = {}, .changeFlag = 0,
                              .external = {{{.port = 0, .bit = 0, .flag = 0x01, .falling = true},
                                            {.port = 0, .bit = 1, .flag = 0x02, .falling = true}}},
                              .edgeSelect = false}};
}

// The families' chips with a wake-up register for port 6 (WUCR at 0x0D).
const PinInterruptProfile wakeUpPort6{.change = {{{.port = 6, .enable = 0x0D}, {}}}};

// Classes 52 to 54 share the families' defaults of the row; class 41 and
// class 55 differ in most of it.
const std::vector<ChipProfile> profiles = {
    snClassRow(1, 2, 5, "请更换仿真上板KV05", 1),
    snClassRow(3, 3, 8, "请更换仿真上板KV08", 2),

    {.chipClass = 52, .firstSubClass = 1, .lastSubClass = 2,
     .boards = {1, 3}, .boardMessage = "请更换仿真上板KV01或KV03",
     .answerPc = {0x4A, 2}, .ramPc = {0x4A, 2},
     .ramWindow = {0x10, 48}, .interruptEnables = 0x4F, .portControlBase = 0x40, .timer = {.control = 0x40}, .ports = {.directionBase = 0x40}, .watchdog = {0x4E}, .pinInterrupts = wakeUpPort6, .pausedSourceSteps = true},
    {.chipClass = 52, .firstSubClass = 3, .lastSubClass = 3,
     .boards = {1}, .boardMessage = "请更换仿真上板KV01",
     .answerPc = {0x4A, 2}, .ramPc = {0x4A, 2},
     .ramWindow = {0x10, 48}, .eepromWindow = {128, 128},
     .interruptEnables = 0x4F, .portControlBase = 0x40, .timer = {.control = 0x40}, .ports = {.directionBase = 0x40}, .watchdog = {0x4E}, .pinInterrupts = wakeUpPort6, .eeprom = {0x09, 0x0A, 0x0B, 0}, .pausedSourceSteps = true},
    {.chipClass = 52, .firstSubClass = 4, .lastSubClass = 5,
     .boards = {6}, .boardMessage = "请更换仿真上板KV06",
     .answerPc = {0x4A, 2}, .ramPc = {0x4A, 2},
     .ramWindow = {0x10, 48}, .interruptEnables = 0x4F, .portControlBase = 0x40, .timer = {.control = 0x40}, .ports = {.directionBase = 0x40}, .watchdog = {0x4E}, .pinInterrupts = wakeUpPort6, .pausedSourceSteps = true},
    // No emulator board for sub-class 6: the simulator runs it. Its 4K
    // words are two pages of 2K, PS0 (STATUS bit 5) picks the page of call
    // and jmp.
    {.chipClass = 52, .firstSubClass = 6, .lastSubClass = 6, .usbEmulator = false,
     .answerPc = {0x4A, 2}, .ramPc = {0x4A, 2},
     .ramWindow = {0x10, 48}, .interruptEnables = 0x4F, .portControlBase = 0x40,
     .paging = {.rule = JumpPaging::statusBit, .words = 2048, .statusBit = 0x20},
     .timer = {.control = 0x40}, .ports = {.directionBase = 0x40}, .watchdog = {0x4E}, .pinInterrupts = wakeUpPort6, .pausedSourceSteps = true},
    {.chipClass = 52, .firstSubClass = 7, .lastSubClass = 7,
     .boards = {7}, .boardMessage = "请更换仿真上板KV07",
     .answerPc = {5, 2}, .ramPc = {5, 2},
     .ramWindow = {0x10, 64}, .interruptEnables = 0x5F, .portControlBase = 0x50, .timer = {.control = 0x50}, .ports = {.directionBase = 0x50, .first = 6}, .watchdog = {0x5E}, .pinInterrupts = wakeUpPort6, .pausedSourceSteps = true},
    {.chipClass = 52, .firstSubClass = 8, .lastSubClass = 8,
     .boards = {9}, .boardMessage = "请更换仿真上板KV09",
     .answerPc = {9, 2}, .ramPc = {9, 2},
     .ramWindow = {0x10, 96}, .interruptEnables = 0x7F, .portControlBase = 0x70, .timer = {.control = 0x70}, .ports = {.directionBase = 0x70}, .watchdog = {0x7E}, .pinInterrupts = {.change = {{{.port = 6, .enable = 0x0D}, {.port = 5, .enable = 0x0C}}}},
     .startUp = {.configureByte = 12, .slowClockWait = true}, .pausedSourceSteps = true},
    {.chipClass = 52, .firstSubClass = 9, .lastSubClass = 9,
     .boards = {0x11}, .boardMessage = "请更换仿真上板KV11",
     .answerPc = {5, 2}, .ramPc = {5, 2},
     .ramWindow = {0x10, 48}, .interruptEnables = 0x4F, .portControlBase = 0x40, .timer = {.control = 0x40}, .ports = {.directionBase = 0x40, .first = 6}, .watchdog = {0x4E}, .pinInterrupts = wakeUpPort6, .pausedSourceSteps = true},
    {.chipClass = 52, .firstSubClass = 10, .lastSubClass = 10,
     .boards = {0x10}, .boardMessage = "请更换仿真上板KV10",
     .answerPc = {5, 2}, .ramPc = {5, 2},
     .ramWindow = {0x10, 80}, .interruptEnables = 0x6F, .portControlBase = 0x60, .timer = {.control = 0x60}, .ports = {.directionBase = 0x60, .first = 6}, .watchdog = {0x6E}, .pinInterrupts = {.edgeSelect = false}, .pausedSourceSteps = true},

    {.chipClass = 53, .firstSubClass = 1, .lastSubClass = 1,
     .boards = {2}, .boardMessage = "请更换仿真上板KV02",
     .answerPc = {90, 2}, .ramPc = {90, 2},
     .ramWindow = {0x10, 48}, .interruptEnables = 0x5F, .portControlBase = 0x50, .timer = {.control = 0x50}, .ports = {.directionBase = 0x50}, .watchdog = {0x5E},
     .pinInterrupts = wakeUpPort6},
    // Sub-class 2 shows its RAM offsets 64..95 as zero, and the emulator
    // offers no Step Out for it.
    {.chipClass = 53, .firstSubClass = 2, .lastSubClass = 2,
     .boards = {4}, .boardMessage = "请更换仿真上板KV04",
     .answerPc = {88, 2}, .ramPc = {88, 2},
     .ramWindow = {0x10, 112}, .ramWindowZeroed = {64, 32},
     .interruptEnables = 0x4F, .portControlBase = 0x40, .timer = {.control = 0x40}, .ports = {.directionBase = 0x40}, .watchdog = {0x4E}, .stepOut = false},

    // The USB emulator does not run class 54; the simulator does. 16-bit
    // words with the breakpoint flag above them; call and jmp stay in their
    // 1K page (lcall and ljmp reach every word); two banks of the registers
    // 0x10 to 0x3F, bank 1 at 0x50 to 0x7F of RAM, after the control
    // registers 0x40 to 0x4F.
    {.chipClass = 54, .firstSubClass = 1, .lastSubClass = 2, .usbEmulator = false,
     .answerPc = {0x4A, 2}, .ramPc = {0x4A, 2},
     .breakpointFlag = 0x10000, .wordMask = 0xFFFF,
     .ramWindow = {0x10, 112}, .interruptEnables = 0x4F, .portControlBase = 0x40,
     .paging = {.rule = JumpPaging::currentPage, .words = 1024},
     .banks = {.first = 0x10, .last = 0x3F, .offset = 0x40},
     .timer = {.control = 0x40}, .ports = {.directionBase = 0x40, .last = 7}, .watchdog = {0x4E}},

    // The MTP emulator: no board to ask for, two breakpoint registers, the
    // PC's high byte at 0x101 and its low byte at 0x102 as well as in PCL.
    {.chipClass = 55, .firstSubClass = 1, .lastSubClass = 1, .emulator = NeededEmulator::mtp,
     .answerPc = {0x101, 0x102}, .ramPc = {0x101, 0x102},
     .breakpoints = BreakpointMechanism::registers, .breakpointRegisters = 2,
     .ramWindow = {0, 256}, .eepromWindow = {384, 128},
     .interruptEnables = 0x12, .stackDepth = 16, .timer = {.control = 0x10}, .ports = {.directionBase = 0x0E}, .watchdog = {0x11}, .pinInterrupts = {.edgeSelect = false},
     .eeprom = {0x08, 0x09, 0x0A, 0x20},
     .startUp = {.optionBytes = 16, .configureByte = 12, .resetBeforeBreakpoints = true, .firstStepRequired = true}},
};

#pragma GCC diagnostic pop

} // namespace

const ChipProfile* chipProfile(std::int32_t chipClass, std::int32_t subClass)
{
    for (const ChipProfile& profile : profiles) {
        if (profile.covers(chipClass, subClass))
            return &profile;
    }
    return nullptr;
}

std::span<const ChipProfile> chipProfiles()
{
    return profiles;
}

} // namespace lumo::emulator
