#include "cli/UpdateCommand.h"

#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/ConsolePrompt.h"
#include "emulator/EmulatorLink.h"
#include "emulator/UsbTransport.h"
#include "emulator/VirtualTransport.h"
#include "sim/VirtualEmulator.h"

#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

namespace lumo::cli {

namespace {

constexpr std::string_view command = "update";

// How long a real emulator may take to arrive after the watch starts.
constexpr auto arrivalWait = std::chrono::seconds(3);

} // namespace

int runUpdate(std::span<const std::string> arguments, const std::filesystem::path&, std::ostream& out,
              std::ostream& err)
{
    const ParsedArguments parsed = parseArguments(arguments, {"--emulator"}, {});
    if (!parsed.error.empty())
        return usageError(err, command, parsed.error);
    if (parsed.positional.size() != 1)
        return usageError(err, command, "needs exactly one firmware file");

    std::unique_ptr<sim::VirtualEmulator> device;
    std::unique_ptr<emulator::Transport> transport;
    if (const auto emulatorOption = parsed.values.find("--emulator"); emulatorOption != parsed.values.end()) {
        if (!emulatorOption->second.starts_with("virtual"))
            return usageError(err, command, "--emulator takes virtual[,key=value...]");
        std::string error;
        const auto settings = sim::parseVirtualSettings(emulatorOption->second, error);
        if (!settings)
            return usageError(err, command, error);
        device = std::make_unique<sim::VirtualEmulator>(*settings);
        transport = std::make_unique<emulator::VirtualTransport>();
    } else {
        transport = std::make_unique<emulator::UsbTransport>();
    }

    emulator::IceLink ice(*transport);
    emulator::EmulatorLink link(ice);
    if (device != nullptr)
        link.settleDelay = std::chrono::milliseconds(0);
    link.startHotPlug();
    if (device != nullptr) {
        static_cast<emulator::VirtualTransport&>(*transport).plug(*device);
        link.processEvents();
    } else {
        const auto deadline = std::chrono::steady_clock::now() + arrivalWait;
        while (!link.linkUp && std::chrono::steady_clock::now() < deadline) {
            link.processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    ConsolePrompt prompt(out);
    prompt.openChoice = FileChoice{absolutePath(parsed.positional[0]), 1};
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
