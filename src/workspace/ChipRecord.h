#pragma once

#include "workspace/TextOrder.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lumo {

struct RegisterBit {
    std::string name;
    std::int32_t index = 0;
};

struct ChipRegister {
    std::string name;
    std::int32_t address = 0;
    // 0-based place among the register elements of the catalogue file; the
    // register map itself is ordered by name.
    std::int32_t position = 0;
    std::vector<RegisterBit> bits;
};

struct OptionChoice {
    // 0-based place among the option's choices in the catalogue file.
    std::int32_t position = 0;
    std::string name;
    std::int32_t value = 0;
};

struct ChipOption {
    std::string name;
    // The choice a new project starts with (the file's `default` attribute).
    std::string defaultChoice;
    // Passed on unchanged to the option page ("value" means free text).
    std::string type;
    std::map<std::string, OptionChoice, Utf16Less> choices;
};

// One MCU model as its catalogue file describes it. Field names are the
// element names of the file.
struct ChipRecord {
    std::string Name;
    std::int32_t Index = 0;
    std::int32_t Class = 0;
    std::int32_t SubClass = 0;
    std::string Type;
    std::int32_t Kvcc = 0;
    std::int32_t InstructionWidth = 0;
    std::int32_t reserved = 0; // not read from the file
    std::int32_t RomSize = 0;
    std::int32_t RamBase = 0;
    std::int32_t RamSize = 0;
    std::int32_t OptionSize = 0;
    std::int32_t EepromSize = 0;
    std::string Package;
    double Vdd = 0.0;
    double Vpp = 0.0;
    std::string Description;
    std::map<std::string, ChipRegister, Utf16Less> Registers;
    std::map<std::string, ChipOption, Utf16Less> Options;

    // Class and sub-class as one decimal code: class 52, sub-class 7 is 5207.
    std::int32_t classCode() const { return Class * 100 + SubClass; }
};

} // namespace lumo
