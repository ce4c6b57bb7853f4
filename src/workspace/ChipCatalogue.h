#pragma once

#include "workspace/ChipRecord.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

namespace xml {
class Document;
}

// Every MCU model the environment supports, read from the XML files in the
// `config` folder of the install folder and keyed by model name.
class ChipCatalogue {
public:
    using Map = std::map<std::string, ChipRecord, Utf16Less>;

    // Empties the catalogue and reads `<installFolder>/config/*.xml`. A file
    // that does not parse, or whose root element is not named after the file,
    // is skipped without a word; for a name defined twice the first file read
    // stays.
    void load(const std::filesystem::path& installFolder);

    // Reads one catalogue file and adds its record unless the name is
    // already known. False when the file was skipped.
    bool loadFile(const std::filesystem::path& file);

    // The record named `name` as load() would find it, read without reading
    // the whole catalogue: the files are visited in load()'s order and only
    // those whose bytes could name the chip are parsed. Records read before
    // stay. None when no file defines the name.
    const ChipRecord* loadChip(const std::filesystem::path& installFolder, std::string_view name);

    // The record named exactly `name`, or none.
    const ChipRecord* find(std::string_view name) const;

    bool empty() const { return records_.empty(); }
    std::size_t size() const { return records_.size(); }
    Map::const_iterator begin() const { return records_.begin(); }
    Map::const_iterator end() const { return records_.end(); }

private:
    Map records_;
};

// Reads the record of a parsed catalogue file whose name without extension
// is `title`; none when the root element is not named `title`.
std::optional<ChipRecord> readChipRecord(const xml::Document& document, std::string_view title);

// Carriage returns and line feeds removed, runs of spaces made one space.
std::string normaliseDescription(std::string_view text);

} // namespace lumo
