#pragma once

#include "ctoolchain/ObjectModule.h"

#include <string>
#include <string_view>
#include <vector>

// kvasm's reader: family assembly in its relocatable form (what the C
// translator writes, and what a C project's own .asm files hold) made into
// an object. Instructions in the chip's family mnemonics (the current set,
// or the previous one where a name is not in the current set); operands
// `a`, `@k` for an immediate, a register as an expression or `[expr]`, a bit
// as `R,b` or a bit symbol (`C equ 0x03.0`). Directives:
//   NAME code|udata|udata_ovr|udata_shr|idata [ADDRESS]   start a section
//   org ADDRESS          a code section at that address
//   global|public N,...  extern N,...  NAME equ EXPR  res N  dw/db E,...
//   include FILE         (from the source's folder or the include folders)
//   end; list, radix, page, .list and .nolist are accepted and ignored.
// A label is a name followed by a colon, or a name in the first column.
namespace lumo::ctoolchain {

struct Diagnostic {
    std::string file;
    int line = 0;
    std::string text;
    bool warning = false;

    // "FILE:LINE: error: TEXT", as the build pane counts it.
    std::string format() const;
};

struct AssembleRequest {
    std::string sourcePath;
    // The source text; read from sourcePath when empty.
    std::string text;
    bool textGiven = false;
    std::int32_t coreClass = 0;
    std::int32_t subClass = 0;
    std::vector<std::string> includeDirs;
};

// Reads the source into `module`; false when an error was found (all of
// them are in `diagnostics`).
bool assembleFamilySource(const AssembleRequest& request, ObjectModule& module, std::vector<Diagnostic>& diagnostics);

} // namespace lumo::ctoolchain
