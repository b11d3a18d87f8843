/*
 * Runs a child process with its standard input and output on pipes, hands out its output line by
 * line under a timeout, and ends it on destruction. The constructor stores the pid and pipe ends
 * only once the spawn has succeeded, so the other methods treat unset members as no child.
 */
#include "testsupport/BackgroundProcess.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lirvo::testing {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    if (argv.empty())
        return;
    int inPipe[2], outPipe[2];
    // Close-on-exec keeps the parent's pipe ends out of the child, which would otherwise hold its
    // own input open and never see it end. The dup2 copies do not inherit the flag.
    if (pipe2(inPipe, O_CLOEXEC) != 0)
        return;
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);

    std::vector<std::string> args = argv;
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    // Pointers are taken only once both string vectors are complete, as growth could move the
    // strings.
    std::vector<char*> argPointers, envPointers;
    for (auto& a : args)
        argPointers.push_back(a.data());
    argPointers.push_back(nullptr);
    for (auto& e : env)
        envPointers.push_back(e.data());
    envPointers.push_back(nullptr);

    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    close(inPipe[0]);
    close(outPipe[1]);
    if (spawned != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        return;
    }
    pid_ = pid;
    stdinFd_ = inPipe[1];
    stdoutFd_ = outPipe[0];
}

BackgroundProcess::~BackgroundProcess()
{
    // Closing the input first lets a child that reads to the end finish by itself; after 2 seconds
    // it is killed, then reaped.
    if (stdinFd_ >= 0)
        close(stdinFd_);
    if (pid_ > 0) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (stdoutFd_ >= 0)
        close(stdoutFd_);
}

// Returns an empty string on timeout but keeps a partial line in pending_ for the next call. At
// end of output the unfinished rest is returned: `ab\ncd` gives ab, then cd. An empty line looks
// the same as a timeout.
std::string BackgroundProcess::readLine(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pending_.find('\n') == std::string::npos && stdoutFd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd fd{stdoutFd_, POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        char buffer[4096];
        const ssize_t r = read(stdoutFd_, buffer, sizeof buffer);
        if (r <= 0)
            break;
        pending_.append(buffer, static_cast<std::size_t>(r));
    }
    const auto end = pending_.find('\n');
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end == std::string::npos ? std::string::npos : end + 1);
    return line;
}

} // namespace lirvo::testing
