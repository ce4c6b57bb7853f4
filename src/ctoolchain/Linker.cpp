/*
 * Links objects into a program image and writes it out as hex, listing, map and debug text.
 * Linking works on copies of the objects: it adds the library members needed, gives data its RAM
 * addresses, generates a start-up module from the initial values met on the way, places the code
 * and only then encodes it. Each step fills tables that later ones read, such as the referenced
 * names, the global owners and the label addresses, so the order in run() matters. The writers
 * work from the finished LinkResult, and cofDump() reads back what cofText() wrote.
 */
#include "ctoolchain/Linker.h"

#include "ctoolchain/Expression.h"
#include "ctoolchain/Text.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>

namespace lumo::ctoolchain {

namespace {

// A page is the range that a low address byte can span. A computed jump replaces just that byte,
// which is why each page needs a jump stub of its own.
constexpr std::int64_t pageWords = 256;
// This name and the page cell are supplied by the linker itself. They are taken off the list of
// names wanted from the library and are made only if something refers to them.
constexpr std::string_view dispatcherName = "__pcljmp";
constexpr std::string_view pageCell = "PCLATH";
constexpr std::string_view startupName = "__sdcc_gsinit_startup";
// Sections with this name are handled apart from other data: each label stands for one byte, and
// only cells that are referenced get room.
constexpr std::string_view pseudoStackSection = "sharebank";

// Program words (code) or bytes (data) an item takes.
std::int64_t itemSize(const Item& item, const isa::InstructionSet& set)
{
    // These sizes must agree with what encodeInstruction() and encodeWords() return, because
    // placeCode() sets the code labels by them. An instruction without a form counts as one word
    // in both places, so the addresses behind it still match while its error is reported.
    switch (item.kind) {
    case Item::Kind::instruction: {
        const isa::Operation* operation = set.findMnemonic(item.name, false);
        const isa::Form* form = operation ? operation->form(item.shape) : nullptr;
        return form ? form->words : 1;
    }
    case Item::Kind::words: return static_cast<std::int64_t>(item.operands.size());
    case Item::Kind::reserve: return item.size;
    default: return 0;
    }
}

std::int64_t sectionSize(const Section& section, const isa::InstructionSet& set)
{
    std::int64_t size = 0;
    for (const Item& item : section.items)
        size += itemSize(item, set);
    return size;
}

bool isData(SectionKind kind) { return kind != SectionKind::code; }

// One Linking serves one link, as most of its tables are not cleared. A module's index in modules_
// identifies it in states_, globalOwner_ and aliases_, so modules may be appended but not removed
// or reordered.
class Linking {
public:
    Linking(const LinkRequest& request, LinkResult& result)
        : request_(request), result_(result), set_(isa::instructionSet(request.chip.coreClass, request.chip.subClass))
    {
    }

    bool run()
    {
        result_ = {};
        if (!set_) {
            fail({}, 0, "no instruction set for class " + std::to_string(request_.chip.coreClass));
            return false;
        }
        // romLast is the last address, so a value of 0x3FF gives 0x400 words. Words without code
        // keep the erased value, and used tells them from code that happens to have the same bits.
        romWords_ = request_.chip.romLast + 1;
        result_.words.assign(static_cast<std::size_t>(romWords_), blankWord());
        result_.used.assign(static_cast<std::size_t>(romWords_), false);
        for (const ObjectModule& object : request_.objects)
            modules_.push_back(object);
        if (!selectLibraryMembers())
            return false;
        // Has to wait until the library members are in, and has to come before allocateData(),
        // which leaves out the pseudo stack cells and the page cell if nothing names them.
        collectReferences();
        if (!allocateData())
            return false;
        // Comes after the data, whose initial values it stores, and before the globals and the
        // code, so that its labels are exported and its sections are placed like those of any
        // other module.
        addGeneratedModule();
        if (!defineGlobals() || !placeCode())
            return false;
        encode();
        return result_.errors.empty();
    }

private:
    struct ModuleState {
        // One entry for each section, in the module's order. Pseudo stack sections keep 0 here,
        // since their labels get their addresses one by one.
        std::vector<std::int64_t> sectionAddress;
        std::map<std::string, std::int64_t> labels;
        std::map<std::string, std::string> equates;
    };

    const LinkRequest& request_;
    LinkResult& result_;
    const isa::InstructionSet* set_;
    std::int64_t romWords_ = 0;
    std::vector<ObjectModule> modules_;
    std::vector<ModuleState> states_;
    std::map<std::string, std::size_t> globalOwner_;
    std::set<std::string> referenced_;
    // Addresses of names that the linker provides: the page cell in RAM and the __pcl_page_N stubs
    // in code.
    std::map<std::string, std::int64_t> linkerCells_;
    std::vector<std::pair<std::int64_t, std::string>> initialValues_; // RAM address, byte expression (owner module)
    // Runs parallel to initialValues_: entry i is the module whose names the expression i uses.
    // Both lists must grow together.
    std::vector<std::size_t> initialValueModules_;
    std::map<std::int64_t, std::int64_t> stubs_; // page -> address

    std::uint16_t blankWord() const { return set_->wordBits() == 16 ? 0xFFFF : 0x3FFF; }

    void fail(const std::string& file, int line, std::string text)
    {
        // An error that belongs to no source file is shown under the name kvlink.
        result_.errors.push_back({file.empty() ? "kvlink" : file, line, std::move(text), false});
    }

    std::set<std::string> definedNames(const ObjectModule& module) const
    {
        std::set<std::string> names;
        for (const Section& section : module.sections) {
            for (const Item& item : section.items) {
                if (item.kind == Item::Kind::label)
                    names.insert(item.name);
            }
        }
        for (const auto& [name, value] : module.equates)
            names.insert(name);
        return names;
    }

    // Pulls in the library members that define what the program still
    // needs, until nothing more is found.
    bool selectLibraryMembers()
    {
        std::vector<bool> taken(request_.library.size(), false);
        // The names are worked out anew in each pass, because a member just added may need others.
        // If the program needs f and the member with f needs g, the member with g comes in the
        // second pass. Each member is taken once at most, so the loop ends. A name that no member
        // defines is no error yet; it is reported when an operand that uses it cannot be
        // evaluated.
        for (;;) {
            std::set<std::string> defined, needed;
            for (const ObjectModule& module : modules_) {
                for (const std::string& name : module.globals)
                    defined.insert(name);
            }
            for (const ObjectModule& module : modules_) {
                for (const std::string& name : module.externs) {
                    if (!defined.contains(name))
                        needed.insert(name);
                }
            }
            needed.insert("_main"); // the start-up code jumps there
            needed.erase(std::string(dispatcherName));
            needed.erase(std::string(pageCell));
            bool added = false;
            for (std::size_t i = 0; i < request_.library.size(); ++i) {
                if (taken[i])
                    continue;
                const ObjectModule& member = request_.library[i];
                if (std::any_of(member.globals.begin(), member.globals.end(),
                                [&](const std::string& name) { return needed.contains(name) && !defined.contains(name); })) {
                    modules_.push_back(member);
                    taken[i] = added = true;
                }
            }
            if (!added)
                return true;
        }
    }

