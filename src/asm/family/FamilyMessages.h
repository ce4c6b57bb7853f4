#pragma once

// The texts of the family assemblers' errors, exactly as the build pane shows them.
namespace lumo::assembler::family::message {

inline constexpr const char* syntax = "Syntax error";
inline constexpr const char* invalidOperands = "Invalid operands";
inline constexpr const char* syntaxError = "Syntax error happen !!!";
inline constexpr const char* unexpectedSymbol = "Unexpected symbol '%s'";
inline constexpr const char* expressError = "Express error!";
inline constexpr const char* unknownSymbol = "Unknown symbol '%s'";
inline constexpr const char* unknownCommand = "Unknown Command !!!";
inline constexpr const char* codeOverwritten = "The Code has overwrite from here, please check it !!!";
inline constexpr const char* dataAreaOnlyDs = "At .DATA area, only DS can be accessed !!!";
inline constexpr const char* undefinedName = "\"%s\" is Undefine !!!";
inline constexpr const char* unexpectedEqu = "Unexpected symbol 'equ'";
inline constexpr const char* undefinedInEqu = "Undefined symbol in EQU directive";
inline constexpr const char* labelDefined = "The label '%s' has been defined";
inline constexpr const char* shouldNotBeLabel = "Should not be label here!";
inline constexpr const char* redefinedEqu = "Redefined EQU";
inline constexpr const char* notNeedChar = "Not need char here !!!";
inline constexpr const char* notNeedElse = "Not need ELSE here !!!";
inline constexpr const char* needFileName = "Need file name here !!!";
inline constexpr const char* needChar = "Need char here";
inline constexpr const char* needConst = "Need a const here!";
inline constexpr const char* macroPseudoError = "Macro pseudo instruction error !!!";
inline constexpr const char* macroError = "Macro error, stop compile !!!";
inline constexpr const char* movRegisterMismatch = "MOV R,R symbol err!";
inline constexpr const char* lineUnknown = "Line is Unknow !!!";
inline constexpr const char* invalidOrg = "Invalid org offset";
inline constexpr const char* invalidOperandOf = "Invalid operand  of '%s'";
inline constexpr const char* hereNeedValue = "Here need a value !!!";
inline constexpr const char* fileNameError = "File name error";
inline constexpr const char* expressionError = "Expression error";
inline constexpr const char* addLabelFailed = "Add label failed !!!";
inline constexpr const char* pageOneToZero = "'%s' can not overstride page 1 to 0";
inline constexpr const char* pageZeroToOne = "'%s' can not overstride page 0 to 1";

} // namespace lumo::assembler::family::message
