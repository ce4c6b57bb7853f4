// lumo debug against the virtual emulator: the Debug menu from a script on
// the examples of every emulated class.
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

ProcessResult debugScript(const test::TempFolder& temp, const std::string& example, const std::string& emulator,
                          const std::string& script)
{
    if (!fs::exists(temp / example))
        fs::copy(test::binFolder() / "examples" / example, temp / example);
    const fs::path file = temp.write(example + ".script", script);
    return test::runProcess(test::binFolder() / "lumo", {"debug", (temp / example / (example + ".mpj")).string(),
                                                         "--emulator", emulator, "--script", file.string()});
}

TEST(LumoDebug, StartsStepsAndResetsEveryEmulatedClass)
{
    test::TempFolder temp;
    const std::regex where(R"(pc=0x[0-9A-F]{4} file=\S+main\.asm line=\d+)");
    for (const char* example : {"blink41", "blink52", "table53", "timer55"}) {
        const ProcessResult result = debugScript(temp, example, "virtual",
                                                 "start\nwhere\nstep\nwait\nwhere\nreset\nwait\nwhere\nstatus\nstop\n");
        ASSERT_EQ(result.exitCode, 0) << example << result.out << result.err;
        const std::vector<std::string> output = lines(result.out);
        ASSERT_EQ(output.size(), 10u) << example << "\n" << result.out;
        EXPECT_EQ(output[0], "ok") << example;
        EXPECT_TRUE(std::regex_match(output[1], where)) << example << ": " << output[1];
        EXPECT_EQ(output[2], "ok") << example;
        EXPECT_NE(output[4], output[1]) << example; // the step moved on
        EXPECT_EQ(output[7], output[1]) << example; // reset: one step after it again
        EXPECT_TRUE(output[8].starts_with("USB Link: On--")) << example << ": " << output[8];
        EXPECT_NE(output[8].find("ICE Status: Break"), std::string::npos) << example;
        EXPECT_EQ(output[9], "ok") << example;
    }
}

TEST(LumoDebug, BreakpointsRunToCursorAndWatches)
{
    test::TempFolder temp;
    const ProcessResult result = debugScript(temp, "blink52", "virtual",
                                             "bp main.asm:42   # btc P60\n"
                                             "start\nrun\nwait\nwhere\n"
                                             "reg STATUS\nwatch FLAGS\nwatch nothing_here\n"
                                             "clearbp\ncursor main.asm:40\nwait\nwhere\n"
                                             "freerun\nbreak\nwait\nstop\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> output = lines(result.out);
    ASSERT_EQ(output.size(), 16u) << result.out;
    EXPECT_EQ(output[0], "ok");
    EXPECT_EQ(output[4], "pc=0x0019 file=" + (temp / "blink52" / "main.asm").string() + " line=42");
    EXPECT_TRUE(std::regex_match(output[5], std::regex("[0-9A-F]{2}"))) << output[5];
    EXPECT_EQ(output[6], "00");
    EXPECT_EQ(output[7], "Unknown symbols");
    EXPECT_EQ(output[11], "pc=0x0014 file=" + (temp / "blink52" / "main.asm").string() + " line=40");
    EXPECT_EQ(output[14], "ok");
}

TEST(LumoDebug, RefusedStarts)
{
    test::TempFolder temp;
    const struct {
        const char* example;
        const char* emulator;
        const char* message;
    } cases[] = {
        {"pages54", "virtual", "message: Current MCU type not supported"},
        {"blink52", "virtual,kind=mtp", "message: IDE Type Err!"},
        {"timer55", "virtual,kind=otp", "message: IDE Type Err!"},
        {"blink52", "virtual,board=6", "message: 请更换仿真上板KV01或KV03"},
        {"blink52", "virtual,version=0.1.5.0-220101", "message: 请升级固件！"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = debugScript(temp, c.example, c.emulator, "start\nstep\n");
        EXPECT_EQ(result.exitCode, 1) << c.example << " " << c.emulator;
        EXPECT_EQ(result.out, std::string(c.message) + "\nfailed\nfailed\n") << c.example << " " << c.emulator;
    }
}

} // namespace
} // namespace lumo