    void collectReferences()
    {
        // Names count if they occur in instructions, in data values or in equates, even in an
        // equate that nothing uses. An extern declaration alone does not count, so a pseudo stack
        // cell that is merely declared gets no byte.
        for (const ObjectModule& module : modules_) {
            for (const Section& section : module.sections) {
                for (const Item& item : section.items) {
                    if (item.kind != Item::Kind::instruction && item.kind != Item::Kind::words)
                        continue;
                    for (const std::string& operand : item.operands) {
                        for (std::string& name : namesIn(operand))
                            referenced_.insert(std::move(name));
                    }
                }
            }
            for (const auto& [name, value] : module.equates) {
                for (std::string& used : namesIn(value))
                    referenced_.insert(std::move(used));
            }
        }
    }

    // Data sections: absolute ones where they say, overlays sharing, the
    // pseudo stack's used cells in one block, the rest first-fit.
    bool allocateData()
    {
        const std::int64_t first = request_.chip.ramFirst;
        const std::int64_t last = request_.chip.ramLast;
        // Indexed by the RAM address itself and not from ramFirst, so that absolute sections below
        // ramFirst can be marked too.
        std::vector<bool> taken(static_cast<std::size_t>(last + 1), false);
        states_.assign(modules_.size(), {});
        const auto reserveRange = [&](std::int64_t at, std::int64_t size) {
            // The size is capped and the range is cut to the addresses that taken covers, so an
            // absolute section that reaches past the last byte does not index outside it.
            const std::int64_t end = std::min(at + std::min<std::int64_t>(size, 0x10000), last + 1);
            for (std::int64_t a = std::max<std::int64_t>(at, 0); a < end; ++a)
                taken[static_cast<std::size_t>(a)] = true;
        };
        const auto findFree = [&](std::int64_t size) -> std::int64_t {
            // First fit. On a taken byte the search moves to that byte and the loop's ++at carries
            // on behind it: with size 4, a start at 0x20 and 0x22 taken, the next start tried is
            // 0x23. A result of -1 means that no gap is large enough.
            for (std::int64_t at = first; at + size - 1 <= last; ++at) {
                bool free = true;
                for (std::int64_t a = at; a < at + size; ++a) {
                    if (taken[static_cast<std::size_t>(a)]) {
                        free = false;
                        at = a;
                        break;
                    }
                }
                if (free)
                    return at;
            }
            return -1;
        };
        std::map<std::string, std::int64_t> overlayAddress;
        std::map<std::string, std::int64_t> overlaySize;
        // Sizes of the overlays first (the largest member decides).
        for (const ObjectModule& module : modules_) {
            for (const Section& section : module.sections) {
                if (section.kind == SectionKind::udataOverlay && section.name != pseudoStackSection) {
                    // Members of one overlay lie on top of each other, so the block needs the
                    // largest size and not the sum: members of 3 and 5 bytes take 5.
                    std::int64_t& size = overlaySize[section.name];
                    size = std::max(size, sectionSize(section, *set_));
                }
            }
        }
        // Absolute sections claim their bytes before anything is placed.
        for (std::size_t m = 0; m < modules_.size(); ++m) {
            for (const Section& section : modules_[m].sections) {
                if (isData(section.kind) && section.address && section.name != pseudoStackSection) {
                    reserveRange(*section.address, sectionSize(section, *set_));
                    if (section.kind == SectionKind::udataOverlay)
                        overlayAddress[section.name] = *section.address;
                }
            }
        }
        // The pseudo stack: the cells some module uses, in one block.
        std::vector<std::string> stackCells;
        for (const ObjectModule& module : modules_) {
            for (const Section& section : module.sections) {
                if (section.name != pseudoStackSection)
                    continue;
                // Several modules may name the same cell, which is entered once. Its index in
                // stackCells is its offset in the block, so the order in which the cells are found
                // fixes their addresses.
                for (const Item& item : section.items) {
                    if (item.kind == Item::Kind::label && referenced_.contains(item.name)
                        && std::find(stackCells.begin(), stackCells.end(), item.name) == stackCells.end())
                        stackCells.push_back(item.name);
                }
            }
        }
        std::int64_t stackAddress = -1;
        if (!stackCells.empty()) {
            stackAddress = findFree(static_cast<std::int64_t>(stackCells.size()));
            if (stackAddress < 0)
                return ramFull(static_cast<std::int64_t>(stackCells.size()));
            reserveRange(stackAddress, static_cast<std::int64_t>(stackCells.size()));
            result_.sections.push_back({std::string(pseudoStackSection), SectionKind::udataOverlay, stackAddress,
                                        static_cast<std::int64_t>(stackCells.size())});
        }
        // The dispatcher tests the bits of this byte, so it needs a RAM address before any code is
        // encoded.
        if (referenced_.contains(std::string(pageCell))) {
            const std::int64_t at = findFree(1);
            if (at < 0)
                return ramFull(1);
            reserveRange(at, 1);
            linkerCells_[std::string(pageCell)] = at;
            result_.sections.push_back({"PCLATH_cell", SectionKind::udata, at, 1});
        }
        std::vector<Temporaries> temporaries;
        for (std::size_t m = 0; m < modules_.size(); ++m) {
            ModuleState& state = states_[m];
            state.sectionAddress.assign(modules_[m].sections.size(), 0);
            for (const auto& [name, value] : modules_[m].equates)
                state.equates[name] = value;
            for (std::size_t s = 0; s < modules_[m].sections.size(); ++s) {
                const Section& section = modules_[m].sections[s];
                if (!isData(section.kind))
                    continue;
                std::int64_t address = 0;
                const std::int64_t size = sectionSize(section, *set_);
                if (section.name == pseudoStackSection) {
                    // Labels take the cells of the block; unused ones have none.
                    for (const Item& item : section.items) {
                        if (item.kind != Item::Kind::label)
                            continue;
                        const auto cell = std::find(stackCells.begin(), stackCells.end(), item.name);
                        if (cell != stackCells.end())
                            state.labels[item.name] = stackAddress + (cell - stackCells.begin());
                    }
                    continue;
                }
                // Temporaries are set aside until the other data has its place. They may overlap
                // one another, which findFree() cannot express, and go into the room that is left.
                if (isTemporaries(section)) {
                    temporaries.push_back({m, s, size});
                    continue;
                }
                if (section.address) {
                    address = *section.address;
                } else if (section.kind == SectionKind::udataOverlay && overlayAddress.contains(section.name)) {
                    address = overlayAddress[section.name];
                } else {
                    // The first relocatable member of an overlay reserves the block for all of
                    // them, and later ones find the address in overlayAddress. An empty section is
                    // given ramFirst and reserves nothing, so it does not fail even when the RAM
                    // is full.
                    const std::int64_t need = section.kind == SectionKind::udataOverlay ? overlaySize[section.name] : size;
                    address = need == 0 ? first : findFree(need);
                    if (address < 0)
                        return ramFull(need);
                    reserveRange(address, need);
                    if (section.kind == SectionKind::udataOverlay)
                        overlayAddress[section.name] = address;
                }
                state.sectionAddress[s] = address;
                placeDataLabels(m, section, address);
            }
        }
        if (!placeTemporaries(temporaries, taken))
            return false;
        // Counted by address, so a byte shared by an overlay or by temporaries counts once. Bytes
        // outside ramFirst to ramLast are left out.
        for (std::int64_t a = first; a <= last; ++a) {
            if (taken[static_cast<std::size_t>(a)])
                ++result_.ramBytesUsed;
        }
        return true;
    }

