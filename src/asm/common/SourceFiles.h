#pragma once

#include "asm/common/AssemblerContext.h"

#include <string_view>

namespace lumo::assembler {

// Opens a source file: a name that carries a drive or starts at the root as
// written, otherwise in the include folders in order. Returns 0 when opened
// (an OpenFile is pushed and the name entered in `files`), -1 when not
// found, -2 when the file is already being read (it includes itself).
int openSource(AssemblerContext& context, std::string_view name, std::int32_t includeFlag);

// Reads the next line of the current file (at most 1023 characters, line
// end included): 0 read, 1 the file ended (closed and popped), -1 no file.
int readLine(AssemblerContext& context, std::string_view& text);

// True when the current file has no more lines (it stays open).
bool atEndOfFile(const AssemblerContext& context);

// A new line record for the text just read, counted against the build's
// limits; none when they are exceeded (pass 1 then stops).
SourceLine* newLine(AssemblerContext& context, std::string_view text);

} // namespace lumo::assembler
