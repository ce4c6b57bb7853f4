#pragma once

#include "asm/common/AssemblerContext.h"
#include "builder/CDebugInfo.h"
#include "workspace/ChipRecord.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumo {

// Where a program word came from: a file of the program database's list
// and a line number in it.
struct SourcePosition {
    std::int32_t file = -1;
    std::int32_t line = 0;

    bool known() const { return file >= 0; }
    bool operator==(const SourcePosition&) const = default;
};

// A named value of an assembly program: an equ symbol, a label, a ds
// variable, a bit operand.
struct ProgramSymbol {
    // The assembler's operand class of the symbol (labels: the label class).
    std::int32_t symbolClass = 0;
    // A bit symbol's value is the address of its RAM byte.
    std::int32_t value = 0;
    // The bit number of a bit symbol.
    std::int32_t bit = 0;
};

// Everything a build leaves for the debugger, the disassembly and the
// panes, in one value that both build paths (built-in assemblers and the C
// toolchain) produce: the image with its checksum and option words, the maps
// between code addresses and source lines, the symbols and the C variables.
// It owns its data: it stays valid until the next build replaces it, however
// the assembler reuses its line storage.
struct ProgramDatabase {
    // Set by a successful build; an empty database otherwise.
    bool valid = false;
    bool cProgram = false;
    const ChipRecord* chip = nullptr;
    // RomSize words followed by OptionSize words, little-endian, as the
    // debugger downloads them.
    std::vector<std::uint8_t> image;
    std::uint32_t checksum = 0;
    std::vector<std::uint32_t> optionWords;
    std::vector<std::uint8_t> optionBytes;
    // The program's source files: for assembly the assembler's file list (as
    // written or as found in the include folders), for C the file names of
    // the listing's file markers (upper-cased full paths).
    std::vector<std::string> files;
    // Code address -> the line whose instruction lies there.
    std::vector<SourcePosition> addressLines;
    // File index -> line number -> the code addresses of that line, the one
    // a breakpoint on the line takes first.
    std::vector<std::map<std::int32_t, std::vector<std::uint32_t>>> lineAddresses;
    // Assembly: lower-case names of symbols, labels, ds variables and bit
    // operands. A symbol's name wins over a label's.
    std::map<std::string, ProgramSymbol> symbols;
    // C: the data sections of the program's variables.
    std::map<std::string, CDataSection, Utf16Less> cVariables;

    // The word at a code address (0 outside the image).
    std::uint16_t word(std::uint32_t address) const;
    std::size_t wordCount() const { return image.size() / 2; }
    // The source position of a code address; unknown when no line of a
    // listed file maps there.
    SourcePosition lineAt(std::uint32_t address) const;
    // The file of a position (empty for an unknown one).
    const std::string& fileOf(const SourcePosition& position) const;
    // The file's index, by its name as the build lists it (a C program's
    // files also by their upper-cased path, as the compile commands pass
    // them); -1 when absent.
    std::int32_t fileIndex(const std::string& file) const;
    // The first code address of a line, when the line produced code.
    std::optional<std::uint32_t> addressOf(std::int32_t file, std::int32_t line) const;
    const ProgramSymbol* findSymbol(const std::string& lowerCaseName) const;
};

// The database of a successful assembly build, from the context's results.
ProgramDatabase assemblyProgram(const assembler::AssemblerContext& context);

// The database of a successful C build: the image of the HEX conversion
// (imageWords words: RomSize + OptionSize), its checksum, the option words
// of the build, and the listing's line tables and the dump's variables.
// The line table names files by the upper-cased paths the compile commands
// pass; a file that is one of `projectFiles` (upper-cased alike) takes the
// project's spelling, which names a file that exists.
ProgramDatabase cProgram(const ChipRecord& chip, const std::vector<std::uint8_t>& imageFile, std::size_t imageWords,
                         std::uint32_t checksum, const assembler::AssemblerContext& optionSource,
                         const CDebugInfo& debugInfo, const CDataSectionMap& variables,
                         const std::vector<std::string>& projectFiles = {});

} // namespace lumo