    // A module's compiler temporaries and locals: its UDL section.
    static bool isTemporaries(const Section& section)
    {
        // A fixed address rules sharing out, so only relocatable udata with this prefix goes
        // through placeTemporaries().
        return section.kind == SectionKind::udata && !section.address && section.name.starts_with("UDL_");
    }

    struct Temporaries {
        std::size_t module;
        std::size_t section;
        std::int64_t size;
    };

    // The modules whose globals a module uses (its calls among them).
    std::vector<std::set<std::size_t>> moduleReferences(std::function<bool(const Section&)> which) const
    {
        // Only code counts: every module uses the pseudo stack that the
        // main module defines.
        std::map<std::string, std::size_t> owner;
        // Finds the module that exports each code label. If two modules export the same name,
        // emplace keeps the first, and defineGlobals() reports the clash later.
        for (std::size_t m = 0; m < modules_.size(); ++m) {
            const std::set<std::string> globals(modules_[m].globals.begin(), modules_[m].globals.end());
            for (const Section& section : modules_[m].sections) {
                if (section.kind != SectionKind::code)
                    continue;
                for (const Item& item : section.items) {
                    if (item.kind == Item::Kind::label && globals.contains(item.name))
                        owner.emplace(item.name, m);
                }
            }
        }
        std::vector<std::set<std::size_t>> uses(modules_.size());
        // Any mention of a foreign label in an operand counts as a use, not just a call, so a
        // function whose address stands in a table is included. Uses within the same module are
        // left out.
        for (std::size_t m = 0; m < modules_.size(); ++m) {
            for (const Section& section : modules_[m].sections) {
                if (section.kind != SectionKind::code || !which(section))
                    continue;
                for (const Item& item : section.items) {
                    for (const std::string& operand : item.operands) {
                        for (const std::string& name : namesIn(operand)) {
                            const auto found = owner.find(name);
                            if (found != owner.end() && found->second != m)
                                uses[m].insert(found->second);
                        }
                    }
                }
            }
        }
        return uses;
    }

    // Temporaries of two modules share their bytes when neither module
    // reaches the other through its calls (so they are never active at
    // once) and neither runs under the interrupt routine. A module's
    // temporaries live only while one of its functions runs.
    bool placeTemporaries(std::vector<Temporaries>& temporaries, std::vector<bool>& taken)
    {
        const std::vector<std::set<std::size_t>> uses = moduleReferences([](const Section&) { return true; });
        std::vector<std::set<std::size_t>> reach(modules_.size());
        // Follows the uses to their end with a work list: if 0 uses 1 and 1 uses 2, reach[0]
        // becomes {1, 2}. A module that was already inserted is not expanded again, which ends the
        // walk when modules use each other in a circle.
        for (std::size_t m = 0; m < modules_.size(); ++m) {
            std::vector<std::size_t> work(uses[m].begin(), uses[m].end());
            while (!work.empty()) {
                const std::size_t next = work.back();
                work.pop_back();
                if (!reach[m].insert(next).second)
                    continue;
                work.insert(work.end(), uses[next].begin(), uses[next].end());
            }
        }
        // What the interrupt routine reaches runs at any moment.
        const std::int64_t vector = request_.chip.interruptVector;
        const std::vector<std::set<std::size_t>> interruptUses =
            moduleReferences([vector](const Section& section) { return section.address && *section.address == vector; });
        std::set<std::size_t> underInterrupt;
        for (std::size_t m = 0; m < modules_.size(); ++m) {
            // Marks a module with code at the interrupt vector, the modules which that section
            // names, and whatever those reach in turn. conflict() then keeps the temporaries of a
            // marked module apart from those of every other one.
            for (const Section& section : modules_[m].sections) {
                if (section.kind == SectionKind::code && section.address && *section.address == vector) {
                    underInterrupt.insert(m);
                    for (std::size_t used : interruptUses[m]) {
                        underInterrupt.insert(used);
                        underInterrupt.insert(reach[used].begin(), reach[used].end());
                    }
                }
            }
        }
        const auto conflict = [&](std::size_t a, std::size_t b) {
            return a == b || reach[a].contains(b) || reach[b].contains(a) || underInterrupt.contains(a)
                   || underInterrupt.contains(b);
        };
        // Large blocks go first, because small ones fit more easily into the gaps that remain. The
        // sort is stable, so blocks of equal size stay in module order and the same input gives
        // the same addresses.
        std::stable_sort(temporaries.begin(), temporaries.end(),
                         [](const Temporaries& a, const Temporaries& b) { return a.size > b.size; });
        struct Placed {
            std::size_t module;
            std::int64_t address;
            std::int64_t size;
        };
        std::vector<Placed> placed;
        const std::int64_t first = request_.chip.ramFirst, last = request_.chip.ramLast;
        for (const Temporaries& block : temporaries) {
            std::int64_t at = -1;
            // Tries each start address in turn. taken holds just the other data at this point, and
            // temporaries placed earlier are tested through conflict(). In open RAM, blocks of 6
            // and 4 bytes both start at the first address if their modules do not conflict; if
            // they do, the second starts 6 bytes further on.
            for (std::int64_t candidate = first; candidate + block.size - 1 <= last && at < 0; ++candidate) {
                bool free = true;
                for (std::int64_t a = candidate; a < candidate + block.size && free; ++a)
                    free = !taken[static_cast<std::size_t>(a)];
                for (const Placed& other : placed) {
                    if (!free)
                        break;
                    // The ranges are half open: a block at 0x20 with 4 bytes and one at 0x24 touch
                    // but do not overlap.
                    const bool overlaps = candidate < other.address + other.size && other.address < candidate + block.size;
                    if (overlaps && conflict(block.module, other.module))
                        free = false;
                }
                if (free)
                    at = candidate;
            }
            if (at < 0)
                return ramFull(block.size);
            placed.push_back({block.module, at, block.size});
            states_[block.module].sectionAddress[block.section] = at;
            placeDataLabels(block.module, modules_[block.module].sections[block.section], at);
        }
        // The bytes are marked only after the last block is placed. Marked inside the loop, they
        // would look taken to the blocks that follow and nothing could be shared; left unmarked,
        // they would be missing from the RAM count in allocateData().
        for (const Placed& block : placed) {
            for (std::int64_t a = block.address; a < block.address + block.size; ++a)
                taken[static_cast<std::size_t>(a)] = true;
        }
        return true;
    }

