// lumo debug against the virtual emulator: the Debug menu from a script on
// the examples of every emulated class.
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

ProcessResult debugScript(const test::TempFolder& temp, const std::string& example, const std::string& emulator,
                          const std::string& script, const std::vector<std::string>& more = {})
{
    if (!fs::exists(temp / example))
        fs::copy(test::binFolder() / "examples" / example, temp / example);
    const fs::path file = temp.write(example + ".script", script);
    std::vector<std::string> arguments{"debug", (temp / example / (example + ".mpj")).string(), "--emulator", emulator,
                                       "--script", file.string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return test::runProcess(test::binFolder() / "lumo", arguments);
}

TEST(LumoDebug, StartsStepsAndResetsEveryEmulatedClass)
{
    test::TempFolder temp;
    const std::regex where(R"(pc=0x[0-9A-F]{4} file=\S+main\.asm line=\d+)");
    for (const char* example : {"blink41", "blink52", "table53", "pages54", "timer55"}) {
        const ProcessResult result = debugScript(temp, example, "virtual",
                                                 "start\nwhere\nstep\nwait\nwhere\nreset\nwait\nwhere\nstatus\nstop\n");
        ASSERT_EQ(result.exitCode, 0) << example << result.out << result.err;
        const std::vector<std::string> output = test::splitLines(result.out);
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
    const std::vector<std::string> output = test::splitLines(result.out);
    ASSERT_EQ(output.size(), 16u) << result.out;
    EXPECT_EQ(output[0], "ok");
    EXPECT_EQ(output[4], "pc=0x0019 file=" + (temp / "blink52" / "main.asm").string() + " line=42");
    EXPECT_TRUE(std::regex_match(output[5], std::regex("[0-9A-F]{2}"))) << output[5];
    EXPECT_EQ(output[6], "00");
    EXPECT_EQ(output[7], "Unknown symbols");
    EXPECT_EQ(output[11], "pc=0x0014 file=" + (temp / "blink52" / "main.asm").string() + " line=40");
    EXPECT_EQ(output[14], "ok");
}

TEST(LumoDebug, StepOverAndOutOfACallAndEditAWatch)
{
    test::TempFolder temp;
    const ProcessResult result = debugScript(temp, "table53", "virtual",
                                             "start\ncursor main.asm:29\nwait\nwhere\n"   // call lookup
                                             "over\nwait\nwhere\n"
                                             "cursor main.asm:29\nwait\nstep\nwait\nwhere\n"
                                             "out\nwait\nwhere\n"
                                             "set PATTERN 3C\nwatch PATTERN\nwatch DONE\nset nothing_here 1\nstop\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> output = test::splitLines(result.out);
    ASSERT_EQ(output.size(), 21u) << result.out;
    const std::string file = " file=" + (temp / "table53" / "main.asm").string();
    EXPECT_TRUE(output[3].ends_with(file + " line=29")) << output[3];
    EXPECT_TRUE(output[6].ends_with(file + " line=30")) << output[6];
    EXPECT_TRUE(output[11].ends_with(file + " line=41")) << output[11];
    EXPECT_TRUE(output[14].ends_with(file + " line=30")) << output[14];
    EXPECT_EQ(output[15], "ok");
    EXPECT_EQ(output[16], "3C");
    EXPECT_EQ(output[17], "0"); // DONE is bit 7 of PATTERN
    EXPECT_EQ(output[18], "message: Unknown symbols: nothing_here");
    EXPECT_EQ(output[19], "failed");
}

// Class 54, which only the virtual emulator runs: a breakpoint in page 1
// reached by lcall, a step into the call that stays in page 1, steps out
// back through both pages, and the count the routine keeps in bank 1.
TEST(LumoDebug, AClass54ProgramAcrossItsPages)
{
    test::TempFolder temp;
    const ProcessResult result = debugScript(temp, "pages54", "virtual",
                                             "bp main.asm:34\n"        // far_work, 0x400
                                             "start\nrun\nwait\nwhere\n"
                                             "step\nstep\nstep\nwait\nwhere\n" // into page1_helper
                                             "out\nwait\nwhere\n"     // its caller's ret
                                             "out\nwait\nwhere\n"     // page 0, after the lcall
                                             "ram 51\nram 11\nstop\n");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::vector<std::string> output = test::splitLines(result.out);
    ASSERT_EQ(output.size(), 19u) << result.out;
    const std::string file = " file=" + (temp / "pages54" / "main.asm").string();
    EXPECT_EQ(output[4], "pc=0x0400" + file + " line=34");
    // TICK is clear: jbtc skips btc; the call; the nop of page1_helper.
    EXPECT_EQ(output[9], "pc=0x0405" + file + " line=43");
    EXPECT_EQ(output[12], "pc=0x0403" + file + " line=37");
    // Two words after the lcall at 0x21: the bump macro's first line.
    EXPECT_EQ(output[15], "pc=0x0023" + file + " line=15");
    // One call counted in bank 1 (RAM 0x51); bank 0's 0x11 untouched.
    EXPECT_EQ(output[16], "01");
    EXPECT_EQ(output[17], "00");
    EXPECT_EQ(output[18], "ok");
}

// The C example built by Lumo's C toolchain and debugged by its C lines on
// the virtual emulator: the start stops on main's first line, steps go
// into util.c and back, breakpoints and Run to Cursor stop on C lines, and
// the variables hold what the program computed. Stops name the project's
// own files (the build passes upper-cased paths to the compiler).
TEST(LumoDebug, StepsTheCExampleByItsLines)
{
    ASSERT_TRUE(fs::exists(test::binFolder() / "libexec" / "sdcc" / "bin" / "sdcc"))
        << "the C compiler is not installed; ./dev.sh test installs it";
    test::TempFolder temp;
    fs::copy(test::binFolder() / "examples" / "counterc", temp / "counterc");
    const ProcessResult build = test::runProcess(test::binFolder() / "lumo", {"build", (temp / "counterc" / "counterc.mpj").string()});
    ASSERT_EQ(build.exitCode, 0) << build.out << build.err;
    const ProcessResult result = debugScript(temp, "counterc", "virtual",
                                             "start\nwhere\n"
                                             "step\nwait\nwhere\n"      // the next line of main
                                             "step\nwait\nwhere\n"      // into step() in util.c
                                             "over\nwait\nwhere\n"
                                             "out\nwait\nwhere\n"       // back into the line that called it
                                             "over\nwait\nwhere\n"
                                             "bp util.c:8\nrun\nwait\nwhere\nwatch ticks\nclearbp\n"
                                             "cursor main.c:19\nwait\nwhere\nwatch ticks\nwatch total\n"
                                             "step\nwait\nwatch port_image\nstop\n");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::vector<std::string> output = test::splitLines(result.out);
    ASSERT_EQ(output.size(), 32u) << result.out;
    const std::string main = " file=" + (temp / "counterc" / "main.c").string();
    const std::string util = " file=" + (temp / "counterc" / "util.c").string();
    const auto at = [&](std::size_t index, const std::string& file, int line) {
        EXPECT_TRUE(output[index].ends_with(file + " line=" + std::to_string(line))) << index << ": " << output[index];
    };
    EXPECT_EQ(output[0], "ok");
    at(1, main, 14);
    at(4, main, 15);
    at(7, util, 5);
    at(10, util, 7);
    at(13, main, 15);
    at(16, main, 16);
    at(20, util, 8);
    EXPECT_EQ(output[21], "01"); // the second call: the first one's result is stored
    at(25, main, 19);
    // Eight rounds: ticks 1, 3, 6, 10, 15, 21, 28, 36; total 100 + 120.
    EXPECT_EQ(output[26], "24");
    EXPECT_EQ(output[27], "00DC");
    EXPECT_EQ(output[30], "24"); // port_image, the absolute variable at 0x40
    EXPECT_EQ(output[31], "ok");
}

// A refused start prints the window's message and fails, and the session
// stays unstarted (every refusal's text is in the debugger's own table); a
// command the emulator failed is explained by the link's failure.
TEST(LumoDebug, RefusedStarts)
{
    test::TempFolder temp;
    const struct {
        const char* emulator;
        const char* message;
    } cases[] = {
        {"virtual,kind=mtp", "message: IDE Type Err!\n"},
        {"virtual,fault=stuck", "message: Failed download ICE!\n  read program (02): read-back differs\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = debugScript(temp, "blink52", c.emulator, "start\nstep\n");
        EXPECT_EQ(result.exitCode, 1) << c.emulator;
        EXPECT_EQ(result.out, std::string(c.message) + "failed\nmessage: debugging has not started\nfailed\n")
            << c.emulator;
    }
}

// A command the Debug menu would have disabled is refused with the menu's
// reason, and nothing reaches the emulator.
TEST(LumoDebug, CommandsTheMenuDisablesAreRefused)
{
    test::TempFolder temp;
    const struct {
        const char* script;
        const char* out;
    } cases[] = {
        {"step\nstop\nwhere\n",
         "message: debugging has not started\nfailed\nmessage: debugging has not started\nfailed\n"
         "message: debugging has not started\nfailed\n"},
        {"start\nstart\nstop\n", "ok\nmessage: debugging has already started\nfailed\nok\n"},
        {"start\nfreerun\nstep\nrun\nbreak\nwait\nbreak\nstop\n",
         "ok\nok\nmessage: the target is running: Break first\nfailed\n"
         "message: the target is running: Break first\nfailed\nok\nok\n"
         "message: the target is not running\nfailed\nok\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = debugScript(temp, "blink52", "virtual", c.script);
        EXPECT_EQ(result.out, c.out) << c.script;
    }
}

// Script lines a newcomer gets wrong: each says why, then "failed"; a bit
// symbol's edit changes its bit only; reg PC is the program counter; a
// start whose build fails shows the build's text.
TEST(LumoDebug, BadCommandsSayWhy)
{
    test::TempFolder temp;
    const std::string main = (temp / "blink52" / "main.asm").string();
    const struct {
        const char* script;
        std::string out;
    } cases[] = {
        {"start\nram ZZ 4\nram FFFF 4\nram 7F 2\nram 20 0\nram 20 2\nstop\n",
         "ok\nmessage: ram takes a hexadecimal address and a count, not 'ZZ 4'\nfailed\n"
         "message: the RAM copy holds addresses 0x0 to 0x7F\nfailed\n"
         "message: the RAM copy holds addresses 0x0 to 0x7F\nfailed\n"
         "message: ram takes a hexadecimal address and a count, not '20 0'\nfailed\n00 00\nok\n"},
        {"start\nwait abc\nwait -5\nstop\n",
         "ok\nmessage: wait takes milliseconds, not 'abc'\nfailed\nmessage: wait takes milliseconds, not '-5'\nfailed\nok\n"},
        {"start\nfreerun\nwait 50\nbreak\nstop\n",
         "ok\nok\nmessage: the target did not stop within 50 ms\nfailed\nok\nok\n"},
        {"bp nofile.asm:3\nbp main.asm:9999\nbp main.asm\nbp main.asm:42\n",
         "message: no such file: " + (temp / "blink52" / "nofile.asm").string() + "\nfailed\nmessage: " + main +
             " has no line 9999 (it has 52)\nfailed\nmessage: bp takes FILE:LINE, not 'main.asm'\nfailed\nok\n"},
        // FLAGS is the byte 0x20; READY its bit 0.
        {"start\nset FLAGS 5B\nset READY 0\nwatch FLAGS\nwatch READY\nset READY 1\nwatch FLAGS\n"
         "set FLAGS zz\nset FLAGS -1\nset FLAGS 123\nset NOSUCH 1\nwatch FLAGS\nreg PC\nstop\n",
         "ok\nok\nok\n5A\n0\nok\n5B\nmessage: set takes one or two hexadecimal digits, not 'zz'\nfailed\n"
         "message: set takes one or two hexadecimal digits, not '-1'\nfailed\n"
         "message: set takes one or two hexadecimal digits, not '123'\nfailed\nmessage: Unknown symbols: NOSUCH\nfailed\n"
         "5B\n0010\nok\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = debugScript(temp, "blink52", "virtual", c.script);
        EXPECT_EQ(result.out, c.out) << c.script;
    }

    // The build that start runs first fails: its text, then "failed".
    std::string source = test::readFile(main);
    source.replace(source.find("            iw      P6"), 22, "            iww     P6");
    temp.write("blink52/main.asm", source);
    const ProcessResult broken = debugScript(temp, "blink52", "virtual", "start\n");
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_EQ(broken.out, "Compile ...\nFail To Compile,Totally 1 Errors!\n" + main + "(37): Add label failed !!!\nfailed\n");
}

// --trace tells the link's traffic on standard error, from the
// identification of the emulator on; without it, nothing.
// The blink examples count key presses: a stimulus file presses the key
// after 1000 cycles, and a run stops on the line that counts, which it
// never reaches without the stimulus; `pin` releases it again.
TEST(LumoDebug, AStimulusPressesTheKeyOfTheBlinkExamples)
{
    test::TempFolder temp;
    const struct {
        const char* example;
        const char* key;
        int countLine;
    } cases[] = {{"blink41", "P01", 45}, {"blink52", "P61", 47}};
    for (const auto& c : cases) {
        const std::string line = std::to_string(c.countLine);
        const fs::path stimulus = temp.write(std::string(c.example) + ".stim", "# cycle pin level\n1000 " +
                                                                                  std::string(c.key) + " 1\n");
        const std::string script = "bp main.asm:" + line + "\nstart\nrun\nwait\nwhere\nover\nwait\nwatch presses\n"
                                   "cycles\npin " + std::string(c.key) + " 0\nstop\n";
        const ProcessResult pressed =
            debugScript(temp, c.example, "virtual", script, {"--stimulus", stimulus.string()});
        ASSERT_EQ(pressed.exitCode, 0) << pressed.out << pressed.err;
        const std::vector<std::string> output = test::splitLines(pressed.out);
        ASSERT_EQ(output.size(), 11u) << pressed.out;
        EXPECT_TRUE(output[4].ends_with("main.asm line=" + line)) << output[4];
        EXPECT_EQ(output[7], "01") << c.example;
        // The press came after 1000 cycles.
        const std::size_t cyclesAt = output[8].find(" cycles=");
        ASSERT_NE(cyclesAt, std::string::npos) << output[8];
        EXPECT_GE(std::stoull(output[8].substr(cyclesAt + 8)), 1000u) << output[8];
        EXPECT_EQ(output[9], "ok");

        // The same file named in the emulator's settings, relative to the
        // project's folder.
        fs::copy_file(stimulus, temp / c.example / "key.stim", fs::copy_options::overwrite_existing);
        const ProcessResult set = debugScript(temp, c.example, "virtual,stimulus=key.stim",
                                              "bp main.asm:" + line + "\nstart\nrun\nwait\nwhere\nstop\n");
        ASSERT_EQ(set.exitCode, 0) << set.out << set.err;
        EXPECT_EQ(test::splitLines(set.out).at(4), output[4]);

        // No stimulus: the run never reaches the line.
        const ProcessResult idle = debugScript(temp, c.example, "virtual",
                                               "bp main.asm:" + line + "\nstart\nrun\nwait 200\nbreak\nwait\n"
                                               "watch presses\nstop\n");
        EXPECT_EQ(test::splitLines(idle.out).at(7), "00") << idle.out;
    }

    // A stimulus that names no pin of the chip is refused before anything runs.
    const fs::path bad = temp.write("bad.stim", "10 P61 1\n20 P99 1\n");
    const ProcessResult refused = debugScript(temp, "blink52", "virtual", "start\n", {"--stimulus", bad.string()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find(bad.string() + ": line 2: the chip has no pin 'P99'"), std::string::npos) << refused.err;
    const ProcessResult missing = debugScript(temp, "blink52", "virtual,stimulus=none.stim", "start\n");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("cannot read the stimulus " + (temp / "blink52" / "none.stim").string()), std::string::npos)
        << missing.err;
}

// Class 55 has two breakpoint registers: a third breakpoint is refused
// with the window's text, before the start as after it.
TEST(LumoDebug, OneBreakpointTooManyIsRefused)
{
    test::TempFolder temp;
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"start\nbp main.asm:24\nbp main.asm:25\nbp main.asm:27\nstop\n",
         "ok\nok\nok\nmessage: 断点数量超出2个\nfailed\nok\n"},
        {"bp main.asm:24\nbp main.asm:25\nbp main.asm:27\nstart\nstop\n",
         "ok\nok\nok\nmessage: 断点数量超出2个\nok\nok\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult run = debugScript(temp, "timer55", "virtual", c.script);
        EXPECT_EQ(run.out, c.expected) << c.script;
    }
}

// A breakpoint on a macro call stops where the expansion starts (blink52's
// "wait TIMES" on line 41, whose first word is the macro's line 26); one on
// a line without code is refused with the reason.
TEST(LumoDebug, ABreakpointOnAMacroCallStopsAtItsExpansion)
{
    test::TempFolder temp;
    const ProcessResult run = debugScript(temp, "blink52", "virtual",
                                          "start\nbp main.asm:41\nbp main.asm:1\nrun\nwait 2000\nwhere\nstop\n");
    const std::string source = (temp / "blink52" / "main.asm").string();
    EXPECT_EQ(run.out.substr(0, run.out.find("pc=")),
              "ok\nok\nmessage: " + source + ":1: no code is placed at this line\nfailed\nok\nok\n")
        << run.out;
    EXPECT_NE(run.out.find("file=" + source + " line=26\n"), std::string::npos) << run.out;
}

// The stopwatch counts from the stop of a start or a Reset, and from a
// clear; a Step counts its one instruction.
TEST(LumoDebug, TheStopwatchStartsAtAResetAndAtAClear)
{
    test::TempFolder temp;
    const ProcessResult run = debugScript(temp, "blink52", "virtual",
                                          "start\ncycles\nstep\ncycles\nrun\nbreak\nreset\ncycles\n"
                                          "step\nstep\ncycles clear\ncycles\nstep\ncycles\nstop\n");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> lines = test::splitLines(run.out);
    ASSERT_EQ(lines.size(), 15u) << run.out;
    const struct {
        std::size_t line;
        const char* reading;
    } readings[] = {{1, "instructions=0 cycles=0"}, {3, "instructions=1 cycles=1"},
                    {7, "instructions=0 cycles=0"}, {11, "instructions=0 cycles=0"},
                    {13, "instructions=1 cycles=1"}};
    for (const auto& reading : readings)
        EXPECT_EQ(lines[reading.line], reading.reading) << "line " << reading.line << " of\n" << run.out;
}

// ticks52: timer 0's interrupt every 2048 cycles (1:8), counted by the
// service routine; the key on P60 raises the external interrupt, pressed
// by `pin` and by a stimulus file at its cycle.
TEST(LumoDebug, AnInterruptDrivenTimerAndAKey)
{
    test::TempFolder temp;
    const auto cyclesOf = [](const std::string& line) {
        const std::size_t at = line.find(" cycles=");
        return at == std::string::npos ? 0ull : std::stoull(line.substr(at + 8));
    };
    const ProcessResult ticks = debugScript(temp, "ticks52", "virtual",
                                            "bp main.asm:19\nstart\n"   // btc TCIF, in the routine
                                            "run\nwait\ncycles\nrun\nwait\ncycles\nrun\nwait\ncycles\n"
                                            "watch TICKS\nwatch PRESSES\n"
                                            "clearbp\nbp main.asm:21\npin P60 1\nrun\nwait\nwhere\n"  // inc PRESSES
                                            "step\nwait\nwatch PRESSES\nstop\n");
    ASSERT_EQ(ticks.exitCode, 0) << ticks.out << ticks.err;
    const std::vector<std::string> output = test::splitLines(ticks.out);
    ASSERT_EQ(output.size(), 23u) << ticks.out;
    EXPECT_EQ(cyclesOf(output[7]) - cyclesOf(output[4]), 2048u) << output[4] << " / " << output[7];
    EXPECT_EQ(cyclesOf(output[10]) - cyclesOf(output[7]), 2048u) << output[7] << " / " << output[10];
    EXPECT_EQ(output[11], "03");
    EXPECT_EQ(output[12], "00");
    EXPECT_TRUE(output[18].ends_with("main.asm line=21")) << output[18];
    EXPECT_EQ(output[21], "01");

    // The same press from a stimulus file, at cycle 5000: after two ticks.
    const fs::path stimulus = temp.write("press.stim", "5000 P60 1\n");
    const ProcessResult pressed = debugScript(temp, "ticks52", "virtual",
                                              "bp main.asm:21\nstart\nrun\nwait\ncycles\nwatch TICKS\nstop\n",
                                              {"--stimulus", stimulus.string()});
    ASSERT_EQ(pressed.exitCode, 0) << pressed.out << pressed.err;
    const std::vector<std::string> stopped = test::splitLines(pressed.out);
    ASSERT_EQ(stopped.size(), 7u) << pressed.out;
    EXPECT_GE(cyclesOf(stopped[4]), 5000u) << stopped[4];
    EXPECT_LT(cyclesOf(stopped[4]), 5100u) << stopped[4];
    EXPECT_EQ(stopped[5], "02");
}

TEST(LumoDebug, TheTraceTellsTheLinksTraffic)
{
    test::TempFolder temp;
    const struct {
        const char* emulator;
        bool traced;
        const char* out;
        std::vector<const char*> lines; // among standard error's lines
    } cases[] = {
        {"virtual", true, "ok\nok\n",
         {"link: > 41 00 FE 00 00 00 00 E0 32 5D", "link: > 41 00 05 52 01 00 00 E0 29 28",
          "link: < 41 00 05 A1 00 00 00 E1 38 9F"}},
        {"virtual,fault=nak:1", true,
         "message: Failed connect ICE, please check usb link!\n  query version (FE): error frame, code FF\nfailed\n"
         "message: debugging has not started\nfailed\n",
         {"link: < 41 A5 FE FF 00 00 00 E1 14 AB",
          "link: error frame: USB communcation error, error ACK, code FF, undefined command code",
          "link: failed: query version (FE): error frame, code FF"}},
        {"virtual", false, "ok\nok\n", {}},
    };
    for (const auto& c : cases) {
        const ProcessResult result = debugScript(temp, "blink52", c.emulator, "start\nstop\n",
                                                 c.traced ? std::vector<std::string>{"--trace"} : std::vector<std::string>{});
        EXPECT_EQ(result.out, c.out) << c.emulator;
        const std::vector<std::string> err = test::splitLines(result.err);
        for (const char* line : c.lines)
            EXPECT_NE(std::find(err.begin(), err.end(), line), err.end()) << c.emulator << ": " << line << "\n" << result.err;
        if (!c.traced) {
            EXPECT_EQ(result.err.find("link:"), std::string::npos) << result.err;
        }
    }
}

} // namespace
} // namespace lumo
