#pragma once

#include "workspace/ChipRecord.h"
#include "workspace/ProjectWorkspace.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumo {

namespace xml {
class Document;
}

// word = (word AND andMask) OR orBits
struct WordEdit {
    int word = 0;
    std::uint16_t andMask = 0xFFFF;
    std::uint16_t orBits = 0;
};

// What one choice of one option does to the option words.
struct OptionRule {
    std::string option;
    std::string choice;
    std::vector<WordEdit> edits;
};

inline constexpr std::size_t optionWordCount = 8;

// The translation of a chip family's chosen option texts into option words:
// initial words, the rules, and how many words are reported. Builders are
// data, one file each in the install folder's optioncode/ folder.
struct OptionWordBuilder {
    std::string name;
    // (class, sub-class) pairs of the chips it serves.
    std::vector<std::pair<std::int32_t, std::int32_t>> serves;
    std::array<std::uint16_t, optionWordCount> initialWords{};
    std::size_t reportedWords = 0;
    std::vector<OptionRule> rules;

    // The rule for an option and a choice text (both compared exactly), or none.
    const OptionRule* findRule(std::string_view option, std::string_view choice) const;
};

struct OptionWords {
    // The first N working words.
    std::vector<std::uint32_t> optionWords;
    // All eight working words, each low byte first.
    std::vector<std::uint8_t> optionBytes;
};

// Runs a builder: starts from its initial words and, for every option of the
// chip in name order, applies the rule of the chosen text (the project's
// value, or the option's default). Unknown options and texts change nothing;
// project values for options the chip does not have are ignored.
OptionWords runOptionBuilder(const OptionWordBuilder& builder, const ChipRecord& chip, const OptionValueMap& values);

// Every builder file of an installation.
class OptionBuilderSet {
public:
    // Reads `<installFolder>/optioncode/*.xml`; files that do not read as
    // builders are skipped.
    void load(const std::filesystem::path& installFolder);
    bool loadFile(const std::filesystem::path& file);

    void add(OptionWordBuilder builder);

    // The builder for a class and sub-class, or none.
    const OptionWordBuilder* find(std::int32_t chipClass, std::int32_t subClass) const;
    const std::vector<OptionWordBuilder>& builders() const { return builders_; }

private:
    std::vector<OptionWordBuilder> builders_;
};

// Reads a builder document; none when it is not one.
std::optional<OptionWordBuilder> readOptionBuilder(const xml::Document& document);

// The option words of a project's chip, or none when no builder serves its
// class and sub-class (the caller then keeps what it had).
// The builder for a class and sub-class that find() would give after
// load(), read without reading every file: the files are visited in load()'s
// order and only those whose bytes could name both numbers are parsed.
std::optional<OptionWordBuilder> loadOptionBuilderFor(const std::filesystem::path& installFolder,
                                                      std::int32_t chipClass, std::int32_t subClass);

std::optional<OptionWords> buildOptionWords(const OptionBuilderSet& builders, const ChipRecord& chip,
                                            const OptionValueMap& values);

} // namespace lumo