    // Returns false so that a caller can report and leave in one statement. The number is the size
    // of the block that found no gap, not the total shortage.
    bool ramFull(std::int64_t need)
    {
        fail({}, 0,
             "not enough RAM: " + std::to_string(need) + " more byte(s) needed in " + hex(request_.chip.ramFirst, 2) + "-"
                 + hex(request_.chip.ramLast, 2));
        return false;
    }

    // Labels of a data section, and for initialised data one section per
    // variable (the debugger's variable table reads one name a section).
    void placeDataLabels(std::size_t m, const Section& section, std::int64_t address)
    {
        ModuleState& state = states_[m];
        std::int64_t offset = 0;
        std::string variable;
        std::int64_t variableStart = 0;
        int variableIndex = 0;
        // Records the variable that ends at the current offset. If an idata section named IDD
        // holds _a with two bytes and _b with one, the entries are IDD at offset 0 with size 2 and
        // IDD_1 at offset 2 with size 1. listIdata() builds the same names, so both have to change
        // together.
        const auto closeVariable = [&] {
            if (section.kind == SectionKind::idata && !variable.empty()) {
                const std::string name = variableIndex == 0 ? section.name : section.name + "_" + std::to_string(variableIndex);
                result_.sections.push_back({name, section.kind, address + variableStart, offset - variableStart});
                ++variableIndex;
            }
        };
        for (const Item& item : section.items) {
            if (item.kind == Item::Kind::label) {
                closeVariable();
                variable = item.name;
                variableStart = offset;
                state.labels[item.name] = address + offset;
            } else if (item.kind == Item::Kind::reserve) {
                offset += item.size;
            } else if (item.kind == Item::Kind::words) {
                for (const std::string& value : item.operands) {
                    // The value is kept as text, because it may use a code label, and those have
                    // no address before placeCode().
                    initialValues_.emplace_back(address + offset, value);
                    initialValueModules_.push_back(m);
                    ++offset;
                }
            }
        }
        closeVariable();
        // Members of an overlay share name and address, so they get one entry in the section
        // table.
        const bool listed = std::any_of(result_.sections.begin(), result_.sections.end(), [&](const PlacedSection& other) {
            return other.name == section.name && other.address == address;
        });
        if (section.kind != SectionKind::idata && !listed)
            result_.sections.push_back({section.name, section.kind, address, offset});
    }

    // The start-up code, the page dispatcher and its stubs, as a module of
    // family assembly of its own.
    void addGeneratedModule()
    {
        const ChipMap& chip = request_.chip;
        std::ostringstream text;
        text << "; Start-up: clear the general RAM, store the initial values, run main.\n";
        text << "\tglobal\t" << startupName << "\n";
        text << "\textern\t_main\n";
        text << "STARTUP_lumo\tcode\n";
        text << startupName << ":\n";
        const std::string ptr = "4", indr = "0";
        text << "\tmov\ta,@" << hex(chip.ramFirst, 2) << "\n";
        text << "\tmov\t" << ptr << ",a\n";
        text << "__lumo_clear:\n";
        text << "\tclr\t" << indr << "\n";
        text << "\tinc\t" << ptr << "\n";
        text << "\tmov\ta," << ptr << "\n";
        // The end value is cut to a byte: with ramLast 0x7F the pointer is compared with 0x80,
        // with 0xFF it is compared with 0x00. The clearing loop has to stand before the stores
        // below, or it would wipe the initial values.
        text << "\txor\ta,@" << hex((chip.ramLast + 1) & 0xFF, 2) << "\n";
        text << "\tjbts\t3,2\n";
        text << "\tjmp\t__lumo_clear\n";
        for (std::size_t i = 0; i < initialValues_.size(); ++i) {
            const auto& [address, value] = initialValues_[i];
            // The value's names belong to the module that wrote it.
            const std::string qualified = qualify(initialValueModules_[i], value);
            // Each initialised byte becomes a load of A and a store to its RAM address. An
            // immediate keeps its low eight bits, so a code address used as a value stores its low
            // byte.
            text << "\tmov\ta,@(" << qualified << ")\n";
            text << "\tmov\t" << hex(address, 2) << ",a\n";
        }
        text << "\tjmp\t_main\n";
        if (referenced_.contains(std::string(dispatcherName))) {
            // Rounded up, so that a partial page counts: 0x3C0 words make (960 + 255) / 256 = 4
            // pages.
            const std::int64_t pages = (romWords_ + pageWords - 1) / pageWords;
            text << "; Computed jumps: A holds the target's low byte, PCLATH its page.\n";
            text << "\tglobal\t" << dispatcherName << "\n";
            text << "\textern\tPCLATH\n";
            text << "PCLJMP_lumo\tcode\n";
            text << dispatcherName << ":\n";
            int bits = 0;
            // Finds the number of bits that can hold every page number: 4 pages need 2 bits and 5
            // pages need 3.
            while ((std::int64_t{1} << bits) < pages)
                ++bits;
            emitDispatch(text, 0, bits, pages);
        }
        ObjectModule module;
        std::vector<Diagnostic> diagnostics;
        // The flag after the text marks it as given, so the name in brackets is not opened as a
        // file and serves for messages.
        AssembleRequest assemble{"(start-up)", text.str(), true, chip.coreClass, chip.subClass, {}};
        if (!assembleFamilySource(assemble, module, diagnostics)) {
            for (const Diagnostic& d : diagnostics)
                fail(d.file, d.line, d.text);
            return;
        }
        modules_.push_back(std::move(module));
        // states_ was sized in allocateData(), before this module existed, so its entry is added
        // here to keep both lists equally long. The module has code sections only and needs no
        // RAM.
        states_.push_back({});
        states_.back().sectionAddress.assign(modules_.back().sections.size(), 0);
    }

