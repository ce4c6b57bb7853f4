#include "builder/ProcessRunner.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumo {

namespace {

// The descriptor number the child sees its end of the exit pipe under. Every
// process of the tool's group inherits it; the parent's read end reports the
// end of the file once the last of them has gone.
constexpr int childExitDescriptor = 3;

// Descriptors the runner keeps are moved above the standard ones and the
// child's exit descriptor, so that the child's dup2 never meets them.
int moveAboveStandard(int fd)
{
    if (fd < 0 || fd > childExitDescriptor)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return moved;
}

bool makePipe(int& readEnd, int& writeEnd)
{
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    for (int& end : ends) {
        fcntl(end, F_SETFD, FD_CLOEXEC);
        end = moveAboveStandard(end);
    }
    readEnd = ends[0];
    writeEnd = ends[1];
    return readEnd >= 0 && writeEnd >= 0;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Kills the tool's whole process group and reaps the tool.
void killGroup(pid_t pid)
{
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

ProcessCancel::ProcessCancel()
{
    if (makePipe(readEnd_, writeEnd_))
        fcntl(writeEnd_, F_SETFL, fcntl(writeEnd_, F_GETFL) | O_NONBLOCK);
}

ProcessCancel::~ProcessCancel()
{
    if (readEnd_ >= 0)
        close(readEnd_);
    if (writeEnd_ >= 0)
        close(writeEnd_);
}

void ProcessCancel::cancel()
{
    const char signal = 1;
    // A full pipe already says "cancelled"; nothing is lost when this fails.
    [[maybe_unused]] const ssize_t written = write(writeEnd_, &signal, 1);
}

bool ProcessCancel::cancelled() const
{
    pollfd entry{readEnd_, POLLIN, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

void ProcessCancel::reset()
{
    fcntl(readEnd_, F_SETFL, fcntl(readEnd_, F_GETFL) | O_NONBLOCK);
    char buffer[64];
    while (read(readEnd_, buffer, sizeof buffer) > 0) {
    }
    fcntl(readEnd_, F_SETFL, fcntl(readEnd_, F_GETFL) & ~O_NONBLOCK);
}

ProcessResult runProcess(const ProcessRequest& request, const ProcessCancel* cancel)
{
    ProcessResult result;
    if (cancel != nullptr && cancel->cancelled()) {
        result.outcome = ProcessOutcome::Cancelled;
        return result;
    }

    Descriptor output(moveAboveStandard(
        open(request.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)));
    if (output.get() < 0)
        return result;
    int exitRead = -1;
    int exitWrite = -1;
    if (!makePipe(exitRead, exitWrite))
        return result;
    Descriptor exitReadEnd(exitRead);
    Descriptor exitWriteEnd(exitWrite);

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, output.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, output.get(), 2);
    posix_spawn_file_actions_adddup2(&setup.actions, exitWriteEnd.get(), childExitDescriptor);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Nothing else of this process (project files, the emulator's device)
    // reaches the tool, even descriptors opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, childExitDescriptor + 1);
#endif
    if (!request.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingFolder.c_str());
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&setup.attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    posix_spawnattr_setsigdefault(&setup.attributes, &signals);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const std::string& argument : request.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawn(&pid, request.program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ) != 0)
        return result;
    exitWriteEnd.reset();
    output.reset();

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + request.timeout;
    bool exitPipeOpen = true;
    for (;;) {
        int status = 0;
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid || (waited < 0 && errno != EINTR)) {
            result.exitCode = waited == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            result.outcome = ProcessOutcome::Finished;
            return result;
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) {
            killGroup(pid);
            result.outcome = ProcessOutcome::TimedOut;
            return result;
        }
        // The exit pipe wakes the wait as soon as the tool ends; should a
        // tool close it early, the short poll interval still finds the exit.
        pollfd entries[2] = {{exitPipeOpen ? exitReadEnd.get() : -1, POLLIN, 0},
                             {cancel != nullptr ? cancel->waitHandle() : -1, POLLIN, 0}};
        const int interval = exitPipeOpen ? 1000 : 20;
        const int ready = poll(entries, 2, static_cast<int>(std::min<long long>(remaining.count(), interval)));
        if (ready <= 0)
            continue;
        if ((entries[1].revents & POLLIN) != 0) {
            killGroup(pid);
            result.outcome = ProcessOutcome::Cancelled;
            return result;
        }
        if (entries[0].revents != 0) {
            char buffer[16];
            if (read(exitReadEnd.get(), buffer, sizeof buffer) <= 0)
                exitPipeOpen = false;
        }
    }
}

std::string shellQuote(const std::string& word)
{
    const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_-+=./:,@%") == std::string::npos;
    if (plain)
        return word;
    std::string quoted = "'";
    for (const char character : word) {
        if (character == '\'')
            quoted += "'\\''";
        else
            quoted += character;
    }
    quoted += '\'';
    return quoted;
}

std::string shellCommandLine(const std::string& program, const std::vector<std::string>& arguments)
{
    std::string line = shellQuote(program);
    for (const std::string& argument : arguments) {
        line += ' ';
        line += shellQuote(argument);
    }
    return line;
}

} // namespace lumo
