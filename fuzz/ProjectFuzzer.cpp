// Arbitrary bytes as a project file, opened the way the Open Project command
// opens one: read, validated, relocated and saved back.
#include "workspace/ProjectWorkspace.h"
#include "workspace/UserPrompt.h"

#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct SilentPrompt : lumo::UserPrompt {
    void showMessage(std::string_view, lumo::MessageIcon) override {}
    bool askYesNo(std::string_view) override { return false; }
    std::optional<lumo::FileChoice> chooseOpenFile(const lumo::FileDialogRequest&) override { return {}; }
    std::optional<lumo::FileChoice> chooseSaveFile(const lumo::FileDialogRequest&) override { return {}; }
    bool showProjectSheet(lumo::ProjectSheet&) override { return false; }
};

struct Setup {
    SilentPrompt prompt;
    lumo::ProjectWorkspace workspace;
    std::string path;

    Setup()
    {
        const auto folder = std::filesystem::temp_directory_path() / ("lumo-fuzz-project-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / "f.mpj").string();
        // A catalogue with one chip named "C" so that valid projects get far.
        const auto config = folder / "config";
        std::filesystem::create_directories(config);
        if (std::FILE* file = std::fopen((config / "C.xml").c_str(), "wb")) {
            std::fputs("<C><Name>C</Name><Class>52</Class><SubClass>1</SubClass></C>", file);
            std::fclose(file);
        }
        workspace.catalogue.load(folder);
        workspace.prompt = &prompt;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Setup setup;
    if (std::FILE* file = std::fopen(setup.path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    setup.workspace.filePath = setup.path;
    if (setup.workspace.load(setup.path))
        setup.workspace.save();
    return 0;
}
