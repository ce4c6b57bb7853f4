#include "ctoolchain/ChipMap.h"
#include "ctoolchain/Text.h"

#include "emulator/ChipProfile.h"
#include "workspace/ChipRecord.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace lumo::ctoolchain {

std::optional<ChipMap> chipMapFor(const ChipRecord& chip)
{
    if (chip.Kvcc != 1 || chip.Class < 52 || chip.Class > 55)
        return std::nullopt;
    const emulator::ChipProfile* profile = emulator::chipProfile(chip.Class, chip.SubClass);
    if (!profile)
        return std::nullopt;
    ChipMap map;
    map.name = chip.Name;
    map.coreClass = chip.Class;
    map.subClass = chip.SubClass;
    map.romFirst = 0;
    map.romLast = chip.RomSize - 1;
    map.interruptVector = profile->interruptVector;
    map.ramFirst = std::max<std::int64_t>(chip.RamBase, profile->ramWindow.first);
    map.ramLast = static_cast<std::int64_t>(profile->ramWindow.first + profile->ramWindow.bytes) - 1;
    // The compiler's register operands reach 256 bytes at most.
    map.ramLast = std::min<std::int64_t>(map.ramLast, 0xFF);
    if (map.ramLast < map.ramFirst || chip.RomSize <= 0)
        return std::nullopt;
    return map;
}


std::string writeLinkerScript(const ChipMap& map)
{
    std::string out = "# Linker script of the C toolchain for " + map.name + ", made from the chip catalogue.\n";
    out += "chip " + map.name + " " + std::to_string(map.coreClass) + " " + std::to_string(map.subClass) + "\n";
    out += "rom " + hex(map.romFirst) + " " + hex(map.romLast) + "\n";
    out += "vector reset " + hex(map.resetVector) + "\n";
    out += "vector interrupt " + hex(map.interruptVector) + "\n";
    out += "ram " + hex(map.ramFirst) + " " + hex(map.ramLast) + "\n";
    return out;
}

bool readLinkerScript(std::string_view text, ChipMap& map, std::string& error)
{
    map = {};
    std::istringstream lines{std::string(text)};
    std::string line;
    int number = 0;
    bool haveChip = false, haveRom = false, haveRam = false;
    const auto number64 = [](const std::string& word, std::int64_t& value) {
        try {
            std::size_t used = 0;
            value = std::stoll(word, &used, 0);
            return used == word.size();
        } catch (...) {
            return false;
        }
    };
    while (std::getline(lines, line)) {
        ++number;
        if (const std::size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string keyword, a, b, c;
        words >> keyword >> a >> b >> c;
        if (keyword.empty())
            continue;
        const auto fail = [&] {
            error = "linker script line " + std::to_string(number) + ": " + line;
            return false;
        };
        if (keyword == "chip") {
            std::int64_t coreClass = 0, subClass = 0;
            if (a.empty() || !number64(b, coreClass) || !number64(c, subClass))
                return fail();
            map.name = a;
            map.coreClass = static_cast<std::int32_t>(coreClass);
            map.subClass = static_cast<std::int32_t>(subClass);
            haveChip = true;
        } else if (keyword == "rom" || keyword == "ram") {
            std::int64_t first = 0, last = 0;
            if (!number64(a, first) || !number64(b, last) || last < first)
                return fail();
            (keyword == "rom" ? map.romFirst : map.ramFirst) = first;
            (keyword == "rom" ? map.romLast : map.ramLast) = last;
            (keyword == "rom" ? haveRom : haveRam) = true;
        } else if (keyword == "vector") {
            std::int64_t address = 0;
            if (!number64(b, address) || (a != "reset" && a != "interrupt"))
                return fail();
            (a == "reset" ? map.resetVector : map.interruptVector) = address;
        } else {
            return fail();
        }
    }
    if (!haveChip || !haveRom || !haveRam) {
        error = "linker script without chip, rom and ram lines";
        return false;
    }
    return true;
}

std::string compilerDeviceName(const ChipMap& map)
{
    std::string name = map.name;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

std::string compilerDeviceEntry(const ChipMap& map)
{
    const std::int64_t words = map.romLast - map.romFirst + 1;
    std::string out = "processor " + compilerDeviceName(map) + "\n";
    out += "\tprogram\t" + std::to_string(words) + "\n";
    out += "\tdata\t" + std::to_string(map.ramLast - map.ramFirst + 1) + "\n";
    out += "\teeprom\t0\n";
    out += "\tio\t16\n";
    out += "\tmaxram\t" + hex(map.ramLast) + "\n";
    out += "\tbankmsk\t0x00\n";
    out += "\tregmap\t0x00 0x00 0x02 0x03 0x04\n";
    out += "\tmemmap\t" + hex(map.ramFirst) + " " + hex(map.ramLast) + " 0x000\n";
    return out;
}

} // namespace lumo::ctoolchain
