#pragma once

#include "asm/common/ImageFile.h"
#include "workspace/ChipRecord.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// The program image of a C build, made from the linker's Intel HEX file.
struct HexImage {
    // The image file: one little-endian 16-bit word per ROM word, filled
    // with 0x3FFF (0x0000 for class 55 chips) where the HEX file holds nothing.
    assembler::ImageBuffer file{0, 2};
    // Word address after the last word read (the last record read decides).
    std::uint32_t usedWords = 0;
    // Why the conversion failed, when there is something to tell the user.
    std::string problem;
};

// Reads Intel HEX text into a fresh image for the chip. Only lines ended by
// a line feed are read. Data records store their bytes in pairs (low byte
// first) at their byte address halved; type 1 ends the file; address
// records (types 2 to 5) carry no data, and the extended addresses of types
// 2 and 4 move the records that follow. Record checksums are not checked.
// False when a line does not begin with ":", ends before its data, or holds
// data beyond the chip's ROM (nothing is written outside the image).
bool readIntelHex(std::string_view text, const ChipRecord& chip, HexImage& image);

// Chips of class 52, sub-class 7 or 10, also get the first half of the
// image as a 1K file when the program uses at most 1024 words.
bool writesOneKiloWordImage(const ChipRecord& chip, std::uint32_t usedWords);

} // namespace lumo