    // A binary decision on the page number's bits, high bit first.
    void emitDispatch(std::ostringstream& text, std::int64_t firstPage, int bit, std::int64_t pages)
    {
        // With 3 pages the first call has bit 2 and tests PCLATH bit 1. If it is clear, bit 0
        // chooses between pages 0 and 1. If it is set, the upper half begins at page 2, and since
        // page 3 does not exist no further test is written, so it goes straight to __pcl_page_2.
        if (bit == 0) {
            text << "\tjmp\t__pcl_page_" << std::min(firstPage, pages - 1) << "\n";
            return;
        }
        const std::int64_t upper = firstPage + (std::int64_t{1} << (bit - 1));
        // The upper half holds no page, so a test of this bit would have nothing to choose.
        if (upper >= pages) {
            emitDispatch(text, firstPage, bit - 1, pages);
            return;
        }
        const std::string label = "__pcl_upper_" + std::to_string(upper) + "_" + std::to_string(bit);
        // jbtc skips the next instruction when the bit is clear. A set bit therefore takes the
        // jump to the upper half, and a clear one runs on into the lower half written next.
        text << "\tjbtc\tPCLATH," << (bit - 1) << "\n";
        text << "\tjmp\t" << label << "\n";
        emitDispatch(text, firstPage, bit - 1, pages);
        text << label << ":\n";
        emitDispatch(text, upper, bit - 1, pages);
    }

    // An expression of module `m` with its local names made unique, for
    // use in the generated module.
    std::string qualify(std::size_t m, const std::string& value)
    {
        const std::set<std::string> defined = definedNames(modules_[m]);
        return renameNames(value, [&](std::string_view name) {
            const std::string key(name);
            if (defined.contains(key)) {
                // In module 2, _buf becomes __m2__buf, and lookup() finds the way back through
                // aliases_. Without the prefix, equal local names of two modules could not be told
                // apart in the generated code. A name the module does not define is kept and
                // resolves as a global.
                const std::string alias = "__m" + std::to_string(m) + "_" + key;
                aliases_[alias] = {m, key};
                return alias;
            }
            return key;
        });
    }
    std::map<std::string, std::pair<std::size_t, std::string>> aliases_;

    bool defineGlobals()
    {
        // All modules are checked before returning, so one link reports each undefined and each
        // doubled global. The module that came first stays the owner.
        for (std::size_t m = 0; m < modules_.size(); ++m) {
            const std::set<std::string> defined = definedNames(modules_[m]);
            for (const std::string& name : modules_[m].globals) {
                if (!defined.contains(name)) {
                    fail(modules_[m].source, 0, "'" + name + "' is declared global but not defined");
                    continue;
                }
                const auto [it, inserted] = globalOwner_.emplace(name, m);
                if (!inserted)
                    fail(modules_[m].source, 0,
                         "'" + name + "' is defined in " + modules_[it->second].source + " as well");
            }
        }
        return result_.errors.empty();
    }

    bool placeCode()
    {
        std::vector<bool> occupied(static_cast<std::size_t>(romWords_), false);
        const bool needStubs = referenced_.contains(std::string(dispatcherName));
        // Claims the words one by one and stops at the first that is outside the memory or already
        // claimed. Words claimed before that stay marked, so a caller has to give up after false.
        const auto mark = [&](std::int64_t at, std::int64_t size, const std::string& file, const std::string& name) {
            for (std::int64_t a = at; a < at + size; ++a) {
                if (a < 0 || a >= romWords_) {
                    fail(file, 0, "section '" + name + "' does not fit in the program memory");
                    return false;
                }
                if (occupied[static_cast<std::size_t>(a)]) {
                    fail(file, 0, "section '" + name + "' overlaps other code at " + hex(a));
                    return false;
                }
                occupied[static_cast<std::size_t>(a)] = true;
            }
            return true;
        };
        // Absolute sections are claimed first, whatever module they are in, so that relocatable
        // code is laid around them and an overlap between two of them is reported.
        for (std::size_t m = 0; m < modules_.size(); ++m) {
            for (std::size_t s = 0; s < modules_[m].sections.size(); ++s) {
                const Section& section = modules_[m].sections[s];
                if (section.kind != SectionKind::code || !section.address)
                    continue;
                const std::int64_t size = sectionSize(section, *set_);
                if (!mark(*section.address, size, modules_[m].source, section.name))
                    return false;
                states_[m].sectionAddress[s] = *section.address;
                result_.sections.push_back({section.name, section.kind, *section.address, size});
            }
        }
        // The search for the next section starts behind the one placed last and does not go back.
        // A gap left in front of an absolute section is therefore not filled by later sections,
        // though a stub may still go there.
        std::int64_t cursor = 0;
        const auto placeStub = [&](std::int64_t at) {
            occupied[static_cast<std::size_t>(at)] = true;
            stubs_[at / pageWords] = at;
        };
        for (std::size_t m = 0; m < modules_.size(); ++m) {
            for (std::size_t s = 0; s < modules_[m].sections.size(); ++s) {
                const Section& section = modules_[m].sections[s];
                if (section.kind != SectionKind::code || section.address)
                    continue;
                const std::int64_t size = sectionSize(section, *set_);
                std::int64_t at = cursor;
                for (;;) {
                    while (at < romWords_ && occupied[static_cast<std::size_t>(at)])
                        ++at;
                    if (at >= romWords_)
                        break;
                    // The first free word reached in a page without a stub becomes its stub,
                    // unless it is the last word of the page, and the search goes on behind it.
                    // With word 0 held by an absolute section, the stub goes to word 1 and the
                    // section can start at word 2.
                    if (needStubs && !stubs_.contains(at / pageWords) && at % pageWords < pageWords - 1) {
                        placeStub(at);
                        continue;
                    }
                    std::int64_t clash = -1;
                    for (std::int64_t a = at; a < at + size && a < romWords_; ++a) {
                        if (occupied[static_cast<std::size_t>(a)]) {
                            clash = a;
                            break;
                        }
                    }
                    if (clash < 0)
                        break;
                    // Starts again at the occupied word; the while loop above then steps over the
                    // whole occupied run.
                    at = clash;
                }
                if (at + size > romWords_) {
                    fail(modules_[m].source, 0,
                         "program memory full: section '" + section.name + "' (" + std::to_string(size)
                             + " words) does not fit");
                    return false;
                }
                // The result needs no test, because the range was just found to be free and inside
                // the memory.
                mark(at, size, modules_[m].source, section.name);
                states_[m].sectionAddress[s] = at;
                if (size > 0)
                    result_.sections.push_back({section.name, section.kind, at, size});
                cursor = at + size;
            }
        }
        if (needStubs) {
            // Pages that code reached without a stub: any free word of the page.
            for (std::int64_t page = 0; page * pageWords < romWords_; ++page) {
                // A page that a long section runs into from the page before may have no stub yet,
                // since the loop above looks only at the start of a section.
                if (stubs_.contains(page))
                    continue;
                const std::int64_t begin = page * pageWords;
                const std::int64_t end = std::min(begin + pageWords - 1, romWords_); // the stub's next word stays in the page
                bool hasCode = false;
                std::int64_t free = -1;
                for (std::int64_t a = begin; a < std::min(begin + pageWords, romWords_); ++a) {
                    if (occupied[static_cast<std::size_t>(a)])
                        hasCode = true;
                    else if (free < 0 && a < end)
                        free = a;
                }
                // A full page is just noted here. It becomes an error in encode(), and only if a
                // computed jump can land in it, so ordinary code may fill a page completely.
                if (hasCode && free >= 0)
                    placeStub(free);
                else if (hasCode)
                    pagesWithoutStub_.insert(page);
            }
        }
        // Code labels.
        for (std::size_t m = 0; m < modules_.size(); ++m) {
            for (std::size_t s = 0; s < modules_[m].sections.size(); ++s) {
                const Section& section = modules_[m].sections[s];
                if (section.kind != SectionKind::code)
                    continue;
                // Labels and text take no words, so a label gets the address of the next item that
                // does. Several labels in a row share one address.
                std::int64_t address = states_[m].sectionAddress[s];
                for (const Item& item : section.items) {
                    if (item.kind == Item::Kind::label)
                        states_[m].labels[item.name] = address;
                    else
                        address += itemSize(item, *set_);
                }
            }
        }
        for (const auto& [page, at] : stubs_)
            linkerCells_["__pcl_page_" + std::to_string(page)] = at;
        // The dispatcher names every page; one without code is no jump's
        // target and shares the first stub.
        if (!stubs_.empty()) {
            // try_emplace leaves a page that has its own stub as it is and fills in the others.
            for (std::int64_t page = 0; page * pageWords < romWords_; ++page)
                linkerCells_.try_emplace("__pcl_page_" + std::to_string(page), stubs_.begin()->second);
        }
        return result_.errors.empty();
    }
    std::set<std::int64_t> pagesWithoutStub_;

