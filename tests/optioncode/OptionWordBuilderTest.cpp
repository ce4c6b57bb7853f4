#include "optioncode/OptionWordBuilder.h"
#include "support/TempFolder.h"
#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <set>

namespace lumo {
namespace {

using Words = std::vector<std::uint32_t>;

const std::filesystem::path& shippedResources()
{
    static const std::filesystem::path folder = test::testDataFolder().parent_path() / "resources";
    return folder;
}

const OptionBuilderSet& shippedBuilders()
{
    static const OptionBuilderSet builders = [] {
        OptionBuilderSet set;
        set.load(shippedResources());
        return set;
    }();
    return builders;
}

const ChipCatalogue& shippedCatalogue()
{
    static const ChipCatalogue catalogue = [] {
        ChipCatalogue loaded;
        loaded.load(shippedResources());
        return loaded;
    }();
    return catalogue;
}

// A class 52 sub-class 1 chip whose options default to texts no rule knows.
ChipRecord unknownDefaults52_1()
{
    ChipRecord chip;
    chip.Class = 52;
    chip.SubClass = 1;
    for (const char* name : {"看门狗", "代码加密", "低压复位", "振荡模式", "RTC"})
        chip.Options[name] = ChipOption{name, "unknown", "list", {}};
    return chip;
}

Words wordsOf(const ChipRecord& chip, const OptionValueMap& values)
{
    const std::optional<OptionWords> words = buildOptionWords(shippedBuilders(), chip, values);
    EXPECT_TRUE(words.has_value());
    return words ? words->optionWords : Words{};
}

TEST(OptionWords, B1Examples)
{
    const ChipRecord chip = unknownDefaults52_1();
    EXPECT_EQ(wordsOf(chip, {}), (Words{0x1FFF, 0x3FFF, 0x1FFF, 0x3FFF}));
    EXPECT_EQ(wordsOf(chip, {{"看门狗", "禁止"}, {"代码加密", "禁止"}}), (Words{0x1FFF, 0x3FFF, 0x1FFF, 0x3FFF}));
    EXPECT_EQ(wordsOf(chip, {{"低压复位", "3.3V"}}), (Words{0x1F9F, 0x3FFF, 0x1FFF, 0x3FFF}));
    EXPECT_EQ(wordsOf(chip, {{"振荡模式", "LXT模式"}}), (Words{0x1FFF, 0x3CFF, 0x1FFF, 0x3FFF}));
    EXPECT_EQ(wordsOf(chip, {{"看门狗", "使能"}}), (Words{0x1FFF, 0x37FF, 0x1FFF, 0x3FFF}));
    // Texts and options no rule knows change nothing.
    EXPECT_EQ(wordsOf(chip, {{"看门狗", "使能 "}, {"Other", "禁止"}}), (Words{0x1FFF, 0x3FFF, 0x1FFF, 0x3FFF}));
}

TEST(OptionWords, BytesAreTheEightWordsLowByteFirst)
{
    const std::optional<OptionWords> words = buildOptionWords(shippedBuilders(), unknownDefaults52_1(), {});
    ASSERT_TRUE(words);
    EXPECT_EQ(words->optionBytes, (std::vector<std::uint8_t>{0xFF, 0x1F, 0xFF, 0x3F, 0xFF, 0x1F, 0xFF, 0x3F, 0xFF, 0x3F,
                                                             0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F}));
}

TEST(OptionWords, PackageChoiceEditsThreeWordsInA1)
{
    ChipRecord chip;
    chip.Class = 41;
    chip.SubClass = 1;
    chip.Options["封装脚位"] = ChipOption{"封装脚位", "6 pin", "list", {}};
    EXPECT_EQ(wordsOf(chip, {}), (Words{0xBFFF, 0xFDFF, 0xDFFF}));
    EXPECT_EQ(wordsOf(chip, {{"封装脚位", "14 pin"}}), (Words{0xFFFF, 0xFFFF, 0xDFFF}));
}

TEST(OptionWords, ShippedChipDefaults)
{
    // Worked out by hand from the rule tables and the chips' default choices.
    const std::map<std::string, Words> expected = {
        {"LU4101", {0xB50B, 0xFFFF, 0x5CFF}},
        {"LU4103", {0xF50B, 0xFFFF, 0xBC7F, 0xFFFE}},
        {"LU5201", {0x1FFF, 0x23F7, 0x0BFF, 0x39FF}},
        {"LU5208", {0x17FF, 0x23E7, 0x0BFE, 0x39CF, 0x3FFF, 0x3FFF}},
        {"LU5501", {0x41DD, 0x728F, 0x7FCD, 0xFFFF, 0x3FFF, 0xFFFF}},
    };
    for (const auto& [name, words] : expected)
        EXPECT_EQ(wordsOf(*shippedCatalogue().find(name), {}), words) << name;
}

TEST(OptionWords, ForeignProjectValuesAreIgnored)
{
    const ChipRecord& chip = *shippedCatalogue().find("LU5201");
    EXPECT_EQ(wordsOf(chip, {{"No such option", "x"}}), wordsOf(chip, {}));
}

TEST(OptionWords, ClassWithoutBuilderBuildsNothing)
{
    ChipRecord chip;
    chip.Class = 52;
    chip.SubClass = 11;
    EXPECT_FALSE(buildOptionWords(shippedBuilders(), chip, {}).has_value());
}

TEST(ShippedOptionRules, EveryChipGetsItsWordCountAndSixteenBytes)
{
    for (const auto& [name, chip] : shippedCatalogue()) {
        const std::optional<OptionWords> words = buildOptionWords(shippedBuilders(), chip, {});
        ASSERT_TRUE(words) << name;
        std::size_t expected = 4;
        if (chip.Class == 41)
            expected = chip.SubClass == 3 ? 4 : 3;
        else if (chip.Class == 54 || chip.Class == 55 || (chip.Class == 52 && chip.SubClass == 8))
            expected = 6;
        EXPECT_EQ(words->optionWords.size(), expected) << name;
        EXPECT_EQ(words->optionBytes.size(), 16u) << name;
    }
}

TEST(ShippedOptionRules, EveryChoiceHasARuleAndChoicesDiffer)
{
    for (const auto& [name, chip] : shippedCatalogue()) {
        const OptionWordBuilder* builder = shippedBuilders().find(chip.Class, chip.SubClass);
        ASSERT_NE(builder, nullptr) << name;
        for (const auto& [optionName, option] : chip.Options) {
            std::set<std::vector<std::uint8_t>> results;
            for (const auto& [choiceName, choice] : option.choices) {
                EXPECT_NE(builder->findRule(optionName, choiceName), nullptr) << name << ": " << optionName << " = "
                                                                              << choiceName;
                results.insert(runOptionBuilder(*builder, chip, {{optionName, choiceName}}).optionBytes);
            }
            EXPECT_EQ(results.size(), option.choices.size()) << name << ": " << optionName;
        }
    }
}

struct BadBuilder {
    const char* xml;
    const char* why;
};

TEST(OptionRuleFiles, MalformedFilesAreRefused)
{
    const char* rules = "<Rules><Rule option='a' choice='b'><Edit word='1' and='37FF'/></Rule></Rules>";
    const auto file = [&](const std::string& words, const std::string& count, const std::string& rulesText) {
        return "<OptionBuilder name='X'><Serves><Chip class='1' subclass='2'/></Serves><InitialWords>" + words +
               "</InitialWords><ReportedWords>" + count + "</ReportedWords>" + rulesText + "</OptionBuilder>";
    };
    const std::string good = file("1 2 3 4 5 6 7 8", "4", rules);
    xml::Document document;
    ASSERT_TRUE(document.parse(good));
    const std::optional<OptionWordBuilder> builder = readOptionBuilder(document);
    ASSERT_TRUE(builder);
    EXPECT_EQ(builder->rules.at(0).edits.at(0).andMask, 0x37FF);
    EXPECT_EQ(builder->rules.at(0).edits.at(0).orBits, 0);

    const std::pair<std::string, const char*> bad[] = {
        {file("1 2 3 4 5 6 7", "4", rules), "seven words"},
        {file("1 2 3 4 5 6 7 8 9", "4", rules), "nine words"},
        {file("1 2 3 4 5 6 7 XYZ", "4", rules), "not hexadecimal"},
        {file("1 2 3 4 5 6 7 12345", "4", rules), "more than 16 bits"},
        {file("1 2 3 4 5 6 7 8", "9", rules), "more words reported than there are"},
        {file("1 2 3 4 5 6 7 8", "4", "<Rules><Rule option='a' choice='b'><Edit word='8' and='1'/></Rule></Rules>"),
         "word 8"},
        {file("1 2 3 4 5 6 7 8", "4", "<Rules><Rule option='a' choice='b'><Edit word='0' and='G'/></Rule></Rules>"),
         "bad mask"},
        {"<Other/>", "another document"},
    };
    for (const auto& [text, why] : bad) {
        ASSERT_TRUE(document.parse(text)) << why;
        EXPECT_FALSE(readOptionBuilder(document).has_value()) << why;
    }
}

// Reading the builder of one class must give what find() gives after
// reading every file, also where a quick look at a file's chip list could
// be misled: a default attribute from a type declaration, character
// references, a namespaced attribute, a file that breaks after its list.
TEST(OptionRuleFiles, OneClassReadsAsEveryFile)
{
    const auto builder = [](const std::string& name, const std::string& serves, const std::string& prologue = "",
                            const std::string& end = "</OptionBuilder>") {
        return prologue + "<OptionBuilder name='" + name + "'><Serves>" + serves +
               "</Serves><InitialWords>1 2 3 4 5 6 7 8</InitialWords><ReportedWords>3</ReportedWords>"
               "<Rules/>" + end;
    };
    test::TempFolder install;
    install.write("optioncode/A.xml", builder("A", "<Chip class='52' subclass='1'/><Chip class='52' subclass='2'/>"));
    install.write("optioncode/B.xml", builder("B", "<Chip class='52' subclass='2'/><Chip class='53' subclass='1'/>"));
    install.write("optioncode/C.xml", builder("C", "<Chip class='54'/>",
                                              "<!DOCTYPE OptionBuilder [<!ATTLIST Chip subclass CDATA '7'>]>"));
    install.write("optioncode/D.xml", builder("D", "<Chip class='&#x35;5' subclass='&#51;'/>"));
    install.write("optioncode/E.xml", builder("E", "<Chip class='56' subclass='1'/>", "", "</OptionBuilder><x"));
    install.write("optioncode/F.xml", builder("F", "<Chip class='56' subclass='1'/>"));
    install.write("optioncode/G.xml", builder("G", "<Chip xmlns:n='urn:x' n:class='57' subclass='1'/>"));
    install.write("optioncode/H.xml", "<OptionBuilder name='H'><Serves/></OptionBuilder>");

    OptionBuilderSet every;
    every.load(install.path());
    for (const auto& [chipClass, subClass] : std::vector<std::pair<int, int>>{
             {52, 1}, {52, 2}, {53, 1}, {54, 7}, {54, 0}, {55, 3}, {56, 1}, {57, 1}, {0, 1}, {41, 1}}) {
        const OptionWordBuilder* expected = every.find(chipClass, subClass);
        const std::optional<OptionWordBuilder> read = loadOptionBuilderFor(install.path(), chipClass, subClass);
        ASSERT_EQ(read.has_value(), expected != nullptr) << chipClass << "." << subClass;
        if (read) {
            EXPECT_EQ(read->name, expected->name) << chipClass << "." << subClass;
        }
    }
    EXPECT_EQ(every.find(52, 2)->name, "A");
    EXPECT_EQ(every.find(54, 7)->name, "C");
}

} // namespace
} // namespace lumo
