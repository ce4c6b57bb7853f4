#pragma once

#include "asm/common/AssemblerContext.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::assembler {

// The program image file of a build: 16-bit words stored low byte first.
class ImageBuffer {
public:
    ImageBuffer(std::size_t bytes, std::int32_t wordSize) : bytes_(bytes, 0), wordSize_(wordSize) {}

    std::vector<std::uint8_t>& bytes() { return bytes_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    void fillWords(std::uint16_t word);
    // Stores a word at a word address; false (nothing written) when the
    // address lies outside the buffer.
    bool storeWord(std::int64_t address, std::uint16_t word);
    std::uint16_t wordAt(std::size_t address) const;

    // Sum of the first `words` 16-bit words.
    std::uint32_t sumWords(std::size_t words) const;

private:
    std::vector<std::uint8_t> bytes_;
    std::int32_t wordSize_;
};

// The largest image a build allocates: a catalogue entry with an absurd ROM
// size fails the build instead of exhausting memory.
inline constexpr std::int64_t maximumImageBytes = std::int64_t{256} * 1024 * 1024;

// Gives the context a zeroed image of `words` program words (imageSize set);
// false, with no image, past the limit or when memory runs out.
bool allocateImage(AssemblerContext& context, std::int64_t words);

// Writes the bytes to the file, replacing it; false when it cannot be written.
bool writeBinaryFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The usage lines of the build report: ROM size, used and free words.
void addUsageReport(AssemblerContext& context);

// ", Option Code :0x%X" and " 0x%X" for each further word shown; words the
// context does not hold show as 0.
std::string optionCodeText(const AssemblerContext& context, std::size_t wordsShown);

inline constexpr const char* outOfMemoryText = "内存不足，无法创建目标文件";
inline constexpr const char* imageFileFailedText = "打开二进制文件失败";

// Fills the context's address tables from an instruction placed at `address`.
void recordInstructionAddress(AssemblerContext& context, const SourceLine& line, std::int32_t address);
// Gives every file of the build its (possibly empty) table and sorts them.
void sealLineAddresses(AssemblerContext& context);

} // namespace lumo::assembler
