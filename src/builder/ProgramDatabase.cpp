#include "builder/ProgramDatabase.h"

#include "builder/CToolchain.h"

#include "asm/common/TextUtil.h"

#include <algorithm>

namespace lumo {

std::uint16_t ProgramDatabase::word(std::uint32_t address) const
{
    const std::size_t at = std::size_t{address} * 2;
    if (at + 1 >= image.size())
        return 0;
    return static_cast<std::uint16_t>(image[at] | (image[at + 1] << 8));
}

SourcePosition ProgramDatabase::lineAt(std::uint32_t address) const
{
    if (address >= addressLines.size())
        return {};
    const SourcePosition position = addressLines[address];
    // A line of a file the list does not hold (a damaged debug file) is no
    // place to show.
    return position.known() && static_cast<std::size_t>(position.file) < files.size() ? position : SourcePosition{};
}

const std::string& ProgramDatabase::fileOf(const SourcePosition& position) const
{
    static const std::string none;
    return position.known() && static_cast<std::size_t>(position.file) < files.size()
               ? files[static_cast<std::size_t>(position.file)]
               : none;
}

std::int32_t ProgramDatabase::fileIndex(const std::string& file) const
{
    auto found = std::find(files.begin(), files.end(), file);
    if (found == files.end() && cProgram) {
        const std::string upper = upperCaseDoubleByte(file);
        found = std::find_if(files.begin(), files.end(),
                             [&](const std::string& name) { return upperCaseDoubleByte(name) == upper; });
    }
    return found == files.end() ? -1 : static_cast<std::int32_t>(found - files.begin());
}

std::optional<std::uint32_t> ProgramDatabase::addressOf(std::int32_t file, std::int32_t line) const
{
    if (file < 0 || static_cast<std::size_t>(file) >= lineAddresses.size())
        return std::nullopt;
    const auto& lines = lineAddresses[static_cast<std::size_t>(file)];
    const auto found = lines.find(line);
    if (found == lines.end() || found->second.empty())
        return std::nullopt;
    return found->second.front();
}

const ProgramSymbol* ProgramDatabase::findSymbol(const std::string& lowerCaseName) const
{
    const auto found = symbols.find(lowerCaseName);
    return found == symbols.end() ? nullptr : &found->second;
}

namespace {

void copyOptions(ProgramDatabase& program, const assembler::AssemblerContext& context)
{
    program.optionWords = context.optionWords;
    program.optionBytes = context.optionBytes;
}

// Labels carry this class in the operand classification of both designs.
constexpr std::int32_t labelClass = 0;

} // namespace

ProgramDatabase assemblyProgram(const assembler::AssemblerContext& context)
{
    ProgramDatabase program;
    program.valid = true;
    program.chip = context.chip;
    program.image = context.image;
    program.checksum = context.checksum;
    copyOptions(program, context);
    program.files = context.files;
    program.lineAddresses.resize(program.files.size());

    const std::size_t words = context.image.size() / 2;
    program.addressLines.assign(words, SourcePosition{});
    for (std::size_t address = 0; address < words; ++address) {
        if (const assembler::SourceLine* line = context.addressLines.find(static_cast<std::int32_t>(address)))
            program.addressLines[address] = {line->fileIndex, line->lineNumber};
    }
    // Every address of a line, in address order; the first one entered
    // (the file table's) leads, as breakpoints take it.
    for (std::size_t address = 0; address < words; ++address) {
        const SourcePosition position = program.addressLines[address];
        if (position.known() && static_cast<std::size_t>(position.file) < program.lineAddresses.size())
            program.lineAddresses[static_cast<std::size_t>(position.file)][position.line].push_back(
                static_cast<std::uint32_t>(address));
    }
    for (std::size_t file = 0; file < program.files.size(); ++file) {
        const auto table = context.fileLineAddresses.find(program.files[file]);
        if (table == context.fileLineAddresses.end())
            continue;
        for (const auto& [line, address] : table->second.entries()) {
            auto& addresses = program.lineAddresses[file][line];
            const auto at = std::find(addresses.begin(), addresses.end(), static_cast<std::uint32_t>(address));
            if (at != addresses.end())
                std::rotate(addresses.begin(), at, at + 1);
            else
                addresses.insert(addresses.begin(), static_cast<std::uint32_t>(address));
        }
    }

    // A macro call's line produced no word of its own: its expansion's
    // first word stands for it (a breakpoint on the call stops where the
    // expansion starts, as a step shows the macro's own lines).
    for (const assembler::SourceLine& line : context.lines) {
        if (line.kind != assembler::kindMacroCall || line.fileIndex < 0
            || static_cast<std::size_t>(line.fileIndex) >= program.lineAddresses.size() || line.address < 0
            || static_cast<std::size_t>(line.address) >= words)
            continue;
        auto& addresses = program.lineAddresses[static_cast<std::size_t>(line.fileIndex)][line.lineNumber];
        const SourcePosition first = program.addressLines[static_cast<std::size_t>(line.address)];
        // Only where the expansion put a word at the call's address: the
        // word comes from a line of the macro's body.
        const bool expanded = line.macro != nullptr
                              && std::any_of(line.macro->body.begin(), line.macro->body.end(), [&](const assembler::SourceLine* body) {
                                     return body != nullptr && SourcePosition{body->fileIndex, body->lineNumber} == first;
                                 });
        if (addresses.empty() && expanded)
            addresses.push_back(static_cast<std::uint32_t>(line.address));
    }

    for (const auto& [name, label] : context.labels)
        program.symbols[name] = {labelClass, label.address, 0};
    for (const auto& [name, address] : context.variables)
        program.symbols[assembler::toLower(name)] = {labelClass, address, 0};
    for (const auto& [name, symbol] : context.symbols)
        program.symbols[name] = {symbol.symbolClass, symbol.byteAddress >= 0 ? symbol.byteAddress : symbol.value, symbol.bit};
    // A bit operand named on a directive line: the symbol of that line
    // takes its bit number.
    for (const auto& [name, place] : context.bitSymbols) {
        if (const auto symbol = program.symbols.find(name); symbol != program.symbols.end())
            symbol->second.bit = place.second;
    }
    return program;
}

ProgramDatabase cProgram(const ChipRecord& chip, const std::vector<std::uint8_t>& imageFile, std::size_t imageWords,
                         std::uint32_t checksum, const assembler::AssemblerContext& optionSource,
                         const CDebugInfo& debugInfo, const CDataSectionMap& variables,
                         const std::vector<std::string>& projectFiles)
{
    ProgramDatabase program;
    program.valid = true;
    program.cProgram = true;
    program.chip = &chip;
    program.image.assign(imageWords * 2, 0);
    std::copy_n(imageFile.begin(), std::min(imageFile.size(), program.image.size()), program.image.begin());
    program.checksum = checksum;
    copyOptions(program, optionSource);
    program.cVariables = variables;

    // A line record belongs to the file whose map holds it; a second marker
    // of the same line (whose code the first record keeps) to the file of
    // the first.
    std::map<const CLineRecord*, std::int32_t> fileOf;
    for (const auto& [file, lines] : debugInfo.cFileLines) {
        const auto index = static_cast<std::int32_t>(program.files.size());
        const std::string& listed = file;
        const auto own = std::find_if(projectFiles.begin(), projectFiles.end(),
                                      [&](const std::string& path) { return upperCaseDoubleByte(path) == listed; });
        program.files.push_back(own != projectFiles.end() ? *own : file);
        auto& table = program.lineAddresses.emplace_back();
        for (const auto& [line, record] : lines) {
            fileOf.try_emplace(record, index);
            auto& addresses = table[line];
            for (const CCodeEntry& entry : record->code) {
                addresses.push_back(entry.address);
                if (const auto owner = debugInfo.cAddressLines.find(entry.address); owner != debugInfo.cAddressLines.end())
                    fileOf.try_emplace(owner->second, index);
            }
        }
    }
    program.addressLines.assign(program.image.size() / 2, SourcePosition{});
    for (const auto& [address, record] : debugInfo.cAddressLines) {
        const auto file = fileOf.find(record);
        if (address < program.addressLines.size() && file != fileOf.end())
            program.addressLines[address] = {file->second, record->line};
    }
    return program;
}

} // namespace lumo
