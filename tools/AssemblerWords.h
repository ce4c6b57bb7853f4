// The words the editor tools take from the assemblers' instruction and
// directive tables and from the chip catalogue, and the file helpers they
// share (lumo_syntax_files, lumo_vscode_grammars).
#pragma once

#include "asm/common/AssemblerContext.h"
#include "workspace/ChipRecord.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::tools {

// Keywords sorted in byte order, each once.
using Words = std::set<std::string>;

inline std::string lowerAscii(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower;
}

inline bool hasLetter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(),
                       [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// The chip's special-function register names, as its catalogue file spells them.
inline Words registersOf(const ChipRecord& chip)
{
    Words words;
    for (const auto& [name, chipRegister] : chip.Registers)
        words.insert(chipRegister.name);
    return words;
}

inline Words mnemonicsOf(const std::vector<assembler::InstructionEntry>& table)
{
    Words words;
    for (const assembler::InstructionEntry& entry : table) {
        if (!entry.mnemonic.empty())
            words.insert(lowerAscii(entry.mnemonic));
    }
    return words;
}

// Directive names that are words: "=" and "==" are operators to the lexer.
inline Words directivesOf(const std::vector<assembler::DirectiveEntry>& table)
{
    Words words;
    for (const assembler::DirectiveEntry& entry : table) {
        if (hasLetter(entry.name))
            words.insert(lowerAscii(entry.name));
    }
    return words;
}

inline bool readWhole(const std::filesystem::path& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace lumo::tools
