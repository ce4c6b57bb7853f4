/*
 * Tests how chip records are read from XML files: which files count, which of two equal names
 * wins, and what odd or missing values turn into. The tests of whole folders load a fixture
 * installation, or a changed copy of it in a temporary folder, and look chips up by name. The
 * others hand small documents or strings straight to readChipRecord and normaliseDescription, so a
 * failure there does not depend on any file.
 */
#include "support/TempFolder.h"
#include "workspace/ChipCatalogue.h"
#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

// The folder above "config": load() is given the installation and finds the chip files in its
// subfolder.
std::filesystem::path fixtureInstall() { return test::testDataFolder() / "workspace/data/catalogue"; }

// Keeps the catalogue's own order of iteration, so comparing the result also checks that chips
// come sorted by name.
std::vector<std::string> names(const ChipCatalogue& catalogue)
{
    std::vector<std::string> result;
    for (const auto& [name, record] : catalogue)
        result.push_back(name);
    return result;
}

TEST(ChipCatalogue, LoadsValidFilesAndSkipsTheRest)
{
    ChipCatalogue catalogue;
    catalogue.load(fixtureInstall());
    // Skipped: X.xml (root "x"), broken.xml, notes.txt, sub/Zeta.xml, and
    // Beta.xml, whose name ALPHA was already read from Alpha.xml.
    EXPECT_EQ(names(catalogue), (std::vector<std::string>{"ALPHA", "DELTA", "EPSILON", "GAMMA"}));
    EXPECT_EQ(catalogue.find("ALPHA")->Class, 41);
    // Lookup is case-sensitive: the same letters in lower case find nothing.
    EXPECT_EQ(catalogue.find("alpha"), nullptr);
    EXPECT_EQ(catalogue.find("WRONGCASE"), nullptr);
    EXPECT_EQ(catalogue.find("ZETA"), nullptr);
}

TEST(ChipCatalogue, ReloadEmptiesFirstAndMissingConfigGivesEmptyCatalogue)
{
    ChipCatalogue catalogue;
    catalogue.load(fixtureInstall());
    // Without this, the checks for an empty catalogue below would pass even if loading never
    // worked.
    ASSERT_FALSE(catalogue.empty());
    test::TempFolder empty;
    catalogue.load(empty.path());
    EXPECT_TRUE(catalogue.empty());
    // Two different cases: above there was no "config" folder at all, here there is one without
    // files.
    std::filesystem::create_directory(empty / "config");
    catalogue.load(empty.path());
    EXPECT_TRUE(catalogue.empty());
}

// Reading one chip must give what reading the whole catalogue gives, also
// where the files are odd: a name defined twice (the first file in name
// order wins), a name spelled with character references or in another
// encoding (its bytes do not hold the name as written), a file that claims
// the name but does not parse.
TEST(ChipCatalogue, OneChipReadsAsTheWholeCatalogue)
{
    test::TempFolder install;
    std::filesystem::copy(fixtureInstall() / "config", install / "config", std::filesystem::copy_options::recursive);
    // The reference &#x45; is the letter E, so the name is ETA although those three letters do not
    // stand together in the file.
    install.write("config/Eta.xml", "<?xml version='1.0'?><Eta><Name>&#x45;TA</Name><Class>53</Class></Eta>");
    // Aa.xml comes first by name and claims GAMMA, but the unclosed tag after the root makes it
    // invalid. Ab.xml is next and must win over the fixture's own GAMMA, hence class 54 below and
    // not 55.
    install.write("config/Aa.xml", "<Aa><Name>GAMMA</Name><Class>55</Class></Aa><broken");
    install.write("config/Ab.xml", "<Ab><Name>GAMMA</Name><Class>54</Class></Ab>");
    // The byte order mark of little-endian UTF-16. Each ASCII character then follows as its own
    // byte and a zero byte.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("<Theta><Name>THETA</Name><Class>41</Class></Theta>"))
        utf16 += std::string{c, '\0'};
    install.write("config/Theta.xml", utf16);
    install.write("config/Iota.xml",
                  "<?xml version='1.0' encoding='ISO-8859-1'?><Iota><Name>IOTA\xC9</Name><Class>52</Class></Iota>");

    ChipCatalogue whole;
    whole.load(install.path());
    ASSERT_NE(whole.find("GAMMA"), nullptr);
    EXPECT_EQ(whole.find("GAMMA")->Class, 54);
    // The byte C9 in the ISO-8859-1 file is É, which is C3 89 once read as UTF-8, so the chip is
    // asked for under that name.
    for (const std::string name : {"ALPHA", "DELTA", "EPSILON", "GAMMA", "ETA", "THETA", "IOTA\xC3\x89", "ZETA",
                                   "MISSING", ""}) {
        ChipCatalogue one;
        // A fresh catalogue for each name, so that a chip read earlier cannot hide a failure to
        // find this one.
        const ChipRecord* read = one.loadChip(install.path(), name);
        const ChipRecord* expected = whole.find(name);
        // Both ways must agree on finding nothing too; names unknown to both have no fields to
        // compare and are passed over.
        ASSERT_EQ(read != nullptr, expected != nullptr) << name;
        if (read == nullptr)
            continue;
        EXPECT_EQ(read->Name, expected->Name);
        EXPECT_EQ(read->Class, expected->Class) << name;
        EXPECT_EQ(read->Type, expected->Type) << name;
        // Only the chip asked for is kept, even if other files had to be looked at on the way.
        EXPECT_EQ(one.size(), 1u) << name;
        // The same pointer must come back, which shows that the record was neither read again nor
        // replaced.
        EXPECT_EQ(one.loadChip(install.path(), name), read) << "a second look reads nothing again";
    }
}

