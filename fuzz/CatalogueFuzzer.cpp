// Arbitrary bytes as a catalogue file named "F.xml".
#include "workspace/ChipCatalogue.h"
#include "xml/XmlDocument.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    lumo::xml::Document document;
    if (!document.parse(std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    const auto record = lumo::readChipRecord(document, "F");
    if (record) {
        // Touch every field so that a bad read shows up here.
        std::size_t total = record->Name.size() + record->Description.size();
        for (const auto& [name, chipRegister] : record->Registers)
            total += chipRegister.bits.size() + static_cast<std::size_t>(chipRegister.position);
        for (const auto& [name, option] : record->Options)
            total += option.choices.size();
        if (total == static_cast<std::size_t>(-1))
            return 1;
    }
    return 0;
}
