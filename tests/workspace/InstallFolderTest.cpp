#include "workspace/InstallFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace lumo {
namespace {

// The toolchain's folder: the IDE's choice first, then LUMO_TOOLCHAIN, then
// the install folder (an empty variable counts as none).
TEST(ToolchainFolder, ChoiceThenVariableThenInstallFolder)
{
    struct Case {
        const char* chosen;
        std::optional<std::string> variable;
        const char* expected;
    };
    const Case cases[] = {
        {"", std::nullopt, "/usr/share/lumo"},
        {"", "", "/usr/share/lumo"},
        {"", "/opt/tools", "/opt/tools"},
        {"/home/me/tools", "/opt/tools", "/home/me/tools"},
        {"/home/me/tools", std::nullopt, "/home/me/tools"},
    };
    const char* saved = std::getenv("LUMO_TOOLCHAIN");
    const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const Case& c : cases) {
        if (c.variable)
            setenv("LUMO_TOOLCHAIN", c.variable->c_str(), 1);
        else
            unsetenv("LUMO_TOOLCHAIN");
        EXPECT_EQ(toolchainFolder("/usr/share/lumo", c.chosen), std::filesystem::path(c.expected))
            << c.chosen << " / " << c.variable.value_or("(unset)");
    }
    if (before)
        setenv("LUMO_TOOLCHAIN", before->c_str(), 1);
    else
        unsetenv("LUMO_TOOLCHAIN");
}

} // namespace
} // namespace lumo