TEST(ChipCatalogue, ReadsEveryFieldOfARecord)
{
    ChipCatalogue catalogue;
    catalogue.load(fixtureInstall());
    const ChipRecord* chip = catalogue.find("ALPHA");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->Index, 7);
    EXPECT_EQ(chip->Class, 41);
    EXPECT_EQ(chip->SubClass, 1);
    EXPECT_EQ(chip->classCode(), 4101);
    EXPECT_EQ(chip->Type, "T2");
    EXPECT_EQ(chip->Kvcc, 1);
    EXPECT_EQ(chip->InstructionWidth, 16);
    EXPECT_EQ(chip->RomSize, 4096);    // " 4096": leading space skipped
    EXPECT_EQ(chip->RamBase, 0);
    EXPECT_EQ(chip->RamSize, 256);
    EXPECT_EQ(chip->OptionSize, 3);
    EXPECT_EQ(chip->EepromSize, 0);    // "0x80": decimal only
    EXPECT_EQ(chip->Package, "SOP8");
    // The value has single precision before it is stored as a double, and 3.3f widened is not
    // equal to 3.3. The 8.5 below needs no such care, as it is exact in both.
    EXPECT_EQ(chip->Vdd, static_cast<double>(3.3f));
    EXPECT_EQ(chip->Vpp, 8.5);
    EXPECT_EQ(chip->Description, " An eight-pin part with four timers. ");

    // Registers by name; the second STATUS is dropped; position is file order.
    ASSERT_EQ(chip->Registers.size(), 2u);
    const ChipRegister& status = chip->Registers.at("STATUS");
    EXPECT_EQ(status.address, 0x3F);
    EXPECT_EQ(status.position, 0);
    ASSERT_EQ(status.bits.size(), 2u);
    EXPECT_EQ(status.bits[1].name, "Z");
    EXPECT_EQ(status.bits[1].index, 2);
    EXPECT_EQ(chip->Registers.at("ACC").address, 0x80);
    EXPECT_EQ(chip->Registers.at("ACC").position, 1);
    // Iteration goes by name, so ACC comes first although its position in the file is 1. Code that
    // needs the file's order has to sort by position.
    EXPECT_EQ(chip->Registers.begin()->first, "ACC");

    // Choices come back in name order but keep their file position.
    const ChipOption& watchdog = chip->Options.at("看门狗");
    EXPECT_EQ(watchdog.defaultChoice, "禁止");
    EXPECT_EQ(watchdog.type, "list");
    ASSERT_EQ(watchdog.choices.size(), 2u);
    // Names sort by their UTF-8 bytes: this one begins with E4 and the other with E7, the reverse
    // of their order in the file.
    EXPECT_EQ(watchdog.choices.begin()->first, "使能");
    EXPECT_EQ(watchdog.choices.at("使能").position, 1);
    EXPECT_EQ(watchdog.choices.at("使能").value, 0);
    EXPECT_EQ(watchdog.choices.at("禁止").position, 0);
    EXPECT_EQ(watchdog.choices.at("禁止").value, 1);
    EXPECT_TRUE(chip->Options.at("Note").choices.empty());
    EXPECT_EQ(chip->Options.at("Note").type, "value");
}

