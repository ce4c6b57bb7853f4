#include "workspace/InstallFolder.h"

#include "support/TempFolder.h"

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
    // An installation without the toolchain's package.
    test::TempFolder root;
    const std::filesystem::path install = root / "share/lumo";
    std::filesystem::create_directories(install);
    const std::string installText = install.string();
    const Case cases[] = {
        {"", std::nullopt, installText.c_str()},
        {"", "", installText.c_str()},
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
        EXPECT_EQ(toolchainFolder(install, c.chosen), std::filesystem::path(c.expected))
            << c.chosen << " / " << c.variable.value_or("(unset)");
    }
    // With the toolchain's package beside it, that is the default; tools in
    // the install folder itself (the build tree) come first.
    unsetenv("LUMO_TOOLCHAIN");
    root.write("lib/lumo/c-toolchain/bin/kvcc", "");
    EXPECT_EQ(toolchainFolder(install), root / "lib/lumo/c-toolchain");
    EXPECT_EQ(toolchainFolder(install, "/home/me/tools"), std::filesystem::path("/home/me/tools"));
    root.write("share/lumo/bin/kvcc", "");
    EXPECT_EQ(toolchainFolder(install), install);
    if (before)
        setenv("LUMO_TOOLCHAIN", before->c_str(), 1);
    else
        unsetenv("LUMO_TOOLCHAIN");
}

} // namespace
} // namespace lumo
