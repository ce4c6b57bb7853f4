#pragma once

#include "builder/BuildDriver.h"
#include "cli/Arguments.h"
#include "cli/ConsolePrompt.h"
#include "workspace/FrameSink.h"
#include "workspace/ProjectWorkspace.h"

#include <filesystem>
#include <ostream>
#include <string>

namespace lumo::cli {

// The build pane as text: code 1 replaces it, code 0 appends to it.
class PaneText : public FrameSink {
public:
    using FrameSink::send;
    void send(FrameCode code, const FrameMessage& message) override
    {
        if (code == FrameCode::ReplaceBuildText)
            text = message.text;
        else if (code == FrameCode::AppendBuildText)
            text += message.text;
    }
    std::string text;
};

// A workspace wired to the console, reading the chips it needs from the
// catalogue, with the build driver in place.
struct ConsoleSession {
    ConsolePrompt prompt;
    PaneText pane;
    BuildDriver builder;
    ProjectWorkspace workspace;

    ConsoleSession(const std::filesystem::path& installFolder, std::ostream& err) : prompt(err)
    {
        workspace.installFolder = installFolder.string();
        workspace.catalogueOnDemand = true;
        workspace.prompt = &prompt;
        workspace.mainWindow = &pane;
        workspace.builder = &builder;
    }

    // Opens the project as the Open Project command does, after its dialog.
    bool open(const std::string& path)
    {
        workspace.filePath = absolutePath(path);
        if (!workspace.load(workspace.filePath))
            return false;
        if (!builder.selectChip(workspace)) {
            workspace.close();
            return false;
        }
        workspace.publishState();
        workspace.notifyChanged();
        return true;
    }
};

} // namespace lumo::cli
