// Writes the manual pages lumo(1) and lumo-ide(1) and the bash completion of
// `lumo` from the texts `lumo COMMAND --help` prints, so the three cannot
// say different things.
//   lumo_man_pages OUTPUT_FOLDER
#include "cli/CliCommands.h"
#include "workspace/Version.h"

#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using lumo::cli::CommandHelp;

// Text as roff reads it: backslashes doubled, hyphens as minus signs (what
// a user types), a leading dot or quote kept from being a request.
std::string roff(std::string_view text)
{
    // For example, "--chip a\b" becomes "\-\-chip a\eb", where \e is roff's way to print a
    // backslash.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // The \& prints nothing but moves the dot or quote away from the start of the line. Only the
    // first character of the whole text is tested, so callers pass one line at a time.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

std::vector<std::string> lines(std::string_view text)
{
    // Line ends are dropped and blank lines inside the text are kept. A final newline adds no
    // empty entry, and empty text gives an empty list.
    std::vector<std::string> result;
    std::istringstream stream{std::string(text)};
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

// A command's description: its unindented lines as filled text, its
// indented lines (options, script commands) as they stand.
void writeHelp(std::ostream& out, std::string_view help)
{
    // True while an indented block is open in the output. Requests are written only when it
    // changes, so a run of option lines shares one block.
    bool literal = false;
    for (const std::string& line : lines(help)) {
        // Two leading spaces make a line literal. A blank line counts as unindented and so closes
        // an open block.
        const bool indented = line.starts_with("  ");
        if (indented && !literal) {
            out << ".RS 4\n.nf\n";
            literal = true;
        } else if (!indented && literal) {
            out << ".fi\n.RE\n";
            literal = false;
        }
        // The .RS request already indents the block, so the two marker spaces are cut. Deeper
        // indentation stays: four spaces in the help leave two on the page.
        out << roff(indented ? std::string_view(line).substr(2) : std::string_view(line)) << '\n';
    }
    // Help that ends on an indented line would otherwise leave filling off and the indent in force
    // for the sections after it.
    if (literal)
        out << ".fi\n.RE\n";
}

// Writes the synopsis list and the command sections from the command table, with fixed sections
// around them. Text from the table goes through roff(), while the literals here are already
// written as roff and must be escaped by hand.
void writeLumoPage(std::ostream& out, const std::vector<CommandHelp>& commands)
{
    out << ".TH LUMO 1 \"\" \"lumo " << lumo::versionNumber() << "\" \"User Commands\"\n"
        << ".SH NAME\nlumo \\- projects, builds, option code and debugging of 8\\-bit microcontroller programs\n"
        << ".SH SYNOPSIS\n";
    // The .br after each synopsis keeps the commands on separate lines, since roff would otherwise
    // fill them into one paragraph.
    for (const CommandHelp& command : commands)
        out << ".B " << roff(command.synopsis) << "\n.br\n";
    out << ".B lumo \\-\\-help\n.br\n.B lumo \\-\\-version\n"
        << ".SH DESCRIPTION\n"
        << "The command line of the Lumo IDE: the same projects, assemblers, C builds, option code,\n"
        << "debugger and emulator link as the window, for scripts and other editors.\n"
        << "Each command takes \\fB\\-\\-help\\fR, which prints its section below.\n"
        << ".SH COMMANDS\n";
    for (const CommandHelp& command : commands) {
        out << ".SS " << roff(command.name) << "\n.B " << roff(command.synopsis) << "\n.PP\n";
        writeHelp(out, command.help);
    }
    out << ".SH \"EMULATOR SETTINGS\"\n"
        << "\\fB\\-\\-emulator virtual\\fR attaches the virtual emulator instead of the one on the USB;\n"
        << "settings follow as \\fIkey\\fR=\\fIvalue\\fR pairs separated by commas, as\n"
        << "\\fBlumo update \\-\\-help\\fR lists them, for example\n"
        << ".RS 4\n.nf\n\\-\\-emulator virtual,kind=mtp,fault=drop:0.1,seed=7\n.fi\n.RE\n"
        << ".SH MESSAGES\n";
    // The message text follows the same layout rule as command help, so its indented lines also
    // come out literally.
    writeHelp(out, lumo::cli::messageRule);
    // Everything from here on is fixed text and does not follow the command table, so a change of
    // exit codes or variables has to be made here too. In the printf example \e prints as a
    // backslash, and the reader sees start\n.
    out << ".SH \"EXIT STATUS\"\n"
        << ".TP\n.B 0\nThe command did what it was asked.\n"
        << ".TP\n.B 1\nIt failed: a build with errors, a refused debug start, a failed update or save.\n"
        << ".TP\n.B 2\nThe command line was wrong, or an input could not be read.\n"
        << ".SH ENVIRONMENT\n"
        << ".TP\n.B LUMO_TOOLCHAIN\nThe folder of the C toolchain (bin/, include/, header/, lib/, lkr/)\n"
        << "when it is not in the install folder.\n"
        << ".SH FILES\n"
        << ".TP\n.I /usr/share/lumo\nThe chip catalogue (config/), the option code builders (optioncode/),\n"
        << "the chip definition files (include/), the colouring files (EditConfig/) and the examples.\n"
        << ".SH EXAMPLES\n"
        << ".RS 4\n.nf\n"
        << "lumo chips\n"
        << "lumo new blink.mpj \\-\\-chip LU5201\n"
        << "lumo add blink.mpj main.asm\n"
        << "lumo build blink.mpj\n"
        << "printf 'start\\en step\\en where\\en stop\\en' | lumo debug blink.mpj \\-\\-emulator virtual\n"
        << ".fi\n.RE\n"
        << ".SH \"SEE ALSO\"\n.BR lumo\\-ide (1)\n";
}

// Takes nothing from the command table: apart from the version number the page is fixed text,
// already escaped for roff.
void writeIdePage(std::ostream& out)
{
    out << ".TH LUMO\\-IDE 1 \"\" \"lumo " << lumo::versionNumber() << "\" \"User Commands\"\n"
        << ".SH NAME\nlumo\\-ide \\- the Lumo integrated development environment\n"
        << ".SH SYNOPSIS\n.B lumo\\-ide\n[\\fIPROJECT\\fB.mpj\\fR | \\fIFILE\\fR]...\n"
        << ".SH DESCRIPTION\n"
        << "Edits assembly and C sources of 8\\-bit microcontroller projects with colouring and live\n"
        << "analysis, builds them, sets the chip's option code and debugs on the in\\-circuit emulator\n"
        << "or the virtual one. A project file given opens the project; other files open in editors.\n"
        << ".SH OPTIONS\n"
        << ".TP\n.B \\-\\-version\nPrints the version and ends.\n"
        << ".TP\n.B \\-\\-help\nPrints a short usage text and ends.\n"
        << ".SH ENVIRONMENT\n"
        << ".TP\n.B LUMO_VIRTUAL_EMULATOR\nAttaches the virtual emulator at start, with settings as for\n"
        << "\\fBlumo\\fR's \\fB\\-\\-emulator virtual\\fR (empty for none).\n"
        << ".TP\n.B LUMO_TOOLCHAIN\nThe folder of the C toolchain, unless Project > C Toolchain Folder names one.\n"
        << ".SH FILES\n.TP\n.I /usr/share/lumo\nThe chip catalogue, option code builders, definition files and examples.\n"
        << ".TP\n.I /usr/lib/udev/rules.d/60\\-lumo\\-emulator.rules\n"
        << "Gives the person at the machine access to the emulator on the USB.\n"
        << ".SH \"SEE ALSO\"\n.BR lumo (1)\n";
}

// The options a command takes, from its synopsis and description.
std::vector<std::string> optionsOf(const CommandHelp& command)
{
    // The set drops options named in both texts and gives them back in sorted order, so the
    // generated script is the same from run to run.
    std::set<std::string> found;
    // A match ends at the first character that is not a lower-case letter or hyphen, so
    // "--emulator virtual" gives "--emulator". Any option mentioned in the description is picked
    // up, even in passing.
    const std::regex option("--[a-z][a-z-]*");
    for (std::string_view text : {command.synopsis, command.help}) {
        // The regex iterator points into the string it searches, so this named copy has to live as
        // long as the loop.
        const std::string copy(text);
        for (std::sregex_iterator it(copy.begin(), copy.end(), option), end; it != end; ++it)
            found.insert(it->str());
    }
    // Added by hand because a command's own text need not mention it.
    found.insert("--help");
    return {found.begin(), found.end()};
}

// Writes a bash function that decides in a fixed order: the first word is a command, then the word
// before the cursor may call for a special list, then a leading hyphen brings up the command's
// options, and file names are left for the rest.
void writeCompletion(std::ostream& out, const std::vector<CommandHelp>& commands)
{
    out << "# bash completion for lumo: commands, their options, project files and chip names.\n"
        << "_lumo()\n{\n"
        << "    local cur prev command\n"
        << "    cur=${COMP_WORDS[COMP_CWORD]}\n"
        << "    prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        << "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
        << "        COMPREPLY=($(compgen -W '";
    // The space after each name also separates the last one from --help, which follows in the same
    // quoted list.
    for (const CommandHelp& command : commands)
        out << command.name << ' ';
    // Chip names are not stored in the script. It runs the lumo being completed with "chips" and
    // takes the first column, so the list follows the installed catalogue. After --set nothing is
    // offered.
    out << "--help --version' -- \"$cur\"))\n"
        << "        return\n"
        << "    fi\n"
        << "    command=${COMP_WORDS[1]}\n"
        << "    case $prev in\n"
        << "        --chip)\n"
        << "            COMPREPLY=($(compgen -W \"$(\"${COMP_WORDS[0]}\" chips 2>/dev/null | cut -d' ' -f1)\" -- \"$cur\"))\n"
        << "            return ;;\n"
        << "        --emulator)\n"
        << "            COMPREPLY=($(compgen -W 'virtual usb' -- \"$cur\"))\n"
        << "            return ;;\n"
        << "        --script)\n"
        << "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        << "            return ;;\n"
        << "        --set)\n"
        << "            return ;;\n"
        << "    esac\n"
        << "    local options=''\n"
        << "    case $command in\n";
    // Gives one case branch per command, such as new) options='--chip --help' ;; for a command
    // with those two. Names are written unquoted as shell patterns, so they must be plain words.
    // The options hold only letters and hyphens and cannot end the quotes.
    for (const CommandHelp& command : commands) {
        out << "        " << command.name << ") options='";
        const std::vector<std::string> options = optionsOf(command);
        for (std::size_t i = 0; i < options.size(); ++i)
            out << (i ? " " : "") << options[i];
        out << "' ;;\n";
    }
    // The -X '!*.mpj' filter removes names that do not end in .mpj. Folders are added separately
    // so that a project deeper down can still be reached.
    out << "    esac\n"
        << "    if [[ $cur == -* ]]; then\n"
        << "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        << "        return\n"
        << "    fi\n"
        << "    # The project file first; files after it for add, remove and update.\n"
        << "    if [[ $COMP_CWORD -eq 2 && $command != update ]]; then\n"
        << "        COMPREPLY=($(compgen -f -X '!*.mpj' -- \"$cur\") $(compgen -d -- \"$cur\"))\n"
        << "    else\n"
        << "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        << "    fi\n"
        << "}\n"
        << "complete -o filenames -F _lumo lumo\n";
}

bool writeFile(const std::string& path, const std::string& text)
{
    // Binary mode keeps the line ends as plain newlines on every platform.
    std::ofstream file(path, std::ios::binary);
    file << text;
    // Closing flushes the buffer, so a write that fails only at that point still shows in the
    // check below. A file that could not be opened is caught there as well.
    file.close();
    if (!file) {
        std::cerr << "lumo_man_pages: cannot write " << path << '\n';
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: lumo_man_pages OUTPUT_FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    // One copy of the table feeds both the manual page and the completion, which keeps their
    // commands and options in step.
    const std::vector<CommandHelp> commands = lumo::cli::commandHelp();
    std::ostringstream lumoPage, idePage, completion;
    writeLumoPage(lumoPage, commands);
    writeIdePage(idePage);
    writeCompletion(completion, commands);
    // All three texts are complete in memory before the first file is opened. The chain stops at
    // the first failure, and files written before it stay. The output folder must exist already,
    // since opening a file does not create it.
    const bool written = writeFile(folder + "/lumo.1", lumoPage.str()) && writeFile(folder + "/lumo-ide.1", idePage.str())
                         && writeFile(folder + "/lumo.bash-completion", completion.str());
    return written ? 0 : 1;
}
