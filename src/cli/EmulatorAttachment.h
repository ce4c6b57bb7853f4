#pragma once

#include "emulator/EmulatorLink.h"
#include "emulator/Transport.h"
#include "sim/VirtualEmulator.h"

#include <memory>
#include <optional>
#include <string>

namespace lumo::cli {

// The emulator a command talks to: the virtual one of an
// "--emulator virtual[,key=value...]" option, or the one on the USB; the
// link to it, identified as the IDE's arrival handler does.
class EmulatorAttachment {
public:
    // `option`: the --emulator value, none for the USB emulator.
    // `defaultKind`, when given, is the kind the virtual emulator takes unless the
    // settings name one. False (with `error`) for a bad option.
    bool attach(const std::optional<std::string>& option, std::optional<sim::DeviceKind> defaultKind,
                std::string& error);

    emulator::EmulatorLink& link() { return *link_; }
    emulator::IceLink& ice() { return *ice_; }

private:
    std::unique_ptr<sim::VirtualEmulator> device_;
    std::unique_ptr<emulator::Transport> transport_;
    std::unique_ptr<emulator::IceLink> ice_;
    std::unique_ptr<emulator::EmulatorLink> link_;
};

} // namespace lumo::cli
