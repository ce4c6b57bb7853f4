/*
 * Turns one hand-translated assembly file into the three texts of a ReplayRecording. program.asm
 * is assembled once, and the resulting instructions, keyed by source line, feed both the HEX
 * records and the listing. A second pass over the same text follows its ";#" markers, which put
 * section, function and C-line entries between the instructions and collect the sections that the
 * dump prints last. Line markers use the file name and C text loaded by the latest file marker, so
 * that marker has to come first.
 */
#include "ReplayRecording.h"

#include "asm/common/AssemblerRegistry.h"
#include "asm/family/FamilyAssembler.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

namespace lumo::test {

namespace {

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string word; stream >> word;)
        result.push_back(word);
    return result;
}

std::string trimmed(const std::string& text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    const std::size_t end = text.find_last_not_of(" \t\r");
    return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

// Builds one Intel HEX data record whose bytes, checksum included, add up to 0 modulo 256. Bytes
// FF 3F at 0x20 give 2 + 0x20 + 0xFF + 0x3F = 0x160, hence checksum 0xA0 and the record
// :02002000FF3FA0. The address field has four digits, so byteAddress must stay below 0x10000.
std::string hexRecord(std::uint32_t byteAddress, const std::vector<std::uint8_t>& bytes)
{
    std::uint32_t sum = static_cast<std::uint32_t>(bytes.size()) + (byteAddress >> 8) + (byteAddress & 0xFF);
    std::string record = assembler::format(":%02zX%04X00", bytes.size(), byteAddress);
    for (const std::uint8_t byte : bytes) {
        record += assembler::format("%02X", byte);
        sum += byte;
    }
    return record + assembler::format("%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
}

const char* const sourceColumn = "                                           ";

// Address and size stay the marker's own text, never converted to numbers, so the dump repeats
// them as program.asm spells them.
struct Section {
    std::string kind;
    std::string name;
    std::string variable;
    std::string address;
    std::string size;
};

} // namespace

ReplayRecording recordReplay(const std::filesystem::path& replayFolder, const ChipRecord& chip,
                             const std::filesystem::path& includeFolder)
{
    ReplayRecording recording;
    TempFolder work;
    // The same string is assembled and later walked for the listing, which keeps the assembler's
    // line numbers in step with that walk.
    const std::string program = readFile(replayFolder / "program.asm");
    work.write("program.asm", program);

    assembler::AssemblerRegistry registry;
    registry.registerAll({assembler::family::registerQzw410, assembler::family::registerPv3610,
                          assembler::family::registerPv3720, assembler::family::registerQz5501});
    assembler::AssemblerContext* context = registry.find(chip.Class);
    if (context == nullptr) {
        ADD_FAILURE() << "no assembler for class " << chip.Class;
        return recording;
    }
    context->chip = &chip;
    context->previousInstructionSet = false;
    const bool built = assembler::AssemblerRegistry::run(*context, "program", work.path().string(),
                                                         {(work / "program.asm").string()},
                                                         {work.path().string(), includeFolder.string()});
    // Neither check stops the function: the recording is still built from whatever was assembled.
    EXPECT_TRUE(built);
    EXPECT_TRUE(context->errors.empty());

    // Line of program.asm -> the instruction it produced.
    std::map<std::int32_t, const assembler::SourceLine*> instructions;
    for (const assembler::SourceLine* line : context->listedLines) {
        // Line numbers restart in each included file, so without the file check an included
        // instruction could replace one of program.asm.
        if (line->kind == assembler::kindInstruction && line->fileIndex == 0)
            instructions[line->lineNumber] = line;
    }

    // The HEX file: every instruction word, eight to a record.
    std::map<std::int32_t, std::uint16_t> code;
    // Keying by address sorts the words whatever their source order; the record loop relies on
    // that to spot gaps.
    for (const auto& [number, line] : instructions)
        code[line->address] = static_cast<std::uint16_t>(line->code);
    for (auto it = code.begin(); it != code.end();) {
        const std::int32_t start = it->first;
        std::vector<std::uint8_t> bytes;
        // A record ends at a gap or after 16 bytes. Words at 0 and at 0x10 to 0x19 give three
        // records: byte address 0 with 2 bytes, 0x20 with 16 and 0x30 with 4.
        for (std::int32_t address = start; it != code.end() && it->first == address && bytes.size() < 16;
             ++it, ++address) {
            bytes.push_back(static_cast<std::uint8_t>(it->second & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(it->second >> 8));
        }
        recording.hex += hexRecord(static_cast<std::uint32_t>(start) * 2, bytes);
    }
    recording.hex += ":00000001FF\n";

    // The listing and the dump, in the order of the translation.
    std::string& listing = recording.listing;
    listing = "Replay listing of main.c and util.c (class 52 hand translation)\n";
    std::vector<Section> sections;
    std::vector<std::string> cLines;
    std::string cFile;
    const std::vector<std::string> lines = test::splitLines(program);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string& text = lines[index];
        const auto number = static_cast<std::int32_t>(index + 1);
        if (text.starts_with(";#")) {
            const std::vector<std::string> marker = words(text.substr(2));
            // A bare ";#" is passed over, while an unknown keyword or a wrong field count ends in
            // the failure below.
            if (marker.empty())
                continue;
            const std::string& what = marker[0];
            if (what == "file" && marker.size() == 2) {
                cLines = test::splitLines(readFile(replayFolder / marker[1]));
                std::string upper = marker[1];
                for (char& c : upper)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                cFile = "\"@FOLDER@/" + upper + "\"";
                listing += std::string(sourceColumn) + ";\t.file\t" + cFile + "\n";
            } else if ((what == "global" || what == "absolute") && marker.size() == 5) {
                // The fields after the keyword are section, variable, address and size. A global's
                // address reaches only the dump, an absolute one's also the listing.
                sections.push_back({what, marker[1], marker[2], marker[3], marker[4]});
                listing += std::string(sourceColumn) + (what == "global" ? "; global definitions\n"
                                                                         : "; absolute symbol definitions\n");
                if (what == "global") {
                    listing += std::string(sourceColumn) + marker[1] + "\tudata\n";
                    listing += std::string(sourceColumn) + "_" + marker[2] + "\tres\t" + marker[4] + "\n";
                } else {
                    listing += std::string(sourceColumn) + marker[1] + "\tudata_ovr\t" + marker[3] + "\n";
                    listing += std::string(sourceColumn) + "_" + marker[2] + "\n";
                    listing += std::string(sourceColumn) + "\tres\t" + marker[4] + "\n";
                }
                listing += std::string(sourceColumn) + "; initialized data\n";
            } else if (what == "compiler" && marker.size() == 4) {
                // One name serves as both section and variable here, so address and size move up
                // to fields 2 and 3.
                sections.push_back({what, marker[1], marker[1], marker[2], marker[3]});
                listing += std::string(sourceColumn) + "; compiler-defined variables\n";
                listing += std::string(sourceColumn) + marker[1] + "\tudata\n";
                listing += std::string(sourceColumn) + "; initialized data\n";
            } else if (what == "sharebank" && marker.size() == 3) {
                sections.push_back({what, "sharebank", "sharebank", marker[1], marker[2]});
                listing += std::string(sourceColumn) + "sharebank udata_ovr " + marker[1] + "\n";
            } else if (what == "function" && marker.size() == 2) {
                listing += std::string(sourceColumn) + marker[1] + ":\t;Function start\n";
            } else if (what == "line" && marker.size() == 2) {
                const std::size_t cLine = std::stoul(marker[1]);
                const std::string cText = cLine >= 1 && cLine <= cLines.size() ? trimmed(cLines[cLine - 1]) : "";
                listing += std::string(sourceColumn) + ";\t.line\t" + marker[1] + "; " + cFile + "\t" + cText + "\n";
            } else {
                ADD_FAILURE() << "program.asm:" << number << ": bad marker " << text;
            }
            continue;
        }
        // Lines that produced no instruction, such as blank ones, leave no trace in the listing.
        const auto instruction = instructions.find(number);
        if (instruction == instructions.end())
            continue;
        // The source text is cut at its first semicolon; with none, find returns npos and substr
        // keeps the whole line. A label before the instruction stays.
        listing += assembler::format("addr:%06x inc:%04x     ", instruction->second->address,
                                     instruction->second->code & 0xFFFF) +
                   trimmed(text.substr(0, text.find(';'))) + "\n";
    }

    for (const Section& section : sections) {
        recording.dump += "Section Header\n";
        recording.dump += "Name                    " + section.name + "\n";
        recording.dump += "Address                 " + section.address + "\n";
        recording.dump += "Size of Section         " + section.size + "\n\n";
    }
    return recording;
}

} // namespace lumo::test
