#include "build/HexImage.h"

#include "asm/common/AssemblerContext.h"
#include "build/CToolchain.h"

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
    const std::size_t wordSize = static_cast<std::size_t>((chip.InstructionWidth + 7) / 8);
    const std::size_t romWords = chip.RomSize > 0 ? static_cast<std::size_t>(chip.RomSize) : 0;
    const std::uint16_t fill = chip.Class == 55 ? 0x0000 : 0x3FFF;
    image.file.assign(wordSize * romWords, 0);
    for (std::size_t word = 0; word < romWords; ++word) {
        image.file[word * wordSize] = static_cast<std::uint8_t>(fill & 0xFF);
        image.file[word * wordSize + 1] = static_cast<std::uint8_t>(fill >> 8);
    }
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
            std::uint8_t* target = image.file.data() + word * wordSize;
            target[0] = byteAt(i);
            // An odd last byte fills the low half of its word only.
            if (i + 1 < count)
                target[1] = byteAt(i + 1);
            image.usedWords = static_cast<std::uint32_t>(word + 1);
        }
    }
    return true;
}

std::uint16_t wordSum(const std::vector<std::uint8_t>& file, std::size_t bytes)
{
    std::uint32_t sum = 0;
    for (std::size_t offset = 0; offset + 1 < bytes && offset + 1 < file.size(); offset += 2)
        sum += static_cast<std::uint32_t>(file[offset] | (file[offset + 1] << 8));
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

bool writesOneKiloWordImage(const ChipRecord& chip, std::uint32_t usedWords)
{
    return chip.Class == 52 && (chip.SubClass == 7 || chip.SubClass == 10) && usedWords <= 1024;
}

} // namespace lumo
