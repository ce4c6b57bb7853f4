#pragma once

// The texts of the sn-class assembler's errors, exactly as the build pane shows them.
namespace lumo::assembler::sn::message {

inline constexpr const char* hereNeedValue = "Here need a value !!!";
inline constexpr const char* unknownCommand = "Unknown Command !!!";
inline constexpr const char* syntaxError = "Syntax error happen !!!";
inline constexpr const char* notNeedChar = "Not need char here !!!";
inline constexpr const char* conditionError = "Condition error, stop compile !!!";
inline constexpr const char* sourceError = "Source error, stop compile !!!";
inline constexpr const char* macroError = "Macro error, stop compile !!!";
inline constexpr const char* helpError = "Help pseudo instruction error !!!";
inline constexpr const char* dataAreaOnlyDs = "At .DATA area, only DS can be accessed !!!";
inline constexpr const char* codeAreaOnlyDw = "At .CODE area, only DW can be accessed !!!";
inline constexpr const char* undefinedName = "\"%s\" is Undefine !!!";
inline constexpr const char* unsupportedSymbols = "Unsupported Symbols!";
inline constexpr const char* tooManyOperands = "Too many operands !!!";
inline constexpr const char* valueOverRange = "The value over range !!!";
inline constexpr const char* bitOverRange = "The value (mm.B), B value over range !!!";
inline constexpr const char* labelDefined = "The label '%s' has been defined";
inline constexpr const char* symbolDefined = "The Symbol '%s' has been defined";
inline constexpr const char* symbolNotFound = "Symbol \"%s\" not found !!!";
inline constexpr const char* overRamRange = "Over RAM Range !!!";
inline constexpr const char* orgBeyondRom = "ORG offset is exceed ROM size of selected chip";
inline constexpr const char* notNeedElseIf = "Not need ELSEIF here !!!";
inline constexpr const char* notNeedElse = "Not need ELSE here !!!";
inline constexpr const char* needSpace = "Need space to next symbol !!!";
inline constexpr const char* needChar = "Need char here !!!";
inline constexpr const char* anonymousLabelLost = "Need @@: but lost !!!";
inline constexpr const char* noBit = "NO bit here !!!";
inline constexpr const char* macroPseudoError = "Macro pseudo instruction error !!!";
inline constexpr const char* labelNotFound = "Label \"%s\" not found !!!";
inline constexpr const char* invalidOrg = "Invalid org offset";
inline constexpr const char* invalidOperandOfNull = "Invalid operand of null!";
inline constexpr const char* invalidOffset = "Invalid offset value !!!";
inline constexpr const char* invalidAddressMode = "Invalid address mode !!!";
inline constexpr const char* expressError = "Express error!";
inline constexpr const char* expectString = "Expect \\\"string..\\\" here !!!";
inline constexpr const char* codeBeyondRom = "Code exceed ROM size of selected chip !!!";
inline constexpr const char* cannotBeBit = "Can not be bit here !!!";

} // namespace lumo::assembler::sn::message
