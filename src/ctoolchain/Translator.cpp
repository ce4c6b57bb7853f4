/*
 * Turns the compiler's assembly text into family assembly one line at a time, using a fixed table
 * of compiler instructions and the chip's own instruction set. run() feeds the lines to
 * translateLine(), which passes them through, rewrites them, discards them or hands them to
 * instruction(). The results gather in one list of output lines, whose flags let drop() look back
 * at the last real instruction, so lines must be added in source order. A last pass over the
 * finished list marks function entries, and the text leaves together with the two error lists.
 */
#include "ctoolchain/Translator.h"

#include "ctoolchain/Text.h"
#include "isa/InstructionSet.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace lumo::ctoolchain {

namespace {

using isa::Op;
using isa::Shape;

// How a compiler instruction's operands are written.
enum class Form {
    none,        // RETURN
    fileDest,    // ADDWF f,d: d is W (0) or F (1)
    file,        // MOVWF f, CLRF f
    fileBit,     // BCF f,b
    literal,     // MOVLW k
    address,     // GOTO k
};

// One compiler instruction: the family operation for a W destination and
// for an F destination (the same for forms without d).
struct CompilerInstruction {
    // In lower case, because translateLine() compares it with the lowered first word of a line.
    std::string_view name;
    Form form;
    // instruction() starts from this pair and changes to the F pair only when the destination is
    // F. For example, addwf x,w is written with a,x and addwf x,f with x,a. Rows without a
    // destination are read from this pair alone.
    Op toW;
    Shape shapeW;
    Op toF;
    Shape shapeF;
};

// clang-format off
constexpr std::array<CompilerInstruction, 35> compilerInstructions = {{
    // name      form              destination W                                destination F
    {"addwf",  Form::fileDest, Op::add,                         Shape::accReg, Op::add,               Shape::regAcc},
    {"andwf",  Form::fileDest, Op::logicalAnd,                  Shape::accReg, Op::logicalAnd,        Shape::regAcc},
    {"iorwf",  Form::fileDest, Op::logicalOr,                   Shape::accReg, Op::logicalOr,         Shape::regAcc},
    {"xorwf",  Form::fileDest, Op::logicalXor,                  Shape::accReg, Op::logicalXor,        Shape::regAcc},
    {"subwf",  Form::fileDest, Op::subtract,                    Shape::accReg, Op::subtract,          Shape::regAcc},
    {"movf",   Form::fileDest, Op::move,                        Shape::accReg, Op::move,              Shape::regReg},
    {"comf",   Form::fileDest, Op::complementToAccumulator,     Shape::reg,    Op::complement,        Shape::reg},
    {"decf",   Form::fileDest, Op::decrementToAccumulator,      Shape::reg,    Op::decrement,         Shape::reg},
    {"incf",   Form::fileDest, Op::incrementToAccumulator,      Shape::reg,    Op::increment,         Shape::reg},
    {"decfsz", Form::fileDest, Op::decrementToAccumulatorSkipZero, Shape::reg, Op::decrementSkipZero, Shape::reg},
    {"incfsz", Form::fileDest, Op::incrementToAccumulatorSkipZero, Shape::reg, Op::incrementSkipZero, Shape::reg},
    {"rlf",    Form::fileDest, Op::rotateLeftToAccumulator,     Shape::reg,    Op::rotateLeft,        Shape::reg},
    {"rrf",    Form::fileDest, Op::rotateRightToAccumulator,    Shape::reg,    Op::rotateRight,       Shape::reg},
    {"swapf",  Form::fileDest, Op::swapNibblesToAccumulator,    Shape::reg,    Op::swapNibbles,       Shape::reg},
    {"movwf",  Form::file,     Op::move,                        Shape::regAcc, Op::move,              Shape::regAcc},
    {"clrf",   Form::file,     Op::clear,                       Shape::reg,    Op::clear,             Shape::reg},
    {"clrw",   Form::none,     Op::clearAccumulator,            Shape::none,   Op::clearAccumulator,  Shape::none},
    {"bcf",    Form::fileBit,  Op::bitClear,                    Shape::regBit, Op::bitClear,          Shape::regBit},
    {"bsf",    Form::fileBit,  Op::bitSet,                      Shape::regBit, Op::bitSet,            Shape::regBit},
    {"btfsc",  Form::fileBit,  Op::bitTestSkipClear,            Shape::regBit, Op::bitTestSkipClear,  Shape::regBit},
    {"btfss",  Form::fileBit,  Op::bitTestSkipSet,              Shape::regBit, Op::bitTestSkipSet,    Shape::regBit},
    {"addlw",  Form::literal,  Op::add,                         Shape::accImm, Op::add,               Shape::accImm},
    {"andlw",  Form::literal,  Op::logicalAnd,                  Shape::accImm, Op::logicalAnd,        Shape::accImm},
    {"iorlw",  Form::literal,  Op::logicalOr,                   Shape::accImm, Op::logicalOr,         Shape::accImm},
    {"xorlw",  Form::literal,  Op::logicalXor,                  Shape::accImm, Op::logicalXor,        Shape::accImm},
    {"sublw",  Form::literal,  Op::subtract,                    Shape::accImm, Op::subtract,          Shape::accImm},
    {"movlw",  Form::literal,  Op::move,                        Shape::accImm, Op::move,              Shape::accImm},
    {"retlw",  Form::literal,  Op::returnWithLiteral,           Shape::literal, Op::returnWithLiteral, Shape::literal},
    {"call",   Form::address,  Op::call,                        Shape::address, Op::call,             Shape::address},
    {"goto",   Form::address,  Op::jump,                        Shape::address, Op::jump,             Shape::address},
    {"return", Form::none,     Op::returnFromCall,              Shape::none,   Op::returnFromCall,    Shape::none},
    {"retfie", Form::none,     Op::returnFromInterrupt,         Shape::none,   Op::returnFromInterrupt, Shape::none},
    {"nop",    Form::none,     Op::noOperation,                 Shape::none,   Op::noOperation,       Shape::none},
    {"sleep",  Form::none,     Op::sleep,                       Shape::none,   Op::sleep,             Shape::none},
    {"clrwdt", Form::none,     Op::clearWatchdog,               Shape::none,   Op::clearWatchdog,     Shape::none},
}};
// clang-format on

// The compiler's register names and what they are on the family cores.
constexpr std::string_view registerEquates = "INDF\tequ\t0x00\n"
                                             "PCL\tequ\t0x02\n"
                                             "STATUS\tequ\t0x03\n"
                                             "FSR\tequ\t0x04\n";

// STATUS bits 5 to 7 select banks on the compiler's machine; these chips
// have none.
bool selectsBank(std::string_view file, std::string_view bit)
{
    // Compares the operands as text, so only the exact name STATUS with the digit 5, 6 or 7
    // matches. STATUS,2 is translated as an ordinary bit operation.
    return file == "STATUS" && (bit == "5" || bit == "6" || bit == "7");
}

// One output line and what the dropping rule needs to know of it.
struct OutLine {
    // Carries no final newline, since run() adds one to each entry. One entry may hold several
    // lines, as the equates do.
    std::string text;
    // Set only for lines the translator itself writes as instructions. A line passed through
    // leaves it false, and drop() ends its search there unless the line is blank or a comment.
    bool instruction = false;
    bool pureSkip = false;  // a bit test: skips, changes nothing
    bool anySkip = false;   // a bit test or an increment/decrement skip
};

// Holds the state of one translation. run() moves the error lists out and does not empty the
// output list, so an object serves a single run.
class Translation {
public:
    Translation(std::int32_t coreClass, std::int32_t subClass)
        : set_(isa::instructionSet(coreClass, subClass))
    {
    }

