/*
 * Runs real system programs through runProcess and checks what reaches them and what comes back. A
 * request gives the program, its arguments, the working folder, the output file and, optionally, a
 * time limit; the second parameter is an optional cancel object that another thread may trigger.
 * The outcome tells how the run ended and is separate from the exit code. Since the tests start
 * /bin/sh and read /proc, they need a Linux system. The last test covers shellQuote, which only
 * makes text and starts nothing.
 */
#include "builder/ProcessRunner.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <thread>

namespace lumo {
namespace {

using test::readFile;
using test::TempFolder;

TEST(ProcessRunner, OutputAndErrorGoToOneFileInTheWorkingFolder)
{
    TempFolder temp;
    const std::string output = (temp / "out.txt").string();
    const ProcessResult result = runProcess(
        {"/bin/sh", {"-c", "pwd; echo to-error >&2; exit 3"}, temp.path().string(), output}, nullptr);
    EXPECT_EQ(result.outcome, ProcessOutcome::Finished);
    // A non-zero exit code still counts as Finished; callers must look at both values to know
    // whether a tool succeeded.
    EXPECT_EQ(result.exitCode, 3);
    // The shell prints its folder with symbolic links resolved, so the expected path is made
    // canonical as well.
    EXPECT_EQ(readFile(output), std::filesystem::canonical(temp.path()).string() + "\nto-error\n");
}

TEST(ProcessRunner, ArgumentsReachTheToolUnread)
{
    TempFolder temp;
    const std::string output = (temp / "out.txt").string();
    // With a shell in between, the first three would each create pwned in the working folder, and
    // the last would lose its quotes.
    const std::vector<std::string> arguments = {"a;touch pwned", "$(touch pwned)", "`touch pwned`", "x y", "'q'"};
    const ProcessResult result = runProcess({"/bin/echo", arguments, temp.path().string(), output}, nullptr);
    ASSERT_EQ(result.outcome, ProcessOutcome::Finished);
    EXPECT_EQ(readFile(output), "a;touch pwned $(touch pwned) `touch pwned` x y 'q'\n");
    EXPECT_FALSE(std::filesystem::exists(temp / "pwned"));
}

TEST(ProcessRunner, OnlyTheStandardDescriptorsReachTheTool)
{
    TempFolder temp;
    // A descriptor opened without close-on-exec, as a careless library might.
    // (Above the descriptors the child is given: 0 to 2 and its exit pipe.)
    const int first = ::open((temp / "secret").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(first, 0);
    // F_DUPFD returns the lowest free descriptor from 20 up and leaves close-on-exec off, so the
    // copy would survive into the child unless the runner closes it.
    const int open = fcntl(first, F_DUPFD, 20);
    ::close(first);
    ASSERT_GE(open, 20);
    const std::string output = (temp / "out.txt").string();
    const std::string check = "if [ -e /proc/self/fd/" + std::to_string(open) + " ]; then echo leaked; else echo closed; fi";
    ASSERT_EQ(runProcess({"/bin/sh", {"-c", check}, temp.path().string(), output}, nullptr).outcome,
              ProcessOutcome::Finished);
    ::close(open);
    EXPECT_EQ(readFile(output), "closed\n");
}

TEST(ProcessRunner, AProgramThatCannotStart)
{
    TempFolder temp;
    const std::string output = (temp / "out.txt").string();
    // A program that cannot be executed is reported as NotStarted, not as a finished run with a
    // failure code.
    EXPECT_EQ(runProcess({(temp / "missing").string(), {}, temp.path().string(), output}, nullptr).outcome,
              ProcessOutcome::NotStarted);
    // An output file that cannot be created.
    EXPECT_EQ(runProcess({"/bin/true", {}, temp.path().string(), (temp / "no/such/out.txt").string()}, nullptr)
                  .outcome,
              ProcessOutcome::NotStarted);
}

TEST(ProcessRunner, TimeOutKillsTheWholeGroup)
{
    TempFolder temp;
    const std::string output = (temp / "out.txt").string();
    // The child starts a grandchild (its process id in a file) that would
    // live on for a long while.
    const ProcessResult result =
        runProcess({"/bin/sh", {"-c", "(sleep 60; touch late) & echo $! > grandchild; sleep 60"}, temp.path().string(),
                    output, std::chrono::milliseconds(300)},
                   nullptr);
    EXPECT_EQ(result.outcome, ProcessOutcome::TimedOut);
    // The file holds the id of the background subshell followed by a line feed, which is cut off
    // below.
    const std::string pid = test::readFile(temp / "grandchild");
    ASSERT_FALSE(pid.empty());
    // Gone, or a zombie waiting for whoever reaps orphans.
    const std::filesystem::path stat = "/proc/" + pid.substr(0, pid.find('\n')) + "/stat";
    EXPECT_TRUE(test::waitFor([&] {
        const std::string text = test::readFile(stat);
        // An empty text means that the process is gone. Otherwise the state letter stands two
        // characters after the last closing parenthesis, as in "12 (sh) Z"; searching from the end
        // matters because the command name may itself contain parentheses.
        const std::size_t close = text.rfind(')');
        return text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
    }));
    // If only the sleep were killed, the subshell would go straight on to touch late.
    EXPECT_FALSE(std::filesystem::exists(temp / "late"));
}

TEST(ProcessRunner, CancelFromAnotherThread)
{
    TempFolder temp;
    ProcessCancel cancel;
    // Cancels from outside while runProcess blocks this thread. Without it the sleep would run for
    // its full 30 seconds.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel.cancel();
    });
    const ProcessResult result =
        runProcess({"/bin/sleep", {"30"}, temp.path().string(), (temp / "out.txt").string()}, &cancel);
    // The thread must be joined before it goes out of scope, since destroying a joinable
    // std::thread ends the program.
    stopper.join();
    EXPECT_EQ(result.outcome, ProcessOutcome::Cancelled);
    // Cancelled stays cancelled until reset.
    EXPECT_TRUE(cancel.cancelled());
    EXPECT_EQ(runProcess({"/bin/true", {}, temp.path().string(), (temp / "out.txt").string()}, &cancel).outcome,
              ProcessOutcome::Cancelled);
    cancel.reset();
    EXPECT_FALSE(cancel.cancelled());
    EXPECT_EQ(runProcess({"/bin/true", {}, temp.path().string(), (temp / "out.txt").string()}, &cancel).outcome,
              ProcessOutcome::Finished);
}

TEST(ProcessRunner, ShellQuoting)
{
    // Words of plain letters, digits, slashes and dashes stay bare. An empty word needs '' or it
    // would vanish from the line, and text outside ASCII is quoted as well.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/lumo/bin/kvcc", "/opt/lumo/bin/kvcc"},
        {"-I/opt/x", "-I/opt/x"},
        {"", "''"},
        {"a b", "'a b'"},
        {"a;b", "'a;b'"},
        {"$(x)", "'$(x)'"},
        {"it's", "'it'\\''s'"},
        {"中文.c", "'中文.c'"},
    };
    for (const auto& [word, quoted] : cases)
        EXPECT_EQ(shellQuote(word), quoted) << word;
}

} // namespace
} // namespace lumo
