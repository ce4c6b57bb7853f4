// The sn-class directive table (78 rows, in table order) and operator table.
#include "asm/common/Expression.h"
#include "asm/sn/SnAssembler.h"

namespace lumo::assembler::sn {

// Holds the fixed vocabulary of the sn assembler: directive names paired with operation codes, and
// operators paired with a binding level and an operation code. A source line points at its
// directive row, and runDirective switches on the code found there, so the names matter for
// recognition and the codes for behaviour. isConditional sorts out the if, else and endif group by
// code range, which lets runDirective hand that group to runConditional before it does anything
// else.
const std::vector<DirectiveEntry>& directiveTable()
{
    // Built once and not changed afterwards, so pointers to its rows stay valid. Several names can
    // lead to one handler: "equ", "equ_r", "equ_w" and "=" have separate codes here but all reach
    // defineEqu. A row whose code has no case in runDirective, such as "title", is accepted there
    // without further action.
    static const std::vector<DirectiveEntry> table = {
        {"chip", directive::chip},
        {"endp", directive::endp},
        {"equ", directive::equ},
        {"equ_r", directive::equR},
        {"equ_w", directive::equW},
        {"=", directive::assign},
        {"textequ", directive::textequ},
        {"catstr", directive::catstr},
        {"substr", directive::substr},
        {"sizestr", directive::sizestr},
        {"instr", directive::instr},
        {".code", directive::code},
        {".data", directive::data},
        {".const", directive::constSegment},
        {"org", directive::org},
        {".align", directive::align},
        {"ds", directive::ds},
        {"db", directive::db},
        {"dw", directive::dw},
        {"dd", directive::dd},
        {"include", directive::include},
        {"includebin", directive::includebin},
        {"includestd", directive::includestd},
        {"title", directive::title},
        {"macro", directive::macro},
        {"expand", directive::expand},
        {"endm", directive::endm},
        {"repeat", directive::repeat},
        {"for", directive::forLoop},
        {"forc", directive::forc},
        {"exitm", directive::exitm},
        {"local", directive::local},
        {".list", directive::list},
        {".nolist", directive::nolist},
        {".listif", directive::listif},
        {".nolistif", directive::nolistif},
        {".listmacro", directive::listmacro},
        {".nolistmacro", directive::nolistmacro},
        {".listmacroall", directive::listmacroall},
        {"if", directive::ifValue},
        {"ife", directive::ife},
        {"ifb", directive::ifb},
        {"ifnb", directive::ifnb},
        {"ifdef", directive::ifdef},
        {"ifndef", directive::ifndef},
        {"ifidn", directive::ifidn},
        {"ifdif", directive::ifdif},
        {"ifidni", directive::ifidni},
        {"ifdifi", directive::ifdifi},
        {"elseif", directive::elseifValue},
        {"elseife", directive::elseife},
        {"elseifb", directive::elseifb},
        {"elseifnb", directive::elseifnb},
        {"elseifdef", directive::elseifdef},
        {"elseifndef", directive::elseifndef},
        {"elseifidn", directive::elseifidn},
        {"elseifidni", directive::elseifidni},
        {"elseifdif", directive::elseifdif},
        {"elseifdifi", directive::elseifdifi},
        {"else", directive::elseBranch},
        {"endif", directive::endif},
        {".err", directive::err},
        {".erre", directive::erre},
        {".errnz", directive::errnz},
        {".errb", directive::errb},
        {".errnb", directive::errnb},
        {".errdef", directive::errdef},
        {".errndef", directive::errndef},
        {"error", directive::error},
        {"echo", directive::echo},
        {".exec", directive::exec},
        {"@bit", directive::bitDirective},
        {"@int", directive::intDirective},
        {"@field", directive::fieldDirective},
        {".assembly", directive::assembly},
        {".help", directive::help},
        {".text", directive::text},
        {".code_option", directive::codeOption},
    };
    return table;
}

// A smaller level binds tighter.
const std::vector<OperatorEntry>& operatorTable()
{
    // By level, "1 + 2 << 3" groups as (1 + 2) << 3, because 3 is tighter than 4. "&&" shares its
    // code with "&", and "||" with "|", so within each pair just the level differs: 7 against 10,
    // and 9 against 11. Parentheses have the loosest level, 12.
    static const std::vector<OperatorEntry> table = {
        {"(", 12, op::openParen},
        {")", 12, op::closeParen},
        {"~", 1, 0},
        {"!", 1, op::logicalNot},
        {"*", 2, op::times},
        {"/", 2, op::divide},
        {"%", 2, op::remainder},
        {"+", 3, op::plus},
        {"-", 3, op::minus},
        {"<<", 4, op::shiftLeft},
        {">>", 4, op::shiftRight},
        {">", 5, op::greater},
        {"<", 5, op::less},
        {">=", 5, op::greaterEqual},
        {"<=", 5, op::lessEqual},
        {"==", 6, op::equal},
        {"!=", 6, op::notEqual},
        {"&", 7, op::bitAnd},
        {"^", 8, op::bitXor},
        {"|", 9, op::bitOr},
        {"&&", 10, op::bitAnd},
        {"||", 11, op::bitOr},
    };
    return table;
}

bool isConditional(const DirectiveEntry& entry)
{
    // Compares code values, not positions in the table, and includes both ends. A new conditional
    // directive needs a code between ifValue and endif, and an unrelated directive must not get
    // one there, or runDirective would send it to runConditional.
    return entry.operation >= directive::ifValue && entry.operation <= directive::endif;
}

} // namespace lumo::assembler::sn
