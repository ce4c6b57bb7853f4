// Start-up and project-open costs: reading the shipped chip catalogue, and
// saving and reopening a project with many files.
#include "workspace/ProjectWorkspace.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

void loadShippedCatalogue(benchmark::State& state)
{
    for (auto _ : state) {
        lumo::ChipCatalogue catalogue;
        catalogue.load(LUMO_RESOURCES);
        benchmark::DoNotOptimize(catalogue.size());
    }
}
BENCHMARK(loadShippedCatalogue)->Unit(benchmark::kMillisecond);

void saveAndOpenProject(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / "lumo-bench-project";
    std::filesystem::create_directories(folder);
    lumo::ProjectWorkspace workspace;
    workspace.catalogue.load(LUMO_RESOURCES);
    workspace.name = "bench";
    workspace.folder = folder.string();
    workspace.filePath = (folder / "bench.mpj").string();
    workspace.currentChip = &workspace.catalogue.begin()->second;
    workspace.language = lumo::languageAssembly;
    for (int i = 0; i < state.range(0); ++i)
        workspace.sourceFiles.push_back(workspace.folder + "/src/file" + std::to_string(i) + ".asm");
    for (const auto& [name, option] : workspace.currentChip->Options)
        workspace.optionValues[name] = option.defaultChoice;

    for (auto _ : state) {
        workspace.save();
        workspace.load(workspace.filePath);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::filesystem::remove_all(folder);
}
BENCHMARK(saveAndOpenProject)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
