#pragma once

#include "asm/common/AssemblerContext.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The family assembler design shared by the chip classes 52 to 55. The
// families differ only through the data of a FamilyDescription: instruction
// tables, masks, blank word, data directive, checksum and report shape.
namespace lumo::assembler::family {

// How the encoder treats an instruction's operands; follows from the forms
// of the instruction's row (see encodingOf).
enum class Encoding {
    Generic,    // no operand, or one register
    Jump,       // call, jmp: the address field, with the page rule where the family has it
    Literal,    // retl, brk, bank: the literal field
    LongJump,   // lcall, ljmp: two words
    TableRead,  // tbrd: an 8-bit register field
    IoPort,     // ior, iow where the port field has four bits
    Arithmetic, // A,@k / A,R / R,A
    Bit,        // register and bit number
    Move,       // mov in all its forms
};

// Token kinds: group in the high byte, number in the low byte.
namespace kind {
inline constexpr std::int32_t unclassified = 0;
inline constexpr std::int32_t comma = 0x101;
inline constexpr std::int32_t dot = 0x102;
inline constexpr std::int32_t openBracket = 0x103;
inline constexpr std::int32_t closeBracket = 0x104;
inline constexpr std::int32_t quote = 0x105;
inline constexpr std::int32_t operatorGroup = 0x200;
inline constexpr std::int32_t label = 0x301;
inline constexpr std::int32_t anonymousLabel = 0x303;
inline constexpr std::int32_t number = 0x401;
inline constexpr std::int32_t ramSymbol = 0x403;
inline constexpr std::int32_t bitSymbol = 0x404;
inline constexpr std::int32_t macroName = 0x405;
inline constexpr std::int32_t directiveName = 0x406;
inline constexpr std::int32_t instructionName = 0x407;
inline constexpr std::int32_t textSymbol = 0x408;
inline constexpr std::int32_t alias = 0x409;
inline constexpr std::int32_t accumulator = 0x501;
inline constexpr std::int32_t immediate = 0x502;
inline constexpr std::int32_t here = 0x503;
inline constexpr std::int32_t undefinedMark = 0x504;
inline constexpr std::int32_t wdt = 0x505;
inline constexpr std::int32_t wdt1 = 0x506;
inline constexpr std::int32_t wdt2 = 0x507;

inline constexpr std::int32_t groupMask = 0xFF00;
inline constexpr std::int32_t punctuationGroup = 0x100;

inline bool isOperator(std::int32_t k) { return (k & groupMask) == operatorGroup; }
inline bool isPunctuation(std::int32_t k) { return (k & groupMask) == punctuationGroup; }
// Operators and punctuation are known from their text: they need no
// classification against the symbol tables.
inline bool isOperatorOrPunctuation(std::int32_t k) { return isOperator(k) || isPunctuation(k); }
} // namespace kind

// The handlers of the directive table.
enum class DirectiveOperation {
    If, Ife, Ifdef, Ifndef, Else, Endif, Include, NoEffect, Section, Org, Db, Dw, Equ, Macro, Endm, Local
};

// Everything in which one family differs from another.
struct FamilyDescription {
    std::int32_t key = 0;
    const char* name = "";
    std::uint16_t blankWord = 0;
    // The family's data directive emits program words (dw) instead of
    // reserving RAM (db).
    bool dataDirectiveIsDw = false;
    bool twoWordInstructions = false;
    bool imageHoldsOptionArea = true;
    bool pageRule = false;
    std::uint16_t checksumXor = 0;
    bool checksumFourDigits = false;
    // Sub-classes that also get the 1K image when the code fits in it.
    std::vector<std::int32_t> oneKSubClasses;
    std::size_t (*optionWordsShown)(std::int32_t subClass) = nullptr;
};

const FamilyDescription& family52();
const FamilyDescription& family53();
const FamilyDescription& family54();
const FamilyDescription& family55();

// The mnemonics of the table a sub-class takes, in one set, each with its
// row of the instruction set and its encoding.
const std::vector<InstructionEntry>& instructionTable(std::int32_t familyKey, std::int32_t subClass, bool previousSet);
Encoding encodingOf(const isa::Operation& operation);
// Whether the instruction takes two program words.
bool isTwoWord(const InstructionEntry& entry);

// The 35 directives; `operation` holds the DirectiveOperation.
const std::vector<DirectiveEntry>& directiveTable(const FamilyDescription& family);
const std::vector<OperatorEntry>& operatorTable();

// The steps of the design, shared by the four families.
const FamilyDescription& descriptionOf(const AssemblerContext& context);
bool initialise(AssemblerContext& context);
bool finish(AssemblerContext& context);
bool assembleFiles(AssemblerContext& context, const std::vector<std::string>& sources,
                   const std::vector<std::string>& includeDirs);
bool resolve(AssemblerContext& context);
bool writeOutput(AssemblerContext& context);

bool assembleFile(AssemblerContext& context, std::string_view name, std::int32_t includeFlag,
                  SourceLine* includeLine = nullptr);
void tokenise(AssemblerContext& context, const SourceLine& line, std::vector<Token>& tokens);
bool labelStep(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens);
bool classifyLine(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens);
// Gives a token its kind and value from its text; false when it is unknown.
bool classifyToken(AssemblerContext& context, const SourceLine& line, Token& token);
void processLine(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens);
bool runDirective(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens);
bool placeInstruction(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens);
bool expandMacro(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens);
bool encodeInstruction(AssemblerContext& context, SourceLine& line);
// Evaluates classified tokens as one expression.
bool evaluateTokens(AssemblerContext& context, SourceLine& line, std::span<const Token> tokens, std::int32_t& value);
void writeListing(AssemblerContext& context);

inline DirectiveOperation operationOf(const DirectiveEntry& entry)
{
    return static_cast<DirectiveOperation>(entry.operation);
}

} // namespace lumo::assembler::family
