#include "cli/DisassembleCommand.h"
#include "platform/Platform.h"

#include "cli/CliCommands.h"
#include "cli/ConsoleSession.h"
#include "isa/Disassembler.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace lumo::cli {

namespace {

constexpr std::string_view disasmCommand = "disasm";

// The first `words` program words of an image file (fewer when the file is
// shorter); nothing when it cannot be read.
std::optional<std::vector<std::uint16_t>> readImageWords(const std::filesystem::path& path, std::size_t words,
                                                         std::string& reason)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::uint16_t> image;
    image.reserve(words);
    unsigned char pair[2];
    while (image.size() < words && file.read(reinterpret_cast<char*>(pair), 2))
        image.push_back(static_cast<std::uint16_t>(pair[0] | (pair[1] << 8)));
    if (file.bad()) {
        reason = "read error";
        return std::nullopt;
    }
    return image;
}

std::string lineText(const isa::DisassembledLine& line)
{
    char prefix[32];
    if (line.words.size() == 2)
        std::snprintf(prefix, sizeof prefix, "%04X  %04X %04X  ", static_cast<unsigned>(line.address), line.words[0],
                      line.words[1]);
    else
        std::snprintf(prefix, sizeof prefix, "%04X  %04X       ", static_cast<unsigned>(line.address), line.words[0]);
    return prefix + line.text;
}

int fail(std::ostream& err, const std::string& text)
{
    err << "lumo disasm: " << text << '\n';
    return exitUsage;
}

} // namespace

int runDisassemble(std::span<const std::string> arguments, const std::filesystem::path& installFolder,
                   std::ostream& out, std::ostream& err)
{
    const ParsedArguments parsed = parseArguments(arguments, {"--chip"}, {"--json", "--previous-set"});
    if (!parsed.error.empty())
        return usageError(err, disasmCommand, parsed.error);
    if (parsed.positional.size() != 1)
        return usageError(err, disasmCommand, "needs exactly one project or image file");

    ConsoleSession session(installFolder, err);
    const ChipRecord* chip = nullptr;
    bool previousSet = parsed.has("--previous-set");
    std::filesystem::path imagePath;
    if (const auto chipName = parsed.values.find("--chip"); chipName != parsed.values.end()) {
        chip = session.findChip(chipName->second);
        if (chip == nullptr)
            return fail(err, "no chip '" + chipName->second + "' in the catalogue");
        imagePath = platform::pathFromText(parsed.positional[0]);
    } else {
        if (previousSet)
            return usageError(err, disasmCommand, "--previous-set goes with an image and --chip");
        // An image says nothing of its chip.
        std::string extension = platform::pathText(platform::pathFromText(parsed.positional[0]).extension());
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension != ".mpj")
            return usageError(err, disasmCommand, parsed.positional[0] + " is not a project: an image needs --chip NAME");
        if (!session.open(parsed.positional[0]))
            return exitUsage;
        const ProjectWorkspace& workspace = session.workspace;
        chip = workspace.currentChip;
        previousSet = workspace.previousInstructionSet != 0;
        imagePath = platform::pathFromText(platform::joinPath(workspace.folder, workspace.name + ".xbin"));
    }
    const isa::InstructionSet* set = isa::instructionSet(chip->Class, chip->SubClass);
    if (set == nullptr)
        return fail(err, "no instruction set for class " + std::to_string(chip->Class));

    std::string reason;
    const auto image = readImageWords(imagePath, static_cast<std::size_t>(std::max(chip->RomSize, 0)), reason);
    if (!image)
        return fail(err, "cannot read " + platform::pathText(imagePath) + ": " + reason);

    const std::vector<isa::DisassembledLine> lines = isa::disassemble(*set, *image, previousSet);
    if (parsed.has("--json")) {
        nlohmann::json document = nlohmann::json::array();
        for (const isa::DisassembledLine& line : lines)
            document.push_back({{"address", line.address}, {"words", line.words}, {"text", line.text}});
        out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        return exitOk;
    }
    std::string text;
    for (const isa::DisassembledLine& line : lines) {
        text += lineText(line);
        text += '\n';
    }
    out << text;
    return exitOk;
}

} // namespace lumo::cli
