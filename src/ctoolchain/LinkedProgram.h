#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Reading back what kvlink writes, for whatever runs a linked program on
// the simulator: the code words of its hex file and the symbols of its
// debug file.
namespace lumo::ctoolchain {

// The hex file's data records as words (low byte first), `words` long;
// words no record fills are erased (0x3FFF), words past the end ignored.
std::vector<std::uint16_t> hexWords(std::string_view hex, std::size_t words);

// The debug file's symbols: name → value (code labels in words, data in
// RAM addresses).
std::map<std::string, std::int64_t> debugSymbols(std::string_view cof);

} // namespace lumo::ctoolchain