TEST(ChipCatalogue, MissingElementsReadAsZeroOrEmpty)
{
    ChipCatalogue catalogue;
    catalogue.load(fixtureInstall());
    const ChipRecord* chip = catalogue.find("GAMMA");
    // The record itself must exist: missing elements leave defaults in a chip and do not cause its
    // file to be skipped.
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->Index, 0);
    EXPECT_EQ(chip->RomSize, 0);
    EXPECT_EQ(chip->Vdd, 0.0);
    EXPECT_EQ(chip->Package, "");
    EXPECT_EQ(chip->Description, "");
    EXPECT_TRUE(chip->Registers.empty());
    EXPECT_TRUE(chip->Options.empty());
}

// One document, the file title it is read under, and whether a record should come of it.
struct RecordCase {
    const char* title;
    const char* xml;
    bool read;
};

TEST(ChipCatalogue, RootMustBeNamedAfterTheFile)
{
    const RecordCase cases[] = {
        {"X", "<X><Name>A</Name></X>", true},
        {"X", "<x><Name>A</Name></x>", false},
        {"x", "<X><Name>A</Name></X>", false},
        {"X", "<ns:X xmlns:ns='u'><Name>A</Name></ns:X>", false},
        {"X", "<?xml version='1.0'?>", false},
    };
    for (const RecordCase& c : cases) {
        // The result of parsing is not checked, because the last case has no root element. What
        // matters is that readChipRecord gives no record for it.
        xml::Document document;
        document.parse(c.xml);
        // Title and root must match exactly, including case, and a namespace prefix on the root is
        // enough to refuse it.
        EXPECT_EQ(readChipRecord(document, c.title).has_value(), c.read) << c.xml;
    }
}

TEST(ChipCatalogue, MalformedAttributesReadAsZero)
{
    xml::Document document;
    // Broken numbers must not cost the record: "zz", "x" and a missing address all become 0 while
    // the register or bit is kept.
    ASSERT_TRUE(document.parse(R"(<C><Name>C</Name>
      <Registers><R name="P5" addr="zz"><B name="b" index="x"/></R><R name="P6"/></Registers>
      <Options><O name="o" default="a"><Ch name="a" value="0x5"/><Ch name="a" value="9"/><Ch name="b"/></O></Options>
    </C>)"));
    const auto record = readChipRecord(document, "C");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Registers.at("P5").address, 0);
    EXPECT_EQ(record->Registers.at("P5").bits.at(0).index, 0);
    EXPECT_EQ(record->Registers.at("P6").address, 0);
    const ChipOption& option = record->Options.at("o");
    ASSERT_EQ(option.choices.size(), 2u);
    EXPECT_EQ(option.choices.at("a").value, 0); // first "a" kept, "0x5" reads 0
    // Positions count the elements in the file, including the dropped second "a": the two are 0
    // and 1, so "b" is 2.
    EXPECT_EQ(option.choices.at("b").position, 2);
}

struct DescriptionCase {
    const char* raw;
    const char* normalised;
};

TEST(ChipCatalogue, DescriptionNormalisation)
{
    // Line breaks are removed without a replacement, and each run of spaces shrinks to one. So
    // "split", a break and four spaces before "over" give "split over", while "joined" and "word"
    // with only a break between them run together. Tabs stay, and the ends are not trimmed but
    // keep one space.
    const DescriptionCase cases[] = {
        {"one line", "one line"},
        {"split\r\n    over\n      lines", "split over lines"},
        {"a    b", "a b"},
        {"tab\there", "tab\there"},
        {"  leading and trailing  ", " leading and trailing "},
        {"joined\nword", "joinedword"},
        {"", ""},
    };
    for (const DescriptionCase& c : cases)
        EXPECT_EQ(normaliseDescription(c.raw), c.normalised) << c.raw;
}

} // namespace
} // namespace lumo
