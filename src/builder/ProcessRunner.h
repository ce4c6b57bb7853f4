#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace lumo {

// Lets another thread end the process a runner waits for. One signal ends
// every later run too, until `reset`.
class ProcessCancel {
public:
    ProcessCancel();
    ~ProcessCancel();
    ProcessCancel(const ProcessCancel&) = delete;
    ProcessCancel& operator=(const ProcessCancel&) = delete;

    // Safe from any thread, any number of times.
    void cancel();
    bool cancelled() const;
    void reset();

    // Becomes readable once `cancel` has been called.
    int waitHandle() const { return readEnd_; }

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
};

// One tool run: the program, its arguments (no shell reads them), the
// folder it runs in, and the file that receives its standard output and
// standard error together.
struct ProcessRequest {
    std::string program;
    std::vector<std::string> arguments;
    std::string workingFolder;
    std::string outputFile;
    std::chrono::milliseconds timeout{300'000};
};

enum class ProcessOutcome {
    Finished,      // ran to its end; exitCode holds its status
    NotStarted,    // the program could not be started (or the output file not created)
    TimedOut,      // killed after the time-out
    Cancelled,     // killed because the run was cancelled
};

struct ProcessResult {
    ProcessOutcome outcome = ProcessOutcome::NotStarted;
    int exitCode = -1;
};

// Starts the program in a process group of its own with standard input from
// the null device and waits for it. On time-out or cancellation the whole
// group is killed. Safe to call from any thread.
ProcessResult runProcess(const ProcessRequest& request, const ProcessCancel* cancel = nullptr);

// The command as a POSIX shell would need it typed: each word quoted when it
// holds anything but plain characters.
std::string shellQuote(const std::string& word);
std::string shellCommandLine(const std::string& program, const std::vector<std::string>& arguments);

} // namespace lumo
