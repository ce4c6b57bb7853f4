#pragma once

#include "workspace/ProjectWorkspace.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// One instruction of the linker listing.
struct CCodeEntry {
    std::uint32_t address = 0;
    std::uint32_t instructionWord = 0;
    std::string text;
};

// One C source line that generated code.
struct CLineRecord {
    std::int32_t line = 0;
    std::string fileText;   // the line marker's file field, quotes included
    std::string sourceText; // the C text, from the tab in front of it
    std::string function;   // with its leading underscore
    std::vector<CCodeEntry> code;
};

using CDataSectionMap = std::map<std::string, CDataSection, Utf16Less>;

// Where the code of a C program came from and where its variables lie, read
// from the linker listing (NAME.lst) and the object dump (NAME.cofv) after a
// C build. The tables stay valid until the next read.
class CDebugInfo {
public:
    CDebugInfo() = default;
    CDebugInfo(const CDebugInfo&) = delete;
    CDebugInfo& operator=(const CDebugInfo&) = delete;

    // Source file name (as the listing's file marker gives it) -> line
    // number -> record.
    std::map<std::string, std::map<std::int32_t, CLineRecord*>> cFileLines;
    // Code address -> the line record that produced it.
    std::map<std::uint32_t, CLineRecord*> cAddressLines;
    // Data section name -> the C variable (without underscore) or section
    // name it stands for; filled by the listing, used by the dump.
    std::map<std::string, std::string> sectionVariables;

    // Reads the listing text; empties the tables first.
    void readListing(std::string_view text);
    // Reads the dump text into a table of the data sections that the
    // listing named.
    CDataSectionMap readDump(std::string_view text) const;

    // Reads FOLDER/NAME.lst, then FOLDER/NAME.cofv; on success the
    // workspace's cVariables become the dump's sections. False when either
    // file cannot be read (cVariables keep their contents).
    bool read(const std::string& folder, const std::string& name, ProjectWorkspace& workspace);

private:
    std::deque<CLineRecord> records_;
};

// The lines of a text as a reader with a 1024-byte buffer gets them: pieces
// of at most 1023 bytes, each ending after its line feed when that fits.
// Carriage returns before line feeds are dropped first, as text mode does.
class TextPieces {
public:
    explicit TextPieces(std::string_view text);
    // The next piece, line feed included; nothing at the end of the text.
    std::optional<std::string_view> next();

private:
    std::string text_;
    std::size_t position_ = 0;
};

} // namespace lumo