    std::optional<std::int64_t> lookup(std::size_t m, std::string_view name, std::int64_t here, int depth)
    {
        // here is the address of the word being encoded and is passed on through equates, so a `$`
        // inside an equate means the place of use and not the place of definition.
        if (name == "$")
            return here;
        // Stops equates that refer to each other, such as `x equ y` with `y equ x`. Such a name
        // then counts as undefined.
        if (depth > 16)
            return std::nullopt;
        const std::string key(name);
        // The module's own labels and equates come first, so a local name hides a global of
        // another module. Names the linker supplies are asked after the globals, and aliases,
        // which only the generated module uses, come last.
        const ModuleState& state = states_[m];
        if (const auto label = state.labels.find(key); label != state.labels.end())
            return label->second;
        if (const auto equate = state.equates.find(key); equate != state.equates.end())
            return evaluate(equate->second, [&](std::string_view n) { return lookup(m, n, here, depth + 1); }).value;
        // The test for another owner matters: the names of module m were searched just above, so
        // asking m again would repeat until the depth limit.
        if (const auto owner = globalOwner_.find(key); owner != globalOwner_.end() && owner->second != m)
            return lookup(owner->second, name, here, depth + 1);
        if (const auto cell = linkerCells_.find(key); cell != linkerCells_.end())
            return cell->second;
        if (const auto alias = aliases_.find(key); alias != aliases_.end())
            return lookup(alias->second.first, alias->second.second, here, depth + 1);
        return std::nullopt;
    }

    void encode()
    {
        for (const auto& [page, at] : stubs_) {
            // A stub is a single instruction that moves A into the low byte of the program
            // counter. It lies in the page of the target, so that byte is all that has to change.
            const isa::Operation* move = set_->find(isa::Op::move);
            const isa::Form* form = move ? move->form(isa::Shape::regAcc) : nullptr;
            const std::int32_t pcl = 2;
            if (form)
                store(at, isa::encode(*form, std::span<const std::int32_t>(&pcl, 1)), 1);
            result_.symbols["__pcl_page_" + std::to_string(page)] = at;
        }
        for (std::size_t m = 0; m < modules_.size(); ++m) {
            const ObjectModule& module = modules_[m];
            // Reset for each module, or the errors of an assembly module would carry the last C
            // line of the module before it.
            cLine_ = 0;
            // A module without the compiler's file marker gets one, so that
            // the debugger's line table ends the previous C file there and
            // no assembly is taken for a C line.
            if (!hasFileMarker(module))
                result_.listing.push_back({";\t.file\t\"" + module.source + "\""});
            for (std::size_t s = 0; s < module.sections.size(); ++s) {
                const Section& section = module.sections[s];
                if (section.kind == SectionKind::idata) {
                    listIdata(section);
                    continue;
                }
                std::int64_t address = states_[m].sectionAddress[s];
                for (const Item& item : section.items) {
                    if (item.kind == Item::Kind::text)
                        noteSourceLine(item.text);
                    // The address has to advance even when an item fails, or the code would drift
                    // away from the labels set in placeCode(). Both functions therefore return a
                    // size in every case. They also add their own listing lines, which is why the
                    // last branch covers the remaining items only.
                    if (section.kind == SectionKind::code && item.kind == Item::Kind::instruction)
                        address += encodeInstruction(m, item, address);
                    else if (section.kind == SectionKind::code && item.kind == Item::Kind::words)
                        address += encodeWords(m, item, address);
                    else if (!item.text.empty())
                        result_.listing.push_back({item.text});
                }
            }
        }
        // The symbol table gets the globals and the names supplied by the linker. Local labels of
        // a module stay out of it.
        for (const auto& [name, owner] : globalOwner_) {
            if (const auto value = lookup(owner, name, 0, 0))
                result_.symbols[name] = *value;
        }
        for (const auto& [name, value] : linkerCells_)
            result_.symbols[name] = value;
        // Has to wait until all code is encoded, because computedTargets_ is complete only then.
        // One error for a page is enough, so the search stops at the first target.
        for (std::int64_t page : pagesWithoutStub_) {
            for (std::int64_t a = page * pageWords; a < std::min((page + 1) * pageWords, romWords_); ++a) {
                if (computedTargets_.contains(a)) {
                    fail({}, 0,
                         "page " + std::to_string(page) + " holds a table but no room for its jump stub: "
                             "split the function that fills the page");
                    break;
                }
            }
        }
    }
    static bool hasFileMarker(const ObjectModule& module)
    {
        for (const Section& section : module.sections) {
            for (const Item& item : section.items) {
                if (item.kind == Item::Kind::text && item.text.find(".file") != std::string::npos)
                    return true;
            }
        }
        return false;
    }

    // Addresses on which a computed jump may land: the jumps that follow a jump to the dispatcher,
    // and instructions that return a literal. encode() compares them with the pages that have no
    // stub.
    std::set<std::int64_t> computedTargets_;
    // The C line of the compiler's latest line marker in the module being
    // encoded: a C module's messages name it rather than a line of the
    // translated assembly.
    int cLine_ = 0;

    void noteSourceLine(const std::string& text)
    {
        const std::size_t marker = text.find(".line");
        if (marker == std::string::npos || text.find(';') > marker)
            return;
        std::size_t at = marker + 5;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        int line = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            line = line * 10 + (text[at++] - '0');
        if (line > 0)
            cLine_ = line;
    }