    // The text is filled in even when lines were refused, so the caller has to look at both error
    // lists before using it.
    TranslationResult run(std::string_view input)
    {
        TranslationResult result;
        // The methods below follow this pointer without a test, so a chip without a set ends here
        // before a line is read. The 0 belongs to no input line, since real numbers start at 1.
        if (!set_) {
            result.errors.push_back("0: no instruction set for this chip");
            return result;
        }
        out_.push_back({"; Translated for the family core by kvcc."});
        out_.push_back({std::string(registerEquates)});
        // The equates end in a newline of their own and the join at the end adds another, so one
        // is taken off to avoid a blank line.
        out_.back().text.pop_back();
        out_.push_back({"\textern\tPCLATH\n\textern\t__pcljmp"});
        int number = 0;
        std::size_t start = 0;
        // The position may equal the size, so text after the last newline counts as a line even
        // when it is empty. The input "nop" and a newline therefore gives two lines, the second
        // one blank.
        while (start <= input.size()) {
            std::size_t end = input.find('\n', start);
            if (end == std::string_view::npos)
                end = input.size();
            std::string_view line = input.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            // Dropped lines are counted too, which keeps the numbers in the error messages equal
            // to those of the compiler's output.
            ++number;
            translateLine(line, number);
            if (end == input.size())
                break;
            start = end + 1;
        }
        // Runs only once the list is complete, because a label is recognised by the line that
        // follows it.
        markFunctionStarts();
        for (const OutLine& line : out_) {
            result.text += line.text;
            result.text += '\n';
        }
        result.errors = std::move(errors_);
        result.sourceErrors = std::move(sourceErrors_);
        return result;
    }

private:
    // Null when the chip's class has no instruction set. run() tests it once, and mnemonic() and
    // instruction() rely on that.
    const isa::InstructionSet* set_;
    std::vector<OutLine> out_;
    std::vector<std::string> errors_;

