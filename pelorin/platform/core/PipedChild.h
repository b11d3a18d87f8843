#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace pelorin::platform {

// One child process, started with no shell, leading a process group of its own, whose standard output
// and/or error arrive through one pipe. One owner thread starts, reads, waits and destroys; kill() may
// come from any thread.
class PipedChild {
public:
    struct Options {
        std::vector<std::string> argv; // argv[0] looked up on PATH
        std::string workingDirectory;  // empty: the parent's
        std::vector<std::pair<std::string, std::string>> environment; // appended after the parent's entries
        std::vector<std::string> removed; // names left out of the parent's environment
        bool nullInput = false;
        int streams = 3; // bit 1 standard output, bit 2 standard error into the pipe
    };

    PipedChild() = default;
    ~PipedChild();
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    // Ends and reaps any earlier child first. False when nothing was started.
    bool start(const Options& options);
    // Bytes read into `buffer`; 0 once the output has ended, kill() was called, or the child has exited
    // and the pipe stayed silent for `lingerMs` (a descendant that keeps the pipe open cannot hold the
    // reader then; the group is killed).
    std::size_t read(char* buffer, std::size_t capacity, int lingerMs = 1000);
    // True once the child has ended (or none runs); a negative limit waits without one.
    bool waitForExit(int milliseconds);
    // -1 until collected; 1 after kill(); 128 + the signal after another signal.
    int exitCode();
    // SIGKILL to the child's group; false when no child runs.
    bool kill();
    bool running() const { return pid_ > 0 && !reaped_; }

private:
    void collect(int status);
    bool reapNow(bool block);
    void release();

    int pid_ = -1;
    int pidFd_ = -1;
    int outputFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> reaped_ {false};
    int exitCode_ = -1;
    std::atomic<bool> killed_ {false};
};

} // namespace pelorin::platform
