#pragma once

#include "builder/BuildDriver.h"
#include "support/RecordingPrompt.h"
#include "support/TempFolder.h"
#include "workspace/ProjectWorkspace.h"

namespace lumo::test {

// The C project of main.c and util.c (builder/data/replay) on a class 52
// chip, in a temporary folder, with an install folder whose C toolchain is
// the replay tool: it checks the build driver's command lines and plays the
// recorded outputs, whose code is a translation into our core's code.
struct ReplayProject {
    TempFolder install;
    TempFolder project;
    RecordingPrompt prompt;
    RecordingFrameSink frame;
    BuildDriver driver;
    ProjectWorkspace workspace;

    // Sets the project up (the chip selected, nothing built); false when
    // something of the install is missing.
    bool setUp();
    // The project's path of a source file (main.c, util.c).
    std::string source(const char* name) const { return (project / name).string(); }
};

std::filesystem::path replayDataFolder();

} // namespace lumo::test
