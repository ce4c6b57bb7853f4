#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The compiler's assembly (the 14-bit accumulator-machine dialect its code
// generator writes) made into family assembly for the chip's class, which
// kvasm reads. The instructions map one to one onto the family operations
// (looked up in the chip's instruction-set rows); what differs is handled
// here:
// - the reset code stays at 0, the interrupt routine moves to the vector 0x008;
// - bank and page selection do nothing on these chips and go away (a bit
//   test that only guarded such a line goes with it);
// - PCLATH, the page of a computed jump, is a RAM cell the linker provides,
//   and a write of W to PCL becomes a jump to the linker's page dispatcher
//   `__pcljmp`, which lands in the target's page (a PCL write of these cores
//   stays in the page of the next instruction);
// - INDF, PCL, STATUS and FSR are the cores' INDR, PCL, STATUS and PTR;
// - `NAME = VALUE` becomes `NAME equ VALUE`; `high`/`low` stay functions;
// - a function's entry label gets the ";Function start" mark the debugger's
//   line table reads;
// - the compiler's own notes (";;" lines) are dropped; every other comment,
//   the `.line` and `.file` markers among them, is kept;
// - lines in the family's own mnemonics (inline `__asm ... __endasm`) pass
//   through unchanged;
// - a call through a function pointer with arguments is refused (the
//   compiler's notes show it: `send` before a `pcall`).
namespace lumo::ctoolchain {

struct TranslationResult {
    std::string text;
    // Lines the translation could not carry over ("LINE: why").
    std::vector<std::string> errors;
    // Faults of the C source: its line and why.
    std::vector<std::pair<int, std::string>> sourceErrors;
};

// The compiler passes no arguments to a function called through a pointer
// (it needs W for the jump) and says nothing: such a call is refused, on
// the C line that makes it.
inline constexpr const char* pointerCallArguments =
    "a function called through a pointer gets no arguments from this compiler: "
    "pass the values in global variables";

TranslationResult translateCompilerAssembly(std::string_view compilerOutput, std::int32_t coreClass,
                                            std::int32_t subClass);

} // namespace lumo::ctoolchain
