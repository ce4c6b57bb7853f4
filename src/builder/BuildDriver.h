#pragma once

#include "asm/common/AssemblerRegistry.h"
#include "builder/CDebugInfo.h"
#include "builder/CToolchain.h"
#include "builder/ProcessRunner.h"
#include "builder/ProgramDatabase.h"
#include "optioncode/OptionWordBuilder.h"
#include "workspace/ProjectWorkspace.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace lumo {

// The process-wide registry of the built-in assemblers.
assembler::AssemblerRegistry& assemblerRegistry();

// Turns the open project into a program image with the built-in assembler
// of its chip class (or, for C projects, the external toolchain), reporting
// to the build pane through the workspace's frame.
class BuildDriver : public ProjectBuilder {
public:
    // Fills the assembler registry: sn-class, then the four families.
    BuildDriver();

    ProjectWorkspace* workspace = nullptr;
    assembler::AssemblerContext* assembler = nullptr;
    std::int32_t errorCount = 0;
    std::int32_t warningCount = 0;
    std::int32_t messageCount = 0;

    // Takes the assembler for the project's chip class and computes the
    // option words; shows "当前编译器不支持此MCU类型" and fails when there is
    // no assembler for the class.
    bool selectChip(ProjectWorkspace& project) override;
    void releaseAssembler() override;

    // Recomputes the assembler's option words from the project's choices
    // (kept as they were when no builder serves the chip).
    void refreshOptionWords();
    // The option code builder serving the chip, read once per chip class
    // and installation; none when no builder serves it.
    const OptionWordBuilder* optionBuilderFor(const ChipRecord& chip);

    bool buildAssembly();

    // The C build: compile every C and assembly source with the external
    // tools, link, dump the debug file, convert the HEX file into the image.
    bool buildC();
    // Where the code and the variables of the last C build lie.
    CDebugInfo cDebugInfo;
    // What the last build made, for the debugger: valid after a successful
    // build until the next build starts.
    ProgramDatabase program;

    // Ends the tool a C build is waiting for and skips the steps after it,
    // or ends an assembly between two lines; the build then fails with its
    // summary line. Safe from any thread. A request made before the build
    // starts holds for it; `buildProject` forgets it when the build ends,
    // and a window clears it before it starts a build.
    void stopBuild();
    void clearStopRequest();

    // Runs one tool with its console output in `outputFile`, recording the
    // command in obj/Build.sh first, and scans the output for messages when
    // the tool ran to its end. False when the record cannot be written.
    bool runBatch(const ToolCommand& command, const std::string& outputFile);

    // Scans a toolchain output file into the build pane and the counters.
    void readToolMessages(const std::string& path);

    // The build pane's text as the last build left it.
    const std::string& buildText() const { return buildText_; }

private:
    std::string buildText_;
    struct BuilderCache {
        std::string folder;
        std::int32_t chipClass = 0;
        std::int32_t subClass = 0;
        std::optional<OptionWordBuilder> builder;
        bool loaded = false;
    } optionBuilder_;
    ProcessCancel cancel_;
    std::atomic<bool> stopRequested_{false};

    void appendText(const std::string& text);
    void replaceText(const std::string& text);
    CBuildSetting cBuildSetting() const;
    void deleteOldImages() const;
    bool compileSources(const CBuildSetting& setting);
    bool linkProgram(const CBuildSetting& setting);
    bool convertImage(const CBuildSetting& setting, std::string& problem);
};

// The Build command's work on the workspace: build, record the outcome and
// the listing and header files, save the project.
bool buildProject(ProjectWorkspace& workspace, BuildDriver& driver);

// Opens a project without a window (lumo's commands, the debug adapter) as
// the Open Project command does after its dialog: the file, then its chip
// for the driver. False when it does not open, the message shown and the
// file and why explained to the workspace's prompt.
bool openProject(ProjectWorkspace& workspace, BuildDriver& driver, const std::string& path);

inline constexpr const char* noAssemblerText = "当前编译器不支持此MCU类型";
inline constexpr const char* cannotLaunchToolText = "Can't Launch Assembler";
inline constexpr const char* imageFailedText = "Fail to generate xbin file!\n";
inline constexpr const char* buildStoppedText = "Build stopped.\n";

} // namespace lumo