    // Adds a line with all flags false, so drop() never takes it for an instruction or a skip.
    void keep(std::string_view line) { out_.push_back({std::string(line)}); }

    // ";;[ICODE] FILE:LINE: TEXT": arguments sent right before a call
    // through a pointer are lost by the compiler.
    bool argumentsSent_ = false;
    std::vector<std::pair<int, std::string>> sourceErrors_;
    // Reads one note and carries a single flag to the next one. A "send" sets the flag, and a
    // "pcall" that finds it set is recorded as an error of the C source. Lines that are not such
    // notes leave the flag alone, so assembly between the two does not hide the pair.
    void noteIntermediateCode(std::string_view note)
    {
        std::string_view rest = trim(note.substr(std::string_view(";;[ICODE]").size()));
        int line = 0;
        if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
            std::size_t at = colon + 1;
            while (at < rest.size() && std::isdigit(static_cast<unsigned char>(rest[at])))
                line = line * 10 + (rest[at++] - '0');
            // substr() throws when it starts beyond the end, which would happen for a note that
            // stops right after its number.
            rest = trim(rest.substr(std::min(rest.size(), at + 1)));
        }
        if (rest.starts_with("send ")) {
            argumentsSent_ = true;
            return;
        }
        if (argumentsSent_ && rest.find(" pcall ") != std::string_view::npos)
            sourceErrors_.emplace_back(line, pointerCallArguments);
        // Any note other than a send ends the sequence, so arguments sent for an ordinary call are
        // not blamed on a later call through a pointer.
        argumentsSent_ = false;
    }

    // The number is that of the line in the compiler's assembly, not in the C source; faults of
    // the C source go to sourceErrors_ instead.
    void error(int number, std::string why) { errors_.push_back(std::to_string(number) + ": " + std::move(why)); }

    // Gives an empty string when the chip's set lacks the operation. instruction() does its own
    // lookup for table rows, so that it can report the missing operation.
    std::string mnemonic(Op op) const
    {
        const isa::Operation* operation = set_->find(op);
        return operation ? std::string(operation->currentMnemonic) : std::string();
    }