    int lineOf(const Item& item) const { return cLine_ > 0 ? cLine_ : item.line; }
    // True from a jump to the dispatcher up to the next instruction that is not a jump, so it
    // spans the jump table written behind the dispatching jump.
    bool afterDispatchJump_ = false;

    // The listing of initialised data: as the reserved bytes they become in
    // RAM, one section per variable, the values as comments.
    void listIdata(const Section& section)
    {
        result_.listing.push_back({"; global definitions"});
        int index = 0;
        for (std::size_t i = 0; i < section.items.size(); ++i) {
            const Item& item = section.items[i];
            if (item.kind != Item::Kind::label)
                continue;
            std::int64_t size = 0;
            std::string values;
            // The values of a variable are those of the items up to the next label, the same
            // division that placeDataLabels() makes.
            for (std::size_t j = i + 1; j < section.items.size() && section.items[j].kind != Item::Kind::label; ++j) {
                for (const std::string& value : section.items[j].operands) {
                    ++size;
                    values += (values.empty() ? "" : ", ") + value;
                }
            }
            // The first variable keeps the plain section name and the following ones get _1, _2
            // and so on, to match the entries in the section table.
            const std::string name = index == 0 ? section.name : section.name + "_" + std::to_string(index);
            ++index;
            result_.listing.push_back({name + "\tudata"});
            result_.listing.push_back({item.name + "\tres\t" + std::to_string(size) + "\t; initial value " + values});
        }
        result_.listing.push_back({"; initialized data"});
    }

    void store(std::int64_t address, std::uint32_t code, int words)
    {
        // The upper half goes to the lower address: a code of 0x12345678 at address 0x10 stores
        // 0x1234 there and 0x5678 at 0x11.
        if (words == 2) {
            store(address, code >> 16, 1);
            store(address + 1, code & 0xFFFF, 1);
            return;
        }
        if (address < 0 || address >= romWords_)
            return;
        result_.words[static_cast<std::size_t>(address)] = static_cast<std::uint16_t>(code);
        result_.used[static_cast<std::size_t>(address)] = true;
    }

    std::int64_t encodeInstruction(std::size_t m, const Item& item, std::int64_t address)
    {
        const ObjectModule& module = modules_[m];
        const isa::Operation* operation = set_->findMnemonic(item.name, false);
        const isa::Form* form = operation ? operation->form(item.shape) : nullptr;
        if (!form) {
            fail(module.source, lineOf(item), "'" + item.name + "' is not an instruction of this chip");
            return 1;
        }
        if (afterDispatchJump_ && operation->op == isa::Op::jump)
            computedTargets_.insert(address);
        else
            afterDispatchJump_ = false;
        // Two values are enough, since the reader makes instructions with two operands at most.
        // encode() below is given as many values as the item has operands.
        std::array<std::int32_t, 2> values{};
        for (std::size_t i = 0; i < item.operands.size() && i < 2; ++i) {
            const Evaluation evaluation =
                evaluate(item.operands[i], [&](std::string_view name) { return lookup(m, name, address, 0); });
            // An operand without a value is reported and nothing is stored, but the size is still
            // returned so that the following addresses stay right.
            if (!evaluation.value) {
                fail(module.source, lineOf(item), evaluation.error);
                return form->words;
            }
            values[i] = static_cast<std::int32_t>(*evaluation.value);
        }
        if (!checkRange(module, item, *form, values))
            return form->words;
        const std::uint32_t code = isa::encode(*form, std::span<const std::int32_t>(values.data(), item.operands.size()));
        store(address, code, form->words);
        if (operation->op == isa::Op::returnWithLiteral)
            computedTargets_.insert(address);
        if (operation->op == isa::Op::jump && item.operands.size() == 1 && item.operands[0] == dispatcherName)
            afterDispatchJump_ = true;
        result_.listing.push_back({item.text, true, address, code});
        return form->words;
    }

    bool checkRange(const ObjectModule& module, const Item& item, const isa::Form& form, const std::array<std::int32_t, 2>& values)
    {
        const auto bad = [&](const std::string& what, std::int32_t value) {
            fail(module.source, lineOf(item), what + " " + hex(value) + " out of range: " + std::string(item.text));
            return false;
        };
        switch (form.shape) {
        case isa::Shape::address:
            if (values[0] < 0 || values[0] >= romWords_)
                return bad("address", values[0]);
            return true;
        // Only the lower end is tested: -1 is kept as 0xFF and 0x1234 as 0x34, while -129 is an
        // error.
        case isa::Shape::accImm:
        case isa::Shape::literal:
            // An immediate keeps its low eight bits, as the assemblers cut
            // it: the compiler writes a code address for its low byte
            // (`mov a,@(_table + 0)`, the page in a `high()` of its own).
            if (values[0] < -128)
                return bad("value", values[0]);
            return true;
        case isa::Shape::regBit:
            if (values[1] < 0 || values[1] > 7)
                return bad("bit", values[1]);
            // The register of a bit operand has the same limits as in the other register shapes,
            // so it goes through their test.
            [[fallthrough]];
        case isa::Shape::reg:
        case isa::Shape::accReg:
        case isa::Shape::regAcc:
        case isa::Shape::regReg:
            // The mask is the largest number the operand field can hold. With a mask of 0x3F,
            // register 0x3F passes and 0x40 is reported.
            if (values[0] < 0 || static_cast<std::uint32_t>(values[0]) > form.operands[0].valueMask())
                return bad("register", values[0]);
            return true;
        default: return true;
        }
    }

