#pragma once

#include "isa/InstructionSet.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A relocatable object of the C toolchain: what kvasm (and kvcc through it)
// makes of one source and kvlink places. Instructions keep their operation,
// operand form and operand expressions, so the linker encodes them through
// the instruction-set rows once every address is known; every item keeps
// the source text it came from, which the linker's listing shows.
//
// The file is text, one item a line, fields separated by tabs (the source
// text, last on its line, may hold tabs of its own):
//   lumo-object 1
//   source PATH            chip CLASS SUBCLASS
//   global NAME            extern NAME            equ NAME EXPRESSION
//   section KIND NAME [ADDRESS]
//   X LINE TEXT                        a line with nothing to place
//   L LINE NAME TEXT                   a label at the section's counter
//   I LINE MNEMONIC SHAPE OP1 OP2 TEXT one instruction
//   W LINE EXPR[,EXPR...] TEXT         program words (code) or bytes (data)
//   R LINE SIZE TEXT                   reserved data bytes
namespace lumo::ctoolchain {

enum class SectionKind {
    code,        // program words, placed by the linker or at its address
    udata,       // data bytes without initial value
    udataOverlay, // sections of one name share their bytes (udata_ovr)
    udataShared, // udata_shr: data reachable from every bank
    idata,       // data bytes with initial values, copied at start-up
};

std::string_view sectionKindName(SectionKind kind);
std::optional<SectionKind> sectionKindNamed(std::string_view name);

std::string_view shapeName(isa::Shape shape);
std::optional<isa::Shape> shapeNamed(std::string_view name);

struct Item {
    enum class Kind { text, label, instruction, words, reserve };
    Kind kind = Kind::text;
    int line = 0;
    // The source line as written (shown by the listing).
    std::string text;
    // label: the name; instruction: the mnemonic (current set).
    std::string name;
    isa::Shape shape = isa::Shape::none;
    std::vector<std::string> operands; // instruction operands, data words
    std::int64_t size = 0;             // reserve: bytes
};

struct Section {
    SectionKind kind = SectionKind::code;
    std::string name;
    std::optional<std::int64_t> address;
    std::vector<Item> items;
};

struct ObjectModule {
    std::string source;
    std::int32_t coreClass = 0;
    std::int32_t subClass = 0;
    std::vector<std::string> globals;
    std::vector<std::string> externs;
    std::vector<std::pair<std::string, std::string>> equates;
    std::vector<Section> sections;
};

std::string writeObject(const ObjectModule& module);
// Reads an object; false with `error` when the text is not one.
bool readObject(std::string_view text, ObjectModule& module, std::string& error);

// A library is objects one after the other, each starting with its
// "lumo-object" line.
bool readLibrary(std::string_view text, std::vector<ObjectModule>& modules, std::string& error);

} // namespace lumo::ctoolchain