    // Decides what becomes of one line by a chain of tests whose order matters: notes and comments
    // first, then labels and first-column text, then directives, and the instruction table last.
    // Each line ends in exactly one of these branches.
    void translateLine(std::string_view line, int number)
    {
        const std::string_view trimmed = trim(line);
        // Has to come before the test for ";;", which also matches these notes and would discard
        // them unread.
        if (trimmed.starts_with(";;[ICODE]")) {
            noteIntermediateCode(trimmed);
            return;
        }
        if (trimmed.starts_with(";;"))
            return; // the compiler's notes to itself
        if (trimmed.empty() || trimmed.front() == ';')
            return keep(line);
        // Split off the comment.
        std::string_view code = line;
        std::string_view comment;
        if (const std::size_t semicolon = line.find(';'); semicolon != std::string_view::npos) {
            code = line.substr(0, semicolon);
            comment = line.substr(semicolon);
        }
        // Blank and comment lines have returned already, so the code part holds at least one word
        // and front() here and back() below have a character to read.
        const bool firstColumn = !std::isspace(static_cast<unsigned char>(code.front()));
        std::size_t position = 0;
        const auto nextWord = [&]() {
            while (position < code.size() && std::isspace(static_cast<unsigned char>(code[position])))
                ++position;
            const std::size_t begin = position;
            while (position < code.size() && !std::isspace(static_cast<unsigned char>(code[position])))
                ++position;
            return code.substr(begin, position - begin);
        };
        std::string_view first = nextWord();
        std::string label;
        // A word ending in a colon is a label wherever it stands. The next word then takes its
        // place as the instruction, and may be empty.
        if (first.back() == ':') {
            label = first;
            first = nextWord();
        } else if (firstColumn) {
            const std::string_view second = nextWord();
            const std::string keyword = lower(second);
            if (keyword == "code" && !trim(code.substr(position)).empty()) {
                // The interrupt routine's section: the families' vector is 0x008.
                std::string address(trim(code.substr(position)));
                // "c_interrupt code 0x4" comes out with 0x0008, while a section of another name
                // keeps the address it was given. A code line without an address does not get here
                // and passes as written.
                if (std::string(first) == "c_interrupt")
                    address = "0x0008";
                return keep(std::string(first) + "\tcode\t" + address);
            }
            if (second == "=") {
                return keep(std::string(first) + "\tequ\t" + std::string(trim(code.substr(position))) + std::string(comment));
            }
            // Sections, data names and everything else written from the
            // first column pass as they are.
            return keep(line);
        }
        if (!label.empty() && first.empty())
            return keep(line);
        const std::string keyword = lower(first);
        const std::string_view rest = trim(code.substr(position));
        // These lines become comments instead of vanishing, so they can still be seen in the
        // output. An include whose name lacks ".inc" goes on and is kept as a directive.
        if (keyword == "list" || keyword == "radix" || (keyword == "include" && rest.find(".inc") != std::string_view::npos)) {
            return keep(";" + std::string(line));
        }
        if (keyword == "banksel" || keyword == "pagesel" || keyword == "bankisel") {
            // The label has to survive its instruction, since jumps may name it. Written first, it
            // also ends the search in drop(), so an instruction ahead of the label is left as it
            // is.
            if (!label.empty())
                keep(label);
            return drop(line);
        }
        const auto found = std::find_if(compilerInstructions.begin(), compilerInstructions.end(),
                                        [&](const CompilerInstruction& row) { return row.name == keyword; });
        if (found == compilerInstructions.end()) {
            // A directive (global, extern, res, db, end) or a line in the
            // family's own mnemonics: as written.
            return keep(line);
        }
        // A label gets a line of its own because markFunctionStarts() accepts only text that ends
        // in the colon.
        if (!label.empty())
            keep(label);
        instruction(*found, rest, std::string(comment), line, number);
    }

    // Removes a line that does nothing here. A bit test right before it only
    // guarded it and goes too; any other skip keeps its target as a nop.
    void drop(std::string_view line)
    {
        OutLine* previous = nullptr;
        // Walks back over blank lines and comments to the nearest line with code. Lines dropped
        // earlier begin with a semicolon by now, so several selections in a row all look at the
        // same instruction.
        for (auto it = out_.rbegin(); it != out_.rend(); ++it) {
            const std::string_view text = trim(it->text);
            if (text.empty() || text.front() == ';')
                continue;
            if (it->instruction)
                previous = &*it; // anything else (a label) makes the line a jump target
            break;
        }
        if (previous && previous->pureSkip) {
            // The pointer refers into out_, so the entry is changed before keep() appends, which
            // may move the whole list in memory. The leading semicolon makes later searches pass
            // over this line.
            previous->text = ";" + previous->text + "\t; guarded a bank or page selection";
            previous->instruction = previous->pureSkip = previous->anySkip = false;
            keep(";" + std::string(line));
            return;
        }
        if (previous && previous->anySkip) {
            // With "decfsz n,f", "banksel x", "movwf y", taking the middle line out would make the
            // skip pass over the movwf. The decrement must still happen, so the skip stays and a
            // no-operation fills the place after it.
            out_.push_back({"\t" + mnemonic(Op::noOperation) + "\t\t;" + std::string(trim(line)), true});
            return;
        }
        keep(";" + std::string(line));
    }

