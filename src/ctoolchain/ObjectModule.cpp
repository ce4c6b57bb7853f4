/*
 * Turns an object module into its tab-separated text and back, for single objects and for
 * libraries of several. Writing walks the module in a fixed order: header, symbols, then the
 * sections with their items. Reading works line by line through readOne, which fills one module
 * and stops in front of the next header line; readObject then insists that nothing is left, while
 * readLibrary calls it again until the text is used up. Both directions share the name tables
 * below, so a kind or shape is spelled the same way in each.
 */
#include "ctoolchain/ObjectModule.h"

#include <array>
#include <charconv>
#include <utility>

namespace lumo::ctoolchain {

namespace {

// Also the separator between library members, so it has to be the first line of every object.
constexpr std::string_view magic = "lumo-object 1";

// Searched by kind when writing and by name when reading. A new SectionKind needs a row here,
// otherwise it is written as "code" and reads back as a code section.
constexpr std::array<std::pair<SectionKind, std::string_view>, 5> sectionKinds = {{
    {SectionKind::code, "code"},
    {SectionKind::udata, "udata"},
    {SectionKind::udataOverlay, "udata_ovr"},
    {SectionKind::udataShared, "udata_shr"},
    {SectionKind::idata, "idata"},
}};

// Same two-way use as sectionKinds; a shape without a row is written as "none".
constexpr std::array<std::pair<isa::Shape, std::string_view>, 11> shapes = {{
    {isa::Shape::none, "none"},
    {isa::Shape::reg, "reg"},
    {isa::Shape::regBit, "regBit"},
    {isa::Shape::accReg, "accReg"},
    {isa::Shape::regAcc, "regAcc"},
    {isa::Shape::accImm, "accImm"},
    {isa::Shape::regImm, "regImm"},
    {isa::Shape::regReg, "regReg"},
    {isa::Shape::address, "address"},
    {isa::Shape::literal, "literal"},
    {isa::Shape::port, "port"},
}};

// Returns at most `fields` views into `line`, and fewer when tabs run out, so callers check the
// count. With `fields` 2, "a\tb\tc" gives "a" and "b\tc". The views are valid only as long as the
// text behind `line`.
std::vector<std::string_view> splitTabs(std::string_view line, std::size_t fields)
{
    // The first `fields` - 1 tabs separate; the last field keeps its tabs.
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < fields) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            break;
        parts.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    parts.push_back(line);
    return parts;
}

// Empty text gives no parts, but empty pieces between commas are kept: "1,,2" gives "1", "" and
// "2".
std::vector<std::string> splitCommas(std::string_view text)
{
    std::vector<std::string> parts;
    if (text.empty())
        return parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        parts.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            return parts;
        start = comma + 1;
    }
}

