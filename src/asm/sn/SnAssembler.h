#pragma once

#include "asm/common/AssemblerContext.h"
#include "asm/common/AssemblerRegistry.h"
#include "asm/common/SourceFiles.h"

#include <string>
#include <string_view>
#include <vector>

// The sn-class assembler (chip class 41): a two-pass macro assembler for the
// 16-bit-word cores. The five operations are registered in a context; the
// functions below are its steps, shared by its source files.
namespace lumo::assembler::sn {

inline constexpr std::int32_t chipClass = 41;

void registerAssembler(AssemblerRegistry& registry);

// The operations.
bool initialise(AssemblerContext& context);
bool finish(AssemblerContext& context);
bool assembleFiles(AssemblerContext& context, const std::vector<std::string>& sources,
                   const std::vector<std::string>& includeDirs);
bool resolve(AssemblerContext& context);
bool writeOutput(AssemblerContext& context);

// Source reader.
using assembler::atEndOfFile;
using assembler::newLine;
using assembler::openSource;
using assembler::readLine;
void scanLine(AssemblerContext& context, SourceLine& line);
bool tokenize(AssemblerContext& context, SourceLine& line, std::string_view text, std::vector<OperandToken>& tokens);
bool assembleFile(AssemblerContext& context, std::string_view name, std::int32_t includeFlag,
                  SourceLine* includeLine = nullptr);
// Runs a scanned line by its kind: directive, instruction or macro call.
void dispatchLine(AssemblerContext& context, SourceLine& line);

// Operands and expressions.
std::int32_t recogniseOperator(std::string_view text, std::size_t& length);
std::int32_t classify(AssemblerContext& context, const SourceLine& line, std::string_view word);
bool resolveOperand(AssemblerContext& context, SourceLine& line, OperandToken& token);
bool evaluate(AssemblerContext& context, SourceLine& line, std::vector<OperandToken>& tokens, std::int32_t& value);
// Tokenizes `text` and evaluates it as one expression.
bool evaluateText(AssemblerContext& context, SourceLine& line, std::string_view text, std::int32_t& value,
                  std::int32_t* firstClass = nullptr);

// Labels and symbols.
bool defineLabels(AssemblerContext& context, SourceLine& line);
bool placeInstruction(AssemblerContext& context, SourceLine& line);
SymbolRecord* defineSymbol(AssemblerContext& context, SourceLine& line, std::string_view name);
const LabelRecord* lookupLabel(const AssemblerContext& context, std::string_view word);
const SymbolRecord* lookupSymbol(const AssemblerContext& context, std::string_view word);
bool isValidLabelName(std::string_view name);
// Moves the code counter over `words` words placed at it; false (after an
// error on the line) when they would not fit in ROM.
bool reserveCode(AssemblerContext& context, SourceLine& line, std::int32_t words);

// Instructions.
// The mnemonics of one set, from the sn-class rows of the instruction set.
const std::vector<InstructionEntry>& instructionTable(bool previousSet);
bool encodeLine(AssemblerContext& context, SourceLine& line);
const char* cycleText(isa::ListedCycles cycles);

// Directives, conditionals and macros.
const std::vector<DirectiveEntry>& directiveTable();
const std::vector<OperatorEntry>& operatorTable();
bool runDirective(AssemblerContext& context, SourceLine& line);
bool isConditional(const DirectiveEntry& directive);
bool runConditional(AssemblerContext& context, SourceLine& line);
bool defineMacro(AssemblerContext& context, SourceLine& line);
bool expandMacro(AssemblerContext& context, SourceLine& line);

// Output.
bool writeListing(AssemblerContext& context);

// Directive operation numbers (the position of the row in the table).
namespace directive {
enum Operation : std::int32_t {
    chip, endp, equ, equR, equW, assign, textequ, catstr, substr, sizestr, instr, code, data, constSegment, org,
    align, ds, db, dw, dd, include, includebin, includestd, title, macro, expand, endm, repeat, forLoop, forc,
    exitm, local, list, nolist, listif, nolistif, listmacro, nolistmacro, listmacroall, ifValue, ife, ifb, ifnb,
    ifdef, ifndef, ifidn, ifdif, ifidni, ifdifi, elseifValue, elseife, elseifb, elseifnb, elseifdef, elseifndef,
    elseifidn, elseifidni, elseifdif, elseifdifi, elseBranch, endif, err, erre, errnz, errb, errnb, errdef,
    errndef, error, echo, exec, bitDirective, intDirective, fieldDirective, assembly, help, text, codeOption,
    count
};
} // namespace directive

// Set when a line stops pass 1 (a duplicate label, too many lines).
bool passStopped(const AssemblerContext& context);
void stopPass(AssemblerContext& context);

} // namespace lumo::assembler::sn
