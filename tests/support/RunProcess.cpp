/*
 * Runs a child program with its three standard streams redirected and returns its exit status with
 * everything it printed. The parent creates both output files before the fork, so parent and child
 * hold the same open files. It reads them only after waiting, when the output is complete.
 */
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumo::test {

namespace {

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

} // namespace

ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingFolder)
{
    // Output goes to temporary files, so a chatty child never blocks on a pipe.
    std::FILE* outFile = std::tmpfile();
    std::FILE* errFile = std::tmpfile();
    ProcessResult result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::fileno(outFile), 1);
        ::dup2(::fileno(errFile), 2);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        // 126 reports a folder that could not be entered, 127 below a program that could not be
        // started.
        if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0)
            ::_exit(126);
        // argv holds bare pointers into programText and copies, so neither may change before
        // execv.
        std::vector<char*> argv;
        std::string programText = program.string();
        argv.push_back(programText.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(programText.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The file offset is shared with the child, whose writes moved it to the end; reading from
    // there would return nothing.
    std::rewind(outFile);
    std::rewind(errFile);
    result.out = readAll(::fileno(outFile));
    result.err = readAll(::fileno(errFile));
    std::fclose(outFile);
    std::fclose(errFile);
    return result;
}

ProcessResult runLumo(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder)
{
    return runProcess(binFolder() / "lumo", arguments, workingFolder);
}

} // namespace lumo::test
