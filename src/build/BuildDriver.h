#pragma once

#include "asm/common/AssemblerRegistry.h"
#include "optioncode/OptionWordBuilder.h"
#include "workspace/ProjectWorkspace.h"

#include <cstdint>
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
    const OptionBuilderSet& optionBuilders();

    bool buildAssembly();
    bool buildC();

private:
    OptionBuilderSet optionBuilders_;
    std::string optionBuildersFolder_;
    bool optionBuildersLoaded_ = false;

    void appendText(const std::string& text);
    void replaceText(const std::string& text);
};

// The Build command's work on the workspace: build, record the outcome and
// the listing and header files, save the project.
bool buildProject(ProjectWorkspace& workspace, BuildDriver& driver);

inline constexpr const char* noAssemblerText = "当前编译器不支持此MCU类型";

} // namespace lumo
