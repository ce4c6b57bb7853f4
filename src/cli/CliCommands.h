#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::cli {

// Exit codes of the `lumo` tool.
inline constexpr int exitOk = 0;
inline constexpr int exitFailed = 1;
inline constexpr int exitUsage = 2;

// Runs one `lumo` command line (without the program name). The catalogue is
// read from `installFolder`.
// A command's synopsis and description, as `lumo COMMAND --help` prints them;
// the manual page and the shell completion are made from the same texts.
struct CommandHelp {
    std::string_view name;
    std::string_view synopsis;
    std::string_view help;
};
std::vector<CommandHelp> commandHelp();

// The rule every command keeps for the messages the window would show in a
// box, for the overview of --help and the manual page.
inline constexpr std::string_view messageRule =
    "A message the window would show in a box is printed as 'message: TEXT',\n"
    "followed, where the text leaves them out, by a line indented by two spaces\n"
    "naming the file and the reason, or the emulator command that failed and how.\n"
    "Messages go where the command's results go:\n"
    "standard output for debug and update, whose output is one ordered stream of\n"
    "results and the messages that explain them; standard error for every other\n"
    "command, whose standard output is its data.\n";

int runCommandLine(const std::vector<std::string>& arguments, const std::filesystem::path& installFolder,
                   std::ostream& out, std::ostream& err);

} // namespace lumo::cli
