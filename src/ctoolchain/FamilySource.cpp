/*
 * Turns relocatable family assembly into an object for the linker, line by line. Each line loses
 * its comment, is split into an optional label, a keyword and the rest, and then becomes items of
 * the current section, an equate, an exported or imported name, or a nested read of an include
 * file. Operands stay expression text after a syntax check, because addresses are settled at link
 * time. Bit symbols are the exception: they are replaced while reading, so a definition must stand
 * above its use. An error in one line does not stop the reading, so one run can report several.
 */
#include "ctoolchain/FamilySource.h"

#include "ctoolchain/Expression.h"
#include "ctoolchain/Text.h"
#include "ctoolchain/ToolSupport.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>

namespace lumo::ctoolchain {

std::string Diagnostic::format() const
{
    return file + ":" + std::to_string(line) + ": " + (warning ? "warning: " : "error: ") + text;
}

namespace {

Item makeItem(Item::Kind kind, std::string text, std::string name = {})
{
    Item item;
    item.kind = kind;
    item.text = std::move(text);
    item.name = std::move(name);
    return item;
}

// The line without its comment (a ';' outside quotes).
std::string_view withoutComment(std::string_view line)
{
    // Holds the open quote character, or 0 outside quotes. Only the same character closes it, so
    // in `db "a;b'"` both the ';' and the apostrophe stay part of the line.
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            // H'..' style numbers carry a quote after a letter: not a string.
            if (c == '\'' && i > 0 && std::isalpha(static_cast<unsigned char>(line[i - 1])))
                quote = '\'';
            else
                quote = c;
        } else if (c == ';') {
            return line.substr(0, i);
        }
    }
    return line;
}

// The keys are lower case, so a word goes through lower() before it is looked up here.
const std::map<std::string, SectionKind>& sectionDirectives()
{
    static const std::map<std::string, SectionKind> table = {
        {"code", SectionKind::code},           {"udata", SectionKind::udata},
        {"udata_ovr", SectionKind::udataOverlay}, {"udata_shr", SectionKind::udataShared},
        {"idata", SectionKind::idata},
    };
    return table;
}

bool isIgnoredDirective(std::string_view word)
{
    static constexpr std::string_view ignored[] = {"list", "radix", "page", ".list", ".nolist", "processor"};
    return std::find(std::begin(ignored), std::end(ignored), word) != std::end(ignored);
}

// Helps readLine() decide whether a first-column word is a label. A directive added to readLine()
// has to be listed here as well, or it would be read as a label when it stands in the first
// column.
bool isDirective(std::string_view word)
{
    static constexpr std::string_view directives[] = {"equ",    "org", "global", "public", "extern", "res",
                                                      "dw",     "db",  "include", "end",   "#include"};
    return sectionDirectives().contains(std::string(word)) || isIgnoredDirective(word)
           || std::find(std::begin(directives), std::end(directives), word) != std::end(directives);
}

// An operand as written.
struct Operand {
    // The kind value covers a register, an address and a bare number alike, since the text cannot
    // tell them apart. instruction() settles it by the shapes the mnemonic has.
    enum class Kind { accumulator, immediate, value, bit } kind = Kind::value;
    std::string text; // the expression (immediate: without '@'; register: without brackets)
    std::string bit;  // kind bit: the bit number's expression
};

// One Reader serves one run: run() clears the module, but not the bit symbols, the pending globals
// or the ended_ and failed_ flags. The request, the module and the diagnostics are held by
// reference and must outlive it.
class Reader {
public:
    Reader(const AssembleRequest& request, ObjectModule& module, std::vector<Diagnostic>& diagnostics)
        : request_(request), module_(module), diagnostics_(diagnostics),
          set_(isa::instructionSet(request.coreClass, request.subClass))
    {
    }

