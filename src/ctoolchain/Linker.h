#pragma once

#include "ctoolchain/ChipMap.h"
#include "ctoolchain/FamilySource.h"
#include "ctoolchain/ObjectModule.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// kvlink's work: the objects (and the library members they need) placed on
// the chip, their instructions encoded through the chip's instruction-set
// rows, and what the outputs are written from.
//
// Placement:
// - code sections with an address stay there (the reset code at 0, the
//   interrupt routine at its vector); the others follow one another from the
//   lowest free word, none split;
// - every 256-word page that holds code gets a jump stub (`mov PCL,a`) at its
//   first free word, and `__pcljmp` dispatches on the page number in the
//   PCLATH cell to the stub of that page: the way computed jumps and reads of
//   constant tables reach any page, since a PCL write stays in the page of
//   the next instruction;
// - the start-up code (`__sdcc_gsinit_startup`) is made here: it clears the
//   general RAM, stores the initial values of the initialised data and jumps
//   to `_main`;
// - data sections take general RAM first-fit; sections of one overlay name
//   share their bytes; the compiler's pseudo-stack section `sharebank` keeps
//   only the cells some module uses, in one block.
namespace lumo::ctoolchain {

struct LinkRequest {
    ChipMap chip;
    std::vector<ObjectModule> objects;
    std::vector<ObjectModule> library;
};

// A section as placed.
struct PlacedSection {
    std::string name;
    SectionKind kind = SectionKind::code;
    std::int64_t address = 0;
    std::int64_t size = 0; // words (code) or bytes (data)
};

// One line of the listing: the source text, and for an instruction or a
// data word its address and code.
struct ListingLine {
    std::string text;
    bool placed = false;
    std::int64_t address = 0;
    std::uint32_t code = 0;
};

struct LinkResult {
    // Program words; `used` marks those the program holds.
    std::vector<std::uint16_t> words;
    std::vector<bool> used;
    std::vector<PlacedSection> sections;
    std::map<std::string, std::int64_t> symbols; // global names and the linker's own
    std::vector<ListingLine> listing;
    std::vector<Diagnostic> errors;
    std::int64_t ramBytesUsed = 0;
};

bool link(const LinkRequest& request, LinkResult& result);

// The outputs, as text.
std::string intelHex(const LinkResult& result);
std::string listingText(const LinkResult& result);
std::string mapText(const LinkResult& result, const ChipMap& chip);
// The object description the debug-file converter reads (.cof), and its
// dump in the converter's form (.cofv).
std::string cofText(const LinkResult& result);
bool cofDump(std::string_view cof, std::string& dump, std::string& error);

} // namespace lumo::ctoolchain
