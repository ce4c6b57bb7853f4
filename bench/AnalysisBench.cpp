// The live analysis at size: a project of about 5,000 lines (a main file, two
// further sources and an include file, with macros, equ symbols, labels and
// comments) for the 4K-word chip of timer55, analysed again after a
// one-character edit of an unsaved text, as a pause in typing does; and the
// first analysis of the project, as a server's first diagnostics after a
// document opens.
#include "analysis/ProjectAnalysis.h"

#include "builder/BuildDriver.h"
#include "workspace/ProjectWorkspace.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace lumo;
namespace fs = std::filesystem;

std::string generated(int part, int lines)
{
    std::string text = "; part " + std::to_string(part) + " of a generated program\n";
    if (part == 0)
        text += "            include LU5501.ash\n            include shared.inc\n";
    for (int i = 0; static_cast<int>(std::count(text.begin(), text.end(), '\n')) < lines; ++i) {
        const std::string n = std::to_string(part) + "_" + std::to_string(i);
        text += "; step " + n + ": load, test and loop; every fourth step bumps a cell\n";
        text += "value" + n + "    equ     " + std::to_string(i % 200) + "\n";
        text += "label" + n + ":    mov     a,@value" + n + "\n";
        text += i % 4 == 0 ? "            bump    0x40\n" : "            nop\n";
        text += "            jbtc    FLAG\n";
        text += "            jmp     label" + n + "\n";
    }
    return text;
}

struct GeneratedProject {
    fs::path folder = fs::temp_directory_path() / "lumo-bench-analysis";
    ProjectWorkspace workspace;
    BuildDriver driver;
    analysis::AnalysisInput input;

    GeneratedProject()
    {
        fs::remove_all(folder);
        const fs::path bin = fs::path(LUMO_BIN_DIR);
        fs::copy(bin / "examples" / "timer55", folder, fs::copy_options::recursive);
        std::ofstream(folder / "shared.inc") << "FLAG        equ     [0x41].2\n"
                                                "bump        macro   cell\n            mov     a,cell\n"
                                                "            add     a,@1\n            mov     cell,a\n"
                                                "            endm\n";
        std::ofstream(folder / "main.asm") << "            org     0\n            jmp     label0_0\n"
                                           << generated(0, 1660);
        workspace.installFolder = bin.string();
        workspace.catalogue.load(bin);
        if (!workspace.load((folder / "timer55.mpj").string()))
            std::abort();
        for (int part = 1; part <= 2; ++part) {
            const fs::path file = folder / ("part" + std::to_string(part) + ".asm");
            // The sources are assembled one after another into one program:
            // the chip's names and the macro come from the first.
            std::ofstream(file) << "            org     " << part * 0x500 << "\n" << generated(part, 1660);
            workspace.sourceFiles.push_back(file.string());
        }
        input.chip = workspace.currentChip;
        input.name = workspace.name;
        input.folder = workspace.folder;
        input.sources = workspace.sourceFiles;
        input.includeDirs = {workspace.folder, workspace.installFolder + "/include"};
    }
    ~GeneratedProject() { fs::remove_all(folder); }

    std::size_t lines() const
    {
        std::size_t count = 0;
        for (const std::string& file : input.sources) {
            std::ifstream in(file);
            count += static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
        }
        return count;
    }
};

void BM_FirstAnalysis(benchmark::State& state)
{
    GeneratedProject project;
    state.counters["lines"] = static_cast<double>(project.lines());
    for (auto _ : state) {
        const analysis::Analysis found = analysis::analyse(project.input);
        if (!found.diagnostics.empty())
            state.SkipWithError((found.diagnostics.front().file + ":" + std::to_string(found.diagnostics.front().line) + " " + found.diagnostics.front().message).c_str());
        benchmark::DoNotOptimize(found.definitions.size());
    }
}
BENCHMARK(BM_FirstAnalysis)->Unit(benchmark::kMillisecond);

void BM_AnalysisAfterAOneCharacterEdit(benchmark::State& state)
{
    GeneratedProject project;
    const std::string path = analysis::canonicalPath(project.input.sources.front());
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::size_t at = text.find("jmp     label0_1");
    state.counters["lines"] = static_cast<double>(project.lines());
    bool odd = false;
    for (auto _ : state) {
        // A digit typed and taken away in turn.
        text[at + 16] = odd ? '1' : '2';
        odd = !odd;
        project.input.overlay[path] = text;
        const analysis::Analysis found = analysis::analyse(project.input);
        benchmark::DoNotOptimize(found.diagnostics.size());
    }
}
BENCHMARK(BM_AnalysisAfterAOneCharacterEdit)->Unit(benchmark::kMillisecond);

} // namespace