    bool run()
    {
        module_ = {};
        module_.source = request_.sourcePath;
        module_.coreClass = request_.coreClass;
        module_.subClass = request_.subClass;
        if (!set_ || request_.coreClass < 52) {
            report(0, "the chip's core class " + std::to_string(request_.coreClass) + " has no C toolchain");
            return false;
        }
        std::string text = request_.text;
        // textGiven decides, not whether the text is empty: an empty text with the flag set is
        // assembled as an empty source. The path then still names the source in messages and gives
        // the first folder for includes.
        if (!request_.textGiven && !readTextFile(request_.sourcePath, text)) {
            report(0, "cannot open '" + request_.sourcePath + "'");
            return false;
        }
        readText(text, request_.sourcePath, false, 0);
        // Exported names reach the object once the whole text is read, in the order they were
        // first declared. Whether a name is also defined is left to the linker's defineGlobals().
        for (const std::string& name : pendingGlobals_) {
            if (std::find(module_.globals.begin(), module_.globals.end(), name) == module_.globals.end())
                module_.globals.push_back(name);
        }
        return !failed_;
    }

private:
    const AssembleRequest& request_;
    ObjectModule& module_;
    std::vector<Diagnostic>& diagnostics_;
    const isa::InstructionSet* set_;
    // Maps a bit symbol to its register and bit expressions, such as C to 0x03 and 0. The table
    // stays in the reader, so the object and the linker know nothing of these names.
    std::map<std::string, std::pair<std::string, std::string>> bitSymbols_;
    std::vector<std::string> pendingGlobals_;
    // Points into module_.sections, whose elements may move on a push_back. Each place that adds a
    // section therefore sets the pointer again at once.
    Section* section_ = nullptr;
    std::string file_;
    bool included_ = false;
    bool ended_ = false;
    bool failed_ = false;
    int orgCount_ = 0;

    // A warning leaves failed_ as it is, so only errors make run() return false.
    void report(int line, std::string text, bool warning = false)
    {
        diagnostics_.push_back({file_.empty() ? request_.sourcePath : file_, line, std::move(text), warning});
        if (!warning)
            failed_ = true;
    }

    void readText(const std::string& text, const std::string& file, bool included, int depth)
    {
        // File name and included flag are saved per level, so that after an include the messages
        // name the outer file again and its lines count as its own. Line numbers are local for the
        // same reason and start at 1 in each file.
        const std::string savedFile = file_;
        const bool savedIncluded = included_;
        file_ = file;
        included_ = included;
        std::istringstream lines(text);
        std::string line;
        int number = 0;
        while (!ended_ && std::getline(lines, line)) {
            ++number;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            readLine(line, number, depth);
        }
        if (included)
            ended_ = false; // an included file's end ends only that file
        file_ = savedFile;
        included_ = savedIncluded;
    }

    // Lines before the first section directive go to a code section.
    Section& currentSection()
    {
        // Any item added before the first section directive, even a comment or blank line of the
        // source, creates this section under the name CODE_0. If nothing with a size follows, the
        // linker leaves it out of its section table.
        if (!section_) {
            module_.sections.push_back({SectionKind::code, "CODE_" + std::to_string(module_.sections.size()), {}, {}});
            section_ = &module_.sections.back();
        }
        return *section_;
    }

    void addItem(Item item, int line)
    {
        if (included_ && item.kind == Item::Kind::text)
            return;
        item.line = included_ ? 0 : line;
        currentSection().items.push_back(std::move(item));
    }

