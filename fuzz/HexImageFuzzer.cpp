// Arbitrary bytes as the linker's Intel HEX file; the first byte picks the
// chip (class and ROM size).
#include "builder/HexImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    lumo::ChipRecord chip;
    chip.Class = (data[0] & 1) != 0 ? 55 : 52;
    chip.SubClass = (data[0] & 2) != 0 ? 7 : 1;
    chip.RomSize = 256 << ((data[0] >> 2) & 3);
    chip.InstructionWidth = chip.Class == 55 ? 16 : 14;
    lumo::HexImage image;
    const bool ok = lumo::readIntelHex(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), chip, image);
    if (image.file.bytes().size() != static_cast<std::size_t>(chip.RomSize) * 2)
        std::abort();
    if (ok && image.usedWords > static_cast<std::uint32_t>(chip.RomSize))
        std::abort();
    return 0;
}
