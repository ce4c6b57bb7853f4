#pragma once

#include <initializer_list>
#include <iosfwd>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::cli {

// Arguments split into flags (with their values) and positional words.
struct ParsedArguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::vector<std::string> settings; // every --set NAME=VALUE, in order
    std::vector<std::string> switches;
    std::string error;

    bool has(std::string_view flag) const;
};

ParsedArguments parseArguments(std::span<const std::string> arguments, std::initializer_list<std::string_view> valueFlags,
                               std::initializer_list<std::string_view> switchFlags);

// The path made absolute and normal, or as given when that fails.
std::string absolutePath(const std::string& path);

// Prints a usage error of a command and returns the usage exit code.
int usageError(std::ostream& err, std::string_view command, std::string_view text);

} // namespace lumo::cli
