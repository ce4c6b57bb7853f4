// lumo update against the virtual emulator: the Update command's flow from
// a script, with progress, ok or failed.
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

using test::ProcessResult;

TEST(LumoUpdate, UpdatesTheVirtualEmulatorOrSaysWhy)
{
    test::TempFolder temp;
    const std::string firmware = temp.write("new.QZE", std::string(5000, '\x5A')).string();
    const std::string empty = temp.write("empty.QZE", "").string();
    const struct {
        std::string emulator;
        std::string file;
        int exitCode;
        std::string out;
    } cases[] = {
        {"virtual", firmware, 0, "ok\n"},
        {"virtual,kind=mtp", firmware, 0, "ok\n"},
        // Every answer behind stray bytes: found again each time.
        {"virtual,fault=shift", firmware, 0, "ok\n"},
        // The version query fails: no kind is known.
        {"virtual,fault=nak", firmware, 1, "message: 请连接仿真工具\nfailed\n"},
        // Nothing is sent for an empty file.
        {"virtual", empty, 1, "message: 打开固件文件失败\n  " + empty + ": the firmware file is empty\nfailed\n"},
        // A transfer fails midway (a seeded run of dropped answers): the
        // request that failed and how, under the message.
        {"virtual,fault=drop:0.02,seed=3", firmware, 1, "message: 固件升级失败\n  write firmware (C1): time-out\nfailed\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = test::runLumo({"update", c.file, "--emulator", c.emulator});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.emulator;
        EXPECT_EQ(result.out, c.out) << c.emulator;
    }
    const ProcessResult progress = test::runLumo({"update", firmware, "--emulator", "virtual"});
    EXPECT_NE(progress.err.find("firmware write: 4096/5000 bytes\n"), std::string::npos) << progress.err;
    EXPECT_NE(progress.err.find("firmware write: 5000/5000 bytes\n"), std::string::npos) << progress.err;
    EXPECT_NE(progress.err.find("firmware verify: 5000/5000 bytes\n"), std::string::npos) << progress.err;

    // A missing file is a usage error, as for every command.
    const ProcessResult missing = test::runLumo({"update", (temp / "missing.QZE").string(), "--emulator", "virtual"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("no such file: " + (temp / "missing.QZE").string()), std::string::npos) << missing.err;

    const ProcessResult bad = test::runLumo({"update", firmware, "--emulator", "virtual,colour=red"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("unknown setting 'colour'"), std::string::npos) << bad.err;
    // A bad value says what a good one looks like.
    const ProcessResult version = test::runLumo({"update", firmware, "--emulator", "virtual,version=1.0"});
    EXPECT_EQ(version.exitCode, 2);
    EXPECT_NE(version.err.find("bad value '1.0' for version: expected 14 characters such as 0.1.5.0-230315"),
              std::string::npos)
        << version.err;
}

} // namespace
} // namespace lumo
