#include "builder/HexImage.h"

#include "asm/common/AssemblerContext.h"
#include "builder/CToolchain.h"

namespace lumo {

namespace {

int hexDigit(char character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    return -1;
}

// A piece of hexadecimal digits read as far as its characters allow: a
// piece that does not begin with a digit gives 0.
std::uint32_t hexPiece(std::string_view piece)
{
    std::uint32_t value = 0;
    for (const char character : piece) {
        const int digit = hexDigit(character);
        if (digit < 0)
            break;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

} // namespace

bool readIntelHex(std::string_view text, const ChipRecord& chip, HexImage& image)
{
    const std::int32_t wordSize = (chip.InstructionWidth + 7) / 8;
    const std::size_t romWords = chip.RomSize > 0 ? static_cast<std::size_t>(chip.RomSize) : 0;
    image.file = assembler::ImageBuffer(static_cast<std::size_t>(wordSize) * romWords, wordSize);
    image.file.fillWords(chip.Class == 55 ? 0x0000 : 0x3FFF);
    image.usedWords = 0;
    image.problem.clear();

    std::uint32_t base = 0;
    for (const std::string_view line : terminatedLines(text)) {
        if (line.empty() || line[0] != ':')
            return false;
        if (line.size() < 9)
            return false;
        const std::uint32_t count = hexPiece(line.substr(1, 2));
        const std::uint32_t address = hexPiece(line.substr(3, 4));
        const std::uint32_t type = hexPiece(line.substr(7, 2));
        if (line.size() < 9 + 2 * static_cast<std::size_t>(count))
            return false;
        const auto byteAt = [&](std::uint32_t index) {
            return static_cast<std::uint8_t>(hexPiece(line.substr(9 + 2 * index, 2)));
        };
        if (type == 1)
            break;
        if (type == 2 || type == 4) {
            const std::uint32_t high = count >= 2 ? byteAt(0) * 256u + byteAt(1) : 0;
            base = type == 2 ? high * 16 : high << 16;
            continue;
        }
        if (type == 3 || type == 5)
            continue;
        for (std::uint32_t i = 0; i < count; i += 2) {
            const std::uint64_t byteAddress = std::uint64_t{base} + address + i;
            const std::uint64_t word = byteAddress / 2;
            if (word >= romWords) {
                image.problem = assembler::format(
                    "The HEX file holds data at word 0x%llX, beyond the chip's ROM of 0x%zX words!\n",
                    static_cast<unsigned long long>(word), romWords);
                return false;
            }
            // An odd last byte fills the low half of its word only.
            const std::uint16_t high = i + 1 < count ? byteAt(i + 1) : image.file.wordAt(word) >> 8;
            image.file.storeWord(static_cast<std::int64_t>(word), static_cast<std::uint16_t>(high << 8 | byteAt(i)));
            image.usedWords = static_cast<std::uint32_t>(word + 1);
        }
    }
    return true;
}

bool writesOneKiloWordImage(const ChipRecord& chip, std::uint32_t usedWords)
{
    return chip.Class == 52 && (chip.SubClass == 7 || chip.SubClass == 10) && usedWords <= 1024;
}

} // namespace lumo
