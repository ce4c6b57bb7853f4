// Arbitrary bytes through the C toolchain: the first byte picks the chip's
// core (bits 0-1: class 52, 53 or 55) and what the rest is (bits 2-3):
// family assembly for kvasm, the compiler's assembly for the translator and
// then kvasm, or objects for kvlink. Whatever assembles is linked; a link
// that succeeds must give outputs that read back.
#include "ctoolchain/FamilySource.h"
#include "ctoolchain/Linker.h"
#include "ctoolchain/ObjectModule.h"
#include "ctoolchain/Translator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    using namespace lumo::ctoolchain;
    static constexpr std::int32_t classes[] = {52, 53, 55, 52};
    ChipMap chip;
    chip.name = "FUZZ";
    chip.coreClass = classes[data[0] & 3];
    chip.subClass = 1;
    chip.romLast = chip.coreClass == 55 ? 0xFFF : 0x7FF;
    chip.ramFirst = chip.coreClass == 55 ? 0x20 : 0x10;
    chip.ramLast = chip.coreClass == 55 ? 0xFF : 0x4F;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    LinkRequest request{chip, {}, {}};
    const int what = (data[0] >> 2) & 3;
    if (what == 2) {
        std::string error;
        if (!readLibrary(text, request.objects, error))
            return 0;
    } else {
        std::string source = text;
        if (what == 1) {
            const TranslationResult translated = translateCompilerAssembly(text, chip.coreClass, chip.subClass);
            source = translated.text;
        }
        ObjectModule module;
        std::vector<Diagnostic> diagnostics;
        if (!assembleFamilySource({"/nonexistent/FUZZ.ASM", source, true, chip.coreClass, chip.subClass, {}}, module,
                                  diagnostics))
            return 0;
        // The object must read back as it was written.
        ObjectModule again;
        std::string error;
        if (!readObject(writeObject(module), again, error) || writeObject(again) != writeObject(module))
            std::abort();
        request.objects.push_back(std::move(module));
    }
    LinkResult result;
    if (!link(request, result))
        return 0;
    if (result.words.size() != static_cast<std::size_t>(chip.romLast + 1) || result.used.size() != result.words.size())
        std::abort();
    std::string dump, error;
    if (!cofDump(cofText(result), dump, error))
        std::abort();
    return intelHex(result).empty() || listingText(result).empty() ? 1 : 0;
}