    std::int64_t encodeWords(std::size_t m, const Item& item, std::int64_t address)
    {
        const ObjectModule& module = modules_[m];
        std::int64_t count = 0;
        for (const std::string& operand : item.operands) {
            // For each value `$` is the address of its own word, so in `dw $,$` the second is one
            // higher than the first.
            const Evaluation evaluation =
                evaluate(operand, [&](std::string_view name) { return lookup(m, name, address + count, 0); });
            if (!evaluation.value)
                fail(module.source, lineOf(item), evaluation.error);
            // Cut to the word width, so -1 becomes 0x3FFF where words have 14 bits. A value that
            // could not be evaluated is stored as 0 after its error, which keeps the words behind
            // it in place.
            const std::uint32_t code = static_cast<std::uint32_t>(evaluation.value.value_or(0)) & (set_->wordBits() == 16 ? 0xFFFF : 0x3FFF);
            store(address + count, code, 1);
            // The source line is shown at its first word. Further words of the same line are
            // listed without text.
            result_.listing.push_back({count == 0 ? item.text : std::string(), true, address + count, code});
            ++count;
        }
        return count;
    }
};

} // namespace

// The result is cleared at the start. After false it may be partly filled, and result.errors holds
// the reasons.
bool link(const LinkRequest& request, LinkResult& result)
{
    return Linking(request, result).run();
}

// Each run of used words becomes records of at most 8 words, or 16 bytes. An unused word ends a
// record, so gaps are left out of the file.
std::string intelHex(const LinkResult& result)
{
    std::string out;
    const auto record = [&](std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
        char text[16];
        // The checksum brings the sum of all bytes in a record to 0 in its low eight bits. For
        // word 0x1234 at word address 0x10 the count is 02, the address 0020 and the data 34 12;
        // they add up to 0x68, so the checksum is 0x98.
        std::uint32_t sum = static_cast<std::uint32_t>(bytes.size()) + (address >> 8) + (address & 0xFF);
        std::snprintf(text, sizeof text, ":%02X%04X00", static_cast<unsigned>(bytes.size()), address);
        out += text;
        for (std::uint8_t byte : bytes) {
            std::snprintf(text, sizeof text, "%02X", byte);
            out += text;
            sum += byte;
        }
        // The outer mask matters when the sum already ends in 00: 0x100 - 0 would otherwise print
        // three digits.
        std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out += text;
    };
    std::size_t word = 0;
    while (word < result.words.size()) {
        if (!result.used[word]) {
            ++word;
            continue;
        }
        std::vector<std::uint8_t> bytes;
        const std::size_t start = word;
        while (word < result.words.size() && result.used[word] && bytes.size() < 16) {
            // The low byte goes first, which is the order that hexWords() expects.
            bytes.push_back(static_cast<std::uint8_t>(result.words[word] & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(result.words[word] >> 8));
            ++word;
        }
        // Addresses in the file count bytes, so the word address is doubled.
        record(static_cast<std::uint32_t>(start * 2), bytes);
    }
    out += ":00000001FF\n";
    return out;
}

std::string listingText(const LinkResult& result)
{
    std::string out = "Listing of the C toolchain's link\n";
    char prefix[48];
    for (const ListingLine& line : result.listing) {
        if (line.placed) {
            std::snprintf(prefix, sizeof prefix, "addr:%06llx inc:%04x ", static_cast<unsigned long long>(line.address),
                          line.code & 0xFFFF);
            // The indent of a placed line is cut, so its text begins right behind the prefix. A
            // further word of a data line has no text and shows the prefix alone.
            std::string text = line.text;
            const std::size_t first = text.find_first_not_of(" \t");
            out += prefix;
            out += first == std::string::npos ? std::string() : text.substr(first);
        } else {
            out += std::string(43, ' ') + line.text;
        }
        out += '\n';
    }
    return out;
}

std::string mapText(const LinkResult& result, const ChipMap& chip)
{
    std::string out = "Map of the link for " + chip.name + "\n\nSections\n";
    char line[160];
    for (const PlacedSection& section : result.sections) {
        std::snprintf(line, sizeof line, "  %-28s %-10s %s  %6lld %s\n", section.name.c_str(),
                      std::string(sectionKindName(section.kind)).c_str(), hex(section.address).c_str(),
                      static_cast<long long>(section.size), section.kind == SectionKind::code ? "words" : "bytes");
        out += line;
    }
    out += "\nSymbols\n";
    for (const auto& [name, value] : result.symbols) {
        std::snprintf(line, sizeof line, "  %-28s %s\n", name.c_str(), hex(value).c_str());
        out += line;
    }
    // Counts the words in use and not the highest address, so gaps between sections do not add to
    // the total.
    std::int64_t words = 0;
    for (bool used : result.used)
        words += used ? 1 : 0;
    out += "\nProgram words used: " + std::to_string(words) + " of " + std::to_string(result.words.size()) + "\n";
    out += "RAM bytes used: " + std::to_string(result.ramBytesUsed) + " of " + std::to_string(chip.ramLast - chip.ramFirst + 1) + "\n";
    return out;
}

std::string cofText(const LinkResult& result)
{
    // The first line and the tab-separated fields are what cofDump() checks: five fields for a
    // section and three for a symbol. debugSymbols() relies on the symbol lines too, so a change
    // here affects both readers.
    std::string out = "lumo-cof 1\n";
    for (const PlacedSection& section : result.sections)
        out += "section\t" + section.name + '\t' + std::string(sectionKindName(section.kind)) + '\t'
               + std::to_string(section.address) + '\t' + std::to_string(section.size) + '\n';
    for (const auto& [name, value] : result.symbols)
        out += "symbol\t" + name + '\t' + std::to_string(value) + '\n';
    return out;
}

bool cofDump(std::string_view cof, std::string& dump, std::string& error)
{
    dump.clear();
    std::istringstream lines{std::string(cof)};
    std::string line;
    // The first line has to match exactly, so an empty text or one with another version number is
    // refused before anything is read.
    if (!std::getline(lines, line) || line != "lumo-cof 1") {
        error = "not an object description of this toolchain";
        return false;
    }
    char text[200];
    // The first pass writes the sections and checks the form of every line. On an error the
    // function returns at once, and dump may already hold the sections before the bad line.
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        if (fields[0] == "section" && fields.size() == 5) {
            long long address = 0, size = 0;
            try {
                address = std::stoll(fields[3]);
                size = std::stoll(fields[4]);
            } catch (...) {
                error = "bad section line: " + line;
                return false;
            }
            std::snprintf(text, sizeof text,
                          "Section Header\nName                    %s\nAddress                 0x%04llX\n"
                          "Size of Section         %lld\nType                    %s\n\n",
                          fields[1].c_str(), address, size, fields[2].c_str());
            dump += text;
        } else if (fields[0] == "symbol" && fields.size() == 3) {
            // Symbols are only checked for their number of fields here. They are written in the
            // second pass, so they follow all sections wherever they stand in the input.
            continue;
        } else if (!line.empty()) {
            error = "bad line: " + line;
            return false;
        }
    }
    dump += "Symbols\n";
    // Reads the text a second time from the start; the first line is read and dropped, since it
    // was checked above.
    std::istringstream again{std::string(cof)};
    std::getline(again, line);
    while (std::getline(again, line)) {
        if (line.rfind("symbol\t", 0) != 0)
            continue;
        // 7 is the length of `symbol` and its tab, so the name runs from there to the next tab and
        // the value follows it.
        const std::size_t tab = line.find('\t', 7);
        if (tab == std::string::npos)
            continue;
        long long value = 0;
        try {
            value = std::stoll(line.substr(tab + 1));
        } catch (...) {
            // A symbol whose value is not a number is left out of the dump, while a bad number in
            // a section line ends the whole call with an error.
            continue;
        }
        std::snprintf(text, sizeof text, "  %-32s 0x%04llX\n", line.substr(7, tab - 7).c_str(), value);
        dump += text;
    }
    return true;
}

} // namespace lumo::ctoolchain
