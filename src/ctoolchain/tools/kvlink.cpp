// kvlink: the C toolchain's linker.
//   kvlink [-m] [-c] OBJECT... -o NAME -s SCRIPT [LIBRARY.lib]
// Places the objects (and the library members they need) on the chip of
// the linker script and writes NAME.hex, NAME.lst, NAME.map and NAME.cof.
//   kvlink --library OUTPUT.lib OBJECT...
// Puts objects together into a library.
#include "ctoolchain/Linker.h"
#include "ctoolchain/ToolSupport.h"

#include <iostream>
#include <string>
#include <vector>

using namespace lumo::ctoolchain;

namespace {

// Appends what one input holds to modules: a single module for an object, the members for a
// library. On failure it prints the message itself and leaves modules as it was, so a caller only
// has to give up.
bool readObjectFile(const std::string& given, std::vector<ObjectModule>& modules, bool library)
{
    const auto path = resolveCase(given);
    std::string text;
    // The path is tested first because the read dereferences it. A name that doesn't resolve and a
    // file that can't be read give the same message, with the name as typed.
    if (!path || !readTextFile(*path, text)) {
        std::cout << "kvlink: error: " << given << ": No such file or directory\n";
        return false;
    }
    std::string error;
    if (library) {
        std::vector<ObjectModule> members;
        if (!readLibrary(text, members, error)) {
            std::cout << "kvlink: error: " << given << ": " << error << "\n";
            return false;
        }
        // Members go over only after the whole library has parsed, so a bad library adds nothing.
        for (ObjectModule& member : members)
            modules.push_back(std::move(member));
        return true;
    }
    ObjectModule module;
    if (!readObject(text, module, error)) {
        std::cout << "kvlink: error: " << given << ": " << error << "\n";
        return false;
    }
    modules.push_back(std::move(module));
    return true;
}

int makeLibrary(int argc, char** argv)
{
    // The output is argv[2] and the objects start at argv[3], so a call without objects has an
    // argc of 3 and ends here.
    if (argc < 4) {
        std::cout << "kvlink: error: usage: kvlink --library OUTPUT.lib OBJECT...\n";
        return 1;
    }
    std::string library;
    for (int i = 3; i < argc; ++i) {
        // A fresh list for each object: a successful read leaves exactly one module in it, which
        // front() below relies on.
        std::vector<ObjectModule> modules;
        if (!readObjectFile(argv[i], modules, false))
            return 1;
        library += writeObject(modules.front());
    }
    // Written only after the last object was read, so a bad object leaves an existing library file
    // untouched.
    if (!writeTextFile(argv[2], library)) {
        std::cout << "kvlink: error: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Recognised only as the first argument; the option loop below has no case for it.
    if (argc > 1 && std::string(argv[1]) == "--library")
        return makeLibrary(argc, argv);
    LinkRequest request;
    std::string name, script;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-m" || argument == "-c")
            continue;
        // An -o or -s at the very end has no value to take, so it falls through to the unknown
        // option error. When one is repeated, the last value wins.
        if (argument == "-o" && i + 1 < argc)
            name = argv[++i];
        else if (argument == "-s" && i + 1 < argc)
            script = argv[++i];
        else if (argument.starts_with("-")) {
            std::cout << "kvlink: error: unknown option " << argument << "\n";
            return 1;
        } else if (!argument.empty())
            inputs.push_back(argument);
    }
    if (name.empty() || script.empty()) {
        std::cout << "kvlink: error: usage: kvlink OBJECT... -o NAME -s SCRIPT [LIBRARY.lib]\n";
        return 1;
    }
    std::string text, error;
    const auto scriptPath = resolveCase(script);
    if (!scriptPath || !readTextFile(*scriptPath, text)) {
        std::cout << "kvlink: error: " << script << ": No such file or directory\n";
        return 1;
    }
    if (!readLinkerScript(text, request.chip, error)) {
        std::cout << "kvlink: error: " << script << ": " << error << "\n";
        return 1;
    }
    for (const std::string& input : inputs) {
        // The length test asks for a name before the extension: ".lib" alone has 4 characters and
        // is read as an object, as is "x.Lib", since mixed case isn't matched.
        const bool library = input.size() > 4 && (input.ends_with(".lib") || input.ends_with(".LIB"));
        if (!readObjectFile(input, library ? request.library : request.objects, library))
            return 1;
    }
    LinkResult result;
    const bool ok = link(request, result);
    // Diagnostics are printed even when the link succeeds; only ok decides the exit status.
    for (const Diagnostic& diagnostic : result.errors)
        std::cout << diagnostic.format() << "\n";
    if (!ok)
        return 1;
    // The chain stops at the first write that fails, so a failed .map leaves .hex and .lst on disk
    // and .cof unwritten.
    const bool written = writeTextFile(name + ".hex", intelHex(result)) && writeTextFile(name + ".lst", listingText(result))
                         && writeTextFile(name + ".map", mapText(result, request.chip))
                         && writeTextFile(name + ".cof", cofText(result));
    if (!written) {
        std::cout << "kvlink: error: cannot write the outputs of " << name << "\n";
        return 1;
    }
    return 0;
}
