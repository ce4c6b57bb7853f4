#include "workspace/Version.h"

#include "LumoVersion.h"

namespace lumo {

std::string_view versionNumber() { return LUMO_VERSION; }

std::string versionLine(std::string_view program)
{
    std::string line = std::string(program) + ' ' + LUMO_VERSION;
    const std::string_view revision = LUMO_REVISION;
    if (!revision.empty())
        line += " (git " + std::string(revision) + ')';
    return line;
}

} // namespace lumo
