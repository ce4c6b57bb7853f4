// kvcc: the C toolchain's compiler driver.
//   kvcc -V --verbose --use-non-free -mqz -pCHIP -Wa -IINCLUDE -IHEADER -o OBJECT
//        --std-c99 --i-code-in-asm -c SOURCE
// Runs the C compiler (libexec/sdcc under the toolchain folder) with a
// device entry made from the chip's linker script, translates its assembly
// to the chip's family assembly (kept beside the object as STEM.asm, the
// source markers naming SOURCE as given) and assembles that into OBJECT.
#include "builder/ProcessRunner.h"
#include "ctoolchain/FamilySource.h"
#include "ctoolchain/ToolSupport.h"
#include "ctoolchain/Translator.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

using namespace lumo::ctoolchain;
namespace fs = std::filesystem;

namespace {

// A scratch folder that goes with the run.
struct Scratch {
    // Empty when the folder could not be made; main() tests this before using it.
    fs::path path;
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "kvcc-XXXXXX").string();
        // mkdtemp() replaces the six X characters in the buffer itself, so the pattern holds the
        // real name only after it succeeds.
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~Scratch()
    {
        // With an error code remove_all() reports a failure without throwing a filesystem error,
        // which must not leave a destructor.
        std::error_code error;
        if (!path.empty())
            fs::remove_all(path, error);
    }
};

// Goes on searching behind the inserted text, so a replacement that contains the searched text is
// not replaced again. Changing "a" to "aa" in "aba" gives "aabaa" and ends.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // An empty search text is found at every position, and the loop would not end.
    if (from.empty())
        return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// Each step works on the result of the one before, and the first failure returns 1. Leaving by
// return matters: it runs the destructor of the scratch folder, which exit() would not do.
int main(int argc, char** argv)
{
    std::string chip, object, source;
    std::vector<std::string> compilerIncludes, assemblerIncludes;
    std::vector<std::string> passOn;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("-p") && argument.size() > 2)
            chip = argument.substr(2);
        else if (argument == "-o" && i + 1 < argc)
            object = argv[++i];
        else if (argument == "-Wa" && i + 1 < argc) {
            // The option after -Wa is taken as a whole argument. Only include folders are used
            // from it, and others are ignored without a message.
            const std::string option = argv[++i];
            if (option.starts_with("-I"))
                assemblerIncludes.push_back(option.substr(2));
        } else if (argument.starts_with("-I") && argument.size() > 2)
            compilerIncludes.push_back(argument.substr(2));
        else if (argument.starts_with("-D") || argument.starts_with("-U"))
            passOn.push_back(argument);
        else if (argument == "--std-c99" || argument == "--std-c11" || argument == "--std-sdcc99")
            passOn.push_back(argument);
        else if (argument == "-c" || argument == "-V" || argument == "--verbose" || argument == "--use-non-free"
                 || argument == "-mqz" || argument == "--i-code-in-asm")
            continue; // the driver's own choices below
        else if (argument.starts_with("-")) {
            std::cout << "kvcc: error: unknown option " << argument << "\n";
            return 1;
        } else
            source = argument;
    }
    if (chip.empty() || object.empty() || source.empty()) {
        std::cout << "kvcc: error: usage: kvcc -pCHIP -o OBJECT -c SOURCE\n";
        return 1;
    }
    const fs::path toolchain = toolchainFolder();
    const auto inputs = loadToolInputs("kvcc", toolchain, chip, source, std::cout);
    if (!inputs)
        return 1;
    const ChipMap* map = &inputs->map;
    // The compiler is given this exact string, and the replacements below search for it to bring
    // back the name the caller used.
    const fs::path realSource = fs::absolute(inputs->source);
    Scratch scratch;
    // The file lies in the scratch folder, which is passed to the compiler as an include folder
    // below.
    if (scratch.path.empty() || !writeTextFile(scratch.path / "pic14devices.txt", compilerDeviceEntry(*map))) {
        std::cout << "kvcc: error: cannot make a scratch folder\n";
        return 1;
    }
    const fs::path compiler = toolchain / "libexec" / "sdcc" / "bin" / "sdcc";
    // The notes from --i-code-in-asm are what the translator reads to find arguments sent to a
    // call through a pointer, so this option has to stay.
    std::vector<std::string> arguments{"-mpic14", "-p" + compilerDeviceName(*map), "--no-warn-non-free",
                                       "--i-code-in-asm", "--stack-size", "16", "-I" + scratch.path.string()};
    for (const std::string& include : compilerIncludes)
        arguments.push_back("-I" + include);
    // These folders serve twice: here for the compiler, and later in the assembler's request.
    for (const std::string& include : assemblerIncludes)
        arguments.push_back("-I" + include);
    arguments.insert(arguments.end(), passOn.begin(), passOn.end());
    const fs::path assembly = scratch.path / "compiled.asm";
    arguments.insert(arguments.end(), {"-S", "-o", assembly.string(), realSource.string()});
    const fs::path compilerOutput = scratch.path / "compiler.txt";
    const lumo::ProcessResult run =
        lumo::runProcess({compiler.string(), arguments, fs::current_path().string(), compilerOutput.string()});
    std::string messages;
    // Printed before the outcome is tested, so the compiler's own messages appear even when it
    // fails. If the file cannot be read, the start of the compiler is still judged by the outcome
    // below.
    readTextFile(compilerOutput, messages);
    // The compiler names the file it read; messages name the source as given.
    std::cout << replaceAll(messages, realSource.string(), source);
    if (run.outcome == lumo::ProcessOutcome::NotStarted) {
        std::cout << "kvcc: error: cannot run the compiler " << compiler.string() << "\n";
        return 1;
    }
    if (run.outcome != lumo::ProcessOutcome::Finished || run.exitCode != 0)
        return 1;
    std::string compiled;
    if (!readTextFile(assembly, compiled)) {
        std::cout << "kvcc: error: the compiler wrote no assembly\n";
        return 1;
    }
    // The quotes are part of the search, so only a complete quoted file name is changed, not a
    // longer path that begins with the same text.
    compiled = replaceAll(compiled, "\"" + realSource.string() + "\"", "\"" + source + "\"");
    const TranslationResult translated = translateCompilerAssembly(compiled, map->coreClass, map->subClass);
    for (const auto& [line, problem] : translated.sourceErrors)
        std::cout << source << ":" << line << ": error: " << problem << "\n";
    for (const std::string& problem : translated.errors)
        std::cout << source << ": error: translation of the compiler's line " << problem << "\n";
    if (!translated.errors.empty() || !translated.sourceErrors.empty())
        return 1;
    const fs::path objectPath = fs::absolute(object);
    fs::path familyAssembly = objectPath;
    familyAssembly.replace_extension(".asm");
    // Written only after the translation had no errors. The request below carries the same text in
    // memory as well as the path of this file.
    writeTextFile(familyAssembly, translated.text);

    AssembleRequest request;
    request.sourcePath = familyAssembly.string();
    request.text = translated.text;
    request.textGiven = true;
    request.coreClass = map->coreClass;
    request.subClass = map->subClass;
    request.includeDirs = assemblerIncludes;
    // Passes the source name as the caller gave it, not the path of the assembly, as the name
    // recorded for the object.
    if (!assembleToObject(request, source, objectPath, "kvcc", std::cout))
        return 1;
    return 0;
}