    void readLine(const std::string& line, int number, int depth)
    {
        std::string_view code = withoutComment(line);
        const bool firstColumn = !code.empty() && !std::isspace(static_cast<unsigned char>(code[0]));
        std::size_t position = 0;
        const auto nextWord = [&]() -> std::string_view {
            while (position < code.size() && std::isspace(static_cast<unsigned char>(code[position])))
                ++position;
            const std::size_t start = position;
            while (position < code.size() && !std::isspace(static_cast<unsigned char>(code[position])))
                ++position;
            return code.substr(start, position - start);
        };
        std::string_view word = nextWord();
        std::string label;
        // What names something takes the name before it, whatever that
        // name looks like ("CODE code", "count res 1").
        const auto namingDirective = [&] {
            // This is a peek: position is put back, so the directive is still there for the next
            // nextWord().
            const std::size_t saved = position;
            const std::string next = lower(nextWord());
            position = saved;
            return next == "equ" || next == "res" || sectionDirectives().contains(next);
        };
        // A word ending in ':' is a label in any column. Without the colon it has to stand in the
        // first column and be no directive or mnemonic, unless a naming directive follows. So
        // `org` there is the directive, while `org equ 1` defines the name org.
        if (!word.empty() && word.back() == ':') {
            label = word.substr(0, word.size() - 1);
            word = nextWord();
        } else if (firstColumn && !word.empty()
                   && ((!isDirective(lower(word)) && !isMnemonic(word)) || namingDirective())) {
            label = word;
            word = nextWord();
        }
        if (!label.empty() && (!isNameStart(label[0]) || !std::all_of(label.begin(), label.end(), isNamePart))) {
            report(number, "bad label '" + label + "'");
            return;
        }
        // Only the keyword is lowered. The rest keeps its case, because names are compared
        // exactly.
        const std::string keyword = lower(word);
        const std::string_view rest = trim(code.substr(position));

        // Directives that name something rather than label it.
        if (keyword == "equ") {
            if (label.empty())
                return report(number, "equ needs a name");
            return defineEquate(label, rest, number);
        }
        if (const auto found = sectionDirectives().find(keyword); found != sectionDirectives().end()) {
            // The section is opened before its line is added, so the directive is listed as the
            // first item of the new section and not as the last of the old one.
            startSection(found->second, label, rest, number);
            addItem(makeItem(Item::Kind::text, line), number);
            return;
        }
        if (keyword == "org") {
            // The lookup knows no name, so the address has to be written with numbers alone. The
            // sections are called ORG_0, ORG_1 and so on in the order they appear.
            const Evaluation address = evaluate(rest, [](std::string_view) { return std::nullopt; });
            if (!address.value)
                return report(number, "org needs a constant address");
            module_.sections.push_back({SectionKind::code, "ORG_" + std::to_string(orgCount_++), *address.value, {}});
            section_ = &module_.sections.back();
            addItem(makeItem(Item::Kind::text, line), number);
            return;
        }

        // The source line is attached to the label only if nothing else is on it. Otherwise the
        // item made from the keyword carries the text, and the listing would show the line twice.
        if (!label.empty())
            addItem(makeItem(Item::Kind::label, keyword.empty() ? line : std::string(), label), number);
        if (keyword.empty()) {
            if (label.empty())
                addItem(makeItem(Item::Kind::text, line), number);
            return;
        }
        if (keyword == "global" || keyword == "public" || keyword == "extern") {
            for (const std::string& name : splitOperands(rest)) {
                if (name.empty() || !isNameStart(name[0]))
                    return report(number, "bad name '" + name + "'");
                // Externs go straight into the object, the other names wait in pendingGlobals_. A
                // name declared twice is kept once.
                auto& list = keyword == "extern" ? module_.externs : pendingGlobals_;
                if (std::find(list.begin(), list.end(), name) == list.end())
                    list.push_back(name);
            }
            addItem(makeItem(Item::Kind::text, line), number);
            return;
        }
        if (keyword == "include" || keyword == "#include")
            return include(rest, number, depth);
        if (keyword == "end") {
            // Ends the loop in readText() after this line, so nothing below it in the file is
            // read.
            ended_ = true;
            addItem(makeItem(Item::Kind::text, line), number);
            return;
        }
        if (isIgnoredDirective(keyword)) {
            addItem(makeItem(Item::Kind::text, line), number);
            return;
        }
        if (keyword == "res") {
            // The size has to be known now, but it may use equates read above: after `SIZE equ 4`,
            // `buf res SIZE` reserves 4. Zero is accepted and takes no room.
            const Evaluation size = evaluate(rest, [this](std::string_view name) { return constantOf(name); });
            if (!size.value || *size.value < 0)
                return report(number, "res needs a constant size");
            if (currentSection().kind == SectionKind::code)
                return report(number, "res in a code section");
            Item item = makeItem(Item::Kind::reserve, line);
            item.size = *size.value;
            addItem(std::move(item), number);
            return;
        }
        if (keyword == "dw" || keyword == "db") {
            Item item = makeItem(Item::Kind::words, line);
            for (const std::string& value : splitOperands(rest)) {
                // A string becomes one operand for each character, written as its decimal code:
                // "AB" gives 65 and 66. In code each operand fills a program word, in idata a
                // byte.
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                    for (std::size_t i = 1; i + 1 < value.size(); ++i)
                        item.operands.push_back(std::to_string(static_cast<unsigned char>(value[i])));
                } else if (!value.empty()) {
                    item.operands.push_back(value);
                } else {
                    return report(number, "empty value in " + keyword);
                }
            }
            // Without a section directive above, currentSection() makes a code section here and
            // the values go into it.
            const SectionKind kind = currentSection().kind;
            if (kind != SectionKind::code && kind != SectionKind::idata)
                return report(number, keyword + " in a data section without initial values");
            addItem(std::move(item), number);
            return;
        }
        instruction(word, rest, line, number);
    }

    bool isMnemonic(std::string_view word) const
    {
        // Both sets are asked, as in instruction(), so that a word which can be assembled is not
        // taken for a label.
        const std::string name = lower(word);
        return set_->findMnemonic(name, false) || set_->findMnemonic(name, true);
    }

    // The value of an equate whose expression is a constant (sizes, org).
    std::optional<std::int64_t> constantOf(std::string_view name) const
    {
        // Sees the equates read so far and gives their expressions no names of their own. With `N
        // equ 4` and `M equ N`, N yields 4 and M yields nothing.
        for (const auto& [equate, value] : module_.equates) {
            if (equate == name)
                return evaluate(value, [](std::string_view) { return std::nullopt; }).value;
        }
        return std::nullopt;
    }

    void defineEquate(const std::string& name, std::string_view value, int number)
    {
        std::string text(trim(value));
        if (text.empty())
            return report(number, "equ needs a value");
        // `[0x20]` and `0x20` mean the same register, so the brackets go before the text is stored
        // or compared.
        if (text.front() == '[' && text.back() == ']')
            text = trim(std::string_view(text).substr(1, text.size() - 2));
        // A bit: register.bit with a constant bit number.
        const std::size_t dot = text.rfind('.');
        // Only decimal digits after the last '.' make a bit: `C equ 0x03.0` is split into 0x03 and
        // 0. Anything else goes on as an ordinary equate.
        if (dot != std::string::npos && dot + 1 < text.size()
            && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(dot) + 1, text.end(),
                           [](unsigned char c) { return std::isdigit(c); })) {
            bitSymbols_[name] = {std::string(trim(std::string_view(text).substr(0, dot))), text.substr(dot + 1)};
            return;
        }
        // The same text again is accepted, as when a header is included twice. The texts are
        // compared, not the values, so 16 and 0x10 count as different.
        for (const auto& [equate, existing] : module_.equates) {
            if (equate == name) {
                if (existing != text)
                    report(number, "'" + name + "' defined again");
                return;
            }
        }
        module_.equates.emplace_back(name, text);
    }

    void startSection(SectionKind kind, const std::string& name, std::string_view rest, int number)
    {
        // An unnamed section takes the name of its kind, upper-cased.
        std::string sectionName = name;
        if (sectionName.empty()) {
            for (char c : sectionKindName(kind))
                sectionName += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        std::optional<std::int64_t> address;
        if (!rest.empty()) {
            const Evaluation value = evaluate(rest, [this](std::string_view n) { return constantOf(n); });
            if (!value.value)
                return report(number, "a section's address must be a constant");
            address = value.value;
        }
        module_.sections.push_back({kind, sectionName, address, {}});
        section_ = &module_.sections.back();
    }

    void include(std::string_view rest, int number, int depth)
    {
        std::string name(trim(rest));
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '<'))
            name = name.substr(1, name.size() - 2);
        if (name.empty())
            return report(number, "include needs a file");
        // The source is at depth 0, so files at depths 0 to 8 may include and the deepest one read
        // is at depth 9. The limit also ends a file that includes itself.
        if (depth > 8)
            return report(number, "includes nested too deep");
        namespace fs = std::filesystem;
        // The folder of the file being read comes first, which in a nested include is the included
        // file's own, then the include folders as given. Each is tried with the name as written
        // and then in lower case, and the first readable file wins.
        std::vector<fs::path> folders{fs::path(file_).parent_path()};
        for (const std::string& dir : request_.includeDirs)
            folders.emplace_back(dir);
        std::string text;
        for (const fs::path& folder : folders) {
            for (const std::string& candidate : {name, lower(name)}) {
                const fs::path path = folder / candidate;
                std::error_code error;
                if (fs::is_regular_file(path, error) && readTextFile(path, text))
                    return readText(text, path.string(), true, depth + 1);
            }
        }
        report(number, "cannot open include file '" + name + "'");
    }

    Operand operandOf(std::string_view text) const
    {
        Operand operand;
        text = trim(text);
        // The accumulator is tested first, so a or A without brackets cannot mean a symbol. Text
        // in brackets is taken as a value before the bit symbols are searched.
        if (text == "a" || text == "A") {
            operand.kind = Operand::Kind::accumulator;
        } else if (!text.empty() && text.front() == '@') {
            operand.kind = Operand::Kind::immediate;
            operand.text = trim(text.substr(1));
        } else if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            operand.text = trim(text.substr(1, text.size() - 2));
        } else if (const auto bit = bitSymbols_.find(std::string(text)); bit != bitSymbols_.end()) {
            operand.kind = Operand::Kind::bit;
            operand.text = bit->second.first;
            operand.bit = bit->second.second;
        } else {
            operand.text = text;
        }
        return operand;
    }

    void instruction(std::string_view word, std::string_view rest, const std::string& line, int number)
    {
        const std::string mnemonic = lower(word);
        const isa::Operation* operation = set_->findMnemonic(mnemonic, false);
        if (!operation)
            operation = set_->findMnemonic(mnemonic, true);
        if (!operation)
            return report(number, "unknown instruction or directive '" + std::string(word) + "'");
        if (currentSection().kind != SectionKind::code)
            return report(number, "an instruction in a data section");
        const std::vector<std::string> texts = splitOperands(rest);
        std::vector<Operand> operands;
        for (const std::string& text : texts) {
            if (text.empty())
                return report(number, "missing operand");
            operands.push_back(operandOf(text));
        }
        using K = Operand::Kind;
        using S = isa::Shape;
        // The item gets the current name of the operation even if the source used the previous
        // one, because the linker searches the current set.
        Item item = makeItem(Item::Kind::instruction, line, std::string(operation->currentMnemonic));
        if (item.name.empty())
            item.name = operation->previousMnemonic;
        // Changes the item only if the operation has the shape, so calls can be chained with ||
        // from the preferred shape down.
        const auto choose = [&](S shape, std::vector<std::string> values) {
            if (!operation->has(shape))
                return false;
            item.shape = shape;
            item.operands = std::move(values);
            return true;
        };
        bool ok = false;
        if (operands.empty()) {
            ok = choose(S::none, {});
        } else if (operands.size() == 1) {
            // A bare value does not say what it is, so the shapes are tried as address, literal,
            // register and port. A bit symbol supplies both operands by itself: after `Z equ 3.2`,
            // `jbts Z` is the same as `jbts 3,2`.
            const Operand& only = operands[0];
            if (only.kind == K::bit)
                ok = choose(S::regBit, {only.text, only.bit});
            else if (only.kind == K::value)
                ok = choose(S::address, {only.text}) || choose(S::literal, {only.text}) || choose(S::reg, {only.text})
                     || choose(S::port, {only.text});
            else if (only.kind == K::immediate)
                ok = choose(S::literal, {only.text});
        } else if (operands.size() == 2) {
            // Two plain values are a register and a bit, or else one register written twice. The
            // second case needs equal text, so 16 and 0x10 do not match, and keeps a single
            // operand.
            const Operand& first = operands[0];
            const Operand& second = operands[1];
            if (first.kind == K::accumulator && second.kind == K::immediate)
                ok = choose(S::accImm, {second.text});
            else if (first.kind == K::accumulator && second.kind == K::value)
                ok = choose(S::accReg, {second.text});
            else if (first.kind == K::value && second.kind == K::accumulator)
                ok = choose(S::regAcc, {first.text});
            else if (first.kind == K::value && second.kind == K::value)
                ok = choose(S::regBit, {first.text, second.text})
                     || (trim(first.text) == trim(second.text) && choose(S::regReg, {first.text}));
        }
        if (!ok)
            return report(number, "operands that '" + mnemonic + "' does not take: '" + std::string(trim(rest)) + "'");
        // Every name counts as 0 here, so a malformed expression is reported with its source line
        // now, while an undefined name is left for the linker to find.
        for (const std::string& value : item.operands) {
            const Evaluation check = evaluate(value, [](std::string_view) { return std::int64_t{0}; });
            if (!check.error.empty())
                return report(number, check.error);
        }
        addItem(std::move(item), number);
    }
};

} // namespace

// The module is cleared first and may be partly filled after a failure. Diagnostics are added to
// those already in the list.
bool assembleFamilySource(const AssembleRequest& request, ObjectModule& module, std::vector<Diagnostic>& diagnostics)
{
    return Reader(request, module, diagnostics).run();
}

} // namespace lumo::ctoolchain
