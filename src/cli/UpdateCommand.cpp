#include "cli/UpdateCommand.h"
#include "platform/Platform.h"

#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/ConsolePrompt.h"
#include "debugger/EmulatorAttachment.h"

#include <filesystem>
#include <ostream>

namespace lumo::cli {

namespace {

constexpr std::string_view updateCommand = "update";

} // namespace

int runUpdate(std::span<const std::string> arguments, const std::filesystem::path&, std::ostream& out,
              std::ostream& err)
{
    const ParsedArguments parsed = parseArguments(arguments, {"--emulator"}, {"--trace"});
    if (!parsed.error.empty())
        return usageError(err, updateCommand, parsed.error);
    if (parsed.positional.size() != 1)
        return usageError(err, updateCommand, "needs exactly one firmware file");

    // A missing input is a usage error, as for every command.
    const std::string firmware = absolutePath(parsed.positional[0]);
    std::error_code fileError;
    if (std::filesystem::is_directory(platform::pathFromText(firmware), fileError))
        return usageError(err, updateCommand, firmware + " is a directory, not a firmware file");
    if (!std::filesystem::exists(platform::pathFromText(firmware), fileError))
        return usageError(err, updateCommand, "no such file: " + firmware);

    debugger::EmulatorAttachment emulator;
    std::string error;
    const auto option = parsed.values.find("--emulator");
    // The link's traffic on standard error, as for debug.
    if (parsed.has("--trace"))
        emulator.setTrace([&err](std::string_view line) { err << "link: " << line << '\n' << std::flush; });
    if (!emulator.attach(option != parsed.values.end() ? std::optional(option->second) : std::nullopt, std::nullopt,
                         error))
        return usageError(err, updateCommand, error);
    emulator::EmulatorLink& link = emulator.link();

    ConsolePrompt prompt(out);
    prompt.openChoice = FileChoice{firmware, 1};
    emulator::UpdateRequest request;
    request.baseFolder = std::filesystem::current_path();
    std::size_t lastReported = 0;
    request.progress = [&](std::string_view phase, std::size_t done, std::size_t total) {
        // One line per 4 KiB and at the end of each phase.
        if (done == total || done / 4096 != lastReported / 4096)
            err << "firmware " << phase << ": " << done << "/" << total << " bytes\n";
        lastReported = done == total ? 0 : done;
    };
    const bool updated = emulator::runUpdateCommand(link, prompt, request);
    if (updated)
        link.processEvents();
    out << (updated ? "ok" : "failed") << '\n';
    return updated ? exitOk : exitFailed;
}

} // namespace lumo::cli