// Succeeds only when the whole field is a number that fits the type. Empty text, "12x", a leading
// blank and a leading plus sign all fail.
template <typename Number> bool toNumber(std::string_view text, Number& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

std::string_view sectionKindName(SectionKind kind)
{
    for (const auto& [k, name] : sectionKinds) {
        if (k == kind)
            return name;
    }
    return "code";
}

std::optional<SectionKind> sectionKindNamed(std::string_view name)
{
    for (const auto& [kind, n] : sectionKinds) {
        if (n == name)
            return kind;
    }
    return std::nullopt;
}

std::string_view shapeName(isa::Shape shape)
{
    for (const auto& [s, name] : shapes) {
        if (s == shape)
            return name;
    }
    return "none";
}

std::optional<isa::Shape> shapeNamed(std::string_view name)
{
    for (const auto& [shape, n] : shapes) {
        if (n == name)
            return shape;
    }
    return std::nullopt;
}

// Produces lines that readOne accepts. Names, expressions and texts are written without escaping,
// so none may hold a newline, and only an item's text, being last on its line, may hold tabs.
std::string writeObject(const ObjectModule& module)
{
    std::string out;
    out += magic;
    out += '\n';
    out += "source\t" + module.source + '\n';
    out += "chip\t" + std::to_string(module.coreClass) + '\t' + std::to_string(module.subClass) + '\n';
    for (const std::string& name : module.globals)
        out += "global\t" + name + '\n';
    for (const std::string& name : module.externs)
        out += "extern\t" + name + '\n';
    for (const auto& [name, value] : module.equates)
        out += "equ\t" + name + '\t' + value + '\n';
    for (const Section& section : module.sections) {
        out += "section\t" + std::string(sectionKindName(section.kind)) + '\t' + section.name;
        // The field is left out when there is no address, which keeps "no address" distinct from
        // address 0.
        if (section.address)
            out += '\t' + std::to_string(*section.address);
        out += '\n';
        for (const Item& item : section.items) {
            const std::string line = std::to_string(item.line);
            switch (item.kind) {
            case Item::Kind::text: out += "X\t" + line; break;
            case Item::Kind::label: out += "L\t" + line + '\t' + item.name; break;
            case Item::Kind::instruction:
                out += "I\t" + line + '\t' + item.name + '\t' + std::string(shapeName(item.shape));
                // Both operand fields are written even when empty, because the reader expects a
                // fixed number of fields before the text.
                for (std::size_t i = 0; i < 2; ++i)
                    out += '\t' + (i < item.operands.size() ? item.operands[i] : std::string());
                break;
            case Item::Kind::words: {
                out += "W\t" + line + '\t';
                for (std::size_t i = 0; i < item.operands.size(); ++i)
                    out += (i ? "," : "") + item.operands[i];
                break;
            }
            case Item::Kind::reserve: out += "R\t" + line + '\t' + std::to_string(item.size); break;
            }
            // Ends every kind of item; the tab is written for empty text too, since the reader
            // counts the text as a field.
            out += '\t' + item.text + '\n';
        }
    }
    return out;
}

namespace {

// Consumes one module from the front of `text`, advancing the caller's view. On success `text` is
// either empty or starts at the next member's header. On failure `error` is set and `module` may
// be partly filled.
bool readOne(std::string_view& text, ObjectModule& module, std::string& error)
{
    module = {};
    // The section that receives item lines; null until the first section line, so earlier items
    // are rejected.
    Section* section = nullptr;
    bool first = true;
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Tested before the line is removed from `text`, so the next call still finds its header.
        // The `first` flag keeps this module's own header from ending it at once.
        if (!first && line == magic)
            return true; // the next module of a library
        // The last line may lack a newline; then everything left is consumed, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted from the start of this module, so in a library the number in an error is
        // relative to the member.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto fail = [&](std::string_view what) {
            error = "object line " + std::to_string(lineNumber) + ": " + std::string(what);
            return false;
        };
        if (first) {
            if (line != magic)
                return fail("not an object of this toolchain");
            first = false;
            continue;
        }
        if (line.empty())
            continue;
        const std::size_t tab = line.find('\t');
        const std::string_view tag = line.substr(0, tab);
        // A line without a tab is all tag, with an empty rest.
        const std::string_view rest = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
        if (tag == "source") {
            module.source = rest;
        } else if (tag == "chip") {
            const auto parts = splitTabs(rest, 2);
            if (parts.size() != 2 || !toNumber(parts[0], module.coreClass) || !toNumber(parts[1], module.subClass))
                return fail("bad chip line");
        } else if (tag == "global") {
            module.globals.emplace_back(rest);
        } else if (tag == "extern") {
            module.externs.emplace_back(rest);
        } else if (tag == "equ") {
            const auto parts = splitTabs(rest, 2);
            if (parts.size() != 2)
                return fail("bad equ line");
            module.equates.emplace_back(std::string(parts[0]), std::string(parts[1]));
        } else if (tag == "section") {
            // Two parts mean a section without an address, three a section with one.
            const auto parts = splitTabs(rest, 3);
            const std::optional<SectionKind> kind = parts.empty() ? std::nullopt : sectionKindNamed(parts[0]);
            if (parts.size() < 2 || !kind)
                return fail("bad section line");
            Section added{*kind, std::string(parts[1]), std::nullopt, {}};
            if (parts.size() == 3) {
                std::int64_t address = 0;
                if (!toNumber(parts[2], address))
                    return fail("bad section address");
                added.address = address;
            }
            module.sections.push_back(std::move(added));
            // Taken again after each push_back, since growing the vector can move its elements and
            // leave the old pointer dangling.
            section = &module.sections.back();
        } else if (tag.size() == 1 && std::string_view("XLIWR").find(tag[0]) != std::string_view::npos) {
            if (!section)
                return fail("item outside a section");
            static constexpr std::string_view kinds = "XLIWR";
            // Fields after the tag, in the order of `kinds`, the source text included. An
            // instruction has 6: line, mnemonic, shape, two operands and text. The limit makes
            // splitTabs leave tabs inside the text alone.
            static constexpr std::array<std::size_t, 5> fieldCounts = {2, 3, 6, 3, 3};
            const std::size_t which = kinds.find(tag[0]);
            const auto parts = splitTabs(rest, fieldCounts[which]);
            if (parts.size() != fieldCounts[which])
                return fail("bad item line");
            Item item;
            if (!toNumber(parts[0], item.line))
                return fail("bad line number");
            item.text = parts.back();
            switch (tag[0]) {
            case 'X': item.kind = Item::Kind::text; break;
            case 'L':
                item.kind = Item::Kind::label;
                item.name = parts[1];
                break;
            case 'I': {
                item.kind = Item::Kind::instruction;
                item.name = parts[1];
                const std::optional<isa::Shape> shape = shapeNamed(parts[2]);
                if (!shape)
                    return fail("bad operand form");
                item.shape = *shape;
                for (std::size_t i = 3; i < 5; ++i) {
                    // Empty fields are only padding from writeObject, so the operand count becomes
                    // 0, 1 or 2 again.
                    if (!parts[i].empty())
                        item.operands.emplace_back(parts[i]);
                }
                break;
            }
            case 'W':
                item.kind = Item::Kind::words;
                item.operands = splitCommas(parts[1]);
                break;
            default:
                item.kind = Item::Kind::reserve;
                // A reservation of 0 bytes is accepted, a negative one is not.
                if (!toNumber(parts[1], item.size) || item.size < 0)
                    return fail("bad size");
                break;
            }
            section->items.push_back(std::move(item));
        } else {
            return fail("unknown line");
        }
    }
    // Reached with `first` still set only when the text had no lines at all.
    if (first) {
        error = "empty object";
        return false;
    }
    return true;
}

} // namespace

bool readObject(std::string_view text, ObjectModule& module, std::string& error)
{
    if (!readOne(text, module, error))
        return false;
    // readOne leaves text behind only when it met a second header line.
    if (!text.empty()) {
        error = "more than one object";
        return false;
    }
    return true;
}

// Empty text is a valid library with no members. When a member fails, the ones read before it stay
// in `modules`.
bool readLibrary(std::string_view text, std::vector<ObjectModule>& modules, std::string& error)
{
    modules.clear();
    while (!text.empty()) {
        ObjectModule module;
        if (!readOne(text, module, error))
            return false;
        modules.push_back(std::move(module));
    }
    return true;
}

} // namespace lumo::ctoolchain
