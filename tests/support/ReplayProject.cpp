#include "support/ReplayProject.h"

namespace lumo::test {

namespace fs = std::filesystem;

fs::path replayDataFolder()
{
    return testDataFolder() / "builder/data/replay";
}

bool ReplayProject::setUp()
{
    fs::create_directory_symlink(binFolder() / "config", install / "config");
    fs::create_directory_symlink(binFolder() / "optioncode", install / "optioncode");
    fs::create_directories(install / "bin");
    for (const char* tool : {"kvcc", "kvasm", "kvlink", "kvvo"})
        fs::create_symlink(binFolder() / "lumo_replay_tool", install / "bin" / tool);
    install.write("lkr/LU5201.lkr", "");
    install.write("lib/LU5201.lib", "");
    install.write("replay/manifest", "chip LU5201\nname replay\nsource main.c\nsource util.c\n");
    for (const char* file : {"replay.hex", "replay.lst", "replay.cofv"})
        fs::copy_file(replayDataFolder() / file, install / "replay" / file);

    workspace.installFolder = install.path().string();
    workspace.catalogue.load(workspace.installFolder);
    workspace.prompt = &prompt;
    workspace.mainWindow = &frame;
    workspace.builder = &driver;
    workspace.name = "replay";
    workspace.folder = project.path().string();
    workspace.filePath = (project / "replay.mpj").string();
    workspace.language = languageC;
    workspace.currentChip = workspace.catalogue.find("LU5201");
    workspace.isOpen = 1;
    fs::create_directory(project / "obj");
    for (const char* name : {"main.c", "util.c"}) {
        fs::copy_file(replayDataFolder() / name, project / name);
        workspace.sourceFiles.push_back(source(name));
    }
    return workspace.currentChip != nullptr && driver.selectChip(workspace);
}

} // namespace lumo::test
