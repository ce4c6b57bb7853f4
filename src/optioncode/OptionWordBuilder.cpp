#include "optioncode/OptionWordBuilder.h"

#include "workspace/NumberText.h"
#include "xml/XmlDocument.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <sstream>
#include <system_error>

namespace lumo {

namespace {

bool readHexWord(std::string_view text, std::uint16_t& value)
{
    std::string digits(text);
    if (digits.empty() || digits.size() > 4)
        return false;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    value = static_cast<std::uint16_t>(readHexadecimal(digits));
    return true;
}

} // namespace

const OptionRule* OptionWordBuilder::findRule(std::string_view option, std::string_view choice) const
{
    for (const OptionRule& rule : rules) {
        if (rule.option == option && rule.choice == choice)
            return &rule;
    }
    return nullptr;
}

OptionWords runOptionBuilder(const OptionWordBuilder& builder, const ChipRecord& chip, const OptionValueMap& values)
{
    std::array<std::uint16_t, optionWordCount> words = builder.initialWords;
    for (const auto& [optionName, option] : chip.Options) {
        const auto chosen = values.find(optionName);
        const std::string& text = chosen != values.end() ? chosen->second : option.defaultChoice;
        const OptionRule* rule = builder.findRule(optionName, text);
        if (rule == nullptr)
            continue;
        for (const WordEdit& edit : rule->edits) {
            if (edit.word >= 0 && static_cast<std::size_t>(edit.word) < optionWordCount)
                words[static_cast<std::size_t>(edit.word)] =
                    static_cast<std::uint16_t>((words[static_cast<std::size_t>(edit.word)] & edit.andMask) | edit.orBits);
        }
    }
    OptionWords result;
    for (std::uint16_t word : words) {
        result.optionBytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
        result.optionBytes.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    for (std::size_t i = 0; i < builder.reportedWords && i < optionWordCount; ++i)
        result.optionWords.push_back(words[i]);
    return result;
}

std::optional<OptionWordBuilder> readOptionBuilder(const xml::Document& document)
{
    const xml::Element root = document.root();
    if (!root || root.name() != "OptionBuilder")
        return std::nullopt;
    OptionWordBuilder builder;
    builder.name = root.attribute("name");
    for (const xml::Element& chip : root.child("Serves").children())
        builder.serves.emplace_back(readDecimal(chip.attribute("class")), readDecimal(chip.attribute("subclass")));

    std::istringstream initial(root.child("InitialWords").text());
    std::string word;
    std::size_t count = 0;
    while (initial >> word) {
        if (count >= optionWordCount || !readHexWord(word, builder.initialWords[count]))
            return std::nullopt;
        ++count;
    }
    if (count != optionWordCount)
        return std::nullopt;
    const std::int32_t reported = readDecimal(root.child("ReportedWords").text());
    if (reported < 0 || reported > static_cast<std::int32_t>(optionWordCount))
        return std::nullopt;
    builder.reportedWords = static_cast<std::size_t>(reported);

    for (const xml::Element& ruleElement : root.child("Rules").children()) {
        OptionRule rule;
        rule.option = ruleElement.attribute("option");
        rule.choice = ruleElement.attribute("choice");
        for (const xml::Element& editElement : ruleElement.children()) {
            WordEdit edit;
            edit.word = readDecimal(editElement.attribute("word"));
            if (edit.word < 0 || edit.word >= static_cast<int>(optionWordCount))
                return std::nullopt;
            if (!readHexWord(editElement.attribute("and"), edit.andMask))
                return std::nullopt;
            if (editElement.hasAttribute("or") && !readHexWord(editElement.attribute("or"), edit.orBits))
                return std::nullopt;
            rule.edits.push_back(edit);
        }
        builder.rules.push_back(std::move(rule));
    }
    return builder;
}

namespace {

std::vector<std::filesystem::path> builderFiles(const std::filesystem::path& installFolder)
{
    std::error_code error;
    std::vector<std::filesystem::path> files;
    std::filesystem::directory_iterator entry(installFolder / "optioncode", error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::error_code typeError;
        if (entry->is_regular_file(typeError) && entry->path().extension() == ".xml")
            files.push_back(entry->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Whether the builder file of these bytes could serve a class and
// sub-class, from a look at its list of chips alone. A look that cannot
// tell says it could; the file is then read whole.
bool mayServe(std::string_view bytes, std::int32_t chipClass, std::int32_t subClass)
{
    static const std::vector<std::string> attributes{"class", "subclass"};
    const auto served = xml::glanceChildAttributes(bytes, "OptionBuilder", "Serves", attributes);
    if (!served)
        return true;
    return std::any_of(served->begin(), served->end(), [&](const std::vector<std::string>& chip) {
        return readDecimal(chip[0]) == chipClass && readDecimal(chip[1]) == subClass;
    });
}

} // namespace

void OptionBuilderSet::load(const std::filesystem::path& installFolder)
{
    builders_.clear();
    for (const auto& file : builderFiles(installFolder))
        loadFile(file);
}

std::optional<OptionWordBuilder> loadOptionBuilderFor(const std::filesystem::path& installFolder,
                                                      std::int32_t chipClass, std::int32_t subClass)
{
    std::string bytes;
    for (const auto& file : builderFiles(installFolder)) {
        if (!xml::readFileBytes(file, bytes) || !mayServe(bytes, chipClass, subClass))
            continue;
        xml::Document document;
        if (!document.parse(bytes))
            continue;
        std::optional<OptionWordBuilder> builder = readOptionBuilder(document);
        if (builder && std::find(builder->serves.begin(), builder->serves.end(), std::pair{chipClass, subClass})
                           != builder->serves.end())
            return builder;
    }
    return std::nullopt;
}

bool OptionBuilderSet::loadFile(const std::filesystem::path& file)
{
    xml::Document document;
    if (!document.load(file))
        return false;
    std::optional<OptionWordBuilder> builder = readOptionBuilder(document);
    if (!builder)
        return false;
    add(std::move(*builder));
    return true;
}

void OptionBuilderSet::add(OptionWordBuilder builder) { builders_.push_back(std::move(builder)); }

const OptionWordBuilder* OptionBuilderSet::find(std::int32_t chipClass, std::int32_t subClass) const
{
    for (const OptionWordBuilder& builder : builders_) {
        for (const auto& [servedClass, servedSubClass] : builder.serves) {
            if (servedClass == chipClass && servedSubClass == subClass)
                return &builder;
        }
    }
    return nullptr;
}

std::optional<OptionWords> buildOptionWords(const OptionBuilderSet& builders, const ChipRecord& chip,
                                            const OptionValueMap& values)
{
    const OptionWordBuilder* builder = builders.find(chip.Class, chip.SubClass);
    if (builder == nullptr)
        return std::nullopt;
    return runOptionBuilder(*builder, chip, values);
}

} // namespace lumo
