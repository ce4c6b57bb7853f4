#pragma once

#include "workspace/BreakpointSet.h"
#include "workspace/ChipCatalogue.h"
#include "workspace/TextOrder.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

class FrameSink;
class UserPrompt;
class ProjectWorkspace;

namespace xml {
class Document;
}

// The build driver as the workspace sees it.
class ProjectBuilder {
public:
    virtual ~ProjectBuilder() = default;
    // Takes the assembler for the project's chip and computes the option
    // words; false (after its message) when the chip class has none.
    virtual bool selectChip(ProjectWorkspace& workspace) = 0;
    virtual void releaseAssembler() = 0;
};

// The open editor documents as the workspace sees them.
class DocumentSet {
public:
    virtual ~DocumentSet() = default;
    virtual void closeAllDocuments() = 0;
    // Forgets the modification times known for open files.
    virtual void clearModificationTimes() {}
    // Opens the file in an editor, or brings its editor to the front; false
    // when it cannot be opened.
    virtual bool openDocument(const std::string& path)
    {
        (void)path;
        return true;
    }
};

// A data section of the last C build.
struct CDataSection {
    std::string name;
    std::int32_t size = 0;
    std::int32_t address = 0;
    bool isUserVariable = false;
};

// Option name to chosen choice text.
using OptionValueMap = std::map<std::string, std::string, Utf16Less>;

inline constexpr std::int32_t languageAssembly = 1;
inline constexpr std::int32_t languageC = 2;

// The one open project (or none) and its project file.
class ProjectWorkspace {
public:
    std::int32_t isOpen = 0;
    std::int32_t lastBuildOk = 0;
    std::int32_t building = 0;
    std::int32_t debugging = 0;
    std::string installFolder;
    // The C toolchain's folder the user chose in the IDE; empty for the
    // folder LUMO_TOOLCHAIN names, or else the install folder.
    std::string toolchainFolder;
    std::string name;
    std::string filePath;
    std::string folder;
    const ChipRecord* currentChip = nullptr;
    ChipCatalogue catalogue;
    // When set, the catalogue is not read whole: findChip reads the chips it
    // is asked for from `installFolder`, as a command that works on one
    // project needs only that project's chip.
    bool catalogueOnDemand = false;
    std::vector<std::string> sourceFiles;
    std::vector<std::string> headerFiles;
    std::vector<std::string> listingFiles;
    OptionValueMap optionValues;
    // 1 assembly, 2 C; 0 when the project file lacks the field (treated as assembly).
    std::int32_t language = 0;
    FrameSink* mainWindow = nullptr;
    ProjectBuilder* builder = nullptr;
    BreakpointSet breakpoints;
    std::uint8_t previousInstructionSet = 0;
    std::map<std::string, CDataSection, Utf16Less> cVariables;

    // Where messages go, and the editor documents that opening a project closes.
    UserPrompt* prompt = nullptr;
    DocumentSet* documents = nullptr;

    // Writes the project file at `filePath`. The old file stays untouched
    // until the new one is complete on disk.
    bool save() const;

    // Reads the project file at `path` (the caller has set `filePath`).
    // Shows the failure message and leaves the project closed on failure.
    bool load(const std::string& path);
    // Why the last project could not be opened, in a few words beyond the
    // message shown ("the file does not exist", ...); empty after a
    // project opened.
    std::string openProblem;
    // The message shown for it.
    std::string openMessage;

    void close();
    const ChipRecord* findChip(std::string_view chipName);
    void publishState() const;
    void notifyChanged() const;

    bool isCProject() const { return language == languageC; }

    // The project file's content as written by `save`.
    xml::Document toDocument() const;

private:
    bool readDocument(xml::Document& document, const std::string& path);
    void fail(std::string_view message, std::string problem);
};

// Everything before the last path separator of `path`.
std::string folderOfPath(std::string_view path);

// `text` with every occurrence of `from` replaced by `to` (case-sensitive).
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

} // namespace lumo
