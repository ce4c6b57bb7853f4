// lumo disasm: the images of the examples disassemble to source that the
// assemblers turn back into the same words, in both mnemonic sets (every
// form of every core is round-tripped in the instruction set's own tests).
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <set>

namespace lumo {
namespace {

using test::ProcessResult;
using test::TempFolder;
namespace fs = std::filesystem;

// Each word is stored low byte first, so the bytes 30 F4 read as 0xF430. Reading ends at `count`
// words or at the end of the file, and an odd last byte is dropped. A file that cannot be opened
// gives an empty vector rather than an error, so callers compare the size or the contents.
std::vector<std::uint16_t> readWords(const fs::path& path, std::size_t count)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint16_t> words;
    unsigned char pair[2];
    while (words.size() < count && file.read(reinterpret_cast<char*>(pair), 2))
        words.push_back(static_cast<std::uint16_t>(pair[0] | (pair[1] << 8)));
    return words;
}

// The inverse of readWords: 0xF430 is written as 30 F4. The low byte goes first explicitly, so the
// file does not depend on the host's byte order.
void writeWords(const fs::path& path, const std::vector<std::uint16_t>& words)
{
    std::ofstream file(path, std::ios::binary);
    for (std::uint16_t word : words) {
        const char pair[2] = {static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
        file.write(pair, 2);
    }
}

struct ChipFacts {
    std::int32_t coreClass = 0;
    std::int32_t subClass = 0;
    std::size_t romWords = 0;
};

// Looks the chip up in the list that lumo itself prints. An unknown name records a failure and
// yields zeros, because gtest's fatal assertions cannot be used in a function that returns a
// value.
ChipFacts chipFacts(const std::string& name)
{
    // Static, so lumo is run and its list parsed once, on the first call, and later lookups share
    // the result.
    static const nlohmann::json chips = nlohmann::json::parse(test::runLumo({"chips", "--json"}).out);
    for (const auto& chip : chips) {
        if (chip["Name"] == name)
            return {chip["Class"].get<std::int32_t>(), chip["SubClass"].get<std::int32_t>(),
                    chip["RomSize"].get<std::size_t>()};
    }
    ADD_FAILURE() << "no chip " << name;
    return {};
}

// The disassembly as a source file: runs of instructions placed with org.
// Data lines of classes whose data directive places no program word (52,
// 54, 55) are left out: their words are the image's fill.
std::string sourceOf(const nlohmann::json& lines, std::int32_t coreClass)
{
    const bool dataPlacesWords = coreClass == 41 || coreClass == 53;
    std::string source;
    std::int64_t counter = 0;
    for (const auto& line : lines) {
        const std::int64_t address = line["address"];
        const std::string text = line["text"];
        // A skipped line leaves `counter` where it was, so the next instruction that is kept no
        // longer matches it and gets an org of its own.
        if (!dataPlacesWords && text.starts_with("db "))
            continue;
        if (address != counter) {
            char org[32];
            std::snprintf(org, sizeof org, "    org 0x%llX\n", static_cast<long long>(address));
            source += org;
        }
        source += "    " + text + "\n";
        // Advances by words, not lines: after a two-word instruction at 0 the counter is 2, and a
        // line at 2 follows without an org.
        counter = address + static_cast<std::int64_t>(line["words"].size());
    }
    return source;
}

// Assembles `source` in a new project for the chip and set; the words of
// its image.
std::vector<std::uint16_t> assemble(const TempFolder& temp, const std::string& chip, bool previousSet,
                                    const std::string& source, std::size_t words)
{
    // The set is part of the folder and project name, so the two passes over one chip do not
    // overwrite each other's project or image.
    const std::string tag = chip + (previousSet ? "_previous" : "_current");
    const fs::path project = temp / tag / (tag + ".mpj");
    std::vector<std::string> create{"new", project.string(), "--chip", chip};
    if (previousSet)
        create.push_back("--previous-set");
    EXPECT_EQ(test::runLumo(create).exitCode, 0);
    const fs::path file = temp.write(tag + "/dis.asm", source);
    EXPECT_EQ(test::runLumo({"add", project.string(), file.string()}).exitCode, 0);
    const ProcessResult built = test::runLumo({"build", project.string()});
    EXPECT_EQ(built.exitCode, 0) << tag << ":\n" << built.out;
    return readWords(temp / tag / (tag + ".xbin"), words);
}

// For a bare image, which is read with the chip and set given as options. If lumo fails without
// printing JSON, the parse throws and gtest reports that as a failure too.
nlohmann::json disassembleImage(const fs::path& image, const std::string& chip, bool previousSet)
{
    std::vector<std::string> arguments{"disasm", image.string(), "--chip", chip, "--json"};
    if (previousSet)
        arguments.push_back("--previous-set");
    const ProcessResult result = test::runLumo(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return nlohmann::json::parse(result.out);
}

// Disassembles, reassembles and compares the image once per mnemonic set. A failed ASSERT leaves
// only this function; the calling test goes on to its next example.
void expectRoundTrip(const TempFolder& temp, const fs::path& image, const std::string& chip)
{
    const ChipFacts facts = chipFacts(chip);
    const std::vector<std::uint16_t> original = readWords(image, facts.romWords);
    // readWords stops at romWords, so this catches an image that is missing or shorter than the
    // chip's ROM.
    ASSERT_EQ(original.size(), facts.romWords) << chip;
    for (const bool previousSet : {true, false}) {
        const nlohmann::json lines = disassembleImage(image, chip, previousSet);
        // The lines must account for the whole ROM, including the data lines that sourceOf may
        // leave out. Without this sum, words the disassembler dropped could go unnoticed wherever
        // they equal the fill.
        std::size_t covered = 0;
        for (const auto& line : lines)
            covered += line["words"].size();
        EXPECT_EQ(covered, facts.romWords) << chip;
        const std::vector<std::uint16_t> rebuilt =
            assemble(temp, chip, previousSet, sourceOf(lines, facts.coreClass), facts.romWords);
        EXPECT_EQ(rebuilt, original) << chip << (previousSet ? " previous set" : " current set");
    }
}

TEST(LumoDisasm, ExampleImagesRoundTripInBothSets)
{
    TempFolder temp;
    for (const char* example : {"blink41", "blink52", "table53", "pages54", "timer55"}) {
        fs::copy(test::binFolder() / "examples" / example, temp / example);
        const fs::path project = temp / example / (std::string(example) + ".mpj");
        // The build writes the .xbin that both forms of disasm read below, so it has to come
        // first.
        ASSERT_EQ(test::runLumo({"build", project.string()}).exitCode, 0) << example;
        const nlohmann::json shown = nlohmann::json::parse(test::runLumo({"show", project.string(), "--json"}).out);
        const std::string chip = shown["Chip"];

        // The project form takes the project's chip and set.
        const ProcessResult fromProject = test::runLumo({"disasm", project.string(), "--json"});
        ASSERT_EQ(fromProject.exitCode, 0) << fromProject.err;
        const fs::path image = temp / example / (std::string(example) + ".xbin");
        // The same listing must come from the project and from its bare image once the project's
        // chip and set are passed by hand.
        EXPECT_EQ(nlohmann::json::parse(fromProject.out),
                  disassembleImage(image, chip, shown["previousInstructionSet"] == 1))
            << example;

        expectRoundTrip(temp, image, chip);
    }
}

TEST(LumoDisasm, TextLinesShowAddressWordsAndSource)
{
    TempFolder temp;
    const fs::path image = temp / "image.xbin";
    // The first two words form one instruction, so the next line is at 0002. The last word is no
    // instruction here and is listed as db.
    writeWords(image, {0xF430, 0x1605, 0x0001, 0xFFFF});
    const ProcessResult result = test::runLumo({"disasm", image.string(), "--chip", "LU5401", "--previous-set"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "0000  F430 1605  ljmp 0x02C5\n"
                          "0002  0001       daa\n"
                          "0003  FFFF       db 0xFFFF\n");
}

TEST(LumoDisasm, RefusesWhatItCannotRead)
{
    TempFolder temp;
    const fs::path image = temp.write("image.xbin", std::string(4, '\0'));
    const fs::path unbuilt = temp / "p" / "p.mpj";
    // Created but never built, so the project is valid and has no image to read.
    ASSERT_EQ(test::runLumo({"new", unbuilt.string(), "--chip", "LU5201"}).exitCode, 0);
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"disasm", (temp / "missing.xbin").string(), "--chip", "LU5201"}, "cannot read"},
        {{"disasm", image.string(), "--chip", "LU9999"}, "no chip 'LU9999'"},
        {{"disasm", unbuilt.string()}, "cannot read"},
        {{"disasm", unbuilt.string(), "--previous-set"}, "--previous-set"},
        {{"disasm"}, "needs exactly one"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = test::runLumo(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
}

} // namespace
} // namespace lumo