    // Checks the operands against the row's form, picks the operation and shape, then writes the
    // operands in the order the shape asks for. On an error the line is reported and nothing is
    // added to the output.
    void instruction(const CompilerInstruction& row, std::string_view rest, const std::string& comment,
                     std::string_view line, int number)
    {
        const std::vector<std::string> operands = splitOperands(rest);
        const auto expect = [&](std::size_t count) {
            if (operands.size() == count)
                return true;
            error(number, "'" + std::string(row.name) + "' needs " + std::to_string(count) + " operand(s): "
                              + std::string(trim(line)));
            return false;
        };
        Op op = row.toW;
        Shape shape = row.shapeW;
        std::vector<std::string> values;
        switch (row.form) {
        case Form::none:
            if (!expect(0))
                return;
            break;
        case Form::fileDest: {
            if (!expect(2))
                return;
            // Only the destination is lowered for comparison; the register operand keeps its
            // spelling, as it may be a symbol.
            const std::string destination = lower(operands[1]);
            const bool toFile = destination == "f" || destination == "1";
            if (!toFile && destination != "w" && destination != "0")
                return error(number, "bad destination '" + operands[1] + "'");
            if (toFile) {
                op = row.toF;
                shape = row.shapeF;
            }
            // Only movwf has a replacement for writing PCL, through the page dispatcher, so an
            // operation such as addwf PCL,f is refused. Reading PCL into W passes.
            if (toFile && operands[0] == "PCL")
                return error(number, "a computed jump of this form is not supported: " + std::string(trim(line)));
            values = {operands[0]};
            break;
        }
        case Form::file:
            if (!expect(1))
                return;
            // Returns before the general lookup, which would turn this into a plain move to the
            // register.
            if (row.name == "movwf" && operands[0] == "PCL") {
                // A computed jump: PCLATH holds the page, W the low byte.
                out_.push_back({"\t" + mnemonic(Op::jump) + "\t__pcljmp\t; " + std::string(trim(line)), true});
                return;
            }
            values = {operands[0]};
            break;
        case Form::fileBit:
            if (!expect(2))
                return;
            // Covers the bit tests as well as bcf and bsf, since all of them share this form.
            if (selectsBank(operands[0], operands[1]))
                return drop(line);
            values = {operands[0], operands[1]};
            break;
        case Form::literal:
        case Form::address:
            if (!expect(1))
                return;
            values = {operands[0]};
            break;
        }
        // The operation may exist in the set without the wanted operand shape, so both are tested
        // before anything is written.
        const isa::Operation* operation = set_->find(op);
        if (!operation || !operation->has(shape))
            return error(number, "the chip's core has no instruction for '" + std::string(trim(line)) + "'");
        std::string text = "\t" + std::string(operation->currentMnemonic) + "\t";
        // For example, movlw 5 gives "a,@5", movwf x gives "x,a", and movf x,f gives "x,x", the
        // register moved onto itself. The default covers the shapes with one operand: a register,
        // a literal or an address.
        switch (shape) {
        case Shape::accReg: text += "a," + values[0]; break;
        case Shape::regAcc: text += values[0] + ",a"; break;
        case Shape::accImm: text += "a,@" + values[0]; break;
        case Shape::regReg: text += values[0] + "," + values[0]; break;
        case Shape::regBit: text += values[0] + "," + values[1]; break;
        case Shape::none: break;
        default: text += values[0]; break;
        }
        if (!comment.empty())
            text += "\t" + comment;
        // Bit tests are kept apart from the other skips because drop() may remove them without
        // losing a change to a register.
        const bool bitTest = op == Op::bitTestSkipClear || op == Op::bitTestSkipSet;
        out_.push_back({text, true, bitTest, bitTest || operation->canSkip});
    }

    // A function's entry label is followed by the compiler's "; N exit
    // points" note: the label line gets the ";Function start" mark.
    void markFunctionStarts()
    {
        // Written as i + 1 < size so that the next line exists at every step.
        for (std::size_t i = 0; i + 1 < out_.size(); ++i) {
            std::string& label = out_[i].text;
            // Accepts only text that starts in the first column and ends in a colon. "_main:"
            // followed by "; 2 exit points" becomes a marked label, while a label with a comment
            // behind it is left alone.
            if (label.empty() || label.back() != ':' || label.front() == ';' || std::isspace(static_cast<unsigned char>(label.front())))
                continue;
            const std::string& next = out_[i + 1].text;
            if (next.starts_with("; ") && next.find("exit point") != std::string::npos)
                label += "\t;Function start";
        }
    }
};

} // namespace

TranslationResult translateCompilerAssembly(std::string_view compilerOutput, std::int32_t coreClass,
                                            std::int32_t subClass)
{
    // A new object for each call, so no flag, output line or error carries over from one input to
    // the next.
    return Translation(coreClass, subClass).run(compilerOutput);
}

} // namespace lumo::ctoolchain
