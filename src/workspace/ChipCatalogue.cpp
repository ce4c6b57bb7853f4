/*
 * Reads chip descriptions from XML files into a map keyed by the chip's name. The path of a file
 * runs from the folder listing through the XML parser to readChipRecord(), which fills a record
 * field by field. load() reads the whole folder, while loadChip() stops at the first file that
 * defines the wanted name. Both visit the files in the same sorted order and keep the first record
 * of a name, so they agree on which file wins. Lookups return pointers into the map, which stay
 * valid while records are added but not across load().
 */
#include "workspace/ChipCatalogue.h"

#include "workspace/NumberText.h"
#include "xml/XmlDocument.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace lumo {

namespace {

bool hasXmlExtension(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    // Only ASCII letters are lowered, whatever the locale: 'X' is 88 and becomes 120, 'x'. So
    // ".XML" and ".Xml" pass as well.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return extension == ".xml";
}

std::int32_t decimalOf(const xml::Element& root, std::string_view element)
{
    return readDecimal(root.child(element).text());
}

std::map<std::string, ChipRegister, Utf16Less> readRegisters(const xml::Element& registers)
{
    std::map<std::string, ChipRegister, Utf16Less> result;
    std::int32_t position = 0;
    for (const xml::Element& element : registers.children()) {
        ChipRegister chipRegister;
        chipRegister.name = element.attribute("name");
        chipRegister.address = readHexadecimalField(element.attribute("addr"));
        // The map sorts by name, so the position is what preserves the file's order. A repeated
        // name uses up a number too: A, B, A, C gives A 0, B 1 and C 3.
        chipRegister.position = position++;
        for (const xml::Element& bit : element.children())
            chipRegister.bits.push_back({bit.attribute("name"), readDecimal(bit.attribute("index"))});
        // The first register of a name stays; a later one is discarded.
        result.try_emplace(chipRegister.name, std::move(chipRegister));
    }
    return result;
}

std::map<std::string, ChipOption, Utf16Less> readOptions(const xml::Element& options)
{
    std::map<std::string, ChipOption, Utf16Less> result;
    for (const xml::Element& element : options.children()) {
        ChipOption option;
        option.name = element.attribute("name");
        option.defaultChoice = element.attribute("default");
        option.type = element.attribute("type");
        // Choices are numbered from 0 anew within each option.
        std::int32_t position = 0;
        for (const xml::Element& choiceElement : element.children()) {
            OptionChoice choice;
            choice.position = position++;
            choice.name = choiceElement.attribute("name");
            choice.value = readDecimal(choiceElement.attribute("value"));
            option.choices.try_emplace(choice.name, std::move(choice));
        }
        result.try_emplace(option.name, std::move(option));
    }
    return result;
}

} // namespace

std::string normaliseDescription(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        // Line breaks are dropped without a space in their place, so "a", a line feed and "b"
        // become "ab". They are skipped before the test for spaces, so spaces on both sides of a
        // break still shrink to one.
        if (c == '\r' || c == '\n')
            continue;
        if (c == ' ' && !result.empty() && result.back() == ' ')
            continue;
        result.push_back(c);
    }
    return result;
}

std::optional<ChipRecord> readChipRecord(const xml::Document& document, std::string_view title)
{
    const xml::Element root = document.root();
    // The match is exact, including case: a file named A.xml needs a root element A.
    if (!root || root.name() != title)
        return std::nullopt;

    ChipRecord record;
    record.Index = decimalOf(root, "Index");
    record.Name = root.child("Name").text();
    record.Class = decimalOf(root, "Class");
    record.SubClass = decimalOf(root, "SubClass");
    record.Type = root.child("Type").text();
    record.Kvcc = decimalOf(root, "Kvcc");
    record.InstructionWidth = decimalOf(root, "InstructionWidth");
    record.RomSize = decimalOf(root, "RomSize");
    record.RamBase = decimalOf(root, "RamBase");
    record.RamSize = decimalOf(root, "RamSize");
    record.OptionSize = decimalOf(root, "OptionSize");
    record.EepromSize = decimalOf(root, "EepromSize");
    record.Package = root.child("Package").text();
    record.Vdd = readSinglePrecision(root.child("Vdd").text());
    record.Vpp = readSinglePrecision(root.child("Vpp").text());
    record.Description = normaliseDescription(root.child("Description").text());
    record.Registers = readRegisters(root.child("Registers"));
    record.Options = readOptions(root.child("Options"));
    return record;
}

bool ChipCatalogue::loadFile(const std::filesystem::path& file)
{
    xml::Document document;
    if (!document.load(file))
        return false;
    std::optional<ChipRecord> record = readChipRecord(document, file.stem().string());
    if (!record)
        return false;
    // The key is the name inside the record, not the file's name. A name already known leaves the
    // map as it is, and the file still counts as read.
    records_.try_emplace(record->Name, std::move(*record));
    return true;
}

namespace {

// The catalogue files of an installation in the order they are read.
// Directory order differs between file systems; reading in name order makes
// "the first file read wins" the same on every machine.
std::vector<std::filesystem::path> catalogueFiles(const std::filesystem::path& installFolder)
{
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // A folder that is missing or cannot be opened sets the error, and the result is an empty list
    // instead of an exception.
    std::filesystem::directory_iterator entry(installFolder / "config", error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        // A separate error code keeps one entry whose type cannot be read from ending the loop;
        // that entry is skipped. An error while advancing does end it, with the files found so far
        // kept.
        std::error_code typeError;
        if (entry->is_regular_file(typeError) && hasXmlExtension(entry->path()))
            files.push_back(entry->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

void ChipCatalogue::load(const std::filesystem::path& installFolder)
{
    // Pointers from find() and loadChip() dangle after this, so a holder must look its chip up
    // again.
    records_.clear();
    for (const auto& file : catalogueFiles(installFolder))
        loadFile(file);
}

const ChipRecord* ChipCatalogue::loadChip(const std::filesystem::path& installFolder, std::string_view name)
{
    if (const ChipRecord* known = find(name))
        return known;
    // One buffer serves all the files in turn.
    std::string bytes;
    for (const auto& file : catalogueFiles(installFolder)) {
        // The search of the raw bytes spares parsing files that cannot define the chip.
        if (!xml::readFileBytes(file, bytes) || !xml::mayHoldText(bytes, name))
            continue;
        xml::Document document;
        if (!document.parse(bytes))
            continue;
        std::optional<ChipRecord> record = readChipRecord(document, file.stem().string());
        // The bytes may hold the name elsewhere, in a description for instance, so the parsed name
        // decides.
        if (record && record->Name == name)
            return &records_.try_emplace(record->Name, std::move(*record)).first->second;
    }
    return nullptr;
}

const ChipRecord* ChipCatalogue::find(std::string_view name) const
{
    const auto found = records_.find(name);
    return found == records_.end() ? nullptr : &found->second;
}

} // namespace lumo
