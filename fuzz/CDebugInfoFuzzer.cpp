// Arbitrary bytes as the C listing and object dump. The input is split at
// its first NUL byte: the listing before it, the dump after it.
#include "builder/CDebugInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view listing = input.substr(0, split);
    const std::string_view dump = split == std::string_view::npos ? input : input.substr(split + 1);

    lumo::CDebugInfo info;
    info.readListing(listing);
    std::size_t total = 0;
    for (const auto& [file, lines] : info.cFileLines) {
        for (const auto& [number, record] : lines) {
            if (record == nullptr || record->line != number)
                std::abort();
            total += record->fileText.size() + record->sourceText.size() + record->function.size();
            for (const lumo::CCodeEntry& entry : record->code)
                total += entry.text.size();
        }
    }
    for (const auto& [address, record] : info.cAddressLines)
        total += record->sourceText.size() + address;
    const lumo::CDataSectionMap sections = info.readDump(dump);
    for (const auto& [name, section] : sections)
        total += section.name.size() + name.size();
    return total == static_cast<std::size_t>(-1) ? 1 : 0;
}
