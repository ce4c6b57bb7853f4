#include "isa/TableText.h"

#include <cstdio>

namespace lumo::isa {

std::string_view shapeText(Shape shape)
{
    switch (shape) {
    case Shape::none: return "-";
    case Shape::reg: return "R";
    case Shape::regBit: return "R,b";
    case Shape::accReg: return "a,R";
    case Shape::regAcc: return "R,a";
    case Shape::accImm: return "a,k";
    case Shape::regImm: return "R,k";
    case Shape::regReg: return "R,R";
    case Shape::address: return "addr";
    case Shape::literal: return "k";
    case Shape::port: return "p";
    }
    return "?";
}

namespace {

std::string fieldsText(const Form& form)
{
    std::string text;
    for (std::size_t i = 0; i < form.operandCount; ++i) {
        const OperandField& field = form.operands[i];
        for (std::uint8_t p = 0; p < field.pieceCount; ++p) {
            const FieldPiece& piece = field.pieces[p];
            char part[48];
            std::snprintf(part, sizeof part, "%sop%zu[%d:%d]@%d", text.empty() ? "" : " ", i + 1,
                          piece.valueShift + piece.width - 1, piece.valueShift, piece.position);
            text += part;
        }
    }
    return text.empty() ? "-" : text;
}

} // namespace

std::string rowsMarkdown(const InstructionSet& set)
{
    std::string text = "| Operation | Set 1 | Set 2 | Operands | Fixed bits (mask/value) | Fields | Words | Cycles | Skips |\n"
                       "|---|---|---|---|---|---|---|---|---|\n";
    for (const Operation& operation : set.operations()) {
        for (const Form& form : operation.forms) {
            char line[256];
            const int digits = form.words == 2 ? 8 : 4;
            std::snprintf(line, sizeof line, "| `%s` | %s | %s | %s | %0*X/%0*X | %s | %d | %d | %s |\n",
                          std::string(opName(operation.op)).c_str(),
                          operation.previousMnemonic.empty() ? "-" : std::string(operation.previousMnemonic).c_str(),
                          operation.currentMnemonic.empty() ? "-" : std::string(operation.currentMnemonic).c_str(),
                          std::string(shapeText(form.shape)).c_str(), digits, form.fixedMask, digits, form.fixedValue,
                          fieldsText(form).c_str(), form.words, operation.cycles, operation.canSkip ? "yes" : "no");
            text += line;
        }
    }
    return text;
}

} // namespace lumo::isa
